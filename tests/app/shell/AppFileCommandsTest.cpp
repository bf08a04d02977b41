// The File, Analysis and Synthesis commands driven through the real application object and its
// menus: a recorded voice is opened, analysed, synthesised, and its output sound and output SMS
// file are saved and read back; bad files leave no workspace behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/PhonemeSampleFile.h"
#include "app/RecordingView.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/WavePaneCheck.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/WaveColumns.h"
#include "views/WaveWnd.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// Open and OpenMorph script a Yes to this question when a workspace is already open.
const char* const kCloseQuestion = "Do you want to close the current workspace and open a new workspace?";

// Reads the whole sound from sample 0 into a vector sized by GetSampleCount. An empty sound gives
// an empty vector without calling GetSoundData. The check is not fatal, so on a read error the
// vector is still returned, holding zeros where nothing was written.
std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> samples(static_cast<std::size_t>(sound.GetSampleCount()));
    if (!samples.empty()) {
        EXPECT_EQ(sound.GetSoundData(samples.data(), static_cast<int>(samples.size()), 0), 0);
    }
    return samples;
}

// 16-bit host-order samples of raw bytes.
std::vector<short> Samples16(const std::string& bytes)
{
    // The division drops an odd last byte: 5 bytes give 2 samples. The copy goes through memcpy
    // because a string's bytes need not be aligned for short, and it is skipped for empty input,
    // where there is nothing to copy.
    std::vector<short> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The samples of a sound file as sox reads them (16-bit, host order).
std::vector<short> SoxSamples(const std::string& path)
{
    // The final "-" sends the samples to standard output, which arrives in result.out. -L asks for
    // little-endian data, so this equals host order on a little-endian machine. No rate or channel
    // count is given, so those of the file are kept and nothing is resampled or mixed.
    const testsupport::PeerResult result =
        testsupport::runPeer({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    EXPECT_EQ(result.exitCode, 0);
    return Samples16(result.out);
}

// The samples of a sound file as libsndfile reads them (converted to raw 16-bit beside it).
std::vector<short> SndfileSamples(const std::string& path)
{
    // The converted copy takes the sound's own name plus ".raw", so it lands in the same temporary
    // directory and needs no clean-up of its own.
    const std::string raw = path + ".raw";
    EXPECT_EQ(testsupport::runPeer({"sndfile-convert", "-pcm16", path, raw}).exitCode, 0);
    return Samples16(testsupport::readFileBytes(raw));
}

// Adds up the frames of the track's regions: regions of 3, 3, 2 and 3 frames give 11. The track
// must not be null, so callers test the result of FindTrack or GetTrack first.
int FrameCount(const CSmsTrack* track)
{
    int frames = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        frames += track->GetRegion(r)->GetFrameCount();
    return frames;
}

// A sine tone of 16-bit mono 44.1 kHz made by sox.
bool MakeTone(const std::string& path, const char* seconds, const char* hz)
{
    // With -n sox takes no input file and the synth effect makes the samples: "0.1" seconds at
    // 44100 Hz are 4410 samples. The caller has to require sox beforehand and test the returned
    // flag.
    return testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", seconds, "sine", hz})
               .exitCode == 0;
}

// A one-track SMS file of a small track (Nyquist frequency 22050 Hz).
void SaveTrackFile(const std::string& path, std::unique_ptr<CSmsTrack> track)
{
    // The helper owns the track and destroys it on return, so a test that needs the track later
    // must read it back from the file. The fatal check below leaves this helper alone; the calling
    // test goes on.
    track->SetNyquistFrequency(22050.0f);
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(path.c_str(), track.get(), 0xFFFFFFFu, 0, nullptr), 0);
}

// A 44.1 kHz mono sound file of `count` samples of one value, in the format of its extension.
void WriteConstantSound(const std::string& path, int count, short value)
{
    // Uses the program's own CSound as the writer, so tests that need just some valid sound file
    // do not depend on sox. As in SaveTrackFile, a failed ASSERT ends the helper and not the test.
    CSound sound(path.c_str());
    sound.SetSampleRate(44100);
    sound.SetChannels(1);
    ASSERT_EQ(sound.OpenForWriting(), 0);
    std::vector<short> samples(static_cast<std::size_t>(count), value);
    sound.AppendSamples(samples.data(), count);
    sound.CloseFile();
}

// Counts the frames of the file's first track. A missing track gives -1, which cannot be mistaken
// for a track of zero frames.
int TotalFrames(const CSmsFile& file)
{
    const CSmsTrack* track = file.GetTrack(0, 0);
    return track ? FrameCount(track) : -1;
}

// Gives each test a fresh application, a scripted set of dialogs and a temporary directory.
// Answers have to be queued before the command that raises the dialogs, because the dialogs run
// inside that command. chooseMenuItem goes through the menu that the frame shows at the time,
// while app.onCommand hands the command straight to the application.
class FileCommands : public ::testing::Test {
protected:
    // A fatal failure here keeps googletest from running the test body, so the tests may use app
    // without checking that it started.
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    // Tests assert Count() before they go through this pointer, since there may be no workspace
    // after a failed open.
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    int Count() { return app.GetWorkspaceManager().WorkspaceCount; }
    void Open(const std::string& path)
    {
        // The question is scripted just when a workspace is open. A successful menu call says
        // nothing about the file itself, so callers check Count() afterwards to learn whether the
        // file was accepted.
        if (Count() > 0)
            h.messages().expect(kCloseQuestion, kAnswerYes);
        h.prompts().expect("Open file", path);
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    }

    // An SMS-file workspace of the file, without its sound.
    void OpenSms(const std::string& path)
    {
        // Queued ahead of Open because Open runs the command at once, and the question comes up
        // during that command.
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        Open(path);
    }
    // The morph workspace of two SMS files; parameters: the files offered for the morph parameters
    // (each answered Yes), then No.
    void OpenMorph(const std::string& input, const std::string& morph, const std::vector<std::string>& parameters)
    {
        // Scripts the whole dialog chain before the one command that runs it: the optional close
        // question, the input file and its sound, the morph file and its sound, then the parameter
        // files. The parameter question is scripted once for each file plus once more for the
        // final No: two files make Yes, path, Yes, path, No.
        if (Count() > 0)
            h.messages().expect(kCloseQuestion, kAnswerYes);
        h.prompts().expect("Open SMS file", input);
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        h.prompts().expect("Open morph SMS file", morph);
        h.messages().expect("Do you want to load the input hybrid sound file?", kAnswerNo);
        for (const std::string& file : parameters) {
            h.messages().expect("Do you want to load a morph parameters file?", kAnswerYes);
            h.prompts().expect("Open morph parameters file", file);
        }
        h.messages().expect("Do you want to load a morph parameters file?", kAnswerNo);
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kOpenMorph));
    }
    // The messages that no expect() call had announced. The tests compare this list as a whole, so
    // a second or differently worded message fails them too.
    std::vector<std::string> Shown() { return h.messages().unscripted(); }
    bool WasShown(const std::string& text)
    {
        const std::vector<std::string> shown = Shown();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }

    // Sends Ctrl plus the key to the frame as a press and a release, so the command is reached by
    // the keyboard route and not by onCommand. The command has run when this returns: the tests
    // look at its results without pumping first.
    void Chord(char key)
    {
        ui::keyDown(Frame(), key, kModControl);
        ui::keyUp(Frame(), key, kModControl);
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The scripted dialogs and the directory therefore exist before the application
    // starts and are still there while it shuts down.
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

// Takes one voice through a chain in which each stage feeds the next: open, draw, analyse,
// synthesise, play, save, reopen, close. Results that later steps go through are checked with
// ASSERT. What the application produces is compared with outside readers where possible: numpy for
// the drawing, sox and libsndfile for the saved sound.
TEST_F(FileCommands, AVoiceIsOpenedAnalysedSynthesisedSavedAndReopened)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));

    REQUIRE_NUMPY();
    // Set up before the workspace opens its windows, and local to this test because no other test
    // in the file reads back what was played.
    testsupport::NullDevices devices{NullSoundOut::Mode::Instant};
    Open(voice);
    ASSERT_EQ(Count(), 1);
    ASSERT_EQ(Current()->WorkspaceType, kSoundAnalysisWorkspace);
    ASSERT_NE(Current()->InputSound, nullptr);
    EXPECT_EQ(Frame().menu(), &Current()->Menu);

    // The InputSound window draws the file's samples, column by column as numpy reduces them.
    h.pump();
    // The cast gives null both when view 0 is absent and when it is a window of another type, so
    // the one check below covers both.
    auto* input = dynamic_cast<CWaveWnd*>(Current()->GetView(0));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->Surface()->isVisible());
    {
        const PlotPane& pane = input->m_Panes[0];
        const std::vector<short> samples = SoxSamples(voice);
        // Settles first that the application loaded the same samples as sox, so that a mismatch in
        // the picture below points to the drawing and not to the loading.
        ASSERT_EQ(samples, SamplesOf(*Current()->InputSound));
        // Built from the pane's current zoom, offset and size, so that samplesPerColumn is the
        // figure for this very window. The expected wave colour depends on it: DarkenFactor takes
        // the number of samples that share a column.
        const CWaveColumns geometry(static_cast<int>(samples.size()), pane.XZoom, pane.XOffset, pane.YZoom,
                                    pane.YOffset, pane.PlotRect.width(), pane.PlotRect.height());
        const Colour wave =
            CWaveColumns::Darken(input->DrawingColour(6), CWaveColumns::DarkenFactor(geometry.samplesPerColumn));
        testsupport::ExpectPaneMatches(input->Surface()->snapshot(), pane, testsupport::Reduce(samples, pane), wave);
    }

    // Ctrl+A reaches Analyze through the accelerator table.
    Chord('A');
    ASSERT_NE(Current()->SmsFile, nullptr);
    ASSERT_TRUE(Current()->OutputTrack.IsValid());
    const CSmsTrack* analysed = Current()->FindTrack(Current()->OutputTrack);
    ASSERT_NE(analysed, nullptr);
    // Kept for the end of the test, where the track read back from the saved SMS file must have
    // the same number of frames.
    const int frames = FrameCount(analysed);
    EXPECT_GT(frames, 100);

    // View > OutputSound opens its window; Ctrl+S reaches Synthesize through the accelerator table.
    EXPECT_TRUE(Frame().chooseMenuItem(230));
    // The output window is opened before there is an output sound. The later comparison of
    // GetSound with OutputSound thus proves that synthesis hands its new sound to a window that is
    // already open.
    h.pump();
    auto* outputView = dynamic_cast<CWaveWnd*>(Current()->GetView(20));
    ASSERT_NE(outputView, nullptr);
    EXPECT_NE(Current()->Menu.state(230) & MenuModel::kChecked, 0u);
    Chord('S');
    h.pump();
    ASSERT_NE(Current()->OutputSound, nullptr);
    const std::vector<short> output = SamplesOf(*Current()->OutputSound);
    // A loose lower bound: the length after analysis and synthesis need not equal the input's, but
    // the output must be longer than half of it.
    EXPECT_GT(output.size(), Current()->InputSound->GetSampleCount() / 2u);
    EXPECT_EQ(outputView->GetSound(), Current()->OutputSound.get());

    // The space bar plays the output sound: the null device receives its samples.
    const std::size_t before = devices.record->stream().size();
    ui::keyDown(*outputView->Surface(), key::kSpace);
    outputView->WaitForPlaybackEnd();
    const std::vector<short> played = devices.record->stream();
    EXPECT_EQ(std::vector<short>(played.begin() + static_cast<std::ptrdiff_t>(before), played.end()), output);

    const std::string savedSound = dir.file("out.wav");
    h.prompts().expect("Save output sound file", savedSound);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSound));
    EXPECT_EQ(SoxSamples(savedSound), output);
    // Required this late so that the checks above also run on a machine without libsndfile's
    // tools.
    REQUIRE_PEER("sndfile-convert");
    EXPECT_EQ(SndfileSamples(savedSound), output);

    const std::string savedSms = dir.file("out.sms");
    h.prompts().expect("Save output SMS file", savedSms);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    ASSERT_TRUE(std::filesystem::exists(savedSms));

    // The No leaves the new workspace without an input sound, which the Analyze step further down
    // depends on.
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

    // The menu shown so far is a member of the workspace being closed, so the frame must go back
    // to its own menu and not keep a pointer into the closed workspace.
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
}

// Runs four unusable files through File > Open. As none of them opens a workspace, Count() stays 0
// from pass to pass and no close question comes up. The commands at the end go straight to the
// application and must return quietly when there is no current workspace.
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
        // Cleared for each case, so that the count of one below belongs to this file alone.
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
    ASSERT_TRUE(MakeTone(input, "0.1", "440"));
    Open(input);
    ASSERT_EQ(Count(), 1);
    // The save works in blocks of 128 samples, as SavingOutputSoundStepsThroughItsBlocks shows.
    // 1000 samples are seven blocks and a rest of 104, while 100 samples are less than one block,
    // so both the blocks and the rest are read back.
    for (int count : {1000, 100}) {
        for (const char* extension : {".wav", ".snd"}) {
            SCOPED_TRACE(std::to_string(count) + extension);
            auto sound = std::make_unique<CSound>(nullptr);
            // A sound held in memory, put in place of a synthesised one. Its rate of 22050 Hz
            // differs from the 44100 Hz of the input tone, so a file header filled from the wrong
            // sound would show in the soxi check.
            sound->SetSampleRate(22050);
            std::vector<short> samples(static_cast<std::size_t>(count));
            // The values climb by 97 and wrap: sample 0 is -10000, sample 206 is 9982 and sample
            // 207 is -9921. No value comes twice within 1000 samples, so a lost, repeated or
            // swapped block changes the comparison.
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
    WriteConstantSound(input, 4410, 100);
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
    // The first file's bytes are the reference. Loading that file and saving again must give the
    // same bytes, which shows that reading loses nothing that writing puts into the file.
    const std::string written = testsupport::readFileBytes(first);
    ASSERT_FALSE(written.empty());

    // The set is dropped before loading, so a load that did nothing would leave null here and
    // could not pass on the old values.
    Current()->AnalysisParams.reset();
    h.prompts().expect("Open analysis parameters file", first);
    app.onCommand(cmd::kLoadAnalysisParameters);
    ASSERT_NE(Current()->AnalysisParams, nullptr);
    const std::string second = dir.file("analysis2.txt");
    h.prompts().expect("Save analysis parameters file", second);
    app.onCommand(cmd::kSaveAnalysisParameters);
    EXPECT_EQ(testsupport::readFileBytes(second), written);

    // A missing file: the reader's one message, and the set stays.
    const CSmsAnalysisParams* kept = Current()->AnalysisParams.get();
    h.messages().clear();
    h.prompts().expect("Open analysis parameters file", dir.file("no-such-file.txt"));
    app.onCommand(cmd::kLoadAnalysisParameters);
    EXPECT_EQ(Current()->AnalysisParams.get(), kept);
    EXPECT_EQ(Shown(), std::vector<std::string>{"wrong score file: " + dir.file("no-such-file.txt") + "\n"});

    // A path too long to hand on is refused with a message, and nothing is written.
    h.messages().clear();
    // Two names of 130 letters and the slash between them come to 261 characters before the
    // directory is counted. Each name alone stays under the 255 bytes that common file systems
    // allow, so it is the whole path that is too long.
    const std::string longPath = dir.file(std::string(130, 'a') + "/" + std::string(130, 'b'));
    h.prompts().expect("Save analysis parameters file", longPath);
    app.onCommand(cmd::kSaveAnalysisParameters);
    EXPECT_FALSE(std::filesystem::exists(longPath));
    EXPECT_EQ(h.messages().unscripted().size(), 1u);
}

// A file that is no parameter file (a WAV, a text of other lines) loaded as analysis, synthesis or morph
// parameters gets one message, the reader's, saying why; the workspace keeps its sets.
TEST_F(FileCommands, AFileThatIsNoParameterFileGetsOneMessage)
{
    const std::string input = dir.file("input.sms");
    const std::string morph = dir.file("morph.sms");
    SaveTrackFile(input, testsupport::MakeSmallTrack({0.03}, 0.01, 4));
    SaveTrackFile(morph, testsupport::MakeSmallTrack({0.05}, 0.01, 4));
    const std::string wav = dir.file("voice.wav");
    // 441 samples of 2 bytes are 882 bytes of data, and the 36 header bytes that the RIFF size
    // also counts make 918, or 0x0396. Stored low byte first from byte 4, this puts 0x96 at byte 4
    // and 0x03 at byte 5. Changing the sample count changes the expected message.
    WriteConstantSound(wav, 441, 1000);
    const std::string notes = dir.file("notes.txt");
    testsupport::writeFileBytes(notes, "Shopping list\nbread\n");
    // The WAV's RIFF size, 918 bytes, holds the first byte that no text holds.
    const std::string notText = wav + " is not a parameter file: it is not text (byte 5 is 0x03).\n";
    // Pairs each file with the exact text expected for it. The notes file has two lines: the
    // message names the first by its number and merely counts the second.
    const std::pair<std::string, std::string> files[] = {
        {wav, notText}, {notes, "wrong sms parameter in line 1\nand in 1 more lines, which were skipped too\n"}};

    OpenMorph(input, morph, {});
    ASSERT_EQ(Count(), 1);
    CWorkspace* ws = Current();
    // Set by hand, so that there is an analysis set which a failed load could lose. The synthesis
    // set already exists, because OpenMorph with no parameter files leaves a default one.
    ws->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    const CSmsAnalysisParams* analysis = ws->AnalysisParams.get();
    const CSynthesisParams* synthesis = ws->SynthesisParams.get();
    ASSERT_NE(synthesis, nullptr);
    // Three commands but two sets to watch: the morph parameters are kept in SynthesisParams too,
    // as OpenMorphBuildsAMorphWorkspaceOrNothing shows by reading them from there.
    const struct {
        int command;
        const char* title;
    } loads[] = {{cmd::kLoadAnalysisParameters, "Open analysis parameters file"},
                 {cmd::kLoadSynthesisParameters, "Open synthesis parameters file"},
                 {cmd::kLoadMorphParameters, "Open morph parameters file"}};
    for (const auto& [path, message] : files)
        for (const auto& load : loads) {
            // Each of the six loads starts from an empty list, so the comparison below also proves
            // that there is exactly one message per load.
            h.messages().clear();
            h.prompts().expect(load.title, path);
            app.onCommand(load.command);
            EXPECT_EQ(Shown(), std::vector<std::string>{message}) << load.title << " " << path;
            EXPECT_EQ(ws->AnalysisParams.get(), analysis);
            EXPECT_EQ(ws->SynthesisParams.get(), synthesis);
        }

    // Opening a morph workspace: the message, then the question again.
    h.messages().clear();
    OpenMorph(input, morph, {wav});
    // The bad file does not stop the opening: the No that OpenMorph queued last answers the
    // repeated question, and the workspace is built.
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{notText});
}

TEST_F(FileCommands, OpenMorphBuildsAMorphWorkspaceOrNothing)
{
    const std::string input = dir.file("input.sms");
    const std::string morph = dir.file("morph.sms");
    // The two tracks differ in length, 8 frames here and 5 in the morph file, so the frame count
    // checked further down tells which of them HybridTrack refers to.
    SaveTrackFile(input, testsupport::MakeSmallTrack({0.03, 0.02, 0.03}, 0.01, 4));
    SaveTrackFile(morph, testsupport::MakeSmallTrack({0.05}, 0.01, 4));

    // Cancelling the second SMS dialog, or a path that is no SMS file, leaves no workspace.
    for (const std::string& second : {std::string(), dir.file("morph.wav")}) {
        // Neither pass gets as far as a workspace, so no close question is scripted. An empty
        // answer to the file dialog stands for Cancel.
        h.prompts().expect("Open SMS file", input);
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        h.prompts().expect("Open morph SMS file", second);
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kOpenMorph));
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
    }

    // Answering No gives a default parameter set.
    OpenMorph(input, morph, {});
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Current()->WorkspaceType, kMorphWorkspace);
    ASSERT_NE(Current()->SynthesisParams, nullptr);
    // Both tracks are held by the one workspace, with the morph file's track found under index 1.
    EXPECT_EQ(Current()->HybridTrack, TrackReference::Of(1, 0));
    ASSERT_NE(Current()->FindTrack(Current()->InputTrack), nullptr);
    ASSERT_NE(Current()->FindTrack(Current()->HybridTrack), nullptr);
    EXPECT_EQ(FrameCount(Current()->FindTrack(Current()->HybridTrack)), 5);

    // An unreadable parameter file says so and asks again; of a file of three sets the first stays.
    const std::string sets = dir.file("three.txt");
    // Blank lines separate the three sets. The different sizes show which set was taken: 128
    // belongs to the first, while 512 would mean that the last one had won.
    testsupport::writeFileBytes(sets, "FrameSize 128\n\nFrameSize 256\n\nFrameSize 512\n");
    h.messages().clear();
    OpenMorph(input, morph, {dir.file("missing.txt"), sets});
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{"wrong score file: " + dir.file("missing.txt") + "\n"});
    ASSERT_NE(Current()->SynthesisParams, nullptr);
    EXPECT_EQ(Current()->SynthesisParams->GetValue(SynthesisParam::FrameSize, 0.0), 128.0);

    // 142 loads (and 143 saves) the morph parameters.
    testsupport::writeFileBytes(sets, "FrameSize 64\n");
    // The same path now holds 64, so a set still left over from the opening, with its 128, would
    // be noticed.
    h.prompts().expect("Open morph parameters file", sets);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kLoadMorphParameters));
    EXPECT_EQ(Current()->SynthesisParams->GetValue(SynthesisParam::FrameSize, 0.0), 64.0);
    const std::string saved = dir.file("saved.txt");
    h.prompts().expect("Save morph parameters file", saved);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveMorphParameters));
    EXPECT_NE(testsupport::readFileBytes(saved).find("FrameSize 64"), std::string::npos);

    // Match shows its progress frame by frame.
    h.progress().clear();
    // The event list was cleared just before, so its first event must be the start of the matching
    // itself and not a leftover from opening the files.
    app.onCommand(cmd::kMatch);
    const std::vector<RecordingProgressSink::Event> events = h.progress().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().title, "Matching SMS files...");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const RecordingProgressSink::Event& e) {
        return e.kind == RecordingProgressSink::Event::Step && e.text == "Frame 1";
    }));
    EXPECT_NE(Current()->MatchEnvelope, nullptr);
}

TEST_F(FileCommands, OpenAnalysisMatchMorphAsksForADictionaryBeforeMorphing)
{
    REQUIRE_PEER("sox");
    const std::string sound = dir.file("user.wav");
    ASSERT_TRUE(MakeTone(sound, "0.2", "220"));
    const std::string morph = dir.file("morph.sms");
    SaveTrackFile(morph, testsupport::MakeSmallTrack({0.05}, 0.01, 4));

    h.prompts().expect("Open sound file", sound);
    // The empty answer cancels the second dialog. The sound has already been chosen by then, and
    // it must not leave a half-built workspace behind.
    h.prompts().expect("Open morph SMS file", "");
    app.onCommand(cmd::kOpenAnalysisMatchMorph);
    EXPECT_EQ(Count(), 0);

    h.prompts().expect("Open sound file", sound);
    h.prompts().expect("Open morph SMS file", morph);
    h.messages().expect("Do you want to load the input hybrid sound file?", kAnswerNo);
    app.onCommand(cmd::kOpenAnalysisMatchMorph);
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Current()->WorkspaceType, kAnalysisMatchMorphWorkspace);
    EXPECT_NE(Current()->InputSound, nullptr);
    // Both parameter sets are there although no parameter dialog was scripted: this workspace
    // starts with sets of its own.
    EXPECT_NE(Current()->AnalysisParams, nullptr);
    EXPECT_NE(Current()->SynthesisParams, nullptr);
    EXPECT_NE(Current()->FindTrack(Current()->HybridTrack), nullptr);

    // Without a dictionary the command must stop at one message. Clearing the list first makes the
    // comparison below cover this command alone.
    h.messages().clear();
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kAnalysisMatchMorph));
    EXPECT_EQ(Shown(), std::vector<std::string>{"Load a dictionary first!"});
}

TEST_F(FileCommands, ExitWorkspaceClosesItAndDeletesTheVoiceSynthesizer)
{
    // Counts its own destruction through a pointer to the test's variable. The variable must
    // outlive the engine, which belongs to the application once it is handed over; here the engine
    // is gone before the test returns.
    struct Engine : CVoiceSynthesizer {
        explicit Engine(int* deleted) : deleted(deleted) {}
        ~Engine() override { ++*deleted; }
        int* deleted;
    };
    const std::string input = dir.file("input.sms");
    SaveTrackFile(input, testsupport::MakeSmallTrack({0.03}, 0.01));
    OpenSms(input);
    ASSERT_EQ(Count(), 1);
    int deleted = 0;
    app.SetVoiceSynthesizer(std::make_unique<Engine>(&deleted));
    app.onCommand(cmd::kExitWorkspace);
    EXPECT_EQ(Count(), 0);
    // The count shows that the engine was deleted exactly once, and the null getter below shows
    // that the application does not hold on to the deleted object.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(app.GetVoiceSynthesizer(), nullptr);
    EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
}

TEST_F(FileCommands, AppendedRegionsFollowTheInputTracksEnd)
{
    // The input's last region ends on its last frame: it is lengthened by one frame period.
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.03, 0.03}, 0.01, 2);
    std::unique_ptr<CSmsRegion> last;
    ASSERT_EQ(track->DetachLastRegion(&last), 0);
    // The region keeps its three frames at 0, 0.01 and 0.02 s, so the last one now lies exactly on
    // the region's end. The track therefore lasts 0.03 + 0.02 = 0.05 s. A region joined on there
    // would start at the time of that last frame, which is why the append has to make room.
    last->SetDuration(0.02);
    track->AddRegion(std::move(last), -1);
    const std::string input = dir.file("input.sms");
    SaveTrackFile(input, std::move(track));
    const std::string tail = dir.file("tail.sms");
    SaveTrackFile(tail, testsupport::MakeSmallTrack({0.02, 0.03}, 0.01, 2));

    OpenSms(input);
    ASSERT_EQ(Count(), 1);
    // The same pointer is read again after the append, so the command has to extend this track in
    // place and not put a new one in the workspace.
    const CSmsTrack* joined = Current()->FindTrack(Current()->InputTrack);
    ASSERT_NEAR(joined->GetDuration(), 0.05, 1e-9);

    // Only an SMS file is appended.
    h.messages().clear();
    h.prompts().expect("Open SMS file to append", dir.file("tail.wav"));
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kAppendSmsFile));
    // The refused file must leave the track as it was and be reported with one message.
    EXPECT_EQ(joined->GetRegionCount(), 2);
    EXPECT_EQ(Shown().size(), 1u);

    h.prompts().expect("Open SMS file to append", tail);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kAppendSmsFile));
    ASSERT_EQ(joined->GetRegionCount(), 4);
    // With region 1 back at 0.03 s, region 2 starts at 0.03 + 0.03 = 0.06. Its 0.02 s put region 3
    // at 0.08, and that region's 0.03 s end the track at 0.11.
    EXPECT_NEAR(joined->GetRegion(1)->GetDuration(), 0.03, 1e-9);
    EXPECT_NEAR(joined->GetRegionStart(2), 0.06, 1e-9);
    EXPECT_NEAR(joined->GetRegionStart(3), 0.08, 1e-9);
    EXPECT_NEAR(joined->GetDuration(), 0.11, 1e-9);
    EXPECT_EQ(FrameCount(joined), 3 + 3 + 2 + 3);
    // The moved frames are the appended file's (pitches 100 .. 104 in order).
    EXPECT_FLOAT_EQ(joined->GetRegion(2)->GetFrame(0)->GetPitch(), 100.0f);
    // Region 2 took the appended file's first two frames, so the third frame of region 3 is that
    // file's fifth, with pitch 104.
    EXPECT_FLOAT_EQ(joined->GetRegion(3)->GetFrame(2)->GetPitch(), 104.0f);
}

namespace {

// Regions 0, 1, ... of the given frame counts; odd regions of kind 1 unless listed in otherKind.
std::unique_ptr<CSmsTrack> SampleTrack(const std::vector<int>& frames, const std::vector<int>& otherKind = {})
{
    // The period is 0.01 s, so a region of n frames lasts n * 0.01 s: 6 frames become 0.06 s.
    std::vector<double> durations;
    for (int n : frames)
        durations.push_back(n * 0.01);
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack(durations, 0.01, 3, 4);
    track->SetNyquistFrequency(22050.0f);
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        // With 13 regions and an empty list, regions 1, 3, 5, 7, 9 and 11 become samples. Listing
        // 5 turns that one into kind 0 and leaves the other five as they are.
        const bool sample = r % 2 == 1 && std::find(otherKind.begin(), otherKind.end(), r) == otherKind.end();
        track->GetRegion(r)->SetKind(sample ? 1 : 0);
    }
    return track;
}

} // namespace

// Calls Build directly with 2 and 3, which asks for 2 * 3 = 6 sample regions, the odd ones from 1
// to 11. The first case meets the conditions, and the others give Build a track it must refuse by
// returning null.
TEST(PhonemeSamples, EachSampleRegionMustExistBeOfKindOneAndHoldFiveFrames)
{
    const std::vector<int> good(13, 6);
    struct Case {
        const char* name;
        std::unique_ptr<CSmsTrack> track;
        bool built;
    };
    std::vector<int> shortOne = good;
    // Region 7 is one of the sample regions, and four frames is one short of the five that are
    // needed, so this tests the limit itself.
    shortOne[7] = 4;
    Case cases[] = {
        {"all there", SampleTrack(good), true},
        {"one region", SampleTrack({6}), false},
        {"region 11 missing", SampleTrack(std::vector<int>(11, 6)), false},
        {"region 5 of kind 0", SampleTrack(good, {5}), false},
        {"region 7 of four frames", SampleTrack(shortOne), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSmsFile> file = PhonemeSampleFile::Build(*c.track, 2, 3);
        ASSERT_EQ(file != nullptr, c.built);
        // For a refused track the null result is all there is to check; the rest of the loop body
        // looks into the file that was built.
        if (!file)
            continue;
        ASSERT_EQ(file->GetGenericCount(), 1);
        const CSmsTrack* samples = file->GetTrack(0, 0);
        ASSERT_EQ(samples->GetRegionCount(), 2);
        // Each sample region is reduced to a single frame, so three samples give a region of three
        // frames at 0, 0.01 and 0.02 s that lasts 0.03 s.
        for (int r = 0; r < 2; ++r) {
            ASSERT_EQ(samples->GetRegion(r)->GetFrameCount(), 3);
            EXPECT_NEAR(samples->GetRegion(r)->GetDuration(), 0.03, 1e-9);
            EXPECT_NEAR(samples->GetRegion(r)->GetFrame(2)->GetTime(), 0.02, 1e-9);
        }
        // Frame 1 of region 1 is the track's frame 7 (pitch 107); of region 11 frame 61.
        EXPECT_NEAR(samples->GetRegion(0)->GetFrame(0)->GetPitch(), 107.0f, 0.01f);
        // The pitches count up from 100 over the whole track. Eleven regions of six frames come
        // before region 11, so its frame 1 has index 11 * 6 + 1 = 67 and pitch 167.
        EXPECT_NEAR(samples->GetRegion(1)->GetFrame(2)->GetPitch(), 167.0f, 0.01f);
        EXPECT_FLOAT_EQ(samples->GetRegion(0)->GetFrame(0)->GetLevel(), -50.0f);
        // The middle frame's residual.
        EXPECT_EQ(samples->GetRegion(0)->GetFrame(0)->GetResidualSize(), 4);
        EXPECT_EQ(samples->GetNyquistFrequency(), 22050.0f);
        EXPECT_NEAR(samples->GetFramePeriod(), 0.01, 1e-12);
    }
}

TEST_F(FileCommands, SavesWritePhonemeSamplesOnlyWhenPhonemesAreAskedFor)
{
    const std::string input = dir.file("input.sms");
    SaveTrackFile(input, SampleTrack(std::vector<int>(13, 6)));
    OpenSms(input);
    ASSERT_EQ(Count(), 1);
    Current()->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    Current()->AnalysisParams->SetParameter(47, 2.0f, 123456.0f); // nPhonemes
    Current()->AnalysisParams->SetParameter(49, 3.0f, 123456.0f); // nPhonemeSamples
    // Points the output at the input track, so the output save has something to write without a
    // synthesis.
    Current()->OutputTrack = Current()->InputTrack;

    // Both save commands must write the reduced form: two regions of three frames, 6 in total, and
    // not the track's 78. The command number in the name keeps the second file from overwriting
    // the first.
    for (int command : {cmd::kSaveInputSmsFile, cmd::kSaveOutputSmsFile}) {
        const std::string path = dir.file("samples" + std::to_string(command) + ".sms");
        h.prompts().expect(command == cmd::kSaveInputSmsFile ? "Save input SMS file" : "Save output SMS file", path);
        app.onCommand(command);
        CSmsFile saved;
        ASSERT_EQ(saved.Load(path.c_str(), 0, nullptr), 0);
        EXPECT_EQ(TotalFrames(saved), 6);
        EXPECT_EQ(saved.GetTrack(0, 0)->GetRegionCount(), 2);
    }

    // A short sample region writes nothing and says so.
    Current()->AnalysisParams->SetParameter(47, 7.0f, 123456.0f);
    // Seven phonemes of three samples ask for 21 sample regions, and the track has six, so the
    // sample file cannot be built. The save must then not fall back to writing the plain track.
    h.messages().clear();
    const std::string none = dir.file("none.sms");
    h.prompts().expect("Save input SMS file", none);
    app.onCommand(cmd::kSaveInputSmsFile);
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(Shown().size(), 1u);

    // nPhonemes below 0 saves the plain track with either command.
    Current()->AnalysisParams->SetParameter(47, -1.0f, 123456.0f);
    // The whole track comes back this time: 13 regions of 6 frames, 78 in all.
    for (int command : {cmd::kSaveInputSmsFile, cmd::kSaveOutputSmsFile}) {
        const std::string path = dir.file("plain" + std::to_string(command) + ".sms");
        h.prompts().expect(command == cmd::kSaveInputSmsFile ? "Save input SMS file" : "Save output SMS file", path);
        app.onCommand(command);
        CSmsFile saved;
        ASSERT_EQ(saved.Load(path.c_str(), 0, nullptr), 0);
        EXPECT_EQ(TotalFrames(saved), 13 * 6);
    }
}

TEST_F(FileCommands, MatlabExportNeedsAVariableNameAndRunsInOctave)
{
    const std::string input = dir.file("input.sms");
    SaveTrackFile(input, testsupport::MakeSmallTrack({0.03, 0.02}, 0.01, 3, 4));
    OpenSms(input);
    ASSERT_EQ(Count(), 1);
    std::string answer;
    // The handler is set once and captures answer by reference, so it types whatever the variable
    // holds when the dialog opens. The steps below merely change the variable before each command.
    h.onModal(resources::kGetStringDialog, [&answer](Dialog& d) {
        d.setText(resources::kDataEdit, answer);
        d.click(resources::kIdOk);
    });

    // An empty prefix, or one that is no Matlab name, writes nothing.
    for (const std::string& bad : {std::string(), std::string("1x; delete('a')")}) {
        answer = bad;
        h.messages().clear();
        // Emptied so that the check below can show that a bad prefix is refused before the
        // application asks for a file name. The prefix becomes part of variable names such as
        // voice_Pitch, so it has to be a valid name itself.
        h.prompts().clear();
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kExportInputToMatlab));
        EXPECT_TRUE(h.prompts().entries().empty());
        ASSERT_EQ(Shown().size(), 1u);
        if (bad.empty())
            EXPECT_EQ(Shown()[0], "Matlab Variable cannot be null");
    }

    answer = "voice";
    const std::string script = dir.file("voice.m");
    h.prompts().expect("Save input SMS file to Matlab", script);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kExportInputToMatlab));
    ASSERT_TRUE(std::filesystem::exists(script));

    // Asked for at this point so that the checks on the prefix and on the written script also run
    // where Octave is not installed.
    REQUIRE_PEER("octave-cli");
    REQUIRE_NUMPY();
    const std::string csv = dir.file("voice.csv");
    const std::string check = dir.file("check.m");
    // The script runs the exported file and then writes one row per frame: the pitch, forced into
    // a column by (:), and the first three partials. Six decimals are finer than the tolerances
    // used below.
    testsupport::writeFileBytes(check, "source('" + script + "');\ndlmwrite('" + csv +
                                           "', [voice_Pitch(:), voice_SineFreq(:, 1:3)], 'precision', '%.6f');\n");
    const testsupport::PeerResult run =
        testsupport::runPeer({"octave-cli", "--quiet", "--no-init-file", "--no-history", check});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // flatten goes row by row, so the five rows of four columns become 20 numbers, and frame f
    // starts at index f * 4.
    const std::vector<double> values = testsupport::runNumpy(
        "import numpy\na = numpy.loadtxt('" + csv + "', delimiter=',')\nfor v in a.flatten(): print(repr(float(v)))\n");
    // Five frames: the pitch 100 .. 104 Hz (in cents re 440 Hz) and partials at 1, 2, 3 times it.
    ASSERT_EQ(values.size(), 20u);
    for (int f = 0; f < 5; ++f) {
        // Frame 0 has 100 Hz, which is 1200 * log2(100 / 440), or about -2565 cents. Its partials
        // are 100, 200 and 300 Hz; those of frame 4 are 104, 208 and 312 Hz.
        EXPECT_NEAR(values[f * 4], 1200.0 * std::log2((100.0 + f) / 440.0), 1e-2) << "frame " << f;
        for (int k = 1; k < 4; ++k)
            EXPECT_NEAR(values[f * 4 + k], (100.0 + f) * k, 1e-3) << "frame " << f << " partial " << k;
    }
}

TEST_F(FileCommands, SavingOutputSoundStepsThroughItsBlocks)
{
    const std::string input = dir.file("input.sms");
    SaveTrackFile(input, testsupport::MakeSmallTrack({0.03}, 0.01));
    OpenSms(input);
    ASSERT_EQ(Count(), 1);
    for (int count : {1000, 100}) {
        auto sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(44100);
        std::vector<short> samples(static_cast<std::size_t>(count), 7);
        sound->AppendSamples(samples.data(), count);
        Current()->OutputSound = std::move(sound);
        h.progress().clear();
        h.prompts().expect("Save output sound file", dir.file("steps" + std::to_string(count) + ".wav"));
        app.onCommand(cmd::kSaveOutputSound);
        std::vector<std::string> steps;
        // Starts below zero so that a save which never reports a Begin event fails the check on
        // the maximum in either branch.
        float maximum = -1.0f;
        for (const RecordingProgressSink::Event& e : h.progress().events()) {
            if (e.kind == RecordingProgressSink::Event::Begin) {
                EXPECT_EQ(e.title, "Saving output sound...");
                maximum = e.maximum;
            } else if (e.kind == RecordingProgressSink::Event::Step) {
                // Joins the step's number and its text into one string, so a single comparison
                // checks both: step 3 must speak of sample 3 * 128 = 384.
                steps.push_back(std::to_string(static_cast<int>(e.value)) + " " + e.text);
            }
        }
        if (count == 1000) {
            // 1000 samples hold seven whole blocks, numbered 0 to 6, and the maximum is the last
            // of these numbers. The remaining 104 samples get no step of their own.
            EXPECT_EQ(maximum, 6.0f);
            EXPECT_EQ(steps, (std::vector<std::string>{"0 Sample 0", "1 Sample 128", "2 Sample 256", "3 Sample 384",
                                                       "4 Sample 512", "5 Sample 640", "6 Sample 768"}));
        } else {
            // Fewer samples than a block: no step and a range that is not empty.
            EXPECT_TRUE(steps.empty());
            // Taking the last block's number as the maximum would give 0 - 1 = -1 here, as 100
            // samples hold no whole block; the range must still be above zero.
            EXPECT_GT(maximum, 0.0f);
        }
    }
}

TEST_F(FileCommands, SynthesisCommandsActInTheirWorkspacesOnly)
{
    REQUIRE_PEER("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(MakeTone(tone, "0.3", "220"));
    // Synthesize in a fresh sound-analysis workspace analyses first.
    Open(tone);
    ASSERT_EQ(Count(), 1);
    Chord('S');
    ASSERT_NE(Current()->SmsFile, nullptr);
    EXPECT_NE(Current()->FindTrack(Current()->OutputTrack), nullptr);
    ASSERT_NE(Current()->OutputSound, nullptr);
    // The tone's analysis is saved because the later parts use this file, first as an SMS
    // workspace and then as both sides of a morph.
    const std::string sms = dir.file("tone.sms");
    h.prompts().expect("Save output SMS file", sms);
    app.onCommand(cmd::kSaveOutputSmsFile);

    // Synthesize SMS twice leaves one output generic; "only sound" opens the OutputSound view.
    RecordingBuilder builder;
    // From here on the views come from this recording builder. It is local to the test while the
    // workspace manager belongs to the fixture, so it has to be taken out again before the test
    // ends.
    app.GetWorkspaceManager().SetViewBuilder(&builder);
    OpenSms(sms);
    ASSERT_EQ(Count(), 1);
    app.onCommand(cmd::kSynthesizeSms);
    app.onCommand(cmd::kSynthesizeSms);
    // The first run adds the output beside the input, which makes two. The second run must replace
    // that output, or the count would be three.
    EXPECT_EQ(Current()->SmsFile->GetGenericCount(), 2);
    EXPECT_NE(Current()->OutputSound, nullptr);
    // Shows that the two runs above did not open the output view, so that its presence after the
    // next command is that command's doing.
    ASSERT_EQ(Current()->GetView(20), nullptr);
    app.onCommand(cmd::kSynthesizeOnlySound);
    EXPECT_NE(Current()->GetView(20), nullptr);
    EXPECT_NE(Current()->OutputSound, nullptr);

    // Analyze in a morph workspace does nothing; Morph Synthesize makes the output sound.
    OpenMorph(sms, sms, {});
    ASSERT_EQ(Current()->WorkspaceType, kMorphWorkspace);
    // The address, the count and the output track are all checked, because an analysis could put
    // in a new file, add to the old one or set the output.
    const CSmsFile* file = Current()->SmsFile.get();
    const int generics = file->GetGenericCount();
    Chord('A');
    EXPECT_EQ(Current()->SmsFile.get(), file);
    EXPECT_EQ(file->GetGenericCount(), generics);
    EXPECT_FALSE(Current()->OutputTrack.IsValid());
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kMorphSynthesize));
    EXPECT_NE(Current()->OutputSound, nullptr);
    // The workspaces are closed while the builder that supplied their views still exists; after
    // that the manager can let go of it.
    while (Count() > 0)
        app.onCommand(cmd::kCloseWorkspace);
    app.GetWorkspaceManager().SetViewBuilder(nullptr);
}
