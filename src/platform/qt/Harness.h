// Drives windows headless (QT_QPA_PLATFORM=offscreen): one application per test binary, a
// manual clock and manual timers, settings in memory, recording sinks, and a modal runner
// that plays a script per dialog id, and the null sound device (Instant) in place of the card.
// Nothing blocks: an unscripted dialog is cancelled and
// listed. One Harness per test.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/NullSoundOut.h"
#include "platform/ProgressSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/Window.h"

namespace platform::testing {

class Harness : public ModalRunner {
public:
    Harness();
    ~Harness() override;

    ManualClock& clock() { return clock_; }
    // A shown top-level window of 800 x 600 to put test windows in.
    Window& host();
    // Delivers posted events until none is left.
    void pump();
    // Fires the timers that are due by the clock; then pumps.
    int fireTimers();
    // Advances the clock, fires what became due, pumps.
    void advance(double ms);

    // Plays `script` when dialog `id` runs modally (each script serves every run of its id).
    void onModal(int id, std::function<void(Dialog&)> script);
    std::vector<int> modalsRun() const { return modalsRun_; }
    std::vector<int> unscriptedModals() const { return unscripted_; }

    RecordingMessageSink& messages() { return defaultMessageSink(); }
    RecordingProgressSink& progress() { return defaultProgressSink(); }
    RecordingPromptSink& prompts() { return defaultPromptSink(); }
    // What every sound device created during the test was given (SoundOut::create()).
    const NullSoundRecord& sound() const { return *sound_; }

    void run(Dialog& dialog) override;

private:
    ManualClock clock_;
    std::shared_ptr<NullSoundRecord> sound_ = std::make_shared<NullSoundRecord>();
    std::unique_ptr<ChildArea> host_;
    std::map<int, std::function<void(Dialog&)>> scripts_;
    std::vector<int> modalsRun_;
    std::vector<int> unscripted_;
};

// Input as the user gives it, through Qt's event delivery (the input filter sees it).
void press(Window& w, MouseButton b, Point client, int keys = 0);
void release(Window& w, MouseButton b, Point client, int keys = 0);
void move(Window& w, Point client, int keys = 0, MouseButton held = MouseButton::None);
// A move given to the window without pumping: it stays pending (mouse input waiting) until the
// event queue runs.
void moveWithoutPump(Window& w, Point client, int keys = 0);
// The pointer leaves the window.
void leave(Window& w);
// Qt's order: press, release, double-click, release.
void doubleClick(Window& w, MouseButton b, Point client, int keys = 0);
// vk: the original's key number; keys: Modifier bits.
void keyDown(Window& w, int vk, int keys = 0);
void keyUp(Window& w, int vk, int keys = 0);
// Pumps until the predicate holds or the clock-independent time-out (real milliseconds) passes.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 30000);

}  // namespace platform::testing
