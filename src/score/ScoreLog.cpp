/*
 * Sends log text to one shared sink or, with none installed, to stdout or stderr. One mutex guards
 * both swapping and running the sink. A capture puts the previous sink back when destroyed, so
 * nested captures must end in reverse order.
 */
#include "score/ScoreLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace scorelog {

namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Sink& InstalledSink()
{
    static Sink sink;
    return sink;
}

} // namespace

void SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    InstalledSink() = std::move(sink);
}

void Write(Stream stream, const std::string& text)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (InstalledSink()) {
        // Runs under the lock, so a sink must not log or call SetSink itself.
        InstalledSink()(stream, text);
        return;
    }
    if (stream == Stream::Trace)
        return;
    std::FILE* file = stream == Stream::Err ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

void Printf(Stream stream, const char* format, ...)
{
    // Longer text is cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Write(stream, text);
}

Capture::Capture()
{
    {
        // Released before SetSink, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(SinkMutex());
        previous_ = InstalledSink();
    }
    SetSink([this](Stream stream, const std::string& text) {
        (stream == Stream::Err ? err_ : stream == Stream::Trace ? trace_ : out_) += text;
    });
}

Capture::~Capture()
{
    SetSink(std::move(previous_));
}

} // namespace scorelog
