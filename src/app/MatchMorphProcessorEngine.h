// The analysis-match-morph engine of the running program: the analysis-match-morph processor with the
// Energy stream off and a delay of one frame. Its active unit is the one at the aligner's decided
// position, its state values the scores of that unit's states relative to the best of them (1 for the
// best), its segments the processor's unit changes.
#pragma once

#include <memory>
#include <vector>

#include "app/MatchMorphEngine.h"

class CMatchMorphProcessor;

class MatchMorphProcessorEngine : public MatchMorphEngine {
public:
    explicit MatchMorphProcessorEngine(const MatchMorphSetup& setup);
    ~MatchMorphProcessorEngine() override;

    // Null when the processor cannot run on the setup's dictionary and reference (message shown).
    static std::unique_ptr<MatchMorphEngine> Make(const MatchMorphSetup& setup);

    void ProcessFrame(std::unique_ptr<CSmsFrame> frame) override;
    double GetReferenceTime() const override { return referenceTime_; }
    int GetActiveUnitCount() const override;
    MatchMorphActiveUnit GetActiveUnit(int index) const override;
    int GetSegmentCount() const override;
    MatchMorphSegment GetSegment(int index) const override;

    const CMatchMorphProcessor& GetProcessor() const { return *processor_; }

private:
    std::unique_ptr<CMatchMorphProcessor> processor_;
    double referenceTime_ = 0.0;
    std::vector<double> stateValues_;
};
