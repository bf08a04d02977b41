// A top-level frame of its own (stacked plot windows, previews). Its close box does not
// close it: onCloseRequest runs and the frame stays, to be hidden and filled again.
#pragma once

#include <functional>
#include <memory>

#include "platform/qt/Window.h"

namespace platform {

class PopupFrame : public Window {
public:
    // Owned by `owner`'s top-level window when given (it stays above it).
    explicit PopupFrame(Window* owner);
    ~PopupFrame() override;

    // As the close box does.
    void requestClose();
    std::function<void()> onCloseRequest;
    std::function<void()> onSize;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace platform
