#include <memory>

#include "singerdb/SingerDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Bits 4, 5, 8 and 11: the residual components.
constexpr unsigned kResidualComponents = 0x930;
// Bits 0, 1, 2, 7, 9, 10 and 21 to 26 (the mask also names bit 20, which stays).
constexpr unsigned kModelComponents = 0x7F00687;

void ClearEveryFrame(CSmsTrack* track, unsigned mask)
{
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i)
            region->GetFrame(i)->Clear(mask & ~(1u << 20), /*keepMemory=*/0);
    }
}

} // namespace

int CSingerDB::SplitResidualTrack(CSmsTrack* track, std::unique_ptr<CSmsTrack>* residual)
{
    if (!track || !residual)
        return 0;
    auto copy = std::make_unique<CSmsTrack>();
    track->CopyTimeRange(copy.get(), /*withFrames=*/1, -1.0, -1.0);
    ClearEveryFrame(track, kResidualComponents);
    ClearEveryFrame(copy.get(), kModelComponents);
    *residual = std::move(copy);
    return 0;
}
