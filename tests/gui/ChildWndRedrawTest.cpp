// Painting and the redraw messages of a plot window; cursors drawn by inverting pixels.
#include <gtest/gtest.h>

#include "PlotFixture.h"
#include "platform/ImageBook.h"
#include "support/PictureDump.h"

using platform::Colour;
using platform::Rect;
using Drawn = std::vector<std::pair<int, int>>;
namespace ui = platform::testing;

namespace {

constexpr std::intptr_t kFull = CChildWnd::kDrawFull;

void PostPanes(CChildWnd& w, const std::vector<std::pair<int, int>>& modeAndPane)
{
    for (const auto& [mode, pane] : modeAndPane)
        platform::postRedraw(w.Handle(), mode, pane);
}

} // namespace

TEST_F(PlotFixture, PaintDrawsEveryAreaAndEveryVisiblePane)
{
    surface().invalidateAll();
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{0, 0}, {1, 0}, {2, 0}}));
    const platform::Image shown = surface().grab();
    EXPECT_EQ(shown.pixel(200, 5), Colour::fromWord(0xAE0A1A));   // caption fill
    EXPECT_EQ(shown.pixel(5, 5), Colour::rgb(0, 200, 0));         // caption icon
    EXPECT_EQ(shown.pixel(200, 12), Colour::rgb(0, 0, 0));        // the caption's bottom row
    EXPECT_EQ(shown.pixel(0, 20), Colour::rgb(180, 180, 180));    // tool strip frame, pen 3
    EXPECT_EQ(shown.pixel(70, 20), Colour::rgb(90, 90, 90));      // bitmap button
    EXPECT_EQ(shown.pixel(5, 295), Colour::rgb(0, 128, 0));       // play button 0
    EXPECT_EQ(shown.pixel(20, 295), Colour::rgb(128, 0, 0));      // play button 1
    EXPECT_EQ(shown.pixel(200, 60), CThreePaneWnd::kBackground);  // pane 0
    EXPECT_EQ(shown.pixel(2, 140), CThreePaneWnd::kBandColour);   // pane 1's y band
    EXPECT_EQ(shown.pixel(402, 150), Colour::rgb(192, 192, 192)); // the border strip
    // A hidden pane is neither laid out anew nor drawn.
    pane(1).Hidden = 1;
    wnd->ClearDraws();
    surface().invalidateAll();
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{0, 0}, {2, 0}}));
    EXPECT_EQ(pane(0).PlotRect, (Rect{35, 30, 388, 144}));
}

// The decision taken here: queued repeats are dropped, but every pane they name is drawn once,
// and a pane asked for in different draw modes is drawn in full (the original drew pane 0 only
// for 0, 1, 0 and left pane 1 stale).
TEST_F(PlotFixture, QueuedPaneRedrawsCoalescePerPane)
{
    struct Case {
        std::vector<std::pair<int, int>> posted; // (draw mode, pane)
        Drawn drawn;                             // (pane, draw mode)
    };
    const Case cases[] = {
        {{{0, 0}, {0, 1}, {0, 0}}, {{0, 0}, {1, 0}}}, // 0, 1, 0: both panes, once each
        {{{2, 0}, {2, 0}, {2, 0}}, {{0, 2}}},         // a play cursor posting fast: one draw
        {{{1, 0}, {2, 0}}, {{0, 0}}},                 // modes differ: the pane in full
        {{{4, 2}, {4, 1}}, {{2, 4}, {1, 4}}},         // in the order asked
        {{{0, 7}, {0, -1}}, {}},                      // bad pane indexes draw nothing
        {{{0, 7}, {0, 1}}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        wnd->ClearDraws();
        PostPanes(*wnd, c.posted);
        h.pump();
        EXPECT_EQ(drawn(), c.drawn) << c.posted.size() << " posted, first pane " << c.posted[0].second;
    }
    pane(1).Hidden = 1;
    wnd->ClearDraws();
    PostPanes(*wnd, {{0, 1}});
    h.pump();
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(wnd->GetDrawMode(), CChildWnd::kDrawFull);
}

TEST_F(PlotFixture, RedrawAllDropsQueuedPaneAndAllMessages)
{
    platform::postRedrawAll(wnd->Handle(), 4);
    platform::postRedraw(wnd->Handle(), 4, 1);
    platform::postRedrawAll(wnd->Handle(), 4);
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{0, 4}, {1, 4}, {2, 4}}));
    // A dropped request of another mode makes it a full redraw.
    wnd->ClearDraws();
    platform::postRedrawAll(wnd->Handle(), 4);
    platform::postRedraw(wnd->Handle(), 0, 2);
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{0, 0}, {1, 0}, {2, 0}}));
    // A pane message handled first draws its pane, then the all message draws all.
    wnd->ClearDraws();
    platform::postRedraw(wnd->Handle(), 0, 1);
    platform::postRedrawAll(wnd->Handle(), 0);
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{1, 0}, {0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(PlotFixture, ABandOfAnAxisTypeWithoutTicksKeepsWhatTheWindowPaintsThere)
{
    pane(2).XAxisType = 0;
    {
        platform::ClientPainter dc(surface());
        dc.fillRect(pane(2).XBandRect, Colour::rgb(255, 0, 255));
    }
    wnd->RedrawAll();
    EXPECT_EQ(surface().snapshot().pixel(pane(2).XBandRect.left + 50, pane(2).XBandRect.top + 3),
              Colour::rgb(255, 0, 255));
    EXPECT_EQ(surface().snapshot().pixel(pane(0).XBandRect.left + 50, pane(0).XBandRect.top + 13),
              CThreePaneWnd::kBandColour);
}

TEST_F(PlotFixture, DrawingDragSkipsAPaneRedrawWhileMouseInputWaits)
{
    wnd->m_MouseMode = CChildWnd::kMouseDrawDrag;
    platform::postRedraw(wnd->Handle(), 0, 0);
    ui::moveWithoutPump(surface(), platform::Point{100, 60});
    h.pump();
    EXPECT_TRUE(drawn().empty());
    platform::postRedraw(wnd->Handle(), 0, 0);
    h.pump();
    EXPECT_EQ(drawn(), (Drawn{{0, 0}}));
}

// Cursors invert pixels: drawn twice they leave the window as it was, pixel for pixel, on the
// screen (a grab of the window) as in its image.
TEST_F(PlotFixture, CursorsDrawnTwiceRestoreThePixels)
{
    pane(0).SecondCursorShown = 1;
    pane(0).SecondCursorPixel = 100;
    pane(0).TimeCursorPixel = 50;
    pane(0).ValueCursorPixel = 30;
    wnd->RedrawAll();
    h.pump();
    const platform::Image before = surface().grab();
    wnd->DrawTimeCursors(nullptr, 0, 0, 0, false);
    wnd->DrawValueCursor(nullptr, 0, 0, 0);
    h.pump();
    const platform::Image once = surface().grab();
    const Rect& r = pane(0).PlotRect;
    // The time cursor: from the plot's bottom edge up, the top row left out.
    EXPECT_NE(once.pixel(r.left + 50, r.top + 20), before.pixel(r.left + 50, r.top + 20));
    EXPECT_NE(once.pixel(r.left + 50, r.bottom), before.pixel(r.left + 50, r.bottom));
    EXPECT_EQ(once.pixel(r.left + 50, r.top), before.pixel(r.left + 50, r.top));
    // The second cursor: dashes of 5 pixels every 10.
    EXPECT_NE(once.pixel(r.left + 100, r.top + 2), before.pixel(r.left + 100, r.top + 2));
    EXPECT_EQ(once.pixel(r.left + 100, r.top + 7), before.pixel(r.left + 100, r.top + 7));
    // The value cursor across the plot.
    EXPECT_NE(once.pixel(r.left + 200, r.top + 30), before.pixel(r.left + 200, r.top + 30));
    wnd->DrawValueCursor(nullptr, 0, 0, 0);
    wnd->DrawTimeCursors(nullptr, 0, 0, 0, false);
    h.pump();
    EXPECT_EQ(surface().grab(), before);
}

TEST_F(PlotFixture, MovingTheTimeCursorRemovesItFromItsOldColumn)
{
    pane(0).XTo = 10.0;
    pane(0).TimeCursorShown = 0;
    wnd->RedrawAll();
    const platform::Image bare = surface().snapshot();
    pane(0).TimeCursorShown = 1;
    wnd->RedrawAll(); // the cursor at pixel 0
    wnd->SetTimeCursor(5.0, true, 0);
    const Rect& r = pane(0).PlotRect;
    EXPECT_EQ(pane(0).TimeCursorPixel, static_cast<int>(5.0 / 10.0 * r.width() + 0.5));
    const platform::Image after = surface().snapshot();
    EXPECT_EQ(after.pixel(r.left, r.top + 20), bare.pixel(r.left, r.top + 20));
    EXPECT_NE(after.pixel(r.left + pane(0).TimeCursorPixel, r.top + 20),
              bare.pixel(r.left + pane(0).TimeCursorPixel, r.top + 20));
    // The no-value marker never moves a cursor.
    wnd->SetTimeCursor(CChildWnd::kNoValue, true, 0);
    EXPECT_DOUBLE_EQ(pane(0).TimeCursorValue, 5.0);
}

// The window's boxes and buttons show the system's own pictures, and the scroll bars their
// arrows.
TEST_F(PlotFixture, BoxesAndButtonsShowTheSystemsPictures)
{
    using platform::ImageBook;
    wnd->m_CaptionIcon = ImageBook::get(resources::kCaptionIcon347);
    wnd->m_PlayButtonCount = 3;
    wnd->m_PlayButtonWidths = {15, 15, 15};
    wnd->m_PlayButtonBitmaps = {ImageBook::get(resources::kPlayBitmap), ImageBook::get(resources::kStopBitmap),
                                ImageBook::get(resources::kRegionStripBitmap)};
    surface().invalidateAll();
    h.pump();
    const platform::Image shown = surface().grab();
    // Where each picture was copied 1:1, the window holds its pixels (those inside its area:
    // the play strip is as high as the scroll bar).
    const auto holds = [&](int id, int left, int top, Rect area = Rect{0, 0, 10000, 10000}) {
        const platform::Image picture = ImageBook::get(id);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (area.contains(platform::Point{left + x, top + y}) &&
                    shown.pixel(left + x, top + y) != picture.pixel(x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE(holds(resources::kCloseBoxBitmap, wnd->m_CaptionRect.right - 13, wnd->m_CaptionRect.top + 1));
    EXPECT_TRUE(holds(resources::kXZoomBitmap, wnd->m_XZoomBoxRect.left, wnd->m_XZoomBoxRect.top));
    EXPECT_TRUE(holds(resources::kYZoomBitmap, wnd->m_YZoomBoxRect.left, wnd->m_YZoomBoxRect.top));
    EXPECT_TRUE(holds(resources::kUnzoomBitmap, wnd->m_UnzoomBoxRect.left, wnd->m_UnzoomBoxRect.top));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holds(i == 0   ? resources::kPlayBitmap
                          : i == 1 ? resources::kStopBitmap
                                   : resources::kRegionStripBitmap,
                          wnd->m_PlayStripRect.left + 15 * i, wnd->m_PlayStripRect.top, wnd->m_PlayStripRect))
            << i;
    // Each scroll bar's end holds an arrow: dark pixels on its light face.
    for (const Rect& bar : {wnd->m_HScrollBarRect, wnd->m_VScrollBarRect}) {
        const bool horizontal = bar.width() > bar.height();
        const Rect end = horizontal ? Rect{bar.left, bar.top, bar.left + bar.height(), bar.bottom}
                                    : Rect{bar.left, bar.top, bar.right, bar.top + bar.width()};
        int dark = 0;
        for (int y = end.top; y < end.bottom; ++y)
            for (int x = end.left; x < end.right; ++x) {
                const Colour c = shown.pixel(x, y);
                dark += c.red() + c.green() + c.blue() < 3 * 100;
            }
        EXPECT_GT(dark, 2) << (horizontal ? "horizontal" : "vertical");
    }
    testsupport::DumpPicture(shown, "window");
}
