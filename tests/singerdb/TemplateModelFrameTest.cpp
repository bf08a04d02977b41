// The template-model view's frames without a window, over an in-memory singer template: the model
// frame of a phoneme at a pitch, the zone morph of the bracketing template frames, the sinusoids shown
// and the frame the frame player loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/TemplateModelFrame.h"
#include "smsmodel/SmsFrame.h"
#include "support/ArticulationTemplate.h"

namespace {

// Builds model frames from an in-memory singer template and checks the values they hold, their
// expansion into sinusoids for display, and the frame made for playback. BuildModel either asks
// the phoneme model for a frame or, with its flag set, morphs the two template frames around the
// pitch. Its result then feeds both the display expansion and BuildPlayFrame, so each of these has
// to leave the model frame usable for the other.
constexpr double kNyquist = 22050.0;
constexpr double kPeriod = 256.0 / 44100.0;

// The template fixture owns the phoneme model, so the reference returned by Model() is valid as
// long as the test object lives.
class TemplateModelFrameTest : public testing::Test {
protected:
    CPhonemeModel& Model() { return *t_.singerTemplate.GetPhonemeModel(); }
    testsupport::ArticulationTemplate t_;
};

TEST_F(TemplateModelFrameTest, TheModelFrameIsThePhonemeModelsFrameAtThePitch)
{
    CSmsFrame model;
    // The return value tells whether a morph was built: it is false here and true in the zone
    // morph test.
    EXPECT_FALSE(templatemodel::BuildModel(Model(), 1, 300.0f, false, templatemodel::FrameSize(kNyquist, kPeriod),
                                           &model));
    EXPECT_FLOAT_EQ(model.GetPitch(), 300.0f);
    // The same as the phoneme model gives with the view's offsets.
    CSmsFrame direct;
    Model().GetFrame(&direct, 1, -30.0f, -100.0f, 300.0f, 1, 1);
    ASSERT_TRUE(model.HasResonances(0) && direct.HasResonances(0));
    ASSERT_EQ(model.GetEpRRow(0).resonanceCount, direct.GetEpRRow(0).resonanceCount);
    for (int k = 0; k < model.GetEpRRow(0).resonanceCount; ++k)
        EXPECT_FLOAT_EQ(model.GetEpRRow(0).resonances[k]->GetFrequency(),
                        direct.GetEpRRow(0).resonances[k]->GetFrequency());
    EXPECT_FLOAT_EQ(model.GetEpRRow(0).excitationGain, direct.GetEpRRow(0).excitationGain);
    // The sample rate is twice the Nyquist frequency, so 44100 * 256 / 44100 gives 256 samples.
    EXPECT_EQ(templatemodel::FrameSize(kNyquist, kPeriod), 256);
    EXPECT_EQ(templatemodel::ExpansionParts(0, false), 7u);
    EXPECT_EQ(templatemodel::ExpansionParts(1, false), 5u);
    EXPECT_EQ(templatemodel::ExpansionParts(2, true), 7u);
}

// The harmonic count is the Nyquist frequency divided by the pitch, rounded down: 22050 / 1500 =
// 14.7 gives 14. Pitch 1 would give 22050 but is capped at 10000, and pitch 0 gives 0 instead of
// dividing by zero.
TEST_F(TemplateModelFrameTest, ShownAndPlayedFramesHoldAtMostRoverPitchHarmonics)
{
    struct Case {
        float pitch;
        int harmonics;
    };
    for (const Case c : {Case{1500.0f, 14}, Case{200.0f, 110}, Case{1.0f, 10000}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(templatemodel::HarmonicCount(kNyquist, c.pitch), c.harmonics);
        // The two lowest pitches test just the count; no frame is built for them.
        if (c.pitch < 100.0f)
            continue;
        CSmsFrame model, shown;
        templatemodel::BuildModel(Model(), 2, c.pitch, false, 256, &model);
        // The mask 5 is what ExpansionParts gives for mode 1 without the flag.
        templatemodel::ExpandForDisplay(model, 5, 256, kNyquist, c.pitch, &shown);
        ASSERT_LE(shown.GetSineCount(), c.harmonics);
        ASSERT_GT(shown.GetSineCount(), 0);
        for (int k = 0; k < shown.GetSineCount(); ++k)
            EXPECT_NEAR(shown.GetFrequencies()[k], (k + 1) * c.pitch, 0.01);
        // The model frame keeps its EpR model: the expansion works on a copy.
        EXPECT_TRUE(model.HasResonances(0));
        const auto played = templatemodel::BuildPlayFrame(&model, kNyquist);
        EXPECT_LE(played->GetSineCount(), c.harmonics);
        EXPECT_GT(played->GetSineCount(), 0);
        EXPECT_FALSE(played->HasResonances(0)); // the row-0 resonance list is dropped
        EXPECT_DOUBLE_EQ(played->GetTime(), 0.0);
    }
    // Display mode 0 plays an empty frame.
    const auto empty = templatemodel::BuildPlayFrame(nullptr, kNyquist);
    // A null model is a valid argument and still yields a frame object, so the player needs no
    // special case.
    EXPECT_EQ(empty->GetSineCount(), 0);
    EXPECT_DOUBLE_EQ(empty->GetTime(), 0.0);
}

TEST_F(TemplateModelFrameTest, AnEditOfTheModelFrameIsPlayed)
{
    CSmsFrame model;
    templatemodel::BuildModel(Model(), 1, 200.0f, false, 256, &model);
    const auto before = templatemodel::BuildPlayFrame(&model, kNyquist);
    ASSERT_TRUE(model.HasExcitation(0));
    // Raising the excitation gain by 12 must raise the first harmonic by 12 too. This shows that
    // the play frame is computed from the current model frame on each call, and that the first
    // call did not use it up.
    model.GetEpRRow(0).excitationGain += 12.0f;
    const auto after = templatemodel::BuildPlayFrame(&model, kNyquist);
    // The number of harmonics depends on the pitch, not the gain; equal counts make comparing
    // index 0 meaningful.
    ASSERT_EQ(before->GetSineCount(), after->GetSineCount());
    ASSERT_GT(after->GetSineCount(), 0);
    EXPECT_NEAR(after->GetMagnitudes()[0] - before->GetMagnitudes()[0], 12.0f, 0.01f);
}

TEST_F(TemplateModelFrameTest, TheZoneMorphLiesBetweenTheBracketingTemplateFrames)
{
    CSmsFrame *lower = nullptr, *lower1 = nullptr, *upper = nullptr, *upper1 = nullptr;
    float w = 0.0f, w1 = 0.0f;
    Model().FindTemplateFrames(300.0f, 1, &lower, &lower1, &upper, &upper1, &w, &w1);
    // The pitch has to fall between two different template frames, otherwise the bounds below
    // would collapse to one value and prove little.
    ASSERT_TRUE(lower && upper && lower != upper);
    EXPECT_EQ(templatemodel::LowerTemplateFrame(Model(), 1, 300.0f), lower);
    CSmsFrame morph;
    ASSERT_TRUE(templatemodel::BuildModel(Model(), 1, 300.0f, true, 256, &morph));
    const float a = lower->GetPitch(), b = upper->GetPitch();
    // The bounds use min and max, so the test does not depend on which of the two frames has the
    // higher pitch.
    EXPECT_GE(morph.GetPitch(), std::min(a, b) - 0.01f);
    EXPECT_LE(morph.GetPitch(), std::max(a, b) + 0.01f);
    // The shape is compared only if both template frames have one. The tolerance of 0.5 leaves
    // room for a morphed curve that slightly overshoots its neighbours at a sampled position.
    if (lower->GetSpectralShape() && upper->GetSpectralShape()) {
        ASSERT_NE(morph.GetSpectralShape(), nullptr);
        for (double x = 0.02; x < 0.5; x += 0.04) {
            const float va = lower->GetSpectralShape()->GetValue(x), vb = upper->GetSpectralShape()->GetValue(x);
            const float v = morph.GetSpectralShape()->GetValue(x);
            EXPECT_GE(v, std::min(va, vb) - 0.5f) << x;
            EXPECT_LE(v, std::max(va, vb) + 0.5f) << x;
        }
    }
}

} // namespace
