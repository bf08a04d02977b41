/*
 * Turns calls that report progress into a list of events and holds the process-wide choice of the
 * sink that receives them. Each reporting method appends one Event under the mutex, so the list
 * keeps the order in which the calls took the lock. progress() reads the installed pointer at each
 * call and falls back to a static recorder while it is null.
 */
#include "platform/ProgressSink.h"

#include <atomic>

namespace platform {

void RecordingProgressSink::begin(const std::string& title, float minimum, float maximum, float value,
                                  const std::string& text, int mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Event::Begin, title, text, minimum, maximum, value, 0.0f, mode});
}

void RecordingProgressSink::step(float value, const std::string& text, float secondValue)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Event::Step, {}, text, 0.0f, 0.0f, value, secondValue, 0});
}

void RecordingProgressSink::end()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Event::End, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0});
}

void RecordingProgressSink::beginTwoLevel(const std::string& title, float value0, const std::string& text0,
                                          float value1, const std::string& text1, int max0, int max1)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Level 0 goes into the shared text and value fields; level 1 has its own, filled in below.
    Event e{Event::BeginTwoLevel, title, text0, 0.0f, 0.0f, value0};
    e.value1 = value1;
    e.text1 = text1;
    e.max0 = max0;
    e.max1 = max1;
    events_.push_back(e);
}

void RecordingProgressSink::setTwoLevelTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Event::TwoLevelTitle, title});
}

void RecordingProgressSink::setLevel(int level, float value, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The level travels in the mode field: setLevel(1, 0.5f, "x") is stored with mode 1 and value
    // 0.5.
    events_.push_back({Event::Level, {}, text, 0.0f, 0.0f, value, 0.0f, level});
}

void RecordingProgressSink::endTwoLevel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Event::EndTwoLevel});
}

std::vector<RecordingProgressSink::Event> RecordingProgressSink::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made before the lock is released, so the caller can walk it while others record.
    return events_;
}

void RecordingProgressSink::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

namespace {
std::atomic<ProgressSink*> installedSink{nullptr};
}

RecordingProgressSink& defaultProgressSink()
{
    static RecordingProgressSink sink;
    return sink;
}

ProgressSink& progress()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs a different sink in between.
    ProgressSink* sink = installedSink.load();
    return sink ? *sink : defaultProgressSink();
}

void setProgressSink(ProgressSink* sink)
{
    installedSink.store(sink);
}

}  // namespace platform
