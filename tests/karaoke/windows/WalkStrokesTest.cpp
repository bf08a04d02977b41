// The gathered frame-walk strokes put exactly the pixels of one call per step: random walks with
// many steps per column, rows far outside the image, flat runs and a clip, each drawn both ways; and
// a region's vibrato trace drawn as the vibrato analysis draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "karaoke/windows/WalkStrokes.h"
#include "platform/Image.h"
#include "platform/qt/ImagePainter.h"
#include "smsmodel/VibratoTrace.h"
#include "support/KaraokeTake.h"

using platform::Colour;
using platform::Image;
using platform::ImagePainter;
using platform::Point;

namespace {

constexpr int W = 64, H = 48;
const Colour kBackground = Colour::rgb(1, 2, 3);

// A walk over columns 0..W with up to `perColumn` steps in each, rows in -10..H+10 (sometimes
// repeated, sometimes far away).
std::vector<Point> RandomWalk(std::mt19937& rng, int perColumn)
{
    std::uniform_int_distribution<int> row(-10, H + 10), count(0, perColumn), chance(0, 9);
    std::vector<Point> points;
    int y = row(rng);
    for (int x = -2; x <= W + 2; ++x)
        for (int k = count(rng); k > 0; --k) {
            const int c = chance(rng);
            y = c == 0 ? y : c == 1 ? -100000 : c == 2 ? 100000 : row(rng);
            points.push_back({x, y});
        }
    return points;
}

void ExpectSamePixels(const Image& a, const Image& b, int seed)
{
    int differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            differing += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0) << "walk " << seed;
}

void Clip(ImagePainter& p, int seed)
{
    if (seed % 3 == 0)
        p.clip(platform::Rect{5, 3, W - 7, H - 4});
}

} // namespace

TEST(WalkStrokes, LinesOfOneAndThreePixelsMatchOneLineToPerStep)
{
    for (int seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        const std::vector<Point> points = RandomWalk(rng, seed % 2 ? 20 : 3);
        const int width = seed % 4 < 2 ? 1 : 3;
        Image plain(W, H, kBackground), gathered(W, H, kBackground);
        {
            ImagePainter p(plain);
            Clip(p, seed);
            p.setPen(Colour::rgb(200, 10, 10), width);
            if (!points.empty())
                p.moveTo(points[0].x, points[0].y);
            for (std::size_t i = 1; i < points.size(); ++i)
                p.lineTo(points[i].x, points[i].y);
        }
        {
            ImagePainter p(gathered);
            Clip(p, seed);
            p.setPen(Colour::rgb(200, 10, 10), width);
            WalkStrokes::Line(p, points, width);
        }
        ExpectSamePixels(plain, gathered, seed);
    }
}

TEST(WalkStrokes, AreaMatchesOnePolygonPerStep)
{
    for (int seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        std::vector<Point> points = RandomWalk(rng, seed % 2 ? 20 : 3);
        // Far rows stay within what a polygon can hold.
        for (Point& p : points)
            p.y = std::clamp(p.y, -3 * H, 3 * H);
        std::uniform_int_distribution<int> shade(0, 255);
        std::vector<Colour> colours;
        for (std::size_t i = 0; i < points.size(); ++i)
            colours.push_back(Colour::rgb(shade(rng), shade(rng), 7));
        const int bottom = seed % 5 == 0 ? H / 2 : H;
        Image plain(W, H, kBackground), gathered(W, H, kBackground);
        {
            ImagePainter p(plain);
            Clip(p, seed);
            for (std::size_t i = 1; i < points.size(); ++i) {
                const Point a = points[i - 1], b = points[i];
                p.setPen(colours[i]);
                p.polygon({a, b, {b.x, bottom}, {a.x, bottom}}, colours[i]);
            }
        }
        {
            ImagePainter p(gathered);
            Clip(p, seed);
            WalkStrokes::Area(p, points, colours, bottom);
        }
        ExpectSamePixels(plain, gathered, seed);
    }
}

TEST(WalkStrokes, VibratoTraceMatchesTheAnalysisDrawing)
{
    // A take whose pitch deviation is a 5.5 Hz vibrato with noise, notes and rests, drawn by the
    // analysis itself and from its trace at several zooms, offsets and clips.
    constexpr double T = 256.0 / 44100.0;
    constexpr int kFrames = 1200;
    std::vector<testsupport::TakeNote> notes;
    for (int k = 0; k < 8; ++k)
        notes.push_back({k * 150 + 10, k * 150 + 130, 100.0f * k});
    auto track = testsupport::MakeKaraokeTake(notes, kFrames, T);
    CSmsRegion& region = *track->GetRegion(0);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.6);
    for (int f = 0; f < kFrames; ++f)
        region.GetFrame(f)->GetExpressionBlocks()->values[1] =
            static_cast<float>((f % 150 < 90 ? 4.0 : 0.5) * std::sin(2.0 * M_PI * 5.5 * f * T) + noise(rng));
    VibratoTrace trace;
    AnalyseVibratoTrace(region, T, 0, kFrames, &trace);
    ASSERT_EQ(trace.frames.size(), static_cast<std::size_t>(kFrames));
    int drawnPixels = 0;
    for (int seed = 0; seed < 24; ++seed) {
        // From 40 frames per column down to about two columns per frame.
        const double secondsPerPixel = T * (seed % 4 == 0 ? 40.0 : seed % 4 == 1 ? 6.0 : seed % 4 == 2 ? 1.0 : 0.4);
        const int begin = (seed * 37) % 600, end = std::min(kFrames, begin + 200 + 40 * seed);
        const VibratoMapping mapping{seed % 3 - 1, begin * T - 0.01 * seed, secondsPerPixel, H - seed % 5, 0.0,
                                     static_cast<double>(H)};
        Image plain(W, H, kBackground), traced(W, H, kBackground);
        {
            ImagePainter p(plain);
            Clip(p, seed);
            p.setPen(Colour::rgb(90, 200, 40));
            region.AnalyseVibrato(T, begin, end, &p, nullptr, mapping.x0, mapping.t0, mapping.secondsPerPixel,
                                  mapping.y0, mapping.valueOffset, mapping.pixelsPerUnit);
        }
        {
            ImagePainter p(traced);
            Clip(p, seed);
            p.setPen(Colour::rgb(90, 200, 40));
            WalkStrokes::Vibrato(p, region, trace, begin, end, mapping);
        }
        ExpectSamePixels(plain, traced, seed);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                drawnPixels += plain.pixel(x, y) == kBackground ? 0 : 1;
    }
    EXPECT_GT(drawnPixels, 1000);
}
