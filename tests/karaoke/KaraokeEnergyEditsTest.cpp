// Energy drawing, picking and distances of the karaoke energy window, without the window.
#include <gtest/gtest.h>

#include <cmath>

#include "karaoke/KaraokeEnergyEdits.h"
#include "support/ExpressionTrack.h"

namespace {

constexpr double T = 0.01;

// Frames of energy e(k), each with three sinusoids of -10, -20 and -30 dB.
std::unique_ptr<CSmsTrack> Track(int frames, float (*e)(int))
{
    auto track =
        testsupport::MakeExpressionTrack(frames, T, [e](int k, testsupport::ExpressionFrame* f) { f->energy = e(k); });
    for (int k = 0; k < frames; ++k) {
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(k);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies;
        request.sineCount = 3;
        frame->Allocate(request);
        for (int i = 0; i < 3; ++i)
            frame->GetMagnitudes()[i] = -10.0f * (i + 1);
    }
    return track;
}

const CSmsFrame& FrameOf(const CSmsTrack& track, int k)
{
    return *track.GetRegion(0)->GetFrame(k);
}

} // namespace

TEST(KaraokeEnergyEdits, DrawingHalvesEnergyAndLowersEveryPartialBy6dB)
{
    auto track = Track(50, [](int) { return 0.5f; });
    EXPECT_EQ(KaraokeEnergyEdits::DrawEnergy(track.get(), 10 * T, 19 * T, T, 0.25f), 10);
    for (int k = 0; k < 50; ++k) {
        const bool drawn = k >= 10 && k <= 19;
        EXPECT_FLOAT_EQ(KaraokeEnergyEdits::Energy(FrameOf(*track, k)), drawn ? 0.25f : 0.5f) << k;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(FrameOf(*track, k).GetMagnitudes()[i], -10.0f * (i + 1) - (drawn ? 6.0206f : 0.0f), 1e-3);
    }
}

TEST(KaraokeEnergyEdits, NonPositiveValuesNeverMakeMagnitudesNonFinite)
{
    struct Case {
        float old, y;
    };
    const Case cases[] = {{0.5f, 0.0f}, {0.5f, -1.0f}, {0.0f, 0.3f}, {-0.2f, 0.3f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        static float old;
        old = c.old;
        auto track = Track(3, [](int) { return old; });
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(1);
        ASSERT_TRUE(KaraokeEnergyEdits::SetEnergy(frame, c.y));
        EXPECT_GT(KaraokeEnergyEdits::Energy(*frame), 0.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(frame->GetMagnitudes()[i])) << c.old << " " << c.y;
        if (!(c.old > 0.0f))
            EXPECT_EQ(frame->GetMagnitudes()[0], -10.0f); // no rescale without an old level
    }
}

TEST(KaraokeEnergyEdits, NearestPicksTheClosestCurveEvenFarAway)
{
    auto a = Track(10, [](int) { return 0.2f; });
    auto b = Track(20, [](int) { return 0.1f; });
    const CSmsTrack empty;
    const CSmsTrack* tracks[] = {a.get(), b.get(), nullptr, &empty};
    EXPECT_EQ(KaraokeEnergyEdits::Nearest(tracks, 4, 0.05, 1000.0f), 0);
    EXPECT_EQ(KaraokeEnergyEdits::Nearest(tracks, 4, 0.05, -5.0f), 1);
    EXPECT_EQ(KaraokeEnergyEdits::Nearest(tracks, 4, 0.05, 0.15f), 0); // a tie: the earlier track
    EXPECT_EQ(KaraokeEnergyEdits::Nearest(tracks + 2, 2, 0.05, 0.0f), -1);
}

TEST(KaraokeEnergyEdits, DistanceStaysInsideBothTracks)
{
    auto a = Track(40, [](int k) { return 0.01f * k; });
    auto b = Track(25, [](int) { return 0.0f; });
    // A track with itself: 0.
    EXPECT_FLOAT_EQ(KaraokeEnergyEdits::Distance(a.get(), a.get(), 0.0, 0.0), 0.0f);
    // Whole tracks (both bounds in one frame): pairs 0 .. 24 only, mean of 0.01 k.
    EXPECT_NEAR(KaraokeEnergyEdits::Distance(a.get(), b.get(), 0.0, 0.0), 0.12, 1e-5);
    // A span 10 .. 19: mean 0.145.
    EXPECT_NEAR(KaraokeEnergyEdits::Distance(a.get(), b.get(), 10 * T + 1e-6, 20 * T + 1e-6), 0.145, 1e-5);
    // A bound past a: up to the end of a, pairs still within b.
    EXPECT_NEAR(KaraokeEnergyEdits::Distance(a.get(), b.get(), 20 * T + 1e-6, 99.0), 0.22, 1e-5);
    EXPECT_FLOAT_EQ(KaraokeEnergyEdits::Distance(a.get(), nullptr, 0.0, 1.0), -1.0f);
}
