/*
 * Writes timing results into the user's score in place. ComputeOffsets has to run before
 * ComputeDeviations, which reads the offsets it stored, while BuildCurve delegates to the score,
 * building the curve and then smoothing it.
 */
#include "karaoke/TimingDetector.h"

#include <algorithm>

#include "karaoke/ExpressionScore.h"

void CTimingDetector::ComputeOffsets(const CExpressionScore& model, CExpressionScore* user)
{
    for (int i = 0; i < model.GetNoteCount(); ++i) {
        // A model note without a user note is skipped, and a user note that is not found keeps its
        // old offset. Positive means late: begins of 2.3 and 2.0 give 0.3.
        const int u = user->FindNoteBySourceIndex(i);
        if (u >= 0)
            user->Note(u).timingOffset = user->Note(u).begin - model.Note(i).begin;
    }
}

void CTimingDetector::ComputeDeviations(const CExpressionScore& model, CExpressionScore* user)
{
    const int n = std::min(model.GetNoteCount(), user->GetNoteCount());
    for (int j = 0; j < n; ++j) {
        CExpressionNote& note = user->Note(j);
        if (j == 0 || note.IsLongSilence()) {
            note.timingDeviation = 0.0;
            note.timingDeviationChange = 0.0;
            continue;
        }
        // Ascending order matters, because the change below reads the deviation just stored for
        // the previous note.
        const CExpressionNote& previous = user->Note(j - 1);
        if (previous.duration > 1.5) {
            note.timingDeviation = note.timingOffset;
            note.timingDeviationChange = note.timingDeviation;
        } else {
            note.timingDeviation = previous.timingOffset + note.timingOffset;
            note.timingDeviationChange = note.timingDeviation - previous.timingDeviation;
        }
    }
}

void CTimingDetector::BuildCurve(double T, int F, CExpressionScore* user)
{
    user->BuildTimingCurve(T, F);
    user->SmoothTimingCurve(F);
}
