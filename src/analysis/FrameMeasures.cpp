#include "analysis/FrameMeasures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Units.h"
#include "smsmodel/SmsRegion.h"

WaveformLevels MeasureWaveform(const float* x, int count)
{
    WaveformLevels m;
    double mean = 0.0;
    for (int i = 0; i < count; ++i)
        mean += x[i];
    if (!std::isfinite(mean)) {
        // A sample that is not a finite number counts as 0.
        std::vector<float> finite(x, x + count);
        for (float& v : finite)
            v = std::isfinite(v) ? v : 0.0f;
        return MeasureWaveform(finite.data(), count);
    }
    mean /= count;
    m.mean = mean;
    float highest = -FLT_MAX, lowest = FLT_MAX;
    int crossings = 0;
    for (int i = 0; i < count; ++i) {
        highest = std::max(highest, x[i]);
        lowest = std::min(lowest, x[i]);
    }
    for (int i = 0; i + 1 < count; ++i)
        crossings += ((x[i] - mean) * (x[i + 1] - mean) < 0.0) | (x[i] == mean);
    m.highest = highest;
    m.lowest = lowest;
    m.zeroCrossingRate = static_cast<float>(crossings / static_cast<double>(count - 2));

    // The level sum is kept whole after each sample: trunc(S + a) for a whole S >= 0 is S + trunc(a),
    // unless S + a rounds up to the next whole number, which needs a fraction of a within 2^-28 of 1 (S
    // stays below 2^25). Such a run, and one of samples far beyond 16 bits, is summed sample by sample.
    int sum = 0;
    int nearWhole = 0;
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(x[i] - mean);
        const bool large = !(a < 1048576.0);
        const int t = large ? 0 : static_cast<int>(a);
        sum += t;
        nearWhole |= large | (a - t > 1.0 - 0x1p-28);
    }
    long long whole = sum + static_cast<int>(std::min(std::fabs(x[count - 1] - mean), 1048576.0));
    if (nearWhole) {
        auto add = [](long long s, double a) {
            return static_cast<long long>(std::min(static_cast<double>(s) + a, 9.0e18));
        };
        whole = 0;
        for (int i = 0; i < count; ++i)
            whole = add(whole, std::fabs(x[i] - mean));
        whole = add(whole, std::fabs(x[count - 1] - mean));
    }
    m.level = static_cast<float>(whole / 32768.0 / (count - 1));
    float db = m.level > 0.0f ? 20.0f * std::log10(m.level) : -500.0f;
    m.levelDb = std::min(db, 0.0f);
    return m;
}

float MeasureSwingRate(const float* x, int count, double mean, double h)
{
    // Written without branches on the samples (a noisy signal turns at every other sample).
    constexpr int kNone = 0, kMinimum = 1, kMaximum = 2;
    const double ignore = 0.04 * h, large = 0.15 * h;
    int lastKind = kNone;
    double accepted = 0.0;
    int direction = 0, swings = 0;
    double previous = x[0] - mean;
    for (int i = 1; i < count; ++i) {
        const double y = x[i] - mean;
        const double d = y - previous;
        const bool moving = d != 0.0;
        const int next = d > 0.0 ? 1 : -1;
        const bool turning = moving && direction != 0 && next != direction;
        const int kind = direction > 0 ? kMaximum : kMinimum;
        const double swing = std::fabs(accepted - previous);
        const bool accept = turning && swing > ignore;
        swings += accept && swing > large && lastKind != kNone && kind != lastKind;
        accepted = accept ? previous : accepted;
        lastKind = accept ? kind : lastKind;
        direction = moving ? next : direction;
        previous = y;
    }
    return static_cast<float>(swings / static_cast<double>(count - 2));
}

float PeakBandRatio(const SpectralPeak* peaks, int count)
{
    double high = 0.0, low = 0.0;
    int highCount = 0, lowCount = 0;
    for (int i = 0; i < count; ++i) {
        const float f = peaks[i].frequency;
        if (f > 9000.0f)
            break; // the list is in frequency order
        if (f >= 7000.0f) {
            high += DbToAmplitude(peaks[i].magnitude);
            ++highCount;
        }
        if (f >= 100.0f && f <= 1500.0f) {
            low += DbToAmplitude(peaks[i].magnitude);
            ++lowCount;
        }
    }
    if (count == 0 || lowCount == 0 || !(low > 0.0))
        return -1.0f;
    return static_cast<float>((highCount > 0 ? high / highCount : 0.0) / (low / lowCount));
}

float FeatureWord(const CSmsFrame* frame, int word)
{
    const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    return features ? features->value[static_cast<size_t>(word)] : 0.0f;
}

float KindScore(const CSmsFrame* frame, int k)
{
    const SmsFrameClassification* record = frame ? frame->GetClassification() : nullptr;
    return record ? record->score[static_cast<size_t>(k)] : 0.0f;
}

int FrameKind(const CSmsFrame* frame)
{
    const SmsFrameClassification* record = frame ? frame->GetClassification() : nullptr;
    return record ? record->regionKind : CSmsRegion::kNoKind;
}
