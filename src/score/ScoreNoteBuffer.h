// The phrase buffer of a bound score: copies of the notes collected for the phrase being read.
// Each growth leaves every note as a default note that received the old one through CScoreNote::CopyTo,
// so only those values survive. A note is such a copy from the moment it is collected; only the notes
// handed out for change since the last growth are re-created, so a growth costs O(1) copies, not O(count).
// Owns its notes.
#pragma once

#include <memory>
#include <vector>

#include "score/ScoreNote.h"

class CScoreNoteBuffer {
public:
    CScoreNoteBuffer() = default;
    CScoreNoteBuffer(const CScoreNoteBuffer&) = delete;
    CScoreNoteBuffer& operator=(const CScoreNoteBuffer&) = delete;
    virtual ~CScoreNoteBuffer();

    // A new default note at the end; the current index becomes the old count. Returns 0.
    int AppendCopy();
    // A new default note at index (0 .. count), the notes from there on move up. Returns 0, or -1
    // for an index outside that range (nothing changes).
    int InsertCopyAt(int index);
    // Next and previous links along the buffer (the first has no previous, the last no next). Only the
    // slots around those created or re-created since the last call can have other links, so only they are
    // set again.
    void LinkNotes();

    int GetCount() const { return static_cast<int>(notes_.size()); }
    // The slot created last.
    int GetCurrentIndex() const { return currentIndex_; }
    // Null for an index outside the buffer.
    CScoreNote* GetNote(int index) const
    {
        return index >= 0 && index < GetCount() ? notes_[static_cast<size_t>(index)].get() : nullptr;
    }
    // The note at index for a receiver that may change it (null outside the buffer); the next growth
    // re-creates it from what CScoreNote::CopyTo carries.
    CScoreNote* HandOut(int index);

private:
    // Marks slots lo .. hi (clipped to the buffer) for the next LinkNotes.
    void MarkLinks(int lo, int hi);

    int currentIndex_ = 0;
    std::vector<std::unique_ptr<CScoreNote>> notes_;
    // Indexes of the notes handed out since the last growth.
    std::vector<int> handedOut_;
    // Slots whose links LinkNotes sets; empty when linkLo_ > linkHi_.
    int linkLo_ = 0;
    int linkHi_ = -1;
};
