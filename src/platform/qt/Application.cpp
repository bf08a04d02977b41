/*
 * Sets up Qt for the process, watches input through an event filter on the application object, and
 * carries calls from other threads to the GUI thread. The filter updates the held-key table, tells
 * the input hook, and then tries the accelerators, whose commands go along the stored route.
 * Cross-thread calls travel as events to a Poster object that lives in the GUI thread. The global
 * application pointer tells the free functions whether there is a queue to use; without it they
 * run the call directly.
 */
#include "platform/qt/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/WaitCursor.h"
#include "platform/qt/QtSupport.h"
#include "platform/qt/Window.h"

namespace platform {

namespace {

Application* theApplication = nullptr;

void fatalHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "Lumeros2: cannot open a window: %s\n"
                     "Lumeros2 needs a graphical desktop (set DISPLAY, or run it under xvfb-run).\n",
                     message.toLocal8Bit().constData());
        // Ends the process at once, without running destructors or exit handlers while Qt is only
        // half set up.
        std::_Exit(1);
    }
    if (type == QtCriticalMsg || type == QtWarningMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// An explicit Qt platform choice decides first. With wayland chosen only WAYLAND_DISPLAY counts;
// with no choice made, either variable is enough, so DISPLAY=":0" alone gives false.
bool needsDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal") || platform.startsWith("vnc"))
        return false;
    if (platform.startsWith("wayland"))
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Carries a function through Qt's event queue. Qt deletes the event after delivery, and the
// function with it.
class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> fn) : QEvent(QEvent::User), fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

// Runs the functions sent to it. Qt delivers posted events in the thread an object belongs to,
// here the one that constructed the Application.
class Poster : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            static_cast<CallEvent*>(e)->fn_();
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

struct Application::Private : public QObject {
    QApplication* app = nullptr;
    Poster poster;
    std::function<void(InputKind)> hook;
    QWidget* acceleratorFrame = nullptr;
    AcceleratorTable accelerators;
    std::vector<CommandTarget*> route;

    bool eventFilter(QObject* target, QEvent* e) override;
};

// Returning true swallows the event. That happens only for a key press used as an accelerator;
// everything else goes on to its widget.
bool Application::Private::eventFilter(QObject* target, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Key events reach the filter once per widget they pass; count the first only.
        if (!target->isWidgetType())
            return false;
        int vk = qt::virtualKey(k->key());
        // Digits typed on the keypad get their own codes: '5' with the keypad modifier becomes
        // kNumpad0 + 5.
        if (vk >= '0' && vk <= '9' && (k->modifiers() & Qt::KeypadModifier))
            vk = key::kNumpad0 + (vk - '0');
        const bool press = e->type() == QEvent::KeyPress;
        // The table is updated before the hook and the accelerators run, so both already see this
        // key as down. Keys without a virtual code (0) are not recorded.
        if (vk)
            KeyState::setDown(vk, press);
        if (!press)
            return false;
        // A first press with Alt held is a system key; repeats are plain key presses.
        if (hook)
            hook(!k->isAutoRepeat() && (k->modifiers() & Qt::AltModifier) ? InputKind::SysKeyDown : InputKind::KeyDown);
        if (vk && acceleratorFrame && !QApplication::activeModalWidget()) {
            QWidget* w = static_cast<QWidget*>(target);
            // Only keys going to the accelerator frame's own top-level window count; another
            // top-level window keeps its keys.
            if (w->window() == acceleratorFrame->window()) {
                const int mods = qt::modifierBits(k->modifiers());
                if (theApplication && theApplication->translateAccelerator(vk, mods))
                    return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (hook && target->isWidgetType())
            hook(InputKind::ButtonDown);
        return false;
    case QEvent::NonClientAreaMouseButtonPress:
        if (hook)
            hook(InputKind::NonClientButtonDown);
        return false;
    case QEvent::ApplicationDeactivate:
        // Key releases go to another program once this one is inactive, so keys held now would
        // otherwise seem stuck down.
        KeyState::reset();
        return false;
    default:
        return false;
    }
}

// The order matters: the message handler and the display check come before QApplication, which is
// where Qt would fail without a display. The menu bar attribute also has to be set before it,
// while the numeric locale is set after it because Qt changes the locale there. The global pointer
// is set last, when everything behind it exists.
Application::Application(int& argc, char** argv) : d_(new Private)
{
    qInstallMessageHandler(fatalHandler);
    if (needsDisplay()) {
        std::fprintf(stderr, "Lumeros2: cannot open a window: no display.\n"
                             "Lumeros2 needs a graphical desktop (set DISPLAY, or run it under xvfb-run).\n");
        std::exit(1);
    }
    // The frame's menu bar is built from the system's menu models in the window: no global menu
    // bar of the desktop, whose lookup would open a D-Bus connection nothing else uses.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    d_->app = new QApplication(argc, argv);
    // Qt adopts the user's locale; parameter files need the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setFont(qt::font(Font{"MS Sans Serif", 80}));
    d_->app->installEventFilter(d_);
    setWaitCursorHandler([](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    theApplication = this;
}

Application::~Application()
{
    // Clearing the pointer first makes later postToGui() calls run directly instead of reaching
    // for the poster. The cursor handler goes before the QApplication it acts on.
    theApplication = nullptr;
    setWaitCursorHandler(nullptr);
    d_->app->removeEventFilter(d_);
    delete d_->app;
    delete d_;
}

Application* Application::instance()
{
    return theApplication;
}

int Application::exec()
{
    return QApplication::exec();
}

void Application::quit(int code)
{
    QApplication::exit(code);
}

void Application::setInputHook(std::function<void(InputKind)> hook)
{
    d_->hook = std::move(hook);
}

// A null frame switches accelerators off. The frame's widget and the route targets are kept as
// plain pointers, so they must be replaced here before those objects are destroyed.
void Application::setAccelerators(Window* frame, AcceleratorTable table, std::vector<CommandTarget*> route)
{
    d_->acceleratorFrame = frame ? frame->widget() : nullptr;
    d_->accelerators = std::move(table);
    d_->route = std::move(route);
}

void Application::setCommandRoute(std::vector<CommandTarget*> route)
{
    d_->route = std::move(route);
}

const std::vector<CommandTarget*>& Application::commandRoute() const
{
    return d_->route;
}

bool Application::translateAccelerator(int vk, int modifiers)
{
    // An id of 0 means the chord is not bound, and the key then goes on to its widget.
    const int id = d_->accelerators.find(vk, modifiers);
    if (!id)
        return false;
    // A chord bound to several commands sends the first one a target on the route serves.
    for (const Accelerator& a : d_->accelerators.entries())
        if (a.vk == vk && a.modifiers == modifiers && routeCommand(d_->route, a.id))
            return true;
    return true;  // a bound chord is used up even when no handler serves it
}

void Application::setQuitOnLastWindowClosed(bool quit)
{
    QApplication::setQuitOnLastWindowClosed(quit);
}

bool onGuiThread()
{
    // Without an application object every thread counts as the GUI thread, so calls run in place.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

void postToGui(std::function<void()> fn)
{
    if (!theApplication) {
        fn();
        return;
    }
    // Even on the GUI thread the call is queued, so it runs after the current handler has returned
    // to the event loop. The queue takes ownership of the event.
    QCoreApplication::postEvent(&theApplication->d_->poster, new CallEvent(std::move(fn)));
}

void runOnGuiAndWait(const std::function<void()>& fn)
{
    // A blocking call to the own thread would deadlock, so the GUI thread runs fn directly.
    if (onGuiThread() || !theApplication) {
        fn();
        return;
    }
    // Capturing fn by reference works because the caller is blocked until it has run. The caller
    // must not hold a lock that the GUI thread may be waiting for.
    QMetaObject::invokeMethod(&theApplication->d_->poster, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

// Only the token's lifetime matters, not its value: queued calls hold weak pointers to it and run
// while it exists.
GuiCallGuard::GuiCallGuard() : token_(std::make_shared<int>(0))
{
}

GuiCallGuard::~GuiCallGuard()
{
    dropQueued();
}

void GuiCallGuard::post(std::function<void()> fn)
{
    std::weak_ptr<int> alive;
    {
        // The lock keeps this copy apart from a dropQueued() on another thread. After a drop
        // token_ is null, so the weak pointer is expired from the start and the call never runs.
        std::lock_guard<std::mutex> g(mutex_);
        alive = token_;
    }
    postToGui([alive, fn = std::move(fn)] {
        // Tested when the call is delivered, not when it is posted. Dropping on the GUI thread as
        // well means the token cannot vanish between this test and the start of fn().
        if (!alive.expired())
            fn();
    });
}

void GuiCallGuard::run(std::function<void()> fn)
{
    if (onGuiThread())
        fn();
    else
        post(std::move(fn));
}

void GuiCallGuard::dropQueued()
{
    std::lock_guard<std::mutex> g(mutex_);
    token_.reset();
}

// Each round delivers posted events before and after the general processing, to catch those its
// handlers added. The dispatcher is then asked once more: false from it means it found nothing to
// do, so the queue counts as idle.
bool pumpEvents(int rounds)
{
    if (!QCoreApplication::instance())
        return true;
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        if (!QCoreApplication::instance()->thread()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            return true;
    }
    return false;
}

}  // namespace platform
