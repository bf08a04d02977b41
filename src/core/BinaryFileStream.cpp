/*
 * Reads and writes fixed-width integers and floats in a stated byte order on top of std::fstream.
 * The typed Read and Write methods are thin wrappers: they convert between their type and an
 * unsigned bit pattern, and readBits and writeBits move that pattern to or from the file one byte
 * at a time. No method reports an error itself, so callers must check the stream state. The
 * SwapBytes overloads stand apart: they work on values in memory, and the read and write paths do
 * not use them.
 */
#include "core/BinaryFileStream.h"

#include <bit>

// Binary mode is forced because text mode may translate line-end bytes and so corrupt numbers.
// std::fstream adds no direction by itself, so mode must include in, out or both. A failed open
// sets failbit.
CBinaryFileStream::CBinaryFileStream(const char* path, std::ios_base::openmode mode)
    : std::fstream(path, mode | std::ios_base::binary)
{
}

namespace {

// Moves each byte to its mirrored place: 0x11223344 yields 0x11, 0x2200, 0x330000 and 0x44000000,
// which combine to 0x44332211.
std::uint32_t reverse32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

std::uint64_t reverse64(std::uint64_t v)
{
    // Each half is reversed and the halves change places. The low half is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(reverse32(static_cast<std::uint32_t>(v))) << 32) | reverse32(v >> 32);
}

} // namespace

// The byte order is built from the value, not from memory, so the host's order never matters.
std::uint64_t CBinaryFileStream::readBits(int width, bool bigEndian)
{
    // Zeroed so that bytes a short read does not deliver count as 0. The typed readers store the
    // result even then, so a failed read overwrites the target. The width must be 1 to 8.
    unsigned char bytes[8] = {};
    read(reinterpret_cast<char*>(bytes), width);
    std::uint64_t bits = 0;
    for (int i = 0; i < width; ++i) {
        // For the file bytes 12 34 (hex), big-endian shifts by 8 and then 0, giving 0x1234;
        // little-endian shifts by 0 and then 8, giving 0x3412.
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bits |= static_cast<std::uint64_t>(bytes[i]) << shift;
    }
    return bits;
}

// Takes only the low width bytes of bits and silently drops the rest. Reading and writing share
// one file position, so a caller that switches from one to the other must seek in between.
void CBinaryFileStream::writeBits(std::uint64_t bits, int width, bool bigEndian)
{
    char bytes[8];
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[i] = static_cast<char>((bits >> shift) & 0xFF);
    }
    write(bytes, width);
}

short CBinaryFileStream::SwapBytes(short value)
{
    return static_cast<short>(SwapBytes(static_cast<unsigned short>(value)));
}

unsigned short CBinaryFileStream::SwapBytes(unsigned short value)
{
    // The operands are promoted to int, so 0x1234 gives 0x123412 before the cast cuts it to
    // 0x3412.
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}

int CBinaryFileStream::SwapBytes(int value)
{
    return static_cast<int>(SwapBytes(static_cast<unsigned int>(value)));
}

unsigned int CBinaryFileStream::SwapBytes(unsigned int value)
{
    return reverse32(value);
}

float CBinaryFileStream::SwapBytes(float value)
{
    // Swaps the bit pattern, not the number: 1.0f (0x3F800000) becomes 0x0000803F, a tiny
    // denormal. The result is meant for storage or for swapping back, not for arithmetic.
    return std::bit_cast<float>(reverse32(std::bit_cast<std::uint32_t>(value)));
}

double CBinaryFileStream::SwapBytes(double value)
{
    return std::bit_cast<double>(reverse64(std::bit_cast<std::uint64_t>(value)));
}

void CBinaryFileStream::ReadInt8(char* value)
{
    *value = static_cast<char>(readBits(1, false));
}

void CBinaryFileStream::ReadUInt8(unsigned char* value)
{
    *value = static_cast<unsigned char>(readBits(1, false));
}

void CBinaryFileStream::ReadInt16LE(short* value)
{
    *value = static_cast<short>(readBits(2, false));
}

void CBinaryFileStream::ReadInt16BE(short* value)
{
    *value = static_cast<short>(readBits(2, true));
}

void CBinaryFileStream::ReadUInt16LE(unsigned short* value)
{
    *value = static_cast<unsigned short>(readBits(2, false));
}

void CBinaryFileStream::ReadUInt16BE(unsigned short* value)
{
    *value = static_cast<unsigned short>(readBits(2, true));
}

void CBinaryFileStream::ReadInt32LE(int* value)
{
    *value = static_cast<std::int32_t>(readBits(4, false));
}

// The cast to 32 bits comes first so that the sign survives where long has 64 bits: FF FF FF FF
// reads as -1, not 4294967295.
void CBinaryFileStream::ReadInt32LE(long* value)
{
    *value = static_cast<std::int32_t>(readBits(4, false));
}

void CBinaryFileStream::ReadInt32BE(int* value)
{
    *value = static_cast<std::int32_t>(readBits(4, true));
}

void CBinaryFileStream::ReadInt32BE(long* value)
{
    *value = static_cast<std::int32_t>(readBits(4, true));
}

void CBinaryFileStream::ReadUInt32LE(unsigned int* value)
{
    *value = static_cast<std::uint32_t>(readBits(4, false));
}

// Here the upper half of a 64-bit long becomes zero, so FF FF FF FF reads as 4294967295.
void CBinaryFileStream::ReadUInt32LE(unsigned long* value)
{
    *value = static_cast<std::uint32_t>(readBits(4, false));
}

void CBinaryFileStream::ReadUInt32BE(unsigned int* value)
{
    *value = static_cast<std::uint32_t>(readBits(4, true));
}

void CBinaryFileStream::ReadUInt32BE(unsigned long* value)
{
    *value = static_cast<std::uint32_t>(readBits(4, true));
}

// Narrowed to 32 bits first because bit_cast requires both types to have the same size.
void CBinaryFileStream::ReadFloat32LE(float* value)
{
    *value = std::bit_cast<float>(static_cast<std::uint32_t>(readBits(4, false)));
}

void CBinaryFileStream::ReadFloat32BE(float* value)
{
    *value = std::bit_cast<float>(static_cast<std::uint32_t>(readBits(4, true)));
}

void CBinaryFileStream::ReadFloat64LE(double* value)
{
    *value = std::bit_cast<double>(readBits(8, false));
}

void CBinaryFileStream::ReadFloat64BE(double* value)
{
    *value = std::bit_cast<double>(readBits(8, true));
}

void CBinaryFileStream::WriteInt8(char value)
{
    writeBits(static_cast<unsigned char>(value), 1, false);
}

void CBinaryFileStream::WriteUInt8(unsigned char value)
{
    writeBits(value, 1, false);
}

void CBinaryFileStream::WriteInt16LE(short value)
{
    writeBits(static_cast<unsigned short>(value), 2, false);
}

void CBinaryFileStream::WriteInt16BE(short value)
{
    writeBits(static_cast<unsigned short>(value), 2, true);
}

void CBinaryFileStream::WriteUInt16LE(unsigned short value)
{
    writeBits(value, 2, false);
}

void CBinaryFileStream::WriteUInt16BE(unsigned short value)
{
    writeBits(value, 2, true);
}

void CBinaryFileStream::WriteInt32LE(int value)
{
    writeBits(static_cast<std::uint32_t>(value), 4, false);
}

// The file field is 4 bytes even where long has 8, so a value outside the 32-bit range loses its
// upper half without an error.
void CBinaryFileStream::WriteInt32LE(long value)
{
    writeBits(static_cast<std::uint32_t>(value), 4, false);
}

void CBinaryFileStream::WriteInt32BE(int value)
{
    writeBits(static_cast<std::uint32_t>(value), 4, true);
}

void CBinaryFileStream::WriteInt32BE(long value)
{
    writeBits(static_cast<std::uint32_t>(value), 4, true);
}

void CBinaryFileStream::WriteUInt32LE(unsigned int value)
{
    writeBits(value, 4, false);
}

void CBinaryFileStream::WriteUInt32LE(unsigned long value)
{
    // Wraps modulo 2^32: 0x100000001 is written as 1.
    writeBits(static_cast<std::uint32_t>(value), 4, false);
}

void CBinaryFileStream::WriteUInt32BE(unsigned int value)
{
    writeBits(value, 4, true);
}

void CBinaryFileStream::WriteUInt32BE(unsigned long value)
{
    writeBits(static_cast<std::uint32_t>(value), 4, true);
}

void CBinaryFileStream::WriteFloat32LE(float value)
{
    writeBits(std::bit_cast<std::uint32_t>(value), 4, false);
}

void CBinaryFileStream::WriteFloat32BE(float value)
{
    writeBits(std::bit_cast<std::uint32_t>(value), 4, true);
}

void CBinaryFileStream::WriteFloat64LE(double value)
{
    // Stores the exact bit pattern, so negative zero keeps its sign and no rounding occurs.
    writeBits(std::bit_cast<std::uint64_t>(value), 8, false);
}

void CBinaryFileStream::WriteFloat64BE(double value)
{
    writeBits(std::bit_cast<std::uint64_t>(value), 8, true);
}
