// Messages posted to a window from any thread, by the original's message numbers. A window
// hands out handles to itself; a handle outlives the window harmlessly: once the window has
// detached it in its destructor, posts through it are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

struct PostedMessage {
    unsigned message = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    bool operator==(const PostedMessage&) const = default;
};

// Redraw one pane (wParam draw mode, lParam pane) and redraw all panes (wParam draw mode).
constexpr unsigned kRedrawPaneMessage = 0x8321;
constexpr unsigned kRedrawAllMessage = 0x8322;

// The window side: queues a message for delivery on the GUI thread. Called under the handle's
// lock, from any thread.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void enqueue(const PostedMessage& message) = 0;
};

class WindowHandle {
public:
    // A handle to no window: every post is dropped.
    WindowHandle() = default;
    // The window's own handle; the window detaches it before it goes.
    explicit WindowHandle(MessageTarget* target);

    // False when the window is gone (or there never was one).
    bool post(unsigned message, std::intptr_t wParam = 0, std::intptr_t lParam = 0) const;
    bool isOpen() const;
    // Posts that begin after this returns are dropped; one under way has finished.
    void detach();

private:
    struct State {
        std::mutex mutex;
        MessageTarget* target = nullptr;
    };
    std::shared_ptr<State> state_;
};

bool postRedraw(const WindowHandle& window, int drawMode, int pane);
bool postRedrawAll(const WindowHandle& window, int drawMode);

} // namespace platform
