// The expressive transcription of CExpressionDetector: dynamic programming over frames and the
// states a phrase's notes imply.
#include <cfloat>
#include <cmath>
#include <string>

#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionDetectorCurves.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The values double as the region type indices passed to CExpressionModel::GetType, so they must
// stay in step with the model's type order.
enum StateType { kAttack = 0, kSustain = 1, kVibrato = 2, kRelease = 3, kTransition = 4, kSilence = 5 };

// -FLT_MAX marks a region or path that is not possible. NaN fails the comparison too, so neither
// can be extended.
bool Finite(float v)
{
    return v > -FLT_MAX;
}

// trunc(x), clamped to the int range (damaged note times).
int TruncFrame(double x)
{
    // The negated test also sends NaN to the lower limit, so the casts only see values an int can
    // hold.
    if (!(x > -1e9))
        return -1000000000;
    return x < 1e9 ? static_cast<int>(std::trunc(x)) : 1000000000;
}

// Halves go up for non-negative x; below zero the truncation runs toward zero, so -5.0 becomes
// -4.5 and gives -4.
int RoundFrame(double x)
{
    return TruncFrame(x + 0.5);
}

} // namespace

// Scores frames start .. end as one region of the state, then adds the best path score stored in
// the lattice at (start, state). A cell covers everything before its state begins, not the state's
// own region, so the sum is the score of the whole path up to end. State 0 has no predecessor and
// gets nothing added.
void CExpressionDetector::ScoreRegion(int start, int end, int state, float* score, int* label)
{
    *score = -FLT_MAX;
    *label = 0;
    if (state < 0 || state >= stateCount_)
        return;
    const int note = stateNotes_[static_cast<std::size_t>(state)];
    switch (stateTypes_[static_cast<std::size_t>(state)]) {
    case kAttack:
        ScoreAttack(model_, track_, score_, note, start, end, score, label);
        break;
    case kSustain:
        ScoreSustain(model_, track_, score_, note, start, end, score, label);
        break;
    case kVibrato:
        ScoreVibrato(model_, track_, score_, note, start, end, score, label);
        break;
    case kRelease:
        ScoreRelease(model_, track_, score_, note, start, end, score, label);
        break;
    case kTransition:
        ScoreTransition(model_, track_, score_, note, start, end, score, label);
        break;
    default: {
        *score = 0.0f;
        // Silence scores a flat 0, so a path neither gains nor loses by its length. The label
        // falls back to 1 without a type and to 0 when the type has no "normal" label.
        const CExpressionRegionType* type = model_ ? model_->GetType(kSilence) : nullptr;
        const int normal = type ? type->FindLabel("normal") : 1;
        *label = normal >= 0 ? normal : 0;
        break;
    }
    }
    if (state > 0 && Finite(*score)) {
        // Without a finite path into this cell the state cannot begin at start, so the region is
        // rejected however well it scored by itself.
        const ExpressionLattice::Cell* cell =
            lattice_ && start >= 0 && start < lattice_->frames ? &lattice_->At(start, state) : nullptr;
        if (cell && cell->count > 0 && cell->best >= 0 && Finite(cell->candidates[cell->best].score))
            *score += cell->candidates[cell->best].score;
        else
            *score = -FLT_MAX;
    }
}

// Fills candidate c of the cell in which state k begins at frame j. The predecessor p must then
// end at d = j - 1, and its possible starts i are searched for the best path. The search reads
// only cells of earlier frames, so Transcribe has to go through the frames in ascending order.
void CExpressionDetector::EvaluateCandidate(int j, int k, int c)
{
    ExpressionLattice::Candidate& candidate = lattice_->At(j, k).candidates[c];
    candidate.score = -FLT_MAX;
    candidate.label = 0;
    candidate.length = 0;
    const int p = k + candidate.offset;
    const int pType = stateTypes_[static_cast<std::size_t>(p)];
    const int pNote = stateNotes_[static_cast<std::size_t>(p)];
    // A transition carries the index of the note it leads into, but its start is bounded by the
    // note before that one.
    const int boundNote = pType == kTransition ? pNote - 1 : pNote;
    if (!score_ || boundNote < 0 || boundNote >= score_->GetNoteCount())
        return;
    const double T = track_->GetFramePeriod();
    const double b = score_->Note(boundNote).begin;
    const double e = b + score_->Note(boundNote).duration;
    const int d = j - 1;
    int earliest = 0, latest = 0;
    // Each type has its own window of frames around its note. With b = 1.0, e = 1.5 and T = 0.01
    // an attack gets 95 .. 149, a sustain or vibrato 101 .. 149 and a release 101 .. 155.
    switch (pType) {
    case kAttack:
        earliest = RoundFrame(b / T - 5.0);
        latest = RoundFrame(e / T - 1.0);
        break;
    case kSustain:
    case kVibrato:
        earliest = TruncFrame(b / T + 1.5);
        latest = RoundFrame(e / T - 1.0);
        break;
    case kRelease:
        earliest = TruncFrame(b / T + 1.5);
        latest = TruncFrame(e / T + 5.5);
        break;
    case kTransition: {
        const CExpressionNote& own = score_->Note(pNote);
        earliest = TruncFrame(b / T + 1.5);
        latest = TruncFrame((own.begin + own.duration) / T - 1.5);
        break;
    }
    default:
        earliest = RoundFrame(b / T);
        latest = RoundFrame(e / T - 1.0);
        // Silence has to end close to the end of its note: with latest = 149 only d = 144 .. 149
        // passes.
        if (d < latest - 5)
            return;
        break;
    }
    if (d > latest || d <= earliest + 2)
        return;
    // Starting the search at d - 2 gives each searched region at least three frames.
    int from = d - 2;
    if (pType == kTransition) {
        // A transition must straddle the note boundary, ending after it and starting at boundary -
        // 1 or earlier. With boundary 150, j = 152 already gives from = 149, and j = 160 is pulled
        // back from 157 to 149.
        const int boundary = RoundFrame(e / T);
        if (d <= boundary)
            return;
        if (j - boundary > 2)
            from = boundary - 1;
    }
    // The first state has no cell to start from, so its region runs from frame 0 and is d + 1 = j
    // frames long.
    if (p == 0) {
        ScoreRegion(0, d, 0, &candidate.score, &candidate.label);
        candidate.length = j;
        return;
    }
    for (int i = from; i >= 0; --i) {
        const ExpressionLattice::Cell& cell = lattice_->At(i, p);
        if (cell.best < 0 || !Finite(cell.candidates[cell.best].score))
            continue;
        float s = -FLT_MAX;
        int label = 0;
        ScoreRegion(i, d, p, &s, &label);
        // i runs downward, so the strict comparison keeps the later start, and thus the shorter
        // region, on a tie.
        if (s > candidate.score) {
            candidate.score = s;
            candidate.label = label;
            candidate.length = d - i + 1;
        }
        if (i <= earliest)
            break;
    }
}

// Lists the states the notes imply, offers each lattice cell its possible predecessors, fills the
// cells frame by frame, then picks the start of the last state and traces the path back for the
// log. The scoring methods read the member pointers set at the top, so these must be in place
// first. The lattice and the frame cache last for this call only.
void CExpressionDetector::Transcribe(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                                     CExpressionScore* result, std::FILE* log, int phraseNumber, int phraseCount)
{
    track_ = track;
    score_ = score;
    model_ = model;
    result_ = result;
    if (!score)
        return;
    if (result)
        score->ExtractRange(result, false, 0, score->GetNoteCount() - 1);
    const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    const double T = track ? track->GetFramePeriod() : 0.0;
    const int n = region ? region->GetFrameCount() : 0;
    if (!model || n < 2 || !(T > 0.0) || !std::isfinite(T) || score->GetNoteCount() == 0)
        return;

    stateTypes_.clear();
    stateNotes_.clear();
    const auto add = [this](int type, int note) {
        stateTypes_.push_back(type);
        stateNotes_.push_back(note);
    };
    // Two adjoining sounding notes give attack 0, sustain 1, vibrato 2, release 3, silence 4 and
    // transition 5 (held by note 1), then attack 6 .. release 9. The predecessor offsets below
    // rely on this exact order.
    for (int i = 0; i < score->GetNoteCount(); ++i) {
        if (score->Note(i).IsSilence()) {
            add(kSilence, i);
            continue;
        }
        add(kAttack, i);
        add(kSustain, i);
        add(kVibrato, i);
        add(kRelease, i);
        if (i + 1 < score->GetNoteCount() && !score->Note(i + 1).IsSilence()) {
            add(kSilence, i);
            add(kTransition, i + 1);
        }
    }
    stateCount_ = static_cast<int>(stateTypes_.size());
    const auto typeAt = [this](int k) { return stateTypes_[static_cast<std::size_t>(k)]; };

    lattice_ = std::make_unique<ExpressionLattice>();
    lattice_->frames = n;
    lattice_->states = stateCount_;
    lattice_->cells.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(stateCount_), {});
    for (int j = 1; j < n; ++j)
        for (int k = 1; k < stateCount_; ++k) {
            ExpressionLattice::Cell& cell = lattice_->At(j, k);
            const auto offer = [&](int offset) {
                if (k + offset >= 0)
                    cell.candidates[cell.count++].offset = offset;
            };
            // In that numbering attack 6 uses -2 to come from silence 4, because transition 5
            // leads past the attack: sustain 7, vibrato 8 and release 9 reach it by -2, -3 and -4.
            switch (typeAt(k)) {
            case kAttack:
                offer(typeAt(k - 1) == kTransition ? -2 : -1);
                break;
            case kSustain:
                offer(-1);
                if (k >= 2 && typeAt(k - 2) == kTransition)
                    offer(-2);
                break;
            case kVibrato:
                offer(-1);
                offer(-2);
                if (k > 2 && typeAt(k - 3) == kTransition)
                    offer(-3);
                break;
            case kRelease:
                offer(-1);
                offer(-2);
                offer(-3);
                if (k > 3 && typeAt(k - 4) == kTransition)
                    offer(-4);
                break;
            case kTransition:
                // Transition 5 follows vibrato 2, sustain 1 or attack 0, passing over release and
                // silence. Offset -6 leads from transition 11 to transition 5, for a note made up
                // of nothing but its incoming transition.
                offer(-3);
                offer(-4);
                offer(-5);
                if (k > 5 && typeAt(k - 6) == kTransition)
                    offer(-6);
                break;
            default:
                offer(-1);
                break;
            }
        }

    if (useCache_)
        cache_ = std::make_unique<FrameCache>(track);
    platform::ProgressSink& progress = platform::progress();
    char text[100] = "";
    if (phraseNumber != -1 && phraseCount != -1)
        std::snprintf(text, sizeof text, "Processing phrase %d of %d phrases", phraseNumber, phraseCount);
    progress.begin("Expressive transcription...", 0.0f, static_cast<float>(n), 0.0f, text, 0);
    for (int j = 0; j < n; ++j) {
        // Cells with k >= j are left unevaluated. State 0 has no candidates either, as offers
        // start at k = 1.
        for (int k = 0; k < std::min(stateCount_, j); ++k) {
            ExpressionLattice::Cell& cell = lattice_->At(j, k);
            for (int c = 0; c < cell.count; ++c) {
                EvaluateCandidate(j, k, c);
                if (cell.best < 0 || cell.candidates[c].score > cell.candidates[cell.best].score)
                    cell.best = c;
            }
        }
        progress.step(static_cast<float>(j), text, 0.0f);
    }

    // A cell stops where its state begins, so the last state's own region still has to be scored
    // here. It must end at frame n - 1, and its starts run from n - 2 back to the last note's
    // rounded begin.
    const int last = stateCount_ - 1;
    const CExpressionNote& lastNote = score->Note(stateNotes_[static_cast<std::size_t>(last)]);
    float best = -FLT_MAX;
    int bestLabel = 0, bestStart = n;
    for (int j = n - 2, stop = RoundFrame(lastNote.begin / T); j >= stop && j >= 0; --j) {
        float s = -FLT_MAX;
        int label = 0;
        ScoreRegion(j, n - 1, last, &s, &label);
        if (s > best) {
            best = s;
            bestLabel = label;
            bestStart = j;
        }
    }
    if (log) {
        const auto typeName = [&](int state) {
            const CExpressionRegionType* type = model->GetType(typeAt(state));
            return type ? type->name : std::string();
        };
        const auto labelName = [&](int state, int label) {
            const CExpressionRegionType* type = model->GetType(typeAt(state));
            return type ? type->LabelName(label) : std::string();
        };
        std::fprintf(log, "%.3f\t%.3f\t%s\t%s", bestStart * T, (n - 1) * T, typeName(last).c_str(),
                     labelName(last, bestLabel).c_str());
        // The walk goes from the end to the beginning, so the log lists regions in descending
        // time. chosen.score is the path before the current region, so the difference is that
        // region's own score: -12.5 against -9.0 gives -3.5.
        int state = last, start = bestStart;
        float current = best;
        while (state > 0 && Finite(current) && start < n) {
            const ExpressionLattice::Cell& cell = lattice_->At(start, state);
            if (cell.best < 0)
                break;
            const ExpressionLattice::Candidate& chosen = cell.candidates[cell.best];
            std::fprintf(log, "\t%.3f\n", current - chosen.score);
            const int previous = state + chosen.offset;
            const int previousStart = start - chosen.length;
            std::fprintf(log, "%.3f\t%.3f\t%s\t%s", previousStart * T, (start - 1) * T, typeName(previous).c_str(),
                         labelName(previous, chosen.label).c_str());
            std::fflush(log);
            state = previous;
            start = previousStart;
            current = chosen.score;
        }
    }
    progress.end();
    cache_.reset();
    lattice_.reset();
}
