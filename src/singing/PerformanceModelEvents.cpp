// MIDI-driven note building: each note event becomes phoneme units, note items, vibrato items and a
// performed note, from the phoneme durations and the note and vibrato rules of its note.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "score/NoteTransition.h"
#include "score/NoteVibrato.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singing/NoteEvent.h"
#include "singing/NoteItem.h"
#include "singing/NotePhonemeStructure.h"
#include "singing/NoteTemplateDurations.h"
#include "singing/NoteVibratoTiming.h"
#include "singing/PerformanceModel.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"

namespace {

// Slack for the two time tests in AddNoteEvent, so that notes whose ends and beginnings differ
// just by rounding count as touching or as starting together.
constexpr double kTimeTolerance = 1e-8;
// The three track numbers index NoteEventUndo::counts and NoteEventUndo::removed, and loops run
// from kUnitTrack to kVibratoTrack, so they must stay consecutive from 0.
constexpr int kUnitTrack = 0;
constexpr int kNoteTrack = 1;
constexpr int kVibratoTrack = 2;
// The control lines a MIDI-driven note writes, in the order of NoteEventUndo::lines.
constexpr std::array<int, 2> kNoteLines = {CPerformanceModel::eContPitch, CPerformanceModel::eContLoudness};

// Rebuilds an item from its getters, since the track closes the original when it is removed. A
// state that is not passed to the constructor here is not carried over. A null pointer or an item
// of another class gives nullptr.
std::unique_ptr<CTimedEvent> CopyItem(const CTimedEvent* e)
{
    if (const auto* unit = dynamic_cast<const CPhonemeUnitEvent*>(e))
        return std::make_unique<CPhonemeUnitEvent>(unit->GetExtraValue(), unit->GetFromUnit(), unit->GetToUnit(),
                                                   unit->GetDuration(), unit->GetOnsetPosition());
    if (const auto* note = dynamic_cast<const CNoteItem*>(e))
        return std::make_unique<CNoteItem>(note->GetTemplateKind(), note->GetDuration(), note->GetTemplateName(),
                                           note->GetVariant(), note->GetValueA(), note->GetValueB());
    if (const auto* vibrato = dynamic_cast<const CVibratoEvent*>(e))
        return std::make_unique<CVibratoEvent>(vibrato->GetVibratoKind(), vibrato->GetDuration(), vibrato->GetName(),
                                               vibrato->GetVariant());
    return nullptr;
}

// The index is narrowed to a signed char before it is checked, so a result of 255 becomes -1.
// Whatever the dictionary does not accept as a valid index comes back as -1, the value
// AddNoteEvent tests for. The dictionary must not be null.
int UnitOf(const CPhoneticDictionary* dictionary, const char* name)
{
    const auto unit = static_cast<signed char>(dictionary->FindUnit(name));
    return dictionary->IsValidUnitIndex(unit) ? unit : -1;
}

} // namespace

CEventTrack& CPerformanceModel::UndoTrack(int t)
{
    return t == kUnitTrack ? phonemeUnitTrack_ : t == kNoteTrack ? noteTrack_ : vibratoTrack_;
}

// Takes the tail item off a track and keeps a copy for the undo. The copy is made first because
// the item must not be used after RemoveAndClose. Repeated calls store the copies tail first, the
// order RetractLastPerformedNote reverses. An empty track is left as it is.
void CPerformanceModel::RemoveLastItem(int t, NoteEventUndo* undo)
{
    CEventTrack& track = UndoTrack(t);
    CTimedEvent* last = track.GetTail();
    if (!last)
        return;
    if (std::unique_ptr<CTimedEvent> copy = CopyItem(last))
        undo->removed[static_cast<size_t>(t)].push_back(std::move(copy));
    track.RemoveAndClose(last);
}

// Undoes what AddNoteEvent did for the newest note. The last undo entry belongs to that note just
// when both lists have the same size; otherwise the performed note is dropped and the tracks and
// lines stay untouched. The note list must not be empty.
void CPerformanceModel::RetractLastPerformedNote()
{
    if (noteEventUndo_.size() == performedNotes_.size()) {
        NoteEventUndo& undo = noteEventUndo_.back();
        for (int t = kUnitTrack; t <= kVibratoTrack; ++t) {
            CEventTrack& track = UndoTrack(t);
            auto& removed = undo.removed[static_cast<size_t>(t)];
            // The items that were there before the note and were not removed by it. With 10 items
            // before and 2 removed, 8 are kept: the track is cut back to 8, then the 2 copies are
            // appended, which makes 10 again.
            const int kept = undo.counts[static_cast<size_t>(t)] - static_cast<int>(removed.size());
            while (track.GetCount() > kept && track.GetTail())
                track.RemoveAndClose(track.GetTail());
            // Removed tail first; appended back in track order.
            for (auto it = removed.rbegin(); it != removed.rend(); ++it)
                track.InsertBefore(it->release(), nullptr);
        }
        for (size_t i = 0; i < kNoteLines.size(); ++i) {
            CEnvelope& line = controls_[static_cast<size_t>(kNoteLines[i])];
            const NoteEventUndo::Line& before = undo.lines[i];
            // Points are deleted just before the last one, so both end points survive. From 4
            // points back to 2, the indices deleted are 2 and then 1.
            while (line.GetPointCount() > std::max(before.points, 2))
                line.DeletePoint(line.GetPointCount() - 2);
            // WriteNoteLine overwrites the last value, and for a first note the first value too,
            // so deleting points alone would not bring the line back.
            line.SetValueAt(0, before.head);
            line.SetValueAt(line.GetPointCount() - 1, before.tail);
        }
        noteEventUndo_.pop_back();
    }
    performedNotes_.pop_back();
    if (noteEventUndo_.size() > performedNotes_.size())
        noteEventUndo_.resize(performedNotes_.size());
}

// Returns 0 for a refused note and 1 otherwise. The order matters: later notes are retracted
// first, then the track counts are saved, then the tail items of the previous note are replaced,
// and the performed note and its undo entry are appended at the end.
int CPerformanceModel::AddNoteEvent(CScoreNote* note)
{
    if (mode_ != 1 || !note || note->GetKind() == CScoreEvent::kControl)
        return 0;
    // Written as a negation so that a NaN duration is caught as well. Such a note counts as
    // handled, though nothing is added for it.
    if (!(note->GetDuration() > 0.0))
        return 1;
    // Checked before anything is retracted, so that a refused note changes nothing.
    if (!dictionary)
        return 0;
    CNoteEvent event(dictionary, singerDB, noteEventTag, chartDB, note, performer_.get(),
                     static_cast<float>(framePeriod));
    event.SetDurationCache(durationCache_.get());

    // A note that begins with (within 1e-8) or before the last performed note replaces it.
    while (!performedNotes_.empty() && performedNotes_.back()->GetBegin() - event.GetBegin() > -kTimeTolerance)
        RetractLastPerformedNote();
    // The index is 0 for an empty list as well as for a list of one note; the two cases are told
    // apart by previous, which is null for the empty list.
    const int d = performedNotes_.empty() ? 0 : static_cast<int>(performedNotes_.size()) - 1;
    const CPerformedNote* previous = performedNotes_.empty() ? nullptr : performedNotes_.back().get();
    event.SetLastPerformedIndex(d);
    // The event reads the list itself: nothing changes it before the new performed note is appended, after
    // the event's last read.
    if (previous)
        event.SharePerformedNotes(&performedNotes_);
    // Both a gap and an overlap rule legato out. If the previous note ends at 2.0, a note
    // beginning at 2.0 is legato, while one beginning at 1.9 or 2.1 is not.
    const bool legato = previous && std::fabs(previous->GetEnd() - event.GetBegin()) < kTimeTolerance;
    event.SetLegato(legato);

    NoteEventUndo undo;
    // Counted after the retractions and before the first removal, because RetractLastPerformedNote
    // subtracts the removed items from these counts.
    for (int t = kUnitTrack; t <= kVibratoTrack; ++t)
        undo.counts[static_cast<size_t>(t)] = UndoTrack(t).GetCount();

    // Phoneme durations.
    // The silence unit the rest of the model uses, named as the database's dictionary names it.
    const int silence = GetSilenceUnit();
    const CPhoneticDictionary* names = singerDB ? singerDB->GetDictionary() : nullptr;
    const char* silenceName = silence >= 0 && names ? names->GetUnitName(silence) : nullptr;
    CNotePhonemeStructure durations(&event, silenceName ? silenceName : "SILENCE");
    using S = CNotePhonemeStructure;
    const double twoFrames = 2.0 * event.GetFramePeriod();
    // A total below zero after Compute sends its segment to the matching Fit method. The check
    // against two frames comes after that, so that it sees the fitted total: with a frame period
    // of 0.01, a vowel stationary of 0.015 is below 0.02 and goes to EnsureVowelStationary.
    durations.Compute();
    if (durations.GetSegment(S::kVowelStationary).total < 0.0)
        durations.FitVowelStationary();
    if (twoFrames > durations.GetSegment(S::kVowelStationary).total)
        durations.EnsureVowelStationary();
    if (durations.GetSegment(S::kSilenceBefore).total < 0.0)
        durations.FitSilenceBefore();
    if (durations.GetSegment(S::kPreviousVowel).total < 0.0)
        durations.FitPreviousVowel();
    if (twoFrames > durations.GetSegment(S::kPreviousVowel).total)
        durations.EnsurePreviousVowel();

    // Legato: the previous note's release into silence and, when it had one, its vowel stationary give way
    // to the new note's start from that vowel.
    if (legato) {
        // A unit whose two ends differ is a change between phonemes, one with equal ends is a held
        // phoneme. The release lies on top of the held vowel, so it has to go first.
        const auto* last = dynamic_cast<const CPhonemeUnitEvent*>(phonemeUnitTrack_.GetTail());
        if (last && last->GetFromUnit() != last->GetToUnit())
            RemoveLastItem(kUnitTrack, &undo);
        // The tail is fetched again because the removal above may have closed the item that last
        // pointed to.
        last = dynamic_cast<const CPhonemeUnitEvent*>(phonemeUnitTrack_.GetTail());
        if (previous->GetVowelStationary() != 0.0 && last && last->GetFromUnit() == last->GetToUnit())
            RemoveLastItem(kUnitTrack, &undo);
    }

    // Adjust works on a copy and gets the unadjusted durations as its reference. The copy is taken
    // over just when Adjust returns true, and the two-frame checks are then repeated because the
    // totals may have changed.
    CNotePhonemeStructure adjusted(&event, silenceName ? silenceName : "SILENCE");
    S::CopySegments(durations, &adjusted);
    if (adjusted.Adjust(durations))
        S::CopySegments(adjusted, &durations);
    if (twoFrames > durations.GetSegment(S::kVowelStationary).total)
        durations.EnsureVowelStationary();
    if (twoFrames > durations.GetSegment(S::kPreviousVowel).total)
        durations.EnsurePreviousVowel();

    // Phoneme units.
    const CSyllable* syllable = event.GetSyllable();
    const int vowel = UnitOf(dictionary, syllable->GetVowel());
    const bool withConsonant = !event.IsVowelOnly();
    const int consonant = withConsonant ? UnitOf(dictionary, syllable->GetConsonant()) : -1;
    // The name of a performed note is the vowel of its syllable, set further down, so this lookup
    // gives the vowel the previous note ended on.
    const int previousVowel = previous ? UnitOf(dictionary, previous->GetName()) : -1;
    // A phoneme the singer does not know would leave the note silent (or sing another phoneme) without
    // a word.
    if (vowel < 0 || (withConsonant && consonant < 0)) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", event.GetBegin());
        platform::messages().show(std::string("The lyric \"") + (note->GetLyrics() ? note->GetLyrics() : "") +
                                      "\" of the note at " + time + " s names " +
                                      (vowel < 0 ? "no vowel" : "a consonant") +
                                      " of the singer's phonetic dictionary: the note is sung without it.",
                                  platform::Buttons::Ok);
    }
    // A segment with a total of 0 adds no unit. A note after silence with a consonant runs
    // silence-silence, silence-consonant, consonant-consonant if held, consonant-vowel,
    // vowel-vowel, vowel-silence. A legato note without a consonant runs previous-previous,
    // previous-vowel, vowel-vowel, vowel-silence.
    auto addUnit = [&](int segment, int from, int to) {
        const double total = durations.GetSegment(segment).total;
        if (total != 0.0)
            AddPhonemeUnit(total, from, to, -1.0f);
    };
    // Not legato from silence, legato from the rest of the previous vowel.
    const int from = legato ? previousVowel : silence;
    addUnit(legato ? S::kPreviousVowel : S::kSilenceBefore, from, from);
    if (withConsonant) {
        addUnit(legato ? S::kPreviousToConsonant : S::kSilenceToConsonant, from, consonant);
        if (event.IsConsonantStationary())
            addUnit(S::kConsonantStationary, consonant, consonant);
        addUnit(S::kConsonantToVowel, consonant, vowel);
    } else {
        addUnit(legato ? S::kPreviousToVowel : S::kSilenceToVowel, from, vowel);
    }
    addUnit(S::kVowelStationary, vowel, vowel);
    addUnit(S::kVowelToSilence, vowel, silence);

    // Note items.
    CNoteTemplateDurations rules(&event, &durations);
    // The rules read the phoneme durations, so they are computed after the adjustment. As above, a
    // negative value is one that still has to be fitted.
    rules.Compute();
    if (rules.sustain < 0.0)
        rules.FitSustain();
    if (rules.legatoLeadIn < 0.0)
        rules.FitLegatoLeadIn();
    auto isLastNoteKind = [this](int kind) {
        const auto* last = dynamic_cast<const CNoteItem*>(noteTrack_.GetTail());
        return last && last->GetTemplateKind() == kind;
    };
    if (legato) {
        // The release is at the tail with the sustain before it, so the sustain can be reached
        // once the release is gone. Each kind is tested first, because either item may be absent.
        if (isLastNoteKind(eNoteRelease))
            RemoveLastItem(kNoteTrack, &undo);
        if (isLastNoteKind(eNoteNone))
            RemoveLastItem(kNoteTrack, &undo);
    }
    if (!legato) {
        AddNoteItem(rules.leadIn, eNoteNone, nullptr, 0);
        AddNoteItem(rules.attack, eNoteAttack, rules.attackStyle, rules.attackType);
    } else {
        AddNoteItem(rules.legatoLeadIn, eNoteNone, nullptr, 0);
    }
    AddNoteItem(rules.transition, eNoteToNote, rules.transitionStyle, rules.transitionType);
    AddNoteItem(rules.sustain, eNoteNone, nullptr, 0);
    AddNoteItem(rules.release, eNoteRelease, rules.releaseStyle, rules.releaseType);

    // Vibrato items.
    CNoteVibratoTiming vibrato(&event);
    vibrato.Compute();
    // This runs after any previous note, legato or not, unlike the removals on the other two
    // tracks. The tail item goes if its kind matches whether the previous note had vibrato, 1 or
    // 0.
    if (previous) {
        const auto* last = dynamic_cast<const CVibratoEvent*>(vibratoTrack_.GetTail());
        const int continuing = previous->HasVibrato() ? 1 : 0;
        if (last && last->GetVibratoKind() == continuing)
            RemoveLastItem(kVibratoTrack, &undo);
    }
    AddVibratoItem(vibrato.delay, eVibratoNone, nullptr, 0);
    AddVibratoItem(vibrato.carried, eVibratoStationary, vibrato.vibratoStyle, vibrato.vibratoType);
    AddVibratoItem(vibrato.remainder, eVibratoNone, nullptr, 0);

    // The performed note.
    auto performed = std::make_unique<CPerformedNote>();
    const CPhonemeDuration& toVowel = durations.GetSegment(withConsonant ? S::kConsonantToVowel
                                                           : legato      ? S::kPreviousToVowel
                                                                         : S::kSilenceToVowel);
    // The part of the change into the vowel that is taken off the note's length. A duration of 1.0
    // with a vowel side of 0.1 stores a vowel part of 0.9.
    const double vowelSide = withConsonant || legato ? toVowel.Tail() : toVowel.secondPart;
    performed->SetBegin(event.GetBegin());
    performed->SetEnd(event.GetEnd());
    performed->SetVowelPart(event.GetDuration() - vowelSide);
    performed->SetVowelStationary(durations.GetSegment(S::kVowelStationary).total);
    performed->SetReleasePosition(durations.GetSegment(S::kVowelToSilence).secondPart);
    const CNoteTransition* transition = note->GetTransition();
    performed->SetTransitionDuration(transition ? transition->GetDuration() : 0.0);
    // What is left after the opening items. With a tail span of 1.0, a lead-in of 0.05 and an
    // attack of 0.15 leave 0.8; for a legato note, a transition of 0.2 takes off half of itself
    // and leaves 0.9.
    double sustain = event.GetTailSpan();
    if (!legato)
        sustain -= rules.leadIn + rules.attack;
    else if (rules.transition / 2.0 > 0.0)
        sustain -= rules.transition / 2.0;
    performed->SetSustain(sustain);
    performed->SetVibratoExtent(vibrato.extent);
    // If the delay is all there is, the note has no vibrato span and the whole delay is stored as
    // the remainder: a delay of 0.6 with extent 0 and remainder 0 stores 0.6.
    performed->SetVibratoRemainder(
        vibrato.delay > 0.0 && vibrato.extent == 0.0 && vibrato.remainder == 0.0 ? vibrato.delay : vibrato.remainder);
    performed->SetPitch(event.GetPitch());
    performed->SetIndex(vowel);
    performed->SetName(syllable->GetVowel());
    performed->SetTransitionType(transition ? transition->GetType() : 0);
    const CNoteVibrato* noteVibrato = note->GetVibrato();
    performed->SetVibrato(noteVibrato && noteVibrato->GetType() != 0 && noteVibrato->GetFirstParameter() == 0);
    performedNotes_.push_back(std::move(performed));

    // The note's pitch on Cont. Pitch and its loudness on Cont. Loudness: nothing else writes the pitch the
    // engine sings in this mode, and the loudness sets its dynamics (with the expression controller).
    const bool first = performedNotes_.size() == 1;
    WriteNoteLine(eContPitch, event.GetBegin(), event.GetEnd(), event.GetPitch(), first, &undo.lines[0]);
    WriteNoteLine(eContLoudness, event.GetBegin(), event.GetEnd(), static_cast<float>(note->GetLoudness()), first,
                  &undo.lines[1]);
    // Pushed together with the performed note, which keeps the two lists equal in size for
    // RetractLastPerformedNote.
    noteEventUndo_.push_back(std::move(undo));
    return 1;
}

// Saves the point count and end values before changing anything, then holds the value over the
// note with two points. The line must already have a point.
void CPerformanceModel::WriteNoteLine(int type, double begin, double end, float value, bool first,
                                      NoteEventUndo::Line* undo)
{
    CEnvelope& line = controls_[static_cast<size_t>(type)];
    undo->points = line.GetPointCount();
    undo->head = line.GetValueAt(0);
    undo->tail = line.GetValueAt(line.GetPointCount() - 1);
    if (first)
        line.SetValueAt(0, value);
    AddControlPoint(type, begin, value);
    // The second point lies one frame before the end, leaving the end time free for the next
    // note's first point. For a note from 1.0 to 2.0 and a frame of 0.01 it is at 1.99; a note
    // shorter than a frame gets it at begin, not earlier.
    AddControlPoint(type, std::max(begin, end - framePeriod), value);
    line.SetValueAt(line.GetPointCount() - 1, value);
}
