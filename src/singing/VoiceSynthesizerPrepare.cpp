// Output frame preparation: pitch-factor smoothing, phase alignment to an estimated fundamental phase,
// the glottal pulse train, the phase envelope with its jump and boundary corrections, and the residual
// rebuilt bin by bin from the pulses under the spectral envelope plus the frame's own residual kept away
// from the harmonics.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "singing/BinTrig.h"
#include "singing/VoiceSynthesizer.h"

namespace {

constexpr double kNyquist = 22050.0;
// Marks a bin or partial with no level at all. Adding an offset of some dB to it in double is lost
// in rounding, so the sum still tests as no level further down.
constexpr float kNoLevel = -3.4028235e38f;
// dB to the exponent of e of an amplitude ratio: ln(10) / 20.
constexpr double kDbToNeper = 0.11512925464970229;
// 20 log10(32768): the level of a full-scale amplitude.
constexpr double kFullScaleDb = 90.30899869919436;

// x moved by whole turns into [centre - pi, centre + pi].
double MoveNear(double x, double centre)
{
    // Takes one pass per turn, so it suits values a few turns away at most. With centre 3.0, x =
    // -3.0 lies below -0.14 and comes back as 3.28.
    while (x > centre + kPi)
        x -= kTwoPi;
    while (x < centre - kPi)
        x += kTwoPi;
    return x;
}

// Anchors of the jitter table: index and dB; linear between them, three decimals.
struct JitterAnchor {
    int index;
    double value;
};
// The indices must rise and start after the eight head values, because MakeJitterTable divides by
// the distance to the previous anchor. The last index must be kJitterEntries - 1, or the tail of
// the table stays 0.
constexpr JitterAnchor kJitterAnchors[] = {
    {8, -1.842},   {20, 6.377},   {34, 11.205},  {52, -3.118},  {68, -20.405},  {84, -9.660},  {100, 4.079},
    {118, 9.514},  {140, 18.061}, {162, 7.940},  {181, -6.233}, {205, -14.870}, {228, -2.114}, {250, 8.806},
    {273, 2.391},  {296, -9.417}, {318, -4.602}, {341, 5.288},  {365, 12.733},  {389, 1.507},  {410, -11.981},
    {433, -6.145}, {455, 3.962},  {478, 9.118},  {500, -2.507}, {526, -6.760},
};

// Copies the eight head values, then fills each gap up to and including the next anchor. Index 11
// lies 3/12 of the way from -1.842 (index 8) to 6.377 (index 20): -1.842 + 8.219 * 0.25 = 0.21275,
// stored as 0.213.
std::array<double, CVoiceSynthesizer::kJitterEntries> MakeJitterTable()
{
    std::array<double, CVoiceSynthesizer::kJitterEntries> table{};
    const double head[] = {-1.294, -4.041, -5.857, -7.676, -9.084, -7.271, -5.459, -3.649};
    std::copy(std::begin(head), std::end(head), table.begin());
    int previous = 7;
    double from = head[7];
    for (const JitterAnchor& anchor : kJitterAnchors) {
        for (int i = previous + 1; i <= anchor.index; ++i) {
            const double v = from + (anchor.value - from) * (i - previous) / (anchor.index - previous);
            table[static_cast<size_t>(i)] = std::round(v * 1000.0) / 1000.0;
        }
        previous = anchor.index;
        from = anchor.value;
    }
    return table;
}

// The phase and magnitude envelopes of a frame are both set up here, so they share the cubic
// interpolation. The phases stored are unwrapped sums over many harmonics and go well beyond one
// turn.
void ConfigurePhaseLike(CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                        20000.0f, 0.0f, 1, 0, 0);
}

// The envelope's points of the sinusoids above 0 Hz at (f / 22050, magnitude + offset i), framed by
// the end points 3 and 5 dB below the first and last.
void FillMagnitudeEnvelope(CEnvelope* envelope, const CSmsFrame* frame, const float* offsets, int offsetCount)
{
    const float* frequencies = frame->GetFrequencies();
    const float* magnitudes = frame->GetMagnitudes();
    // A frame without sinusoid arrays leaves the envelope without added points, which callers must
    // allow for.
    if (!frequencies || !magnitudes)
        return;
    bool first = true;
    float y1 = 0.0f, yN = 0.0f;
    for (int i = 0; i < frame->GetSineCount(); ++i) {
        if (!(frequencies[i] > 0.0f))
            continue;
        // The offsets may be fewer than the sinusoids; those past the end count as 0 dB.
        const float y = magnitudes[i] + (offsets && i < offsetCount ? offsets[i] : 0.0f);
        const double x = frequencies[i] / kNyquist;
        // Only points strictly inside 0..1 are added, so none collides with the end points. A
        // partial at or above 22050 Hz still counts as the last one for the closing level.
        if (x > 0.0 && x < 1.0)
            envelope->AddPoint(x, y);
        if (first)
            y1 = y;
        first = false;
        yN = y;
    }
    if (first)
        return;
    envelope->AddPoint(0.0, y1 - 3.0f);
    envelope->AddPoint(1.0, yN - 5.0f);
}

} // namespace

// Blends in dB with the silence floor standing in for a missing side: from no level to -60 dB at
// weight 0.25 gives -200 + 140 * 0.25 = -165 dB. The floor keeps the huge negative marker out of
// the arithmetic.
double CVoiceSynthesizer::MorphLevel(double from, double to, double weight)
{
    constexpr double kSilence = -200.0;
    // Compared with -1e30 rather than the exact marker, so a marker that has been through offsets
    // or interpolation still counts as no level.
    if (from < -1e30 && to < -1e30)
        return kNoLevel;
    from = std::max(from, kSilence);
    to = std::max(to, kSilence);
    return from + (to - from) * weight;
}

// Averages partial level minus model level over the partials that count. If two partials lie 6 and
// 10 dB above the model the result is 8, and adding it to the model's curve puts the curve at the
// partials' mean level.
double CVoiceSynthesizer::EpRLevelOffset(const CSmsFrame& frame, const float* corrections, float modelNyquist)
{
    const float* frequencies = frame.GetFrequencies();
    const float* magnitudes = frame.GetMagnitudes();
    if (!frequencies || !magnitudes || !frame.HasResonances(0))
        return 0.0;
    // The corrections array has kHarmonics entries, so partials beyond that are not read.
    const int n = std::min(frame.GetSineCount(), kHarmonics);
    // Frequencies held as multiples of the pitch are made absolute.
    const double scale = n > 0 && frequencies[0] > 0.0f && frequencies[0] < 20.0f ? frame.GetPitch() : 1.0;
    EpRModelSweep sweep(frame, 0, modelNyquist);
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double f = frequencies[i] * scale;
        // Partials at 0 Hz, from 5 kHz up, or with a magnitude at or above kNoPeak take no part in
        // the sum or the count.
        if (!(f > 0.0) || f >= 5000.0 || magnitudes[i] >= CSmsFrame::kNoPeak)
            continue;
        sum += magnitudes[i] + (corrections ? corrections[i] : 0.0f) - sweep.LevelAt(static_cast<float>(f), nullptr);
        ++count;
    }
    return count ? sum / count : 0.0;
}

// The table is built on the first call and shared by all engines afterwards.
const std::array<double, CVoiceSynthesizer::kJitterEntries>& CVoiceSynthesizer::JitterTable()
{
    static const std::array<double, kJitterEntries> table = MakeJitterTable();
    return table;
}

// Searches for the phase of the first harmonic at which the harmonics line up best, records it,
// and then returns a value moved only part of the way from basePhase. Besides the result it
// changes phaseHistory_ and may set phaseLock_, so it should run once per frame. It reads
// frameCounter_ and pitchHistory_, which must already describe the current frame.
float CVoiceSynthesizer::EstimateFundamentalPhase(float basePhase, float f0, CSmsFrame* frame)
{
    const float* phases = frame->GetPhases();
    const float* frequencies = frame->GetFrequencies();
    const int count = frame->GetSineCount();
    // Uses the harmonics up to about 2000 Hz: 20 of them at 100 Hz, 9 at 220 Hz, but from 8 to 50
    // where the frame has that many. The 1e-6 floor keeps the quotient at 2e9, which still fits an
    // int when f0 is 0.
    int n = std::clamp(static_cast<int>(2000.0f / std::max(f0, 1e-6f) + 0.5f), 8, 50);
    n = std::min(n, count);
    // This start value stands when no candidate can be judged, so the later steps then see no
    // change.
    float e = basePhase;
    int k = -1;
    if (phases && frequencies)
        for (int i = 0; i < n; ++i)
            if (frequencies[i] > 0.0f) {
                k = i;
                break;
            }
    if (k >= 0 && f0 > 0.0f) {
        const double phi0 = phases[0];
        double best = 100000.0;
        // Tries 80 phases, 4.5 degrees apart, over one full turn from -pi.
        for (int c = 0; c < 80; ++c) {
            const float theta = static_cast<float>(c * 0.07853981633974483 - kPi);
            const double moved = MoveNear(theta, phi0);
            // The time shift that brings the first harmonic to the candidate phase. Harmonic i
            // then turns i + 1 times as far: 0.2 rad on the first is 0.6 rad on the third.
            const double tau = (moved - phi0) / (kTwoPi * f0);
            const auto shifted = [&](int i) { return WrapPhasePositive(phases[i] + kTwoPi * (i + 1) * f0 * tau); };
            double previous = shifted(k);
            double error = 0.0;
            int steps = 0;
            // The error is the mean phase change between neighbouring harmonics, taken the short
            // way round; the smoothest candidate wins. Harmonics without a frequency are skipped
            // and their neighbours compared directly.
            for (int i = k + 1; i < n; ++i) {
                if (!(frequencies[i] > 0.0f))
                    continue;
                const double psi = shifted(i);
                error += std::fabs(MoveNear(psi, previous) - previous);
                ++steps;
                previous = psi;
            }
            // A single step would be too little evidence, so at least three usable harmonics are
            // needed for a candidate to count.
            if (steps >= 2 && error / steps < best) {
                best = error / steps;
                e = theta;
            }
        }
    }
    // The oldest estimate drops out and the raw one goes in, before any smoothing, so the lock
    // test below judges the estimates themselves. An entry is added on each call, also when the
    // search found nothing.
    std::rotate(phaseHistory_.begin(), phaseHistory_.begin() + 1, phaseHistory_.end());
    phaseHistory_.back() = e;

    // Looks back from the second newest entry, leaving out the newest one. A single entry that is
    // not above 0 makes the answer false.
    const auto pitchesBefore = [&](int count) {
        for (int i = 0; i < count; ++i)
            if (!(pitchHistory_[static_cast<size_t>(kPitchHistory - 2 - i)] > 0.0f))
                return false;
        return true;
    };
    // The lock is set when the last ten estimates agree, and only after ten voiced frames before
    // this one. Nothing in this method clears it.
    if (!phaseLock_ && frameCounter_ > 10 && pitchesBefore(10)) {
        double bestMean = 10000.0, bestMax = 0.0;
        // Phases near +pi and -pi are neighbours, so a plain mean fails: 3.1 and -3.1 average to
        // 0. Six cut points are tried, values below the cut gaining a turn; with the cut at 0 the
        // pair becomes 3.1 and 3.18, whose mean is about pi. The cut with the least spread is
        // kept.
        for (int r = 0; r < 6; ++r) {
            const double reference = r * 1.0471975511965976 - kPi;
            double mu = 0.0;
            for (int i = kPhaseHistory - 10; i < kPhaseHistory; ++i) {
                const double v = phaseHistory_[static_cast<size_t>(i)];
                mu += v < reference ? v + kTwoPi : v;
            }
            mu *= 0.1;
            if (mu >= kPi)
                mu -= kTwoPi;
            double sum = 0.0, most = 0.0;
            for (int i = kPhaseHistory - 10; i < kPhaseHistory; ++i) {
                const double deviation = std::fabs(MoveNear(phaseHistory_[static_cast<size_t>(i)], mu) - mu);
                sum += deviation;
                most = std::max(most, deviation);
            }
            if (0.1 * sum < bestMean) {
                bestMean = 0.1 * sum;
                bestMax = most;
            }
        }
        // Both limits are in radians: the ten estimates must be close on average, and no single
        // one may stray far.
        if (bestMean <= 0.2 && bestMax < 0.35)
            phaseLock_ = 1;
    }

    const float* magnitudes = frame->GetMagnitudes();
    if (magnitudes && frequencies && count > 0) {
        // When the first partial is more than 20 dB above each of the next ones, up to the tenth
        // and up to 1600 Hz, the search result is set aside and basePhase is returned unchanged. A
        // lone partial does not qualify.
        bool strong = true;
        for (int i = 1; i < std::min(count, 10); ++i) {
            if (frequencies[i] > 1600.0f)
                break;
            if (frequencies[i] > 0.0f && !(magnitudes[0] - magnitudes[i] > 20.0f)) {
                strong = false;
                break;
            }
        }
        if (strong && count > 1)
            return basePhase;
    }
    // The signed difference by the short way round, between -pi and pi.
    const double delta = MoveNear(e, basePhase) - basePhase;
    if (frameCounter_ > 1 && pitchesBefore(2)) {
        const double a = std::fabs(delta);
        // w is the share of basePhase that is kept: 0.5 for differences up to 0.15 pi, 0.95 above
        // 0.4 pi and linear between, so a large jump is followed less than a small one.
        double w = a <= 0.47123889803846897 ? 0.5
                   : a > 1.2566370614359172 ? 0.949999988079071
                                            : 0.5 + (a - 0.47123889803846897) * 0.5729577951308232;
        if (phaseLock_ && w < 0.9599999785423279)
            w = 0.9599999785423279;
        // The step is limited as well. A difference of 0.3 gives 0.5 * 0.3 = 0.15, cut to 0.1;
        // when locked, w is at least 0.96 and the same difference moves the phase by only 0.012.
        const double limit = phaseLock_ ? 0.025 : 0.1;
        const double step = std::clamp((1.0 - w) * delta, -limit, limit);
        return static_cast<float>(basePhase + step);
    }
    // Without voiced frames just before, a locked phase creeps 4% of the way and an unlocked one
    // takes the estimate at once.
    if (phaseLock_)
        return static_cast<float>(basePhase + 0.04000002145767212 * delta);
    return e;
}

// Works in a fixed order: align the phases in time, extend the pulse train, build the phase and
// level envelopes, then fill each residual bin from the pulses and the frame's own residual. Much
// of its state is carried from one call to the next (pulse times, phase corrections, previous
// pitch and factor), so frames must come in time order, one call each. The frame's phases and
// residual are overwritten; boundary may be null.
void CVoiceSynthesizer::PrepareOutputFrame(float pitchFactor, CSmsFrame* frame, CConcatenationBoundary* boundary)
{
    double p = pitchFactor;
    PerformanceState S;
    if (model_)
        model_->GetStateAtTime(currentTime_, &S);
    // The transposition is in semitones, so 12 doubles the factor.
    if (std::fabs(S.postTimbreTransposition) > 1e-8f)
        p *= std::pow(2.0, S.postTimbreTransposition / 12.0);
    // Within a transition between two units, or without the model data in row 0, the spectral
    // shape is taken from the frame's own partials; otherwise from the EpR model.
    const bool useEnvelope = S.fromUnit != S.toUnit || !frame->HasExcitation(0) || !frame->HasResonances(0);
    const double f0raw = std::max(0.0f, frame->GetPitch());
    // Averaged with the previous frame's pitch to soften steps. After a frame without pitch there
    // is nothing to average with and the frame's own value is used.
    const double f0 = previousFundamental_ > 0.0 ? (f0raw + previousFundamental_) / 2.0 : f0raw;
    double pAvg = p > 0.0 ? p : 0.0;
    if (previousPitchFactor_ > 0.0 && previousPitchFactor_ < 100000.0)
        pAvg = (p + previousPitchFactor_) / 2.0;

    float* phases = frame->GetPhases();
    const float* frequencies = frame->GetFrequencies();
    const int n = frame->GetSineCount();
    const int nc = std::min(n, kCorrections);
    double delta = 0.0;
    if (phases && frequencies && n > 0 && f0raw > 0.0) {
        const double phi0 = phases[0];
        double phi = EstimateFundamentalPhase(basePhase_, static_cast<float>(f0), frame);
        // Brought within half a turn of the first partial's phase, so that the time shift below is
        // the shortest one.
        if (phi > phi0 + kPi)
            phi -= kTwoPi;
        else if (phi < phi0 - kPi)
            phi += kTwoPi;
        // Turns the phase difference into seconds: a quarter turn at 200 Hz is 0.25 / 200 = 1.25
        // ms. Each harmonic is then turned in proportion to its number, which moves the waveform
        // in time without changing its shape.
        delta = (phi - phi0) / kTwoPi / f0raw;
        for (int i = 0; i < n; ++i)
            phases[i] = static_cast<float>(WrapPhasePositive(phases[i] + kTwoPi * (i + 1) * f0raw * delta));
    }
    const bool morph = boundary && boundary->active;
    if (morph)
        boundary->resonanceCount = 0;

    // This envelope includes the magnitude corrections, unlike magnitudeEnvelope_ further down,
    // which is built from the bare magnitudes.
    if (useEnvelope) {
        shaping_.Reset();
        FillMagnitudeEnvelope(&shaping_, frame, magnitudeCorrections_.data(), kHarmonics);
    }
    // The templates' shape residuals span 0..the database's Nyquist frequency.
    const float modelNyquist = TemplateNyquist();
    // Exists exactly when useEnvelope is false; the level code below relies on that when it uses
    // the pointer unchecked.
    std::unique_ptr<EpRModelSweep> model;
    if (!useEnvelope)
        model = std::make_unique<EpRModelSweep>(*frame, 0, modelNyquist);
    // The EpR model gives the shape; its level follows the frame's own partials (with their corrections),
    // which hold the recorded level and the dynamics.
    const double modelOffset = model ? EpRLevelOffset(*frame, magnitudeCorrections_.data(), modelNyquist) : 0.0;

    // Pulse train.
    const double t = currentTime_;
    // A quarter of the synthesis window in whole hops: 8 gives 2, 6 gives 1. Pulses are laid out
    // this far ahead of t and used this far on each side of it.
    const int W = static_cast<int>(((params_ ? params_->WindowSize : kPulseWindowSize) + 1e-8) * 0.25);
    double r = t;
    if (pulseCount_ == 0) {
        pulseTimes_[0] = t + delta;
        pulseWeights_[0] = 1.0f;
        pulseCount_ = 1;
    } else {
        r = pulseTimes_[static_cast<size_t>(pulseCount_ - 1)];
    }
    // The output period in seconds, 5 ms for 200 Hz at factor 1. Without pitch the inner floor
    // makes it so long that no further pulse falls due; the outer floor of 0.1 ms keeps the loop
    // below advancing.
    const double T = std::max(1.0 / std::max(pAvg * f0raw, 1e-9), 0.0001);
    r += T;
    // New pulses continue from the last one, not from t, so overlapping frames see the same pulse
    // times and the spacing survives frame edges.
    while (t + W * hop_ > r) {
        // When the arrays are full the oldest pulse gives way, which keeps the times in rising
        // order.
        if (pulseCount_ == kPulseCapacity) {
            std::move(pulseTimes_.begin() + 1, pulseTimes_.end(), pulseTimes_.begin());
            std::move(pulseWeights_.begin() + 1, pulseWeights_.end(), pulseWeights_.begin());
            --pulseCount_;
        }
        pulseTimes_[static_cast<size_t>(pulseCount_)] = r;
        pulseWeights_[static_cast<size_t>(pulseCount_)] = 1.0f;
        ++pulseCount_;
        ++pulseCounter_;
        r += T;
    }
    // True only after five voiced frames in a row before this one; otherwise the jump corrections
    // below are held at 0.
    bool steady = frameCounter_ > 5;
    for (int i = 0; i < 5 && steady; ++i)
        steady = pitchHistory_[static_cast<size_t>(kPitchHistory - 2 - i)] > 0.0f;

    // Phase envelope over the harmonics.
    ConfigurePhaseLike(&phaseEnvelope_);
    std::array<int, kCorrections> pointOf{};
    pointOf.fill(-1);
    if (phases && frequencies) {
        // Unwraps the phases along the harmonics: y is the running sum and d the step, within half
        // a turn, that reaches the next phase. With no correction y equals the harmonic's phase up
        // to whole turns.
        double y = 0.0;
        for (int i = 0; i < nc; ++i) {
            const double f = frequencies[i];
            if (!(f > 0.0))
                continue;
            const double K = WrapPhasePositive(y);
            const double a = MoveNear(phases[i], K);
            const double d = a - K;
            double& c = corrections_[static_cast<size_t>(i)];
            // Corrections make sense only as a continuation, so they start again from 0 at a
            // unit's first frame, in unsteady voicing and above 3500 Hz.
            if (f > 3500.0 || !steady || framesSinceUnitBegin_ == 0) {
                c = 0.0;
            } else {
                const float offset = i < kHarmonics ? phaseOffset2_[static_cast<size_t>(i)] : 0.0f;
                // A step more than 0.8 pi from its offset may have wrapped the other way since the
                // last frame. The correction takes up the difference: if the step goes from 3.0 to
                // -3.0 with offset 0, c becomes 6.0, then 5.9 after the decay, so y advances by
                // 2.9 instead of falling.
                if (secondVoicedRun_ > 1 && std::fabs(d - offset) > 2.5132741228718345)
                    c += previousSteps_[static_cast<size_t>(i)] - d;
                // The correction dies away by 0.1 rad per frame and stops at 0 without changing
                // sign.
                c = c > 0.0 ? std::max(0.0, c - 0.1) : std::min(0.0, c + 0.1);
            }
            // The bare step is stored, without c. If it stays the same in the next frame, the
            // difference is 0 and the jump is not counted twice.
            previousSteps_[static_cast<size_t>(i)] = d;
            y = y + d + c;
            if (f / kNyquist > 0.0 && f / kNyquist < 1.0)
                phaseEnvelope_.AddPoint(f / kNyquist, static_cast<float>(y));
        }
    }
    // Gives the two end points the values of their neighbours, so the curve does not swing toward
    // the default ends below the first and above the last harmonic. With only the ends there are
    // no neighbours to copy.
    const auto endPoints = [](CEnvelope* envelope) {
        const int count = envelope->GetPointCount();
        if (count <= 2)
            return;
        const CEnvelope::Point* points = envelope->GetPoints();
        envelope->SetValueAt(0, points[1].y);
        envelope->SetValueAt(count - 1, points[count - 2].y);
    };
    endPoints(&phaseEnvelope_);
    // Kept on the last frame before the next unit begins, for the comparison on that unit's first
    // frame, and taken before the boundary corrections are added.
    if (framesToNextUnit_ == 1)
        phaseEnvelope_.CopyTo(&savedPhase_);
    // At the first frame of a unit, after a voiced frame, each harmonic gets the shortest offset
    // that leads from the new phase curve back to the saved one. The phase thus carries on across
    // the junction.
    if (framesSinceUnitBegin_ == 0 && previousFundamental_ > 0.0 && frequencies)
        for (int i = 0; i < nc; ++i) {
            const double f = frequencies[i];
            double& j = boundaryCorrections_[static_cast<size_t>(i)];
            if (!(f > 0.0)) {
                j = 0.0;
                continue;
            }
            const double N = phaseEnvelope_.GetValue(f / kNyquist);
            j = MoveNear(savedPhase_.GetValue(f / kNyquist), N) - N;
        }
    if (frequencies) {
        // The points of the sinusoids lie in order after the first end point.
        int point = 1;
        const int count = phaseEnvelope_.GetPointCount();
        for (int i = 0; i < nc; ++i) {
            double& j = boundaryCorrections_[static_cast<size_t>(i)];
            // The offset shrinks before its first use: 1.0 is applied as 0.9, then 0.8, and is
            // gone after ten frames. It decays even for harmonics that are skipped below.
            j = j > 0.0 ? std::max(0.0, j - 0.1) : std::min(0.0, j + 0.1);
            const double x = frequencies[i] / kNyquist;
            // Must skip the same sinusoids as the loop that added the points, or point would fall
            // out of step and corrections would land on the wrong harmonic.
            if (!(frequencies[i] > 0.0f) || !(x < 1.0))
                continue;
            if (point < count - 1 && j != 0.0)
                phaseEnvelope_.SetValueAt(point, static_cast<float>(phaseEnvelope_.GetValueAt(point) + j));
            ++point;
        }
    }

    ConfigurePhaseLike(&magnitudeEnvelope_);
    FillMagnitudeEnvelope(&magnitudeEnvelope_, frame, nullptr, 0);

    // The pulse scale holds for a 2048-point synthesis; the synthesiser's own size scales it.
    const double a0 = T * 45.0891702 * (fftSize_ > 0 ? 2048.0 / fftSize_ : 1.0);
    const auto& jitter = JitterTable();
    // The entry depends on the frame's time, not on a call count, so the same time gives the same
    // jitter. Adding kJitterEntries before the second remainder keeps the index valid for negative
    // times.
    const int jitterIndex =
        ((static_cast<int>(t / hop_ + 0.5) + 100) % kJitterEntries + kJitterEntries) % kJitterEntries;
    // Scaled down to a slight level movement: the table's largest value, 18.061, gives about 0.36
    // dB.
    const double gj = 0.02 * jitter[static_cast<size_t>(jitterIndex)];

    if (!frame->GetFeatures())
        frame->CreateFeatures(1);
    if (SmsFrameFeatures* features = frame->GetFeatures()) {
        features->value[135] = S.dynamics;
        features->value[134] = S.opening;
    }

    // The residual is rebuilt on the synthesiser's own bins (the frame's own residual read at the nearest
    // bin), so that the pulses keep their times and no bin is computed that the synthesis drops.
    const int wanted = fftSize_ >= 4 ? fftSize_ / 2 + 1 : 257;
    // Counts as no residual unless both magnitudes and phases are there. Sizes 0 and 1 leave the
    // new bins at no level.
    const int had = frame->GetResidualMagnitudes() && frame->GetResidualPhases() ? frame->GetResidualSize() : 0;
    if (had != wanted) {
        ownMagnitudes_.assign(static_cast<size_t>(wanted), kNoLevel);
        ownPhases_.assign(static_cast<size_t>(wanted), 0.0f);
        // Read into scratch arrays first, because the frame's own arrays are reallocated below.
        // From 257 to 1025 bins, bin 6 reads source 6 * 256 / 1024 + 0.5 = 2.
        for (int b = 0; had > 1 && b < wanted; ++b) {
            const int source = static_cast<int>(static_cast<double>(b) * (had - 1) / (wanted - 1) + 0.5);
            ownMagnitudes_[static_cast<size_t>(b)] = frame->GetResidualMagnitudes()[source];
            ownPhases_[static_cast<size_t>(b)] = frame->GetResidualPhases()[source];
        }
        frame->AllocateResidual(wanted, CSmsFrame::kResidualBits, 0);
        std::copy(ownMagnitudes_.begin(), ownMagnitudes_.end(), frame->GetResidualMagnitudes());
        std::copy(ownPhases_.begin(), ownPhases_.end(), frame->GetResidualPhases());
    }
    const int m = frame->GetResidualSize();
    float* residualMagnitudes = frame->GetResidualMagnitudes();
    float* residualPhases = frame->GetResidualPhases();
    re_.assign(static_cast<size_t>(m), 0.0f);
    im_.assign(static_cast<size_t>(m), 0.0f);
    // The fundamental of the output, against f0, which is that of the frame before the pitch
    // factor.
    const double J = f0 * p;
    // Weight of the opening curves: 0 when S.opening is 1, where neither warp nor level has an
    // effect.
    const double opening = 1.0 - S.opening;
    std::unique_ptr<EpRModelSweep> morphModel;
    double morphOffset = 0.0;
    if (morph && boundary->resonanceFrame) {
        morphModel = std::make_unique<EpRModelSweep>(*boundary->resonanceFrame, 0, modelNyquist);
        morphOffset = EpRLevelOffset(*boundary->resonanceFrame, nullptr, modelNyquist);
    } else if (morph) {
        morphOffset = boundaryLevelOffset_;
    }
    // A junction frame without partials leaves its shape envelope unfilled: nothing to morph toward.
    const bool morphTarget = morph && (morphModel || boundary->shape2.GetPointCount() > 2);
    const double window = W * hop_;
    // Lowers the frame's own residual when the pitch is raised: a factor of 2 gives 1 / 1.5 =
    // 0.67. Lowering the pitch leaves it alone.
    const double pitchScale = p > 1.0 ? 1.0 / ((p - 1.0) * 0.5 + 1.0) : 1.0;
    const size_t bins = static_cast<size_t>(m);
    // The curves are read again only when the bin count changes, so a change to one of these four
    // envelopes at the same size would not be noticed.
    if (binCurves_.size() != bins) {
        binCurves_.resize(bins);
        binX_.resize(bins);
        binHz_.resize(bins);
        for (int b = 0; b < m; ++b) {
            const double x = static_cast<double>(b) / (m - 1);
            binCurves_[static_cast<size_t>(b)] = {openingWarp_.GetValue(x), openingLevel_.GetValue(x),
                                                  nasalityLevel_.GetValue(x), phonationLevel_.GetValue(x)};
            binX_[static_cast<size_t>(b)] = x;
            binHz_[static_cast<size_t>(b)] = b * kNyquist / (m - 1);
        }
    }
    binWarped_.resize(bins);
    binRead_.resize(bins);
    binRead2_.resize(bins);
    binLevel_.resize(bins);
    binPhase_.resize(bins);
    binMagnitude_.resize(bins);
    for (int b = 0; b < m; ++b) {
        const double x = binX_[static_cast<size_t>(b)];
        const BinCurves& curves = binCurves_[static_cast<size_t>(b)];
        // Moves x part of the way to the opening curve: with S.opening 0.75, x = 0.5 and a curve
        // value of 0.6, the result is 0.525. The later warps each read the result of the one
        // before, so their order matters.
        double xw = x + (curves.openingWarp - x) * opening;
        if (std::fabs(S.genderChange) > 1e-8f)
            xw = genderWarp_.GetValue(xw);
        if (std::fabs(S.genderChange2) > 1e-8f)
            xw = genderWarp2_.GetValue(xw);
        if (S.nasality > 1e-8f)
            xw = nasalityWarp_.GetValue(xw);
        if (S.phonation > 1e-8f)
            xw = phonationWarp_.GetValue(xw);
        binWarped_[static_cast<size_t>(b)] = xw;
    }
    // The envelopes are read for all bins at once: the bins rise, so each read walks on from the last.
    phaseEnvelope_.GetValues(binX_.data(), binPhase_.data(), m);
    magnitudeEnvelope_.GetValues(binWarped_.data(), binMagnitude_.data(), m);
    if (useEnvelope && !morph) {
        shaping_.GetValues(binWarped_.data(), binRead_.data(), m);
        for (size_t b = 0; b < bins; ++b)
            binLevel_[b] = binRead_[b];
    } else if (useEnvelope) {
        // at: the x read on the shaping envelope (fe / 22050); fm: the frequency read on the morph target.
        std::vector<double>& fm = binMorphX_;
        fm.resize(bins);
        // In modes 4, 5 and 6 both sides are read at the same position; in the others each side
        // has its own warp.
        const bool warped = boundary->mode != 4 && boundary->mode != 5 && boundary->mode != 6;
        if (warped) {
            boundary->warp1.GetValues(binWarped_.data(), binRead_.data(), m);
            boundary->warp2.GetValues(binWarped_.data(), binRead2_.data(), m);
        }
        std::vector<double>& at = binShapeX_;
        at.resize(bins);
        for (size_t b = 0; b < bins; ++b) {
            const double xw = binWarped_[b];
            double fe = xw * kNyquist, f = xw * kNyquist;
            if (warped) {
                fe = binRead_[b] * kNyquist;
                f = binRead2_[b] * kNyquist;
            }
            at[b] = fe / kNyquist;
            fm[b] = f;
        }
        shaping_.GetValues(at.data(), binRead_.data(), m);
        // Reuses the position array, so it must come after the shaping envelope has been read with
        // the old contents.
        if (!morphModel) {
            for (size_t b = 0; b < bins; ++b)
                at[b] = fm[b] / kNyquist;
            boundary->shape2.GetValues(at.data(), binRead2_.data(), m);
        }
        for (size_t b = 0; b < bins; ++b) {
            const double A = binRead_[b];
            const double B = morphModel ? morphModel->LevelAt(static_cast<float>(fm[b]), nullptr) + morphOffset
                                        : binRead2_[b];
            binLevel_[b] = morphTarget ? MorphLevel(A, B, boundary->morphWeight) : A;
        }
    } else {
        if (morphTarget)
            boundary->shape2.GetValues(binWarped_.data(), binRead2_.data(), m);
        // The model's curve is first lifted to the level of the frame's partials, so that the
        // blend works on two comparable levels.
        for (size_t b = 0; b < bins; ++b) {
            double L = model->LevelAt(static_cast<float>(binWarped_[b] * kNyquist), nullptr) + modelOffset;
            if (morphTarget)
                L = MorphLevel(L, binRead2_[b] + morphOffset, boundary->morphWeight);
            binLevel_[b] = L;
        }
    }
    // The pulses' sum at each bin: each pulse turns by a fixed angle from bin to bin, its term carried by
    // one complex rotation; each bin's sum takes the pulses in order.
    pulseSumRe_.assign(bins, 0.0);
    pulseSumIm_.assign(bins, 0.0);
    {
        std::array<double, kPulseCapacity> turnRe{}, turnIm{};
        int active = 0;
        // Pulses on either side of t count, within the window reach; the rest stay stored but add
        // nothing to this frame.
        for (int k = 0; k < pulseCount_; ++k) {
            const double dt = pulseTimes_[static_cast<size_t>(k)] - t;
            if (std::fabs(dt) > window)
                continue;
            // The angle a pulse's term turns per bin, from its distance to t. With 1025 bins, 5 ms
            // is 2 pi * 21.53 Hz * 0.005 s = 0.68 rad.
            const std::complex<double> turn = std::polar(1.0, -kTwoPi * kNyquist / (m - 1) * dt);
            turnRe[static_cast<size_t>(active)] = turn.real();
            turnIm[static_cast<size_t>(active)] = turn.imag();
            ++active;
        }
        double* sumRe = pulseSumRe_.data();
        double* sumIm = pulseSumIm_.data();
        // Two pulses ride in the lanes of a vector, three such pairs side by side; bins go in blocks whose
        // terms are kept and then added to the bins' sums pulse by pulse in order.
        typedef double Pair __attribute__((vector_size(16)));
        constexpr int kBlock = 128, kPairs = 3;
        Pair blockRe[kPairs][kBlock], blockIm[kPairs][kBlock];
        for (int k0 = 0; k0 < active; k0 += 2 * kPairs) {
            const int pulses = std::min(2 * kPairs, active - k0);
            // Rounded up: five pulses take three pairs, the last with an idle lane. An idle lane
            // keeps the factor 1 set above and is left out of the sums below.
            const int pairs = (pulses + 1) / 2;
            Pair termRe[kPairs], termIm[kPairs], cRe[kPairs], cIm[kPairs];
            for (int g = 0; g < kPairs; ++g) {
                termRe[g] = Pair{1.0, 1.0};
                termIm[g] = Pair{0.0, 0.0};
                cRe[g] = Pair{1.0, 1.0};
                cIm[g] = Pair{0.0, 0.0};
                for (int lane = 0; lane < 2; ++lane)
                    if (2 * g + lane < pulses) {
                        cRe[g][lane] = turnRe[static_cast<size_t>(k0 + 2 * g + lane)];
                        cIm[g][lane] = turnIm[static_cast<size_t>(k0 + 2 * g + lane)];
                    }
            }
            const auto rotate = [&](auto count, int n) {
                // The pair count comes in as a type, so the inner loop has a length known at
                // compile time.
                constexpr int G = decltype(count)::value;
                for (int i = 0; i < n; ++i)
                    for (int g = 0; g < G; ++g) {
                        blockRe[g][i] = termRe[g];
                        blockIm[g][i] = termIm[g];
                        // The old real part is needed for the imaginary one after termRe has been
                        // replaced.
                        const Pair a = termRe[g];
                        termRe[g] = a * cRe[g] - termIm[g] * cIm[g];
                        termIm[g] = a * cIm[g] + termIm[g] * cRe[g];
                    }
            };
            // The rotating terms carry over from block to block, so the blocks must run upward
            // without a restart. 1025 bins make eight full blocks and one of a single bin.
            for (int b0 = 0; b0 < m; b0 += kBlock) {
                const int n = std::min(kBlock, m - b0);
                if (pairs == 1)
                    rotate(std::integral_constant<int, 1>(), n);
                else if (pairs == 2)
                    rotate(std::integral_constant<int, 2>(), n);
                else
                    rotate(std::integral_constant<int, 3>(), n);
                double* re = sumRe + b0;
                double* im = sumIm + b0;
                for (int g = 0; g < pairs; ++g) {
                    const Pair* bRe = blockRe[g];
                    const Pair* bIm = blockIm[g];
                    if (2 * g + 1 < pulses)
                        for (int i = 0; i < n; ++i) {
                            re[i] = (re[i] + bRe[i][0]) + bRe[i][1];
                            im[i] = (im[i] + bIm[i][0]) + bIm[i][1];
                        }
                    else
                        for (int i = 0; i < n; ++i) {
                            re[i] += bRe[i][0];
                            im[i] += bIm[i][0];
                        }
                }
            }
        }
    }
    // The sines and cosines of the phase envelope and of the own residual's phases, for all bins at once.
    for (std::vector<double>* v : {&binSine_, &binCosine_, &ownSine_, &ownCosine_})
        v->resize(bins);
    singing::SinCosArray(binPhase_.data(), binSine_.data(), binCosine_.data(), m);
    // Must be read here: residualPhases is overwritten with the result at the end.
    singing::SinCosArray(residualPhases, ownSine_.data(), ownCosine_.data(), m);
    for (int b = 0; b < m; ++b) {
        const double fq = binX_[static_cast<size_t>(b)] * kNyquist;
        const BinCurves& curves = binCurves_[static_cast<size_t>(b)];
        double L = binLevel_[static_cast<size_t>(b)];
        // The voice-quality levels shape every voiced frame, also those the EpR model shapes.
        if (S.nasality > 1e-8f)
            L += curves.nasalityLevel;
        if (S.phonation > 1e-8f)
            L += curves.phonationLevel;
        const double level = L + gj + curves.openingLevel * opening;
        // From dB to linear: 0 dB is 32768 and -20 dB is 3276.8. No level gives exactly 0, which
        // skips the pulses for this bin.
        const double Ah = level <= kNoLevel ? 0.0 : 32768.0 * std::exp(level * kDbToNeper);
        // Fades the spectrum out under the output fundamental, for pulses and own residual alike.
        // At 200 Hz it is 0 below 100 Hz, 0.5 at 130 Hz and 1 from 160 Hz up.
        const double rho = fq < 0.5 * J ? 0.0 : fq < 0.8 * J ? (fq - 0.5 * J) / (0.3 * J) : 1.0;
        double re = 0.0, im = 0.0;
        if (rho > 0.0 && Ah > 0.0) {
            const double sumRe = pulseSumRe_[static_cast<size_t>(b)], sumIm = pulseSumIm_[static_cast<size_t>(b)];
            const double sine = binSine_[static_cast<size_t>(b)], cosine = binCosine_[static_cast<size_t>(b)];
            const double amplitude = Ah * a0 * rho;
            // Turns the pulse sum by the phase envelope, as a complex product written out.
            re += amplitude * (cosine * sumRe - sine * sumIm);
            im += amplitude * (cosine * sumIm + sine * sumRe);
        }
        const double own = residualMagnitudes[b];
        // Near a harmonic below 8000 Hz the own residual is faded out (dropped within 3 bins).
        double near = 1.0;
        if (fq < 8000.0 && f0 > 0.0) {
            const double hz = binHz_[static_cast<size_t>(b)];
            // Uses the frame's own pitch, not the shifted one. The nearest harmonic number may be
            // 0, so bins close to 0 Hz are faded too.
            const double h = static_cast<int>(hz / f0 + 0.5);
            // The distance in bins. At 200 Hz with 1025 bins the harmonics lie 9.3 bins apart, so
            // even midway the distance is 4.6 and the weight only about 0.27.
            const double D = std::fabs(hz - h * f0) * (m - 1) / kNyquist;
            if (D < 3.0)
                near = 0.0;
            else if (D < 9.0)
                near = (D - 3.0) * 0.16666666666666666;
        }
        double g = 0.0;
        if (near > 0.0 && rho > 0.0 && own > kNoLevel) {
            const double gdB = binMagnitude_[static_cast<size_t>(b)] - Ah + own;
            // Below -400 dB a bin adds nothing a 16-bit output can hold.
            g = gdB <= -400.0 ? 0.0 : 32768.0 * std::exp(gdB * kDbToNeper);
            g *= pitchScale;
            if (near < 1.0)
                g *= near;
        }
        g *= rho;
        if (g > 0.0) {
            const double sine = ownSine_[static_cast<size_t>(b)], cosine = ownCosine_[static_cast<size_t>(b)];
            re += g * cosine;
            im += g * sine;
        }
        re_[static_cast<size_t>(b)] = static_cast<float>(re);
        im_[static_cast<size_t>(b)] = static_cast<float>(im);
    }
    // Clears what is left from a frame with more harmonics, so that old corrections do not return
    // when the count grows again.
    for (size_t i = static_cast<size_t>(nc); i < static_cast<size_t>(kCorrections); ++i)
        corrections_[i] = boundaryCorrections_[i] = 0.0;
    // Float parts squared in double neither overflow nor underflow: no hypot needed.
    singing::PowerLevels(re_.data(), im_.data(), kFullScaleDb, kNoLevel, residualMagnitudes, m);
    singing::PhaseAngles(im_.data(), re_.data(), residualPhases, m);
    // The morph is used up by this call; the boundary must be made active again for the next frame
    // that needs it.
    if (morph)
        boundary->active = 0;
    // Stored last, as the averages above need the values of the frame before. The raw pitch is
    // kept, not the averaged one, so the smoothing spans two frames and does not build up.
    previousPitchFactor_ = p;
    previousFundamental_ = frame->GetPitch();
}
