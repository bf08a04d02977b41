#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "smsmodel/SmsByteForm.h"

namespace {

// The byte forms written out plainly, with fmod taking the low 8 bits of any truncated value.
unsigned char ReferenceLowByte(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (std::fabs(v) < 9.0e18)
        return static_cast<unsigned char>(static_cast<int64_t>(v) & 0xFF);
    double r = std::fmod(std::trunc(v), 256.0);
    if (r < 0)
        r += 256.0;
    return static_cast<unsigned char>(r);
}

// The values bytes read back as, level k of each form.
float MagnitudeLevel(int k, bool levelTakenOut)
{
    return static_cast<float>(k * (levelTakenOut ? 0.7874015748031495 : 0.39370078740157477) - 100.0);
}
float PhaseLevel(int k)
{
    return static_cast<float>(k * 0.024639942381096416);
}
float FrequencyLevel(int k, int index)
{
    return static_cast<float>(k * 0.00784313725490196 + index);
}

// The largest level in lo .. hi whose read-back value does not exceed v (read-back values rise with
// the level; the one of lo does not exceed v), walking there from level `from`.
template <typename Level> int LargestLevelAtMost(float v, double from, int lo, int hi, Level level)
{
    int k = static_cast<int>(std::clamp(from, static_cast<double>(lo), static_cast<double>(hi)));
    while (k < hi && level(k + 1) <= v)
        ++k;
    while (k > lo && level(k) > v)
        --k;
    return k;
}

// Where the truncated form lies among the levels (0 .. 255) and the value among the read-back
// values, the byte is the largest level whose read-back value does not exceed the value, so that a
// byte read back saves as itself; elsewhere the truncated form's low 8 bits. Frequencies are settled
// so at indices below 32768.
unsigned char ReferenceMagnitude(float m, bool levelTakenOut)
{
    if (m == 10000.0f)
        return 255;
    if (!(m > -100.0f && m <= (levelTakenOut ? 100.0f : 0.0f)))
        return 0;
    const double scaled = (m + 100.0f) * (levelTakenOut ? 1.27 : 2.54);
    return static_cast<unsigned char>(
        LargestLevelAtMost(m, scaled, 0, 254, [=](int k) { return MagnitudeLevel(k, levelTakenOut); }));
}

double PhaseScaled(float p)
{
    return p >= 0.0f ? p * 40.58451048843331 : (p + 6.283185307179586) * 40.58451048843331;
}

unsigned char ReferencePhase(float p)
{
    const double scaled = PhaseScaled(p);
    if (p >= 0.0f && scaled < 256.0)
        return static_cast<unsigned char>(LargestLevelAtMost(p, scaled, 0, 256, PhaseLevel));
    return ReferenceLowByte(scaled);
}

unsigned char ReferenceFrequency(float f, int index)
{
    const double scaled = (f - index) * 127.5;
    if (index >= 0 && index < 32768 && scaled >= 0.0 && scaled < 256.0)
        return static_cast<unsigned char>(
            LargestLevelAtMost(f, scaled, 0, 256, [=](int k) { return FrequencyLevel(k, index); }));
    return ReferenceLowByte(scaled);
}

// The byte is the low 8 bits of trunc(scaled) unless scaled lies within float rounding of a whole
// number (where the byte may be a level next to it).
bool TruncatedBarRounding(unsigned char byte, double scaled)
{
    return byte == ReferenceLowByte(scaled) || std::fabs(scaled - std::round(scaled)) < 1e-4;
}

float FloatOfBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Test inputs: every 1021st bit pattern (all signs, exponents, infinities and NaNs among them), every
// float in the ranges where the forms change (the ends of the magnitude ranges, 0, whole and half
// steps of the scaled values around 0 and 2 pi, the levels' read-back values), and values around the
// int32 and int64 limits of the scaled values.
std::vector<float> Inputs()
{
    std::vector<float> in;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 1021)
        in.push_back(FloatOfBits(static_cast<uint32_t>(bits)));
    auto around = [&in](float centre, int steps) {
        float up = centre;
        float down = centre;
        for (int i = 0; i < steps; ++i) {
            in.push_back(up);
            in.push_back(down);
            up = std::nextafter(up, std::numeric_limits<float>::infinity());
            down = std::nextafter(down, -std::numeric_limits<float>::infinity());
        }
    };
    for (float centre : {-100.0f, 0.0f, 100.0f, 10000.0f, 6.2831855f, -6.2831855f, 3.1415927f, -3.1415927f})
        around(centre, 200000);
    for (double limit : {2147483648.0, 9223372036854775808.0})
        for (double scale : {40.58451048843331, 127.5})
            for (double sign : {1.0, -1.0})
                around(static_cast<float>(sign * limit / scale), 2000);
    for (int step = -2000; step <= 2000; ++step) {
        around(static_cast<float>(step / 40.58451048843331), 8);
        around(static_cast<float>(step / 127.5), 8);
        around(static_cast<float>(step / 127.5 + 7.0), 8);
    }
    // Each level's read-back value and the value where its truncated form begins.
    for (int k = 0; k <= 256; ++k) {
        for (bool level : {false, true}) {
            around(MagnitudeLevel(k, level), 8);
            around(static_cast<float>(k / (level ? 1.27 : 2.54) - 100.0), 8);
        }
        around(PhaseLevel(k), 8);
        around(FrequencyLevel(k, 0), 8);
        around(FrequencyLevel(k, 7), 8);
    }
    in.push_back(std::numeric_limits<float>::infinity());
    in.push_back(-std::numeric_limits<float>::infinity());
    in.push_back(std::numeric_limits<float>::quiet_NaN());
    return in;
}

// Every vector path the processor has, then the plain one; the widest again afterwards.
class SmsByteFormPaths : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (SmsByteForm::LimitVectors(GetParam()) != GetParam())
            GTEST_SKIP() << "the processor lacks this vector code";
    }
    void TearDown() override { SmsByteForm::LimitVectors(SmsByteForm::kAvx2); }
};

// The inputs and the bytes the references give them, made once for all paths of a run.
struct Expected {
    std::vector<float> in;
    std::vector<unsigned char> magnitude[2], phase, frequency;
};

const Expected& Expectations()
{
    static const Expected expected = [] {
        Expected e;
        e.in = Inputs();
        const size_t n = e.in.size();
        for (auto* bytes : {&e.magnitude[0], &e.magnitude[1], &e.phase, &e.frequency})
            bytes->resize(n);
        for (size_t i = 0; i < n; ++i) {
            const float v = e.in[i];
            e.magnitude[0][i] = ReferenceMagnitude(v, false);
            e.magnitude[1][i] = ReferenceMagnitude(v, true);
            e.phase[i] = ReferencePhase(v);
            e.frequency[i] = ReferenceFrequency(v, static_cast<int>(i));
        }
        return e;
    }();
    return expected;
}

TEST_P(SmsByteFormPaths, StoredBytesMatchTheFormulasOverMillionsOfValues)
{
    const Expected& e = Expectations();
    const std::vector<float>& in = e.in;
    const int n = static_cast<int>(in.size());
    ASSERT_GT(n, 5000000);
    // The single forms use no vectors, and the references are the truncated forms but where float
    // rounding puts a value next to a level: both checked once.
    const bool once = GetParam() == SmsByteForm::kNoVectors;
    std::vector<unsigned char> bytes(in.size());
    for (bool level : {false, true}) {
        SmsByteForm::Magnitudes(in.data(), n, level, bytes.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(bytes[i], e.magnitude[level][i]) << in[i];
            if (once) {
                ASSERT_EQ(SmsByteForm::Magnitude(in[i], level), e.magnitude[level][i]) << in[i];
                if (in[i] > -100.0f && in[i] <= (level ? 100.0f : 0.0f))
                    ASSERT_TRUE(TruncatedBarRounding(bytes[i], (in[i] + 100.0) * (level ? 1.27 : 2.54)))
                        << in[i] << " gives " << int(bytes[i]);
            }
        }
    }
    SmsByteForm::Phases(in.data(), n, bytes.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(bytes[i], e.phase[i]) << in[i];
        if (once) {
            ASSERT_EQ(SmsByteForm::Phase(in[i]), e.phase[i]) << in[i];
            ASSERT_TRUE(TruncatedBarRounding(bytes[i], PhaseScaled(in[i]))) << in[i] << " gives " << int(bytes[i]);
        }
    }
    // The array form takes the index from the position.
    SmsByteForm::Frequencies(in.data(), n, bytes.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(bytes[i], e.frequency[i]) << in[i] << " at " << i;
        if (once) {
            ASSERT_EQ(SmsByteForm::Frequency(in[i], i % 300), ReferenceFrequency(in[i], i % 300)) << in[i];
            ASSERT_TRUE(TruncatedBarRounding(bytes[i], (in[i] - i) * 127.5))
                << in[i] << " at " << i << " gives " << int(bytes[i]);
        }
    }
}

// Short arrays (a padded last block) and blocks with values whose scaled forms leave int32 range.
TEST_P(SmsByteFormPaths, ShortArraysAndWideValuesMatchTheSingleForms)
{
    std::vector<float> values = {1.0f, 3.0e9f, -2.5f, std::numeric_limits<float>::quiet_NaN(), 1.0e30f, -7.0e18f,
                                 0.5f,  -99.5f, 10000.0f, 99.9f, 2.0e7f, -3.0e7f, 6.1f, -0.0f, 42.0f, 1.0e-30f};
    for (int k = 0; k < 20; ++k)
        values.push_back(static_cast<float>(k) * 0.37f - 3.0f);
    for (int n = 0; n <= static_cast<int>(values.size()); ++n) {
        std::vector<unsigned char> bytes(static_cast<size_t>(n) + 1, 0xAB);
        SmsByteForm::Phases(values.data(), n, bytes.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(bytes[i], ReferencePhase(values[i])) << n << " " << i;
        SmsByteForm::Frequencies(values.data(), n, bytes.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(bytes[i], ReferenceFrequency(values[i], i)) << n << " " << i;
        SmsByteForm::Magnitudes(values.data(), n, true, bytes.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(bytes[i], ReferenceMagnitude(values[i], true)) << n << " " << i;
        EXPECT_EQ(bytes[n], 0xAB) << n; // nothing written past the end
    }
}

// A byte read back saves as itself, through the single and the array forms.
TEST_P(SmsByteFormPaths, EveryByteReadBackSavesAsItself)
{
    // Every byte in each lane of the blocks, and a padded last block.
    std::vector<unsigned char> all(256 * 3 + 7);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<unsigned char>(i * 37 % 256);
    const int n = static_cast<int>(all.size());
    std::vector<float> values(all.size());
    std::vector<unsigned char> saved(all.size());
    for (bool level : {false, true}) {
        SmsByteForm::MagnitudesOf(all.data(), n, level, values.data());
        SmsByteForm::Magnitudes(values.data(), n, level, saved.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(saved[i], all[i]) << "magnitude, level " << level;
            EXPECT_EQ(SmsByteForm::Magnitude(values[i], level), all[i]) << "magnitude, level " << level;
        }
    }
    SmsByteForm::PhasesOf(all.data(), n, values.data());
    SmsByteForm::Phases(values.data(), n, saved.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(saved[i], all[i]) << "phase";
        EXPECT_EQ(SmsByteForm::Phase(values[i]), all[i]) << "phase";
    }
    SmsByteForm::FrequenciesOf(all.data(), n, values.data());
    SmsByteForm::Frequencies(values.data(), n, saved.data());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(saved[i], all[i]) << "frequency at " << i;
    for (int index : {0, 1, 59, 1000, 30000})
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            EXPECT_EQ(SmsByteForm::Frequency(SmsByteForm::FrequencyOf(byte, index), index), byte) << index;
        }
}

// Values a few floats either side of each level's read-back value (frequencies at their array index)
// take the largest level whose read-back value does not exceed them.
TEST_P(SmsByteFormPaths, ValuesBesideEachLevelTakeTheLargestLevelNotAboveThem)
{
    const int n = 256 * 9;
    auto beside = [](float level, int i) {
        for (int step = i / 256 - 4; step != 0; step += step < 0 ? 1 : -1)
            level = std::nextafter(level, step < 0 ? -1.0e9f : 1.0e9f);
        return level;
    };
    std::vector<float> values(n);
    std::vector<unsigned char> bytes(n);
    for (bool level : {false, true}) {
        for (int i = 0; i < n; ++i)
            values[i] = beside(MagnitudeLevel(i * 37 % 255, level), i);
        SmsByteForm::Magnitudes(values.data(), n, level, bytes.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(bytes[i], ReferenceMagnitude(values[i], level)) << values[i];
            EXPECT_EQ(SmsByteForm::Magnitude(values[i], level), bytes[i]) << values[i];
        }
    }
    for (int i = 0; i < n; ++i)
        values[i] = beside(PhaseLevel(i * 37 % 256), i);
    SmsByteForm::Phases(values.data(), n, bytes.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bytes[i], ReferencePhase(values[i])) << values[i];
        EXPECT_EQ(SmsByteForm::Phase(values[i]), bytes[i]) << values[i];
    }
    for (int i = 0; i < n; ++i)
        values[i] = beside(FrequencyLevel(i * 37 % 256, i), i);
    SmsByteForm::Frequencies(values.data(), n, bytes.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bytes[i], ReferenceFrequency(values[i], i)) << values[i] << " at " << i;
        EXPECT_EQ(SmsByteForm::Frequency(values[i], i), bytes[i]) << values[i] << " at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(VectorCode, SmsByteFormPaths,
                         testing::Values(SmsByteForm::kAvx2, SmsByteForm::kSse2, SmsByteForm::kNoVectors));

TEST(SmsByteFormTest, EveryByteReadsBackAsTheFormulasGive)
{
    std::vector<unsigned char> all(256);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<unsigned char>(b);
    std::vector<float> values(256);
    for (bool level : {false, true}) {
        SmsByteForm::MagnitudesOf(all.data(), 256, level, values.data());
        for (int b = 0; b < 256; ++b) {
            const float expected =
                b == 255 ? 10000.0f : static_cast<float>(b * (level ? 0.7874015748031495 : 0.39370078740157477) - 100.0);
            EXPECT_EQ(values[b], expected) << b;
            EXPECT_EQ(SmsByteForm::MagnitudeOf(all[b], level), expected) << b;
        }
    }
    SmsByteForm::PhasesOf(all.data(), 256, values.data());
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(values[b], static_cast<float>(b * 0.024639942381096416)) << b;
        EXPECT_EQ(SmsByteForm::PhaseOf(all[b]), static_cast<float>(b * 0.024639942381096416)) << b;
    }
    SmsByteForm::FrequenciesOf(all.data(), 256, values.data());
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(values[b], static_cast<float>(b * 0.00784313725490196 + b)) << b;
    for (int index : {0, 1, 59, 1000, 16777216})
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(SmsByteForm::FrequencyOf(all[b], index), static_cast<float>(b * 0.00784313725490196 + index));
}

} // namespace
