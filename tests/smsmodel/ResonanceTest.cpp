/*
 * Pins down how a resonance turns its frequency, amplitude in dB and bandwidth into a response at
 * a given frequency. Set clamps the bandwidth and derives the linear amplitude, and a read then
 * looks up a table by bandwidth and by distance from the centre. In dB the value -FLT_MAX means no
 * response at all. The later tests cover the cached read, blending two resonances, copying, and
 * creation through the chunk registry.
 */
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceTables.h"
#include "smsmodel/SmsModelChunks.h"
#include "support/ChunkBytes.h"

namespace {

double TableDb(double value)
{
    return 20 * std::log10(value);
}

TEST(ResonanceTest, NewResonanceHasTheDefaults)
{
    CResonance r;
    EXPECT_EQ(r.GetFrequency(), 1000.0);
    EXPECT_EQ(r.GetAmplitudeDb(), -20.0);
    EXPECT_EQ(r.GetBandwidth(), 200.0);
    // 0 dB corresponds to 32768, so -20 dB gives 32768 / 10 = 3276.8.
    EXPECT_NEAR(r.GetLinearAmplitude(), 3276.8, 1e-9);
    EXPECT_EQ(r.GetTag(), ChunkTag("RESO"));
}

TEST(ResonanceTest, SetClampsTheBandwidthAndDerivesTheLinearAmplitude)
{
    CResonance r;
    r.Set(500, 0, 10);
    EXPECT_EQ(r.GetBandwidth(), 20.0);
    EXPECT_EQ(r.GetLinearAmplitude(), 32768.0);
    r.Set(500, 0, 2000);
    EXPECT_EQ(r.GetBandwidth(), 1500.0);
    // A later setter keeps the clamped value, not the one once passed in.
    r.SetAmplitudeDb(-6);
    EXPECT_EQ(r.GetBandwidth(), 1500.0);
    EXPECT_EQ(r.GetFrequency(), 500.0);
    // NaN has to land on the lower limit, since a plain pair of comparisons could let it through
    // into the table lookup.
    r.SetBandwidth(std::nan(""));
    EXPECT_EQ(r.GetBandwidth(), 20.0);
}

TEST(ResonanceTest, MissingAmplitudeHasNoResponseAnywhere)
{
    CResonance r;
    r.Set(1000, -FLT_MAX, 200);
    EXPECT_EQ(r.GetLinearAmplitude(), 0.0);
    for (double f : {0.0, 1000.0, 1003.0, 4000.0})
        EXPECT_EQ(r.GetResponseDb(f), -FLT_MAX);
}

TEST(ResonanceTest, ResponseReadsTheTable)
{
    CResonance r;
    r.Set(1000, -12, 20);
    // Bandwidth 20 is the first table row and columns are 5 Hz apart, so 1000, 1005 and 1010 Hz
    // hit columns 0, 1 and 2 without interpolation.
    EXPECT_NEAR(r.GetResponseDb(1000), -12 + TableDb(1.00000007), 1e-12);
    EXPECT_NEAR(r.GetResponseDb(1005), -12 + TableDb(0.79999519), 1e-12);
    // The table depends on distance only: 995 Hz reads the same entry as 1005 Hz, and 20 *
    // log10(0.79999519) is about -1.9382.
    EXPECT_NEAR(r.GetResponseDb(995), -12 - 1.9382, 1e-4);
    EXPECT_NEAR(r.GetResponseDb(1010), -12 - 6.0208, 1e-4);
    // Distances count in whole hertz.
    EXPECT_EQ(r.GetResponseDb(1007.0), r.GetResponseDb(1007.9));
}

TEST(ResonanceTest, ResponseInterpolatesBetweenRowsAndColumns)
{
    const double* t = ResonanceResponseTable();
    const int columns = kResonanceTableColumns;
    CResonance r;
    // Rows are 10 Hz of bandwidth apart starting at 20, hence (25 - 20) / 10 = 0.5.
    r.Set(0, 0, 25); // halfway between rows 0 and 1
    const double atColumn1 = (t[1] + t[columns + 1]) / 2;
    const double atColumn2 = (t[2] + t[columns + 2]) / 2;
    EXPECT_NEAR(r.GetResponseDb(5), TableDb(atColumn1), 1e-9);
    // A distance of 8 Hz is column 8 / 5 = 1.6. Interpolation works on the linear factors, and
    // only the result is turned into dB.
    EXPECT_NEAR(r.GetResponseDb(8), TableDb(atColumn1 + (atColumn2 - atColumn1) * 0.6), 1e-9);
}

TEST(ResonanceTest, FarFromTheCentreThereIsNoResponse)
{
    CResonance narrow;
    narrow.Set(0, 0, 20);
    EXPECT_GT(narrow.GetResponseDb(5214), -FLT_MAX);
    // Column 5215 / 5 = 1043 is the first without a response in the narrowest row; 5214 still gets
    // one by interpolating from column 1042.
    EXPECT_EQ(narrow.GetResponseDb(5215), -FLT_MAX);
    EXPECT_EQ(narrow.GetResponseDb(-6000), -FLT_MAX);
    CResonance wide;
    wide.Set(0, 0, 1500);
    EXPECT_EQ(wide.GetResponseDb(7715), -FLT_MAX);
    // Neither this distance nor NaN fits an integer column, so both must be caught before any
    // conversion to an index.
    EXPECT_EQ(wide.GetResponseDb(1e30), -FLT_MAX);
    EXPECT_EQ(wide.GetResponseDb(std::nan("")), -FLT_MAX);
}

// A search reads one frequency while the bandwidth steps up by rows, by fractions of a row, jumps back or
// the amplitude moves: the cached read must give exactly the plain read every time.
TEST(ResonanceTest, CachedReadGivesThePlainReadThroughSearches)
{
    struct Step {
        double bandwidth;
        double amplitude;
    };
    const std::vector<Step> steps = {{100, -6},  {110, -6}, {120, -6}, {120.4, -6},   {120.8, -3},
                                     {121.2, 2}, {95, 2},   {1490, 2}, {1500, 2},     {1600, -40},
                                     {20, -40},  {10, 0},   {30, 0},   {40, -FLT_MAX}};
    for (double distance : {0.0, 3.7, 250.0, 1234.5, 7712.0, 9000.0}) {
        CResonance r;
        // One cache lives through all steps and serves both sides of the centre, so it has to
        // notice by itself when Set changed the bandwidth or amplitude.
        CResonance::ReadCache cache;
        for (const Step& step : steps) {
            r.Set(1000.0, step.amplitude, step.bandwidth);
            for (double f : {1000.0 + distance, 1000.0 - distance})
                EXPECT_EQ(r.GetLinearResponse(f, &cache), r.GetLinearResponse(f))
                    << "distance " << distance << ", bandwidth " << step.bandwidth;
        }
    }
}

TEST(ResonanceTest, InterpolateMovesTheFrequencyInCents)
{
    CResonance a, b, result;
    a.Set(200, -10, 100);
    b.Set(800, -30, 300);
    EXPECT_EQ(a.Interpolate(&b, &result, 0.5f), 0);
    // Halfway in cents is the geometric mean, sqrt(200 * 800) = 400, whereas amplitude and
    // bandwidth take the plain mean.
    EXPECT_NEAR(result.GetFrequency(), 400.0, 1e-3);
    EXPECT_NEAR(result.GetAmplitudeDb(), -20.0, 1e-6);
    EXPECT_NEAR(result.GetBandwidth(), 200.0, 1e-4);
    // Zero has no logarithm, so a frequency of 0 on one side makes the result 0.
    b.Set(0, -30, 300);
    a.Interpolate(&b, &result, 0.5f);
    EXPECT_EQ(result.GetFrequency(), 0.0);
    EXPECT_EQ(a.Interpolate(nullptr, &result, 0.5f), 0);
    EXPECT_EQ(a.Interpolate(&b, nullptr, 0.5f), 0);
}

TEST(ResonanceTest, CopyToTakesTheThreeValues)
{
    CResonance a, b;
    a.Set(2500, -3, 80);
    EXPECT_EQ(a.CopyTo(&b), 0);
    EXPECT_EQ(b.GetFrequency(), 2500.0);
    EXPECT_EQ(b.GetAmplitudeDb(), -3.0);
    EXPECT_EQ(b.GetBandwidth(), 80.0);
    EXPECT_EQ(a.CopyTo(nullptr), 0);
}

TEST(ResonanceTest, RegisteredRecordHasAnEmptyBody)
{
    RegisterCoreChunks();
    RegisterSmsModelChunks();
    std::unique_ptr<CChunk> made = CChunkRegistry::Create(ChunkTag("RESO"));
    auto* resonance = dynamic_cast<CResonance*>(made.get());
    ASSERT_NE(resonance, nullptr);
    EXPECT_EQ(resonance->GetFrequency(), 1000.0);
    resonance->Set(300, -1, 50);
    // The three values were just set, yet the record stays empty: they are not stored through it.
    EXPECT_EQ(testsupport::WriteRecord(*resonance), testsupport::Record("RESO", ""));
}

} // namespace
