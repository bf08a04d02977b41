/*
 * Stacks child windows in rows inside a pop-up frame and lays them out again whenever the frame is
 * resized. Closing empties and hides the frame but does not delete it.
 */
#include "gui/StackedPlotFrame.h"

#include "platform/qt/Application.h"

CStackedPlotFrame::CStackedPlotFrame(platform::Window* owner)
    : m_Frame(std::make_unique<platform::PopupFrame>(owner))
{
    AttachClientArea(m_Frame.get());
    m_Frame->onSize = [this] { OnSize(); };
    m_Frame->onCloseRequest = [this] { DestroyWindow(); };
}

CStackedPlotFrame::~CStackedPlotFrame()
{
    DestroyChildren();
    // Drops the tip overlay while the frame window it was made for still exists; m_Frame is
    // destroyed before the base class's members.
    AttachClientArea(nullptr);
}

void CStackedPlotFrame::LayoutChildren()
{
    const int n = static_cast<int>(m_Children.size());
    if (n == 0)
        return;
    const platform::Rect client = m_Frame->clientRect();
    const double unit = static_cast<double>(client.height()) / n;
    for (int i = 0; i < n; ++i) {
        // Row edges are rounded down to even numbers and later rows start one pixel lower: a
        // height of 301 with three children gives 0 to 100, 101 to 200 and 201 to 300.
        int top = 2 * static_cast<int>(unit * i / 2);
        if (i > 0)
            top += 1;
        const int bottom = 2 * static_cast<int>(unit * (i + 1) / 2);
        m_Children[i]->MoveWindow(platform::Rect{0, top, client.width() - 1, bottom}, true);
    }
}

void CStackedPlotFrame::OnSize()
{
    LayoutChildren();
}

bool CStackedPlotFrame::DestroyWindow()
{
    if (m_NotifyWindow) {
        // A copy, so the queued call does not depend on this frame still existing.
        auto notify = m_NotifyWindow;
        platform::postToGui([notify] { notify(kClosedMessage, 0, 0); });
    }
    DestroyChildren();
    HideTip();
    m_Frame->hide();
    return true;
}

void CStackedPlotFrame::DestroyChildren()
{
    for (auto& child : m_Children)
        child->StopPlayback();
    m_Children.clear();
}

void CStackedPlotFrame::SetDragCursor(int cursorId)
{
    m_Frame->setCursorShape(cursorId);
}
