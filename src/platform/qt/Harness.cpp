/*
 * Sets up a process-wide application for tests and feeds windows made-up mouse and key events. The
 * constructor replaces global hooks (clock, timers, settings, sound, sinks, modal runner, popup
 * answers) and the destructor takes most of them back, so two harnesses must not live at once.
 * Input helpers build a Qt event, send it straight to the widget and, but for one kind of move,
 * pump the queue before returning. Modal dialogs come to run(), which plays the script registered
 * for their id or presses Escape.
 */
#include "platform/qt/Harness.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <thread>

#include "platform/Keys.h"
#include "platform/qt/Application.h"
#include "platform/qt/PopupMenu.h"
#include "platform/qt/Settings.h"
#include "platform/qt/Timer.h"

namespace platform::testing {

namespace {

// QApplication keeps referring to argc and argv for as long as it lives, which is why they are
// static and not locals.
void ensureApplication()
{
    if (Application::instance())
        return;
    static int argc = 1;
    static char name[] = "lumeros2-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's own teardown at exit is not ours to order.
    static Application* app = new Application(argc, argv);
    // Otherwise closing the last window of one test would ask the application to quit under the
    // tests that follow.
    app->setQuitOnLastWindowClosed(false);
}

Qt::MouseButton qtButton(MouseButton b)
{
    switch (b) {
    case MouseButton::Left: return Qt::LeftButton;
    case MouseButton::Right: return Qt::RightButton;
    case MouseButton::Middle: return Qt::MiddleButton;
    default: return Qt::NoButton;
    }
}

Qt::KeyboardModifiers qtModifiers(int keys)
{
    Qt::KeyboardModifiers m;
    if (keys & kModShift)
        m |= Qt::ShiftModifier;
    if (keys & kModControl)
        m |= Qt::ControlModifier;
    if (keys & kModAlt)
        m |= Qt::AltModifier;
    return m;
}

// Ranges are mapped by offset, so 'C' becomes Key_A + 2. Numpad digits give the same Qt keys as
// the top row, and sendKey tells them apart with the keypad modifier. A key not listed gives 0.
int qtKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= key::kNumpad0 && vk <= key::kNumpad0 + 9)
        return Qt::Key_0 + (vk - key::kNumpad0);
    if (vk >= key::kF1 && vk < key::kF1 + 24)
        return Qt::Key_F1 + (vk - key::kF1);
    switch (vk) {
    case key::kBack: return Qt::Key_Backspace;
    case key::kTab: return Qt::Key_Tab;
    case key::kReturn: return Qt::Key_Return;
    case key::kShift: return Qt::Key_Shift;
    case key::kControl: return Qt::Key_Control;
    case key::kMenu: return Qt::Key_Alt;
    case key::kEscape: return Qt::Key_Escape;
    case key::kSpace: return Qt::Key_Space;
    case key::kPeriod: return Qt::Key_Period;
    case key::kLeft: return Qt::Key_Left;
    case key::kUp: return Qt::Key_Up;
    case key::kRight: return Qt::Key_Right;
    case key::kDown: return Qt::Key_Down;
    case key::kInsert: return Qt::Key_Insert;
    case key::kDelete: return Qt::Key_Delete;
    default: return 0;
    }
}

// held is the state of the buttons after the event, as Qt reports it: a press includes its own
// button, a release does not.
void sendMouse(Window& w, QEvent::Type type, MouseButton b, Point client, int keys, Qt::MouseButtons held,
               bool pump = true)
{
    QWidget* widget = w.widget();
    if (!widget)
        return;
    const QPointF local(client.x, client.y);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent e(type, local, local, global, qtButton(b), held, qtModifiers(keys));
    QApplication::sendEvent(widget, &e);
    if (pump)
        pumpEvents();
}

void sendKey(Window& w, QEvent::Type type, int vk, int keys)
{
    QWidget* widget = w.widget();
    if (!widget)
        return;
    // The event is sent directly, so the choice of the focused child, which Qt makes for real
    // keys, has to be made here.
    QWidget* target = widget->focusWidget() ? widget->focusWidget() : widget;
    Qt::KeyboardModifiers m = qtModifiers(keys);
    if (vk >= key::kNumpad0 && vk <= key::kNumpad0 + 9)
        m |= Qt::KeypadModifier;
    // Letters, digits and the space bar type their character, as a keyboard's do.
    QString text;
    if (vk >= 'A' && vk <= 'Z')
        text = QChar((keys & kModShift) ? vk : vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == key::kSpace)
        text = QChar(vk);
    QKeyEvent e(type, qtKey(vk), m, text);
    QApplication::sendEvent(target, &e);
    pumpEvents();
}

}  // namespace

// The default sinks outlive a harness, so what an earlier test recorded in them is cleared here.
Harness::Harness()
{
    ensureApplication();
    setClock(&clock_);
    Timer::setManual(true);
    Settings::useMemory();
    // The factory holds its own share of the record, so a device created late never writes to a
    // record that died with the harness.
    setSoundOutFactory([record = sound_] { return std::make_unique<NullSoundOut>(NullSoundOut::Mode::Instant, record); });
    setMessageSink(nullptr);
    setProgressSink(nullptr);
    setPromptSink(nullptr);
    defaultMessageSink().clear();
    defaultProgressSink().clear();
    defaultPromptSink().clear();
    setModalRunner(this);
    setPopupAnswerer([](const MenuItem&, Point) { return 0; });
    KeyState::reset();
}

// The host window goes first, and its last events are pumped while the test hooks are still in
// place. The clock and the modal runner must be unhooked because they are this object or part of
// it.
Harness::~Harness()
{
    host_.reset();
    pumpEvents();
    setModalRunner(nullptr);
    setPopupAnswerer(nullptr);
    setSoundOutFactory(nullptr);
    Timer::setManual(false);
    setClock(nullptr);
    if (Application* app = Application::instance()) {
        app->setInputHook(nullptr);
        app->setAccelerators(nullptr, {}, {});
    }
    KeyState::reset();
}

Window& Harness::host()
{
    if (!host_) {
        host_ = std::make_unique<ChildArea>(nullptr);
        host_->setGeometry(Rect{0, 0, 800, 600});
        host_->show();
        pump();
    }
    return *host_;
}

void Harness::pump()
{
    pumpEvents();
}

int Harness::fireTimers()
{
    const int n = Timer::fireDue();
    pump();
    return n;
}

// The clock jumps the whole span before any timer fires, so a callback that reads it sees the end
// time and not the time it was due.
void Harness::advance(double ms)
{
    clock_.advance(ms);
    fireTimers();
}

// A second script for the same id replaces the first.
void Harness::onModal(int id, std::function<void(Dialog&)> script)
{
    scripts_[id] = std::move(script);
}

// The id is recorded before the script runs, so nested dialogs are listed after the one that
// opened them. Map iterators survive insertion, so a script may register scripts for other ids
// while it runs.
void Harness::run(Dialog& dialog)
{
    modalsRun_.push_back(dialog.templateId());
    auto it = scripts_.find(dialog.templateId());
    if (it == scripts_.end()) {
        unscripted_.push_back(dialog.templateId());
        dialog.pressEscape();
        return;
    }
    pump();
    it->second(dialog);
}

void press(Window& w, MouseButton b, Point client, int keys)
{
    sendMouse(w, QEvent::MouseButtonPress, b, client, keys, qtButton(b));
}

void release(Window& w, MouseButton b, Point client, int keys)
{
    sendMouse(w, QEvent::MouseButtonRelease, b, client, keys, Qt::NoButton);
}

// Qt's move events name no button of their own; a drag shows only in the held buttons.
void move(Window& w, Point client, int keys, MouseButton held)
{
    sendMouse(w, QEvent::MouseMove, MouseButton::None, client, keys, qtButton(held));
}

// The window handles the move at once; what it posts in answer stays in the queue.
void moveWithoutPump(Window& w, Point client, int keys)
{
    sendMouse(w, QEvent::MouseMove, MouseButton::None, client, keys, Qt::NoButton, /*pump=*/false);
}

void leave(Window& w)
{
    QWidget* widget = w.widget();
    if (!widget)
        return;
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(widget, &e);
    pumpEvents();
}

// The second press of a double click arrives as MouseButtonDblClick in place of a press, yet it
// still needs its own release.
void doubleClick(Window& w, MouseButton b, Point client, int keys)
{
    press(w, b, client, keys);
    release(w, b, client, keys);
    sendMouse(w, QEvent::MouseButtonDblClick, b, client, keys, qtButton(b));
    release(w, b, client, keys);
}

void keyDown(Window& w, int vk, int keys)
{
    sendKey(w, QEvent::KeyPress, vk, keys);
}

void keyUp(Window& w, int vk, int keys)
{
    sendKey(w, QEvent::KeyRelease, vk, keys);
}

// Real time is used because the manual clock stands still while worker threads run. The predicate
// is tested before the deadline, so a condition that already holds succeeds even with a time-out
// of 0. Pumping lets calls carried over from workers get through.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace platform::testing
