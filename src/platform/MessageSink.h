// Message boxes with the system's fixed texts. Model code calls messages().show(...);
// the GUI installs a sink that opens real boxes, tests and batch runs keep the
// recording default, which never blocks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };

// Answers as the original message boxes returned them.
enum Answer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the text and returns the answer (kAnswerOk, kAnswerYes, ...).
    virtual int show(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) = 0;
};

// Records every box; answers from a script of expected texts, else with the first button.
class RecordingMessageSink : public MessageSink {
public:
    struct Entry {
        std::string text;
        Buttons buttons;
        Icon icon;
        int answer;
        bool scripted;
    };

    int show(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;

    // The next box whose text equals `text` gets `answer` (each expectation is used once).
    void expect(const std::string& text, int answer);
    std::vector<Entry> entries() const;
    std::vector<std::string> texts() const;
    // Boxes that no expectation answered.
    std::vector<std::string> unscripted() const;
    // Expectations that no box used.
    std::vector<std::string> unused() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, int>> script_;
};

// The installed sink; a process-wide recording sink until one is installed.
MessageSink& messages();
// Installs a sink (not owned); nullptr restores the recording default.
void setMessageSink(MessageSink* sink);
// The recording default, for tests that did not install their own.
RecordingMessageSink& defaultMessageSink();

// printf-style text (at most 1,023 characters) in an OK box; returns the answer.
int ShowFormattedMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

int firstButtonAnswer(Buttons buttons);

}  // namespace platform
