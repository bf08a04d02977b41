/*
 * Keeps linked events sorted by begin time. Insert finds its place through FindAtTime, which walks
 * from the cursor left by the previous look-up. ShiftTimes changes begins without relinking, so
 * its callers must keep the order intact.
 */
#include "singing/EventList.h"

#include "singing/TimedEvent.h"

void CEventList::Advance()
{
    if (iterator_)
        iterator_ = iterator_->next_;
}

double CEventList::GetEndTime() const
{
    return tail_ ? tail_->begin_ + tail_->duration_ : 0.0;
}

CTimedEvent* CEventList::FindAtTime(const double& t)
{
    if (!head_)
        return nullptr;
    CTimedEvent* p = cursor_ ? cursor_ : head_;
    // Walking back past the head leaves the cursor null, and the next look-up then starts at the
    // head.
    if (t < p->begin_) {
        while (p && p->begin_ > t)
            p = p->previous_;
        cursor_ = p;
        return p;
    }
    // Among equal begins the last one wins: with begins 0, 1, 1, 2 and t = 1 the second 1 is
    // found, which makes Insert keep arrival order.
    while (p->next_ && p->next_->begin_ <= t)
        p = p->next_;
    cursor_ = p; // kept on the tail too: the result is the same and the next look-up need not start at the head
    return p;
}

void CEventList::Insert(CTimedEvent* e)
{
    if (!e)
        return;
    ++count_;
    if (!head_) {
        e->previous_ = e->next_ = nullptr;
        head_ = tail_ = e;
        return;
    }
    CTimedEvent* p = FindAtTime(e->begin_);
    if (!p) {
        e->previous_ = nullptr;
        e->next_ = head_;
        head_->previous_ = e;
        head_ = e;
        return;
    }
    e->previous_ = p;
    e->next_ = p->next_;
    if (p->next_)
        p->next_->previous_ = e;
    else
        tail_ = e;
    p->next_ = e;
}

void CEventList::ShiftTimes(CTimedEvent* from, CTimedEvent* last, double delta)
{
    for (CTimedEvent* e = from; e; e = e->next_) {
        e->begin_ += delta;
        if (!shiftMode_ && e == last)
            break;
    }
}

void CEventList::Unlink(CTimedEvent* e)
{
    if (e->previous_)
        e->previous_->next_ = e->next_;
    else
        head_ = e->next_;
    if (e->next_)
        e->next_->previous_ = e->previous_;
    else
        tail_ = e->previous_;
    // Neither pointer may outlive the event, so a loop that removes the current event must fetch
    // its successor first.
    if (iterator_ == e)
        iterator_ = nullptr;
    if (cursor_ == e)
        cursor_ = nullptr;
    e->previous_ = e->next_ = nullptr;
    --count_;
}

void CEventList::Remove(CTimedEvent* e)
{
    if (!e)
        return;
    Unlink(e);
    delete e;
}
