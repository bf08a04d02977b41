/*
 * Checks the synthesis parameter set, again addressed by numeric id: scalars with ranges,
 * envelopes, sample arrays and texts. Values are written and read back through the set, and some
 * scalars are also compared with the public members that hold them. TimeMode and Duration steer
 * how a time becomes an envelope position, so tests change them between calls and read the same
 * curve again. The last tests cover the defaults and a copy that must share nothing with its
 * source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/SynthesisParams.h"

TEST(SynthesisParams, ScalarsAreKeptInTheirRanges)
{
    // Id 245 is clamped to 4..65536 and then lowered to a power of two: 1000 gives 512 and 65535
    // gives 32768, while 1024 stays. Ids such as 243 and 248 drop the fraction, whereas 244 keeps
    // 3.5. Id 249 must hold 3e9, more than a signed 32-bit integer can.
    const struct {
        unsigned id;
        float value;
        double stored;
    } cases[] = {
        {232, 96000, 44100}, {232, 0, 1},         {232, 22050, 22050}, {233, 200, 100},
        {233, -1, 0},        {234, 20000, 10000}, {235, 0, 0},         {236, 500, 100},
        {237, 12000, 10000}, {245, 1000, 512},    {245, 3, 4},         {245, 100000, 65536},
        {245, 4.5f, 4},      {245, 65535, 32768}, {245, 1024, 1024},   {243, 12.7f, 12},
        {243, -3, 0},        {243, 5.9f, 5},      {241, 0.5f, 0},      {241, 1, 1},
        {241, 7, 1},         {238, 0.99f, 0},     {261, 1, 1},         {264, 2, 1},
        {244, 0.5f, 1},      {244, 100, 64},      {244, 3.5f, 3.5},    {246, -1, 0},
        {246, 70, 50},       {248, -3, 0},        {248, 5.9f, 5},      {248, 300, 127},
        {249, 3e9f, 3e9},    {249, 12.8f, 12},    {258, -1, 0},        {259, 12345.5f, 12345.5},
    };
    for (const auto& c : cases) {
        // A fresh set for every case keeps one stored value from hiding a failure in the next.
        CSynthesisParams set;
        EXPECT_EQ(set.SetParameter(c.id, c.value, 0.0), 0);
        EXPECT_DOUBLE_EQ(set.GetValue(c.id, 0.0), c.stored) << "id " << c.id << " value " << c.value;
    }
    CSynthesisParams set;
    set.SetParameter(245, 1000, 0);
    EXPECT_EQ(set.FrameSize, 512);
    set.SetParameter(243, 12.7f, 0);
    EXPECT_EQ(set.WindowType, 12);
    // NaN ends up at the lower limit for this scalar, unlike envelopes, where SetParameter refuses
    // it with 1.
    set.SetParameter(245, NAN, 0);
    EXPECT_EQ(set.FrameSize, 4);
}

TEST(SynthesisParams, RefusedIdsAndStrings)
{
    CSynthesisParams set;
    EXPECT_EQ(set.SetParameter(231, 1, 0), 1);
    EXPECT_EQ(set.SetParameter(265, 1, 0), 1);
    EXPECT_EQ(set.GetValue(231, 0), 1.0);
    EXPECT_EQ(set.GetValue(300, 0), 1.0);

    std::string out = "kept";
    EXPECT_EQ(set.GetString(253, &out), 2);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(set.GetString(232, &out), 1);
    EXPECT_EQ(set.SetString(232, "x"), 1);
    EXPECT_EQ(set.SetString(253, std::string(250, 'x').c_str()), 1);
    // The 250-character text was refused whole, not cut to 249, so there is still no text.
    EXPECT_EQ(set.GetString(253, &out), 2);
    const std::string longest(249, 'y');
    EXPECT_EQ(set.SetString(253, longest.c_str()), 0);
    EXPECT_EQ(set.GetString(253, &out), 0);
    EXPECT_EQ(out, longest);
    EXPECT_EQ(set.SetString(253, ""), 0); // empty texts are taken
    // An empty text counts as no text on reading, so setting "" clears the entry.
    EXPECT_EQ(set.GetString(253, &out), 2);
}

TEST(SynthesisParams, TimeModesMapTheTimeAxisEnvelopes)
{
    CSynthesisParams set;
    // The flat 0 has to come first: the next call changes the value at x = 1 alone, which leaves
    // the ramp 4x that the reads below rely on.
    set.SetParameter(1, 0.0f, 123456.0);
    set.SetParameter(1, 4.0f, 1.0); // Amp: 0 at x = 0, 4 at x = 1
    // Mode 3 reads at the time, beyond 1 at the last value.
    EXPECT_DOUBLE_EQ(set.GetValue(1, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(set.GetValue(1, 2.0), 4.0);
    // Mode 2 with duration 0 reads at the time, not at 0.
    set.TimeMode = 2;
    EXPECT_DOUBLE_EQ(set.GetValue(1, 0.5), 2.0);
    set.Duration = 4.0;
    // 2.0 / 4.0 = 0.5 on the ramp, which gives 2; undivided, the read would give the end value 4.
    EXPECT_DOUBLE_EQ(set.GetValue(1, 2.0), 2.0);
    // Ids whose axis is not a time read at the x given.
    set.SetParameter(5, 3.0f, 0.5); // AmpSineWeightShape1
    EXPECT_DOUBLE_EQ(set.GetValue(5, 0.5), 3.0);
    // Sample arrays read by index in every mode.
    EXPECT_DOUBLE_EQ(set.GetValue(132, 2.0), 1500.0);
    set.TimeMode = 1;
    // Mode 1 takes the first point, 0, whatever the time.
    EXPECT_DOUBLE_EQ(set.GetValue(1, 3.0), 0.0);
    EXPECT_DOUBLE_EQ(set.GetValue(132, 2.0), 1500.0);
    EXPECT_DOUBLE_EQ(set.GetValue(5, 0.5), 3.0);
}

TEST(SynthesisParams, NewPointsAreMappedLikeReadsExceptSynchronizeTime)
{
    CSynthesisParams set;
    set.TimeMode = 2;
    set.Duration = 2.0;
    set.SetParameter(30, 0.25f, 1.0); // HybSynchronizeTime: set by time (x = 0.5), read by position
    // If the read were divided by the duration as well, it would look at 0.25 instead of the new
    // point at 0.5.
    EXPECT_DOUBLE_EQ(set.GetValue(30, 0.5), 0.25);
    set.SetParameter(2, 3.0f, 123456.0); // the whole envelope, not 123456 / 2
    EXPECT_DOUBLE_EQ(set.GetValue(2, 0.3), 3.0);
    EXPECT_EQ(set.IsUntouched(2), 0);
    // A NaN point is refused, so it cannot enter the curve.
    EXPECT_EQ(set.SetParameter(2, NAN, 0.5), 1);
}

TEST(SynthesisParams, DefaultsOfNote)
{
    CSynthesisParams set;
    EXPECT_DOUBLE_EQ(set.GetValue(184, 0.3), 0.5); // a _Delay parameter: its maximum
    EXPECT_EQ(set.GetValue(249, 0), 193.0);
    // The Harmonizer4 family is left unconfigured: it reads 0 and ignores values.
    EXPECT_EQ(set.SetParameter(158, 1.0f, 123456.0), 0);
    EXPECT_EQ(set.GetValue(158, 0.5), 0.0);
    EXPECT_EQ(set.IsUntouched(158), 1);
    // SetDefaults restores what was changed.
    set.SetParameter(245, 64, 0);
    set.SetParameter(1, 3.0f, 0.5);
    set.SetString(239, "in.sms");
    set.SetDefaults();
    EXPECT_EQ(set.FrameSize, 512);
    EXPECT_EQ(set.IsUntouched(1), 1);
    // A null output is accepted here because there is no text to write.
    EXPECT_EQ(set.GetString(239, nullptr), 2);
}

TEST(SynthesisParams, CopyToIsDeep)
{
    CSynthesisParams source;
    source.TimeMode = 2;
    source.Duration = 3.5;
    source.SetParameter(245, 1024, 0);
    // Above the signed 32-bit limit and exactly representable as a float, so the copy can be
    // compared for equality.
    source.SetParameter(249, 4000000000.0f, 0);
    source.SetParameter(259, 7.25f, 0);
    source.SetString(239, "input.sms");
    source.SetParameter(1, 0.5f, 123456.0);
    source.SetParameter(1, 2.0f, 1.75); // x = 0.5 in mode 2
    source.SetParameter(14, 9.0f, 3);

    CSynthesisParams copy;
    EXPECT_EQ(source.CopyTo(&copy), 0);
    // A null target is a no-op that still returns 0.
    EXPECT_EQ(source.CopyTo(nullptr), 0);
    EXPECT_EQ(copy.TimeMode, 2);
    EXPECT_EQ(copy.Duration, 3.5);
    EXPECT_EQ(copy.FrameSize, 1024);
    EXPECT_EQ(copy.GetValue(249, 0), 4000000000.0);
    EXPECT_EQ(copy.LoopSmsFileEndTime, 7.25);
    std::string text;
    EXPECT_EQ(copy.GetString(239, &text), 0);
    EXPECT_EQ(text, "input.sms");
    // This read depends on the copied mode and duration as well as the points: 1.75 / 3.5 = 0.5,
    // where the source placed the value 2.
    EXPECT_DOUBLE_EQ(copy.GetValue(1, 1.75), 2.0);
    EXPECT_DOUBLE_EQ(copy.GetValue(14, 3), 9.0);
    // What was changed stays changed, what was a default stays a default.
    EXPECT_EQ(copy.IsUntouched(1), 0);
    EXPECT_EQ(copy.IsUntouched(2), 1);
    EXPECT_EQ(copy.IsUntouched(185), 0);

    // The copy owns its own envelopes and texts.
    source.SetParameter(1, 4.0f, 123456.0);
    // The source is changed after the copy; shared storage would make the reads below return 4 and
    // "other.sms".
    source.SetString(239, "other.sms");
    EXPECT_DOUBLE_EQ(copy.GetValue(1, 1.75), 2.0);
    copy.GetString(239, &text);
    EXPECT_EQ(text, "input.sms");
    CEnvelope* copied = nullptr;
    CEnvelope* original = nullptr;
    copy.GetEnvelope(1, &copied);
    source.GetEnvelope(1, &original);
    EXPECT_NE(copied, original);
}
