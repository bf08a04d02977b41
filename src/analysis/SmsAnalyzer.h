// The streaming SMS analyser: samples are pushed in blocks, and each AnalyzeFrame step analyses one
// frame a hop later than the last, passes the frames in flight through the pitch stage, the partial
// continuation, the residual analysis and, when asked, the pulse tracker and the mel worker, and hands
// out the oldest frame complete and in its stored form. AnalyzeSound drives the analysis of one sound
// into a new track of an SMS file.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/FrameSlot.h"
#include "analysis/PulseInputFilter.h"
#include "analysis/SpectralProcessor.h"
#include "platform/Sync.h"

class CMelAnalyzer;
class CPartialTracker;
class CPitchDetector;
class CPulseTracker;
class CSMSMelAnalysisThread;
class CSmsAnalysisParams;
class CSmsFile;
class CSmsResidualAnalyzer;
class CSmsTrack;
class CSound;

// Float input of AnalyzeSound (samples at 16-bit scale).
struct SampleBlock {
    const float* samples = nullptr;
    int count = 0;
    int samplingRate = 0;
};

class CSmsAnalyzer {
public:
    static constexpr int kInitialConversionSize = 1024;
    static constexpr int kUnwrapSize = 131073;
    static constexpr int kDecaySegments = 20;
    // AnalyzeSound results besides 0.
    static constexpr int kNoInput = 2;
    static constexpr int kRefusedParams = 3; // the parameter set was refused when the analyser was built

    CSmsAnalyzer(int samplingRate, CSmsAnalysisParams* params);
    virtual ~CSmsAnalyzer();
    CSmsAnalyzer(const CSmsAnalyzer&) = delete;
    CSmsAnalyzer& operator=(const CSmsAnalyzer&) = delete;

    // 1 = more input is needed, 0 = one frame step was done (the output frame may still be null).
    virtual int AnalyzeFrame();
    // Appends a new empty region to the output track. Returns 0.
    virtual int BeginRegion();
    // Stores an output frame in the output track; CSmsTrack::AddFrame's result.
    virtual int AddFrame(std::unique_ptr<CSmsFrame> frame);
    // The last region of the output track gets one frame period more. Returns 0.
    virtual int EndRegion();

    // Pushes input at 16-bit scale; nothing for a null pointer or a count <= 0. Return 0.
    int AddSamples(const float* samples, int count);
    int AddSamples16(const short* samples, int count);
    // The analysis window length of the current frame (-1 without a usable pitch).
    int GetWindowSize();
    // Peaks of the slot's spectrum into its peak list, with the MagThreshold of the time; without
    // phases (all 0) when withPhases is false. Returns 0.
    int FindPeaks(SmsFrameSlot* slot, double time, double timeShift, bool withPhases = true);
    int ComputeWaveformFeatures(CSmsFrame* frame);
    int ReanalyzeAttack();
    // The whole analysis of a sound (or a block of float samples) into a new generic and track of the
    // file; the analyser and its stages start afresh, so sounds may be analysed in turn. 0, kNoInput
    // without either, kRefusedParams for a refused parameter set (or one changed since construction so
    // that the stages would need another ring of frames).
    int AnalyzeSound(CSound* sound, CSmsFile* file, int showProgress, SampleBlock* block);

    // False when the parameter set asked for sizes beyond the engine's buffers (a message said which).
    bool IsUsable() const { return usable_; }
    // The frame completed by the last step, or null; the caller may take it.
    CSmsFrame* GetOutputFrame() const { return output_.get(); }
    std::unique_ptr<CSmsFrame> TakeOutputFrame() { return std::move(output_); }
    CSmsTrack* GetOutputTrack() const { return track_; }
    void SetOutputTrack(CSmsTrack* track) { track_ = track; }
    void SetEndOfInput(int end) { endOfInput_ = end; }
    int GetPadCount() const { return padCount_; }
    int GetSlotCount() const { return static_cast<int>(slots_.size()); }
    SmsFrameSlot* GetSlot(int index) const { return slots_[static_cast<size_t>(index)]; }
    // The frame slot `index` holds in flight (after a step, slots 0 and 1 hold the frames after the
    // output frame); null for an empty slot or an index outside the ring.
    const CSmsFrame* GetSlotFrame(int index) const
    {
        return index >= 0 && index < GetSlotCount() ? FrameInFlight(slots_[static_cast<size_t>(index)]) : nullptr;
    }
    int GetHop() const { return hop_; }
    double GetFramePeriod() const { return period_; }
    int GetRingSize() const { return ringSize_; }
    // The input ring (GetRingSize() samples at 16-bit scale) and the ring index of the next frame's
    // centre; the periodicity measures of the region classifier and segmenter read them.
    const float* GetInputRing() const { return ring_.data(); }
    int GetReadPosition() const { return readPosition_; }
    double GetTime() const { return time_; }
    float GetCurrentPitch() const { return currentPitch_; }
    void SetCurrentPitch(float pitch) { currentPitch_ = pitch; }
    int GetSamplingRate() const { return rate_; }
    CSmsAnalysisParams* GetParams() const { return params_; }

protected:
    // The frame step of every stage; AnalyzeFrame of a derived analyser wraps it.
    int StepFrame();

private:
    struct DecaySegment {
        double start = 0.0;
        double duration = 0.0;
        double peak = 0.0;
    };
    struct DecayTracker {
        std::array<DecaySegment, kDecaySegments> segments{};
        int count = 0;
        int index = 0;
        bool started = false;
        double slope = 0.0;
    };

    bool CheckSizes();
    // Whether any stage may read the phases of the peaks: false only while the sinusoidal model is off
    // at every time and the residual model is off.
    bool PeakPhasesRead() const;
    void TrackDecays(const float* samples, int count);
    // count samples of the ring centred at centre, unwrapped when they cross the ring's end.
    const float* Window(int centre, int count);
    // The spectrum of the count samples centred at ring index centre into the slot.
    void ComputeSlotSpectrum(CSpectralProcessor& engine, SmsFrameSlot* slot, CSmsFrame* frame, int centre, int count,
                             int type, float threshold);
    // The engine of the pitch stage's spectra: its own while the sinusoids take another window (each
    // engine keeps the window it made last), else the one engine.
    CSpectralProcessor& PitchEngine() { return sineWindowSize_ > 0 ? pitchEngine_ : engine_; }
    void ComputeTransients(SmsFrameSlot* slot, CSmsFrame* frame);
    void RunPitchStage(double t);
    void ComputeResidual(double t);
    void RefinePitchWithHarmonics(CSmsFrame* frame);
    void RefinePeaksWithPitchWindow(CSmsFrame* frame, int residualLength);
    void FinishOutputFrame(CSmsFrame* frame, int model);
    // The slot holds no frame (its frame object is kept, emptied) and no spectrum.
    static void EmptySlot(SmsFrameSlot* slot);
    void Recycle();
    // Ready for a new sound; false when the parameters no longer fit the ring (a message said so).
    bool Reset();
    // Stage windows: the newest slot's end of the ring, past the slots kept for the mel deltas.
    SmsFrameSlot** StageBase() { return slots_.data() + extraSlots_; }

    CSpectralProcessor engine_;
    CSpectralProcessor pitchEngine_;
    std::vector<float> conversion_;
    std::vector<float> unwrap_;
    std::vector<float> finite_; // a block of input with its non-finite samples made 0
    CSmsAnalysisParams* params_;
    int rate_;
    bool usable_ = true;
    int ringSize_ = 0;
    std::vector<float> ring_;
    std::vector<double> lowRing_;
    int writePosition_ = 0;
    double bufferedTime_ = 0.0;
    int readPosition_ = 0;
    PulseInputFilter pulseFilter_;
    int endOfInput_ = 0;
    std::vector<float> zeroHop_;
    int padCount_ = 0;
    double period_ = 0.0;
    int hop_ = 1;
    float nyquist_ = 0.0f;
    float currentPitch_ = 0.0f;
    std::array<DecayTracker, 3> decays_{};
    double time_ = 0.0;
    std::vector<std::unique_ptr<SmsFrameSlot>> slotStorage_;
    std::vector<SmsFrameSlot*> slots_; // the ring of frames in flight, oldest first
    int extraSlots_ = 0;               // slots kept at the output end for the mel deltas
    int residualLookAhead_ = 0;
    int trackerLookAhead_ = 0;
    int pitchLookAhead_ = 0;
    int continuationOffset_ = 0;
    int pitchOffset_ = 0;
    int pulseOffset_ = 0;
    std::array<float, 3> levelHistory_{};
    bool loud_ = false; // the previous frame's loud flag (each analyser keeps its own)
    std::unique_ptr<CPitchDetector> pitch_;
    std::unique_ptr<CPulseTracker> pulse_;
    std::unique_ptr<CPartialTracker> tracker_;
    std::unique_ptr<CSmsResidualAnalyzer> residual_;
    platform::Event melDone_{platform::Event::Reset::Auto};
    std::unique_ptr<CSMSMelAnalysisThread> mel_;
    int melWindowLength_ = 0;
    int pitchMode_ = 1;
    // The residual window of the default residual settings at this frame rate: the pitch stage's window
    // while the sinusoids take the residual window.
    int defaultResidualWindowSize_ = 0;
    int defaultResidualWindowType_ = 0;
    // The sinusoids' window when it differs from the pitch stage's (0 when one spectrum serves both).
    int sineWindowSize_ = 0;
    int sineWindowType_ = 0;
    std::vector<SmsFrameSlot*> reanalysisSlots_;
    std::unique_ptr<SmsFrameSlot> refineSlot_; // the pitch-adapted spectrum, when that option is on
    std::unique_ptr<CSmsFrame> output_;
    CSmsTrack* track_ = nullptr;
};

class CSmsRegion;

// The periodicity word of every voiced frame of the region, from the samples it was analysed from (count of
// them, the first at frame time 0) at the rate given; AnalyzeSound measures its first region so. The frames
// are shared among `threads` threads (0: up to four, as the machine has cores); the values do not depend on
// the count.
void MeasureRegionPeriodicity(CSmsRegion* region, const short* samples, long long count, int rate, int threads = 0);

// The periodicity search uses the widest vector code the processor has, up to a limit (kPeriodicityAvx512
// unless lowered), so that tests can compare every path; returns the level now in use (the levels of
// VectorLimit).
constexpr int kPeriodicityScalar = 0;
constexpr int kPeriodicityAvx2 = 2;
constexpr int kPeriodicityAvx512 = 3;
int LimitPeriodicityVectors(int level);

// The analyser most commands build: it cuts a new region at each change between voiced and unvoiced
// frames when nPhonemes is set, and closes every region with its statistics.
class CSmsRegionAnalyzer : public CSmsAnalyzer {
public:
    CSmsRegionAnalyzer(int samplingRate, CSmsAnalysisParams* params);
    ~CSmsRegionAnalyzer() override;

    int AnalyzeFrame() override;
    int BeginRegion() override;
    int AddFrame(std::unique_ptr<CSmsFrame> frame) override;
    int EndRegion() override;
    // The output frame's region kind becomes "none" (7) when it has a classification. Returns 0.
    virtual int ClassifyFrame();

private:
    // The current region gets its last period and its statistics and joins the track.
    void CloseRegion();

    std::unique_ptr<CSmsRegion> region_;
};
