// The windows of this layer on a real analysed sound: a sox tone of 220 Hz with vibrato. The
// pictures go to LUMEROS_PICTURE_DIR when it is set.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/SmsRegionClassifier.h"
#include "core/SmsAnalysisParams.h"
#include "gui/FakeViewManager.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "smsmodel/TrackCurve.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/ResidualWaveWnd.h"
#include "views/TrackCurveWnd.h"

namespace {

// The first pump handles creation, sizing and showing; the second delivers the full repaint
// requested after them, so the grab sees the final layout. The caller keeps ownership of the
// window, and pane geometry should be read only after this call.
platform::Image Shoot(platform::testing::Harness& h, CChildWnd& wnd, const std::string& name)
{
    wnd.Create(&h.host());
    wnd.MoveWindow(platform::Rect{0, 0, 805, 405}, true);
    wnd.ShowWindow(true);
    h.pump();
    wnd.Surface()->invalidateAll();
    h.pump();
    platform::Image shot = wnd.Surface()->grab();
    testsupport::DumpPicture(shot, name);
    return shot;
}

} // namespace

TEST(RealMaterialTest, VibratoToneInEveryWindow)
{
    REQUIRE_PEER("sox");
    resources::RegisterBitmaps();
    platform::testing::Harness h;
    FakeViewManager manager;
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::MakeVibratoTone(dir.file("tone.wav")));
    CSound sound(dir.file("tone.wav").c_str());
    ASSERT_EQ(sound.Open(1), 0);
    CSmsAnalysisParams params;
    CSmsFile file;
    CSmsRegionClassifier analyzer(sound.GetSampleRate(), &params);
    ASSERT_EQ(analyzer.AnalyzeSound(&sound, &file, 0, nullptr), 0);
    // The track stays owned by file, which is declared before the windows and so outlives them
    // all.
    CSmsTrack* track = file.GetTrack(-1, -1);
    ASSERT_NE(track, nullptr);

    CTrackCurveWnd pitch;
    pitch.SetDataObject(track);
    pitch.SetDisplayType(TrackCurve::kPitch);
    const platform::Image shot = Shoot(h, pitch, "pitch");
    // Mid-tone the curve lies within a semitone of 220 Hz (-12 semitones re 440 Hz).
    const PlotPane& p = *pitch.GetPane(0);
    const int x = p.PlotRect.left + p.PlotRect.width() / 2;
    const int h0 = p.PlotRect.height();
    int hits = 0;
    // The pane maps -96 .. 96 semitones onto its height: at 384 rows, -12 lies 168 rows above the
    // bottom one. A step of 0.1 semitone is then 0.2 rows, so no row in the band is skipped, and a
    // single green pixel is enough.
    for (double st = -13.0; st <= -11.0; st += 0.1) {
        const int y = p.PlotRect.top + (h0 - 1) - static_cast<int>((st + 96.0) * h0 / 192.0);
        hits += shot.pixel(x, y) == platform::Colour::rgb(0, 255, 0);
    }
    EXPECT_GT(hits, 0);

    CTrackCurveWnd level;
    level.SetDataObject(track);
    level.SetDisplayType(TrackCurve::kSineLevel);
    Shoot(h, level, "amp_sine");
    CResidualSpectrumWnd spectrum;
    spectrum.SetDataObject(track);
    Shoot(h, spectrum, "residual_spectrum");
    CResidualWaveWnd wave;
    wave.SetDataObject(track);
    Shoot(h, wave, "residual_wave");
    ASSERT_NE(wave.GetResidualSound(), nullptr);
    // Half the tone's length is a loose lower bound: it catches an empty or badly truncated
    // residual without fixing the exact sample count.
    EXPECT_GT(wave.GetResidualSound()->GetSampleCount(), sound.GetSampleCount() / 2);
    // This window is given no track, unlike the four before it; only its drawing is exercised.
    CMelWnd mel;
    Shoot(h, mel, "mel");
}
