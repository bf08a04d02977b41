/*
 * Sizes a label's Gaussian mixtures to its region type's feature spaces and looks labels up by
 * name or index. The spaces have to be set up before AllocateMixtures, which takes the Gaussian
 * counts and dimensions from them; changing the spaces later leaves the mixtures at their old
 * sizes.
 */
#include "karaoke/ExpressionRegionType.h"

void CExpressionLabel::AllocateMixtures(const CExpressionRegionType& owner)
{
    mixtures.clear();
    mixtures.resize(owner.spaces.size());
    for (std::size_t s = 0; s < owner.spaces.size(); ++s) {
        const CFeatureSpace& space = owner.spaces[s];
        Gaussian zero;
        // A negative dimension would become a huge size in the cast, so it counts as 0.
        zero.mean.assign(static_cast<std::size_t>(space.dimension > 0 ? space.dimension : 0), 0.0f);
        zero.deviation = zero.mean;
        mixtures[s].assign(static_cast<std::size_t>(space.gaussianCount > 0 ? space.gaussianCount : 0), zero);
    }
}

bool CExpressionLabel::HasMean(int space, int g) const
{
    for (float v : GetGaussian(space, g).mean)
        if (v != 0.0f)
            return true;
    return false;
}

int CExpressionRegionType::FindLabel(const std::string& label) const
{
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i].name == label)
            return static_cast<int>(i);
    return -1;
}

std::string CExpressionRegionType::LabelName(int index) const
{
    return index >= 0 && index < GetLabelCount() ? labels[static_cast<std::size_t>(index)].name : std::string();
}
