// The analyse and synthesise operations of the workspace manager on real recordings (a sox
// vibrato tone and espeak-ng speech at 44.1 kHz), with recording views that keep what they were
// handed, and the hand-out to the views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "WorkspaceFixture.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

using SynthesisParam::Id;

// Builds recording views; output kinds get their data prepared first, as the view factory does.
struct PreparingBuilder : RecordingBuilder {
    // For the output kinds the data call runs before the base builder, so a view is created only
    // once the workspace has had its chance to analyse or synthesise. The other kinds go straight
    // to the base builder.
    int BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view) override
    {
        if ((kind >= 20 && kind <= 29) || kind == 79) {
            // These only receive what the call hands back; the base builder takes no tracks, so
            // the views under test get theirs from the manager.
            CSmsTrack* tracks[4] = {};
            const int result = manager.PrepareOutputViewData(manager.GetWorkspace(index), kind, &tracks[0], &tracks[1],
                                                             &tracks[2], &tracks[3]);
            // A failed preparation stops kinds 22 to 29 with the manager's code and no view, while
            // 20, 21 and 79 are built all the same. So a non-zero result for kind 24 is returned
            // here, and the same result for kind 20 falls through to the builder.
            if (result != 0 && kind != 20 && kind != 21 && kind != 79)
                return result;
        }
        return RecordingBuilder::BuildView(manager, index, kind, view);
    }
};

// The recordings are made once and shared through static members, while each test opens its own
// workspaces. Open also makes the workspace current, and that matters: Show and Analyze send their
// commands to manager.CurrentIndex, not to a workspace passed by the test.
class Operations : public WorkspaceFixture {
protected:
    // Without either program this returns early with dir_ null and ready_ false, so the file name
    // helpers must not be called then. SetUp checks the programs again before a test can reach
    // them.
    static void SetUpTestSuite()
    {
        if (!testsupport::havePeer("sox") || !testsupport::havePeer("espeak-ng"))
            return;
        dir_ = new testsupport::TempDir;
        // The order counts: the stereo file is built from the tone, which must exist by then, and
        // the chain stops at the first failure and leaves ready_ false. Both stereo channels carry
        // the same tone.
        ready_ = testsupport::MakeVibratoTone(Tone()) && testsupport::MakeSpeech(*dir_, Speech()) &&
                 testsupport::MakeStereo(Tone(), Tone(), Stereo());
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also holds when the set-up returned early.
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Tone() { return dir_->file("vibrato.wav"); }
    static std::string Speech() { return dir_->file("speech.wav"); }
    static std::string Stereo() { return dir_->file("stereo.wav"); }

    void SetUp() override
    {
        // The program checks stand before the ready_ assertion, because ready_ is false both when
        // a program is absent and when making a recording failed; only the second should count as
        // a broken set-up.
        REQUIRE_PEER("sox");
        REQUIRE_PEER("espeak-ng");
        ASSERT_TRUE(ready_);
        manager.SetViewBuilder(&builder);
        h.progress().clear();
    }

    // A current workspace of the type with the sound loaded as its input.
    CWorkspace& Open(signed char type, const std::string& sound = {})
    {
        // The returned reference points at a workspace the manager holds, so a test must not use
        // it after CloseWorkspace.
        const int index = Create(type);
        Activate(index);
        CWorkspace& ws = *manager.GetWorkspace(index);
        // An empty name leaves the workspace without input, which several tests need. EXPECT is
        // used because the ASSERT macros cannot stand in a function that returns a value; after a
        // failed load the test therefore goes on.
        if (!sound.empty())
            EXPECT_EQ(manager.LoadInputSound(&ws, sound), kWorkspaceOk);
        return ws;
    }
    // The view is opened by command and then looked up by its kind. The downcast holds only
    // because the fixture's builder makes recording views, so a test that installs another builder
    // cannot use this helper.
    CRecordingWnd* Show(int kind)
    {
        ViewRequest request{static_cast<signed char>(kind), 1};
        EXPECT_EQ(manager.WorkspaceCommand(manager.CurrentIndex, kShowView, &request, kShowNormal), kWorkspaceOk);
        return static_cast<CRecordingWnd*>(manager.GetView(static_cast<signed char>(kind)));
    }
    // As the Analyze command: a new empty SMS file, then the operation.
    int Analyze(CWorkspace& ws)
    {
        auto* file = new CSmsFile;
        manager.WorkspaceCommand(manager.CurrentIndex, kSetSmsFile, &file, 0);
        // The operation gets the address of the workspace's own file pointer, so the new tracks
        // land where the tests read them, in ws.SmsFile.
        return manager.AnalyzeWorkspace(&ws, &ws.SmsFile);
    }
    // Counts only the events since the last clear of the recorder. A test that asks about one
    // operation has to clear it first, or the analyses run while opening views are counted too.
    int ProgressBegins(const std::string& title)
    {
        int n = 0;
        // The comparison adds 1 for a matching start and 0 otherwise; the other events of the same
        // operation do not count.
        for (const auto& e : h.progress().events())
            n += e.kind == platform::RecordingProgressSink::Event::Begin && e.title == title;
        return n;
    }

    PreparingBuilder builder;
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(Operations, AnalyzeHandsTheNewTrackToEveryTrackView)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Speech());
    std::vector<CRecordingWnd*> views;
    for (int kind : {0, 1, 22, 23, 24, 28, 78})
        views.push_back(Show(kind));
    // The views are open before the analysis, so this checks the hand-out and not the building.
    // Opening an output view may already have given it a track, which is why the last track
    // received is compared below and not the first.
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);

    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(0, 0));
    EXPECT_EQ(ws.LinkedTrack, ws.OutputTrack);
    CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_GT(track->GetTotalFrameCount(), 100);
    // Without a second track the second-track views (23, 24, 78) show the first.
    for (CRecordingWnd* view : views) {
        ASSERT_FALSE(view->tracks.empty());
        EXPECT_EQ(view->tracks.back(), track);
    }
    // Nothing here asked for pulse synthesis, so the analysis must leave out the pulse step.
    EXPECT_EQ(ProgressBegins("Computing MFPA and pulses..."), 0);

    // Analyze again: a new file, again generic 0.
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(0, 0));
    // Index 2 is the view of kind 22. The second run works on a new file, so the view must have
    // been handed the new track and not be left with the pointer from the first one.
    EXPECT_EQ(views[2]->tracks.back(), ws.SmsFile->GetTrack(0, 0));
}

// The pulse step hangs on the stored value being non-zero, not positive: 1 and -1 both run it
// once, 0 does not, and neither does a workspace that was given no parameter set.
TEST_F(Operations, AnyNonZeroPulseSynthesisRunsMfpa)
{
    struct Case {
        bool withSet;
        float pulse;
        // The expected number of starts of the pulse step's progress display, 0 or 1.
        int shown;
    };
    for (const Case c : {Case{false, 0.0f, 0}, Case{true, 0.0f, 0}, Case{true, 1.0f, 1}, Case{true, -1.0f, 1}}) {
        CWorkspace& ws = Open(kSoundAnalysisWorkspace, Tone());
        if (c.withSet) {
            ws.SynthesisParams = std::make_unique<CSynthesisParams>();
            // Stored directly: a damaged parameter file may hold values the setter would clamp.
            ws.SynthesisParams->PulseSynthesis = static_cast<int>(c.pulse);
        }
        // Cleared in each round, so that the count below covers this analysis alone.
        h.progress().clear();
        ASSERT_EQ(Analyze(ws), kWorkspaceOk);
        EXPECT_EQ(ProgressBegins("Computing MFPA and pulses..."), c.shown) << c.withSet << " " << c.pulse;
        manager.CloseWorkspace(manager.CurrentIndex);
    }
}

TEST_F(Operations, AnalyzeWithoutInputOrTrackChangesNothing)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace);
    // Kind 2 is not one of the kinds the builder prepares data for, so opening it does not start
    // an analysis that would spoil the checks for null below.
    CRecordingWnd* view = Show(2);
    EXPECT_EQ(manager.AnalyzeWorkspace(&ws, &ws.SmsFile), kWorkspaceBadArgument);
    EXPECT_EQ(ws.SmsFile, nullptr);
    // Still null, so the refusal comes before a parameter set is created for the workspace.
    EXPECT_EQ(ws.AnalysisParams, nullptr);
    EXPECT_EQ(manager.AnalyzeWorkspace(nullptr, &ws.SmsFile), kWorkspaceBadArgument);

    // A damaged sound (rate 0) gives the analyser nothing to append: no track, 7, views untouched.
    ws.InputSound = std::make_unique<CSound>(nullptr);
    // The sound does hold 4000 samples, so the failure comes from the rate and not from an empty
    // input.
    ws.InputSound->SetSampleRate(0);
    const std::vector<short> samples(4000, 100);
    ws.InputSound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    // A reference that a successful analysis would overwrite with generic 0, track 0; finding it
    // intact afterwards shows that the failed run did not touch it.
    ws.OutputTrack = TrackReference::Of(3, 1);
    EXPECT_EQ(manager.AnalyzeWorkspace(&ws, &ws.SmsFile), kWorkspaceAnalysisFailed);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(3, 1));
    EXPECT_TRUE(view->tracks.empty());
}

TEST_F(Operations, StereoInputGivesRightTrackAndTwoChannelOutput)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Stereo());
    // The split has to come before the analysis, which then makes a second generic for the right
    // channel: left is generic 0, right is generic 1, each with track 0.
    ASSERT_EQ(manager.SplitStereoInput(&ws), kWorkspaceOk);
    CRecordingWnd* right = Show(78);
    CRecordingWnd* second = Show(23);
    CRecordingWnd* first = Show(22);
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(0, 0));
    EXPECT_EQ(ws.RightTrack, TrackReference::Of(1, 0));
    EXPECT_EQ(ws.LinkedRightTrack, ws.RightTrack);
    CSmsTrack* rightTrack = ws.SmsFile->GetTrack(1, 0);
    ASSERT_NE(rightTrack, nullptr);
    EXPECT_EQ(right->tracks.back(), rightTrack);
    // With a right track present the second-track views get that one, in place of the fallback to
    // the first track that a mono input gives.
    EXPECT_EQ(second->tracks.back(), rightTrack);
    EXPECT_EQ(first->tracks.back(), ws.SmsFile->GetTrack(0, 0));

    // Greyed by hand first, so that the check after the synthesis sees the item being enabled and
    // not just its starting state.
    ws.Menu.enable(6050, false);
    CRecordingWnd* output = Show(20);
    h.progress().clear();
    // Only the left track is passed and the second argument is null, so the right channel has to
    // come from the right track the workspace itself remembers.
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, ws.SmsFile->GetTrack(0, 0), nullptr, 0), kWorkspaceOk);
    ASSERT_NE(ws.OutputSound, nullptr);
    ASSERT_NE(ws.OutputRightChannel, nullptr);
    // At 44.1 kHz this means more than one second of sound.
    EXPECT_GT(ws.OutputRightChannel->GetSampleCount(), 44100);
    EXPECT_EQ(ws.Menu.state(6050) & platform::MenuModel::kGreyed, 0u);
    ASSERT_FALSE(output->sounds.empty());
    EXPECT_EQ(output->sounds.back(), std::make_pair(ws.OutputSound.get(), ws.OutputRightChannel.get()));
}

// The output sound is saved and read back by libsndfile with its samples.
TEST_F(Operations, SoundAnalysisSynthesisWritesTheOutputSound)
{
    REQUIRE_PEER("sndfile-convert");
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Tone());
    CRecordingWnd* outputView = Show(20);
    CRecordingWnd* fft = Show(21);
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    // The views of the output were handed a synthesis made on the way.
    ASSERT_NE(ws.OutputSound, nullptr);
    EXPECT_EQ(outputView->sounds.back().first, ws.OutputSound.get());
    EXPECT_EQ(fft->sounds.back().first, ws.OutputSound.get());
    EXPECT_EQ(fft->tracks.back(), ws.SmsFile->GetTrack(0, 0));

    CSound& out = *ws.OutputSound;
    std::vector<short> samples(static_cast<size_t>(out.GetSampleCount()));
    // The whole output is read from sample 0; a result of 0 means success here and in the file
    // calls below.
    ASSERT_EQ(out.GetSoundData(samples.data(), out.GetSampleCount(), 0), 0);
    testsupport::TempDir dir;
    const std::string path = dir.file("out.wav");
    {
        CSound file(path.c_str());
        // Rate and channel count are set before the file is opened for writing.
        file.SetSampleRate(out.GetSampleRate());
        file.SetChannels(1);
        ASSERT_EQ(file.OpenForWriting(), 0);
        ASSERT_EQ(file.AppendSamples(samples.data(), static_cast<int>(samples.size())), 0);
        ASSERT_EQ(file.CloseFile(), 0);
    }
    const std::string raw = dir.file("out.raw");
    ASSERT_EQ(testsupport::runPeer({"sndfile-convert", "-pcm16", path, raw}).exitCode, 0);
    const std::string bytes = testsupport::readFileBytes(raw);
    // Two bytes for each 16-bit sample and nothing else: the raw file has no header, so its bytes
    // can be copied straight into shorts and compared one for one.
    ASSERT_EQ(bytes.size(), samples.size() * 2);
    std::vector<short> back(samples.size());
    std::memcpy(back.data(), bytes.data(), bytes.size());
    EXPECT_EQ(back, samples);
    // A re-synthesis of the tone carries its level.
    double energy = 0.0;
    for (short s : samples)
        energy += static_cast<double>(s) * s;
    // The bound is on the mean square: 1e5 is an RMS level of about 316 where full scale is 32767,
    // enough to rule out silence or near silence.
    EXPECT_GT(energy / static_cast<double>(samples.size()), 1e5);
}

// An output that reaches full scale says so once the synthesis is over, with the count of samples
// held there; one that stays below it says nothing.
TEST_F(Operations, ASynthesisThatClipsSaysSo)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Tone());
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    const auto clipMessages = [&] {
        int n = 0;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix and ignores messages that merely contain the words.
        for (const std::string& text : h.messages().texts())
            n += text.rfind("The output sound clipped: ", 0) == 0;
        return n;
    };
    // Earlier messages stay in the list, so the checks compare against this count and not against
    // zero.
    const int before = clipMessages();
    // Besides showing that an ordinary level stays quiet, this run leaves the workspace with the
    // parameter set that is changed next.
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, ws.SmsFile->GetTrack(0, 0), nullptr, 0), kWorkspaceOk);
    EXPECT_EQ(clipMessages(), before);
    ws.SynthesisParams->SetParameter(SynthesisParam::AttSineAmpChange, 30.0f, CEnvelope::kWholeEnvelope);
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, ws.SmsFile->GetTrack(0, 0), nullptr, 0), kWorkspaceOk);
    // Exactly one more: clipping is reported once for the synthesis, however many samples were
    // held.
    EXPECT_EQ(clipMessages(), before + 1);
    const std::string last = h.messages().texts().back();
    EXPECT_NE(last.find("samples were held at full scale."), std::string::npos) << last;
}

// The parameters each workspace type forces, read back from the set.
TEST_F(Operations, SynthesisForcesTheParametersOfItsType)
{
    // One row for each workspace type. The value -1 means that the type does not force the
    // parameter, so its check is skipped; fromTrack tells whether rate, hop and window are taken
    // from the track or stay at the defaults.
    struct Case {
        signed char type;
        float output;
        float impulse;   // -1: left as it was (2)
        float hybridize; // -1: left as it was
        bool fromTrack;
    };
    for (const Case c : {Case{kSoundAnalysisWorkspace, 1, 0, -1, true}, Case{kSmsFileWorkspace, 5, -1, 0, true},
                         Case{kMorphWorkspace, 5, -1, 1, false}, Case{kVoiceSynthesisWorkspace, 1, 0, -1, true}}) {
        CWorkspace& ws = Open(c.type, Tone());
        ASSERT_EQ(Analyze(ws), kWorkspaceOk);
        ws.InputTrack = TrackReference::Of(0, 0);
        CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
        // The same track serves as both inputs because the morph type refuses to run without a
        // second one.
        ASSERT_EQ(manager.SynthesizeWorkspace(&ws, track, track, 0), kWorkspaceOk) << int(c.type);
        CSynthesisParams& p = *ws.SynthesisParams;
        EXPECT_EQ(p.TimeMode, 2);
        std::string name = "x";
        EXPECT_EQ(p.GetString(SynthesisParam::OutputSoundFile, &name), 2);
        EXPECT_EQ(p.GetValue(SynthesisParam::SynthesisOutput, 0.0), c.output) << int(c.type);
        if (c.impulse >= 0)
            EXPECT_EQ(p.GetValue(SynthesisParam::ImpulseResponse, 0.0), c.impulse);
        if (c.hybridize >= 0)
            EXPECT_EQ(p.GetValue(SynthesisParam::Hybridize, 0.0), c.hybridize);
        const CSynthesisParams defaults;
        // Twice the Nyquist frequency: a track that reaches 22050 Hz gives 44100. The morph row
        // keeps the default rate, as it does the default hop and window.
        const double rate = c.fromTrack ? 2.0 * track->GetNyquistFrequency() : defaults.SamplingRate;
        EXPECT_EQ(p.SamplingRate, rate);
        // The hop is one frame period in samples, rounded to the nearest whole number: at 44100 Hz
        // a period of 0.01 s gives 441 + 0.5, cut to 441.
        EXPECT_EQ(p.FrameSize,
                  c.fromTrack ? static_cast<int>(rate * track->GetFramePeriod() + 0.5) : defaults.FrameSize);
        EXPECT_EQ(p.WindowSize, c.fromTrack ? track->GetResidualModel() : defaults.WindowSize);
        EXPECT_NE(ws.OutputSound, nullptr);
        manager.CloseWorkspace(manager.CurrentIndex);
    }

    // A set the user loaded keeps its rate, hop and window.
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Tone());
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    // This set is put in place before the synthesis, unlike the rows above where the synthesis had
    // to create one. That difference decides whether the hop is taken from the track, so 128 must
    // survive.
    ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    ws.SynthesisParams->SetParameter(SynthesisParam::FrameSize, 128.0f, CEnvelope::kWholeEnvelope);
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, ws.SmsFile->GetTrack(0, 0), nullptr, 0), kWorkspaceOk);
    EXPECT_EQ(ws.SynthesisParams->FrameSize, 128);
}

TEST_F(Operations, SmsFileSynthesisReplacesItsOutputGeneric)
{
    CWorkspace& ws = Open(kSmsFileWorkspace, Tone());
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    ws.InputTrack = TrackReference::Of(0, 0);
    // The analysis left OutputTrack at generic 0, which is now the input. The synthesis replaces
    // the generic its output reference names, so the reference is cleared to keep the input out of
    // that.
    ws.OutputTrack = TrackReference{};
    std::vector<CRecordingWnd*> outputs;
    for (int kind = 20; kind <= 27; ++kind)
        outputs.push_back(Show(kind));
    CSmsTrack* input = ws.SmsFile->GetTrack(0, 0);

    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, input, nullptr, 0), kWorkspaceOk);
    // The input's generic and the new output's.
    EXPECT_EQ(ws.SmsFile->GetGenericCount(), 2);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(1, 0));
    CSmsTrack* output = ws.SmsFile->GetTrack(1, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_GT(output->GetTotalFrameCount(), 0);
    for (CRecordingWnd* view : outputs)
        EXPECT_EQ(view->tracks.back(), output);
    EXPECT_EQ(outputs[0]->sounds.back().first, ws.OutputSound.get());

    // A second run keeps the generic count: the earlier output goes first.
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, input, nullptr, 0), kWorkspaceOk);
    EXPECT_EQ(ws.SmsFile->GetGenericCount(), 2);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(1, 0));
    // The same pointer as before both runs: replacing the output generic must not move or rebuild
    // the input track.
    EXPECT_EQ(ws.SmsFile->GetTrack(0, 0), input);

    // Sound only: no output track, the views keep none but get the new sound.
    ASSERT_EQ(manager.SynthesizeWorkspace(&ws, input, nullptr, 1), kWorkspaceOk);
    EXPECT_EQ(ws.SmsFile->GetGenericCount(), 1);
    EXPECT_FALSE(ws.OutputTrack.IsValid());
    // Output 1 is the sound alone; the full run of this workspace type uses 5, which also yields a
    // track.
    EXPECT_EQ(ws.SynthesisParams->GetValue(SynthesisParam::SynthesisOutput, 0.0), 1.0);
    ASSERT_NE(ws.OutputSound, nullptr);
    // The old output generic is gone, so the views must be handed null; otherwise they would go on
    // holding a pointer to a deleted track.
    for (CRecordingWnd* view : outputs)
        EXPECT_EQ(view->tracks.back(), nullptr);
    EXPECT_EQ(outputs[1]->sounds.back().first, ws.OutputSound.get());
}

TEST_F(Operations, OtherWorkspaceTypesSynthesiseNothing)
{
    auto track = std::make_unique<CSmsTrack>();
    for (signed char type : {kAnalysisMatchMorphWorkspace, kSingerDatabaseWorkspace, kSingerTemplateWorkspace,
                             kTimeScaleWorkspace, kKaraokeWorkspace}) {
        CWorkspace& ws = Open(type);
        // These types answer with success although nothing is made, so a caller cannot tell from
        // the code whether there is a sound.
        EXPECT_EQ(manager.SynthesizeWorkspace(&ws, track.get(), nullptr, 0), kWorkspaceOk);
        EXPECT_EQ(ws.SynthesisParams, nullptr);
        EXPECT_EQ(ws.OutputSound, nullptr);
        manager.CloseWorkspace(manager.CurrentIndex);
    }
    CWorkspace& morph = Open(kMorphWorkspace);
    // A morph needs both tracks, and either one being null is refused before a parameter set is
    // created.
    EXPECT_EQ(manager.SynthesizeWorkspace(&morph, track.get(), nullptr, 0), kWorkspaceBadArgument);
    EXPECT_EQ(morph.SynthesisParams, nullptr);
    EXPECT_EQ(manager.SynthesizeWorkspace(&morph, nullptr, track.get(), 0), kWorkspaceBadArgument);
}

// Pulse synthesis gives a sound-analysis workspace the pulse train; a voice-synthesis workspace
// synthesises plainly whatever the set says.
TEST_F(Operations, PulseSynthesisOnlyInSoundAnalysisAndSmsFileWorkspaces)
{
    for (signed char type : {kSoundAnalysisWorkspace, kVoiceSynthesisWorkspace}) {
        CWorkspace& ws = Open(type, Tone());
        ASSERT_EQ(Analyze(ws), kWorkspaceOk);
        CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
        // Set after the analysis, so the analysis itself ran without pulse synthesis and both
        // types start from the same kind of track.
        ws.SynthesisParams = std::make_unique<CSynthesisParams>();
        ws.SynthesisParams->SetParameter(SynthesisParam::PulseSynthesis, 1.0f, CEnvelope::kWholeEnvelope);
        ASSERT_EQ(manager.SynthesizeWorkspace(&ws, track, nullptr, 0), kWorkspaceOk);
        ASSERT_NE(ws.OutputSound, nullptr);

        // The same set, run directly through the engine.
        CSynthesisParams copy;
        // Copied after the workspace's run, so that the copy also holds the values the manager
        // forced. A copy taken earlier could make the direct run differ for that reason alone.
        ws.SynthesisParams->CopyTo(&copy);
        std::unique_ptr<CSound> expected;
        {
            // The inner scope ends the engine's life before its sound is read.
            CSmsSynthesizer synthesizer(&copy, nullptr, &expected, nullptr, nullptr, nullptr);
            if (type == kSoundAnalysisWorkspace)
                synthesizer.SynthesizeTrackWithPulses(track, 0);
            else
                synthesizer.SynthesizeTrack(track, nullptr);
        }
        ASSERT_NE(expected, nullptr);
        // Must stop the test on a mismatch: both buffers below take their size from the expected
        // sound.
        ASSERT_EQ(expected->GetSampleCount(), ws.OutputSound->GetSampleCount()) << int(type);
        std::vector<short> a(static_cast<size_t>(expected->GetSampleCount())), b(a.size());
        expected->GetSoundData(a.data(), static_cast<int>(a.size()), 0);
        ws.OutputSound->GetSoundData(b.data(), static_cast<int>(b.size()), 0);
        EXPECT_EQ(a, b) << int(type);
        manager.CloseWorkspace(manager.CurrentIndex);
    }
}

TEST_F(Operations, MatchedMorphRestoresTheSynchronisationEnvelope)
{
    CWorkspace& ws = Open(kMorphWorkspace, Tone());
    ASSERT_EQ(Analyze(ws), kWorkspaceOk);
    ws.InputTrack = TrackReference::Of(0, 0);
    CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
    EXPECT_EQ(manager.SynthesizeMatchedMorph(&ws, track, nullptr), kWorkspaceBadArgument);
    ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    // The last argument is a position, so this writes a point at 0.5 in place of one value for the
    // whole envelope. An envelope merely reset to a flat line would then fail the comparison.
    ws.SynthesisParams->SetParameter(SynthesisParam::HybSynchronizeTime, 0.25f, 0.5);
    CEnvelope* sync = nullptr;
    ws.SynthesisParams->GetEnvelope(SynthesisParam::HybSynchronizeTime, &sync);
    // The points are copied because the pointer leads to the set's own envelope, which the matched
    // morph changes for the length of its run.
    const std::vector<CEnvelope::Point> before(sync->GetPoints(), sync->GetPoints() + sync->GetPointCount());

    ASSERT_EQ(manager.SynthesizeMatchedMorph(&ws, track, track), kWorkspaceOk);
    ASSERT_NE(ws.MatchEnvelope, nullptr);
    EXPECT_GT(ws.MatchEnvelope->GetPointCount(), 10);
    EXPECT_NE(ws.OutputSound, nullptr);
    // Fetched again, since the earlier pointer need not be valid if the envelope was exchanged
    // during the run.
    ws.SynthesisParams->GetEnvelope(SynthesisParam::HybSynchronizeTime, &sync);
    ASSERT_EQ(sync->GetPointCount(), static_cast<int>(before.size()));
    for (int i = 0; i < sync->GetPointCount(); ++i) {
        EXPECT_EQ(sync->GetPoints()[i].x, before[i].x);
        EXPECT_EQ(sync->GetPoints()[i].y, before[i].y);
    }

    CWorkspace& other = Open(kSmsFileWorkspace);
    // The tracks are good here; it is the workspace type that is refused, with a different code
    // from the one for a missing track.
    EXPECT_EQ(manager.SynthesizeMatchedMorph(&other, track, track), kWorkspaceBadCode);
}

// Opening OutputSound in a fresh workspace analyses and synthesises before the view is built;
// OutputFFT afterwards finds the sound and does not synthesise again.
TEST_F(Operations, OutputViewsGetTheirDataOnDemand)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace, Tone());
    CRecordingWnd* output = Show(20);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(ws.SmsFile, nullptr);
    EXPECT_EQ(ws.OutputTrack, TrackReference::Of(0, 0));
    ASSERT_NE(ws.OutputSound, nullptr);
    EXPECT_EQ(ProgressBegins("Analyzing..."), 1);
    // Kept to compare identity: the same address afterwards means that the second view reused the
    // sound.
    CSound* sound = ws.OutputSound.get();
    // Without this the analysis made for the first view would still be counted below.
    h.progress().clear();
    ASSERT_NE(Show(21), nullptr);
    EXPECT_EQ(ws.OutputSound.get(), sound);
    EXPECT_EQ(ProgressBegins("Analyzing..."), 0);
    EXPECT_EQ(ProgressBegins("Synthesizing..."), 0);
}

TEST_F(Operations, EpRViewTitlesNameTheCurrentPhoneme)
{
    Open(kSoundAnalysisWorkspace);
    // In the order of the view kinds 53 to 60, so entry i belongs to kind 53 + i.
    const char* expected[] = {"Resonance Frequency",    "Resonance Amplitude", "Excitation Gain", "Excitatino Slope",
                              "Excitation Slope Depth", "Excitation PM",       "Hoarseness",      "Breathiness"};
    std::vector<CRecordingWnd*> views;
    for (int kind = 53; kind <= 60; ++kind)
        views.push_back(Show(kind));
    auto track = std::make_unique<CSmsTrack>();
    EXPECT_EQ(manager.AttachTrackToViews(track.get(), nullptr), track.get());
    for (int i = 0; i < 8; ++i) {
        // No phoneme has been chosen in this workspace, so the quotes in the caption are empty.
        EXPECT_EQ(views[i]->m_CaptionText, std::string(expected[i]) + " - PhU \"\"");
        EXPECT_EQ(views[i]->tracks.back(), track.get());
    }
}

TEST_F(Operations, SmsFileWorkspaceEpRViewsKeepTheirTrackOnAttach)
{
    CWorkspace& ws = Open(kSmsFileWorkspace);
    CRecordingWnd* epr = Show(55);
    auto track = std::make_unique<CSmsTrack>();
    manager.AttachTrackToViews(track.get(), nullptr);
    // In a sound-analysis workspace the same call does reach these views; here they belong to the
    // input track and an attached output must pass them by.
    EXPECT_TRUE(epr->tracks.empty());
    // Re-attached data gives them the input track.
    ws.SmsFile = std::make_unique<CSmsFile>();
    // In an empty file this makes generic 0 with track 0, the place InputTrack is pointed at next.
    ws.SmsFile->AddNewGeneric(-1)->AddNewTrack(-1);
    ws.InputTrack = TrackReference::Of(0, 0);
    manager.ReattachViewData();
    ASSERT_FALSE(epr->tracks.empty());
    EXPECT_EQ(epr->tracks.back(), ws.SmsFile->GetTrack(0, 0));
}

TEST_F(Operations, SelectingAResonanceClearsTheExcitationResonance)
{
    CWorkspace& ws = Open(kSoundAnalysisWorkspace);
    manager.SelectExcitationResonance(0, false);
    EXPECT_EQ(ws.SelectedExcitationResonance, 0);
    // Any negative index is meant as no selection: -5 is stored as -1. Even so the call clears the
    // excitation resonance, so at most one of the two selections is set at a time.
    manager.SelectResonance(-5, true);
    EXPECT_EQ(ws.SelectedResonance, -1);
    EXPECT_EQ(ws.SelectedExcitationResonance, -1);
    manager.SelectResonance(3, false);
    EXPECT_EQ(ws.SelectedResonance, 3);
    manager.SelectExcitationResonance(2, true);
    EXPECT_EQ(ws.SelectedExcitationResonance, 2);
    EXPECT_EQ(ws.SelectedResonance, -1);
}

TEST_F(Operations, VoiceDatabaseCategoryFollowsTheFirstCheckedItem)
{
    CWorkspace& ws = Open(kSingerDatabaseWorkspace);
    // The menu has no category items yet; the second check, after they are added, covers items
    // that exist but are unchecked. Both give -1.
    EXPECT_EQ(manager.GetVoiceDBCategory(), -1);
    for (int id = 4000; id <= 4006; ++id)
        ws.Menu.append(platform::MenuItem::command(id, "category"));
    EXPECT_EQ(manager.GetVoiceDBCategory(), -1);
    // Pairs of item and category. The category is not the item's offset from 4000: 4002 gives 4
    // and 4005 gives 3.
    const std::pair<int, int> order[] = {{4006, 2}, {4005, 3}, {4004, 6}, {4003, 5}, {4002, 4}, {4001, 1}, {4000, 0}};
    // Checking the items from the last read to the first, each new one wins.
    for (const auto& [item, category] : order) {
        // Earlier items stay checked, so each step also tests the precedence: with 4006 and 4005
        // both checked the answer is 3, from 4005, and at the end, with all seven checked, 4000
        // decides and gives 0.
        ws.Menu.check(item, true);
        EXPECT_EQ(manager.GetVoiceDBCategory(), category) << item;
    }
}

} // namespace
