/*
 * Passes messages to a window through a small state block that copies of a handle share. The mutex
 * in that block guards the target pointer, so detaching one copy cuts off all of them.
 */
#include "platform/WindowHandle.h"

namespace platform {

WindowHandle::WindowHandle(MessageTarget* target) : state_(std::make_shared<State>())
{
    state_->target = target;
}

bool WindowHandle::post(unsigned message, std::intptr_t wParam, std::intptr_t lParam) const
{
    if (!state_)
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->target)
        return false;
    // The lock is held during the call, so detach() waits for it and the target cannot go away
    // midway. enqueue() must not use this handle itself, as the mutex is not recursive.
    state_->target->enqueue(PostedMessage{message, wParam, lParam});
    return true;
}

bool WindowHandle::isOpen() const
{
    if (!state_)
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->target != nullptr;
}

void WindowHandle::detach()
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->target = nullptr;
}

bool postRedraw(const WindowHandle& window, int drawMode, int pane)
{
    return window.post(kRedrawPaneMessage, drawMode, pane);
}

bool postRedrawAll(const WindowHandle& window, int drawMode)
{
    return window.post(kRedrawAllMessage, drawMode, 0);
}

} // namespace platform
