// The expression events of a note, looked up by type. Kinds in use: 1 note-rule record, 2 phoneme-
// duration record, 3 performer; a list of kind 0 accepts no events. Owns its events; callers hold
// indices into the list.
#pragma once

#include <memory>
#include <vector>

#include "score/ExpressionEvent.h"

class CExpressionEventList {
public:
    explicit CExpressionEventList(int kind = 0) : kind_(kind) {}
    CExpressionEventList(const CExpressionEventList&) = delete;
    CExpressionEventList& operator=(const CExpressionEventList&) = delete;
    virtual ~CExpressionEventList();

    // A new empty event at the end, which becomes the current one: 0. A kind-0 list refuses: 1.
    int Append();
    // The first event of that type, or null.
    CExpressionEvent* FindByType(unsigned char type) const;
    // The type of the first event with begin <= t <= end; 0 when none.
    unsigned char TypeAtTime(double t) const;

    int GetKind() const { return kind_; }
    int GetCount() const { return static_cast<int>(events_.size()); }
    int GetCurrentIndex() const { return currentIndex_; }
    // The event last appended; null in an empty list.
    CExpressionEvent* GetCurrent() const { return GetEvent(currentIndex_); }
    // Null for an index outside the list.
    CExpressionEvent* GetEvent(int index) const
    {
        return index >= 0 && index < GetCount() ? events_[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    int currentIndex_ = 0;
    int kind_;
    std::vector<std::unique_ptr<CExpressionEvent>> events_;
};
