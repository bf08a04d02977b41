// An analyser that cuts a sound into regions of one phonetic kind while it analyses it: every output
// frame gets a region kind from a decision tree over its classification scores, features and the two
// frames after it, a change of kind closes the current region, and at the end a rule pass merges
// short and mis-labelled regions and splits long steady regions where the voice loses its
// periodicity. Built for one analysis by the window that prepares a voice for the real-time voice
// processor; the frames end in the regions of the output track, which owns them.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/SmsAnalyzer.h"
#include "smsmodel/FrameList.h"

class CSmsAnalysisParams;
class CSmsFrame;
class CSmsRegion;

class CSmsRegionClassifier : public CSmsRegionAnalyzer {
public:
    CSmsRegionClassifier(int samplingRate, CSmsAnalysisParams* params);
    ~CSmsRegionClassifier() override;

    // The plain analyser step; for an output frame its periodicity and kind, and a cut at a change of
    // kind. The analyser's result.
    int AnalyzeFrame() override;
    // Does nothing: the regions are built here. Returns 0.
    int BeginRegion() override;
    // Takes the output frame of the last step into the frames of the region under construction.
    int AddFrame(std::unique_ptr<CSmsFrame> frame) override;
    // The last region into the track, then the rule pass. Returns 0.
    int EndRegion() override;

    // Steps, public so that a driver can run one alone. MeasurePeriodicity writes feature word 133 of
    // the frame (the frame is the output frame, not yet handed over); the others return 0.
    int MeasurePeriodicity(CSmsFrame* frame);
    int ClassifyKind();
    int CutRegion();
    int MergeRegions();
    bool IsSilence() const;
    bool IsSteady() const;
    bool IsFricative() const;
    bool IsPlosive() const;
    bool IsAttack() const;
    bool IsArticulation() const;
    bool IsRelease() const;

    int GetCurrentKind() const { return currentKind_; }
    int GetPreviousKind() const { return previousKind_; }
    // The frames handed over since the last cut (the newest output frame is listed once handed over).
    const CFrameList& GetFrameList() const { return frames_; }

    // The articulation mean of a region: its frames' articulation scores summed over (frame count - 1);
    // 0 for a region of at most one frame.
    static float ArticulationMean(const CSmsRegion* region);

private:
    // nPhonemes at time 0.
    float PhonemeCount() const;
    // The output frame of the step (the frames after it are GetSlotFrame(0) and (1)).
    const CSmsFrame* Current() const;
    // Listed frames counting the output frame not yet handed over.
    int ListedCount() const;
    // A new region of `kind` takes every frame handed over, relative to the first.
    std::unique_ptr<CSmsRegion> TakeListedFrames(int kind);
    // The rule pass: short and mis-labelled regions merge into their neighbours, then long steady
    // regions split where the periodicity dips.
    void MergeShortRegions();
    void SplitSteadyRegions();

    CFrameList frames_;
    CSmsFrame* pending_ = nullptr; // the output frame of the last step until AddFrame takes it
    int8_t currentKind_ = 7;
    int8_t previousKind_ = 7;
};
