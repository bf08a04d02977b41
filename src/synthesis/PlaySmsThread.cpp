/*
 * Runs the synthesiser over a whole track on the player's thread and lets other threads stop it
 * midway. The mutex guards the synthesiser pointer while it is set, used from outside or reset,
 * but is free during the synthesis itself, so a stop or a fundamental-only switch gets through. A
 * stop also stays in a flag, which covers a request that arrives before the synthesiser exists.
 */
#include "synthesis/PlaySmsThread.h"

#include <algorithm>

#include "smsmodel/SmsTrack.h"
#include "synthesis/FrameLoopPlayer.h"
#include "synthesis/PlaybackView.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {
constexpr double kConstant = 123456.0; // the time that makes a parameter one constant value
}

CPlaySmsThread::CPlaySmsThread() = default;

CPlaySmsThread::~CPlaySmsThread()
{
    StopAndJoin();
}

void CPlaySmsThread::RequestStop()
{
    std::lock_guard<std::mutex> lock(synthesizerMutex_);
    // Set inside the lock: either the synthesiser already exists and is stopped below, or Run sees
    // the flag once it has built one.
    stopRequest_.store(true);
    if (synthesizer_)
        synthesizer_->SetPlayState(CSmsSynthesizer::kStopped);
}

void CPlaySmsThread::SetFundamentalOnly(int on)
{
    std::lock_guard<std::mutex> lock(synthesizerMutex_);
    fundamentalOnly = on;
    if (synthesizer_)
        synthesizer_->SetFundamentalOnly(on);
}

void CPlaySmsThread::PrepareParams(CSynthesisParams* set, const CSmsTrack& track, double begin, double end, float type)
{
    using namespace SynthesisParam;
    const double nyquist = track.GetNyquistFrequency();
    set->SynthesisOutput = CSmsSynthesizer::kRealTimeOutput;
    set->SetParameter(SamplingRate, static_cast<float>(2.0 * nyquist), kConstant);
    set->SetParameter(FrameSize, static_cast<float>(2.0 * nyquist * track.GetFramePeriod() + 0.5), kConstant);
    set->SetParameter(WindowSize, std::clamp(track.GetResidualModel(), 1.0f, 64.0f), kConstant);
    set->SetParameter(BeginSelectionTime, static_cast<float>(std::clamp(begin, 0.0, 10000.0)), kConstant);
    set->SetParameter(EndSelectionTime, static_cast<float>(std::clamp(end, 0.0, 10000.0)), kConstant);
    // Zero or a negative type leaves the set's own Type as it is.
    if (type > 0.0f)
        set->SetParameter(Type, type, kConstant);
}

void CPlaySmsThread::Run()
{
    CSmsSynthesizer* synthesizer = nullptr;
    {
        std::lock_guard<std::mutex> lock(synthesizerMutex_);
        synthesizer_ = std::make_unique<CSmsSynthesizer>(&params, nullptr, nullptr, nullptr,
                                                         const_cast<unsigned char*>(link.outputMode), nullptr);
        synthesizer_->SetFundamentalOnly(fundamentalOnly);
        synthesizer_->SetDisplay(link.ownerView);
        if (stopRequest_.load())
            synthesizer_->SetPlayState(CSmsSynthesizer::kStopped);
        // The plain pointer stays valid without the lock, because Run alone resets the owner, at
        // its end.
        synthesizer = synthesizer_.get();
    }
    if (!stopRequest_.load())
        synthesizer->SynthesizeTrack(inputTrack, hybridTrack);
    std::lock_guard<std::mutex> lock(synthesizerMutex_);
    // The cut needs the synthesiser, so it comes before the reset.
    if (stopRequest_.load())
        CutRealTimeOutput(*synthesizer_); // stopped: cut, do not play the queue out
    synthesizer_.reset();
}
