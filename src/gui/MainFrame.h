// The program's main frame: menu 317, the status bar and the work area where the workspace
// manager tiles the views; shows the splash when it is made. Closing it closes every
// workspace first.
#pragma once

#include <functional>
#include <memory>

#include "gui/TipMDIFrame.h"
#include "platform/MenuModel.h"
#include "platform/qt/MainFrame.h"

class CMainFrame : public CTipMDIFrame {
public:
    explicit CMainFrame(gui::LayoutOwner* layout);
    ~CMainFrame() override;

    // Menu 317, accelerator texts, status bar, splash. -1 on failure.
    int OnCreate();
    platform::MainFrame& Frame() { return *m_Frame; }
    platform::MenuModel& GetFrameMenu() { return m_Menu; }
    void OnSize();
    void OnBorderDrag(platform::Point screen) override;
    // Closes every workspace, then the window.
    bool DestroyWindow();
    bool IsDestroyed() const { return m_Destroyed; }
    // True when a mouse move to `view` at `time` is to be dropped (the manager's filter).
    bool PreTranslateMouseMove(const void* view, std::uint32_t time) const;

    // Runs after the frame was closed by its close box (the application quits there).
    std::function<void()> onClosed;

protected:
    void SetDragCursor(int cursorId) override;
    void CaptureMouse() override;
    void ReleaseMouse() override;

private:
    gui::LayoutOwner* m_Layout;
    std::unique_ptr<platform::MainFrame> m_Frame;
    platform::MenuModel m_Menu;
    bool m_Destroyed = false;
};
