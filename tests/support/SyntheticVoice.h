// Synthetic voices for the tests of analysis and synthesis: a harmonic tone with optional vibrato,
// a spectral tilt and seeded white noise, as floats in [-1, 1] or 16-bit samples.
// Header-only and free of the system's libraries, so any test binary can use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

struct VoiceSpec {
    double sampleRate = 44100.0;
    double seconds = 1.0;
    double f0 = 220.0;             // Hz
    int harmonics = 20;            // harmonics above the Nyquist frequency are left out
    bool withFundamental = true;   // false leaves harmonic 1 out (a "missing fundamental")
    double amplitude = 0.5;        // peak of harmonic 1, full scale 1
    double tiltDbPerHarmonic = -3.0;
    double vibratoRate = 0.0;      // Hz
    double vibratoCents = 0.0;     // peak deviation
    double noiseAmplitude = 0.0;   // peak of uniform white noise, full scale 1
    unsigned seed = 1;
};

inline std::vector<float> MakeVoice(const VoiceSpec& spec)
{
    const double twoPi = 6.283185307179586476925286766559;
    const auto n = static_cast<std::size_t>(std::lround(spec.seconds * spec.sampleRate));
    std::vector<float> out(n, 0.0f);
    std::mt19937 rng(spec.seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double phase = 0.0;  // phase of harmonic 1 in radians
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / spec.sampleRate;
        double f = spec.f0;
        if (spec.vibratoRate > 0.0 && spec.vibratoCents != 0.0)
            f *= std::pow(2.0, spec.vibratoCents * std::sin(twoPi * spec.vibratoRate * t) / 1200.0);
        double v = 0.0;
        for (int k = spec.withFundamental ? 1 : 2; k <= spec.harmonics; ++k) {
            if (k * f >= spec.sampleRate / 2.0)
                break;
            const double a = spec.amplitude * std::pow(10.0, spec.tiltDbPerHarmonic * (k - 1) / 20.0);
            v += a * std::sin(k * phase);
        }
        if (spec.noiseAmplitude > 0.0)
            v += spec.noiseAmplitude * noise(rng);
        out[i] = static_cast<float>(v);
        phase = std::fmod(phase + twoPi * f / spec.sampleRate, twoPi);
    }
    return out;
}

// Rounds to 16-bit samples (full scale 32767), saturating.
inline std::vector<int16_t> ToPcm16(const std::vector<float>& samples)
{
    std::vector<int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = std::lround(static_cast<double>(samples[i]) * 32767.0);
        out[i] = static_cast<int16_t>(v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v));
    }
    return out;
}

}  // namespace testsupport
