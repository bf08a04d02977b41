// The expression model's files (".ttcfg" and the trained-model text) and the feature values it
// takes from the frames a region covers, checked against numpy.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/Envelope.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

namespace {

// Two spaces on "sustain" and one on "attack", a vector over both sustain spaces.
const char* const kConfiguration = "TrainPath /data/train/\nTestPath /data/test/\n"
                                   "#attack\n\tnSpaces 1\n\t\t#space=0 nFeatures=1 nGaussians=2 cov=0\n\t\t\tPitch 1\n"
                                   "\tnVectors 0\n"
                                   "#sustain\n\tnSpaces 2\n\t\t#space=0 nFeatures=2 nGaussians=3 cov=1\n"
                                   "\t\t\tEnergy 1\n\t\t\tDeltaTimbre 4\n"
                                   "\t\t#space=1 nFeatures=1 nGaussians=2 cov=0\n\t\t\tPitchSlope 1\n"
                                   "\tnVectors 1\n\t\t#vector nSpaces=2 [ 0 1  ]\n"
                                   "#vibrato\n\tnSpaces 0\n\tnVectors 0\n#release\n\tnSpaces 0\n\tnVectors 0\n"
                                   "#transition\n\tnSpaces 0\n\tnVectors 0\n#silence\n\tnSpaces 0\n\tnVectors 0\n";

// Gives each test its own model with kConfiguration already applied. A non-zero parse result is
// recorded as a failure, but the model is still returned, so a broken parser also shows up in the
// checks that follow. Trained text is read against this layout, so a test that parses such text
// starts from here.
CExpressionModel Configured()
{
    CExpressionModel model;
    EXPECT_EQ(model.ParseConfiguration(kConfiguration), 0);
    return model;
}

// Frames at multiples of T whose expression feature `feature` is values[i] (absent: the lowest float).
std::unique_ptr<CSmsTrack> FeatureTrack(const std::vector<float>& values, int feature, double T)
{
    // The track gets one region of values.size() * T seconds, so five values at T = 0.01 make 0.05
    // s and value i belongs to frame i.
    auto track = testsupport::MakeSmallTrack({values.size() * T}, T);
    for (std::size_t i = 0; i < values.size(); ++i) {
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(static_cast<int>(i));
        // The expression block has to be requested before the next line writes through its
        // pointer. Only the entry for the chosen feature is set here.
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::ExpressionBlocks});
        frame->GetExpressionBlocks()->values[static_cast<std::size_t>(feature)] = values[i];
    }
    return track;
}

} // namespace

TEST(ExpressionModelFiles, ConfigurationRoundTripsWhateverTheSpacingInsideTheBrackets)
{
    CExpressionModel model = Configured();
    EXPECT_EQ(model.TrainPath, "/data/train/");
    // Type 1 is sustain, the type with two spaces and a vector over both, so it exercises more of
    // the format than attack does.
    const CExpressionRegionType& sustain = *model.GetType(1);
    ASSERT_EQ(sustain.GetSpaceCount(), 2);
    // The dimension is the sum of the feature sizes, not the number of features: Energy 1 plus
    // DeltaTimbre 4 gives 5.
    EXPECT_EQ(sustain.spaces[0].dimension, 5);
    EXPECT_EQ(sustain.spaces[0].GetFeatureIndex(1), 88);
    EXPECT_EQ(sustain.spaces[0].fullCovariance, 1);
    ASSERT_EQ(sustain.GetVectorCount(), 1);
    // A vector's table has one entry for each combination of Gaussians from its spaces, so 3 and 2
    // Gaussians give 3 * 2 = 6 entries. gaussianSum adds them instead: 3 + 2 = 5.
    EXPECT_EQ(sustain.vectors[0].tableSize, 6);
    EXPECT_EQ(sustain.vectors[0].gaussianSum, 5);
    // Parsing also sizes the storage of the labels: each label checked here already has its table
    // or its three Gaussians before any trained text is read.
    EXPECT_EQ(sustain.vectors[0].Table(4).size(), 6u);
    EXPECT_EQ(sustain.GetLabel(2).mixtures[0].size(), 3u);

    testsupport::TempDir dir;
    ASSERT_EQ(model.WriteConfiguration(dir.file("m.ttcfg")), 0);
    const std::string written = testsupport::readFileBytes(dir.file("m.ttcfg"));
    // The writer puts one blank after the opening bracket and two before the closing one. The same
    // text must come out whatever spacing was read, which the tight form below relies on.
    EXPECT_NE(written.find("\t\t#vector nSpaces=2 [ 0 1  ]\n"), std::string::npos);
    CExpressionModel back;
    ASSERT_EQ(back.ReadConfiguration(dir.file("m.ttcfg")), 0);
    EXPECT_EQ(back.FormatConfiguration(), written);

    std::string tight = kConfiguration;
    // The 8 is the length of the bracketed text being replaced, its two blanks before the closing
    // bracket included.
    tight.replace(tight.find("[ 0 1  ]"), 8, "[0 1]");
    CExpressionModel spaced;
    ASSERT_EQ(spaced.ParseConfiguration(tight), 0);
    EXPECT_EQ(spaced.FormatConfiguration(), written);
}

// Non-finite numbers are written as "inf", "-inf" and "nan" and read back as they were (the words
// "1.#INF" and "1.#IND" of other writers read as the lowest float, below).
TEST(ExpressionModelFiles, TrainedModelRoundTripsNonFiniteNumbersIncluded)
{
    CExpressionModel model = Configured();
    CExpressionRegionType& sustain = *model.GetType(1);
    // Each label gets different numbers, so a reader that mixed up labels, Gaussians, dimensions
    // or table entries would not pass the comparison below.
    for (int l = 0; l < sustain.GetLabelCount(); ++l) {
        CExpressionLabel& label = sustain.GetLabel(l);
        label.GetGaussian(0, 1).weight = 0.1f * l + 0.123456789f;
        label.GetGaussian(0, 2).mean[3] = -1.0f / 3.0f;
        label.GetGaussian(1, 0).deviation[0] = 1e-7f * l;
        // Entry 5 is the last of the six. For label 1 it is 0.25 + 1/3 = 0.583333333333, the
        // number looked for in the text further down.
        sustain.vectors[0].Table(l)[5] = 0.25 * l + 1.0 / 3.0;
    }
    sustain.GetLabel(1).GetGaussian(0, 0).mean[0] = INFINITY;
    sustain.GetLabel(2).GetGaussian(0, 0).mean[0] = -INFINITY;
    sustain.GetLabel(3).GetGaussian(0, 0).mean[0] = NAN;
    // The sign of a NaN is part of what must survive, so one positive and one negative NaN are
    // stored in the same label.
    sustain.GetLabel(3).GetGaussian(0, 0).deviation[1] = -NAN;
    sustain.GetLabel(4).GetGaussian(1, 1).weight = -INFINITY;
    sustain.vectors[0].Table(2)[0] = INFINITY;
    sustain.vectors[0].Table(3)[1] = NAN;
    const std::string text = model.FormatTrainedModel();
    // In the trained text the word nFeatures carries the Gaussian count: this space has two
    // features but three Gaussians, and 3 is what is written. Each dimension is a line with mean
    // and deviation, here "inf 0".
    EXPECT_NE(text.find("#sustain\n\tnormal\n\t\tspace nFeatures=3 nDimensions=5\n\t\t\tgauss  weight 0\n"
                        "\t\t\t\tinf 0\n"),
              std::string::npos);
    EXPECT_EQ(text.find("#IN"), std::string::npos);
    // Label 0, "null", is left out of the trained text. Values set on it above are therefore lost
    // on the way, and the comparison of the two models starts at label 1.
    EXPECT_EQ(text.find("\tnull\n"), std::string::npos);
    // The six table entries are written as two lines of three, with entry 5 at the end of the
    // second line.
    EXPECT_NE(text.find("\t\tvector 3 x 2\n\t\t\t0 0 0 \n\t\t\t0 0 0.583333333333 \n"), std::string::npos);

    // The receiving model needs the same configuration first, because the counts and dimensions in
    // the trained text are checked against it.
    CExpressionModel back = Configured();
    ASSERT_EQ(back.ParseTrainedModel(text), 0);
    // Floats come back bit for bit (NaN as a NaN of the same sign); table values to twelve digits.
    const auto same = [](float a, float b) {
        // A NaN is unequal to itself, so plain equality would fail on a correct copy; NaNs are
        // matched by kind and sign, other floats exactly.
        return std::isnan(a) ? std::isnan(b) && std::signbit(a) == std::signbit(b) : a == b;
    };
    for (int l = 1; l < sustain.GetLabelCount(); ++l) {
        SCOPED_TRACE(l);
        const CExpressionLabel& a = sustain.GetLabel(l);
        const CExpressionLabel& b = back.GetType(1)->GetLabel(l);
        for (int space = 0; space < 2; ++space)
            for (int g = 0; g < sustain.spaces[static_cast<std::size_t>(space)].gaussianCount; ++g) {
                EXPECT_TRUE(same(a.GetGaussian(space, g).weight, b.GetGaussian(space, g).weight));
                for (std::size_t d = 0; d < a.GetGaussian(space, g).mean.size(); ++d) {
                    EXPECT_TRUE(same(a.GetGaussian(space, g).mean[d], b.GetGaussian(space, g).mean[d]));
                    EXPECT_TRUE(same(a.GetGaussian(space, g).deviation[d], b.GetGaussian(space, g).deviation[d]));
                }
            }
        for (std::size_t i = 0; i < sustain.vectors[0].Table(l).size(); ++i) {
            const double x = sustain.vectors[0].Table(l)[i];
            const double y = back.GetType(1)->vectors[0].Table(l)[i];
            // Infinities are kept away from the tolerance check because their difference is NaN,
            // which is within no tolerance. For finite entries of this size, twelve digits keep
            // the error below 1e-11.
            if (std::isfinite(x))
                EXPECT_NEAR(x, y, 1e-11);
            else
                EXPECT_TRUE(std::isnan(x) ? std::isnan(y) : x == y) << i;
        }
    }
    EXPECT_EQ(back.GetType(1)->GetLabel(1).GetGaussian(0, 0).mean[0], INFINITY);
    // Formatting the model that was read must give the same text again, which also covers the
    // types and fields that the loops above do not visit.
    EXPECT_EQ(back.FormatTrainedModel(), text);
    EXPECT_EQ(back.FormatTrainedModel().find("#attack\n\tnormal\n"), 0u);
}

TEST(ExpressionModelFiles, ParseModelNumberTakesExactlyTheFourWords)
{
    for (const char* word : {"1.#INF", "-1.#INF", "1.#IND", "-1.#IND"})
        EXPECT_EQ(ParseModelNumber(word), -FLT_MAX) << word;
    // One extra character makes the word an ordinary number again: reading stops at the '#' and
    // gives 1.0, not the lowest float.
    EXPECT_EQ(ParseModelNumber("1.#INFx"), 1.0);
    EXPECT_EQ(ParseModelNumber("-2.5e3"), -2500.0);
}

TEST(ExpressionModelFiles, DamagedFilesAreRefusedAndLeaveTheModelAsItWas)
{
    // Takes the text by value, so the good text stays intact for the next case. If the searched
    // words are missing, std::string::replace throws on the npos position, so a changed format
    // cannot quietly turn a case into undamaged input.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string config = kConfiguration;
    // The cases cover unknown names, indexes and counts out of range, an overlong path and an
    // early end. The count cases ask for sizes far beyond real use, which must be refused with a
    // return value.
    const struct {
        const char* name;
        std::string text;
    } configurations[] = {
        {"unknown feature", replace(config, "PitchSlope 1", "PitchSlop 1")},
        {"space index outside the type", replace(config, "[ 0 1  ]", "[ 0 2 ]")},
        {"absurd space count", replace(config, "nSpaces 2", "nSpaces 99999999")},
        {"negative feature count", replace(config, "nFeatures=2", "nFeatures=-2")},
        {"huge Gaussian count", replace(config, "nGaussians=3", "nGaussians=100000000")},
        {"long path", replace(config, "/data/train/", std::string(300, 'p'))},
        {"cut short", config.substr(0, config.size() / 2)},
    };
    for (const auto& c : configurations) {
        CExpressionModel model = Configured();
        // The text before and after is compared because parsing is all or nothing: a file that
        // fails halfway must not leave the types it had already read.
        const std::string before = model.FormatConfiguration();
        EXPECT_EQ(model.ParseConfiguration(c.text), 1) << c.name;
        EXPECT_EQ(model.FormatConfiguration(), before) << c.name;
    }
    CExpressionModel trained = Configured();
    // A weight that differs from the initial state makes the check below able to notice a model
    // that was reset as well as one that was partly overwritten.
    trained.GetType(1)->GetLabel(1).GetGaussian(0, 0).weight = 0.5f;
    const std::string text = trained.FormatTrainedModel();
    const struct {
        const char* name;
        std::string text;
    } models[] = {
        {"Gaussian count differs", replace(text, "space nFeatures=3", "space nFeatures=4")},
        {"dimension differs", replace(text, "nDimensions=5", "nDimensions=6")},
        {"cut short", text.substr(0, text.size() * 2 / 3)},
    };
    for (const auto& c : models) {
        // Each case damages its own copy, so a failure in one cannot affect the next. The first
        // two cases change the first matching space, which is space 0 of sustain.
        CExpressionModel model = trained;
        EXPECT_EQ(model.ParseTrainedModel(c.text), 1) << c.name;
        EXPECT_EQ(model.FormatTrainedModel(), text) << c.name;
    }
    CExpressionModel model;
    EXPECT_EQ(model.ReadConfiguration("/nonexistent/m.ttcfg"), 1);
    EXPECT_EQ(model.ReadTrainedModel("/nonexistent/m.txt"), 1);
}

TEST(ExpressionFeatures, CurvesAndValuesOverTheFramesOfARegion)
{
    const double T = 0.01;
    const int kEnergy = 67;
    auto track = FeatureTrack({1.0f, 2.0f, -FLT_MAX, 4.0f, 5.0f}, kEnergy, T);
    // Feature values are computed without a configuration, so a default model is enough here.
    const CExpressionModel model;
    CEnvelope curve;
    model.GetFeatureCurve(kEnergy, 1, 1, track.get(), nullptr, 0, &curve);
    // A range of one frame still gives a curve with two points, at 0 and at 1, both holding the
    // value of frame 1. Lookups therefore work over the whole 0 .. 1 range.
    ASSERT_EQ(curve.GetCount(), 2);
    EXPECT_EQ(curve.GetValue(0.0), 2.0f);
    EXPECT_EQ(curve.GetValue(1.0), 2.0f);
    // Frames outside the track are clamped to it.
    model.GetFeatureCurve(kEnergy, -5, 99, track.get(), nullptr, 0, &curve);
    // The range -5 .. 99 becomes 0 .. 4, and frame i then lies at i / 4. Position 0.5 is frame 2,
    // whose absent value stays in the curve as the lowest float.
    EXPECT_EQ(curve.GetCount(), 5);
    EXPECT_EQ(curve.GetValue(0.5), -FLT_MAX);

    // The 9s mark entries not yet written, so a later 0 proves that the call stored it.
    double out[4] = {9, 9, 9, 9};
    model.GetRegionFeatureValues(kEnergy, 1, 0, 4, track.get(), nullptr, 0, out);
    // The absent frame is bridged by the line from 2 at 0.25 to 4 at 0.75. The mean over the
    // region is 1.5 * 0.25 + 3 * 0.5 + 4.5 * 0.25 = 3; taking the lowest float as a value would
    // swamp it.
    EXPECT_DOUBLE_EQ(out[0], 3.0);
    // The region is just the absent frame 2, so there is no value to draw a curve through and the
    // requested entries become 0.
    model.GetRegionFeatureValues(kEnergy, 3, 2, 2, track.get(), nullptr, 0, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 0.0);
    model.GetRegionFeatureValues(kEnergy, 1, 2, 2, track.get(), nullptr, 0, out);
    EXPECT_EQ(out[0], 0.0);
    auto absent = FeatureTrack({-FLT_MAX, -FLT_MAX, -FLT_MAX}, kEnergy, T);
    model.GetRegionFeatureValues(kEnergy, 4, 0, 2, absent.get(), nullptr, 0, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[3], 0.0);

    CExpressionScore score;
    score.SetNoteCount(2);
    score.Note(0).pitch = 440.0f;
    score.Note(1).pitch = 880.0f;
    // Feature 96 is the step in cents from the previous note of the score to the given one: 1200 *
    // log2(880 / 440) = 1200. The two calls after it expect 0, since note 0 has no note before it
    // and a null score has no notes.
    model.GetRegionFeatureValues(96, 1, 0, 4, track.get(), &score, 1, out);
    EXPECT_NEAR(out[0], 1200.0, 1e-3);
    model.GetRegionFeatureValues(96, 1, 0, 4, track.get(), &score, 0, out);
    EXPECT_EQ(out[0], 0.0);
    model.GetRegionFeatureValues(96, 1, 0, 4, track.get(), nullptr, 1, out);
    EXPECT_EQ(out[0], 0.0);
}

TEST(ExpressionFeatures, ResampledCurveAndSlopesAgreeWithNumpy)
{
    REQUIRE_PYTHON_MODULE("numpy");
    const double T = 0.01;
    const int kEnergy = 67;
    // A ramp with an absent first, middle and last frame.
    std::vector<float> ramp;
    for (int i = 0; i < 21; ++i)
        ramp.push_back(i == 0 || i == 9 || i == 20 ? -FLT_MAX : 3.0f + 0.5f * i);
    auto track = FeatureTrack(ramp, kEnergy, T);
    const CExpressionModel model;
    const int count = 6;
    double out[count];
    // Six values share the 21 frames. By the script below, window 0 is 0 .. 0.1: flat at 3.5 up to
    // frame 1 at 0.05, then rising to 4.0, with mean 3.625. Window 1 is 0.1 .. 0.3 and gives 5.0,
    // the value of frame 4.
    model.GetRegionFeatureValues(kEnergy, count, 0, 20, track.get(), nullptr, 0, out);
    // Windows centred on i / (count - 1), cut to 0 .. 1, over the curve through the present values.
    const std::string script = R"(
import numpy as np
v = np.array([3.0 + 0.5 * i for i in range(21)]); present = [i for i in range(21) if i not in (0, 9, 20)]
x = np.array(present) / 20.0; y = v[present]
x = np.concatenate(([0.0], x, [1.0])); y = np.concatenate(([y[0]], y, [y[-1]]))
c = 6
for i in range(c):
    a = max(0.0, (i - 0.5) / (c - 1)); b = min(1.0, (i + 0.5) / (c - 1))
    g = np.linspace(a, b, 200001)
    print(np.trapz(np.interp(g, x, y), g) / (b - a))
)";
    const std::vector<double> expected = testsupport::runNumpy(script);
    // The size is asserted before the loop indexes the list, so a script that printed too little
    // fails here instead of reading past the end.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5) << i;

    // Pitch and level slopes: numpy.polyfit through (time, cents) and (time, level).
    auto sung = testsupport::MakeSmallTrack({0.2}, T);
    std::vector<double> cents, levels;
    for (int i = 0; i < 20; ++i) {
        CSmsFrame* frame = sung->GetRegion(0)->GetFrame(i);
        // The pitch rises by 1/40 octave, or 30 cents, per frame, with a pattern of 0, 2, 4, 1, 3
        // semitones on top. The points do not lie on a line, so a slope taken from only the two
        // end frames would not match the fit.
        frame->SetStoredPitch(220.0f * std::pow(2.0f, (i * 7 % 5) / 12.0f + i / 40.0f));
        // The cents are taken from the stored pitch, so both sides see the same float rounding.
        // The reference of 440 only shifts them all by a constant and does not change the slope.
        cents.push_back(1200.0 * std::log2(frame->GetStoredPitch() / 440.0));
    }
    double slope = 0.0;
    // The slope is per second, since the fit below uses i * T as its time axis: a rise of 30 cents
    // per 0.01 s counts as 3000.
    model.GetRegionFeatureValues(97, 1, 0, 19, sung.get(), nullptr, 0, &slope);
    std::string input;
    for (int i = 0; i < 20; ++i)
        input += std::to_string(i * T) + " " + testsupport::formatNumbers({cents[static_cast<std::size_t>(i)]});
    const auto fit = testsupport::runNumpy(
        "import numpy as np, sys\nd = np.loadtxt(sys.stdin)\nprint(np.polyfit(d[:, 0], d[:, 1], 1)[0])\n", input);
    ASSERT_EQ(fit.size(), 1u);
    EXPECT_NEAR(slope, fit[0], 1e-3 * std::fabs(fit[0]) + 1e-3);
}
