// One type of expression region (attack, sustain, ...) with its labels, and the feature spaces and
// vectors an expression model attaches to it; each label holds its Gaussian mixtures, one per
// space. Owned by the expression model.
#pragma once

#include <string>
#include <vector>

#include "karaoke/FeatureSpace.h"
#include "karaoke/FeatureVector.h"

class CExpressionRegionType;

// A label of a region type and its mixtures: per space, per Gaussian, a mean and a deviation
// vector of the space's dimension and a weight.
class CExpressionLabel {
public:
    struct Gaussian {
        std::vector<float> mean;
        std::vector<float> deviation;
        float weight = 0.0f;
    };

    // Frees and reallocates the mixtures for the owner's current spaces, zero-filled.
    void AllocateMixtures(const CExpressionRegionType& owner);
    void FreeMixtures() { mixtures.clear(); }
    // Gaussian g of space s (both in range).
    Gaussian& GetGaussian(int space, int g)
    {
        return mixtures[static_cast<std::size_t>(space)][static_cast<std::size_t>(g)];
    }
    const Gaussian& GetGaussian(int space, int g) const
    {
        return mixtures[static_cast<std::size_t>(space)][static_cast<std::size_t>(g)];
    }
    // Any component of the mean is not zero.
    bool HasMean(int space, int g) const;

    std::string name;
    std::vector<std::vector<Gaussian>> mixtures; // [space][Gaussian]
};

class CExpressionRegionType {
public:
    // Replaces the labels by n empty ones.
    void AllocateLabels(int n) { labels.assign(static_cast<std::size_t>(n > 0 ? n : 0), CExpressionLabel{}); }
    void SetLabel(int index, const std::string& label) { labels[static_cast<std::size_t>(index)].name = label; }
    const CExpressionLabel& GetLabel(int index) const { return labels[static_cast<std::size_t>(index)]; }
    CExpressionLabel& GetLabel(int index) { return labels[static_cast<std::size_t>(index)]; }
    int GetLabelCount() const { return static_cast<int>(labels.size()); }
    // The label's index, -1 when the type has none of that name (exact comparison).
    int FindLabel(const std::string& label) const;
    // The name of label `index`, empty outside the labels.
    std::string LabelName(int index) const;
    void FreeLabels() { labels.clear(); }
    void AllocateSpaces(int n) { spaces.assign(static_cast<std::size_t>(n > 0 ? n : 0), CFeatureSpace{}); }
    void AllocateVectors(int n) { vectors.assign(static_cast<std::size_t>(n > 0 ? n : 0), CFeatureVector{}); }
    void FreeSpaces() { spaces.clear(); }
    void FreeVectors() { vectors.clear(); }
    void Free()
    {
        FreeLabels();
        FreeSpaces();
        FreeVectors();
    }
    CFeatureVector& GetVector(int index) { return vectors[static_cast<std::size_t>(index)]; }
    int GetSpaceCount() const { return static_cast<int>(spaces.size()); }
    int GetVectorCount() const { return static_cast<int>(vectors.size()); }

    std::string name;
    std::vector<CExpressionLabel> labels;
    std::vector<CFeatureSpace> spaces;
    std::vector<CFeatureVector> vectors;
};
