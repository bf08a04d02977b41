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

    // The two-level dialog (an outer and an inner bar with integer maxima); it has a life of
    // its own beside the one- and two-bar dialog.
    virtual void beginTwoLevel(const std::string& title, float value0, const std::string& text0, float value1,
                               const std::string& text1, int max0, int max1) = 0;
    virtual void setTwoLevelTitle(const std::string& title) = 0;
    virtual void setLevel(int level, float value, const std::string& text) = 0;
    virtual void endTwoLevel() = 0;
};

// Takes every call and keeps nothing: for runs where progress goes nowhere (benchmarks, fuzzing).
class SilentProgressSink : public ProgressSink {
public:
    void begin(const std::string&, float, float, float, const std::string&, int) override {}
    void step(float, const std::string&, float) override {}
    void end() override {}
    void beginTwoLevel(const std::string&, float, const std::string&, float, const std::string&, int, int) override {}
    void setTwoLevelTitle(const std::string&) override {}
    void setLevel(int, float, const std::string&) override {}
    void endTwoLevel() override {}
};

// Records every call; never shows anything.
class RecordingProgressSink : public ProgressSink {
public:
    struct Event {
        enum Kind { Begin, Step, End, BeginTwoLevel, TwoLevelTitle, Level, EndTwoLevel } kind;
        std::string title;  // Begin only
        std::string text;
        float minimum = 0.0f, maximum = 0.0f;  // Begin only
        float value = 0.0f;
        float second = 0.0f;  // Step only
        int mode = 0;         // Begin only; the level of Level
        float value1 = 0.0f;  // BeginTwoLevel: level 1's value, text1 and the maxima
        std::string text1;
        int max0 = 0, max1 = 0;
    };

    void begin(const std::string& title, float minimum, float maximum, float value,
               const std::string& text, int mode) override;
    void step(float value, const std::string& text, float secondValue) override;
    void end() override;
    void beginTwoLevel(const std::string& title, float value0, const std::string& text0, float value1,
                       const std::string& text1, int max0, int max1) override;
    void setTwoLevelTitle(const std::string& title) override;
    void setLevel(int level, float value, const std::string& text) override;
    void endTwoLevel() override;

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
