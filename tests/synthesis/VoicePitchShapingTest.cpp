/*
 * Checks the pitch shaping of a voice one frame at a time: note quantising, vibrato removal and
 * addition, the onset bend and the elastic pull. Each test sets up a VoiceEffectState by hand,
 * passes a frame with the controls, and reads the resulting pitch factor, gain or output level
 * from PitchShapingValues. The state carries over between calls, so a loop on one state stands for
 * consecutive frames, and counters such as voicedRun must be set or advanced by the test. The
 * result of AnalyseVibrato feeds both RemoveVibrato and CountSteadyNote, so the analysis has to
 * come first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Phase.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoicePitchShaping.h"

namespace {

constexpr double kHop = 256.0 / 44100.0;

// The time follows from the frame count, so a test that passes 0 also gets time 0. Raw and shaped
// pitch start equal, which means no earlier correction is pending.
PitchShapingFrame Frame(float pitch, int framesSynthesized = 0)
{
    PitchShapingFrame frame;
    frame.pitch = frame.rawPitch = pitch;
    frame.level = -20.0f;
    frame.hasLevel = true;
    frame.time = framesSynthesized * kHop;
    frame.framePeriod = kHop;
    frame.framesSynthesized = framesSynthesized;
    return frame;
}

// The quantised pitch of a frame: the factor the quantiser leaves times the frame's pitch.
float Quantised(VoiceEffectState& state, float pitch)
{
    PitchShapingControls controls;
    controls.pitchQuantize = 1;
    PitchShapingValues values;
    // Advanced before the call, so that repeated calls on one state look like consecutive voiced
    // frames; the quantiser treats early frames of a run differently from later ones.
    ++state.voicedRun;
    QuantizePitch(state, controls, Frame(pitch), &values);
    return values.pitchFactor * pitch;
}

} // namespace

// Notes are counted in semitones above 55 Hz, y = 12 * log2(f / 55). 220 Hz gives 24 and 226 Hz
// gives 24.47, which rounds to 24. 228 Hz would round to 25, but a held note 24 keeps it.
TEST(PitchQuantizer, SnapsToTheNearestNoteAbove55HzWithHysteresis)
{
    struct Case {
        std::vector<float> pitches;
        float expected; // Hz of the last frame
        int note;
    };
    const Case cases[] = {
        {{220.0f, 220.0f, 220.0f}, 220.0f, 24},
        {{226.0f, 226.0f, 226.0f}, 220.0f, 24},
        {{220.0f, 220.0f, 220.0f, 228.0f}, 220.0f, 24},  // y = 24.62: within the hysteresis
        {{220.0f, 220.0f, 220.0f, 230.0f}, 233.08f, 25}, // y = 24.77: a new note (no glide this early)
    };
    for (const Case& c : cases) {
        // A fresh state for each case, as a note held from the previous one would change the
        // result through the hysteresis.
        VoiceEffectState state;
        float last = 0.0f;
        for (float p : c.pitches)
            last = Quantised(state, p);
        EXPECT_NEAR(last, c.expected, 0.01f) << c.pitches.back();
        EXPECT_EQ(state.quantiserCurrentNote, c.note);
    }
}

// The glide is linear in Hz, not in semitones: from 220 to 261.63 Hz in steps of 10.41 Hz, giving
// 230.41, 240.81, 251.22 and then the note itself.
TEST(PitchQuantizer, GlidesToANewNoteInFourSteps)
{
    VoiceEffectState state;
    // Eight frames take the run past its early part, where a new note is taken at once, as in the
    // 230 Hz case of the test above.
    for (int i = 0; i < 8; ++i)
        ASSERT_NEAR(Quantised(state, 220.0f), 220.0f, 0.01f);
    const float F = 55.0f * std::exp2(27.0f / 12.0f); // note 27, 261.6 Hz
    for (int step = 1; step <= 3; ++step)
        EXPECT_NEAR(Quantised(state, 262.0f), 220.0f + step / 4.0f * (F - 220.0f), 0.01f) << step;
    EXPECT_NEAR(Quantised(state, 262.0f), F, 0.01f);
    EXPECT_EQ(state.quantiserCurrentNote, 27);
    // The step counter is back at 0 once the note is reached, so the next frame holds the note and
    // does not glide again.
    EXPECT_EQ(state.quantiserGlideStep, 0);
    EXPECT_NEAR(Quantised(state, 262.0f), F, 0.01f);
}

TEST(PitchQuantizer, OffLeavesTheFactorButKeepsItsState)
{
    VoiceEffectState state;
    PitchShapingControls controls; // quantiser off
    PitchShapingValues values;
    state.voicedRun = 4;
    QuantizePitch(state, controls, Frame(226.0f), &values);
    EXPECT_EQ(values.pitchFactor, 1.0f);
    EXPECT_EQ(state.quantiserCurrentNote, 24);
    // A pitch of 0 drops the held note even while the quantiser is off: both note and frequency go
    // to -1.
    QuantizePitch(state, controls, Frame(0.0f), &values);
    EXPECT_EQ(state.quantiserCurrentNote, -1);
    EXPECT_EQ(state.quantiserFrequency, -1.0f);
}

// Every ShapePitch call adds one stable frame, and the depth grows by a fifth with each until it
// is full at the fifth. The depth is in octaves: 0.04 at a sine of 1 is 0.48 semitone.
TEST(VibratoAddition, FadesInOverFiveStableFrames)
{
    VoiceEffectState state;
    state.pitchHistoryA.fill(220.0f);
    state.voicedRun = 30;
    PitchShapingControls controls;
    controls.vibratoAdd = 1.0f;
    controls.vibratoDepth = 0.04f;
    controls.vibratoRate = 0.49f;
    const float scales[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (float scale : scales) {
        PitchShapingValues values;
        // Frame 0: no slow variation of the rate (theta = 0).
        ShapePitch(state, controls, Frame(220.0f, 0), &values);
        const double s = std::sin(state.vibratoPhase);
        // The next check divides by this sine, so a phase near a zero crossing would make the
        // quotient meaningless.
        ASSERT_GT(std::fabs(s), 0.05);
        EXPECT_NEAR(std::log2(values.pitchFactor) / (s * controls.vibratoDepth), scale, 1e-3);
    }
}

TEST(VibratoAddition, DepthAndTremoloZeroChangeNothing)
{
    // The histories are constant, so removal finds nothing to pull and both settings must give the
    // same result.
    for (float remove : {0.0f, 1.0f}) {
        VoiceEffectState state;
        state.pitchHistoryA.fill(220.0f);
        state.levelHistory.fill(-20.0f);
        state.voicedRun = 30;
        PitchShapingControls controls;
        controls.vibratoRemove = remove;
        controls.vibratoAdd = 1.0f;
        controls.vibratoRate = 0.49f;
        controls.outputLevel = 1.5f;
        for (int n = 0; n < 8; ++n) {
            PitchShapingValues values{1.0f, 0.0f, 1.5f};
            ShapePitch(state, controls, Frame(220.0f, n), &values);
            EXPECT_FLOAT_EQ(values.pitchFactor, 1.0f) << remove << " " << n;
            EXPECT_FLOAT_EQ(values.workingOutputLevel, 1.5f);
        }
    }
}

TEST(VibratoAddition, TremoloScalesTheOutputLevel)
{
    VoiceEffectState state;
    state.pitchHistoryA.fill(220.0f);
    state.voicedRun = 30;
    // AddVibrato is called directly here, so the stable count is set by hand, beyond the five
    // frames of the fade-in.
    state.stablePitchCount = 10;
    PitchShapingControls controls;
    controls.vibratoAdd = 1.0f;
    controls.vibratoRate = 0.49f;
    controls.vibratoTremolo = 1.6f;
    controls.outputLevel = 2.0f;
    PitchShapingValues values{1.0f, 0.0f, 2.0f};
    AddVibrato(state, controls, Frame(220.0f, 0), &values);
    const double s = std::sin(state.vibratoPhase);
    // The level moves against the sine: at s = 1 the exponent is -0.352, and 2.0 falls to about
    // 1.57.
    EXPECT_NEAR(values.workingOutputLevel, 2.0 * std::exp2(-0.2 * s * 1.6 * 1.1), 1e-5);
}

TEST(VibratoRemoval, PullsToTheCentreByATenthMorePerStableFrameAndReleases)
{
    VoiceEffectState state;
    // Thirteen entries of 230 and twelve of 210 have a mean of 220.4, yet the expected centre is
    // 220, midway between the extremes.
    for (int i = 0; i < 25; ++i)
        state.pitchHistoryA[i] = i % 2 == 0 ? 230.0f : 210.0f; // the newest is 230
    state.levelHistory.fill(-20.0f);
    state.voicedRun = 40;
    PitchShapingControls controls;
    controls.vibratoRemove = 1.0f;
    const float full = 220.0f / 230.0f;
    // Two frames more than the ramp needs, to show that it stops at ten tenths. The first frame
    // gives a factor of 0.99565, the tenth and later ones 0.95652.
    for (int k = 1; k <= 12; ++k) {
        PitchShapingValues values;
        const VibratoAnalysis analysis = AnalyseVibrato(state, Frame(230.0f));
        RemoveVibrato(state, controls, Frame(230.0f), analysis, &values);
        EXPECT_NEAR(values.pitchFactor, 1.0f + std::min(0.1f * k, 1.0f) * (full - 1.0f), 1e-6) << k;
        EXPECT_NEAR(values.gainDb, 0.0f, 1e-6);
    }
    // An early entry far away: no longer stable; the pull falls by a tenth per frame.
    state.pitchHistoryA[0] = 400.0f;
    // The ramp starts from its limit of ten, so the first release frame is at nine tenths. The
    // pull still aims at 220 Hz: the 400 Hz entry ends the stability but does not move the centre.
    for (int k = 9; k >= 0; --k) {
        PitchShapingValues values;
        const VibratoAnalysis analysis = AnalyseVibrato(state, Frame(230.0f));
        RemoveVibrato(state, controls, Frame(230.0f), analysis, &values);
        EXPECT_NEAR(values.pitchFactor, 1.0f + 0.1f * k * (full - 1.0f), 1e-6) << k;
    }
    EXPECT_EQ(state.vibratoRemovalRamp, 0);
}

TEST(VibratoRemoval, CorrectsTheLevelTowardsTheMean)
{
    VoiceEffectState state;
    state.pitchHistoryA.fill(220.0f);
    state.levelHistory.fill(-20.0f);
    state.levelHistory.back() = -10.0f;
    state.voicedRun = 40;
    PitchShapingControls controls;
    controls.vibratoRemove = 1.0f;
    PitchShapingFrame frame = Frame(220.0f);
    // Kept equal to the newest history entry, since the correction is the distance from this level
    // to the mean. With a mean of -19.6 dB, the first tenth of the pull is -0.96 dB.
    frame.level = -10.0f;
    PitchShapingValues values;
    const VibratoAnalysis analysis = AnalyseVibrato(state, frame);
    RemoveVibrato(state, controls, frame, analysis, &values);
    EXPECT_NEAR(values.gainDb, 0.1f * (analysis.meanLevel + 10.0f), 1e-5);
    EXPECT_NEAR(analysis.meanLevel, (24 * -20.0f - 10.0f) / 25.0f, 1e-5);
}

// The tested points follow 2 * sin^2(pi * (count - 1) / 27) semitones: about 0.027 at count 2 and
// 1.993 at count 14, next to the peak. Counts 1 and 28 lie at the ends and must give exactly 0.
TEST(OnsetBend, RisesAndFallsOverTheFirst27FramesOfASteadyNote)
{
    PitchShapingControls controls;
    controls.onsetBend = 1;
    controls.onsetBendSemitones = 2.0f;
    VoiceEffectState state;
    // Captures the controls by reference, so switching the bend off further down affects the next
    // call.
    auto bend = [&](int count) {
        state.steadyNoteCount = count;
        PitchShapingValues values;
        ApplyOnsetBend(state, controls, &values);
        return 12.0 * std::log2(values.pitchFactor); // semitones
    };
    EXPECT_EQ(bend(1), 0.0);
    EXPECT_EQ(bend(28), 0.0);
    EXPECT_NEAR(bend(2), 2.0 * std::pow(std::sin(kPi / 27.0), 2.0), 1e-5);
    EXPECT_GT(bend(14), 1.99);
    EXPECT_LT(bend(14), 2.0 + 1e-6);
    controls.onsetBend = 0;
    EXPECT_EQ(bend(14), 0.0);
}

TEST(SteadyNoteCount, CountsFramesWithinASemitoneRange)
{
    VoiceEffectState state;
    state.pitchHistoryA.fill(220.0f);
    VibratoAnalysis analysis = AnalyseVibrato(state, Frame(220.0f));
    CountSteadyNote(state, Frame(220.0f), analysis);
    CountSteadyNote(state, Frame(220.0f), analysis);
    EXPECT_EQ(state.steadyNoteCount, 2);
    state.pitchHistoryA[3] = 240.0f; // 1.09: no longer one note
    analysis = AnalyseVibrato(state, Frame(220.0f));
    CountSteadyNote(state, Frame(220.0f), analysis);
    EXPECT_EQ(state.steadyNoteCount, 0);
    // The two counters have different limits: 240 / 220 exceeds a semitone (1.059) but not 1.5.
    // The value 2 matches the two AnalyseVibrato calls, not the three CountSteadyNote calls.
    EXPECT_EQ(state.stablePitchCount, 2); // within 1.5 still
}

TEST(ElasticPitch, PullsTowardsTheRecentMeanAndRestartsOnANewNote)
{
    PitchShapingControls controls;
    controls.elasticPitch = 0.5f;
    VoiceEffectState state;
    state.pitchHistoryB.fill(200.0f);
    state.pitchHistoryB.back() = 240.0f; // this frame
    PitchShapingValues values;
    ApplyElasticPitch(state, controls, Frame(240.0f, 30), &values);
    // The mean includes the current frame: 5040 / 25 = 201.6 Hz. Half the distance to 240 is kept,
    // giving 220.8 Hz, a factor of 0.92.
    const float mean = (24 * 200.0f + 240.0f) / 25.0f;
    EXPECT_NEAR(values.pitchFactor * 240.0f, mean + 0.5f * (240.0f - mean), 1e-3);

    // A transposed voice is pulled in transposed pitches: with v near 0 the factor stays.
    controls.elasticPitch = 1e-6f;
    state.pitchHistoryB.fill(480.0f);
    PitchShapingValues transposed{2.0f, 0.0f, 1.0f};
    ApplyElasticPitch(state, controls, Frame(240.0f, 30), &transposed);
    EXPECT_NEAR(transposed.pitchFactor, 2.0f, 1e-4);

    // 700 / 480 is about 1.46, so the history is cleared and the factor is left at 1.
    state.pitchHistoryB.back() = 700.0f; // above 1.25 times the rest: a new note
    PitchShapingValues restart;
    ApplyElasticPitch(state, controls, Frame(350.0f, 30), &restart);
    EXPECT_EQ(restart.pitchFactor, 1.0f);
    EXPECT_EQ(state.pitchHistoryB[0], 0.0f);
    // Too early in the run: nothing.
    state.pitchHistoryB.fill(200.0f);
    // The history was refilled after the restart cleared it, so a pull towards 200 Hz would show
    // in the factor; only the low frame count holds it back.
    PitchShapingValues early;
    ApplyElasticPitch(state, controls, Frame(300.0f, 10), &early);
    EXPECT_EQ(early.pitchFactor, 1.0f);
}
