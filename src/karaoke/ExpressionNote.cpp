/*
 * Keeps a note's regions packed at the front of a fixed array of owning pointers: slots below
 * regionCount are filled and the others are null. Adding, removing and clearing keep that rule.
 * The type searches depend on it, since they dereference each slot below the count without a null
 * test.
 */
#include "karaoke/ExpressionNote.h"

bool CExpressionNote::IsSilence() const
{
    return type == "Silence";
}

void CExpressionNote::AddText(const std::string& text)
{
    if (static_cast<int>(texts.size()) < kMaxTexts)
        texts.push_back(text);
}

bool CExpressionNote::AddRegion(std::unique_ptr<CExpressionRegion> region)
{
    if (regionCount >= kMaxRegions || !region)
        return false;
    regions[static_cast<std::size_t>(regionCount++)] = std::move(region);
    return true;
}

void CExpressionNote::ClearRegions()
{
    for (auto& region : regions)
        region.reset();
    regionCount = 0;
}

void CExpressionNote::RemoveRegion(int index)
{
    if (index < 0 || index >= regionCount)
        return;
    // Each move destroys what the target slot held, so the first one frees the removed region.
    // With three regions and index 0, 1 goes to 0, 2 to 1, and slot 2 is left for the reset below.
    for (int r = index; r + 1 < regionCount; ++r)
        regions[static_cast<std::size_t>(r)] = std::move(regions[static_cast<std::size_t>(r + 1)]);
    regions[static_cast<std::size_t>(--regionCount)].reset();
}

CExpressionRegion* CExpressionNote::FindRegionByType(int type) const
{
    int position = 0;
    return FindNextRegionByType(type, &position);
}

CExpressionRegion* CExpressionNote::FindNextRegionByType(int type, int* position) const
{
    // To walk through the matches, the caller adds one to *position between calls. A negative
    // start counts as slot 0, so passing back the -1 of a failed search starts over.
    for (int r = *position < 0 ? 0 : *position; r < regionCount; ++r)
        if (regions[static_cast<std::size_t>(r)]->typeIndex == type) {
            *position = r;
            return regions[static_cast<std::size_t>(r)].get();
        }
    *position = -1;
    return nullptr;
}

void CExpressionNote::CopyFrom(const CExpressionNote& other, bool withRegions)
{
    begin = other.begin;
    duration = other.duration;
    pitch = other.pitch;
    energy = other.energy;
    type = other.type;
    sourceIndex = other.sourceIndex;
    timingOffset = other.timingOffset;
    timingDeviation = other.timingDeviation;
    timingDeviationChange = other.timingDeviationChange;
    // Clearing comes before other's regions are read, so other has to be a different note.
    ClearRegions();
    if (withRegions)
        for (int r = 0; r < other.regionCount; ++r)
            AddRegion(
                std::make_unique<CExpressionRegion>(other.regions[static_cast<std::size_t>(r)]->CopyWithoutTexts()));
}
