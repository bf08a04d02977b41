// Gaussian mixtures and vector tables of the expression model: their evaluation (against numpy
// for the combination over spaces) and their training from labelled recordings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "karaoke/ExpressionMixture.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ExpressionScoreList.h"
#include "karaoke/ExpressionTrainer.h"
#include "karaoke/KaraokeExpressionTrainingThread.h"
#include "karaoke/VectorTrainer.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "support/ExpressionTrack.h"
#include "support/Peers.h"

namespace {

// Frame period in seconds, shared by the tracks and the note times: the 50 frames given to each
// note last 0.5 s.
const double T = 0.01;

// Attack: one space of Energy (2 Gaussians); sustain: Pitch (3 Gaussians) and Energy (2), and a
// vector over both.
const char* const kConfiguration = "TrainPath a/\nTestPath b/\n"
                                   "#attack\n\tnSpaces 1\n\t\t#space=0 nFeatures=1 nGaussians=2 cov=0\n"
                                   "\t\t\tEnergy 1\n\tnVectors 0\n"
                                   "#sustain\n\tnSpaces 2\n\t\t#space=0 nFeatures=1 nGaussians=3 cov=0\n"
                                   "\t\t\tPitch 1\n\t\t#space=1 nFeatures=1 nGaussians=2 cov=0\n\t\t\tEnergy 1\n"
                                   "\tnVectors 1\n\t\t#vector nSpaces=2 [ 0 1 ]\n"
                                   "#vibrato\n\tnSpaces 0\n\tnVectors 0\n#release\n\tnSpaces 0\n\tnVectors 0\n"
                                   "#transition\n\tnSpaces 0\n\tnVectors 0\n#silence\n\tnSpaces 0\n\tnVectors 0\n";

// Returns a fresh model for each call, so that a test can change dimensions or tables without
// touching another model. The check is EXPECT because ASSERT returns without a value and would not
// compile in a function that returns a model.
CExpressionModel Configured()
{
    CExpressionModel model;
    EXPECT_EQ(model.ParseConfiguration(kConfiguration), 0);
    return model;
}

// The fields are filled in declaration order. The mean and deviation need as many entries as the
// space has dimensions.
CExpressionLabel::Gaussian Gaussian(std::vector<float> mean, std::vector<float> deviation, float weight = 1.0f)
{
    return {std::move(mean), std::move(deviation), weight};
}

// Recordings of `notes` notes each; note i sung at 100 i cents with energy 0.01 (i + 1); every
// note has an attack (label "normal") and a sustain region (label "normal").
struct TrainingSet {
    // The recordings and their scores are filled in step, one score for each recording, and the
    // trainers take pointers to both, so the set has to outlive them.
    CSmsFile file;
    CExpressionScoreList scores;
    TrainingSet(int recordings, int notes)
    {
        for (int g = 0; g < recordings; ++g) {
            const int frames = notes * 50;
            auto generic = std::make_unique<CSmsGeneric>();
            generic->AppendTrack(
                testsupport::MakeExpressionTrack(frames, T, [&](int k, testsupport::ExpressionFrame* f) {
                    const int i = k / 50;
                    // Recording g lies 100 g cents higher, so the pitch differs between
                    // recordings: 3 recordings of 4 notes cover 0 to 500 cents. The energy depends
                    // on the note alone and takes just 4 values, 0.01 to 0.04.
                    f->cents = 100.0f * (i + g);
                    f->block[67] = 0.01f * (i + 1);
                }));
            file.AppendGeneric(std::move(generic));
            auto score = std::make_unique<CExpressionScore>();
            for (int i = 0; i < notes; ++i) {
                CExpressionNote note;
                note.begin = i * 50 * T;
                note.duration = 50 * T;
                note.type = "note";
                note.pitch = 440.0f;
                // These are the indices the tests pass to GetType: 0 is the attack and 1 the
                // sustain. The second constructor argument, 1, is the label the tests read back
                // with GetLabel(1).
                for (int type : {0, 1}) {
                    auto region = std::make_unique<CExpressionRegion>(type, 1);
                    // The two regions meet at 0.1 s and leave the last 0.05 s of the note
                    // unlabelled: note 1 has its attack from 0.5 to 0.6 s and its sustain from 0.6
                    // to 0.95 s.
                    region->begin = note.begin + (type == 0 ? 0.0 : 0.1);
                    region->end = note.begin + (type == 0 ? 0.1 : 0.45);
                    note.AddRegion(std::move(region));
                }
                score->notes.push_back(std::move(note));
            }
            scores.InsertAt(std::move(score), -1);
        }
    }
};

} // namespace

TEST(ExpressionMixture, AGaussianIsAsLikelyAsItsWorstDimension)
{
    CExpressionModel model = Configured();
    CExpressionLabel& label = model.GetType(1)->GetLabel(1);
    label.AllocateMixtures(*model.GetType(1));
    // A deviation of 0 must not lead to a division by zero. The value expected 0.0001 away from
    // the mean, exp(-0.5), is that of one deviation, so the evaluation acts as if the deviation
    // were about 0.0001.
    label.GetGaussian(0, 0) = Gaussian({100.0f}, {0.0f});
    const double at[] = {100.0}, near[] = {100.0001};
    EXPECT_DOUBLE_EQ(EvaluateGaussian(label, 0, 0, at), 1.0);
    EXPECT_NEAR(EvaluateGaussian(label, 0, 0, near), std::exp(-0.5), 1e-3);

    CExpressionModel wide = Configured();
    CExpressionRegionType& attack = *wide.GetType(0);
    // The dimension is raised before AllocateMixtures reads the region type, so that the space
    // agrees with the three-element means, deviations and values below.
    attack.spaces[0].dimension = 3;
    CExpressionLabel& three = attack.GetLabel(1);
    three.AllocateMixtures(attack);
    three.GetGaussian(0, 0) = Gaussian({0, 0, 0}, {1, 1, 1}, 0.5f);
    three.GetGaussian(0, 1) = Gaussian({0, 0, 0}, {1, 1, 1e-30f}, 0.5f);
    const double far[] = {0.1, 0.2, 5.0};
    // The distances are 0.1, 0.2 and 5 deviations and only the largest counts, giving exp(-12.5).
    // A product over the dimensions would give exp(-0.5 * 25.05).
    EXPECT_DOUBLE_EQ(EvaluateGaussian(three, 0, 0, far), std::exp(-0.5 * 25.0));
    // The second Gaussian underflows to 0 and is left out of the mixture.
    EXPECT_EQ(EvaluateGaussian(three, 0, 1, far), 0.0);
    // The weight of the Gaussian left out is not shared among the others: the result keeps the
    // factor 0.5.
    EXPECT_DOUBLE_EQ(EvaluateMixture(three, 0, far), 0.5 * std::exp(-12.5));
}

// The linear form sums the product over every combination of Gaussians, the log form keeps the
// best one; both against numpy.
TEST(ExpressionMixturePeers, CombiningSpacesAgreesWithNumpy)
{
    REQUIRE_NUMPY();
    CExpressionModel model = Configured();
    CExpressionRegionType& sustain = *model.GetType(1);
    CFeatureVector& vector = sustain.GetVector(0);
    // One entry for each combination of Gaussians, 3 of space 0 times 2 of space 1.
    ASSERT_EQ(vector.tableSize, 6);
    // A reference to the vector's own table, so the assignment here and the later fill with zeros
    // both reach EvaluateVector.
    std::vector<double>& table = vector.Table(1);
    // The Gaussian of the last space varies fastest: the entry for (g0, g1) is at 2 * g0 + g1, as
    // in the reshape(3, 2) of the script.
    const double entries[] = {0.05, 0.1, 0.2, 0.15, 0.3, 0.2};
    table.assign(entries, entries + 6);
    const double values[] = {0.9, 0.2, 0.05, 0.7, 0.4}; // three of space 0, two of space 1
    // The six products are 0.0315, 0.036, 0.028, 0.012, 0.0105 and 0.004. The linear form gives
    // their sum, 0.122, and the log form gives log10(0.036), about -1.444.
    const double linear = EvaluateVector(vector, sustain.spaces, 1, values, false);
    const double best = EvaluateVector(vector, sustain.spaces, 1, values, true);
    const std::vector<double> theirs = testsupport::runNumpy(R"(
import numpy as np
g0 = np.array([0.9, 0.2, 0.05]); g1 = np.array([0.7, 0.4])
t = np.array([0.05, 0.1, 0.2, 0.15, 0.3, 0.2]).reshape(3, 2)
p = np.outer(g0, g1) * t
print((p).sum(), np.log10(p).max())
)");
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_NEAR(linear, theirs[0], 1e-12);
    EXPECT_NEAR(best, theirs[1], 1e-12);
    // An untrained (all-zero) table is absent.
    std::fill(table.begin(), table.end(), 0.0);
    EXPECT_EQ(EvaluateVector(vector, sustain.spaces, 1, values, false), 0.0);
    // The log form reports a finite lowest value, where log10(0) would be minus infinity.
    EXPECT_EQ(EvaluateVector(vector, sustain.spaces, 1, values, true), -FLT_MAX);
}

TEST(ExpressionTrainer, TrainsMixturesAndTablesThatRoundTripThroughTheModelFile)
{
    TrainingSet set(3, 4);
    CExpressionModel model = Configured();
    // Temporary files are open for both writing and reading, so the same handles can be rewound
    // and read after training. They vanish when closed, so all reading comes before that.
    std::FILE* mixtures = std::tmpfile();
    std::FILE* probabilities = std::tmpfile();
    CExpressionTrainer trainer(&set.file, &set.scores, &model);
    EXPECT_EQ(trainer.Train(mixtures, probabilities), 0);

    // The probability log: one line per region and space of each trained label.
    std::rewind(probabilities);
    char type[64], label[64];
    double p = 0.0;
    int lines = 0;
    // The width 63 leaves room for the terminator in the 64-byte buffers. A line without all three
    // fields ends the loop early, which the line count below then reveals.
    while (std::fscanf(probabilities, "%63[^\t]\t%63[^\t]\t%lf\n", type, label, &p) == 3) {
        EXPECT_TRUE(std::string(type) == "attack" || std::string(type) == "sustain");
        EXPECT_STREQ(label, "normal");
        EXPECT_GT(p, 0.0);
        ++lines;
    }
    // 3 recordings of 4 notes give 12 regions for each of the two labels, so 36 lines.
    EXPECT_EQ(lines, 12 * 3); // attack: one space, sustain: two spaces
    std::rewind(mixtures);
    char head[16] = {};
    ASSERT_EQ(std::fscanf(mixtures, "%15s", head), 1);
    EXPECT_STREQ(head, "#attack");
    std::fclose(mixtures);
    std::fclose(probabilities);

    const CExpressionLabel& attack = model.GetType(0)->GetLabel(1);
    float weights = 0.0f;
    for (int g = 0; g < 2; ++g)
        weights += attack.GetGaussian(0, g).weight;
    EXPECT_NEAR(weights, 1.0f, 1e-6f);
    // The sustain table sums to 1.
    double sum = 0.0;
    for (double v : model.GetType(1)->GetVector(0).Table(1))
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);

    // The trained values are parsed into a model that already has the same configuration, so both
    // have the same spaces and Gaussians to compare.
    CExpressionModel back = Configured();
    ASSERT_EQ(back.ParseTrainedModel(model.FormatTrainedModel()), 0);
    for (int t : {0, 1}) {
        const CExpressionRegionType& a = *model.GetType(t);
        const CExpressionRegionType& b = *back.GetType(t);
        for (int s = 0; s < a.GetSpaceCount(); ++s)
            for (int g = 0; g < a.spaces[static_cast<std::size_t>(s)].gaussianCount; ++g) {
                // Means, deviations and weights must survive the text form exactly, hence
                // EXPECT_EQ on floats.
                EXPECT_EQ(a.GetLabel(1).GetGaussian(s, g).mean, b.GetLabel(1).GetGaussian(s, g).mean);
                EXPECT_EQ(a.GetLabel(1).GetGaussian(s, g).deviation, b.GetLabel(1).GetGaussian(s, g).deviation);
                EXPECT_EQ(a.GetLabel(1).GetGaussian(s, g).weight, b.GetLabel(1).GetGaussian(s, g).weight);
            }
    }
    // Tables are written with 12 significant digits.
    const std::vector<double>& a = model.GetType(1)->GetVector(0).Table(1);
    const std::vector<double>& b = back.GetType(1)->GetVector(0).Table(1);
    ASSERT_EQ(a.size(), b.size());
    // Entries are at most 1, so rounding to 12 significant digits moves them by no more than
    // 5e-13, within the tolerance.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12);
}

TEST(ExpressionTrainer, FewerRegionsThanGaussiansLeaveTheExtrasAtWeightZero)
{
    // One recording of one note: one sustain row for three Gaussians.
    TrainingSet set(1, 1);
    CExpressionModel model = Configured();
    // The numbers select region type 1, label 1 and space 0, the sustain's pitch space with its
    // three Gaussians.
    CKaraokeExpressionTrainingThread worker(&set.file, &set.scores, &model, 1, 1, 0);
    EXPECT_EQ(worker.TrainMixture(nullptr, nullptr), 0);
    // TrainMixture is called directly on the test's thread, and that alone does not mark the
    // worker as done.
    EXPECT_FALSE(worker.IsDone());
    const CExpressionLabel& label = model.GetType(1)->GetLabel(1);
    EXPECT_EQ(label.GetGaussian(0, 1).weight, 0.0f);
    EXPECT_EQ(label.GetGaussian(0, 2).weight, 0.0f);
    // The single row is note 0 of recording 0, sung at 0 cents, so the one Gaussian in use has its
    // mean there.
    EXPECT_NEAR(label.GetGaussian(0, 0).mean[0], 0.0f, 1e-3f);
}

TEST(ExpressionTrainer, ATableNoRegionReachesStaysAtZero)
{
    // No Gaussian has a mean: every region's blocks are all zero.
    TrainingSet set(2, 2);
    CExpressionModel model = Configured();
    // Allocating without training gives the label its Gaussians but leaves their means unset.
    model.GetType(1)->GetLabel(1).AllocateMixtures(*model.GetType(1));
    // Having nothing to count is not an error: Train still returns 0.
    EXPECT_EQ(CVectorTrainer(&set.file, &set.scores, &model, 1, 1, 0).Train(), 0);
    for (double v : model.GetType(1)->GetVector(0).Table(1)) {
        // The entries sum to 0, so normalising them by that sum would turn each into NaN.
        EXPECT_EQ(v, 0.0);
        EXPECT_FALSE(std::isnan(v));
    }
}
