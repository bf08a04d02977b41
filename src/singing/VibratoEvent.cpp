/*
 * Builds a vibrato item whose begin stays 0.0 until it is set.
 */
#include "singing/VibratoEvent.h"

CVibratoEvent::CVibratoEvent(int kind, const double& duration, const char* name, int variant)
    : CTrackEvent(kVibratoItem, duration), vibratoKind_(kind), variant_(variant)
{
    CopyName(name_, name);
}
