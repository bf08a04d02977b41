// Waveform levels of a frame (one pitch period synthesised from its EpR model or its sinusoids, or
// measured from a sound around the frame time) and the frame's phase measures.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "core/Phase.h"
#include "core/Units.h"
#include "platform/MessageSink.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/Sound.h"

namespace {

constexpr double kPeriodRate = 22050.0;
constexpr double kTopHarmonic = 11025.0;
constexpr double kWeakResonanceDb = 25.0;

// One partial of a synthesised period.
struct PeriodPartial {
    double amplitude; // linear, 32768 full scale
    double frequency; // Hz
    double phase;     // radians
};

// trunc(x) within the range of int.
int TruncToIndex(double x)
{
    return static_cast<int>(std::clamp(std::trunc(x), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// 20 log10((max - min) / 32768), -FLT_MAX when the range is empty.
float PeakToPeakDb(double largest, double smallest)
{
    return AmplitudeToDb(static_cast<float>(largest - smallest));
}

// The level of `samples` samples at 22050 Hz of the sum of the partials.
float PeriodLevel(const std::vector<PeriodPartial>& partials, int samples)
{
    double largest = -1000000.0;
    double smallest = 1000000.0;
    for (int n = 0; n < samples; ++n) {
        double sum = 0.0;
        for (const PeriodPartial& p : partials)
            sum += p.amplitude * std::cos(kTwoPi * p.frequency * n / kPeriodRate + p.phase);
        largest = std::max(largest, sum);
        smallest = std::min(smallest, sum);
    }
    return PeakToPeakDb(largest, smallest);
}

} // namespace

int CSmsFrame::GetEpRWaveformLevel(float* level, char row) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    const SmsEpRRow& epr = GetEpRRow(row);
    const bool resonances = HasResonances(row) && epr.resonanceCount > 0;
    const bool excitationResonances = HasExcitation(row) && epr.excitationResonanceCount > 0;
    if (pitch <= 0.0f || (!resonances && !excitationResonances))
        return 0;
    const int harmonics = static_cast<int>(kTopHarmonic / pitch);
    const int samples = static_cast<int>(kPeriodRate / pitch);

    float split = 0.0f;
    GetHighBandSplitFrequency(&split, row);
    std::vector<CResonance*> list;
    int first = 0; // in: resonance 0 of the row; out: its merged position
    GetMergedResonanceList(&list, row, -1, -1, nullptr, &first);
    const int count = static_cast<int>(list.size());
    ResonanceFrequencyTable table;
    BuildResonanceFrequencyTable(list.data(), count, static_cast<float>(kTopHarmonic), &table);

    std::vector<double> levels(static_cast<std::size_t>(count));
    double maxLevel = -100000.0;
    int loudest = -1;
    for (int i = 0; i < count; ++i) {
        levels[i] =
            list[i]->GetAmplitudeDb() +
            (HasExcitation(row) ? GetExcitationSlopeCurve(row, static_cast<float>(list[i]->GetFrequency())) : 0);
        if (levels[i] > maxLevel) {
            maxLevel = levels[i];
            loudest = i;
        }
    }
    auto weak = [&](int i) { return levels[i] < maxLevel - kWeakResonanceDb; };

    // Every sample of the period sweeps the same harmonics from the same cursor: evaluate them once.
    std::vector<PeriodPartial> partials;
    int cursor = 0;
    for (int k = 1; k <= harmonics; ++k) {
        const float f = pitch * static_cast<float>(k);
        if (loudest >= 0 && cursor < count - 1 && weak(cursor) && weak(cursor + 1)) {
            // Between two weak resonances: left out.
            if (f >= list[cursor + 1]->GetFrequency())
                ++cursor;
            continue;
        }
        float db = 0.0f;
        float phase = 0.0f;
        EvaluateEpRModel(list.data(), count, first, &table, &cursor, f, static_cast<float>(kPeriodRate), &db, &phase,
                         row, &split, nullptr);
        partials.push_back({DbToAmplitude(db), f, phase});
    }
    *level = PeriodLevel(partials, samples);
    return 0;
}

int CSmsFrame::GetSinesWaveformLevel(float* level) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    const float* magnitudes = GetMagnitudes();
    const float* frequencies = GetFrequencies();
    const float* phases = GetPhases();
    if (pitch <= 0.0f || !magnitudes || !frequencies)
        return 0;
    const int count = std::min(sineCount_, static_cast<int>(kTopHarmonic / pitch));
    std::vector<PeriodPartial> partials;
    for (int j = 0; j < count; ++j) {
        if (frequencies[j] > 0.0f && frequencies[j] < kPeriodRate)
            partials.push_back({DbToAmplitude(magnitudes[j]), frequencies[j], phases ? phases[j] : 0.0});
    }
    *level = PeriodLevel(partials, static_cast<int>(kPeriodRate / pitch));
    return 0;
}

int CSmsFrame::ReturnFloorLevel(float* level, float* other)
{
    *level = -100.0f;
    *other = 0.0f;
    return 0;
}

int CSmsFrame::MeasureWaveformLevel(double timeOffset, CSound* sound, float* level) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    if (pitch <= 0.0f || !sound)
        return 0;
    if (pitch < 40.0f)
        platform::ShowFormattedMessage("Pitch lower than 40Hz!");
    const double period = 1.0 / std::max(pitch, 40.0f);
    const double rate = sound->GetSampleRate();
    const int last = sound->GetSampleCount() - 1;
    const double t = timeOffset + GetTime();
    const double length = 1.2 * period * rate;
    int start = TruncToIndex(rate * (t - 0.6 * period));
    int end;
    if (start < 0) {
        end = TruncToIndex(std::min<double>(last, length));
        start = 0;
    } else {
        end = TruncToIndex(rate * (t + 0.6 * period));
        if (end > last) {
            end = last;
            start = TruncToIndex(std::max(0.0, last - length));
        }
    }
    SoundSamples block;
    sound->GetSoundData(&block, static_cast<int>(std::max<long long>(0, static_cast<long long>(end) - start)), start);
    double largest = -1000000.0;
    double smallest = 1000000.0;
    for (int i = 0; i < block.Count(); ++i) {
        largest = std::max<double>(largest, block.Data()[i]);
        smallest = std::min<double>(smallest, block.Data()[i]);
    }
    *level = PeakToPeakDb(largest, smallest);
    return 0;
}

double CSmsFrame::GetSecondHarmonicPhase() const
{
    const float* phases = GetPhases();
    if (GetPitch() <= 0.0f || !phases || sineCount_ < 2)
        return 0.0;
    double d = WrapPhasePositive(phases[1]) - WrapPhasePositive(phases[0]);
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    return d < 0 ? (d + kTwoPi) / kTwoPi : d / kTwoPi;
}

double CSmsFrame::GetResidualPhaseAt(double bin) const
{
    const float* phases = GetResidualPhases();
    const int size = residualSize_;
    if (!phases || size < 1 || !std::isfinite(bin))
        return 0.0;
    // Bins outside the array read its ends.
    const double x = std::clamp(bin, -1.0, static_cast<double>(size));
    const int a = static_cast<int>(std::trunc(x));
    const double p = phases[std::clamp(a, 0, size - 1)];
    double q = phases[std::clamp(a + 1, 0, size - 1)];
    if (q - p > kPi)
        q -= kTwoPi;
    else if (p - q > kPi)
        q += kTwoPi;
    return WrapPhasePositive(p + (x - a) * (q - p));
}
