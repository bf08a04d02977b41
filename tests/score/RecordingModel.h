// A performance model that records what a bound score hands it.
#pragma once

#include <string>
#include <vector>

#include "score/PerformanceModelBase.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreNote.h"

struct RecordingModel : CPerformanceModelBase {
    struct Call {
        std::string what; // "build", "note" or "control"
        std::string lyric;
        double time;
        int flag; // first-note flag of a build; category of a control event
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    int buildResult = 1;
    bool streams = false; // takes the notes of a bound score through ProcessEvent

    int BuildNote(CScoreNote* note, int firstNote) override
    {
        calls.push_back({"build", note->GetLyrics() ? note->GetLyrics() : "", note->GetBeginTime(), firstNote});
        return buildResult;
    }
    int ProcessEvent(CScoreEvent* event) override
    {
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            calls.push_back({"note", note->GetLyrics() ? note->GetLyrics() : "", note->GetBeginTime(), 0});
        else if (const CScoreControlEvent* control = CScoreControlEvent::FromEvent(event))
            calls.push_back({"control", "", control->GetTime(), control->GetCategory()});
        return 1;
    }
    bool StreamsNotes() const override { return streams; }
};
