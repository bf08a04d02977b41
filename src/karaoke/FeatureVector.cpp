/*
 * Checks the space indices and the table size, then allocates the zeroed tables; the fields are
 * filled only after the checks pass, so a rejected call leaves the vector empty.
 */
#include "karaoke/FeatureVector.h"

#include "karaoke/FeatureSpace.h"

bool CFeatureVector::Configure(int count, const int* indices, const std::vector<CFeatureSpace>& spaces, int labels,
                               long long maxTableSize)
{
    Free();
    if (count < 0 || labels < 0)
        return false;
    long long size = 1;
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        if (indices[i] < 0 || indices[i] >= static_cast<int>(spaces.size()))
            return false;
        const int g = spaces[static_cast<std::size_t>(indices[i])].gaussianCount;
        sum += g;
        size *= g;
        // Checking after each factor stops the product early: counts 8, 8, 8 with a limit of 256
        // give 8, 64, then 512 and fail. With no spaces the size stays 1.
        if (size > maxTableSize)
            return false;
    }
    spaceCount = count;
    spaceIndices.assign(indices, indices + count);
    labelCount = labels;
    gaussianSum = sum;
    tableSize = static_cast<int>(size);
    tables.assign(static_cast<std::size_t>(labels), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    return true;
}

void CFeatureVector::Free()
{
    spaceCount = 0;
    spaceIndices.clear();
    tables.clear();
    labelCount = 0;
    gaussianSum = 0;
    tableSize = 0;
}
