/*
 * Checks binary number reads and writes in both byte orders against fixed byte strings, against
 * each other and against Python's struct module. Write tests pass a lambda to bytesWritten, which
 * runs it on a new file and hands back the bytes stored. Read tests lay down known bytes and take
 * them in sequence, so each read must match the width and order of the value at that place. The
 * remaining tests cover the stream state after failures and the byte swap on its own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/BinaryFileStream.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

const auto kOut = std::ios_base::out | std::ios_base::trunc;
const auto kIn = std::ios_base::in;

// Runs the given writes on a fresh file and returns its bytes. A template, so that callers can
// pass generic lambdas.
template <class Write> std::string bytesWritten(Write write)
{
    TempDir dir;
    const std::string path = dir.file("out.bin");
    {
        // The inner block destroys the stream, which flushes and closes the file before it is read
        // back.
        CBinaryFileStream s(path.c_str(), kOut);
        EXPECT_TRUE(s.is_open());
        write(s);
        EXPECT_TRUE(s.good());
    }
    return readFileBytes(path);
}

} // namespace

TEST(CBinaryFileStream, WrittenByteLayouts)
{
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first one and be empty.
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteUInt32BE(6u); }), std::string("\x00\x00\x00\x06", 4));
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteUInt32LE(6u); }), std::string("\x06\x00\x00\x00", 4));
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteUInt16BE(static_cast<unsigned short>(0x0102)); }), "\x01\x02");
    // A host long is 64 bits here; the file still gets 4 bytes.
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteInt32BE(-2L); }), "\xFF\xFF\xFF\xFE");
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteUInt32LE(0x01020304UL); }), "\x04\x03\x02\x01");
    // 1.0f has the bit pattern 0x3F800000, written here from its high byte down.
    EXPECT_EQ(bytesWritten([](auto& s) { s.WriteFloat32BE(1.0f); }), std::string("\x3F\x80\x00\x00", 4));
}

TEST(CBinaryFileStream, ReadsEitherOrder)
{
    TempDir dir;
    const std::string path = dir.file("in.bin");
    // 18 bytes: three 2-byte values, then three 4-byte ones. The pair 01 02 appears twice, to be
    // read as 258 high byte first and as 513 low byte first.
    writeFileBytes(path, std::string("\x01\x02\xFF\xFE\x01\x02\x3F\x80\x00\x00\xFF\xFF\xFF\xFE\xFF\xFF\xFF\xFE", 18));
    CBinaryFileStream s(path.c_str(), kIn);
    ASSERT_TRUE(s.is_open());
    unsigned short u16 = 0;
    short i16 = 0;
    float f = 0;
    long l = 0;
    unsigned long ul = 0;
    s.ReadUInt16BE(&u16);
    EXPECT_EQ(u16, 258);
    s.ReadInt16BE(&i16);
    EXPECT_EQ(i16, -2);
    s.ReadUInt16LE(&u16);
    EXPECT_EQ(u16, 513);
    s.ReadFloat32BE(&f);
    EXPECT_EQ(f, 1.0f);
    // The same four bytes FF FF FF FE are read twice into 64-bit variables: the signed read must
    // extend the sign to give -2, the unsigned one must leave the upper half zero.
    s.ReadInt32BE(&l);
    EXPECT_EQ(l, -2);
    s.ReadUInt32BE(&ul);
    EXPECT_EQ(ul, 4294967294UL);
    // Reading exactly up to the last byte does not set the end-of-file state.
    EXPECT_TRUE(s.good());
}

TEST(CBinaryFileStream, EveryKindRoundTripsBitExact)
{
    TempDir dir;
    const std::string path = dir.file("rt.bin");
    // Values that a plain comparison would miss or reject: -0.0 equals 0.0, and a NaN does not
    // equal itself. The last one is a NaN with extra low bits, which must survive too.
    const double doubles[] = {1.0 / 3.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e300,
                              std::bit_cast<double>(0x7FF8000000000123ULL)};
    {
        CBinaryFileStream s(path.c_str(), kOut);
        s.WriteInt8('\x80');
        s.WriteUInt8(0xC3);
        s.WriteInt16LE(static_cast<short>(-12345));
        s.WriteInt16BE(static_cast<short>(-12345));
        s.WriteUInt16LE(static_cast<unsigned short>(54321));
        s.WriteUInt16BE(static_cast<unsigned short>(54321));
        s.WriteInt32LE(-123456789);
        s.WriteInt32BE(-123456789);
        s.WriteUInt32LE(4000000000u);
        s.WriteUInt32BE(4000000000u);
        s.WriteFloat32LE(-0.1f);
        s.WriteFloat32BE(-0.1f);
        for (double d : doubles) {
            s.WriteFloat64LE(d);
            s.WriteFloat64BE(d);
        }
    }
    // 114 bytes in all; the last term is five doubles, each written in two orders of 8 bytes.
    EXPECT_EQ(readFileBytes(path).size(), 1u + 1 + 4 * 2 + 4 * 4 + 2 * 4 + 5 * 16);

    CBinaryFileStream s(path.c_str(), kIn);
    char c;
    unsigned char uc;
    short sh[2];
    unsigned short us[2];
    int in[2];
    unsigned int ui[2];
    float fl[2];
    // Reads follow the order of the writes above; index 0 takes the low-byte-first value and index
    // 1 the other. An order mixed up alike in writer and reader would pass here, which is why the
    // layout tests exist.
    s.ReadInt8(&c);
    s.ReadUInt8(&uc);
    s.ReadInt16LE(&sh[0]);
    s.ReadInt16BE(&sh[1]);
    s.ReadUInt16LE(&us[0]);
    s.ReadUInt16BE(&us[1]);
    s.ReadInt32LE(&in[0]);
    s.ReadInt32BE(&in[1]);
    s.ReadUInt32LE(&ui[0]);
    s.ReadUInt32BE(&ui[1]);
    s.ReadFloat32LE(&fl[0]);
    s.ReadFloat32BE(&fl[1]);
    EXPECT_EQ(c, '\x80');
    EXPECT_EQ(uc, 0xC3);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(sh[k], -12345);
        EXPECT_EQ(us[k], 54321);
        EXPECT_EQ(in[k], -123456789);
        EXPECT_EQ(ui[k], 4000000000u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fl[k]), std::bit_cast<std::uint32_t>(-0.1f));
    }
    for (double d : doubles) {
        double le = 0, be = 0;
        s.ReadFloat64LE(&le);
        s.ReadFloat64BE(&be);
        // Compared as bits, so the sign of zero and the NaN's low bits count.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(le), std::bit_cast<std::uint64_t>(d));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(be), std::bit_cast<std::uint64_t>(d));
    }
    EXPECT_TRUE(s.good());
}

TEST(CBinaryFileStream, LayoutEqualsPythonStruct)
{
    REQUIRE_NUMPY(); // any python3 does; this one is known to be there
    const std::string bytes = bytesWritten([](auto& s) {
        s.WriteInt16BE(static_cast<short>(-300));
        s.WriteUInt16LE(static_cast<unsigned short>(65000));
        s.WriteInt32LE(-7);
        s.WriteUInt32BE(0xDEADBEEFu);
        s.WriteFloat32LE(3.5f);
        s.WriteFloat32BE(-2.25f);
        s.WriteFloat64LE(1.0 / 3.0);
        s.WriteFloat64BE(-1e-310);
    });
    // Packs the same values in the same order; '>' and '<' select the byte order and also turn off
    // padding, so both sides have 36 bytes.
    auto peer = testsupport::runPeer({testsupport::pythonWithNumpy(), "-c",
                                      "import struct, sys\n"
                                      "b = struct.pack('>h', -300) + struct.pack('<H', 65000) + "
                                      "struct.pack('<i', -7) + struct.pack('>I', 0xDEADBEEF) + "
                                      "struct.pack('<f', 3.5) + struct.pack('>f', -2.25) + "
                                      "struct.pack('<d', 1.0/3.0) + struct.pack('>d', -1e-310)\n"
                                      "sys.stdout.write(b.hex())\n"});
    ASSERT_EQ(peer.exitCode, 0);
    std::string hex;
    // Unsigned, so that the shift gives an index from 0 to 15; a negative char would index before
    // the table. The first value, -300, is 0xFED4 and becomes "fed4", in lower case like Python's
    // hex().
    for (unsigned char b : bytes) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(hex, peer.out);
}

TEST(CBinaryFileStream, EndOfFileAndUnopenedStreams)
{
    TempDir dir;
    const std::string path = dir.file("short.bin");
    writeFileBytes(path, "\x07");
    CBinaryFileStream s(path.c_str(), kIn);
    unsigned char b = 0;
    s.ReadUInt8(&b);
    EXPECT_EQ(b, 7);
    // The one byte has been read, but the end is noticed when the next read asks for more.
    EXPECT_FALSE(s.eof());
    s.ReadUInt8(&b);
    EXPECT_TRUE(s.eof());
    EXPECT_TRUE(s.fail());
    EXPECT_EQ(b, 0); // a failed read leaves a defined value

    // The folder in this path does not exist, so the open must fail.
    CBinaryFileStream missing((dir.file("none") + "/x.bin").c_str(), kIn);
    EXPECT_FALSE(missing.is_open());
    unsigned int u = 99;
    missing.ReadUInt32BE(&u);
    EXPECT_TRUE(missing.fail());
    // Drops the failure left by the read, so that the check below sees the write's own.
    missing.clear();
    missing.WriteUInt32BE(5u);
    EXPECT_TRUE(missing.fail());

    CBinaryFileStream unopened;
    EXPECT_FALSE(unopened.is_open());
}

TEST(CBinaryFileStream, SwapBytes)
{
    EXPECT_EQ(CBinaryFileStream::SwapBytes(static_cast<short>(0x0102)), 0x0201);
    EXPECT_EQ(CBinaryFileStream::SwapBytes(0x01020304u), 0x04030201u);
    // A single byte has nothing to swap and comes back as it was.
    EXPECT_EQ(CBinaryFileStream::SwapBytes('\x9A'), '\x9A');
    EXPECT_EQ(CBinaryFileStream::SwapBytes(static_cast<unsigned char>(0x9A)), 0x9A);
    // Compared as bits, because the swapped pattern is a different, tiny number: 3F 80 00 00 turns
    // into 00 00 80 3F.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(CBinaryFileStream::SwapBytes(1.0f)), 0x0000803Fu);
    // Swapping twice must give back the starting value, for each width and sign tried below.
    auto twice = [](auto v) { return CBinaryFileStream::SwapBytes(CBinaryFileStream::SwapBytes(v)); };
    EXPECT_EQ(twice(static_cast<short>(-2)), -2);
    EXPECT_EQ(twice(static_cast<unsigned short>(0xABCD)), 0xABCD);
    EXPECT_EQ(twice(-123456789), -123456789);
    EXPECT_EQ(twice(0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(twice(-0.1f), -0.1f);
    EXPECT_EQ(twice(1.0 / 3.0), 1.0 / 3.0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(CBinaryFileStream::SwapBytes(1.0)), 0x000000000000F03FULL);
}
