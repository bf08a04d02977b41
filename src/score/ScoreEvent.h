// The head of every score event: its kind (0 note, 1 control event) and its begin time. Scores hold
// events through this head and do not own them; whoever made an event deletes it.
#pragma once

class CScoreEvent {
public:
    static constexpr int kNote = 0;
    static constexpr int kControl = 1;

    CScoreEvent() = default;
    CScoreEvent(int kind, double time) : kind_(kind), time_(time) {}
    CScoreEvent(const CScoreEvent&) = default;
    CScoreEvent& operator=(const CScoreEvent&) = default;
    virtual ~CScoreEvent() = default;

    void SetTime(double time) { time_ = time; }
    double GetTime() const { return time_; }
    void SetKind(int kind) { kind_ = kind; }
    int GetKind() const { return kind_; }
    bool IsNote() const { return kind_ == kNote; }

private:
    int kind_ = kNote;
    double time_ = 0.0;
};
