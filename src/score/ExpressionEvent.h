// One timed part of a note's expression (lead-in, attack, release, transition, sustain, legato
// lead-in) with a style name and five shape parameters. Lists own their events.
#pragma once

#include <cstddef>
#include <string>

class CExpressionEvent {
public:
    // Note parts.
    static constexpr unsigned char kLeadIn = 0;
    static constexpr unsigned char kAttack = 4;
    static constexpr unsigned char kRelease = 5;
    static constexpr unsigned char kTransition = 6;
    static constexpr unsigned char kSustain = 7;
    static constexpr unsigned char kLegatoLeadIn = 8;
    static constexpr int kParameterCount = 5;

    CExpressionEvent() = default;
    CExpressionEvent(const CExpressionEvent&) = delete;
    CExpressionEvent& operator=(const CExpressionEvent&) = delete;
    virtual ~CExpressionEvent() = default;

    // A copy of the text; an empty or null text leaves the event without a name. Returns 1.
    int SetName(const char* text);
    // Copies the name (empty without one) into out, cut to outSize - 1 characters. Returns 1.
    int GetName(char* out, size_t outSize) const;
    // The name; "" without one.
    const char* GetNameText() const { return name_.c_str(); }
    int GetNameLength() const { return static_cast<int>(name_.size()); }
    // Type, times, parameters and name; 0 for a null target, else 1.
    int CopyTo(CExpressionEvent* target) const;

    unsigned char GetType() const { return type_; }
    void SetType(unsigned char type) { type_ = type; }
    double GetDuration() const { return duration_; }
    void SetDuration(double duration) { duration_ = duration; }
    double GetBegin() const { return begin_; }
    void SetBegin(double begin) { begin_ = begin; }
    double GetEnd() const { return end_; }
    void SetEnd(double end) { end_ = end; }
    // Parameters 1 .. 5; 0.0 (and nothing stored) for another number.
    double GetParameter(int number) const;
    void SetParameter(int number, double value);

private:
    unsigned char type_ = 0;
    double duration_ = 0.0;
    double begin_ = 0.0;
    double end_ = 0.0;
    double parameters_[kParameterCount] = {};
    std::string name_;
};
