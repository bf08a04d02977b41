/*
 * Checks the pitch and level curves that TrackCurve reads from a track, smooths, exports as text
 * and writes back. The cases run on one-region tracks from PitchTrack and compare either the
 * returned values or the frames afterwards. A frame stores its pitch in Hz or, when its
 * PitchInCents flag is set, in cents relative to 440 Hz, while sampled curves are in semitones. A
 * missing pitch is 0 in Hz but -FLT_MAX in cents. The cases build their own tracks, but the
 * message sink is shared by the process.
 */
#include "smsmodel/TrackCurve.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "platform/MessageSink.h"

namespace {

using testsupport::MakeSmallTrack;

// Needs a positive hz, since log(0) is minus infinity. The 440.0 literal makes the division and
// logarithm run in double, so rounding to float happens once, at the end.
float HzToCentsExact(float hz)
{
    return static_cast<float>(TrackCurve::kCentsPerLn * std::log(hz / 440.0));
}

// A track of one region of `pitches.size()` frames, 10 ms apart, pitches in Hz (0: no pitch value).
std::unique_ptr<CSmsTrack> PitchTrack(const std::vector<float>& pitches, bool cents = false)
{
    auto track = MakeSmallTrack({0.01 * static_cast<double>(pitches.size())}, 0.01, 4);
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(static_cast<int>(i));
        f->SetStoredPitch(pitches[i]);
        // Zero cents is a real pitch, 440 Hz, so an unvoiced frame needs -FLT_MAX here. The flag
        // and the value must change together, or the number would be read in the wrong unit.
        if (cents) {
            f->SetFlags(f->GetFlags() | CSmsFrame::PitchInCents);
            f->SetStoredPitch(pitches[i] > 0 ? HzToCentsExact(pitches[i]) : -FLT_MAX);
        }
    }
    return track;
}

} // namespace



TEST(TrackCurveTest, NoteNamesAndReadout)
{
    // The value goes to the nearest semitone, then wraps by octave: -0.4 becomes 0 (A), -0.6
    // becomes -1 (G#), and -12 is A again.
    EXPECT_STREQ(TrackCurve::NoteName(-0.4), "A");
    EXPECT_STREQ(TrackCurve::NoteName(-0.6), "G# / Ab");
    EXPECT_STREQ(TrackCurve::NoteName(3.0), "C");
    EXPECT_STREQ(TrackCurve::NoteName(-12.0), "A");
    // The position is the time over the fifth argument, 1.0 / 2.0 = 0.5.
    EXPECT_EQ(TrackCurve::FormatReadout(1.0, -20.0, "sec", "Db", 2.0, 1), "1.0000 sec, 0.5000 position,-20.0000 Db");
    EXPECT_EQ(TrackCurve::FormatReadout(1.0, 12.0, "sec", "semitones", 0.0, 2),
              "1.0000 sec, /n12.0000 semitones, 880.0000 Hz, NOTE A");
}

TEST(TrackCurveTest, LinkedFrequencyBecomesSemitones)
{
    EXPECT_NEAR(TrackCurve::HzToSemitones(880.0), 12.0, 1e-9);
    // Zero has no logarithm, so the result is a finite marker instead: the -FLT_MAX of the cents
    // scale times 0.01, the factor from cents to semitones.
    EXPECT_DOUBLE_EQ(TrackCurve::HzToSemitones(0.0), -FLT_MAX * 0.01);
}

TEST(TrackCurveTest, SampledPitchIsSemitonesAndUnvoicedIsNoValue)
{
    auto track = PitchTrack({440.0f, 880.0f, 0.0f, 220.0f});
    std::vector<double> v;
    TrackCurve::Sample(*track, TrackCurve::kPitch, 0.0, 0.01, 4, &v);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], 0.0, 1e-4);
    EXPECT_NEAR(v[1], 12.0, 1e-4);
    // The marker is about -3.4e36, far below a real semitone value, so a loose bound is enough.
    EXPECT_LT(v[2], -1e30);
    EXPECT_NEAR(v[3], -12.0, 1e-4);
    TrackCurve::Sample(*track, TrackCurve::kSineLevel, 0.0, 0.01, 2, &v);
    EXPECT_FLOAT_EQ(static_cast<float>(v[0]), -6.0f);
    TrackCurve::Sample(*track, TrackCurve::kResidualLevel, 0.0, 0.01, 2, &v);
    EXPECT_FLOAT_EQ(static_cast<float>(v[1]), -30.0f);
}

// A smoothed value is the mean of the frames one and two back (a, b) and one and two ahead (c, d).
// The frame's own value is left out, as frame 1 shows: its 200 is not in the sum. Indices are
// clamped to the region, so for frame 4 both c and d are frame 5.
TEST(TrackCurveTest, SmoothingUsesOwnValueAtTheEdgeAndZeroForFramesWithoutPitch)
{
    // Cents 100, 200, 300, 400, 500; frame 2 loses its pitch component.
    auto track = PitchTrack({0, 0, 0, 0, 0, 0}, true);
    const float cents[6] = {100, 200, 300, -FLT_MAX, 500, 600};
    for (int i = 0; i < 6; ++i)
        track->GetRegion(0)->GetFrame(i)->SetStoredPitch(cents[i]);
    CSmsFrame* noPitch = track->GetRegion(0)->GetFrame(2);
    // Only the flag goes; the 300 stays stored. The filter must therefore take 0 for this
    // neighbour because of the flag, and must not overwrite the 300.
    noPitch->SetFlags(noPitch->GetFlags() & ~CSmsFrame::Pitch);
    TrackCurve::SmoothPitch(track.get());
    auto at = [&](int i) { return track->GetRegion(0)->GetFrame(i)->GetStoredPitch(); };
    // Frame 0: a = own 100 (value at max(-1, 0) is itself), b = 100, c = 200, d = 0 (no pitch).
    EXPECT_FLOAT_EQ(at(0), (100 + 100 + 200 + 0) * 0.25f);
    // Frame 1: a = 100, b = 100, c = 0, d = -FLT_MAX -> c = 0.
    EXPECT_FLOAT_EQ(at(1), (100 + 100 + 0 + 0) * 0.25f);
    EXPECT_FLOAT_EQ(at(2), 300.0f);     // no pitch component: unchanged
    EXPECT_FLOAT_EQ(at(3), -FLT_MAX);   // no pitch value stays none
    // Frame 4: a = -FLT_MAX -> own 500, b = 0 (frame 2), c = 600, d = 600.
    EXPECT_FLOAT_EQ(at(4), (500 + 0 + 600 + 600) * 0.25f);
}

TEST(TrackCurveTest, SmoothingWritesHzBackToHzFrames)
{
    auto track = PitchTrack({440, 440, 440, 440, 440});
    TrackCurve::SmoothPitch(track.get());
    // 440 Hz is 0 cents, so a result left in cents would show up here as about 0.
    EXPECT_NEAR(track->GetRegion(0)->GetFrame(2)->GetStoredPitch(), 440.0f, 1e-3);
}

TEST(TrackCurveTest, PitchFileHoldsRegionZeroRelativeToItsAverage)
{
    auto track = PitchTrack({440.0f, 880.0f, 0.0f});
    // The average is in cents: 440 Hz is written as 0 - 100 = -100 and 880 Hz as 1200 - 100 =
    // 1100. For the unvoiced frame the 100 vanishes in rounding, which leaves exactly -FLT_MAX.
    track->GetRegion(0)->GetStatistics().pitch = 100.0f;
    std::string text;
    ASSERT_TRUE(TrackCurve::PitchFileText(*track, -1, &text));
    EXPECT_EQ(text.substr(0, 13), "nPoints = 3\n0");
    EXPECT_NE(text.find("0.000     -100.000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0.010     1100.000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0.020     -340282346638528859811704183484516925440.000\n"), std::string::npos) << text;
    std::string other;
    // Neither -1 nor 7 names a region of this track; both fall back to region 0.
    ASSERT_TRUE(TrackCurve::PitchFileText(*track, 7, &other));
    EXPECT_EQ(other, text);
}

TEST(TrackCurveTest, PitchFileOfTrackWithoutRegionWritesNothingAndSaysSo)
{
    testsupport::TempDir dir;
    CSmsTrack empty;
    // Messages left by earlier cases would spoil the count of one below.
    platform::defaultMessageSink().clear();
    EXPECT_EQ(TrackCurve::SavePitchFile(empty, 0, dir.file("p.txt")), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.txt")));
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 1u);
    auto track = PitchTrack({440.0f});
    track->GetRegion(0)->GetStatistics().pitch = 0.0f;
    // Result 2 means the file could not be created, here because its directory does not exist; 1
    // means no region and 0 success.
    EXPECT_EQ(TrackCurve::SavePitchFile(*track, 0, dir.file("no/such/dir/p.txt")), 2);
    EXPECT_EQ(TrackCurve::SavePitchFile(*track, 0, dir.file("p.txt")), 0);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("p.txt")), "nPoints = 1\n0.000     0.000\n");
}

TEST(TrackCurveTest, SpanWritesEveryFrameBetweenTheEnds)
{
    auto track = PitchTrack(std::vector<float>(20, 440.0f));
    // Both ends count: 0.03 s is frame 3 and 0.12 s is frame 12, so 10 frames change.
    EXPECT_EQ(TrackCurve::WriteSpan(track.get(), TrackCurve::kSineLevel, 0.03, 0.12, 0.01, -33.0, false, false), 10);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(track->GetRegion(0)->GetFrame(i)->GetLevel(), (i >= 3 && i <= 12) ? -33.0f : -6.0f) << i;
}

TEST(TrackCurveTest, AltRescaleHalvesSinesForAnOctaveUpAndSkipsUnvoiced)
{
    auto track = PitchTrack({220.0f, 0.0f});
    CSmsFrame* f = track->GetRegion(0)->GetFrame(0);
    // Copied before the write, because the frame's own array is rescaled in place.
    const float before = f->GetFrequencies()[1];
    // Semitone 0 is 440 Hz, an octave above the stored 220. The sines are scaled by old over new
    // pitch, 220 / 440 = 0.5.
    ASSERT_TRUE(TrackCurve::WriteValue(track.get(), TrackCurve::kPitch, 0.0, -12.0 + 12.0, true, false));
    EXPECT_NEAR(f->GetPitch(), 440.0f, 1e-2);
    EXPECT_NEAR(f->GetFrequencies()[1], before * 0.5f, 1e-2);
    CSmsFrame* g = track->GetRegion(0)->GetFrame(1);
    const float gBefore = g->GetFrequencies()[2];
    ASSERT_TRUE(TrackCurve::WriteValue(track.get(), TrackCurve::kPitch, 0.01, 3.0, true, false));
    // An old pitch of 0 gives no ratio to scale by, so the write succeeds but leaves the sines
    // alone.
    EXPECT_EQ(g->GetFrequencies()[2], gBefore);
    // The no-pitch key writes no pitch, and the frequencies stay.
    ASSERT_TRUE(TrackCurve::WriteValue(track.get(), TrackCurve::kPitch, 0.01, 3.0, true, true));
    EXPECT_EQ(g->GetPitch(), 0.0f);
    EXPECT_EQ(g->GetFrequencies()[2], gBefore);
}
