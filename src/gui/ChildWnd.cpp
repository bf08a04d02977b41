// Plot-window base: construction, destruction, the window's message map and the layout.
#include "gui/ChildWnd.h"

#include <algorithm>
#include <utility>

#include "gui/SharedDrawing.h"
#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsTrack.h"

// Sets up and tears down the common base of the plot windows, routes the surface's paint, input
// and posted messages to handlers, and computes where bands, bars and panes go. Create makes the
// surface, LayoutPanes turns the shown flags and sizes into rectangles under the window lock, and
// DestroyWindow takes the controls down before the surface that hosts them. A playback thread is
// tied in through mutex-guarded stop and join hooks, a latch and an atomic running flag:
// BeginPlayback comes before the thread starts, EndPlayback is its last call, and StopPlayback
// requests, waits and joins in that order.
CChildWnd::CChildWnd()
{
    // Without a registered manager the colours and the caption font come from the shared drawing
    // resources and the workspace stays null, which WorkspaceType reports as -1.
    m_pWorkspaceManager = gui::GetViewManager();
    m_pColours = m_pWorkspaceManager ? m_pWorkspaceManager->GetDrawingColours() : gui::DrawingColours();
    m_pWorkspace = m_pWorkspaceManager ? m_pWorkspaceManager->GetCurrentWorkspace() : nullptr;
    m_CaptionFont = m_pWorkspaceManager ? m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    m_CaptionFillColour = m_pColours[12];
    m_CloseBoxBitmap = platform::ImageBook::get(resources::kCloseBoxBitmap);
    // No playback has begun: waiting for its end returns at once.
    m_DoneEvent.signal();
}

CChildWnd::~CChildWnd()
{
    // The window class has stopped its player (StopPlayback) before its members went; what
    // is left is the wait for a player that still runs on the base's own members.
    {
        // The hooks are dropped unused: they may refer to members of the derived window class, and
        // those are already destroyed when this destructor runs.
        std::lock_guard<std::mutex> g(m_PlaybackControlMutex);
        m_PlaybackControl = PlaybackControl{};
    }
    WaitForPlaybackEnd();
    // During this destructor the virtual OnDestroy resolves to the base version, so an override's
    // cleanup runs only if DestroyWindow was called earlier.
    DestroyWindow();
}

int CChildWnd::Create(platform::Window* parent)
{
    m_Surface = std::make_unique<platform::PlotSurface>(parent, this, &m_WindowLock);
    m_Surface->setBorder(kBorder);
    m_Surface->setGeometry(platform::Rect{0, 0, 400, 400});
    // OnCreate is virtual and runs once the surface exists, so an override can create child
    // controls in it. On -1 the surface is dropped again and the window counts as not created.
    if (OnCreate() == -1) {
        m_Surface.reset();
        return -1;
    }
    return 0;
}

int CChildWnd::OnCreate()
{
    return m_Surface ? 0 : -1;
}

int CChildWnd::OnDestroy()
{
    for (auto& row : m_ToolRows)
        for (ToolStripItem& item : row) {
            // The controls have to go while the surface is still alive, which is why DestroyWindow
            // calls this before it resets m_Surface.
            item.Control.reset();
            item.NormalBitmap = item.PressedBitmap = item.AlternateBitmap = item.ColumnBitmap = platform::Image();
            item.LabelText.clear();
        }
    for (auto& column : m_Columns)
        for (ToolStripItem& item : column)
            item.Control.reset();
    return 0;
}

void CChildWnd::DestroyWindow()
{
    // Makes a second call harmless, as when the window is destroyed explicitly and the destructor
    // calls this again.
    if (!m_Surface)
        return;
    m_AutoscrollTimer.reset();
    OnDestroy();
    // The scroll bars' widgets live in the surface's: they go first.
    m_pHScrollBar.reset();
    m_pVScrollBar.reset();
    m_Surface.reset();
}

platform::WindowHandle CChildWnd::Handle() const
{
    return m_Surface ? m_Surface->handle() : platform::WindowHandle();
}

void CChildWnd::MoveWindow(const platform::Rect& r, bool repaint)
{
    if (!m_Surface)
        return;
    m_Surface->setGeometry(r);
    if (repaint)
        m_Surface->invalidateAll();
}

void CChildWnd::ShowWindow(bool show)
{
    if (!m_Surface)
        return;
    if (show)
        m_Surface->show();
    else
        m_Surface->hide();
}

void CChildWnd::SetViewKind(int kind)
{
    // The kind is kept in eight bits: -1 is stored as 255, which equals kNoViewKind, and
    // onMouseDown turns it back into -1 with its signed char cast.
    m_ViewKind = static_cast<unsigned char>(kind);
}

void CChildWnd::SetDataObject(CSmsTrack* data)
{
    platform::Lock lock(m_WindowLock);
    m_pDataObject = data;
    if (!data)
        return;
    // Only the full range changes; zoom and offset stay, so a pane zoomed to its middle half shows
    // the middle half of the new duration. A null object has returned above and leaves the ranges
    // as they were.
    for (PlotPane& p : m_Panes)
        if (p.XLinkGroup == 0) {
            p.XFrom = 0.0;
            p.XTo = data->GetDuration();
        }
}

void CChildWnd::SetPhoneticLabels(std::vector<std::vector<double>> frameScores)
{
    platform::Lock lock(m_WindowLock);
    m_PhoneticFrameScores = std::move(frameScores);
}

const PlotPane* CChildWnd::GetPane(int pane) const
{
    // The pointer goes straight into m_Panes, so it is valid only until the vector is resized.
    return IsValidPane(pane) ? &m_Panes[pane] : nullptr;
}

platform::Colour CChildWnd::DrawingColour(int index) const
{
    // An index outside the table yields colour 0 instead of reading past the end.
    return m_pColours[index >= 0 && index < gui::kDrawingColourCount ? index : 0];
}

int CChildWnd::WorkspaceType() const
{
    return m_pWorkspace ? m_pWorkspace->GetType() : -1;
}

double CChildWnd::DataDuration() const
{
    return m_pDataObject ? m_pDataObject->GetDuration() : 0.0;
}

// Playback hand-over.

void CChildWnd::BeginPlayback(PlaybackControl control)
{
    {
        std::lock_guard<std::mutex> g(m_PlaybackControlMutex);
        m_PlaybackControl = std::move(control);
    }
    // Latch and flag are set before the creator starts the thread. Were the thread running
    // already, a short playback could call EndPlayback first, and the store of 1 below would then
    // leave WaitForPlaybackEnd looping for good.
    m_DoneEvent.rearm();
    m_PlaybackRunning.store(1);
}

void CChildWnd::EndPlayback()
{
    m_DoneEvent.signal();
    // The thread's last touch of the window: a waiter that sees the flag clear may destroy it.
    m_PlaybackRunning.store(0);
}

void CChildWnd::WaitForPlaybackEnd()
{
    // The latch wakes the wait at once; the flag decides, so a creator whose thread never ran
    // (and cleared the flag itself) does not hang the wait.
    while (m_PlaybackRunning.load())
        m_DoneEvent.wait(10);
}

void CChildWnd::StopPlayback()
{
    PlaybackControl control;
    {
        std::lock_guard<std::mutex> g(m_PlaybackControlMutex);
        // Moving the hooks out leaves empty ones behind, so a second call cannot join the same
        // thread twice, and the hooks run without the mutex held.
        control = std::exchange(m_PlaybackControl, PlaybackControl{});
    }
    if (m_PlaybackRunning.load()) {
        // A player started without a stop hook is stopped as the play button stops it.
        if (control.requestStop)
            control.requestStop();
        else
            OnPlayButton(1);
    }
    WaitForPlaybackEnd();
    // The join runs even when the flag was already clear: a player that ended by itself has
    // finished with the window, but its thread still has to be joined.
    if (control.join)
        control.join();
}

// The message map.

void CChildWnd::onPaint(platform::Painter& painter, const platform::Rect& update)
{
    OnPaint(painter, update);
}

platform::Mutex* CChildWnd::paintLock()
{
    return &platform::globalDrawLock();
}

void CChildWnd::onMouseDown(const platform::MouseEvent& e)
{
    // A left press on a minimised view restores it, whatever the window class does with presses.
    if (e.button == platform::MouseButton::Left && m_pWorkspaceManager) {
        gui::ViewManager* manager = m_pWorkspaceManager;
        const int index = manager->GetCurrentWorkspaceIndex();
        // The signed type gives the manager -1 for a window whose kind was never set (255).
        const auto kind = static_cast<signed char>(m_ViewKind);
        if (manager->IsViewMinimized(index, kind)) {
            // The restore is posted so that it runs after this press has been handled, and it
            // captures copies rather than `this`, so it does not depend on the window still
            // existing. The press itself is used up and never reaches OnLButtonDown.
            platform::postToGui([manager, index, kind] { manager->MinimizeView(index, kind, false); });
            return;
        }
    }
    if (e.button == platform::MouseButton::Left)
        OnLButtonDown(e.keys, e.client.x, e.client.y);
    else if (e.button == platform::MouseButton::Right)
        OnRButtonDown(e.keys, e.client.x, e.client.y);
}

void CChildWnd::onMouseUp(const platform::MouseEvent& e)
{
    if (e.button == platform::MouseButton::Left)
        OnLButtonUp(e.keys, e.client.x, e.client.y);
    else if (e.button == platform::MouseButton::Right)
        OnRButtonUp(e.keys, e.client.x, e.client.y);
}

void CChildWnd::onMouseMove(const platform::MouseEvent& e)
{
    UpdateCursor();
    OnMouseMove(e.keys, e.client.x, e.client.y);
}

// A tip the pointer left behind goes with it, unless a drag still holds the mouse.
void CChildWnd::onMouseLeave()
{
    if (m_MouseMode == kMouseNone && m_pTipFrame && m_pTipFrame->IsTipShown())
        m_pTipFrame->HideTip();
}

void CChildWnd::onRightDoubleClick(const platform::MouseEvent& e)
{
    ShowContextMenu(e.client);
}

void CChildWnd::onBorderMove(platform::Point screen)
{
    OnNcMouseMove(screen);
}

void CChildWnd::onBorderDown(platform::Point screen)
{
    OnNcLButtonDown(screen);
}

void CChildWnd::onKeyDown(int vk)
{
    // With Alt down the key goes to OnSysKeyDown alone, which does nothing in the base, so
    // OnKeyDown and its cursor update are skipped. Key releases make no such distinction.
    if (platform::KeyState::isDown(platform::key::kMenu))
        OnSysKeyDown(vk);
    else
        OnKeyDown(vk);
}

void CChildWnd::onKeyUp(int vk)
{
    OnKeyUp(vk);
}

void CChildWnd::onMessage(const platform::PostedMessage& message)
{
    if (message.message == platform::kRedrawPaneMessage)
        OnRedrawPaneMessage(message.wParam, message.lParam);
    else if (message.message == platform::kRedrawAllMessage)
        OnRedrawAllMessage(message.wParam, message.lParam);
}

int CChildWnd::OnKeyDown(int)
{
    UpdateCursor();
    return 0;
}

int CChildWnd::OnKeyUp(int)
{
    UpdateCursor();
    return 0;
}

// Layout.

void CChildWnd::LayoutToolStrip(int W)
{
    m_ToolStripRect = platform::Rect{0, m_CaptionHeight, W, m_CaptionHeight + m_ToolStripHeight};
    const int rows = std::clamp(m_RowCount, 0, kMaxToolRows);
    int y = m_ToolStripRect.top;
    for (int r = 0; r < rows; ++r) {
        std::vector<ToolStripItem>& items = m_ToolRows[r];
        const int visible = static_cast<int>(
            std::count_if(items.begin(), items.end(), [](const ToolStripItem& i) { return !i.Hidden; }));
        if (visible == 0)
            break; // later rows are not laid out
        // A row without a set height takes an equal share of what is left, less 2 pixels. With the
        // strip at 13 .. 55 and two such rows, the first gets (55 - 13 - 2) / 2 = 20 and the
        // second (55 - 33 - 2) / 1 = 20.
        const int height = m_RowHeights[r] > 0 ? m_RowHeights[r] : (m_ToolStripRect.bottom - y - 2) / (rows - r);
        const int top = y, bottom = y + height;
        y += height;
        int x = 1, remaining = visible;
        ToolStripItem* last = nullptr;
        for (ToolStripItem& item : items) {
            if (item.Hidden) {
                item.ItemRect = platform::Rect{};
                continue;
            }
            // A fixed width gives way to what the item's text needs at its font.
            const int w =
                item.FixedWidth > 0 ? std::max(item.FixedWidth, item.WidthForText()) : (W - x - 2) / remaining;
            item.ItemRect = platform::Rect{x, top, x + w, bottom};
            if (item.Kind == ToolStripItem::kBitmap || item.Kind == ToolStripItem::kButton)
                item.ItemRect.top += 1;
            else if (item.Kind == ToolStripItem::kDropDown)
                item.ItemRect.bottom += ToolStripItem::kDroppedListRoom;
            x += w;
            --remaining;
            last = &item;
        }
        // A shared last item is stretched over the leftover pixels to end one pixel before the
        // strip's right edge; in the example above its right moves from 298 to 299.
        if (last && last->FixedWidth <= 0)
            last->ItemRect.right = m_ToolStripRect.right - 1;
        if (r == rows - 1)
            for (ToolStripItem& item : items) {
                // Drop-downs are left out because their bottom already reaches below the strip by
                // the list's room and would be cut back here.
                if (item.Hidden || item.Kind == ToolStripItem::kDropDown)
                    continue;
                item.ItemRect.bottom =
                    item.Kind == ToolStripItem::kControl ? m_ToolStripRect.bottom : m_ToolStripRect.bottom - 1;
            }
    }
}

// The left column fills the height between the tool strip and the bottom bars; its columns
// share its width and their items are laid out like a tool-strip row turned on its side.
void CChildWnd::LayoutLeftColumn(int W, int H)
{
    int top = m_CaptionShown ? m_CaptionHeight : 0;
    if (m_ToolStripShown && m_RowCount > 0 &&
        std::any_of(m_ToolRows[0].begin(), m_ToolRows[0].end(), [](const ToolStripItem& i) { return !i.Hidden; }))
        top += m_ToolStripHeight;
    int bottom = H;
    if (m_HScrollBarShown || m_XZoomBoxShown || m_UnzoomBoxShown)
        bottom -= m_HScrollBarHeight;
    m_LeftColumnRect = platform::Rect{0, top, std::min(m_LeftColumnWidth, W), bottom};
    const int n = static_cast<int>(m_Columns.size());
    for (int c = 0; c < n; ++c) {
        // Multiplying before dividing makes each column end where the next one starts: width 50
        // with three columns gives the edges 0, 16, 33 and 50.
        const int left = m_LeftColumnRect.left + m_LeftColumnRect.width() * c / n;
        const int right = m_LeftColumnRect.left + m_LeftColumnRect.width() * (c + 1) / n;
        int remaining = static_cast<int>(
            std::count_if(m_Columns[c].begin(), m_Columns[c].end(), [](const ToolStripItem& i) { return !i.Hidden; }));
        int y = top + 1;
        for (ToolStripItem& item : m_Columns[c]) {
            if (item.Hidden) {
                item.ItemRect = platform::Rect{};
                continue;
            }
            // In a column FixedWidth serves as the item's height. With top 20, bottom 120 and two
            // shared items, the heights are (120 - 21 - 2) / 2 = 48 and (120 - 69 - 2) / 1 = 49.
            const int h = item.FixedWidth > 0 ? item.FixedWidth : (bottom - y - 2) / std::max(remaining, 1);
            item.ItemRect = platform::Rect{left, y, right, y + h};
            y += h;
            --remaining;
        }
    }
}

void CChildWnd::PlaceScrollBar(bool horizontal, const platform::Rect& r, bool rebuild, bool* rebuilt)
{
    platform::Rect& stored = horizontal ? m_HScrollBarRect : m_VScrollBarRect;
    std::unique_ptr<platform::ScrollBar>& bar = horizontal ? m_pHScrollBar : m_pVScrollBar;
    // An existing bar is replaced only when the caller asks for it and the rectangle changed.
    // Otherwise the new rectangle is stored but the bar keeps its geometry.
    if (rebuild && !(r == stored) && bar) {
        bar.reset();
        *rebuilt = true;
    }
    stored = r;
    if (bar || !m_Surface)
        return;
    bar =
        std::make_unique<platform::ScrollBar>(m_Surface.get(), horizontal ? kHScrollBarId : kVScrollBarId, !horizontal);
    // A new bar starts with an empty range. Only a replaced bar sets `rebuilt`, which makes
    // LayoutPanes load pane 0's zoom and offset into it; a bar made for the first time is not
    // reported.
    bar->setRange(0, 0);
    bar->setGeometry(r);
    bar->show();
    // The handler belongs to the bar, so the raw pointer it captures lives as long as the handler
    // does.
    platform::ScrollBar* made = bar.get();
    bar->onScroll = [this, horizontal, made](int code, int position, int) {
        if (horizontal)
            OnHScroll(code, position, made);
        else
            OnVScroll(code, position, made);
    };
}

platform::Rect CChildWnd::BottomBarArea(int W, int H) const
{
    // Reads the width of m_PlayStripRect, so the play strip must be laid out first. For a 400 x
    // 300 client, a 36 pixel play strip, the x-zoom box (58) and the unzoom box, the result is 94
    // .. 388 by 288 .. 300.
    platform::Rect r{0, H - m_HScrollBarHeight, W, H};
    if (m_PlayStripShown)
        r.left += m_PlayStripRect.width();
    if (m_XZoomBoxShown)
        r.left += m_XZoomBoxWidth;
    if (m_UnzoomBoxShown || m_YZoomBoxShown || m_VScrollBarShown)
        r.right -= m_VScrollBarWidth;
    return r;
}

platform::Rect CChildWnd::RightBarArea(int W, int H) const
{
    // Works downward past caption, tool strip, side column and y-zoom box; the side column's
    // rectangle must therefore be current before this is called.
    platform::Rect r{W - m_VScrollBarWidth, 0, W, H};
    if (m_CaptionShown)
        r.top += m_CaptionHeight;
    if (m_ToolStripShown)
        r.top += m_ToolStripHeight;
    if (m_SideColumnShown)
        r.top += m_SideColumnRect.height();
    if (m_YZoomBoxShown)
        r.top += m_YZoomBoxHeight;
    if (m_UnzoomBoxShown || m_XZoomBoxShown || m_HScrollBarShown)
        r.bottom -= m_HScrollBarHeight;
    return r;
}

int CChildWnd::LayoutPanes(bool rebuildChangedBars)
{
    platform::Lock lock(m_WindowLock);
    // Without a surface the client area is empty and the layout runs with W = H = 0.
    const platform::Rect client = m_Surface ? m_Surface->clientRect() : platform::Rect{};
    const int W = client.width(), H = client.height();

    if (m_CaptionShown)
        m_CaptionRect = platform::Rect{0, 0, W, m_CaptionHeight};
    if (m_ToolStripShown)
        LayoutToolStrip(W);
    if (m_LeftColumnShown)
        LayoutLeftColumn(W, H);
    if (m_PlayStripShown) {
        m_PlayButtonCount = std::clamp(m_PlayButtonCount, 0, kMaxStripButtons);
        int width = 0;
        // The last listed width serves the remaining buttons: widths 20 and 12 with four buttons
        // give 20 + 12 + 12 + 12 = 56. An empty list gives squares as wide as the bar is high.
        for (int i = 0; i < m_PlayButtonCount; ++i)
            width += m_PlayButtonWidths.empty()
                         ? m_HScrollBarHeight
                         : m_PlayButtonWidths[std::min<std::size_t>(i, m_PlayButtonWidths.size() - 1)];
        m_PlayStripRect = platform::Rect{0, H - m_HScrollBarHeight, width, H};
    }
    if (m_SideColumnShown) {
        m_SideButtonCount = std::clamp(m_SideButtonCount, 0, kMaxStripButtons);
        int height = 0;
        for (int i = 0; i < m_SideButtonCount; ++i)
            height += m_SideButtonHeights.empty()
                          ? m_VScrollBarWidth
                          : m_SideButtonHeights[std::min<std::size_t>(i, m_SideButtonHeights.size() - 1)];
        const int c = (m_CaptionShown ? m_CaptionHeight : 0) + (m_ToolStripShown ? m_ToolStripHeight : 0);
        m_SideColumnRect = platform::Rect{W - m_VScrollBarWidth, c, W, c + height};
    }
    bool hRebuilt = false, vRebuilt = false;
    if (m_HScrollBarShown)
        PlaceScrollBar(true, BottomBarArea(W, H), rebuildChangedBars, &hRebuilt);
    if (m_VScrollBarShown)
        PlaceScrollBar(false, RightBarArea(W, H), rebuildChangedBars, &vRebuilt);
    if (m_XZoomBoxShown) {
        m_XZoomBoxRect = platform::Rect{0, H - m_HScrollBarHeight, m_XZoomBoxWidth, H};
        if (m_PlayStripShown) {
            m_XZoomBoxRect.left += m_PlayStripRect.width();
            m_XZoomBoxRect.right += m_PlayStripRect.width();
        }
    }
    if (m_YZoomBoxShown) {
        int down = 0;
        if (m_CaptionShown)
            down += m_CaptionHeight;
        if (m_ToolStripShown)
            down += m_ToolStripHeight;
        if (m_SideColumnShown)
            down += m_SideColumnRect.height();
        // Must agree with the top that RightBarArea computes, or the box and the scroll bar would
        // overlap or leave a gap.
        m_YZoomBoxRect = platform::Rect{W - m_VScrollBarWidth, down, W, down + m_YZoomBoxHeight};
    }
    if (m_UnzoomBoxShown)
        m_UnzoomBoxRect = platform::Rect{W - m_VScrollBarWidth, H - m_HScrollBarHeight, W, H};

    if (!m_Panes.empty()) {
        platform::Rect area{0, 0, W, H};
        if (m_CaptionShown)
            area.top += m_CaptionHeight;
        if (m_ToolStripShown && m_RowCount > 0 &&
            std::any_of(m_ToolRows[0].begin(), m_ToolRows[0].end(), [](const ToolStripItem& i) { return !i.Hidden; }))
            area.top += m_ToolStripHeight;
        if (m_LeftColumnShown)
            area.left += m_LeftColumnWidth;
        if (m_YZoomBoxShown || m_VScrollBarShown || m_UnzoomBoxShown)
            area.right -= m_VScrollBarWidth;
        if (m_HScrollBarShown || m_XZoomBoxShown || m_UnzoomBoxShown)
            area.bottom -= m_HScrollBarHeight;
        // Hidden panes give their space to the others. If all are hidden n is 0, but the loop then
        // skips each pane before it divides by n.
        const int n = static_cast<int>(
            std::count_if(m_Panes.begin(), m_Panes.end(), [](const PlotPane& p) { return !p.Hidden; }));
        const int h = area.height(), w = area.width();
        int k = 0;
        for (PlotPane& p : m_Panes) {
            if (p.Hidden)
                continue;
            p.PlotRect =
                m_Stacked ? platform::Rect{area.left, area.top + h * k / n, area.right, area.top + h * (k + 1) / n}
                          : platform::Rect{area.left + w * k / n, area.top, area.left + w * (k + 1) / n, area.bottom};
            ++k;
            // The y band is taken off first, so the x band starts at the plot's left edge. A 300 x
            // 200 pane with bands of 40 and 20 gets the plot 40 .. 300 by 0 .. 180 and the x band
            // 40 .. 300 by 180 .. 200. The y band keeps the full height 0 .. 200 and so includes
            // the corner.
            if (p.YAxis && !p.YBandHidden) {
                p.PlotRect.left += p.YBandWidth;
                p.YBandRect = platform::Rect{m_Stacked ? area.left : p.PlotRect.left - p.YBandWidth, p.PlotRect.top,
                                             p.PlotRect.left, p.PlotRect.bottom};
            }
            if (p.XAxis && !p.XBandHidden) {
                p.PlotRect.bottom -= p.XBandHeight;
                p.XBandRect =
                    platform::Rect{p.PlotRect.left, p.PlotRect.bottom, m_Stacked ? area.right : p.PlotRect.right,
                                   p.PlotRect.bottom + p.XBandHeight};
            }
        }
    }
    // A bar made again takes pane 0's window.
    if (hRebuilt && !m_Panes.empty())
        SetHScrollFromPane(m_Panes[0]);
    if (vRebuilt && !m_Panes.empty())
        SetVScrollFromPane(m_Panes[0]);
    return 0;
}

void CChildWnd::RemoveScrollBar(int which)
{
    if (which == 1)
        m_pHScrollBar.reset();
    else if (which == 2)
        m_pVScrollBar.reset();
    if (m_Surface)
        m_Surface->invalidateAll();
}

int CChildWnd::DisableScrollBar(int which)
{
    int& shown = which == 1 ? m_HScrollBarShown : m_VScrollBarShown;
    const int wasShown = shown;
    RemoveScrollBar(which);
    // With the flag clear LayoutPanes no longer recreates the bar, and the panes regain its strip
    // at the next layout unless another box on that side still needs it.
    shown = 0;
    (which == 1 ? m_HScrollBarRect : m_VScrollBarRect) = platform::Rect{};
    return wasShown ? 0 : 1;
}

int CChildWnd::InvalidateScrollBar(int which)
{
    const int shown = which == 1 ? m_HScrollBarShown : m_VScrollBarShown;
    if (!shown)
        return 1;
    platform::ScrollBar* bar = which == 1 ? m_pHScrollBar.get() : m_pVScrollBar.get();
    // A shown bar can lack a control, before the first layout or after RemoveScrollBar; the result
    // is 0 in that case too.
    if (bar)
        bar->invalidateWindow();
    return 0;
}
