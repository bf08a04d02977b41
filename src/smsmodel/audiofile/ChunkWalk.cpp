/*
 * Steps through chunk headers, works out from each size where the data end and the next header
 * begins, and hands the result to a visitor. The walk seeks before every header, so a visitor may
 * move the stream freely, for instance by calling ReadChunkData.
 */
#include "smsmodel/audiofile/ChunkWalk.h"

#include <algorithm>
#include <cstring>

#include "smsmodel/audiofile/StreamIo.h"

void WalkChunks(std::FILE* stream, std::int64_t start, std::int64_t containerEnd, std::int64_t fileLength,
                bool bigEndian, const std::function<bool(const FileChunk&)>& visit)
{
    std::int64_t position = start;
    while (position < containerEnd && position + 8 <= fileLength) {
        unsigned char header[8];
        if (!SeekStream(stream, position) || ReadBytes(stream, header, 8) != 8)
            return;
        FileChunk chunk;
        std::memcpy(chunk.id, header, 4);
        chunk.size = bigEndian ? GetBE32(header + 4) : GetLE32(header + 4);
        chunk.start = position;
        chunk.dataStart = position + 8;
        const std::int64_t dataEnd = chunk.dataStart + chunk.size;
        chunk.available = std::min<std::int64_t>(chunk.size, fileLength - chunk.dataStart);
        // Chunks start on even offsets and the pad byte is not part of the size: a chunk at 12
        // with size 5 has its data at 20 to 24 and its successor at 26.
        const std::int64_t next = dataEnd + (chunk.size & 1);
        chunk.overrunsFile = dataEnd > fileLength;
        const bool overruns = chunk.overrunsFile || dataEnd > containerEnd;
        chunk.endsFile = overruns || next + 8 > fileLength;
        // An overrunning chunk is still visited before the walk stops, so its sample data can be
        // used.
        if (!visit(chunk) || overruns)
            return;
        position = next;
    }
}

std::vector<unsigned char> ReadChunkData(std::FILE* stream, const FileChunk& chunk, std::size_t limit)
{
    // Using `available` instead of the stated size keeps a huge size in the header from causing a
    // huge allocation.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(chunk.available, static_cast<std::int64_t>(limit)));
    std::vector<unsigned char> data(wanted);
    if (!SeekStream(stream, chunk.dataStart)) {
        data.clear();
        return data;
    }
    data.resize(ReadBytes(stream, data.data(), wanted));
    return data;
}
