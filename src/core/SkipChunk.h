// Reading it moves the file past the next record whatever its tag: how readers skip
// records they do not know. Made on the stack by CChunkFile::SkipChunk.
#pragma once

#include "core/Chunk.h"

class CSkipChunk : public CChunk {
public:
    CSkipChunk() : CChunk(0) {}

    // Reads the header and positions the file at record start + length.
    int Read(CChunkFile* file) override;
};
