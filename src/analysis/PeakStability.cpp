/*
 * Rates how steadily the peaks of one power spectrum carry over from an earlier spectrum and into
 * a later one. Compute locates the peaks in the three spectra, pairs them by nearest location in
 * bins, and starts from a confidence of 1 that shrinks with the penalty of the step before and the
 * step after. A penalty grows with the change in frequency and level and with the gap between the
 * measured phase and the phase a steady sinusoid would have reached. Locations stay fractional and
 * ascending throughout, which the pairing relies on.
 */
#include "analysis/PeakStability.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kPhaseTolerance = M_PI / 10.0;
// Per radian beyond the tolerance: a phase error of pi costs 0.9 pi * 0.2 / pi = 0.18.
constexpr double kPhasePenalty = 0.2 / M_PI;

// x moved by 2 pi towards reference when it lies pi or more above it or more than pi below it.
double TowardsReference(double x, double reference)
{
    if (x - reference >= M_PI)
        return x - kTwoPi;
    if (x - reference < -M_PI)
        return x + kTwoPi;
    return x;
}

} // namespace

double CPeakStability::Level(double power)
{
    // The root turns power into magnitude, with 32768 as 0 dB. Zero power gives a huge but finite
    // level, so differences of levels stay finite in double.
    return power > 0.0 ? 20.0 * std::log10(std::sqrt(power) / 32768.0) : -FLT_MAX;
}

std::vector<double> CPeakStability::FindPeaks(const float* power, int n)
{
    std::vector<double> peaks;
    if (!power)
        return peaks;
    // The end bins lack a neighbour and cannot be peaks; at the limit, the peaks of lowest
    // frequency are the ones kept.
    for (int i = 1; i + 1 < n && static_cast<int>(peaks.size()) < kMaxPeaks; ++i) {
        if (!(power[i] > power[i - 1] && power[i] > power[i + 1]))
            continue;
        const double l = Level(power[i - 1]), c = Level(power[i]), r = Level(power[i + 1]);
        const double d = l - 2.0 * c + r;
        // Vertex of the parabola through the three levels: -20, -10 and -14 dB give d = -14 and a
        // shift of 0.21 bins towards the louder neighbour.
        const double shift = 0.5 * (l - r) / d;
        peaks.push_back(std::isfinite(shift) && std::fabs(shift) <= 0.5 ? i + shift : i);
    }
    return peaks;
}

std::vector<int> CPeakStability::Match(const std::vector<double>& s, const std::vector<double>& other)
{
    std::vector<int> match(s.size(), -1);
    std::size_t scan = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        double best = 100000.0;
        int bestIndex = -1;
        // Both lists ascend, so the search resumes at the last nearest entry and stops once
        // distances grow above s[k]. Starting at that entry, not after it, lets two peaks share a
        // match.
        for (std::size_t j = scan; j < other.size(); ++j) {
            const double d = std::fabs(other[j] - s[k]);
            if (d < best) {
                best = d;
                bestIndex = static_cast<int>(j);
            } else if (other[j] > s[k]) {
                break;
            }
        }
        if (bestIndex >= 0)
            scan = static_cast<std::size_t>(bestIndex);
        if (bestIndex >= 0 && best <= kMatchRadius)
            match[k] = bestIndex;
    }
    return match;
}

double CPeakStability::PhaseAt(const float* phase, int n, double location)
{
    if (!phase || n <= 0)
        return 0.0;
    const int i = std::clamp(static_cast<int>(location), 0, n - 1);
    const int next = std::min(i + 1, n - 1);
    const double a = phase[i];
    // Unwrapping makes the interpolation take the short way round: between 3.0 and -3.0 the
    // midpoint is about 3.14, not 0.
    const double b = TowardsReference(phase[next], a);
    return a + (location - i) * (b - a);
}

double CPeakStability::Penalty(const StabilitySpectrum& earlier, double le, const StabilitySpectrum& later, double ll,
                               double halfRate)
{
    double penalty = 0.0;
    const double n = later.binCount;
    const double dF = halfRate * std::fabs(ll - le) / n;
    if (dF > kFrequencyTolerance)
        penalty += (dF - kFrequencyTolerance) * kFrequencyPenalty;
    const int ie = std::clamp(static_cast<int>(le), 0, earlier.binCount - 1);
    const int il = std::clamp(static_cast<int>(ll), 0, later.binCount - 1);
    const double dA = std::fabs(Level(later.power[il]) - Level(earlier.power[ie]));
    if (dA > kLevelTolerance)
        penalty += (dA - kLevelTolerance) * kLevelPenalty;
    const double phaseLater = PhaseAt(later.phase, later.binCount, ll);
    // Advances the earlier phase over kOffsetSeconds at the mean of the two peak frequencies.
    double advanced = PhaseAt(earlier.phase, earlier.binCount, le) +
                      0.5 * (halfRate * ll / n + halfRate * le / earlier.binCount) * kTwoPi * kOffsetSeconds;
    // Reduced to one turn first, because TowardsReference moves a value by a single turn at most.
    advanced -= std::floor(advanced / kTwoPi) * kTwoPi;
    advanced = TowardsReference(advanced, phaseLater);
    const double dP = std::fabs(advanced - phaseLater);
    if (dP > kPhaseTolerance)
        penalty += (dP - kPhaseTolerance) * kPhasePenalty;
    return penalty;
}

std::vector<StablePeak> CPeakStability::Compute(const StabilitySpectrum& before, const StabilitySpectrum& s,
                                                const StabilitySpectrum& after, double halfRate)
{
    std::vector<StablePeak> out;
    if (!s.power || !s.phase || s.binCount < 3)
        return out;
    const std::vector<double> peaks = FindPeaks(s.power, s.binCount);
    // Locations are compared in bins, so a neighbour with another bin count is treated as absent
    // and matches nothing.
    const bool haveBefore = before.power && before.phase && before.binCount == s.binCount;
    const bool haveAfter = after.power && after.phase && after.binCount == s.binCount;
    const std::vector<double> peaksBefore =
        haveBefore ? FindPeaks(before.power, before.binCount) : std::vector<double>();
    const std::vector<double> peaksAfter = haveAfter ? FindPeaks(after.power, after.binCount) : std::vector<double>();
    const std::vector<int> matchBefore = Match(peaks, peaksBefore);
    const std::vector<int> matchAfter = Match(peaks, peaksAfter);
    out.resize(peaks.size());
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        StablePeak& p = out[k];
        p.location = peaks[k];
        p.matchBefore = matchBefore[k];
        p.matchAfter = matchAfter[k];
        // Without both matches the confidence keeps its initial value; this also keeps -1 from
        // being used as an index below.
        if (p.matchBefore < 0 || p.matchAfter < 0)
            continue;
        double c = 1.0 - Penalty(before, peaksBefore[static_cast<std::size_t>(p.matchBefore)], s, p.location, halfRate);
        c = std::max(c, 0.0);
        c -= Penalty(s, p.location, after, peaksAfter[static_cast<std::size_t>(p.matchAfter)], halfRate);
        p.confidence = std::max(c, 0.0);
    }
    return out;
}
