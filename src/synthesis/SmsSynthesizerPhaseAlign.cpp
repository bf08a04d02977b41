// Phase alignment (harmonics placed on a running grid of pitch-period starts), the frame-batch
// synthesis that aligns several frames into one hop, and the spectral-band move of the peak-region
// transposition.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Interpolation.h"
#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr float kNoLevel = -3.4028235e38f;

// The frame's pitch in Hz when above 0, else 0. Read from the value: rebuilding the frequencies from
// the pitch (the transformer's denormalisation) spends the pitch bit but leaves the value.
float PitchValue(const CSmsFrame& frame)
{
    const float pitch = frame.GetPitch();
    return pitch > 0.0f ? pitch : 0.0f;
}

// The fixed phase rules at the frame's time: a left band below the change frequency and a right band
// from it up, each with its switch, base phase and (right) deviation factor on the reference curve.
struct PhaseRules {
    bool left = false;
    bool right = false;
    double changeFrequency = 0.0;
    double leftPhase = 0.0;
    double rightPhase = 0.0;
    double deviation = 0.0;
    const CEnvelope* reference = nullptr; // phase over x = frequency / 22050; null: 0

    PhaseRules(const CSynthesisParams& set, double time, const CEnvelope* curve) : reference(curve)
    {
        using namespace SynthesisParam;
        left = set.GetValue(PhaseAlignLeft, time) != 0.0;
        right = set.GetValue(PhaseAlignRight, time) != 0.0;
        changeFrequency = set.GetValue(PhaseAlignFrequencyPhaseChange, time);
        leftPhase = set.GetValue(PhaseAlignLeftPhase, time);
        rightPhase = set.GetValue(PhaseAlignRightPhase, time);
        deviation = set.GetValue(PhaseAlignRightDeviationFactor, time);
    }
    double Reference(double frequency) const { return reference ? reference->GetValue(frequency / 22050.0) : 0.0; }
    // The phase of a harmonic at frequency h by the band it lies in (switches not consulted).
    double BandPhase(double h) const
    {
        return h < changeFrequency ? leftPhase + Reference(h) : Reference(h) * deviation + rightPhase;
    }
    // Whether a switched-on band places the harmonic at h.
    bool Places(double h) const { return (h < changeFrequency && left) || (h >= changeFrequency && right); }
};

// Every positive frequency becomes the harmonic (i + 1) f0.
void MakeHarmonic(CSmsFrame* frame, float f0)
{
    float* f = frame->GetFrequencies();
    for (int i = 0; f && i < frame->GetSineCount(); ++i)
        if (f[i] > 0.0f)
            f[i] = static_cast<float>(i + 1) * f0;
}

// The running phase of harmonic i continues from the running frame: its last phase advanced by the
// mean of its last and the current frequency over one hop. The running frame keeps the new phase.
double ContinueRunningPhase(CSmsFrame* running, int i, float frequency, double hopDuration)
{
    double phase = 0.0;
    double last = frequency;
    if (running && i < running->GetSineCount() && running->GetPhases()) {
        phase = running->GetPhases()[i];
        if (running->GetFrequencies() && running->GetFrequencies()[i] > 0.0f)
            last = running->GetFrequencies()[i];
    }
    phase = WrapPhasePositive(phase + (last + frequency) * 0.5 * hopDuration * kTwoPi);
    if (running && i < running->GetSineCount() && running->GetPhases())
        running->GetPhases()[i] = static_cast<float>(phase);
    return phase;
}

// Advances every phase by f r 2 pi: the time since the grid point (first sinusoid only when asked).
void AdvancePhases(CSmsFrame* frame, double r, int count)
{
    if (frame->GetPhases() && frame->GetFrequencies())
        ::AdvancePhases(frame->GetPhases(), frame->GetFrequencies(), r, count);
}

// New phases for every harmonic h = (i + 1) f0, r seconds after the grid point: a switched-on band's
// phase, else the envelope's (over x = h / nyquist) when given, else the running phase; each advanced
// by h r 2 pi but the running one.
void PlaceByRules(CSmsFrame* frame, const PhaseRules& rules, const CEnvelope* envelope, float nyquist,
                  CSmsFrame* running, float f0, double r, double hopDuration)
{
    const int count = frame->GetSineCount();
    frame->AllocateSines(count, CSmsFrame::SinePhases, /*zeroFill=*/1);
    float* p = frame->GetPhases();
    const float* f = frame->GetFrequencies();
    for (int i = 0; p && f && i < count; ++i) {
        const double h = static_cast<double>(i + 1) * f0;
        const double advance = h * r * kTwoPi;
        double phase = 0.0;
        if (rules.Places(h))
            phase = rules.BandPhase(h) + advance;
        else if (envelope)
            phase = envelope->GetValue(h / nyquist) + advance;
        else
            phase = ContinueRunningPhase(running, i, f[i], hopDuration);
        p[i] = static_cast<float>(WrapPhasePositive(phase));
    }
}

// Phases of a frame that starts a grid (more than two sinusoids and no phases yet): the source's
// phase envelope when use-analysis has one, else the band phases.
void SetInitialPhases(CSmsFrame* frame, const PhaseRules& rules, const CEnvelope* envelope, float f0, float nyquist)
{
    const int count = frame->GetSineCount();
    if (count <= 2 || frame->GetPhases() || !frame->GetFrequencies())
        return;
    MakeHarmonic(frame, f0);
    frame->AllocateSines(count, CSmsFrame::SinePhases, /*zeroFill=*/1);
    float* p = frame->GetPhases();
    for (int i = 0; p && i < count; ++i) {
        const double h = static_cast<double>(i + 1) * f0;
        p[i] = static_cast<float>(envelope ? envelope->GetValue(h / nyquist) : rules.BandPhase(h));
    }
}

// The phases of an analysis frame over x = frequency / nyquist: pi at 0 and at the fundamental, then
// each further sinusoid's phase at its frequency; read linearly, the right point within pi.
class AnalysisPhaseCurve {
public:
    // Empty for a null frame.
    AnalysisPhaseCurve(const CSmsFrame* frame, float nyquist)
    {
        if (!frame)
            return;
        const float* f = frame->GetFrequencies();
        const float* p = frame->GetPhases();
        const int count = frame->GetSineCount();
        if (!f || !p || count < 1)
            return;
        points_.emplace_back(0.0, kPi);
        points_.emplace_back(f[0] / nyquist, kPi);
        for (int i = 1; i < count; ++i)
            if (f[i] > 0.0f)
                points_.emplace_back(f[i] / nyquist, p[i]);
        std::stable_sort(points_.begin(), points_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    bool Empty() const { return points_.empty(); }
    double At(double x) const
    {
        if (x <= points_.front().first)
            return points_.front().second;
        for (size_t k = 1; k < points_.size(); ++k) {
            if (x > points_[k].first)
                continue;
            const auto& [x0, y0] = points_[k - 1];
            double y1 = points_[k].second;
            y1 += std::round((y0 - y1) / kTwoPi) * kTwoPi;
            const double span = points_[k].first - x0;
            return span > 0.0 ? y0 + (x - x0) / span * (y1 - y0) : y1;
        }
        return points_.back().second;
    }

private:
    std::vector<std::pair<double, double>> points_;
};

// A frequency in bins, h f + 0.5 truncated, kept inside the int range.
int BinOf(double h, double frequency)
{
    const double v = h * frequency + 0.5;
    if (!(v > INT_MIN / 2.0))
        return INT_MIN / 2;
    if (!(v < INT_MAX / 2.0))
        return INT_MAX / 2;
    return static_cast<int>(v);
}

} // namespace

bool CSmsSynthesizer::StepPeriodGrid(double* start, double* next, double f0, double t, double hopDuration, double* r)
{
    const double period = 1.0 / f0;
    double& s = *start;
    double& n = *next;
    if (s != -1.0 && s < t) {
        const double h = (period + (n - s)) / 2.0; // the mean of the new period and the last one
        n = s + h;
        const double e = t - s;
        double k = std::trunc(e / h);
        if (e - k * h > h - hopDuration / 2.0)
            k += 1.0;
        *r = e - k * h;
        if (k > 0.0) {
            s += k * h;
            n = s + period;
        }
        return true;
    }
    s = t;
    n = t + period;
    *r = 0.0;
    return false;
}

int CSmsSynthesizer::AlignPhases(CSmsFrame* frame, CSmsFrame* running, PhaseAlignState* state, int useAnalysis,
                                 float nyquist)
{
    if (!frame || !state || !params_)
        return 0;
    const float f0 = PitchValue(*frame);
    if (!(f0 > 0.0f)) {
        state->periodStart = state->nextPeriodStart = -1.0;
        return 0;
    }
    const CSynthesisParams& set = *params_;
    const PhaseRules rules(set, frame->GetTime(), presets_.phaseAlignment.get());
    const double t = static_cast<double>(outputPosition_) / samplingRate_;
    double r = 0.0;
    if (!StepPeriodGrid(&state->periodStart, &state->nextPeriodStart, f0, t, framePeriod_, &r)) {
        const CEnvelope* envelope = useAnalysis && state->source ? state->source->phaseEnvelope : nullptr;
        SetInitialPhases(frame, rules, envelope, f0, nyquist);
        return 0;
    }
    const int count = frame->GetSineCount();
    if (useAnalysis) {
        if (frame->GetPhases() && frame->GetFrequencies())
            AdvancePhases(frame, r, set.SPPSynthesis ? std::min(count, 1) : count);
        return 0;
    }
    float* f = frame->GetFrequencies();
    if (!f)
        return 0;
    MakeHarmonic(frame, f0);
    PlaceByRules(frame, rules, nullptr, 1.0f, running, f0, r, framePeriod_);
    return 0;
}

bool CSmsSynthesizer::PlaceFromAnalysis(CSmsFrame* frame, const AnalysisSource& source, float nyquist, double r) const
{
    const CSmsTrack* track = source.track;
    const double time = frame->GetTime();
    // The analysis frame at or before a time, with the fraction towards the next one.
    auto frameAt = [track](double t, CSmsFrame* scratch, float* fraction) -> const CSmsFrame* {
        int region = 0;
        if (track->GetRegionIndexAtTime(t, &region) != 0)
            return nullptr;
        const CSmsRegion* rg = track->GetRegion(region);
        int index = 0;
        float x = 0.0f;
        if (!rg || rg->GetFrameIndexAtTime(t - track->GetRegionStart(region), &index, &x) != 0)
            return nullptr;
        if (fraction)
            *fraction = x;
        const CSmsFrame* content = rg->GetFrameContent(index, scratch);
        return content && content->GetPhases() && content->GetFrequencies() ? content : nullptr;
    };
    CSmsFrame scratchA, scratchB;
    float fraction = 0.0f;
    const CSmsFrame* a = frameAt(time, &scratchA, &fraction);
    const CSmsFrame* b = frameAt(time + track->GetFramePeriod(), &scratchB, nullptr);
    if (!a && !b)
        return false;
    const AnalysisPhaseCurve curveA(a, nyquist);
    const AnalysisPhaseCurve curveB(b, nyquist);
    float* p = frame->GetPhases();
    const float* f = frame->GetFrequencies();
    for (int i = 0; i < frame->GetSineCount(); ++i) {
        if (i == 0) {
            p[0] = static_cast<float>(WrapPhasePositive(f[0] * r * kTwoPi + kPi));
            continue;
        }
        const double x = f[i] / nyquist;
        double value = 0.0;
        if (!curveA.Empty() && !curveB.Empty()) {
            const double va = curveA.At(x);
            double vb = curveB.At(x);
            vb += std::round((va - vb) / kTwoPi) * kTwoPi;
            value = va + fraction * (vb - va);
        } else {
            value = curveA.Empty() ? curveB.At(x) : curveA.At(x);
        }
        p[i] = static_cast<float>(WrapPhasePositive(value + f[i] * r * kTwoPi));
    }
    return true;
}

void CSmsSynthesizer::AlignBatchItem(FrameBatchItem* item, const CSynthesisParams& set, bool hadPitch)
{
    CSmsFrame* frame = item->frame;
    const double time = frame->GetTime();
    auto resetGrid = [item] { item->periodStart = item->nextPeriodStart = -1.0; };
    if (set.GetValue(SynthesisParam::PhaseAlign, time) == 0.0) {
        frame->Clear(CSmsFrame::SinePhases, /*keepMemory=*/1);
        resetGrid();
        return;
    }
    const int useAnalysis = static_cast<int>(set.GetValue(SynthesisParam::PhaseAlignUseAnalysis, time));
    if (!useAnalysis)
        frame->Clear(CSmsFrame::SinePhases, /*keepMemory=*/1);
    const float pitch = hadPitch ? PitchValue(*frame) : 0.0f;
    if (!(pitch > 0.0f)) {
        resetGrid();
        return;
    }
    CSmsFrame* running = item->previous;
    const float runningPitch = running ? PitchValue(*running) : 0.0f;
    const float f0 = runningPitch > 0.0f ? (runningPitch + pitch) / 2.0f : pitch;
    const PhaseRules rules(set, time, presets_.phaseAlignment.get());
    const AnalysisSource* source = item->source;
    const CEnvelope* envelope = source ? source->phaseEnvelope : nullptr;
    const double t = static_cast<double>(outputPosition_) / samplingRate_;
    double r = 0.0;
    if (!StepPeriodGrid(&item->periodStart, &item->nextPeriodStart, f0, t, framePeriod_, &r)) {
        SetInitialPhases(frame, rules, useAnalysis ? envelope : nullptr, f0, item->nyquist);
        return;
    }
    const int count = frame->GetSineCount();
    float* f = frame->GetFrequencies();
    if (!f)
        return;
    if (frame->GetPhases()) {
        if (useAnalysis && count >= 3 && source && source->track &&
            PlaceFromAnalysis(frame, *source, item->nyquist, r))
            return;
        if (envelope) {
            float* p = frame->GetPhases();
            for (int i = 0; i < count; ++i) {
                const double h = static_cast<double>(i + 1) * f0;
                p[i] = static_cast<float>(WrapPhasePositive(envelope->GetValue(h / item->nyquist) + h * r * kTwoPi));
            }
            return;
        }
        AdvancePhases(frame, r, count);
        return;
    }
    if (set.GetValue(SynthesisParam::AttSinePerfectHarmonic, time) == 1.0)
        MakeHarmonic(frame, f0);
    PlaceByRules(frame, rules, useAnalysis ? envelope : nullptr, item->nyquist, running, f0, r, framePeriod_);
}

int CSmsSynthesizer::SynthesizeFrameBatch(int count, FrameBatchItem* items)
{
    const int hop = GetHopSize();
    ShiftAccumulator(accumulator_, spectrum_, hop);
    for (int n = 0; items && n < count; ++n) {
        FrameBatchItem& item = items[n];
        CSynthesisParams* set = item.params ? item.params : params_;
        if (!item.frame || !set)
            continue;
        const bool hadPitch = (item.frame->GetFlags() & CSmsFrame::Pitch) != 0;
        transformer_.Apply(item.frame, item.nyquist, item.hybrid, item.params);
        AlignBatchItem(&item, *set, hadPitch);
        const double time = item.frame->GetTime();
        const int comb = static_cast<int>(set->GetValue(SynthesisParam::ResCombFilter, time));
        const float pitch = hadPitch ? PitchValue(*item.frame) : 0.0f;
        const float combFrequency =
            pitch > 0.0f ? static_cast<float>(set->GetValue(SynthesisParam::FreqSine, time)) * pitch : 0.0f;
        const int type = static_cast<int>(set->GetValue(SynthesisParam::Type, 0.0));
        CSmsFrame* frames[1] = {item.frame};
        CSmsFrame* previous[1] = {item.previous};
        AddFramesToSpectrum(type, spectrum_.data(), samplingRate_, TruncateToInt(2.0f * item.nyquist),
                            spectral_.GetWindowLength(), hop, 1, frames, item.previous ? previous : nullptr, comb,
                            combFrequency);
    }
    float* signal = spectrum_.data();
    spectral_.InverseFft(&signal, hop);
    OverlapAddSignal(signal, accumulator_);
    ConvertHop(accumulator_, outputBlock_, hop);
    EmitHop();
    CountHop();
    return 0;
}

int CSmsSynthesizer::MoveSpectralBand(const int* regionEnds, int peak, float fromFreq, float toFreq,
                                      float phaseShift, float levelOffset, const float* magnitudes,
                                      const float* phases, int size, float maxFreq, float* outMagnitudes,
                                      float* outPhases)
{
    if (!regionEnds || peak < 0 || !magnitudes || !phases || !outMagnitudes || !outPhases || size < 2 ||
        !(maxFreq > 0.0f))
        return size - 1;
    const double h = (size - 1) / static_cast<double>(maxFreq);
    const int target = BinOf(h, toFreq);
    if (target < 0)
        return target;
    const int shift = target - BinOf(h, fromFreq);
    const int sourceStart = peak > 0 ? regionEnds[peak - 1] : 0;
    const int first = std::clamp(sourceStart + shift, 0, size - 1);
    const int end = std::clamp(regionEnds[peak] + shift, 0, size - 1);
    if (first >= end)
        return size - 1;
    const double offset = h * (static_cast<double>(fromFreq) - toFreq);
    for (int i = first; i < end; ++i) {
        const double w = i + offset;
        const double m = CubicBSplineInterpolate(magnitudes, size, w) + levelOffset;
        const double phi = InterpolatePhase(phases, size, w, 22050.0, nullptr) + phaseShift;
        if (outMagnitudes[i] <= -200.0f && outPhases[i] == 0.0f) {
            outMagnitudes[i] = static_cast<float>(m);
            outPhases[i] = static_cast<float>(phi);
            continue;
        }
        const double a = DbToAmplitude(outMagnitudes[i]);
        const double b = DbToAmplitude(static_cast<float>(m));
        const double y = a * std::sin(outPhases[i]) + b * std::sin(phi);
        const double x = a * std::cos(outPhases[i]) + b * std::cos(phi);
        const double length = std::sqrt(x * x + y * y);
        outMagnitudes[i] = length > 0.0 ? static_cast<float>(20.0 * std::log10(length / 32768.0)) : kNoLevel;
        outPhases[i] = static_cast<float>(std::atan2(y, x));
    }
    return end;
}
