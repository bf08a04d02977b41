// Pane 0 of a waveform window against numpy: the samples reduced column by column by the window's
// rules, and the pixels each column must (and must not) have. Header-only: it needs the gui library,
// which the support library does not link.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gui/ChildWnd.h"
#include "platform/Image.h"
#include "support/Peers.h"

namespace testsupport {

// The waveform pane's reduction in numpy: centred buckets of 10 and 100 samples, plain extremes at 20 or
// fewer samples per column; per column: drawn, y_max, y_min, max, min.
inline const char* const kReduction = R"(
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

inline std::vector<NumpyColumn> Reduce(const std::vector<short>& samples, const PlotPane& p)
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
inline void ExpectPaneMatches(const platform::Image& image, const PlotPane& p, const std::vector<NumpyColumn>& expected,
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

} // namespace testsupport
