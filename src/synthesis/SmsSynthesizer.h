// Turns SMS frames back into sound under one synthesis parameter set (borrowed). One object serves
// one synthesis job: it is built with the set and the places its results go (a sound file or memory
// sound, the sound card, an output SMS track, as the bits of SynthesisOutput say), synthesises a
// whole track or the frames a playback thread hands it, and is destroyed after the job. It embeds
// the spectral engine and the frame transformer, and keeps the state of the voice effects, pulse
// synthesis, the stereo and choir modes and the band statistics. Used by one thread at a time, but
// the play state may be set from another to stop real-time synthesis.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/BandHistory.h"
#include "synthesis/FrameTransformer.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoicePresets.h"

class CSmsFile;
class CSmsTrack;
class CSound;
class CSynthesisParams;
class CWaveOutWriter;
class SynthesisDisplay;

// Where the phase alignment of one synthesised voice stands (main voice and three harmoniser voices).
struct PhaseAlignState {
    double periodStart = -1.0; // -1: unset
    double nextPeriodStart = -1.0;
    const CSmsFrame* source = nullptr;
};

// The pulse train of pulse synthesis.
struct PulseTrainState {
    static constexpr int kCapacity = 60;
    int count = 0;
    std::vector<double> times;
    std::vector<float> weights;
    std::vector<float> secondWeights;
    std::vector<float> extra;
    int index = 0;
    void Allocate();
};

class CSmsSynthesizer {
public:
    // Output bits of SynthesisOutput.
    static constexpr int kSoundOutput = 1;
    static constexpr int kRealTimeOutput = 2;
    static constexpr int kTrackOutput = 4;
    // Real-time output: blocks of one hop in the writer's ring.
    static constexpr int kRealTimeBlocks = 36;
    // Play state: synthesis may go on while it is 2; a view sets 1 to stop it.
    static constexpr signed char kPlaying = 2;
    static constexpr signed char kStopped = 1;

    // outputSms receives a new generic with the output track (bit 4); outputSound the output sound
    // (bit 1): a new file named by OutputSoundFile, else an in-memory sound when the slot is given,
    // the caller then owning it; rightSound the second channel's in-memory sound in stereo mode. A
    // slot that already holds a sound is left as it is (no sound output is made into it). An output
    // that cannot be opened clears its bit. track is the input track (the engine does not read it);
    // `unused` is ignored.
    CSmsSynthesizer(CSynthesisParams* params, CSmsFile* outputSms, std::unique_ptr<CSound>* outputSound,
                    CSmsTrack* track, void* unused, std::unique_ptr<CSound>* rightSound);
    // Closes the real-time output after its queued blocks and frees what the constructor made.
    ~CSmsSynthesizer();
    CSmsSynthesizer(const CSmsSynthesizer&) = delete;
    CSmsSynthesizer& operator=(const CSmsSynthesizer&) = delete;

    // The path of a preset file in the preset folders (see PresetFolders.h). The text lives in a buffer
    // of the calling thread, valid until its next call.
    static const char* FindDataFile(const char* name);

    // Adds the residual (parts bit 2) and the sinusoids (bit 1) of count frames into the spectrum, over
    // FFT size / 2 bins (FFT size / 4 when the engine's Overlap is 0); previous[i], the last frame of
    // voice i, takes frame i's time. Nothing without frames, or with sinusoids but no previous frames.
    // Returns 0.
    int AddFramesToSpectrum(int parts, float* spectrum, int rate, int twiceNyquist, int unused, int hop, int count,
                            CSmsFrame** frames, CSmsFrame** previous, int comb, float combPitch);

    // ---- Band statistics (no effect without look-ahead) ----
    void ShiftBandHistory() { bandHistory_.Shift(); }
    void AccumulateBandSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies, int bins)
    {
        bandHistory_.AccumulateSlopes(slot, count, sortedPeaks, frequencies, bins);
    }
    void UpdateBandSlope(int slot) { bandHistory_.UpdateSlope(slot); }
    void UpdateBandRunningSlope(int slot) { bandHistory_.UpdateRunningSlope(slot); }
    void MarkTransientPeaks(int slot, int count, const int* sortedPeaks, const float* frequencies, const int* values)
    {
        bandHistory_.MarkTransientPeaks(slot, count, sortedPeaks, frequencies, values);
    }
    int FindBand(float frequency, int* start) const { return bandHistory_.FindBand(frequency, start); }
    void ShiftSpectrumHistory(const float* source, int count) { bandHistory_.ShiftSpectrum(source, count); }
    CBandHistory& GetBandHistory() { return bandHistory_; }

    // ---- Real-time caption display ----
    // The window whose caption icon blinks during real-time synthesis (borrowed; null: none).
    void SetDisplay(SynthesisDisplay* display) { display_ = display; }
    // Frames played = 0; starts drawing into the display window. Returns 0.
    int BeginDisplay();
    // Redraws the caption icon, highlighted while (frames played / 3) is odd; counts the frame. 1 while
    // the play state is kPlaying, else 0.
    int StepDisplay();
    signed char GetPlayState() const { return playState_.load(); }
    // From any thread: kStopped ends real-time synthesis at its next frame.
    void SetPlayState(signed char state) { playState_.store(state); }
    // Redraws the icon without highlight and ends the drawing. Returns 0.
    int EndDisplay();

    // ---- What the constructor made ----
    CSpectralProcessor& GetSpectralProcessor() { return spectral_; }
    CFrameTransformer& GetFrameTransformer() { return transformer_; }
    CSynthesisParams* GetParams() const { return params_; }
    int GetOutputFlags() const { return outputFlags_; }
    CSound* GetOutputSound() const { return outputSound_; }
    CSound* GetRightOutputSound() const { return rightSound_; }
    bool OwnsOutputSound() const { return ownedSound_ != nullptr; }
    CSmsTrack* GetOutputTrack() const { return outputTrack_; }
    CWaveOutWriter* GetWaveOutWriter() const { return writer_.get(); }
    bool IsRealTimeOpen() const { return realTimeOpen_; }
    int GetSamplingRate() const { return samplingRate_; }
    int GetHopSize() const { return spectral_.GetFrameSize(); }
    double GetFramePeriod() const { return framePeriod_; }
    int GetOutputPosition() const { return outputPosition_; }
    int GetFramesSynthesized() const { return framesSynthesized_; }
    int GetFramesPlayed() const { return framesPlayed_; }
    bool IsStereo() const { return stereo_; }
    bool IsChoir() const { return choir_; }
    const CEnvelope& GetRandomPhaseOffsets() const { return randomPhaseOffsets_; }
    PhaseAlignState& GetPhaseAlignState(int voice) { return phaseAlign_[voice]; }
    CSmsFrame& GetPreviousFrame(int voice) { return previousFrames_[voice]; }
    const VoicePresets& GetPresets() const { return presets_; }
    VoiceEffectState* GetVoiceEffects() { return voiceEffects_.get(); }
    PulseTrainState* GetPulseTrain() { return pulseTrain_.get(); }
    std::vector<float>& GetSpectrum() { return spectrum_; }
    std::vector<float>& GetRightSpectrum() { return rightSpectrum_; }
    std::vector<float>& GetAccumulator() { return accumulator_; }
    std::vector<float>& GetRightAccumulator() { return rightAccumulator_; }
    std::vector<int16_t>& GetOutputBlock() { return outputBlock_; }
    std::vector<int16_t>& GetRightOutputBlock() { return rightOutputBlock_; }
    std::vector<float>& GetCombDelayLine() { return combDelayLine_; }

private:
    void OpenSoundOutput(std::unique_ptr<CSound>* slot, std::unique_ptr<CSound>* rightSlot);
    void OpenTrackOutput(CSmsFile* outputSms);

    CSpectralProcessor spectral_;
    CFrameTransformer transformer_;
    CSynthesisParams* params_;
    double framePeriod_ = 0.0;
    std::vector<float> spectrum_;
    std::vector<float> accumulator_;
    std::vector<int16_t> outputBlock_;
    std::vector<float> rightSpectrum_;
    std::vector<float> rightAccumulator_;
    std::vector<int16_t> rightOutputBlock_;
    std::unique_ptr<CSmsFrame> rightFrame_;
    std::vector<float> combDelayLine_;
    int outputPosition_ = 0;
    int framesSynthesized_ = 0;
    int samplingRate_ = 0;
    signed char outputFlags_ = 0;
    CSmsTrack* outputTrack_ = nullptr;
    CSound* outputSound_ = nullptr;
    CSound* rightSound_ = nullptr;
    std::unique_ptr<CSound> ownedSound_; // the output sound when no caller slot took it
    bool realTimeOpen_ = false;
    std::unique_ptr<CWaveOutWriter> writer_;
    int framesPlayed_ = 0;
    SynthesisDisplay* display_ = nullptr;
    bool drawing_ = false;
    std::atomic<signed char> playState_{kPlaying};
    CEnvelope randomPhaseOffsets_;
    PhaseAlignState phaseAlign_[4];
    std::vector<float> savedPhases_;
    CSmsFrame previousFrames_[4];

    // Voice effects.
    int tableSelector_ = 0;
    int fundamentalOnly_ = 0;
    CEnvelope harmonicBreathCurve_;
    CEnvelope breathinessLevelCurve_;
    std::unique_ptr<CSmsFrame> voiceOutputFrame_;
    std::vector<float> voiceSpectrum_;
    std::vector<float> voiceAccumulator_;
    bool stereo_ = false;
    bool choir_ = false;
    std::unique_ptr<VoiceEffectState> voiceEffects_;
    VoicePresets presets_;

    std::unique_ptr<PulseTrainState> pulseTrain_;
    CBandHistory bandHistory_;
    std::vector<float> transformerBuffers_[2];
};
