// Score singing through the real application object and its "Voice&Synth(S)" menu: the demo singer
// database loaded in a voice-synthesis workspace sings a three-note text score into OutputSound and an
// output track cut into one region per phoneme unit, shown by the output views; a CorvinMIDI score with
// lyrics authored with mido is sung by "Synthesis with CorvinMIDI..." at its notes' pitches as Praat hears
// them; the failures and the engine's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;

namespace {

constexpr const char* kScoreTitle = "Open CorvinMIDI / TACTUS file";
constexpr int kOutputSineCommand = 232;

struct CountedEngine : CVoiceSynthesizer {
    explicit CountedEngine(int* deletions) : deletions(deletions) {}
    ~CountedEngine() override { ++*deletions; }
    int* deletions;
};

class AppSinging : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        score = dir.file("three.sco");
        std::ofstream(score) << "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n"
                                "t20 CorvinVoice NoteNumber: 60 Duration: t40 Lyrics: \"m a\"\n"
                                "t60 CorvinVoice NoteNumber: 62 Duration: t40 Lyrics: \"l a\"\n"
                                "t100 CorvinVoice NoteNumber: 64 Duration: t50 Lyrics: \"n a\"\nend\n";
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace& Workspace() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }
    void LoadDemo()
    {
        const fs::path info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs");
        h.prompts().expect("Open singer database", info.string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
        ASSERT_TRUE(Workspace().SingerDB);
    }
    void Sing(int command, const std::string& path)
    {
        h.prompts().expect(kScoreTitle, path);
        ASSERT_TRUE(Frame().chooseMenuItem(command));
    }
    CSmsTrack* Output() { return Workspace().FindTrack(Workspace().OutputTrack); }
    // The phoneme-unit events the score gives a model bound to the workspace's database.
    std::vector<std::pair<int, int>> UnitsOf(const std::string& path)
    {
        CPerformanceModel model;
        model.dictionary = Workspace().SingerDB->GetDictionary();
        model.singerDB = Workspace().SingerDB.get();
        CScoreFile reader;
        CScore read;
        EXPECT_EQ(reader.LoadScore(read, path.c_str()), 1);
        CScore performed(&read, &model);
        performed.InsertNote(nullptr);
        std::vector<std::pair<int, int>> units;
        for (CTimedEvent* e = model.GetPhonemeUnitTrack().GetHead(); e; e = e->GetNext())
            if (auto* u = dynamic_cast<CPhonemeUnitEvent*>(e))
                units.emplace_back(u->GetFromUnit(), u->GetToUnit());
        return units;
    }
    static bool HasResidual(const CSmsTrack& track)
    {
        for (int r = 0; r < track.GetRegionCount(); ++r)
            for (int f = 0; f < track.GetRegion(r)->GetFrameCount(); ++f)
                if (track.GetRegion(r)->GetFrame(f)->GetFlags() &
                    (CSmsFrame::ResidualMagnitudes | CSmsFrame::ResidualEnvelope))
                    return true;
        return false;
    }

    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
    std::string score;
};

// Three CorvinMIDI note records with lyrics (system-exclusive messages, 0.1 s apart) at the default tempo;
// prints "key seconds duration" per note as mido reads the file back.
const char* const kCorvinMidiSong = R"(
import sys, mido
tpq = 480
track = mido.MidiTrack()
last = 0
for tick, key, ticks, lyric in [(480, 50, 576, 'ma'), (1152, 53, 576, 'la'), (1824, 55, 672, 'na')]:
    data = [0x43, 0x50, 0x7F, 0x10, 0, 0, key, 100, ticks % 128, ticks // 128, 1]
    data += [0] * 13 + [len(lyric)] + list(lyric.encode())
    track.append(mido.Message('sysex', data=data, time=tick - last))
    last = tick
file = mido.MidiFile(ticks_per_beat=tpq)
file.tracks.append(track)
file.save(sys.argv[1])
now = 0.0
for message in mido.MidiFile(sys.argv[1]):
    now += message.time
    if message.type == 'sysex':
        ticks = message.data[8] + 128 * message.data[9]
        print(message.data[6], '%.17g' % now, '%.17g' % mido.tick2second(ticks, tpq, 500000))
)";

// Praat's median pitch (Hz) between t0 and t1 of a WAVE file; 0 when it finds none.
double PraatMedianPitch(const testsupport::TempDir& dir, const std::string& wav, double t0, double t1)
{
    return testsupport::praatMedianPitch(wav, t0, t1, dir.path().string());
}

} // namespace

TEST_F(AppSinging, TheVoiceSynthMenuHoldsTheFourScoreCommands)
{
    const std::vector<std::string> titles = Frame().menuTitles();
    const auto popup = std::find(titles.begin(), titles.end(), "Voice&Synth(S)");
    ASSERT_NE(popup, titles.end());
    const std::vector<std::string> items = Frame().menuItemTexts(static_cast<int>(popup - titles.begin()));
    for (const char* text : {"Synthesize VuvavOrira (Only sound)", "Synthesize VuvavOrira (SMS+EpR+Sound)",
                             "Synthesize VuvavOrira (SINE+EpR+Sound)", "Synthesis with CorvinMIDI..."})
        EXPECT_NE(std::find(items.begin(), items.end(), text), items.end()) << text;
    // The workspace made the engine; without a database the commands say so and sing nothing.
    EXPECT_NE(app.GetVoiceSynthesizer(), nullptr);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesisWithCorvinMidi));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"First load a singer database!"});
    h.messages().clear();
    h.prompts().expect("Open singer database", "");
    h.prompts().expect("Load Phonetic Dictionary file", "");
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesizeVuvavOriraSms));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"First load a singer database!"});
    EXPECT_FALSE(Workspace().OutputSound);
}

TEST_F(AppSinging, ATextScoreFillsTheOutputSoundAndOneRegionPerPhonemeUnit)
{
    LoadDemo();
    Sing(cmd::kSynthesizeVuvavOriraSms, score);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{});
    ASSERT_TRUE(Workspace().OutputSound);
    EXPECT_GT(Workspace().OutputSound->GetSampleCount(), 44100);
    CSmsTrack* track = Output();
    ASSERT_NE(track, nullptr);
    // The hop follows the analysis frame rate.
    const float rate = Workspace().AnalysisParams->GetValue(AnalysisParam::FrameRate, 0.0f);
    EXPECT_EQ(Workspace().SynthesisParams->FrameSize, static_cast<int>(44100.0 / rate + 1e-8));
    const std::vector<std::pair<int, int>> units = UnitsOf(score);
    ASSERT_GE(units.size(), 3u);
    ASSERT_EQ(track->GetRegionCount(), static_cast<int>(units.size()));
    for (int i = 0; i < track->GetRegionCount(); ++i) {
        const CSmsRegion* region = track->GetRegion(i);
        EXPECT_EQ(region->GetPhoneticUnit(), static_cast<uint8_t>(units[i].first)) << i;
        EXPECT_EQ(region->GetSecondPhoneticUnit(), static_cast<uint8_t>(units[i].second)) << i;
        EXPECT_TRUE(region->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit) << i;
    }
    EXPECT_TRUE(HasResidual(*track));
    // The output sine view opens on it.
    ASSERT_TRUE(Frame().chooseMenuItem(kOutputSineCommand));
    ASSERT_NE(Workspace().GetView(22), nullptr);
    EXPECT_EQ(Workspace().GetView(22)->m_pDataObject, track);

    // A second run replaces the first output generic; an unreadable score leaves the output as it is.
    const int generics = Workspace().SmsFile->GetGenericCount();
    Sing(cmd::kSynthesizeVuvavOriraSms, score);
    EXPECT_EQ(Workspace().SmsFile->GetGenericCount(), generics);
    EXPECT_EQ(Workspace().GetView(22)->m_pDataObject, Output());
    CSound* sound = Workspace().OutputSound.get();
    const std::string missing = dir.file("missing.sco");
    Sing(cmd::kSynthesizeVuvavOriraSms, missing);
    ASSERT_FALSE(h.messages().texts().empty());
    EXPECT_EQ(h.messages().texts().back(), "Error reading from input file: " + missing);
    EXPECT_EQ(Workspace().OutputSound.get(), sound);
    EXPECT_NE(Output(), nullptr);
}

TEST_F(AppSinging, SoundOnlyShowsTheSoundAndTheSinesOnlyRunLeavesLaterRunsTheirResidual)
{
    LoadDemo();
    Sing(cmd::kSynthesizeVuvavOriraSine, score);
    ASSERT_NE(Output(), nullptr);
    ASSERT_TRUE(Frame().chooseMenuItem(kOutputSineCommand));
    ASSERT_NE(Workspace().GetView(22), nullptr);
    EXPECT_FALSE(HasResidual(*Output()));
    EXPECT_EQ(app.GetVoiceSynthesizer()->clearFrameAfterSynthesis, 0);

    Sing(cmd::kSynthesizeVuvavOriraSound, score);
    ASSERT_TRUE(Workspace().OutputSound);
    EXPECT_EQ(Output(), nullptr);
    EXPECT_EQ(Workspace().SmsFile->GetGenericCount(), 0);
    EXPECT_EQ(Workspace().GetView(22)->m_pDataObject, nullptr);

    Sing(cmd::kSynthesizeVuvavOriraSms, score);
    ASSERT_NE(Output(), nullptr);
    EXPECT_TRUE(HasResidual(*Output()));
}

TEST_F(AppSinging, ACorvinMidiScoreIsKeptInTheWorkspaceAndAScoreWithNothingToSingLeavesTheOutputs)
{
    LoadDemo();
    // The three notes as note records, and as a plain MIDI file (note-on messages and lyric events).
    const std::string records = dir.file("records.mid");
    const std::string plain = dir.file("three.mid");
    {
        CScoreFile reader;
        CScore read;
        ASSERT_EQ(reader.LoadScore(read, score.c_str()), 1);
        ASSERT_EQ(reader.WriteMidiRecordScore(read, records.c_str()), CScoreFile::kWritten);
        ASSERT_EQ(CScoreFile().SaveScore(read, plain.c_str()), 1);
    }
    h.prompts().expect("Open CorvinMIDI", records);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesisWithCorvinMidi));
    ASSERT_TRUE(Workspace().Score);
    ASSERT_TRUE(Workspace().ScoreModel);
    EXPECT_GT(Workspace().ScoreModel->GetPhonemeUnitTrack().GetEndTime(), 1.0);
    CSound* sound = Workspace().OutputSound.get();
    ASSERT_NE(sound, nullptr);
    CScore* kept = Workspace().Score.get();
    const size_t shown = h.messages().texts().size();

    // A file without note records is said to be one, and the score and the output stay.
    const std::string lacks = "The MIDI score " + plain +
                              " has no note to sing: its first track holds no note records (it holds 3 note-on "
                              "messages and 3 lyric events, a plain MIDI file, which is not read as a score).";
    h.prompts().expect("Open CorvinMIDI", plain);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesisWithCorvinMidi));
    ASSERT_EQ(h.messages().texts().size(), shown + 1);
    EXPECT_EQ(h.messages().texts().back().rfind(lacks, 0), 0u) << h.messages().texts().back();
    EXPECT_EQ(Workspace().Score.get(), kept);
    EXPECT_EQ(Workspace().OutputSound.get(), sound);
    // The same for the VuvavOrira commands, which showed "Note Item NULL" and discarded the output.
    Sing(cmd::kSynthesizeVuvavOriraSound, plain);
    ASSERT_EQ(h.messages().texts().size(), shown + 2);
    EXPECT_EQ(h.messages().texts().back().rfind(lacks, 0), 0u) << h.messages().texts().back();
    EXPECT_EQ(Workspace().OutputSound.get(), sound);
    // Cancelling the dialog keeps the score.
    h.prompts().expect("Open CorvinMIDI", "");
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesisWithCorvinMidi));
    EXPECT_EQ(Workspace().Score.get(), kept);
}

// The demo singer's dictionary has no silence unit: its silences still take their time.
TEST_F(AppSinging, ACorvinMidiScoreWithLyricsIsSungAtItsNotesPitches)
{
    REQUIRE_PYTHON_MODULE("mido");
    REQUIRE_PEER("sox");
    REQUIRE_PEER("praat");
    LoadDemo();
    const std::string midi = dir.file("song.mid");
    const testsupport::PeerResult made =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", kCorvinMidiSong, midi});
    ASSERT_EQ(made.exitCode, 0);
    struct Note {
        int key;
        double begin, duration;
    };
    std::vector<Note> notes;
    std::istringstream lines(made.out);
    for (Note n; lines >> n.key >> n.begin >> n.duration;)
        notes.push_back(n);
    ASSERT_EQ(notes.size(), 3u);

    h.prompts().expect("Open CorvinMIDI", midi);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSynthesisWithCorvinMidi));
    EXPECT_TRUE(h.messages().texts().empty());
    ASSERT_TRUE(Workspace().ScoreModel);
    CPerformanceModel& model = *Workspace().ScoreModel;
    // The MIDI-driven model built every note as it was read, the last one when the score was closed.
    ASSERT_EQ(model.GetPerformedNoteCount(), 3);
    EXPECT_NEAR(model.GetPhonemeUnitTrack().GetEndTime(), notes[2].begin + notes[2].duration, 0.02);
    ASSERT_TRUE(Workspace().OutputSound);
    CSound& sound = *Workspace().OutputSound;
    EXPECT_GE(sound.GetSampleCount(), static_cast<int>((notes[2].begin + notes[2].duration - 0.05) * 44100));
    CSmsTrack* track = Output();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetRegionCount(), model.GetPhonemeUnitTrack().GetCount());

    // Praat hears each note at its key in the middle half of the note.
    std::vector<short> samples(static_cast<size_t>(sound.GetSampleCount()));
    ASSERT_EQ(sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0), 0);
    const std::string raw = dir.file("sung.raw"), wav = dir.file("sung.wav");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    ASSERT_EQ(testsupport::runPeer({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", raw, wav})
                  .exitCode,
              0);
    for (const Note& n : notes) {
        SCOPED_TRACE(n.key);
        const double hz = PraatMedianPitch(dir, wav, n.begin + n.duration / 4, n.begin + 3 * n.duration / 4);
        ASSERT_GT(hz, 0.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), (n.key - 69) * 100.0, 50.0) << hz;
    }
}

TEST_F(AppSinging, LoadingADatabaseRenewsTheEngine)
{
    int deletions = 0;
    app.SetVoiceSynthesizer(std::make_unique<CountedEngine>(&deletions));
    LoadDemo();
    EXPECT_EQ(deletions, 1);
    EXPECT_NE(app.GetVoiceSynthesizer(), nullptr);
}
