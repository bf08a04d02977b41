// Stand-alone controls placed in a window: the track bar and the scroll bar (integer
// positions, notices to their owner with the original scroll codes), the push button and the
// drop-down list.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Font.h"
#include "platform/Geometry.h"
#include "platform/qt/Window.h"

class QAbstractSlider;

namespace platform {

// Scroll notice codes as the original sent them.
enum ScrollCode {
    kScrollLineLeft = 0, kScrollLineRight = 1, kScrollPageLeft = 2, kScrollPageRight = 3,
    kScrollThumbPosition = 4, kScrollThumbTrack = 5, kScrollLeft = 6, kScrollRight = 7, kScrollEnd = 8
};

// What the track bar and the scroll bar share: an id, an integer range and thumb position,
// and scroll notices to the owner.
class RangeControl : public Window {
public:
    ~RangeControl() override;
    int id() const { return id_; }

    void setRange(int minimum, int maximum);
    int rangeMin() const;
    int rangeMax() const;
    void setPosition(int position);
    int position() const;
    // Sends onScroll(code, position, id) through the event queue, as a user action on the control
    // does; `position` is the thumb position the notice carries (the current one when -1).
    void postScroll(int code, int position = -1);

    // The owner's scroll handler (user actions and posted notices).
    std::function<void(int code, int position, int id)> onScroll;

    struct Private;

protected:
    explicit RangeControl(int id);
    // Takes the widget and sends its user actions to onScroll; with `thumbStays` the thumb
    // moves only where the owner puts it.
    void adoptSlider(QAbstractSlider* widget, bool thumbStays);

private:
    int id_;
    std::shared_ptr<Private> d_;
};

class Slider : public RangeControl {
public:
    Slider(Window* parent, int id);
    ~Slider() override;

    std::function<void(Point client)> onMouseMove;
    std::function<void(int vk)> onKeyDown;
    std::function<void(Point screen)> onRightButtonDown;
};

// A scroll bar as the original's: a user action sends onScroll(code, position, id) and the
// thumb moves only where the owner puts it (setPosition), not by itself.
class ScrollBar : public RangeControl {
public:
    ScrollBar(Window* parent, int id, bool vertical);
    bool isVertical() const { return vertical_; }
    // The largest position the thumb can take.
    int limit() const { return rangeMax(); }

private:
    bool vertical_;
};

class Button : public Window {
public:
    Button(Window* parent, int id, const std::string& text);
    ~Button() override;
    int id() const { return id_; }
    void setText(const std::string& text);
    std::string text() const;
    // The width at which the whole text shows in its font; is it shown cut (with the whole text as tip) now?
    int widthForText() const;
    bool textCut() const;
    void setTextColour(Colour c);
    void click();
    // A push-like toggle: the checked look is set by code.
    void setChecked(bool checked);
    bool isChecked() const;

    std::function<void(int id)> onClick;
    std::function<void(Point client)> onMouseMove;

    struct Private;

private:
    int id_;
    std::unique_ptr<Private> d_;
};

}  // namespace platform
