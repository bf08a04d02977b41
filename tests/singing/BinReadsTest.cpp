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
#include "core/VectorLimit.h"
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

void CheckArrayTrigonometry()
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

// The bin levels are the library logarithm's floats: on parts of every size and sign, zeros, parts whose
// level lies on or next to a midpoint between two floats (where the series alone could round otherwise),
// NaN and infinity.
void CheckPowerLevels()
{
    constexpr double kOffset = 90.30899869919436;
    constexpr float kNoLevel = -3.4028235e38f;
    std::vector<float> re, im;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> exponent(-40.0f, 38.0f), unit(-1.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        re.push_back(i % 97 == 0 ? 0.0f : unit(random) * std::pow(10.0f, exponent(random) / 2));
        im.push_back(i % 89 == 0 ? 0.0f : unit(random) * std::pow(10.0f, exponent(random) / 2));
    }
    // Parts whose level lies within 1e-9 dB of a midpoint between two floats, found among neighbouring
    // floats.
    int near = 0;
    float part = 700.0f;
    for (int i = 0; i < 400000 && near < 40; ++i, part = std::nextafter(part, 1e9f)) {
        const double power = 700.0 * 700.0 + static_cast<double>(part) * part;
        const double v = 10.0 * std::log10(power) - kOffset;
        const float f = static_cast<float>(v);
        const double step = std::nextafter(f, v > f ? 1e9f : -1e9f);
        if (std::fabs(v - (f + step) / 2) < 1e-9) {
            re.push_back(700.0f);
            im.push_back(part);
            ++near;
        }
    }
    EXPECT_GT(near, 5);
    re.push_back(32768.0f);
    im.push_back(0.0f);
    re.push_back(std::numeric_limits<float>::quiet_NaN());
    im.push_back(1.0f);
    re.push_back(std::numeric_limits<float>::infinity());
    im.push_back(0.0f);
    for (int n : {0, 1, 255, 256, 257, static_cast<int>(re.size())}) {
        std::vector<float> out(static_cast<size_t>(n), 1.0f);
        singing::PowerLevels(re.data(), im.data(), kOffset, kNoLevel, out.data(), n);
        for (int i = 0; i < n; ++i) {
            const double r = re[static_cast<size_t>(i)], m = im[static_cast<size_t>(i)];
            const double power = r * r + m * m;
            const float expected = power > 0.0 ? static_cast<float>(10.0 * std::log10(power) - kOffset) : kNoLevel;
            EXPECT_EQ(std::memcmp(&out[static_cast<size_t>(i)], &expected, sizeof expected), 0)
                << n << " bins, bin " << i << ": " << r << ", " << m << " gives " << out[static_cast<size_t>(i)]
                << " for " << expected;
        }
    }
}

// Every vector form the processor has gives the single values.
TEST(BinReads, TheArrayTrigonometryMatchesTheSingleValuesAndTheLibrary)
{
    for (int level : {VectorLimit::k512BitVectors, VectorLimit::kWideVectors, VectorLimit::kBaseVectors}) {
        if (singing::LimitBinTrigVectors(level) != level)
            continue;
        SCOPED_TRACE(level);
        CheckArrayTrigonometry();
        CheckPowerLevels();
    }
    singing::LimitBinTrigVectors(VectorLimit::k512BitVectors);
}

} // namespace
