// File and folder choosers. Commands ask through prompts(); the running program installs
// the Qt dialogs, tests keep the recorder, which answers from a script and never blocks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// File types of a chooser: pairs of description and patterns ("*.wav;*.snd").
struct Filter {
    std::string description;
    std::vector<std::string> patterns;

    // The original's form "Desc|*.a;*.b|Desc 2|*.c||".
    static std::vector<Filter> fromLegacy(const std::string& legacy);
    bool operator==(const Filter&) const = default;
};

class PromptSink {
public:
    virtual ~PromptSink() = default;
    // The chosen existing file, or "" when cancelled.
    virtual std::string openFile(const std::string& title, const std::vector<Filter>& filters) = 0;
    // The chosen path, or "" when cancelled. Choosing an existing file asks first whether to replace
    // it; the caller then writes a new file completely before it replaces the old one.
    virtual std::string saveFile(const std::string& title, const std::vector<Filter>& filters,
                                 const std::string& defaultExtension) = 0;
    // Several existing files; empty when cancelled.
    virtual std::vector<std::string> openFiles(const std::string& title, const std::vector<Filter>& filters) = 0;
    // An existing folder, or "" when cancelled.
    virtual std::string chooseFolder(const std::string& title) = 0;
};

// Answers from a script of (title, answer) pairs; a prompt without one is cancelled and listed.
class RecordingPromptSink : public PromptSink {
public:
    struct Entry {
        std::string kind;  // "open", "save", "openFiles", "folder"
        std::string title;
        std::vector<Filter> filters;
        std::vector<std::string> answer;
        bool scripted;
    };

    std::string openFile(const std::string& title, const std::vector<Filter>& filters) override;
    std::string saveFile(const std::string& title, const std::vector<Filter>& filters,
                         const std::string& defaultExtension) override;
    std::vector<std::string> openFiles(const std::string& title, const std::vector<Filter>& filters) override;
    std::string chooseFolder(const std::string& title) override;

    // The next prompt titled `title` gets `answer` ("" cancels).
    void expect(const std::string& title, std::vector<std::string> answer);
    void expect(const std::string& title, const std::string& answer) { expect(title, std::vector<std::string>{answer}); }
    std::vector<Entry> entries() const;
    std::vector<std::string> unscripted() const;
    void clear();

private:
    std::vector<std::string> answer(const char* kind, const std::string& title, const std::vector<Filter>& filters);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::vector<std::string>>> script_;
};

PromptSink& prompts();
void setPromptSink(PromptSink* sink);  // not owned; nullptr restores the recorder
RecordingPromptSink& defaultPromptSink();

}  // namespace platform
