// The fuzzer's bytes as a chunk file read from its start, for the chunk readers' targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/ChunkFile.h"

template <class Read> void ReadAsChunkFile(const uint8_t* data, size_t size, Read read)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::FILE* file = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
    if (!file)
        return;
    {
        CChunkFile context(file, 0);
        read(context);
    }
    std::fclose(file);
}
