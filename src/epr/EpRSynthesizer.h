// The EpR singing engine: sings a phonetic track (regions of phonemes with pitch and level averages)
// through a singer template. Per output frame it builds the EpR model from the template, excites it with
// a glottal pulse train analysed back into a spectrum, adds breath noise from the template's whisper
// track and hands the frame to an SMS synthesiser. A tempo thread of each run rebuilds the tempo-scaled
// sequence when the tempo changes, so the tempo can move while it sings. One engine runs on one thread
// at a time; the template, dictionary and control values are borrowed (the template owned on request).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CEpRControlValues;
class CPhoneticDictionary;
class CPulseTrainSynthesizer;
class CSingerTemplate;
class CSmsFile;
class CSmsFrame;
class CSmsRegion;
class CSmsTrack;
class CSound;
class CSynthesisParams;

// One region of the tempo-scaled sequence the engine sings.
struct EpRSequenceRegion {
    int kind = 0;       // VOICED ATTACK, VOICED STEADY STATE, VOICED ARTICULATION or SILENCE
    int phoneme = -1;   // dictionary index (signed 8-bit code)
    double start = 0.0; // seconds
    double duration = 0.0;
    float pitch = 0.0f; // Hz
    float level = 0.0f; // dB
};

// The regions in time order with one vibrato flag each.
struct EpRSequence {
    std::vector<EpRSequenceRegion> regions;
    std::vector<int> vibrato;
    double Duration() const { return regions.empty() ? 0.0 : regions.back().start + regions.back().duration; }
    // The region holding t (the first for t <= 0, the last past the end); -1 when empty.
    int RegionAt(double t) const;
};

class CEpRSynthesizer {
public:
    static constexpr int kPulseBlock = 128; // samples of 22050 Hz per pulse block
    static constexpr double kPulseBlockSeconds = 128.0 / 22050.0;
    static constexpr double kSplitFrequency = 5000.0;

    CEpRSynthesizer();
    // Waits for nothing: each run joins its own tempo thread before it returns.
    ~CEpRSynthesizer();
    CEpRSynthesizer(const CEpRSynthesizer&) = delete;
    CEpRSynthesizer& operator=(const CEpRSynthesizer&) = delete;

    // 0, or 1 for a null template: the previous template is deleted when owned.
    int SetSingerTemplate(CSingerTemplate* singerTemplate, int owned);
    CSingerTemplate* GetSingerTemplate() const { return template_; }
    void SetDictionary(CPhoneticDictionary* dictionary) { dictionary_ = dictionary; }
    CPhoneticDictionary* GetDictionary() const { return dictionary_; }
    // Whether a run reports through the progress sink (1 by default).
    void SetShowProgress(int show) { showProgress_ = show; }
    // The control values a run copies into its parameters and the engine every k frames (null: none).
    void SetControl(CEpRControlValues* control) { control_.store(control); }

    // One run over the whole phonetic track into the outputs that SynthesisOutput selects (see
    // CSmsSynthesizer); outSms null reuses one output frame. Returns 0.
    int Synthesize(CSmsTrack* phoneticTrack, CSynthesisParams* params, CSmsFile* outSms,
                   std::unique_ptr<CSound>* outSound, CSmsTrack* track, void* extra);
    // The EpR model of the sequence at time into out; vary applies the pitch micro-variation. Returns 0.
    int RenderFrame(CSmsFrame* out, double time, const EpRSequence& sequence, int vary);
    // The sequence of the phonetic track at a tempo, with articulations of half-width
    // EpRArticulationDuration / 2 (at time 0 of params) between voiced regions. Returns 0.
    static int RebuildSequence(const CSmsTrack* phoneticTrack, double tempo, const CSynthesisParams* params,
                               const CPhoneticDictionary* dictionary, EpRSequence* sequence);
    static int RebuildSequence(const CSmsTrack* phoneticTrack, double tempo, double articulationDuration,
                               const CPhoneticDictionary* dictionary, EpRSequence* sequence);
    // The vibrato depth with remaining seconds of a region left: it falls to 0 over the last 0.3 .. 0.1 s
    // when the next region holds the voice (steady state or articulation).
    static double VibratoDepthNearEnd(double depth, double remaining, int nextHoldsVoice);
    // Shapes the analysed pulse spectrum y and the breath noise (its residual) by v's EpR rows.
    static void ShapeSpectrum(const CSmsFrame& v, CSmsFrame* y, CSmsFrame* breath, float nyquist);

    // A set flag ends the current run after the frame in progress; from any thread.
    void Stop() { stop_.store(1); }
    void ClearStop() { stop_.store(0); }
    int IsStopped() const { return stop_.load(); }
    // Written by the control copy on the run's thread; the tempo thread reads the tempo.
    void SetTempo(double tempo) { tempo_.store(tempo); }
    double GetTempo() const { return tempo_.load(); }
    // Kept from the control dialog; no synthesis step reads it.
    void SetFirstHarmonicChange(double value) { firstHarmonicChange_.store(value); }
    double GetFirstHarmonicChange() const { return firstHarmonicChange_.load(); }

    // State of the run, for tests and the progress text. Read on the run's thread, or under the frame lock.
    double GetFrameTime() const { return frameTime_; }
    double GetPulseTime() const { return pulseTime_; }
    double GetSequenceDuration() const;
    int GetRecomputeCount() const { return recomputes_.load(); }
    // A sequence re-timed by the tempo thread waits to be taken at the next frame.
    bool HasHandedOverSequence()
    {
        std::lock_guard<std::mutex> lock(handOverMutex_);
        return handedOver_ != nullptr;
    }
    int GetFramesRendered() const { return framesRendered_; }
    // Synthesised time over elapsed time of the last run, in percent.
    double GetLastRealTime() const { return lastRealTime_; }
    double GetFramePeriod() const { return framePeriod_; }
    // Runs fn(frameTime, sequence duration) under the frame lock (between output frames).
    template <typename Fn> void WithFrameLock(Fn fn)
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        fn(frameTime_, sequence_ ? sequence_->Duration() : 0.0);
    }
    // Called every output frame of a run, after the frame went to the synthesiser (tests, benchmarks).
    void SetFrameHook(void (*hook)(CEpRSynthesizer&, void*), void* context)
    {
        frameHook_ = hook;
        frameHookContext_ = context;
    }

private:
    friend class CEpRTempoThread;

    // The tempo thread hands over a rebuilt sequence; the run takes it at its next frame.
    void SwapSequence(std::unique_ptr<EpRSequence> sequence);
    // On the run's thread, under the frame lock: a handed-over sequence replaces the current one and
    // both times keep their fraction of it.
    void TakeHandedOverSequence();
    // The pulse frames up to the next analysed pulse spectrum; null when the analyser gives none.
    std::unique_ptr<CSmsFrame> NextPulseSpectrum(CPulseTrainSynthesizer& pulses);
    // Breath noise of the output frame into the second work frame.
    void RenderBreath(const CSmsFrame& v, int framesSynthesized);
    // The template's dictionary marks the phoneme unvoiced.
    bool IsUnvoiced(int phoneme) const;

    CSingerTemplate* template_ = nullptr;
    int ownsTemplate_ = 0;
    CPhoneticDictionary* dictionary_ = nullptr;
    int showProgress_ = 1;
    std::atomic<CEpRControlValues*> control_{nullptr};
    std::atomic<int> stop_{0};
    std::atomic<double> firstHarmonicChange_{0.0};
    std::unique_ptr<CSmsFrame> pulseFrame_; // the frame rendered for each pulse block
    std::unique_ptr<CSmsFrame> breath_;     // the breath-noise residual of the current frame
    CSynthesisParams* params_ = nullptr;
    float frameSize_ = 512.0f;
    float samplingRate_ = 22050.0f;
    float nyquist_ = 11025.0f;
    double framePeriod_ = 512.0 / 22050.0;
    // Pitch micro-variation.
    float variedPitch_ = 0.0f;
    int tablePosition_ = 0;
    float lastInputPitch_ = 0.0f;
    int tableNumber_ = 0;
    const CSmsTrack* phoneticTrack_ = nullptr;
    std::unique_ptr<EpRSequence> sequence_;
    std::atomic<double> tempo_{1.0};
    double frameTime_ = 0.0;
    double pulseTime_ = 0.0;
    double pulseClock_ = 0.0; // the pulse generator's own time: rises by one block per block
    float pulsePitch_ = 0.0f;
    std::mutex frameMutex_; // held by the run for each frame and by readers of the run's state
    std::mutex handOverMutex_;
    std::unique_ptr<EpRSequence> handedOver_; // from the tempo thread, not yet taken
    std::atomic<int> recomputePending_{0};
    std::atomic<int> recomputes_{0};
    int framesRendered_ = 0;
    double lastRealTime_ = 0.0;
    void (*frameHook_)(CEpRSynthesizer&, void*) = nullptr;
    void* frameHookContext_ = nullptr;
};
