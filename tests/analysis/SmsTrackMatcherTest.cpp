#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/SmsTrackMatcher.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"

namespace {

constexpr double kStep = 256.0 / 44100.0; // the matcher's step with the default parameter set

struct RegionSpec {
    int kind;
    double duration;         // reference regions: seconds; user regions: frames
    double steadyStart = -1; // region time
    double steadyEnd = -1;
};

std::unique_ptr<CSmsTrack> MakeTrack(const std::vector<RegionSpec>& specs, bool durationsInFrames)
{
    std::vector<double> durations;
    for (const RegionSpec& s : specs)
        durations.push_back(durationsInFrames ? s.duration * kStep : s.duration);
    auto track = testsupport::MakeSmallTrack(durations, kStep);
    for (size_t i = 0; i < specs.size(); ++i) {
        CSmsRegion* region = track->GetRegion(static_cast<int>(i));
        region->SetKind(specs[i].kind);
        region->GetStatistics().steadyStart = specs[i].steadyStart;
        region->GetStatistics().steadyEnd = specs[i].steadyEnd;
    }
    return track;
}

// Drives the matcher as the matching command does: every user region frame by frame, the region cut
// to the frames so far and its duration ending with the newest frame.
class MatchRun {
public:
    MatchRun(const std::vector<RegionSpec>& reference, const std::vector<RegionSpec>& user)
        : reference_(MakeTrack(reference, false)), user_(MakeTrack(user, true)), userSpecs_(user),
          matcher_(&params_, user_.get(), reference_.get())
    {
    }

    // The answers for the frames of user region `index`; `each` sees the matcher after every frame.
    template <typename Each> std::vector<double> FeedRegion(int index, Each each)
    {
        const RegionSpec& spec = userSpecs_[static_cast<size_t>(index)];
        CSmsRegion cut;
        cut.SetKind(spec.kind);
        matcher_.SetUserRegionStart(user_->GetRegionStart(index));
        std::vector<double> answers;
        for (int k = 0; k < static_cast<int>(spec.duration); ++k) {
            auto frame = testsupport::MakeSmsFrame(k * kStep, spec.kind <= 3 ? 220.0f : 0.0f);
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::Classification;
            frame->Allocate(request);
            frame->GetClassification()->regionKind = static_cast<uint8_t>(spec.kind);
            cut.AddFrame(std::move(frame));
            cut.SetDuration((k + 1) * kStep);
            double answer = 0.0;
            EXPECT_EQ(matcher_.MatchFrame(&cut, &answer), 0);
            answers.push_back(answer);
            each(matcher_);
        }
        return answers;
    }
    std::vector<double> FeedRegion(int index)
    {
        return FeedRegion(index, [](const CSmsTrackMatcher&) {});
    }

    CSmsTrackMatcher& Matcher() { return matcher_; }
    CSmsTrack& Reference() { return *reference_; }

private:
    CSynthesisParams params_;
    std::unique_ptr<CSmsTrack> reference_;
    std::unique_ptr<CSmsTrack> user_;
    std::vector<RegionSpec> userSpecs_;
    CSmsTrackMatcher matcher_;
};

TEST(SmsTrackMatcherTest, StepIsHalfTheSynthesisFrameSize)
{
    CSynthesisParams params;
    CSmsTrack user;
    CSmsTrack reference;
    CSmsTrackMatcher matcher(&params, &user, &reference);
    EXPECT_DOUBLE_EQ(matcher.GetStep(), kStep);
}

TEST(SmsTrackMatcherTest, UnvoicedUserRegionAnswersMinusOneWhileBothClocksAdvance)
{
    MatchRun run({{CSmsRegion::kVoicedSteadyState, 1.0, 0.2, 0.8}},
                 {{CSmsRegion::kVoicedSteadyState, 20}, {CSmsRegion::kUnvoicedFricative, 20}});
    const std::vector<double> voiced = run.FeedRegion(0);
    EXPECT_DOUBLE_EQ(voiced.front(), 0.0);
    EXPECT_NEAR(voiced.back(), 19 * kStep, 1e-9);

    double user = run.Matcher().GetUserClock();
    double reference = -1.0;
    const std::vector<double> unvoiced = run.FeedRegion(1, [&](const CSmsTrackMatcher& m) {
        EXPECT_NEAR(m.GetUserClock() - user, kStep, 1e-9);
        if (reference >= 0.0) {
            EXPECT_NEAR(m.GetReferenceClock() - reference, kStep, 1e-9);
        }
        user = m.GetUserClock();
        reference = m.GetReferenceClock();
    });
    for (double answer : unvoiced)
        EXPECT_EQ(answer, -1.0);
    EXPECT_EQ(run.Matcher().GetMatchedRegion(), 0);
}

TEST(SmsTrackMatcherTest, UserFrameOfArticulationKindWithNoRuleLeavesNothingMatched)
{
    MatchRun run({{CSmsRegion::kVoicedSteadyState, 1.0, 0.2, 0.8}}, {{CSmsRegion::kVoicedArticulation, 3}});
    for (double answer : run.FeedRegion(0))
        EXPECT_EQ(answer, -1.0);
    EXPECT_EQ(run.Matcher().GetMatchedRegion(), -1);
    EXPECT_NEAR(run.Matcher().GetUserClock(), 3 * kStep, 1e-12);
}

// A held vowel longer than the reference's steady part (0.15 .. 0.35 s): the reference time runs to
// the steady end, then bounces between the steady start and end one step per frame.
TEST(SmsTrackMatcherTest, HeldVowelBouncesBetweenSteadyStartAndEnd)
{
    MatchRun run({{CSmsRegion::kVoicedAttack, 0.05},
                  {CSmsRegion::kVoicedSteadyState, 0.5, 0.1, 0.3},
                  {CSmsRegion::kSilence, 0.3}},
                 {{CSmsRegion::kVoicedSteadyState, 200}});
    bool looped = false;
    const std::vector<double> answers =
        run.FeedRegion(0, [&](const CSmsTrackMatcher& m) { looped = looped || m.IsLooping(); });
    ASSERT_TRUE(looped);
    EXPECT_NEAR(answers.front(), 0.05, 1e-12);
    int turns = 0;
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_GE(answers[i], 0.05) << i;
        EXPECT_LE(answers[i], 0.35 + 1e-9) << i;
        // One step per frame (less once, where the clock is set to the steady end).
        EXPECT_LE(std::abs(answers[i] - answers[i - 1]), kStep + 1e-9) << i;
        EXPECT_GT(std::abs(answers[i] - answers[i - 1]), 0.0) << i;
        if (i >= 2 && (answers[i] - answers[i - 1]) * (answers[i - 1] - answers[i - 2]) < 0.0) {
            ++turns;
            EXPECT_TRUE(std::abs(answers[i - 1] - 0.35) < kStep || std::abs(answers[i - 1] - 0.15) < kStep)
                << "turn at " << answers[i - 1];
        }
    }
    EXPECT_GE(turns, 3);
}

// Without a steady end the clocks never loop: they move on through the region and into the next.
TEST(SmsTrackMatcherTest, RegionWithoutSteadyEndIsNeverLooped)
{
    MatchRun run({{CSmsRegion::kVoicedSteadyState, 0.3}, {CSmsRegion::kVoicedSteadyState, 0.5}},
                 {{CSmsRegion::kVoicedSteadyState, 120}});
    bool looped = false;
    int lastMatched = -1;
    const std::vector<double> answers = run.FeedRegion(0, [&](const CSmsTrackMatcher& m) {
        looped = looped || m.IsLooping();
        lastMatched = m.GetMatchedRegion() >= 0 ? m.GetMatchedRegion() : lastMatched;
    });
    EXPECT_FALSE(looped);
    EXPECT_EQ(lastMatched, 1);
    double previous = -1.0;
    for (double answer : answers) {
        if (answer < 0.0)
            continue;
        EXPECT_GE(answer, previous - 1e-9);
        previous = answer;
    }
    EXPECT_GT(previous, 0.3);
}

// After each user silence the silence-onset rule points at the reference steady region after the
// reference silence. The first time the clocks jump to its start; the second time the same jump is
// refused and the region is chosen by nearness, so the clocks resume where they were.
TEST(SmsTrackMatcherTest, RepeatedRuleJumpIsRefused)
{
    MatchRun run({{CSmsRegion::kVoicedSteadyState, 0.5, 0.3, 0.45},
                  {CSmsRegion::kSilence, 0.2},
                  {CSmsRegion::kVoicedSteadyState, 1.0, 0.2, 0.8}},
                 {{CSmsRegion::kVoicedSteadyState, 95},
                  {CSmsRegion::kSilence, 34},
                  {CSmsRegion::kVoicedSteadyState, 17},
                  {CSmsRegion::kSilence, 17},
                  {CSmsRegion::kVoicedSteadyState, 10}});
    run.FeedRegion(0);
    run.FeedRegion(1);
    const std::vector<double> first = run.FeedRegion(2);
    EXPECT_NEAR(first.front(), 0.7, 1e-9);
    EXPECT_EQ(run.Matcher().GetLastJumpRegion(), 2);
    run.FeedRegion(3);
    const double before = run.Matcher().GetReferenceClock();
    const std::vector<double> second = run.FeedRegion(4);
    EXPECT_EQ(run.Matcher().GetMatchedRegion(), 2);
    EXPECT_EQ(run.Matcher().GetLastJumpRegion(), 2);
    // An accepted jump would have cleared the region's usage and restarted it at 0.7 s.
    EXPECT_NEAR(second.front(), before, 2 * kStep);
    EXPECT_GT(run.Reference().GetRegion(2)->GetMatchUsage(), 0.15f);
}

} // namespace
