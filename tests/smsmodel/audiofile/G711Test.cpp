#include <gtest/gtest.h>

#include <cstdlib>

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
