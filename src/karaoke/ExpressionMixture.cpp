/*
 * Scores feature values against the Gaussians of a label and against the tables of a vector.
 * EvaluateMixture calls EvaluateGaussian for each Gaussian of one space and adds the results up by
 * weight. EvaluateVector checks the label and its table, then starts CombineSpaceProbabilities,
 * which calls itself for every Gaussian of a space until the last one, where the table is read
 * through a shared cursor. Nothing is kept between calls.
 */
#include "karaoke/ExpressionMixture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "karaoke/ExpressionRegionType.h"

double EvaluateGaussian(const CExpressionLabel& label, int space, int gaussian, const double* values)
{
    const CExpressionLabel::Gaussian& g = label.GetGaussian(space, gaussian);
    double q = 0.0;
    for (std::size_t d = 0; d < g.mean.size(); ++d) {
        // A dimension without a deviation entry counts as zero deviation. With mean 2 and value
        // 2.01, z is then about 100 and the result underflows to 0, while an exact match leaves q
        // as it was.
        const double s = d < g.deviation.size() ? g.deviation[d] : 0.0;
        const double z = s == 0.0 ? (values[d] - g.mean[d]) * 10000.0 : (values[d] - g.mean[d]) / s;
        q = std::max(q, z * z);
    }
    return std::exp(-0.5 * q);
}

double EvaluateMixture(const CExpressionLabel& label, int space, const double* values)
{
    double sum = 0.0;
    const std::size_t count = label.mixtures[static_cast<std::size_t>(space)].size();
    for (std::size_t g = 0; g < count; ++g) {
        const double v = EvaluateGaussian(label, space, static_cast<int>(g), values);
        if (v > 0.0)
            sum += label.GetGaussian(space, static_cast<int>(g)).weight * v;
    }
    return sum;
}

void CombineSpaceProbabilities(const CFeatureVector& vector, const std::vector<CFeatureSpace>& spaces,
                               double* accumulator, double prefix, const double* values, const double** cursor,
                               int stride, int depth, bool log)
{
    const int count =
        spaces[static_cast<std::size_t>(vector.spaceIndices[static_cast<std::size_t>(depth)])].gaussianCount;
    const bool lastSpace = depth + 1 >= vector.spaceCount;
    for (int i = 0; i < count; ++i) {
        const double c = log ? prefix + std::log10(values[i]) : prefix * values[i];
        if (!lastSpace) {
            // For spaces of 3 and 4 Gaussians and a table of 12 entries, the first level hands
            // down 12 / 3 = 4. The last level reads 4 entries and moves the cursor by 4, so the
            // last space varies fastest in the table.
            CombineSpaceProbabilities(vector, spaces, accumulator, c, values + count, cursor, stride / count, depth + 1,
                                      log);
            continue;
        }
        const double t = (*cursor)[i];
        if (log)
            *accumulator = std::max(*accumulator, c + std::log10(t));
        else
            *accumulator += c * t;
    }
    if (lastSpace)
        *cursor += stride;
}

double EvaluateVector(const CFeatureVector& vector, const std::vector<CFeatureSpace>& spaces, int label,
                      const double* values, bool log)
{
    // In log mode a zero factor gives minus infinity, and the maximum then keeps this start value.
    const double absent = log ? -FLT_MAX : 0.0;
    if (label < 0 || label >= static_cast<int>(vector.tables.size()) || vector.spaceCount <= 0)
        return absent;
    const std::vector<double>& table = vector.Table(label);
    // An empty table passes this test too.
    if (std::all_of(table.begin(), table.end(), [](double v) { return v == 0.0; }))
        return absent;
    double accumulator = absent;
    const double* cursor = table.data();
    CombineSpaceProbabilities(vector, spaces, &accumulator, log ? 0.0 : 1.0, values, &cursor, vector.tableSize, 0, log);
    return accumulator;
}
