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
#include "views/WaveColumns.h"

namespace {

// The Part's reduction in numpy: centred buckets of 10 and 100 samples, plain extremes at 20 or
// fewer samples per column; per column: drawn, y_max, y_min, max, min.
const char* const kReduction = R"(
import sys, numpy as np
v = sys.stdin.read().split()
n, w, h = int(v[0]), int(v[1]), int(v[2])
xz, xo, yz, yo = float(v[3]), float(v[4]), float(v[5]), float(v[6])
s = np.array(v[7:7 + n], dtype=np.int64)
def level(mx, mn, count_src, count):
    omx = np.zeros(count); omn = np.zeros(count)
    for i in range(count):
        a = min(max(0, int((i - 0.5) * 10)), count_src - 2)
        b = min(count_src, int((i + 0.5) * 10))
        omx[i] = mx[a:max(b, a + 1)].max(); omn[i] = mn[a:max(b, a + 1)].min()
    return omx, omn
c1 = n // 10 + 1
m1, n1 = level(s, s, n, c1)
c2 = c1 // 10 + 1
m2, n2 = level(m1, n1, c1, c2)
first = n * xo
last = min(n / xz + first, n - 1)
fi = int(first); f = first - fi
top = 32768 - yo * 65536; bottom = top - 65536 / yz
spp = (last - first) / w; ppv = h / (bottom - top)
out = []
for c in range(w):
    a = fi + int(c * spp + f); b = fi + int(f + spp * (c + 1))
    if b - a >= 201:
        lo, hi = int(a * 0.01), min(int(b * 0.01) - 1, c2 - 1)
        mx, mn = m2[min(lo, c2 - 1):hi + 1].max(), n2[min(lo, c2 - 1):hi + 1].min()
    elif b - a >= 21:
        lo, hi = int(a * 0.1), min(int(b * 0.1) - 1, c1 - 1)
        mx, mn = m1[min(lo, c1 - 1):hi + 1].max(), n1[min(lo, c1 - 1):hi + 1].min()
    elif b <= a:
        mx = mn = s[a]
    else:
        mx, mn = s[a:b].max(), s[a:b].min()
    ymax = int((mx - top) * ppv); ymin = int((mn - top) * ppv)
    drawn = 1 if (ymin >= 0 and ymax <= h) else 0
    if drawn:
        ymax = max(ymax, 0); ymin = min(ymin, h)
    out += [drawn, ymax, ymin, mx, mn]
print(' '.join(str(int(x)) for x in out))
)";

struct NumpyColumn {
    bool drawn;
    int yMax, yMin;
    double max, min;
};

std::vector<NumpyColumn> Reduce(const std::vector<short>& samples, const PlotPane& p)
{
    std::ostringstream in;
    in.precision(17);
    in << samples.size() << ' ' << p.PlotRect.width() << ' ' << p.PlotRect.height() << ' ' << p.XZoom << ' '
       << p.XOffset << ' ' << p.YZoom << ' ' << p.YOffset;
    for (short s : samples)
        in << ' ' << s;
    const std::vector<double> v = testsupport::runNumpy(kReduction, in.str());
    std::vector<NumpyColumn> columns;
    for (std::size_t i = 0; i + 5 <= v.size(); i += 5)
        columns.push_back({v[i] != 0, static_cast<int>(v[i + 1]), static_cast<int>(v[i + 2]), v[i + 3], v[i + 4]});
    return columns;
}

// Every column of pane 0 against numpy: the column's own line is drawn in the waveform colour, and
// nothing else is but the joins to its neighbours.
void ExpectPaneMatches(const platform::Image& image, const PlotPane& p, const std::vector<NumpyColumn>& expected,
                       platform::Colour wave)
{
    const int w = p.PlotRect.width(), h = p.PlotRect.height();
    ASSERT_EQ(static_cast<int>(expected.size()), w);
    // Row ranges of the joins touching each column.
    std::vector<std::pair<int, int>> joins(static_cast<std::size_t>(w), {1 << 30, -(1 << 30)});
    auto join = [&](int x, int a, int b) {
        for (int c : {x - 1, x}) {
            auto& j = joins[static_cast<std::size_t>(c)];
            j.first = std::min({j.first, a, b});
            j.second = std::max({j.second, a, b});
        }
    };
    for (int x = 1; x < w; ++x) {
        const NumpyColumn& a = expected[static_cast<std::size_t>(x - 1)];
        const NumpyColumn& b = expected[static_cast<std::size_t>(x)];
        if (a.max < b.min)
            join(x, a.yMax, b.yMin - 1);
        else if (b.max < a.min)
            join(x, a.yMin, b.yMax);
    }
    int mismatches = 0;
    for (int x = 0; x < w && mismatches < 5; ++x) {
        const NumpyColumn& c = expected[static_cast<std::size_t>(x)];
        for (int y = 0; y < h; ++y) {
            const bool own = c.drawn && (c.yMax == c.yMin ? y == c.yMax : y >= c.yMax && y < c.yMin);
            const auto& j = joins[static_cast<std::size_t>(x)];
            const bool set = image.pixel(p.PlotRect.left + x, p.PlotRect.top + y) == wave;
            if (own && !set) {
                ADD_FAILURE() << "column " << x << " row " << y << " not drawn";
                ++mismatches;
            } else if (set && !own && !(y >= j.first && y <= j.second)) {
                ADD_FAILURE() << "column " << x << " row " << y << " drawn outside its extremes";
                ++mismatches;
            }
        }
    }
}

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
