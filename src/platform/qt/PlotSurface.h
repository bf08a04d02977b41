// A custom-drawn child window: the system draws into the window's own image (under the
// window lock, from any thread); the screen only ever copies that image. Paints are asked
// for by invalidate() and delivered to the client from the event queue, never from Qt's
// paint handler. Input arrives as the original's presses, releases, moves and keys.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Sync.h"
#include "platform/qt/Window.h"

namespace platform {

enum class MouseButton { Left, Right, Middle, None };

struct MouseEvent {
    MouseButton button = MouseButton::None;
    Point client;
    Point screen;
    int keys = 0;  // Modifier bits held
    std::uint32_t time = 0;
};

class SurfaceClient {
public:
    virtual ~SurfaceClient() = default;
    // Draw the part `update` of the window (its image) with `painter`.
    virtual void onPaint(Painter& painter, const Rect& update) {}
    virtual void onMouseDown(const MouseEvent&) {}
    virtual void onMouseUp(const MouseEvent&) {}
    virtual void onMouseMove(const MouseEvent&) {}
    virtual void onRightDoubleClick(const MouseEvent&) {}
    virtual void onKeyDown(int vk) {}
    virtual void onKeyUp(int vk) {}
    virtual void onResize(int width, int height) {}
    virtual void onFocusOut() {}
};

class PlotSurface : public Window {
public:
    // A child of `parent` (a top-level window without one). The client is borrowed.
    PlotSurface(Window* parent, SurfaceClient* client);
    ~PlotSurface() override;
    void setClient(SurfaceClient* client);

    // The window's pixels; hold lock() while drawing into them off the GUI thread.
    Image& image();
    Mutex& lock();
    // Asks the client to paint `r` (coalesced; delivered from the event queue).
    void invalidate(const Rect& r);
    void invalidateAll();
    // Shows the image's `r` on the screen (any thread; posted).
    void present(const Rect& r);
    // Paints the client now and copies the whole image to the screen at once (a job holding
    // the GUI thread moves its progress bars this way).
    void paintNow();
    Image snapshot();
    // How many times the image reached the screen.
    int presentCount() const;
    void capture();
    void release();
    bool hasCapture() const;
    bool inputWaiting() const { return false; }

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace platform
