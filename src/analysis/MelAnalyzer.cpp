/*
 * Turns a window of ring samples into mel band energies and a cepstrum, and later into their
 * slopes over five frames. AnalyzeStep works on the window, spectrum and scratch buffers,
 * ComputeDeltas on the histories and the slots' frames, which is why the two can run on different
 * threads. ComputeDeltas has to run once per output frame and in frame order, as each call pushes
 * slot 0's values into the histories that the next two calls read.
 */
#include "analysis/MelAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/FrameSlot.h"
#include "analysis/RingCorrelation.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr double kMelScale = 1127.01048;

// 1000 Hz comes out at about 1000 mel, and 0 Hz at 0.
double HzToMel(double hz)
{
    return kMelScale * std::log(1.0 + hz / 700.0);
}

// Rotates a history one row down (row 0 becomes row 7) and stores values as row 7.
template <typename Rows> void PushHistory(Rows& rows, const float* values)
{
    std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    std::copy(values, values + rows.back().size(), rows.back().begin());
}

} // namespace

bool CMelAnalyzer::SizesFor(int samplingRate, int* windowLength, int* halfSize)
{
    // The upper limit is 64 times 22050, where the length below reaches 1024 * 64 + 1 = 65537,
    // exactly the scratch size.
    if (samplingRate <= 0 || samplingRate > 1411200)
        return false;
    // The length scales with the rate, and the transform is the next power of two that holds
    // length - 1 samples. 44100 gives 2049, a transform of 2048 and a half of 1024; 48000 gives
    // 2230, 4096 and 2048.
    const int length = static_cast<int>(1024.0 * samplingRate / 22050.0) + 1;
    int transform = 1;
    while (transform < length - 1)
        transform *= 2;
    const int half = std::max(1, transform / 2);
    if (length > kScratchSize || half > kMaxHalfSize || length < 3)
        return false;
    *windowLength = length;
    *halfSize = half;
    return true;
}

CMelAnalyzer::CMelAnalyzer(CSmsAnalysisParams* params, float* sampleRing, int samplingRate, int ringSize)
    : CSpectralProcessor(nullptr), params_(params), samplingRate_(samplingRate), ring_(sampleRing), ringSize_(ringSize),
      scratch_(std::make_unique<float[]>(kScratchSize))
{
    const double low = HzToMel(40.0);
    // The edges are equally spaced in mel, with 25 steps from 40 Hz to 5000 Hz. Edge 25 is
    // therefore 5000 Hz, and the remaining ones carry on at the same spacing to a little above 20
    // kHz.
    const double step = (HzToMel(5000.0) - low) / 25.0;
    for (int i = 0; i < kEdgeCount; ++i)
        edges_[i] = static_cast<float>(700.0 * (std::exp((low + i * step) / kMelScale) - 1.0));
    // A window length of 0 marks a rate that cannot be analysed; AnalyzeStep then returns without
    // touching the frame.
    if (!SizesFor(samplingRate, &windowLength_, &halfSize_)) {
        windowLength_ = 0;
        halfSize_ = 0;
    }
    window_.assign(windowLength_ + 1, 0.0f);
    power_.assign(halfSize_ + 1, 0.0f);
    if (windowLength_ > 0) {
        float* window = window_.data();
        MakeWindow(windowLength_, kWindowType, &window, 0);
    }
    for (int m = 0; m < kCepstrumCount; ++m)
        for (int i = 0; i < kBandCount; ++i)
            dct_[m][i] = static_cast<float>(std::cos(std::numbers::pi * m * (i + 0.5) / kBandCount));
}

CMelAnalyzer::~CMelAnalyzer() = default;

int CMelAnalyzer::AnalyzeStep(CSmsFrame* frame, int position)
{
    if (!frame || !ring_ || ringSize_ <= 0 || windowLength_ == 0)
        return 0;
    std::fill(power_.begin(), power_.end(), 0.0f);
    const int length = windowLength_;
    int start = position - length / 2;
    if (start < 0)
        start += ringSize_;
    const float* samples = ring_ + start;
    if (start < 0 || start >= ringSize_ - length) {
        // The window wraps around the ring's end (or the ring is shorter than the window).
        CopyFromRing(ring_, ringSize_, start, length, scratch_.get());
        samples = scratch_.get();
    }
    ComputeMagnitudeSpectrum(samples, window_.data(), length - 1, power_.data(), 2 * halfSize_, 1, 0);
    frame->ComputeMelBandEnergies(power_.data(), halfSize_, static_cast<float>(samplingRate_ / 2), edges_.data());
    float* word = frame->GetFeatures()->value.data();
    const float* energies = word + SmsFrameFeatures::kBandEnergies;
    for (int m = 0; m < kCepstrumCount; ++m) {
        float sum = 0.0f;
        for (int i = 0; i < kBandCount; ++i)
            sum += dct_[m][i] * energies[i];
        // Adds to what the word already holds, so the cepstral words have to be zero before the
        // step.
        word[SmsFrameFeatures::kCepstrum + m] += sum;
    }
    return 0;
}

void CMelAnalyzer::ClearHistories()
{
    cepstrumHistory_ = {};
    energyHistory_ = {};
}

int CMelAnalyzer::ComputeDeltas(SmsFrameSlot* const* slots)
{
    SmsFrameFeatures* f0 = slots[0]->frame ? slots[0]->frame->GetFeatures() : nullptr;
    if (!f0)
        return 0;
    static const SmsFrameFeatures kNone{};
    const SmsFrameFeatures* f1 = slots[1]->frame ? slots[1]->frame->GetFeatures() : nullptr;
    const SmsFrameFeatures* f2 = slots[2]->frame ? slots[2]->frame->GetFeatures() : nullptr;
    f1 = f1 ? f1 : &kNone;
    f2 = f2 ? f2 : &kNone;
    // Rows 6 and 7 are the frames two and one before slot 0. These are references into the
    // history, so the deltas must be finished before PushHistory shifts the rows. A coefficient
    // rising by 1 per frame gives 0.375 * (4 + 1 + 4 + 1) = 3.75; the band energies, without the
    // factor, give 10.
    const auto& c6 = cepstrumHistory_[kHistoryLength - 2];
    const auto& c7 = cepstrumHistory_[kHistoryLength - 1];
    constexpr int kC = SmsFrameFeatures::kCepstrum;
    for (int k = 0; k < kCepstrumCount; ++k)
        f0->value[SmsFrameFeatures::kCepstrumDeltas + k] =
            0.375f * (2.0f * f2->value[kC + k] + f1->value[kC + k] - 2.0f * c6[k] - c7[k]);
    PushHistory(cepstrumHistory_, f0->value.data() + kC);
    const auto& e6 = energyHistory_[kHistoryLength - 2];
    const auto& e7 = energyHistory_[kHistoryLength - 1];
    constexpr int kE = SmsFrameFeatures::kBandEnergies;
    for (int k = 0; k < kBandCount; ++k)
        f0->value[SmsFrameFeatures::kBandEnergyDeltas + k] =
            2.0f * f2->value[kE + k] + f1->value[kE + k] - 2.0f * e6[k] - e7[k];
    PushHistory(energyHistory_, f0->value.data() + kE);
    return 0;
}
