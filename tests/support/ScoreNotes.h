// The notes of a score, in the order the score holds them.
#pragma once

#include <vector>

#include "score/Score.h"
#include "score/ScoreNote.h"

namespace testsupport {

inline std::vector<const CScoreNote*> ScoreNotes(const CScore& score)
{
    std::vector<const CScoreNote*> notes;
    for (const CScoreEvent* event : score.GetEventArray())
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            notes.push_back(note);
    return notes;
}

} // namespace testsupport
