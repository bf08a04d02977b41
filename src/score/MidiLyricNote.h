// A sung note collected from a plain MIDI file: its lyric, start and length in ticks (the start
// counted from the "start" mark), the frequency of its key and its note-on velocity.
#pragma once

#include <string>

class CMidiLyricNote {
public:
    CMidiLyricNote() = default;
    CMidiLyricNote(const char* text, double start, double duration, float frequency, float velocity)
        : start_(start), duration_(duration), frequency_(frequency), velocity_(velocity), text_(text ? text : "")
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

private:
    double start_ = 0.0;
    double duration_ = 0.0;
    float frequency_ = 0.0f;
    float velocity_ = 0.0f;
    std::string text_;
};
