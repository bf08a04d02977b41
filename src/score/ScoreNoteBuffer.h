// The phrase buffer of a bound score: copies of the notes collected for the phrase being read.
// Each growth rebuilds every note as a default note that receives the old one through
// CScoreNote::CopyTo, so only those values survive and notes move in memory. Owns its notes.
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
    // Next and previous links along the buffer (the first has no previous, the last no next).
    void LinkNotes();

    int GetCount() const { return static_cast<int>(notes_.size()); }
    // The slot created last.
    int GetCurrentIndex() const { return currentIndex_; }
    // Null for an index outside the buffer.
    CScoreNote* GetNote(int index) const
    {
        return index >= 0 && index < GetCount() ? notes_[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    int currentIndex_ = 0;
    std::vector<std::unique_ptr<CScoreNote>> notes_;
};
