// In-memory placeholder ("EMPT") of a child left in its file by a lazy CChunkArray: it keeps
// the child's name and, as its stream offset, where the child's record lies in that file.
// Owned by the array; it never reaches a file (the array copies the stored record instead).
#pragma once

#include "core/Chunk.h"

class CEmptyChunk : public CChunk {
public:
    CEmptyChunk() : CChunk(ChunkTag("EMPT")) {}
};
