/*
 * Reads a window's own pixels back from the primary screen as an Image.
 */
#include "platform/qt/ScreenImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "platform/qt/QtSupport.h"

namespace platform {

Image screenImage(const Window& window)
{
    QWidget* widget = window.alive() ? window.widget() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    // winId() would make a native window for a widget without one, so such widgets stop here.
    if (!widget || !screen || !widget->isWindow() || !widget->testAttribute(Qt::WA_WState_Created))
        return Image();
    return qt::fromQ(screen->grabWindow(widget->winId()).toImage());
}

}  // namespace platform
