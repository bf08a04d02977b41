/*
 * Builds fixed tables of small pitch deviations and applies one of them to a running pitch. Each
 * table starts from the sine mixture of Wander, which is stretched separately above and below a
 * pivot, and bisection places the pivot so that the table has the wanted average. The tables are
 * made on first use and kept, so the references handed out stay valid. CumulativePitchVariation
 * carries its pitch, last input and read index from call to call, so it must be called once per
 * frame, in order.
 */
#include "synthesis/PitchMicroVariation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numeric>

namespace {

struct TableShape {
    int size;
    double minimum;
    double maximum;
};

// Each minimum must lie below 1 and each maximum above it, or the two slopes in MakeTable lose
// their sign.
constexpr TableShape kShapes[kPitchMicroVariationTableCount] = {
    {1289, 0.98976, 1.00831}, {492, 0.92222, 1.1125}, {335, 0.98739, 1.01925}};

// A slowly wandering deviation curve: a few sines of incommensurate periods (in frames).
std::vector<double> Wander(int size, int seed)
{
    // There is no randomness: the seed only shifts the phases, so the same size and seed give the
    // same curve. The weights add up to 3.1, which bounds its magnitude.
    const double periods[] = {7.3, 13.1, 29.7, 61.3, 3.7};
    const double weights[] = {0.5, 0.8, 1.0, 0.6, 0.2};
    std::vector<double> v(size);
    for (int i = 0; i < size; ++i) {
        double s = 0.0;
        for (int k = 0; k < 5; ++k)
            s += weights[k] * std::sin(2.0 * M_PI * i / periods[k] + 1.7 * (k + 1) * (seed + 1));
        v[i] = s;
    }
    return v;
}

// Ratios 1 + a (d - c) above the pivot c and 1 + b (d - c) below it, a and b reaching the shape's maximum
// and minimum exactly; the pivot is found by bisection so that the ratios average exactly 1.
std::vector<float> MakeTable(const TableShape& shape, int seed)
{
    const std::vector<double> d = Wander(shape.size, seed);
    const auto extremes = std::minmax_element(d.begin(), d.end());
    const auto lowest = extremes.first, highest = extremes.second;
    auto meanDeviation = [&](double c, double* up, double* down) {
        *up = (shape.maximum - 1.0) / (*highest - c);
        *down = (1.0 - shape.minimum) / (c - *lowest);
        double sum = 0.0;
        for (double x : d)
            sum += x > c ? *up * (x - c) : *down * (x - c);
        return sum / shape.size;
    };
    // The small margin keeps the pivot off both extremes, where one of the slopes would divide by
    // zero.
    double lo = *lowest + 1e-9 * (*highest - *lowest), hi = *highest - 1e-9 * (*highest - *lowest);
    double up = 0.0, down = 0.0;
    // Raising the pivot lowers the mean, so a positive mean moves the lower bound up. 200 halvings
    // go past the precision of a double.
    for (int i = 0; i < 200; ++i) {
        const double c = 0.5 * (lo + hi);
        (meanDeviation(c, &up, &down) > 0.0 ? lo : hi) = c;
    }
    const double c = 0.5 * (lo + hi);
    // Sets both slopes for the final pivot; the loop left those of its last trial.
    meanDeviation(c, &up, &down);
    std::vector<float> table(shape.size);
    for (int i = 0; i < shape.size; ++i)
        table[i] = static_cast<float>(1.0 + (d[i] > c ? up : down) * (d[i] - c));
    return table;
}

} // namespace

const std::vector<float>& PitchMicroVariationTable(int selector)
{
    static const std::array<std::vector<float>, kPitchMicroVariationTableCount> tables = {
        MakeTable(kShapes[0], 0), MakeTable(kShapes[1], 1), MakeTable(kShapes[2], 2)};
    // A selector out of range takes table 0.
    return tables[selector >= 0 && selector < kPitchMicroVariationTableCount ? selector : 0];
}

namespace {

constexpr int kJitterSize = 527;
constexpr double kJitterMinimum = -20.405, kJitterMaximum = 18.061;
constexpr double kJitterStart[] = {-1.294, -4.041, -5.857, -7.676, -9.084, -7.271, -5.459, -3.649};

// The listed start, then a wandering curve scaled piecewise around a pivot so that it reaches the
// table's extremes exactly and the whole table averages 0.
std::vector<double> MakeJitterTable()
{
    constexpr int fixed = static_cast<int>(std::size(kJitterStart));
    // The listed start counts towards the 527 entries, so 519 are generated.
    const std::vector<double> d = Wander(kJitterSize - fixed, 7);
    const auto extremes = std::minmax_element(d.begin(), d.end());
    const double lowest = *extremes.first, highest = *extremes.second;
    // The start sums to -44.331, so the bisection must make the generated part sum to +44.331 for
    // the whole to average 0.
    const double fixedSum = std::accumulate(std::begin(kJitterStart), std::end(kJitterStart), 0.0);
    auto value = [&](double x, double c) {
        return x > c ? kJitterMaximum * (x - c) / (highest - c) : -kJitterMinimum * (x - c) / (c - lowest);
    };
    auto sum = [&](double c) {
        double s = fixedSum;
        for (double x : d)
            s += value(x, c);
        return s;
    };
    double lo = lowest + 1e-9 * (highest - lowest), hi = highest - 1e-9 * (highest - lowest);
    for (int i = 0; i < 200; ++i) {
        const double c = 0.5 * (lo + hi);
        (sum(c) > 0.0 ? lo : hi) = c;
    }
    const double c = 0.5 * (lo + hi);
    std::vector<double> table(std::begin(kJitterStart), std::end(kJitterStart));
    for (double x : d)
        table.push_back(value(x, c));
    return table;
}

} // namespace

const std::vector<double>& PitchJitterTable()
{
    static const std::vector<double> table = MakeJitterTable();
    return table;
}

// The deviation accumulates: with exponent 1 and two ratios of 1.01, inputs 100 and 102 give 101,
// then (101 + 2) * 1.01 = 104.03. A step of more than 20 % from the last input, such as 102 to
// 130, restarts from the input itself. An unvoiced frame after a voiced one returns 0.
float CumulativePitchVariation::Apply(float g, int selector, double exponent)
{
    const std::vector<float>& table = PitchMicroVariationTable(selector);
    if (varied == 0.0f)
        varied = g;
    else if (g > 0.0f && lastSource > 0.0f)
        varied = (g > 1.2f * lastSource || g < 0.8f * lastSource) ? g : varied + (g - lastSource);
    else if (g > 0.0f)
        varied = g;
    else if (lastSource > 0.0f)
        varied = 0.0f;
    const int n = static_cast<int>(table.size());
    // The remainder is taken on reading too, because the selector may change to a shorter table
    // between calls.
    if (g > 0.0f)
        varied = static_cast<float>(varied * std::pow(static_cast<double>(table[index % n]), exponent));
    // The index also advances on unvoiced frames, so the table position follows the number of
    // calls.
    index = (index + 1) % n;
    lastSource = g;
    return varied;
}
