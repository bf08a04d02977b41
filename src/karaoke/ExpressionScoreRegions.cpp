// The expression regions of a reference score ("Create Expression Regions Track..."): attack,
// sustain and release of a note after a silence, transition and sustain of a note after a note,
// one silence region of a silence.
#include "karaoke/ExpressionScore.h"

#include <memory>

namespace {

constexpr int kAttack = 0;
constexpr int kSustain = 1;
constexpr int kRelease = 3;
constexpr int kTransition = 4;
constexpr int kSilence = 5;

void Add(CExpressionNote& note, int type, double begin, double end)
{
    auto region = std::make_unique<CExpressionRegion>(type, /*label=*/0);
    region->begin = begin;
    region->end = end;
    note.AddRegion(std::move(region));
}

} // namespace

void CExpressionScore::BuildExpressionRegions(double T)
{
    // Walked from the last note back: whether the note after the current one is a silence.
    bool silenceFollows = false;
    for (int k = GetNoteCount() - 1; k >= 0; --k) {
        CExpressionNote& note = Note(k);
        const double b = note.begin;
        const double d = note.duration;
        note.ClearRegions();
        if (note.type == "Silence") {
            auto region = std::make_unique<CExpressionRegion>(kSilence, /*label=*/0);
            region->SetBeginOnGrid(b, T);
            region->SetEndOnGrid(b + d, T);
            note.AddRegion(std::move(region));
            silenceFollows = true;
            continue;
        }
        // The first note, when it is not a silence, has no note before it: it starts as after a silence.
        const bool afterSilence = k == 0 || Note(k - 1).type == "Silence";
        if (afterSilence)
            Add(note, kAttack, b, b + d / 3);
        else
            Add(note, kTransition, b - Note(k - 1).duration / 3, b + d / 3);
        const double sustainBegin = note.Region(0)->end;
        Add(note, kSustain, sustainBegin, sustainBegin + d / 3);
        if (silenceFollows)
            Add(note, kRelease, note.Region(1)->end, b + d);
        silenceFollows = false;
    }
}
