/*
 * Appends events to a note's list and finds them by linear search, so the earliest appended match
 * wins.
 */
#include "score/ExpressionEventList.h"

CExpressionEventList::~CExpressionEventList() = default;

int CExpressionEventList::Append()
{
    if (kind_ == 0)
        return 1;
    // Taken before the push, the count is already the index of the new event.
    currentIndex_ = GetCount();
    events_.push_back(std::make_unique<CExpressionEvent>());
    return 0;
}

CExpressionEvent* CExpressionEventList::FindByType(unsigned char type) const
{
    for (const auto& event : events_)
        if (event->GetType() == type)
            return event.get();
    return nullptr;
}

unsigned char CExpressionEventList::TypeAtTime(double t) const
{
    for (const auto& event : events_)
        if (event->GetBegin() <= t && t <= event->GetEnd())
            return event->GetType();
    return 0;
}
