// An item of a performance track (phoneme unit, note item or vibrato item); the track owns it.
#pragma once

#include <cstring>

#include "singing/TimedEvent.h"

class CTrackEvent : public CTimedEvent {
public:
    // Characters an item name holds (the field has room for the terminator as well).
    static constexpr int kNameLength = 19;

    CTrackEvent(int kind, const double& duration) : CTimedEvent(kind, 0.0, duration) {}

protected:
    // Copies name into a 20-byte field, cut to 19 characters; null gives "normal".
    static void CopyName(char (&field)[kNameLength + 1], const char* name)
    {
        if (!name)
            name = "normal";
        std::strncpy(field, name, kNameLength);
        field[kNameLength] = '\0';
    }
};
