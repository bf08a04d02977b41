#include <memory>

#include "singerdb/SingerDB.h"
#include "smsmodel/FrameList.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Bits 4, 5, 8 and 11: the residual components.
constexpr unsigned kResidualComponents = CSmsFrame::kResidualComponents;
// Bits 0, 1, 2, 7, 9, 10 and 21 to 26 (the sinusoidal mask also names bit 20, which stays).
constexpr unsigned kModelComponents = CSmsFrame::kSinusoidalComponents & ~CSmsFrame::NormalizedFrequencies;

void ClearEveryFrame(CSmsTrack* track, unsigned mask)
{
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i)
            region->GetFrame(i)->Clear(mask, /*keepMemory=*/0);
    }
}

// Frames (all in memory: the caller has read any frame file in) at strictly rising times above 0 after
// the first: a new region takes them in the same order and leaves them where they are.
bool FramesMovable(const CSmsTrack& track)
{
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int i = 1; i < region->GetFrameCount(); ++i) {
            const double t = region->TimeAt(i);
            if (t <= CFrameList::kTimeTolerance || t <= region->TimeAt(i - 1) + CFrameList::kTimeTolerance)
                return false;
        }
    }
    return true;
}

// The track's metadata and regions, each frame's header with its residual moved over from the track.
std::unique_ptr<CSmsTrack> MoveResiduals(CSmsTrack* track)
{
    auto split = std::make_unique<CSmsTrack>();
    track->CopyTimeRange(split.get(), /*withFrames=*/0, -1.0, -1.0);
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* from = track->GetRegion(r);
        CSmsRegion* to = split->GetRegion(r);
        for (int i = 0; i < from->GetFrameCount(); ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            from->GetFrame(i)->MoveResidualTo(frame.get(), kModelComponents);
            to->CFrameList::AddFrame(std::move(frame)); // without the region's feature accumulation
        }
        to->SetDuration(from->GetDuration());
    }
    return split;
}

} // namespace

int CSingerDB::SplitResidualTrack(CSmsTrack* track, std::unique_ptr<CSmsTrack>* residual)
{
    if (!track || !residual)
        return 0;
    // Frames kept in a frame file come into memory first: clearing a stub would leave its residual in the
    // file, to be read back.
    for (int r = 0; r < track->GetRegionCount(); ++r)
        if (const int result = track->GetRegion(r)->LoadFramesIntoMemory())
            return result;
    if (FramesMovable(*track)) {
        *residual = MoveResiduals(track);
        return 0;
    }
    auto copy = std::make_unique<CSmsTrack>();
    track->CopyTimeRange(copy.get(), /*withFrames=*/1, -1.0, -1.0);
    ClearEveryFrame(track, kResidualComponents);
    ClearEveryFrame(copy.get(), kModelComponents);
    *residual = std::move(copy);
    return 0;
}
