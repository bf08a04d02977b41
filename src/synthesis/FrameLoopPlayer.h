// What the frame-loop players share (the frame and region players here, the articulation and
// model-space players beside the singer templates): a stop request, the synthesis settings they
// build their parameter set from, their own synthesiser with real-time output, and the feed of the
// real-time waveform. Each player synthesises frame by frame in a loop until its window stops it.
#pragma once

#include <atomic>
#include <memory>

#include "core/SynthesisParams.h"
#include "synthesis/PlaybackThread.h"

class CRealtimeWaveRing;
class CSmsSynthesizer;

class CFrameLoopPlayer : public CPlaybackThread {
public:
    // The loop ends after its current frame.
    void RequestStop() override { stopRequest.store(1); }

    // Filled by the creator before the start (defaults as the constructors leave them).
    float nyquist = 11025.0f;
    double framePeriod = 256.0 / 44100.0; // seconds
    float windowSizeFactor = 4.0f;
    CSynthesisParams params;                     // the creator's set (the region player synthesises with it)
    CRealtimeWaveRing* realtimeWindow = nullptr; // may be null
    std::atomic<unsigned char> stopRequest{0};   // 1 = stop

    // Frames synthesised by the running loop, and the pitch (Hz) of the last one.
    int GetPasses() const { return passes_.load(); }
    float GetLastPitch() const { return lastPitch_.load(); }

    // The private set of the frame and template players: time mode 1, real-time output, twice the
    // Nyquist frequency (clamped to 1..44100) as rate, the hop of one frame period, the window-size
    // factor clamped to 1..64, and the constant values AttSinePerfectHarmonic 1, Enhance 150, Type 1.
    std::unique_ptr<CSynthesisParams> BuildPrivateParams() const;

protected:
    // The region player's changes to its own set: as above up to the window size, then
    // AttSinePerfectHarmonic 0 and WindowType 10.
    void PrepareRegionParams(CSynthesisParams* set) const;
    // A synthesiser on the set with real-time output, updating the owner view.
    std::unique_ptr<CSmsSynthesizer> MakeSynthesizer(CSynthesisParams* set) const;
    // After each synthesised frame: its hop appended to the real-time waveform, whose display is kept
    // 15 periods of the frame's pitch (Hz; 0.02 s when not positive) behind its newest sample and
    // redrawn every 20 frames.
    void FeedRealtimeWindow(CSmsSynthesizer& synthesizer, float pitchHz);
    // The feed's clock back to 0 (the start of a playback).
    void ResetFeed() { elapsed_ = aligned_ = 0.0; }
    bool StopRequested() const { return stopRequest.load() == 1; }
    // Counts a synthesised frame of that pitch.
    void CountPass(float pitchHz)
    {
        lastPitch_.store(pitchHz);
        passes_.fetch_add(1);
    }

private:
    void SetRateHopAndWindow(CSynthesisParams* set) const;

    std::atomic<int> passes_{0};
    std::atomic<float> lastPitch_{0.0f};
    double elapsed_ = 0.0; // output time fed
    double aligned_ = 0.0; // the last whole period start behind it
};

// A stopped player's sound ends at once: the synthesiser's real-time blocks still queued are dropped.
void CutRealTimeOutput(CSmsSynthesizer& synthesizer);

// A pitch made safe to synthesise: finite and positive, else 0.
float FinitePitch(float hz);
