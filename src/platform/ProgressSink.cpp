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

std::vector<RecordingProgressSink::Event> RecordingProgressSink::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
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
    ProgressSink* sink = installedSink.load();
    return sink ? *sink : defaultProgressSink();
}

void setProgressSink(ProgressSink* sink)
{
    installedSink.store(sink);
}

}  // namespace platform
