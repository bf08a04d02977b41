#include "synthesis/VoiceNoise.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "VoiceFrames.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"

namespace {

using namespace SynthesisParam;
using voicetest::kTenHzBins;

// A breathiness preset region of 345 frames, frame n flat at -40 dB with phases n + j / 100.
std::unique_ptr<CSmsRegion> MakeBreathinessPreset(int bins)
{
    auto region = std::make_unique<CSmsRegion>();
    for (int n = 0; n < 345; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * 256.0 / 44100.0);
        frame->AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/1);
        for (int j = 0; j < bins; ++j) {
            frame->GetResidualMagnitudes()[j] = -40.0f;
            frame->GetResidualPhases()[j] = static_cast<float>(std::fmod(n + j / 100.0, kTwoPi));
        }
        region->AddFrame(std::move(frame));
    }
    return region;
}

struct NoiseRig {
    NoiseRig(double f0 = 200.0, int harmonics = 20)
    {
        state.Build(/*stereo=*/true, /*choir=*/false);
        voicetest::VoiceSpec spec;
        spec.f0 = f0;
        spec.harmonics = harmonics;
        frame = voicetest::MakeVoiceFrame(spec);
        voicetest::BuildCurrentEnvelope(*frame, &envelope);
        identity.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                           0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        identity.AddPoint(1.0, 1.0f);
        preset = MakeBreathinessPreset(kTenHzBins);
        in.params = &params;
        in.state = &state;
        in.frame = frame.get();
        in.outputFrame = &output;
        in.breathinessPreset = preset.get();
        in.pitch = static_cast<float>(f0);
        in.envelope = &envelope;
        in.timbreMap = &identity;
        in.framesSynthesized = 3;
    }
    void Set(unsigned id, float value) { params.SetParameter(id, value, CEnvelope::kWholeEnvelope); }
    double MainDb(int bin) const
    {
        return AmplitudeToDb(static_cast<float>(std::hypot(state.main.real[bin], state.main.imaginary[bin])));
    }
    void ClearPairs()
    {
        state.main.Clear(kTenHzBins);
        state.right.Clear(kTenHzBins);
    }

    CSynthesisParams params;
    VoiceEffectState state;
    std::unique_ptr<CSmsFrame> frame;
    CSmsFrame output;
    CEnvelope envelope;
    CEnvelope identity;
    std::unique_ptr<CSmsRegion> preset;
    VoiceNoiseFrame in;
};

} // namespace

TEST(VoiceNoise, BreathAmountOnlySwitchesItOn)
{
    NoiseRig rig;
    AddBreath(rig.in);
    EXPECT_FALSE(rig.output.GetFlags() & CSmsFrame::ResidualMagnitudes) << "off at 0";
    rig.Set(HLNBreathiness, 0.01f);
    AddBreath(rig.in);
    ASSERT_EQ(rig.output.GetResidualSize(), kTenHzBins);
    const std::vector<float> weak(rig.output.GetResidualMagnitudes(), rig.output.GetResidualMagnitudes() + kTenHzBins);
    rig.Set(HLNBreathiness, 1.0f);
    AddBreath(rig.in);
    for (int j = 0; j < kTenHzBins; j += 13)
        ASSERT_EQ(rig.output.GetResidualMagnitudes()[j], weak[static_cast<size_t>(j)]) << j;
    // Preset frame 170 + 3, its phases as they are; the level held under the envelope's top less 23 dB,
    // sloping down from 5 kHz.
    const float top = std::max(rig.envelope.GetValue(200.0 / 22050.0), rig.envelope.GetValue(400.0 / 22050.0)) - 23.0f;
    EXPECT_NEAR(rig.output.GetResidualPhases()[100], std::fmod(173 + 1.0, kTwoPi), 1e-5);
    EXPECT_NEAR(rig.output.GetResidualMagnitudes()[100],
                std::min(rig.envelope.GetValue(1000.0 / 22050.0) + 2.0f, top) - 40.0f, 1e-3);
    EXPECT_NEAR(rig.output.GetResidualMagnitudes()[600],
                std::min(rig.envelope.GetValue(6000.0 / 22050.0) + 2.0f, top - 4.0f) - 40.0f, 1e-3);
}

TEST(VoiceNoise, WhisperWinsOverRobot)
{
    NoiseRig whisperOnly;
    whisperOnly.Set(HLNWhisper, 0.5f);
    AddWhisperOrRobot(whisperOnly.in);
    NoiseRig both;
    both.Set(HLNWhisper, 0.5f);
    both.Set(HLNRobotizer, 1.0f);
    AddWhisperOrRobot(both.in);
    for (int j = 0; j < kTenHzBins; j += 7) {
        ASSERT_EQ(both.state.main.real[j], whisperOnly.state.main.real[j]) << j;
        ASSERT_EQ(both.state.main.imaginary[j], whisperOnly.state.main.imaginary[j]) << j;
    }
    EXPECT_GT(whisperOnly.MainDb(300), -120.0);
}

TEST(VoiceNoise, RobotCutsTheLowsAndHoldsOnePhase)
{
    // Against the whisper of the same frame: the robot is 5 dB up, less the low cut of
    // (1 - f / 1500) 25 dB (23.3 dB at 100 Hz), on both parts alike.
    NoiseRig whisper;
    whisper.Set(HLNWhisper, 1.0f);
    AddWhisperOrRobot(whisper.in);
    NoiseRig robot;
    robot.Set(HLNRobotizer, 1.0f);
    AddWhisperOrRobot(robot.in);
    for (int bin : {10, 50, 150, 200, 800}) {
        const double cut = bin < 150 ? (1.0 - bin / 150.0) * 25.0 : 0.0;
        EXPECT_FLOAT_EQ(robot.state.main.real[bin], robot.state.main.imaginary[bin]);
        EXPECT_NEAR(AmplitudeToDb(robot.state.main.real[bin]) - whisper.MainDb(bin), 5.0 - cut, 1e-3) << bin;
    }
    EXPECT_NEAR((1.0 - 100.0 / 1500.0) * 25.0, 23.33, 0.01);
    // Neither writes to the right pair.
    for (int j = 0; j < kTenHzBins; j += 11)
        ASSERT_EQ(robot.state.right.real[j], 0.0f);
}

TEST(VoiceNoise, WithoutPresetNoBreathWhisperOrRobot)
{
    NoiseRig rig;
    rig.in.breathinessPreset = nullptr;
    rig.Set(HLNBreathiness, 1.0f);
    rig.Set(HLNWhisper, 1.0f);
    AddVoiceNoiseComponents(rig.in);
    EXPECT_FALSE(rig.output.GetFlags() & CSmsFrame::ResidualMagnitudes);
    for (int j = 0; j < kTenHzBins; j += 5)
        ASSERT_EQ(rig.state.main.real[j], 0.0f);
    // A preset region too short for the frame asked for is the same as none.
    auto shortPreset = std::make_unique<CSmsRegion>();
    EXPECT_EQ(BreathinessPresetFrame(shortPreset.get(), 3), nullptr);
}

TEST(VoiceNoise, CreakWithoutAmountAddsNothingButItsPhasesRunOn)
{
    NoiseRig rig;
    rig.Set(HLNCreaky, 1.0f);
    rig.frame->CreateFeatures(/*clear=*/1);
    rig.frame->GetFeatures()->value[131] = -0.5f; // amount 0: no jitter
    EXPECT_EQ(RoughnessAmount(1.0f, *rig.frame), 0.0f);
    AddCreak(rig.in);
    for (int j = 0; j < kTenHzBins; ++j)
        ASSERT_EQ(rig.state.main.real[j], 0.0f) << j;
    // Subharmonic 0 lies at 300 Hz (1.5 P) and advances by -pi P T.
    EXPECT_NEAR(rig.state.subharmonicPhases[0], -kPi * 200.0 * rig.in.framePeriod, 1e-12);
    EXPECT_EQ(rig.state.subharmonicPhases[1], 0.0);
}

TEST(VoiceNoise, CreakSitsBetweenTheHarmonicsAndPansSeventyThirty)
{
    NoiseRig rig;
    rig.in.stereo = true;
    rig.Set(HLNCreaky, 1.0f);
    rig.Set(HLNLeadVoice_Panning, 0.3f);
    rig.frame->CreateFeatures(/*clear=*/1);
    rig.frame->GetFeatures()->value[131] = 0.5f; // amount 1
    EXPECT_EQ(RoughnessAmount(1.0f, *rig.frame), 1.0f);
    double energy = 0.0;
    for (int frame = 0; frame < 20; ++frame) {
        rig.ClearPairs();
        rig.in.framesSynthesized = frame;
        AddCreak(rig.in);
        for (int j = 0; j < kTenHzBins; ++j) {
            const float l = rig.state.main.real[j], r = rig.state.right.real[j];
            if (l != 0.0f)
                ASSERT_NEAR(r / l, 0.3 / 0.7, 1e-4) << j;
        }
        energy += std::hypot(rig.state.main.real[30], rig.state.main.imaginary[30]);
        // On the harmonics themselves (200 Hz apart) nothing: the lobes end 40 Hz out.
        ASSERT_EQ(rig.state.main.real[40], 0.0f);
    }
    EXPECT_GT(energy, 0.0) << "jitter makes the creak heard at 300 Hz";
}

TEST(VoiceNoise, PanSplitsGrowlButNotWhisper)
{
    NoiseRig rig(400.0);
    rig.in.stereo = true;
    rig.Set(HLNGrowl, 1.0f);
    rig.Set(HLNWhisper, 1.0f);
    rig.Set(HLNLeadVoice_Panning, 0.3f);
    AddGrowl(rig.in);
    for (int j = 0; j < kTenHzBins; ++j) {
        const float l = rig.state.main.real[j], r = rig.state.right.real[j];
        if (l != 0.0f)
            ASSERT_NEAR(r / l, 0.3 / 0.7, 1e-4) << j;
    }
    NoiseRig centred(400.0);
    centred.in.stereo = true;
    centred.Set(HLNWhisper, 1.0f);
    centred.Set(HLNLeadVoice_Panning, 0.0f);
    AddWhisperOrRobot(centred.in);
    rig.ClearPairs();
    AddWhisperOrRobot(rig.in);
    for (int j = 1; j < kTenHzBins; j += 17) {
        ASSERT_NEAR(rig.state.main.real[j], 0.7f * centred.state.main.real[j],
                    1e-3f + 1e-5f * std::fabs(rig.state.main.real[j]));
        ASSERT_EQ(rig.state.right.real[j], 0.0f);
    }
}

TEST(VoiceNoise, GrowlQuarterSubharmonicsAndItsLowestGroup)
{
    // Lead at 400 Hz: the quarter subharmonics of the gap 2000..2400 Hz lie at 2100, 2200 and 2300 Hz;
    // the outer two are 5 dB (a k' / 2 with a = 10) above the middle one.
    NoiseRig rig(400.0);
    rig.Set(HLNGrowl, 1.0f);
    AddGrowl(rig.in);
    EXPECT_NEAR(rig.MainDb(210) - rig.MainDb(220), 5.0, 1e-3);
    EXPECT_NEAR(rig.MainDb(230) - rig.MainDb(220), 5.0, 1e-3);
    // Between harmonics 1 and 2 (500..700 Hz) the group is drawn; below the fundamental it is not,
    // for there is no partial below partial 0.
    EXPECT_GT(rig.MainDb(50), -150.0);
    for (int bin : {10, 20, 30})
        EXPECT_LT(rig.MainDb(bin), -150.0) << bin;
    // Nothing past 8 kHz.
    EXPECT_LT(rig.MainDb(810), -150.0);
}

TEST(VoiceNoise, SubharmonicsStopWithTheFramesPartials)
{
    // Five partials of 200 Hz: creak and growl stand on partials that are there, so nothing lies above
    // the gap between the fifth and sixth harmonic (1000 .. 1200 Hz, lobes 40 Hz wide), well below 8 kHz.
    for (unsigned id : {HLNCreaky, HLNGrowl}) {
        NoiseRig rig(200.0, 5);
        rig.Set(id, 1.0f);
        rig.frame->CreateFeatures(/*clear=*/1);
        rig.frame->GetFeatures()->value[131] = 0.5f; // amount 1
        AddCreak(rig.in);
        AddGrowl(rig.in);
        for (int j = 125; j < kTenHzBins; ++j)
            ASSERT_EQ(rig.state.main.real[j], 0.0f) << id << " " << j;
        if (id == HLNGrowl)
            EXPECT_GT(rig.MainDb(105), -150.0); // the gap above the fifth harmonic
    }
}

TEST(VoiceNoise, SubharmonicsAbove8kHzAddNothing)
{
    NoiseRig rig(7000.0, 3);
    rig.Set(HLNGrowl, 1.0f);
    rig.Set(HLNCreaky, 1.0f);
    AddCreak(rig.in);
    AddGrowl(rig.in);
    for (int j = 0; j < kTenHzBins; ++j)
        ASSERT_EQ(rig.state.main.real[j], 0.0f) << j;
}
