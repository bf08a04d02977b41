// The waveform windows of a karaoke workspace: the user's expression score as dashed note bounds in
// kind 62, and "Save user selected segmentation..." writing the selected notes as a user score.
#include <fstream>
#include <sstream>

#include "WaveFixture.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFile.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

TEST_F(WaveFixture, KaraokeUserScoreLinesAndTheSelectedSegmentationFile)
{
    testsupport::TempDir dir;
    const int karaoke = Create(kKaraokeWorkspace);
    Activate(karaoke);
    ws = manager.GetWorkspace(karaoke);
    const double p = 256.0 / 44100.0;
    auto track = testsupport::MakeSmallTrack({2.0}, p);
    const std::string sms = dir.file("user.sms");
    CSmsFile saver;
    ASSERT_EQ(saver.SaveTrack(sms.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    ws->KaraokeFiles[1] = std::make_unique<CSmsFile>();
    ASSERT_EQ(ws->KaraokeFiles[1]->Load(sms.c_str(), 0, nullptr), 0);
    auto score = std::make_unique<CExpressionScore>();
    score->SetNoteCount(3);
    for (int i = 0; i < 3; ++i) {
        score->Note(i).begin = 0.5 * i;
        score->Note(i).duration = 0.5;
        score->Note(i).type = "note";
    }
    score->Note(1).AddRegion(std::make_unique<CExpressionRegion>(0, 4));
    score->Note(1).regions[0]->begin = 0.5;
    score->Note(1).regions[0]->end = 0.6;
    ws->KaraokeScores[1] = std::move(score);
    ws->KaraokeUserSound = Sound(std::vector<short>(88200, 0));
    CWaveWnd* wnd = Open(62, ws->KaraokeUserSound.get());

    // Dashed lines in colour 3 at the note bounds 0.5 and 1.0 s.
    const PlotPane& pane = wnd->m_Panes[0];
    const platform::Image image = wnd->Surface()->snapshot();
    const int x = pane.PlotRect.left + static_cast<int>(0.5 / 2.0 * pane.PlotRect.width());
    int dashes = 0;
    for (int y = pane.PlotRect.top; y < pane.PlotRect.bottom; ++y)
        dashes += image.pixel(x, y) == wnd->DrawingColour(3);
    EXPECT_GT(dashes, pane.PlotRect.height() / 3);
    EXPECT_LT(dashes, 2 * pane.PlotRect.height() / 3);

    // The selection 0.7 .. 1.2 s: notes 1 and 2, the first cut to the time left, the last to the time into it.
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.7;
    wnd->m_SelXEnd = 1.2;
    const std::string path = dir.file("cut.seg");
    h.prompts().expect("Save user segmentation file", path);
    wnd->onCommand(CWaveWnd::kSaveUserSegmentation);
    EXPECT_EQ(h.prompts().entries().size(), 1u);
    EXPECT_TRUE(h.messages().texts().empty());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const double t0 = static_cast<int>(0.7 / p + 0.5) * p, t1 = static_cast<int>(1.2 / p + 0.5) * p;
    char expected[600];
    std::snprintf(
        expected, sizeof expected,
        "2\n\n* Type:note\nOriginal 1\nActual 0\nBegin 0.000000\nDuration %lf\nEnergy -200.000000\n"
        "Pitch 0.000000\nnExpRegions 1\n Name: attack\n\tLabel: scoopup\n\t Begin: 0.000000\n\t End: 0.000000\n"
        "\n* Type:note\nOriginal 2\nActual 1\nBegin %lf\nDuration %lf\nEnergy -200.000000\nPitch 0.000000\n"
        "nExpRegions 0\n",
        1.0 - t0, 1.0 - t0, t1 - 1.0);
    EXPECT_EQ(text.str(), expected);
}
