#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "RegionTestSounds.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsRegionClassifier.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"

namespace {

constexpr double kPeriod = 256.0 / 44100.0;

// A region of `kind` whose frame k has periodicity periodicity[k] (feature word 133) and the given
// articulation score.
struct RegionSpec {
    int kind;
    std::vector<float> periodicity;
    float articulation = 0.0f;
};

std::unique_ptr<CSmsTrack> MakeTrack(const std::vector<RegionSpec>& specs)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    for (const RegionSpec& spec : specs) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetKind(spec.kind);
        region->SetHop(kPeriod);
        const int n = static_cast<int>(spec.periodicity.size());
        for (int k = 0; k < n; ++k) {
            auto frame = testsupport::MakeSmsFrame(k * kPeriod, spec.kind <= 3 ? 200.0f : 0.0f);
            frame->CreateFeatures(1);
            frame->GetFeatures()->value[133] = spec.periodicity[static_cast<size_t>(k)];
            frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = -20.0f;
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::Classification;
            request.zeroFill = 1;
            frame->Allocate(request);
            frame->GetClassification()->score[CSmsRegion::kVoicedArticulation] = spec.articulation;
            frame->GetClassification()->regionKind = static_cast<uint8_t>(spec.kind);
            region->AddFrame(std::move(frame));
        }
        region->SetDuration(n * kPeriod);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

std::vector<float> Flat(int n, float value = 1.0f)
{
    return std::vector<float>(static_cast<size_t>(n), value);
}

std::vector<int> Kinds(const CSmsTrack& track)
{
    std::vector<int> kinds;
    for (int i = 0; i < track.GetRegionCount(); ++i)
        kinds.push_back(track.GetRegion(i)->GetKind());
    return kinds;
}

std::vector<int> FrameCounts(const CSmsTrack& track)
{
    std::vector<int> counts;
    for (int i = 0; i < track.GetRegionCount(); ++i)
        counts.push_back(track.GetRegion(i)->GetFrameCount());
    return counts;
}

class ClassifierRulesTest : public ::testing::Test {
protected:
    // Runs the rule pass over the track.
    void Merge(CSmsTrack* track)
    {
        CSmsRegionClassifier classifier(44100, &params_);
        classifier.SetOutputTrack(track);
        EXPECT_EQ(classifier.MergeRegions(), 0);
    }
    CSmsAnalysisParams params_;
};

// A two-frame attack between two steady regions is merged with both.
TEST_F(ClassifierRulesTest, ShortRegionBetweenTwoOfOneKindMergesThreeIntoOne)
{
    auto track = MakeTrack({{CSmsRegion::kVoicedSteadyState, Flat(6)},
                            {CSmsRegion::kVoicedAttack, Flat(2)},
                            {CSmsRegion::kVoicedSteadyState, Flat(6)}});
    Merge(track.get());
    EXPECT_EQ(Kinds(*track), std::vector<int>{CSmsRegion::kVoicedSteadyState});
    EXPECT_EQ(FrameCounts(*track), std::vector<int>{14});
    EXPECT_NEAR(track->GetDuration(), 14 * kPeriod, 1e-12);
}

// A steady region whose periodicity dips for a few frames is split in the middle of the dip; its first
// piece, 5 frames starting at periodicity 0.85 after a silence, becomes an attack.
TEST_F(ClassifierRulesTest, PeriodicityDipSplitsASteadyRegion)
{
    std::vector<float> steady = Flat(20, 0.98f);
    steady[0] = 0.85f;
    for (int k : {4, 5, 6})
        steady[static_cast<size_t>(k)] = 0.85f;
    auto track = MakeTrack({{CSmsRegion::kSilence, Flat(5, 0.0f)}, {CSmsRegion::kVoicedSteadyState, steady}});
    Merge(track.get());
    EXPECT_EQ(Kinds(*track),
              (std::vector<int>{CSmsRegion::kSilence, CSmsRegion::kVoicedAttack, CSmsRegion::kVoicedSteadyState}));
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{5, 5, 15}));
    EXPECT_NEAR(track->GetRegionStart(2), 10 * kPeriod, 1e-12);
}

TEST_F(ClassifierRulesTest, SteadyRegionWithoutDipStaysWhole)
{
    auto track = MakeTrack({{CSmsRegion::kSilence, Flat(5, 0.0f)}, {CSmsRegion::kVoicedSteadyState, Flat(20)}});
    Merge(track.get());
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{5, 20}));
}

// A one-frame release before an articulation has no articulation mean (not +inf), so it is not merged
// into the articulation for its articulation score.
TEST_F(ClassifierRulesTest, OneFrameRegionHasArticulationMeanZero)
{
    auto track = MakeTrack({{CSmsRegion::kVoicedSteadyState, Flat(5)},
                            {CSmsRegion::kVoicedRelease, Flat(1), 0.3f},
                            {CSmsRegion::kVoicedArticulation, Flat(5)}});
    EXPECT_EQ(CSmsRegionClassifier::ArticulationMean(track->GetRegion(1)), 0.0f);
    Merge(track.get());
    EXPECT_EQ(Kinds(*track), (std::vector<int>{CSmsRegion::kVoicedSteadyState, CSmsRegion::kVoicedRelease,
                                               CSmsRegion::kVoicedArticulation}));

    // Two frames: the sum over one.
    auto two = MakeTrack({{CSmsRegion::kVoicedRelease, Flat(2), 0.3f}});
    EXPECT_FLOAT_EQ(CSmsRegionClassifier::ArticulationMean(two->GetRegion(0)), 0.6f);
}

TEST_F(ClassifierRulesTest, NoRulePassWithPhonemesRequested)
{
    params_.SetParameter(AnalysisParam::nPhonemes, 2.0f, 123456.0f);
    auto track = MakeTrack({{CSmsRegion::kVoicedSteadyState, Flat(6)},
                            {CSmsRegion::kVoicedAttack, Flat(2)},
                            {CSmsRegion::kVoicedSteadyState, Flat(6)}});
    Merge(track.get());
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{6, 2, 6}));
}

// ---- Whole analyses ----

using regiontest::Phrase;
using regiontest::Quiet;
using regiontest::Scaled;

class ClassifierAnalysisTest : public ::testing::Test {
protected:
    CSmsTrack* Analyse(const std::vector<float>& samples, float phonemes)
    {
        params_.SetParameter(AnalysisParam::nPhonemes, phonemes, 123456.0f);
        CSmsRegionClassifier classifier(44100, &params_);
        SampleBlock block{samples.data(), static_cast<int>(samples.size()), 44100};
        EXPECT_EQ(classifier.AnalyzeSound(nullptr, &file_, 0, &block), 0);
        EXPECT_EQ(classifier.GetFrameList().GetFrameCount(), 0);
        return file_.GetTrack(-1, -1);
    }
    CSmsAnalysisParams params_;
    CSmsFile file_;
};

// With phonemes requested only voiced steady and silence regions come out, a kind change needs three
// listed frames, and the frames carry their region's kind. A steady voice is periodic (close to 1.0),
// the pauses have no periodicity.
TEST_F(ClassifierAnalysisTest, PhonemesRequestedGiveSteadyAndSilenceRegionsOnly)
{
    CSmsTrack* track = Analyse(Phrase(220.0), 2.0f);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(Kinds(*track), (std::vector<int>{CSmsRegion::kSilence, CSmsRegion::kVoicedSteadyState,
                                               CSmsRegion::kSilence, CSmsRegion::kVoicedSteadyState}));
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        EXPECT_GE(region->GetFrameCount(), 2) << r;
        float periodicity = 0.0f;
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            const CSmsFrame* frame = region->GetFrame(i);
            EXPECT_EQ(frame->GetClassification()->regionKind, region->GetKind()) << r << " " << i;
            periodicity += frame->GetFeatures()->value[133];
        }
        periodicity /= static_cast<float>(region->GetFrameCount());
        if (region->GetKind() == CSmsRegion::kVoicedSteadyState) {
            EXPECT_GT(periodicity, 0.95f) << r;
        } else {
            EXPECT_EQ(periodicity, 0.0f) << r;
        }
    }
    // The regions tile the sound.
    EXPECT_NEAR(track->GetRegionStart(1), 0.3, 3 * kPeriod);
    EXPECT_NEAR(track->GetDuration(), 1.8, 2 * kPeriod);
}

// A sound whose frames all share one kind ends as one region: the first frame never cuts.
TEST_F(ClassifierAnalysisTest, OneKindThroughoutGivesOneRegion)
{
    CSmsTrack* track = Analyse(Scaled(Quiet(0.3, 0.0003)), 0.0f);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(Kinds(*track), std::vector<int>{CSmsRegion::kSilence});
    EXPECT_GE(track->GetRegion(0)->GetFrameCount(), 50);
}

} // namespace
