/*
 * Counts, for one label, which combination of nearest Gaussians each training region falls on, and
 * turns the counts into relative frequencies. A first pass over the regions stores one block of
 * zeros and ones per region; a second maps each block to a single table entry. The model is
 * changed in place, and the return value is 0 on every path, trained or not.
 */
#include "karaoke/VectorTrainer.h"

#include <algorithm>
#include <vector>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionTrainer.h"

int CVectorTrainer::Train()
{
    CExpressionRegionType* type = model_ ? model_->GetType(type_) : nullptr;
    if (!type || label_ < 0 || label_ >= type->GetLabelCount() || vector_ < 0 || vector_ >= type->GetVectorCount())
        return 0;
    CFeatureVector& vector = type->GetVector(vector_);
    // The vector's tables are counted separately from the type's labels, so a valid label can
    // still have no table here.
    if (label_ >= static_cast<int>(vector.tables.size()))
        return 0;
    const CExpressionLabel& label = type->GetLabel(label_);
    // Per region, the one-hot block of each space, concatenated.
    std::vector<std::vector<double>> blocks;
    const int count = CExpressionTrainer::ForEachRegion(
        file_, scores_, type_, label_,
        [&](const CSmsTrack& track, const CExpressionScore& score, int note, int first, int last) {
            // The spaces lie one after another in this block, with at marking where the current
            // one starts. With 3 and 4 Gaussians and choices 1 and 2, the ones stand at 1 and 3 +
            // 2 = 5.
            std::vector<double> hot(static_cast<std::size_t>(std::max(vector.gaussianSum, 0)), 0.0);
            std::size_t at = 0;
            for (int i = 0; i < vector.spaceCount; ++i) {
                const int s = vector.spaceIndices[static_cast<std::size_t>(i)];
                const CFeatureSpace& space = type->spaces[static_cast<std::size_t>(s)];
                std::vector<double> row(static_cast<std::size_t>(std::max(space.dimension, 0)));
                CExpressionTrainer::FeatureRow(*model_, space, track, score, note, first, last, true, row.data());
                int nearest = -1;
                double best = 1e100;
                // A space with no mixture for this label leaves nearest at -1 and its part of the
                // block all zero, which later drops the whole region from the count.
                const bool mixture = s < static_cast<int>(label.mixtures.size());
                for (int g = 0; mixture && g < space.gaussianCount &&
                                g < static_cast<int>(label.mixtures[static_cast<std::size_t>(s)].size());
                     ++g) {
                    if (!label.HasMean(s, g))
                        continue;
                    const std::vector<float>& mean = label.GetGaussian(s, g).mean;
                    // Plain squared distance over the dimensions that row and mean share;
                    // variances and weights play no part. On a tie the lower index wins, since the
                    // comparison is strict.
                    double distance = 0.0;
                    for (std::size_t d = 0; d < row.size() && d < mean.size(); ++d)
                        distance += (row[d] - mean[d]) * (row[d] - mean[d]);
                    if (distance < best) {
                        best = distance;
                        nearest = g;
                    }
                }
                if (nearest >= 0)
                    hot[at + static_cast<std::size_t>(nearest)] = 1.0;
                at += static_cast<std::size_t>(std::max(space.gaussianCount, 0));
            }
            blocks.push_back(std::move(hot));
        });
    // Returning before the table is cleared keeps its earlier values when there are no regions.
    if (count == 0)
        return 0;
    std::vector<double>& table = vector.Table(label_);
    std::fill(table.begin(), table.end(), 0.0);
    // Each block is one-hot or all zero, so the outer product of a region's blocks is 1 at the
    // entry of its chosen Gaussians (first space slowest) and 0 elsewhere.
    for (const auto& hot : blocks) {
        std::size_t entry = 0, at = 0;
        bool reached = true;
        for (int i = 0; i < vector.spaceCount && reached; ++i) {
            const int g =
                type->spaces[static_cast<std::size_t>(vector.spaceIndices[static_cast<std::size_t>(i)])].gaussianCount;
            const auto first = hot.begin() + static_cast<std::ptrdiff_t>(at);
            const auto one = std::find(first, first + g, 1.0);
            reached = one != first + g;
            // Mixed-radix index: choices 1 of 3 and 2 of 4 give 1 * 4 + 2 = 6 in a table of 12.
            // When no one is found, the index is meaningless, but reached then keeps it from being
            // used.
            entry = entry * static_cast<std::size_t>(g) + static_cast<std::size_t>(one - first);
            at += static_cast<std::size_t>(g);
        }
        if (reached && entry < table.size())
            table[entry] += 1.0;
    }
    // The sum equals the number of regions counted, so three regions on entries 6, 6 and 2 leave
    // 2/3 at entry 6 and 1/3 at entry 2.
    double sum = 0.0;
    for (double v : table)
        sum += v;
    // A table no region reached stays at zero: untrained, read as absent.
    if (sum > 0.0)
        for (double& v : table)
            v /= sum;
    return 0;
}
