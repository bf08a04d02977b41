/*
 * Draws the play cursor by switching the window's draw mode under the window lock, storing the
 * cursor times before DrawPane runs, and then restoring the former mode.
 */
#include "gui/ChildWndPlaybackView.h"

#include "gui/ChildWnd.h"
#include "platform/qt/ClientPainter.h"

void CChildWndPlaybackView::DrawPlayCursor(double time, double previousTime, bool shown)
{
    platform::PlotSurface* surface = window_.Surface();
    if (!surface || window_.m_Panes.empty() || window_.m_Panes[0].Hidden)
        return;
    platform::ClientPainter dc(*surface);
    platform::Lock lock(window_.WindowLock());
    const unsigned char saved = window_.GetDrawMode();
    window_.SetDrawMode(CChildWnd::kDrawPlayPosition);
    window_.m_PlayCursorTime.store(time);
    window_.m_PrevPlayCursorTime.store(previousTime);
    window_.m_PlayCursorShown.store(shown ? 1 : 0);
    window_.DrawPane(&dc, &window_.m_Panes[0], false);
    window_.SetDrawMode(saved);
}

void CChildWndPlaybackView::DrawCaptionIcon(bool highlight)
{
    // Without a surface there is no image to draw the icon into, so the blink is dropped.
    if (window_.Surface())
        window_.DrawCaption(nullptr, /*iconOnly=*/true, highlight);
}
