/*
 * Shows an in-memory image in a widget and turns the widget's input into calls on a client. Paint
 * requests from any thread are joined into one dirty rectangle; a posted call lets the client draw
 * it into the image, and present then has the widget copy that part to the screen. The window lock
 * guards the image, while pending areas and the message queue have mutexes of their own. Mouse
 * moves are merged and flushed before presses, releases and keys, so the client hears input in
 * order. Messages wait in a queue, each matched to its Qt event by a sequence number.
 */
#include "platform/qt/PlotSurface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <deque>
#include <optional>
#include <utility>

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
    // Further buttons are reported as None, and so are plain moves, for which Qt names no button.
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
    // Keeps the low 32 bits only, so times wrap around and should be compared by unsigned
    // difference.
    m.time = static_cast<std::uint32_t>(e->timestamp());
    return m;
}

// Event types of the surface's own queue: a posted message (by sequence number) and the
// delivery of the pending mouse move.
QEvent::Type messageEventType()
{
    // Registered once, on first use. Initialising a local static is thread-safe, which matters
    // because enqueue builds its event on the caller's thread.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type moveEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(std::uint64_t sequence) : QEvent(messageEventType()), sequence_(sequence) {}
    std::uint64_t sequence() const { return sequence_; }

private:
    std::uint64_t sequence_;
};

const QColor kBorderGrey(192, 192, 192);

}  // namespace

struct PlotSurface::Private : public MessageTarget {
    PlotSurface* owner = nullptr;
    QWidget* widget = nullptr;
    SurfaceClient* client = nullptr;
    Mutex ownMutex;
    Mutex* mutex = &ownMutex;
    Image image;
    int border = 0;

    // An area asked for from any thread; the requests that come before its delivery runs join
    // it, and one posted call delivers them all.
    struct PendingArea {
        std::mutex mutex;
        Rect area;
        bool posted = false;

        // True when the caller is to post the delivery.
        bool add(const Rect& r)
        {
            std::lock_guard<std::mutex> g(mutex);
            area = uniteRects(area, r);
            // Only the request that finds posted false gets true. For example, x ranges 0 to 10
            // and then 20 to 30 return true and false, and one delivery takes 0 to 30.
            return !std::exchange(posted, true);
        }
        Rect take()
        {
            std::lock_guard<std::mutex> g(mutex);
            // Cleared under the same lock that empties the area: a request that comes later, even
            // during the delivery itself, posts a new call and is not lost.
            posted = false;
            return std::exchange(area, Rect{});
        }
    };
    PendingArea dirty;    // paint requests
    PendingArea shown;    // presents asked for off the GUI thread
    // Counts the paint events handled, not the calls to present, since Qt may merge several
    // updates into one paint.
    std::atomic<int> presents{0};
    bool deferPresent = false; // GUI thread

    bool captured = false;
    GuiCallGuard calls;

    // Input (GUI thread only).
    std::optional<MouseEvent> pendingMove;
    // Kept beside the move because the event's own button field is None for moves; dispatchMove
    // needs to know whether a drag is going on.
    bool pendingMoveButtons = false;
    bool moveEventPosted = false;
    Point lastMouse;

    // Posted messages not yet delivered, oldest first.
    std::mutex queueMutex;
    // A message dropped from here leaves its Qt event in the event queue, which later finds no
    // entry with its number and does nothing.
    std::deque<std::pair<std::uint64_t, PostedMessage>> queue;
    std::uint64_t nextSequence = 1;
    WindowHandle handle;

    void enqueue(const PostedMessage& message) override;
    void deliverMessage(std::uint64_t sequence);
    void deliverPaint();
    void deliverPresent();
    // Runs `deliver` from the event queue, unless the surface has gone by then.
    void post(void (Private::*deliver)());
    // The client draws `r` of the image, under its paint lock and the window lock.
    void paintClient(const Rect& r);
    void flushMove();
    void dispatchMove(const MouseEvent& m, bool buttonsHeld);
    bool inBorder(Point client) const;
    // The image takes the client area's size (under the window lock, keeping its pixels); the
    // client hears of it and is asked to paint.
    void fitImage();
};

namespace {

class SurfaceWidget : public QWidget {
public:
    SurfaceWidget(QWidget* parent, PlotSurface::Private* d) : QWidget(parent), d_(d)
    {
        // Promises Qt that paintEvent covers its whole area, so nothing is erased beforehand. The
        // image and the border strip together have to keep that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking Qt sends moves only while a button is down, and the client would get no
        // hover moves.
        setMouseTracking(true);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == messageEventType()) {
            d_->deliverMessage(static_cast<MessageEvent*>(e)->sequence());
            return true;
        }
        if (e->type() == moveEventType()) {
            // Cleared before the flush, so a move that arrives while the client is being called
            // can post its own event.
            d_->moveEventPosted = false;
            d_->flushMove();
            return true;
        }
        return QWidget::event(e);
    }
    // Copies the dirty area of the image; the border strip is plain grey. No system code runs here.
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        // Held until the copy is done, since another thread may draw into the image meanwhile.
        Lock lock(*d_->mutex);
        const QRect client(0, 0, d_->image.width(), d_->image.height());
        const QRect shown = e->rect() & client;
        if (!shown.isEmpty())
            p.drawImage(shown.topLeft(), qt::wrap(d_->image), shown);
        if (d_->border > 0) {
            // What lies outside the image is border. A widget of 200 x 100 with a border of 5 has
            // an image of 195 x 95, so columns from 195 and rows from 95 are filled grey.
            const QRegion rest = e->region().subtracted(QRegion(client));
            for (const QRect& r : rest)
                p.fillRect(r, kBorderGrey);
        }
        d_->presents.fetch_add(1);
    }
    void resizeEvent(QResizeEvent*) override { d_->fitImage(); }
    void mousePressEvent(QMouseEvent* e) override
    {
        const MouseEvent m = eventOf(e);
        d_->lastMouse = m.client;
        // The client gets the earlier move before the press. lastMouse is already the press
        // position by then, so lastMousePoint is ahead of the move being delivered.
        d_->flushMove();
        if (!d_->client)
            return;
        // Outside a capture, a press on the border never reaches onMouseDown: the left button
        // starts a border drag in screen coordinates and the others are swallowed.
        if (d_->inBorder(m.client) && !d_->captured) {
            if (m.button == MouseButton::Left)
                d_->client->onBorderDown(m.screen);
            return;
        }
        d_->client->onMouseDown(m);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const MouseEvent m = eventOf(e);
        d_->lastMouse = m.client;
        d_->flushMove();
        // Sent over the border as well, so a drag that began in the plot gets its end wherever the
        // button is let go.
        if (d_->client)
            d_->client->onMouseUp(m);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        d_->flushMove();
        // A left double-click gives no second press, as in the original.
        if (d_->client && e->button() == Qt::RightButton)
            d_->client->onRightDoubleClick(eventOf(e));
    }
    // Only the latest pending move is delivered, from the event queue or before the next other input.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Overwrites an undelivered move. Three moves before the event queue runs post one event,
        // and the client sees only the third.
        d_->pendingMove = eventOf(e);
        d_->pendingMoveButtons = e->buttons() != Qt::NoButton;
        d_->lastMouse = d_->pendingMove->client;
        if (!d_->moveEventPosted) {
            d_->moveEventPosted = true;
            QCoreApplication::postEvent(this, new QEvent(moveEventType()));
        }
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        d_->flushMove();
        const int vk = qt::virtualKey(e->key());
        if (d_->client && vk)
            d_->client->onKeyDown(vk);
        const QString text = e->text();
        // Only single printable ASCII characters, 0x20 to 0x7E, become onChar, after their
        // onKeyDown. The client is tested again because onKeyDown may have changed it.
        if (d_->client && text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F)
            d_->client->onChar(text[0].unicode());
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        d_->flushMove();
        const int vk = qt::virtualKey(e->key());
        // Auto-repeat is filtered here but not in keyPressEvent: a held key gives repeated
        // onKeyDown calls and a single onKeyUp.
        if (d_->client && vk && !e->isAutoRepeat())
            d_->client->onKeyUp(vk);
    }
    void leaveEvent(QEvent*) override
    {
        d_->flushMove();
        if (d_->client)
            d_->client->onMouseLeave();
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

}  // namespace

// The border is a strip along the right and bottom edges. With a width of 200 and a border of 5, x
// from 195 on is in it, including points beyond the widget's edge.
bool PlotSurface::Private::inBorder(Point p) const
{
    if (border <= 0 || !widget)
        return false;
    return p.x >= widget->width() - border || p.y >= widget->height() - border;
}

void PlotSurface::Private::fitImage()
{
    const Rect c = owner->clientRect();
    {
        Lock lock(*mutex);
        // Starts out grey, so the part a larger size adds is defined until the client paints it; a
        // smaller size cuts the old pixels at the right and bottom.
        Image next(c.width(), c.height(), Colour::rgb(192, 192, 192));
        next.blit(image, 0, 0);
        image = std::move(next);
    }
    // Called after the window lock is released. A client that takes its paint lock in onResize
    // would otherwise lock in the reverse order of paintClient, which can deadlock.
    if (client)
        client->onResize(c.width(), c.height());
    owner->invalidateAll();
}

void PlotSurface::Private::flushMove()
{
    if (!pendingMove)
        return;
    const MouseEvent m = *pendingMove;
    // Emptied before the client is called, so inputWaiting is false during the delivery unless a
    // newer move has come in.
    pendingMove.reset();
    dispatchMove(m, pendingMoveButtons);
}

void PlotSurface::Private::dispatchMove(const MouseEvent& m, bool buttonsHeld)
{
    if (!client)
        return;
    // With a button held or the mouse captured, moves over the border still go to onMouseMove, so
    // a drag in the plot is not broken off there.
    if (!captured && !buttonsHeld && inBorder(m.client))
        client->onBorderMove(m.screen);
    else
        client->onMouseMove(m);
}

void PlotSurface::Private::enqueue(const PostedMessage& message)
{
    std::uint64_t sequence = 0;
    {
        // Number and entry are made under one lock, which keeps the queue in ascending order of
        // sequence when several threads post.
        std::lock_guard<std::mutex> lock(queueMutex);
        sequence = nextSequence++;
        queue.emplace_back(sequence, message);
    }
    QCoreApplication::postEvent(widget, new MessageEvent(sequence));
}

void PlotSurface::Private::deliverMessage(std::uint64_t sequence)
{
    PostedMessage message;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        auto it = queue.begin();
        while (it != queue.end() && it->first != sequence)
            ++it;
        if (it == queue.end())
            return;  // dropped while it waited
        message = it->second;
        queue.erase(it);
    }
    // Called with the queue unlocked, because the client may post or drop messages from here and
    // the mutex is not recursive.
    if (client)
        client->onMessage(message);
}

void PlotSurface::Private::post(void (Private::*deliver)())
{
    calls.post([this, deliver] { (this->*deliver)(); });
}

// Needs a client; the callers test for one. The paint lock is taken before the window lock and
// released after it, and code that needs both has to keep that order.
void PlotSurface::Private::paintClient(const Rect& r)
{
    Mutex* outer = client->paintLock();
    std::optional<Lock> outerLock;
    if (outer)
        outerLock.emplace(*outer);
    Lock lock(*mutex);
    ImagePainter painter(image);
    client->onPaint(painter, r);
}

void PlotSurface::Private::deliverPaint()
{
    // Taken even when there is no client, as this also resets posted; otherwise later requests
    // would never post again.
    const Rect r = dirty.take();
    if (r.isEmpty() || !client)
        return;
    paintClient(r);
    // Runs once paintClient has released its locks, and only asks for the copy, which paintEvent
    // makes later.
    owner->present(r);
}

void PlotSurface::Private::deliverPresent()
{
    const Rect r = shown.take();
    if (!r.isEmpty() && widget)
        widget->update(qt::toQ(r));
}

PlotSurface::PlotSurface(Window* parent, SurfaceClient* client, Mutex* lock)
    : Window(nullptr), d_(std::make_unique<Private>())
{
    d_->client = client;
    d_->owner = this;
    // A lock passed in is borrowed and has to outlive the surface; without one the surface uses
    // its own.
    if (lock)
        d_->mutex = lock;
    // The widget is made after d_ exists; Window keeps the pointer.
    auto* w = new SurfaceWidget(parent ? parent->widget() : nullptr, d_.get());
    d_->widget = w;
    adopt(w);
    // Made last, since enqueue posts to the widget and that pointer has to be set before a message
    // can arrive.
    d_->handle = WindowHandle(d_.get());
}

PlotSurface::~PlotSurface()
{
    // Posts that begin from now on are dropped; the widget takes its queued events with it.
    d_->handle.detach();
    d_->calls.dropQueued();
    // Done while d_ still exists, because the widget's handlers use it until they are gone.
    destroyWidget();
    d_->widget = nullptr;
}

void PlotSurface::setClient(SurfaceClient* client)
{
    // Borrowed, and may be null: input and paint requests are then discarded.
    d_->client = client;
}

void PlotSurface::setBorder(int pixels)
{
    d_->border = std::max(pixels, 0);
    d_->fitImage();
    // fitImage asks only for the client area to be painted, so the strip itself needs this update
    // of the whole widget.
    if (QWidget* w = widget())
        w->update();
}

int PlotSurface::border() const
{
    return d_->border;
}

Rect PlotSurface::clientRect() const
{
    const Rect all = Window::clientRect();
    // Never negative: a border wider than the widget gives an empty client area.
    return Rect{0, 0, std::max(all.width() - d_->border, 0), std::max(all.height() - d_->border, 0)};
}

Image& PlotSurface::image()
{
    // Takes no lock itself. The caller should hold lock() while using the reference if other
    // threads draw, and fitImage replaces the contents on a resize.
    return d_->image;
}

Mutex& PlotSurface::lock()
{
    return *d_->mutex;
}

void PlotSurface::invalidate(const Rect& r)
{
    // The first request since the last delivery posts the call; the others only enlarge the area
    // it will take.
    if (d_->dirty.add(r))
        d_->post(&Private::deliverPaint);
}

void PlotSurface::invalidateAll()
{
    invalidate(clientRect());
}

void PlotSurface::present(const Rect& r)
{
    if (r.isEmpty())
        return;
    // Widgets may be updated on the GUI thread only, so other threads collect their areas in shown
    // and have one posted call pass them on.
    if (onGuiThread()) {
        if (QWidget* w = widget())
            w->update(qt::toQ(r));
        return;
    }
    if (d_->shown.add(r))
        d_->post(&Private::deliverPresent);
}

void PlotSurface::paintNow()
{
    // Draws the whole client area at once and leaves the dirty area alone, so a paint already
    // posted still runs afterwards.
    if (d_->client)
        d_->paintClient(clientRect());
    presentNow();
}

void PlotSurface::presentNow()
{
    if (d_->deferPresent)
        invalidateWindow();
    else
        repaintNow();
}

void PlotSurface::setDeferPresent(bool on)
{
    d_->deferPresent = on;
}

Image PlotSurface::snapshot()
{
    Lock lock(*d_->mutex);
    // The copy is made before the lock is released, so no half-drawn state from a thread that
    // draws under the lock gets in.
    return d_->image;
}

int PlotSurface::presentCount() const
{
    return d_->presents.load();
}

namespace {

// Platforms without a pointer (offscreen, minimal) cannot grab it; the capture is kept as a flag.
bool canGrabMouse()
{
    static const bool can = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                            QGuiApplication::platformName() != QLatin1String("minimal");
    return can;
}

}  // namespace

void PlotSurface::capture()
{
    if (QWidget* w = widget(); w && canGrabMouse())
        w->grabMouse();
    // Set even where no real grab is possible, because the routing of presses and moves depends on
    // this flag alone.
    d_->captured = true;
}

void PlotSurface::release()
{
    if (QWidget* w = widget(); w && canGrabMouse() && d_->captured)
        w->releaseMouse();
    d_->captured = false;
}

bool PlotSurface::hasCapture() const
{
    return d_->captured;
}

bool PlotSurface::inputWaiting() const
{
    // Tells only of an undelivered mouse move; queued messages and other Qt events do not count.
    return d_->pendingMove.has_value();
}

Point PlotSurface::lastMousePoint() const
{
    return d_->lastMouse;
}

const WindowHandle& PlotSurface::handle() const
{
    return d_->handle;
}

// Removes the waiting messages of one kind and hands them back oldest first, so the caller can
// still deal with what they carry.
std::vector<PostedMessage> PlotSurface::dropQueued(unsigned message)
{
    std::vector<PostedMessage> dropped;
    std::lock_guard<std::mutex> lock(d_->queueMutex);
    for (auto it = d_->queue.begin(); it != d_->queue.end();) {
        if (it->second.message == message) {
            dropped.push_back(it->second);
            it = d_->queue.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

}  // namespace platform
