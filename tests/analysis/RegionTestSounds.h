// Sounds for the tests of the region classifier and segmenter: near silence, notes of a synthetic
// voice and loud noise, at 16-bit scale.
#pragma once

#include <vector>

#include "support/SyntheticVoice.h"

namespace regiontest {

inline std::vector<float> Scaled(const testsupport::VoiceSpec& spec)
{
    std::vector<float> samples = testsupport::MakeVoice(spec);
    for (float& x : samples)
        x *= 32767.0f;
    return samples;
}

// Uniform noise of the given peak (full scale 1) and no harmonics.
inline testsupport::VoiceSpec Quiet(double seconds, double noise)
{
    testsupport::VoiceSpec spec;
    spec.seconds = seconds;
    spec.harmonics = 0;
    spec.noiseAmplitude = noise;
    return spec;
}

// Near silence (0.3 s), a 220 Hz note (0.6 s), loud noise (0.3 s) and a note at secondPitch (0.6 s).
inline std::vector<float> Phrase(double secondPitch)
{
    testsupport::VoiceSpec first;
    first.seconds = 0.6;
    first.noiseAmplitude = 0.01;
    testsupport::VoiceSpec second = first;
    second.f0 = secondPitch;
    std::vector<float> samples;
    for (const std::vector<float>& part :
         {Scaled(Quiet(0.3, 0.0003)), Scaled(first), Scaled(Quiet(0.3, 0.3)), Scaled(second)})
        samples.insert(samples.end(), part.begin(), part.end());
    return samples;
}

} // namespace regiontest
