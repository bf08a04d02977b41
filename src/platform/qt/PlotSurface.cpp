#include "platform/qt/PlotSurface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <atomic>

#include "platform/qt/Application.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

MouseButton buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::None;
    }
}

MouseEvent eventOf(QMouseEvent* e)
{
    MouseEvent m;
    m.button = buttonOf(e->button());
    m.client = Point{int(e->position().x()), int(e->position().y())};
    m.screen = Point{int(e->globalPosition().x()), int(e->globalPosition().y())};
    m.keys = qt::modifierBits(e->modifiers());
    m.time = static_cast<std::uint32_t>(e->timestamp());
    return m;
}

}  // namespace

struct PlotSurface::Private {
    SurfaceClient* client = nullptr;
    Image image;
    Mutex mutex;
    std::mutex dirtyMutex;
    Rect dirty;
    bool paintPending = false;
    std::atomic<int> presents{0};
    bool captured = false;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    PlotSurface* owner = nullptr;

    void deliverPaint();
};

namespace {

class SurfaceWidget : public QWidget {
public:
    SurfaceWidget(QWidget* parent, PlotSurface::Private* d) : QWidget(parent), d_(d)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        Lock lock(d_->mutex);
        if (!d_->image.isNull())
            p.drawImage(e->rect().topLeft(), qt::wrap(d_->image), e->rect());
        d_->presents.fetch_add(1);
    }
    void resizeEvent(QResizeEvent*) override
    {
        {
            Lock lock(d_->mutex);
            Image next(width(), height(), Colour::rgb(192, 192, 192));
            next.blit(d_->image, 0, 0);
            d_->image = std::move(next);
        }
        if (d_->client)
            d_->client->onResize(width(), height());
        d_->owner->invalidateAll();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (d_->client)
            d_->client->onMouseDown(eventOf(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (d_->client)
            d_->client->onMouseUp(eventOf(e));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // A left double-click gives no second press, as in the original.
        if (d_->client && e->button() == Qt::RightButton)
            d_->client->onRightDoubleClick(eventOf(e));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (d_->client)
            d_->client->onMouseMove(eventOf(e));
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int vk = qt::virtualKey(e->key());
        if (d_->client && vk)
            d_->client->onKeyDown(vk);
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        const int vk = qt::virtualKey(e->key());
        if (d_->client && vk && !e->isAutoRepeat())
            d_->client->onKeyUp(vk);
    }
    void focusOutEvent(QFocusEvent*) override
    {
        if (d_->client)
            d_->client->onFocusOut();
    }
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a held key here

private:
    PlotSurface::Private* d_;
};

Rect unite(const Rect& a, const Rect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace

void PlotSurface::Private::deliverPaint()
{
    Rect r;
    {
        std::lock_guard<std::mutex> g(dirtyMutex);
        r = dirty;
        dirty = Rect{};
        paintPending = false;
    }
    if (r.isEmpty() || !client)
        return;
    {
        Lock lock(mutex);
        ImagePainter painter(image);
        client->onPaint(painter, r);
    }
    owner->present(r);
}

PlotSurface::PlotSurface(Window* parent, SurfaceClient* client)
    : Window(nullptr), d_(std::make_unique<Private>())
{
    d_->client = client;
    d_->owner = this;
    // The widget is made after d_ exists; Window keeps the pointer.
    auto* w = new SurfaceWidget(parent ? parent->widget() : nullptr, d_.get());
    adopt(w);
}

PlotSurface::~PlotSurface()
{
    destroyWidget();
}

void PlotSurface::setClient(SurfaceClient* client)
{
    d_->client = client;
}

Image& PlotSurface::image()
{
    return d_->image;
}

Mutex& PlotSurface::lock()
{
    return d_->mutex;
}

void PlotSurface::invalidate(const Rect& r)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> g(d_->dirtyMutex);
        d_->dirty = unite(d_->dirty, r);
        post = !d_->paintPending;
        d_->paintPending = true;
    }
    if (post) {
        std::weak_ptr<int> alive = d_->token;
        Private* d = d_.get();
        postToGui([alive, d] {
            if (!alive.expired())
                d->deliverPaint();
        });
    }
}

void PlotSurface::invalidateAll()
{
    invalidate(clientRect());
}

void PlotSurface::present(const Rect& r)
{
    if (onGuiThread()) {
        if (QWidget* w = widget())
            w->update(qt::toQ(r));
        return;
    }
    std::weak_ptr<int> alive = d_->token;
    PlotSurface* self = this;
    postToGui([alive, self, r] {
        if (!alive.expired())
            self->present(r);
    });
}

void PlotSurface::paintNow()
{
    const Rect all = clientRect();
    if (d_->client) {
        Lock lock(d_->mutex);
        ImagePainter painter(d_->image);
        d_->client->onPaint(painter, all);
    }
    repaintNow();
}

Image PlotSurface::snapshot()
{
    Lock lock(d_->mutex);
    return d_->image;
}

int PlotSurface::presentCount() const
{
    return d_->presents.load();
}

void PlotSurface::capture()
{
    if (QWidget* w = widget())
        w->grabMouse();
    d_->captured = true;
}

void PlotSurface::release()
{
    if (QWidget* w = widget())
        w->releaseMouse();
    d_->captured = false;
}

bool PlotSurface::hasCapture() const
{
    return d_->captured;
}

}  // namespace platform
