/*
 * Adapts the analysis-match-morph processor to the engine interface. Make builds an engine, asks
 * the processor whether its setup worked and hands the engine out only if it did. ProcessFrame
 * then feeds one frame at a time and refreshes the cached reference time and state scores. The
 * active-unit getters read that cache together with the aligner's decided position, while the
 * segment getters read the processor's unit changes directly.
 */
#include "app/MatchMorphProcessorEngine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/MessageSink.h"
#include "recognition/MatchMorphProcessor.h"
#include "recognition/TrackAlignment.h"
#include "smsmodel/SmsFrame.h"

MatchMorphProcessorEngine::MatchMorphProcessorEngine(const MatchMorphSetup& setup)
    : processor_(std::make_unique<CMatchMorphProcessor>(setup.Params, setup.ReferenceTrack, setup.Dictionary,
                                                        CTrackAlignment::kStreams, /*delay=*/1, nullptr, setup.File,
                                                        setup.OutputSound))
{
}

// Defined here because unique_ptr needs the full processor type to delete it, and the header only
// forward-declares it.
MatchMorphProcessorEngine::~MatchMorphProcessorEngine() = default;

std::unique_ptr<MatchMorphEngine> MatchMorphProcessorEngine::Make(const MatchMorphSetup& setup)
{
    auto engine = std::make_unique<MatchMorphProcessorEngine>(setup);
    switch (engine->processor_->GetResult()) {
    case CHmmAligner::kOk:
        return engine;
    case CHmmAligner::kNoSilence:
        platform::messages().show("The dictionary has no unit named SILENCE!");
        break;
    case CHmmAligner::kNoAspiration:
        platform::messages().show("The dictionary has no unit named ASPIRATION!");
        break;
    case CHmmAligner::kBadUnit:
        platform::messages().show("The reference holds the unit code " +
                                  std::to_string(engine->processor_->GetAligner().GetBadCode()) +
                                  ", which is no unit of the dictionary!");
        break;
    default:
        platform::messages().show("Load a dictionary with a codebook first!");
        break;
    }
    return nullptr;
}

void MatchMorphProcessorEngine::ProcessFrame(std::unique_ptr<CSmsFrame> frame)
{
    processor_->ProcessFrame(frame.get());
    // A negative output time leaves the last reference time standing.
    if (processor_->GetOutputTime() >= 0.0)
        referenceTime_ = processor_->GetOutputTime();
    // The decided unit's state scores, relative to the best of them.
    stateValues_.clear();
    const CHmmAligner& aligner = processor_->GetAligner();
    const int position = aligner.GetDecidedPosition();
    if (position < 0 || position >= aligner.GetPositionCount())
        return;
    const int first = aligner.GetPositionFirstState(position);
    // The last position has no successor to mark its end, so its states run to the total state
    // count.
    const int end = position + 1 < aligner.GetPositionCount() ? aligner.GetPositionFirstState(position + 1)
                                                              : aligner.GetStateCount();
    const std::vector<double>& scores = aligner.GetScores();
    double best = CHmmAligner::kLogZero;
    for (int j = first; j < end; ++j)
        best = std::max(best, scores[static_cast<size_t>(j)]);
    for (int j = first; j < end; ++j) {
        const double s = scores[static_cast<size_t>(j)];
        // Scores are logarithms, so a difference becomes a ratio: -10 and -12 give 1 and about
        // 0.135. A state at kLogZero gives 0.
        stateValues_.push_back(best > CHmmAligner::kLogZero && s > CHmmAligner::kLogZero ? std::exp(s - best) : 0.0);
    }
}

int MatchMorphProcessorEngine::GetActiveUnitCount() const
{
    return stateValues_.empty() ? 0 : 1;
}

// The pointer leads into stateValues_, so it holds only until the next ProcessFrame. Call this
// when GetActiveUnitCount is 1; otherwise there may be no decided position.
MatchMorphActiveUnit MatchMorphProcessorEngine::GetActiveUnit(int) const
{
    const CHmmAligner& aligner = processor_->GetAligner();
    return {aligner.RegionAtPosition(aligner.GetDecidedPosition()), stateValues_.data(),
            static_cast<int>(stateValues_.size())};
}

int MatchMorphProcessorEngine::GetSegmentCount() const
{
    return processor_->GetUnitChangeCount();
}

MatchMorphSegment MatchMorphProcessorEngine::GetSegment(int index) const
{
    return {processor_->GetUnitChangeUnit(index), processor_->GetUnitChangeTime(index)};
}
