// The Qt half of the platform layer: painter pixels, menus, accelerators, filters, timers, settings.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "platform/MenuModel.h"
#include "platform/PromptSink.h"
#include "platform/SoundOut.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/QtSupport.h"
#include "platform/qt/Settings.h"
#include "platform/qt/Timer.h"

using namespace platform;
namespace ui = platform::testing;

TEST(ImagePainter, OnePixelLinesIncludeTheStartAndExcludeTheEnd)
{
    ui::Harness h;
    Image im(10, 10, Colour::rgb(255, 255, 255));
    ImagePainter p(im);
    p.setPen(Colour::rgb(0, 0, 0));
    p.moveTo(2, 2);
    // The line covers x = 2 to 5: its start is set and its end at x = 6 is not, so chained lines
    // share no pixel at a joint.
    p.lineTo(6, 2);
    EXPECT_EQ(im.pixel(2, 2), Colour::rgb(0, 0, 0));
    EXPECT_EQ(im.pixel(5, 2), Colour::rgb(0, 0, 0));
    EXPECT_EQ(im.pixel(6, 2), Colour::rgb(255, 255, 255));
    p.moveTo(4, 4);
    p.lineTo(4, 4);  // nothing when both ends are equal
    EXPECT_EQ(im.pixel(4, 4), Colour::rgb(255, 255, 255));
    // Invert mode drawn twice restores every pixel.
    const Image before = im;
    p.setMode(DrawMode::Invert);
    for (int i = 0; i < 2; ++i) {
        p.moveTo(0, 9);
        p.lineTo(9, 0);
    }
    EXPECT_EQ(im, before);
}

// The classic error-term walk, one step per pixel, as the reference for the writer.
static std::vector<Point> WalkedLine(Point a, Point b)
{
    std::vector<Point> out;
    // dy is held negative, so err carries both distances in one term. From (0, 0) to (7, 3) it
    // starts at 7 - 3 = 4, and the walk gives (0, 0), (1, 0), (2, 1), (3, 1), (4, 2), (5, 2), (6,
    // 3).
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy, x = a.x, y = a.y;
    // Testing before storing keeps the end point out and gives an empty list for equal ends, the
    // rule lineTo() is held to.
    while (!(x == b.x && y == b.y)) {
        out.push_back({x, y});
        // Taken once, before err changes, so both tests judge the same value; when both hold, the
        // step is diagonal.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return out;
}

TEST(ImagePainter, LinesWithFarEndsSetTheSamePixelsAsTheFullWalk)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> near(-40, 80), far(-30000, 30000);
    for (int i = 0; i < 3000; ++i) {
        const Point a{near(random), near(random)};
        // In turn: a near end, an almost upright line (near / 20 is -2 to 4 columns) to a far row,
        // and an end far away in both directions.
        const Point b = i % 3 == 0 ? Point{near(random), near(random)}
                        : i % 3 == 1 ? Point{a.x + near(random) / 20, far(random)}
                                     : Point{far(random), far(random)};
        Image drawn(40, 30, Colour::rgb(255, 255, 255));
        ImagePainter p(drawn);
        // Right and bottom are exclusive: columns 1 to 37 and rows 2 to 26 may change, and the
        // margin around them shows a line that leaks past the clip.
        p.clip(Rect{1, 2, 38, 27});
        p.setPen(Colour::rgb(0, 0, 0));
        p.moveTo(a.x, a.y);
        p.lineTo(b.x, b.y);
        Image expected(40, 30, Colour::rgb(255, 255, 255));
        // The reference walks the whole line and filters afterwards, so a writer that skips ahead
        // to the clip must arrive there with the same error term.
        for (const Point q : WalkedLine(a, b))
            if (Rect{1, 2, 38, 27}.contains(q))
                expected.setPixel(q.x, q.y, Colour::rgb(0, 0, 0));
        ASSERT_EQ(drawn, expected) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    }
}

TEST(ImagePainter, BatchedLinesSetThePixelsOfOneLineToEach)
{
    // Overlapping and touching lines, zero-length ones and far ends; wide pens in both modes, a clip.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> near(-10, 70), step(-4, 4), far(-30000, 30000), count(1, 60);
    for (int i = 0; i < 600; ++i) {
        std::vector<Point> ends;
        Point at{near(random), near(random)};
        // ends holds pairs, start then end. A k divisible by 7 jumps to a far row, one divisible
        // by 5 starts away from the previous end, and the rest continue the chain.
        for (int k = count(random); k > 0; --k) {
            const Point to = k % 7 == 0 ? Point{near(random), far(random)} : Point{at.x + step(random), at.y + step(random)};
            ends.push_back(k % 5 == 0 ? Point{near(random), near(random)} : at);
            ends.push_back(to);
            at = to;
        }
        const int width = 1 + 2 * (i % 3);
        const DrawMode mode = i % 4 == 3 ? DrawMode::Invert : DrawMode::Copy;
        Image one(64, 48, Colour::rgb(9, 8, 7)), batched(64, 48, Colour::rgb(9, 8, 7));
        for (Image* image : {&one, &batched}) {
            ImagePainter p(*image);
            if (i % 2)
                p.clip(Rect{3, 2, 57, 45});
            p.setMode(mode);
            p.setPen(Colour::rgb(200, 30, 60), width);
            if (image == &batched) {
                // In invert mode a pixel crossed by two lines must flip twice, so lines() cannot
                // simply set the union of their pixels.
                p.lines(ends);
                continue;
            }
            for (std::size_t k = 0; k + 1 < ends.size(); k += 2) {
                p.moveTo(ends[k].x, ends[k].y);
                p.lineTo(ends[k + 1].x, ends[k + 1].y);
            }
        }
        ASSERT_EQ(one, batched) << "case " << i << ", width " << width;
    }
}

TEST(ImagePainter, StraightLinesSetTheWalkedPixels)
{
    // Rows and columns both ways, inside, across the clip and the image's edges, far out.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> near(-10, 50), far(-30000, 30000);
    for (int i = 0; i < 2000; ++i) {
        const Point a{near(random), near(random)};
        const int to = i % 4 == 3 ? far(random) : near(random);
        // Odd i keeps the column, even i the row. If the drawn value equals the start's own
        // coordinate, the walk is empty and nothing may be set.
        const Point b = i % 2 ? Point{a.x, to} : Point{to, a.y};
        Image drawn(40, 30, Colour::rgb(255, 255, 255)), expected = drawn;
        ImagePainter p(drawn);
        p.clip(Rect{1, 2, 38, 27});
        p.setPen(Colour::rgb(0, 0, 0));
        p.moveTo(a.x, a.y);
        p.lineTo(b.x, b.y);
        for (const Point q : WalkedLine(a, b))
            if (Rect{1, 2, 38, 27}.contains(q))
                expected.setPixel(q.x, q.y, Colour::rgb(0, 0, 0));
        ASSERT_EQ(drawn, expected) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    }
}

// Polygons hanging from a line down to a horizontal bottom, outlined in their fill colour, as the
// karaoke views draw areas: the same pixels as Qt's, one after another in several colours, with and
// without a clip, reaching beyond every edge of the image and with the bottom above the line.
TEST(ImagePainter, HangingPolygonsSetTheSamePixelsAsQt)
{
    std::mt19937 random(13);
    std::uniform_int_distribution<int> x(-4, 70), step(1, 30), y(-8, 60), bottom(30, 90), colour(0, 255);
    for (int i = 0; i < 1500; ++i) {
        Image drawn(64, 48, Colour::rgb(9, 8, 7)), expected = drawn;
        QImage reference = qt::wrap(expected);
        QPainter q(&reference);
        q.setRenderHint(QPainter::Antialiasing, false);
        const Rect clip{3, 2, 57, 45};
        // QRegion takes a width and a height where Rect takes right and bottom edges: 57 - 3 = 54
        // and 45 - 2 = 43.
        if (i % 2)
            q.setClipRegion(QRegion(3, 2, 54, 43));
        ImagePainter p(drawn);
        if (i % 2)
            p.clip(clip);
        // 48 is the image's height, so every third case ends just below the last row; the other
        // bottoms, 30 to 90, can lie above a line reaching down to 60.
        const int base = i % 3 == 0 ? 48 : bottom(random);
        for (int k = 0; k < 8; ++k) {
            const Point a{x(random), y(random)};
            // Even k divides the step by 10, giving slivers 0 to 3 columns wide, where the outline
            // makes up much or all of the shape.
            const Point b{a.x + step(random) / (k % 2 ? 1 : 10), y(random)};
            const std::vector<Point> quad = {a, b, {b.x, base}, {a.x, base}};
            const Colour c = Colour::rgb(colour(random), colour(random), 200);
            p.setPen(c);
            p.polygon(quad, c);
            q.setPen(QPen(qt::toQ(c), 1));
            q.setBrush(qt::toQ(c));
            q.drawPolygon(QPolygon({QPoint(a.x, a.y), QPoint(b.x, b.y), QPoint(b.x, base), QPoint(a.x, base)}),
                          Qt::OddEvenFill);
        }
        q.end();
        ASSERT_EQ(drawn, expected) << "case " << i;
    }
}

TEST(MenuModel, StatesByIdAndFirstAcceleratorWins)
{
    MenuModel m(1, {MenuItem::submenu("&File", {MenuItem::command(10, "Open"), MenuItem::line()})});
    EXPECT_EQ(m.state(10), 0u);
    m.check(10, true);
    m.enable(10, false);
    // The two flags are separate bits and combine; an unknown id gives kAbsent instead of 0, which
    // already means enabled and unchecked.
    EXPECT_EQ(m.state(10), MenuModel::kGreyed | MenuModel::kChecked);
    EXPECT_EQ(m.state(99), MenuModel::kAbsent);
    // Both ids share Ctrl+S: find() returns the earlier entry, 57603, while textFor() searches by
    // id and still names the key of 113.
    AcceleratorTable t({{'S', kModControl, 57603}, {'S', kModControl, 113}});
    EXPECT_EQ(t.find('S', kModControl), 57603);
    EXPECT_EQ(t.find('S', kModNone), 0);
    EXPECT_EQ(t.textFor(113), "Ctrl+S");
}

TEST(Filter, ReadsTheLegacyForm)
{
    // Fields alternate between a description and its patterns, split at "|", and the patterns are
    // split again at ";". The closing "||" adds no empty filter, so four fields make two.
    const auto f = Filter::fromLegacy("Sound files (*.snd;*.wav)|*.snd;*.wav|All files (*.*)|*.*||");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "Sound files (*.snd;*.wav)");
    EXPECT_EQ(f[0].patterns, (std::vector<std::string>{"*.snd", "*.wav"}));
    EXPECT_EQ(f[1].patterns, std::vector<std::string>{"*.*"});
}

TEST(Timer, ManualTimersFireByTheClock)
{
    ui::Harness h;
    int fired = 0;
    Timer once, repeat;
    once.start(4000, [&] { fired += 1; }, true);
    repeat.start(1000, [&] { fired += 100; });
    h.advance(999);
    EXPECT_EQ(fired, 0);
    h.advance(1);
    EXPECT_EQ(fired, 100);
    h.advance(3000);
    // The clock now stands at 4000: repeat has fired at 1000, 2000, 3000 and 4000 for 400, once at
    // 4000 for 1.
    EXPECT_EQ(fired, 401);
    EXPECT_FALSE(once.isActive());
    repeat.stop();
    h.advance(5000);
    EXPECT_EQ(fired, 401);
}

TEST(Settings, KeepsFourRecentFilesNewestFirst)
{
    ui::Harness h;
    // Adding b.wav again moves it to the front: b, d, c, a. Then e.snd makes five names, and
    // a.wav, the oldest, falls off.
    for (const char* f : {"a.wav", "b.wav", "c.sms", "d.wav", "b.wav", "e.snd"})
        Settings::addRecentFile(f);
    EXPECT_EQ(Settings::recentFiles(), (std::vector<std::string>{"e.snd", "b.wav", "d.wav", "c.sms"}));
    Settings::setValue("RecentDirectory", "SoundFile", "/home/me/sounds");
    EXPECT_EQ(Settings::value("RecentDirectory", "SoundFile"), "/home/me/sounds");
}

TEST(ImageBook, AnIdWithoutAPictureGivesAGreyImageOfItsSize)
{
    // A registered size is enough for get() to build a placeholder; 9343 has no size either and
    // yields a null image.
    ImageBook::registerSize(9342, 52, 31);
    const Image im = ImageBook::get(9342);
    EXPECT_EQ(im.width(), 52);
    EXPECT_EQ(im.height(), 31);
    EXPECT_EQ(im.pixel(10, 10), ImageBook::kStandInGrey);
    EXPECT_TRUE(ImageBook::get(9343).isNull());
}

TEST(Harness, SoundGoesToTheRecordingNullDevice)
{
    ui::Harness h;
    std::unique_ptr<SoundOut> out = SoundOut::create();
    ASSERT_TRUE(out->open(22050));
    const std::int16_t block[3] = {1, -2, 3};
    SoundOut::BlockId id = out->queue(block, 3);
    // The timeout is 0, so the block must already count as done when queue() returns.
    EXPECT_TRUE(out->waitDone(id, 0));
    out->close();
    EXPECT_EQ(h.sound().rate(), 22050);
    EXPECT_EQ(h.sound().stream(), (std::vector<std::int16_t>{1, -2, 3}));
}
