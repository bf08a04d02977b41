/*
 * Renders SMS frames as a pulse train in a ring buffer and passes the finished samples on to an
 * analyser. For each frame, RenderFrame clears the ring ahead, places pulses and noise up to the
 * frame's time, then releases the samples that lie a kernel's reach behind it. Frame times must
 * not decrease, because the clear and release spans are both measured from the previous frame's
 * position. The pulse time and frequency carry over between frames, so the period can glide and a
 * pulse may fall beyond the frame that scheduled it.
 */
#include "synthesis/PulseTrainSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ParamKeywords.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"

namespace {

// Voiced frames all get this same pulse height, so the train carries their pitch but not their
// loudness.
constexpr float kVoicedAmplitude = 20000.0f;

// The id of an analysis keyword (-1 when missing).
int AnalysisId(const char* keyword)
{
    for (int id = 0; id < kAnalysisKeywordCount; ++id)
        if (DecodeParamKeyword(AnalysisKeywords[id]) == keyword)
            return id;
    return -1;
}

void SetAnalysis(CSmsAnalysisParams* params, const char* keyword, float value)
{
    params->SetParameter(static_cast<unsigned>(AnalysisId(keyword)), value,
                         static_cast<float>(CEnvelope::kWholeEnvelope));
}

} // namespace

CPulseTrainSynthesizer::CPulseTrainSynthesizer(CSynthesisParams* params) : params_(params)
{
    kernel_.SetInterpolate(1);
    // Without a set the rate stays 0, the ring stays empty and no analyser exists, so RenderFrame
    // returns early and TakeAnalysedFrame gives null.
    if (!params)
        return;
    SetAnalysis(&analysisParams_, "AttributeFlags", 2);
    SetAnalysis(&analysisParams_, "SineModel", 0);
    SetAnalysis(&analysisParams_, "LowestPitch", 2000);
    SetAnalysis(&analysisParams_, "DefaultPitch", 2000);
    SetAnalysis(&analysisParams_, "HighestPitch", 2000);
    SetAnalysis(&analysisParams_, "PitchDetection", 0);
    SetAnalysis(&analysisParams_, "ResModel", 4);
    SetAnalysis(&analysisParams_, "FrameRate", params->SamplingRate / static_cast<float>(params->FrameSize));
    SetAnalysis(&analysisParams_, "ResWindowSize", params->WindowSize);
    SetAnalysis(&analysisParams_, "ResWindowType", params->WindowType);
    SetAnalysis(&analysisParams_, "ResSubstractOffset", 1);
    SetAnalysis(&analysisParams_, "MelAnalysis", 0);
    rate_ = static_cast<int>(params->SamplingRate);
    // The order matters: the analyser is made from the finished parameters and rate, and
    // BuildKernelTable then needs its hop to size the ring.
    analyzer_ = MakePulseAnalyzer(rate_, &analysisParams_);
    BuildKernelTable(6, 40, 100);
}

CPulseTrainSynthesizer::~CPulseTrainSynthesizer() = default;

int CPulseTrainSynthesizer::BuildKernelTable(int windowType, int zeroCrossings, int pointsPerCrossing)
{
    const int result = kernel_.Build(windowType, zeroCrossings, pointsPerCrossing);
    // A failed build leaves the ring and the positions as they were.
    if (result != 0)
        return result;
    const int crossings = kernel_.GetZeroCrossings();
    halfWidth_ = rate_ > 0 ? static_cast<double>(crossings) / rate_ : 0.0;
    const int hop = analyzer_ ? analyzer_->GetHopSize() : 0;
    // The ring must hold a kernel's reach plus two hops. With 40 crossings and a hop of 256 that
    // is 40 + 512 + 1 = 553 samples, more than the minimum of 400.
    const int length = std::max(10 * crossings, crossings + 2 * hop + 1);
    ring_.assign(length, 0.0f);
    ringDuration_ = rate_ > 0 ? static_cast<double>(length) / rate_ : 0.0;
    flushPosition_ = 0;
    lastFrameTime_ = 0.0;
    return 0;
}

void CPulseTrainSynthesizer::ClearRingSpan(float* ring, int length, long long start, long long count)
{
    if (count <= 0 || !ring || length <= 0)
        return;
    count = std::min<long long>(count, length - 1);
    // A span over the ring's end is cleared in two parts: with length 10, start 8 and count 5,
    // first indices 8 to 9, then 0 to 2.
    int index = WrapRingIndex(start, length);
    while (count > 0) {
        const int n = static_cast<int>(std::min<long long>(count, length - index));
        std::memset(ring + index, 0, sizeof(float) * n);
        count -= n;
        index = 0;
    }
}

double CPulseTrainSynthesizer::RingPosition(double time) const
{
    const double position = time * rate_;
    const int length = GetRingLength();
    // Negative positions pass through unwrapped, and AddPulse refuses them with 7.
    return length > 0 && position >= length ? std::fmod(position, static_cast<double>(length)) : position;
}

int CPulseTrainSynthesizer::AddPulse(float* ring, int length, double x, float amplitude) const
{
    if (!ring || length <= 0 || !kernel_.IsBuilt())
        return 3;
    if (x < 0.0)
        return 7;
    if (x >= length)
        x = std::fmod(x, static_cast<double>(length));
    const int crossings = kernel_.GetZeroCrossings();
    const long long centre = std::llround(x);
    for (long long j = centre - crossings; j <= centre + crossings; ++j) {
        const int index = WrapRingIndex(j, length);
        // Across the ring's seam, index - x is off by a whole length. With length 553 and x =
        // 551.25, j = 554 lands on index 1, where the plain difference is -550.25 but the true
        // distance is 2.75.
        const double offset = WrapRingOffset(index - x, length);
        // The centre is rounded, so the outermost sample can lie up to half a sample beyond the
        // kernel's reach.
        if (offset < -crossings || offset > crossings)
            continue;
        ring[index] += static_cast<float>(amplitude * CSincKernel::Sinc(offset) * kernel_.WindowAt(offset));
    }
    return 0;
}

int CPulseTrainSynthesizer::RenderPulses(double x, float f0, float amplitude)
{
    const double p = nextPulseTime_;
    // The next pulse lies at or after this frame, as happens when a period is longer than the
    // frame step; the pulse state stays, and a later frame places it.
    if (x < p || x - p <= 0.0)
        return 4;
    if (x - p > ringDuration_ - halfWidth_) {
        // Too long a gap for the ring: nothing for this frame, and the train starts afresh at the
        // next voiced frame instead of waiting for a pulse time that no frame can reach again.
        nextPulseTime_ = x;
        pulseFrequency_ = 0.0f;
        return 4;
    }
    float* ring = ring_.data();
    const int length = GetRingLength();
    double t = p;
    if (f0 <= 0.0f) {
        if (pulseFrequency_ > 0.0f) {
            const double period = 1.0 / pulseFrequency_;
            // When voicing ends, the old period runs on through the first half of the gap only.
            // With p = 1.000, x = 1.010 and 250 Hz, pulses fall at 1.000 and 1.004, and the limit
            // is 1.005.
            for (; t < p + (x - p) / 2.0; t += period)
                AddPulse(ring, length, RingPosition(t), amplitude);
        }
        nextPulseTime_ = x;
        // Zero marks the train as stopped, so the next voiced frame starts it anew instead of
        // gliding from an old period.
        pulseFrequency_ = 0.0f;
        return 0;
    }
    // The floor of 1 Hz keeps the period at one second or less.
    const double newPeriod = 1.0 / std::max(f0, 1.0f);
    const bool running = pulseFrequency_ > 0.0f;
    const double oldPeriod = running ? 1.0 / pulseFrequency_ : 0.0;
    do {
        double step;
        if (running) {
            // The step moves linearly from the old period to the new one across the gap. From 200
            // to 250 Hz with p = 0 and x = 0.010, the steps are 0.005, 0.0045 and 0.00405: pulses
            // at 0, 0.005 and 0.0095, and the next pulse time becomes 0.01355.
            const double u = (t - p) / (x - p);
            step = (1.0 - u) * oldPeriod + u * newPeriod;
        } else {
            // A train that starts afresh has its first pulse exactly at the frame's time, and the
            // loop ends after it.
            t = x;
            step = newPeriod;
        }
        AddPulse(ring, length, RingPosition(t), amplitude);
        t += step;
    } while (t < x);
    nextPulseTime_ = t;
    pulseFrequency_ = std::max(f0, 1.0f);
    return 0;
}

void CPulseTrainSynthesizer::RenderNoise(double x, float gain)
{
    const int length = GetRingLength();
    if (noise_.empty() || length <= 0)
        return;
    const long long from = static_cast<long long>(RingPosition(noiseTime_));
    const long long count = static_cast<long long>((x - noiseTime_) * rate_);
    for (long long k = 0; k < count; ++k) {
        ring_[WrapRingIndex(from + k, length)] += gain * noise_[noiseIndex_];
        // The table is read in a loop, and its index carries over from frame to frame.
        noiseIndex_ = (noiseIndex_ + 1) % static_cast<int>(noise_.size());
    }
    noiseTime_ = x;
}

int CPulseTrainSynthesizer::RenderFrame(CSmsFrame* frame)
{
    if (!frame)
        return 0;
    const double time = frame->GetTime();
    if (time < lastFrameTime_)
        return 6;
    const int length = GetRingLength();
    if (length <= 0)
        return 0;
    const int crossings = kernel_.GetZeroCrossings();
    // Clearing comes before rendering, since the ring still holds samples from its last lap. Tails
    // of earlier pulses can reach flushPosition_ + crossings + 1, so the span begins one past
    // that: with 40 crossings, position 100 and a step of 256 samples, 259 samples from 142 on.
    ClearRingSpan(ring_.data(), length, static_cast<long long>(crossings) + flushPosition_ + 2,
                  static_cast<long long>((time - lastFrameTime_) * rate_ + 3.5));
    const unsigned flags = frame->GetFlags();
    const bool voiced = (flags & CSmsFrame::Excitation0) && (flags & CSmsFrame::Pitch);
    const float f0 = voiced ? frame->GetPitch() : 0.0f;
    const float amplitude = voiced ? kVoicedAmplitude : 0.0f;
    RenderPulses(time, f0, amplitude);
    RenderNoise(time, amplitude * 0.00001f);

    // Release what no later pulse can reach: up to crossings + 1 samples behind the frame's position.
    const int position = static_cast<int>(RingPosition(time));
    // With 40 crossings and positions 100 and 356, samples 59 to 314 are released, 256 in all. The
    // next frame resumes at 315, so the analyser gets a continuous stream.
    const int from = WrapRingIndex(static_cast<long long>(flushPosition_) - crossings - 1, length);
    const int to = WrapRingIndex(static_cast<long long>(position) - crossings - 1, length);
    if (analyzer_ && from != to) {
        if (from < to) {
            analyzer_->AddSamples(ring_.data() + from, to - from);
        } else {
            // The span crosses the ring's end, so it goes out as two blocks, the older samples
            // first.
            analyzer_->AddSamples(ring_.data() + from, length - from);
            if (to > 0)
                analyzer_->AddSamples(ring_.data(), to);
        }
    }
    lastFrameTime_ = time;
    flushPosition_ = position;
    return 0;
}

std::unique_ptr<CSmsFrame> CPulseTrainSynthesizer::TakeAnalysedFrame()
{
    return analyzer_ ? analyzer_->TakeFrame() : nullptr;
}
