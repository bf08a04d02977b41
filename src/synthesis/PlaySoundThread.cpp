#include "synthesis/PlaySoundThread.h"

#include "smsmodel/Sound.h"
#include "synthesis/PlaybackView.h"
#include "synthesis/WaveOutWriter.h"

CPlaySoundThread::CPlaySoundThread() = default;

CPlaySoundThread::~CPlaySoundThread()
{
    StopAndJoin();
}

int CPlaySoundThread::Stop()
{
    stopNow_.store(1);
    SetState(kFinishing);
    return 0;
}

void CPlaySoundThread::SetState(unsigned char state)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state == kPlaying) {
            // Only the creator sets 2, before the start; nothing moves a running playback back to 2.
            if (!IsRunning())
                state_.store(kPlaying);
        } else if (state == kFinishing) {
            unsigned char playing = kPlaying;
            state_.compare_exchange_strong(playing, kFinishing);
        }
    }
    stateChanged_.notify_all();
}

void CPlaySoundThread::Run()
{
    // A null output-mode pointer plays nothing; 1 plays through the device, 0 silently.
    if (link.outputMode) {
        const unsigned char mode = *link.outputMode;
        if (mode == 1)
            writer_ = std::make_unique<CWaveOutWriter>();
        if (mode == 0 || mode == 1)
            PlayLoop();
    }
    writer_.reset();
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.store(kFinished);
}

void CPlaySoundThread::PlayLoop()
{
    if (!sound)
        return;
    std::int64_t start = startSample, end = endSample;
    const std::int64_t count = sound->GetSampleCount();
    if (end < 0)
        end = 0;
    if (end > count)
        end = count;
    if (start > end)
        start = end;
    if (start < 0)
        start = 0;
    if (end - start <= 0 || state_.load() == kFinished)
        return;
    const int length = static_cast<int>(end - start);
    const int rate = sound->GetSampleRate();
    cursorShown_ = 0;
    cursorUpdates_.store(0);

    SoundSamples samples; // the sound's own samples, or a copy read from its file
    bool started = false, written = false;
    // The longest the finishing step lets the block play out: its own duration and a second more.
    const long playOutMs = rate > 0 ? static_cast<long>(1000.0 * length / rate) + 1000 : 1000;
    while (state_.load() != kFinished) {
        const unsigned char state = state_.load();
        if (state == kPlaying && !started) {
            const int read = sound->GetSoundData(&samples, length, static_cast<int>(start));
            if ((read != 0 && read != kSoundCopied) || rate <= 0) {
                SetState(kFinishing); // unreadable: nothing to play
                continue;
            }
            if (writer_) {
                if (writer_->Open(rate) != 0)
                    SetState(kFinishing);
                else
                    started = true;
            } else {
                // Silent mode: nothing sounds; wait (without spinning) until the window stops it.
                std::unique_lock<std::mutex> lock(stateMutex_);
                stateChanged_.wait(lock, [&] { return state_.load() != kPlaying; });
            }
        } else if (state == kPlaying && !written) {
            writer_->WriteBorrowed(samples.Data(), length); // a failure ends with the block "done"
            written = true;
        } else if (state == kPlaying) {
            if (link.ownerView)
                UpdateCursor(start, rate);
            if (writer_->IsLastBlockDone())
                SetState(kFinishing);
            else
                writer_->WaitLastBlockDone(kPollMs);
        } else if (state == kFinishing) {
            if (link.ownerView && cursorShown_)
                EraseCursor();
            if (writer_) {
                // A stop through Stop cuts the sound; a state change alone lets the block play out.
                for (long waited = 0; written && !stopNow_.load() && waited < playOutMs; waited += kPollMs)
                    if (writer_->WaitLastBlockDone(kPollMs))
                        break;
                writer_->Close(false);
            }
            samples = SoundSamples();
            std::lock_guard<std::mutex> lock(stateMutex_);
            state_.store(kFinished);
        }
    }
}

void CPlaySoundThread::UpdateCursor(std::int64_t start, int rate)
{
    std::int64_t position = 0;
    if (!writer_ || !writer_->GetPosition(&position))
        return;
    PlaybackView& view = *link.ownerView;
    const double t = static_cast<double>(start + position) / rate;
    if (!noCursor) {
        if (!cursorShown_)
            view.DrawPlayCursor(t, t, true);
        else if (t != lastCursorTime_)
            view.DrawPlayCursor(t, lastCursorTime_, true);
    }
    const int k = cursorUpdates_.load();
    view.DrawCaptionIcon((k / 5) % 2 == 1);
    lastCursorTime_ = t;
    cursorShown_ = 1;
    cursorUpdates_.store(k + 1);
}

void CPlaySoundThread::EraseCursor()
{
    PlaybackView& view = *link.ownerView;
    if (!noCursor)
        view.DrawPlayCursor(lastCursorTime_, lastCursorTime_, false);
    view.DrawCaptionIcon(false);
    cursorShown_ = 0;
}
