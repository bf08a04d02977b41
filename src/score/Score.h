// A score: notes and control events in begin-time order with the score's tempo and meter. The score
// never owns the events it holds (their maker does; copies of a score share them), except the notes
// it builds itself from performance rules. Bound to a performance model, it hands each inserted note
// to the model once the note's successor is known; inserting none closes the score and hands over
// the last note.
#pragma once

#include <memory>
#include <vector>

#include "score/GrowableArray.h"
#include "score/PerformanceModelBase.h"
#include "score/ScoreEvent.h"
#include "score/ScoreNote.h"
#include "score/ScoreNoteBuffer.h"

class CPerformanceNote;
class CPerformanceRules;

class CScore {
public:
    using EventArray = CGrowableArray<CScoreEvent*>;

    static constexpr const char* kBuildErrorText = "Error in CorvinScore";
    static constexpr const char* kTempoWarningText = "Warning::Tactus 'Tempo Signature' is TOO big!!!";

    CScore();
    explicit CScore(CPerformanceModelBase* model);
    // Unbound, with the events inserted in order (shared, not copied).
    explicit CScore(const EventArray& events);
    // Bound to model (may be null); with rules: their tempo as microseconds per quarter note, their
    // meter, and their notes re-timed by their deviations.
    CScore(const CPerformanceRules* rules, CPerformanceModelBase* model);
    // Bound to model; with another score: its tempo, meter and events (shared).
    CScore(const CScore* other, CPerformanceModelBase* model);
    CScore(const CScore&) = delete;
    CScore& operator=(const CScore&) = delete;
    virtual ~CScore();

    double GetTempo() const { return tempo_; }
    // Warns with an OK box above 5.0 and stores the value anyway.
    void SetTempo(double tempo);
    int GetMeterNumerator() const { return meterNumerator_; }
    void SetMeterNumerator(int numerator) { meterNumerator_ = numerator; }
    // The denominator as a power of two: 1 halves, 2 quarters, 3 eighths, 4 sixteenths.
    int GetMeterDenominatorCode() const { return meterDenominatorCode_; }
    void SetMeterDenominatorCode(int code) { meterDenominatorCode_ = code; }

    const EventArray& GetEventArray() const { return events_; }
    int GetEventCount() const { return events_.GetCount(); }
    // Event i; an index outside the score gives the last event, an empty score none.
    CScoreEvent* GetEvent(int i) const;

    // Inserts the event in begin-time order (equal times after the existing event) and links it to
    // the note before it. Rests and notes without lyric are ignored. An event before every event of
    // a score of two or more is not inserted (the log says so). With a model, the note before the new
    // event is built; a model that streams notes (MIDI-driven) gets the inserted event through
    // AddPerformanceEvent instead. Null closes the score (a streamed phrase hands over the note it
    // held back).
    void InsertNote(CScoreEvent* event);
    // Inserts each event of the array in order (shared, not copied).
    void CopyEvents(const EventArray& events);
    // New notes from the rules' note copies, with their durations, loudness and onsets deviated.
    void AddPerformanceNotes(const CGrowableArray<CPerformanceNote*>& notes);
    // Streams one event of a MIDI score to the bound model, holding back the last note of the phrase
    // until its successor or a later control event arrives; nothing without a model.
    void AddPerformanceEvent(CScoreEvent* event);
    // Bound to a model that takes the notes as they are read (MIDI-driven) rather than building each.
    bool StreamsNotes() const { return model_ && model_->StreamsNotes(); }

    // 0.001 x the summed durations of the notes.
    double GetTotalDuration() const;

    // Position for an insertion (lo, hi: 0 and count - 1): k >= 1 insert at k, 0 before every
    // element, -1 append, -2 for a null event.
    static int FindNotePosition(const EventArray& events, int lo, int hi, const CScoreEvent* event);
    // The index of an event at exactly time; -12 after the last event; -1 otherwise.
    static int FindEventIndex(const EventArray& events, int lo, int hi, double time);
    // FindNotePosition over the phrase buffer.
    static int FindPhrasePosition(const CScoreNoteBuffer& buffer, int lo, int hi, const CScoreNote* note);

private:
    void BuildNote(CScoreEvent* event, int index);
    void ProcessEvent(CScoreEvent* event);
    // Hands an inserted event to a streaming model.
    void StreamEvent(CScoreEvent* event);
    bool OnlyControlEventsBefore(int index) const;

    EventArray events_;
    int meterNumerator_ = 4;
    int meterDenominatorCode_ = 2;
    double tempo_ = 500000.0;
    CPerformanceModelBase* model_ = nullptr;
    std::unique_ptr<CScoreNoteBuffer> phraseBuffer_;
    int phraseIndex_ = -1;
    double phraseEnd_ = 0.0;
    // Notes built here from performance rules.
    std::vector<std::unique_ptr<CScoreNote>> ownNotes_;
};
