// A node of a time line: kind, begin and duration in seconds, and the links of the event list that holds
// it. Tracks own their events; a plain event list only links them.
#pragma once

class CTimedEvent {
public:
    static constexpr int kPhonemeUnit = 1;
    static constexpr int kNoteItem = 2;
    static constexpr int kVibratoItem = 3;

    CTimedEvent(int kind, const double& begin, const double& duration) : kind_(kind), begin_(begin), duration_(duration)
    {
    }
    CTimedEvent(const CTimedEvent&) = delete;
    CTimedEvent& operator=(const CTimedEvent&) = delete;
    virtual ~CTimedEvent() = default;

    int GetKind() const { return kind_; }
    double GetBegin() const { return begin_; }
    void SetBegin(double begin) { begin_ = begin; }
    double GetDuration() const { return duration_; }
    void SetDuration(double duration) { duration_ = duration; }
    double GetEnd() const { return begin_ + duration_; }
    CTimedEvent* GetPrevious() const { return previous_; }
    CTimedEvent* GetNext() const { return next_; }

private:
    friend class CEventList;

    int kind_;
    double begin_;
    double duration_;
    CTimedEvent* previous_ = nullptr;
    CTimedEvent* next_ = nullptr;
};
