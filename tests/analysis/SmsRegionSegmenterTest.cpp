#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RegionTestSounds.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsRegionSegmenter.h"
#include "core/ParamKeywords.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"

namespace {

constexpr double kPeriod = 256.0 / 44100.0;
using Seg = CSmsRegionSegmenter;

struct RegionSpec {
    int kind;
    double duration;
    int label = 255;
};

std::unique_ptr<CSmsTrack> MakeReference(const std::vector<RegionSpec>& specs)
{
    std::vector<double> durations;
    for (const RegionSpec& s : specs)
        durations.push_back(s.duration);
    auto track = testsupport::MakeSmallTrack(durations, kPeriod);
    for (size_t i = 0; i < specs.size(); ++i) {
        track->GetRegion(static_cast<int>(i))->SetKind(specs[i].kind);
        track->GetRegion(static_cast<int>(i))->SetPhoneticUnit(static_cast<uint8_t>(specs[i].label));
    }
    return track;
}

// A frame with features and a classification record: its pitch (Hz), fricative score, level (dB)
// and cepstral coefficients c1 and c2.
std::unique_ptr<CSmsFrame> MakeFrame(double time, float pitch, float fricative = 0.0f, float level = -20.0f,
                                     float c1 = 0.0f, float c2 = 0.0f)
{
    auto frame = testsupport::MakeSmsFrame(time, pitch);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Classification;
    request.zeroFill = 1;
    frame->Allocate(request);
    frame->CreateFeatures(1);
    frame->GetClassification()->score[CSmsRegion::kUnvoicedFricative] = fricative;
    frame->GetClassification()->regionKind = CSmsRegion::kNoKind;
    frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = level;
    frame->GetFeatures()->value[SmsFrameFeatures::kCepstrum + 1] = c1;
    frame->GetFeatures()->value[SmsFrameFeatures::kCepstrum + 2] = c2;
    return frame;
}

class SegmenterTest : public ::testing::Test {
protected:
    void Build(const std::vector<RegionSpec>& reference)
    {
        reference_ = MakeReference(reference);
        output_ = std::make_unique<CSmsTrack>();
        segmenter_ = std::make_unique<Seg>(44100, &analysis_, reference_.get(), &synthesis_);
        segmenter_->SetOutputTrack(output_.get());
        segmenter_->SelectPreset(CPhonemePresetTable::kKesu);
        segmenter_->BeginRegion();
    }
    // Adds a frame at frame number n.
    CSmsFrame* Add(int n, float pitch, float fricative = 0.0f, float level = -20.0f, float c1 = 0.0f, float c2 = 0.0f)
    {
        auto frame = MakeFrame(n * kPeriod, pitch, fricative, level, c1, c2);
        CSmsFrame* raw = frame.get();
        EXPECT_EQ(segmenter_->AddFrame(std::move(frame)), 0);
        return raw;
    }
    static int Kind(const CSmsFrame* frame) { return frame->GetClassification()->regionKind; }

    CSmsAnalysisParams analysis_;
    CSynthesisParams synthesis_;
    std::unique_ptr<CSmsTrack> output_;
    std::unique_ptr<CSmsTrack> reference_;
    std::unique_ptr<Seg> segmenter_;
};

TEST_F(SegmenterTest, FollowerSetsTheNamedSynthesisParameters)
{
    EXPECT_EQ(DecodeParamKeyword(SynthesisKeywords[Seg::kAttSineUsePitch]), "AttSineUsePitch");
    EXPECT_EQ(DecodeParamKeyword(SynthesisKeywords[Seg::kAttSinePerfectHarmonic]), "AttSinePerfectHarmonic");
}

// Attack, steady, release, fricative, silence, steady make three note units.
TEST_F(SegmenterTest, ReferenceRegionsGroupIntoNoteUnits)
{
    Build({{CSmsRegion::kVoicedAttack, 0.05},
           {CSmsRegion::kVoicedSteadyState, 0.3, 1},
           {CSmsRegion::kVoicedRelease, 0.1},
           {CSmsRegion::kUnvoicedFricative, 0.1},
           {CSmsRegion::kSilence, 0.2},
           {CSmsRegion::kVoicedSteadyState, 0.4, 5}});
    ASSERT_EQ(segmenter_->GetNoteUnitCount(), 3);
    const Seg::NoteUnit& note = segmenter_->GetNoteUnit(0);
    EXPECT_EQ(note.voiced, 1);
    EXPECT_EQ(note.region, 1);
    EXPECT_EQ(note.kind, CSmsRegion::kVoicedSteadyState);
    EXPECT_EQ(note.regionCount, 3);
    EXPECT_NEAR(note.duration, 0.45, 1e-12);
    EXPECT_NEAR(note.start, 0.05, 1e-12);
    EXPECT_EQ(note.classLabel, 1);
    const Seg::NoteUnit& pause = segmenter_->GetNoteUnit(1);
    EXPECT_EQ(pause.voiced, 0);
    EXPECT_EQ(pause.region, 4);
    EXPECT_EQ(pause.regionCount, 2);
    EXPECT_NEAR(pause.start, 0.45, 1e-12);
    EXPECT_NEAR(pause.duration, 0.3, 1e-12);
    EXPECT_NEAR(pause.fricativeDuration, 0.1, 1e-12);
    EXPECT_NEAR(pause.silenceDuration, 0.2, 1e-12);
    const Seg::NoteUnit& last = segmenter_->GetNoteUnit(2);
    EXPECT_EQ(last.region, 5);
    EXPECT_EQ(last.regionCount, 1);
    EXPECT_EQ(last.classLabel, 5);

    segmenter_->SetUnitWindow(-1);
    ASSERT_EQ(segmenter_->GetWindowCount(), 3);
    EXPECT_EQ(segmenter_->GetWindowUnit(0), 0);
    EXPECT_EQ(segmenter_->GetWindowVoicedCount(), 2);
    EXPECT_EQ(segmenter_->GetWindowClassSet(), (1 << 1) | (1 << 5));
    segmenter_->SetUnitWindow(1); // from the first unit whose main region lies after region 1
    ASSERT_EQ(segmenter_->GetWindowCount(), 2);
    EXPECT_EQ(segmenter_->GetWindowUnit(0), 1);
    segmenter_->SetUnitWindow(5); // at or beyond the last unit's region: the last unit alone
    ASSERT_EQ(segmenter_->GetWindowCount(), 1);
    EXPECT_EQ(segmenter_->GetWindowUnit(0), 2);
}

TEST_F(SegmenterTest, LeadingReleaseBelongsToNoUnit)
{
    Build({{CSmsRegion::kVoicedRelease, 0.1}, {CSmsRegion::kVoicedSteadyState, 0.3}});
    ASSERT_EQ(segmenter_->GetNoteUnitCount(), 1);
    EXPECT_EQ(segmenter_->GetNoteUnit(0).region, 1);
    EXPECT_EQ(segmenter_->GetNoteUnit(0).regionCount, 1);
    EXPECT_NEAR(segmenter_->GetNoteUnit(0).duration, 0.3, 1e-12);
}

TEST(SegmenterRanksTest, RanksListEachCostOnceAndRepeatTheLast)
{
    float costs[Seg::kClassCount];
    std::fill(std::begin(costs), std::end(costs), Seg::kNoCost);
    costs[3] = 10.0f;
    costs[5] = 10.0f;
    costs[7] = 20.0f;
    int ranks[Seg::kClassCount];
    Seg::RankClassCosts(costs, 3, 10.0f, ranks);
    EXPECT_EQ(ranks[0], 3);
    for (int i = 1; i < Seg::kClassCount; ++i)
        EXPECT_EQ(ranks[i], 7) << i;

    std::fill(std::begin(costs), std::end(costs), Seg::kNoCost);
    Seg::RankClassCosts(costs, -1, Seg::kNoCost, ranks);
    for (int rank : ranks)
        EXPECT_EQ(rank, -1);
}

// With "Kesu", a frame inside the "I" box costs 0 for class 5 ("I"); at -36 dB every cost is cleared
// while the best class and ranks stay.
TEST_F(SegmenterTest, ClassCostsAreClearedBelowTheLevelThreshold)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    for (float level : {-34.0f, -36.0f}) {
        auto frame = MakeFrame(0.0, 200.0f, 0.0f, level, 150.0f, -150.0f);
        float* c = &frame->GetFeatures()->value[SmsFrameFeatures::kCepstrum + 1];
        c[2] = -100.0f;
        c[3] = -60.0f;
        c[4] = 0.0f;
        c[5] = -50.0f;
        segmenter_->ComputeClassCosts(frame.get(), Seg::kCurrentSlot);
        const Seg::CostSlot& slot = segmenter_->GetCostSlot(Seg::kCurrentSlot);
        EXPECT_EQ(segmenter_->GetBestClass(), 5);
        EXPECT_EQ(slot.ranks[0], 5);
        EXPECT_EQ(slot.ranks[1], 1);
        EXPECT_EQ(slot.ranks[20], 1);
        if (level > -35.0f) {
            EXPECT_EQ(slot.costs[5], 0.0f);
            EXPECT_EQ(slot.costs[1], 10000.0f + 1600.0f + 900.0f);
            EXPECT_EQ(slot.costs[0], Seg::kNoCost);
        } else {
            for (float cost : slot.costs)
                EXPECT_EQ(cost, Seg::kNoCost);
        }
    }
}

TEST_F(SegmenterTest, FirstFrameStartsTheCurrentRegionWithoutCut)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    CSmsFrame* first = Add(3, 200.0f);
    EXPECT_EQ(Kind(first), CSmsRegion::kVoicedSteadyState);
    EXPECT_EQ(segmenter_->GetCurrentRegion()->GetKind(), CSmsRegion::kVoicedSteadyState);
    EXPECT_DOUBLE_EQ(first->GetTime(), 3 * kPeriod);
    EXPECT_EQ(output_->GetRegionCount(), 0);

    // A low c1 far below c2 makes a frame unvoiced whatever its pitch.
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    CSmsFrame* unvoiced = Add(0, 200.0f, 0.0f, -20.0f, -200.0f, -50.0f);
    EXPECT_EQ(Kind(unvoiced), CSmsRegion::kSilence);
    EXPECT_FALSE(unvoiced->GetPitch() > 0.0f);
}

TEST_F(SegmenterTest, VoicedFramesNeverCutASteadyRegion)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    for (int n = 0; n < 10; ++n)
        Add(n, 200.0f + n);
    EXPECT_EQ(output_->GetRegionCount(), 0);
    EXPECT_EQ(segmenter_->GetCurrentRegion()->GetFrameCount(), 10);
}

// A silence, a loud fricative frame (cut), then fricative frames; a quiet unvoiced frame turns a short
// fricative region into silence without a cut, but cuts a longer one whose spectrum is fricative.
TEST_F(SegmenterTest, QuietFrameEndsAFricativeRegionByItsLength)
{
    for (int length : {4, 5}) {
        Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
        Add(0, 0.0f);
        Add(1, 0.0f, 0.9f, -30.0f, 0.0f, 100.0f);
        ASSERT_EQ(output_->GetRegionCount(), 1);
        for (int n = 2; n < length + 1; ++n)
            Add(n, 0.0f, 0.6f, -30.0f, 0.0f, 100.0f);
        const int before = output_->GetRegionCount();
        CSmsFrame* quiet = Add(length + 1, 0.0f, 0.1f, -30.0f);
        EXPECT_EQ(Kind(quiet), CSmsRegion::kSilence);
        if (length == 4) {
            EXPECT_EQ(output_->GetRegionCount(), before);
            EXPECT_EQ(segmenter_->GetCurrentRegion()->GetKind(), CSmsRegion::kSilence);
            EXPECT_EQ(segmenter_->GetCurrentRegion()->GetFrameCount(), 5);
        } else {
            EXPECT_EQ(output_->GetRegionCount(), before + 1);
            EXPECT_EQ(output_->GetRegion(output_->GetRegionCount() - 1)->GetKind(), CSmsRegion::kUnvoicedFricative);
            EXPECT_EQ(segmenter_->GetCurrentRegion()->GetFrameCount(), 1);
        }
    }
}

TEST_F(SegmenterTest, VoicedFrameRelabelsAFricativeRegionWithVoicedSpectrumAsSilence)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    Add(0, 0.0f);
    Add(1, 0.0f, 0.9f, -30.0f, 50.0f, 0.0f); // mean c2 - 75 below mean c1
    Add(2, 0.0f, 0.9f, -30.0f, 50.0f, 0.0f);
    ASSERT_EQ(output_->GetRegionCount(), 1);
    CSmsFrame* voiced = Add(3, 200.0f);
    EXPECT_EQ(Kind(voiced), CSmsRegion::kVoicedSteadyState);
    ASSERT_EQ(output_->GetRegionCount(), 2);
    EXPECT_EQ(output_->GetRegion(1)->GetKind(), CSmsRegion::kSilence);
    EXPECT_EQ(segmenter_->GetCurrentRegion()->GetKind(), CSmsRegion::kVoicedSteadyState);
    // The regions tile the input: the new region starts at the frame that cut.
    EXPECT_NEAR(output_->GetDuration(), 3 * kPeriod, 1e-12);
    EXPECT_DOUBLE_EQ(voiced->GetTime(), 0.0);
}

TEST_F(SegmenterTest, EndRegionClosesTheCurrentRegionOnePeriodPastItsLastFrame)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3}});
    Add(0, 0.0f);
    Add(1, 0.0f, 0.9f, -30.0f);
    Add(2, 0.0f, 0.9f, -30.0f);
    ASSERT_EQ(output_->GetRegionCount(), 1);
    segmenter_->EndRegion();
    ASSERT_EQ(output_->GetRegionCount(), 2);
    EXPECT_NEAR(output_->GetRegionStart(1), kPeriod, 1e-12); // the first region keeps its length
    EXPECT_NEAR(output_->GetDuration(), 3 * kPeriod, 1e-12);
}

// Jump times: the region's start, or 0.8 of its length once it is used up; both snapped to the
// reference frame grid, and the synthesis parameters set as constants.
TEST_F(SegmenterTest, JumpTimeSetsTheSynthesisParametersAndTheLoop)
{
    Build({{CSmsRegion::kSilence, 0.3}, {CSmsRegion::kVoicedSteadyState, 0.5}});
    synthesis_.SetParameter(Seg::kAttSineUsePitch, 1.0f, 123456.0);
    synthesis_.SetParameter(Seg::kAttSinePerfectHarmonic, 1.0f, 123456.0);

    const double fresh = segmenter_->GetJumpTime(1);
    EXPECT_NEAR(fresh, std::trunc(0.3 / kPeriod + 0.5) * kPeriod, 1e-12);
    EXPECT_EQ(segmenter_->IsLooping(), 0);
    for (double t : {0.0, 0.4, 5.0}) {
        EXPECT_EQ(synthesis_.GetValue(Seg::kAttSineUsePitch, t), 0.0);
        EXPECT_EQ(synthesis_.GetValue(Seg::kAttSinePerfectHarmonic, t), 0.0);
    }
    const CSmsRegion::Statistics& stats = reference_->GetRegion(1)->GetStatistics();
    EXPECT_NEAR(stats.steadyStart, 0.35, 1e-12);
    EXPECT_NEAR(stats.steadyEnd, 0.4, 1e-12);

    segmenter_->GetFollowRecord(1).usage = 0.9;
    const double used = segmenter_->GetJumpTime(1);
    EXPECT_NEAR(used, std::trunc((0.3 + 0.4) / kPeriod + 0.5) * kPeriod, 1e-12);
    EXPECT_EQ(segmenter_->IsLooping(), 1);
    for (double t : {0.0, 5.0})
        EXPECT_EQ(synthesis_.GetValue(Seg::kAttSinePerfectHarmonic, t), 1.0);
    int index = 0;
    ASSERT_EQ(reference_->GetRegion(1)->GetFrameIndexAtTime(0.4, &index, nullptr), 0);
    const float loopPitch = reference_->GetRegion(1)->GetFrame(index)->GetPitch();
    EXPECT_EQ(segmenter_->GetLoopPitch(), loopPitch);
    EXPECT_DOUBLE_EQ(segmenter_->GetFollowRecord(1).usage, 0.9); // no periodic input: no usage taken

    // While looping, each used-up jump moves the loop pitch by one micro-variation entry.
    const float ratios[] = {1.01f, 0.99f};
    segmenter_->SetPitchVariationTable(ratios, 2);
    segmenter_->GetJumpTime(1);
    EXPECT_FLOAT_EQ(segmenter_->GetLoopPitch(), loopPitch * std::pow(1.01f, 1.5f));
    segmenter_->GetJumpTime(1);
    EXPECT_FLOAT_EQ(segmenter_->GetLoopPitch(), loopPitch * std::pow(1.01f, 1.5f) * std::pow(0.99f, 1.5f));
}

TEST_F(SegmenterTest, RankingOfOneCandidateHasFullConfidence)
{
    Build({{CSmsRegion::kVoicedSteadyState, 0.3, 1},
           {CSmsRegion::kSilence, 0.2},
           {CSmsRegion::kVoicedSteadyState, 0.4, 5}});
    segmenter_->SetUnitWindow(-1);
    segmenter_->SetCurrentTime(0.1);
    const int one[] = {2};
    CandidateRanking ranking;
    segmenter_->RankCandidates(1, one, &ranking);
    EXPECT_EQ(ranking.nearest, 0);
    EXPECT_EQ(ranking.pitchBest, 0);
    EXPECT_EQ(ranking.cepstralBest, 0);
    EXPECT_EQ(ranking.nearestConfidence, 1.0f);
    EXPECT_EQ(ranking.pitchConfidence, 1.0f);
    EXPECT_EQ(ranking.cepstralConfidence, 1.0f);
    EXPECT_EQ(ranking.classMatch, 0);
    EXPECT_EQ(ranking.classConfidence, 0.0f);
    segmenter_->SetCurrentClass(5);
    segmenter_->RankCandidates(1, one, &ranking);
    EXPECT_EQ(ranking.classConfidence, 1.0f);

    // Two candidates, the second starting exactly at t: nearest with confidence 1.0; the pitch-best
    // has the smaller pitch-class distance, its confidence its share of the inverse distances.
    segmenter_->SetCurrentTime(0.5);
    segmenter_->GetFollowRecord(0).pitchClassDistance = 2.0f;
    segmenter_->GetFollowRecord(2).pitchClassDistance = 1.0f;
    const int two[] = {0, 2};
    segmenter_->RankCandidates(2, two, &ranking);
    EXPECT_EQ(ranking.nearest, 1);
    EXPECT_EQ(ranking.nearestConfidence, 1.0f);
    EXPECT_EQ(ranking.pitchBest, 1);
    EXPECT_NEAR(ranking.pitchConfidence, 1.0 / 1.5, 1e-6);
    EXPECT_EQ(ranking.cepstralBest, 1); // equal distances: the first in distance order
    EXPECT_EQ(ranking.classMatch, 1);
}

TEST(SegmenterRoundTest, RoundToMultipleNeverGoesBelowOneMultiple)
{
    EXPECT_FLOAT_EQ(RoundToMultiple(7.4f, 2.0f), 8.0f);
    EXPECT_FLOAT_EQ(RoundToMultiple(0.2f, 2.0f), 2.0f);
}

// ---- A live run ----

using regiontest::Phrase;

struct Step {
    double time;
    float periodicity;
    int newMatch;
    double jumpTime;
    int matched;
    int looping;
};

// Drives the segmenter as a live caller would: blocks of 128 samples, each output frame to AddFrame
// and then Follow; past the end, zero padding flushes the ring until the last frame is out.
std::vector<Step> RunLive(Seg* segmenter, const std::vector<float>& input)
{
    std::vector<Step> steps;
    segmenter->SelectPreset(CPhonemePresetTable::kBanu);
    segmenter->BeginRegion();
    const double length = static_cast<double>(input.size()) / 44100.0;
    double lastOutput = 0.0;
    size_t position = 0;
    while (true) {
        if (position < input.size()) {
            const int n = static_cast<int>(std::min<size_t>(128, input.size() - position));
            segmenter->AddSamples(input.data() + position, n);
            position += static_cast<size_t>(n);
        } else if (length - 1e-8 <= lastOutput + kPeriod) {
            break;
        } else {
            segmenter->SetEndOfInput(1);
        }
        while (segmenter->AnalyzeFrame() == 0) {
            if (std::unique_ptr<CSmsFrame> frame = segmenter->TakeOutputFrame()) {
                CSmsFrame* raw = frame.get();
                lastOutput = raw->GetTime();
                EXPECT_EQ(segmenter->AddFrame(std::move(frame)), 0);
                EXPECT_EQ(segmenter->Follow(), 0);
                steps.push_back({lastOutput, raw->GetFeatures()->value[133], segmenter->GetNewMatch(),
                                 segmenter->GetCurrentJumpTime(), segmenter->GetMatchedRegion(),
                                 segmenter->IsLooping()});
            }
            if (position >= input.size())
                break; // past the end one step per pass, as the analysis driver does
        }
    }
    segmenter->EndRegion();
    return steps;
}

// The input is cut into silence, voiced and fricative regions; the voiced frames are periodic; the
// follower enters the first reference note as the first note starts, loops its steady end while the
// note is held, and moves to the second reference note at the second note.
TEST(SegmenterRunTest, FollowsAPhraseThroughTheReferenceNotes)
{
    auto reference = MakeReference({{CSmsRegion::kSilence, 0.3},
                                    {CSmsRegion::kVoicedSteadyState, 0.6, 1},
                                    {CSmsRegion::kSilence, 0.3},
                                    {CSmsRegion::kVoicedSteadyState, 0.6, 1}});
    CSmsAnalysisParams analysis;
    analysis.SetParameter(AnalysisParam::MelAnalysis, 1.0f, 123456.0f); // the cepstrum the cuts read
    CSynthesisParams synthesis;
    CSmsTrack output;
    Seg segmenter(44100, &analysis, reference.get(), &synthesis);
    segmenter.SetOutputTrack(&output);
    const std::vector<Step> steps = RunLive(&segmenter, Phrase(330.0));

    // Regions: only the three kinds, tiling the input, the notes starting where they start.
    std::vector<double> voicedStarts;
    for (int r = 0; r < output.GetRegionCount(); ++r) {
        const int kind = output.GetRegion(r)->GetKind();
        EXPECT_TRUE(kind == CSmsRegion::kVoicedSteadyState || kind == CSmsRegion::kUnvoicedFricative ||
                    kind == CSmsRegion::kSilence)
            << r << " " << kind;
        if (kind == CSmsRegion::kVoicedSteadyState)
            voicedStarts.push_back(output.GetRegionStart(r));
    }
    ASSERT_EQ(voicedStarts.size(), 2u);
    EXPECT_NEAR(voicedStarts[0], 0.3, 2 * kPeriod);
    EXPECT_NEAR(voicedStarts[1], 1.2, 2 * kPeriod);
    EXPECT_NEAR(output.GetDuration(), 1.8, 3 * kPeriod);

    bool loopedFirst = false;
    double secondEntry = -1.0;
    for (const Step& s : steps) {
        const bool inNote = (s.time > 0.35 && s.time < 0.85) || (s.time > 1.25 && s.time < 1.75);
        if (inNote) {
            EXPECT_GT(s.periodicity, 0.95f) << s.time;
        }
        if (s.time > 0.35 && s.time < 0.85) {
            EXPECT_EQ(s.matched, 1) << s.time;
        }
        if (s.time > 0.6 && s.time < 0.9 && s.looping)
            loopedFirst = true;
        if (s.newMatch == 3 && secondEntry < 0.0)
            secondEntry = s.time;
        if (s.time > 0.35 && s.time < 0.4) {
            EXPECT_NEAR(s.jumpTime, s.time, 3 * kPeriod) << s.time;
        }
        if (s.time > 0.95 && s.time < 1.15) {
            EXPECT_EQ(s.newMatch, -1) << s.time; // unvoiced input: no jump
        }
    }
    EXPECT_TRUE(loopedFirst);
    EXPECT_NEAR(secondEntry, 1.2, 0.1);
}

} // namespace
