// Progress of long jobs ("Process progress"). Model code reports through
// progress(); the GUI installs the progress dialogs, tests keep the recorder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // mode 0: one bar; mode 1: two bars.
    virtual void begin(const std::string& title, float minimum, float maximum, float value,
                       const std::string& text, int mode) = 0;
    virtual void step(float value, const std::string& text, float secondValue) = 0;
    virtual void end() = 0;
};

// Records every call; never shows anything.
class RecordingProgressSink : public ProgressSink {
public:
    struct Event {
        enum Kind { Begin, Step, End } kind;
        std::string title;  // Begin only
        std::string text;
        float minimum = 0.0f, maximum = 0.0f;  // Begin only
        float value = 0.0f;
        float second = 0.0f;  // Step only
        int mode = 0;         // Begin only
    };

    void begin(const std::string& title, float minimum, float maximum, float value,
               const std::string& text, int mode) override;
    void step(float value, const std::string& text, float secondValue) override;
    void end() override;

    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

ProgressSink& progress();
void setProgressSink(ProgressSink* sink);  // not owned; nullptr restores the recorder
RecordingProgressSink& defaultProgressSink();

}  // namespace platform
