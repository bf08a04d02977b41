// Shift+'a' in the sinusoidal-track window: the current frame takes the EpR model of the workspace's
// phoneme from the demo singer's timbre database at the frame's pitch, then the refinement.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SinesTrackFixtures.h"
#include "app/DrawingResources.h"
#include "app/WorkspaceFixture.h"
#include "platform/Keys.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "views/SinesWnd.h"

// Builds a 0.2 s track of 20 frames at 200 Hz, shows it in a sines window and sends the character
// 'A' with Shift down. Resonances must be absent before the key and present after it, so they can
// only come from the key handler and not from the frame as MakeFrame built it.
TEST_F(WorkspaceFixture, ShiftATakesThePhonemesTimbreModelAtTheFramesPitch)
{
    resources::RegisterBitmaps();
    RegisterSingerDBChunks();
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.SingerDB = CSingerDB::Open((std::filesystem::path(LUMEROS_DEMO_SINGER) / "demo" / "singer.inf").string());
    ASSERT_TRUE(ws.SingerDB);
    // The phoneme is looked up in the dictionary of the singer just opened, so the database has to
    // be loaded before this line.
    ws.CurrentPhoneme = ws.SingerDB->GetDictionary()->FindUnit("a");
    auto track = sinestest::MakeTrack(20, 0.01, 22050.0f, [](int k) {
        std::vector<sinestest::Partial> partials;
        // Forty harmonics from 200 to 8000 Hz, falling from -21.5 to -80 dB.
        for (int i = 1; i <= 40; ++i)
            partials.push_back({200.0f * i, -20.0f - 1.5f * i});
        return sinestest::MakeFrame(k * 0.01, 200.0f, partials);
    });
    auto wnd = std::make_unique<CSinesWnd>(manager.Fonts.data(), manager.LevelColors.data(), kLevelColourCount, &frame);
    wnd->SetViewKind(2);
    ASSERT_EQ(wnd->Create(&frame.Frame().workArea()), 0);
    wnd->SetDataObject(track.get());
    // With frames 10 ms apart, 0.1 s makes a frame inside the track the current one. OnChar works
    // on that frame, so this must come before the key.
    wnd->OnLinkedValueChanged(0.1, 0);
    ASSERT_NE(wnd->m_pCurrentFrame, nullptr);
    EXPECT_FALSE(wnd->m_pCurrentFrame->HasResonances(0));
    // OnChar receives only the character, so Shift is set through the shared key state. It is
    // released right after the call, or later tests would see it held.
    platform::KeyState::setDown(platform::key::kShift, true);
    wnd->OnChar('A');
    platform::KeyState::setDown(platform::key::kShift, false);
    EXPECT_TRUE(wnd->m_pCurrentFrame->HasResonances(0));
    EXPECT_GT(wnd->m_pCurrentFrame->GetEpRRow(0).resonanceCount, 0);
    EXPECT_TRUE(wnd->m_pCurrentFrame->HasExcitation(0));
    wnd.reset();
}
