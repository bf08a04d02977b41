// Chunk records to and from bytes through an anonymous temporary file, for the model tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Chunk.h"
#include "core/ChunkFile.h"

namespace smsmodeltest {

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
inline std::string Int32(int v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

inline std::string Float32(float v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

inline std::string Float64(double v)
{
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

inline std::string Record(const char (&tag)[5], const std::string& body)
{
    return std::string(tag, 4) + Int32(static_cast<int>(body.size()) + 8) + body;
}

} // namespace smsmodeltest
