// A pop-up frame that stacks a few plot windows of its own in equal full-width rows. Its
// close box posts 0x500 to the window that asked to be told, destroys the children and
// hides the frame, which stays to be filled and shown again.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "gui/TipMDIFrame.h"
#include "platform/qt/PopupFrame.h"

// A window the stacked frame places; owned by the frame while it is in the list.
class CStackedChild {
public:
    virtual ~CStackedChild() = default;
    virtual void MoveWindow(const platform::Rect& r, bool repaint) = 0;
    // Stops and joins the window's player before the frame destroys the window.
    virtual void StopPlayback() {}
};

class CStackedPlotFrame : public CTipMDIFrame {
public:
    static constexpr unsigned kClosedMessage = 0x500;

    explicit CStackedPlotFrame(platform::Window* owner);
    ~CStackedPlotFrame() override;

    platform::PopupFrame& Frame() { return *m_Frame; }
    void LayoutChildren();
    void OnSize();
    bool DestroyWindow();

    // Filled by the creator.
    std::vector<std::unique_ptr<CStackedChild>> m_Children;
    // Receives 0x500 (wParam 0, lParam 0) through the event queue when the frame closes.
    std::function<void(unsigned message, int wParam, int lParam)> m_NotifyWindow;

protected:
    void SetDragCursor(int cursorId) override;
    void CaptureMouse() override {}
    void ReleaseMouse() override {}

private:
    // Each child's player stopped first, then the children destroyed.
    void DestroyChildren();

    std::unique_ptr<platform::PopupFrame> m_Frame;
};
