// The renderer of one voice of the voice-effect chain (the lead voice or a harmony voice): for every
// harmonic of the new voice it picks a source harmonic of the frame through the voice's timbre map,
// decides the harmonic's frequency, level and phase, and moves the spectral region around the source
// harmonic to the new place; the voice's spectrum is added into the caller's output pair. Owned by
// the synthesiser of a voice-effect job; it keeps the scratch arrays of a call and the memory each
// voice carries from frame to frame. Everything it is bound to is borrowed from the synthesiser.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoiceRenderChoirWork.h"
#include "synthesis/VoiceRenderPool.h"
#include "synthesis/VoiceSpectrum.h"

class CSmsRegion;
class CSynthesisParams;
struct PulseTrainState;

// Lead voice (0) and harmony voices 1 to 4.
inline constexpr int kRenderedVoiceCount = 5;

// The operations of the synthesiser that the renderer calls. Unset ones are skipped.
struct VoiceRenderServices {
    // The fundamental's phase where the frame's harmonics line up, followed from previous.
    std::function<float(float previous, float pitch, CSmsFrame* frame)> estimatePhaseAlignment;
    // Raises the formant peaks of shape for a downward transposition by amount (1 or more: nothing).
    std::function<void(float amount, CEnvelope* shape)> enhanceFormantPeaks;
    // Refills the harmonic breath curve the bindings point to.
    std::function<void()> buildHarmonicLevelCurve;
    // Renders harmonic numbers harmonics[i] + 1 (count of them, in turn) of the choir voices (factor:
    // the voice's pitch factor) in work.
    std::function<void(const int* harmonics, int count, CSmsFrame* output, float factor, VoiceRenderChoirWork* work)>
        addChoirHarmonics;
    // Reads the choir voices' template frames of the present output frame.
    std::function<void()> readChoirFrames;
    // The levels and regions of a choir call planned with work->defer set.
    std::function<void(VoiceRenderChoirWork* work)> renderPlannedChoir;
};

// What the renderer reads and writes of its synthesiser, set once. All borrowed.
struct VoiceRenderBindings {
    const CSynthesisParams* params = nullptr;
    VoiceEffectState* state = nullptr;
    PulseTrainState* pulseTrain = nullptr;        // pulse variant; null: the variant renders no pulses
    PulsePatternCounters* pulsePattern = nullptr; // pulse variant
    const CSmsRegion* loudnessPreset = nullptr;   // null when not loaded
    const CEnvelope* harmonicBreathCurve = nullptr;
    double framePeriod = 256.0 / 44100.0; // seconds
    float windowSizeFactor = 2.0f;        // the spectral engine's
    int fftSize = 1024;
    bool choir = false;
    VoiceRenderServices services;
};

// The arguments of one voice of one frame.
struct VoiceRenderCall {
    float sourcePitch = 0.0f; // the frame pitch, Hz
    float pitchFactor = 1.0f;
    CSmsFrame* source = nullptr;     // its sinusoid phases and EpR resonances are changed in place
    CSmsFrame* bandSource = nullptr; // whose full spectrum (residual arrays, dB and radians) is moved
    float* outReal = nullptr;        // the output pair (main pair or a delay-ring slot), added to
    float* outImag = nullptr;
    const CEnvelope* envelope = nullptr; // the frame's current envelope (dB over frequency / 22050)
    float whisper = 0.0f;                // the lead's amounts; above 1e-8 the voice has no harmonics
    float robot = 0.0f;
    const CEnvelope* warp = nullptr; // the voice's frequency warp; null: identity
    const CEnvelope* timbreMap = nullptr;
    const CEnvelope* sineShapeFilter = nullptr; // null: 0 dB
    float gainDb = 0.0f;
    float breath = 0.0f;
    double* phaseAccumulator = nullptr; // the voice's
    float previousFactor = -1.0f;       // the voice's factor in the previous voiced frame, -1 for none
    const int* regionMap = nullptr;     // per partial the bin that ends its region, -1 without frequency
    double bandPhaseRate = 0.0;
    int voice = 0; // 0 lead, 1..4 harmony voice
    int framesSynthesized = 0;
};

class CVoiceRenderer {
public:
    static constexpr int kPartialLimit = kVoiceEffectPartials;

    explicit CVoiceRenderer(const VoiceRenderBindings& bindings);
    ~CVoiceRenderer();
    CVoiceRenderer(const CVoiceRenderer&) = delete;
    CVoiceRenderer& operator=(const CVoiceRenderer&) = delete;

    VoiceRenderBindings& GetBindings() { return bindings_; }

    // Renders one voice into call.outReal / outImag (over the band source's residual bins).
    void RenderVoice(const VoiceRenderCall& call);
    // Renders the voices of one frame as RenderVoice on each in turn would, with the same result; in
    // the choir mode on the threads of the renderer's pool (threads: their number, 0 the default).
    void RenderVoices(const VoiceRenderCall* calls, int count, int threads = 0);

    // The time offset of the output phases of the last voice rendered (seconds).
    double GetOutputTimeOffset() const { return outputTimeOffset_; }
    // Forgets what the harmony voices carried through the voiced passage (the lead's lives in the
    // chain state, which the chain clears itself).
    void ClearPassage();

    // The voice's new harmonics (frequency, magnitude dB, phase) and last region, for inspection.
    const CSmsFrame& GetVoiceFrame() const { return lanes_[lastLane_]->voiceFrame; }
    // The source partial of new harmonic i in the source (map A) and the band source (map B).
    const std::vector<int32_t>& GetPartialMapA() const { return lanes_[lastLane_]->mapA; }
    const std::vector<int32_t>& GetPartialMapB() const { return lanes_[lastLane_]->mapB; }
    // The previous partial map and phase corrections of a voice.
    const int32_t* GetPreviousPartialMap(int voice) const;
    const double* GetPhaseCorrections(int voice) const;

    // The partial of frame whose frequency best serves new harmonic i (0-based) of a voice at pitch
    // newPitch over sourcePitch through timbreMap: the nearest harmonic number, moved to a neighbour
    // more than 15 dB louder (from the second harmonic on); -1 when the frame has no sinusoids.
    static int MapPartial(const CSmsFrame& frame, const EnvelopeReader& timbreMap, float sourcePitch, float newPitch,
                          int i);
    // The low band kept below the fundamental: bins 0..m-1 whole, m..n-1 fading out, for b bins below
    // the lower of the two pitches.
    static void LowBandBins(int b, int* m, int* n);

private:
    // The memory one voice carries between frames.
    struct VoiceMemory {
        int32_t* previousMap = nullptr;
        double* corrections = nullptr;
        double* alignmentTimeOffset = nullptr;
        float phaseX = 0.0f; // the source fundamental's phase at the last two source frames
        float phaseY = 0.0f;
        double timeX = 0.0;
        double timeY = 0.0;
    };
    // The loudness preset at the voice's loudness: lv(x).
    struct LoudnessLookup {
        bool loaded = false;
        const CEnvelope* a = nullptr;
        const CEnvelope* b = nullptr;
        float fraction = 0.0f;
        float At(double x) const;
    };

    // The scratch of one voice and the values its setup works out for the rest of its rendering.
    struct Lane {
        CSmsFrame voiceFrame;
        std::vector<float> voiceReal;
        std::vector<float> voiceImag;
        std::vector<uint8_t> gapMarks;
        std::vector<float> coreMagnitudes; // the eight central bins of a harmonic's region, else -200
        std::vector<float> amplitudes;     // linear, of the region being mixed
        std::vector<float> coreAmplitudes;
        std::vector<int32_t> mapA;
        std::vector<int32_t> mapB;
        std::vector<float> newFrequencies;
        std::vector<float> regionGains;
        std::vector<int> choirHarmonics; // the harmonics of the voice the choir sings, in order
        CEnvelope workEnvelope;          // the current envelope with raised formant peaks
        CEnvelope inverseWarp;
        CEnvelope inverseTimbre;
        CEnvelope resonanceMap;
        VoiceRenderChoirWork choir;
        // From the setup.
        int bins = 0;
        int harmonics = 0;
        bool pulse = false;
        double pAvg = 0.0;
        double pOut = 0.0;
        const CEnvelope* envelope = nullptr;
        LoudnessLookup loudness;
        bool epr = false;
        double outputTimeOffset = 0.0;
    };

    // The voice's setup: its scratch, partial maps, pitches and envelope, and the steps the voices of a
    // frame share or take in turn (choir envelope, source alignment, phase accumulator); false when
    // the voice renders nothing.
    bool SetUpVoice(const VoiceRenderCall& call);
    // The voice's harmonics (a choir's planned only when its work defers) and its partial memory.
    void RenderLaneHarmonics(const VoiceRenderCall& call);
    // The rest of the voice into its lane: the planned choir, low band and gap fill; it touches nothing
    // another voice's rest does.
    void RenderLaneRest(const VoiceRenderCall& call);
    // The lane's spectrum added into the voice's output.
    void AddLaneOutput(const VoiceRenderCall& call);
    // True when the calls may render on several threads with the same result.
    bool CanRenderTogether(const VoiceRenderCall* calls, int count) const;

    static void GrowLane(Lane& lane, int bins);
    // The shared scratch holds at least bins bins.
    void GrowScratch(int bins);
    void PrepareLoudness(LoudnessLookup* lookup) const;
    // Moves the row-0 resonances of the source through the inverse warp and timbre maps; true when the
    // source has them (the EpR levels then apply).
    bool PrepareResonances(const VoiceRenderCall& call, const LoudnessLookup& loudness, Lane& lane);
    void RebuildChoirEnvelope(const CEnvelope& envelope, float sourcePitch);
    // The frame's phases before this frame's alignment, and the alignment itself, once per frame.
    void AlignSourceOnce(const VoiceRenderCall& call, double pAvg);
    void AdvancePhaseAccumulator(const VoiceRenderCall& call, VoiceMemory& memory, int h0, double pAvg, double k,
                                 bool changed);
    void RenderHarmonics(const VoiceRenderCall& call, Lane& lane, VoiceMemory& memory);
    // The frame's bins (dB, radians) as real and imaginary parts, worked out once a frame (stamp: the
    // frames synthesised).
    const float* ComplexBins(const CSmsFrame& frame, int bins, int stamp, const float** imag);
    void AddLowBand(const VoiceRenderCall& call, Lane& lane, int bins);
    void FillGaps(const VoiceRenderCall& call, Lane& lane, int bins);
    // Per bin 1 within 110 Hz of the source's partial 0 or 55 Hz of another partial (the nearer of the
    // two around it), once a frame.
    const uint8_t* NearOldHarmonics(const CSmsFrame& source, float sourcePitch, int bins, int stamp);
    void RenderPulseVariant(const VoiceRenderCall& call, Lane& lane, VoiceMemory& memory, double pAvg, int bins,
                            const CEnvelope& envelope);
    void UpkeepPulseTrain(double period, int framesSynthesized);

    VoiceRenderBindings bindings_;
    std::array<std::unique_ptr<Lane>, kRenderedVoiceCount> lanes_;
    int lastLane_ = 0; // the lane of the last voice set up
    std::vector<float> complexAmplitudes_; // ComplexBins
    std::vector<float> complexReal_;
    std::vector<float> complexImag_;
    const CSmsFrame* complexFrame_ = nullptr;
    double complexTime_ = 0.0;
    int complexStamp_ = -2;
    int complexBins_ = 0;
    std::vector<uint8_t> nearMask_; // NearOldHarmonics
    const CSmsFrame* nearFrame_ = nullptr;
    double nearTime_ = 0.0;
    int nearStamp_ = -2;
    int nearBins_ = 0;
    float nearPitch_ = 0.0f;
    double outputTimeOffset_ = 0.0;
    std::unique_ptr<VoiceRenderPool> pool_;

    std::array<VoiceMemory, kRenderedVoiceCount> memory_;
    std::vector<int32_t> harmonyPreviousMaps_; // voices 1..4
    std::vector<double> harmonyCorrections_;
    std::array<double, kRenderedVoiceCount> harmonyAlignmentTimeOffsets_{};

    // The frame last aligned: its phases before alignment.
    const CSmsFrame* alignedFrame_ = nullptr;
    double alignedTime_ = 0.0;
    int alignedStamp_ = -1;
    std::vector<float> unalignedPhases_;
    int choirStamp_ = -1;

    CEnvelope phaseEnvelope_; // pulse variant
};
