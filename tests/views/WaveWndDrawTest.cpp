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
