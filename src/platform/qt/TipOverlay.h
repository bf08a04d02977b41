// The one hover-tip bubble over a window's client area: a picture laid above the child
// windows, transparent to the mouse. Nothing under it is saved: the windows below keep
// their own pixels. show() and hide() may come from any thread; off the GUI thread they
// take effect through the event queue.
#pragma once

#include <memory>

#include "platform/Image.h"
#include "platform/qt/Window.h"

namespace platform {

class TipOverlay : public Window {
public:
    explicit TipOverlay(Window& parent);
    ~TipOverlay() override;

    // `rect` in the parent's client coordinates; the image is drawn at its top-left.
    void showTip(const Image& image, const Rect& rect);
    void hideTip();
    // As on the screen now.
    bool isShown() const;
    Rect rect() const;
    Image image() const;

    struct Private;

private:
    std::shared_ptr<Private> d_;
};

}  // namespace platform
