// A score of two notes with shaped records, for the score tests and the fuzz seeds.
#pragma once

#include "score/Score.h"
#include "score/ScoreNote.h"

namespace scoretest {

// A loaded score (tempo 1.0) of two notes.
struct TwoNotes {
    CScore score;
    CScoreNote first{0.5, nullptr};
    CScoreNote second{1.25, nullptr};
    TwoNotes()
    {
        score.SetTempo(1.0);
        first.SetNoteNumber(60);
        first.SetDuration(0.5);
        first.SetLoudness(0.8);
        first.SetLyrics("ka");
        first.GetTransition()->SetDuration(2.0f); // the record holds whole numbers
        second.SetNoteNumber(64);
        second.SetDuration(1.0);
        second.SetLyrics("ze");
        second.GetAttack()->SetType(3);
        second.GetAttack()->SetDepth(1.5f);
        second.GetAttack()->SetDuration(0.25f);
        second.GetVibrato()->SetType(2);
        second.GetVibrato()->SetFirstParameter(20);
        second.GetVibrato()->SetSecondParameter(30);
        second.GetTransition()->SetType(4);
        second.GetTransition()->SetDuration(3.0f);
        second.GetExtraValue()->SetCode(9);
        score.InsertNote(&first);
        score.InsertNote(&second);
    }
};

} // namespace scoretest
