/*
 * Checks frame classification at two levels. The static score function is first fed hand-made
 * membership arrays and compared with seven literal scores. A frame holding chosen features is
 * then classified, and its stored scores must match what that function gives for the memberships
 * those features should produce. The later steps reuse one frame, so their order matters: each
 * relies on the kind and scores left by the step before.
 */
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "smsmodel/SmsFrame.h"

namespace {

using Scores = std::array<float, 7>;

// Indices not listed stay zero; each listed one must lie in 0 to kMembershipCount - 1, as the
// array access is unchecked.
std::array<float, CSmsFrame::kMembershipCount> Membership(std::initializer_list<int> ones)
{
    std::array<float, CSmsFrame::kMembershipCount> m{};
    for (int k : ones)
        m[static_cast<size_t>(k)] = 1.0f;
    return m;
}

void ExpectScores(const float* scores, const Scores& expected)
{
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(scores[k], expected[k], 1e-6) << "score " << k;
}

TEST(SmsFrameClassifyTest, ScoresOfEveryGroupAtItsFirstOrLastBreakPoint)
{
    Scores scores{};
    // One full membership per group: the groups start at these indices, so the first is 0 to 3 and
    // the last 22 to 26.
    const auto first = Membership({0, 4, 7, 10, 13, 16, 19, 22});
    CSmsFrame::ComputeClassificationScores(first.data(), 0.0f, 1, scores.data());
    ExpectScores(scores.data(), {0.0f, 0.0f, 0.16f, 0.168f, 0.0f, 0.0f, 0.9f});

    const auto last = Membership({3, 6, 9, 12, 15, 18, 21, 26});
    CSmsFrame::ComputeClassificationScores(last.data(), 220.0f, 1, scores.data());
    ExpectScores(scores.data(), {0.85f, 0.4f, 0.0f, 0.0f, 1.0f, 0.6f, 0.05f});

    // Without the residual ratio the plosive score leans on the band ratio instead.
    CSmsFrame::ComputeClassificationScores(last.data(), 220.0f, 0, scores.data());
    // The sum is 0.1, against 0.6 for the same memberships with the flag at 1.
    EXPECT_NEAR(scores[5], 0.05f + 0.1f - 0.05f, 1e-6);
}

// A quiet, unpitched frame whose features put every group at its first break point where a frame can.
void MakeQuiet(CSmsFrame& frame)
{
    // The features must exist before their values are written through the pointer below.
    frame.CreateFeatures(1);
    auto& w = frame.GetFeatures()->value;
    w[SmsFrameFeatures::kWaveformLevelDb] = -60.0f;
    w[SmsFrameFeatures::kZeroCrossingRate] = 0.08f;
    w[SmsFrameFeatures::kPitchError] = 0.0f;
    w[SmsFrameFeatures::kHighToLowBandRatio] = 0.1f;
    w[SmsFrameFeatures::kResidualToInputRatio] = 0.1f;
    w[SmsFrameFeatures::kLevelChangeDb] = -5.0f;
}

TEST(SmsFrameClassifyTest, FrameGetsItsScoresAndKeepsItsKind)
{
    CSmsFrame frame;
    MakeQuiet(frame);
    ASSERT_EQ(frame.ComputeClassification(22050.0f), 0);
    ASSERT_NE(frame.GetClassification(), nullptr);
    EXPECT_EQ(frame.GetClassification()->regionKind, 0);
    // m0, m4, m7, m10, m13, m16, m22 and (no pitch) m20: silence leads.
    std::array<float, CSmsFrame::kMembershipCount> m = Membership({0, 4, 7, 10, 13, 16, 20, 22});
    Scores expected{};
    CSmsFrame::ComputeClassificationScores(m.data(), 0.0f, 1, expected.data());
    ExpectScores(frame.GetClassification()->score.data(), expected);
    // A literal value, since the comparison above takes both sides from the same score function.
    EXPECT_NEAR(frame.GetClassification()->score[6], 0.9f, 1e-6);

    frame.GetClassification()->regionKind = 4;
    // No expected score is -1, so a score left unwritten would show.
    frame.GetClassification()->score.fill(-1.0f);
    frame.ComputeClassification(22050.0f);
    EXPECT_EQ(frame.GetClassification()->regionKind, 4);
    ExpectScores(frame.GetClassification()->score.data(), expected);

    // A record kept from an earlier clear starts afresh.
    frame.Clear(CSmsFrame::Classification, 1);
    frame.ComputeClassification(22050.0f);
    EXPECT_EQ(frame.GetClassification()->regionKind, 0);

    // Without features, classification must leave no flag set.
    CSmsFrame bare;
    bare.ComputeClassification(22050.0f);
    EXPECT_EQ(bare.GetFlags(), 0u);
}

} // namespace
