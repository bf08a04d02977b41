#include "analysis/SpectralPeak.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/VectorMath.h"
#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/Units.h"

namespace {

// Work lists of one call, kept per thread so that no call allocates. Entry kMaxPeaks of the peak lists
// takes the writes of steps that record nothing.
struct PeakScratch {
    static constexpr size_t kLists = SpectralPeak::kMaxPeaks + 1;
    std::vector<int> bin, closeOffset;
    std::vector<unsigned char> split, closeKind;
    std::vector<float> delta, re, im, phase;
    std::vector<unsigned char> kind; // per bin: kNothing, kFlat, kValley or kPeak
    std::vector<int> events;         // the bins of some kind, in order
    PeakScratch()
        : bin(kLists), closeOffset(kLists), split(kLists), closeKind(kLists), delta(kLists), re(2 * kLists),
          im(2 * kLists), phase(2 * kLists)
    {
    }
};

constexpr unsigned char kStillOpen = 0;
constexpr unsigned char kClosedByValley = 1; // a valley or a flat stretch
constexpr unsigned char kClosedByPeak = 2;   // the next peak came first: the bins are split between them

constexpr unsigned char kNothing = 0;
constexpr unsigned char kFlat = 1; // equal to both neighbours
constexpr unsigned char kValley = 2;
constexpr unsigned char kPeak = 3; // not below either neighbour, above the floor

// kind[j] for bins 1..n-2 of power: flat, valley, peak above floor (a power) or nothing. A bin both a
// valley and a peak is flat.
__attribute__((always_inline)) inline void ClassifyLoop(const float* __restrict power, int n, float floor,
                                                        unsigned char* __restrict kind)
{
    for (int j = 1; j < n - 1; ++j) {
        const float previous = power[j - 1], p = power[j], next = power[j + 1];
        const int flat = (p == previous) & (next == p);
        const int valley = (p <= previous) & (p <= next) & ~flat;
        const int peak = (p >= previous) & (p >= next) & (p > floor) & ~flat;
        kind[j] = static_cast<unsigned char>(flat * kFlat | valley * kValley | peak * kPeak);
    }
}

LUMEROS_WIDE_VECTORS void ClassifyWide(const float* power, int n, float floor, unsigned char* kind)
{
    ClassifyLoop(power, n, floor, kind);
}

// Per pattern of eight bits, the positions of its set bits in order (the rest 0).
constexpr std::array<std::array<unsigned char, 8>, 256> MakeEventOffsets()
{
    std::array<std::array<unsigned char, 8>, 256> table{};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        size_t at = 0;
        for (unsigned char b = 0; b < 8; ++b)
            if (pattern & (1u << b))
                table[pattern][at++] = b;
    }
    return table;
}
constexpr std::array<std::array<unsigned char, 8>, 256> kEventOffsets = MakeEventOffsets();

void ClassifyBins(const float* power, int n, float floor, unsigned char* kind)
{
    if (HasWideVectors())
        ClassifyWide(power, n, floor, kind);
    else
        ClassifyLoop(power, n, floor, kind);
}

} // namespace

int FindSpectralPeaks(const float* packed, const float* power, int n, SpectralPeak** peaks, int* peakCount,
                      float samplingRate, int dbInterpolation, float threshold, double timeShift)
{
    if (peakCount)
        *peakCount = 0;
    if (!power || !peaks || !peakCount || n < 3)
        return 0;
    thread_local PeakScratch scratch;
    PeakScratch& w = scratch;
    if (w.kind.size() < static_cast<size_t>(n))
        w.kind.resize(static_cast<size_t>(n));
    if (w.events.size() < static_cast<size_t>(n) + 8)
        w.events.resize(static_cast<size_t>(n) + 8);

    // Each bin's kind, all at once, then the bins of some kind in order.
    unsigned char* kind = w.kind.data();
    ClassifyBins(power, n, threshold * threshold, kind);
    int* events = w.events.data();
    int eventCount = 0;
    int j = 1;
    for (; j + 8 <= n - 1; j += 8) {
        // Eight bins at a time: their kinds (0..3) as a word, a bit per bin of some kind, and the bins
        // written from the table of that pattern (the list has room for the unused tail writes).
        std::uint64_t word;
        std::memcpy(&word, kind + j, sizeof word);
        word = (word | word >> 1) & 0x0101010101010101ull;
        const unsigned pattern = static_cast<unsigned>((word * 0x0102040810204080ull) >> 56);
        const std::array<unsigned char, 8>& offsets = kEventOffsets[pattern];
        for (int b = 0; b < 8; ++b)
            events[eventCount + b] = j + offsets[static_cast<size_t>(b)];
        eventCount += std::popcount(pattern);
    }
    for (; j < n - 1; ++j) {
        events[eventCount] = j;
        eventCount += kind[j] != kNothing ? 1 : 0;
    }

    // The scan over those bins: the peaks, and for each the event that closes its lobe with the bins
    // counted from the lobe's start. A lobe starts after a valley or flat stretch, or at a peak that
    // splits the bins with the peak before it (at a point that needs that peak's frequency, so it is
    // added below). The bin after a peak is passed over. Peaks and valleys alternate, so the branch on
    // the kind is foreseeable; the rest is done without branching on the spectrum, steps that record
    // nothing writing to the spare entry.
    constexpr int kSpare = SpectralPeak::kMaxPeaks;
    int found = 0;
    int open = kSpare; // the last peak while its lobe is not closed
    int start = 1;     // the bin the current count starts from
    int skip = 0;      // the bin passed over
    for (int e = 0; e < eventCount; ++e) {
        const int j = events[e];
        if (kind[j] != kPeak) {
            const bool taken = j != skip;
            const int closed = taken ? open : kSpare;
            w.closeKind[static_cast<size_t>(closed)] = kClosedByValley;
            w.closeOffset[static_cast<size_t>(closed)] = j - start;
            open = taken ? kSpare : open;
            start = taken ? j : start;
            continue;
        }
        if (j == skip)
            continue;
        const bool split = open != kSpare;
        w.closeKind[static_cast<size_t>(open)] = kClosedByPeak;
        w.closeOffset[static_cast<size_t>(open)] = j - start;
        start = split ? j : start;
        w.bin[static_cast<size_t>(found)] = j;
        w.split[static_cast<size_t>(found)] = split ? 1 : 0;
        w.closeKind[static_cast<size_t>(found)] = kStillOpen;
        open = found;
        skip = j + 1;
        if (++found == SpectralPeak::kMaxPeaks)
            break;
    }
    *peakCount = found;
    if (found == 0)
        return 0;
    std::unique_ptr<SpectralPeak[]> allocated;
    SpectralPeak* list = *peaks;
    if (!list) {
        allocated = std::make_unique<SpectralPeak[]>(SpectralPeak::kMaxPeaks);
        list = allocated.get();
    }

    // Frequencies and magnitudes by parabolic interpolation over the three bins of each peak. For a
    // power-of-two n the division by n is exact, so the reciprocal (a power of two too) gives the same value.
    const bool powerOfTwo = (n & (n - 1)) == 0;
    const double binScale = 0.5 / n;
    for (int k = 0; k < found; ++k) {
        const int b = w.bin[static_cast<size_t>(k)];
        float left = std::sqrt(power[b - 1]), centre = std::sqrt(power[b]), right = std::sqrt(power[b + 1]);
        if (dbInterpolation) {
            left = AmplitudeToDb(left);
            centre = AmplitudeToDb(centre);
            right = AmplitudeToDb(right);
        }
        const float denominator = left - 2.0f * centre + right;
        const float delta = denominator != 0.0f ? 0.5f * (left - right) / denominator : 0.0f;
        SpectralPeak& peak = list[k];
        peak.magnitude = centre - (left - right) * delta / 4.0f;
        peak.frequency = powerOfTwo ? static_cast<float>(static_cast<double>((b + delta) * samplingRate) * binScale)
                                    : static_cast<float>((b + delta) * samplingRate * 0.5 / n);
        peak.bin = b;
        w.delta[static_cast<size_t>(k)] = delta;
    }
    if (!dbInterpolation) {
        // The interpolated amplitudes to dB, all at once.
        float* level = w.re.data();
        for (int k = 0; k < found; ++k)
            level[k] = list[k].magnitude;
        AmplitudesToDb(level, level, found);
        for (int k = 0; k < found; ++k)
            list[k].magnitude = level[k];
    }

    // Phases, interpolated between the two bins around each peak; all bin phases in one pass. Bin 0
    // reads the pair at 0, 1 as it stands.
    if (packed) {
        for (int k = 0; k < found; ++k) {
            const int b = w.bin[static_cast<size_t>(k)];
            const int first = w.delta[static_cast<size_t>(k)] >= 0.0f ? b : b - 1;
            for (int i = 0; i < 2; ++i) {
                const size_t at = static_cast<size_t>(2 * k + i);
                w.re[at] = packed[2 * (first + i)];
                w.im[at] = packed[2 * (first + i) + 1];
            }
        }
        Atan2Of(w.im.data(), w.re.data(), w.phase.data(), 2 * found);
    }
    for (int k = 0; k < found; ++k) {
        const float delta = w.delta[static_cast<size_t>(k)];
        double phase = 0.0;
        if (packed) {
            double phi1 = w.phase[static_cast<size_t>(2 * k)];
            double phi2 = w.phase[static_cast<size_t>(2 * k + 1)];
            if (std::fabs(phi2 - phi1) > kPi) {
                if (phi2 > 0.0)
                    phi1 += kTwoPi;
                else
                    phi2 += kTwoPi;
            }
            phase = phi1 + (delta >= 0.0f ? delta : delta + 1.0f) * (phi2 - phi1);
        }
        if (timeShift != 0.0) {
            phase -= kTwoPi * list[k].frequency * timeShift;
            phase -= std::trunc(phase / kTwoPi) * kTwoPi;
        }
        if (phase > kPi)
            phase -= kTwoPi;
        list[k].phase = static_cast<float>(phase);
    }

    // Lobe widths: bins from the valley before to the valley after; two peaks without a valley between
    // them split their bins halfway, at a point g bins before the later one.
    auto splitPoint = [&](int k) {
        const int b = static_cast<int>(2.0 * n * list[k - 1].frequency / samplingRate);
        return static_cast<int>((w.bin[static_cast<size_t>(k)] - b) * 0.5);
    };
    int g = 0; // the split point of peak k, when it split
    for (int k = 0; k < found; ++k) {
        const unsigned char kind = w.closeKind[static_cast<size_t>(k)];
        const int start = w.split[static_cast<size_t>(k)] ? g : 0;
        const int next = kind == kClosedByPeak ? splitPoint(k + 1) : 0;
        list[k].lobeWidth = kind == kStillOpen ? -1 : start + w.closeOffset[static_cast<size_t>(k)] - next;
        g = next;
    }

    if (allocated)
        *peaks = allocated.release();
    return 0;
}
