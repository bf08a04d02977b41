// What a score built from performance rules asks of them: tempo, meter and the note copies carrying
// their deviations. The singing side's performance rules implement it; the score only reads them.
// Stand-in: the performance rules live in score, so the score takes CPerformanceRules itself once that
// class is built, and this interface goes.
#pragma once

#include "score/GrowableArray.h"

class CPerformanceNote;

class CPerformanceRulesBase {
public:
    virtual ~CPerformanceRulesBase() = default;

    // Beats per minute.
    virtual double GetTempo() const = 0;
    // Beats per bar.
    virtual int GetMeterNumerator() const = 0;
    // The note value of the beat: 2, 4, 8, 16, ...
    virtual int GetMeterDenominator() const = 0;
    // The note copies in score order, owned by the rules.
    virtual const CGrowableArray<CPerformanceNote*>& GetNotes() const = 0;
};
