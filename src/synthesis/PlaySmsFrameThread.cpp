/*
 * Sounds one held frame over and over, each pass multiplying its pitch by the next ratio of a
 * micro-variation table. The loop alters a working copy, so the held frame keeps its source pitch.
 * Both sides swap frames through one atomic pointer, and whoever receives a non-null pointer from
 * the exchange owns it. The varied pitch carries the running product between passes, with 0
 * meaning start again from the source.
 */
#include "synthesis/PlaySmsFrameThread.h"

#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SmsSynthesizer.h"

CPlaySmsFrameThread::CPlaySmsFrameThread()
{
    windowSizeFactor = 4.0f;
}

CPlaySmsFrameThread::~CPlaySmsFrameThread()
{
    StopAndJoin();
    delete replacement_.exchange(nullptr);
}

void CPlaySmsFrameThread::ReplaceFrame(std::unique_ptr<CSmsFrame> frame, bool resetVariedPitch)
{
    delete replacement_.exchange(frame.release());
    if (resetVariedPitch)
        variedPitch_.store(0.0f);
}

void CPlaySmsFrameThread::Run()
{
    if (!currentFrame)
        return;
    const std::unique_ptr<CSynthesisParams> set = BuildPrivateParams();
    const std::unique_ptr<CSmsSynthesizer> synthesizer = MakeSynthesizer(set.get());
    CSmsFrame work;
    int k = 0;
    float lastPitch = 0.0f;
    ResetFeed();
    for (;;) {
        if (CSmsFrame* taken = replacement_.exchange(nullptr))
            currentFrame.reset(taken);
        currentFrame->CopyTo(&work, CSmsFrame::kComponentBits, /*copyTime=*/1);
        float pitch = FinitePitch(work.GetPitch());
        if (!(work.GetFlags() & CSmsFrame::Pitch))
            pitch = 0.0f;
        if (pitchVariation && (currentFrame->GetFlags() & CSmsFrame::kComponentBits)) {
            float varied = variedPitch_.load();
            // Without a reset or a changed source pitch the product carries on: 200 Hz under
            // ratios 1.01 and 0.99 gives 202, then 199.98.
            if (varied == 0.0f || pitch != lastPitch)
                varied = pitch;
            const std::vector<float>& table = PitchMicroVariationTable(tableSelector.load());
            const int n = static_cast<int>(table.size());
            // The window may have switched to a shorter table: index 1000 becomes 330 in one of
            // 335 ratios.
            k %= n;
            varied *= table[static_cast<std::size_t>(k)];
            k = (k + 1) % n;
            lastPitch = pitch;
            variedPitch_.store(varied);
            pitch = varied;
        }
        if (work.GetFlags() & CSmsFrame::Pitch) {
            // In Hz from here on; a pitch that is not finite sounds as none.
            work.SetFlags(work.GetFlags() & ~CSmsFrame::PitchInCents);
            work.SetStoredPitch(pitch);
        }
        synthesizer->SynthesizeFrame(&work, nullptr, nyquist, nullptr);
        CountPass(pitch);
        if (StopRequested())
            break;
        FeedRealtimeWindow(*synthesizer, pitch);
        work.Clear(0xFFFFFFFFu, /*keepMemory=*/1);
    }
    CutRealTimeOutput(*synthesizer);
}
