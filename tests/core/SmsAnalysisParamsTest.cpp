/*
 * Checks a parameter set whose entries are reached by numeric id and may be scalars, envelopes
 * over an axis, sample arrays or texts. Values go in through SetParameter or SetString and are
 * read back through GetValue, GetString or the envelope itself, so limits, rounding and axis
 * mapping show up in the round trip. TimeMode and Duration are set before a time is passed,
 * because they decide where on a time-axis envelope that time lands. A return of 0 means accepted
 * and 1 refused; GetString adds 2 for a text that holds nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/SmsAnalysisParams.h"

TEST(SmsAnalysisParams, FreshSetReadsItsDefaultCurves)
{
    CSmsAnalysisParams set;
    EXPECT_FLOAT_EQ(set.GetValue(54, 0), 172.265625f);
    EXPECT_FLOAT_EQ(set.GetValue(11, 0.1f), 3.3f); // pitch axis: 100 Hz
    // Linear interpolation would give 4.2 here; the curve holds the left point's value until the
    // next one.
    EXPECT_FLOAT_EQ(set.GetValue(29, 0.3f), 4.0f); // step between (0.25, 4) and (0.5, 5)
    EXPECT_FLOAT_EQ(set.GetValue(30, 1.0f), 1.4f); // sample 1
    EXPECT_EQ(set.IsUntouched(11), 1);
    EXPECT_EQ(set.IsUntouched(54), 1);
}

TEST(SmsAnalysisParams, ScalarsAreClampedAndTruncated)
{
    // Id 54 is snapped to a whole number of samples at 44100 Hz: 44100 / 170 = 259.4, cut to 259,
    // so 170 is stored as 170.27. Flags such as 71 drop the fraction first, so 0.99 is off and 5
    // is on. Id 61 holds 3e9, above the signed 32-bit limit at which 66 stops.
    const struct {
        unsigned id;
        float value;
        float stored;
    } cases[] = {
        {54, 170.0f, 44100.0f / 259},
        {54, 0.0f, 0.1f},
        {54, 1e6f, 11025.0f},
        {54, 44100.0f / 512, 44100.0f / 512},
        {55, -1.0f, 0.0f},
        {56, 2.0f, 1.0f},
        {74, 3.0f, 1.0f},
        {75, 0.5f, 1.0f},
        {75, 5000.0f, 1000.0f},
        {77, 0.2f, 1.0f},
        {77, 99.0f, 64.0f},
        {83, 7.0f, 2.0f},
        {83, -1.0f, 0.0f},
        {79, 12.9f, 12.0f},
        {79, 13.0f, 12.0f},
        {79, -4.0f, 0.0f},
        {71, 0.99f, 0.0f},
        {71, 5.0f, 1.0f},
        {86, 1.0f, 1.0f},
        {65, 2000.7f, 2000.0f},
        {65, -5.0f, 0.0f},
        {66, 1e12f, 2147483647.0f},
        {73, 1.0f, 2.0f},
        {73, 500.0f, 100.0f},
        {78, 8.7f, 8.0f},
        {81, 0.0f, 1.0f},
        {81, 25.0f, 20.0f},
        {61, 3e9f, 3e9f},
        {61, 193.9f, 193.0f},
    };
    for (const auto& c : cases) {
        CSmsAnalysisParams set;
        // An out-of-range value still returns 0: it is adjusted, not refused.
        EXPECT_EQ(set.SetParameter(c.id, c.value, 0.0f), 0);
        EXPECT_FLOAT_EQ(set.GetValue(c.id, 0.0f), c.stored) << "id " << c.id << " value " << c.value;
    }
    CSmsAnalysisParams set;
    set.SetParameter(54, 170.0f, 0.0f);
    EXPECT_NEAR(set.FrameRate, 170.27027f, 1e-4);
}

TEST(SmsAnalysisParams, EnvelopeTimesFollowTheTimeMode)
{
    CSmsAnalysisParams set;
    set.TimeMode = 2;
    set.Duration = 4.0;
    CEnvelope* magThreshold = nullptr;
    ASSERT_EQ(set.GetEnvelope(3, &magThreshold), 0);

    EXPECT_EQ(set.SetParameter(3, -60.0f, 2.0f), 0);
    // One default point lies on either side of the new one, which lands at 2 / 4 = 0.5.
    ASSERT_EQ(magThreshold->GetPointCount(), 3);
    double x;
    float y;
    magThreshold->GetPoint(1, &x, &y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_FLOAT_EQ(y, -60.0f);
    EXPECT_FLOAT_EQ(set.GetValue(3, 2.0f), -60.0f); // read at 2 / 4
    EXPECT_EQ(set.IsUntouched(3), 0);

    // 123456 is a marker, not a time: it is not divided by the duration, and the curve becomes two
    // points of the same value. The pointer fetched earlier still sees the change, so the envelope
    // is edited in place.
    set.SetParameter(3, -70.0f, 123456.0f); // the whole envelope
    EXPECT_EQ(magThreshold->GetPointCount(), 2);
    EXPECT_FLOAT_EQ(set.GetValue(3, 3.0f), -70.0f);

    // Pitch-indexed curves are not divided by the duration.
    set.SetParameter(11, 5.0f, 0.2f);
    EXPECT_FLOAT_EQ(set.GetValue(11, 0.2f), 5.0f);

    // Mode 2 without a duration reads at the time itself.
    set.Duration = 0.0;
    set.SetParameter(2, 1000.0f, 0.25f);
    EXPECT_FLOAT_EQ(set.GetValue(2, 0.25f), 1000.0f);
}

TEST(SmsAnalysisParams, TimeModeOneSetsAndReadsTheFirstPoint)
{
    CSmsAnalysisParams set;
    set.TimeMode = 1;
    // The time 0.7 plays no part in this mode: the first point takes the value, the end point
    // keeps its 22050, and the read at 0.9 returns the first point without interpolating.
    set.SetParameter(2, 8000.0f, 0.7f);
    CEnvelope* highestFreq = nullptr;
    set.GetEnvelope(2, &highestFreq);
    EXPECT_EQ(highestFreq->GetPointCount(), 2);
    EXPECT_FLOAT_EQ(highestFreq->GetValueAt(0), 8000.0f);
    EXPECT_FLOAT_EQ(highestFreq->GetValueAt(1), 22050.0f);
    EXPECT_FLOAT_EQ(set.GetValue(2, 0.9f), 8000.0f);
    // Sample arrays and the pitch-indexed curves ignore the mode.
    EXPECT_FLOAT_EQ(set.GetValue(30, 1.0f), 1.4f);
    EXPECT_FLOAT_EQ(set.GetValue(29, 0.3f), 4.0f);
}

TEST(SmsAnalysisParams, IntegerEnvelopesTruncate)
{
    CSmsAnalysisParams set;
    set.SetParameter(4, 12.7f, 123456.0f);
    EXPECT_FLOAT_EQ(set.GetValue(4, 0.3f), 12.0f);
    set.SetParameter(4, 5000.0f, 123456.0f); // range 0..800
    EXPECT_FLOAT_EQ(set.GetValue(4, 0.3f), 800.0f);
}

// A refused text leaves the entry unset, and GetString writes to its output only when it returns
// 0, so the caller's string survives both failure codes.
TEST(SmsAnalysisParams, TextsHoldUpTo249Characters)
{
    CSmsAnalysisParams set;
    const std::string longest(249, 'a');
    EXPECT_EQ(set.SetString(59, std::string(250, 'b').c_str()), 1);
    EXPECT_EQ(set.SetString(59, ""), 1);
    EXPECT_EQ(set.SetString(59, nullptr), 1);
    std::string out = "kept";
    EXPECT_EQ(set.GetString(59, &out), 2);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(set.SetString(59, longest.c_str()), 0);
    EXPECT_EQ(set.GetString(59, &out), 0);
    EXPECT_EQ(out, longest);
    EXPECT_EQ(set.SetString(54, "x"), 1);
    EXPECT_EQ(set.GetString(54, &out), 1);
    EXPECT_EQ(out, longest);
}

TEST(SmsAnalysisParams, RefusedIds)
{
    CSmsAnalysisParams set;
    // A refused id reads as 1, which cannot be told apart from a stored 1 by the value alone.
    EXPECT_EQ(set.GetValue(57, 0), 1.0f);
    EXPECT_EQ(set.GetValue(200, 0), 1.0f);
    EXPECT_EQ(set.SetParameter(90, 1.0f, 0), 1);
    EXPECT_EQ(set.SetParameter(57, 1.0f, 0), 1);
    EXPECT_EQ(set.SetParameter(3, NAN, 0), 1);
    EXPECT_EQ(set.IsUntouched(3), 1);
    CEnvelope other;
    // Starts non-null so that the null afterwards is seen to come from the refused call.
    CEnvelope* envelope = &other;
    EXPECT_EQ(set.GetEnvelope(54, &envelope), 1);
    EXPECT_EQ(envelope, nullptr);
    // The unconfigured envelopes ignore points and read 0.
    EXPECT_EQ(set.SetParameter(48, 3.0f, 0.5f), 0);
    EXPECT_EQ(set.GetValue(48, 0.5f), 0.0f);
    EXPECT_EQ(set.IsUntouched(48), 1);
}
