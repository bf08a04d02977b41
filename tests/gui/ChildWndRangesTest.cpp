// Visible ranges, their links between windows, scrolling, cursors on a note axis, the cursor
// readout and the mouse cursor shapes of a plot window.
#include <gtest/gtest.h>

#include <cmath>

#include "PlotFixture.h"
#include "core/SynthesisParams.h"
#include "gui/MainFrame.h"
#include "platform/Keys.h"
#include "support/SmallTrack.h"

using platform::Point;
using platform::Rect;
namespace ui = platform::testing;

TEST_F(PlotFixture, SetXRangeGivesZoomAndOffsetInsideTheFullRange)
{
    struct Case {
        double from, to, a, b;
        double zoom, offset;
    };
    const Case cases[] = {
        {0, 10, 2, 5, 1 / 0.3, 0.2},  // the window 2 .. 5
        {10, 0, 2, 5, 1 / 0.3, 0.5},  // descending: the window 5 .. 2
        {0, 10, 5, 5, 1.0, 0.0},      // empty: the full range
        {0, 10, -3, 4, 2.5, 0.0},     // the left end held at 0
        {0, 10, 4, 30, 1 / 0.6, 0.4}, // the right end held at 10
        {0, 10, 5, 2, 1.0, 0.0},      // reversed ends: zoom 1, offset held at 0
        {10, 0, 5, 2, 1.0, 0.0},      // a descending axis also takes the lower end first
    };
    for (const Case& c : cases) {
        pane(0).XFrom = c.from;
        pane(0).XTo = c.to;
        pane(0).XZoom = 1.0;
        pane(0).XOffset = 0.0;
        wnd->SetXRange(c.a, c.b, false, 0);
        EXPECT_NEAR(pane(0).XZoom, c.zoom, 1e-9) << c.from << ".." << c.to << " " << c.a << ", " << c.b;
        EXPECT_NEAR(pane(0).XOffset, c.offset, 1e-9) << c.from << ".." << c.to << " " << c.a << ", " << c.b;
    }
    // Bad panes and panes without the axis are left alone.
    wnd->SetXRange(2, 5, false, 3);
    wnd->SetXRange(2, 5, false, -1);
    pane(1).XAxis = 0;
    wnd->SetXRange(2, 5, false, 1);
    EXPECT_EQ(pane(1).XZoom, 1.0);
    EXPECT_EQ(wnd->XPixelToValue(10, 1), CChildWnd::kNoValue);
    EXPECT_EQ(wnd->YPixelToValue(10, 5), 0.0);
}

TEST_F(PlotFixture, TheTimeCursorKeepsItsValueThroughARangeChange)
{
    pane(0).XTo = 10.0;
    wnd->SetTimeCursor(3.0, false, 0);
    wnd->SetXRange(2, 5, /*post=*/true, 0);
    const int w = pane(0).PlotRect.width();
    EXPECT_NEAR(pane(0).TimeCursorPixel, (3.0 - 2.0) / 3.0 * w, 1.0);
    EXPECT_NEAR(wnd->XPixelToValue(pane(0).TimeCursorPixel, 0), 3.0, 3.0 / w);
    // post: the window redraws every pane.
    h.pump();
    EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(PlotFixture, NoteAxisValueCursorsCountOctavesFrom440Hz)
{
    // Pane 1 shows +2 .. -2 octaves.
    wnd->SetValueCursor(880.0, false, 1);
    const int h1 = pane(1).PlotRect.height();
    EXPECT_EQ(pane(1).ValueCursorPixel, static_cast<int>((1.0 - 2.0) / -4.0 * h1 + 0.5));
    EXPECT_NEAR(wnd->YPixelToValue(pane(1).ValueCursorPixel, 1), 1.0, 4.0 / h1);
    // Zooming the axis keeps the cursor at 880 Hz (the octave it shows is not taken for Hz).
    wnd->SetYRange(0.5, 1.5, false, 1);
    EXPECT_NEAR(pane(1).YZoom, 4.0, 1e-9);
    EXPECT_NEAR(pane(1).YOffset, 0.125, 1e-9);
    // The value it kept is the one its pixel showed: 880 Hz to within a pixel of the old window.
    EXPECT_NEAR(wnd->YPixelToValue(pane(1).ValueCursorPixel, 1), 1.0, 4.0 / h1);
}

TEST_F(PlotFixture, CursorReadoutText)
{
    auto track = testsupport::MakeSmallTrack({1.5, 1.5}, 0.01);
    wnd->SetDataObject(track.get());
    pane(0).YUnit = "Hz";
    std::string text;
    wnd->FormatCursorText(1.5, 440.0, 0, &text);
    EXPECT_EQ(text, "1.5000 sec, 0.5000 position,440.0000 Hz");
    wnd->FormatCursorText(2.0, -3.0, 2, &text);
    EXPECT_EQ(text, "2.0000 Hz, -3.0000 dB");
    // Numbers are cut to 15 characters.
    wnd->FormatCursorText(123456789012.5, 1e20, 2, &text);
    EXPECT_EQ(text, "123456789012.50 Hz, 100000000000000 dB");
}

TEST_F(PlotFixture, ScrollingStaysInsideTheDataAndKeepsTheCursor)
{
    pane(0).XTo = 10.0;
    wnd->SetTimeCursor(4.0, false, 0);
    wnd->SetXRange(0, 2.5, false, 0); // zoom 4 at offset 0
    platform::ScrollBar& bar = *wnd->m_pHScrollBar;
    const int limit = bar.limit();
    ASSERT_EQ(limit, std::min(30000, 3 * pane(0).PlotRect.width()));
    bar.postScroll(platform::kScrollLineLeft);
    h.pump();
    EXPECT_EQ(pane(0).XOffset, 0.0);
    EXPECT_EQ(bar.position(), 0);
    bar.postScroll(platform::kScrollRight);
    h.pump();
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 0.75);
    EXPECT_EQ(bar.position(), limit);
    bar.postScroll(platform::kScrollPageRight);
    h.pump();
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 0.75);
    // The thumb at the far end shows no more than the data.
    bar.postScroll(platform::kScrollThumbTrack, limit);
    h.pump();
    EXPECT_DOUBLE_EQ(pane(0).XOffset, 0.75);
    bar.postScroll(platform::kScrollPageLeft);
    h.pump();
    EXPECT_NEAR(pane(0).XOffset, 0.75 - 20.0 / (4.0 * pane(0).PlotRect.width()), 1e-12);
    // The time cursor keeps its time, here outside the window.
    EXPECT_NEAR(wnd->XPixelToValue(pane(0).TimeCursorPixel, 0), 4.0, 10.0 / pane(0).PlotRect.width());
    wnd->ClearDraws();
    bar.postScroll(platform::kScrollLeft);
    h.pump();
    EXPECT_EQ(pane(0).XOffset, 0.0);
    EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(PlotFixture, VerticalScrollingKeepsTheValueCursor)
{
    wnd->SetValueCursor(0.25, false, 0);
    wnd->SetYRange(0.0, 1.0, false, 0); // the upper half, zoom 2
    ASSERT_NE(wnd->m_pVScrollBar, nullptr);
    wnd->m_pVScrollBar->postScroll(platform::kScrollPageRight);
    h.pump();
    const int height = pane(0).PlotRect.height();
    EXPECT_NEAR(pane(0).YOffset, 20.0 / (2.0 * height), 1e-12);
    EXPECT_NEAR(wnd->YPixelToValue(pane(0).ValueCursorPixel, 0), 0.25, 2.0 / height);
}

TEST_F(PlotFixture, LinkedRangesReachTheOtherWindowOfTheGroup)
{
    CThreePaneWnd other;
    other.SetViewKind(1);
    other.Create(&h.host());
    other.MoveWindow(Rect{0, 310, 405, 615}, true);
    other.ShowWindow(true);
    wnd->SetViewKind(0);
    manager.views = {wnd.get(), &other};
    manager.masks[0][0] = 1 | 4; // this window: x of panes 0 and 1
    manager.masks[0][1] = 1;     // the other: x of pane 0
    for (CChildWnd* w : manager.views)
        for (PlotPane& p : w->m_Panes)
            if (p.XLinkGroup == 0)
                p.XTo = 10.0;
    h.pump();
    other.ClearDraws();
    wnd->SetXRange(2, 5, false, 0);
    wnd->PropagatePaneRange(/*x=*/true, /*y=*/false, 0);
    ASSERT_EQ(manager.rangeCalls.size(), 1u);
    EXPECT_EQ(manager.rangeCalls[0].mask, 1);
    EXPECT_NEAR(manager.rangeCalls[0].lo, 2.0, 1e-12);
    EXPECT_NEAR(manager.rangeCalls[0].hi, 5.0, 1e-12);
    EXPECT_NEAR(other.m_Panes[0].XZoom, 1 / 0.3, 1e-9);
    EXPECT_NEAR(other.m_Panes[0].XOffset, 0.2, 1e-9);
    EXPECT_EQ(other.m_Panes[1].XZoom, 1.0);            // not in the other's mask
    EXPECT_NEAR(wnd->m_Panes[1].XZoom, 1 / 0.3, 1e-9); // this window's own pane 1 follows
    h.pump();
    EXPECT_EQ(other.Draws().size(), 3u); // the linked window redraws (posted)
    // Without a current workspace nothing is propagated.
    manager.current = nullptr;
    wnd->PropagatePaneRange(true, true, 0);
    EXPECT_EQ(manager.rangeCalls.size(), 1u);
}

TEST_F(PlotFixture, MorphTimeOfTheInputMovesTheDashedCursor)
{
    CSynthesisParams params;
    auto input = testsupport::MakeSmallTrack({2.0}, 0.01);
    auto shown = testsupport::MakeSmallTrack({4.0}, 0.01);
    manager.workspace.type = 2;
    manager.workspace.params = &params;
    manager.workspace.input = input.get();
    CThreePaneWnd view;
    view.SetViewKind(12);
    view.Create(&h.host());
    view.MoveWindow(Rect{0, 0, 405, 305}, false);
    view.SetDataObject(shown.get());
    view.LayoutPanes(false);
    view.m_Panes[0].SecondCursorShown = 1;
    // An untouched time map leaves the cursor.
    view.OnLinkedValueChanged(1.0, 0);
    EXPECT_EQ(view.m_Panes[0].SecondCursorPixel, 0);
    // The map 0 .. 1 -> 0 .. 0.5: input time 1 s of 2 s -> 0.25 of the 4 s shown -> 1 s.
    CEnvelope* map = nullptr;
    ASSERT_EQ(params.GetEnvelope(30, &map), 0);
    map->AddPoint(1.0, 0.5f);
    view.OnLinkedValueChanged(1.0, 0);
    const int w = view.m_Panes[0].PlotRect.width();
    EXPECT_EQ(view.m_Panes[0].SecondCursorPixel, static_cast<int>(1.0 / 4.0 * w + 0.5));
    // Group 3 selects a segment of the map.
    view.OnLinkedValueChanged(0.0, 3);
    EXPECT_EQ(view.m_SelectedMorphSegment, 0);
    EXPECT_EQ(view.m_MorphSegmentSelected, 1);
    view.OnLinkedValueChanged(-1.0, 3);
    EXPECT_EQ(view.m_SelectedMorphSegment, -1);
}

TEST_F(PlotFixture, MouseCursorShapesOverTheBoxesAndTheBorder)
{
    struct Case {
        Point at;
        int cursor;
    };
    const Case cases[] = {
        {{394, 294}, 321}, // unzoom box
        {{40, 294}, 321},  // left part of the x-zoom box
        {{80, 294}, 328},  // right part of the x-zoom box
        {{394, 40}, 321},  // upper part of the y-zoom box
        {{394, 60}, 329},  // lower part of the y-zoom box
        {{10, 294}, 321},  // play strip
        {{200, 60}, 304},  // a pane
    };
    for (const Case& c : cases) {
        ui::move(surface(), c.at);
        EXPECT_EQ(surface().cursorShape(), c.cursor) << c.at.x << ", " << c.at.y;
    }
    wnd->m_MouseMode = CChildWnd::kMousePan;
    ui::move(surface(), Point{200, 61});
    EXPECT_EQ(surface().cursorShape(), 331);
    wnd->m_MouseMode = CChildWnd::kMouseNone;
    // A time-span selection's edge.
    pane(0).XTo = 10.0;
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 5.0;
    wnd->m_SelXEnd = 6.0;
    const int edge = pane(0).PlotRect.left + static_cast<int>(0.5 * pane(0).PlotRect.width() + 0.5);
    ui::move(surface(), Point{edge + 2, 60});
    EXPECT_EQ(surface().cursorShape(), 371);
    ui::move(surface(), Point{edge + 3, 60});
    EXPECT_EQ(surface().cursorShape(), 304);
    // The border strip: width cursor at the right, height cursor at the bottom.
    ui::move(surface(), Point{403, 100});
    EXPECT_EQ(surface().cursorShape(), 371);
    ui::move(surface(), Point{100, 303});
    EXPECT_EQ(surface().cursorShape(), 373);
}

TEST_F(PlotFixture, APressOnTheBorderStartsTheFramesBorderDrag)
{
    FakeLayout layout;
    CMainFrame frame(&layout);
    frame.OnCreate();
    frame.Frame().show();
    wnd->m_pTipFrame = &frame;
    wnd->SetViewKind(0);
    ui::press(surface(), platform::MouseButton::Left, Point{403, 100});
    EXPECT_EQ(frame.GetDraggedKind(), 0);
    frame.EndBorderDrag();
    wnd->m_MouseMode = CChildWnd::kMousePan; // only without a mouse mode
    ui::press(surface(), platform::MouseButton::Left, Point{100, 303});
    EXPECT_EQ(frame.GetDraggedKind(), CTipMDIFrame::kNoDrag);
}
