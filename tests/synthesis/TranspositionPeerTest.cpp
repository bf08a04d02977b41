// Transposition measured by an independent pitch tracker (Praat).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "support/Peers.h"
#include "support/TempDir.h"
#include "PraatPitch.h"
#include "synthesis/SmsSynthesizer.h"
#include "SynthesisFixtures.h"

using namespace SynthesisParam;

// A 220 Hz tone of 20 harmonics re-synthesised 700 cents up (the partials by FreqSine, the pitch that
// phase alignment follows by AttSinePitchTransposition) sounds at 2^(7/12) times 220 Hz.
TEST(TranspositionPeers, SevenHundredCentsUpMeasuredByPraat)
{
    REQUIRE_PEER("praat");
    testsupport::TempDir dir;
    synthtest::ToneSpec spec;
    spec.seconds = 1.0;
    spec.harmonics = 20;
    spec.vibratoRate = 5.5;
    spec.vibratoCents = 30.0;
    auto track = synthtest::MakeToneTrack(spec);
    const float factor = static_cast<float>(std::pow(2.0, 7.0 / 12.0));
    const std::string path = dir.file("up.wav");
    auto params = synthtest::MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    params->SetString(OutputSoundFile, path.c_str());
    params->SetParameter(FreqSine, factor, CEnvelope::kWholeEnvelope);
    params->SetParameter(AttSinePitchTransposition, factor, CEnvelope::kWholeEnvelope);
    {
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(synthesizer.SynthesizeTrack(track.get(), nullptr), 0);
    }
    const double pitch = synthtest::PraatMedianPitch(dir, path);
    EXPECT_NEAR(pitch / (220.0 * factor), 1.0, 0.01) << pitch;
}
