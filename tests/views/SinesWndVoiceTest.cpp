// The sinusoidal-track window on an analysed espeak-ng voice in a sound-analysis workspace: the
// partials fill the track pane, 'a' on a voiced frame estimates the EpR model the spectrum pane
// draws, and the resonance selection lives in the workspace.
#include <gtest/gtest.h>

#include "app/DrawingResources.h"
#include "app/WorkspaceFixture.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "views/SinesWnd.h"

TEST_F(WorkspaceFixture, SinesWindowShowsAnAnalysedVoiceAndEstimatesItsEpRModel)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    resources::RegisterBitmaps();
    testsupport::TempDir dir;
    const std::string speech = dir.file("speech.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, speech));
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ASSERT_EQ(manager.LoadInputSound(&ws, speech), kWorkspaceOk);
    ASSERT_EQ(manager.AnalyzeWorkspace(&ws, &ws.SmsFile), kWorkspaceOk);
    CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
    ASSERT_NE(track, nullptr);

    auto wnd = std::make_unique<CSinesWnd>(manager.Fonts.data(), manager.LevelColors.data(), kLevelColourCount, &frame);
    wnd->SetViewKind(2);
    wnd->m_CaptionText = "Sines - speech";
    ASSERT_EQ(wnd->Create(&frame.Frame().workArea()), 0);
    wnd->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
    wnd->ShowWindow(true);
    wnd->SetDataObject(track);
    wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
    h.pump();

    // The partials cover a good part of the track pane.
    const platform::Rect r = wnd->GetPane(0)->PlotRect;
    platform::Image image = wnd->Surface()->snapshot();
    int lit = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            lit += image.pixel(x, y) != platform::Colour::fromWord(0x000000);
    EXPECT_GT(lit, r.width() * r.height() / 50);

    // A voiced frame in the middle: 'a' estimates its model, drawn in the spectrum pane.
    double voiced = -1.0;
    for (int k = 0; k < track->GetRegion(0)->GetFrameCount() && voiced < 0.0; ++k) {
        const CSmsFrame* f = track->GetRegion(0)->GetFrame(k);
        if (k > track->GetRegion(0)->GetFrameCount() / 3 && f->GetPitch() > 0.0f && f->GetSineCount() > 10)
            voiced = k * track->GetFramePeriod();
    }
    ASSERT_GE(voiced, 0.0);
    wnd->OnLinkedValueChanged(voiced, 0);
    h.pump();
    ASSERT_NE(wnd->m_pCurrentFrame, nullptr);
    wnd->OnChar('a');
    EXPECT_TRUE(wnd->m_pCurrentFrame->HasExcitation(0));
    EXPECT_GT(wnd->m_pCurrentFrame->GetEpRRow(0).resonanceCount, 0);
    // The selection is the workspace's.
    wnd->OnChar('2');
    EXPECT_EQ(ws.SelectedResonance, 2);
    h.pump();
    image = wnd->Surface()->snapshot();
    testsupport::DumpPicture(image, "sines_voice");
    const platform::Rect spectrum = wnd->GetPane(1)->PlotRect;
    int resonancePixels = 0;
    for (int y = spectrum.top; y < spectrum.bottom; ++y)
        for (int x = spectrum.left; x < spectrum.right; ++x)
            resonancePixels += image.pixel(x, y) == platform::Colour::fromWord(0xFFFFFF) ||
                               image.pixel(x, y) == platform::Colour::fromWord(0xFFC8C8);
    EXPECT_GT(resonancePixels, spectrum.width());
    wnd.reset();
}
