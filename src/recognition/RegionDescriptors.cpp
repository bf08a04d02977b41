/*
 * Turns the fixed descriptor table into numbers: Value follows a descriptor's feature index into
 * the frame's record, while RegionStatistic picks a field of the region's own statistics. Frames
 * without a record and unknown statistics give 0. BandEdges and SmoothBandEnergies work apart from
 * the table. The smoothing changes the records in place, so later Feature and Value calls see the
 * smoothed energies.
 */
#include "recognition/RegionDescriptors.h"

#include <cmath>
#include <vector>

#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

namespace {

// Descriptors 1 and 19 read no data: they draw their zero line.
constexpr RegionDescriptor kDescriptors[CRegionDescriptors::kCount] = {
    {"Zero crossing", 1, 0, 3, 1, 1, 0},
    {"Waveform tremolo", 10000, -10000, 3, -1, 1, -1},
    {"Energy", 1, 0, 3, 3, 1, -1},
    {"Amp threshold", 10000, -10000, 3, 4, 1, -1},
    {"Sine/Residual ratio", 1.1, 0, 3, 5, 1, 1},
    {"Amplitude", 20, -90, 3, 6, 1, 2},
    {"High/Low energy ratio", 1, 0, 3, 7, 1, 3},
    {"Harmonic deviation", 1, 0, 3, 8, 1, 4},
    {"Pitch error", 30, -1, 3, 9, 1, 5},
    {"Amplitude variation", 20, -20, 3, 10, 1, -1},
    {"Bank filter energy", 100, -100, 3, 11, 40, -1},
    {"Delta Bank filter energy", 5000, -200, 3, 51, 40, -1},
    {"Mel coefficients", 3000, -3000, 3, 91, 20, -1},
    {"Delta Mel coefficients", 2000, -2000, 3, 111, 20, -1},
    {"Spectral variation", 10000, -10000, 3, 131, 1, -1},
    {"Correlation", 10000, -10000, 3, 133, 1, -1},
    {"Opening", 1.1, -0.1, 8, 134, 1, -1},
    {"Dynamics", 1.1, -0.1, 8, 135, 1, -1},
    {"Hoarseness", 10, 0, 8, 136, 1, -1},
    {"Breathiness", 1, -1, 8, -1, 1, -1},
    {"Pitch Dependant On Phonetics", 10000, -10000, 3, 131, 1, -1},
    {"Phoneme distance", 10000, -200, 1, 92, 19, -1},
    {"BankFilterFreqCut", 0, -130, 3, 11, 40, -1},
};

// BandEdges holds the inverse of this formula with the same two constants, so a change here has to
// be made there too.
double Mel(double f)
{
    return 1127.01048 * std::log(1.0 + f / 700.0);
}

} // namespace

const RegionDescriptor& CRegionDescriptors::Get(int index)
{
    // Clamps instead of rejecting, so the reference is always valid: -1 gives entry 0 and 23 gives
    // entry 22.
    return kDescriptors[index < 0 ? 0 : index >= kCount ? kCount - 1 : index];
}

float CRegionDescriptors::Feature(const CSmsFrame* frame, int k)
{
    const SmsFrameFeatures* record = frame ? frame->GetFeatures() : nullptr;
    if (!record || k < 0 || k >= SmsFrameFeatures::kWordCount)
        return 0.0f;
    return record->value[static_cast<std::size_t>(k)];
}

float CRegionDescriptors::Value(const CSmsFrame* frame, int d)
{
    const RegionDescriptor& desc = Get(d);
    if (desc.feature < 0)
        return 0.0f;
    const float v = Feature(frame, desc.feature);
    return d == 20 ? v * 1000.0f : v;
}

float CRegionDescriptors::RegionStatistic(const CSmsRegion& region, int which)
{
    const CSmsRegion::Statistics& s = region.GetStatistics();
    switch (which) {
    case 0:
        return s.zeroCrossingRate;
    case 1:
        return s.residualRatio;
    case 2:
        return s.level;
    case 3:
        return s.bandRatio;
    case 4:
        return s.harmonicDeviation;
    case 5:
        return s.pitchError;
    default:
        return 0.0f;
    }
}

std::array<double, CRegionDescriptors::kBandEdges> CRegionDescriptors::BandEdges()
{
    std::array<double, kBandEdges> e{};
    const double m40 = Mel(40.0), m5000 = Mel(5000.0);
    // The factor 0.04 is 1/25 of the mel distance from 40 to 5000 Hz: i = 0 gives 40 Hz, i = 25
    // gives 5000 Hz, and i = 41 goes on to 1.64 times that distance.
    for (int i = 0; i < kBandEdges; ++i)
        e[static_cast<std::size_t>(i)] = 700.0 * (std::exp((m40 + i * 0.04 * (m5000 - m40)) / 1127.01048) - 1.0);
    return e;
}

void CRegionDescriptors::SmoothBandEnergies(CSmsRegion& region)
{
    const int n = region.GetFrameCount();
    std::vector<SmsFrameFeatures*> records;
    for (int i = 0; i < n; ++i)
        if (CSmsFrame* frame = region.GetFrame(i); frame && frame->GetFeatures())
            records.push_back(frame->GetFeatures());
    // A single frame without a record leaves the whole region unsmoothed, because the means below
    // take position k in records as frame k.
    if (static_cast<int>(records.size()) != n)
        return; // frames without a record: nothing to average over
    for (int band = 11; band <= 50; ++band) {
        const auto v = [&](int k) -> float& {
            return records[static_cast<std::size_t>(k)]->value[static_cast<std::size_t>(band)];
        };
        for (int pass = 0; pass < 2; ++pass) {
            // The order matters, since each mean reads values already replaced. With n = 5, frames
            // 1 and 3 are averaged first and frame 2 then uses both new values; frames 0 and 4 are
            // read but never written.
            if (n > 2)
                v(1) = (v(0) + v(1) + v(2)) / 3.0f;
            if (n > 3)
                v(n - 2) = (v(n - 3) + v(n - 2) + v(n - 1)) / 3.0f;
            if (n > 4)
                for (int k = 2; k <= n - 3; ++k)
                    v(k) = (v(k - 2) + v(k - 1) + v(k) + v(k + 1) + v(k + 2)) / 5.0f;
        }
    }
}
