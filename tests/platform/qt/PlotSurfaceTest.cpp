// The custom-drawn window: its line writer and invert mode, client painters from other
// threads, posted messages and their dropping, coalesced moves, the border strip, scroll bars.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

#include "platform/Thread.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/ScreenImage.h"

using namespace platform;
namespace ui = platform::testing;

namespace {

constexpr Colour kWhite = Colour::rgb(255, 255, 255);
constexpr Colour kBlack = Colour::rgb(0, 0, 0);

// Counts the pixels that are not white, whatever their colour, so inverted and red pixels count
// too.
int CountDark(const Image& im)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            n += im.pixel(x, y) != kWhite;
    return n;
}

// Notes what each callback receives for the tests to compare. It has no lock: the callbacks run on
// the GUI thread, and the tests join their workers before reading.
struct Recorder : SurfaceClient {
    void onPaint(Painter&, const Rect& update) override
    {
        paintThreads.push_back(std::this_thread::get_id());
        paintedArea = update;
    }
    void onMouseDown(const MouseEvent& e) override { log.push_back("down " + std::to_string(e.client.x)); }
    void onMouseMove(const MouseEvent& e) override { log.push_back("move " + std::to_string(e.client.x)); }
    void onBorderMove(Point) override { log.push_back("border move"); }
    void onBorderDown(Point) override { log.push_back("border down"); }
    void onMessage(const PostedMessage& m) override
    {
        messages.push_back(m);
        // The message is stored before the hook runs, so onFirst is called inside the first
        // delivery, while later messages still wait in the queue.
        if (onFirst && messages.size() == 1)
            dropped = onFirst();
    }
    std::vector<std::string> log;
    std::vector<PostedMessage> messages;
    std::function<std::vector<PostedMessage>()> onFirst;
    std::vector<PostedMessage> dropped;
    std::vector<std::thread::id> paintThreads;
    Rect paintedArea;
};

// Gives each test a shown surface of 105 by 65 and pumps the events of showing it beforehand.
struct SurfaceFixture : ::testing::Test {
    SurfaceFixture()
    {
        surface.setGeometry(Rect{0, 0, 105, 65});
        surface.show();
        h.pump();
    }
    // Declaration order matters: surface is built from h and client, and being last it is
    // destroyed before them.
    ui::Harness h;
    Recorder client;
    PlotSurface surface{&h.host(), &client};
};

} // namespace

// Each case: a chain of points drawn once in invert mode on white; the number of pixels it
// changes. The start of each segment is set, its end is not, so each joint is set once.
TEST(LineWriter, ChainsSetEachJointOnceAndEqualEndsDrawNothing)
{
    ui::Harness h;
    struct Case {
        std::vector<Point> chain;
        int pixels;
    };
    const Case cases[] = {
        {{{1, 1}, {6, 1}}, 5},          // horizontal: start in, end out
        {{{1, 1}, {1, 6}}, 5},          // vertical, downwards
        {{{1, 6}, {1, 1}}, 5},          // vertical, upwards: still the start in
        {{{1, 1}, {6, 1}, {6, 6}}, 10}, // the joint at (6, 1) flipped once, not twice
        {{{1, 1}, {6, 6}, {1, 1}}, 2},  // there and back: only the two ends stay flipped
        {{{3, 3}, {3, 3}}, 0},          // equal ends
        {{{0, 0}, {7, 3}}, 7},          // a slope: one pixel per column
    };
    for (const Case& c : cases) {
        Image im(10, 10, kWhite);
        ImagePainter p(im);
        // Inverting makes a second visit visible, as it turns the pixel white again. There and
        // back, the way out flips (1, 1) to (5, 5) and the way back (6, 6) to (2, 2); the four
        // shared pixels cancel and 2 remain.
        p.setMode(DrawMode::Invert);
        p.setPen(Colour::rgb(255, 0, 0)); // invert ignores the pen colour
        p.polyline(c.chain);
        EXPECT_EQ(CountDark(im), c.pixels) << c.chain[0].x << "," << c.chain[0].y << " -> " << c.chain.back().x;
    }
}

TEST(LineWriter, InvertTwiceAndTheDragFrameTwiceRestoreTheImage)
{
    ui::Harness h;
    Image im(20, 12, Colour::rgb(10, 200, 30));
    im.setPixel(5, 5, Colour::rgb(1, 2, 3));
    const Image before = im;
    ImagePainter p(im);
    p.setMode(DrawMode::Invert);
    p.moveTo(5, 11);
    p.lineTo(5, 0);
    EXPECT_EQ(im.pixel(5, 5), Colour::rgb(254, 253, 252));
    p.moveTo(5, 11);
    p.lineTo(5, 0);
    EXPECT_EQ(im, before);
    p.setMode(DrawMode::Copy);
    // The frame inverts although the mode is Copy. (3, 2) lies on the top edge with an odd sum and
    // changes, (4, 2) has an even one, and (6, 6) is inside the frame.
    p.invertDragFrame(Rect{2, 2, 12, 9});
    // Dotted: only frame pixels with x + y odd change.
    EXPECT_EQ(im.pixel(3, 2), Colour::rgb(245, 55, 225));
    EXPECT_EQ(im.pixel(4, 2), before.pixel(4, 2));
    EXPECT_EQ(im.pixel(6, 6), before.pixel(6, 6));
    p.invertDragFrame(Rect{2, 2, 12, 9});
    EXPECT_EQ(im, before);
}

TEST(LineWriter, ClipExcludingLeavesTheExcludedRectangle)
{
    ui::Harness h;
    Image im(10, 10, kWhite);
    ImagePainter p(im);
    // Drawing is confined to the first rectangle minus the second, a 3 by 3 hole, so 100 - 9
    // pixels change. The line along row 3 is broken by the hole, yet touched() reports the whole
    // bounding rectangle.
    p.clipExcluding(Rect{0, 0, 10, 10}, Rect{2, 2, 5, 5});
    p.fillRect(Rect{0, 0, 10, 10}, kBlack);
    p.setPen(Colour::rgb(255, 0, 0));
    p.moveTo(0, 3);
    p.lineTo(10, 3);
    EXPECT_EQ(im.pixel(3, 3), kWhite);
    EXPECT_EQ(im.pixel(1, 3), Colour::rgb(255, 0, 0));
    EXPECT_EQ(CountDark(im), 100 - 9);
    EXPECT_EQ(p.touched(), (Rect{0, 0, 10, 10}));
}

TEST_F(SurfaceFixture, ClientPaintersOfAWorkerArePresentedOnceThroughTheQueue)
{
    EXPECT_EQ(surface.clientRect(), (Rect{0, 0, 105, 65}));
    const int shownBefore = surface.presentCount();
    Thread worker([this] {
        for (int i = 0; i < 3; ++i) {
            // Each pass builds and destroys its own painter, yet the three updates end in a single
            // present. They cover columns 0 to 4, 10 to 14 and 20 to 24, hence the probes at 22
            // and 2.
            ClientPainter p(surface);
            p.fillRect(Rect{10 * i, 5, 10 * i + 5, 10}, Colour::rgb(0, 0, 255));
        }
    });
    worker.join();
    EXPECT_EQ(surface.presentCount(), shownBefore); // nothing reaches the screen off the GUI thread
    h.pump();
    EXPECT_EQ(surface.presentCount(), shownBefore + 1);
    const Image shown = surface.grab();
    EXPECT_EQ(shown.pixel(22, 7), Colour::rgb(0, 0, 255));
    EXPECT_EQ(surface.snapshot().pixel(2, 7), Colour::rgb(0, 0, 255));
}

// A deferred presentNow() leaves the change off the screen until the window is next painted, by the
// event loop or a repaint of the window holding it; not deferred, presentNow() shows it at once.
TEST_F(SurfaceFixture, DeferredPresentsReachTheScreenWithTheNextPaintOnly)
{
    const Colour blue = Colour::rgb(0, 0, 255);
    // Writes straight into the surface's image, under its lock; the screen shows nothing of it
    // until a present or a paint follows.
    auto fill = [this, blue](const Rect& r) {
        Lock lock(surface.lock());
        ImagePainter p(surface.image());
        p.fillRect(r, blue);
    };
    auto shown = [this](int x, int y) { return screenImage(h.host()).pixel(x, y); };
    surface.setDeferPresent(true);
    fill(Rect{0, 0, 10, 10});
    surface.presentNow();
    EXPECT_NE(shown(5, 5), blue);
    EXPECT_EQ(surface.snapshot().pixel(5, 5), blue);
    h.pump();
    EXPECT_EQ(shown(5, 5), blue);
    fill(Rect{10, 0, 20, 10});
    surface.presentNow();
    EXPECT_NE(shown(15, 5), blue);
    h.host().repaintNow();
    EXPECT_EQ(shown(15, 5), blue);

    surface.setDeferPresent(false);
    fill(Rect{20, 0, 30, 10});
    surface.presentNow();
    EXPECT_EQ(shown(25, 5), blue);
}

TEST_F(SurfaceFixture, PaintsAskedForByAWorkerRunOnTheGuiThreadOnce)
{
    // The fixture's pump may already have painted, so its entries are removed before counting.
    client.paintThreads.clear();
    Thread worker([this] {
        surface.invalidate(Rect{0, 0, 10, 10});
        // The two areas merge into one paint of their bounding rectangle, {0, 0, 30, 30}, which
        // includes corners that neither call asked for.
        surface.invalidate(Rect{20, 20, 30, 30});
    });
    worker.join();
    EXPECT_TRUE(client.paintThreads.empty());
    h.pump();
    EXPECT_EQ(client.paintThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(client.paintedArea, (Rect{0, 0, 30, 30}));
}

TEST_F(SurfaceFixture, PostedMessagesArriveInOrderAndDroppedOnesNever)
{
    // Runs while the first message is being handled, when 0x8322 and the second 0x8321 still wait.
    // dropQueued() removes by message number and returns what it took; the message in hand is not
    // among them.
    client.onFirst = [this] { return surface.dropQueued(0x8321); };
    Thread worker([this] {
        surface.handle().post(0x8321, 0, 0);
        surface.handle().post(0x8322, 4, 0);
        surface.handle().post(0x8321, 2, 1);
    });
    worker.join();
    h.pump();
    ASSERT_EQ(client.messages.size(), 2u);
    EXPECT_EQ(client.messages[0], (PostedMessage{0x8321, 0, 0}));
    EXPECT_EQ(client.messages[1], (PostedMessage{0x8322, 4, 0}));
    EXPECT_EQ(client.dropped, (std::vector<PostedMessage>{{0x8321, 2, 1}}));
}

TEST(PlotSurface, ACLosedWindowIgnoresPostsThroughItsHandle)
{
    ui::Harness h;
    Recorder client;
    WindowHandle handle;
    {
        PlotSurface surface(&h.host(), &client);
        handle = surface.handle();
        // Accepted while the window is open but not yet delivered; the window closes at the end of
        // this block, before any pump, and the message is gone with it.
        EXPECT_TRUE(postRedraw(handle, 0, 1));
    }
    EXPECT_FALSE(handle.isOpen());
    EXPECT_FALSE(postRedrawAll(handle, 0));
    h.pump();
    EXPECT_TRUE(client.messages.empty());
    EXPECT_FALSE(WindowHandle().post(0x500));
}

TEST_F(SurfaceFixture, MovesCoalesceAndOtherInputFlushesThePendingOne)
{
    ui::moveWithoutPump(surface, Point{10, 10});
    // The newer move replaces the waiting one, so the pump delivers x = 20 and never x = 10.
    ui::moveWithoutPump(surface, Point{20, 10});
    EXPECT_TRUE(surface.inputWaiting());
    EXPECT_TRUE(client.log.empty());
    h.pump();
    EXPECT_FALSE(surface.inputWaiting());
    EXPECT_EQ(client.log, (std::vector<std::string>{"move 20"}));
    client.log.clear();
    ui::moveWithoutPump(surface, Point{30, 10});
    // The press sends the waiting move ahead of itself, so the client sees the pointer at 30
    // before the button goes down at 31.
    ui::press(surface, MouseButton::Left, Point{31, 10});
    EXPECT_EQ(client.log, (std::vector<std::string>{"move 30", "down 31"}));
    EXPECT_EQ(surface.lastMousePoint(), (Point{31, 10}));
}

TEST_F(SurfaceFixture, TheBorderStripIsNotClientArea)
{
    // The strip is taken from the right and bottom: 105 - 5 = 100 and 65 - 5 = 60. So (102, 30)
    // and (30, 62) are border, and (50, 30) is client area.
    surface.setBorder(5);
    EXPECT_EQ(surface.clientRect(), (Rect{0, 0, 100, 60}));
    ui::move(surface, Point{102, 30});
    ui::press(surface, MouseButton::Left, Point{30, 62});
    ui::release(surface, MouseButton::Left, Point{30, 62});
    ui::move(surface, Point{50, 30});
    EXPECT_EQ(client.log, (std::vector<std::string>{"border move", "border down", "move 50"}));
    surface.invalidateAll();
    h.pump();
    EXPECT_EQ(surface.snapshot().width(), 100);
    EXPECT_EQ(surface.grab().pixel(103, 63), Colour::rgb(192, 192, 192));
}

TEST_F(SurfaceFixture, ScrollBarNoticesCarryTheOriginalCodesAndTheThumbWaitsForItsOwner)
{
    ScrollBar bar(&surface, 394, /*vertical=*/false);
    bar.setRange(0, 100);
    bar.setPosition(40);
    std::vector<std::array<int, 3>> notices;
    bar.onScroll = [&](int code, int position, int id) { notices.push_back({code, position, id}); };
    // Posted scrolls wait for the pump. The thumb notice carries the asked position, 70, but the
    // bar stays at 40 until its owner calls setPosition(), so the line notice after it reports 40.
    bar.postScroll(kScrollThumbTrack, 70);
    bar.postScroll(kScrollLineRight);
    h.pump();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], (std::array<int, 3>{kScrollThumbTrack, 70, 394}));
    EXPECT_EQ(notices[1], (std::array<int, 3>{kScrollLineRight, 40, 394}));
    EXPECT_EQ(bar.position(), 40);
    EXPECT_EQ(bar.limit(), 100);
}
