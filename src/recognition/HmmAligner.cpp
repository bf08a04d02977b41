/*
 * Follows incoming frames through a composite Markov chain laid out from a reference track and
 * reports where in the reference the input now stands. Construction does the heavy work once: it
 * takes logarithms of the output rows, lays positions out in threes (silence, aspiration, unit)
 * and links their states. A start call must come before the first step; each step then runs one
 * Viterbi update over the whole chain and a decision restricted to a window of positions. result_
 * carries any construction failure, and the start and step calls test it before touching a table.
 */
#include "recognition/HmmAligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/SynthesisParams.h"
#include "recognition/HmmTrainer.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Zero, negative and NaN inputs all fail the comparison and give kLogZero, which is a finite
// number, so adding a few such terms cannot produce an infinity or a NaN.
double LogOf(double v)
{
    return v > 0.0 ? std::log(v) : CHmmAligner::kLogZero;
}

// The codeword indices of a frame as five ints (-1 where absent).
std::array<int, CHmmAligner::kStreams> IndicesOf(const CSmsFrame* frame)
{
    std::array<int, CHmmAligner::kStreams> o;
    o.fill(-1);
    // A missing index array, or one shorter than five, leaves the remaining entries at -1.
    // Emission skips those, so the stream then adds nothing to any state's score.
    const int32_t* indices = frame ? frame->GetCodebookIndices() : nullptr;
    for (int m = 0; indices && m < CHmmAligner::kStreams && m < frame->GetCodebookIndexCount(); ++m)
        o[static_cast<size_t>(m)] = indices[m];
    return o;
}

} // namespace

// Each early return leaves the ring and score buffers empty with result_ set. The order matters:
// the log rows must exist before UnitFits is asked, both pause units must fit before Layout places
// them, and the state count that sizes the ring is known only after Layout. A delay below 1 is
// raised to 1.
CHmmAligner::CHmmAligner(CSynthesisParams* params, CSmsTrack* reference, CPhoneticDictionary* dictionary,
                         const int* selection, int delay)
    : params_(params), reference_(reference), dictionary_(dictionary), delay_(std::max(delay, 1))
{
    const CCodebook* codebook = dictionary ? dictionary->GetCodebook() : nullptr;
    if (!codebook || !reference) {
        result_ = kNoDictionary;
        return;
    }
    // A stream that is switched off or has no codewords gets size 0, and size 0 means "skip this
    // stream" in the fit test, the log rows and Emission alike.
    for (int m = 0; m < kStreams; ++m)
        sizes_[static_cast<size_t>(m)] =
            !selection || selection[m] ? std::max(codebook->GetStream(m).GetCount(), 0) : 0;
    if (params) {
        beginSwitch_ = params->AlignmentPhUBeginTimeSynchronization;
        durationSwitch_ = params->AlignmentPhUDurationSynchronization;
    }
    const int units = dictionary->GetUnitCount();
    logOutputs_.resize(static_cast<size_t>(units));
    // When stream 0 has size 0 but the codebook has Energy codewords, rows computed from curves
    // replace the models' own. The fit loop below then starts at stream 1, because the model's
    // stream 0 is not read.
    const bool heuristicEnergy = sizes_[0] == 0 && codebook->GetStream(CCodebook::Energy).GetCount() > 0;
    if (heuristicEnergy)
        sizes_[0] = codebook->GetStream(CCodebook::Energy).GetCount();
    // Units from 128 on get no rows; Layout skips region codes with bit 0x80 set, so no region
    // asks for them. A model that does not fit is passed over here without an error and keeps
    // empty rows, which UnitFits detects later.
    for (int u = 0; u < units && u < 128; ++u) {
        const PhoneticUnit* unit = dictionary->GetUnit(u);
        const CHmm* model = unit ? unit->model.get() : nullptr;
        if (!model || model->GetStateCount() <= 0 || model->GetStreamCount() < kStreams)
            continue;
        bool fits = true;
        for (int m = heuristicEnergy ? 1 : 0; m < kStreams; ++m)
            fits = fits && (sizes_[static_cast<size_t>(m)] == 0 ||
                            model->GetStreamSize(m) == sizes_[static_cast<size_t>(m)]);
        if (!fits)
            continue;
        const int N = model->GetStateCount();
        std::vector<double> energy;
        if (heuristicEnergy)
            energy = CHmmTrainer::EnergyRow(*codebook, unit->GetName(), CHmmTrainer::kAlignerCurves);
        for (int m = 0; m < kStreams; ++m) {
            const int S = sizes_[static_cast<size_t>(m)];
            if (S <= 0)
                continue;
            // Symbol s of state i sits at i * S + s, so with S = 64 symbol 5 of state 2 is entry
            // 133. Emission relies on the same layout.
            std::vector<double>& rows = logOutputs_[static_cast<size_t>(u)][static_cast<size_t>(m)];
            rows.resize(static_cast<size_t>(N) * S);
            for (int i = 0; i < N; ++i)
                for (int s = 0; s < S; ++s)
                    rows[static_cast<size_t>(i) * S + s] =
                        LogOf(m == 0 && heuristicEnergy ? energy[static_cast<size_t>(s)] : model->Outputs(m, i)[s]);
        }
    }
    silence_ = dictionary->FindUnit("SILENCE");
    aspiration_ = dictionary->FindUnit("ASPIRATION");
    if (silence_ == CPhoneticDictionary::kNoUnit || !UnitFits(silence_)) {
        result_ = kNoSilence;
        return;
    }
    if (aspiration_ == CPhoneticDictionary::kNoUnit || !UnitFits(aspiration_)) {
        result_ = kNoAspiration;
        return;
    }
    silenceStates_ = dictionary->GetUnitStateCount(silence_);
    aspirationStates_ = dictionary->GetUnitStateCount(aspiration_);
    Layout();
    if (result_ != kOk)
        return;
    BuildCompositeModel();
    const size_t N = stateUnit_.size();
    // The ring holds one row of N back pointers per frame of delay and is addressed circularly
    // through head_. The codeword queue is shifted instead, so its newest entry is always the last
    // one.
    ring_.assign(static_cast<size_t>(delay_) * N, 0);
    codewords_.assign(static_cast<size_t>(delay_), std::array<int, kStreams>{-1, -1, -1, -1, -1});
    scores_[0].assign(N, kLogZero);
    scores_[1].assign(N, kLogZero);
}

CHmmAligner::~CHmmAligner() = default;

bool CHmmAligner::UnitFits(int unit) const
{
    if (unit < 0 || unit >= static_cast<int>(logOutputs_.size()))
        return false;
    for (int m = 0; m < kStreams; ++m)
        if (sizes_[static_cast<size_t>(m)] > 0 && logOutputs_[static_cast<size_t>(unit)][static_cast<size_t>(m)].empty())
            return false;
    return dictionary_->GetUnitStateCount(unit) > 0;
}

void CHmmAligner::Layout()
{
    int offset = 0;
    auto add = [&](int unit, int region, double time) {
        positionUnits_.push_back(static_cast<unsigned char>(unit));
        positionRegions_.push_back(region);
        positionFirst_.push_back(offset);
        positionTimes_.push_back(time);
        offset += dictionary_->GetUnitStateCount(unit);
    };
    for (int r = 0; r < reference_->GetRegionCount(); ++r) {
        const int code = reference_->GetRegion(r)->GetPhoneticUnit();
        // Pauses of the reference itself are dropped, because a pause is laid out before each unit
        // anyway.
        if (code == silence_ || code == aspiration_ || (code & 0x80))
            continue;
        // The position tables are emptied on a bad code, so the position and state counts both
        // read 0 instead of describing half a reference.
        if (!UnitFits(code)) {
            result_ = kBadUnit;
            badCode_ = code;
            positionUnits_.clear();
            positionRegions_.clear();
            positionFirst_.clear();
            positionTimes_.clear();
            return;
        }
        add(silence_, 0, 0.0);
        add(aspiration_, 0, 0.0);
        add(code, r, reference_->GetRegionStart(r));
    }
    add(silence_, 0, 0.0);
    add(aspiration_, 0, 0.0);
    for (int p = 0; p < GetPositionCount(); ++p) {
        const int n = dictionary_->GetUnitStateCount(positionUnits_[static_cast<size_t>(p)]);
        for (int i = 0; i < n; ++i) {
            statePosition_.push_back(p);
            stateOffset_.push_back(i);
            stateUnit_.push_back(positionUnits_[static_cast<size_t>(p)]);
        }
    }
}

void CHmmAligner::BuildCompositeModel()
{
    const int N = GetStateCount();
    const int P = GetPositionCount();
    // Incoming links of each state: (from, probability).
    std::vector<std::vector<std::pair<int, double>>> incoming(static_cast<size_t>(N));
    auto link = [&](int from, int to, double value) { incoming[static_cast<size_t>(to)].push_back({from, value}); };
    auto model = [&](int p) -> const CHmm& {
        return *dictionary_->GetUnit(positionUnits_[static_cast<size_t>(p)])->model;
    };
    auto states = [&](int p) { return model(p).GetStateCount(); };
    auto first = [&](int p) { return positionFirst_[static_cast<size_t>(p)]; };
    auto last = [&](int p) { return first(p) + states(p) - 1; };
    // The exit probability is what the last state's self loop leaves over: a self loop of 0.7
    // leaves 0.3 to share among the following positions.
    auto leaving = [&](int p) {
        const int n = states(p);
        return 1.0 - model(p).Transition(n - 1, n - 1);
    };
    for (int p = 0; p < P; ++p) {
        const CHmm& m = model(p);
        const int n = m.GetStateCount();
        for (int i = 0; i < n; ++i) {
            link(first(p) + i, first(p) + i, m.Transition(i, i));
            if (i + 1 < n)
                link(first(p) + i, first(p) + i + 1, m.Transition(i, i + 1));
        }
    }
    // Walks the pauses at 0, 3, 6 and so on, with U the unit before and V the unit after, -1 at
    // the ends. An exit of 0.3 from U gives 0.1 each to silence, aspiration and V, so both pause
    // parts can be skipped; after the last unit only the two pause parts share it, 0.15 each.
    for (int pause = 0; pause < P; pause += 3) {
        const int S = pause, A = pause + 1;
        const int U = pause > 0 ? pause - 1 : -1;
        const int V = pause + 2 < P ? pause + 2 : -1;
        if (U >= 0) {
            const double e = leaving(U);
            link(last(U), first(S), V >= 0 ? e / 3 : e / 2);
            link(last(U), first(A), V >= 0 ? e / 3 : e / 2);
            if (V >= 0)
                link(last(U), first(V), e / 3);
        }
        const double eS = leaving(S);
        link(last(S), first(A), V >= 0 ? eS / 2 : eS);
        if (V >= 0)
            link(last(S), first(V), eS / 2);
        // Aspiration can return to silence, so a pause may alternate between the two. This is the
        // link that makes a predecessor lie above its state, and why a highest predecessor is
        // stored as well as a lowest.
        const double eA = leaving(A);
        link(last(A), first(S), V >= 0 ? eA / 2 : eA);
        if (V >= 0)
            link(last(A), first(V), eA / 2);
    }
    lowest_.assign(static_cast<size_t>(N), 0);
    highest_.assign(static_cast<size_t>(N), 0);
    linkStart_.assign(static_cast<size_t>(N) + 1, 0);
    // Each state stores one contiguous predecessor range. With 3 silence and 2 aspiration states,
    // the silence's first state j between two units is entered from j - 1, j and j + 4, so it
    // takes 6 entries, of which 3 are gaps that stay 0 and become kLogZero.
    for (int j = 0; j < N; ++j) {
        int lo = j, hi = j;
        for (const auto& [k, v] : incoming[static_cast<size_t>(j)])
            if (v > 0.0) {
                if (k < j)
                    lo = std::min(lo, k);
                if (k > j)
                    hi = std::max(hi, k);
            }
        lowest_[static_cast<size_t>(j)] = lo;
        highest_[static_cast<size_t>(j)] = hi;
        linkStart_[static_cast<size_t>(j) + 1] = linkStart_[static_cast<size_t>(j)] + static_cast<size_t>(hi - lo + 1);
    }
    linkValues_.assign(linkStart_.back(), 0.0);
    for (int j = 0; j < N; ++j)
        for (const auto& [k, v] : incoming[static_cast<size_t>(j)])
            linkValues_[linkStart_[static_cast<size_t>(j)] + static_cast<size_t>(k - lowest_[static_cast<size_t>(j)])] =
                v;
    links_.resize(linkValues_.size());
    std::transform(linkValues_.begin(), linkValues_.end(), links_.begin(), LogOf);
    // Only state 0 may start a path (log of 1), so each alignment begins in the first silence
    // state.
    initial_.assign(static_cast<size_t>(N), kLogZero);
    if (N > 0)
        initial_[0] = 0.0;
}

double CHmmAligner::GetTransition(int k, int state) const
{
    if (state < 0 || state >= GetStateCount() || k < lowest_[static_cast<size_t>(state)] ||
        k > highest_[static_cast<size_t>(state)])
        return kLogZero;
    return links_[linkStart_[static_cast<size_t>(state)] + static_cast<size_t>(k - lowest_[static_cast<size_t>(state)])];
}

double CHmmAligner::GetLinkProbability(int k, int state) const
{
    if (state < 0 || state >= GetStateCount() || k < lowest_[static_cast<size_t>(state)] ||
        k > highest_[static_cast<size_t>(state)])
        return 0.0;
    return linkValues_[linkStart_[static_cast<size_t>(state)] +
                       static_cast<size_t>(k - lowest_[static_cast<size_t>(state)])];
}

// Costs nothing up to 0.3 s and joins the curve there without a jump, since 2.5 * 0.4 is 1 and its
// logarithm 0. At 0.5 the result is 0.5 * log10(0.5), about -0.15; from 0.7 on it is -10000, which
// all but rules the link out. Negative x costs nothing.
double CHmmAligner::Penalty(double x)
{
    if (x <= 0.3)
        return 0.0;
    if (x >= 0.7)
        return -10000.0;
    return std::max(0.5 * std::log10(2.5 * (0.7 - x)), -10000.0);
}

// Sums the log probabilities of the streams as if they were independent. A stream of size 0 or an
// index outside its range is left out rather than making the state impossible.
double CHmmAligner::Emission(int state, const int* indices) const
{
    double sum = 0.0;
    const auto& outputs = logOutputs_[static_cast<size_t>(stateUnit_[static_cast<size_t>(state)])];
    const int offset = stateOffset_[static_cast<size_t>(state)];
    for (int m = 0; m < kStreams; ++m) {
        const int S = sizes_[static_cast<size_t>(m)];
        const int index = indices[m];
        if (S > 0 && index >= 0 && index < S)
            sum += outputs[static_cast<size_t>(m)][static_cast<size_t>(offset) * S + index];
    }
    return sum;
}

int CHmmAligner::Start(CSmsFrame* first)
{
    if (result_ != kOk || !first)
        return 1;
    first->ComputeVQIndices(dictionary_->GetCodebook(), 0);
    const std::array<int, kStreams> o = IndicesOf(first);
    return StartIndices(o.data());
}

// May be called again to restart: it resets the scores, the decisions and the frame count, while
// the layout and links stay as built.
int CHmmAligner::StartIndices(const int* indices)
{
    if (result_ != kOk)
        return 1;
    std::copy(indices, indices + kStreams, codewords_.back().begin());
    InitScores();
    decidedPosition_ = decidedState_ = bestPosition_ = bestState_ = 0;
    bestComposite_ = GetStateCount() > 0 && scores_[0][0] > kLogZero ? 0 : -1;
    frameCount_ = 1;
    windowBegin_ = windowEnd_ = 0;
    return 0;
}

int CHmmAligner::ProcessFrame(CSmsFrame* frame)
{
    if (result_ != kOk || !frame)
        return 1;
    frame->ComputeVQIndices(dictionary_->GetCodebook(), 0);
    const std::array<int, kStreams> o = IndicesOf(frame);
    return ProcessIndices(o.data());
}

// Refuses until a start call has set the frame count to 1. The count and the newest codewords must
// be updated before the Viterbi step reads them, and the decision needs the scores that step
// leaves.
int CHmmAligner::ProcessIndices(const int* indices)
{
    if (result_ != kOk || frameCount_ <= 0)
        return 1;
    ++frameCount_;
    std::rotate(codewords_.begin(), codewords_.begin() + 1, codewords_.end());
    std::copy(indices, indices + kStreams, codewords_.back().begin());
    ViterbiStep();
    Decide();
    return 0;
}

void CHmmAligner::InitScores()
{
    head_ = 0;
    const int N = GetStateCount();
    // The first frame has no predecessor, so its ring row points at state 0, the only state alive.
    // A decision exactly D frames deep reads this row and so answers state 0.
    std::fill(ring_.begin(), ring_.begin() + N, 0);
    std::fill(scores_[0].begin(), scores_[0].end(), kLogZero);
    for (int j = 0; j < N; ++j)
        if (initial_[static_cast<size_t>(j)] > kLogZero)
            scores_[0][static_cast<size_t>(j)] = initial_[static_cast<size_t>(j)] + Emission(j, codewords_.back().data());
}

// Updates each state from the live predecessors in its range. The begin penalty applies only when
// a unit's first state is entered from elsewhere; the duration penalty applies to staying or
// advancing inside a unit once the reference's next unit should have begun. The last unit has no
// next one and so no duration penalty.
void CHmmAligner::ViterbiStep()
{
    head_ = (head_ + 1) % delay_;
    const int N = GetStateCount();
    const double t = frameCount_ * reference_->GetFramePeriod();
    const std::vector<double>& previous = scores_[0];
    std::vector<double>& current = scores_[1];
    int* back = ring_.data() + static_cast<size_t>(head_) * N;
    const int* indices = codewords_.back().data();
    for (int j = 0; j < N; ++j) {
        const int q = statePosition_[static_cast<size_t>(j)];
        const int n = stateOffset_[static_cast<size_t>(j)];
        const bool unit = IsUnitPosition(q);
        double beginPenalty = 0.0;
        if (beginSwitch_ && unit && n == 0)
            beginPenalty = Penalty(std::fabs(t - positionTimes_[static_cast<size_t>(q)]));
        double durationPenalty = 0.0;
        bool duration = false;
        if (durationSwitch_ && unit) {
            const int r = NextUnitPosition(q);
            if (r >= 0) {
                duration = true;
                durationPenalty = Penalty(t - positionTimes_[static_cast<size_t>(r)]);
            }
        }
        const int lo = lowest_[static_cast<size_t>(j)];
        const int hi = highest_[static_cast<size_t>(j)];
        const double* link = links_.data() + linkStart_[static_cast<size_t>(j)];
        double best = kLogZero;
        int from = -1;
        for (int k = lo; k <= hi; ++k) {
            const double s = previous[static_cast<size_t>(k)];
            const double a = link[k - lo];
            if (!(s > kLogZero) || !(a > kLogZero))
                continue;
            double v = s + a;
            if (beginSwitch_ && unit && n == 0 && k != j)
                v += beginPenalty;
            if (duration && (k == j || (k == j - 1 && n > 0)))
                v += durationPenalty;
            // The strict comparison keeps the lowest-numbered predecessor on a tie.
            if (from < 0 || v > best) {
                best = v;
                from = k;
            }
        }
        if (from >= 0) {
            current[static_cast<size_t>(j)] = best + Emission(j, indices);
            back[j] = from;
        } else {
            // The ring entry is left stale here, which does no harm: a state at kLogZero is not
            // chosen as a predecessor, so no live path runs through it.
            current[static_cast<size_t>(j)] = kLogZero;
        }
    }
    std::swap(scores_[0], scores_[1]);
}

// Chooses the best state inside a window around the last best position. The scores still cover the
// whole chain, so the window limits only how far the answer may move in one frame.
void CHmmAligner::Decide()
{
    const int P = GetPositionCount();
    const int b = bestPosition_;
    int lo, hi;
    // From unit 5 the window is 2..11, one unit back and two ahead. From either half of the pause
    // at 6 and 7 it is 2..14, two units back and three ahead.
    if (IsUnitPosition(b)) {
        lo = b - 3;
        hi = b + 6;
    } else if (b % 3 == 0) {
        lo = b - 4;
        hi = b + 8;
    } else {
        lo = b - 5;
        hi = b + 7;
    }
    lo = std::clamp(lo, 0, P - 1);
    hi = std::clamp(hi, 0, P - 1);
    if (beginSwitch_) {
        const double t = frameCount_ * reference_->GetFramePeriod();
        int p = -1;
        for (int q = lo; q < P; ++q)
            if (IsUnitPosition(q) && positionTimes_[static_cast<size_t>(q)] > t - 1.0) {
                p = q;
                break;
            }
        // Moves the window when it lies wholly behind the reference clock. With units starting
        // every 0.5 s, t = 10 and a best position of 20, the window ends at 26; the first unit
        // starting after 9 s is position 59, so the window becomes 56 up to 70, just before the
        // unit starting after 11 s. With no such unit the jump is 0 and nothing moves.
        const int jump = p >= 0 ? std::max(p - 3, 0) : 0;
        if (hi < jump) {
            lo = jump;
            hi = P - 1;
            for (int q = jump; q < P; ++q)
                if (IsUnitPosition(q) && positionTimes_[static_cast<size_t>(q)] > t + 1.0) {
                    hi = std::max(q - 1, lo);
                    break;
                }
        }
    }
    windowBegin_ = lo;
    windowEnd_ = hi;
    const int first = positionFirst_[static_cast<size_t>(lo)];
    const int end = hi + 1 < P ? positionFirst_[static_cast<size_t>(hi) + 1] : GetStateCount();
    int best = -1;
    double bestScore = kLogZero;
    for (int j = first; j < end; ++j)
        if (scores_[0][static_cast<size_t>(j)] > bestScore) {
            bestScore = scores_[0][static_cast<size_t>(j)];
            best = j;
        }
    bestComposite_ = best;
    // No live state in the window: the earlier best and decided positions stand, and only the
    // composite state reads -1.
    if (best < 0)
        return;
    bestPosition_ = statePosition_[static_cast<size_t>(best)];
    bestState_ = stateOffset_[static_cast<size_t>(best)];
    // Until D frames have arrived, or with a delay of 1, the decision is simply the current best
    // state.
    if (delay_ > 1 && frameCount_ >= delay_) {
        const int s = StateBack(delay_);
        if (s >= 0) {
            decidedPosition_ = statePosition_[static_cast<size_t>(s)];
            decidedState_ = stateOffset_[static_cast<size_t>(s)];
        }
    } else {
        decidedPosition_ = bestPosition_;
        decidedState_ = bestState_;
    }
}

// Steps beyond D are cut to D, because older rows have been overwritten. A step count of 0 returns
// the best state itself.
int CHmmAligner::StateBack(int steps) const
{
    if (bestComposite_ < 0 || ring_.empty())
        return -1;
    const int N = GetStateCount();
    int s = bestComposite_;
    int row = head_;
    for (int i = 0; i < std::min(steps, delay_); ++i) {
        s = ring_[static_cast<size_t>(row) * N + s];
        row = (row - 1 + delay_) % delay_;
    }
    return s;
}

int CHmmAligner::PositionOfState(int state, int* offset) const
{
    if (state < 0 || state >= GetStateCount()) {
        if (offset)
            *offset = -1;
        return -1;
    }
    if (offset)
        *offset = stateOffset_[static_cast<size_t>(state)];
    return statePosition_[static_cast<size_t>(state)];
}

// The position tables stay, so position queries still answer, but a usable aligner is marked
// unusable because its ring and scores are gone. An earlier failure code is kept.
int CHmmAligner::FreeModels()
{
    ring_ = {};
    codewords_ = {};
    scores_[0] = {};
    scores_[1] = {};
    links_ = {};
    linkValues_ = {};
    if (result_ == kOk)
        result_ = kNoDictionary;
    return 0;
}

int CHmmAligner::NextUnitPosition(int position) const
{
    const int P = GetPositionCount();
    if (position < 0 || position >= P)
        return -1;
    // A pause's next unit is the one it precedes.
    const int next = position + (position % 3 == 2 ? 3 : position % 3 == 0 ? 2 : 1);
    return next < P ? next : -1;
}

// Steps back to the nearest earlier unit: 6, 7 and 8 all give 5. Positions 0 to 2 have none.
int CHmmAligner::PrevUnitPosition(int position) const
{
    if (position <= 2)
        return -1;
    if (position % 3 == 0)
        return position - 1;
    if (position % 3 == 1)
        return position - 2;
    return position - 3;
}

int CHmmAligner::UnitAtPosition(int position) const
{
    if (position < 0 || position >= GetPositionCount())
        return 255;
    return positionUnits_[static_cast<size_t>(position)];
}

// A pause also answers region 0, so test for a unit position before taking the result as a real
// region.
int CHmmAligner::RegionAtPosition(int position) const
{
    if (position < 0 || position >= GetPositionCount())
        return -1;
    return positionRegions_[static_cast<size_t>(position)];
}
