// The File, Analysis and Synthesis commands driven through the real application object and its
// menus: a recorded voice is opened, analysed, synthesised, and its output sound and output SMS
// file are saved and read back; bad files leave no workspace behind.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

const char* const kCloseQuestion = "Do you want to close the current workspace and open a new workspace?";

std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> samples(static_cast<std::size_t>(sound.GetSampleCount()));
    if (!samples.empty()) {
        EXPECT_EQ(sound.GetSoundData(samples.data(), static_cast<int>(samples.size()), 0), 0);
    }
    return samples;
}

// The samples of a sound file as sox reads them (16-bit, host order).
std::vector<short> SoxSamples(const std::string& path)
{
    const testsupport::PeerResult result =
        testsupport::runPeer({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    EXPECT_EQ(result.exitCode, 0);
    std::vector<short> samples(result.out.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), result.out.data(), samples.size() * 2);
    return samples;
}

int FrameCount(const CSmsTrack* track)
{
    int frames = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        frames += track->GetRegion(r)->GetFrameCount();
    return frames;
}

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    int Count() { return app.GetWorkspaceManager().WorkspaceCount; }
    void Open(const std::string& path)
    {
        if (Count() > 0)
            h.messages().expect(kCloseQuestion, kAnswerYes);
        h.prompts().expect("Open file", path);
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    }

    void Chord(char key)
    {
        ui::keyDown(Frame(), key, kModControl);
        ui::keyUp(Frame(), key, kModControl);
    }

    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(FileCommands, AVoiceIsOpenedAnalysedSynthesisedSavedAndReopened)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));

    Open(voice);
    ASSERT_EQ(Count(), 1);
    ASSERT_EQ(Current()->WorkspaceType, kSoundAnalysisWorkspace);
    ASSERT_NE(Current()->InputSound, nullptr);
    EXPECT_EQ(Frame().menu(), &Current()->Menu);

    // Ctrl+A reaches Analyze through the accelerator table.
    Chord('A');
    ASSERT_NE(Current()->SmsFile, nullptr);
    ASSERT_TRUE(Current()->OutputTrack.IsValid());
    const CSmsTrack* analysed = Current()->FindTrack(Current()->OutputTrack);
    ASSERT_NE(analysed, nullptr);
    const int frames = FrameCount(analysed);
    EXPECT_GT(frames, 100);

    // Ctrl+S reaches Synthesize through the accelerator table.
    Chord('S');
    ASSERT_NE(Current()->OutputSound, nullptr);
    const std::vector<short> output = SamplesOf(*Current()->OutputSound);
    EXPECT_GT(output.size(), Current()->InputSound->GetSampleCount() / 2u);

    const std::string savedSound = dir.file("out.wav");
    h.prompts().expect("Save output sound file", savedSound);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSound));
    EXPECT_EQ(SoxSamples(savedSound), output);

    const std::string savedSms = dir.file("out.sms");
    h.prompts().expect("Save output SMS file", savedSms);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    ASSERT_TRUE(std::filesystem::exists(savedSms));

    h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
    Open(savedSms);
    ASSERT_EQ(Count(), 1);
    ASSERT_EQ(Current()->WorkspaceType, kSmsFileWorkspace);
    const CSmsTrack* reopened = Current()->FindTrack(Current()->InputTrack);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(FrameCount(reopened), frames);

    // Without its sound the SMS-file workspace keeps its data when Analyze cannot run.
    const CSmsFile* file = Current()->SmsFile.get();
    Chord('A');
    EXPECT_EQ(Current()->SmsFile.get(), file);
    EXPECT_NE(Current()->FindTrack(Current()->InputTrack), nullptr);

    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
}

TEST_F(FileCommands, ABadFileGivesTheLoadersMessageAndNoWorkspace)
{
    struct Case {
        const char* name;
        const char* bytes;
    };
    for (const Case& c : {Case{"empty.wav", ""}, Case{"garbage.wav", "RIFF\x10\0\0\0WAVEjunk"},
                          Case{"garbage.TDB", "SMS2 not really"}, Case{"empty.sms", ""}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        testsupport::writeFileBytes(path, c.bytes);
        h.messages().clear();
        Open(path);
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(h.messages().unscripted().size(), 1u);
        EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
        // Later commands find nothing to work on.
        app.onCommand(cmd::kAnalyze);
        app.onCommand(cmd::kSynthesize);
        app.onCommand(cmd::kSaveOutputSound);
    }
}

TEST_F(FileCommands, OutputSoundIsSavedInBlocksInTheFormatOfItsExtension)
{
    REQUIRE_PEER("sox");
    const std::string input = dir.file("in.wav");
    ASSERT_EQ(
        testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", input, "synth", "0.1", "sine", "440"})
            .exitCode,
        0);
    Open(input);
    ASSERT_EQ(Count(), 1);
    for (int count : {1000, 100}) {
        for (const char* extension : {".wav", ".snd"}) {
            SCOPED_TRACE(std::to_string(count) + extension);
            auto sound = std::make_unique<CSound>(nullptr);
            sound->SetSampleRate(22050);
            std::vector<short> samples(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                samples[i] = static_cast<short>((i * 97) % 20000 - 10000);
            sound->AppendSamples(samples.data(), count);
            Current()->OutputSound = std::move(sound);
            const std::string path = dir.file("out" + std::to_string(count) + extension);
            h.prompts().expect("Save output sound file", path);
            EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSound));
            EXPECT_EQ(SoxSamples(path), samples);
            EXPECT_EQ(testsupport::runPeer({"soxi", "-r", path}).out, "22050\n");
        }
    }
}

TEST_F(FileCommands, ParameterFilesRoundTripAndAnUnreadableFileKeepsTheSet)
{
    const std::string input = dir.file("in.snd");
    {
        CSound sound(input.c_str());
        sound.SetSampleRate(44100);
        sound.SetChannels(1);
        ASSERT_EQ(sound.OpenForWriting(), 0);
        std::vector<short> samples(4410, 100);
        sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
        sound.CloseFile();
    }
    Open(input);
    ASSERT_EQ(Count(), 1);

    // Saving without a set shows no dialog.
    h.prompts().clear();
    app.onCommand(cmd::kSaveAnalysisParameters);
    app.onCommand(cmd::kSaveSynthesisParameters);
    EXPECT_TRUE(h.prompts().entries().empty());

    Current()->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    Current()->AnalysisParams->SetParameter(21, 1.0f, 0.0f);
    const std::string first = dir.file("analysis.txt");
    h.prompts().expect("Save analysis parameters file", first);
    app.onCommand(cmd::kSaveAnalysisParameters);
    const std::string written = testsupport::readFileBytes(first);
    ASSERT_FALSE(written.empty());

    Current()->AnalysisParams.reset();
    h.prompts().expect("Open analysis parameters file", first);
    app.onCommand(cmd::kLoadAnalysisParameters);
    ASSERT_NE(Current()->AnalysisParams, nullptr);
    const std::string second = dir.file("analysis2.txt");
    h.prompts().expect("Save analysis parameters file", second);
    app.onCommand(cmd::kSaveAnalysisParameters);
    EXPECT_EQ(testsupport::readFileBytes(second), written);

    const CSmsAnalysisParams* kept = Current()->AnalysisParams.get();
    h.messages().clear();
    h.prompts().expect("Open analysis parameters file", dir.file("no-such-file.txt"));
    app.onCommand(cmd::kLoadAnalysisParameters);
    EXPECT_EQ(Current()->AnalysisParams.get(), kept);
    const std::vector<std::string> shown = h.messages().unscripted();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Error in score file"), shown.end());

    // A path too long to hand on is refused with a message, and nothing is written.
    h.messages().clear();
    const std::string longPath = dir.file(std::string(130, 'a') + "/" + std::string(130, 'b'));
    h.prompts().expect("Save analysis parameters file", longPath);
    app.onCommand(cmd::kSaveAnalysisParameters);
    EXPECT_FALSE(std::filesystem::exists(longPath));
    EXPECT_EQ(h.messages().unscripted().size(), 1u);
}
