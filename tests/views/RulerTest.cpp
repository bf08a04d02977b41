// Every plot window of this layer read off its pixels: each number printed on a ruler (time, Hz,
// dB, semitones, samples) names the value of the pixel row or column its tick stands on, within one
// pixel, at the default range, after y and x zooms and after scrolling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "ViewFixture.h"
#include "app/DrawingResources.h"
#include "gui/SharedDrawing.h"
#include "platform/qt/Controls.h"
#include "smsmodel/Sound.h"
#include "smsmodel/TrackCurve.h"
#include "support/RulerReading.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"
#include "views/FftWnd.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/ResidualWaveWnd.h"
#include "views/SinesWnd.h"
#include "views/StereoWaveWnd.h"
#include "views/TrackCurveWnd.h"
#include "views/WaveWnd.h"

namespace {

// 0.6 s of a 220 Hz voice at 44.1 kHz.
std::unique_ptr<CSound> VoiceSound()
{
    // At 44.1 kHz the 0.6 s make 26460 samples, the length that the time and sample rulers have to
    // agree with.
    testsupport::VoiceSpec spec;
    spec.seconds = 0.6;
    spec.f0 = 220.0;
    const std::vector<int16_t> samples = testsupport::ToPcm16(testsupport::MakeVoice(spec));
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(44100);
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

// 0.6 s of frames 10 ms apart at 22.05 kHz Nyquist with 8 partials and 65 residual bins.
std::unique_ptr<CSmsTrack> Track()
{
    auto track = testsupport::MakeSmallTrack({0.6}, 0.01, 8, 65);
    track->SetNyquistFrequency(22050.0f);
    return track;
}

// Holds what the windows take by raw pointer, namely the sounds, the track, the fonts and the
// colour table, so that these outlast the loop that shows one window after another.
struct RulerTest : ViewFixture<CChildWnd> {
    std::unique_ptr<CSound> sound = VoiceSound(), right = VoiceSound();
    std::unique_ptr<CSmsTrack> track = Track();
    std::array<platform::Font, 4> fonts{gui::SharedFont(0), gui::SharedFont(1), gui::SharedFont(2),
                                        gui::SharedFont(3)};
    std::array<platform::Colour, kLevelColourCount> levels = BuildLevelColours();

    // The rulers of pane 0 now; a failure names the window, the state and what was read.
    void Check(const std::string& what)
    {
        // Paints anew so that the picture matches the range set just before. ADD_FAILURE does not
        // stop the test, so one run reports the faults of all windows and states together.
        const platform::Image shot = Paint();
        for (const std::string& fault : testsupport::CheckRulers(shot, *wnd, 0))
            ADD_FAILURE() << what << ": " << fault;
    }
};

} // namespace

TEST_F(RulerTest, EveryRulerNamesTheValueOfItsTickAtEveryRange)
{
    // A window has two steps because some settings are applied after Show: the FFT window's sound,
    // the sinusoidal window's track and the display type of a curve. Everything else is set in
    // make.
    struct Window {
        const char* name;
        std::function<std::unique_ptr<CChildWnd>()> make;
        std::function<void(CChildWnd&)> afterShow;
    };
    const auto none = [](CChildWnd&) {};
    // Returns a table entry whose two functions run long after this call has ended. That is why
    // kind and type are captured by value; a reference to either parameter would dangle by then.
    // The track belongs to the fixture and may be reached by reference.
    const auto curve = [&](int type, int kind) {
        return Window{type == TrackCurve::kPitch ? "pitch curve (semitones)" : "level curve (dB)",
                      [&, kind] {
                          auto w = std::make_unique<CTrackCurveWnd>();
                          w->SetDataObject(track.get());
                          w->SetViewKind(kind);
                          return w;
                      },
                      [type](CChildWnd& w) { static_cast<CTrackCurveWnd&>(w).SetDisplayType(type); }};
    };
    const Window windows[] = {
        {"waveform (samples)",
         [&] {
             auto w = std::make_unique<CWaveWnd>();
             w->SetSoundObject(sound.get(), nullptr);
             return w;
         },
         none},
        {"two-channel waveform (time only)",
         [&] {
             auto w = std::make_unique<CStereoWaveWnd>();
             w->SetSoundObject(sound.get(), right.get());
             return w;
         },
         none},
        {"mel coefficients",
         [&] { return std::make_unique<CMelWnd>(); },
         none},
        {"FFT (dB over Hz)",
         [&] {
             auto w = std::make_unique<CFftWnd>();
             w->SetViewKind(1);
             return w;
         },
         [&](CChildWnd& w) { static_cast<CFftWnd&>(w).SetSoundObject(sound.get(), nullptr); }},
        curve(TrackCurve::kPitch, 5),
        curve(TrackCurve::kSineLevel, 6),
        {"sinusoidal tracks (Hz)",
         [&] {
             auto w = std::make_unique<CSinesWnd>(fonts.data(), levels.data(), kLevelColourCount, nullptr);
             w->SetViewKind(2);
             return w;
         },
         [&](CChildWnd& w) { w.SetDataObject(track.get()); }},
        {"residual spectrum (Hz)",
         [&] {
             auto w = std::make_unique<CResidualSpectrumWnd>(levels.data(), kLevelColourCount);
             w->SetDataObject(track.get());
             return w;
         },
         none},
        {"residual waveform (samples)",
         [&] {
             auto w = std::make_unique<CResidualWaveWnd>();
             w->SetDataObject(track.get());
             return w;
         },
         none},
    };
    // The states build on one another: full range, two y zooms, a y scroll, an x zoom and an x
    // scroll. Each step starts from the range the last one left, so changing their order changes
    // the numbers checked.
    for (const Window& window : windows) {
        Show(window.make());
        window.afterShow(*wnd);
        wnd->m_RegionsShown = 0;
        Paint();
        Check(std::string(window.name) + " at its full range");
        // Two zooms into the middle of the y range, as the y-zoom box makes them, then a scroll; each
        // moves what a pane with a y axis shows. The range goes lower end first, whichever way the axis runs.
        const bool yAxis = wnd->GetPane(0)->YAxis != 0;
        for (int zoom = 1; zoom <= 2; ++zoom) {
            const testsupport::ShownRange before = testsupport::ShownY(*wnd, 0);
            // Taking a quarter off both ends halves the range: 0 to 100 becomes 25 to 75, then
            // 37.5 to 62.5.
            const double quarter = before.Width() / 4.0;
            wnd->SetYRange(before.lo + quarter, before.hi - quarter, false, 0);
            const testsupport::ShownRange after = testsupport::ShownY(*wnd, 0);
            // A pane without a y axis still gets the zoom call, but its range is not compared; its
            // rulers have to stay right all the same.
            if (yAxis) {
                // The tolerance is a fraction of the range, so the same test suits hertz, decibels
                // and samples.
                EXPECT_NEAR(after.lo, before.lo + quarter, 1e-6 * before.Width()) << window.name << " y zoom " << zoom;
                EXPECT_NEAR(after.hi, before.hi - quarter, 1e-6 * before.Width()) << window.name << " y zoom " << zoom;
            }
            Check(std::string(window.name) + " after y zoom " + std::to_string(zoom));
        }
        const testsupport::ShownRange zoomed = testsupport::ShownY(*wnd, 0);
        // By now the pane shows a quarter of its y range, which leaves room to scroll. The
        // vertical handler is sent the same "right" codes as the horizontal one, first a page and
        // then a line.
        wnd->OnVScroll(platform::kScrollPageRight, 0, nullptr);
        wnd->OnVScroll(platform::kScrollLineRight, 0, nullptr);
        const testsupport::ShownRange scrolled = testsupport::ShownY(*wnd, 0);
        if (yAxis) {
            EXPECT_NEAR(scrolled.Width(), zoomed.Width(), 1e-6 * zoomed.Width()) << window.name;
            // A scroll keeps the width and moves the start by more than 1% of it. The direction is
            // left open, because the axis may run either way.
            EXPECT_GT(std::abs(scrolled.lo - zoomed.lo), 0.01 * zoomed.Width()) << window.name << " y scroll";
        }
        Check(std::string(window.name) + " after a y scroll");
        // Nothing has touched the x range so far, so this is the full one.
        const testsupport::ShownRange whole = testsupport::ShownX(*wnd, 0);
        // Keeps the part from 30% to 45%, 15% of the width: of 0 to 0.6 s that is 0.18 to 0.27 s.
        wnd->SetXRange(whole.lo + whole.Width() * 0.3, whole.lo + whole.Width() * 0.45, false, 0);
        const testsupport::ShownRange narrowed = testsupport::ShownX(*wnd, 0);
        EXPECT_NEAR(narrowed.lo, whole.lo + whole.Width() * 0.3, 1e-6 * whole.Width()) << window.name << " x zoom";
        EXPECT_NEAR(narrowed.Width(), whole.Width() * 0.15, 1e-6 * whole.Width()) << window.name << " x zoom";
        Check(std::string(window.name) + " after an x zoom");
        // The x scroll has a single page step, and again it must move the start by more than 1% of
        // the visible width, in either direction.
        wnd->OnHScroll(platform::kScrollPageRight, 0, nullptr);
        EXPECT_GT(std::abs(testsupport::ShownX(*wnd, 0).lo - narrowed.lo), 0.01 * narrowed.Width())
            << window.name << " x scroll";
        Check(std::string(window.name) + " after an x scroll");
    }
}
