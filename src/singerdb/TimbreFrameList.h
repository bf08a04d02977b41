// One of the three value lists of a timbre model ("pitch", "dynamics", "opening", or another name): the
// model's timbre frames in ascending order of the list's value, inline in the list's file. It owns them.
// Lists read from a file come back as plain "ARR " containers; code takes any CChunkArray as a list.
#pragma once

#include "core/ChunkArray.h"

class CTimbreFrameList : public CChunkArray {
public:
    CTimbreFrameList() : CChunkArray(ChunkTag("ARR "), /*ownsChildren=*/1, 0, 4) {}
};
