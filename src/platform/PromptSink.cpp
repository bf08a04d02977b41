/*
 * Parses chooser filter strings and answers file prompts from a script instead of showing a
 * dialog. The four prompt methods all pass through answer(), which uses up one scripted entry and
 * logs the prompt; expect() fills the script beforehand. Script and log share one mutex. prompts()
 * gives the installed sink, or the static recorder while none is installed.
 */
#include "platform/PromptSink.h"

#include <atomic>

namespace platform {

// Splits at the bars, then pairs the parts. "Desc|*.a;*.b|Desc 2|*.c||" gives five parts, the last
// one empty, and so two filters with the patterns {*.a, *.b} and {*.c}.
std::vector<Filter> Filter::fromLegacy(const std::string& legacy)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : legacy) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Text after the last bar still counts as a part, so a string without closing bars keeps its
    // last patterns.
    if (!current.empty())
        parts.push_back(current);
    std::vector<Filter> out;
    // i + 1 must exist as well, so a description without a pattern part is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;  // the closing "||"
        Filter f{parts[i], {}};
        std::string pattern;
        // The added ";" flushes the last pattern; empty ones, as from "*.a;;*.b", are skipped.
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                if (!pattern.empty())
                    f.patterns.push_back(pattern);
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<std::string> RecordingPromptSink::answer(const char* kind, const std::string& title,
                                                     const std::vector<Filter>& filters)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        // Only the title is compared, not the kind. The first match is erased, so two answers for
        // one title are given in the order they were expected.
        if (it->first == title) {
            std::vector<std::string> a = it->second;
            script_.erase(it);
            entries_.push_back({kind, title, filters, a, true});
            return a;
        }
    }
    entries_.push_back({kind, title, filters, {}, false});
    return {};
}

std::string RecordingPromptSink::openFile(const std::string& title, const std::vector<Filter>& filters)
{
    auto a = answer("open", title, filters);
    // The log keeps the whole answer, but a single-file prompt returns just its first path; an
    // empty list reads as cancelled.
    return a.empty() ? std::string() : a.front();
}

std::string RecordingPromptSink::saveFile(const std::string& title, const std::vector<Filter>& filters,
                                          const std::string&)
{
    auto a = answer("save", title, filters);
    return a.empty() ? std::string() : a.front();
}

std::vector<std::string> RecordingPromptSink::openFiles(const std::string& title, const std::vector<Filter>& filters)
{
    return answer("openFiles", title, filters);
}

std::string RecordingPromptSink::chooseFolder(const std::string& title)
{
    auto a = answer("folder", title, {});
    return a.empty() ? std::string() : a.front();
}

void RecordingPromptSink::expect(const std::string& title, std::vector<std::string> a)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_.emplace_back(title, std::move(a));
}

std::vector<RecordingPromptSink::Entry> RecordingPromptSink::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> RecordingPromptSink::unscripted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // A title appears once for each unanswered prompt, so repeats are kept.
    for (const Entry& e : entries_)
        if (!e.scripted)
            out.push_back(e.title);
    return out;
}

void RecordingPromptSink::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    script_.clear();
}

namespace {
std::atomic<PromptSink*> installedSink{nullptr};
}

RecordingPromptSink& defaultPromptSink()
{
    static RecordingPromptSink sink;
    return sink;
}

PromptSink& prompts()
{
    PromptSink* sink = installedSink.load();
    return sink ? *sink : defaultPromptSink();
}

void setPromptSink(PromptSink* sink)
{
    installedSink.store(sink);
}

}  // namespace platform
