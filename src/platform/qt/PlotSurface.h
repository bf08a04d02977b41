// A custom-drawn child window: the system draws into the window's own image (under the
// window lock, from any thread); the screen only ever copies the dirty part of that image.
// Paints are asked for by invalidate() and delivered to the client from the event queue,
// never from Qt's paint handler. Input arrives as the original's presses, releases, moves
// (coalesced: only the latest pending move is delivered) and keys; messages posted through
// the window's handle arrive in order on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Sync.h"
#include "platform/WindowHandle.h"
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
    // Draw the part `update` of the window (its image) with `painter`. Runs on the GUI thread
    // with paintLock() (when there is one) and then the window lock held.
    virtual void onPaint(Painter& painter, const Rect& update) {}
    // A lock the surface takes before the window lock when it delivers a paint, so that paints
    // keep the client's lock order (plot windows: the global drawing lock).
    virtual Mutex* paintLock() { return nullptr; }
    virtual void onMouseDown(const MouseEvent&) {}
    virtual void onMouseUp(const MouseEvent&) {}
    virtual void onMouseMove(const MouseEvent&) {}
    virtual void onRightDoubleClick(const MouseEvent&) {}
    // The pointer over the border strip (screen point), and a left press there.
    virtual void onBorderMove(Point screen) {}
    virtual void onBorderDown(Point screen) {}
    virtual void onKeyDown(int vk) {}
    virtual void onKeyUp(int vk) {}
    // The character a key press types (after its onKeyDown), when it types one.
    virtual void onChar(int ch) {}
    virtual void onResize(int width, int height) {}
    virtual void onFocusOut() {}
    // The pointer left the window.
    virtual void onMouseLeave() {}
    // A message posted through the window's handle.
    virtual void onMessage(const PostedMessage&) {}
};

class PlotSurface : public Window {
public:
    // A child of `parent` (a top-level window without one). The client is borrowed. The
    // window lock is `lock` when given (it must outlive the surface), else the surface's own.
    PlotSurface(Window* parent, SurfaceClient* client, Mutex* lock = nullptr);
    ~PlotSurface() override;
    void setClient(SurfaceClient* client);

    // A strip of `pixels` along the right and the bottom edge that is not client area: the
    // pointer there goes to onBorderMove / onBorderDown.
    void setBorder(int pixels);
    int border() const;
    Rect clientRect() const override;

    // The window's pixels (client area); hold lock() while drawing into them off the GUI thread.
    Image& image();
    Mutex& lock();
    // Asks the client to paint `r` (coalesced; delivered from the event queue).
    void invalidate(const Rect& r);
    void invalidateAll();
    // Shows the image's `r` on the screen (any thread; off the GUI thread the areas join one
    // dirty rectangle and one posted event presents it).
    void present(const Rect& r);
    // Paints the client now, then presentNow().
    void paintNow();
    // Copies the whole image to the screen at once (a job holding the GUI thread moves its progress
    // bars this way), or, deferred, at the window's next paint. GUI thread.
    void presentNow();
    // When on, presentNow() leaves the image for the next paint of the window, which the event loop
    // or the redrawNow of the dialog holding it brings: a job holding the GUI thread then decides how
    // often its changes reach the screen. Off by default. GUI thread.
    void setDeferPresent(bool on);
    Image snapshot();
    // How many times the image reached the screen.
    int presentCount() const;
    void capture();
    void release();
    bool hasCapture() const;

    // Is mouse input waiting (a coalesced move not yet delivered)? GUI thread.
    bool inputWaiting() const;
    // The last pointer position the window saw, in client coordinates.
    Point lastMousePoint() const;

    // Posting to this window from any thread; the handle goes dead when the surface does.
    const WindowHandle& handle() const;
    // Takes the queued, not yet delivered messages with that number out of the queue, oldest
    // first. GUI thread.
    std::vector<PostedMessage> dropQueued(unsigned message);

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace platform
