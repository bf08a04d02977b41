// One group of expression features modelled together by one Gaussian mixture: which features,
// how many values each contributes (1 its mean over a region, n > 1 its curve at n points), the
// dimension, the Gaussian count and the covariance flag. Owned by its region type.
#pragma once

#include <vector>

class CFeatureSpace {
public:
    // Frees and reallocates the index and value-count arrays, zeroed; dimension 0.
    void SetFeatureCount(int n);
    // Dimension = the sum of the value counts.
    void UpdateDimension();
    int GetFeatureCount() const { return featureCount; }
    int GetFeatureIndex(int i) const { return featureIndices[static_cast<std::size_t>(i)]; }
    void SetFeatureIndex(int i, int feature) { featureIndices[static_cast<std::size_t>(i)] = feature; }
    int GetValueCount(int i) const { return valueCounts[static_cast<std::size_t>(i)]; }
    void SetValueCount(int i, int count) { valueCounts[static_cast<std::size_t>(i)] = count; }

    int featureCount = 0;
    std::vector<int> featureIndices;
    std::vector<int> valueCounts;
    int dimension = 0;
    int gaussianCount = 0;
    int fullCovariance = 0; // read and written; evaluation uses one deviation per dimension
};
