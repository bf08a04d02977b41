// Positioned byte I/O on the library's stdio streams and big- and little-endian fields
// in byte buffers, for the header readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Positions the stream at an absolute byte offset; false when it cannot.
bool SeekStream(std::FILE* stream, std::int64_t position);
// The same before a write: a stream whose last operation was a write that ended at the position is
// left as it is (a write may follow a write; a seek would flush its buffer and read a block back).
bool SeekStreamForWriting(std::FILE* stream, std::int64_t position);
// The stream's length in bytes (the stream is left at its end), or -1.
std::int64_t StreamLength(std::FILE* stream);
bool WriteBytes(std::FILE* stream, const void* bytes, std::size_t count);
// Reads up to count bytes and returns the number read.
std::size_t ReadBytes(std::FILE* stream, void* bytes, std::size_t count);

inline std::uint16_t GetBE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t GetBE32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t GetLE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const unsigned char* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline void PutBE16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void PutBE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void PutLE16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
