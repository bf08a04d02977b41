// CSmsFrame::Normalize: the compact forms of a frame (levels taken out, spectral shape, frequencies
// relative to the pitch, residual envelope, waveform gain).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/Envelope.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "smsmodel/SmsFrame.h"

namespace {

VectorLimit normalizeVectors;

// Takes level off every value, or only off the peaks (not kNoPeak) when peaksOnly, the others losing
// 0: one subtraction per value without branches, so every vector form gives the same floats.
template <bool peaksOnly> __attribute__((always_inline)) inline void LowerOf(float* v, int count, float level)
{
    const uint32_t levelBits = std::bit_cast<uint32_t>(level);
    for (int i = 0; i < count; ++i) {
        const uint32_t live = peaksOnly ? 0u - static_cast<uint32_t>(v[i] != CSmsFrame::kNoPeak) : ~0u;
        v[i] -= std::bit_cast<float>(levelBits & live);
    }
}

template <bool peaksOnly> LUMEROS_WIDE_VECTORS void LowerWide(float* v, int count, float level)
{
    LowerOf<peaksOnly>(v, count, level);
}

template <bool peaksOnly> LUMEROS_512_BIT_VECTORS void Lower512(float* v, int count, float level)
{
    LowerOf<peaksOnly>(v, count, level);
}

template <bool peaksOnly> void Lower(float* v, int count, float level)
{
    normalizeVectors.FormInUse(&LowerOf<peaksOnly>, &LowerWide<peaksOnly>, &Lower512<peaksOnly>)(v, count, level);
}

// Points gathered a block at a time for CEnvelope::AddPoints; the caller flushes the rest at the end.
class PointBatch {
public:
    explicit PointBatch(CEnvelope& envelope) : envelope_(envelope) {}
    void Add(double x, float y)
    {
        x_[count_] = x;
        y_[count_] = y;
        if (++count_ == kBlock)
            Flush();
    }
    void Flush()
    {
        envelope_.AddPoints(x_, y_, count_);
        count_ = 0;
    }

private:
    static constexpr int kBlock = 256;
    CEnvelope& envelope_;
    int count_ = 0;
    double x_[kBlock];
    float y_[kBlock];
};

// Mean linear amplitude of the peaks over 0..nyquist: a trapezoid integral from (0, 0) through the
// peaks to (nyquist, 0) when the frame is voiced, else the mean of an envelope through the peaks. The
// amplitudes are the given ones (DbToAmplitude of the magnitudes), else converted a block at a time (the
// array form gives the scalar floats).
float MeanPeakAmplitude(const float* magnitudes, const float* amplitudes, const float* frequencies, int count,
                        float pitch, float nyquist)
{
    constexpr int kBlock = 256;
    float block[kBlock];
    // Hands use(i, a) every peak i that live accepts, a being its linear amplitude.
    auto forEachPeak = [&](bool live(float m, float f), auto&& use) {
        for (int j = 0; frequencies && j < count; j += kBlock) {
            const int n = std::min(kBlock, count - j);
            const float* amplitude = amplitudes ? amplitudes + j : block;
            if (!amplitudes)
                DbToAmplitudes(magnitudes + j, block, n);
            for (int k = 0; k < n; ++k)
                if (live(magnitudes[j + k], frequencies[j + k]))
                    use(j + k, amplitude[k]);
        }
    };
    if (pitch > 0.0f) {
        double integral = 0.0;
        double previousF = 0.0;
        double previousA = 0.0;
        forEachPeak([](float m, float f) { return m != CSmsFrame::kNoPeak && f > 0.0f; },
                    [&](int i, float amplitudeOfPeak) {
                        const double a = amplitudeOfPeak;
                        integral += (frequencies[i] - previousF) * (a + previousA) / 2;
                        previousF = frequencies[i];
                        previousA = a;
                    });
        integral += (nyquist - previousF) * previousA / 2;
        return static_cast<float>(integral / nyquist);
    }
    // Reconfigured for every frame; its point storage is kept from one frame to the next.
    thread_local CEnvelope envelope;
    envelope.Configure(3, 1, 1, 0.0f, 100000.0f, 0.0f, 1, 0, 0);
    PointBatch batch(envelope);
    forEachPeak([](float m, float f) { return m != CSmsFrame::kNoPeak && f != 0.0f; },
                [&](int i, float a) { batch.Add(frequencies[i] / nyquist, a); });
    batch.Flush();
    float mean = 0.0f;
    envelope.GetMean(0.0, 1.0, &mean);
    return mean;
}

} // namespace

int CSmsFrame::LimitNormalizeVectors(int level)
{
    return normalizeVectors.Limit(level);
}

bool CSmsFrame::FrequenciesLookNormalized() const
{
    // The first live partial decides: as a multiple of the pitch partial k lies near k + 1, in Hz near
    // (k + 1) times the pitch. A dead first partial (0 Hz, as under a pitch an octave low) says nothing.
    const float* f = frequencies_.data();
    for (int i = 0; i < sineCount_; ++i)
        if (f[i] > 0.0f)
            return f[i] < 5.0f * static_cast<float>(i + 1);
    return false;
}

bool CSmsFrame::FrequenciesRelativeToPitch(float pitch) const
{
    return (flags_ & Pitch) && pitch > 0.0f && FrequenciesLookNormalized();
}

int CSmsFrame::Normalize(unsigned set, float nyquist, int keepMemory)
{
    return Normalize(set, nyquist, keepMemory, nullptr);
}

int CSmsFrame::Normalize(unsigned set, float nyquist, int keepMemory, const float* sineAmplitudes)
{
    const float pitch = GetPitch();

    if ((set & 0x02) && (flags_ & SineMagnitudes)) {
        float* m = magnitudes_.data();
        const float mean = MeanPeakAmplitude(m, sineAmplitudes, GetFrequencies(), sineCount_, pitch, nyquist);
        const float level = AmplitudeToDb(mean);
        Lower<true>(m, sineCount_, level);
        level_ = level;
        flags_ |= Level;
    }

    if ((set & 0x01) && (flags_ & SineMagnitudes) && (flags_ & SineFrequencies)) {
        const float* f = frequencies_.data();
        const float* m = magnitudes_.data();
        const auto isLive = [m, f](int i) { return (m[i] != kNoPeak) & (f[i] > 0.0f); };
        // Room for the live partials alone: the shape is kept with the frame.
        int live = 0;
        for (int i = 0; i < sineCount_; ++i)
            live += isLive(i);
        // A new shape is the kind-0 preset of two points, given room for live + 2 below (sparing the
        // preset the spacing of that many points that Reset would drop at once).
        if (!spectralShape_)
            spectralShape_ = std::make_unique<CEnvelope>(0);
        spectralShape_->Reset();
        flags_ |= SpectralShape;
        CEnvelope& shape = *spectralShape_;
        shape.ReservePoints(live + 2);
        shape.AddPoint(0.0, -50.0f);
        shape.AddPoint(1.0, -50.0f);
        const bool relative = pitch > 0.0f && FrequenciesLookNormalized();
        PointBatch batch(shape);
        for (int i = 0; i < sineCount_; ++i)
            if (isLive(i))
                batch.Add(relative ? pitch * f[i] / nyquist : f[i] / nyquist, m[i]);
        batch.Flush();
        // The shape falls by 3 dB from its first and last peaks to its ends.
        const int n = shape.GetCount();
        shape.SetValueAt(0, (n >= 2 ? shape.GetValueAt(1) : 0.0f) - 3.0f);
        if (n >= 2)
            shape.SetValueAt(n - 1, shape.GetValueAt(n - 2) - 3.0f);
        Clear(SineMagnitudes, keepMemory);
    }

    if ((set & 0x04) && (flags_ & SineFrequencies)) {
        if (sineCount_ > 0 && pitch > 0.0f) {
            float* f = frequencies_.data();
            if (!FrequenciesLookNormalized())
                for (int i = 0; i < sineCount_; ++i)
                    f[i] /= pitch;
            flags_ |= Pitch;
        }
        flags_ |= NormalizedFrequencies;
    }

    if ((set & 0x10) && (flags_ & ResidualMagnitudes)) {
        float* r = residualMagnitudes_.data();
        const double sum = SumOfDbToAmplitudes(r, residualSize_);
        const float mean = residualSize_ > 0 ? static_cast<float>(sum / residualSize_) : 0.0f;
        const float level = AmplitudeToDb(mean);
        Lower<false>(r, residualSize_, level);
        residualLevel_ = level;
        flags_ |= ResidualLevel;
    }

    if ((set & 0x08) && (flags_ & ResidualMagnitudes)) {
        if (!residualEnvelope_)
            residualEnvelope_ = std::make_unique<CEnvelope>(3);
        residualEnvelope_->Reset();
        flags_ |= ResidualEnvelope;
        // Without memory to keep, the envelope takes over the magnitudes' storage, which Clear releases.
        if (!keepMemory && static_cast<int>(residualMagnitudes_.size()) == residualSize_)
            residualEnvelope_->TakeUniformValues(residualMagnitudes_);
        else
            residualEnvelope_->SetUniformValues(residualMagnitudes_.data(), residualSize_);
        Clear(ResidualMagnitudes, keepMemory);
    }

    if ((set & 0x20) && (flags_ & Waveform) && sampleCount_ > 0) {
        double sum = 0.0;
        for (int k = 0; k < sampleCount_; ++k)
            sum += std::abs(static_cast<int>(samples_[k]));
        waveformGain_ = static_cast<float>(sum / sampleCount_);
        flags_ |= WaveformGain;
    }
    return 0;
}
