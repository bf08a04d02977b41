// Layout of the plot-window areas: panes, tool-strip rows, play strip, scroll bars.
#include <gtest/gtest.h>

#include "PlotFixture.h"

using platform::Rect;
namespace ui = platform::testing;

namespace {

// A window with nothing set up but what each test gives it, `width` x `height` client pixels.
struct LayoutFixture : ::testing::Test {
    void make(int width, int height)
    {
        wnd.Create(&h.host());
        wnd.MoveWindow(Rect{0, 0, width + CChildWnd::kBorder, height + CChildWnd::kBorder}, false);
    }
    ui::Harness h;
    FakeViewManager manager;
    CChildWnd wnd;
};

ToolStripItem Item(unsigned char kind, int hidden = 0)
{
    ToolStripItem item;
    item.Kind = kind;
    item.Hidden = hidden;
    item.ItemRect = Rect{-1, -1, -1, -1};
    return item;
}

} // namespace

TEST_F(LayoutFixture, TwoVisiblePanesOfThreeShareTheAreaInHalves)
{
    wnd.m_Panes.resize(3);
    wnd.m_Panes[1].Hidden = 1;
    wnd.m_Panes[1].PlotRect = Rect{1, 2, 3, 4};
    make(100, 200);
    wnd.LayoutPanes(false);
    EXPECT_EQ(wnd.m_Panes[0].PlotRect, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(wnd.m_Panes[2].PlotRect, (Rect{0, 100, 100, 200}));
    EXPECT_EQ(wnd.m_Panes[1].PlotRect, (Rect{1, 2, 3, 4}));
    wnd.m_Stacked = 0;
    wnd.LayoutPanes(false);
    EXPECT_EQ(wnd.m_Panes[0].PlotRect, (Rect{0, 0, 50, 200}));
    EXPECT_EQ(wnd.m_Panes[2].PlotRect, (Rect{50, 0, 100, 200}));
}

TEST_F(LayoutFixture, AHiddenFirstRowLaysOutNoRowAndThePanesStartUnderTheCaption)
{
    wnd.m_CaptionShown = 1;
    wnd.m_ToolStripShown = 1;
    wnd.m_ToolStripHeight = 20;
    wnd.m_RowCount = 2;
    wnd.m_ToolRows[0].push_back(Item(ToolStripItem::kLabel, /*hidden=*/1));
    wnd.m_ToolRows[0].push_back(Item(ToolStripItem::kButton, /*hidden=*/1));
    wnd.m_ToolRows[1].push_back(Item(ToolStripItem::kLabel));
    wnd.m_Panes.resize(1);
    make(100, 100);
    wnd.LayoutPanes(false);
    EXPECT_EQ(wnd.m_ToolRows[1][0].ItemRect, (Rect{-1, -1, -1, -1}));
    EXPECT_EQ(wnd.m_ToolRows[0][0].ItemRect, (Rect{-1, -1, -1, -1}));
    EXPECT_EQ(wnd.m_Panes[0].PlotRect, (Rect{0, 13, 100, 100}));
}

TEST_F(LayoutFixture, ThreeItemsWithoutWidthsShareTheRowAndTheLastReachesTheEdge)
{
    wnd.m_CaptionShown = 1;
    wnd.m_ToolStripShown = 1;
    wnd.m_ToolStripHeight = 20;
    wnd.m_RowCount = 1;
    wnd.m_ToolRows[0].push_back(Item(ToolStripItem::kLabel));
    wnd.m_ToolRows[0].push_back(Item(ToolStripItem::kControl));
    wnd.m_ToolRows[0].push_back(Item(ToolStripItem::kButton));
    make(100, 100);
    wnd.LayoutPanes(false);
    // The strip is 13 .. 33; its one row 18 high; in the last row kind 0 reaches the strip's
    // bottom, the others stop one short, and buttons start one lower.
    EXPECT_EQ(wnd.m_ToolStripRect, (Rect{0, 13, 100, 33}));
    EXPECT_EQ(wnd.m_ToolRows[0][0].ItemRect, (Rect{1, 13, 33, 32}));
    EXPECT_EQ(wnd.m_ToolRows[0][1].ItemRect, (Rect{33, 13, 65, 33}));
    EXPECT_EQ(wnd.m_ToolRows[0][2].ItemRect, (Rect{65, 14, 99, 32}));
}

TEST_F(LayoutFixture, PlayStripOfTwelveButtonsIsCutToTen)
{
    wnd.m_PlayStripShown = 1;
    wnd.m_PlayButtonCount = 12;
    make(300, 100);
    wnd.LayoutPanes(false);
    EXPECT_EQ(wnd.m_PlayButtonCount, 10);
    EXPECT_EQ(wnd.m_PlayStripRect, (Rect{0, 88, 120, 100}));
}

TEST_F(LayoutFixture, ScrollBarRangeFollowsTheZoomAndStopsAt30000)
{
    wnd.m_HScrollBarShown = 1;
    wnd.m_Panes.resize(1);
    wnd.m_Panes[0].XAxis = 1;
    wnd.m_Panes[0].XTo = 10.0;
    make(100, 50);
    wnd.LayoutPanes(true);
    ASSERT_NE(wnd.m_pHScrollBar, nullptr);
    EXPECT_EQ(wnd.m_HScrollBarRect, (Rect{0, 38, 100, 50}));
    EXPECT_EQ(wnd.m_pHScrollBar->rangeMax(), 0); // a new bar keeps 0 .. 0 until a range changes
    ASSERT_EQ(wnd.m_Panes[0].PlotRect.width(), 100);
    wnd.SetXRange(0.0, 0.025, false, 0); // zoom 400
    EXPECT_NEAR(wnd.m_Panes[0].XZoom, 400.0, 1e-9);
    EXPECT_EQ(wnd.m_pHScrollBar->rangeMax(), 30000);
    wnd.SetXRange(5.0, 5.025, false, 0);
    EXPECT_EQ(wnd.m_pHScrollBar->position(), 15037); // 30000 x 0.5 x 400 / 399
    // A bar rebuilt because the window changed size takes its range from pane 0 at once.
    wnd.SetXRange(0.0, 5.0, false, 0); // zoom 2
    EXPECT_EQ(wnd.m_pHScrollBar->rangeMax(), 100);
    wnd.MoveWindow(Rect{0, 0, 205, 55}, false);
    wnd.LayoutPanes(true);
    EXPECT_EQ(wnd.m_pHScrollBar->rangeMax(), 200);
    EXPECT_EQ(wnd.m_pHScrollBar->geometry(), (Rect{0, 38, 200, 50}));
}

// The three-pane window: the bottom and right bars, boxes and the stacked panes with bands.
TEST_F(PlotFixture, ThreePaneWindowAreas)
{
    EXPECT_EQ(wnd->m_CaptionRect, (Rect{0, 0, 400, 13}));
    EXPECT_EQ(wnd->m_PlayStripRect, (Rect{0, 288, 30, 300}));
    EXPECT_EQ(wnd->m_XZoomBoxRect, (Rect{30, 288, 88, 300}));
    EXPECT_EQ(wnd->m_HScrollBarRect, (Rect{88, 288, 388, 300}));
    EXPECT_EQ(wnd->m_YZoomBoxRect, (Rect{388, 30, 400, 72}));
    EXPECT_EQ(wnd->m_VScrollBarRect, (Rect{388, 72, 400, 288}));
    EXPECT_EQ(wnd->m_UnzoomBoxRect, (Rect{388, 288, 400, 300}));
    EXPECT_EQ(pane(0).PlotRect, (Rect{35, 30, 388, 101}));
    EXPECT_EQ(pane(0).YBandRect, (Rect{0, 30, 35, 116})); // the y band runs past the plot, by the corner
    EXPECT_EQ(pane(1).PlotRect, (Rect{35, 116, 388, 187}));
    EXPECT_EQ(pane(2).XBandRect, (Rect{35, 273, 388, 288}));
}
