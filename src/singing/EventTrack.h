// A performance track: back-to-back items on an event list, which the track owns. Items are appended
// where the last one ends, inserted, removed and found by time.
#pragma once

#include "singing/EventList.h"

class CEventTrack : public CEventList {
public:
    CEventTrack() = default;
    // Deletes every event, tail first.
    ~CEventTrack() override;

    // The i-th event from the head; none past the end.
    CTimedEvent* GetEventAt(int i) const;
    // The item at x: an item beginning within 1e-8 after x wins; none in a gap or past the end.
    CTimedEvent* FindEventAt(double x);
    // Takes e over. With at: e begins at at's begin and at and every later event move later by e's
    // duration. Without: e begins where the track ends.
    void InsertBefore(CTimedEvent* e, CTimedEvent* at);
    // Removes and deletes e; the later events close the gap.
    void RemoveAndClose(CTimedEvent* e);
    // Removes and deletes e; the previous item grows by fraction x its duration, the next item takes the
    // rest by starting earlier.
    void RemoveAndSplit(CTimedEvent* e, float fraction);
};
