// The round trip of a user score that a reader gave: written by the same format's writer and read
// again it must give the same notes and regions field by field (times to the six decimals the file
// keeps), and from then on the file text stays the same.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionNote.h"
#include "karaoke/ExpressionRegion.h"
#include "karaoke/ExpressionScore.h"

namespace fuzzsupport {

// A value and the one read back from its "%f" / "%lf" text.
inline bool SameWrittenValue(double written, double read)
{
    if (std::isnan(written) || std::isinf(written))
        return std::isnan(written) ? std::isnan(read) : read == written;
    return std::fabs(written - read) <= 5e-7 + std::fabs(written) * 1.2e-7;
}

// Aborts when `score` (just read with the `v2` format) does not come back through its writer.
inline void CheckUserScoreRoundTrip(const CExpressionScore& score, const CExpressionModel& model, bool v2)
{
    const auto format = [&](const CExpressionScore& s) {
        return v2 ? s.FormatUserScoreV2(&model) : s.FormatUserScore(&model);
    };
    const auto parse = [&](CExpressionScore* s, const std::string& text) {
        return v2 ? s->ParseUserScoreV2(text, "round trip", &model) : s->ParseUserScore(text, "round trip", &model);
    };
    const std::string text = format(score);
    CExpressionScore back;
    if (parse(&back, text) != 0 || back.GetNoteCount() != score.GetNoteCount())
        std::abort();
    for (int i = 0; i < score.GetNoteCount(); ++i) {
        const CExpressionNote& a = score.Note(i);
        const CExpressionNote& b = back.Note(i);
        if (b.type != a.type || b.sourceIndex != a.sourceIndex || !SameWrittenValue(a.begin, b.begin) ||
            !SameWrittenValue(a.duration, b.duration) || !SameWrittenValue(a.energy, b.energy) ||
            !SameWrittenValue(a.pitch, b.pitch) || b.regionCount != a.regionCount)
            std::abort();
        for (int r = 0; r < a.regionCount; ++r) {
            const CExpressionRegion& ra = *a.Region(r);
            const CExpressionRegion& rb = *b.Region(r);
            if (rb.typeIndex != ra.typeIndex || rb.labelIndex != ra.labelIndex ||
                !SameWrittenValue(ra.begin, rb.begin) || !SameWrittenValue(ra.end, rb.end))
                std::abort();
        }
    }
    const std::string again = format(back);
    CExpressionScore third;
    if (parse(&third, again) != 0 || format(third) != again)
        std::abort();
}

} // namespace fuzzsupport
