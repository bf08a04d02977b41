// The karaoke workspace's commands through the real application object and its menus: reference
// melodies written with mido at 48 and 480 ticks per quarter become the note table, the model track
// and the reference scores; the expression regions; the three recordings opened, analysed and padded
// to one duration (checked with soxi); the user track saved; a take appended with its segmentation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "app/shell/KaraokeMelodyReader.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "resources/Resources.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/KaraokeApp.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

using testsupport::KaraokeApp;

// The mido fixtures of tests/peers/karaoke_melodies.py at that resolution.
void WriteMelodies(const testsupport::TempDir& dir, int ticksPerQuarter)
{
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "karaoke_melodies.py").string();
    ASSERT_EQ(testsupport::runPeer(
                  {testsupport::pythonWithModule("mido"), script, dir.path().string(), std::to_string(ticksPerQuarter)})
                  .exitCode,
              0);
}

std::vector<std::string> Types(const CExpressionScore& score)
{
    std::vector<std::string> types;
    for (int i = 0; i < score.GetNoteCount(); ++i)
        types.push_back(score.Note(i).type);
    return types;
}

// A sound file of `samples` samples made by sox; its sample count as soxi gives it.
long SoxSound(const std::string& path, int samples, int rate = 44100)
{
    const auto made = testsupport::runPeer({"sox", "-n", "-r", std::to_string(rate), "-b", "16", "-c", "1", path,
                                            "synth", std::to_string(samples) + "s", "sine", "220"});
    EXPECT_EQ(made.exitCode, 0);
    return std::stol(testsupport::runPeer({"soxi", "-s", path}).out);
}

} // namespace

TEST(AppKaraokeCommands, MidiTicksBecomeMillisecondsAtTheFilesTempo)
{
    CMidiFile midi;
    midi.SetTicksPerQuarterNote(480);
    midi.SetTempo(500000);
    EXPECT_DOUBLE_EQ(MidiTicksToMilliseconds(midi, 480), 500.0);
    midi.SetTempo(0);
    EXPECT_FALSE(CKaraokeMelodyReader::CheckTiming(midi).empty());
    midi.SetTempo(500000);
    midi.SetTicksPerQuarterNote(0);
    EXPECT_FALSE(CKaraokeMelodyReader::CheckTiming(midi).empty());
}

// The mido fixtures at the parameter's ticks per quarter, in an application with a karaoke workspace.
class KaraokeMelodies : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        REQUIRE_PYTHON_MODULE("mido");
        WriteMelodies(dir, GetParam());
    }
    testsupport::TempDir dir;
    KaraokeApp k;
    CWorkspace& ws = k.Workspace();
};

TEST_P(KaraokeMelodies, OpenScoreBuildsTheNoteTableModelTrackScoresAndRegions)
{
    // 3 s at 22050 Hz: the recordings' own rate gives D = 3 s.
    k.GiveUserSound(3.0, 22050);
    k.OpenScore(dir.file("melody.mid"));
    ASSERT_NE(ws.KaraokeReferenceNotes, nullptr);

    // The last track is the melody: rest, A4, rest, A4, rest, C5, rest, D5 cut at D, final rest.
    const CKaraokeScore& table = *ws.KaraokeReferenceNotes;
    ASSERT_EQ(table.GetNoteCount(), 9);
    for (int i = 0; i < 9; i += 2)
        EXPECT_EQ(table.Note(i).type, "Silence") << i;
    EXPECT_NEAR(table.Note(1).begin, 0.3, 1e-5);
    EXPECT_NEAR(table.Note(1).duration, 0.6, 1e-5);
    EXPECT_NEAR(table.Note(5).duration, 0.0125, 1e-5);
    EXPECT_NEAR(table.Note(7).begin + table.Note(7).duration, 3.0, 1e-5);
    EXPECT_NEAR(table.Note(7).frequency, 587.33f, 0.01f);

    // The short C5 and the rests of 0.2 s or less stay out of the scores.
    const std::vector<std::string> expected = {"Silence", "note", "note", "Silence", "Silence", "note"};
    EXPECT_EQ(Types(*ws.KaraokeScores[3]), expected);
    EXPECT_EQ(Types(*ws.KaraokeScores[1]), expected);
    EXPECT_EQ(ws.KaraokeScores[3]->Note(5).sourceIndex, 5);
    EXPECT_NEAR(ws.KaraokeScores[3]->Note(2).begin, 0.9, 1e-5);

    // The model track: one frame per grid position up to D, A4 at 0 cents, the repeated A4 starting
    // with a frame without pitch, D5 at 500 cents.
    const double kPeriod = 1.0 / ws.AnalysisParams->FrameRate;
    const CSmsRegion* model = ws.KaraokeFiles[3]->GetTrack(0, 0)->GetRegion(0);
    ASSERT_EQ(model->GetFrameCount(), static_cast<int>(std::lround(3.0 / kPeriod)));
    for (int f = 0; f < model->GetFrameCount(); ++f)
        EXPECT_NEAR(model->GetFrame(f)->GetTime(), f * kPeriod, 1e-9);
    const int a4 = static_cast<int>(std::lround(0.3 / kPeriod));
    const int again = static_cast<int>(std::lround(0.9 / kPeriod));
    EXPECT_NEAR(model->GetFrame(a4)->GetStoredPitch(), 0.0f, 1e-3f);
    EXPECT_EQ(model->GetFrame(again)->GetStoredPitch(), -FLT_MAX);
    EXPECT_NEAR(model->GetFrame(again + 1)->GetStoredPitch(), 0.0f, 1e-3f);
    EXPECT_NEAR(model->GetFrame(model->GetFrameCount() - 1)->GetStoredPitch(), 500.0f, 1e-2f);

    // Create Expression Regions Track: A4 after a rest (attack, sustain; a note follows), A4 after a
    // note (transition over the last third of the first A4, sustain, release before the rest), the
    // rests, and D5 (attack and sustain: no rest follows the last note).
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kCreateExpressionRegionsTrack));
    const CExpressionScore& grid = *ws.KaraokeScores[1];
    const std::vector<std::vector<int>> regions = {{5}, {0, 1}, {4, 1, 3}, {5}, {5}, {0, 1}};
    for (int i = 0; i < grid.GetNoteCount(); ++i) {
        std::vector<int> types;
        for (int r = 0; r < grid.Note(i).regionCount; ++r)
            types.push_back(grid.Note(i).Region(r)->typeIndex);
        EXPECT_EQ(types, regions[static_cast<std::size_t>(i)]) << i;
    }
    const CExpressionNote& second = grid.Note(2);
    EXPECT_NEAR(second.Region(0)->begin, second.begin - grid.Note(1).duration / 3, 1e-9);
    EXPECT_NEAR(second.Region(2)->end, second.begin + second.duration, 1e-9);
}

TEST_P(KaraokeMelodies, OneTrackNotesWithoutNoteOffAndNotesAfterTheRecordingEnds)
{
    k.GiveUserSound(3.0, 44100);

    // One track: E4 without note-off lasts to the track's last event (1.2 s).
    k.OpenScore(dir.file("single.mid"));
    const CKaraokeScore* table = ws.KaraokeReferenceNotes.get();
    ASSERT_EQ(table->GetNoteCount(), 3);
    EXPECT_NEAR(table->Note(1).duration, 1.2, 1e-5);
    EXPECT_NEAR(table->Note(1).frequency, 329.63f, 0.01f);
    EXPECT_NEAR(table->Note(2).begin + table->Note(2).duration, 3.0, 1e-5);

    // D4 starts after D: a rest is added and the reading ends.
    k.OpenScore(dir.file("late.mid"));
    table = ws.KaraokeReferenceNotes.get();
    ASSERT_EQ(table->GetNoteCount(), 5);
    EXPECT_EQ(table->Note(3).type, "Silence");
    EXPECT_EQ(Types(*ws.KaraokeScores[3]), (std::vector<std::string>{"note", "Silence"}));
    // A note first after no rest starts with an attack.
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kCreateExpressionRegionsTrack));
    EXPECT_EQ(ws.KaraokeScores[1]->Note(0).Region(0)->typeIndex, 0);
    EXPECT_EQ(ws.KaraokeScores[1]->Note(0).regionCount, 3);
}

INSTANTIATE_TEST_SUITE_P(TicksPerQuarter, KaraokeMelodies, ::testing::Values(48, 480));

TEST(AppKaraokeCommands, BadReferencesAreRefusedAndLeaveTheReferenceAsItWas)
{
    testsupport::TempDir dir;
    KaraokeApp k;
    CWorkspace& ws = k.Workspace();
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kCreateExpressionRegionsTrack));
    EXPECT_EQ(k.LastMessage(), "There is no midi reference score loaded or nRegions == 0!");
    k.GiveUserSound(2.0, 44100);

    CMidiFile midi;
    const int t = midi.AddTrack();
    midi.MakeAbsoluteTicks();
    midi.SetTicksPerQuarterNote(480);
    midi.GetTrack(t)->Append(CMidiEvent(0, t, 0x90, 69, 100));
    midi.GetTrack(t)->Append(CMidiEvent(480, t, 0x80, 69, 0));
    ASSERT_EQ(midi.Write(dir.file("good.mid").c_str()), 1);
    k.OpenScore(dir.file("good.mid"));
    ASSERT_NE(ws.KaraokeReferenceNotes, nullptr);
    const CKaraokeScore* before = ws.KaraokeReferenceNotes.get();
    const int notes = ws.KaraokeScores[1]->GetNoteCount();

    // A tempo meta event of 0 microseconds per quarter.
    std::string bytes = midi.ToBytes();
    const std::string zeroTempo = std::string("\x00\xFF\x51\x03\x00\x00\x00", 7);
    const std::size_t body = bytes.find("MTrk") + 8;
    bytes.insert(body, zeroTempo);
    const uint32_t length = static_cast<uint32_t>(bytes.size() - body);
    for (int i = 0; i < 4; ++i)
        bytes[body - 4 + i] = static_cast<char>(length >> (24 - 8 * i));
    testsupport::writeFileBytes(dir.file("zero.mid"), bytes);
    k.OpenScore(dir.file("zero.mid"));
    EXPECT_EQ(k.LastMessage(), "The MIDI file has a tempo of 0: it cannot be read!");
    testsupport::writeFileBytes(dir.file("bad.mid"), "MThd\x00\x00");
    k.OpenScore(dir.file("bad.mid"));
    EXPECT_EQ(k.LastMessage(), "Error reading from input file: " + dir.file("bad.mid"));
    EXPECT_EQ(ws.KaraokeReferenceNotes.get(), before);
    EXPECT_EQ(ws.KaraokeScores[1]->GetNoteCount(), notes);

    // A frame rate of 0 in the analysis parameters: refused before the file dialog.
    k.h.prompts().clear();
    const float rate = ws.AnalysisParams->FrameRate;
    ws.AnalysisParams->FrameRate = 0.0f;
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenScore));
    EXPECT_EQ(k.LastMessage(), "The frame rate of the analysis parameters must be above 0!");
    EXPECT_TRUE(k.h.prompts().entries().empty());
    ws.AnalysisParams->FrameRate = rate;

    // After a user score as reference there is no grid score for the regions.
    const CExpressionModel names;
    CExpressionScore seg;
    seg.SetNoteCount(1);
    seg.Note(0).type = "note";
    seg.Note(0).duration = 0.5;
    ASSERT_EQ(seg.WriteUserScore(dir.file("ref.seg"), &names), 0);
    k.OpenScore(dir.file("ref.seg"));
    EXPECT_EQ(ws.KaraokeScores[3]->GetNoteCount(), 1);
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kCreateExpressionRegionsTrack));
    EXPECT_EQ(k.LastMessage(), "There is no midi reference score loaded or nRegions == 0!");

    // 187 answered No changes nothing.
    const int count = k.app.GetWorkspaceManager().WorkspaceCount;
    k.h.messages().expect("Do you want to close the current workspace and open a new workspace?", 7);
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kOpenKaraokeWorkspace));
    EXPECT_EQ(k.app.GetWorkspaceManager().WorkspaceCount, count);
    EXPECT_EQ(&k.Workspace(), &ws);
}

TEST(AppKaraokeCommands, TheThreeRecordingsOpenAnalyseAndPadToOneDuration)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("soxi");
    testsupport::TempDir dir;
    KaraokeApp k;
    CWorkspace& ws = k.Workspace();
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAnalyzeUser));
    EXPECT_EQ(k.LastMessage(), "Open User File First!");

    const long user = SoxSound(dir.file("take.wav"), 66150);
    const long reference = SoxSound(dir.file("reference.wav"), 44100);
    const long background = SoxSound(dir.file("background.wav"), 88200);
    // An analysis beside the take is loaded with it.
    CSmsFile beside;
    CSmsGeneric* generic = beside.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AddNewTrack(-1);
    ASSERT_EQ(beside.Save(dir.file("take.sms").c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFFu), 0);
    const struct {
        int command;
        const char* title;
        const char* file;
        int kind;
    } opens[] = {{cmd::kKaraokeOpenUser, "Open Karaoke User file", "take.wav", 62},
                 {cmd::kKaraokeOpenReference, "Open Karaoke Reference file", "reference.wav", 61},
                 {cmd::kKaraokeOpenBackground, "Open Karaoke Background file", "background.wav", 63}};
    for (const auto& open : opens) {
        k.h.prompts().expect(open.title, dir.file(open.file));
        ASSERT_TRUE(k.Frame().chooseMenuItem(open.command)) << open.title;
        EXPECT_NE(ws.GetView(open.kind), nullptr) << open.title;
    }
    ASSERT_NE(ws.KaraokeUserSound, nullptr);
    ASSERT_NE(ws.KaraokeReferenceSound, nullptr);
    ASSERT_NE(ws.KaraokeBackgroundSound, nullptr);
    EXPECT_EQ(ws.KaraokeFiles[1]->GetGenericCount(), 1);
    EXPECT_EQ(ws.KaraokeUserSound->GetSampleCount(), user);

    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeSameDuration));
    const long longest = std::max({user, reference, background});
    EXPECT_EQ(ws.KaraokeUserSound->GetSampleCount(), longest);
    EXPECT_EQ(ws.KaraokeReferenceSound->GetSampleCount(), longest);
    EXPECT_EQ(ws.KaraokeBackgroundSound->GetSampleCount(), longest);
    short tail[4] = {1, 1, 1, 1};
    ws.KaraokeReferenceSound->GetSoundData(tail, 4, static_cast<int>(longest) - 4);
    EXPECT_EQ(tail[0] | tail[1] | tail[2] | tail[3], 0);

    // Reference, then All: the scores take the frame counts of the analyses.
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAnalyzeReference));
    const CSmsTrack* analysed = ws.KaraokeFiles[0]->GetTrack(0, 0);
    ASSERT_NE(analysed, nullptr);
    EXPECT_EQ(ws.KaraokeScores[0]->frameCount, analysed->GetRegion(0)->GetFrameCount());
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAnalyzeAll));
    ASSERT_NE(ws.KaraokeFiles[1]->GetTrack(0, 0), nullptr);
    const int userFrames = ws.KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0)->GetFrameCount();
    EXPECT_EQ(ws.KaraokeScores[1]->frameCount, userFrames);
    EXPECT_EQ(ws.KaraokeScores[3]->frameCount, userFrames);
    EXPECT_NE(ws.KaraokeFiles[0]->GetTrack(0, 0), nullptr);

    // Save User Track: the file reads back with the same frames.
    k.h.prompts().expect("Save User Track to SMS file", dir.file("user.sms"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeSaveUserTrack));
    CSmsFile saved;
    ASSERT_EQ(saved.Load(dir.file("user.sms").c_str(), 0, nullptr), 0);
    EXPECT_EQ(saved.GetTrack(0, 0)->GetRegion(0)->GetFrameCount(), userFrames);

    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kTimbreDescriptorsEvaluation));
    EXPECT_EQ(k.LastMessage(), "You are not using the KELV library, so KELV features cannot be shown!");
}

TEST(AppKaraokeCommands, AppendWaveJoinsTheTakeAndItsSegmentationAfterTheModelNotes)
{
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    KaraokeApp k;
    CWorkspace& ws = k.Workspace();
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAppendWave));
    EXPECT_EQ(k.LastMessage(), "No model MIDI notes!");
    ws.KaraokeScores[3]->SetNoteCount(1);
    ws.KaraokeScores[3]->Note(0).type = "note";
    ws.KaraokeScores[3]->Note(0).begin = 0.5;
    ws.KaraokeScores[3]->Note(0).duration = 1.0;
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAppendWave));
    EXPECT_EQ(k.LastMessage(), "No user wave file!");

    const long first = SoxSound(dir.file("a.wav"), 1500);
    k.h.prompts().expect("Open Karaoke User file", dir.file("a.wav"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenUser));
    const long second = SoxSound(dir.file("b.wav"), 1000);
    const CExpressionModel names;
    CExpressionScore seg;
    seg.SetNoteCount(2);
    for (int i = 0; i < 2; ++i) {
        seg.Note(i).type = "note";
        seg.Note(i).begin = 0.25 * i;
        seg.Note(i).duration = 0.25;
    }
    ASSERT_EQ(seg.WriteUserScore(dir.file("b.seg"), &names), 0);
    SoxSound(dir.file("c.wav"), 1000, 22050);

    // Another rate is refused and changes nothing.
    k.h.prompts().expect("Append Karaoke wave and model segmentation file", dir.file("c.wav"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAppendWave));
    EXPECT_NE(k.LastMessage().find("another sampling rate"), std::string::npos);
    EXPECT_EQ(ws.KaraokeUserSound->GetSampleCount(), first);
    // A take without its segmentation file names the whole missing file and changes nothing.
    SoxSound(dir.file("d.wav"), 1000);
    k.h.prompts().expect("Append Karaoke wave and model segmentation file", dir.file("d.wav"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAppendWave));
    EXPECT_EQ(k.LastMessage(), "Error reading from input file: " + dir.file("d.seg"));
    EXPECT_EQ(ws.KaraokeUserSound->GetSampleCount(), first);
    EXPECT_EQ(ws.KaraokeScores[3]->GetNoteCount(), 1);

    k.h.prompts().expect("Append Karaoke wave and model segmentation file", dir.file("b.wav"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAppendWave));
    EXPECT_EQ(ws.KaraokeUserSound->GetSampleCount(), first + second);
    const CExpressionScore& model = *ws.KaraokeScores[3];
    ASSERT_EQ(model.GetNoteCount(), 3);
    EXPECT_NEAR(model.Note(1).begin, 1.5, 1e-6);
    EXPECT_NEAR(model.Note(2).begin, 1.75, 1e-6);
}
