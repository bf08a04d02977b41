// Phase-alignment estimation (the fundamental's phase at which a frame's harmonics line up best,
// followed smoothly and locked once steady), the formant-peak enhancement of downward transposition,
// and the level correction of a harmonic for its analysis window.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/CpuFeatures.h"
#include "core/PhaseVectors.h"
#include "core/VectorLimit.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Two estimators share one pattern: they try a ring of phases for the fundamental, shift the
// harmonics to match, score how well the shifted phases agree and hand the winner to
// FollowPhaseEstimate, which blends it into the previous value. EstimatePhaseAlignment scores
// against one reference harmonic through the vector trial sums, while EstimatePhaseAlignmentFull
// scores by circular spread. The blending relies on the estimate history and lock in
// phaseEstimator_ and on the pitch history that PushPitchAndLevel fills, newest entry last. The
// formant enhancement and the level correction stand apart and change only the data passed to
// them.
constexpr int kTrials = 80;
constexpr int kCuts = 6;
constexpr int kLockEntries = 10;
// Start value for the minimum searches; a mean of distances folded by ToPi cannot exceed pi, so
// the first valid score replaces it.
constexpr double kNoError = 100000.0;

// One limit for the whole process: it sits at namespace scope, so changing it affects every
// synthesizer object.
VectorLimit trialVectors;

// x brought into [-pi, pi]: std::remainder(x, 2 pi), without the library call within one and a half
// turns of 0 (there x - 2 pi is exact, both lying within a factor of two of each other).
double ToPi(double x)
{
    constexpr double kHalfTurn = kTwoPi / 2.0;
    const double magnitude = std::fabs(x);
    if (magnitude <= kHalfTurn)
        return x;
    if (magnitude < 3.0 * kHalfTurn) {
        // For example x = 4 gives 4 - 6.283 = -2.283.
        const double r = x - std::copysign(kTwoPi, x);
        return r == 0.0 ? std::copysign(0.0, x) : r; // a zero keeps the sign of x
    }
    return std::remainder(x, kTwoPi);
}

// Phase k moved by the time shift of the fundamental from phi0 to J.
double MovedPhase(const float* phases, int k, double J, double phi0)
{
    // k counts from 0, so the harmonic number is k + 1 and a shift of the fundamental by 0.1 moves
    // k = 2 by 0.3. For k = 0 the result is J itself, wrapped, when phi0 is phases[0].
    return WrapPhasePositive(phases[k] + (k + 1) * (J - phi0));
}

// For each trial j of count: the sum over the compared harmonics k (ascending) of
// |ToPi(MovedPhase(phases, k, J[j], phi0) - ref[j])| into sums[j].
__attribute__((always_inline)) inline void TrialSumsLoop(const float* phases, const int* compared, int comparedCount,
                                                         const double* J, const double* ref, double phi0, int first,
                                                         int count, double* sums)
{
    // Starting at first lets the vector forms hand over a block or a tail; j stays an absolute
    // index into J, ref and sums.
    for (int j = first; j < count; ++j) {
        double sum = 0.0;
        for (int c = 0; c < comparedCount; ++c)
            sum += std::fabs(ToPi(MovedPhase(phases, compared[c], J[j], phi0) - ref[j]));
        sums[j] = sum;
    }
}

#if defined(__x86_64__)
// TrialSumsLoop four trials at a time, each summed in the same order with the same operations (a
// difference more than one and a half turns from 0 sends its four trials through the loop).
LUMEROS_WIDE_VECTORS void TrialSumsWide(const float* phases, const int* compared, int comparedCount, const double* J,
                                        const double* ref, double phi0, int count, double* sums)
{
    const __m256d turn = _mm256_set1_pd(kTwoPi);
    const __m256d halfTurn = _mm256_set1_pd(kTwoPi / 2.0);
    const __m256d turnAndHalf = _mm256_set1_pd(3.0 * (kTwoPi / 2.0));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    // Declared outside the loop because the scalar call at the end resumes at the first trial not
    // yet done.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d step = _mm256_sub_pd(_mm256_loadu_pd(J + j), _mm256_set1_pd(phi0));
        const __m256d r = _mm256_loadu_pd(ref + j);
        __m256d sum = zero;
        bool far = false;
        for (int c = 0; c < comparedCount; ++c) {
            const int k = compared[c];
            // MovedPhase(phases, k, J, phi0).
            const __m256d moved = WrapPhasePositiveFour(
                _mm256_add_pd(_mm256_set1_pd(phases[k]), _mm256_mul_pd(_mm256_set1_pd(k + 1), step)));
            // |ToPi(d)| within one and a half turns of 0.
            const __m256d d = _mm256_sub_pd(moved, r);
            const __m256d size = _mm256_andnot_pd(sign, d);
            // The ordered comparison is false for NaN too, so such a lane also sends its block to
            // the scalar loop. The flag is sticky across harmonics: one far difference spoils the
            // sum of its lane.
            far = far || _mm256_movemask_pd(_mm256_cmp_pd(size, turnAndHalf, _CMP_LT_OQ)) != 0xF;
            // OR-ing the sign of d into the turn gives copysign(2 pi, d), so the subtraction moves
            // towards 0 from either side.
            const __m256d back = _mm256_sub_pd(d, _mm256_or_pd(turn, _mm256_and_pd(d, sign)));
            // Lanes already within half a turn keep d; the others take the value brought back by
            // one turn.
            const __m256d near = _mm256_blendv_pd(back, d, _mm256_cmp_pd(size, halfTurn, _CMP_LE_OQ));
            sum = _mm256_add_pd(sum, _mm256_andnot_pd(sign, near));
        }
        if (far)
            TrialSumsLoop(phases, compared, comparedCount, J, ref, phi0, j, j + 4, sums);
        else
            _mm256_storeu_pd(sums + j, sum);
    }
    // Handles the last count % 4 trials; with the 80 trials used here nothing is left over.
    TrialSumsLoop(phases, compared, comparedCount, J, ref, phi0, j, count, sums);
}

// The same eight trials at a time.
LUMEROS_512_BIT_VECTORS void TrialSums512(const float* phases, const int* compared, int comparedCount, const double* J,
                                          const double* ref, double phi0, int count, double* sums)
{
    const __m512d turn = _mm512_set1_pd(kTwoPi);
    const __m512d halfTurn = _mm512_set1_pd(kTwoPi / 2.0);
    const __m512d turnAndHalf = _mm512_set1_pd(3.0 * (kTwoPi / 2.0));
    const __m512d sign = _mm512_set1_pd(-0.0);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m512d step = _mm512_sub_pd(_mm512_loadu_pd(J + j), _mm512_set1_pd(phi0));
        const __m512d r = _mm512_loadu_pd(ref + j);
        __m512d sum = _mm512_setzero_pd();
        __mmask8 near = 0xFF;
        for (int c = 0; c < comparedCount; ++c) {
            const int k = compared[c];
            const __m512d moved = WrapPhasePositiveEight(
                _mm512_add_pd(_mm512_set1_pd(phases[k]), _mm512_mul_pd(_mm512_set1_pd(k + 1), step)));
            const __m512d d = _mm512_sub_pd(moved, r);
            const __m512d size = _mm512_andnot_pd(sign, d);
            // A bit stays set only while each difference of that trial has been within range; any
            // cleared bit makes the block of eight run through the scalar loop below.
            near &= _mm512_cmp_pd_mask(size, turnAndHalf, _CMP_LT_OQ);
            const __m512d back = _mm512_sub_pd(d, _mm512_or_pd(turn, _mm512_and_pd(d, sign)));
            const __m512d within = _mm512_mask_mov_pd(back, _mm512_cmp_pd_mask(size, halfTurn, _CMP_LE_OQ), d);
            sum = _mm512_add_pd(sum, _mm512_andnot_pd(sign, within));
        }
        if (near != 0xFF)
            TrialSumsLoop(phases, compared, comparedCount, J, ref, phi0, j, j + 8, sums);
        else
            _mm512_storeu_pd(sums + j, sum);
    }
    TrialSumsLoop(phases, compared, comparedCount, J, ref, phi0, j, count, sums);
}
#endif

// TrialSumsLoop over all count trials.
void TrialSumsPlain(const float* phases, const int* compared, int comparedCount, const double* J, const double* ref,
                    double phi0, int count, double* sums)
{
    TrialSumsLoop(phases, compared, comparedCount, J, ref, phi0, 0, count, sums);
}

// The spread of phases around their circular mean, as the smallest mean distance over six cuts
// (phases below the cut raised by a turn before averaging); *largest the largest distance of that cut.
double CircularSpread(const double* phases, int n, double* largest)
{
    double best = kNoError;
    *largest = 0.0;
    if (n <= 0)
        return best;
    // Several cuts are needed because a plain mean fails where phases straddle the wrap. For 3.1
    // and -3.1 the first cut gives mean 0 and distances of 3.1; the second, at -2.094, raises -3.1
    // to 3.183, and the distances fall to about 0.042.
    for (int j = 0; j < kCuts; ++j) {
        const double cut = j * kPi / 3.0 - kPi;
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += phases[i] < cut ? phases[i] + kTwoPi : phases[i];
        mean /= n;
        if (mean >= kPi)
            mean -= kTwoPi;
        double sum = 0.0, worst = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(ToPi(phases[i] - mean));
            sum += d;
            worst = std::max(worst, d);
        }
        // The strict comparison keeps the earliest cut on a tie, and the largest distance is taken
        // from the same cut as the best mean, not minimised on its own.
        if (sum / n < best) {
            best = sum / n;
            *largest = worst;
        }
    }
    return best;
}

// The harmonics compared: rate / pitch + 0.5 truncated, within lo..50 and the sinusoid count.
int HarmonicCount(double rate, float pitch, int lo, int sinusoids)
{
    const double n = rate / pitch + 0.5;
    // The sinusoid count is applied last, so the result can be below lo. With rate 2000 and lo 8,
    // a pitch of 110 gives 18.68 and so 18, while 400 gives 5.5 and is raised to 8. The ceiling of
    // 50 also bounds the fixed array of compared harmonics in EstimatePhaseAlignment.
    return std::min(TruncToBin(std::clamp(n, static_cast<double>(lo), 50.0)), sinusoids);
}

// Boost of a point h dB above its neighbourhood at f Hz (before the amount).
double FormantBoost(double h, double f)
{
    // Saturates towards 20 dB: h = 22 gives about 12.6 dB. Points at or below their neighbourhood
    // get 0, so dips are never deepened.
    double b = h > 0.0 ? 20.0 * (1.0 - std::pow(2.7182818, -h / 22.0)) : 0.0;
    if (f < 500.0)
        return 0.0;
    // Fades in from 0 at 500 Hz to full at 1500 Hz; at 1000 Hz half the boost remains.
    if (f < 1500.0)
        b *= (f - 500.0) * 0.001;
    if (f > 5000.0)
        return 0.0;
    // Full from 1500 to 2500 Hz, fading out towards 5000 Hz without a step.
    if (f > 2500.0)
        b *= (5000.0 - f) * 0.0004;
    return b;
}

// The window-correction curves over the harmonic's frequency.
double CorrectionCurve16(double e)
{
    // The tests run from the highest band down, so each one relies on those above it having
    // failed. Neighbouring pieces meet at their limits: at 200 Hz the lower piece reaches 4.3 +
    // 100 * 0.0124 = 5.54, where the next begins. Keep that when changing a constant, or levels
    // will jump as a harmonic glides across a limit.
    if (e > 2000.0)
        return 5.6;
    if (e > 1000.0)
        return 5.59 + (e - 1000.0) * 0.00001;
    if (e > 500.0)
        return 5.58 + (e - 500.0) * 0.00002;
    if (e > 300.0)
        return 5.56 + (e - 300.0) * 0.0001;
    if (e > 200.0)
        return 5.54 + (e - 200.0) * 0.0002;
    if (e > 100.0)
        return 4.3 + (e - 100.0) * 0.0124;
    return 4.3;
}

// Shares the other curve above 300 Hz, and its own part ends at 5.0 + 100 * 0.0056 = 5.56 to meet
// it there. Unlike that curve it is not monotonic: it peaks at 150 Hz and dips at 200 Hz.
double CorrectionCurve8(double e)
{
    if (e > 300.0)
        return CorrectionCurve16(e);
    if (e > 200.0)
        return 5.0 + (e - 200.0) * 0.0056;
    if (e > 150.0)
        return 5.3 - (e - 150.0) * 0.006; // joins 5.3 at 150 Hz to 5.0 at 200 Hz
    if (e > 100.0)
        return 4.8 + (e - 100.0) * 0.01;
    if (e > 50.0)
        return 4.7 + (e - 50.0) * 0.002;
    return 4.7;
}

} // namespace

int CSmsSynthesizer::LimitPhaseEstimateVectors(int level)
{
    return trialVectors.Limit(level);
}

// Must choose the same array as PushPitchAndLevel, otherwise the follower would read a history
// that nobody fills. The reference stays tied to the live array, so later pushes show through it.
const std::array<float, 25>& CSmsSynthesizer::GetPitchHistory() const
{
    return voiceEffects_ ? voiceEffects_->pitchHistoryA : phaseEstimator_.pitchHistory;
}

void CSmsSynthesizer::PushPitchAndLevel(float pitch, float level)
{
    std::array<float, 25>& pitches = voiceEffects_ ? voiceEffects_->pitchHistoryA : phaseEstimator_.pitchHistory;
    std::array<float, 25>& levels = voiceEffects_ ? voiceEffects_->levelHistory : phaseEstimator_.levelHistory;
    // Copying towards the front is well defined for std::copy although the ranges overlap. The
    // oldest entry drops out and index 24 becomes the newest.
    std::copy(pitches.begin() + 1, pitches.end(), pitches.begin());
    pitches.back() = pitch;
    std::copy(levels.begin() + 1, levels.end(), levels.begin());
    levels.back() = level;
}

float CSmsSynthesizer::EstimatePhaseAlignment(float previous, float pitch, CSmsFrame* frame)
{
    // Written as a negated comparison so that a NaN pitch is refused too. This exit leaves the
    // estimate history untouched.
    if (!frame || !(pitch > 0.0f))
        return previous;
    const float* f = frame->GetFrequencies();
    const float* phases = frame->GetPhases();
    double estimate = previous;
    if (f && phases && frame->GetSineCount() > 0) {
        const int n = HarmonicCount(2000.0, pitch, 8, frame->GetSineCount());
        // The first harmonic with a positive frequency serves as reference; without one the
        // previous value is passed on as the estimate.
        int reference = -1;
        for (int i = 0; i < n && reference < 0; ++i)
            if (f[i] > 0.0f)
                reference = i;
        if (reference >= 0) {
            const double phi0 = phases[0];
            std::array<double, kTrials> J, ref, sums;
            for (int j = 0; j < kTrials; ++j) {
                // Trial angles are spaced 2 pi / 80, about 0.079 rad, starting at -pi, and are
                // expressed as an offset from phi0, because MovedPhase multiplies that offset by
                // the harmonic number.
                J[j] = phi0 + PhaseDifference(j * kTwoPi / kTrials - kPi, phi0);
                // The reference harmonic is moved by the same time shift as those compared with
                // it, so each trial measures their alignment at that instant.
                ref[j] = MovedPhase(phases, reference, J[j], phi0);
            }
            std::array<int, 50> compared;
            int comparedCount = 0;
            for (int k = reference + 1; k < n; ++k)
                if (f[k] > 0.0f)
                    compared[static_cast<size_t>(comparedCount++)] = k;
#if defined(__x86_64__)
            const auto trialSums = trialVectors.FormInUse(TrialSumsPlain, TrialSumsWide, TrialSums512);
#else
            const auto trialSums = TrialSumsPlain;
#endif
            trialSums(phases, compared.data(), comparedCount, J.data(), ref.data(), phi0, kTrials, sums.data());
            double best = kNoError;
            for (int j = 0; j < kTrials; ++j) {
                // At least two harmonics besides the reference are required; with fewer the
                // estimate stays at previous. On a tie the earlier trial wins.
                if (comparedCount > 1 && sums[j] / comparedCount < best) {
                    best = sums[j] / comparedCount;
                    estimate = J[j];
                }
            }
        }
    }
    return FollowPhaseEstimate(previous, static_cast<float>(estimate), frame, /*full=*/false, -1.0);
}

float CSmsSynthesizer::EstimatePhaseAlignmentFull(float previous, float pitch, CSmsFrame* frame)
{
    if (!frame || !(pitch > 0.0f))
        return previous;
    const float* f = frame->GetFrequencies();
    const float* phases = frame->GetPhases();
    double estimate = previous;
    double spread = -1.0;
    if (f && phases && frame->GetSineCount() > 0) {
        const int n = HarmonicCount(4000.0, pitch, 2, frame->GetSineCount());
        const double phi0 = phases[0];
        // Sized once for all trials; m tells how many entries are filled, as harmonics without a
        // positive frequency are skipped.
        std::vector<double> moved(static_cast<size_t>(n));
        double best = kNoError;
        for (int j = 0; j < kTrials; ++j) {
            const double J = phi0 + PhaseDifference(j * kTwoPi / kTrials - kPi, phi0);
            int m = 0;
            for (int k = 0; k < n; ++k)
                if (f[k] > 0.0f)
                    moved[m++] = MovedPhase(phases, k, J, phi0);
            double largest = 0.0;
            // No harmonic acts as reference here: the fundamental counts like the rest, and the
            // score is their scatter around a common mean.
            const double score = CircularSpread(moved.data(), m, &largest);
            if (m > 0 && score < best) {
                best = score;
                estimate = J;
                // The largest distance of the winning trial goes along, so the follower can tell a
                // poor alignment from a good one.
                spread = largest;
            }
        }
    }
    return FollowPhaseEstimate(previous, static_cast<float>(estimate), frame, /*full=*/true, spread);
}

float CSmsSynthesizer::FollowPhaseEstimate(float previous, float estimate, const CSmsFrame* frame, bool full,
                                           double spread)
{
    PhaseEstimatorState& s = phaseEstimator_;
    // The raw estimate enters the history before any test, so a frame whose estimate is rejected
    // below still counts towards the lock.
    std::copy(s.history.begin() + 1, s.history.end(), s.history.begin());
    s.history.back() = estimate;
    const std::array<float, 25>& pitches = GetPitchHistory();

    // Lock once the last ten estimates of a voiced stretch agree.
    if (!s.locked && framesSynthesized_ > 10 &&
        std::all_of(pitches.end() - 1 - kLockEntries, pitches.end() - 1, [](float p) { return p > 0.0f; })) {
        double values[kLockEntries];
        std::copy(s.history.end() - kLockEntries, s.history.end(), values);
        double largest = 0.0;
        // The ten values must lie within 0.2 rad of their circular mean on average and each within
        // 0.35 rad, so one outlier prevents the lock. Nothing in this function releases it again.
        const double score = CircularSpread(values, kLockEntries, &largest);
        if (score <= 0.2 && largest < 0.35)
            s.locked = 1;
    }

    // A fundamental more than 20 dB above the harmonics below 1600 Hz gives no reliable estimate.
    const float* f = frame->GetFrequencies();
    const float* m = frame->GetMagnitudes();
    if (m && f && frame->GetSineCount() > 0) {
        float loudest = 0.0f;
        bool found = false; // without a harmonic to compare there is nothing to test
        const int last = std::min(10, frame->GetSineCount());
        // Starts at 1 to leave out the fundamental and looks no further than index 9. The break at
        // 1600 Hz relies on frequencies rising with the index.
        for (int i = 1; i < last; ++i) {
            if (!(f[i] > 0.0f))
                continue;
            if (f[i] > 1600.0f)
                break;
            loudest = found ? std::max(loudest, m[i]) : m[i];
            found = true;
        }
        if (found && loudest < m[0] - 20.0f)
            return previous;
    }

    // The shorter way round the circle: from 3.0 to -3.0 the raw difference is -6.0, but the step
    // taken is based on +0.283.
    const double d = ToPi(static_cast<double>(estimate) - previous);
    const double size = std::fabs(d);
    // Index 24 is the newest pitch, so this asks for two voiced entries just before it; otherwise
    // smoothing would start from a value with no recent voiced past.
    if (framesSynthesized_ >= 2 && pitches[23] > 0.0f && pitches[22] > 0.0f) {
        // The share of the previous value that is kept. In the general case it is 0.5 for small
        // jumps and rises linearly to 0.95, so larger jumps are trusted less: a jump of 0.864
        // gives 0.393 * 0.573 + 0.5 = 0.725.
        double hold;
        if (full && size > 0.1 * kPi && spread > 0.6 * kPi)
            hold = size > 0.75 * kPi ? 0.95 : 0.75 + 0.2 * std::min((size - 0.6 * kPi) * 2.1220659078919377, 1.0);
        else if (size <= 0.47123889803846897)
            hold = 0.5;
        else if (size > 1.2566370614359172)
            hold = 0.95;
        else
            hold = (size - 0.47123889803846897) * 0.5729577951308232 + 0.5;
        if (s.locked)
            hold = std::max(hold, 0.96);
        double step = (1.0 - hold) * d;
        if (!full) {
            // Caps the movement per call. A jump of 1.0 has a hold of about 0.803 and would step
            // 0.197, cut to 0.1; when locked, the hold of 0.96 gives 0.04, cut to 0.025.
            const double limit = s.locked ? 0.025 : 0.1;
            step = std::clamp(step, -limit, limit);
        }
        // The sum is not wrapped, so the result can leave [-pi, pi]; the next call folds only the
        // difference.
        return static_cast<float>(previous + step);
    }
    // Without recent voiced frames a locked estimate still moves by just 4 % of the difference,
    // while an unlocked one jumps straight to the new value.
    if (s.locked)
        return static_cast<float>(previous + 0.04000002f * d);
    return estimate;
}

void CSmsSynthesizer::EnhanceFormantPeaks(float amount, CEnvelope* shape)
{
    if (!shape || amount >= 1.0f)
        return;
    const int P = shape->GetPointCount();
    if (P < 4)
        return;
    // Full strength for amounts up to 0.5, then falling to nothing at 1; an amount of 0.75 gives
    // 0.5.
    const double c = std::min(2.0 * (1.0 - amount), 1.0);
    // All boosts are worked out from the unchanged curve before any is applied; raising points in
    // place would lift the neighbourhood mean of those that follow.
    std::vector<double> boost(static_cast<size_t>(P), 0.0);
    for (int q = 1; q <= P - 3; ++q) {
        double x = 0.0;
        float y = 0.0f;
        shape->GetPoint(q, &x, &y);
        double sum = 0.0;
        // The five-point mean includes the point itself. Clamping to 1..P - 2 keeps the end points
        // out and repeats the edge instead: with P = 4 and q = 1 it averages points 1, 1, 1, 2, 2.
        for (int i = q - 2; i <= q + 2; ++i)
            sum += shape->GetValueAt(std::clamp(i, 1, P - 2));
        // The extra half keeps the boost under 10 dB; a point 22 dB above its mean at 2000 Hz
        // gains about 6.3 dB at full strength.
        boost[q] = FormantBoost(y - 0.2 * sum, x * 22050.0) * c * 0.5;
    }
    for (int q = 1; q <= P - 3; ++q)
        shape->SetValueAt(q, static_cast<float>(shape->GetValueAt(q) + boost[q]));
}

void CSmsSynthesizer::CompensateHarmonicLevel(int index, const CSmsFrame* frame, float* level) const
{
    if (!frame || !level || index < 0 || index >= frame->GetSineCount() || !frame->GetFrequencies())
        return;
    const double e = frame->GetFrequencies()[index];
    // Only the exact factors 16 and 8 are corrected; any other leaves the level alone. With 16 a
    // harmonic at 100 Hz gains 5.2 - 4.3 = 0.9 and one at 3000 Hz loses 0.4. With 8 the curve
    // never falls below 4.7, so the level drops by at least 0.3.
    const float factor = spectral_.GetWindowSizeFactor();
    if (factor == 16.0f)
        *level = static_cast<float>(*level - CorrectionCurve16(e) + 5.2);
    else if (factor == 8.0f)
        *level = static_cast<float>(*level - CorrectionCurve8(e) + 4.4);
}
