// Morphs a singer's voice, frame by frame as it is analysed, with a segmented model recording of the
// same text: a frame-synchronous aligner follows the model's transcription, phonetic timing rules for
// plosives, fricatives and other consonants pick the model region and the time inside it, and the
// input frame is synthesised hybridised with the model frame at that time. Unit changes are smoothed
// over four frames, the model's last frame is held (modulated by a loop file) while the singer
// sustains past it, the model fades out into pauses, and every change of unit is recorded with its
// input time. Input time runs at 22,050 Hz with a hop of 128 samples. The processor borrows the
// parameters, the reference track and the dictionary.
#pragma once

#include <memory>
#include <vector>

#include "recognition/HmmAligner.h"
#include "recognition/PhoneticGroups.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"

class CPhoneticDictionary;
class CSmsFile;
class CSmsRegion;
class CSmsTrack;
class CSound;
class CSynthesisParams;

class CMatchMorphProcessor {
public:
    static constexpr double kSecondsPerSample = 4.5351473922902495e-05; // 1 / 22050
    static constexpr int kHop = 128;

    struct LoopEntry {
        float pitchRatio = 1.0f;
        float levelIncrement = 0.0f;
        std::vector<float> deltas;
    };

    CMatchMorphProcessor(CSynthesisParams* params, CSmsTrack* reference, CPhoneticDictionary* dictionary,
                         const int* selection, int delay, void* unused, CSmsFile* outputSms,
                         std::unique_ptr<CSound>* outputSound);
    ~CMatchMorphProcessor();
    CMatchMorphProcessor(const CMatchMorphProcessor&) = delete;
    CMatchMorphProcessor& operator=(const CMatchMorphProcessor&) = delete;

    // The aligner's construction result (CHmmAligner::kOk when the processor can run).
    int GetResult() const { return aligner_.GetResult(); }

    // One analysed frame (modified: codeword indices, sine count, possibly its level). Returns 0.
    int ProcessFrame(CSmsFrame* input);
    void StartSustain(int region);
    void EndSustain(int region);
    // Tilts the spectral shape above h = min(2.56 x pitch, 550) Hz down by slope dB per factor 6.
    void TiltShapeEnvelope(CSmsFrame* frame, float slope) const;

    double GetOutputTime() const { return outputTime_; }
    CSmsRegion* GetCurrentRegion() const { return currentRegion_; }
    int GetUnitChangeCount() const { return static_cast<int>(changeTimes_.size()); }
    double GetUnitChangeTime(int index) const { return changeTimes_[static_cast<size_t>(index)]; }
    unsigned char GetUnitChangeUnit(int index) const { return changeUnits_[static_cast<size_t>(index)]; }
    const CHmmAligner& GetAligner() const { return aligner_; }
    int GetRuleState() const { return ruleState_; }
    int GetTransitionMode() const { return transitionMode_; }
    int GetTransitionCounter() const { return transitionCounter_; }
    int GetSustain() const { return sustain_; }
    int GetLoopIndex() const { return loopIndex_; }
    int GetLoopEntryCount() const { return static_cast<int>(loops_.size()); }
    const LoopEntry& GetLoopEntry(int index) const { return loops_[static_cast<size_t>(index)]; }
    double GetRegionProgress(int region) const;
    int GetPreviousPosition() const { return previousPosition_; }
    double GetModelTime() const { return modelTime_; }
    // The slope of the last TiltShapeEnvelope call made by a transition (-1 before any).
    float GetLastTilt() const { return lastTilt_; }
    // The model frame handed to the synthesiser with the last frame (empty when the input passed).
    const CSmsFrame& GetModelFrame() const { return model_; }
    CSmsSynthesizer& GetSynthesizer() { return synthesizer_; }

private:
    void LoadLoopData();
    bool IsPlosive(int unit) const;
    bool IsFricative(int unit) const;
    bool IsOther(int unit) const;
    int RegionOf(int position) const;
    int NextPosition(int position) const;
    double& Progress(int region);
    // Region-relative time of a region's last frame (0 without frames).
    double LastFrameTime(int region) const;
    double RegionDuration(int region) const;
    double RegionStart(int region) const;
    // The frame of the region holding time t (absolute), at t; false when there is none.
    bool ModelFrameAt(double t, CSmsFrame* out, int* regionIndex) const;
    double ParamAt(unsigned id, double t) const;

    CSmsSynthesizer synthesizer_;
    CSynthesisParams* params_;
    CPhoneticDictionary* dictionary_;
    CSmsTrack* reference_;
    CSmsRegion* currentRegion_ = nullptr;
    int useRules_ = 0;
    CHmmAligner aligner_;
    int previousPosition_ = 0, previousUnit_ = -1, previousRegion_ = -1;
    std::vector<double> changeTimes_;
    std::vector<unsigned char> changeUnits_;
    std::vector<double> progress_;
    float previousPitch_ = 0.0f;
    double modelTime_ = -1.0;
    int ruleState_ = 0;
    int savedConsonant_ = -1;
    int transitionMode_ = 0;
    int savedRegion_ = 0;
    double savedTime_ = 0.0;
    int savedPosition_ = 0;
    CSmsFrame transitionA_, transitionB_;
    int transitionLength_ = 4, transitionCounter_ = 0;
    CSmsFrame held_;
    int releaseLength_ = 4, releaseCounter_ = 0;
    int sustain_ = 0;
    CSmsFrame sustainFrame_;
    std::vector<LoopEntry> loops_;
    int loopIndex_ = 0;
    float savedGain_ = 0.0f;
    float previousLevel_ = 0.0f;
    long long sampleCount_ = 0;
    double outputTime_ = -1.0;
    CPhoneticGroups groups_;
    int plosives_ = 0, fricatives_ = 1, others_ = 2;
    CSmsFrame model_;
    float lastTilt_ = -1.0f;
};
