/*
 * Gives frame-loop players their synthesis settings and synthesiser, and passes each finished hop
 * on to the real-time waveform. SetRateHopAndWindow holds what both kinds of parameter set share;
 * BuildPrivateParams and PrepareRegionParams add their own values. FeedRealtimeWindow keeps a
 * running clock between frames, so it must be called once per synthesised frame and in order.
 */
#include "synthesis/FrameLoopPlayer.h"

#include <algorithm>
#include <cmath>

#include "synthesis/PlaybackView.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/WaveOutWriter.h"

namespace {
constexpr double kConstant = 123456.0; // the time that makes a parameter one constant value
}

float FinitePitch(float hz)
{
    return std::isfinite(hz) && hz > 0.0f ? hz : 0.0f;
}

void CFrameLoopPlayer::SetRateHopAndWindow(CSynthesisParams* set) const
{
    using namespace SynthesisParam;
    set->TimeMode = 1;
    set->SynthesisOutput = CSmsSynthesizer::kRealTimeOutput;
    // The check comes before the clamp because a clamp does not stop a not-a-number. The default
    // Nyquist of 11025 gives 22050 Hz.
    const float rate = std::isfinite(nyquist) ? std::clamp(2.0f * nyquist, 1.0f, 44100.0f) : 22050.0f;
    set->SamplingRate = rate;
    // With the default period, 22050 x 256 / 44100 + 0.5 = 128.5.
    const double hop = static_cast<double>(rate) * framePeriod + 0.5;
    set->SetParameter(FrameSize, static_cast<float>(std::isfinite(hop) ? std::clamp(hop, 4.0, 65536.0) : 128.0),
                      kConstant);
    set->WindowSize = std::isfinite(windowSizeFactor) ? std::clamp(windowSizeFactor, 1.0f, 64.0f) : 4.0f;
}

std::unique_ptr<CSynthesisParams> CFrameLoopPlayer::BuildPrivateParams() const
{
    using namespace SynthesisParam;
    auto set = std::make_unique<CSynthesisParams>();
    SetRateHopAndWindow(set.get());
    set->SetParameter(AttSinePerfectHarmonic, 1.0f, kConstant);
    set->SetParameter(Enhance, 150.0f, kConstant);
    set->SetParameter(Type, 1.0f, kConstant);
    return set;
}

void CFrameLoopPlayer::PrepareRegionParams(CSynthesisParams* set) const
{
    using namespace SynthesisParam;
    SetRateHopAndWindow(set);
    set->SetParameter(AttSinePerfectHarmonic, 0.0f, kConstant);
    set->WindowType = 10;
}

std::unique_ptr<CSmsSynthesizer> CFrameLoopPlayer::MakeSynthesizer(CSynthesisParams* set) const
{
    auto synthesizer = std::make_unique<CSmsSynthesizer>(set, nullptr, nullptr, nullptr,
                                                         const_cast<unsigned char*>(link.outputMode), nullptr);
    synthesizer->SetDisplay(link.ownerView);
    return synthesizer;
}

void CutRealTimeOutput(CSmsSynthesizer& synthesizer)
{
    if (CWaveOutWriter* writer = synthesizer.GetWaveOutWriter())
        writer->Close(/*wait=*/false);
}

void CFrameLoopPlayer::FeedRealtimeWindow(CSmsSynthesizer& synthesizer, float pitchHz)
{
    if (!realtimeWindow)
        return;
    const std::vector<int16_t>& block = synthesizer.GetOutputBlock();
    realtimeWindow->AppendSamples(block.data(),
                                  std::min<int>(synthesizer.GetHopSize(), static_cast<int>(block.size())));
    const double period = FinitePitch(pitchHz) > 0.0f ? 1.0 / pitchHz : 0.02;
    elapsed_ += framePeriod;
    // Only whole periods are moved over. At 100 Hz, with 0.013 s between the two clocks, one
    // period of 0.01 s is added and 0.003 s remains, so the display offset becomes -0.003 - 0.15 =
    // -0.153 s. This keeps successive pictures in step with the waveform.
    const double n = std::trunc((elapsed_ - aligned_) / period);
    aligned_ += n * period;
    realtimeWindow->SetDisplayOffset(aligned_ - elapsed_ - 15.0 * period);
    if (synthesizer.GetFramesSynthesized() % 20 == 0)
        platform::postRedraw(realtimeWindow->window, 0, 0);
}
