/*
 * Works out when a note's vibrato starts, how long it lasts and what is left after it, from the
 * note's vibrato settings and the notes performed before it. Compute needs an event with a note;
 * without one it returns 1 and leaves the defaults.
 */
#include "singing/NoteVibratoTiming.h"

#include <string>

#include "score/NoteVibrato.h"
#include "score/ScoreNote.h"
#include "singing/NoteEvent.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeDuration.h"

int CNoteVibratoTiming::GetChartStyle(int variant, std::string* out, int chartKind) const
{
    return CNoteTemplateDurations::GetChartStyle(event_ ? event_->GetChartDB() : nullptr, variant, out, chartKind);
}

int CNoteVibratoTiming::Compute()
{
    if (!event_ || !event_->GetNote())
        return 1;
    const CNoteVibrato* vibrato = event_->GetNote()->GetVibrato();
    const int type = vibrato ? vibrato->GetType() : 0;
    // The two parameters are MIDI data bytes.
    const int first = vibrato ? CPhonemeDuration::TableIndex(vibrato->GetFirstParameter()) : 0;
    const int second = vibrato ? CPhonemeDuration::TableIndex(vibrato->GetSecondParameter()) : 0;
    const double d = event_->GetDuration();
    // The second parameter is the delay as a share of the note: 32 in a note of 2 s gives about
    // 0.504 s.
    const double w = second * d / 127.0;
    const CPerformedNote* last =
        event_->HasPerformedNotes() ? event_->GetPerformedNote(event_->GetLastPerformedIndex()) : nullptr;

    if (!last)
        delay = event_->GetBegin() + (type != 0 ? w : d);
    else if (last->HasVibrato())
        delay = 0.0;
    else
        delay = (event_->GetBegin() - last->GetEnd()) + last->GetVibratoRemainder() + (type != 0 ? w : d);
    if (type != 0)
        extent = first != 0 ? first * d / 127.0 : d - w;
    carried = 0.0;
    // Walks back from the last performed note and stops at the first one without vibrato, so only
    // an unbroken chain is summed.
    for (int i = event_->GetLastPerformedIndex(); last && i >= 0; --i) {
        const CPerformedNote* earlier = event_->GetPerformedNote(i);
        if (!earlier || !earlier->HasVibrato())
            break;
        carried += earlier->GetVibratoExtent();
    }
    carried += extent;
    if (type != 0) {
        // Exactly 0 when the extent is the rest of the note after the delay.
        remainder = (d - w) - extent;
        // A long extent can pass the note's end: d = 2, w = 1 and extent 1.5 give -0.5, which
        // becomes 0.
        if (remainder < 0.0)
            remainder = 0.0;
    }
    vibratoType = static_cast<signed char>(type & 0xFF);
    std::string style = "normal";
    if (type != 0 && GetChartStyle(type, &style, CNoteTemplateDurations::kVibratoChart) != 0)
        style = "normal";
    CopyStyleName(vibratoStyle, style.c_str());
    return 1;
}
