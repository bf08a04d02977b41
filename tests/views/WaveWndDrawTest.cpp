// Pane 0 of the one-channel waveform window, by its pixels: a real recording at full width, at a mid
// zoom and at 15 samples per column, column by column against numpy's reduction of the same samples
// by the window's rules; a file-backed sound; the selection gradient; the colours by view kind; the
// tool strip with and without a track.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "WaveFixture.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/WavePaneCheck.h"
#include "views/FftWnd.h"
#include "views/WaveColumns.h"

using testsupport::ExpectPaneMatches;
using testsupport::Reduce;

namespace {

std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> s(static_cast<std::size_t>(sound.GetSampleCount()));
    sound.GetSoundData(s.data(), static_cast<int>(s.size()), 0);
    return s;
}

} // namespace

TEST_F(WaveFixture, PaneZeroOfARecordingMatchesNumpyAtFullWidthMidZoomAndFifteenSamplesPerColumn)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    REQUIRE_NUMPY();
    testsupport::TempDir dir;
    const std::string speech = dir.file("speech.wav"), longer = dir.file("long.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, speech));
    // Four times the sentence: more than 200 samples per column at full width.
    ASSERT_EQ(testsupport::runPeer({"sox", speech, speech, speech, speech, longer}).exitCode, 0);
    ws->InputSoundName = longer;
    ASSERT_EQ(manager.LoadInputSound(ws, longer), kWorkspaceOk);
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const std::vector<short> samples = SamplesOf(*ws->InputSound);
    PlotPane& p = wnd->m_Panes[0];
    const int w = p.PlotRect.width();
    ASSERT_GT(static_cast<double>(samples.size()) / w, 201.0);

    const double mid = static_cast<double>(samples.size()) / (60.0 * w);
    const double fifteen = static_cast<double>(samples.size()) / (15.0 * w);
    for (const auto& [zoom, offset] : {std::pair{1.0, 0.0}, std::pair{mid, 0.3}, std::pair{fifteen, 0.5}}) {
        p.XZoom = zoom;
        p.XOffset = offset;
        wnd->RedrawPanes(CChildWnd::kDrawFull);
        h.pump();
        const CWaveColumns geo(static_cast<int>(samples.size()), zoom, offset, 1.0, 0.0, w, p.PlotRect.height());
        const platform::Colour wave =
            CWaveColumns::Darken(wnd->DrawingColour(6), CWaveColumns::DarkenFactor(geo.samplesPerColumn));
        SCOPED_TRACE(geo.samplesPerColumn);
        ExpectPaneMatches(wnd->Surface()->snapshot(), p, Reduce(samples, p), wave);
    }

    // The same sound read from its file draws the same pixels.
    p.XZoom = 1.0;
    p.XOffset = 0.0;
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const platform::Image memory = wnd->Surface()->snapshot();
    CSound fileBacked(longer.c_str());
    ASSERT_EQ(fileBacked.Open(/*loadAll=*/0), 0);
    ASSERT_NE(fileBacked.GetMode(), CSound::kInMemory);
    wnd->SetSoundObject(&fileBacked, nullptr);
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    EXPECT_TRUE(wnd->Surface()->snapshot() == memory);
    wnd->SetSoundObject(ws->InputSound.get(), nullptr);
}

TEST_F(WaveFixture, SelectionGradientColoursByKindAndToolStripWithAndWithoutATrack)
{
    ws->InputSound = Sound(std::vector<short>(44100, 0));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const PlotPane& p = wnd->m_Panes[0];
    // No track: every tool item hidden.
    for (const ToolStripItem& item : wnd->m_ToolRows[0])
        EXPECT_TRUE(item.Hidden);
    auto track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100.0);
    wnd->SetDataObject(track.get());
    for (const ToolStripItem& item : wnd->m_ToolRows[0])
        EXPECT_FALSE(item.Hidden);
    wnd->SetDataObject(nullptr);

    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.25;
    wnd->m_SelXEnd = 0.75;
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const platform::Image image = wnd->Surface()->snapshot();
    const int x = p.PlotRect.left + p.PlotRect.width() / 2;
    const int height = p.PlotRect.height();
    for (int i : {0, 10, height / 3, height - 1}) {
        if (i == height / 2)
            continue;
        EXPECT_EQ(image.pixel(x, p.PlotRect.top + i), CWaveColumns::GradientColour(i, height)) << i;
    }
    // Outside the selection: the black background; the silent sound's line in colour 12 inside it.
    EXPECT_EQ(image.pixel(p.PlotRect.left + 5, p.PlotRect.top + 5), platform::Colour::rgb(0, 0, 0));
    EXPECT_EQ(image.pixel(x, p.PlotRect.top + height / 2), wnd->DrawingColour(12));

    // The colour of the waveform by kind: 9 for 61, 16 for 63, 6 otherwise (1 sample per column).
    const struct {
        int kind, colour;
    } kinds[] = {{61, 9}, {63, 16}, {62, 6}};
    for (const auto& k : kinds) {
        auto sound = Sound(std::vector<short>(200, 0));
        CWaveWnd* other = Open(k.kind, sound.get());
        const PlotPane& q = other->m_Panes[0];
        const platform::Image shot = other->Surface()->snapshot();
        EXPECT_EQ(shot.pixel(q.PlotRect.left + 3, q.PlotRect.top + q.PlotRect.height() / 2),
                  other->DrawingColour(k.colour))
            << k.kind;
        manager.CloseView(index, static_cast<signed char>(k.kind), 0);
    }
}

// The FFT window of the same sound draws its analysis window over the waveform with pen 14: the
// peak at the analysis position, half the pane above the zero row; without an FFT window nothing.
TEST_F(WaveFixture, AnalysisWindowOfTheFftWindowIsDrawnOverTheWaveform)
{
    std::unique_ptr<CSound> sound = Sound(Tone(1.0, 4000.0));
    CWaveWnd* wave = Open(0, sound.get());
    PlotPane& p = wave->m_Panes[0];
    const int n = sound->GetSampleCount();
    const int w = p.PlotRect.width();
    // About 10 samples per column around the middle of the sound.
    p.XZoom = n / (10.0 * w);
    p.XOffset = 0.5 - 0.5 / p.XZoom;
    wave->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const platform::Image without = wave->Surface()->snapshot();

    CFftWnd* fft = Open<CFftWnd>(1, sound.get(), nullptr, nullptr, platform::Rect{0, 410, 605, 700});
    fft->Model().settings.position = 0.5;
    fft->Model().settings.windowSize = 1025;
    fft->Recompute();
    ASSERT_NE(fft->Model().WindowValues(), nullptr);
    wave->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const platform::Image with = wave->Surface()->snapshot();

    const platform::Colour pen = wave->DrawingColour(14);
    const platform::Rect r = p.PlotRect;
    const CWaveColumns geo(n, p.XZoom, p.XOffset, p.YZoom, p.YOffset, w, r.height());
    const int zero = geo.Row(0.0);
    const std::vector<platform::Point> points =
        geo.WindowOverlay(0, w, static_cast<int>(0.5 * n - 1025 / 2), fft->Model().WindowValues(), 1025, zero);
    // The 1025 samples span about 100 columns; the highest point is the window's centre.
    ASSERT_GT(points.size(), 90u);
    ASSERT_LT(points.size(), 110u);
    const auto top = std::min_element(points.begin(), points.end(), [](auto a, auto b) { return a.y < b.y; });
    EXPECT_NEAR(top->y, zero - r.height() / 2, 1);
    EXPECT_NEAR(top->x, w / 2, 2);
    // Every point is drawn with the pen, except under the time cursor drawn over the pane.
    int drawn = 0, changed = 0;
    for (const platform::Point& q : points) {
        drawn += with.pixel(r.left + q.x, r.top + q.y) == pen;
        changed += without.pixel(r.left + q.x, r.top + q.y) != pen;
    }
    EXPECT_GE(drawn, static_cast<int>(points.size()) - 2);
    EXPECT_GT(changed, 80);
    // Outside the window's columns the pane is as before.
    for (int x = 0; x < points.front().x - 1; x += 7)
        for (int y = 0; y < r.height(); y += 3)
            ASSERT_EQ(with.pixel(r.left + x, r.top + y), without.pixel(r.left + x, r.top + y)) << x << "," << y;
}
