// A picture without caption or border over its owner (the start-up splash).
#pragma once

#include "platform/Image.h"
#include "platform/qt/Window.h"

namespace platform {

class SplashWindow : public Window {
public:
    // Centred over `owner` (the screen when it is null or hidden), shown at once.
    SplashWindow(const Image& picture, Window* owner);
    ~SplashWindow() override;
    const Image& picture() const { return picture_; }

private:
    Image picture_;
};

}  // namespace platform
