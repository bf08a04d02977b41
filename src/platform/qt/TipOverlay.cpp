/*
 * Lays a picture over a parent window through a child widget. showTip() and hideTip() hand image,
 * rectangle and state to apply(), run directly on the GUI thread or posted there; it stores them
 * in Private and then moves, shows or hides the widget. The mutex guards Private, so that rect()
 * and image() can read it from other threads.
 */
#include "platform/qt/TipOverlay.h"

#include <QPainter>
#include <QWidget>

#include <mutex>

#include "platform/qt/Application.h"
#include "platform/qt/QtSupport.h"

namespace platform {

struct TipOverlay::Private {
    std::mutex mutex;
    Image image;
    Rect rect;
    bool shown = false;
};

namespace {

class TipWidget : public QWidget {
public:
    TipWidget(QWidget* parent, TipOverlay::Private* d) : QWidget(parent), d_(d)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // An explicit hide keeps Qt from showing this child along with its parent.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        std::lock_guard<std::mutex> g(d_->mutex);
        // Pixels the bubble left untouched (alpha 0) let the windows below show through.
        const Image& im = d_->image;
        // This QImage borrows the pixels of d_->image without copying them, so the lock must last
        // until they are drawn.
        p.drawImage(0, 0, QImage(reinterpret_cast<const uchar*>(im.bits()), im.width(), im.height(), im.width() * 4,
                                 QImage::Format_ARGB32));
    }

private:
    TipOverlay::Private* d_;
};

void apply(QWidget* w, TipOverlay::Private* d, const Image& image, const Rect& rect, bool show)
{
    {
        // The lock ends before the widget calls: a paintEvent they set off on this thread needs
        // the same mutex.
        std::lock_guard<std::mutex> g(d->mutex);
        d->image = image;
        d->rect = rect;
        d->shown = show;
    }
    if (!w)
        return;
    if (show) {
        w->setGeometry(qt::toQ(rect));
        w->raise();
        w->show();
        w->update();
    } else {
        w->hide();
    }
}

// apply() on the GUI thread: at once there, else through the event queue unless the overlay
// has gone by then.
void applyOnGui(TipOverlay* self, const std::shared_ptr<TipOverlay::Private>& d, const Image& image, const Rect& rect,
                bool show)
{
    if (onGuiThread()) {
        apply(self->widget(), d.get(), image, rect, show);
        return;
    }
    std::weak_ptr<TipOverlay::Private> weak = d;
    postToGui([weak, self, image, rect, show] {
        if (auto alive = weak.lock())
            apply(self->widget(), alive.get(), image, rect, show);
    });
}

}  // namespace

TipOverlay::TipOverlay(Window& parent) : Window(nullptr), d_(std::make_shared<Private>())
{
    adopt(new TipWidget(parent.widget(), d_.get()));
}

TipOverlay::~TipOverlay()
{
    destroyWidget();
}

void TipOverlay::showTip(const Image& image, const Rect& rect)
{
    applyOnGui(this, d_, image, rect, true);
}

void TipOverlay::hideTip()
{
    applyOnGui(this, d_, Image(), Rect{}, false);
}

bool TipOverlay::isShown() const
{
    // isHidden() looks at the widget's own state, so a shown tip under a hidden parent still
    // counts as shown.
    return widget() && !widget()->isHidden();
}

Rect TipOverlay::rect() const
{
    std::lock_guard<std::mutex> g(d_->mutex);
    return d_->shown ? d_->rect : Rect{};
}

Image TipOverlay::image() const
{
    std::lock_guard<std::mutex> g(d_->mutex);
    return d_->image;
}

}  // namespace platform
