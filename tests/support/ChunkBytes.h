// Chunk records to and from bytes through an anonymous temporary file, for the tests of stored forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "support/RecordBytes.h"

namespace testsupport {

// The bytes of the chunk's record, written through a context with the given component mask.
inline std::string WriteRecord(CChunk& chunk, unsigned componentMask = 0x0FFFFFFF)
{
    std::FILE* file = std::tmpfile();
    std::string bytes;
    {
        CChunkFile context(file, 0);
        context.componentMask = componentMask;
        chunk.Write(&context);
    }
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    std::fclose(file);
    return bytes;
}

// Reads one record from bytes into the chunk; the chunk's Read result. *end receives the position
// after the read.
inline int ReadRecord(const std::string& bytes, CChunk& chunk, int containerTag = ChunkTag("SMS2"), int* end = nullptr)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    int result;
    {
        CChunkFile context(file, 0);
        context.containerTag = containerTag;
        result = chunk.Read(&context);
        if (end)
            *end = context.GetPosition();
    }
    std::fclose(file);
    return result;
}

// Little-endian fields, for building and checking bodies by hand.
inline std::string Byte(int v)
{
    return std::string(1, static_cast<char>(v));
}

inline std::string Int32(int v)
{
    return testsupport::le32(static_cast<std::uint32_t>(v));
}

inline std::string Float32(float v)
{
    return testsupport::f32(v);
}

inline std::string Float64(double v)
{
    return testsupport::f64(v);
}

inline std::string Record(const char (&tag)[5], const std::string& body)
{
    return testsupport::record(tag, body);
}

} // namespace testsupport
