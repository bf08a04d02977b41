// The level curves the voice effects rebuild from the pitch of each frame, and the choir voices of
// one harmonic.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CpuFeatures.h"
#include "core/Interpolation.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceSpectrum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Builds two level curves that follow the fundamental, and adds choir voices by moving slices of
// recorded template spectra to the wanted harmonics. Choir work has two stages: planning picks
// template frames, bin ranges and mapped frequencies and moves the phase tables on, then rendering
// reads the recent envelopes, sets the levels and adds the bins to the buses. Rendering follows at
// once unless the work is marked to be deferred. Planning changes the phase tables, so plans must
// be made in frame order, while a deferred rendering only uses the phases kept in its plan.
constexpr double kFrequencyScale = 22050.0;
constexpr int kHistory = 25;

void AddPointAtHz(CEnvelope* curve, double hz, float value)
{
    curve->AddPoint(hz / kFrequencyScale, value);
}

// The mean of the pitch-history entries at lags first .. min(last, run) - 1 (lag 0 the newest), or
// the newest when the range is empty.
float MeanPitchOverLags(const std::array<float, kHistory>& history, int first, int last, int run)
{
    // The newest entry stands last, so lag 0 is index 24. Lags 2 to 6 with a run of 4 end at 4 and
    // average lags 2 and 3, at indices 22 and 21.
    const int end = std::min({last, run, kHistory});
    const int begin = std::max(first, 0);
    if (begin >= end)
        return history.back();
    float sum = 0.0f;
    for (int lag = begin; lag < end; ++lag)
        sum += history[kHistory - 1 - lag];
    return sum / (end - begin);
}

// The sinusoid phase of partial index of a frame, 0 when absent.
float PartialPhase(const CSmsFrame* frame, int index)
{
    const float* phases = frame ? frame->GetPhases() : nullptr;
    return phases && index >= 0 && index < frame->GetSineCount() ? phases[index] : 0.0f;
}

} // namespace

// Rebuilds the curve from scratch: a plateau near the fundamental, a dip around its fourth
// harmonic, and a return to 0 higher up. At f0 = 300, a and b are both 0.5, which gives 0.5 up to
// 450 Hz, -12.5 from 1050 to 1200 Hz, and 0 from 4000 Hz on.
void CSmsSynthesizer::BuildHarmonicLevelCurve(float f0)
{
    CEnvelope& curve = harmonicBreathCurve_;
    curve.Reset();
    // Stays 0 up to 250 Hz and grows by 1 for each further 100 Hz. The limited copy b stops at 350
    // Hz, where the level has reached -15.
    const double a = f0 > 250.0f ? (f0 - 250.0) * 0.01 : 0.0;
    const double b = std::min(a, 1.0);
    const float level = static_cast<float>(-10.0 - 5.0 * b);
    AddPointAtHz(&curve, 0.0, static_cast<float>(1.0 - b));
    AddPointAtHz(&curve, 1.5 * f0, static_cast<float>(1.0 - b));
    // The dip begins at the fourth harmonic for low pitches and slides down to the second by 450
    // Hz, where a reaches its cap of 2.
    AddPointAtHz(&curve, f0 * (4.0 - std::min(a, 2.0)), level);
    AddPointAtHz(&curve, std::max(4.0 * f0, 800.0), level);
    AddPointAtHz(&curve, 3000.0 + 2000.0 * a, 0.0f);
    AddPointAtHz(&curve, kFrequencyScale, 0.0f);
}

// Rebuilds a rising curve whose second and third points follow the pitch, while the others stay
// fixed. At f0 = 200 it passes -50 at 200 Hz, -35 at 800 Hz and -10 at 2000 Hz.
void CSmsSynthesizer::BuildBreathinessLevelCurve(float f0)
{
    CEnvelope& curve = breathinessLevelCurve_;
    curve.Reset();
    AddPointAtHz(&curve, 0.0, -90.0f);
    AddPointAtHz(&curve, f0, -50.0f);
    AddPointAtHz(&curve, 4.0 * f0, -35.0f);
    AddPointAtHz(&curve, 2000.0, -10.0f);
    AddPointAtHz(&curve, kFrequencyScale, 0.0f);
}

void CSmsSynthesizer::AddChoirHarmonic(int harmonic, CSmsFrame* output, float factor)
{
    AddChoirHarmonics(&harmonic, 1, output, factor);
}

// Plans into the member choirWork_, so calls through this overload share one scratch area and must
// not overlap.
void CSmsSynthesizer::AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output, float factor)
{
    AddChoirHarmonics(harmonics, count, output, factor, &choirWork_);
}

// The caller supplies the work area, whose defer flag then decides whether rendering happens
// within this call. The envelopes come from the voice effects, one for each of the 25 lags.
void CSmsSynthesizer::AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output, float factor,
                                        VoiceRenderChoirWork* work)
{
    if (!voiceEffects_ || !work)
        return;
    std::array<CEnvelope*, kHistory> byLag;
    for (int lag = 0; lag < kHistory; ++lag)
        byLag[lag] = &voiceEffects_->ChoirEnvelopeAtLag(lag);
    AddChoirHarmonicsIn(harmonics, count, output, byLag.data(), factor, *work);
}

// The unnamed arguments have no influence on the result; only the harmonic, the output, the
// envelopes and the last factor are passed on.
void CSmsSynthesizer::AddChoirHarmonic(int harmonic, float, float, float, CSmsFrame* output,
                                       CEnvelope* const* envelopeHistory, float, float factor)
{
    AddChoirHarmonics(&harmonic, 1, output, envelopeHistory, factor);
}

namespace {


// The inputs of one choir voice's moved regions: its target pitch terms, the template's
// fundamental, the spectrum's bins, the region's half width and the last bins a region may use.
struct ChoirRegionInputs {
    float pitchFactor, meanPitch, factor, fundamental;
    int n, halfWidth, busSize, top;
};

// std::round(x) for the bin arithmetic (the sign of a zero aside): the whole part and its fraction
// are exact, so the halves round away from zero as std::round does, without a library call.
__attribute__((always_inline)) inline double RoundHalfAway(double x)
{
    // For 2.5 the whole part is 2 and the fraction adds 1, giving 3; -2.5 gives -3, and 2.3 stays
    // at 2.
    const double whole = std::trunc(x);
    const double away = static_cast<double>(static_cast<int>(std::fabs(x - whole) >= 0.5)); // no branch
    return whole + std::copysign(away, x);
}

// For harmonics[0 .. count - 1]: the target frequency E, the shift M (bins) and the centre bin (not
// rounded) of the moved region.
__attribute__((always_inline)) inline void PlanChoirFrequenciesLoop(const ChoirRegionInputs& in, const int* harmonics,
                                                                    int count, double* eOut, double* mOut,
                                                                    double* centreOut)
{
    const ChoirRegionInputs p = in;
    for (int h = 0; h < count; ++h) {
        const int k = harmonics[h] + 1;
        const double E = p.pitchFactor * k * p.meanPitch * p.factor;
        const double F = k * p.fundamental;
        eOut[h] = E;
        // The shift is source minus target, so bin b of the output reads the template at b + M.
        // With n = 1025, F = 220 and E = 440, M is about -10.2 and the centre about 20.4.
        mOut[h] = (p.n - 1) * (F - E) / kFrequencyScale;
        centreOut[h] = (p.n - 1) * E / kFrequencyScale;
    }
}

// The bins from .. to - 1 of the moved regions h = first .. count - 1 (empty when from >= to).
__attribute__((always_inline)) inline void PlanChoirBinsLoop(const ChoirRegionInputs& p, int first, int count,
                                                             const double* mIn, const double* centreIn, int* fromOut,
                                                             int* toOut)
{
    for (int h = first; h < count; ++h) {
        const double M = mIn[h];
        // Continuing that example with a half width of 5, the centre is 20 and the region runs
        // from 15 up to but not including 25. All bounds are held within the bus and the output
        // spectrum.
        const int centre = TruncToBin(RoundHalfAway(centreIn[h]));
        const int lo = std::max(centre - p.halfWidth, 0);
        const int hi = std::min(std::min(centre + p.halfWidth, p.n - 1), p.busSize);
        // Bins whose source position falls outside the template or the output are left out.
        fromOut[h] = std::max(lo, TruncToBin(std::ceil(-M)));
        // The added 1 turns the last bin whose source still lies at or below top into an exclusive
        // end.
        toOut[h] = std::min(hi, TruncToBin(std::floor(p.top - M)) + 1);
    }
}

__attribute__((always_inline)) inline void PlanChoirRegionsLoop(const ChoirRegionInputs& in, const int* harmonics,
                                                                int count, double* eOut, double* mOut,
                                                                double* centreOut, int* fromOut, int* toOut)
{
    PlanChoirFrequenciesLoop(in, harmonics, count, eOut, mOut, centreOut);
    PlanChoirBinsLoop(in, 0, count, mOut, centreOut, fromOut, toOut);
}

#if defined(__x86_64__)
// TruncToBin of four values.
LUMEROS_WIDE_VECTORS inline __m128i TruncToBins(__m256d x)
{
    // Holding the values to 2^28 either way keeps the conversion in the range of int, outside
    // which the instruction returns its single error value.
    const __m256d limit = _mm256_set1_pd(1 << 28);
    const __m256d held = _mm256_min_pd(_mm256_max_pd(x, _mm256_sub_pd(_mm256_setzero_pd(), limit)), limit);
    const __m256d number = _mm256_cmp_pd(x, x, _CMP_ORD_Q);
    return _mm256_cvttpd_epi32(_mm256_and_pd(held, number)); // NaN gives 0
}

// Works out the bins four harmonics at a time. The steps must give the same ranges as
// PlanChoirBinsLoop, which also finishes the remainder, so a change to one has to be made in the
// other.
LUMEROS_WIDE_VECTORS void PlanChoirRegionsWide(const ChoirRegionInputs& in, const int* __restrict harmonics, int count,
                                               double* __restrict eOut, double* __restrict mOut,
                                               double* __restrict centreOut, int* __restrict fromOut,
                                               int* __restrict toOut)
{
    PlanChoirFrequenciesLoop(in, harmonics, count, eOut, mOut, centreOut);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d top = _mm256_set1_pd(in.top);
    const __m128i halfWidth = _mm_set1_epi32(in.halfWidth);
    // The two upper limits do not depend on the harmonic and are joined into one before the loop.
    const __m128i lastBin = _mm_set1_epi32(std::min(in.n - 1, in.busSize));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(1);
    int h = 0;
    for (; h + 4 <= count; h += 4) {
        const __m256d M = _mm256_loadu_pd(mOut + h);
        const __m256d c = _mm256_loadu_pd(centreOut + h);
        // RoundHalfAway: the whole part, and a whole step away from zero for a fraction of a half or more.
        const __m256d whole = _mm256_round_pd(c, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // Clearing the sign bit gives the absolute fraction.
        const __m256d fraction = _mm256_andnot_pd(sign, _mm256_sub_pd(c, whole));
        const __m256d away = _mm256_and_pd(_mm256_cmp_pd(fraction, half, _CMP_GE_OQ), one);
        // The sign of c is put onto the step of 1 or 0, which takes the place of copysign in the
        // scalar version.
        const __m256d rounded = _mm256_add_pd(whole, _mm256_or_pd(away, _mm256_and_pd(c, sign)));
        const __m128i centre = TruncToBins(rounded);
        const __m128i lo = _mm_max_epi32(_mm_sub_epi32(centre, halfWidth), zero);
        const __m128i hi = _mm_min_epi32(_mm_add_epi32(centre, halfWidth), lastBin);
        // Flipping the sign bit negates M, so this is the ceiling of -M.
        const __m256d low = _mm256_round_pd(_mm256_xor_pd(M, sign), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m256d high = _mm256_round_pd(_mm256_sub_pd(top, M), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fromOut + h), _mm_max_epi32(lo, TruncToBins(low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(toOut + h),
                         _mm_min_epi32(hi, _mm_add_epi32(TruncToBins(high), ones)));
    }
    // Takes up to three harmonics left over: of 10, the wide loop does 0 to 7 and this does 8 and
    // 9.
    PlanChoirBinsLoop(in, h, count, mOut, centreOut, fromOut, toOut);
}
#endif

// centreOut: scratch of count values.
void PlanChoirRegions(const ChoirRegionInputs& in, const int* harmonics, int count, double* eOut, double* mOut,
                      double* centreOut, int* fromOut, int* toOut)
{
#if defined(__x86_64__)
    // Tested at run time, because the wide version uses instructions that a processor without them
    // cannot execute.
    if (HasWideVectors()) {
        PlanChoirRegionsWide(in, harmonics, count, eOut, mOut, centreOut, fromOut, toOut);
        return;
    }
#endif
    PlanChoirRegionsLoop(in, harmonics, count, eOut, mOut, centreOut, fromOut, toOut);
}

// Whether the envelope is the linear list of (0, 0) and (1, 1) alone, which reads float(x) inside the ends.
bool IsIdentityMap(const CEnvelope& map)
{
    // The comparisons are exact on purpose: a true result lets the caller skip the envelope
    // altogether, so a map that is merely close to the identity must not pass.
    const CEnvelope::Point* p = map.GetPoints();
    return map.GetPointCount() == 2 && map.GetInterpolationKind() == CEnvelope::kLinear && !map.GetFloorGuard() &&
           !map.IsUniformlySpaced() && p[0].x == 0.0 && p[0].y == 0.0f && p[1].x == 1.0 && p[1].y == 1.0f;
}

// x[i] = WrapPhasePositive(x[i]) for count values.
__attribute__((always_inline)) inline void WrapPhasesLoop(double* x, int count)
{
    for (int i = 0; i < count; ++i) {
        const double v = x[i];
        // Both candidates are computed and one is selected, which leaves no branch in the loop.
        // For -7 the whole turn is taken off to give about -0.717, and one turn more gives about
        // 5.566.
        const double w = v - kTwoPi * std::trunc(v / kTwoPi);
        const double up = w + kTwoPi;
        x[i] = v < 0.0 ? up : (v >= kTwoPi ? w : v);
    }
}

// The same loop body is inlined here, so that it is compiled under this function's own instruction
// set and the arithmetic is written only once.
LUMEROS_WIDE_VECTORS void WrapPhasesWide(double* x, int count)
{
    WrapPhasesLoop(x, count);
}

void WrapPhases(double* x, int count)
{
    if (HasWideVectors())
        WrapPhasesWide(x, count);
    else
        WrapPhasesLoop(x, count);
}

#if defined(__x86_64__)
// AddLineValues four x at a time; a four with an x outside (0, 1) is read one by one.
LUMEROS_WIDE_VECTORS void AddLineValuesWide(const EvenSegmentLines& lines, const double* x, double* sum, int count)
{
    const double* start = lines.start.data();
    const double* value = lines.value.data();
    const double* slope = lines.slope.data();
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d perWidth = _mm256_set1_pd(lines.perWidth);
    const __m128i last = _mm_set1_epi32(lines.lastSegment);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d xi = _mm256_loadu_pd(x + i);
        // The ordered comparisons are false for NaN, so such a value also sends its four to the
        // one-by-one reading.
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(xi, zero, _CMP_GT_OQ), _mm256_cmp_pd(xi, one, _CMP_LT_OQ));
        if (_mm256_movemask_pd(inside) != 0xF) {
            for (int k = i; k < i + 4; ++k)
                sum[k] += lines.At(x[k]);
            continue;
        }
        // With 10 segments per unit, 0.37 falls in segment 3. The minimum guards against a product
        // that rounds up to the segment count for an x just below 1.
        const __m128i segment = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(xi, perWidth)), last);
        const __m256d from = _mm256_mask_i32gather_pd(zero, start, segment, all, 8);
        const __m256d rise = _mm256_mask_i32gather_pd(zero, slope, segment, all, 8);
        const __m256d base = _mm256_mask_i32gather_pd(zero, value, segment, all, 8);
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(xi, from), rise), base);
        // Each value is rounded to float before it joins the double sum.
        _mm256_storeu_pd(sum + i, _mm256_add_pd(_mm256_loadu_pd(sum + i), _mm256_cvtps_pd(_mm256_cvtpd_ps(v))));
    }
    for (; i < count; ++i)
        sum[i] += lines.At(x[i]);
}
#endif

// sum[i] += lines.At(x[i]) for count x.
void AddLineValues(const EvenSegmentLines& lines, const double* x, double* sum, int count)
{
#if defined(__x86_64__)
    if (HasWideVectors()) {
        AddLineValuesWide(lines, x, sum, count);
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        sum[i] += lines.At(x[i]);
}

} // namespace

// Picks the template and the frame for voice v. Odd voices take the second template if it has a
// region. The frame runs through first to last - 1 as frames are synthesised, from a start that
// differs by voice: with frames 10 to 60 and nothing synthesised yet, voice 0 starts at 10 + 85 %
// 50 = 45 and voice 1 at 10 + 108 % 50 = 18. Within one output frame the answer stays the same,
// and index is only written when a template is returned.
const ChoirTemplate* CSmsSynthesizer::ChoirTemplateOf(int v, int* index) const
{
    const ChoirTemplate* choirTemplate = &presets_.choir[0];
    if (v % 2 == 1 && presets_.choir[1].sms.region)
        choirTemplate = &presets_.choir[1];
    const CSmsRegion* region = choirTemplate->sms.region;
    const int first = choirTemplate->firstFrame;
    const int last = choirTemplate->lastFrame;
    // A missing or short template (or its envelope) leaves this voice out.
    if (!region || !choirTemplate->shape || last <= first || region->GetFrameCount() <= last)
        return nullptr;
    *index = first + static_cast<int>((std::abs((v + 5) * (v + 17)) + static_cast<long long>(framesSynthesized_)) %
                                      (last - first));
    return choirTemplate;
}

// Keeps one slot per voice, valid for one output frame, region and index. The slot also owns the
// scratch frames and phase steps that plans point into, so it must not be refilled while a plan
// still needs them.
CSmsSynthesizer::ChoirFrameSlot& CSmsSynthesizer::ReadChoirFrame(int v, const ChoirTemplate& choirTemplate, int index)
{
    // The voice's template frame (and the loop's last on a restart) is read once per output frame.
    ChoirFrameSlot& slot = choirFrames_[static_cast<size_t>(v)];
    const CSmsRegion* region = choirTemplate.sms.region;
    if (slot.stamp != framesSynthesized_ || slot.region != region || slot.index != index) {
        slot.stamp = framesSynthesized_;
        slot.region = region;
        slot.index = index;
        slot.frame = region->GetFrameContent(index, &slot.scratch);
        // The loop's last frame is only needed at the restart, to carry the phases over the seam;
        // at other indices it is null.
        slot.lastFrame =
            index == choirTemplate.firstFrame ? region->GetFrameContent(choirTemplate.lastFrame, &slot.lastScratch)
                                              : nullptr;
        const float* phases = slot.frame ? slot.frame->GetResidualPhases() : nullptr;
        const int bins = phases ? slot.frame->GetResidualSize() : 0;
        // At least one element is kept so that data() has storage behind it. A frame without
        // phases gets no steps, and its voice is later left out of the plan.
        slot.phaseSteps.resize(static_cast<size_t>(std::max(bins, 1)));
        if (bins > 0)
            PhaseStepsOf(phases, bins, slot.phaseSteps.data());
    }
    return slot;
}

// Fills the slots of all sounding voices ahead of time. Calls that follow within the same output
// frame then find a matching stamp and read nothing again.
void CSmsSynthesizer::ReadChoirFrames()
{
    if (!voiceEffects_ || !choir_)
        return;
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        int index = 0;
        const ChoirTemplate* choirTemplate = voiceEffects_->choirVoices[v].gain > 0.0f ? ChoirTemplateOf(v, &index) : nullptr;
        if (choirTemplate)
            ReadChoirFrame(v, *choirTemplate, index);
    }
}

void CSmsSynthesizer::AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output,
                                        CEnvelope* const* envelopeHistory, float factor)
{
    AddChoirHarmonicsIn(harmonics, count, output, envelopeHistory, factor, choirWork_);
}

// Plans the voices for the given harmonics and, unless deferred, renders them. It does nothing
// without voice effects, choir, output, envelopes or enough phase tables, and in those cases the
// phases do not move on either.
void CSmsSynthesizer::AddChoirHarmonicsIn(const int* harmonics, int count, CSmsFrame* output,
                                          CEnvelope* const* envelopeHistory, float factor, VoiceRenderChoirWork& work)
{
    if (!voiceEffects_ || !choir_ || !output || !envelopeHistory || !harmonics || count <= 0)
        return;
    VoiceEffectState& state = *voiceEffects_;
    if (state.choirPhaseTables.size() < kChoirVoiceCount)
        return;
    const int n = output->GetResidualSize();
    if (n < 2)
        return;

    // The template shapes at every harmonic, read once.
    for (int t = 0; t < 2; ++t) {
        const ChoirTemplate& choirTemplate = presets_.choir[t];
        VoiceEffectState::ShapeAtHarmonics& kept = state.choirShapes[static_cast<size_t>(t)];
        // The kept levels belong to one shape at one fundamental; a change of either reads them
        // anew for all partials.
        if (!choirTemplate.shape ||
            (kept.shape == choirTemplate.shape.get() && kept.fundamental == choirTemplate.fundamental))
            continue;
        std::vector<double> x(kVoiceEffectPartials);
        for (int harmonic = 0; harmonic < kVoiceEffectPartials; ++harmonic)
            x[static_cast<size_t>(harmonic)] = (harmonic + 1) * choirTemplate.fundamental / kFrequencyScale;
        kept.levels.resize(kVoiceEffectPartials);
        choirTemplate.shape->GetValues(x.data(), kept.levels.data(), kVoiceEffectPartials);
        kept.shape = choirTemplate.shape.get();
        kept.fundamental = choirTemplate.fundamental;
    }

    // The parts of each voice that every harmonic shares: template, buses, template frame, pitch.
    std::array<VoiceRenderChoirWork::VoicePlan, kChoirVoiceCount>& plans = work.plans;
    // All plans are emptied first, so a voice that drops out through one of the tests below stays
    // inactive in the later loops.
    plans.fill({});
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const ChoirVoice& voice = state.choirVoices[v];
        VoiceRenderChoirWork::VoicePlan& plan = plans[static_cast<size_t>(v)];
        if (!(voice.gain > 0.0f))
            continue;
        int index = 0;
        const ChoirTemplate* choirTemplate = ChoirTemplateOf(v, &index);
        if (!choirTemplate)
            continue;
        plan.bus = &state.main;
        plan.rightBus = &state.right;
        // Bus 0 is the main mix, and bus b from 1 on is entry b - 1 of the delay ring. A number
        // beyond the ring silences the voice.
        if (voice.bus >= 1) {
            if (voice.bus > static_cast<int>(state.delayRing.size()))
                continue;
            plan.bus = &state.delayRing[voice.bus - 1];
            plan.rightBus = &state.rightDelayRing[voice.bus - 1];
        }
        plan.meanPitch =
            MeanPitchOverLags(state.pitchHistoryA, voice.pitchLags[0], voice.pitchLags[1], state.voicedRun);
        plan.index = index;
        const ChoirFrameSlot& slot = ReadChoirFrame(v, *choirTemplate, index);
        plan.frame = slot.frame;
        plan.lastFrame = slot.lastFrame;
        // This points into the voice's slot, so a deferred plan must be rendered before the slot
        // is read again for another frame.
        plan.phaseSteps = slot.phaseSteps.data();
        if (!plan.frame || !plan.frame->GetResidualMagnitudes() || !plan.frame->GetResidualPhases())
            continue;
        plan.choirTemplate = choirTemplate;
        plan.shapeIndex = choirTemplate == &presets_.choir[0] ? 0 : 1;
        // Set last, once the template, the buses and the spectra are known to exist; the later
        // loops test only this flag.
        plan.active = true;
    }

    // Each voice's moved region at every harmonic, and the levels of those not empty, each envelope
    // read in one sweep over the harmonics.
    const size_t total = static_cast<size_t>(count) * kChoirVoiceCount;
    // These tables hold one row of count entries per voice, so with 20 harmonics voice 2 has
    // harmonic entry 3 at index 43. The arrays sized by count alone hold one voice at a time and
    // are overwritten by the next.
    work.regions.resize(total);
    work.levels.resize(total);
    work.readX.resize(total);
    work.readY.resize(total);
    work.mapped.resize(total);
    work.sums.resize(total);
    work.used.resize(total);
    work.e.resize(static_cast<size_t>(count));
    work.m.resize(static_cast<size_t>(count));
    work.centre.resize(static_cast<size_t>(count));
    work.from.resize(static_cast<size_t>(count));
    work.to.resize(static_cast<size_t>(count));
    work.phaseNow.resize(total);
    // Each choir voice's phase of every harmonic moves on by the frame's turn of the shift E - F; on a
    // loop restart it continues from the loop's last frame. work.phaseNow keeps the phase each
    // harmonic renders with (a harmonic named twice moves twice, in turn).
    bool ascending = true;
    for (int h = 0; h < count; ++h)
        ascending = ascending && harmonics[h] >= 0 && harmonics[h] < kVoiceEffectPartials &&
                    (h == 0 || harmonics[h] > harmonics[h - 1]);
    auto advancePhases = [&](int v, const VoiceRenderChoirWork::VoicePlan& plan) {
        std::vector<double>& table = state.choirPhaseTables[v];
        const VoiceRenderChoirWork::Region* regions = &work.regions[static_cast<size_t>(v) * count];
        double* now = &work.phaseNow[static_cast<size_t>(v) * count];
        const float fundamental = plan.choirTemplate->fundamental;
        // The template already turns at F, so only the rest of the way to E is added. For E = 440,
        // F = 220 and a period of 0.01 this is 2.2 turns, or about 13.8 radians.
        auto step = [&](int h) {
            const int k = harmonics[h] + 1;
            const double F = k * fundamental;
            return (regions[h].E - F) * framePeriod_ * kTwoPi;
        };
        // On a loop restart the phase continues from the loop's last frame.
        const bool restart = plan.index == plan.choirTemplate->firstFrame;
        // P is the phase the last frame's partial would reach one frame later, and Q the one the
        // first frame really has. Adding their difference to the voice's phase hides the jump in
        // the template at the loop's seam.
        auto restarted = [&](int harmonic, double phase) {
            const double F = (harmonic + 1) * fundamental;
            const double Q = PartialPhase(plan.frame, harmonic);
            double P = PartialPhase(plan.lastFrame, harmonic) + kTwoPi * F * framePeriod_;
            P = Q + PhaseDifference(WrapPhasePositive(P), WrapPhasePositive(Q));
            return WrapPhasePositive(P - Q + phase);
        };
        if (ascending) {
            for (int h = 0; h < count; ++h)
                now[h] = table[static_cast<size_t>(harmonics[h])] + step(h);
            WrapPhases(now, count);
            for (int h = 0; h < count; ++h) {
                if (restart)
                    now[h] = restarted(harmonics[h], now[h]);
                table[static_cast<size_t>(harmonics[h])] = now[h];
            }
            return;
        }
        // Each phase is written back before the next is read, so repeated harmonics add up.
        // Invalid ones leave their entry in now unset, and rendering skips the same ones.
        for (int h = 0; h < count; ++h) {
            const int harmonic = harmonics[h];
            if (harmonic < 0 || harmonic >= kVoiceEffectPartials)
                continue;
            double& phase = table[static_cast<size_t>(harmonic)];
            phase = WrapPhasePositive(phase + step(h));
            if (restart)
                phase = restarted(harmonic, phase);
            now[h] = phase;
        }
    };
    std::array<int, kChoirVoiceCount>& usedCounts = work.usedCounts;
    usedCounts.fill(0);
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const VoiceRenderChoirWork::VoicePlan& plan = plans[static_cast<size_t>(v)];
        if (!plan.active)
            continue;
        const ChoirVoice& voice = state.choirVoices[v];
        const int size = plan.frame->GetResidualSize();
        // The last bin present in both the template frame and the output.
        const int top = std::min(n, size) - 1;
        // Half the template's fundamental in bins, so a region spans about one harmonic spacing.
        // At n = 1025 and 220 Hz it is 5.1, rounded to 5.
        const int halfWidth =
            TruncToBin(std::round((n - 1) * plan.choirTemplate->fundamental / (2.0 * kFrequencyScale)));
        VoiceRenderChoirWork::Region* regions = &work.regions[static_cast<size_t>(v) * count];
        const ChoirRegionInputs inputs{voice.pitchFactor,
                                       plan.meanPitch,
                                       factor,
                                       plan.choirTemplate->fundamental,
                                       n,
                                       halfWidth,
                                       static_cast<int>(plan.bus->real.size()),
                                       top};
        PlanChoirRegions(inputs, harmonics, count, work.e.data(), work.m.data(), work.centre.data(),
                         work.from.data(), work.to.data());
        int& used = usedCounts[static_cast<size_t>(v)];
        int* usedAt = &work.used[static_cast<size_t>(v) * count];
        for (int h = 0; h < count; ++h) {
            VoiceRenderChoirWork::Region& r = regions[h];
            r.E = work.e[static_cast<size_t>(h)];
            r.M = work.m[static_cast<size_t>(h)];
            r.from = work.from[static_cast<size_t>(h)];
            r.to = work.to[static_cast<size_t>(h)];
            if (r.from >= r.to || size < 1)
                continue;
            // Lists the harmonics whose region is not empty without gaps, so envelopes are read
            // only for these; usedAt leads back from the list to the harmonic.
            usedAt[used] = h;
            work.readX[static_cast<size_t>(used)] = r.E / kFrequencyScale;
            ++used;
        }
        if (used == 0)
            continue;
        // The voice's mapped frequencies, at which the recent envelopes are read.
        double* mapped = &work.mapped[static_cast<size_t>(v) * count];
        // The short way narrows x to float, as the envelope would, and still asks the envelope for
        // an x at or beyond the ends.
        if (IsIdentityMap(voice.frequencyMap)) {
            // GetValue's reading of (0, 0) to (1, 1) inside the ends.
            for (int u = 0; u < used; ++u) {
                const double x = work.readX[static_cast<size_t>(u)];
                mapped[u] = x > 0.0 && x < 1.0 ? static_cast<float>(x) : voice.frequencyMap.GetValue(x);
            }
            continue;
        }
        voice.frequencyMap.GetValues(work.readX.data(), work.readY.data(), used);
        for (int u = 0; u < used; ++u)
            mapped[u] = work.readY[static_cast<size_t>(u)];
    }
    // The phase tables move on now, in the order of the calls; the levels and regions may follow later.
    for (int v = 0; v < kChoirVoiceCount; ++v)
        if (plans[static_cast<size_t>(v)].active)
            advancePhases(v, plans[static_cast<size_t>(v)]);
    // The harmonics and the output are kept as pointers, as are the envelopes in the history. With
    // deferred rendering the caller must keep all of them alive and unchanged until then.
    work.harmonics = harmonics;
    work.count = count;
    work.output = output;
    std::copy_n(envelopeHistory, kHistory, work.history.begin());
    work.pending = true;
    // A deferred plan has to be rendered before the same work area is planned again, since
    // planning overwrites it.
    if (!work.defer)
        RenderPlannedChoir(&work);
}

// Second stage: turns the planned regions into levels and adds them to the buses. It reads no
// phase table, because later plans may already have moved those on.
void CSmsSynthesizer::RenderPlannedChoir(VoiceRenderChoirWork* planned)
{
    if (!planned || !planned->pending || !voiceEffects_)
        return;
    VoiceRenderChoirWork& work = *planned;
    // Cleared at once, so a plan is rendered one time only and a second call returns without
    // effect.
    work.pending = false;
    const VoiceEffectState& state = *voiceEffects_;
    const int* harmonics = work.harmonics;
    const int count = work.count;
    CEnvelope* const* envelopeHistory = work.history.data();
    const std::array<VoiceRenderChoirWork::VoicePlan, kChoirVoiceCount>& plans = work.plans;
    const std::array<int, kChoirVoiceCount>& usedCounts = work.usedCounts;
    CSmsFrame* output = work.output;
    float* outMagnitudes = output->GetResidualMagnitudes();
    float* outPhases = output->GetResidualPhases();
    const bool rightExists = !state.right.real.empty();
    // The recent envelopes at the mapped frequencies, summed lag by lag in each voice (a voice averaging
    // none reads the newest alone). The voices' frequencies stand one after another in an order in which
    // the voices that take in one lag follow each other, so that each envelope is read in one sweep.
    static constexpr std::array<int, kChoirVoiceCount> kLagOrder = {0, 5, 1, 4, 2, 3};
    std::array<int, kChoirVoiceCount> firstLag{}, endLag{}, offset{};
    int gathered = 0;
    for (const int v : kLagOrder) {
        const ChoirVoice& voice = state.choirVoices[v];
        const size_t at = static_cast<size_t>(v);
        endLag[at] = std::min({voice.envelopeLags[1], kHistory, state.voicedRun});
        firstLag[at] = voice.envelopeLags[0];
        // An empty range falls back to the newest envelope. Lags 3 to 8 with a voiced run of 2 end
        // at 2, before the first, and so become lag 0 alone.
        if (firstLag[at] >= endLag[at]) {
            firstLag[at] = 0;
            endLag[at] = 1;
        }
        // The voices are packed one behind the other in kLagOrder: if voice 0 uses 4 harmonics and
        // voice 5 uses 3, they start at 0 and 4, and voice 1 starts at 7.
        offset[at] = gathered;
        std::copy_n(&work.mapped[at * count], usedCounts[at], &work.readX[static_cast<size_t>(gathered)]);
        gathered += usedCounts[at];
    }
    std::fill_n(work.sums.begin(), gathered, 0.0);
    // The history's envelopes are read through their lines where the synthesiser's history holds them.
    std::array<const EvenSegmentLines*, kHistory> lines{};
    bool allLines = true;
    for (int lag = 0; lag < kHistory; ++lag) {
        if (!envelopeHistory[lag])
            continue;
        const EvenSegmentLines& own = state.ChoirLinesAtLag(lag);
        // The prepared lines count only if they were made from this very envelope; a caller's own
        // history leaves them null here.
        lines[static_cast<size_t>(lag)] = own.envelope == envelopeHistory[lag] ? &own : nullptr;
        for (int v = 0; v < kChoirVoiceCount; ++v) {
            const size_t at = static_cast<size_t>(v);
            // A single lag that some voice needs but that has no lines sends all voices to the
            // direct reading below. Lags that no sounding voice takes in do not matter.
            allLines = allLines && (lines[static_cast<size_t>(lag)] || lag < firstLag[at] || lag >= endLag[at] ||
                                    usedCounts[at] == 0);
        }
    }
    for (int v = 0; allLines && v < kChoirVoiceCount; ++v) {
        const size_t at = static_cast<size_t>(v);
        for (int lag = firstLag[at]; lag < endLag[at] && usedCounts[at] > 0; ++lag)
            if (lines[static_cast<size_t>(lag)])
                AddLineValues(*lines[static_cast<size_t>(lag)], &work.readX[static_cast<size_t>(offset[at])],
                              &work.sums[static_cast<size_t>(offset[at])], usedCounts[at]);
    }
    // The direct way, lag by lag, when not all the lines are at hand.
    for (int lag = 0; !allLines && lag < kHistory; ++lag) {
        if (!envelopeHistory[lag])
            continue;
        // The run of voices (in kLagOrder) that take this lag in, when they follow each other.
        int runStart = -1, runEnd = -1;
        bool together = true;
        for (int k = 0; k < kChoirVoiceCount; ++k) {
            const size_t at = static_cast<size_t>(kLagOrder[static_cast<size_t>(k)]);
            if (lag < firstLag[at] || lag >= endLag[at] || usedCounts[at] == 0)
                continue;
            // A gap in the order breaks the run. Positions 0 and 1 give one run ending at 2;
            // positions 0 and 2 do not follow each other, and the voices are read singly.
            together = together && (runStart < 0 || runEnd == k);
            runStart = runStart < 0 ? k : runStart;
            runEnd = k + 1;
        }
        if (runStart < 0)
            continue;
        const CEnvelope& history = *envelopeHistory[lag];
        if (together) {
            // As the used voices are contiguous in readX, one read from the first one's offset to
            // the offset after the last one covers them all.
            const size_t from =
                static_cast<size_t>(offset[static_cast<size_t>(kLagOrder[static_cast<size_t>(runStart)])]);
            const size_t to =
                runEnd < kChoirVoiceCount
                    ? static_cast<size_t>(offset[static_cast<size_t>(kLagOrder[static_cast<size_t>(runEnd)])])
                    : static_cast<size_t>(gathered);
            history.AddValues(&work.readX[from], &work.sums[from], static_cast<int>(to - from));
            continue;
        }
        for (int v = 0; v < kChoirVoiceCount; ++v)
            if (lag >= firstLag[static_cast<size_t>(v)] && lag < endLag[static_cast<size_t>(v)])
                history.AddValues(&work.readX[static_cast<size_t>(offset[static_cast<size_t>(v)])],
                                  &work.sums[static_cast<size_t>(offset[static_cast<size_t>(v)])],
                                  usedCounts[static_cast<size_t>(v)]);
    }
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const ChoirVoice& voice = state.choirVoices[v];
        const int used = usedCounts[static_cast<size_t>(v)];
        double* sums = &work.sums[static_cast<size_t>(offset[static_cast<size_t>(v)])];
        const int* usedAt = &work.used[static_cast<size_t>(v) * count];
        // Taken from the untrimmed range, so it is zero or negative exactly when the newest
        // envelope was read alone and its value needs no division.
        const int averaged = std::min({voice.envelopeLags[1], kHistory, state.voicedRun}) - voice.envelopeLags[0];
        double* level = &work.levels[static_cast<size_t>(v) * count];
        for (int u = 0; averaged > 0 && u < used; ++u)
            sums[u] /= averaged;
        // The packed values go back to their harmonics' places. Harmonics with an empty region
        // keep old values, which the loop below does not read.
        for (int u = 0; u < used; ++u)
            level[usedAt[u]] = sums[u];
    }
    // The template shapes at the template's own harmonics.
    for (int t = 0; t < 2; ++t) {
        const ChoirTemplate& choirTemplate = presets_.choir[t];
        std::vector<float>& shape = work.shapeLevels[t];
        shape.resize(static_cast<size_t>(count));
        if (!choirTemplate.shape)
            continue;
        const VoiceEffectState::ShapeAtHarmonics& kept = state.choirShapes[static_cast<size_t>(t)];
        // The kept levels are used only while shape and fundamental still match; otherwise, and
        // for harmonics outside the table, the shape is read directly.
        const bool read = kept.shape == choirTemplate.shape.get() && kept.fundamental == choirTemplate.fundamental;
        for (int h = 0; h < count; ++h) {
            const int harmonic = harmonics[h];
            if (read && harmonic >= 0 && harmonic < kVoiceEffectPartials) {
                shape[static_cast<size_t>(h)] = kept.levels[static_cast<size_t>(harmonic)];
                continue;
            }
            const double F = (harmonic + 1) * choirTemplate.fundamental;
            shape[static_cast<size_t>(h)] = choirTemplate.shape->GetValue(F / kFrequencyScale);
        }
    }

    // Floating-point sums depend on their order, so exchanging the two loops could change the last
    // digits in the buses.
    for (int h = 0; h < count; ++h) {
        const int harmonic = harmonics[h];
        if (harmonic < 0 || harmonic >= kVoiceEffectPartials)
            continue;
        for (int v = 0; v < kChoirVoiceCount; ++v) {
            const VoiceRenderChoirWork::VoicePlan& plan = plans[static_cast<size_t>(v)];
            if (!plan.active)
                continue;
            const ChoirVoice& voice = state.choirVoices[v];
            const size_t at = static_cast<size_t>(v) * count + static_cast<size_t>(h);
            const VoiceRenderChoirWork::Region& r = work.regions[at];
            const CSmsFrame* frame = plan.frame;

            // Taken from the plan and not from the phase table, which also gives a repeated
            // harmonic its own phase each time.
            const double phase = work.phaseNow[at];
            // A voice whose moved region is empty needs no level.
            const int size = frame->GetResidualSize();
            const int from = r.from;
            const int to = r.to;
            const double M = r.M;
            if (from >= to || size < 1)
                continue;

            // Level correction: the recent envelopes at the mapped frequency against the template's shape.
            const double correction =
                work.levels[at] - work.shapeLevels[plan.shapeIndex][static_cast<size_t>(h)] + 3.0;

            // The moved bins raised by the correction and turned by the voice's phase, added into the
            // voice's buses; the left pass also leaves them in the output frame.
            RegionSource source(frame->GetResidualMagnitudes(), frame->GetResidualPhases(),
                                frame->GetResidualMagnitudes(), size, M, static_cast<float>(correction), phase,
                                /*splineAtZeroShift=*/true);
            // The steps were worked out once when the slot was read, and all harmonics of this
            // voice share them.
            source.UsePhaseSteps(plan.phaseSteps);
            SpectrumPair* bus = plan.bus;
            SpectrumPair* rightBus = plan.rightBus;
            const bool left = voice.leftPan > 0.0;
            // The region was limited by the left bus when it was planned, so only the right bus
            // has to be checked for length here.
            const bool right = rightExists && voice.rightPan > 0.0 && to <= static_cast<int>(rightBus->real.size());
            const float leftScale = static_cast<float>(voice.gain * voice.leftPan);
            const float rightScale = static_cast<float>(voice.gain * voice.rightPan);
            float* leftReal = bus->real.data();
            float* leftImag = bus->imaginary.data();
            float* rightReal = right ? rightBus->real.data() : nullptr;
            float* rightImag = right ? rightBus->imaginary.data() : nullptr;
            // When recording, the pointers are redirected from the buses to reserved terms, while
            // the additions below stay the same. Both reservations come before either pointer is
            // taken, as a reservation may move the storage.
            if (work.record && (left || right)) {
                // Into terms of the same bins, which the buses take in later in the voices' order.
                const size_t leftAt = left ? work.Reserve(leftReal, leftImag, from, to) : 0;
                const size_t rightAt = right ? work.Reserve(rightReal, rightImag, from, to) : 0;
                if (left) {
                    // The real terms come first and the imaginary ones to - from places later,
                    // which is 10 for a region from 15 to 25.
                    leftReal = work.Terms(leftAt, from);
                    leftImag = leftReal + (to - from);
                }
                if (right) {
                    rightReal = work.Terms(rightAt, from);
                    rightImag = rightReal + (to - from);
                }
            }
            // One call serves both sides. A voice heard only on the right takes the other branch,
            // which passes no output arrays and so leaves the output frame as it is.
            if (left) {
                source.AddTo(from, to, leftScale, leftReal, leftImag, rightScale, rightReal, rightImag, outMagnitudes,
                             outPhases);
            } else if (right) {
                source.AddTo(from, to, rightScale, rightReal, rightImag, 0.0f, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
}
