// The walk over the chunks of an AIFF/AIFF-C FORM or a WAVE RIFF container. Positions
// are 64-bit and every step moves forward, so sizes read from the file can neither wrap
// nor loop; the walk ends at the container's end, at the file's end, and after a chunk
// that overruns either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

struct FileChunk {
    char id[4];
    std::uint32_t size;     // as the header states it
    std::int64_t start;     // position of the chunk's id
    std::int64_t dataStart; // position of its first data byte
    std::int64_t available; // data bytes present in the file (at most size)
    bool overrunsFile;      // the file ends before the data do
    bool endsFile;          // no further chunk fits after it

    bool Is(std::string_view name) const { return name.size() == 4 && name.compare(0, 4, id, 4) == 0; }
};

// Calls `visit` for each chunk from `start` while it begins before `containerEnd`;
// `visit` returns false to end the walk. Only sample data may be taken from a chunk that
// overruns the file (cut to the bytes there): any other such chunk is damaged.
void WalkChunks(std::FILE* stream, std::int64_t start, std::int64_t containerEnd, std::int64_t fileLength,
                bool bigEndian, const std::function<bool(const FileChunk&)>& visit);

// Up to `limit` bytes of the chunk's data (fewer when the file holds fewer).
std::vector<unsigned char> ReadChunkData(std::FILE* stream, const FileChunk& chunk, std::size_t limit);
