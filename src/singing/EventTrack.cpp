/*
 * Edits events that lie end to end, moving or stretching the neighbours so that insertions and
 * removals leave no gap.
 */
#include "singing/EventTrack.h"

#include "singing/TimedEvent.h"

namespace {
constexpr double kTimeTolerance = 1e-8;
}

CEventTrack::~CEventTrack()
{
    // Remove moves the tail back each time, which ends the loop.
    while (CTimedEvent* tail = GetTail())
        Remove(tail);
}

CTimedEvent* CEventTrack::GetEventAt(int i) const
{
    CTimedEvent* e = GetHead();
    for (; e && i > 0; --i)
        e = e->GetNext();
    return i == 0 ? e : nullptr;
}

CTimedEvent* CEventTrack::FindEventAt(double x)
{
    CTimedEvent* p = FindAtTime(x);
    if (!p)
        return nullptr;
    CTimedEvent* n = p->GetNext();
    // With the next item at 1.0, x = 0.999999995 already selects it, which absorbs rounding in
    // summed durations.
    if (n && x + kTimeTolerance >= n->GetBegin())
        return n;
    if (p->GetBegin() + p->GetDuration() <= x)
        return nullptr;
    return p;
}

void CEventTrack::InsertBefore(CTimedEvent* e, CTimedEvent* at)
{
    if (!e)
        return;
    if (at) {
        // Taken before the shift, which moves at away from the position e needs.
        e->SetBegin(at->GetBegin());
        ShiftTimes(at, nullptr, e->GetDuration());
    } else {
        CTimedEvent* tail = GetTail();
        e->SetBegin(tail ? tail->GetBegin() + tail->GetDuration() : 0.0);
    }
    Insert(e);
}

void CEventTrack::RemoveAndClose(CTimedEvent* e)
{
    if (!e)
        return;
    const double d = e->GetDuration();
    // Read before Remove deletes e.
    CTimedEvent* n = e->GetNext();
    Remove(e);
    if (n)
        ShiftTimes(n, nullptr, -d);
}

void CEventTrack::RemoveAndSplit(CTimedEvent* e, float fraction)
{
    if (!e)
        return;
    const double d = e->GetDuration();
    // For a duration of 0.4 and a fraction of 0.25, the previous item grows by 0.1 and the next
    // starts 0.3 earlier.
    const double a = fraction * d;
    const double b = d - a;
    CTimedEvent* previous = e->GetPrevious();
    CTimedEvent* next = e->GetNext();
    Remove(e);
    if (previous)
        previous->SetDuration(previous->GetDuration() + a);
    if (next) {
        next->SetBegin(next->GetBegin() - b);
        next->SetDuration(next->GetDuration() + b);
    }
}
