// Reads or writes only the 8-byte header of a record: used to peek at the tag and
// length of the next record without consuming its body. Made on the stack.
#pragma once

#include "core/Chunk.h"

class CChunkHeader : public CChunk {
public:
    CChunkHeader() : CChunk(0) {}

    // Writes the header alone.
    int Write(CChunkFile* file) override;
    // Reads the header and calls OnLoaded; leaves the file after the header.
    int Read(CChunkFile* file) override;
};

// Reads the next record into `chunk` when its tag is the chunk's own (a plain read takes over
// the record's tag); else kChunkBadRecord with the file's error flag set and the record unread.
int ReadRecordOfTag(CChunkFile* file, CChunk* chunk);
