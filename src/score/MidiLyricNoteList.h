// The lyric notes collected from a plain MIDI file, in the order their notes ended. The list owns
// its notes; the caller owns the list.
#pragma once

#include <memory>
#include <vector>

#include "score/MidiLyricNote.h"

class CMidiLyricNoteList {
public:
    CMidiLyricNoteList() = default;
    CMidiLyricNoteList(CMidiLyricNoteList&&) = default;
    CMidiLyricNoteList& operator=(CMidiLyricNoteList&&) = default;
    virtual ~CMidiLyricNoteList() = default;

    void Append(std::unique_ptr<CMidiLyricNote> note) { notes_.push_back(std::move(note)); }
    int GetCount() const { return static_cast<int>(notes_.size()); }
    // Null for an index outside the list.
    const CMidiLyricNote* GetNote(int index) const
    {
        return index >= 0 && index < GetCount() ? notes_[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<CMidiLyricNote>> notes_;
};
