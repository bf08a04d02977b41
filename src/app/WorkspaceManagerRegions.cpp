// Region edits asked for by the plot windows, kept in step on the linked synthesis track.
#include <memory>

#include "app/WorkspaceManager.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

// Applies a region edit to a track of the current workspace and, when that track is the output,
// repeats it on the linked track. The edits below pass their work in as a lambda, which may
// therefore run twice on tracks with different region counts, so indices have to be judged against
// the track it is given. With no current workspace, a null track, or a track that is neither input
// nor output, nothing changes.
template <class Edit> void CWorkspaceManager::EditRegions(CSmsTrack* track, Edit edit)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws || !track)
        return;
    CSmsTrack* input = ws->FindTrack(CWorkspace::TrackSlot::Input);
    CSmsTrack* output = ws->FindTrack(CWorkspace::TrackSlot::Output);
    CSmsTrack* linked = ws->FindTrack(CWorkspace::TrackSlot::Linked);
    if (track != input && track != output)
        return;
    edit(*track);
    // A track that is both input and output counts as input and leaves the link alone. A link back
    // to the output is skipped, or the edit would be applied to it twice.
    if (track == output && track != input && linked && linked != output)
        edit(*linked);
}

void CWorkspaceManager::MoveRegion(CSmsTrack* track, int from, int to)
{
    EditRegions(track, [&](CSmsTrack& t) {
        // An index outside this track's regions (the linked track may have fewer) moves nothing.
        if (from < 0 || from >= t.GetRegionCount() || to < -1 || to > t.GetRegionCount())
            return;
        // Owns the region between removal and insertion; if the removal fails or yields nothing,
        // nothing is inserted.
        std::unique_ptr<CSmsRegion> region;
        if (t.RemoveRegion(from, /*giveFramesToNeighbour=*/0, &region) == 0 && region)
            t.AddRegion(std::move(region), to);
    });
}

void CWorkspaceManager::CopyRegion(CSmsTrack* track, int from, int to)
{
    EditRegions(track, [&](CSmsTrack& t) {
        if (from < 0 || from >= t.GetRegionCount() || to < -1 || to > t.GetRegionCount())
            return;
        // Made afresh on each call, so the linked track receives a copy of its own region, not of
        // the output's.
        auto copy = std::make_unique<CSmsRegion>();
        t.GetRegion(from)->CopyTo(copy.get(), /*withFrames=*/1);
        t.AddRegion(std::move(copy), to);
    });
}

void CWorkspaceManager::MoveRegionBoundary(CSmsTrack* track, int region, int rightSide, double time)
{
    EditRegions(track, [&](CSmsTrack& t) { t.MoveRegionBoundary(region, rightSide, time); });
}

void CWorkspaceManager::DivideRegion(CSmsTrack* track, int region)
{
    EditRegions(track, [&](CSmsTrack& t) { t.InsertRegion(region); });
}

void CWorkspaceManager::DeleteRegion(CSmsTrack* track, int region, int giveFramesToNeighbour)
{
    EditRegions(track, [&](CSmsTrack& t) { t.RemoveRegion(region, giveFramesToNeighbour); });
}
