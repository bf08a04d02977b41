/*
 * Sets up the working copy of a note and derives its timing from written values plus accumulated
 * deviations, read through getters that turn NaN into 0.
 */
#include "score/PerformanceNote.h"

#include <cmath>

namespace {

// A NaN stays in a running sum whatever is added later; infinities pass through.
double NumberOrZero(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

} // namespace

CPerformanceNote::CPerformanceNote()
{
    note_.SetLoudness(0.5);
}

// The next link points into the source score until the owner relinks it. Location 2 gives phrase
// mark 20.
CPerformanceNote::CPerformanceNote(const CScoreNote& source)
    : note_(source.GetBeginTime(), source.GetNextNote()), phraseMark_(10 * source.GetLocation())
{
    note_.AssignFrom(source);
}

CPerformanceNote::~CPerformanceNote() = default;

double CPerformanceNote::GetDurationDeviation() const
{
    return NumberOrZero(durationDeviation_);
}

double CPerformanceNote::GetOnsetDeviation() const
{
    return NumberOrZero(onsetDeviation_);
}

double CPerformanceNote::GetLoudnessDeviation() const
{
    return NumberOrZero(loudnessDeviation_);
}

double CPerformanceNote::GetInterOnsetInterval() const
{
    const CScoreNote* next = note_.GetNextNote();
    return next ? next->GetBeginTime() - note_.GetBeginTime() : note_.GetDuration();
}

double CPerformanceNote::GetDeviatedGap() const
{
    return GetOnsetDeviation() + GetGapToNext();
}

double CPerformanceNote::GetDeviatedSpan() const
{
    return GetDurationDeviation() + note_.GetDuration() + GetDeviatedGap();
}
