/*
 * Looks a time up in one region list by walking it from the front, which needs the list in time
 * order, and empties the lists and curves together.
 */
#include "karaoke/ExpressionRegionTrack.h"

int CExpressionRegionTrack::FindRegionAtTime(double t, int* index, double* into, double* left, int type) const
{
    if (type < 0 || type >= kRegionLists || regions[static_cast<std::size_t>(type)].empty())
        return -1;
    const std::vector<CExpressionRegion>& list = regions[static_cast<std::size_t>(type)];
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
        const CExpressionRegion& region = list[static_cast<std::size_t>(i)];
        // Earlier regions have ended before t here, so t lies in a gap or before the first region.
        // With regions 1 to 2 and 3 to 4, t = 2.5 gives index 1, 0 into it and 1 left.
        if (region.begin > t) {
            *index = i;
            *into = 0.0;
            *left = region.GetLength();
            return 1;
        }
        // The end counts as inside, so where two regions touch the earlier one is chosen.
        if (t <= region.end) {
            *index = i;
            *into = t - region.begin;
            *left = region.GetLength() - *into;
            return 1;
        }
    }
    *index = n - 1;
    *into = list.back().GetLength();
    *left = 0.0;
    return 1;
}

void CExpressionRegionTrack::Clear()
{
    for (auto& list : regions)
        list.clear();
    for (CurveGroup* group : {&attackCurves, &sustainCurves, &trackCurves})
        for (auto& curve : *group)
            curve.clear();
}
