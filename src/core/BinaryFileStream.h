// A binary file stream whose numbers have a fixed byte order in the file, whatever the
// host's: little-endian (LE) or big-endian (BE). long and unsigned long take 32 bits in
// the file. Errors are the standard stream's state (open, eof, fail); a short read
// leaves the destination 0 in the bytes it could not read.
#pragma once

#include <cstdint>
#include <fstream>
#include <ios>

class CBinaryFileStream : public std::fstream {
public:
    CBinaryFileStream() = default;
    // Opens path with mode plus the binary flag; the caller tests is_open().
    CBinaryFileStream(const char* path, std::ios_base::openmode mode);
    ~CBinaryFileStream() override = default;

    static char SwapBytes(char value) { return value; }
    static unsigned char SwapBytes(unsigned char value) { return value; }
    static short SwapBytes(short value);
    static unsigned short SwapBytes(unsigned short value);
    static int SwapBytes(int value);
    static unsigned int SwapBytes(unsigned int value);
    static float SwapBytes(float value);
    static double SwapBytes(double value);

    void ReadInt8(char* value);
    void ReadUInt8(unsigned char* value);
    void ReadInt16LE(short* value);
    void ReadInt16BE(short* value);
    void ReadUInt16LE(unsigned short* value);
    void ReadUInt16BE(unsigned short* value);
    void ReadInt32LE(int* value);
    void ReadInt32LE(long* value);
    void ReadInt32BE(int* value);
    void ReadInt32BE(long* value);
    void ReadUInt32LE(unsigned int* value);
    void ReadUInt32LE(unsigned long* value);
    void ReadUInt32BE(unsigned int* value);
    void ReadUInt32BE(unsigned long* value);
    void ReadFloat32LE(float* value);
    void ReadFloat32BE(float* value);
    void ReadFloat64LE(double* value);
    void ReadFloat64BE(double* value);

    void WriteInt8(char value);
    void WriteUInt8(unsigned char value);
    void WriteInt16LE(short value);
    void WriteInt16BE(short value);
    void WriteUInt16LE(unsigned short value);
    void WriteUInt16BE(unsigned short value);
    void WriteInt32LE(int value);
    void WriteInt32LE(long value); // the low 32 bits
    void WriteInt32BE(int value);
    void WriteInt32BE(long value);
    void WriteUInt32LE(unsigned int value);
    void WriteUInt32LE(unsigned long value);
    void WriteUInt32BE(unsigned int value);
    void WriteUInt32BE(unsigned long value);
    void WriteFloat32LE(float value);
    void WriteFloat32BE(float value);
    void WriteFloat64LE(double value);
    void WriteFloat64BE(double value);

private:
    // width bytes from the file as an unsigned number in the given order.
    std::uint64_t readBits(int width, bool bigEndian);
    void writeBits(std::uint64_t bits, int width, bool bigEndian);
};
