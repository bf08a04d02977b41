#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "recognition/CodebookTrainer.h"

namespace {

std::vector<double> Codeword(const CCodebookTrainer& trainer, int k)
{
    const double* c = trainer.GetCodeword(k);
    return std::vector<double>(c, c + trainer.GetDimension());
}

TEST(CodebookTrainerTest, MeanAndVarianceOfOneTwoThree)
{
    for (const bool floats : {false, true}) {
        CCodebookTrainer trainer(2, 4, 0.01f, 7);
        const double samples[][2] = {{1, 10}, {2, 10}, {3, 10}};
        for (const auto& x : samples) {
            const float xf[2] = {static_cast<float>(x[0]), static_cast<float>(x[1])};
            floats ? trainer.AddMeanSampleFloat(xf) : trainer.AddMeanSample(x);
        }
        for (const auto& x : samples) {
            const float xf[2] = {static_cast<float>(x[0]), static_cast<float>(x[1])};
            floats ? trainer.AddVarianceSampleFloat(xf) : trainer.AddVarianceSample(x);
        }
        EXPECT_DOUBLE_EQ(trainer.GetMean()[0], 2.0);
        EXPECT_DOUBLE_EQ(trainer.GetVariance()[0], 2.0 / 3.0);
        EXPECT_DOUBLE_EQ(trainer.GetVariance()[1], 0.0);
        EXPECT_EQ(trainer.GetMeanSamples(), 3.0);
        EXPECT_EQ(trainer.GetOption(), 7);
        trainer.InitFromMean();
        EXPECT_EQ(trainer.GetActiveCount(), 1);
        EXPECT_EQ(trainer.GetPreviousActiveCount(), 0);
        EXPECT_EQ(Codeword(trainer, 0), (std::vector<double>{2.0, 10.0}));
    }
}

// Builds two active codewords c0 and c1 (from the mean, split once) and moves them by a first pass.
void TwoCodewords(CCodebookTrainer& trainer, double c0, double c1)
{
    const double mean = (c0 + c1) / 2;
    trainer.AddMeanSample(&mean);
    trainer.InitFromMean();
    trainer.PerturbCodewords();
    ASSERT_EQ(trainer.GetActiveCount(), 2);
    // Two vectors at each target make both codewords their centroids.
    const double xs[] = {c0, c0, c1, c1};
    for (double x : xs)
        trainer.AssignVector(&x);
    trainer.UpdateCodewords();
    trainer.ResetAccumulators();
}

TEST(CodebookTrainerTest, TiesGoToTheLowerIndexAndL1DistancesAreSummed)
{
    CCodebookTrainer trainer(1, 4, 0.01f, 0);
    TwoCodewords(trainer, -1.0, 1.0);
    ASSERT_EQ(Codeword(trainer, 0), std::vector<double>{-1.0});
    ASSERT_EQ(Codeword(trainer, 1), std::vector<double>{1.0});
    const double middle = 0.0;
    EXPECT_EQ(trainer.AssignVector(&middle), 0);
    EXPECT_EQ(trainer.GetCount(0), 1.0);
    EXPECT_EQ(trainer.GetCount(1), 0.0);
    EXPECT_EQ(trainer.GetDistortionSum(0), 1.0);
    EXPECT_EQ(trainer.GetTotalDistortion(), 1.0);
    EXPECT_EQ(trainer.GetVectorSum(0)[0], 0.0);

    CCodebookTrainer wide(3, 2, 0.01f, 0);
    const double x[] = {1, -2, 0.5};
    EXPECT_DOUBLE_EQ(wide.Distance(x, 0), 3.5);
    const float xf[] = {1, -2, 0.5f};
    EXPECT_DOUBLE_EQ(wide.DistanceFloat(xf, 0), 3.5);
    // Without an active codeword nothing is counted.
    EXPECT_EQ(wide.AssignVector(x), 1);
    EXPECT_EQ(wide.AccumulateSquaredError(x), 1);
    EXPECT_EQ(wide.GetTotalDistortion(), 0.0);
}

TEST(CodebookTrainerTest, UpdateRemovesCodewordsOfAtMostOneVectorAndOrdersByCount)
{
    // Four codewords from splits: values after the first two splits are m -/+ offsets.
    CCodebookTrainer trainer(1, 8, 0.01f, 0);
    TwoCodewords(trainer, 0.0, 100.0);
    trainer.PerturbCodewords(); // 4 active: 0 - e, 100 - e, 0 + e, 100 + e
    ASSERT_EQ(trainer.GetActiveCount(), 4);
    EXPECT_NEAR(Codeword(trainer, 2)[0], 0.0001, 1e-12);
    EXPECT_NEAR(Codeword(trainer, 0)[0], -0.0001, 1e-12);
    // Codeword 0 gets one vector, 1 none, 2 three, 3 two.
    const double xs[] = {-5.0, 1.0, 1.0, 1.0, 101.0, 101.0};
    for (double x : xs)
        trainer.AssignVector(&x);
    ASSERT_EQ(trainer.GetCount(0), 1.0);
    ASSERT_EQ(trainer.GetCount(2), 3.0);
    ASSERT_EQ(trainer.GetCount(3), 2.0);
    trainer.UpdateCodewords();
    EXPECT_EQ(trainer.GetPreviousActiveCount(), 4);
    // Three populated, then codewords 0 (one vector) and 1 (none) removed: the 3-vector and 2-vector
    // codewords remain, largest first.
    ASSERT_EQ(trainer.GetActiveCount(), 1);
    EXPECT_EQ(Codeword(trainer, 0), std::vector<double>{1.0});
    EXPECT_EQ(trainer.GetCount(0), 3.0);
    // The removal of the empty codeword left the 2-vector codeword beyond the active range, unchanged.
    EXPECT_NEAR(Codeword(trainer, 1)[0], 100.0001, 1e-9);
    EXPECT_EQ(trainer.GetCount(1), 2.0);
    EXPECT_EQ(trainer.GetPassCount(), 2);
    EXPECT_EQ(Codeword(trainer, 7), std::vector<double>{0.0});
}

TEST(CodebookTrainerTest, OrderByCountAndSplitIntoTheFollowingSlots)
{
    CCodebookTrainer trainer(1, 4, 0.01f, 0);
    TwoCodewords(trainer, 0.0, 100.0);
    const double xs[] = {0.0, 0.0, 100.0, 100.0, 100.0};
    for (double x : xs)
        trainer.AssignVector(&x);
    trainer.UpdateCodewords();
    ASSERT_EQ(trainer.GetActiveCount(), 2);
    EXPECT_EQ(Codeword(trainer, 0), std::vector<double>{100.0});
    EXPECT_EQ(trainer.GetCount(0), 3.0);
    EXPECT_EQ(Codeword(trainer, 1), std::vector<double>{0.0});
    trainer.SplitCodewords();
    EXPECT_EQ(trainer.GetActiveCount(), 4);
    EXPECT_DOUBLE_EQ(Codeword(trainer, 0)[0], 100.0 - 0.0001);
    EXPECT_DOUBLE_EQ(Codeword(trainer, 2)[0], 100.0 + 0.0001);
    EXPECT_DOUBLE_EQ(Codeword(trainer, 1)[0], -0.0001);
    EXPECT_DOUBLE_EQ(Codeword(trainer, 3)[0], 0.0001);
    trainer.SplitCodewords(); // at the maximum nothing changes
    EXPECT_EQ(trainer.GetActiveCount(), 4);
    EXPECT_DOUBLE_EQ(Codeword(trainer, 0)[0], 100.0 - 0.0001);
}

// Drives IsConverged through passes whose totals change by `factor` from pass to pass; the pass counter
// at which it ends the training.
int PassesUntilConverged(int maxCodewords, int vectorsPerPass, double firstTotal, double factor)
{
    CCodebookTrainer trainer(1, maxCodewords, 0.01f, 0);
    const double zero = 0.0;
    trainer.AddMeanSample(&zero);
    trainer.InitFromMean();
    double total = firstTotal;
    for (int pass = 1; pass <= 100; ++pass) {
        // vectorsPerPass vectors at distance total / vectorsPerPass from the only codeword.
        const double x = total / vectorsPerPass;
        for (int i = 0; i < vectorsPerPass; ++i)
            trainer.AssignVector(i % 2 ? &x : &zero);
        if (trainer.IsConverged())
            return trainer.GetPassCount();
        trainer.UpdateCodewords();
        trainer.ResetAccumulators();
        total *= factor;
    }
    return -1;
}

TEST(CodebookTrainerTest, ConvergenceNeverBeforePassThreeAndAlwaysByPassFifty)
{
    // A constant total ends the training as soon as the test applies: after pass counter 3 with at least K
    // vectors, after 2 with fewer vectors and a codebook that did not grow.
    EXPECT_EQ(PassesUntilConverged(4, 8, 8.0, 1.0), 4);
    EXPECT_EQ(PassesUntilConverged(64, 8, 8.0, 1.0), 3);
    // A total falling by a tenth each pass never meets the ratio and ends when the counter passes 50.
    EXPECT_EQ(PassesUntilConverged(4, 8, 1e6, 0.9), 51);
    // A growing total gives a ratio below 1, which ends the training as soon as the test applies.
    EXPECT_EQ(PassesUntilConverged(4, 8, 1e6, 1.5), 4);
}

TEST(CodebookTrainerTest, EmptyCollectionEndsAtTheFourthPass)
{
    CCodebookTrainer trainer(2, 8, 0.01f, 0);
    trainer.InitFromMean();
    int pass = 1;
    for (; pass < 100 && !trainer.IsConverged(); ++pass) {
        trainer.UpdateCodewords();
        trainer.SplitCodewords();
        trainer.ResetAccumulators();
    }
    EXPECT_EQ(pass, 4);
    EXPECT_EQ(trainer.GetActiveCount(), 0);
    EXPECT_EQ(Codeword(trainer, 0), (std::vector<double>{0.0, 0.0}));
}

TEST(CodebookTrainerTest, DeviationsOfTheMixtureUse)
{
    CCodebookTrainer trainer(1, 4, 0.01f, 1);
    TwoCodewords(trainer, 0.0, 10.0);
    const double xs[] = {1.0, -1.0, 1.0, -1.0, 12.0};
    for (double x : xs)
        EXPECT_EQ(trainer.AccumulateSquaredError(&x), 0);
    trainer.ComputeDeviations();
    EXPECT_DOUBLE_EQ(trainer.GetSquaredErrorSum(0)[0], 1.0); // sqrt(4 / 4)
    EXPECT_DOUBLE_EQ(trainer.GetSquaredErrorSum(1)[0], 0.0); // one vector
    EXPECT_EQ(Codeword(trainer, 1), std::vector<double>{10.0});
    EXPECT_EQ(Codeword(trainer, 2), std::vector<double>{0.0});
}

TEST(CodebookTrainerTest, GaussianRandomHasTheAskedMeanAndDeviation)
{
    double sum = 0.0;
    double squares = 0.0;
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        const double x = GaussianRandom(5.0, 2.0);
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        squares += x * x;
    }
    const double mean = sum / kDraws;
    // Draws in a tight loop (mostly within one millisecond) keep the distribution: 4 standard errors.
    EXPECT_NEAR(mean, 5.0, 4 * 2.0 / std::sqrt(kDraws));
    EXPECT_NEAR(std::sqrt(squares / kDraws - mean * mean), 2.0, 0.06);
}

} // namespace
