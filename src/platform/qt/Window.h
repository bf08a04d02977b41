// A window of the Qt half seen through Qt-free types: placed in its parent's client
// coordinates, shown, hidden, captioned, given a cursor by id. Owns its widget; a widget
// destroyed with its parent first leaves the window inert.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Image.h"

class QWidget;

namespace platform {

// Cursor ids of the resource table: 304 arrow, 321 hand, 371 width, 373 height, ...
constexpr int kCursorArrow = 304;
constexpr int kCursorHand = 321;
constexpr int kCursorSizeWidth = 371;
constexpr int kCursorSizeHeight = 373;

class Window {
public:
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // In the parent's client coordinates (the screen for top-level windows).
    Rect geometry() const;
    void setGeometry(const Rect& r);
    // The area the window's content uses, at (0, 0).
    virtual Rect clientRect() const;
    void show();
    void hide();
    bool isVisible() const;
    void setTitle(const std::string& title);
    std::string title() const;
    // The text shown while the pointer rests on the window ("" none).
    void setToolTip(const std::string& text);
    std::string toolTip() const;
    void setFocus();
    bool hasFocus() const;
    Point toScreen(Point client) const;
    Point toClient(Point screen) const;
    void setCursorShape(int id);
    int cursorShape() const { return cursorId_; }
    // Repaints now, without waiting for the event loop.
    void repaintNow();
    // Asks for a repaint from the event loop (GUI thread).
    void invalidateWindow();
    // The window with its children as they look now.
    Image grab() const;
    bool alive() const;

    // For the Qt half only.
    QWidget* widget() const;

protected:
    explicit Window(QWidget* widget);
    // For windows whose widget needs the subclass's state first.
    void adopt(QWidget* widget);
    // Deletes the widget now (subclasses whose widget calls back into them do so first).
    void destroyWidget();

private:
    struct Private;
    std::unique_ptr<Private> d_;
    int cursorId_ = kCursorArrow;
};

// A plain child area (the frame's work area, a test host).
class ChildArea : public Window {
public:
    explicit ChildArea(Window* parent);
};

// The whole texts of the labels, buttons and drop-down lists among the window's children that are shown
// cut (each with its whole text as tip), numbered or not.
std::vector<std::string> cutTexts(const Window& window);

// Cursor shape for a cursor id, for the Qt half.
int cursorShapeFor(int id);

}  // namespace platform
