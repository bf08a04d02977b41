// The main frame: menu bar shown from a MenuModel, status bar ("Ready" and the "CAP",
// "NUM", "SCRL" indicators), and a plain work area where the workspace manager tiles its
// views itself. At least 400 x 200 pixels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandTarget.h"
#include "platform/Keys.h"
#include "platform/MenuModel.h"
#include "platform/qt/Window.h"

namespace platform {

class MainFrame : public Window {
public:
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 200;

    MainFrame();
    ~MainFrame() override;

    // Shows `menu` (borrowed; kept until the next setMenu). Item states are read from it each
    // time a popup opens; `route` decides which items are served.
    void setMenu(MenuModel& menu);
    MenuModel* menu() const;
    // Shortcut texts shown beside items whose text has none.
    void setAcceleratorTexts(const AcceleratorTable& table);
    void setCommandRoute(std::vector<CommandTarget*> route);
    // Greys the items no target of the route handles, in the model too (as when a popup opens).
    void refreshMenus();
    // The menu bar as shown: popup titles, and the item texts of one popup ("" for separators).
    std::vector<std::string> menuTitles() const;
    std::vector<std::string> menuItemTexts(int popup) const;
    // As if the user chose the item: false when it is absent or greyed.
    bool chooseMenuItem(int id);

    Window& workArea();
    // Status bar panes: 0 the message ("Ready"), then "CAP", "NUM", "SCRL" (text shown while on).
    std::vector<std::string> statusTexts() const;
    int statusBarHeight() const;

    // Events of the frame. onCloseRequest returns false to keep the frame open.
    std::function<void()> onSize;
    std::function<bool()> onCloseRequest;
    std::function<void()> onKillFocus;
    // While captured: every mouse move and the left release, in screen coordinates.
    std::function<void(Point)> onCaptureMove;
    std::function<void(Point)> onCaptureUp;

    void captureMouse();
    void releaseMouse();
    bool hasCapture() const;
    // Asks the frame to close, as its close box does.
    void close();

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace platform
