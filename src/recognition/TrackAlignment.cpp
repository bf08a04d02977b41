/*
 * Splits a track into labelled regions in two ways. Segmentation runs in a fixed order:
 * PrepareSegmentation attaches the transcription, arranges the merge and gives the frames codebook
 * indices, the trainer makes its pass, and FinishSegmentation settles the layout, removes the
 * indices and can join state regions. Alignment feeds the frames one by one to the aligner,
 * collects the times where the decided unit changes, and cuts the track only after the last frame.
 */
#include "recognition/TrackAlignment.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "recognition/HmmAligner.h"
#include "recognition/HmmTrainer.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

const int CTrackAlignment::kStreams[5] = {0, 1, 1, 1, 1};

namespace {

// Only the low byte of the unit is stored, so 256 would become 0; the region's other flags are
// kept.
void Label(CSmsRegion* region, int unit)
{
    if (!region)
        return;
    region->SetPhoneticUnit(static_cast<uint8_t>(unit & 0xFF));
    region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
}

} // namespace

CSmsTrack* CTrackAlignment::PrepareSegmentation(CSmsFile& file, int generic, const std::vector<unsigned char>& units,
                                                const CPhoneticDictionary& dictionary)
{
    CSmsTrack* track = file.GetTrack(generic, 0);
    if (!track)
        return nullptr;
    track->SetTranscription(std::make_unique<std::vector<uint8_t>>(units.begin(), units.end()));
    // The trainer pass cuts the merged region up again and brings every piece up to date, so the merged
    // region's statistics and features wait for FinishSegmentation (needed only if the pass refuses).
    track->DeferLayoutEdits([track] { CHmmTrainer::MergeIntoLastRegion(*track); });
    // Each frame gets its index list and keeps every other component.
    for (int r = 0; r < track->GetRegionCount(); ++r)
        track->GetRegion(r)->ComputeVQIndices(dictionary.GetCodebook(), /*clearMask=*/0);
    return track;
}

void CTrackAlignment::FinishSegmentation(CSmsTrack& track, const CPhoneticDictionary& dictionary, bool collapseStates)
{
    track.SettleLayoutEdits();
    const auto clearIndices = [](CSmsRegion* region) {
        constexpr int kAhead = 8; // frames read ahead: their records are scattered over the heap
        const int frames = region ? region->GetFrameCount() : 0;
        for (int k = 0; k < frames; ++k) {
            if (k + kAhead < frames)
                __builtin_prefetch(region->GetFrame(k + kAhead));
            if (CSmsFrame* frame = region->GetFrame(k))
                frame->Clear(CSmsFrame::CodebookIndices, 0);
        }
    };
    if (!collapseStates) {
        for (int r = 0; r < track.GetRegionCount(); ++r)
            clearIndices(track.GetRegion(r));
        return;
    }
    // Each region's frames lose their index lists just before their region is merged, while the
    // merge is about to read them anyway.
    track.BatchLayoutEdits([&track, &dictionary, &clearIndices] {
        for (int j = 0; j < track.GetRegionCount(); ++j) {
            clearIndices(track.GetRegion(j));
            const int states = dictionary.GetUnitStateCount(track.GetRegion(j)->GetPhoneticUnit());
            // The state count is read before the first removal, as each removal changes which
            // region sits at j. A unit of 3 states takes two removals, which leave one region
            // holding the frames of all three. The second condition stops at the last region,
            // which has no right neighbour to take its frames.
            for (int m = 1; m < states && j + 1 < track.GetRegionCount(); ++m) {
                clearIndices(track.GetRegion(j + 1));
                track.RemoveRegion(j, /*giveFramesToNeighbour=*/1);
            }
        }
    });
}

int CTrackAlignment::SegmentByTranscription(CSmsFile& file, int generic, const std::vector<unsigned char>& units,
                                            CPhoneticDictionary& dictionary, bool collapseStates)
{
    CSmsTrack* track = PrepareSegmentation(file, generic, units, dictionary);
    if (!track)
        return 1;
    CHmmTrainer trainer(&dictionary, kStreams);
    trainer.SetDatabaseCollection(&file, nullptr);
    trainer.SetSelectedDatabaseFile(generic);
    // The list may already hold entries, so only its growth during this pass counts as a failure.
    const size_t refused = trainer.GetRefusals().size();
    trainer.Train(1);
    const bool done = trainer.GetRefusals().size() == refused;
    // After a refusal there are no state regions to join, so that step is skipped, but the index
    // lists are still cleared.
    FinishSegmentation(*track, dictionary, done && collapseStates);
    return done ? 0 : 1;
}

int CTrackAlignment::AlignToReference(CSmsTrack& track, CSmsTrack& reference, CPhoneticDictionary& dictionary,
                                      int delay)
{
    const int frames = track.GetTotalFrameCount();
    if (frames <= 0 || track.GetRegionCount() == 0)
        return 1;
    // The inner max keeps the upper bound from falling below 1, which std::clamp does not allow: a
    // track of one frame gets the bounds 1 and 1.
    delay = std::clamp(delay, 1, std::max(frames - 1, 1));
    CSynthesisParams params;
    CHmmAligner aligner(&params, &reference, &dictionary, kStreams, delay);
    switch (aligner.GetResult()) {
    case CHmmAligner::kOk:
        break;
    case CHmmAligner::kNoSilence:
        platform::messages().show("The dictionary has no unit named SILENCE!");
        return 2;
    case CHmmAligner::kNoAspiration:
        platform::messages().show("The dictionary has no unit named ASPIRATION!");
        return 2;
    case CHmmAligner::kBadUnit:
        platform::messages().show("The reference holds the unit code " + std::to_string(aligner.GetBadCode()) +
                                  ", which is no unit of the dictionary!");
        return 2;
    default:
        platform::messages().show("Need a phonetic dictionary with a codebook inside!");
        return 2;
    }
    // Placed after the aligner's checks, so a refused call returns with the regions as they were.
    // With one region, t below counts from the start of the track.
    track.MergeAllRegions(1);
    CSmsRegion* region = track.GetRegion(0);
    const double period = track.GetFramePeriod();
    std::vector<std::pair<int, double>> boundaries;
    int previous = -1;
    int processed = 0;
    for (int t = 0; t < region->GetFrameCount(); ++t) {
        CSmsFrame* frame = region->GetFrame(t);
        if (!frame)
            continue;
        if (processed == 0) {
            aligner.Start(frame);
            previous = aligner.UnitAtPosition(aligner.GetDecidedPosition());
            Label(region, previous);
        } else {
            aligner.ProcessFrame(frame);
            const int unit = aligner.UnitAtPosition(aligner.GetDecidedPosition());
            // The decision lags the input by delay - 1 frames: with delay 4, a change found at t =
            // 10 is placed at 7 periods.
            if (unit != previous)
                boundaries.push_back({unit, (t - delay + 1) * period});
            previous = unit;
        }
        ++processed;
    }
    // The last delay - 1 frames have no decision yet when the input ends, so their states are read
    // back from the aligner, oldest first. With 100 frames and delay 4, the loop above ends at
    // period 96 and k = 3, 2, 1 give 97, 98 and 99.
    if (delay > 1 && aligner.GetFrameCount() >= delay)
        for (int k = delay - 1; k >= 1; --k) {
            const int unit = aligner.UnitAtPosition(aligner.PositionOfState(aligner.StateBack(k), nullptr));
            if (unit != previous)
                boundaries.push_back({unit, (processed - k) * period});
            previous = unit;
        }
    // Cutting waits until here because the loop above walks the frames of region 0. The times were
    // collected from front to back, so each cut divides the region that is last at that moment and
    // labels the new one after it.
    for (const auto& [unit, time] : boundaries) {
        const int last = track.GetRegionCount() - 1;
        track.InsertRegion(last);
        track.MoveRegionBoundary(last, /*rightSide=*/1, time);
        Label(track.GetRegion(last + 1), unit);
    }
    aligner.FreeModels();
    return 0;
}
