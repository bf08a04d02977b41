// A sung note collected from a plain MIDI file: its lyric, start and length in ticks (the start
// counted from the "start" mark), the frequency of its key and its note-on velocity, and the absolute
// tick of its note-on, through which its ticks are timed (the start mark lies start ticks before it).
#pragma once

#include <string>

class CMidiLyricNote {
public:
    CMidiLyricNote() = default;
    // Without an on tick, the start mark is tick 0.
    CMidiLyricNote(const char* text, double start, double duration, float frequency, float velocity)
        : CMidiLyricNote(text, start, duration, frequency, velocity, start)
    {
    }
    CMidiLyricNote(const char* text, double start, double duration, float frequency, float velocity, double onTick)
        : start_(start), duration_(duration), frequency_(frequency), velocity_(velocity), onTick_(onTick),
          text_(text ? text : "")
    {
    }
    virtual ~CMidiLyricNote() = default;

    double GetStart() const { return start_; }
    double GetDuration() const { return duration_; }
    // Hz.
    float GetFrequency() const { return frequency_; }
    // 0 .. 127.
    float GetVelocity() const { return velocity_; }
    const std::string& GetText() const { return text_; }
    double GetOnTick() const { return onTick_; }

private:
    double start_ = 0.0;
    double duration_ = 0.0;
    float frequency_ = 0.0f;
    float velocity_ = 0.0f;
    double onTick_ = 0.0;
    std::string text_;
};
