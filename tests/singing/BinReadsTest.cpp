// The per-bin reads of the output frame: the rising envelope read gives the envelope's own values to the
// bit, and the array forms of the bin trigonometry give the single-value forms' results, which stay close
// to the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/Envelope.h"
#include "singing/BinTrig.h"

namespace {

struct EnvelopeCase {
    const char* name;
    signed char storage;
    signed char interpolation;
    int floorGuard;
    int uniform;
};

// Makes envelope an envelope of the case's kind with a few dozen points between 0 and 1, some at the range's floor.
void MakeEnvelope(const EnvelopeCase& c, std::mt19937& random, CEnvelope& envelope)
{
    envelope.Configure(c.storage, CEnvelope::kFloatValues, c.interpolation, -100.0f, 100.0f, 0.0f, 1, c.uniform,
                       c.floorGuard);
    std::uniform_real_distribution<float> value(-90.0f, 90.0f);
    if (c.uniform || c.storage == CEnvelope::kStorageSamples) {
        std::vector<float> values(41);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = i % 7 == 3 ? -100.0f : value(random);
        envelope.SetUniformValues(values.data(), static_cast<int>(values.size()));
        return;
    }
    std::uniform_real_distribution<double> at(0.0, 1.0);
    for (int i = 0; i < 60; ++i)
        envelope.AddPoint(at(random), i % 9 == 4 ? -100.0f : value(random));
}

// Bins over 0 .. 1 (with the end values and every point's own x), a warped run that turns back twice,
// and values outside, NaN among them.
std::vector<std::vector<double>> Readings(const CEnvelope& envelope)
{
    std::vector<double> bins;
    for (int b = 0; b <= 1024; ++b)
        bins.push_back(static_cast<double>(b) / 1024);
    std::vector<double> points = bins;
    for (int i = 0; i < envelope.GetPointCount(); ++i)
        points.push_back(envelope.GetPoints()[i].x);
    std::sort(points.begin(), points.end());
    std::vector<double> warped;
    for (int b = 0; b <= 600; ++b) {
        const double x = static_cast<double>(b) / 600;
        warped.push_back(x + 0.08 * std::sin(40.0 * x));
    }
    const std::vector<double> outside = {-0.5, 0.0, 0.25, std::numeric_limits<double>::quiet_NaN(), 0.5, 1.0, 2.0,
                                         0.75};
    return {bins, points, warped, outside};
}

TEST(BinReads, TheRisingEnvelopeReadGivesTheEnvelopesOwnValues)
{
    const EnvelopeCase cases[] = {
        {"cubic points", CEnvelope::kStorageContiguousPoints, CEnvelope::kCubic, 0, 0},
        {"cubic points over a floor", CEnvelope::kStorageContiguousPoints, CEnvelope::kCubic, 1, 0},
        {"linear points", CEnvelope::kStorageSeparatePoints, CEnvelope::kLinear, 0, 0},
        {"linear points over a floor", CEnvelope::kStorageSeparatePoints, CEnvelope::kLinear, 1, 0},
        {"step points", CEnvelope::kStorageContiguousPoints, CEnvelope::kStep, 0, 0},
        {"evenly spaced cubic points", CEnvelope::kStorageContiguousPoints, CEnvelope::kCubic, 0, 1},
        {"samples", CEnvelope::kStorageSamples, CEnvelope::kLinear, 0, 0},
    };
    std::mt19937 random(5);
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEnvelope envelope;
        MakeEnvelope(c, random, envelope);
        for (const std::vector<double>& x : Readings(envelope)) {
            std::vector<float> read(x.size());
            envelope.GetValues(x.data(), read.data(), static_cast<int>(x.size()));
            for (size_t i = 0; i < x.size(); ++i) {
                const float expected = envelope.GetValue(x[i]);
                // Bit for bit, NaN included.
                EXPECT_EQ(std::memcmp(&read[i], &expected, sizeof expected), 0)
                    << "x = " << x[i] << ": " << read[i] << " against " << expected;
            }
        }
    }
}

TEST(BinReads, TheArrayTrigonometryMatchesTheSingleValuesAndTheLibrary)
{
    std::vector<float> phases;
    for (int k = -40; k <= 40; ++k)
        for (const float nudge : {-1e-4f, 0.0f, 1e-4f})
            phases.push_back(static_cast<float>(k * 0.78539816339744831) + nudge);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> wide(-20000.0f, 20000.0f);
    for (int i = 0; i < 500; ++i)
        phases.push_back(wide(random));
    phases.push_back(0.0f);
    const int n = static_cast<int>(phases.size());
    std::vector<double> s(phases.size()), c(phases.size());
    singing::SinCosArray(phases.data(), s.data(), c.data(), n);
    for (int i = 0; i < n; ++i) {
        double s1 = 0.0, c1 = 0.0;
        singing::SinCos(phases[i], &s1, &c1);
        EXPECT_EQ(s[i], s1);
        EXPECT_EQ(c[i], c1);
        EXPECT_NEAR(s1, std::sin(static_cast<double>(phases[i])), 1e-11) << phases[i];
        EXPECT_NEAR(c1, std::cos(static_cast<double>(phases[i])), 1e-11) << phases[i];
    }

    // Real and imaginary parts on every side of the axes, zeros included.
    std::vector<float> re, im, packed;
    std::normal_distribution<float> part(0.0f, 1000.0f);
    for (int i = 0; i < 400; ++i) {
        re.push_back(i % 50 == 0 ? 0.0f : part(random));
        im.push_back(i % 70 == 0 ? 0.0f : part(random));
    }
    for (size_t i = 0; i < re.size(); ++i) {
        packed.push_back(re[i]);
        packed.push_back(im[i]);
    }
    const int m = static_cast<int>(re.size());
    std::vector<float> angles(re.size()), packedAngles(re.size());
    singing::PhaseAngles(im.data(), re.data(), angles.data(), m);
    singing::PackedPhaseAngles(packed.data(), packedAngles.data(), m);
    for (int i = 0; i < m; ++i) {
        const float one = singing::PhaseAngle(im[i], re[i]);
        EXPECT_EQ(angles[i], one);
        EXPECT_EQ(packedAngles[i], one);
        EXPECT_NEAR(one, std::atan2(im[i], re[i]), 1e-6) << re[i] << ", " << im[i];
    }
}

} // namespace
