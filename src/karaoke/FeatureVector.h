// A joint distribution over the Gaussians of several feature spaces of one region type: the space
// indices and, per label of the type, a table of size = the product of the spaces' Gaussian counts
// (row-major: the first space varies slowest). Owned by its region type.
#pragma once

#include <vector>

class CFeatureSpace;

class CFeatureVector {
public:
    // Copies the indices (each must name one of `spaces`), computes the Gaussian sum and the table
    // size and allocates one zeroed table per label. False (and empty) for a bad index or a table
    // larger than maxTableSize.
    bool Configure(int spaceCount, const int* spaceIndices, const std::vector<CFeatureSpace>& spaces, int labelCount,
                   long long maxTableSize);
    void Free();
    std::vector<double>& Table(int label) { return tables[static_cast<std::size_t>(label)]; }
    const std::vector<double>& Table(int label) const { return tables[static_cast<std::size_t>(label)]; }

    int spaceCount = 0;
    std::vector<int> spaceIndices;
    std::vector<std::vector<double>> tables; // one per label
    int labelCount = 0;
    int gaussianSum = 0;
    int tableSize = 0;
};
