// Drawing the pitch curve in the track-curve window hands the frames drawn over to the real-time
// player of the workspace's sines window, which then plays the new pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SinesTrackFixtures.h"
#include "app/DrawingResources.h"
#include "app/WorkspaceFixture.h"
#include "platform/Keys.h"
#include "resources/Resources.h"
#include "smsmodel/TrackCurve.h"
#include "support/NullDevices.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/SinesWnd.h"
#include "views/TrackCurveWnd.h"

// Starts the sines window's player on the frame at 0.5 s, draws a new pitch over that frame in a
// second window on the same track, and waits for the running player to report the new pitch.
TEST_F(WorkspaceFixture, DrawingThePitchCurveHandsTheSinesPlayerTheFrameDrawnOver)
{
    // Declared before the windows so that it outlives them and their playback.
    testsupport::NullDevices devices;
    resources::RegisterBitmaps();
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    auto track = sinestest::MakeTrack(100, 0.01, 11025.0f, [](int k) {
        std::vector<sinestest::Partial> partials;
        for (int i = 1; i <= 10; ++i)
            partials.push_back({220.0f * i, -30.0f - i});
        return sinestest::MakeFrame(k * 0.01, 220.0f, partials);
    });

    auto owned =
        std::make_unique<CSinesWnd>(manager.Fonts.data(), manager.LevelColors.data(), kLevelColourCount, &frame);
    CSinesWnd& sines = *owned;
    sines.SetViewKind(2);
    ASSERT_EQ(sines.Create(&frame.Frame().workArea()), 0);
    sines.MoveWindow(platform::Rect{0, 0, 400, 300}, true);
    sines.ShowWindow(true);
    sines.SetDataObject(track.get());
    // The workspace takes ownership at index 2, the same number as the view kind. The reference
    // sines stays valid because only the pointer moves, not the window.
    ws.Views[2] = std::move(owned);
    sines.OnLinkedValueChanged(0.5, 0);
    sines.OnChar('s');
    ASSERT_TRUE(sines.RegionPlayerRunning());
    CPlaySmsRegionThread* player = sines.RegionPlayer();
    // The player runs in its own thread, so its pitch is polled for up to 5 s. Reaching 220 Hz
    // first proves that it plays the old pitch before anything is drawn.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return std::fabs(player->GetLastPitch() - 220.0f) < 5.0f; }, 5000));

    auto curve = std::make_unique<CTrackCurveWnd>();
    curve->SetViewKind(5);
    ASSERT_EQ(curve->Create(&frame.Frame().workArea()), 0);
    curve->MoveWindow(platform::Rect{0, 300, 400, 200}, true);
    curve->ShowWindow(true);
    curve->SetDataObject(track.get());
    curve->SetDisplayType(TrackCurve::kPitch);
    curve->LayoutPanes(true);
    h.pump();
    const platform::Rect& r = curve->GetPane(0)->PlotRect;
    const int y = r.top + r.height() / 3;
    // The stroke runs from 45 to 55 percent of the pane width, which on this one-second track
    // brackets 0.5 s and so covers frame 50, the one being played.
    const int from = r.left + static_cast<int>(0.45 * r.width()), to = r.left + static_cast<int>(0.55 * r.width());
    curve->OnLButtonDown(platform::kModControl, from, y);
    curve->OnMouseMove(platform::kModControl, to, y);
    curve->OnLButtonUp(0, to, y);
    const float drawn = track->GetRegion(0)->GetFrame(50)->GetPitch();
    // The drawn pitch must be more than 20 Hz from the old one. Otherwise the next wait, with its
    // 5 Hz tolerance, could be met by the old pitch.
    ASSERT_GT(std::fabs(drawn - 220.0f), 20.0f);
    EXPECT_TRUE(platform::testing::waitUntil([&] { return std::fabs(player->GetLastPitch() - drawn) < 5.0f; }, 5000))
        << player->GetLastPitch() << " " << drawn;
    // Both windows point to the local track, so they are destroyed before it. The sines window
    // belongs to the workspace and would otherwise outlive the test body.
    curve.reset();
    ws.Views[2].reset();
}
