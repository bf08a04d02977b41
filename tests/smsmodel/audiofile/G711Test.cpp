#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "smsmodel/audiofile/G711.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using testsupport::runPeer;
using testsupport::TempDir;

namespace {

// sox's decoding of all 256 codes of an 8-bit encoding ("u-law" or "a-law").
std::vector<int> soxDecodesAllCodes(const std::string& encoding)
{
    TempDir dir;
    std::string codes;
    for (int c = 0; c < 256; ++c)
        codes += static_cast<char>(c);
    testsupport::writeFileBytes(dir.path() / "codes.raw", codes);
    const testsupport::PeerResult r =
        runPeer({"sox", "-t",  "raw", "-r",     "8000", "-c", "1",  "-e", encoding, "-b", "8", dir.file("codes.raw"),
                 "-t",  "raw", "-e",  "signed", "-b",   "16", "-L", "-"});
    std::vector<int> decoded;
    for (std::size_t i = 0; i + 1 < r.out.size(); i += 2)
        decoded.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(r.out[i]) |
                                                    (static_cast<unsigned char>(r.out[i + 1]) << 8)));
    return decoded;
}

} // namespace

TEST(G711, AllCodesDecodeAsSoxDecodesThem)
{
    REQUIRE_PEER("sox");
    const std::pair<const char*, std::int16_t (*)(unsigned char)> codecs[] = {{"u-law", &UlawToLinear},
                                                                              {"a-law", &AlawToLinear}};
    for (const auto& [encoding, decode] : codecs) {
        const std::vector<int> expected = soxDecodesAllCodes(encoding);
        ASSERT_EQ(expected.size(), 256u);
        for (int c = 0; c < 256; ++c)
            EXPECT_EQ(decode(static_cast<unsigned char>(c)), expected[static_cast<std::size_t>(c)]) << encoding << c;
    }
    EXPECT_EQ(UlawToLinear(0xFF), 0);
    EXPECT_EQ(UlawToLinear(0x80), 32124);
    EXPECT_EQ(UlawToLinear(0x00), -32124);
}

TEST(G711, UlawEncoderBoundaries)
{
    struct Case {
        int sample;
        unsigned char code;
    } cases[] = {
        {0, 0xFF},     {3, 0xFF},      {4, 0xFE},      {123, 0xF0},    {124, 0xEF},   {379, 0xE0},
        {380, 0xDF},   {8059, 0xA0},   {8060, 0x9F},   {16251, 0x90},  {16252, 0x8F}, {32635, 0x80},
        {32636, 0x80}, {32767, 0x80},  {-1, 0x7F},     {-4, 0x7E},     {-115, 0x71},  {-123, 0x70},
        {-124, 0x6F},  {-32635, 0x00}, {-32636, 0x00}, {-32768, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinearToUlaw(c.sample), c.code) << c.sample;
}

TEST(G711, EncodingTheDecodedValueOfACodeGivesTheCodeBack)
{
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<unsigned char>(c);
        if (code != 0x7F) { // the second code of zero
            EXPECT_EQ(LinearToUlaw(UlawToLinear(code)), code) << c;
        }
        EXPECT_EQ(LinearToAlaw(AlawToLinear(code)), code) << c;
    }
}

TEST(G711, EncodedLevelsRiseWithTheInputAndStayWithinOneStep)
{
    // Levels rise with the input, and the decoded value stays within one step of it.
    int previousU = UlawToLinear(LinearToUlaw(-32768));
    int previousA = AlawToLinear(LinearToAlaw(-32768));
    for (int s = -32768; s <= 32767; ++s) {
        const int u = UlawToLinear(LinearToUlaw(s));
        const int a = AlawToLinear(LinearToAlaw(s));
        EXPECT_GE(u, previousU);
        EXPECT_GE(a, previousA);
        const int magnitude = std::abs(s);
        const int step = magnitude < 256 ? 16 : 16 << (31 - __builtin_clz(static_cast<unsigned>(magnitude)) - 8);
        if (magnitude < 32124) {
            EXPECT_LE(std::abs(u - s), step) << s;
        }
        EXPECT_LE(std::abs(a - s), step) << s;
        previousU = u;
        previousA = a;
        if (::testing::Test::HasFailure())
            break;
    }
}

namespace {

// The bytes Python's audioop gives for `expression` (codes: the 256 codes; pcm: every 16-bit value
// from -32768 up, little-endian); exit code 3 when python3 has no audioop.
testsupport::PeerResult RunAudioop(const std::string& expression, std::string* bytes)
{
    testsupport::PeerResult r = runPeer(
        {"/usr/bin/python3", "-W", "ignore", "-c",
         "import sys, struct\n"
         "try:\n    import audioop\nexcept ImportError:\n    sys.exit(3)\n"
         "codes = bytes(range(256))\n"
         "pcm = struct.pack('<65536h', *range(-32768, 32768))\n"
         "sys.stdout.write((" + expression + ").hex())\n"});
    bytes->clear();
    for (size_t i = 0; i + 1 < r.out.size(); i += 2)
        bytes->push_back(static_cast<char>(std::stoi(r.out.substr(i, 2), nullptr, 16)));
    return r;
}

} // namespace

#define REQUIRE_AUDIOOP(result)                                                   \
    do {                                                                          \
        if ((result).exitCode == 3) {                                             \
            if (testsupport::underCI())                                           \
                FAIL() << "python3 without audioop under CI";                     \
            GTEST_SKIP() << "python3 without audioop";                            \
        }                                                                         \
        ASSERT_EQ((result).exitCode, 0);                                          \
    } while (0)

// Every 16-bit value encodes to A-law as audioop encodes it. (audioop's u-law encoder rounds through
// 14 bits first, unlike the bias-and-segment rule of the u-law codec, so it is no peer for that one.)
TEST(G711, AlawEncoderAgreesWithAudioopOnEveryValue)
{
    REQUIRE_PEER("/usr/bin/python3");
    std::string alaw;
    REQUIRE_AUDIOOP(RunAudioop("audioop.lin2alaw(pcm, 2)", &alaw));
    ASSERT_EQ(alaw.size(), 65536u);
    for (int s = -32768; s <= 32767; ++s)
        ASSERT_EQ(LinearToAlaw(s), static_cast<unsigned char>(alaw[static_cast<size_t>(s + 32768)])) << s;
}

// The law-to-law tables over all 256 codes against audioop (each law decoded, then encoded in the
// other); the A-law to u-law table also against sox, which agrees with audioop there.
TEST(G711, LawToLawTablesAgreeWithPeersOverAllCodes)
{
    REQUIRE_PEER("/usr/bin/python3");
    std::string toAlaw, toUlaw;
    REQUIRE_AUDIOOP(RunAudioop("audioop.lin2alaw(audioop.ulaw2lin(codes, 2), 2)", &toAlaw));
    REQUIRE_AUDIOOP(RunAudioop("audioop.lin2ulaw(audioop.alaw2lin(codes, 2), 2)", &toUlaw));
    ASSERT_EQ(toAlaw.size(), 256u);
    ASSERT_EQ(toUlaw.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<unsigned char>(c);
        EXPECT_EQ(UlawToAlaw(code), static_cast<unsigned char>(toAlaw[static_cast<size_t>(c)])) << c;
        EXPECT_EQ(AlawToUlaw(code), static_cast<unsigned char>(toUlaw[static_cast<size_t>(c)])) << c;
    }

    REQUIRE_PEER("sox");
    TempDir dir;
    std::string codes;
    for (int c = 0; c < 256; ++c)
        codes += static_cast<char>(c);
    testsupport::writeFileBytes(dir.path() / "alaw.raw", codes);
    const testsupport::PeerResult sox = runPeer({"sox", "-D", "-t", "raw", "-r", "8000", "-c", "1", "-e", "a-law",
                                                 "-b", "8", dir.file("alaw.raw"), "-t", "raw", "-e", "u-law", "-"});
    ASSERT_EQ(sox.out.size(), 256u);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(AlawToUlaw(static_cast<unsigned char>(c)), static_cast<unsigned char>(sox.out[static_cast<size_t>(c)]))
            << c;
}

// u-law to A-law and back gives the code again for all but sixteen codes, those where two u-law
// codes fall into one A-law interval.
TEST(G711, LawToLawRoundTripsKeepMostCodes)
{
    int kept = 0;
    for (int c = 0; c < 256; ++c)
        kept += AlawToUlaw(UlawToAlaw(static_cast<unsigned char>(c))) == c;
    EXPECT_EQ(kept, 240);
    EXPECT_EQ(UlawToAlaw(0xFF), 0xD5); // zero
    EXPECT_EQ(AlawToUlaw(0xD5), 0xFE); // A-law's smallest step, +8
}
