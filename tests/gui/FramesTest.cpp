// Main frame, tip bubble, border drag and stacked frame, driven headless.
#include <gtest/gtest.h>

#include <thread>

#include "FakeLayout.h"
#include "gui/MainFrame.h"
#include "gui/ProgressDlgSink.h"
#include "gui/StackedPlotFrame.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

namespace {

// Drives the frames without a real screen and checks the geometry, pixels, notices and layout
// changes they produce. The fixture shows a main frame over a FakeLayout, whose fields supply the
// frame's answers and collect its requests. Work that is posted or raised from another thread
// takes effect only when the harness is pumped, so several tests assert once before and once after
// the pump. The stacked frame tests build their own harness and frame.
struct FrameFixture : ::testing::Test {
    FrameFixture()
    {
        frame.OnCreate();
        frame.Frame().setGeometry(Rect{0, 0, 600, 400});
        frame.Frame().show();
        h.pump();
    }
    Window& area() { return frame.Frame().workArea(); }
    // ShowTip takes screen coordinates while GetTipRect answers in those of the work area, so
    // tests convert on the way in only.
    Point screenOf(int x, int y) { return area().toScreen(Point{x, y}); }

    // Declaration order matters: the harness is built before the frame and outlives it, and the
    // layout exists before the frame is given its address.
    ui::Harness h;
    FakeLayout layout;
    CMainFrame frame{&layout};
};

int lineHeight()
{
    return measureText(CTipMDIFrame::TipFont(), "a").y;
}

}  // namespace

TEST_F(FrameFixture, StartsWithMenu317AndStatusIndicators)
{
    EXPECT_EQ(frame.Frame().menuTitles(), (std::vector<std::string>{"&File(F)", "Settings", "&Help(H)"}));
    EXPECT_EQ(frame.Frame().statusTexts()[0], "Ready");
    // Asks for less than the frame allows; it must hold itself to at least 400 by 200.
    frame.Frame().setGeometry(Rect{0, 0, 100, 100});
    h.pump();
    EXPECT_GE(frame.Frame().geometry().width(), 400);
    EXPECT_GE(frame.Frame().geometry().height(), 200);
}

TEST_F(FrameFixture, MultiLineTipIsAsWideAsItsWidestLine)
{
    const Point at = screenOf(20, 20);
    // The two characters "/n" break a line in tip text, so this makes three lines.
    frame.ShowTip(at.x, at.y, 1, "a/nbb/nccc");
    const Rect r = frame.GetTipRect();
    // The bubble sits 10 right of and 12 below the point: 20 + 10 = 30 and 20 + 12 = 32.
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 32);
    EXPECT_EQ(r.width(), measureText(CTipMDIFrame::TipFont(), "ccc").x);
    EXPECT_EQ(r.height(), 3 * lineHeight());
    EXPECT_TRUE(frame.IsTipShown());
}

TEST_F(FrameFixture, TipAtTheCornerIsPushedInside)
{
    const Rect client = area().clientRect();
    const Point at = screenOf(client.right - 1, client.bottom - 1);
    frame.ShowTip(at.x, at.y, 1, "corner tip");
    // The usual offset would put the bubble outside the work area, so it is moved back until it
    // ends 15 short of the right edge and 10 short of the bottom.
    EXPECT_EQ(frame.GetTipRect().right, client.right - 15);
    EXPECT_EQ(frame.GetTipRect().bottom, client.bottom - 10);
}

TEST_F(FrameFixture, ColourLinesFillWithTheirColourOnlyWhenTheMarkerIsNotFirst)
{
    const Point at = screenOf(10, 10);
    // The leading space keeps the marker off the first position, so the first line is filled red.
    // The second line begins with the marker and keeps the normal background, 200, 200, 0.
    frame.ShowTip(at.x, at.y, 1, " /c 255 0 0 word/n/c 255 0 0 word");
    h.pump();
    // Pixels as the user sees them: grab the work area with the bubble on it.
    const Image shown = area().grab();
    const Rect r = frame.GetTipRect();
    EXPECT_EQ(shown.pixel(r.left + 1, r.top + 1), Colour::rgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(r.left + 1, r.top + lineHeight() + 1), Colour::rgb(200, 200, 0));
    // The colour line shows "word" only: black text pixels end well before the measured width.
    int lastBlack = -1;
    // Columns are the outer loop, so lastBlack ends as the rightmost column holding a black pixel.
    // It stays -1 if no text was painted, and the check after the loop then fails.
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.top + lineHeight(); ++y)
            if (shown.pixel(x, y) == Colour::rgb(0, 0, 0))
                lastBlack = x;
    EXPECT_GT(lastBlack, r.left);
    EXPECT_LE(lastBlack - r.left, measureText(CTipMDIFrame::TipFont(), "word").x);
}

TEST_F(FrameFixture, EmptyShowKeepsTheBubbleAndHideRemovesIt)
{
    const Point at = screenOf(10, 10);
    frame.ShowTip(at.x, at.y, 1, "x");
    frame.ShowTip(at.x, at.y, 1, "");
    h.pump();
    EXPECT_TRUE(frame.IsTipShown());
    EXPECT_EQ(*frame.GetTipText(), "");
    frame.HideTip();
    h.pump();
    EXPECT_FALSE(frame.IsTipShown());
}

TEST_F(FrameFixture, TipFromAWorkerAppearsThroughTheEventQueue)
{
    const Point at = screenOf(10, 10);
    std::thread worker([&] { frame.ShowTip(at.x, at.y, 1, "from a worker"); });
    worker.join();
    // The text is stored by the time ShowTip returns on the worker; only the showing waits for the
    // pump.
    EXPECT_EQ(*frame.GetTipText(), "from a worker");
    EXPECT_FALSE(frame.IsTipShown());  // nothing painted off the GUI thread
    h.pump();
    EXPECT_TRUE(frame.IsTipShown());
}

// A tip raised from a worker for a frame that is destroyed before the call reaches the GUI
// thread: the queued call is dropped (under AddressSanitizer a late one reads freed memory).
// The progress sink's queued reports are dropped with it the same way.
TEST(TipFromAWorker, ACallQueuedForAFrameThatIsDestroyedIsDropped)
{
    ui::Harness h;
    auto popup = std::make_unique<CStackedPlotFrame>(&h.host());
    popup->Frame().setGeometry(Rect{0, 0, 300, 200});
    popup->Frame().show();
    auto sink = std::make_unique<ProgressDlgSink>();
    h.pump();
    std::thread worker([&] {
        popup->ShowTip(20, 20, 1, "from a worker");
        sink->step(10, "from a worker", 0);
    });
    worker.join();
    // Both objects go while their calls are still queued. A pump between the join and these resets
    // would deliver the calls to live objects, and the test would no longer cover the drop.
    popup.reset();
    sink.reset();
    h.pump();
    // A frame that stays shows its tip.
    CStackedPlotFrame kept(&h.host());
    kept.Frame().setGeometry(Rect{0, 0, 300, 200});
    kept.Frame().show();
    h.pump();
    const Point at = kept.Frame().toScreen(Point{20, 20});
    std::thread second([&] { kept.ShowTip(at.x, at.y, 1, "kept"); });
    second.join();
    h.pump();
    EXPECT_TRUE(kept.IsTipShown());
}

TEST_F(FrameFixture, BorderDragScalesTheWeightClamped)
{
    struct Case {
        int dx;
        float factor;
    };
    // The first case gains 0.5 over 100 pixels. At that rate 300 would give 2.5 and -150 would
    // give 0.25, so the other two cases land on the limits, 2.0 and 0.5.
    for (Case c : {Case{100, 1.5f}, Case{300, 2.0f}, Case{-150, 0.5f}}) {
        // Set back for each case, since a drag scales the weight it finds. FakeLayout places kind
        // 0 in this cell.
        layout.weights[0][8][1].WidthWeight = 1.0f;
        frame.BeginBorderDrag(500, 100, /*horizontal=*/1, /*kind=*/0, &layout);
        EXPECT_EQ(frame.Frame().cursorShape(), kCursorSizeWidth);
        frame.OnBorderDrag(Point{500 + c.dx, 100});
        EXPECT_FLOAT_EQ(layout.weights[0][8][1].WidthWeight, c.factor) << c.dx;
        frame.EndBorderDrag();
        EXPECT_EQ(frame.GetDraggedKind(), 255);
    }
    // Height drag in layout 0 scales the row's first cell.
    layout.weights[0][8][0].HeightWeight = 1.0f;
    frame.BeginBorderDrag(0, 0, /*horizontal=*/0, 0, &layout);
    frame.OnBorderDrag(Point{0, 100});
    EXPECT_FLOAT_EQ(layout.weights[0][8][0].HeightWeight, 1.5f);
    // Both tiling calls of FakeLayout raise this counter, so it shows only that the drags caused
    // some tiling.
    EXPECT_GT(layout.tiles, 0);
}

TEST_F(FrameFixture, ClosingTheFrameClosesEveryWorkspaceFirst)
{
    layout.count = 3;
    frame.Frame().close();
    h.pump();
    // Each close lowers the count the fake reports, so three closes bring it to zero.
    EXPECT_EQ(layout.closes, 3);
    EXPECT_TRUE(frame.IsDestroyed());
}

TEST_F(FrameFixture, MouseFilterDropsOlderMovesOfTheFilteredView)
{
    // Only the address matters: the filter compares views as untyped pointers, so any object can
    // stand for one.
    int view = 0;
    layout.view = &view;
    layout.time = 100;
    EXPECT_FALSE(frame.PreTranslateMouseMove(&view, 50));
    layout.on = true;
    EXPECT_TRUE(frame.PreTranslateMouseMove(&view, 50));
    // A move with the same time as the filter passes; only strictly older ones are dropped.
    EXPECT_FALSE(frame.PreTranslateMouseMove(&view, 100));
    // Just as old, but for another view, so it is let through.
    EXPECT_FALSE(frame.PreTranslateMouseMove(&layout, 50));
}

namespace {
struct RecordedChild : CStackedChild {
    explicit RecordedChild(std::vector<Rect>* out) : out(out) {}
    void MoveWindow(const Rect& r, bool) override { out->push_back(r); }
    std::vector<Rect>* out;
};
}  // namespace

TEST(StackedPlotFrame, ThreeChildrenIn301PixelsAndCloseBoxHidesAndNotifies)
{
    ui::Harness h;
    CStackedPlotFrame frame(nullptr);
    std::vector<Rect> placed;
    for (int i = 0; i < 3; ++i)
        frame.m_Children.push_back(std::make_unique<RecordedChild>(&placed));
    frame.Frame().setGeometry(Rect{0, 0, 200, 301});
    h.pump();
    // Forgets placements made while the frame was being sized, so that only the explicit layout
    // below is counted.
    placed.clear();
    frame.LayoutChildren();
    ASSERT_EQ(placed.size(), 3u);
    // Each child starts one pixel past the bottom of the one above. The spans are 0 to 100, 101 to
    // 200 and 201 to 300, so the last ends one short of the height of 301, as the right edge does
    // of the width of 200.
    EXPECT_EQ(placed[0], (Rect{0, 0, 199, 100}));
    EXPECT_EQ(placed[1], (Rect{0, 101, 199, 200}));
    EXPECT_EQ(placed[2], (Rect{0, 201, 199, 300}));

    std::vector<unsigned> notices;
    frame.m_NotifyWindow = [&](unsigned m, int, int) { notices.push_back(m); };
    frame.Frame().show();
    frame.Frame().requestClose();
    EXPECT_TRUE(notices.empty());  // posted, not sent
    h.pump();
    EXPECT_EQ(notices, std::vector<unsigned>{0x500});
    EXPECT_TRUE(frame.m_Children.empty());
    // The close box only hides the frame and drops its children; the frame object stays usable, as
    // these calls on it rely on.
    EXPECT_FALSE(frame.Frame().isVisible());
}
