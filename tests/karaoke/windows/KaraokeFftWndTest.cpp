// The karaoke FFT window offscreen in a karaoke workspace: both sides' spectra against numpy, the
// settings' clamps, the cepstrum's panes, the side selection, the peaks readout and the phase export
// read back by soxi and python3-soundfile.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "analysis/SpectralProcessor.h"
#include "app/WorkspaceFixture.h"
#include "karaoke/windows/KaraokeFftWnd.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "views/SpectrumColumns.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

// Builds a mono take at 44.1 kHz whose length is truncated to whole samples, so 0.5 s gives 22050.
// The peak of 12000 stays well inside 16 bits, so no clipping distorts the spectrum, and the
// non-zero default phase keeps the phase comparison from resting on a sine that starts at zero.
std::unique_ptr<CSound> Tone(double f, double seconds, double phase = 0.4)
{
    std::vector<int16_t> s(static_cast<std::size_t>(44100 * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * f * i / 44100.0 + phase)));
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(44100);
    sound->AppendSamples(s.data(), static_cast<int>(s.size()));
    return sound;
}

// Wraps one track in the file and generic layers that a workspace slot expects. The track's
// ownership moves into the generic; the raw generic pointer is used only while the file is being
// filled.
std::unique_ptr<CSmsFile> FileOf(std::unique_ptr<CSmsTrack> track)
{
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::move(track));
    return file;
}

// Holds one FFT window inside an active karaoke workspace. A test prepares sounds if it needs its
// own, calls Open, changes Settings or presses buttons, then reads the model, the label or the
// painted pixels. A direct change to Settings is followed by Recompute before results are read.
struct KaraokeFftTest : WorkspaceFixture {
    KaraokeFftTest()
    {
        resources::RegisterBitmaps();
        const int index = Create(kKaraokeWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }
    // The popup answerer is global and the export test's lambda captures a local by reference, so
    // it must not outlive the test.
    ~KaraokeFftTest() override { platform::setPopupAnswerer(nullptr); }

    // A false flag leaves that slot as it is rather than clearing it, which lets a test plant its
    // own sound first. The window receives raw sound pointers, so the workspace has to hold the
    // sounds before SetSounds is called and keep them while the window uses them.
    CKaraokeFftWnd& Open(bool reference = true, bool user = true, bool analyses = true)
    {
        if (reference)
            ws->KaraokeReferenceSound = Tone(1000.0, 0.5);
        if (user)
            ws->KaraokeUserSound = Tone(440.0, 0.6);
        if (analyses) {
            ws->KaraokeFiles[0] = FileOf(testsupport::MakeSmallTrack({0.5}, 256.0 / 44100.0));
            ws->KaraokeFiles[1] = FileOf(testsupport::MakeSmallTrack({0.5}, 256.0 / 44100.0));
        }
        auto window = std::make_unique<CKaraokeFftWnd>();
        window->m_pWorkspace = ws;
        window->SetSounds(ws->KaraokeReferenceSound.get(), ws->KaraokeUserSound.get());
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(66);
        window->MoveWindow(Rect{0, 0, 605, 405}, true);
        window->ShowWindow(true);
        // The raw pointer is taken before the move, since the workspace owns the window from the
        // next line on.
        wnd = window.get();
        ws->Views[66] = std::move(window);
        h.pump();
        return *wnd;
    }
    // The pump lets the requested redraw run; a snapshot taken before it could still show the
    // previous state.
    platform::Image Paint()
    {
        wnd->RedrawAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    // Counts exact colour matches over a half-open rectangle: the right column and bottom row are
    // left out, so a full match equals width times height.
    int Count(const platform::Image& image, const Rect& r, Colour c)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) == c;
        return n;
    }

    CWorkspace* ws = nullptr;
    CKaraokeFftWnd* wnd = nullptr;
};

// numpy and scipy: the Hamming window (scaled to sum 2, as the engine keeps its windows), the frame centred with zero
// phase in the FFT, its power and phase per bin.
const char* kSpectrumScript = R"(import sys, numpy as np
from scipy.signal import get_window
v = np.array([float(l) for l in sys.stdin if l.strip()])
F, n = int(v[0]), int(v[1]); x = v[2:2 + n]; engine = v[2 + n:2 + 2 * n]
w = get_window('hamming', n, fftbins=False); w = w * 2.0 / w.sum()
print(np.max(np.abs(w - engine)))
y = x * w; c = (n - 1) // 2; b = np.zeros(F); b[:c] = y[c:2 * c]; b[F - c:] = y[:c]
X = np.fft.rfft(b)[:F // 2]
k = int(np.argmax(np.abs(X)))
print(k)
for i in range(k - 3, k + 4):
    print(abs(X[i]) ** 2); print(np.angle(X[i]))
)";

} // namespace

// Feeds numpy the same samples the window analyses, so a difference can only come from the window
// function, the framing or the transform. The input is the FFT size, the frame length, 2049
// samples and the engine's 2049 window values.
TEST_F(KaraokeFftTest, ASineMatchesNumpysSpectrumInMagnitudeAndPhase)
{
    REQUIRE_NUMPY();
    REQUIRE_PYTHON_MODULE("scipy");
    Open();
    wnd->Settings.windowType = 0; // Hamming
    wnd->Recompute();
    const CFftSpectrumModel& side = wnd->Side(CKaraokeFftWnd::kReference);
    const FftSpectrumRecord& s = side.Spectrum();
    ASSERT_EQ(s.binCount, 2048);
    const CSound& sound = *ws->KaraokeReferenceSound;
    std::vector<double> in{4096, 2049};
    // Centres the frame on the middle of the sound: 22050 * 0.5 - 1024 = 10001, and the frame's
    // middle sample, 1024 further on, is 11025.
    const long start = static_cast<long>(std::trunc(sound.GetSampleCount() * 0.5 - 1024));
    std::vector<short> frame(2049);
    ws->KaraokeReferenceSound->GetSoundData(frame.data(), 2049, static_cast<int>(start));
    in.insert(in.end(), frame.begin(), frame.end());
    std::vector<float> w(2049);
    float* wp = w.data();
    // The values are read back through w, so the call has to fill the buffer wp points at.
    CSpectralProcessor::MakeWindow(2049, 0, &wp, 0);
    in.insert(in.end(), w.begin(), w.end());
    const std::vector<double> out = testsupport::runNumpy(kSpectrumScript, testsupport::formatNumbers(in));
    // Two leading numbers, the window error and the peak bin, then a power and phase pair for each
    // of seven bins.
    ASSERT_EQ(out.size(), 2u + 14u);
    EXPECT_LT(out[0], 1e-5); // the engine's Hamming window is scipy's
    const int peak = static_cast<int>(out[1]);
    // 1 kHz at 44.1 kHz over 4096 points: bin 92.88, so 93.
    EXPECT_EQ(peak, 93);
    // The strict comparison keeps the lowest bin on a tie, as numpy's argmax does.
    int best = 0;
    for (int k = 1; k < s.binCount; ++k)
        best = s.power[static_cast<std::size_t>(k)] > s.power[static_cast<std::size_t>(best)] ? k : best;
    EXPECT_EQ(best, peak);
    for (int j = 0; j < 7; ++j) {
        const int k = peak - 3 + j;
        const double p = out[2 + 2 * j], phase = out[3 + 2 * j];
        // A ratio, not a difference, so the weak bins beside the peak are held to the same 0.1 %
        // as the peak itself.
        EXPECT_NEAR(s.power[static_cast<std::size_t>(k)] / p, 1.0, 1e-3) << k;
        double d = std::fabs(s.phase[static_cast<std::size_t>(k)] - phase);
        // Phases wrap: 3.1414 and -3.1413 differ by 6.2827, but the short way round is about
        // 0.0005.
        d = std::min(d, 2 * M_PI - d);
        EXPECT_LT(d, 1e-3) << k;
    }
    // The pane: the reference curve (green) peaks at the bin's column, the user curve is red.
    const platform::Image image = Paint();
    const Rect r = wnd->m_Panes[0].PlotRect;
    const views::SpectrumMap m = views::SpectrumMap::Of(wnd->m_Panes[0]);
    const int column = r.left + m.X(peak);
    int highest = r.bottom;
    // Each column is searched only above the best row so far, so highest ends as the topmost row
    // holding green.
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < highest; ++y)
            if (image.pixel(x, y) == Colour::rgb(0, 255, 0)) {
                if (y < highest)
                    highest = y;
                if (y == highest && std::abs(x - column) <= 1)
                    break;
            }
    // Takes the leftmost green pixel of that row; a flat top may span several columns, hence the
    // tolerance of one below.
    int topColumn = -1;
    for (int x = r.left; x < r.right && topColumn < 0; ++x)
        if (image.pixel(x, highest) == Colour::rgb(0, 255, 0))
            topColumn = x;
    EXPECT_LE(std::abs(topColumn - column), 1);
    EXPECT_EQ(highest, m.Y(views::PowerLevel(s.power[static_cast<std::size_t>(peak)])));
    EXPECT_GT(Count(image, r, Colour::rgb(255, 0, 0)), r.width() / 2);
}

TEST_F(KaraokeFftTest, SettingsAreClampedAndTheFftSizeCapped)
{
    Open();
    wnd->WindowSizeSlider()->Slider().setPosition(16);
    wnd->OnSliderScroll(wnd->WindowSizeSlider());
    wnd->Recompute();
    EXPECT_EQ(wnd->Settings.windowSize, 31);
    // Written straight into Settings, past the slider, so Recompute itself has to apply the upper
    // limit.
    wnd->Settings.windowSize = 70000;
    wnd->Recompute();
    EXPECT_EQ(wnd->Settings.windowSize, 65535);
    struct Case {
        int position;
        float factor;
    };
    // The slider works in powers of two: -6 gives 1/64 and 6 gives 64. With a window of 65535 the
    // larger factor asks for over four million points, so the size is capped while the factor and
    // slider keep the requested value. It must stay the last case, because the checks after the
    // loop read its result.
    for (const Case c : {Case{-6, 1.0f / 64.0f}, Case{6, 64.0f}}) {
        wnd->ZeroPaddingSlider()->Slider().setPosition(c.position);
        wnd->OnSliderScroll(wnd->ZeroPaddingSlider());
        wnd->Recompute();
        EXPECT_FLOAT_EQ(wnd->Settings.zeroPadding, c.factor);
        // The spectrum keeps half the FFT points, so twice the bin count is the FFT size.
        EXPECT_LE(2 * wnd->Side(0).Spectrum().binCount, 131072);
        EXPECT_EQ(wnd->ZeroPaddingSlider()->Slider().position(), c.position);
    }
    EXPECT_EQ(2 * wnd->Side(0).Spectrum().binCount, 131072);
    EXPECT_NE(wnd->LabelText().find("FFT size 131072  Window size 65535"), std::string::npos);
    // An index outside the types from the list becomes 8; from elsewhere 1.
    wnd->Settings.windowType = 20;
    wnd->Recompute();
    EXPECT_EQ(wnd->Settings.windowType, 1);
    EXPECT_EQ(wnd->WindowTypeList()->current(), 1);
}

// The phase curve is first shown to be present, so the black pane afterwards is the cepstrum's
// doing and not a pane that never drew.
TEST_F(KaraokeFftTest, CepstrumLeavesThePhasePaneEmptyAndRunsTheAxisTo10000)
{
    Open();
    wnd->OnToolButton(0, CKaraokeFftWnd::kPhasePane);
    h.pump();
    platform::Image image = Paint();
    const Rect phase = wnd->m_Panes[1].PlotRect;
    // With an empty rectangle the later black count would compare 0 with 0 and prove nothing.
    ASSERT_FALSE(phase.isEmpty());
    EXPECT_GT(Count(image, phase, Colour::rgb(255, 0, 255)), 0);
    wnd->OnToolButton(0, CKaraokeFftWnd::kCepstrum);
    h.pump();
    image = Paint();
    EXPECT_EQ(Count(image, phase, Colour::rgb(0, 0, 0)), phase.width() * phase.height());
    EXPECT_EQ(wnd->m_Panes[0].YFrom, 10000.0);
    EXPECT_EQ(wnd->m_Panes[0].YTo, 0.0);
}

TEST_F(KaraokeFftTest, OnlyTheUserRecordingDrivesTheLabelAndThePhasePane)
{
    Open(/*reference=*/false, /*user=*/true, /*analyses=*/false);
    EXPECT_EQ(wnd->SideSlot(), CKaraokeFftWnd::kUser);
    wnd->Recompute();
    EXPECT_NE(wnd->LabelText().find("FFT size 4096"), std::string::npos);
    // 0.3 s of the 0.6 s user take.
    EXPECT_NE(wnd->LabelText().find("Sound position 0.300000"), std::string::npos);
    // Without the reference analysis the peaks button stays up.
    wnd->OnToolButton(0, CKaraokeFftWnd::kPeaks);
    EXPECT_FALSE(wnd->ButtonOn(CKaraokeFftWnd::kPeaks));
    // Without analyses the magnitude pane draws no curve.
    const platform::Image image = Paint();
    EXPECT_EQ(Count(image, wnd->m_Panes[0].PlotRect, Colour::rgb(255, 0, 0)), 0);
}

// Distance is measured in pixels across both axes together. An offset of 20 by 20 is 28.3 pixels
// and names the partial; 25 by 25 is 35.4 and does not, though either axis alone would be within
// 31.
TEST_F(KaraokeFftTest, NearestPartialOnlyWithinThirtyOnePixels)
{
    Open();
    Paint();
    // The peaks are planted after painting and nothing is redrawn before the text is formatted, so
    // the result does not depend on detected peaks. The second one lies about 0.41 of the pane's
    // width away, too far to compete.
    wnd->m_PeakCount = 2;
    wnd->m_PeakFrequencies[0] = 1000.0f;
    wnd->m_PeakMagnitudes[0] = -20.0f;
    wnd->m_PeakFrequencies[1] = 10000.0f;
    wnd->m_PeakMagnitudes[1] = -30.0f;
    const PlotPane& p = wnd->m_Panes[0];
    const double hzPerPixel = 22050.0 / p.PlotRect.width();
    const double dbPerPixel = 140.0 / p.PlotRect.height();
    std::string text;
    wnd->FormatCursorText(1000.0 + 20 * hzPerPixel, -20.0 - 20 * dbPerPixel, 0, &text);
    // The literal is split after the escape because the following 0 is itself a hex digit and
    // would be read as part of it.
    EXPECT_NE(text.find("/nNearest partial n\xC2\xBA"
                        "0 (1000.0000 Hz,-20.0000 Db)"),
              std::string::npos)
        << text;
    wnd->FormatCursorText(1000.0 + 25 * hzPerPixel, -20.0 - 25 * dbPerPixel, 0, &text);
    EXPECT_EQ(text.find("Nearest partial"), std::string::npos) << text;
}

TEST_F(KaraokeFftTest, ExportedPhasesAreReadBySoxiAndSoundfileSaturated)
{
    REQUIRE_PEER("soxi");
    REQUIRE_PYTHON_MODULE("soundfile");
    // A click 10000 samples after the window's centre: a phase falling by 2 pi x 10000 / 131072 per bin.
    std::vector<short> click(3 * 44100, 0);
    // The middle is sample 66150, so the click sits at 76150, inside the 32767 samples the window
    // reaches on either side. The phase falls about 0.479 radian per bin.
    click[3 * 44100 / 2 + 10000] = 20000;
    ws->KaraokeReferenceSound = std::make_unique<CSound>(nullptr);
    ws->KaraokeReferenceSound->SetSampleRate(44100);
    ws->KaraokeReferenceSound->AppendSamples(click.data(), static_cast<int>(click.size()));
    // False here means keep the click planted above, not run without a reference.
    Open(/*reference=*/false);
    wnd->Settings.windowSize = 65535;
    wnd->Recompute();
    const FftSpectrumRecord& s = wnd->Side(0).Spectrum();
    const std::vector<short> expected = CFftSpectrumModel::PhaseExportSamples(s.phase.data(), s.binCount);
    testsupport::TempDir dir;
    const std::string path = dir.file("phase.wav");
    std::optional<platform::MenuItem> shown;
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        shown = popup;
        return CKaraokeFftWnd::kSavePhaseDataCommand;
    });
    // Registered before the menu opens, as the chosen command asks for the path while it runs.
    h.prompts().expect("Save sound file", path);
    wnd->ShowContextMenu(Point{100, 100});
    h.pump();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->items.at(0).text, "Save phase data");
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto soxi = [&](const char* option) { return testsupport::runPeer({"soxi", option, path}).out; };
    EXPECT_EQ(std::stoi(soxi("-r")), 44100);
    EXPECT_EQ(std::stoi(soxi("-b")), 16);
    EXPECT_EQ(std::stol(soxi("-s")), s.binCount);
    // Reading as int16 avoids soundfile's scaling to floats, so samples compare exactly. The rate
    // is printed first, which is why one value more than the samples is expected.
    const std::vector<double> read =
        testsupport::runNumpy("import sys, soundfile\nd, r = soundfile.read(sys.stdin.readline().strip(), "
                              "dtype='int16')\nprint(r)\nprint('\\n'.join(str(int(v)) for v in d))\n",
                              path + "\n");
    ASSERT_EQ(read.size(), expected.size() + 1);
    EXPECT_EQ(read[0], 44100.0);
    bool saturated = false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // An assertion, so a shifted or damaged file stops at its first wrong sample instead of
        // reporting thousands.
        ASSERT_EQ(read[i + 1], expected[i]) << i;
        saturated = saturated || expected[i] == 32767 || expected[i] == -32768;
    }
    // Without a sample at either 16-bit limit the comparison would pass without having exercised
    // saturation.
    EXPECT_TRUE(saturated);
}
