// Preparing an analysed track for pulse synthesis: per band the distance of each frame to the
// nearest pulse frame of the band activity, the pulse frames themselves, the phase alignment of
// the voiced frames (MFPA) with smoothed frame-to-frame phase drift, and the envelopes and
// residual arrays pulse synthesis reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/WorkspaceManager.h"
#include "core/CpuFeatures.h"
#include "core/Envelope.h"
#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/VectorLimit.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "platform/Heap.h"
#include "platform/ProgressSink.h"
#include "platform/Sync.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kBands = 14;
constexpr int kActivity = SmsFrameFeatures::kBandEnergyDeltas; // 51 .. 64
constexpr int kDistance = SmsFrameFeatures::kBandEnergies;     // 11 .. 24
constexpr int kPulsePosition = 134;
constexpr float kNoDistance = -100.0f;
constexpr float kNoScore = 1000.0f;
constexpr double kTopFrequency = 22050.0;

using BandRow = std::array<float, kBands>;

// x wrapped into [0, 2 pi).
__attribute__((always_inline)) inline double WrapTurn(double x)
{
    x = RemainderOfTurns(x);
    if (x < 0.0)
        x += kTwoPi;
    return x >= kTwoPi ? 0.0 : x;
}

// phases[i] = float(WrapTurn(phases[i] + step * (i + 1))) for the sinusoids from i on that sound.
__attribute__((always_inline)) inline void ShiftHarmonicsLoop(float* phases, const float* frequencies, int i,
                                                              int count, double step)
{
    for (; i < count; ++i)
        if (frequencies[i] > 0.0f)
            phases[i] = static_cast<float>(WrapTurn(phases[i] + step * (i + 1)));
}

#if defined(__x86_64__)
// ShiftHarmonicsLoop eight sinusoids at a time with the same operations: the remainder of whole turns
// by one multiply-add as RemainderOfTurns finds it; a lane whose quotient it cannot trust (or a NaN)
// goes through the loop. Returns the first sinusoid not done.
LUMEROS_512_BIT_VECTORS int ShiftHarmonics512(float* phases, const float* frequencies, int count, double step)
{
    const __m512d turn = _mm512_set1_pd(kTwoPi);
    const __m512d negativeTurn = _mm512_set1_pd(-kTwoPi);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m512d steps = _mm512_set1_pd(step);
    const __m512d lanes = _mm512_setr_pd(1, 2, 3, 4, 5, 6, 7, 8);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __mmask8 sounding = _mm256_cmp_ps_mask(_mm256_loadu_ps(frequencies + i), _mm256_setzero_ps(), _CMP_GT_OQ);
        if (!sounding)
            continue;
        const __m512d index = _mm512_add_pd(_mm512_set1_pd(i), lanes); // i + 1 .. i + 8, exact
        const __m512d x = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(phases + i)), _mm512_mul_pd(steps, index));
        const __mmask8 far = _mm512_cmp_pd_mask(_mm512_abs_pd(x), turn, _CMP_NLT_UQ);
        const __m512d n = _mm512_roundscale_pd(_mm512_mul_pd(x, _mm512_set1_pd(kInverseTwoPi)),
                                               _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m512d r = _mm512_fnmadd_pd(n, turn, x);
        const __mmask8 positive = _mm512_cmp_pd_mask(x, zero, _CMP_GT_OQ);
        const __mmask8 inTurnAbove = _mm512_cmp_pd_mask(r, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(r, turn, _CMP_LT_OQ);
        const __mmask8 inTurnBelow =
            _mm512_cmp_pd_mask(r, zero, _CMP_LE_OQ) & _mm512_cmp_pd_mask(r, negativeTurn, _CMP_GT_OQ);
        const __mmask8 trusted = (positive & inTurnAbove) | (~positive & inTurnBelow);
        const __mmask8 loop = sounding & far & ~trusted;
        // A zero remainder takes the sign of x, as fmod gives it.
        r = _mm512_mask_mov_pd(r, _mm512_cmp_pd_mask(r, zero, _CMP_EQ_OQ), _mm512_and_pd(x, sign));
        r = _mm512_mask_mov_pd(x, far, r);
        r = _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, zero, _CMP_LT_OQ), r, turn);
        r = _mm512_mask_mov_pd(r, _mm512_cmp_pd_mask(r, turn, _CMP_GE_OQ), zero);
        _mm256_mask_storeu_ps(phases + i, sounding & ~loop, _mm512_cvtpd_ps(r));
        if (loop)
            for (int k = 0; k < 8; ++k)
                if (loop & (1u << k))
                    phases[i + k] = static_cast<float>(WrapTurn(phases[i + k] + step * (i + k + 1)));
    }
    return i;
}
#endif

VectorLimit shiftVectors;

// ShiftHarmonicsLoop over all count sinusoids, in 512-bit vectors where the processor has them.
void ShiftHarmonics(float* phases, const float* frequencies, int count, double step)
{
    int i = 0;
#if defined(__x86_64__)
    if (shiftVectors.Uses512())
        i = ShiftHarmonics512(phases, frequencies, count, step);
#endif
    ShiftHarmonicsLoop(phases, frequencies, i, count, step);
}

// x moved by whole turns to within pi of reference: x + 2 pi round((reference - x) / 2 pi). The
// quotient is estimated by a multiply; the rounding of the divided one differs only when the estimate
// lies within a few steps of a half, where the division decides.
__attribute__((always_inline)) inline double UnwrapNear(double x, double reference)
{
    const double d = reference - x;
    const double estimate = d * kInverseTwoPi;
    const double whole = RoundToWhole(estimate);
    if (std::fabs(std::fabs(estimate - whole) - 0.5) > 1e-12 * (1.0 + std::fabs(estimate)))
        return x + kTwoPi * whole;
    return x + kTwoPi * RoundToWhole(d / kTwoPi);
}

constexpr float kLowestValue = -20000.0f;
constexpr float kHighestValue = 20000.0f;

// A point list with room for `points` points.
void ConfigurePointEnvelope(CEnvelope& envelope, signed char interpolation, int points)
{
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, interpolation, kLowestValue,
                       kHighestValue, 0.0f, /*count=*/1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    envelope.ReservePoints(points);
}

// The frame's spectral shape or residual envelope, made anew for points: one it held as samples
// (the analysis keeps its residual envelope so) gives their memory back first.
CEnvelope& NewPointEnvelope(CSmsFrame& frame, unsigned component)
{
    auto held = [&] {
        return component == CSmsFrame::SpectralShape ? frame.GetSpectralShape() : frame.GetResidualEnvelope();
    };
    if (CEnvelope* old = held(); old && !old->IsPointList())
        old->Clear(/*keepStorage=*/0);
    frame.Allocate(SmsFrameAllocRequest{component});
    return *held();
}

// The points of an envelope gathered and added in one call (CEnvelope::AddPoints adds them as AddPoint
// would, one by one, and appends a rising run at once).
struct PointRun {
    std::vector<double> x;
    std::vector<float> y;
    void Add(double px, float py)
    {
        x.push_back(px);
        y.push_back(py);
    }
    void AddTo(CEnvelope& envelope)
    {
        envelope.AddPoints(x.data(), y.data(), static_cast<int>(x.size()));
        x.clear();
        y.clear();
    }
};

// The value of the last point before the one at x = 1.
float LastInnerValue(const CEnvelope& envelope)
{
    const int n = envelope.GetPointCount();
    return n >= 2 ? envelope.GetPoints()[n - 2].y : 0.0f;
}

// Steps A and B: the band distances and the pulse frames (frames without a feature record count
// as silent bands and get nothing written).
void MarkBandPulses(const std::vector<CSmsFrame*>& frames, std::vector<BandRow>* distances)
{
    const int n = static_cast<int>(frames.size());
    std::vector<BandRow> activity(static_cast<size_t>(n));
    std::vector<BandRow>& distance = *distances;
    distance.assign(static_cast<size_t>(n), BandRow{});
    for (int k = 0; k < n; ++k) {
        const SmsFrameFeatures* features = frames[k]->GetFeatures();
        for (int b = 0; b < kBands; ++b) {
            activity[k][b] = features ? features->value[kActivity + b] : 0.0f;
            distance[k][b] = features ? features->value[kDistance + b] : kNoDistance;
        }
    }

    // A1: the activity lags two frames.
    for (int k = n - 1; k >= 2; --k)
        activity[k] = activity[k - 2];

    // A2: distances to the band peaks.
    std::array<int, kBands> lastPeak;
    lastPeak.fill(-1);
    for (int k = 1; k <= n - 2; ++k)
        for (int b = 0; b < kBands; ++b) {
            float largest = -100.0f;
            for (int j = std::max(0, k - 3); j <= std::min(k + 3, n - 1); ++j)
                largest = std::max(largest, activity[j][b]);
            const float a = activity[k][b];
            const bool peak = a > 0.15f && a > activity[k - 1][b] && a > activity[k + 1][b] && a >= largest;
            if (peak) {
                const int p = lastPeak[b];
                const int from = p < 0 ? 0 : (p + k + 1) / 2;
                for (int j = from; j <= k; ++j)
                    distance[j][b] = static_cast<float>(j - k);
                lastPeak[b] = k;
            } else {
                distance[k][b] = lastPeak[b] < 0 ? kNoDistance : static_cast<float>(k - lastPeak[b]);
            }
        }
    // A3: only near peaks count.
    for (int k = 1; k <= n - 2; ++k)
        for (float& d : distance[k])
            if (d < -10.0f || d > 10.0f)
                d = kNoDistance;

    // B1: a score per frame; the last frame has none and counts as 1000.
    std::vector<float> score(static_cast<size_t>(std::max(n, 1)), kNoScore);
    for (int k = 0; k <= n - 2; ++k) {
        double S = 0.0, T = 0.0;
        int c = 0;
        for (int b = 0; b < kBands; ++b) {
            const float d = distance[k][b];
            // Truncated toward zero, the distance lies in -3 .. 3.
            if (!(d > -4.0f && d < 4.0f))
                continue;
            const int whole = static_cast<int>(d);
            const double w = 0.2 + b * 0.05714285714285714;
            S += w;
            T += w * whole;
            ++c;
        }
        const float fit = static_cast<float>(std::fabs(T / S));
        if (c >= 4)
            score[k] = fit;
        else if (c >= 2)
            score[k] = (distance[k][0] == 0.0f || distance[k][1] == 0.0f || distance[k][2] == 0.0f) ? fit : kNoScore;
    }

    // B2: pulse frames are the score minima of 1 or less, at least five frames apart.
    auto markFrom = [&](int first, int end, int origin) {
        for (int j = first; j < end; ++j)
            for (float& d : distance[j])
                if (d > kNoDistance)
                    d = static_cast<float>(j - origin);
    };
    int last = 0;
    for (int k = 0; k <= n - 2;) {
        const bool pulse = score[k] < score[k + 1] && (k == 0 || score[k] < score[k - 1]) && score[k] <= 1.0f;
        if (!pulse) {
            ++k;
            continue;
        }
        markFrom(std::min(last + 4, n - 1), std::min(n, k + 4), k);
        last = k;
        k += 5;
    }
    // B3: past the last pulse (or without any) the distances count frames.
    if (last <= 0)
        markFrom(0, n, 0);
    else
        markFrom(std::min(last + 10, n - 1), n, last);

    for (int k = 0; k < n; ++k)
        if (SmsFrameFeatures* features = frames[k]->GetFeatures())
            for (int b = 0; b < kBands; ++b) {
                features->value[kActivity + b] = activity[k][b];
                features->value[kDistance + b] = distance[k][b];
            }
}

// Step C9's settings for one frame.
struct CurveSettings {
    double jumpLimit;
    double decay;
    bool correct; // six or more voiced frames in a row
};

// A voiced frame between its phase alignment and its phase curve, with its work space.
struct AlignedFrame {
    CSmsFrame* frame = nullptr;
    std::vector<int> sounding;    // the sinusoids with a frequency, in order
    std::vector<double> x;        // their frequencies / 22050 Hz
    std::vector<float> magnitude; // and their magnitudes
    int soundingCount = 0;
    CurveSettings curve{};
    PointRun run;
};

// The working state of step C that carries from one voiced frame to the next.
struct PhaseState {
    int voiced = 0;
    float previousEstimate = 0.0f;
    std::vector<float> previousFrequencies, previousPhases;
    std::vector<float> accumulator, previousIncrement; // one entry per sinusoid
    // Two frames' work space: the phase curves of two voiced frames in a row run side by side.
    std::array<AlignedFrame, 2> slots;
    PointRun run;             // the residual level's points
    std::vector<double> binX; // m / (N - 1) for the N bins of the rebuilt residual
};

void CopyOrClear(std::vector<float>& to, const float* from, int size)
{
    if (from && size > 0)
        to.assign(from, from + size);
    else
        to.clear();
}

// The spare arrays receive copies of the residual as analysed.
void KeepResidualCopy(CSmsFrame& frame)
{
    CopyOrClear(frame.GetKeptResidualMagnitudes(), frame.GetResidualMagnitudes(), frame.GetResidualSize());
    CopyOrClear(frame.GetKeptResidualPhases(), frame.GetResidualPhases(), frame.GetResidualSize());
}

// Step C9: each sounding harmonic's phase step from the one below into the curve, with its jumps
// corrected and the correction decaying. Points that rise past the last inner point wait in a run,
// which then holds the last inner point; any other point goes in at once (after the run), as AddPoint
// places it. The step of one harmonic waits for the one below; a frame's step of a sinusoid waits for
// the previous frame's step of it (the correction carries over).
struct CurveChain {
    const float* phases;
    const float* frequencies;
    const int* sounding;
    const double* x;
    int count;
    int j; // the next sounding sinusoid
    CurveSettings c;
    CEnvelope* curve;
    PointRun* run;
    double innerX;
    float innerY;
};

CurveChain StartCurve(AlignedFrame& slot)
{
    CSmsFrame& frame = *slot.frame;
    CEnvelope& curve = *frame.GetResidualEnvelope();
    const int fixedPoints = curve.GetPointCount(); // the points at x = 0 and x = 1
    return CurveChain{frame.GetPhases(),
                      frame.GetFrequencies(),
                      slot.sounding.data(),
                      slot.x.data(),
                      slot.soundingCount,
                      0,
                      slot.curve,
                      &curve,
                      &slot.run,
                      curve.GetPoints()[fixedPoints - 2].x,
                      LastInnerValue(curve)};
}

__attribute__((always_inline)) inline void PhaseCurveStep(CurveChain& s, float* accumulator, float* previousIncrement)
{
    const int i = s.sounding[s.j];
    const double below = s.innerY;
    const double U = WrapTurn(below);
    const double delta = UnwrapNear(s.phases[i], U) - U;
    float& A = accumulator[i];
    float& P = previousIncrement[i];
    if (s.frequencies[i] > 3500.0f || !s.c.correct) {
        A = 0.0f;
    } else {
        if (std::fabs(delta - P) > s.c.jumpLimit)
            A += static_cast<float>(P - delta);
        A = A > 0.0f ? static_cast<float>(std::max(0.0, A - s.c.decay))
                     : static_cast<float>(std::min(0.0, A + s.c.decay));
    }
    P = static_cast<float>(delta);
    const double x = s.x[s.j];
    const float y = static_cast<float>(delta + A + below);
    if (x > 1e-8 && x < 0.99999999 && x >= s.innerX + 1e-8) {
        s.run->Add(x, y);
        s.innerX = x;
        s.innerY = std::clamp(y, kLowestValue, kHighestValue);
    } else {
        s.run->AddTo(*s.curve);
        s.curve->AddPoint(x, y);
        s.innerX = s.curve->GetPoints()[s.curve->GetPointCount() - 2].x;
        s.innerY = LastInnerValue(*s.curve);
    }
    ++s.j;
}

// The curves of one frame, or of two voiced frames in a row (second may be null): the second frame's
// chain follows the first's a sinusoid behind, so that the two chains' latencies overlap.
__attribute__((always_inline)) inline void PhaseCurveLoop(AlignedFrame& first, AlignedFrame* second, PhaseState& state)
{
    float* accumulator = state.accumulator.data();
    float* previousIncrement = state.previousIncrement.data();
    CurveChain a = StartCurve(first);
    if (second) {
        CurveChain b = StartCurve(*second);
        while (a.j < a.count) {
            PhaseCurveStep(a, accumulator, previousIncrement);
            if (b.j < b.count && (a.j == a.count || b.sounding[b.j] < a.sounding[a.j]))
                PhaseCurveStep(b, accumulator, previousIncrement);
        }
        while (b.j < b.count)
            PhaseCurveStep(b, accumulator, previousIncrement);
        b.run->AddTo(*b.curve);
    } else {
        while (a.j < a.count)
            PhaseCurveStep(a, accumulator, previousIncrement);
    }
    a.run->AddTo(*a.curve);
}

void PhaseCurvePlain(AlignedFrame& first, AlignedFrame* second, PhaseState& state)
{
    PhaseCurveLoop(first, second, state);
}

#if defined(__x86_64__)
// The same with the remainders' multiply-adds as instructions.
LUMEROS_FUSED_MULTIPLY_ADD void PhaseCurveFused(AlignedFrame& first, AlignedFrame* second, PhaseState& state)
{
    PhaseCurveLoop(first, second, state);
}
#endif

void PhaseCurves(AlignedFrame& first, AlignedFrame* second, PhaseState& state)
{
#if defined(__x86_64__)
    if (shiftVectors.UsesWide() && HasFusedMultiplyAdd())
        PhaseCurveFused(first, second, state);
    else
#endif
        PhaseCurvePlain(first, second, state);
}

struct PulseSettings {
    float nyquist = 22050.0f; // of the track
    int frameSize = 0;
    int residualSize = 0; // N of the rebuilt residual arrays
};

// Steps C1 to C8 for one voiced frame: false for a frame without partials (it is left as it is).
bool AlignVoicedFrame(CSmsFrame& frame, float pitch, const BandRow& distance, const PulseSettings& settings,
                      CSmsSynthesizer& synthesizer, PhaseState& state, AlignedFrame& slot)
{
    // The analyser stores the partials relative to the pitch, the level and the spectral shape: the
    // steps below read and write them in Hz and dB.
    if ((frame.GetFlags() & CSmsFrame::NormalizedFrequencies) || !frame.GetMagnitudes())
        frame.Denormalize(/*set=*/0x07, std::max(frame.GetResidualSize() - 1, 0), 0.0f, nullptr, settings.nyquist,
                          settings.nyquist, 0.0f, nullptr, 0.0f, 0, /*keepMemory=*/1, 0);
    const int count = frame.GetSineCount();
    float* frequencies = frame.GetFrequencies();
    const float* magnitudes = frame.GetMagnitudes();
    float* phases = frame.GetPhases();
    SmsFrameFeatures* features = frame.GetFeatures();
    if (count <= 0 || !frequencies || !magnitudes || !phases)
        return false;
    slot.frame = &frame;

    // C2: a new voiced run starts without corrections.
    if (static_cast<int>(state.accumulator.size()) < count) {
        state.accumulator.resize(static_cast<size_t>(count), 0.0f);
        state.previousIncrement.resize(static_cast<size_t>(count), 0.0f);
    }
    if (state.voiced == 0)
        std::fill(state.accumulator.begin(), state.accumulator.end(), 0.0f);
    ++state.voiced;

    // The sinusoids that sound (the steps below pass over the rest), gathered without a branch.
    slot.sounding.resize(static_cast<size_t>(count));
    int sounding = 0;
    for (int i = 0; i < count; ++i) {
        slot.sounding[static_cast<size_t>(sounding)] = i;
        sounding += frequencies[i] > 0.0f ? 1 : 0;
    }
    slot.soundingCount = sounding;
    slot.x.resize(static_cast<size_t>(sounding));
    slot.magnitude.resize(static_cast<size_t>(sounding));
    for (int j = 0; j < sounding; ++j) {
        const int i = slot.sounding[static_cast<size_t>(j)];
        slot.x[static_cast<size_t>(j)] = frequencies[i] / kTopFrequency;
        slot.magnitude[static_cast<size_t>(j)] = magnitudes[i];
    }

    // C3: the harmonic spectral shape, one point per sounding sinusoid between the two ends.
    CEnvelope& shape = NewPointEnvelope(frame, CSmsFrame::SpectralShape);
    ConfigurePointEnvelope(shape, CEnvelope::kCubic, sounding + 2);
    shape.AddPoints(slot.x.data(), slot.magnitude.data(), sounding);
    shape.AddPoint(1.0, -200.0f);
    if (shape.GetPointCount() > 2)
        shape.AddPoint(0.0, shape.GetPoints()[1].y);

    // C4, C5: the fundamental moves to the estimated phase, the harmonics with it.
    synthesizer.PushPitchAndLevel(pitch, features ? features->value[SmsFrameFeatures::kWaveformLevelDb] : 0.0f);
    const float estimate = synthesizer.EstimatePhaseAlignment(state.previousEstimate, pitch, &frame);
    state.previousEstimate = estimate;
    const double phi0 = phases[0];
    const double shift0 = UnwrapNear(estimate, phi0) - phi0; // 2 pi pitch dt
    ShiftHarmonics(phases, frequencies, count, shift0);
    if (features) {
        float position = static_cast<float>(-shift0 / kTwoPi);
        if (position < 0.0f)
            position += 1.0f;
        features->value[kPulsePosition] = position < 1.0f ? position : 0.0f;
    }

    // C6: the mean drift of the first ten harmonics since the previous voiced frame, mostly undone.
    if (state.voiced >= 2) {
        double sum = 0.0;
        int counted = 0;
        const int common = std::min({count, 10, static_cast<int>(state.previousFrequencies.size())});
        for (int h = 0; h < common; ++h)
            if (frequencies[h] > 0.0f && state.previousFrequencies[h] > 0.0f) {
                sum += (UnwrapNear(state.previousPhases[h], phases[h]) - phases[h]) / (h + 1);
                ++counted;
            }
        if (counted > 0) {
            ShiftHarmonics(phases, frequencies, count, sum / counted * 0.9);
        }
    }
    // C7: of the previous frame only the first ten sinusoids are read.
    const int kept = std::min(count, 10);
    state.previousFrequencies.assign(frequencies, frequencies + kept);
    state.previousPhases.assign(phases, phases + kept);

    // C8: the phase curve across frequency.
    CEnvelope& curve = NewPointEnvelope(frame, CSmsFrame::ResidualEnvelope);
    ConfigurePointEnvelope(curve, CEnvelope::kCubic, sounding + 2);
    curve.AddPoint(0.0, phases[0]);
    double decay = 0.2;
    const double threshold = pitch < 100.0f ? 1.5 + 2.0 * std::min(1.0, (100.0 - pitch) * 0.02) : 1.5;
    if (features && std::fabs(features->value[SmsFrameFeatures::kLevelChangeDb]) > threshold)
        decay = M_PI;
    if (settings.frameSize == 512)
        decay *= 2.0;
    double jumpLimit = 1.65 * M_PI;
    for (float d : distance)
        if (d > kNoDistance) {
            if (std::fabs(d) < 2.0f)
                jumpLimit = 1.9 * M_PI;
            else if (d == 2.0f)
                jumpLimit = 1.8 * M_PI;
            break;
        }
    slot.curve = CurveSettings{jumpLimit, decay, state.voiced >= 6};
    return true;
}

// Steps C10 to C13 for a voiced frame whose phase curve (C9) is drawn.
void FinishVoicedFrame(CSmsFrame& frame, const PulseSettings& settings, PhaseState& state, CEnvelope& residualShape)
{
    CEnvelope& shape = *frame.GetSpectralShape();
    CEnvelope& curve = *frame.GetResidualEnvelope();
    // C10.
    if (curve.GetPointCount() > 2) {
        curve.AddPoint(0.0, curve.GetPoints()[1].y);
        curve.AddPoint(1.0, LastInnerValue(curve));
    }

    // C11: the residual's smoothed level; a residual of fewer than two bins has no level curve and
    // stays as it is.
    const int size = frame.GetResidualSize();
    const float* residual = frame.GetResidualMagnitudes();
    if (!residual || size < 2 || settings.residualSize < 2)
        return;
    ConfigurePointEnvelope(residualShape, CEnvelope::kLinear, size / 20 + 3);
    float level = 0.0f;
    for (int o = 0; o < size; o += 20) {
        const int from = std::max(0, o - 10);
        const int to = std::min(size, o + 10);
        double sum = 0.0;
        for (int m = from; m < to; ++m)
            sum += residual[m];
        level = static_cast<float>(sum / (to - from));
        state.run.Add(static_cast<double>(o) / (size - 1), level);
    }
    state.run.AddTo(residualShape);
    residualShape.AddPoint(1.0, level);

    // C12: the analysed residual is kept aside; the new one is drawn from the two curves.
    KeepResidualCopy(frame);
    const int N = settings.residualSize;
    frame.Clear(CSmsFrame::kResidualBits, /*keepMemory=*/1);
    frame.AllocateResidual(N, CSmsFrame::kResidualBits, /*zeroFill=*/0);
    float* newMagnitudes = frame.GetResidualMagnitudes();
    float* newPhases = frame.GetResidualPhases();
    if (newMagnitudes && newPhases && frame.GetResidualSize() == N) {
        if (static_cast<int>(state.binX.size()) != N) {
            state.binX.resize(static_cast<size_t>(N));
            for (int m = 0; m < N; ++m)
                state.binX[m] = static_cast<double>(m) / (N - 1);
        }
        shape.GetValues(state.binX.data(), newMagnitudes, N);
        curve.GetValues(state.binX.data(), newPhases, N);
        // 32768 x 10^(dB / 20); 0 at the floor value.
        DbToAmplitudes(newMagnitudes, newMagnitudes, N);
    }
    // C13.
    residualShape.CopyTo(&shape);
}

} // namespace

int CWorkspaceManager::LimitMfpaVectors(int level)
{
    return shiftVectors.Limit(level);
}

void CWorkspaceManager::ComputeMfpaAndPulses(CSmsTrack* track, CWorkspace* workspace)
{
    if (!track || !workspace || !workspace->SynthesisParams || !workspace->AnalysisParams)
        return;
    platform::Lock lock(track->GetLock());
    CSmsRegion* region = track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    if (!region)
        return;
    std::vector<CSmsFrame*> frames;
    for (int k = 0; k < region->GetFrameCount(); ++k)
        if (CSmsFrame* frame = region->GetFrame(k))
            frames.push_back(frame);
    const int n = static_cast<int>(frames.size());

    std::vector<BandRow> distances;
    MarkBandPulses(frames, &distances);

    CSynthesisParams& params = *workspace->SynthesisParams;
    PulseSettings settings;
    settings.nyquist = track->GetNyquistFrequency();
    settings.frameSize = static_cast<int>(params.GetValue(SynthesisParam::FrameSize, 0.0));
    const double bins = params.GetValue(SynthesisParam::WindowSize, 0.0) * settings.frameSize *
                            std::pow(2.0, workspace->AnalysisParams->ResZeroPaddingFactor) * 0.5 +
                        1.0;
    settings.residualSize = bins >= 2.0 && bins <= CSmsFrame::kMaxArrayEntries ? static_cast<int>(bins) : 0;

    CSmsSynthesizer synthesizer(&params, nullptr, nullptr, nullptr, nullptr, nullptr);
    PhaseState state;
    CEnvelope residualShape;
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Computing MFPA and pulses...", 0.0f, static_cast<float>(n), 0.0f, "", 0);
    // A voiced frame waits with its curve for the next one, so that the two curves run side by side.
    AlignedFrame* waiting = nullptr;
    auto finish = [&](AlignedFrame& first, AlignedFrame* second) {
        PhaseCurves(first, second, state);
        FinishVoicedFrame(*first.frame, settings, state, residualShape);
        if (second)
            FinishVoicedFrame(*second->frame, settings, state, residualShape);
        waiting = nullptr;
    };
    for (int k = 0; k < n; ++k) {
        progress.step(static_cast<float>(k), "", 0.0f);
        // The envelopes of a long track are many small blocks touched once each.
        platform::UseHugePagesForGrownHeap();
        CSmsFrame& frame = *frames[k];
        const float pitch = frame.GetPitch();
        if (!(pitch > 0.0f) || !std::isfinite(pitch)) {
            if (waiting)
                finish(*waiting, nullptr);
            state.voiced = 0;
            KeepResidualCopy(frame);
            continue;
        }
        AlignedFrame& slot = waiting == &state.slots[0] ? state.slots[1] : state.slots[0];
        if (!AlignVoicedFrame(frame, pitch, distances[k], settings, synthesizer, state, slot))
            continue;
        if (waiting)
            finish(*waiting, &slot);
        else
            waiting = &slot;
    }
    if (waiting)
        finish(*waiting, nullptr);
    progress.end();
}
