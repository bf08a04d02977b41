// Waveform levels of a frame (one pitch period synthesised from its EpR model or its sinusoids, or
// measured from a sound around the frame time) and the frame's phase measures.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>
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
constexpr float kModelTopFrequency = 8000.0f;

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

// The levels of a row's EpR model at rising frequencies, as a synthesised period takes them: a
// frequency between two merged resonances more than 25 dB below the loudest is left out.
class EpRPeriodLevels {
public:
    EpRPeriodLevels(const CSmsFrame& frame, char row) : frame_(frame), row_(row)
    {
        frame.GetHighBandSplitFrequency(&split_, row);
        first_ = 0; // in: resonance 0 of the row; out: its merged position
        frame.GetMergedResonanceList(&list_, row, -1, -1, nullptr, &first_);
        const int count = Count();
        CSmsFrame::BuildResonanceFrequencyTable(list_.data(), count, static_cast<float>(kTopHarmonic), &table_);
        levels_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            levels_[i] = list_[i]->GetAmplitudeDb() +
                         (frame.HasExcitation(row)
                              ? frame.GetExcitationSlopeCurve(row, static_cast<float>(list_[i]->GetFrequency()))
                              : 0);
            if (levels_[i] > maxLevel_) {
                maxLevel_ = levels_[i];
                loudest_ = i;
            }
        }
    }

    // True when the row has resonances or excitation resonances to build a period from.
    static bool HasModel(const CSmsFrame& frame, char row)
    {
        const SmsEpRRow& epr = frame.GetEpRRow(row);
        return (frame.HasResonances(row) && epr.resonanceCount > 0) ||
               (frame.HasExcitation(row) && epr.excitationResonanceCount > 0);
    }

    // The model level (dB) and phase at f, not below the last f asked for; false when f is left out.
    bool At(float f, float* db, float* phase)
    {
        const int count = Count();
        if (loudest_ >= 0 && cursor_ < count - 1 && Weak(cursor_) && Weak(cursor_ + 1)) {
            if (f >= list_[cursor_ + 1]->GetFrequency())
                ++cursor_;
            return false;
        }
        frame_.EvaluateEpRModel(list_.data(), count, first_, &table_, &cursor_, f, static_cast<float>(kPeriodRate), db,
                                phase, row_, &split_, nullptr);
        return true;
    }

private:
    int Count() const { return static_cast<int>(list_.size()); }
    bool Weak(int i) const { return levels_[i] < maxLevel_ - kWeakResonanceDb; }

    const CSmsFrame& frame_;
    char row_;
    float split_ = 0.0f;
    std::vector<CResonance*> list_;
    int first_ = 0;
    ResonanceFrequencyTable table_;
    std::vector<double> levels_;
    double maxLevel_ = -100000.0;
    int loudest_ = -1;
    int cursor_ = 0;
};

// Leaves out levels more than 25 dB below the largest one seen so far, in the order they come.
class RunningMaximumRule {
public:
    bool Keeps(double db)
    {
        maximum_ = std::max(maximum_, db);
        return db >= maximum_ - kWeakResonanceDb;
    }

private:
    double maximum_ = -DBL_MAX;
};

// The linear interpolation in dB over frequency of the given peaks (sorted by frequency), held at
// the end values beyond them.
double PeakEnvelopeAt(const std::vector<std::pair<double, double>>& peaks, double f)
{
    const auto after = std::upper_bound(peaks.begin(), peaks.end(), f,
                                        [](double x, const std::pair<double, double>& p) { return x < p.first; });
    if (after == peaks.begin())
        return peaks.front().second;
    if (after == peaks.end())
        return peaks.back().second;
    const auto before = after - 1;
    return before->second + (f - before->first) / (after->first - before->first) * (after->second - before->second);
}

} // namespace

int CSmsFrame::GetEpRWaveformLevel(float* level, char row) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    if (pitch <= 0.0f || !EpRPeriodLevels::HasModel(*this, row))
        return 0;
    const int harmonics = static_cast<int>(kTopHarmonic / pitch);
    EpRPeriodLevels model(*this, row);
    // Every sample of the period sweeps the same harmonics from the same cursor: evaluate them once.
    std::vector<PeriodPartial> partials;
    for (int k = 1; k <= harmonics; ++k) {
        const float f = pitch * static_cast<float>(k);
        float db = 0.0f;
        float phase = 0.0f;
        if (model.At(f, &db, &phase))
            partials.push_back({DbToAmplitude(db), f, phase});
    }
    *level = PeriodLevel(partials, static_cast<int>(kPeriodRate / pitch));
    return 0;
}

// The sinusoids that make a period (the first `limit` of them, frequencies in Hz above 0 and below
// `top`), by rising frequency: index and frequency.
std::vector<std::pair<int, float>> CSmsFrame::PeriodSinusoids(float pitch, int limit, float top) const
{
    std::vector<std::pair<int, float>> sines;
    const float* frequencies = GetFrequencies();
    if (!frequencies)
        return sines;
    const bool relative = FrequenciesRelativeToPitch(pitch);
    for (int j = 0; j < std::min(sineCount_, limit); ++j) {
        const float f = relative ? frequencies[j] * pitch : frequencies[j];
        if (f > 0.0f && f < top)
            sines.emplace_back(j, f);
    }
    std::stable_sort(sines.begin(), sines.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return sines;
}

int CSmsFrame::GetModelWaveformLevel(float* level, int options) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    if (pitch <= 0.0f)
        return 0;
    const bool fromModel = options & 1;
    const bool fromEnvelope = !fromModel && (options & 2);
    if (fromModel && !EpRPeriodLevels::HasModel(*this, 0))
        return 0;
    const float* magnitudes = GetMagnitudes();
    if (!fromModel && !magnitudes)
        return 0;
    const float* phases = GetPhases();
    // Up to 8000 Hz: a frequency at 8000 Hz still counts.
    const std::vector<std::pair<int, float>> sines =
        PeriodSinusoids(pitch, static_cast<int>(kTopHarmonic / pitch), std::nextafter(kModelTopFrequency, FLT_MAX));

    std::vector<std::pair<double, double>> peaks; // frequency, dB of the sinusoids with a peak
    if (fromEnvelope) {
        for (const auto& [j, f] : sines)
            if (magnitudes[j] != kNoPeak)
                peaks.emplace_back(f, magnitudes[j]);
        if (peaks.empty())
            return 0;
    }
    std::optional<EpRPeriodLevels> model;
    if (fromModel)
        model.emplace(*this, 0);
    RunningMaximumRule rule;
    std::vector<PeriodPartial> partials;
    for (const auto& [j, f] : sines) {
        double db;
        if (fromModel) {
            float modelDb = 0.0f, modelPhase = 0.0f;
            if (!model->At(f, &modelDb, &modelPhase))
                continue;
            db = modelDb;
        } else {
            if (fromEnvelope)
                db = PeakEnvelopeAt(peaks, f);
            else if (magnitudes[j] == kNoPeak)
                continue;
            else
                db = magnitudes[j];
            if ((options & 6) && !rule.Keeps(db))
                continue;
        }
        partials.push_back({DbToAmplitude(static_cast<float>(db)), f, phases ? phases[j] : 0.0});
    }
    *level = PeriodLevel(partials, static_cast<int>(kPeriodRate / pitch));
    return 0;
}

int CSmsFrame::GetEpRWaveformLevelWithResidual(float* level, char row) const
{
    *level = 0.0f;
    const float pitch = GetPitch();
    if (pitch <= 0.0f || !EpRPeriodLevels::HasModel(*this, row))
        return 0;
    // The residual was analysed at the reference pitch: a partial reads its phase where its frequency,
    // rescaled by the pitch over that reference, falls.
    const float reference = (flags_ & WaveformGain) ? CentsToHz(waveformGain_) : 0.0f;
    const double rescale = reference > 0.0f ? pitch / static_cast<double>(reference) : 1.0;
    // The residual spans 0..22050 Hz over its bins.
    const double binsPerHz = residualSize_ > 1 ? (residualSize_ - 1) / kPeriodRate : 0.0;
    EpRPeriodLevels model(*this, row);
    std::vector<PeriodPartial> partials;
    for (const auto& [j, f] : PeriodSinusoids(pitch, sineCount_, static_cast<float>(kPeriodRate))) {
        float db = 0.0f, modelPhase = 0.0f;
        if (!model.At(f, &db, &modelPhase))
            continue;
        partials.push_back({DbToAmplitude(db), f, GetResidualPhaseAt(f * rescale * binsPerHz)});
    }
    *level = PeriodLevel(partials, static_cast<int>(kPeriodRate / pitch));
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
    const double d = WrapPhaseOneTurn(WrapPhasePositive(phases[1]) - WrapPhasePositive(phases[0]));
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
