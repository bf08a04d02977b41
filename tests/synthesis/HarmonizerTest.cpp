#include "synthesis/Harmonizer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "VoiceFrames.h"
#include "core/SynthesisParams.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

using namespace SynthesisParam;

void Set(CSynthesisParams& params, unsigned id, float value)
{
    params.SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

double Semitones(double ratio)
{
    return 12.0 * std::log2(ratio);
}

} // namespace

TEST(Harmonizer, ChordModeSingsTheNearestChordNoteOfTheKey)
{
    // Key 0, chord 0 (0, 4, 7), lead on note 24 (220 Hz), a voice asked a minor third up (1.19): pitch
    // class 3 lies nearest degree 4, so the voice sings note 28 (277.2 Hz), a major third above.
    CSynthesisParams params;
    Set(params, HLNChordMode, 1.0f);
    Set(params, HLNKey, 0.0f);
    Set(params, HLNChord, 0.0f);
    Set(params, HLNVoice1, 1.0f);
    Set(params, HLNVoice1_PitchTransposition, 1.19f);
    CHarmonizer::Factors factors;
    CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
    EXPECT_NEAR(220.0 * factors[0], 277.18, 0.01);
}

TEST(Harmonizer, EquallyNearDegreesGoToTheFirstInTheTable)
{
    const Chord& major = CHarmonizer::ChordOf(0.0);
    EXPECT_EQ(CHarmonizer::NearestChordDegree(2, major), 0); // 0 and 4 are both 2 away
    EXPECT_EQ(CHarmonizer::NearestChordDegree(3, major), 4);
    EXPECT_EQ(CHarmonizer::NearestChordDegree(11, major), 0); // 12 + 0 is 1 away, 7 is 4
    EXPECT_EQ(CHarmonizer::NearestChordDegree(6, major), 7);
}

TEST(Harmonizer, ADetunedLeadDoesNotMoveTheHarmonyNote)
{
    const Chord& major = CHarmonizer::ChordOf(0.0);
    for (double detune : {0.0, -1.4, 0.4}) {
        const float pitch = static_cast<float>(220.0 * std::pow(2.0, detune / 12.0));
        const float factor = CHarmonizer::ChordFactor(pitch, 24, 1.19f, 0.0, major);
        EXPECT_NEAR(pitch * factor, 277.18, 0.01) << detune;
    }
    // A fifth up from note 24 is note 31 (chord degree 7), an octave and a fifth up note 43.
    EXPECT_NEAR(220.0f * CHarmonizer::ChordFactor(220.0f, 24, 1.5f, 0.0, major), 329.63, 0.01);
    EXPECT_NEAR(220.0f * CHarmonizer::ChordFactor(220.0f, 24, 3.0f, 0.0, major), 659.26, 0.01);
    // In key 2 (D) the chord notes are D, F#, A: a minor third above A (note 24, C) goes to the D below.
    EXPECT_NEAR(Semitones(CHarmonizer::ChordFactor(220.0f, 24, 1.19f, 2.0, major)), 2.0, 1e-4);
}

TEST(Harmonizer, SwitchesGateChordModeOnly)
{
    CSynthesisParams params;
    Set(params, HLNVoice2_PitchTransposition, 1.5f);
    Set(params, HLNVoice3_PitchTransposition, 1.25f);
    Set(params, HLNVoice3, 1.0f);
    CHarmonizer::Factors factors;
    // Mode 0: every voice takes its transposition, switched on or not.
    CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
    EXPECT_FLOAT_EQ(factors[1], 1.5f);
    EXPECT_FLOAT_EQ(factors[2], 1.25f);
    // Chord mode: only switched-on voices move.
    Set(params, HLNChordMode, 1.0f);
    CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
    EXPECT_FLOAT_EQ(factors[1], 1.0f);
    EXPECT_NEAR(Semitones(factors[2]), 4.0, 1e-4);
    // An unvoiced frame leaves all four at 1.
    CHarmonizer::ComputeFactors(params, 0.0f, -1, &factors);
    for (float factor : factors)
        EXPECT_FLOAT_EQ(factor, 1.0f);
}

TEST(Harmonizer, ChordValuesPastTheTableTakeItsLastChord)
{
    // HLNChord allows 0..20 but the table has 14 chords.
    for (double value : {13.0, 14.0, 20.0, 99.0})
        EXPECT_EQ(&CHarmonizer::ChordOf(value), &kChords[13]) << value;
    EXPECT_EQ(&CHarmonizer::ChordOf(-3.0), &kChords[0]);
    CSynthesisParams params;
    Set(params, HLNChordMode, 1.0f);
    Set(params, HLNChord, 20.0f);
    Set(params, HLNVoice1, 1.0f);
    Set(params, HLNVoice1_PitchTransposition, 1.5f);
    CHarmonizer::Factors factors;
    CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
    EXPECT_FLOAT_EQ(factors[0], CHarmonizer::ChordFactor(220.0f, 24, 1.5f, 0.0, kChords[13]));
}

TEST(Harmonizer, MicroVariationDriftsEachVoiceFromItsOwnQuarterOfTheTable)
{
    CSynthesisParams params;
    Set(params, HLNVoice1, 1.0f);
    Set(params, HLNVoice2, 1.0f);
    Set(params, HLNVoice2_PitchTransposition, 1.5f);
    const std::vector<float>& table = PitchMicroVariationTable(0);
    std::array<int32_t, 4> positions{0, 322, 644, 966};
    CHarmonizer::Factors factors;
    for (int frame = 0; frame < 30; ++frame) {
        CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
        const std::array<int32_t, 4> before = positions;
        CHarmonizer::ApplyMicroVariation(params, &positions, frame, &factors);
        const double fraction = (frame % 10) * 0.1;
        const int p0 = std::max(before[0], 1);
        EXPECT_NEAR(factors[0], table[p0 - 1] + (table[p0] - table[p0 - 1]) * fraction, 1e-6);
        EXPECT_NEAR(factors[1] / 1.5, table[321] + (table[322] - table[321]) * fraction, 1e-2) << "within about 1 %";
        // Positions move one entry every 10 frames; switched-off voices keep theirs.
        EXPECT_EQ(positions[0], frame % 10 == 0 ? p0 + 1 : p0);
        EXPECT_EQ(positions[2], 644);
        EXPECT_FLOAT_EQ(factors[2], 1.0f);
        if (frame >= 10)
            break;
    }
    // The last entry wraps to the first.
    positions = {1288, 322, 644, 966};
    CHarmonizer::ApplyMicroVariation(params, &positions, 20, &factors);
    EXPECT_EQ(positions[0], 0);
}

TEST(Harmonizer, LeadWarpMapReadsHigherWhenTransposingDown)
{
    VoiceEffectState state;
    state.Build(/*stereo=*/false, /*choir=*/false);
    CEnvelope& warp = state.LeadWarpMap();
    CHarmonizer::BuildLeadWarpMap(220.0f, 0.5f, &warp);
    EXPECT_NEAR((warp.GetValue(628.0 / 22050.0) - 628.0 / 22050.0) * 22050.0, 97.0, 1.0);
    EXPECT_NEAR((warp.GetValue(0.1538) - 0.1538) * 22050.0, 132.3, 0.5);
    EXPECT_NEAR(warp.GetValue(0.453), 0.453, 1e-6);
    EXPECT_NEAR(warp.GetValue(0.8), 0.8, 1e-6);
    // Half the shift at a factor of 0.75; none going up or unvoiced.
    CHarmonizer::BuildLeadWarpMap(220.0f, 0.75f, &warp);
    EXPECT_NEAR((warp.GetValue(0.1538) - 0.1538) * 22050.0, 66.15, 0.5);
    for (auto [pitch, factor] : {std::pair{220.0f, 1.5f}, {0.0f, 0.5f}}) {
        CHarmonizer::BuildLeadWarpMap(pitch, factor, &warp);
        EXPECT_EQ(warp.GetPointCount(), 2);
        EXPECT_NEAR(warp.GetValue(0.1538), 0.1538, 1e-6);
    }
}

TEST(Harmonizer, HarmonyVoicesGoThroughTheDelayRing)
{
    // Voice 1 is mixed into the main pair at once; voice 3 waits in slot 2.
    voicetest::RenderRig rig(220.0f);
    voicetest::VoiceSpec spec;
    spec.f0 = 220.0;
    auto frame = voicetest::MakeVoiceFrame(spec);
    CSynthesisParams& params = rig.params;
    Set(params, HLNVoice1, 1.0f);
    Set(params, HLNVoice1_PitchTransposition, 1.5f);
    Set(params, HLNVoice3, 1.0f);
    Set(params, HLNVoice3_PitchTransposition, 1.25f);
    CHarmonizer::Factors factors;
    CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
    voicetest::BuildCurrentEnvelope(*frame, &rig.envelope);
    const std::vector<int> regions = voicetest::RegionMapOf(*frame);
    HarmonizerFrame in;
    in.params = &params;
    in.state = &rig.state;
    in.factors = &factors;
    in.frame = frame.get();
    in.pitch = 220.0f;
    in.envelope = &rig.envelope;
    in.regionMap = regions.data();
    in.framesSynthesized = 5;
    CHarmonizer::RenderVoices(*rig.renderer, in);

    auto db = [](const SpectrumPair& pair, int bin) {
        return AmplitudeToDb(static_cast<float>(std::hypot(pair.real[bin], pair.imaginary[bin])));
    };
    // 330 Hz (bin 33) in slot 0 and in the main pair (no lead: HLNLeadVoice is off); 275 Hz in slot 2 only.
    EXPECT_GT(db(rig.state.delayRing[0], 33), -40.0);
    EXPECT_NEAR(db(rig.state.main, 33), db(rig.state.delayRing[0], 33), 1e-3);
    EXPECT_GT(db(rig.state.delayRing[2], 28), -60.0);
    EXPECT_LT(db(rig.state.main, 28), db(rig.state.delayRing[2], 28) - 20.0);
    EXPECT_LT(db(rig.state.delayRing[1], 33), -150.0);
}
