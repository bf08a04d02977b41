// What a score bound to a performance model asks of the model. The singing side's performance
// model implements it; a score borrows its model and never owns it.
#pragma once

class CScoreEvent;
class CScoreNote;

class CPerformanceModelBase {
public:
    virtual ~CPerformanceModelBase() = default;

    // Builds one note of a finished score into the model's tracks and control envelopes, once the
    // note's successor is known; firstNote is 1 for the first note of the score. 1 done, 0 failed.
    virtual int BuildNote(CScoreNote* note, int firstNote) = 0;
    // Takes one event of a MIDI score while it is read, in time order. 1 done, 0 refused.
    virtual int ProcessEvent(CScoreEvent* event) = 0;
    // True when the model takes the notes of a bound score through ProcessEvent as they arrive
    // (MIDI-driven) instead of BuildNote once each note's successor is known.
    virtual bool StreamsNotes() const { return false; }
};
