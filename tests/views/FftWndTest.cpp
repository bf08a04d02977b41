// The FFT spectrum window offscreen: pane 0's pixels against numpy's spectrum of the same samples,
// the band overlay and harmonic marks, the stability colours, the phase pane's 2 pi bands, the
// tool strip, the controls, the linked position, the readout and the phase export.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "gui/FakeViewManager.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"
#include "support/TempDir.h"
#include "views/FftWnd.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

// A little noise is mixed into the voice, and the result is 16-bit samples as CSound takes them.
std::vector<int16_t> Voice(double f0, double seconds, int rate = 44100)
{
    testsupport::VoiceSpec spec;
    spec.sampleRate = rate;
    spec.seconds = seconds;
    spec.f0 = f0;
    spec.noiseAmplitude = 0.01;
    return testsupport::ToPcm16(testsupport::MakeVoice(spec));
}

// The peak of 12000 stays well inside the 16-bit range, so nothing clips. The rate is fixed at
// 44100, which is also the default rate of Open.
std::vector<int16_t> Sinusoid(double f, double seconds)
{
    std::vector<int16_t> s(static_cast<std::size_t>(44100 * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * f * i / 44100.0 + 0.4)));
    return s;
}

// Owns the window under test and what it depends on. Members are destroyed in reverse order, so
// the window goes before its sound, and the harness that hosts it goes last.
struct FftWndFixture : ::testing::Test {
    // Builds a shown and drawn window over the samples. The bitmaps are registered and the view
    // kind is set before Create, and the sound is complete before the window gets it; the final
    // pump lets the first drawing happen, which also syncs the label and controls.
    void Open(const std::vector<int16_t>& samples, int rate = 44100, int kind = 1)
    {
        resources::RegisterBitmaps();
        sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(rate);
        sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
        wnd = std::make_unique<CFftWnd>();
        wnd->SetViewKind(kind);
        wnd->Create(&h.host());
        wnd->SetSoundObject(sound.get(), nullptr);
        wnd->MoveWindow(Rect{0, 0, 805, 505}, true);
        wnd->ShowWindow(true);
        h.pump();
    }
    // Needed after a test writes to panes or settings directly, since that bypasses the handlers
    // that would ask for a drawing.
    void Redraw()
    {
        wnd->RedrawAll();
        h.pump();
    }
    platform::Image Snapshot() { return wnd->Surface()->snapshot(); }
    // Refers to the live pane, so a PlotRect copied from it goes stale when a tool button or a
    // resize changes the layout; fetch it again after such a step.
    const PlotPane& pane(int i) { return wnd->m_Panes[static_cast<std::size_t>(i)]; }
    Colour pen(int k) { return gui::DrawingColours()[k]; }
    // Counts exact colour matches; the right and bottom edges of the rectangle are not included.
    int Count(const platform::Image& image, const Rect& r, Colour c)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) == c;
        return n;
    }

    platform::testing::Harness h;
    FakeViewManager manager;
    FakeWorkspace workspace;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CFftWnd> wnd;
};

// numpy: the spectrum of the frame (engine placement), its levels and the column envelope of
// pane 0 (W columns over n bins): per column the rows of the maximum and of the minimum.
const char* kEnvelopeScript = R"(import sys, numpy as np
v = np.array([float(l) for l in sys.stdin if l.strip()])
F, n, W, top, bottom = (int(t) for t in v[:5]); x = v[5:5 + n]; w = v[5 + n:5 + 2 * n]
y = x * w; c = (n - 1) // 2; b = np.zeros(F); b[:c] = y[c:2 * c]; b[F - c:] = y[:c]
p = np.abs(np.fft.rfft(b)[:F // 2]) ** 2; m = F // 2
L = np.where(p > 0, 20 * np.log10(np.sqrt(np.maximum(p, 1e-300)) / 32768.0), -3.4028235e38)
H = bottom - top; s = H / 140.0; u = m / W
row = lambda val: int(np.trunc(np.clip(bottom - (val + 140.0) * s, -1e5, 1e5)))
out = []
for col in range(W):
    a = col * u; e = (col + 1) * u; i = min(int(a), m - 1); j = min(int(e), m - 1)
    left = L[i] if i == m - 1 else L[i] + (a - i) * (L[i + 1] - L[i])
    right = L[j] if j == m - 1 else L[j] + (e - j) * (L[j + 1] - L[j])
    inner = L[i + 1:j + 1]
    hi = max([left, right] + list(inner)); lo = min([left] + list(inner))
    out += [row(hi), row(lo)]
print('\n'.join(str(t) for t in out))
)";

} // namespace

TEST_F(FftWndFixture, PaneZeroDrawsTheColumnEnvelopeOfNumpysSpectrum)
{
    REQUIRE_NUMPY();
    const std::vector<int16_t> s = Voice(220.0, 0.4);
    Open(s);
    const Rect r = pane(0).PlotRect;
    // The script also works with half the FFT size, 4096 / 2 = 2048 bins, so a different size here
    // would make the comparison pointless.
    ASSERT_EQ(wnd->Model().Spectrum().binCount, 2048);
    // The order the script reads: FFT size, window size, columns, plot top and bottom, then 2049
    // samples and 2049 window weights.
    std::vector<double> in{4096, 2049, double(r.width()), double(r.top), double(r.bottom)};
    // The frame is centred on the middle of the sound: for 17640 samples it starts at 8820 - 1024
    // = 7796, which puts its middle sample, index 1024, at 8820.
    const long start = static_cast<long>(std::trunc(s.size() * 0.5 - 1024));
    for (int i = 0; i < 2049; ++i)
        in.push_back(s[static_cast<std::size_t>(start + i)]);
    std::vector<float> w(2049);
    float* wp = w.data();
    // The weights come from the program itself, so the test checks the transform, the levels and
    // the drawing, but not the window's shape.
    CSpectralProcessor::MakeWindow(2049, 10, &wp, 0);
    in.insert(in.end(), w.begin(), w.end());
    const std::vector<double> rows = testsupport::runNumpy(kEnvelopeScript, testsupport::formatNumbers(in));
    // Two rows per column, the maximum first and then the minimum.
    ASSERT_EQ(rows.size(), 2u * r.width());
    const platform::Image image = Snapshot();
    const Colour curve = pen(6);
    int checked = 0, missed = 0;
    // Starts at 1 because the check below also looks at column c - 1.
    for (int c = 1; c < r.width(); ++c) {
        // Columns whose maximum and minimum share a row, or whose maximum lies outside the plot or
        // in its last three rows, are not judged.
        const int yTop = static_cast<int>(rows[2 * c]), yBottom = static_cast<int>(rows[2 * c + 1]);
        if (yTop == yBottom || yTop < r.top || yTop >= r.bottom - 3)
            continue;
        ++checked;
        bool found = false;
        // One row either way is allowed for rounding differences between the two calculations.
        for (int dy = -1; dy <= 1; ++dy)
            found = found || image.pixel(r.left + c, yTop + dy) == curve;
        missed += !found;
        // Nothing of the curve above the maxima of the column and its neighbours (their joins).
        const int c1 = std::min(c + 1, r.width() - 1);
        // Rows grow downwards, so the smallest row is the highest point. The loop stops at highest
        // - 2, which leaves the same one-row tolerance.
        const int highest = std::min({yTop, static_cast<int>(rows[2 * (c - 1)]), static_cast<int>(rows[2 * c1])});
        for (int y = r.top; y < highest - 1; ++y)
            ASSERT_NE(image.pixel(r.left + c, y), curve) << c << " " << y;
    }
    // Without this the test could pass by skipping nearly all columns. The next check then lets
    // one column in a hundred miss.
    EXPECT_GT(checked, r.width() / 2);
    EXPECT_LE(missed, checked / 100);
}

TEST_F(FftWndFixture, BandOverlayAndHarmonicMarksOnlyWithTheBandPane)
{
    Open(Voice(220.0, 0.4));
    // The overlay and the marks are found by colour alone, so they must differ from the curve's.
    ASSERT_NE(pen(15), pen(6));
    ASSERT_NE(pen(16), pen(6));
    const double f0 = 1000.0;
    // The x axis is in Hz here, so the cursor's value is a frequency, and the marks are expected
    // at its multiples.
    wnd->SetTimeCursor(f0, false, 0);
    Redraw();
    const Rect r0 = pane(0).PlotRect;
    const double u = 2048.0 / r0.width();
    // 2048 bins cover 22050 Hz, so the mark for k = 2 at 2000 Hz lies at bin 185.8; dividing by u,
    // the bins per pixel, gives its column.
    auto markX = [&](int k) { return r0.left + static_cast<int>(2048.0 / 22050.0 * k * f0 / u); };
    platform::Image image = Snapshot();
    EXPECT_EQ(Count(image, r0, pen(15)), 0);
    EXPECT_NE(image.pixel(markX(2), pane(0).PlotRect.bottom - 8), pen(16));

    wnd->OnToolButton(0, CFftWnd::kShowBands);
    h.pump();
    // Showing the band pane lays the window out again, so the rectangle and the scale are taken
    // anew.
    const Rect r = pane(0).PlotRect;
    ASSERT_FALSE(pane(3).Hidden);
    image = Snapshot();
    EXPECT_GT(Count(image, r, pen(15)), r.width() / 2); // the processed spectrum
    const double u2 = 2048.0 / r.width();
    for (int k = 1; k <= 3; ++k) {
        const int x = r.left + static_cast<int>((2048.0 / 22050.0 * k * f0) / u2);
        EXPECT_EQ(image.pixel(x, r.bottom - 8), pen(16)) << k; // the bottom triangle's tip
        EXPECT_EQ(image.pixel(x, r.top), pen(16)) << k;
    }
    // A cursor at 0 Hz draws no marks.
    const int before = Count(image, r, pen(16));
    // Set in the pane directly, so Redraw has to follow before the marks can change.
    wnd->m_Panes[0].TimeCursorValue = 0.0;
    Redraw();
    EXPECT_LT(Count(Snapshot(), r, pen(16)), before);

    // The band the pane-3 readout names is framed in pane 0; moving into pane 0 removes it.
    std::string text;
    // The call does more than fill the text: in pane 3 it also selects the band it names. There y
    // counts bands from 1, so 1.2 gives index 0 and 1.6 already gives the next band.
    wnd->FormatCursorText(100.0, 1.2, 3, &text);
    EXPECT_NE(text.find("closest band [ 25.0000 ,  125.0000 ]"), std::string::npos) << text;
    EXPECT_EQ(wnd->m_SelectedBand, 0);
    wnd->FormatCursorText(100.0, 1.6, 3, &text);
    EXPECT_NE(text.find("closest band [ 65.0000 ,  175.0000 ]"), std::string::npos) << text;
    // No Redraw here: the change of selected band has to ask for the drawing by itself.
    h.pump();
    // The band's lower edge of 65 Hz lies at bin 65 / 22050 * 2048 = 6.04, which u2 turns into a
    // column.
    const int xLow = r.left + static_cast<int>((65.0 / 22050.0 * 2048.0) / u2);
    EXPECT_EQ(Snapshot().pixel(xLow + 1, r.top), pen(17));
    // -1 stands for no selected band.
    wnd->FormatCursorText(100.0, -20.0, 0, &text);
    EXPECT_EQ(wnd->m_SelectedBand, -1);
}

TEST_F(FftWndFixture, StableSinusoidMarkerColourAndHeight)
{
    Open(Sinusoid(1234.5, 1.0));
    const Rect r = pane(0).PlotRect;
    const StablePeak* main = nullptr;
    // 1234.5 Hz falls between bins, at 1234.5 / 22050 * 2048 = 114.66, so the peak is looked for
    // within one bin of that.
    for (const StablePeak& p : wnd->m_StablePeaks)
        if (std::fabs(p.location - 1234.5 / 22050.0 * 2048.0) < 1.0)
            main = &p;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->confidence, 1.0);
    const int x = r.left + static_cast<int>(main->location / (2048.0 / r.width()));
    // The bottom edge is exclusive, so bottom - 1 is the lowest row of the plot.
    EXPECT_EQ(Snapshot().pixel(x, r.bottom - 1), Colour::rgb(255, 150, 150));
    // With the SMS frame shown the markers sit 4 pixels higher.
    auto track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100.0, 3, 0);
    wnd->SetDataObject(track.get());
    wnd->OnToolButton(0, CFftWnd::kShowSmsFrame);
    h.pump();
    const platform::Image image = Snapshot();
    EXPECT_EQ(image.pixel(x, r.bottom - 4), Colour::rgb(255, 150, 150));
    EXPECT_EQ(image.pixel(x, r.bottom - 6), Colour::rgb(0, 0, 0));
}

TEST_F(FftWndFixture, PhasePaneShowsThreeBandsAndFollowsPaneZerosZoom)
{
    Open(Voice(200.0, 0.4));
    // While pane 1 has no x axis of its own this flag is 1, even before the pane is shown.
    EXPECT_EQ(pane(1).XBandHidden, 1);
    wnd->OnToolButton(0, CFftWnd::kShowPhase);
    h.pump();
    ASSERT_FALSE(pane(1).Hidden);
    const Rect r = pane(1).PlotRect;
    const platform::Image image = Snapshot();
    for (int third : {1, 2}) {
        // Multiplying before dividing keeps the rounding to one step: a height of 100 gives lines
        // at 33 and 66.
        const int y = r.top + third * r.height() / 3;
        EXPECT_GT(Count(image, Rect{r.left, y, r.right, y + 1}, pen(2)), r.width() * 3 / 4) << third;
    }
    EXPECT_GT(Count(image, r, Colour::fromWord(0xFF00FF)), r.width()); // the wrapped phase, thrice
    // Pane 2 gives pane 1 its own x axis; hiding it takes it away.
    wnd->OnToolButton(0, CFftWnd::kShowPitchError);
    h.pump();
    EXPECT_EQ(pane(1).XBandHidden, 0);
    wnd->OnToolButton(0, CFftWnd::kShowPitchError);
    h.pump();
    EXPECT_EQ(pane(1).XBandHidden, 1);
    // Zooming pane 0 zooms pane 1 at its next drawing.
    wnd->m_Panes[0].XZoom = 4.0;
    wnd->m_Panes[0].XOffset = 0.25;
    Redraw();
    EXPECT_EQ(pane(1).XZoom, 4.0);
    EXPECT_EQ(pane(1).XOffset, 0.25);
    // The cepstrum has no phase: pane 1 draws nothing.
    wnd->OnToolButton(0, CFftWnd::kCepstrum);
    h.pump();
    EXPECT_EQ(Count(Snapshot(), pane(1).PlotRect, Colour::fromWord(0xFF00FF)), 0);
}

TEST_F(FftWndFixture, ReadoutTexts)
{
    Open(Voice(200.0, 0.4));
    std::string text;
    // The last number is the height in the 140 dB plot: (-20 + 140) / 140 = 0.8571.
    wnd->FormatCursorText(1000.0, -20.0, 0, &text);
    EXPECT_EQ(text, "1000.0000 Hz, -20.0000 Db,  0.8571 pos");
    // The phase is wrapped into one turn: 9 - 2 pi = 2.7168, which is 0.86 pi.
    wnd->FormatCursorText(1000.0, 9.0, 1, &text);
    EXPECT_EQ(text, "1000.0000 Hz, 2.7168 , 0.86PI");
    wnd->FormatCursorText(1000.0, 9.0, 2, &text);
    EXPECT_EQ(text, "1000.0000 Hz, ");

    // The nearest partial, only after a drawing with the SMS frame on, near it, on a linear axis.
    auto track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100.0, 4, 0);
    wnd->SetDataObject(track.get());
    // The track is set but no partial has been drawn yet, so there is nothing to be near to.
    wnd->FormatCursorText(200.0, -3.0, 0, &text);
    EXPECT_EQ(text.find("Nearest"), std::string::npos);
    wnd->OnToolButton(0, CFftWnd::kShowSmsFrame);
    // This drawing fills the partial arrays that are read below and that the readout searches.
    h.pump();
    ASSERT_GT(wnd->m_PartialCount, 0);
    const float f = wnd->m_PartialFrequencies[1], m = wnd->m_PartialMagnitudes[1];
    // The cursor is 1 Hz off, yet the text has to give the partial's own frequency and level.
    wnd->FormatCursorText(f + 1.0, m, 0, &text);
    char expected[100];
    // The bytes C2 BA are the ordinal sign in UTF-8.
    std::snprintf(expected, sizeof expected, "/nNearest partial n\xC2\xBA%d (%.4f Hz,%.4f Db)", 1, f, m);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The right frequency but 60 dB too low: the level counts towards being near as well.
    wnd->FormatCursorText(f, m - 60.0f, 0, &text);
    EXPECT_EQ(text.find("Nearest"), std::string::npos);
    wnd->OnToolButton(0, CFftWnd::kOctaveAxis);
    h.pump();
    wnd->FormatCursorText(f, m, 0, &text);
    EXPECT_EQ(text.find("Nearest"), std::string::npos);
    EXPECT_NE(text.find(", Octave, "), std::string::npos) << text;
}

TEST_F(FftWndFixture, WithoutASoundTheButtonsDoNothingAndTheLabelIsEmpty)
{
    resources::RegisterBitmaps();
    // Built by hand because Open always attaches a sound.
    wnd = std::make_unique<CFftWnd>();
    wnd->SetViewKind(1);
    wnd->Create(&h.host());
    wnd->MoveWindow(Rect{0, 0, 605, 405}, true);
    wnd->ShowWindow(true);
    h.pump();
    EXPECT_EQ(wnd->StatusText(), "");
    // Goes through the whole tool strip, so an item added later is covered too and has to stay off
    // without a sound.
    for (int item = 0; item < CFftWnd::kToolItemCount; ++item) {
        wnd->OnToolButton(0, item);
        EXPECT_FALSE(wnd->ToolItemOn(item)) << item;
    }
    EXPECT_TRUE(pane(1).Hidden && pane(2).Hidden && pane(3).Hidden);
    // With no sound to move in, the position keeps its starting value of 0.5.
    EXPECT_EQ(wnd->OnLinkedValueChanged(0.1, 0), 0);
    EXPECT_EQ(wnd->Model().settings.position, 0.5);
}

TEST_F(FftWndFixture, TrackItemsStayOffWithoutATrack)
{
    // The workspace is current but holds no input track yet, so the search for one finds nothing.
    manager.current = &workspace;
    Open(Voice(200.0, 0.4));
    for (int item : {CFftWnd::kUseFrameWindow, CFftWnd::kShowSmsFrame}) {
        wnd->OnToolButton(0, item);
        EXPECT_FALSE(wnd->ToolItemOn(item)) << item;
    }
    // The workspace's input track is found for kind 1.
    auto track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100.0, 3, 0);
    workspace.input = track.get();
    // The track was put into the workspace after Open, so the click itself has to look for it and
    // attach it.
    wnd->OnToolButton(0, CFftWnd::kShowSmsFrame);
    EXPECT_TRUE(wnd->ToolItemOn(CFftWnd::kShowSmsFrame));
    EXPECT_EQ(wnd->m_pDataObject, track.get());
}

TEST_F(FftWndFixture, ControlsLabelAndLinkedPosition)
{
    Open(Voice(200.0, 1.0));
    // Opened: the first drawing synced the label.
    EXPECT_EQ(wnd->StatusText(), "FFT size 4096  Window size 2049 Sound position 0.500000");
    CFloatSliderCtrl* size = wnd->WindowSizeSlider();
    CFloatSliderCtrl* padding = wnd->ZeroPaddingSlider();
    EXPECT_EQ(size->Slider().rangeMin(), 16);
    EXPECT_EQ(size->Slider().rangeMax(), 8192);
    EXPECT_EQ(padding->Slider().rangeMin(), -6);
    EXPECT_EQ(padding->Slider().rangeMax(), 6);
    EXPECT_EQ(padding->Slider().position(), 1);
    // Moving the slider is not enough: the posted scroll tells the window as a user's drag would,
    // and the pump delivers it.
    padding->Slider().setPosition(3);
    padding->Slider().postScroll(platform::kScrollThumbPosition);
    h.pump();
    // The slider holds an exponent of two: position 3 means a factor of 2^3 = 8. The FFT size is a
    // power of two near window size times factor: 2049 * 8 = 16392 gives 16384, and further down
    // 1000 * 8 = 8000 gives 8192.
    EXPECT_EQ(wnd->Model().settings.zeroPadding, 8.0f);
    EXPECT_EQ(wnd->Model().Spectrum().binCount, 8192);
    EXPECT_EQ(wnd->StatusText(), "FFT size 16384  Window size 2049 Sound position 0.500000");
    size->Slider().setPosition(1000);
    size->Slider().postScroll(platform::kScrollThumbPosition);
    h.pump();
    EXPECT_EQ(wnd->Model().settings.windowSize, 1000);
    // choose acts like the user picking an entry, so the model follows; setCurrent would change
    // only what the list shows.
    wnd->WindowTypeList()->choose(3);
    h.pump();
    EXPECT_EQ(wnd->Model().LastWindowType(), 3);
    EXPECT_EQ(wnd->WindowTypeList()->count(), 12);
    EXPECT_EQ(wnd->WindowTypeList()->textAt(11), "Blackman Harris 92dB");
    // A linked value of another group changes nothing; a time moves the position.
    wnd->OnLinkedValueChanged(0.25, 1);
    EXPECT_EQ(wnd->Model().settings.position, 0.5);
    wnd->OnLinkedValueChanged(0.25, 0);
    // The setting changes at once; the position the model last worked with is checked after the
    // pump, when the window has drawn.
    EXPECT_DOUBLE_EQ(wnd->Model().settings.position, 0.25);
    h.pump();
    EXPECT_DOUBLE_EQ(wnd->Model().LastPosition(), 0.25);
    EXPECT_EQ(wnd->StatusText(), "FFT size 8192  Window size 1000 Sound position 0.250000");
}

TEST_F(FftWndFixture, LabelBeforeTheFirstSync)
{
    resources::RegisterBitmaps();
    sound = std::make_unique<CSound>(nullptr);
    const std::vector<int16_t> s = Voice(200.0, 0.3);
    sound->AppendSamples(s.data(), static_cast<int>(s.size()));
    wnd = std::make_unique<CFftWnd>();
    wnd->Create(&h.host());
    wnd->SetSoundObject(sound.get(), nullptr);
    // Nothing has been shown or pumped, so the label has no window size yet and gives 2049 as the
    // FFT size. The position is in seconds: half of 0.3 s is 0.15.
    EXPECT_EQ(wnd->StatusText(), "FFT size 2049  Sound position 0.150000");
}

TEST_F(FftWndFixture, TheSoundViewRedrawsOnlyForPositionTypeAndSize)
{
    manager.current = &workspace;
    Open(Voice(200.0, 1.0), 44100, 21);
    // The first drawing already counts as a change and invalidates view 20 once.
    EXPECT_EQ(manager.invalidated, (std::vector<int>{20}));
    // Padding changes the spectrum but not the position, window type or window size, so the list
    // of invalidated views must not grow.
    wnd->Model().settings.zeroPadding = 4.0f;
    wnd->WindowTypeList()->setCurrent(5); // a stand-in the sync would put back
    Redraw();
    EXPECT_EQ(wnd->Model().Spectrum().binCount, 4096);
    EXPECT_EQ(manager.invalidated.size(), 1u);
    EXPECT_EQ(wnd->WindowTypeList()->current(), 5);
    // A new window size does trigger the sync: view 20 is invalidated again and the list returns
    // from 5 to the real type, 10.
    wnd->Model().settings.windowSize = 1025;
    Redraw();
    EXPECT_EQ(manager.invalidated, (std::vector<int>{20, 20}));
    EXPECT_EQ(wnd->WindowTypeList()->current(), 10);

    // A window of kind 78 invalidates no view, even at its first drawing, so the count stays at 2.
    Open(Voice(200.0, 1.0), 44100, 78);
    EXPECT_EQ(manager.invalidated.size(), 2u);
}

TEST_F(FftWndFixture, SavePhaseDataFromTheContextMenu)
{
    Open(Voice(200.0, 0.4));
    testsupport::TempDir dir;
    const std::string path = dir.file("phase.wav");
    // The answer to the file prompt has to be queued before the command runs.
    h.prompts().expect("Save sound file", path);
    // Stays empty if the menu never opens, which the ASSERT below tells apart from a menu with
    // wrong entries.
    std::optional<platform::MenuItem> shown;
    // The lambda refers to a local variable, so the answerer is taken out again at the end of the
    // test.
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        shown = popup;
        return CFftWnd::kSavePhaseDataCommand;
    });
    wnd->ShowContextMenu(Point{100, 100});
    h.pump();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->items.at(0).text, "Save phase data");
    EXPECT_EQ(shown->items.at(1).text, "Selected frame");
    // Reads the export back as a sound file: one sample for each of the 2048 bins.
    CSound written(path.c_str());
    ASSERT_EQ(written.Open(1), 0);
    EXPECT_EQ(written.GetSampleCount(), 2048);
    EXPECT_EQ(written.GetSampleRate(), 44100);
    // In cepstrum mode there is nothing to save: a message, no file.
    wnd->OnToolButton(0, CFftWnd::kCepstrum);
    h.pump();
    const std::string second = dir.file("cepstrum.wav");
    h.prompts().expect("Save sound file", second);
    wnd->onCommand(CFftWnd::kSavePhaseDataCommand);
    EXPECT_FALSE(std::filesystem::exists(second));
    // Must stop the test when it fails, because back() on an empty list is undefined.
    ASSERT_FALSE(h.messages().texts().empty());
    EXPECT_NE(h.messages().texts().back().find("cepstrum"), std::string::npos);
    platform::setPopupAnswerer(nullptr);
}

TEST_F(FftWndFixture, OctaveAxisAndCepstrum)
{
    Open(Voice(200.0, 0.4));
    wnd->OnToolButton(0, CFftWnd::kOctaveAxis);
    h.pump();
    // The end of the axis is now given in octaves, no longer in Hz.
    EXPECT_NEAR(pane(0).XTo, 9.647, 1e-3);
    EXPECT_GT(Count(Snapshot(), pane(0).PlotRect, pen(6)), 100);
    // The octave axis stays switched on, so the cepstrum is drawn with both items active.
    wnd->OnToolButton(0, CFftWnd::kCepstrum);
    h.pump();
    const platform::Image image = Snapshot();
    EXPECT_EQ(Count(image, pane(0).PlotRect, pen(6)), 0);
    const Rect band = pane(0).YBandRect;
    // Every pixel of the y band has the plain band colour, so no label or tick is left in it.
    EXPECT_EQ(Count(image, band, pane(0).AxisBandColour), band.width() * band.height());
}

TEST_F(FftWndFixture, BandAndPitchErrorPanes)
{
    Open(Voice(300.0, 0.4, 22050), 22050);
    // Until the band pane is used the bank keeps 22050 Hz as its top; showing the panes sets it to
    // half the sound's rate, 11025 Hz.
    EXPECT_EQ(wnd->Model().Bank().GetTopFrequency(), 22050.0f);
    wnd->OnToolButton(0, CFftWnd::kShowBands);
    wnd->OnToolButton(0, CFftWnd::kShowPitchError);
    h.pump();
    EXPECT_EQ(wnd->Model().Bank().GetTopFrequency(), 11025.0f);
    const platform::Image image = Snapshot();
    EXPECT_GT(Count(image, pane(3).PlotRect, pen(9)), pane(3).PlotRect.width() / 2); // the sum curve
    EXPECT_GT(Count(image, pane(2).PlotRect, Colour::fromWord(0xFF966E)), pane(2).PlotRect.width());
    // With a y zoom only the bands whose baselines are visible get their dashed line.
    wnd->m_Panes[3].YZoom = 4.0;
    wnd->m_Panes[3].YOffset = 0.5;
    Redraw();
    const Rect r = pane(3).PlotRect;
    const platform::Image zoomed = Snapshot();
    // Visible 10 .. 5 band rows: the baselines of bands 6 .. 10 lie inside, 5 on the bottom edge.
    const double rowHeight = r.height() / 5.0;
    for (int band = 6; band <= 10; ++band) {
        // Band 6 lies one row height above the bottom edge, and band 10 lies five above it, at the
        // top of the plot.
        const int y = r.bottom - static_cast<int>((band - 5) * rowHeight);
        if (y >= r.bottom)
            continue;
        // The line is dashed, so a column inside its first dash is read; one further right could
        // fall into a gap.
        EXPECT_EQ(zoomed.pixel(r.left + 1, y), pen(16)) << band;
    }
}

TEST_F(FftWndFixture, ASoundWithoutSamplesShowsNothing)
{
    // An empty sound is attached, unlike the test with no sound at all, so the window has to cope
    // with a length of zero.
    Open({});
    EXPECT_EQ(wnd->OnLinkedValueChanged(0.3, 0), 0);
    EXPECT_EQ(wnd->Model().settings.position, 0.5);
    EXPECT_EQ(wnd->Model().Spectrum().binCount, 0);
    EXPECT_EQ(Count(Snapshot(), pane(0).PlotRect, pen(6)), 0);
}

TEST_F(FftWndFixture, PartialsAndPhaseSlopesOfTheSmsFrame)
{
    Open(Voice(200.0, 1.0));
    const Colour slopeMarker = Colour::fromWord(0x50C850), partialCore = Colour::fromWord(0x7878FF);
    // Without a track the overlay draws nothing.
    wnd->OnToolButton(0, CFftWnd::kShowPhaseSlopes);
    h.pump();
    EXPECT_EQ(Count(Snapshot(), pane(0).PlotRect, slopeMarker), 0);
    // A track whose frames hold the voice's harmonics.
    auto track = std::make_unique<CSmsTrack>();
    const double period = 256.0 / 44100.0;
    track->SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    // 170 frames of 256 / 44100 s cover 0.987 s, so the window's position at 0.5 s falls inside
    // the track, near frame 86.
    for (int k = 0; k < 170; ++k) {
        auto frame = testsupport::MakeSmsFrame(k * period, 200.0f, 8, 0);
        // Sets exact multiples of 200 Hz, so that the partials lie on the voice's harmonics.
        for (int i = 0; i < 8; ++i)
            frame->GetFrequencies()[i] = 200.0f * static_cast<float>(i + 1);
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(170 * period);
    track->AddRegion(std::move(region), -1);
    wnd->SetDataObject(track.get());
    wnd->OnToolButton(0, CFftWnd::kShowSmsFrame);
    h.pump();
    const platform::Image image = Snapshot();
    EXPECT_GE(Count(image, pane(0).PlotRect, partialCore), 8 * 4); // a 2 x 2 core per partial
    EXPECT_GE(Count(image, pane(0).PlotRect, slopeMarker), 8);     // a square per partial's slope
    EXPECT_EQ(wnd->m_PartialCount, 8);
}

TEST_F(FftWndFixture, EveryPaneOfASpokenVoice)
{
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    const std::string path = dir.file("speech.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, path));
    CSound speech(path.c_str());
    // The whole file is loaded so that its samples can be copied out and given to Open like those
    // of the synthetic voices.
    ASSERT_EQ(speech.Open(/*loadAll=*/1), 0);
    std::vector<int16_t> samples(static_cast<std::size_t>(speech.GetSampleCount()));
    speech.GetSoundData(samples.data(), speech.GetSampleCount(), 0);
    Open(samples);
    wnd->OnLinkedValueChanged(0.6, 0);
    for (int item : {CFftWnd::kShowPhase, CFftWnd::kShowPitchError, CFftWnd::kShowBands})
        wnd->OnToolButton(0, item);
    // One pump covers the new position and all three buttons.
    h.pump();
    const platform::Image image = Snapshot();
    testsupport::DumpPicture(image, "fft_window_speech");
    for (int p = 0; p < 4; ++p)
        EXPECT_FALSE(pane(p).Hidden) << p;
    EXPECT_GT(Count(image, pane(0).PlotRect, pen(6)), pane(0).PlotRect.width());
    EXPECT_GT(Count(image, pane(1).PlotRect, Colour::fromWord(0xFF00FF)), pane(1).PlotRect.width());
}

// Made smaller, the window paints the strips kept free for its absent scroll bars: nothing of the
// spectrum drawn there at the larger size stays right of the plot or below it.
TEST_F(FftWndFixture, NoSpectrumIsLeftBesideThePlotAfterTheWindowShrinks)
{
    Open(Voice(200.0, 0.4));
    // Makes sure the curve was there at the larger size; otherwise finding none of it later would
    // prove nothing.
    ASSERT_GT(Count(Snapshot(), pane(0).PlotRect, pen(6)), 100);
    wnd->MoveWindow(Rect{0, 0, 605, 305}, true);
    h.pump();
    const platform::Image image = Snapshot();
    const Rect client = wnd->Surface()->clientRect();
    // The strip runs from the y zoom box down to the unzoom box; the one below runs from the x
    // zoom box to the corner.
    const Rect right{client.right - wnd->m_VScrollBarWidth, wnd->m_YZoomBoxRect.bottom, client.right,
                     wnd->m_UnzoomBoxRect.top};
    const Rect below{wnd->m_XZoomBoxRect.right, client.bottom - wnd->m_HScrollBarHeight,
                     client.right - wnd->m_VScrollBarWidth, client.bottom};
    for (const Rect& gap : {right, below}) {
        // An empty strip would satisfy both counts with 0 equal to 0.
        ASSERT_FALSE(gap.isEmpty());
        EXPECT_EQ(Count(image, gap, pen(6)), 0);
        // Every pixel must have the background colour, which also rules out leftovers in colours
        // other than the curve's.
        EXPECT_EQ(Count(image, gap, Colour::fromWord(0xC8C8C8)), gap.width() * gap.height());
    }
}
