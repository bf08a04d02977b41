/*
 * Wraps a QWidget behind calls on plain types. The widget is held by a QPointer, which Qt clears
 * when the widget is destroyed, for instance together with its parent; alive() tests it, and
 * without a widget the calls do nothing or return an empty or unchanged value. A subclass either
 * passes its widget to the constructor or passes null and calls adopt() later.
 */
#include "platform/qt/Window.h"

#include <QPointer>
#include <QWidget>

#include "platform/qt/ElidedControls.h"
#include "platform/qt/QtSupport.h"

namespace platform {

struct Window::Private {
    QPointer<QWidget> widget;
};

Window::Window(QWidget* widget) : d_(std::make_unique<Private>())
{
    d_->widget = widget;
}

Window::~Window()
{
    // The pointer is null by now if the parent or destroyWidget() has deleted the widget, which
    // rules out a second delete.
    if (d_->widget)
        delete d_->widget.data();
}

void Window::adopt(QWidget* widget)
{
    // Only replaces the pointer: a widget held before would not be deleted.
    d_->widget = widget;
}

void Window::destroyWidget()
{
    if (d_->widget)
        delete d_->widget.data();
}

QWidget* Window::widget() const
{
    return d_->widget.data();
}

bool Window::alive() const
{
    return !d_->widget.isNull();
}

Rect Window::geometry() const
{
    return alive() ? qt::fromQ(widget()->geometry()) : Rect{};
}

void Window::setGeometry(const Rect& r)
{
    if (alive())
        widget()->setGeometry(qt::toQ(r));
}

Rect Window::clientRect() const
{
    return alive() ? Rect{0, 0, widget()->width(), widget()->height()} : Rect{};
}

void Window::show()
{
    if (alive())
        widget()->show();
}

void Window::hide()
{
    if (alive())
        widget()->hide();
}

bool Window::isVisible() const
{
    // False as well while a parent is hidden, even after show().
    return alive() && widget()->isVisible();
}

void Window::setTitle(const std::string& title)
{
    if (alive())
        widget()->setWindowTitle(qt::toQ(title));
}

void Window::setToolTip(const std::string& text)
{
    if (alive())
        widget()->setToolTip(qt::toQ(text));
}

std::string Window::toolTip() const
{
    return alive() ? qt::fromQ(widget()->toolTip()) : std::string();
}

std::string Window::title() const
{
    return alive() ? qt::fromQ(widget()->windowTitle()) : std::string();
}

void Window::setFocus()
{
    if (alive())
        widget()->setFocus(Qt::OtherFocusReason);
}

bool Window::hasFocus() const
{
    return alive() && widget()->hasFocus();
}

Point Window::toScreen(Point p) const
{
    if (!alive())
        return p;
    QPoint q = widget()->mapToGlobal(QPoint(p.x, p.y));
    return Point{q.x(), q.y()};
}

Point Window::toClient(Point p) const
{
    if (!alive())
        return p;
    QPoint q = widget()->mapFromGlobal(QPoint(p.x, p.y));
    return Point{q.x(), q.y()};
}

int cursorShapeFor(int id)
{
    switch (id) {
    case kCursorHand: return Qt::PointingHandCursor;
    case kCursorSizeWidth: return Qt::SizeHorCursor;
    case kCursorSizeHeight: return Qt::SizeVerCursor;
    case 328: return Qt::CrossCursor;
    case 329: return Qt::SizeAllCursor;
    case 331: return Qt::IBeamCursor;
    case 333: return Qt::UpArrowCursor;
    case 442: return Qt::ClosedHandCursor;
    case 446: return Qt::SplitHCursor;
    case 447: return Qt::SplitVCursor;
    // Ids without a case, kCursorArrow among them, get the arrow.
    default: return Qt::ArrowCursor;
    }
}

void Window::setCursorShape(int id)
{
    // The id is kept even without a widget, so cursorShape() gives back what was asked, not the Qt
    // shape it maps to.
    cursorId_ = id;
    if (alive())
        widget()->setCursor(QCursor(static_cast<Qt::CursorShape>(cursorShapeFor(id))));
}

void Window::repaintNow()
{
    if (alive())
        widget()->repaint();
}

void Window::invalidateWindow()
{
    if (alive())
        widget()->update();
}

Image Window::grab() const
{
    if (!alive())
        return Image();
    // Qt renders the widget afresh into a pixmap, so it need not be visible on the screen.
    return qt::fromQ(widget()->grab().toImage());
}

std::vector<std::string> cutTexts(const Window& window)
{
    return window.alive() ? qt::cutTexts(*window.widget()) : std::vector<std::string>{};
}

// With no parent, or one whose widget is gone, the area becomes a top-level window.
ChildArea::ChildArea(Window* parent) : Window(new QWidget(parent ? parent->widget() : nullptr))
{
    widget()->setAutoFillBackground(false);
}

}  // namespace platform
