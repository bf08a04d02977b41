/*
 * Checks the residual spectrum window on a synthetic track whose bins all share one level, so that
 * expected colours, rows and saved values follow from simple arithmetic. Make builds the track and
 * hands it to a new window, after which the tests paint it or call its commands. Results are read
 * from the picture, from the track the window edits, from a saved file or from the player's
 * parameters.
 */
#include "views/ResidualSpectrumWnd.h"

#include <cfloat>
#include <cmath>

#include "ViewFixture.h"
#include "app/DrawingResources.h"
#include "smsmodel/ResidualSpectrogram.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "support/NullDevices.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsThread.h"

using platform::Colour;

namespace {

// 0.5 s, 50 frames of 65 residual bins, all at `db`, residual level 0; frames 20 .. 24 silent.
std::unique_ptr<CSmsTrack> ResidualTrack(float db)
{
    auto track = testsupport::MakeSmallTrack({0.5}, 0.01, 2, 65);
    track->SetNyquistFrequency(22050.0f);
    for (int j = 0; j < 50; ++j) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        f->SetResidualLevel(0.0f);
        // -FLT_MAX stands for silence in the frames from 0.20 to 0.25 s.
        for (int k = 0; k < 65; ++k)
            f->GetResidualMagnitudes()[k] = (j >= 20 && j < 25) ? -FLT_MAX : db;
    }
    return track;
}

struct ResidualSpectrumWndTest : ViewFixture<CResidualSpectrumWnd> {
    CResidualSpectrumWnd& Make(float db)
    {
        track = ResidualTrack(db);
        auto w = std::make_unique<CResidualSpectrumWnd>(ramp.data(), 201);
        w->SetDataObject(track.get());
        w->m_RegionsShown = 0;
        return Show(std::move(w));
    }
    const PlotPane& P() { return *wnd->GetPane(0); }
    // The whole 0.5 s fills the pane, and rounding up picks the first column at or after t: 0.1 s
    // in 400 columns is column 80.
    int Column(double t) { return P().PlotRect.left + static_cast<int>(std::ceil(t * P().PlotRect.width() / 0.5)); }
    std::array<Colour, 201> ramp = BuildLevelColours();
    std::unique_ptr<CSmsTrack> track;
};

} // namespace

TEST_F(ResidualSpectrumWndTest, SpectrogramTakesTheRampColourOfTheMagnitude)
{
    Make(-60.0f);
    platform::Image shot = Paint();
    const int row = P().PlotRect.top + P().PlotRect.height() / 3;
    EXPECT_EQ(shot.pixel(Column(0.1), row), ramp[96]);
    // Normalising moves the colour scale up by 50 dB: -60 dB drops to the lowest entry, and -10 dB
    // takes entry 96, which -60 dB had before.
    wnd->OnNormalizeAmp();
    shot = Paint();
    EXPECT_EQ(shot.pixel(Column(0.1), row), ramp[0]);
    // The new window starts without normalising, so one call switches it on again.
    Make(-10.0f);
    wnd->OnNormalizeAmp();
    shot = Paint();
    EXPECT_EQ(shot.pixel(Column(0.1), row), ramp[96]);
}

TEST_F(ResidualSpectrumWndTest, LogarithmicScaleTopsAt14080Hz)
{
    Make(-60.0f);
    wnd->OnToolButton(0, CResidualSpectrumWnd::kLogScaleItem);
    Paint();
    EXPECT_TRUE(wnd->IsLogScale());
    // The limits are octaves relative to 440 Hz: 5 is 14080 Hz and -6 is 6.875 Hz.
    EXPECT_EQ(P().YFrom, 5.0);
    EXPECT_EQ(P().YTo, -6.0);
    EXPECT_EQ(440.0 * std::exp2(P().YFrom), 14080.0);
    EXPECT_EQ(P().YAxisType, 9);
}

TEST_F(ResidualSpectrumWndTest, LevelCurveIsDrawnAndASilentFrameIsClippedAway)
{
    Make(-60.0f);
    const platform::Image shot = Paint();
    // 65 bins at -60 dB: 10 log10(65) - 60 + 100 on the 0 .. 100 height.
    const double level = 10.0 * std::log10(65.0) - 60.0 + 100.0;
    const int h = P().PlotRect.height();
    // The powers of 65 equal bins add up to about 18.13 dB above one bin, giving a level of 58.13.
    // In a pane 300 high that is row 299 - 174 = 125.
    const int y = P().PlotRect.top + (h - 1) - static_cast<int>(level * 0.01 * h);
    EXPECT_EQ(shot.pixel(Column(0.1), y), Colour::rgb(180, 255, 180));
    // 0.222 s falls inside silent frame 22, with silent frames on both sides, so no line from a
    // sounding neighbour can cross this column.
    for (int yy = P().PlotRect.top; yy < P().PlotRect.bottom; ++yy)
        ASSERT_NE(shot.pixel(Column(0.222), yy), Colour::rgb(180, 255, 180)) << yy;
}

TEST_F(ResidualSpectrumWndTest, SaveSmsWritesOnlyTheResidualComponents)
{
    testsupport::TempDir dir;
    Make(-60.0f);
    // The answer to the file prompt must be queued before the save asks for it.
    h.prompts().expect("Save SMS file", dir.file("res.sms"));
    ASSERT_EQ(wnd->OnSaveSms(), 0);
    CSmsFile file;
    ASSERT_EQ(file.Load(dir.file("res.sms").c_str(), 0, nullptr), 0);
    CSmsTrack* loaded = file.GetTrack(-1, -1);
    ASSERT_NE(loaded, nullptr);
    const CSmsFrame* f = loaded->GetRegion(0)->GetFrame(3);
    EXPECT_EQ(f->GetResidualSize(), 65);
    EXPECT_EQ(f->GetResidualMagnitudes()[7], -60.0f);
    EXPECT_EQ(f->GetFlags() & CSmsFrame::kSineBits, 0u);
    EXPECT_EQ(f->GetFlags() & CSmsFrame::Pitch, 0u);
}

TEST_F(ResidualSpectrumWndTest, CopyEnvelopeToSinusoidsFromTheMenu)
{
    Make(-60.0f);
    wnd->onCommand(CResidualSpectrumWnd::kCopyEnvelopeCommand);
    const CSmsFrame* f = track->GetRegion(0)->GetFrame(3);
    // Each bin becomes a sine. The 65 bins span 0 to 22050 Hz in 64 intervals, so their spacing of
    // about 344.5 Hz becomes the pitch.
    EXPECT_EQ(f->GetSineCount(), 65);
    EXPECT_NEAR(f->GetPitch(), 22050.0f / 64.0f, 1e-3);
}

TEST_F(ResidualSpectrumWndTest, PlaySnapsTheBeginAndKeepsTheEnd)
{
    testsupport::NullDevices devices;
    Make(-60.0f);
    wnd->m_SelectionPresent = 1;
    // With frames 0.01 s apart the begin moves to frame 1 at 0.01 s, while the end, also between
    // two frames, is passed on as it is.
    wnd->m_SelXStart = 0.0137;
    wnd->m_SelXEnd = 0.2345;
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    wnd->OnKeyDown(platform::key::kSpace);
    wnd->StopPlayer();
    // Read once the player has ended: its run writes into its parameters (the track's duration).
    ASSERT_NE(wnd->GetPlayer(), nullptr);
    EXPECT_FLOAT_EQ(wnd->GetPlayer()->params.BeginSelectionTime, 0.01f);
    EXPECT_FLOAT_EQ(wnd->GetPlayer()->params.EndSelectionTime, 0.2345f);
    EXPECT_EQ(wnd->GetPlayer()->params.GetValue(0, 0.0), 6.0);
}
