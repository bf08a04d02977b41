/*
 * Sizes a feature space's arrays and sums its value counts; UpdateDimension has to follow changes
 * to the counts.
 */
#include "karaoke/FeatureSpace.h"

void CFeatureSpace::SetFeatureCount(int n)
{
    featureCount = n > 0 ? n : 0;
    featureIndices.assign(static_cast<std::size_t>(featureCount), 0);
    valueCounts.assign(static_cast<std::size_t>(featureCount), 0);
    dimension = 0;
}

void CFeatureSpace::UpdateDimension()
{
    dimension = 0;
    for (int count : valueCounts)
        dimension += count;
}
