/*
 * Answers message boxes without opening any, and holds the process-wide choice of sink.
 * ShowFormattedMessage passes its text to messages(), which returns the installed sink or, while
 * the pointer is null, a static recording one. The recording sink takes each answer from its list
 * of expectations or from the first button, then logs the box; the query methods return copies of
 * that state made under the lock.
 */
#include "platform/MessageSink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

int firstButtonAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return kAnswerYes;
    case Buttons::Ok:
    case Buttons::OkCancel:
        break;
    }
    return kAnswerOk;
}

int RecordingMessageSink::show(const std::string& text, Buttons buttons, Icon icon)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int answer = firstButtonAnswer(buttons);
    bool scripted = false;
    // Takes the oldest expectation with exactly this text. Two expectations for one text answer
    // two boxes in the order given; a third box gets the first button's answer.
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (it->first == text) {
            answer = it->second;
            scripted = true;
            // Erasing invalidates the iterator, so the answer is read before and the loop ends
            // right after.
            script_.erase(it);
            break;
        }
    }
    entries_.push_back({text, buttons, icon, answer, scripted});
    return answer;
}

void RecordingMessageSink::expect(const std::string& text, int answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_.emplace_back(text, answer);
}

std::vector<RecordingMessageSink::Entry> RecordingMessageSink::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> RecordingMessageSink::texts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingMessageSink::unscripted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (!e.scripted)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingMessageSink::unused() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // show erases each expectation it uses, so what remains here has not been matched.
    for (const auto& s : script_)
        out.push_back(s.first);
    return out;
}

void RecordingMessageSink::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops open expectations too, so read unused() before clearing.
    entries_.clear();
    script_.clear();
}

namespace {
std::atomic<MessageSink*> installedSink{nullptr};
}

RecordingMessageSink& defaultMessageSink()
{
    static RecordingMessageSink sink;
    return sink;
}

MessageSink& messages()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs a sink in between.
    MessageSink* sink = installedSink.load();
    return sink ? *sink : defaultMessageSink();
}

void setMessageSink(MessageSink* sink)
{
    installedSink.store(sink);
}

int ShowFormattedMessage(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to fit the buffer with its terminator. Expectations are compared with
    // this formatted, possibly cut text, not with the format string.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return messages().show(buffer, Buttons::Ok, Icon::None);
}

}  // namespace platform
