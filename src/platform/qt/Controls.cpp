/*
 * Wraps Qt sliders, scroll bars and push buttons as windows that report through callbacks. The
 * range controls share one path: Qt's slider actions are translated into scroll codes and handed
 * to onScroll with a position and the control's id. Small widget subclasses add the mouse and key
 * callbacks Qt has no signals for. Each widget keeps a plain pointer to its owner, so it is
 * destroyed before the owner's callbacks are.
 */
#include "platform/qt/Controls.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include "platform/qt/Application.h"
#include "platform/qt/ElidedControls.h"
#include "platform/qt/QtSupport.h"

namespace platform {

// Shared with queued scroll calls through weak pointers, so they can tell whether the control
// still exists.
struct RangeControl::Private {
    RangeControl* owner = nullptr;
};

namespace {

class SliderWidget : public QSlider {
public:
    SliderWidget(QWidget* parent, Slider* owner) : QSlider(Qt::Horizontal, parent), owner_(owner)
    {
        // Makes Qt send mouse moves with no button held too.
        setMouseTracking(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(192, 192, 192));
        setPalette(p);
        setAutoFillBackground(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        QSlider::mouseMoveEvent(e);
        if (owner_->onMouseMove)
            owner_->onMouseMove(Point{int(e->position().x()), int(e->position().y())});
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::RightButton) {
            // The right button never reaches QSlider, so it cannot move the thumb. Its point is in
            // screen coordinates, while mouse moves give widget coordinates.
            if (owner_->onRightButtonDown)
                owner_->onRightButtonDown(Point{int(e->globalPosition().x()), int(e->globalPosition().y())});
            return;
        }
        QSlider::mousePressEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // QSlider goes first, so onKeyDown already sees the position the key led to.
        QSlider::keyPressEvent(e);
        if (owner_->onKeyDown)
            owner_->onKeyDown(qt::virtualKey(e->key()));
    }

private:
    Slider* owner_;
};

int codeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return kScrollLineRight;
    case QAbstractSlider::SliderSingleStepSub: return kScrollLineLeft;
    case QAbstractSlider::SliderPageStepAdd: return kScrollPageRight;
    case QAbstractSlider::SliderPageStepSub: return kScrollPageLeft;
    case QAbstractSlider::SliderToMinimum: return kScrollLeft;
    case QAbstractSlider::SliderToMaximum: return kScrollRight;
    case QAbstractSlider::SliderMove: return kScrollThumbTrack;
    default: return kScrollEnd;
    }
}

}  // namespace

RangeControl::RangeControl(int id) : Window(nullptr), id_(id), d_(std::make_shared<Private>())
{
    d_->owner = this;
}

RangeControl::~RangeControl()
{
    // Posted calls that look from now on find no owner and do nothing.
    d_->owner = nullptr;
    destroyWidget();
}

void RangeControl::adoptSlider(QAbstractSlider* w, bool thumbStays)
{
    adopt(w);
    QObject::connect(w, &QAbstractSlider::actionTriggered, [this, w, thumbStays](int action) {
        // Qt sends this signal after moving the slider position but before taking it over as the
        // value. At value 10 with a page step of 5, tentative is 15 while position() still returns
        // 10.
        const int tentative = w->sliderPosition();
        if (thumbStays)
            w->setSliderPosition(w->value());
        if (onScroll)
            onScroll(codeOf(action), tentative, id_);
    });
    QObject::connect(w, &QAbstractSlider::sliderReleased, [this, w] {
        // When the thumb is let go, one final code reports where it ended up.
        if (onScroll)
            onScroll(kScrollThumbPosition, w->sliderPosition(), id_);
    });
}

void RangeControl::setRange(int minimum, int maximum)
{
    if (auto* s = static_cast<QAbstractSlider*>(widget()))
        s->setRange(minimum, std::max(minimum, maximum));
}

int RangeControl::rangeMin() const
{
    auto* s = static_cast<QAbstractSlider*>(widget());
    return s ? s->minimum() : 0;
}

int RangeControl::rangeMax() const
{
    auto* s = static_cast<QAbstractSlider*>(widget());
    return s ? s->maximum() : 0;
}

void RangeControl::setPosition(int position)
{
    if (auto* s = static_cast<QAbstractSlider*>(widget()))
        s->setValue(position);
}

int RangeControl::position() const
{
    auto* s = static_cast<QAbstractSlider*>(widget());
    return s ? s->value() : 0;
}

// Queues the scroll instead of calling onScroll inside the caller. A negative position stands for
// the control's position at delivery, so moves made in between are included.
void RangeControl::postScroll(int code, int position)
{
    std::weak_ptr<Private> weak = d_;
    postToGui([weak, code, position] {
        // Holding the shared pointer keeps the Private alive during the call; the owner is checked
        // separately because its destructor clears it first.
        auto d = weak.lock();
        if (d && d->owner && d->owner->onScroll)
            d->owner->onScroll(code, position < 0 ? d->owner->position() : position, d->owner->id());
    });
}

Slider::Slider(Window* parent, int id) : RangeControl(id)
{
    adoptSlider(new SliderWidget(parent ? parent->widget() : nullptr, this), /*thumbStays=*/false);
}

Slider::~Slider()
{
    // The widget calls back into the handlers below: it goes while they are still there.
    destroyWidget();
}

ScrollBar::ScrollBar(Window* parent, int id, bool vertical) : RangeControl(id), vertical_(vertical)
{
    auto* w = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, parent ? parent->widget() : nullptr);
    // With an empty range there is nothing to scroll until setRange() is called.
    w->setRange(0, 0);
    adoptSlider(w, /*thumbStays=*/true);
}

struct Button::Private {
    Button* owner = nullptr;
};

namespace {

// Reports mouse moves to the owner before the button handles them, with or without a button
// pressed.
class ButtonWidget : public qt::ElidingButton {
public:
    ButtonWidget(QWidget* parent, Button* owner, const QString& text) : qt::ElidingButton(text, parent), owner_(owner)
    {
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (owner_->onMouseMove)
            owner_->onMouseMove(Point{int(e->position().x()), int(e->position().y())});
        QPushButton::mouseMoveEvent(e);
    }

private:
    Button* owner_;
};

}  // namespace

Button::Button(Window* parent, int id, const std::string& text) : Window(nullptr), id_(id), d_(std::make_unique<Private>())
{
    d_->owner = this;
    auto* w = new ButtonWidget(parent ? parent->widget() : nullptr, this, qt::toQ(text));
    adopt(w);
    QObject::connect(w, &QPushButton::clicked, [this] {
        if (onClick)
            onClick(id_);
    });
}

Button::~Button()
{
    // The click handler uses onClick and id_, so the widget goes before these members do.
    destroyWidget();
}

void Button::setText(const std::string& text)
{
    if (auto* b = static_cast<ButtonWidget*>(widget()))
        b->setFullText(qt::toQ(text));
}

// Reads back the full text that setText() stored, not the caption as drawn.
std::string Button::text() const
{
    auto* b = static_cast<ButtonWidget*>(widget());
    return b ? qt::fromQ(b->fullText()) : std::string();
}

int Button::widthForText() const
{
    auto* b = static_cast<ButtonWidget*>(widget());
    return b ? b->widthForText() : 0;
}

bool Button::textCut() const
{
    auto* b = static_cast<ButtonWidget*>(widget());
    return b && b->isCut();
}

void Button::setTextColour(Colour c)
{
    if (auto* b = static_cast<QPushButton*>(widget())) {
        // The palette is a copy, so the changed colour takes effect only when it is set back.
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, qt::toQ(c));
        b->setPalette(p);
    }
}

void Button::setChecked(bool checked)
{
    if (auto* b = static_cast<QPushButton*>(widget())) {
        // Qt ignores setChecked on a button that is not checkable. From the first call on, user
        // clicks toggle the state as well. Setting it from code sends no clicked signal, so
        // onClick is not called.
        b->setCheckable(true);
        b->setChecked(checked);
    }
}

bool Button::isChecked() const
{
    auto* b = static_cast<QPushButton*>(widget());
    return b && b->isChecked();
}

void Button::click()
{
    if (auto* b = static_cast<QPushButton*>(widget()))
        b->click();
}

}  // namespace platform
