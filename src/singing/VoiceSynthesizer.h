// The engine that sings a performance: it walks the performance model hop by hop, asks it for the state
// at each frame time, renders one frame from the singer database's templates through its players,
// joins templates at phoneme-unit boundaries with two concatenators, prepares the frame's pitch, phases
// and residual (a pulse train shaped by the spectral envelope) and hands it to an SMS synthesiser,
// which writes a sound, an SMS track or both and plays through the sound card when asked. The owner
// sets the singer database before SynthesizeScore and keeps it alive; the engine owns its players,
// concatenators and frames.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "singing/ArticulationPlayer.h"
#include "singing/CorvinConcatenate.h"
#include "singing/NoteAttackPlayer.h"
#include "singing/NoteReleasePlayer.h"
#include "singing/NoteToNotePlayer.h"
#include "singing/PerformanceModel.h"
#include "singing/StationaryPlayer.h"
#include "singing/TimbrePlayer.h"
#include "singing/VibratoPlayer.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

class CNoteItem;
class CPhonemeUnitEvent;
class CSingerDB;
class CSmsFile;
class CSmsSynthesizer;
class CSmsTrack;
class CSound;
class CSynthesisParams;
class CSpectralProcessor;

namespace platform {
class ProgressSink;
}

class CVoiceSynthesizer {
public:
    static constexpr int kHarmonics = 400;
    static constexpr int kCorrections = 700;
    static constexpr int kPulseCapacity = 20;
    static constexpr int kPitchHistory = 25;
    static constexpr int kPhaseHistory = 15;
    static constexpr int kJitterEntries = 527;
    static constexpr const char* kProgressTitle = "Synthesizing...";
    // The synthesis window (in hops) the pulse train needs: it reaches a quarter of the window each side,
    // so a set whose window is under four hops is sung with this one.
    static constexpr float kPulseWindowSize = 8.0f;

    CVoiceSynthesizer();
    virtual ~CVoiceSynthesizer();
    CVoiceSynthesizer(const CVoiceSynthesizer&) = delete;
    CVoiceSynthesizer& operator=(const CVoiceSynthesizer&) = delete;

    // Sets the database of the engine and of every player (borrowed).
    void SetSingerDB(CSingerDB* db);
    CSingerDB* GetSingerDB() const { return singerDB_; }

    // Renders the whole performance: outSms (or null) receives an SMS track, outSound (or null) the sound
    // when no output file is named; track is handed to the synthesiser. Sets the parameter AmpSine of
    // params to 0. Returns 0 (also when the synthesiser could not open its output, which it reports and
    // nothing is rendered), or 1 when a template file of the database was found missing or damaged (before
    // or while singing): then kNotSungText with the file is shown and the output made is taken back (the
    // frames of the added SMS generic, which stays with one empty region per track; the sound made in
    // outSound; the sound file written).
    static constexpr const char* kNotSungText = "The score is not sung: the singer database is damaged: ";
    int SynthesizeScore(CPerformanceModel* model, CSynthesisParams* params, CSmsFile* outSms,
                        std::unique_ptr<CSound>* outSound, CSmsTrack* track);

    // The model part of one frame at time t (see the rendering loop). Returns 0.
    int RenderFrame(double t, CSmsFrame* out, CVibratoPlayer* vibrato, float* deviation, int shapeDynamics,
                    CSmsFrame* extra, CSmsFrame* holdFrame, CSpectralProcessor* analyser);
    // Pitch factor, phases and the rebuilt residual of a voiced frame whose frequencies are in Hz.
    void PrepareOutputFrame(float pitchFactor, CSmsFrame* frame, CConcatenationBoundary* boundary);
    float EstimateFundamentalPhase(float basePhase, float f0, CSmsFrame* frame);

    // The level jitter table (dB).
    static const std::array<double, kJitterEntries>& JitterTable();
    // The gain in dB a singer of this name gets (names compared exactly).
    static float SingerGain(const std::string& name);
    // The silence unit of a language in the dictionary (not-found index when absent); -2 for an unknown
    // language, which leaves the engine's silence unit unchanged.
    static int FindSilenceUnit(const CPhoneticDictionary* dictionary, int language);
    // Arguments of one junction, by the transition flags of the two units (see PlanJunction).
    struct JunctionPlan {
        int mode = 0;
        int joinKind = 0;
        int flag = 0;
        int b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct JunctionInput {
        bool currentTransition = false;
        bool nextTransition = false;
        bool toIsVowel = false;         // U's to-unit in "Vowels" or "Diphthongs"
        bool fromIsVowel = false;       // U's from-unit in "Vowels" or "Diphthongs"
        bool toIsVoicedPlosive = false; // U's to-unit in "VoicedPlosives"
        double currentDuration = 0.0;   // seconds
        double nextDuration = 0.0;
        int x = 0, y = 0;                     // the articulation's part frame counts after the last frame of U
        int xT = 0, yT = 0;                   // after the first frame of N
        double f0Before = 0.0, f0After = 0.0; // Hz
        double pBefore = 1.0, pAfter = 1.0;
        double hop = 512.0 / 44100.0;
    };
    static JunctionPlan PlanJunction(const JunctionInput& in);
    // The pitch the frame's harmonic ratios and its deviation record refer to: the template's own pitch
    // (the players accumulate the cents from it to the wanted pitch), else the wanted pitch; no pitch
    // when the frame has none.
    static float BasePitch(const CSmsFrame* frame);
    // The mean distance (dB) of the frame's partials below 5 kHz, with their corrections, from its row-0
    // EpR model (shape residual spanning 0..modelNyquist Hz); 0 without partials or model. The model's
    // shape is used at the partials' level.
    static double EpRLevelOffset(const CSmsFrame& frame, const float* corrections, float modelNyquist);
    // A level (dB) moved toward another by the weight (0 keeps it, 1 gives the other). No level (the
    // EpR model's silence above the database's Nyquist frequency) takes part as -200 dB, and stays no
    // level when both have none.
    static double MorphLevel(double from, double to, double weight);

    // Unvoiced-length remapping of the note players' position.
    static double ReleasePosition(double x, double D, double R);
    static double AttackPosition(double x, double D, double A);
    // The dynamics update from v, the template's gain range and its gain movement g.
    static float UpdateDynamics(float v, float gainChange, float g);
    // Mode B of the dynamics shaping: the new magnitude of a sinusoid at h Hz of magnitude m at dynamics
    // v (the shaping envelope E read where the table says).
    static float ShapeModeB(float v, double h, float m, const CEnvelope& E);
    // The three boundary render times of a transition (start side, end side), quantised to hops.
    static double StartSideTime(double unitBegin, double hop);
    static double EndSideTime(double unitEnd, double hop);
    // The transposition compensation of a sustained phoneme (deviation d cents).
    static void CompensateTransposition(CSmsFrame* out, float d);
    // The dynamics shaping of a rendered frame at dynamics v: by the soft and loud dynamics templates when
    // they are loaded, else by rule. Resonances change in place; sinusoids through the magnitude corrections.
    void ShapeDynamics(CSmsFrame* out, float v);

    // Read once per frame: a non-zero value ends the rendering after the current frame.
    std::atomic<int> stopFlag{0};
    // Set by the owner when only the model part of the frames is kept in the SMS output.
    int clearFrameAfterSynthesis = 0;
    // Where the progress goes (null: the platform's progress sink).
    platform::ProgressSink* progress = nullptr;

    // State visible for tests.
    int GetFrameCounter() const { return frameCounter_; }
    int GetPulseCount() const { return pulseCount_; }
    const double* GetPulseTimes() const { return pulseTimes_.data(); }
    int IsPhaseLocked() const { return phaseLock_; }
    void SetPhaseLocked(int locked) { phaseLock_ = locked; }
    float* GetPitchHistory() { return pitchHistory_.data(); }
    float* GetPhaseHistory() { return phaseHistory_.data(); }
    void SetFrameCounter(int n) { frameCounter_ = n; }
    void SetCurrentTime(double t) { currentTime_ = t; }
    void SetHop(double hop) { hop_ = hop; }
    // The synthesiser's FFT size, whose bins the residual is rebuilt on (set by SynthesizeScore).
    void SetFftSize(int size) { fftSize_ = size; }
    void SetModel(CPerformanceModel* model) { model_ = model; }
    void SetParams(CSynthesisParams* params) { params_ = params; }
    void SetSecondVoicedRun(int n) { secondVoicedRun_ = n; }
    void SetFramesSinceUnitBegin(int k) { framesSinceUnitBegin_ = k; }
    double* GetJumpCorrections() { return corrections_.data(); }
    float* GetPhaseOffsets2() { return phaseOffset2_.data(); }
    int GetSilenceUnit() const { return silenceUnit_; }
    CEnvelope& GetShapingEnvelope() { return shaping_; }
    CStationaryPlayer& GetStationaryPlayer() { return stationary1_; }
    CArticulationPlayer& GetArticulationPlayer() { return articulation_; }
    const float* GetMagnitudeCorrections() const { return magnitudeCorrections_.data(); }
    // Copies of the soft and loud dynamics templates (null: none), as a score's start loads them.
    void SetDynamicsTemplates(const CSmsRegion* soft, const CSmsRegion* loud);
    // What Init received at the last junction (for tests).
    JunctionPlan lastJunction;
    int junctionCount = 0;
    // Every unit begin seen with k = 0 (for tests).
    std::vector<double> unitBeginsSeen;

private:
    // Setup of a score; false when the synthesiser could not open its outputs.
    void ResetScoreState();
    void HandleJunction(const PerformanceState& S, double t, double nextBoundary, CSmsSynthesizer* synth);
    void RenderTrial(double t, CSmsFrame* frame, float* deviation, CSmsSynthesizer* synth, int* x, int* y);
    void PrepareBoundarySide(const PerformanceState& S, CPhonemeUnitEvent* U, CNoteItem* M, double t, bool startSide,
                             CSpectralProcessor* analyser);
    double UnvoicedLength(const PerformanceState& S, CNoteItem* M, bool release);
    void ApplyVibrato(double t, const PerformanceState& S, CSmsFrame* out, CVibratoPlayer* vibrato, float* deviation);
    float ContPitch(double x);
    bool IsUnvoiced(int unit) const;
    // The database's silence unit, or the silent unit (-1) of a database that has none.
    // The engine's silence unit by the database's language, or the performance model's (which names it
    // "Sil" where the engine looks for "si"): both are rests, between which no junction is made.
    bool IsSilence(int unit) const
    {
        return unit == silenceUnit_ || unit < 0 || (model_ && unit == model_->GetSilenceUnit());
    }
    bool InGroup(int unit, const char* group) const;
    const char* UnitName(int unit) const;
    void ApplySingerGain(CSmsFrame* frame);
    void ResetPhaseCorrections();
    void RenewPlayers();
    // The style of the sustained phonemes: "normal", or the database's first stationary category when it
    // has no "normal" one.
    void ChooseStyle();
    // Sinusoid magnitudes of a frame that holds only its spectral shape and level (template frames keep
    // that form), read at the pitch its harmonic ratios refer to (BasePitch).
    void FillMagnitudesFromShape(CSmsFrame* frame) const;
    // The frequency (Hz) at position 1 of the templates' spectral shapes and EpR shape residuals: the
    // Nyquist frequency of the singer database's analysis, 22050 without a database.
    float TemplateNyquist() const;

    CSingerDB* singerDB_ = nullptr;
    CPerformanceModel* model_ = nullptr;
    CSynthesisParams* params_ = nullptr;
    int silenceUnit_ = -1;
    int frameCounter_ = 0;
    float frameSize_ = 512.0f;
    float samplingRate_ = 44100.0f;
    float nyquist_ = 22050.0f;
    double hop_ = 512.0 / 44100.0;
    double currentTime_ = 0.0;

    CTimbrePlayer timbre_;
    CStationaryPlayer stationary1_, stationary2_, stationary3_;
    CArticulationPlayer articulation_;
    CNoteAttackPlayer attack_;
    CNoteToNotePlayer noteToNote_;
    CNoteReleasePlayer release_;
    CVibratoPlayer vibrato_;

    CSmsFrame localFrame_;
    CSmsFrame holdFrame_;
    std::unique_ptr<CCorvinConcatenate> incoming_, outgoing_;
    int framesSinceUnitBegin_ = 0;
    int voicedRun_ = 0;
    int framesToNextUnit_ = 0;
    std::array<float, kHarmonics> phaseOffset1_{}, phaseOffset2_{}, magnitudeCorrections_{}, work_{};

    // RenderFrame.
    const CNoteItem* noteMemo_ = nullptr;
    const CPhonemeUnitEvent* unitMemo_ = nullptr;
    CSmsFrame noteStart_, noteEnd_, unitStart_, unitEnd_;
    std::array<float, 4> startDeviation_{}, endDeviation_{};
    double attackMemoBegin_ = -1.0, releaseMemoBegin_ = -1.0;
    double attackUnvoiced_ = 0.0, releaseUnvoiced_ = 0.0;
    CEnvelope shaping_;
    double vibratoOrigin_ = 0.0;
    std::string styleName_ = "normal";
    CSmsRegion dynamicsRegion1_, dynamicsRegion2_;
    bool dynamicsLoaded1_ = false, dynamicsLoaded2_ = false;

    // PrepareOutputFrame.
    std::array<double, kPulseCapacity> pulseTimes_{};
    std::array<float, kPulseCapacity> pulseWeights_{};
    int pulseCount_ = 0;
    int pulseCounter_ = 0;
    std::vector<double> corrections_, boundaryCorrections_, previousSteps_;
    std::array<float, kPhaseHistory> phaseHistory_{};
    int phaseLock_ = 0;
    float basePhase_ = 0.0f;
    std::array<float, kPitchHistory> pitchHistory_{};
    CEnvelope savedPhase_;
    CEnvelope genderWarp_, genderWarp2_, nasalityWarp_, nasalityLevel_, phonationWarp_, phonationLevel_;
    CEnvelope phaseEnvelope_, magnitudeEnvelope_, openingWarp_, openingLevel_;
    double previousPitchFactor_ = -1.0;
    double previousFundamental_ = 0.0;
    std::vector<float> re_, im_, ownMagnitudes_, ownPhases_;
    // The fixed envelopes read at each residual bin (opening warp and level, nasality and phonation
    // levels), made for the bin count the table has.
    struct BinCurves {
        double openingWarp, openingLevel, nasalityLevel, phonationLevel;
    };
    std::vector<BinCurves> binCurves_;
    // The x (0 .. 1) and frequency of each bin, made with the table.
    std::vector<double> binX_, binHz_;
    // Per-bin scratch of PrepareOutputFrame, kept from frame to frame.
    std::vector<double> binWarped_, binMorphX_, binShapeX_, binLevel_, pulseSumRe_, pulseSumIm_;
    std::vector<double> binSine_, binCosine_, ownSine_, ownCosine_;
    std::vector<float> binRead_, binRead2_, binPhase_, binMagnitude_;
    int secondVoicedRun_ = 0;
    int previousFrameVoiced_ = 0;
    int fftSize_ = 2048;
    // The level offset of the morph's model shape (the junction frame it was built from).
    double boundaryLevelOffset_ = 0.0;
};
