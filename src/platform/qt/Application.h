// The running application: Qt's application object with the C numeric locale, the bundled
// face, and one input filter that keeps the held-key table, offers every press to the
// system's hook (the splash closes there) and turns accelerator chords into commands.
// One per process; tests get theirs from the Harness.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CommandTarget.h"
#include "platform/Keys.h"

namespace platform {

class Window;
void postToGui(std::function<void()> fn);
void runOnGuiAndWait(const std::function<void()>& fn);

// What the input hook is shown, before the event reaches its window.
enum class InputKind { KeyDown, SysKeyDown, ButtonDown, NonClientButtonDown, MouseMove };

class Application {
public:
    // Makes the application object. Without a display it prints a clear message on standard
    // error and ends the process with exit code 1.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* instance();
    // Runs the event loop until quit(); the exit code.
    int exec();
    void quit(int code = 0);

    // Called on the GUI thread for every key and button press (and mouse move) before delivery.
    void setInputHook(std::function<void(InputKind)> hook);
    // Accelerators act while `frame` (or a child of it) has the keyboard and no modal dialog is up;
    // the command goes along `route`.
    void setAccelerators(Window* frame, AcceleratorTable table, std::vector<CommandTarget*> route);
    void setCommandRoute(std::vector<CommandTarget*> route);
    const std::vector<CommandTarget*>& commandRoute() const;
    // True when the accelerator table bound the chord and its command was routed.
    bool translateAccelerator(int vk, int modifiers);
    // Quit when the last window closes (off for tests).
    void setQuitOnLastWindowClosed(bool quit);

    struct Private;

private:
    friend void postToGui(std::function<void()> fn);
    friend void runOnGuiAndWait(const std::function<void()>& fn);
    Private* d_;
};

bool onGuiThread();
// Runs fn on the GUI thread through the event queue (now, if there is no application).
void postToGui(std::function<void()> fn);
// Runs fn on the GUI thread and waits for it.
void runOnGuiAndWait(const std::function<void()>& fn);
// Calls to the GUI thread on behalf of an object that may be destroyed before they run (a
// frame, a sink, a surface): the object holds a guard, and a call still queued when the guard
// goes (or drops its calls) is not run. Calls run, and the guard goes, on the GUI thread.
class GuiCallGuard {
public:
    GuiCallGuard();
    ~GuiCallGuard();
    GuiCallGuard(const GuiCallGuard&) = delete;
    GuiCallGuard& operator=(const GuiCallGuard&) = delete;

    // fn through the event queue, from any thread.
    void post(std::function<void()> fn);
    // fn at once on the GUI thread, else through the event queue.
    void run(std::function<void()> fn);
    // Calls queued so far, and every later one, are dropped.
    void dropQueued();

private:
    std::mutex mutex_;
    std::shared_ptr<int> token_;
};

// Delivers posted events until none is left (at most `rounds` rounds); false when still busy.
bool pumpEvents(int rounds = 100);

}  // namespace platform
