// A doubly linked list of timed events in begin-time order with a search cursor that makes look-ups at
// rising times cheap. A plain list does not own its events (CEventTrack does); Remove deletes one.
#pragma once

class CTimedEvent;

class CEventList {
public:
    CEventList() = default;
    CEventList(const CEventList&) = delete;
    CEventList& operator=(const CEventList&) = delete;
    virtual ~CEventList() = default;

    void Rewind() { iterator_ = head_; }
    void SeekLast() { iterator_ = tail_; }
    void Advance();
    CTimedEvent* GetCurrent() const { return iterator_; }
    CTimedEvent* GetHead() const { return head_; }
    CTimedEvent* GetTail() const { return tail_; }
    int GetCount() const { return count_; }
    // Tail begin + duration; 0.0 when empty.
    double GetEndTime() const;
    // The last event whose begin <= t, walking from the search cursor; none before the head.
    CTimedEvent* FindAtTime(const double& t);
    // Links e after every event that begins at or before it.
    void Insert(CTimedEvent* e);
    // Adds delta to the begin of from and of each later event up to and including last (the tail when
    // last is none, or always in shift mode 1).
    void ShiftTimes(CTimedEvent* from, CTimedEvent* last, double delta);
    // Unlinks e and deletes it.
    void Remove(CTimedEvent* e);

    int GetShiftMode() const { return shiftMode_; }
    void SetShiftMode(int mode) { shiftMode_ = mode ? 1 : 0; }

protected:
    // Unlinks e without deleting it.
    void Unlink(CTimedEvent* e);

private:
    unsigned char shiftMode_ = 0;
    CTimedEvent* head_ = nullptr;
    CTimedEvent* tail_ = nullptr;
    CTimedEvent* iterator_ = nullptr;
    CTimedEvent* cursor_ = nullptr;
    int count_ = 0;
};
