#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/Units.h"

TEST(Units, WorkedValues)
{
    EXPECT_EQ(HzToCents(880.0f), 1200.0f);
    EXPECT_EQ(HzToCents(440.0f), 0.0f);
    EXPECT_EQ(CentsToHz(-1200.0f), 220.0f);
    EXPECT_EQ(AmplitudeToDb(32768.0f), 0.0f);
    EXPECT_FLOAT_EQ(DbToAmplitude(-20.0f), 3276.8f);
}

TEST(Units, NoValueAtTheEdges)
{
    EXPECT_EQ(kNoValue, -3.4028235e38f);
    EXPECT_EQ(HzToCents(0.0f), kNoValue);
    EXPECT_EQ(HzToCents(-5.0f), kNoValue);
    EXPECT_EQ(HzToCents(NAN), kNoValue);
    EXPECT_EQ(CentsToHz(kNoValue), 0.0f);
    EXPECT_EQ(DbToAmplitude(kNoValue), 0.0f);
    EXPECT_EQ(AmplitudeToDb(0.0f), kNoValue);
    EXPECT_EQ(AmplitudeToDb(-1.0f), kNoValue);
}

TEST(Units, ConversionsInvertEachOther)
{
    for (float hz : {27.5f, 100.0f, 261.6256f, 1000.0f, 11025.0f})
        EXPECT_NEAR(CentsToHz(HzToCents(hz)), hz, hz * 1e-6f);
    for (float db : {-96.0f, -40.0f, -6.0f, 0.0f, 3.0f})
        EXPECT_NEAR(AmplitudeToDb(DbToAmplitude(db)), db, 1e-4f);
}

TEST(Units, ArrayConversionsGiveTheScalarFloats)
{
    // Special values, then a sweep over levels and amplitudes of every magnitude.
    std::vector<float> db = {kNoValue, -FLT_MAX / 2, -1e6f, -800.0f, -760.0f, -90.309f, 0.0f, -0.0f, 6.0f, 670.0f,
                             700.0f, FLT_MAX, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> amplitude = {0.0f, -0.0f, -1.0f, 1e-45f, 1e-38f, 1.0f, 32767.99f, 32768.0f, 32768.01f, FLT_MAX,
                                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 200000; ++i) {
        db.push_back(-300.0f + 0.0017f * static_cast<float>(i));
        amplitude.push_back(std::ldexp(1.0f + 0.000731f * static_cast<float>(i % 1367), i % 256 - 149));
    }
    std::vector<float> out(std::max(db.size(), amplitude.size()));
    DbToAmplitudes(db.data(), out.data(), static_cast<int>(db.size()));
    for (size_t i = 0; i < db.size(); ++i) {
        const float expected = DbToAmplitude(db[i]);
        ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << db[i] << ": " << out[i] << " " << expected;
    }
    AmplitudesToDb(amplitude.data(), out.data(), static_cast<int>(amplitude.size()));
    for (size_t i = 0; i < amplitude.size(); ++i) {
        const float expected = AmplitudeToDb(amplitude[i]);
        ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << amplitude[i] << ": " << out[i] << " " << expected;
    }
    // In place.
    AmplitudesToDb(amplitude.data(), amplitude.data(), 3);
    EXPECT_EQ(amplitude[2], kNoValue);
}

TEST(Units, SumOfAmplitudesAddsTheScalarAmplitudesInOrder)
{
    // Levels spread so that the order of the adds shows in the last bits; levels close together (whose
    // sums are exact, in any order); a rise from quiet to loud over a run of no value.
    std::vector<float> spread = {kNoValue, 90.0f, -200.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 1037; ++i)
        spread.push_back(-120.0f + 0.137f * static_cast<float>((i * 7919) % 1500));
    std::vector<float> close, rise(100, kNoValue);
    for (int i = 0; i < 2049; ++i) {
        close.push_back(-6.0f + 0.0037f * static_cast<float>((i * 7919) % 1500));
        rise.push_back(-100.0f + 0.05f * static_cast<float>(i));
    }
    for (int level : {kUnits512BitVectors, kUnitsWideVectors, kUnitsNoVectors}) {
        if (LimitUnitsVectors(level) != level)
            continue;
        for (const std::vector<float>* levels : {&spread, &close, &rise})
            for (int count : {0, 1, 7, 8, 9, 16, 63, 64, 65, 1025, static_cast<int>(levels->size())}) {
                double expected = 0.0;
                for (int i = 0; i < count; ++i)
                    expected += DbToAmplitude((*levels)[static_cast<size_t>(i)]);
                const double sum = SumOfDbToAmplitudes(levels->data(), count);
                EXPECT_EQ(std::memcmp(&sum, &expected, sizeof sum), 0)
                    << "level " << level << ", " << count << ": " << sum << " " << expected;
            }
    }
    LimitUnitsVectors(kUnits512BitVectors);
}

// Every vector form the processor has gives the scalar floats (and sums): on the amplitudes where a
// difference of logarithms used to lose a unit in the last place; on values whose double, by a short
// polynomial alone, lies on the other side of a midpoint between floats; on the levels whose amplitudes
// are float subnormals or lie at the limits of the range (-150 and 100 in natural logarithms); and on a
// random sample of all 32-bit patterns.
TEST(Units, EveryVectorFormGivesTheScalarFloats)
{
    std::vector<std::uint32_t> bits = {0x71561818u, 0x46FFFB89u, 0x4704D14Au, 0x47000000u, 0x46FFFFFFu, 0x47000001u,
                                       0x00000001u, 0x007FFFFFu, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                                       0x350AF966u, 0x3786A194u, 0x3F3AF5C4u, 0x41FEBA3Du, 0x439E6F9Cu, 0xB48AF968u,
                                       0xB550761Cu, 0xB6D925B7u, 0x3FB65818u, 0x46B73EDEu};
    for (float db = -1310.0f; db < -830.0f; db += 0.0013f)
        bits.push_back(std::bit_cast<std::uint32_t>(db));
    for (float db = 860.0f; db < 875.0f; db += 0.0013f)
        bits.push_back(std::bit_cast<std::uint32_t>(db));
    std::mt19937 random(20261216);
    for (int i = 0; i < 1 << 20; ++i)
        bits.push_back(static_cast<std::uint32_t>(random()));
    std::vector<float> values(bits.size());
    std::memcpy(values.data(), bits.data(), bits.size() * sizeof(float));
    std::vector<float> out(values.size());
    const int n = static_cast<int>(values.size());
    for (int level : {kUnits512BitVectors, kUnitsWideVectors, kUnitsNoVectors}) {
        if (LimitUnitsVectors(level) != level)
            continue;
        AmplitudesToDb(values.data(), out.data(), n);
        for (size_t i = 0; i < values.size(); ++i) {
            const float expected = AmplitudeToDb(values[i]);
            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                << "level " << level << " amplitude bits " << std::hex << bits[i];
        }
        DbToAmplitudes(values.data(), out.data(), n);
        for (size_t i = 0; i < values.size(); ++i) {
            const float expected = DbToAmplitude(values[i]);
            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                << "level " << level << " level bits " << std::hex << bits[i];
        }
        double expected = 0.0;
        for (int i = 0; i < 4096; ++i)
            expected += DbToAmplitude(values[static_cast<size_t>(i)]);
        const double sum = SumOfDbToAmplitudes(values.data(), 4096);
        EXPECT_EQ(std::memcmp(&sum, &expected, sizeof sum), 0) << "level " << level;
    }
    LimitUnitsVectors(kUnits512BitVectors);
}
