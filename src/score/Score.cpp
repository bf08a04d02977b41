/*
 * Keeps events sorted by begin time and passes notes on to a bound model while they arrive.
 * Constructors, CopyEvents and AddPerformanceNotes all go through InsertNote, which finds the
 * place by binary search, links neighbouring notes and then takes one of two paths. A streaming
 * model gets events through AddPerformanceEvent and its phrase buffer; for another model,
 * BuildNote handles the note before the new event. Both paths lag behind the input, so the caller
 * has to finish with InsertNote(nullptr). The constructors set the model first because inserting
 * already calls it.
 */
#include "score/Score.h"

#include <cmath>
#include <limits>

#include "platform/MessageSink.h"
#include "score/PerformanceNote.h"
#include "score/PerformanceRules.h"
#include "score/ScoreLog.h"

namespace {

// NaN makes each ordering comparison false, so a missing element counts as neither earlier nor
// later than the time sought.
double EventTime(const CScore::EventArray& events, int i)
{
    CScoreEvent* const* slot = events.ElementAt(i);
    return slot && *slot ? (*slot)->GetTime() : std::numeric_limits<double>::quiet_NaN();
}

// The insertion position of time t among count elements in time order: k >= 1 insert at k, 0 before
// every element, -1 append (also into an empty array). An element at t goes after every element at t,
// so that events of one time keep the order they were inserted in.
template <class TimeAt> int FindInsertPosition(int count, int lo, int hi, double t, TimeAt timeAt)
{
    if (lo < 0)
        lo = 0;
    if (hi > count - 1)
        hi = count - 1;
    // Covers the empty array, where hi became -1.
    if (lo > hi)
        return -1;
    if (t < timeAt(lo))
        return lo;
    if (t >= timeAt(hi))
        return hi == count - 1 ? -1 : hi + 1;
    // timeAt(lo) <= t < timeAt(hi): the first element after t lies in (lo, hi].
    int first = lo + 1;
    int last = hi;
    // With times 0, 100, 100, 200 and t = 100, first goes from 1 to 3, so the new element lands
    // behind both equal ones.
    while (first < last) {
        const int mid = first + (last - first) / 2;
        if (timeAt(mid) > t)
            last = mid;
        else
            first = mid + 1;
    }
    return first;
}

void ReportDropped(const CScoreEvent* event)
{
    scorelog::Printf(scorelog::Stream::Out, "Score %s at time %g dropped: it begins before every event of the score\n",
                     event->IsNote() ? "note" : "event", event->GetTime());
}

} // namespace

CScore::CScore() = default;

// The model is held as a plain pointer and never deleted here, so it has to outlive its use by the
// score.
CScore::CScore(CPerformanceModelBase* model) : model_(model)
{
}

CScore::CScore(const EventArray& events)
{
    CopyEvents(events);
}

CScore::CScore(const CPerformanceRules* rules, CPerformanceModelBase* model) : model_(model)
{
    if (!rules)
        return;
    // Beats per minute become microseconds per quarter note: 120 gives 500000, 90 gives 666666
    // after truncation. A tempo of 0 or less leaves the default and avoids the division.
    if (rules->GetTempo() > 0.0)
        tempo_ = std::trunc(60000000.0 / rules->GetTempo());
    meterNumerator_ = rules->GetMeterNumerator();
    // The code is the exponent of two; a denominator not listed keeps the default 2, quarters.
    switch (rules->GetMeterDenominator()) {
    case 2:
        meterDenominatorCode_ = 1;
        break;
    case 4:
        meterDenominatorCode_ = 2;
        break;
    case 8:
        meterDenominatorCode_ = 3;
        break;
    case 16:
        meterDenominatorCode_ = 4;
        break;
    default:
        break;
    }
    AddPerformanceNotes(rules->GetNotes());
}

CScore::CScore(const CScore* other, CPerformanceModelBase* model) : model_(model)
{
    if (!other)
        return;
    tempo_ = other->tempo_;
    meterNumerator_ = other->meterNumerator_;
    meterDenominatorCode_ = other->meterDenominatorCode_;
    // Both scores then point to the same note objects, so the links InsertNote sets here are seen
    // through the other score as well.
    CopyEvents(other->events_);
}

CScore::~CScore() = default;

void CScore::SetTempo(double tempo)
{
    if (tempo > 5.0)
        platform::messages().show(kTempoWarningText, platform::Buttons::Ok);
    tempo_ = tempo;
}

CScoreEvent* CScore::GetEvent(int i) const
{
    const int count = events_.GetCount();
    if (count == 0)
        return nullptr;
    if (i < 0 || i >= count)
        i = count - 1;
    return *events_.ElementAt(i);
}

int CScore::FindNotePosition(const EventArray& events, int lo, int hi, const CScoreEvent* event)
{
    if (!event)
        return -2;
    return FindInsertPosition(events.GetCount(), lo, hi, event->GetTime(),
                              [&events](int i) { return EventTime(events, i); });
}

int CScore::FindPhrasePosition(const CScoreNoteBuffer& buffer, int lo, int hi, const CScoreNote* note)
{
    if (!note)
        return -2;
    return FindInsertPosition(buffer.GetCount(), lo, hi, note->GetTime(), [&buffer](int i) {
        const CScoreNote* element = buffer.GetNote(i);
        return element ? element->GetTime() : std::numeric_limits<double>::quiet_NaN();
    });
}

// A bisection that needs exact equality of the times. Among several events at that time it returns
// the one it meets first: three events at 100 give index 1.
int CScore::FindEventIndex(const EventArray& events, int lo, int hi, double time)
{
    const int count = events.GetCount();
    if (lo < 0)
        lo = 0;
    if (hi > count - 1)
        hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const double midTime = EventTime(events, mid);
        if (midTime == time)
            return mid;
        // Stops early when the time falls between two neighbours: 150 in 0, 100, 200 ends at the
        // first step.
        if (mid < count - 1 && midTime < time && EventTime(events, mid + 1) > time)
            return -1;
        if (mid == 0 && midTime > time)
            return -1;
        if (mid == count - 1 && midTime < time)
            return -12;
        // With an odd lo + hi the new bound is mid + 1, which may be the old upper bound again.
        // The unchanged-bounds test below then ends a loop that would otherwise not finish.
        const int r = (lo + hi) % 2;
        const int oldLo = lo;
        const int oldHi = hi;
        if (midTime < time)
            lo = mid + r;
        else
            hi = mid + r;
        if (lo == oldLo && hi == oldHi)
            break;
    }
    return -1;
}

bool CScore::OnlyControlEventsBefore(int index) const
{
    for (int i = 0; i < index; ++i)
        if ((*events_.ElementAt(i))->IsNote())
            return false;
    return true;
}

// A streaming model is left out, as it gets its notes through AddPerformanceEvent. When the model
// returns 0 the user sees an error box, but the note stays in the score.
void CScore::BuildNote(CScoreEvent* event, int firstNote)
{
    CScoreNote* note = CScoreNote::FromEvent(event);
    if (!model_ || !note || StreamsNotes())
        return;
    if (model_->BuildNote(note, firstNote) == 0)
        platform::messages().show(kBuildErrorText, platform::Buttons::Ok);
}

void CScore::InsertNote(CScoreEvent* event)
{
    if (!event) {
        // A streamed phrase hands over the note it still holds back.
        if (StreamsNotes() && phraseBuffer_ && phraseIndex_ != -1) {
            // Resetting the index means that closing twice hands the held note over only once.
            ProcessEvent(phraseBuffer_->HandOut(phraseIndex_));
            phraseIndex_ = -1;
        }
        const int count = events_.GetCount();
        if (count == 0)
            return;
        CScoreNote* last = CScoreNote::FromEvent(GetEvent(count - 1));
        if (!last)
            return;
        last->SetNextNote(nullptr);
        // The first-note flag counts leading control events out, so that a score opening with a
        // language or singer switch still builds its first note as the first.
        BuildNote(last, OnlyControlEventsBefore(count - 1) ? 1 : 0);
        return;
    }
    CScoreNote* note = CScoreNote::FromEvent(event);
    // Returning here leaves the links untouched, and the note before is not built yet.
    if (event->IsNote() && (!note || note->GetNoteNumber() == 0 || !note->GetLyrics() || !*note->GetLyrics()))
        return;

    const int k = FindNotePosition(events_, 0, events_.GetCount() - 1, event);
    // Position 0 is refused from the second event on: with one event at 500, another at 400 is
    // dropped. An empty score gives -1 and so appends.
    if (k == 0) {
        ReportDropped(event);
        return;
    }
    if (k == -1) {
        if (!events_.Append(event))
            return;
        StreamEvent(event);
        const int count = events_.GetCount();
        if (count < 2)
            return;
        CScoreNote* before = CScoreNote::FromEvent(GetEvent(count - 2));
        // Only direct neighbours are linked; a control event on either side leaves the link as it
        // was.
        if (before && note)
            before->SetNextNote(note);
        BuildNote(before, OnlyControlEventsBefore(count - 2) ? 1 : 0);
        return;
    }
    if (!events_.InsertAt(event, k))
        return;
    StreamEvent(event);
    CScoreNote* before = CScoreNote::FromEvent(GetEvent(k - 1));
    if (before && note) {
        // The new note takes over the old successor before it becomes the successor itself; in the
        // reverse order it would point to itself.
        note->SetNextNote(before->GetNextNote());
        before->SetNextNote(note);
    }
    BuildNote(before, 0);
}

void CScore::CopyEvents(const EventArray& events)
{
    // A null element would act as the closing call of InsertNote and not as an event.
    for (CScoreEvent* event : events)
        InsertNote(event);
}

void CScore::AddPerformanceNotes(const CGrowableArray<CPerformanceNote*>& notes)
{
    const int n = notes.GetCount();
    for (int i = 0; i < n; ++i) {
        const CPerformanceNote* source = *notes.ElementAt(i);
        if (!source)
            continue;
        auto note = std::make_unique<CScoreNote>(*source);
        note->AssignFrom(source->GetNote());
        InsertNote(note.get());
        // Moving the pointer leaves the note at its address, so the one stored in events_ stays
        // valid. Notes that InsertNote ignored are kept here too.
        ownNotes_.push_back(std::move(note));
        if (CScoreNote* event = CScoreNote::FromEvent(GetEvent(i))) {
            event->SetDuration(source->GetNote().GetDuration() + source->GetDurationDeviation());
            event->SetLoudness(source->GetNote().GetLoudness() + source->GetLoudnessDeviation());
        }
    }
    if (n == 0 || events_.GetCount() == 0)
        return;
    const CPerformanceNote* first = *notes.ElementAt(0);
    // The first note keeps its source begin time; its onset deviation is not applied.
    if (first)
        GetEvent(0)->SetTime(first->GetNote().GetBeginTime());
    for (int j = 1; j < n; ++j) {
        const CPerformanceNote* previous = *notes.ElementAt(j - 1);
        const CPerformanceNote* current = *notes.ElementAt(j);
        if (!previous || !current)
            continue;
        const double previousBegin = GetEvent(j - 1)->GetTime();
        // Builds on the already shifted begin of the previous note, so deviations add up along the
        // score: previous at 1000, source distance 500, duration deviation 20 and onset deviation
        // -5 give 1515.
        double begin = previousBegin + (current->GetNote().GetBeginTime() - previous->GetNote().GetBeginTime()) +
                       previous->GetDurationDeviation() + current->GetOnsetDeviation();
        // SetTime does not sort, so this keeps the times from running backwards, which the binary
        // searches rely on.
        if (begin < previousBegin)
            begin = previousBegin + 10.0;
        GetEvent(j)->SetTime(begin);
    }
}

void CScore::StreamEvent(CScoreEvent* event)
{
    if (StreamsNotes())
        AddPerformanceEvent(event);
}

void CScore::ProcessEvent(CScoreEvent* event)
{
    if (model_ && event)
        model_->ProcessEvent(event);
}

void CScore::AddPerformanceEvent(CScoreEvent* event)
{
    if (!model_ || !event)
        return;
    if (!phraseBuffer_)
        phraseBuffer_ = std::make_unique<CScoreNoteBuffer>();
    CScoreNoteBuffer& buffer = *phraseBuffer_;

    CScoreNote* note = CScoreNote::FromEvent(event);
    if (!note) {
        ProcessEvent(event);
        // The control event itself has already gone to the model. The held note follows only if
        // the event begins after phraseEnd_: for a note at 1000 lasting 400, an event at 1400
        // leaves it held.
        if (phraseIndex_ != -1 && event->GetTime() > phraseEnd_) {
            ProcessEvent(buffer.HandOut(phraseIndex_));
            phraseIndex_ = -1;
        }
        return;
    }

    const int k = FindPhrasePosition(buffer, 0, buffer.GetCount() - 1, note);
    if (k == 0) {
        ReportDropped(note);
        return;
    }
    const int slot = k == -1 ? buffer.GetCount() : k;
    buffer.InsertCopyAt(slot);
    // The buffer gets its own copy of the note, and HandOut passes on the buffer's element rather
    // than the score's.
    note->CopyTo(buffer.GetNote(slot));
    buffer.LinkNotes();

    const int count = buffer.GetCount();
    if (count > 1 && phraseIndex_ != -1) {
        // Appending hands over the note before; an insertion every note from the one before it on.
        for (int i = k == -1 ? count - 2 : k - 1; i <= count - 2; ++i)
            ProcessEvent(buffer.HandOut(i));
    }
    phraseIndex_ = count == 1 ? 0 : count - 1;
    const CScoreNote* collected = buffer.GetNote(slot);
    phraseEnd_ = collected->GetBeginTime() + collected->GetDuration();
}

// Sums note lengths only: silences are left out and overlapping notes count in full, so 500 and
// 250 give 0.75.
double CScore::GetTotalDuration() const
{
    double total = 0.0;
    for (const CScoreEvent* event : events_)
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            total += note->GetDuration();
    return 0.001 * total;
}
