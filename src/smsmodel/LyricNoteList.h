// The lyric notes of a track, the "SCNA" chunk: the notes that the track's regions point to by
// their lyric note index. The list owns its notes; a track owns at most one list.
#pragma once

#include <memory>
#include <vector>

#include "core/Chunk.h"
#include "smsmodel/LyricNote.h"

class CLyricNoteList : public CChunk {
public:
    static constexpr int kTag = ChunkTag("SCNA");

    CLyricNoteList();
    ~CLyricNoteList() override;

    // Takes the note over and stores it at the end.
    void Append(std::unique_ptr<CLyricNote> note);

    // int32 note count, then each note as a complete "SCNT" record. Writing moves the count only
    // while the file is open. Reading appends the notes read; a count that cannot fit the bytes
    // left, or a record that is not a whole "SCNT" record, fails the read. Both return 0.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    int GetCount() const { return static_cast<int>(notes_.size()); }
    // Null for an index outside the list.
    CLyricNote* GetNote(int index) const
    {
        return index >= 0 && index < GetCount() ? notes_[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<CLyricNote>> notes_;
};
