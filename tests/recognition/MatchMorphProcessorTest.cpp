/*
 * Feeds synthetic input frames to the processor that plays a recorded model track along with a
 * recognised input, and checks what it decides after each frame. An input frame carries the symbol
 * of one unit, and the one-state models make that unit the likely one for the aligner. The
 * aligner's position, the timing rules and the loop data then settle which model frame is used,
 * how it is tilted, or whether the input passes through.
 */
#include "recognition/MatchMorphProcessor.h"

#include <cmath>

#include <gtest/gtest.h>

#include "HmmFixtures.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "synthesis/SynthesisParamIds.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using namespace hmmtest;

namespace {

constexpr double kPeriod = 128.0 / 22050.0;
// The order must match the enum below: the index is at once the unit code, the phonetic unit of a
// model region and the Mel symbol that the unit favours.
const std::vector<std::string> kNames = {"SILENCE", "ASPIRATION", "a", "e", "t", "s", "n"};
enum Unit { kSil, kAsp, kA, kE, kT, kS, kN };

// One-state units whose Mel output is almost surely the unit's own symbol.
std::unique_ptr<CPhoneticDictionary> PeakedDictionary()
{
    std::vector<UnitShape> shapes;
    for (const std::string& name : kNames)
        shapes.push_back({name, 1});
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 7, 0, 0}), shapes);
    for (int u = 0; u < dictionary->GetUnitCount(); ++u) {
        CHmm& model = *dictionary->GetUnit(u)->model;
        model.Transition(0, 0) = 0.8;
        // One symbol at 0.94 and six at 0.01 add up to 1, so the row stays a proper distribution.
        for (int s = 0; s < 7; ++s)
            model.Outputs(2, 0)[s] = s == u ? 0.94 : 0.01;
    }
    return dictionary;
}

// A model frame: pitch, level and a flat spectral shape of 9 points.
std::unique_ptr<CSmsFrame> ModelFrame(double time, float pitch)
{
    std::unique_ptr<CSmsFrame> frame = testsupport::MakeSmsFrame(time, pitch, 4);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape;
    frame->Allocate(request);
    const std::vector<float> flat(9, -20.0f);
    frame->GetSpectralShape()->SetUniformValues(flat.data(), 9);
    return frame;
}

// The model recording: one region per unit with `frames` frames each, pitched 200 Hz (0 for the
// unvoiced ones).
std::unique_ptr<CSmsTrack> ModelTrack(const std::vector<int>& units, int frames)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    for (int u : units) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kPeriod);
        // Silence regions get 200 Hz as well; t and s alone get 0.
        const bool unvoiced = u == kT || u == kS;
        for (int k = 0; k < frames; ++k)
            region->AddFrameLarge(ModelFrame(k * kPeriod, unvoiced ? 0.0f : 200.0f));
        region->SetDuration(frames * kPeriod);
        region->SetPhoneticUnit(static_cast<uint8_t>(u));
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// The Mel symbol equals the unit code, which is what the peaked models favour, so the caller picks
// the recognised unit directly. The level is fixed at -10.
std::unique_ptr<CSmsFrame> Input(int unit, float pitch)
{
    std::unique_ptr<CSmsFrame> frame = IndexFrame(0.0, {-1, -1, unit, -1, -1});
    frame->AllocatePitch(1);
    frame->SetStoredPitch(pitch);
    frame->AllocateScalars(CSmsFrame::Level, 1);
    frame->SetLevel(-10.0f);
    return frame;
}

// The processor is handed raw pointers to the other members. It is declared last and so destroyed
// first, while they still exist.
struct MorphRun {
    CSynthesisParams params;
    std::unique_ptr<CPhoneticDictionary> dictionary = PeakedDictionary();
    std::unique_ptr<CSmsTrack> reference;
    std::unique_ptr<CMatchMorphProcessor> processor;

    MorphRun(const std::vector<int>& units, int frames, int rules, const std::string& loop = {})
    {
        params.SynthesisOutput = 0; // null output
        params.AlignmentUseRules = rules;
        // The loop settings go in before the processor is built, because its loop entries are
        // expected to be ready straight after construction.
        if (!loop.empty()) {
            params.SetString(SynthesisParam::LoopSmsFile, loop.c_str());
            params.LoopSmsFileBeginTime = 0.0;
            params.LoopSmsFileEndTime = 5 * kPeriod;
        }
        reference = ModelTrack(units, frames);
        processor = std::make_unique<CMatchMorphProcessor>(&params, reference.get(), dictionary.get(), nullptr, 1,
                                                           nullptr, nullptr, nullptr);
    }
    void Feed(int unit, float pitch)
    {
        // The frame ends with this call, so whatever a test inspects later has to come from the
        // processor.
        std::unique_ptr<CSmsFrame> frame = Input(unit, pitch);
        processor->ProcessFrame(frame.get());
    }
};

} // namespace

// With the rules off, the played position equals the aligner's decision after each frame. The
// vowel a occurs twice in the model, and both visits must show up as separate unit changes.
TEST(MatchMorphProcessor, WithoutRulesTheModelFollowsTheDecidedPosition)
{
    MorphRun run({kSil, kA, kE, kN, kA}, 6, /*rules=*/0);
    ASSERT_EQ(run.processor->GetResult(), CHmmAligner::kOk);
    // Units held longer than a transition, which keeps the position it started with.
    std::vector<int> inputs(2, kSil);
    for (int u : {kA, kE, kN, kA})
        inputs.insert(inputs.end(), 6, u);
    for (int u : inputs) {
        run.Feed(u, u == kSil ? 0.0f : 150.0f);
        EXPECT_EQ(run.processor->GetPreviousPosition(), run.processor->GetAligner().GetDecidedPosition());
        EXPECT_EQ(run.processor->GetRuleState(), 0);
    }
    ASSERT_GE(run.processor->GetUnitChangeCount(), 4);
    EXPECT_EQ(run.processor->GetUnitChangeTime(0), 0.0);
    EXPECT_EQ(run.processor->GetUnitChangeUnit(0), kSil);
    // Units in order of the input.
    std::vector<int> units;
    for (int i = 0; i < run.processor->GetUnitChangeCount(); ++i)
        units.push_back(run.processor->GetUnitChangeUnit(i));
    EXPECT_EQ(units, (std::vector<int>{kSil, kA, kE, kN, kA}));
    // Two silence frames come first, so the change to a is stamped with the start of the third
    // frame.
    EXPECT_NEAR(run.processor->GetUnitChangeTime(1), 2 * 128 / 22050.0, 1e-12);
}

TEST(MatchMorphProcessor, AChangeBetweenVowelsIsSmoothedOverFourTiltedFrames)
{
    MorphRun run({kSil, kA, kE}, 10, /*rules=*/1);
    for (int k = 0; k < 4; ++k)
        run.Feed(kA, 150.0f);
    ASSERT_EQ(run.processor->GetTransitionMode(), 0);
    std::vector<float> tilts;
    for (int k = 0; k < 6; ++k) {
        // The aligner may need a few frames before it accepts the new vowel, so a tilt is recorded
        // when the counter moves and not for each frame fed. Six inputs leave room for two such
        // frames beside the four of the transition.
        const int counter = run.processor->GetTransitionCounter();
        run.Feed(kE, 150.0f);
        if (run.processor->GetTransitionCounter() != counter)
            tilts.push_back(run.processor->GetLastTilt());
    }
    EXPECT_EQ(tilts, (std::vector<float>{20.0f, 40.0f, 20.0f, 0.0f}));
    EXPECT_EQ(run.processor->GetTransitionMode(), 0);
}

TEST(MatchMorphProcessor, APlosiveHoldsItsRegionUntilPlayedThrough)
{
    MorphRun run({kSil, kA, kT, kE}, 3, /*rules=*/1);
    for (int k = 0; k < 3; ++k)
        run.Feed(kA, 150.0f);
    // Voicing stops in the t: closure.
    int held = 0;
    bool moved = false;
    // Frames before the aligner decides on t are skipped. After that the played position stays on
    // t for 3 frames, then goes on to e although the input still says t. The limit of 8 ends the
    // loop if that move does not come.
    for (int k = 0; k < 8 && !moved; ++k) {
        run.Feed(kT, 0.0f);
        if (run.processor->GetAligner().UnitAtPosition(run.processor->GetAligner().GetDecidedPosition()) != kT)
            continue;
        const int unit = run.processor->GetAligner().UnitAtPosition(run.processor->GetPreviousPosition());
        if (unit == kT) {
            EXPECT_EQ(run.processor->GetRuleState(), 1);
            ++held;
        } else {
            EXPECT_EQ(unit, kE);
            moved = true;
        }
    }
    EXPECT_TRUE(moved);
    // Three frames of the region, each adding a third of its progress.
    EXPECT_EQ(held, 3);
}

TEST(MatchMorphProcessor, FricativesAndPausesPassTheInputThrough)
{
    MorphRun run({kSil, kA, kS, kA}, 4, /*rules=*/0);
    run.Feed(kSil, 0.0f);
    // An output time of -1 marks a frame that takes nothing from the model. The pause and the
    // fricative give it, while the vowel gives a time of 0 or more.
    EXPECT_EQ(run.processor->GetOutputTime(), -1.0);
    EXPECT_EQ(run.processor->GetCurrentRegion(), nullptr);
    for (int k = 0; k < 3; ++k)
        run.Feed(kA, 150.0f);
    EXPECT_GE(run.processor->GetOutputTime(), 0.0);
    EXPECT_EQ(run.processor->GetCurrentRegion(), run.reference->GetRegion(1));
    for (int k = 0; k < 3; ++k)
        run.Feed(kS, 0.0f);
    EXPECT_EQ(run.processor->GetOutputTime(), -1.0);
}

TEST(MatchMorphProcessor, ASustainRepeatsTheLastFrameModulatedByTheLoop)
{
    testsupport::TempDir dir;
    // The loop: 6 frames whose pitch grows by 1 % a frame.
    auto loopTrack = std::make_unique<CSmsTrack>();
    loopTrack->SetFramePeriod(kPeriod);
    auto region = std::make_unique<CSmsRegion>();
    float pitch = 100.0f;
    for (int k = 0; k < 6; ++k, pitch *= 1.01f)
        region->AddFrameLarge(testsupport::MakeSmsFrame(k * kPeriod, pitch, 3));
    region->SetDuration(6 * kPeriod);
    loopTrack->AddRegion(std::move(region), -1);
    const std::string path = dir.file("loop.sms");
    CSmsFile saver;
    ASSERT_EQ(saver.SaveTrack(path.c_str(), loopTrack.get(), CSmsFrame::kComponentBits, 0, nullptr), 0);

    MorphRun run({kSil, kA}, 3, /*rules=*/0, path);
    // Six frames give five ratios between neighbours, the first being 101 / 100.
    ASSERT_EQ(run.processor->GetLoopEntryCount(), 5);
    EXPECT_NEAR(run.processor->GetLoopEntry(0).pitchRatio, 1.01f, 1e-5);
    run.Feed(kSil, 0.0f);
    std::vector<float> pitches;
    // The region has 3 frames and the input lasts 12, so the model runs out and has to be
    // sustained.
    for (int k = 0; k < 12; ++k) {
        run.Feed(kA, 150.0f);
        if (run.processor->GetSustain())
            pitches.push_back(run.processor->GetModelFrame().GetPitch());
    }
    // Seven pitches make six steps, one more than the five entries, so the wrap to entry 0 is
    // covered.
    ASSERT_GE(pitches.size(), 7u);
    // Each sustained frame multiplies the held pitch by the next entry's ratio; the index wraps to 0
    // after the 5 entries.
    for (size_t k = 1; k < pitches.size(); ++k)
        EXPECT_NEAR(pitches[k] / pitches[k - 1], 1.01f, 1e-4) << k;
    EXPECT_LT(run.processor->GetLoopIndex(), 5);
}

TEST(MatchMorphProcessor, TiltShapeEnvelopeLowersTheSpectrumAboveTheHarmonicCorner)
{
    MorphRun run({kSil, kA}, 3, 0);
    // Envelope x is a fraction of half the sampling rate, so Hz are turned into x with the
    // processor's own rate.
    const double nyquist = run.processor->GetSynthesizer().GetSamplingRate() / 2.0;
    CSmsFrame frame;
    frame.AllocatePitch(1);
    frame.SetStoredPitch(100.0f);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape;
    frame.Allocate(request);
    CEnvelope* shape = frame.GetSpectralShape();
    const std::vector<float> flat(4, -10.0f);
    shape->SetUniformValues(flat.data(), 4);
    // Point 1 sits on the 100 Hz pitch and stays at -10; point 2, at 1536 Hz, takes the full tilt:
    // -10 - 12 = -22.
    shape->SetPointX(1, 100.0 / nyquist);
    shape->SetPointX(2, 6 * 256.0 / nyquist);
    run.processor->TiltShapeEnvelope(&frame, 0.0f);
    EXPECT_EQ(shape->GetValueAt(2), -10.0f);
    run.processor->TiltShapeEnvelope(&frame, 12.0f);
    EXPECT_EQ(shape->GetValueAt(1), -10.0f);
    EXPECT_NEAR(shape->GetValueAt(2), -22.0f, 1e-4);
    CSmsFrame unpitched;
    unpitched.Allocate(request);
    unpitched.GetSpectralShape()->SetUniformValues(flat.data(), 4);
    // Without a pitch there is no harmonic to place the corner by, so the envelope must come back
    // unchanged.
    run.processor->TiltShapeEnvelope(&unpitched, 12.0f);
    EXPECT_EQ(unpitched.GetSpectralShape()->GetValueAt(2), -10.0f);
}
