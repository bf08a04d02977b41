// Turns SMS frames back into sound under one synthesis parameter set (borrowed). One object serves
// one synthesis job: it is built with the set and the places its results go (a sound file or memory
// sound, the sound card, an output SMS track, as the bits of SynthesisOutput say), synthesises a
// whole track or the frames a playback thread hands it, and is destroyed after the job. It embeds
// the spectral engine and the frame transformer, and keeps the state of the voice effects, pulse
// synthesis, the stereo and choir modes and the band statistics. Used by one thread at a time, but
// the play state may be set from another to stop real-time synthesis.
#pragma once

#include <array>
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
#include "synthesis/VoiceRenderChoirWork.h"
#include "synthesis/VoicePresets.h"
#include "synthesis/VoiceSpectrum.h"

class CSmsFile;
class CSmsTrack;
class CSound;
class CSynthesisParams;
class CWaveOutWriter;
class SynthesisDisplay;
class VoiceRenderSteps;

// What the frames being synthesised were analysed from: the input track and the phase envelope of
// the region holding the frame (the region's optional envelope). Either may be null; both borrowed.
struct AnalysisSource {
    const CSmsTrack* track = nullptr;
    const CEnvelope* phaseEnvelope = nullptr;
};

// Where the phase alignment of one synthesised voice stands (main voice and three harmoniser voices):
// the grid of period starts in output time.
struct PhaseAlignState {
    const AnalysisSource* source = nullptr; // may be null
    double periodStart = -1.0;              // seconds of output time; -1: unset
    double nextPeriodStart = -1.0;
};

// One frame of a frame batch (one per track of the looped synthesis). Frames borrowed.
struct FrameBatchItem {
    CSmsFrame* previous = nullptr; // the voice's last frame, for phase continuation
    CSmsFrame* frame = nullptr;
    CSmsFrame* hybrid = nullptr; // may be null
    float nyquist = 22050.0f;
    CSynthesisParams* params = nullptr; // the set that transforms this frame (null: the synthesiser's)
    const AnalysisSource* source = nullptr;
    double periodStart = -1.0;
    double nextPeriodStart = -1.0;
};

// One voice of the looped synthesis: the track tracks[trackIndex] under its own set. Borrowed.
struct LoopedTrackEntry {
    int32_t unused = 0;
    CSmsTrack* const* tracks = nullptr;
    CSynthesisParams* params = nullptr;
    int trackIndex = 0;
};

// Where one run of whole-track synthesis reads its input: the part of the track from start, S seconds
// long, snapped to the frame period.
struct TrackSelection {
    double start = 0.0;
    double length = 0.0;
};

// The work arrays of the peak-region transposition, made on its first call.
struct PeakTranspositionState {
    std::vector<int> regionEnds;    // per peak in frequency order: the bin that ends its region
    std::vector<int> sortedPeaks;   // sinusoid indices in ascending frequency
    std::vector<float> frequencies; // the analysed frequencies, by sinusoid index
    std::vector<float> phases;      // the analysed phases, by sinusoid index
    CSmsFrame currentAnalysed;      // the frame's sinusoids before transposition
    CSmsFrame previousAnalysed;     // the same of the previous frame
    std::vector<float> outMagnitudes; // dB
    std::vector<float> outPhases;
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

    // ---- Synthesis ----
    // One hop of output from one frame (and the harmoniser voices made from it): transformed, phase
    // aligned, added to the spectrum with its residual and waveform, inverse-transformed, overlap-added
    // and handed to the outputs; the first hop after construction is not emitted. nyquist is half the
    // rate of the track the frame comes from; source (may be null) says what it was analysed from.
    // The frames stay the caller's. Returns 0.
    int SynthesizeFrame(CSmsFrame* frame, CSmsFrame* hybrid, float nyquist, const AnalysisSource* source);
    // The same, taking the frames: the frame goes into the output track (output bit 4) or is deleted.
    int SynthesizeFrame(std::unique_ptr<CSmsFrame> frame, std::unique_ptr<CSmsFrame> hybrid, float nyquist,
                        const AnalysisSource* source);
    // Re-synthesises the selection (BeginSelectionTime .. EndSelectionTime) of the track into the
    // outputs, input time running at 1 / TimeStretch of output time, with frames of the hybrid track
    // for hybridisation (a missing hybrid track sets Hybridize to 0 in the set). 0 when done; 1 for a
    // missing track or set, or when the output sound file did not take every sample.
    int SynthesizeTrack(CSmsTrack* track, CSmsTrack* hybridTrack);
    // True once a write or the close of the output sound file failed (a full disk): the file is not whole.
    bool SoundWriteFailed() const { return soundWriteFailed_; }
    // A whole-track run into a named sound file that fails or is stopped before the track's end says so
    // (the file holds only what was written); a caller that writes a temporary file and reports itself turns
    // that off.
    void ReportIncompleteSoundFile(bool report) { reportIncomplete_ = report; }
    // Plays the tracks of the entries at once, each looping, until the play state is no longer
    // kPlaying. Refused (1) without real-time output, which alone can stop it, or without entries.
    int SynthesizeTracksLooped(int count, const LoopedTrackEntry* entries);
    // One hop from several frames in one spectrum (each transformed and phase aligned with its own
    // item's set and period fields). Returns 0.
    int SynthesizeFrameBatch(int count, FrameBatchItem* items);

    // ---- Phase alignment ----
    // Gives a voiced frame phases that put its harmonics on the voice's grid of period starts (state),
    // from the analysis phases (useAnalysis) or from the phase rules and the running frame's phases
    // (running: the voice's last frame). An unvoiced frame resets the grid. Returns 0.
    int AlignPhases(CSmsFrame* frame, CSmsFrame* running, PhaseAlignState* state, int useAnalysis, float nyquist);
    // Moves the grid of period starts (*start, *next; -1 unset) to output time t for pitch f0: true and
    // *r, the time since the grid point (negative when the next one is nearer than half a hop), when
    // the grid was running; false when it starts at t.
    static bool StepPeriodGrid(double* start, double* next, double f0, double t, double hopDuration, double* r);

    // ---- Spectral operations ----
    // Moves the region of peak `peak` (bins regionEnds[peak - 1] .. regionEnds[peak], exclusive; from 0
    // for the first) from fromFreq to toFreq with its phases shifted and its level offset, adding it into
    // the output arrays (an empty output bin, at -200 dB or below with phase 0, is written; others sum as
    // complex values). Bins span 0 .. maxFreq. Returns the end bin, the negative target bin when the
    // target lies below 0, or size - 1 when nothing lands inside.
    static int MoveSpectralBand(const int* regionEnds, int peak, float fromFreq, float toFreq, float phaseShift,
                                float levelOffset, const float* magnitudes, const float* phases, int size,
                                float maxFreq, float* outMagnitudes, float* outPhases);
    // Transposes the frame by factor the spectral-peak way: its residual is cut into one region per
    // sinusoid, each moved to the sinusoid's new frequency with its phase carried on from the previous
    // frame (the SPP reference frame); transient peaks decided by the band statistics stay or keep their
    // analysed phase. Only the bins up to 10 kHz move. Returns 0.
    int TransposeByPeakRegions(float factor, CSmsFrame* frame, int samplingRate, double framePeriod,
                               CSmsFrame* unused);
    // The previous frame after transposition, with its output phases and (from the stereo pair) residual.
    CSmsFrame& GetSppReferenceFrame() { return sppReference_; }

    // ---- Voice effects (the SPP mode; nothing without its state) ----
    // The voice-effect chain for one frame whose residual arrays hold its whole spectrum (dB, radians):
    // the lead factor pitchFactor shaped, the lead and harmony voices rendered, the noise components
    // added; the finished spectrum replaces the residual as real and imaginary parts (the right channel's
    // into rightFrame in stereo mode), and a voiced frame's pitch is multiplied by the final factor.
    // framePeriod is the hop in seconds; bandPhaseRate goes to the voice renderer; samplingRate is not used.
    void ApplyVoiceEffects(float pitchFactor, CSmsFrame* frame, int samplingRate, double framePeriod,
                           double bandPhaseRate, CSmsFrame* rightFrame);
    // The harmonic breath curve and the breathiness level curve (dB over x = f / 22050) refilled for
    // the pitch of the frame in the chain, or for f0.
    void BuildHarmonicLevelCurve() { BuildHarmonicLevelCurve(voicePitch_); }
    void BuildHarmonicLevelCurve(float f0);
    void BuildBreathinessLevelCurve() { BuildBreathinessLevelCurve(voicePitch_); }
    void BuildBreathinessLevelCurve(float f0);
    const CEnvelope& GetHarmonicBreathCurve() const { return harmonicBreathCurve_; }
    const CEnvelope& GetBreathinessLevelCurve() const { return breathinessLevelCurve_; }
    // Harmonic number harmonic + 1 of the six choir voices (choir mode) added into their bus spectra at
    // factor times their mean recent pitch; the left passes also write their magnitudes (dB) and phases
    // into output's residual. envelopeHistory[lag] (25 entries, lag 0 the newest) are the recent
    // spectral envelopes. The unnamed values are not used. A voice whose template is missing or too
    // short adds nothing.
    void AddChoirHarmonic(int harmonic, float, float, float, CSmsFrame* output, CEnvelope* const* envelopeHistory,
                          float, float factor);
    // The same over the choir's own envelope history (VoiceEffectState, oldest first).
    void AddChoirHarmonic(int harmonic, CSmsFrame* output, float factor);
    // AddChoirHarmonic for each of harmonics[0 .. count - 1] in turn, with the same result; the
    // voices' template frames, pitches and envelope levels are read once for all of them.
    void AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output, CEnvelope* const* envelopeHistory,
                           float factor);
    void AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output, float factor);
    // The same in work's scratch: with work.record the bus additions are recorded there; with
    // work.defer only the plan and the phase tables' move, RenderPlannedChoir doing the rest (on any
    // thread, once ReadChoirFrames has read this frame's templates).
    void AddChoirHarmonics(const int* harmonics, int count, CSmsFrame* output, float factor,
                           VoiceRenderChoirWork* work);
    // Each choir voice's template frame of the present output frame, read once a frame.
    void ReadChoirFrames();
    // The levels and regions of a call planned with work.defer set (nothing when none is pending).
    void RenderPlannedChoir(VoiceRenderChoirWork* work);
    // The voice-effect output frame: the breath component as a residual (dB, radians), or nothing.
    CSmsFrame* GetVoiceOutputFrame() { return voiceOutputFrame_.get(); }

    // ---- Phase-alignment estimation and harmonic levels ----
    // The phase of the fundamental (radians) at which the frame's harmonics line up best, followed
    // smoothly from previous (the value returned for the previous frame) and locked once steady.
    float EstimatePhaseAlignment(float previous, float pitch, CSmsFrame* frame);
    // The same contract with a circular-spread criterion over more harmonics.
    float EstimatePhaseAlignmentFull(float previous, float pitch, CSmsFrame* frame);
    // Limits the vector forms of EstimatePhaseAlignment's trial scoring (a VectorLimit level), so that
    // tests can compare them; every form gives the same estimate. Returns the level now in use.
    static int LimitPhaseEstimateVectors(int level);
    // Raises the local maxima of a spectral-shape envelope between 500 and 5000 Hz for a downward
    // transposition by amount (1 or more: unchanged).
    static void EnhanceFormantPeaks(float amount, CEnvelope* shape);
    // *level (dB) of sinusoid index corrected for the analysis window (window-size factors 8 and 16).
    void CompensateHarmonicLevel(int index, const CSmsFrame* frame, float* level) const;
    // The estimator's raw estimates (15, oldest first) and its lock.
    const std::array<float, 15>& GetPhaseEstimates() const { return phaseEstimator_.history; }
    bool IsPhaseEstimateLocked() const { return phaseEstimator_.locked != 0; }
    // Pitch history A (25, oldest first): the voice effects' own, or the estimator's without them.
    const std::array<float, 25>& GetPitchHistory() const;
    // Pushes a pitch (Hz) and a waveform level (dB) into the histories the estimator reads.
    void PushPitchAndLevel(float pitch, float level);

    // ---- Pulse synthesis ----
    // Re-synthesises the selection of a track prepared for pulse synthesis as a train of pulses one
    // period of the transposed fundamental apart, with breath noise and, in unvoiced frames, the kept
    // residual; keepHybrid 0 switches Hybridize off in the set. 0 done, 1 without track, set or
    // TimeStretch envelope.
    int SynthesizeTrackWithPulses(CSmsTrack* track, int keepHybrid);
    // One hop of pulse synthesis into the outputs, the frame out (borrowed) receiving the spectrum; with
    // the second form the frame goes into the output track or is released. timeMap maps output to input
    // time (BuildPulseTimeMap). Returns 0.
    int SynthesizePulseFrame(const CEnvelope& timeMap, const CSmsTrack& track, CSmsFrame* out, float nyquist);
    int SynthesizePulseFrame(const CEnvelope& timeMap, const CSmsTrack& track, std::unique_ptr<CSmsFrame> out,
                             float nyquist);
    // The output-to-input time map of a run over the selection (both axes in units of 1000 s): input
    // time runs at 1 / TimeStretch of output time except across steady frames. stretch: TimeStretch.
    void BuildPulseTimeMap(const CSmsTrack& track, const TrackSelection& selection, const CEnvelope& stretch,
                           CEnvelope* timeMap) const;
    // Input seconds at output seconds t: the map read on its uniform grid of output frames (past the
    // last frame, its end).
    static double MapPulseTime(const CEnvelope& timeMap, double t);
    // The time of the last frame the pulse synthesis made.
    double GetLastSynthesizedTime() const { return lastSynthesizedTime_; }

    // ---- Whole-track helpers shared with the stereo pair ----
    // The selection of a track of that duration: the start truncated to the frame period (0 when below
    // 0 or beyond the track), the end lowered to the duration (and the duration when below the start).
    static TrackSelection SelectTimes(double beginTime, double endTime, double duration, double framePeriod);
    // The reusable frame of a run without track output: room for 400 sinusoids, 65537 residual bins and
    // 131072 samples, empty.
    static std::unique_ptr<CSmsFrame> MakeWorkFrame();
    // The next input step after an output frame that went from input offset previous to t (selection
    // length S), as TimeStretch says; step is the current one.
    double NextInputStep(const CEnvelope& stretch, double previous, double t, double length, double step) const;
    // The output accumulator moves left by one hop, its second hop zeroed; the spectrum is zeroed.
    static void ShiftAccumulator(std::vector<float>& accumulator, std::vector<float>& spectrum, int hop);
    // The first hop of the accumulator, limited to -32765..32765 (there too), rounded half away from
    // zero into the block.
    static void ConvertHop(std::vector<float>& accumulator, std::vector<int16_t>& block, int hop);
    // Adds a 2-hop time signal (centre first) into an accumulator of 2 hops as Overlap says: the halves
    // around the hop boundary, or (Overlap 0) the frame centred with its middle bridged by a line.
    void OverlapAddSignal(const float* signal, std::vector<float>& accumulator) const;
    // Output sample position and frames synthesised move on by one hop.
    void CountHop();
    // The start of a whole-track run over the track: the output position at BeginEventTime, the
    // display begun, the set's duration the track's.
    void BeginTrackRun(const CSmsTrack& track);
    // The end of a whole-track run: the output sounds closed, the play state stopped after real-time
    // output, the display ended.
    void EndTrackRun(bool reachedEnd = true);
    // The frame keeps its first count sinusoids, with their values, when it has more.
    static void LimitSinusoids(CSmsFrame* frame, int count);
    // Where the next finished hop belongs in the output sound (a run starts at BeginEventTime).
    void SetOutputPosition(int position) { outputPosition_ = position; }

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
    // Per listed peak the power and the phase slope of its spectral lobe into the slot's peak records
    // (marked present), and the mean peak slope of each band. magnitudes (dB) and phases: size bins
    // over 0 .. 22050 Hz.
    void AccumulatePeakPhaseSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies,
                                   const float* magnitudes, const float* phases, int size)
    {
        bandHistory_.AccumulatePeakPhaseSlopes(slot, count, sortedPeaks, frequencies, magnitudes, phases, size);
    }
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
    // Samples written into the output sound at full scale (held at +-32765 or beyond) since construction.
    long long GetClippedSamples() const { return clippedSamples_; }
    // Counts the full-scale samples of a hop written into an output sound.
    void CountClipped(const std::vector<int16_t>& block, int hop);
    int GetFramesPlayed() const { return framesPlayed_; }
    bool IsStereo() const { return stereo_; }
    bool IsChoir() const { return choir_; }
    const CEnvelope& GetRandomPhaseOffsets() const { return randomPhaseOffsets_; }
    PhaseAlignState& GetPhaseAlignState(int voice) { return phaseAlign_[voice]; }
    CSmsFrame& GetPreviousFrame(int voice) { return previousFrames_[voice]; }
    const VoicePresets& GetPresets() const { return presets_; }
    VoiceEffectState* GetVoiceEffects() { return voiceEffects_.get(); }
    // The rendering steps of the voice-effect chain (null outside the voice-effect mode).
    VoiceRenderSteps* GetVoiceRenderSteps() { return voiceSteps_.get(); }
    void SetVoiceRenderSteps(std::unique_ptr<VoiceRenderSteps> steps);
    PulseTrainState* GetPulseTrain() { return pulseTrain_.get(); }
    std::vector<float>& GetSpectrum() { return spectrum_; }
    std::vector<float>& GetRightSpectrum() { return rightSpectrum_; }
    std::vector<float>& GetAccumulator() { return accumulator_; }
    std::vector<float>& GetRightAccumulator() { return rightAccumulator_; }
    std::vector<int16_t>& GetOutputBlock() { return outputBlock_; }
    std::vector<int16_t>& GetRightOutputBlock() { return rightOutputBlock_; }
    std::vector<float>& GetCombDelayLine() { return combDelayLine_; }

    // The fundamental-only switch (every frame keeps its first sinusoid only); the table selector of
    // the pitch micro-variation.
    void SetFundamentalOnly(int on) { fundamentalOnly_ = on; }
    int GetTableSelector() const { return tableSelector_; }

private:
    void OpenSoundOutput(std::unique_ptr<CSound>* slot, std::unique_ptr<CSound>* rightSlot);
    void OpenTrackOutput(CSmsFile* outputSms);
    // The body of both SynthesizeFrame forms; owned frames come in through taken.
    int SynthesizeOwnedOrBorrowed(CSmsFrame* frame, CSmsFrame* hybrid, float nyquist, const AnalysisSource* source,
                                  std::unique_ptr<CSmsFrame> taken);
    // The finished hop to the real-time writer (output bit 2) and the output sound (bit 1), from the
    // second frame on.
    void EmitHop();
    // The waveform samples of the frame and the residual comb filter on the time signal.
    void AddWaveformAndComb(const CSmsFrame* frame, int type, int comb, float combFrequency, float* signal);
    // Phase work of one batch item on its frame (phase alignment with the item's own period fields).
    // hadPitch: the frame held a pitch before it was transformed.
    void AlignBatchItem(FrameBatchItem* item, const CSynthesisParams& set, bool hadPitch);
    // The use-analysis placement of the batch: phases read from the analysis frames around the time.
    bool PlaceFromAnalysis(CSmsFrame* frame, const AnalysisSource& source, float nyquist, double r) const;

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
    long long clippedSamples_ = 0;
    int samplingRate_ = 0;
    signed char outputFlags_ = 0;
    CSmsTrack* outputTrack_ = nullptr;
    CSound* outputSound_ = nullptr;
    bool soundWriteFailed_ = false;
    bool reportIncomplete_ = true;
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

    // Pulse synthesis steps of one hop: the pulse train kept ahead of output time tOut and the pulses
    // near it summed into out's complex residual; the breath noise added into it; the train emptied.
    void AddPulses(const CEnvelope& timeMap, const CSmsTrack& track, CSmsFrame* out, float f0, float rho, double tOut,
                   const CSmsFrame* current, bool identityMap, bool noExpansion);
    void AddBreathNoise(const CSmsTrack& track, CSmsFrame* out, const CSmsFrame* current, float f0, float rho,
                        double tIn, bool unitStretch);
    void RestartPulseTrain(CSmsFrame* out);

    struct PhaseEstimatorState {
        std::array<float, 15> history{};
        int locked = 0;
        std::array<float, 25> pitchHistory{}; // used without the voice effects
        std::array<float, 25> levelHistory{};
    };
    // The estimator's steps after the search: history, lock, dominant fundamental and smoothing.
    // spread is the winning trial's largest distance (Full), or a negative value.
    float FollowPhaseEstimate(float previous, float estimate, const CSmsFrame* frame, bool full, double spread);

    // Voice effects.
    float voicePitch_ = 0.0f; // pitch of the frame in the chain (Hz)
    PhaseEstimatorState phaseEstimator_;
    double lastSynthesizedTime_ = 0.0;
    int tableSelector_ = 0;
    std::atomic<int> fundamentalOnly_{0}; // set by a window while the synthesiser runs
    CEnvelope harmonicBreathCurve_;
    CEnvelope breathinessLevelCurve_;
    std::unique_ptr<CSmsFrame> voiceOutputFrame_;
    std::vector<float> voiceSpectrum_;
    std::vector<float> voiceAccumulator_;
    bool stereo_ = false;
    bool choir_ = false;
    std::unique_ptr<VoiceEffectState> voiceEffects_;
    VoicePresets presets_;
    std::unique_ptr<VoiceRenderSteps> voiceSteps_;
    // Scratch of AddChoirHarmonics: each voice's template frame of the present output frame (read
    // from its file once a frame), and the values read per voice and harmonic.
    struct ChoirFrameSlot {
        int stamp = -1;
        const CSmsRegion* region = nullptr;
        int index = -1;
        const CSmsFrame* frame = nullptr;
        const CSmsFrame* lastFrame = nullptr; // the loop's last frame when index is its first
        CSmsFrame scratch;
        CSmsFrame lastScratch;
        std::vector<float> phaseSteps; // PhaseStepsOf the frame's residual phases
    };
    std::array<ChoirFrameSlot, kChoirVoiceCount> choirFrames_;
    // The scratch of this synthesiser's own AddChoirHarmonics calls.
    VoiceRenderChoirWork choirWork_;
    void AddChoirHarmonicsIn(const int* harmonics, int count, CSmsFrame* output, CEnvelope* const* envelopeHistory,
                             float factor, VoiceRenderChoirWork& work);
    // Choir voice v's template (null: the voice is left out) and its frame index this output frame.
    const ChoirTemplate* ChoirTemplateOf(int v, int* index) const;
    // The slot of choir voice v read for this output frame.
    ChoirFrameSlot& ReadChoirFrame(int v, const ChoirTemplate& choirTemplate, int index);

    CSmsFrame sppReference_;
    std::unique_ptr<PeakTranspositionState> transposition_;

    std::unique_ptr<PulseTrainState> pulseTrain_;
    CBandHistory bandHistory_;
    std::vector<float> transformerBuffers_[2];
};
