// What the screen shows of a top-level window: what has been painted and handed to the window system,
// read without delivering any event (for tests of windows painted while no event loop runs).
#pragma once

#include "platform/Image.h"
#include "platform/qt/Window.h"

namespace platform {

// Null when nothing of the window has reached the screen.
Image screenImage(const Window& window);

}  // namespace platform
