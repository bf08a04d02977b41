// Presses, releases and the mouse modes of a plot window, driven by synthetic mouse events:
// the zoom boxes, the drag zoom, the rubber band, panning, the cursor drag, the selection with
// its autoscroll, and presses that find nothing under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "InteractionFixture.h"
#include "platform/qt/ImagePainter.h"

using platform::Point;
using platform::Rect;
namespace ui = platform::testing;

namespace {

struct PressFixture : InteractionFixture {
    // Pane 0 at zoom z and offset o, everything else idle.
    void Reset(double xZoom = 4.0, double xOffset = 0.25, double yZoom = 4.0, double yOffset = 0.25)
    {
        pane(0).XZoom = xZoom;
        pane(0).XOffset = xOffset;
        pane(0).YZoom = yZoom;
        pane(0).YOffset = yOffset;
        wnd->m_MouseMode = CChildWnd::kMouseNone;
        wnd->m_SelectedPane = 0;
        surface().release();
    }
    Point XBox(int d) { return Point{wnd->m_XZoomBoxRect.left + d, wnd->m_XZoomBoxRect.top + 5}; }
    Point YBox(int d) { return Point{wnd->m_YZoomBoxRect.left + 5, wnd->m_YZoomBoxRect.top + d}; }
};

} // namespace

TEST_F(PressFixture, ZoomBoxPressesActByTheDistanceFromTheBoxEdge)
{
    enum Action { In, Out, Rect, Drag };
    struct Case {
        bool x;
        int d;
        Action action;
    };
    const Case cases[] = {{true, 11, In},   {true, 12, Out}, {true, 22, Out},  {true, 23, Rect}, {true, 36, Rect},
                          {true, 37, Drag}, {false, 10, In}, {false, 11, Out}, {false, 20, Out}, {false, 21, Drag}};
    for (const Case& c : cases) {
        Reset();
        ui::press(surface(), kLeft, c.x ? XBox(c.d) : YBox(c.d));
        const double zoom = c.x ? pane(0).XZoom : pane(0).YZoom;
        const int mode = wnd->m_MouseMode;
        switch (c.action) {
        case In:
            EXPECT_DOUBLE_EQ(zoom, 8.0) << c.x << " " << c.d;
            EXPECT_EQ(mode, CChildWnd::kMouseNone);
            break;
        case Out:
            EXPECT_DOUBLE_EQ(zoom, 2.0) << c.x << " " << c.d;
            EXPECT_EQ(mode, CChildWnd::kMouseNone);
            break;
        case Rect:
            EXPECT_EQ(mode, CChildWnd::kMouseZoomRect) << c.d;
            EXPECT_EQ(surface().cursorShape(), 333);
            EXPECT_TRUE(surface().hasCapture());
            break;
        case Drag:
            EXPECT_EQ(mode, c.x ? CChildWnd::kMouseXZoomDrag : CChildWnd::kMouseYZoomDrag) << c.x << " " << c.d;
            EXPECT_DOUBLE_EQ(c.x ? wnd->m_ZoomAtDragStartX : wnd->m_ZoomAtDragStartY, 4.0);
            EXPECT_TRUE(surface().hasCapture());
            break;
        }
        ui::release(surface(), kLeft, c.x ? XBox(c.d) : YBox(c.d));
        ui::press(surface(), kRight, Point{200, InsideY()});
        ui::release(surface(), kRight, Point{200, InsideY()});
        EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    }
}

TEST_F(PressFixture, ZoomingInCentresOnTheTimeCursorAndStopsAtAMillion)
{
    Reset(1.0, 0.0);
    wnd->SetTimeCursor(0.8, false, 0);
    ui::press(surface(), kLeft, XBox(5));
    EXPECT_DOUBLE_EQ(pane(0).XZoom, 2.0);
    // The window 0.5 .. 1 around the cursor's 0.8, held inside the data.
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 0.5);
    const int w = pane(0).PlotRect.width();
    EXPECT_EQ(wnd->m_pHScrollBar->limit(), std::min(30000, w));
    // A cursor on the far right pixel is not inside: the centre stays.
    Reset(1.0, 0.0);
    wnd->SetTimeCursor(pane(0).XTo, false, 0);
    ASSERT_EQ(pane(0).TimeCursorPixel, w);
    ui::press(surface(), kLeft, XBox(5));
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 0.25);
    // At the limit only the scroll bar is set again.
    Reset(1000000.0, 0.1);
    ui::press(surface(), kLeft, XBox(5));
    EXPECT_EQ(pane(0).XZoom, 1000000.0);
    EXPECT_EQ(wnd->m_pHScrollBar->limit(), 30000);
    // Zooming out at 1 keeps 1 and offset 0.
    Reset(1.0, 0.0);
    ui::press(surface(), kLeft, XBox(15));
    EXPECT_EQ(pane(0).XZoom, 1.0);
    EXPECT_EQ(pane(0).XOffset, 0.0);
    // The press redrew the panes.
    EXPECT_FALSE(wnd->Draws().empty());
}

TEST_F(PressFixture, DragZoomMovesInWholeStepsOf108WithADeadZone)
{
    struct Case {
        int d;
        double factor;
    };
    const Case cases[] = {{44, 1.08}, {45, 1.0}, {46, 1.0}, {47, 1.0}, {48, 1.0}, {49, 1.0 / 1.08}};
    for (const Case& c : cases) {
        Reset(2.0, 0.1);
        ui::press(surface(), kLeft, XBox(40));
        ASSERT_EQ(wnd->m_MouseMode, CChildWnd::kMouseXZoomDrag);
        ui::move(surface(), XBox(c.d), 0, kLeft);
        EXPECT_NEAR(pane(0).XZoom, 2.0 * c.factor, 1e-12) << c.d;
        // While dragging the main frame drops stale moves of this window.
        EXPECT_TRUE(manager.filterOn);
        EXPECT_EQ(manager.filterView, wnd.get());
        ui::release(surface(), kLeft, XBox(c.d));
        EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
        EXPECT_FALSE(manager.filterOn);
    }
    // The y drag: 31 pixels into the box is the rest position.
    Reset();
    ui::press(surface(), kLeft, YBox(25));
    ui::move(surface(), YBox(27), 0, kLeft);
    EXPECT_NEAR(pane(0).YZoom, 4.0 * std::pow(1.08, 3), 1e-9);
}

TEST_F(PressFixture, RubberBandZoomsToItsRectangleAndIgnoresADegenerateOne)
{
    Reset(1.0, 0.0, 1.0, 0.0);
    h.pump();
    const Rect plot = pane(0).PlotRect;
    ui::press(surface(), kLeft, XBox(30));
    ASSERT_EQ(wnd->m_MouseMode, CChildWnd::kMouseZoomRect);
    const platform::Image before = surface().snapshot();
    ui::press(surface(), kLeft, Point{plot.left + 50, plot.top + 20});
    EXPECT_EQ(wnd->m_ZoomRectAnchored, 1);
    // Moving the pointer draws the dotted frame; moving on erases the old one.
    ui::move(surface(), Point{plot.left + 150, plot.top + 60}, 0, kLeft);
    ui::move(surface(), Point{plot.left + 100, plot.top + 50});
    platform::Image shown = surface().snapshot();
    int changed = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!(shown.pixel(x, y) == before.pixel(x, y))) {
                ++changed;
                // Only the frame of the current rectangle differs.
                const bool onFrame =
                    x == plot.left + 50 || x == plot.left + 99 || y == plot.top + 20 || y == plot.top + 49;
                EXPECT_TRUE(onFrame) << x << ", " << y;
            }
    EXPECT_GT(changed, 0);
    // Releases leave the rubber band waiting for its finishing press.
    ui::release(surface(), kLeft, Point{plot.left + 100, plot.top + 50});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseZoomRect);
    ui::press(surface(), kLeft, Point{plot.left + 100, plot.top + 50});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    EXPECT_FALSE(surface().hasCapture());
    EXPECT_NEAR(pane(0).XZoom, plot.width() / 50.0, 1e-9);
    EXPECT_NEAR(pane(0).XOffset, 50.0 / plot.width(), 1e-9);
    EXPECT_NEAR(pane(0).YZoom, plot.height() / 30.0, 1e-9);
    EXPECT_NEAR(pane(0).YOffset, 20.0 / plot.height(), 1e-9);

    // A rectangle without width changes nothing and leaves no frame behind.
    Reset(1.0, 0.0, 1.0, 0.0);
    wnd->RedrawAll();
    h.pump();
    const platform::Image clean = surface().snapshot();
    ui::press(surface(), kLeft, XBox(30));
    ui::press(surface(), kLeft, Point{plot.left + 50, plot.top + 20});
    ui::move(surface(), Point{plot.left + 50, plot.top + 60});
    ui::press(surface(), kLeft, Point{plot.left + 50, plot.top + 60});
    EXPECT_EQ(pane(0).XZoom, 1.0);
    EXPECT_EQ(pane(0).YZoom, 1.0);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    EXPECT_TRUE(surface().snapshot() == clean);
    // Nor does a finishing press without any move.
    ui::press(surface(), kLeft, XBox(30));
    ui::press(surface(), kLeft, Point{plot.left + 80, plot.top + 20});
    ui::press(surface(), kLeft, Point{plot.left + 80, plot.top + 20});
    EXPECT_EQ(pane(0).XZoom, 1.0);
}

TEST_F(PressFixture, UnzoomBoxResetsEveryPane)
{
    Reset();
    pane(2).YZoom = 3.0;
    ui::press(surface(), kLeft, Point{wnd->m_UnzoomBoxRect.left + 3, wnd->m_UnzoomBoxRect.top + 3});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pane(i).XZoom, 1.0);
        EXPECT_EQ(pane(i).YZoom, 1.0);
        EXPECT_EQ(pane(i).XOffset, 0.0);
    }
    EXPECT_EQ(wnd->m_pHScrollBar->limit(), 0);
}

TEST_F(PressFixture, PlayStripButtonsByTheirWidths)
{
    struct PlayWnd : CThreePaneWnd {
        int OnPlayButton(int request) override
        {
            pressed.push_back(request);
            return 0;
        }
        std::vector<int> pressed;
    } play;
    play.Create(&h.host());
    play.MoveWindow(Rect{0, 0, 405, 305}, false);
    play.ShowWindow(true);
    h.pump();
    const Rect strip = play.m_PlayStripRect;
    ui::press(*play.Surface(), kLeft, Point{strip.left + 3, strip.top + 3});
    ui::press(*play.Surface(), kLeft, Point{strip.left + 16, strip.top + 3});
    EXPECT_EQ(play.pressed, (std::vector<int>{0, 1}));
}

TEST_F(PressFixture, RightDragPansAZoomedPaneAndRedrawsEveryPane)
{
    Reset(4.0, 0.25, 1.0, 0.0);
    const int w = pane(0).PlotRect.width();
    ui::press(surface(), kRight, Point{200, InsideY()});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMousePan);
    EXPECT_EQ(surface().cursorShape(), 331);
    wnd->ClearDraws();
    ui::move(surface(), Point{180, InsideY()}, 0, kRight);
    EXPECT_NEAR(pane(0).XOffset, 0.25 + 20.0 / 4.0 / w, 1e-12);
    EXPECT_EQ(pane(0).YOffset, 0.0); // not zoomed: not panned
    EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
    ui::release(surface(), kRight, Point{180, InsideY()});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    EXPECT_FALSE(surface().hasCapture());
}

TEST_F(PressFixture, PressingInAPaneMovesTheCursorsAndTheirLinks)
{
    Reset(1.0, 0.0, 1.0, 0.0);
    const Rect plot = pane(1).PlotRect;
    ui::press(surface(), kLeft, Point{plot.left + 100, plot.top + 20});
    EXPECT_EQ(wnd->m_SelectedPane, 1);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseCursorDrag);
    EXPECT_EQ(pane(1).TimeCursorPixel, 100);
    EXPECT_NEAR(pane(1).TimeCursorValue, 100.0 / plot.width(), 1e-12);
    EXPECT_EQ(pane(1).ValueCursorPixel, 20);
    // Linked: the time, then the value, each in cursor group 0 and value group 0.
    ASSERT_EQ(manager.cursorCalls.size(), 2u);
    EXPECT_NEAR(manager.cursorCalls[0].value, pane(1).TimeCursorValue, 1e-12);
    EXPECT_EQ(manager.valueCalls[0].group, 0);
    EXPECT_TRUE(pane(1).TimeCursorShown);
    // The drag follows the pointer with the readout tip.
    ui::move(surface(), Point{plot.left + 120, plot.top + 20}, 0, kLeft);
    EXPECT_EQ(pane(1).TimeCursorPixel, 120);
    std::string readout;
    wnd->FormatCursorText(wnd->XPixelToValue(120, 1), wnd->YPixelToValue(20, 1), 1, &readout);
    EXPECT_EQ(Tip(), readout);
    // The cursor is an inverted column: where the pane is white it is black.
    EXPECT_EQ(PixelAt(plot.left + 120, plot.top + 40), platform::Colour::rgb(0, 0, 0));
    ui::release(surface(), kLeft, Point{plot.left + 120, plot.top + 20});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
}

TEST_F(PressFixture, ShiftDragSelectsAndAReleaseAtTheStartLeavesNoSelection)
{
    Reset(1.0, 0.0, 1.0, 0.0);
    const Rect plot = pane(0).PlotRect;
    const int y = InsideY();
    ui::press(surface(), kLeft, Point{plot.left + 100, y}, platform::kModShift);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseSelection);
    EXPECT_EQ(wnd->GetDrawMode(), CChildWnd::kDrawSelection);
    ui::move(surface(), Point{plot.left + 60, y + 10}, platform::kModShift, kLeft);
    EXPECT_NEAR(wnd->m_SelXStart, TimeAt(plot.left + 60), 1e-12);
    EXPECT_NEAR(wnd->m_SelXEnd, TimeAt(plot.left + 100), 1e-12);
    ui::release(surface(), kLeft, Point{plot.left + 200, y});
    EXPECT_TRUE(wnd->m_SelectionPresent);
    EXPECT_NEAR(wnd->m_SelXEnd, TimeAt(plot.left + 200), 1e-12);
    EXPECT_EQ(wnd->GetDrawMode(), CChildWnd::kDrawFull);
    // A press on an edge of the selection drags that edge.
    ui::press(surface(), kLeft, Point{plot.left + 201, y});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseSelection);
    EXPECT_NEAR(wnd->m_SelAnchorX, TimeAt(plot.left + 100), 1e-12);
    ui::release(surface(), kLeft, Point{plot.left + 250, y});
    EXPECT_NEAR(wnd->m_SelXEnd, TimeAt(plot.left + 250), 1e-12);
    // Released where it started: no selection.
    ui::press(surface(), kLeft, Point{plot.left + 30, y}, platform::kModShift);
    ui::release(surface(), kLeft, Point{plot.left + 30, y});
    EXPECT_FALSE(wnd->m_SelectionPresent);
    // A rectangle selection of no height vanishes as well.
    wnd->m_SelectionKind = 0;
    ui::press(surface(), kLeft, Point{plot.left + 30, y}, platform::kModShift);
    ui::release(surface(), kLeft, Point{plot.left + 90, y});
    EXPECT_FALSE(wnd->m_SelectionPresent);
}

TEST_F(PressFixture, SelectionAutoscrollRepeatsWithoutNesting)
{
    // One pane without axis labels keeps ten thousand redraws quick.
    pane(1).Hidden = pane(2).Hidden = 1;
    pane(0).XAxisType = pane(0).YAxisType = 0;
    wnd->LayoutPanes(false);
    const Rect plot = pane(0).PlotRect;
    const double zoom = 600.0;
    Reset(zoom, 0.0, 1.0, 0.0);
    const int steps = static_cast<int>(std::ceil((1.0 - 1.0 / zoom) * zoom * plot.width() / 20.0));
    ASSERT_GT(steps, 10000);
    ui::press(surface(), kLeft, Point{plot.left + 100, InsideY()}, platform::kModShift);
    wnd->ClearDraws();
    // At the right edge the view scrolls a page per repeat until the data ends.
    ui::move(surface(), Point{plot.right - 2, InsideY()}, platform::kModShift, kLeft);
    h.fireTimers();
    const auto draws = wnd->Draws();
    EXPECT_GE(static_cast<int>(draws.size()), steps);
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 1.0 - 1.0 / zoom);
    const auto [low, high] = std::minmax_element(draws.begin(), draws.end(), [](const auto& a, const auto& b) {
        return std::less<const void*>()(a.frame, b.frame);
    });
    EXPECT_LT(static_cast<const char*>(high->frame) - static_cast<const char*>(low->frame), 4096);
    // The selection reaches to the end of the data.
    EXPECT_NEAR(wnd->m_SelXEnd, pane(0).XTo, 3.0 * pane(0).XTo / zoom / plot.width());
    // Nothing more happens once the view stopped.
    wnd->ClearDraws();
    EXPECT_EQ(h.fireTimers(), 0);
    ui::release(surface(), kLeft, Point{plot.right - 2, InsideY()});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
}

TEST_F(PressFixture, PressesOutsideEveryPaneAndStaleIndexesDoNothing)
{
    Reset(1.0, 0.0, 1.0, 0.0);
    // A right press on the caption does not pan anything.
    ui::press(surface(), kRight, Point{100, 5});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    EXPECT_FALSE(surface().hasCapture());
    // A left press on the x band of a pane starts nothing.
    ui::press(surface(), kLeft, Point{200, pane(0).XBandRect.top + 3});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    // A selected pane that no longer exists is taken as pane 0.
    wnd->m_SelectedPane = 7;
    ui::press(surface(), kLeft, XBox(5));
    EXPECT_EQ(pane(0).XZoom, 2.0);
    EXPECT_EQ(wnd->m_SelectedPane, 0);
}

TEST_F(PressFixture, ToolStripButtonsHighlightUnderThePointerShowTheirTipAndAnswerPresses)
{
    struct ToolWnd : CThreePaneWnd {
        explicit ToolWnd(CTipMDIFrame* frame) : CThreePaneWnd(frame) {}
        int OnToolButton(int row, int item) override
        {
            pressed.push_back(item);
            return 0;
        }
        std::vector<int> pressed;
    } tools(&frame);
    ToolStripItem& button = tools.m_ToolRows[0][1];
    button.LabelText = "Loop";
    button.PressedBitmap = platform::Image(20, 16, platform::Colour::rgb(250, 0, 0));
    tools.Create(&frame.Frame().workArea());
    tools.MoveWindow(Rect{0, 0, 405, 305}, true);
    tools.ShowWindow(true);
    h.pump();
    const Rect r = button.ItemRect;
    const Point over{r.left + 5, r.top + 5};
    ui::move(*tools.Surface(), over);
    EXPECT_TRUE(button.Pressed);
    EXPECT_EQ(*frame.GetTipText(), "Loop");
    EXPECT_EQ(tools.Surface()->snapshot().pixel(over.x, over.y), platform::Colour::rgb(250, 0, 0));
    ui::press(*tools.Surface(), kLeft, over);
    // The label beside it answers presses too.
    const Rect label = tools.m_ToolRows[0][0].ItemRect;
    ui::press(*tools.Surface(), kLeft, Point{label.left + 3, label.top + 3});
    EXPECT_EQ(tools.pressed, (std::vector<int>{1, 0}));
    // Away from it the highlight goes; a button kept in its alternate look never lights up.
    ui::move(*tools.Surface(), Point{200, 100});
    EXPECT_FALSE(button.Pressed);
    EXPECT_EQ(tools.Surface()->snapshot().pixel(over.x, over.y), platform::Colour::rgb(90, 90, 90));
    button.Alternate = 1;
    ui::move(*tools.Surface(), over);
    EXPECT_FALSE(button.Pressed);
}

// A label wider than its item is cut with an ellipsis inside the item, and its whole text is
// the tip under the pointer; a label that fits shows no tip.
// A label of a fixed width gets the width its text needs; a label sharing the rest of a row too narrow for
// its text ends in an ellipsis and shows its whole text as its tip.
TEST_F(PressFixture, ToolStripLabelsShowTheirWholeTextOrEndInAnEllipsisAndTipIt)
{
    CThreePaneWnd tools(&frame);
    ToolStripItem& fixed = tools.m_ToolRows[0][0];
    fixed.LabelText = "Sampling rate of the sound";
    fixed.TextColour = platform::Colour::rgb(0, 0, 0);
    ToolStripItem& shared = tools.m_ToolRows[0][2];
    shared.LabelText = "Frame size, window size and the position of the cursor in the sound";
    shared.TextColour = platform::Colour::rgb(0, 0, 0);
    tools.Create(&frame.Frame().workArea());
    tools.MoveWindow(Rect{0, 0, 405, 305}, true);
    tools.ShowWindow(true);
    h.pump();
    const platform::Image shot = tools.Surface()->snapshot();
    // The fixed label (60 pixels asked) holds its whole text, drawn as the font draws it two pixels in.
    const Rect f = fixed.ItemRect;
    ASSERT_GT(f.width(), 60);
    EXPECT_FALSE(fixed.LabelCut());
    platform::Image whole(f.width(), f.height(), fixed.FillColour);
    {
        platform::ImagePainter painter(whole);
        painter.setFont(fixed.Font);
        painter.setTextColour(fixed.TextColour);
        painter.text(2, 2, fixed.LabelText, platform::Align::Left);
    }
    int inked = 0;
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) {
            const bool ink = whole.pixel(x, y) == fixed.TextColour;
            inked += ink;
            ASSERT_EQ(shot.pixel(f.left + x, f.top + y) == fixed.TextColour, ink) << x << ", " << y;
        }
    EXPECT_GT(inked, 0);
    // The shared label keeps two pixels of the fill free at the item's right, as at its left.
    const Rect r = shared.ItemRect;
    ASSERT_EQ(r.left, f.right + 20);
    int rightmost = -1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (shot.pixel(x, y) == shared.TextColour)
                rightmost = std::max(rightmost, x);
    ASSERT_GE(rightmost, r.left);
    EXPECT_LT(rightmost, r.right - 2);
    EXPECT_EQ(shared.ShownLabel().substr(shared.ShownLabel().size() - 3), "\u2026");
    ui::move(*tools.Surface(), Point{r.left + 5, r.top + 5});
    EXPECT_EQ(*frame.GetTipText(), shared.LabelText);
}

TEST_F(PressFixture, TheCaptionsCloseBoxClosesTheView)
{
    wnd->m_CaptionShown = 1;
    const Rect c = wnd->m_CaptionRect;
    ui::press(surface(), kLeft, Point{c.right - 6, c.top + 5});
    EXPECT_EQ(manager.closed, (std::vector<int>{0}));
    // Elsewhere on the caption nothing is asked.
    ui::press(surface(), kLeft, Point{c.left + 50, c.top + 5});
    EXPECT_EQ(manager.closed.size(), 1u);
    // A move over a view that is not the active one makes it active.
    ui::move(surface(), Point{200, InsideY()});
    ASSERT_FALSE(manager.commands.empty());
    EXPECT_EQ(manager.commands.back().code, 101);
    EXPECT_EQ(manager.commands.back().kind, 0);
}
