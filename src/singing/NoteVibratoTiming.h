// The vibrato-rule record of one MIDI-driven note: the delay before its vibrato, its extent, what is
// carried on from earlier notes whose vibrato continues, and the remainder after it. Note building makes
// one per note; the note event is borrowed.
#pragma once

#include "singing/NoteTemplateDurations.h"

class CNoteVibratoTiming {
public:
    explicit CNoteVibratoTiming(CNoteEvent* event) : event_(event) {}
    virtual ~CNoteVibratoTiming() = default;

    // As those of the note-rule record, with the event's chart database.
    int GetChartStyle(int variant, std::string* out, int chartKind) const;
    static int CopyStyleName(char (&dst)[CNoteTemplateDurations::kStyleSize], const char* src)
    {
        return CNoteTemplateDurations::CopyStyleName(dst, src);
    }
    int Compute();

    char vibratoStyle[CNoteTemplateDurations::kStyleSize] = "normal";
    int vibratoType = 0;
    double delay = 0.0;
    double extent = 0.0;
    double remainder = 0.0;
    double carried = 0.0;

private:
    CNoteEvent* event_;
};
