/*
 * Shows a picture in a frameless top-level widget that is painted before the constructor returns.
 * SplashWindow owns the Image and SplashWidget only points to it, so the widget must not outlive
 * picture_.
 */
#include "platform/qt/Splash.h"

#include <QPainter>
#include <QWidget>

#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

class SplashWidget : public QWidget {
public:
    SplashWidget(QWidget* owner, const Image* picture)
        : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, qt::wrap(*picture_));
    }

private:
    const Image* picture_;
};

}  // namespace

SplashWindow::SplashWindow(const Image& picture, Window* owner) : Window(nullptr), picture_(picture)
{
    QWidget* ownerWidget = owner ? owner->widget() : nullptr;
    auto* w = new SplashWidget(ownerWidget ? ownerWidget->window() : nullptr, &picture_);
    adopt(w);
    w->resize(picture_.width(), picture_.height());
    w->move(qt::centredOver(QSize(picture_.width(), picture_.height()), ownerWidget ? ownerWidget->window() : nullptr));
    w->show();
    // repaint() paints at once, so the picture does not wait for an event loop.
    w->repaint();
}

SplashWindow::~SplashWindow()
{
    // The base destructor runs after picture_ is gone, so the widget goes here first.
    destroyWidget();
}

}  // namespace platform
