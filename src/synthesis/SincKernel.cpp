/*
 * Builds a window table scaled to 1 at its centre and reads it at fractional offsets. The sinc
 * factor is computed apart from it, so the caller multiplies the two. WindowAt needs a successful
 * Build first.
 */
#include "synthesis/SincKernel.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "analysis/SpectralProcessor.h"
#include "core/Phase.h"

int CSincKernel::Build(int windowType, int zeroCrossings, int pointsPerCrossing)
{
    if (windowType < 0 || windowType > 12)
        return 1;
    const int crossings = std::clamp(zeroCrossings, 0, 100000);
    const int points = std::clamp(pointsPerCrossing, 1, 100000);
    // Worked out in 64 bits because the limits allow 2 x 100000 x 100000 + 1, beyond an int. 100
    // crossings of 30 points give 6001 entries with the centre at 3000.
    const long long length = 2LL * crossings * points + 1;
    if (length > INT_MAX)
        return 2;
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    float* out = table.data();
    if (CSpectralProcessor::MakeWindow(static_cast<int>(length), static_cast<int8_t>(windowType), &out, 0) != 0)
        return 2;
    const int centre = crossings * points;
    if (!(table[centre] != 0.0f))
        return 2;
    // Kept divided by the centre value, as every reading wants it.
    const float centreValue = table[centre];
    for (float& v : table)
        v /= centreValue;
    table_ = std::move(table);
    windowType_ = windowType;
    crossings_ = crossings;
    points_ = points;
    centre_ = centre;
    return 0;
}

float CSincKernel::WindowAt(double offset) const
{
    const double position = (crossings_ + offset) * points_;
    const int last = static_cast<int>(table_.size()) - 1;
    double value;
    // With 100 crossings of 30 points, offset 0.01 lands at 3000.3 and blends entries 3000 and
    // 3001. At offset 100 the last entry stands alone, having no right neighbour.
    if (interpolate_) {
        const int i = std::clamp(static_cast<int>(std::floor(position)), 0, last);
        const double fraction = position - i;
        value = i < last ? table_[i] + (table_[i + 1] - table_[i]) * fraction : table_[i];
    } else {
        value = table_[std::clamp(static_cast<int>(std::lround(position)), 0, last)];
    }
    return static_cast<float>(value);
}

double CSincKernel::Sinc(double offset)
{
    return offset == 0.0 ? 1.0 : std::sin(kPi * offset) / (kPi * offset);
}

// Corrects by one length only, so the offset must lie within (-1.5, 1.5] lengths: for length 100,
// 70 becomes -30 and -50 becomes 50.
double WrapRingOffset(double offset, int length)
{
    if (offset > length * 0.5)
        offset -= length;
    else if (offset <= -length * 0.5)
        offset += length;
    return offset;
}
