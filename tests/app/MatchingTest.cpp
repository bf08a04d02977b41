// Matching a user track against a reference track (MatchTracks) and analysis-match-morph through
// a scripted engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingView.h"
#include "WorkspaceFixture.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/UnitDictionary.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

using Event = platform::RecordingProgressSink::Event;

// The match delivers its result in the workspace's MatchEnvelope. The user track must come back
// with the same region, durations and frame objects, while the reference regions have their match
// usage set to zero.
TEST_F(WorkspaceFixture, MatchingLeavesTheUserTrackAsItWas)
{
    CWorkspace& ws = *manager.GetWorkspace(Create(kMorphWorkspace));
    auto user = testsupport::MakeSmallTrack({0.2}, 0.01);
    auto reference = testsupport::MakeSmallTrack({0.15, 0.25}, 0.01);
    // The usage starts at 0.5 so that the zero expected after the match proves a reset and is not
    // just an untouched default.
    for (int r = 0; r < 2; ++r)
        reference->GetRegion(r)->SetMatchUsage(0.5f);
    const int n = user->GetRegion(0)->GetFrameCount();
    // 0.2 seconds at 0.01 per frame make 20 frames, the number from which the envelope points and
    // progress steps below are derived.
    ASSERT_EQ(n, 20);
    // The addresses are noted before the call, so the check afterwards finds frames that were
    // replaced by equal copies, not only frames that were lost.
    std::vector<CSmsFrame*> frames;
    for (int k = 0; k < n; ++k)
        frames.push_back(user->GetRegion(0)->GetFrame(k));

    // Drops events recorded so far, so that the step count below covers the match alone.
    h.progress().clear();
    ASSERT_EQ(manager.MatchTracks(&ws, user.get(), reference.get()), kWorkspaceOk);
    ASSERT_NE(ws.MatchEnvelope, nullptr);
    // n points, the first one on the envelope's point at 0 (its last point stays at 1).
    EXPECT_EQ(ws.MatchEnvelope->GetPointCount(), n + 1);
    int steps = 0;
    // There is one step per frame, with texts counting from "Frame 1" to "Frame 20", while the
    // announced maximum is the last frame index, 19. The counter is advanced inside the expected
    // text, so a skipped or repeated step fails at once.
    for (const Event& e : h.progress().events()) {
        if (e.kind == Event::Begin) {
            EXPECT_EQ(e.title, "Matching SMS files...");
            EXPECT_EQ(e.maximum, n - 1);
        }
        if (e.kind == Event::Step)
            EXPECT_EQ(e.text, "Frame " + std::to_string(++steps));
    }
    EXPECT_EQ(steps, n);

    EXPECT_EQ(user->GetRegionCount(), 1);
    EXPECT_DOUBLE_EQ(user->GetRegion(0)->GetDuration(), 0.2);
    EXPECT_DOUBLE_EQ(user->GetDuration(), 0.2);
    ASSERT_EQ(user->GetRegion(0)->GetFrameCount(), n);
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(user->GetRegion(0)->GetFrame(k), frames[k]);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(reference->GetRegion(r)->GetMatchUsage(), 0.0f);

    // The two missing arguments give different codes: no workspace is kWorkspaceNoCurrent, no
    // reference track is kWorkspaceAnalysisFailed.
    EXPECT_EQ(manager.MatchTracks(nullptr, user.get(), reference.get()), kWorkspaceNoCurrent);
    EXPECT_EQ(manager.MatchTracks(&ws, user.get(), nullptr), kWorkspaceAnalysisFailed);
}

// An engine that follows a script: the reference time runs with the frames, region 1's unit is
// active with its state values, and the segments are given.
class ScriptedEngine : public MatchMorphEngine {
public:
    // Adds the output generic, track and region to the workspace's file on construction. The file
    // owns them and output_ only points at them. The streaming test expects the output in generic
    // 2, after the input in generic 1, so the engine has to be made once the input generic exists.
    ScriptedEngine(const MatchMorphSetup& setup, std::vector<MatchMorphSegment> segments)
        : segments_(std::move(segments)), file_(setup.File), sound_(setup.OutputSound)
    {
        output_ = file_->AddNewGeneric(-1)->AddNewTrack(-1);
        output_->AddRegion(std::make_unique<CSmsRegion>(), -1);
    }
    // The output sound is delivered only when the engine is destroyed, replacing whatever the slot
    // held. The slot that setup.OutputSound points to must therefore outlive the engine, and the
    // sound cannot be used before the engine is gone.
    ~ScriptedEngine() override
    {
        *sound_ = std::make_unique<CSound>(nullptr);
        const std::vector<short> samples(1000, 7);
        (*sound_)->AppendSamples(samples.data(), 1000);
    }
    // Takes ownership of the frame and hands it on to the output track. The time has to be read
    // first, because the frame pointer is empty after the move. Reference time runs at half speed:
    // a frame at 1.0 second gives 0.5, so two seconds of input stay within the first of the two
    // reference regions.
    void ProcessFrame(std::unique_ptr<CSmsFrame> frame) override
    {
        time_ = frame->GetTime() * 0.5;
        ++frames;
        output_->AddFrame(std::move(frame));
    }
    double GetReferenceTime() const override { return time_; }
    int GetActiveUnitCount() const override { return 2; }
    // Both units point at the engine's own states_ array, so the values can be read only while the
    // engine lives.
    MatchMorphActiveUnit GetActiveUnit(int index) const override
    {
        return index == 0 ? MatchMorphActiveUnit{0, states_, 3} : MatchMorphActiveUnit{1, states_, 3};
    }
    int GetSegmentCount() const override { return static_cast<int>(segments_.size()); }
    MatchMorphSegment GetSegment(int index) const override { return segments_[static_cast<size_t>(index)]; }

    // Static because the manager makes the engine and the test never holds it. The count carries
    // over between runs, so a test has to set it to zero before it counts.
    static inline int frames = 0;

private:
    std::vector<MatchMorphSegment> segments_;
    CSmsFile* file_;
    std::unique_ptr<CSound>* sound_;
    CSmsTrack* output_ = nullptr;
    double time_ = 0.0;
    const double states_[3] = {0.25, 0.5, 0.75};
};

class AnalysisMatchMorphTest : public WorkspaceFixture {
protected:
    // Prepares what the tests share: a current workspace with an input sound, and a reference
    // track at generic 0, track 0. The dictionary and the engine are left to each test, since some
    // tests are about their absence or their content.
    void SetUp() override
    {
        manager.SetViewBuilder(&builder);
        index_ = Create(kAnalysisMatchMorphWorkspace);
        Activate(index_);
        ws_ = manager.GetWorkspace(index_);
        // Two seconds of a 220 Hz tone.
        ws_->InputSound = std::make_unique<CSound>(nullptr);
        // 88200 samples are two seconds at 44100 Hz. No rate is set on the sound, so the tone and
        // the tests below rely on 44100 being its default.
        std::vector<short> samples(88200);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(8000.0 * std::sin(2.0 * M_PI * 220.0 * i / 44100.0));
        ws_->InputSound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
        // The reference: two regions, units 0 (2 states) and 1 (3 states).
        ws_->SmsFile = std::make_unique<CSmsFile>();
        CSmsGeneric* generic = ws_->SmsFile->AddNewGeneric(-1);
        generic->AppendTrack(testsupport::MakeSmallTrack({1.0, 1.0}, 0.01));
        CSmsTrack* reference = generic->GetTrack(0);
        // The codes are positions in the dictionary that GiveDictionary builds: 0 is "a" with 2
        // models and 1 is "b" with 3.
        reference->GetRegion(0)->SetPhoneticUnit(0);
        reference->GetRegion(1)->SetPhoneticUnit(1);
        ws_->HybridTrack = TrackReference::Of(0, 0);
    }
    // A dictionary of two units, with a codebook and models when asked.
    void GiveDictionary(bool codebook, bool models)
    {
        auto dictionary = std::make_unique<CPhoneticDictionary>();
        // A count of 0 leaves the units in the dictionary but without models, which is the state
        // the third refusal needs.
        testsupport::AddUnits(*dictionary, {{"a", models ? 2 : 0}, {"b", models ? 3 : 0}});
        if (codebook)
            dictionary->SetCodebook(std::make_unique<CCodebook>());
        ws_->SetDictionary(std::move(dictionary));
    }
    void UseEngine(std::vector<MatchMorphSegment> segments)
    {
        // The segments are captured by value because the maker is kept and called after this
        // function has returned. Each run gets a new engine with its own copy, and a later
        // UseEngine replaces the maker.
        manager.SetMatchMorphEngineMaker(
            [segments](const MatchMorphSetup& setup) { return std::make_unique<ScriptedEngine>(setup, segments); });
    }

    RecordingBuilder builder;
    int index_ = 0;
    CWorkspace* ws_ = nullptr;
};

TEST_F(AnalysisMatchMorphTest, RefusesADictionaryItCannotUse)
{
    UseEngine({});
    struct Case {
        bool dictionary, codebook, models;
        const char* message;
    };
    // The cases build on each other, each supplying what the one before lacked, so each gets as
    // far as the next check. The one without a dictionary has to come first, as nothing here takes
    // a dictionary away again.
    for (const Case c : {Case{false, false, false, "Load a dictionary first!"},
                         Case{true, false, false, "Load a dictionary with a codebook first!"},
                         Case{true, true, false, "Need to load the phonetic unit models!"}}) {
        if (c.dictionary)
            GiveDictionary(c.codebook, c.models);
        h.messages().clear();
        // A refused dictionary still returns kWorkspaceOk, so a caller can tell it from a finished
        // run only by the message and the untouched workspace: one generic, no analysis
        // parameters, no envelope.
        EXPECT_EQ(manager.AnalysisMatchMorph(ws_, &ws_->SmsFile), kWorkspaceOk);
        ASSERT_EQ(h.messages().texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ws_->SmsFile->GetGenericCount(), 1);
        EXPECT_EQ(ws_->AnalysisParams, nullptr);
        EXPECT_EQ(ws_->MatchEnvelope, nullptr);
    }
}

TEST_F(AnalysisMatchMorphTest, StreamsTheInputThroughTheEngine)
{
    GiveDictionary(true, true);
    // Each segment is a unit code and its start in seconds: unit 1 from 0.0, unit 0 from 0.5 and
    // unit 1 again from 1.2. The regions of the input track are checked against these below.
    UseEngine({{1, 0.0}, {0, 0.5}, {1, 1.2}});
    CRecordingWnd* labels = static_cast<CRecordingWnd*>(nullptr);
    // Both views are opened before the run because the run itself feeds them: kind 10 receives the
    // score matrix and kind 22 the output track.
    ViewRequest request{10, 1};
    ASSERT_EQ(manager.WorkspaceCommand(index_, kShowView, &request, kShowNormal), kWorkspaceOk);
    labels = static_cast<CRecordingWnd*>(manager.GetView(10));
    ViewRequest outputRequest{22, 1};
    ASSERT_EQ(manager.WorkspaceCommand(index_, kShowView, &outputRequest, kShowNormal), kWorkspaceOk);
    CRecordingWnd* output = static_cast<CRecordingWnd*>(manager.GetView(22));
    h.progress().clear();
    ScriptedEngine::frames = 0;

    ASSERT_EQ(manager.AnalysisMatchMorph(ws_, &ws_->SmsFile), kWorkspaceOk);
    EXPECT_EQ(ws_->InputTrack, TrackReference::Of(1, 0));
    EXPECT_EQ(ws_->OutputTrack, TrackReference::Of(2, 0));
    CSmsTrack* input = ws_->SmsFile->GetTrack(1, 0);
    ASSERT_NE(input, nullptr);
    EXPECT_GT(ScriptedEngine::frames, 300);
    EXPECT_EQ(output->tracks.back(), ws_->SmsFile->GetTrack(2, 0));
    EXPECT_EQ(ws_->SynthesisParams->TimeMode, 1);
    EXPECT_EQ(ws_->SynthesisParams->GetValue(SynthesisParam::SynthesisOutput, 0.0), 5.0);

    // The matrix: trunc(FrameRate x count / rate) rows of 2 + 3 cells; region 1's unit fills its
    // three cells, region 0 is never filled.
    const int rows = static_cast<int>(ws_->AnalysisParams->FrameRate * 88200.0 / 44100.0);
    ASSERT_EQ(static_cast<int>(labels->m_PhoneticFrameScores.size()), rows);
    EXPECT_EQ(labels->m_PhoneticScoresShown, 1);
    // A row holds the cells of all units side by side: the first two belong to unit 0 and stay
    // zero, the next three take the state values of unit 1.
    EXPECT_EQ(labels->m_PhoneticFrameScores[5], (std::vector<double>{0, 0, 0.25, 0.5, 0.75}));

    // One region per segment, each with its code.
    ASSERT_EQ(input->GetRegionCount(), 3);
    const int codes[] = {1, 0, 1};
    // The flag is checked along with the code because 0 is a real unit, so a code of 0 does not by
    // itself show that a region was labelled.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(input->GetRegion(r)->GetPhoneticUnit(), codes[r]);
        EXPECT_TRUE(input->GetRegion(r)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    }
    EXPECT_NEAR(input->GetRegionStart(1), 0.5, 0.01);
    EXPECT_NEAR(input->GetRegionStart(2), 1.2, 0.01);

    bool realTime = false;
    // The variable is overwritten at each step, so only the last step's text decides the result;
    // earlier steps may have other texts.
    for (const Event& e : h.progress().events())
        if (e.kind == Event::Step)
            realTime = e.text.rfind("Time: ", 0) == 0 && e.text.find(" sec, RealTime: ") != std::string::npos &&
                       e.text.back() == '%';
    EXPECT_TRUE(realTime);
    ASSERT_NE(ws_->MatchEnvelope, nullptr);
    EXPECT_GT(ws_->MatchEnvelope->GetPointCount(), 300);

    // A second run replaces the earlier input and output generics.
    UseEngine({});
    ASSERT_EQ(manager.AnalysisMatchMorph(ws_, &ws_->SmsFile), kWorkspaceOk);
    // The count is 3, not 5: the reference stays and one input and one output generic take the
    // place of the earlier pair.
    EXPECT_EQ(ws_->SmsFile->GetGenericCount(), 3);
    // No segment: the analysed regions keep no phoneme codes.
    CSmsTrack* again = ws_->SmsFile->GetTrack(1, 0);
    for (int r = 0; r < again->GetRegionCount(); ++r)
        EXPECT_FALSE(again->GetRegion(r)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
}

TEST(AnalysisSampleRange, FromTheFirstToTheLastSampleButOne)
{
    // Both start at -1, a value no valid range contains, so a bound that was never written would
    // fail the checks.
    int begin = -1, end = -1;
    CWorkspaceManager::AnalysisSampleRange(0.0, 1.0, 1000, &begin, &end);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 999);
    // Limits outside the sound are brought back into it: the start is held at 998 and the end
    // becomes 999, the last index of 1000 samples. The start thus stays below the end.
    CWorkspaceManager::AnalysisSampleRange(2.0, -1.0, 1000, &begin, &end);
    EXPECT_EQ(begin, 998);
    EXPECT_EQ(end, 999);
}

// With a single sample there is no room for a start before the last sample. Unlike a dictionary
// that cannot be used, this is reported through the return code, and no generic is added to the
// file.
TEST_F(AnalysisMatchMorphTest, ASoundOfFewerThanTwoSamplesIsRefused)
{
    // A complete dictionary and an engine are supplied so that the short sound is the only reason
    // left to refuse.
    GiveDictionary(true, true);
    UseEngine({});
    ws_->InputSound = std::make_unique<CSound>(nullptr);
    const short one = 5;
    ws_->InputSound->AppendSamples(&one, 1);
    EXPECT_EQ(manager.AnalysisMatchMorph(ws_, &ws_->SmsFile), kWorkspaceBadArgument);
    EXPECT_EQ(ws_->SmsFile->GetGenericCount(), 1);
}

} // namespace
