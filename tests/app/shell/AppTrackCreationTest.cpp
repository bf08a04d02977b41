// SMS data made without analysis, the excitation fit and the time-scale workspace, through the real
// application object's menus with scripted prompts: a MIDI melody with lyrics made with mido becomes an
// SMS file whose regions match the frame arithmetic done in Python from the same notes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "resources/TrackCreationCommands.h"
#include "score/MidiLyricNoteReader.h"
#include "score/MidiSmsBuilder.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/MidiFiles.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// Scripts the prompts of menu commands, then loads the files they wrote or inspects the current
// workspace, and compares regions, frames and messages with values worked out separately. The
// fixture answers data dialogs from queues keyed by label, while file dialogs take their paths
// from the harness in the order expected. Answers and prompts therefore have to be queued before
// the menu item is chosen, and messages are read and cleared between commands. Times are counted
// in periods of 256 samples at 44100 Hz, about 5.805 ms, which equals 128 samples at 22050 Hz and
// is the inverse of the script's rate of 172.265625 frames per second.
constexpr double kPeriod = 256.0 / 44100.0;

// Writes the melody (tempo 600000, 480 ticks per quarter) to argv[1] and prints, per region the command
// should make, "kind frames unit level hz" (unit "-" for none), computed on whole frames of the grid.
const char* const kMelody = R"PY(
import math, sys
import mido
import numpy as np
tempo, tpq = 600000, 480
# key, velocity, lyric, on tick, off tick
notes = [(69, 127, "a", 0, 480), (72, 1, "o", 480, 800), (64, 64, "b", 800, 803),
         (67, 100, "Sil", 1200, 1700), (60, 80, "zz", 1750, 2000), (62, 90, "a", 1900, 2300)]
events = []
for key, vel, lyric, on, off in notes:
    events.append((on, 0, mido.MetaMessage("lyrics", text=lyric)))
    events.append((on, 1, mido.Message("note_on", note=key, velocity=vel)))
    events.append((off, 2, mido.Message("note_off", note=key, velocity=0)))
events.sort(key=lambda e: (e[0], e[1]))
track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=tempo)])
now = 0
for tick, _, message in events:
    track.append(message.copy(time=tick - now))
    now = tick
midi = mido.MidiFile(ticks_per_beat=tpq)
midi.tracks.append(track)
midi.save(sys.argv[1])

units = ["a", "o", "Sil", "b", "SILENCE"]
rate = 172.265625
def frames(ticks):  # the quantised time in whole frames (round half up)
    return math.floor(ticks * tempo / tpq / 1e6 * rate + 0.5)
def hz(key):
    return 261.625557 * 2.0 ** ((key - 60) * float(np.float32(1.0) / np.float32(12.0)))
h = 0
silence = "SILENCE"
for key, vel, lyric, on, off in sorted(notes, key=lambda n: n[4]):  # the order the notes end
    start, length = max(frames(on), h), frames(off - on)
    if length <= 1:
        continue
    if h < start:
        print(6, start - h, silence, -3.4028235e38, 0)
        h = start
    level = float(np.float32(45 * math.log2(1 + vel / 127) + 50))
    print(1, length, lyric if lyric in units else "-", level, hz(key))
    h += length
print(6, 80, silence, -3.4028235e38, 0)
)PY";

// Holds one application with its temporary folder, a five-unit dictionary file and the queued
// dialog answers. Tests queue input with Answer or the harness prompts, choose a menu item, then
// read the outcome with Said and Load.
class TrackCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        dictionary = dir.file("units.txt");
        // The order of the names gives the unit numbers the tests rely on: a is 0, o 1, Sil 2, b 3
        // and SILENCE 4.
        std::ofstream(dictionary) << "nPhoneticUnits 5\n##VOICED_SECTION\na o Sil b\n##UNVOICED_SECTION\nSILENCE\n";
        // Each "Get data" dialog is answered by its label from the queue of answers.
        h.onModal(resources::kGetDataDialog, [this](Dialog& d) {
            const std::string label = d.text(resources::kDataLabel);
            asked.push_back(label);
            auto it = answers.find(label);
            // A label with no queued answer is escaped, which lets a test take the preset value by
            // queuing nothing.
            if (it == answers.end() || it->second.empty()) {
                d.pressEscape();
                return;
            }
            d.setText(resources::kDataEdit, it->second.front());
            // Removed after its text has been handed to the dialog, since front() is a reference
            // into this vector. Repeated dialogs with one label take successive answers.
            it->second.erase(it->second.begin());
            d.click(resources::kIdOk);
        });
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // Returns the messages since the previous call or clear and empties the log, so each check
    // sees just the commands run in between. The copy has to be taken before the clear.
    std::vector<std::string> Said()
    {
        std::vector<std::string> said = h.messages().texts();
        h.messages().clear();
        return said;
    }
    void Answer(const std::string& label, const std::string& value) { answers[label].push_back(value); }
    // Reads a file back independently of the application's workspaces. A nonzero result from the
    // loader becomes null, which the tests also use to show that no file was written.
    std::unique_ptr<CSmsFile> Load(const std::string& path)
    {
        auto file = std::make_unique<CSmsFile>();
        return file->Load(path.c_str(), 0, nullptr) == 0 ? std::move(file) : nullptr;
    }
    // A silent SMS file made by "Create SMS track..." at path.
    void CreateTrack(const std::string& rate, const std::string& seconds, const std::string& size,
                     const std::string& path)
    {
        Answer("Sampling rate", rate);
        Answer("Duration (in seconds)", seconds);
        Answer("Frame size (in samples)", size);
        // An empty path means the command should stop before saving, so no save prompt is scripted
        // for it.
        if (!path.empty())
            h.prompts().expect("Save output SMS file", path);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateSmsTrack));
        // A command that ends early can leave answers behind; dropping them keeps them out of the
        // next command's dialogs.
        answers.clear();
    }

    // The application is declared after the harness and the temporary folder, so it is destroyed
    // before either of them.
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
    std::string dictionary;
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> asked;
};

TEST_F(TrackCreation, AMidiMelodyWithLyricsBecomesAnSmsFileBesideIt)
{
    REQUIRE_PYTHON_MODULE("mido");
    const std::string midi = dir.file("melody.mid");
    // The script both writes the MIDI file and prints the expected regions, so the file and the
    // expectation come from one list of notes.
    const testsupport::PeerResult made =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", kMelody, midi});
    ASSERT_EQ(made.exitCode, 0);
    const std::string damaged = dir.file("damaged.mid");
    // Starts with the MIDI header's signature but has no valid header behind it, so the failure
    // has to be found by parsing beyond the first four bytes.
    std::ofstream(damaged) << "MThd but not a MIDI file";

    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    // The damaged file comes first, to show that a failure does not stop the files after it.
    h.prompts().expect("Open midi files for sms conversion", std::vector<std::string>{damaged, midi});
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateSmsFromMidi));
    const std::string sms = dir.file("melody.sms");
    const std::vector<std::string> said = Said();
    // One message reports the damaged file by its path and one lists what was written; the exact
    // comparison below also proves that the damaged file is not in that list.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find(damaged), std::string::npos) << said[0];
    EXPECT_EQ(said[1], "SMS files written:\n" + sms);
    EXPECT_FALSE(std::filesystem::exists(dir.file("damaged.sms")));

    std::unique_ptr<CSmsFile> file = Load(sms);
    ASSERT_NE(file, nullptr);
    const CSmsTrack& track = *file->GetTrack(0, 0);
    EXPECT_EQ(track.GetNyquistFrequency(), 11025.0f);
    CPhoneticDictionary units;
    ASSERT_EQ(units.ReadDescription(dictionary.c_str()), 0);

    std::istringstream expected(made.out);
    int kind = 0, frames = 0, r = 0;
    std::string unit;
    double level = 0, hz = 0;
    double start = 0;
    // Reads one expected region per turn until the script's output ends. At 1.25 ms a tick, the
    // first note's 480 ticks are 0.6 s, or 103.36 frames, rounded to 103. The "b" note of 3 ticks
    // rounds to one frame and is dropped. The last note would start at frame 409, but the one
    // before it ends at 431, so it is moved there and keeps its 86 frames.
    while (expected >> kind >> frames >> unit >> level >> hz) {
        // Stops before an index past the last region is used; the opposite case, too many regions,
        // is caught by the count after the loop.
        ASSERT_LT(r, track.GetRegionCount());
        const CSmsRegion& region = *track.GetRegion(r);
        EXPECT_EQ(region.GetKind(), kind) << r;
        EXPECT_EQ(region.GetFrameCount(), frames) << r;
        // 255 marks a region without a unit. The lyric "zz" is not in the dictionary and ends up
        // here, while its note is still made.
        EXPECT_EQ(region.GetPhoneticUnit(), unit == "-" ? 255 : units.FindUnit(unit.c_str())) << r;
        EXPECT_NEAR(region.GetDuration(), frames * kPeriod, 1e-9) << r;
        EXPECT_NEAR(track.GetRegionStart(r), start, 1e-9) << r;
        // Velocity 127 gives 45 * log2(2) + 50 = 95, and velocity 1 about 50.5. Silent regions
        // carry the lowest finite float instead.
        EXPECT_FLOAT_EQ(region.GetStatistics().level, static_cast<float>(level)) << r;
        if (kind == 1) {
            // The last frame shows that the values hold to the region's end. Its time counts from
            // the region's own start: in the 103-frame note it is 102 periods, about 0.592 s.
            const CSmsFrame& last = *region.GetFrame(frames - 1);
            EXPECT_NEAR(last.GetPitch(), hz, hz * 1e-6) << r;
            EXPECT_FLOAT_EQ(last.GetEpRRow(0).excitationGain, static_cast<float>(level)) << r;
            EXPECT_NEAR(last.GetTime(), (frames - 1) * kPeriod, 1e-9) << r;
        }
        start += frames * kPeriod;
        ++r;
    }
    EXPECT_EQ(r, track.GetRegionCount());
    // Guards against empty or cut-off script output, which could otherwise agree with an equally
    // short track. The melody as written gives eight regions: five notes, two gaps and the closing
    // silence.
    EXPECT_GE(r, 7);
}

TEST_F(TrackCreation, MidiMelodiesOfOneTempoMakeTheSameSmsFilesAsBefore)
{
    // The sizes and FNV-1a hashes of the files these melodies gave before the conversion followed
    // tempo changes.
    const std::vector<std::pair<size_t, uint64_t>> expected = {
        {802754, 0xe55fcce6450e6b78ull}, {58562, 0x5cd8bec949b05d80ull}, {29242, 0x280bc3455523ca60ull}};
    const std::vector<std::string> midis = testsupport::OneTempoMidiFiles(dir);
    ASSERT_EQ(midis.size(), expected.size());
    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    h.prompts().expect("Open midi files for sms conversion", midis);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateSmsFromMidi));
    for (size_t i = 0; i < midis.size(); ++i) {
        std::string sms = midis[i];
        // Swaps the four characters of the extension, as the converter puts its output beside the
        // input under the same name.
        sms.replace(sms.size() - 4, 4, ".sms");
        const std::string bytes = testsupport::readFileBytes(sms);
        // The 64-bit FNV-1a starting value. The multiplication below is meant to wrap modulo 2^64,
        // which unsigned arithmetic guarantees, and bytes are read as unsigned char so that values
        // above 127 are not sign-extended.
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
        // Checked apart from the hash so that a failure tells a change of length from a change of
        // content.
        EXPECT_EQ(bytes.size(), expected[i].first) << sms;
        EXPECT_EQ(hash, expected[i].second) << sms;
    }
}

// Five files with different tempo layouts are converted by one command, so tempo state carried
// over from one file to the next would show as misplaced notes.
TEST_F(TrackCreation, MidiMelodiesWithTempoChangesMakeRegionsWhereMidoPlacesTheNotes)
{
    REQUIRE_PYTHON_MODULE("mido");
    std::vector<testsupport::MidoReading> melodies;
    std::vector<std::string> midis;
    for (const char* name : {"two-tempos-in-track-0", "tempo-in-the-note-track", "format-0-with-a-change",
                             "seven-ticks-a-quarter", "same-tick-off-and-on"}) {
        const std::vector<testsupport::MidoReading> made =
            testsupport::MidoTempoFiles({"case", name, dir.file(std::string(name) + ".mid")});
        ASSERT_EQ(made.size(), 1u) << name;
        melodies.push_back(made[0]);
        midis.push_back(made[0].path);
    }
    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    h.prompts().expect("Open midi files for sms conversion", midis);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateSmsFromMidi));
    for (const testsupport::MidoReading& melody : melodies) {
        SCOPED_TRACE(melody.path);
        std::unique_ptr<CSmsFile> file = Load(melody.path.substr(0, melody.path.size() - 4) + ".sms");
        ASSERT_NE(file, nullptr);
        const CSmsTrack& track = *file->GetTrack(0, 0);
        // The notes' regions in order: each starts on the grid point nearest mido's begin and lasts the
        // whole frames nearest mido's length, pitched at its key.
        size_t n = 0;
        for (int r = 0; r < track.GetRegionCount(); ++r) {
            const CSmsRegion& region = *track.GetRegion(r);
            // Gaps between notes are regions too. Skipping them keeps n in step with the notes
            // while r walks all regions.
            if (region.GetKind() != CSmsRegion::kVoicedSteadyState)
                continue;
            ASSERT_LT(n, melody.notes.size());
            const testsupport::MidoNote& note = melody.notes[n++];
            EXPECT_NEAR(track.GetRegionStart(r), CMidiSmsBuilder::Quantise(note.begin), 1e-9) << n;
            // Quantise gives seconds on the frame grid, so the quotient is a whole number but for
            // floating-point error, which lround removes.
            EXPECT_EQ(region.GetFrameCount(), std::lround(CMidiSmsBuilder::Quantise(note.duration) / kPeriod)) << n;
            EXPECT_FLOAT_EQ(region.GetFrame(0)->GetPitch(), static_cast<float>(KeyToFrequency(note.key))) << n;
        }
        // Fewer regions than notes would pass the loop unnoticed; this catches a dropped note.
        EXPECT_EQ(n, melody.notes.size());
    }
}

TEST_F(TrackCreation, CreateSmsTrackSnapsTheRateAndClampsDurationAndFrameSize)
{
    // Each row gives the text typed into the three dialogs and the result expected in the file.
    // The rate moves up to the next supported one, not the nearest: 30000 becomes 44100 and 8000
    // becomes 11025. Frame size 0 becomes one sample, so 0.01 s holds 441 frames. The 100 s are
    // cut to 60, and 60 * 11025 / 128 = 5167.97 gives 5167 whole frames. A frame of 1000 samples,
    // about 45 ms, is cut to the 0.01 s duration and leaves one frame.
    struct Case {
        const char *rate, *seconds, *size;
        float nyquist;
        double period;
        int frames;
        std::vector<std::string> said;
    } cases[] = {
        {"30000", "0.01", "0", 22050.0f, 1.0 / 44100.0, 441, {}},
        {"8000", "100", "128", 5512.5f, 128.0 / 11025.0, 5167, {"Maximum duration is 60 seconds!"}},
        {"22050", "0.01", "1000", 11025.0f, 0.01, 1, {}},
        {"22050", "-1", "128", 0.0f, 0.0, 0, {"Bad duration!"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name per case keeps a file written by an earlier case from being taken for this
        // one's result.
        const std::string path = dir.file("silent" + std::to_string(n++) + ".sms");
        // A refused duration ends the command before the save dialog.
        CreateTrack(c.rate, c.seconds, c.size, c.frames > 0 ? path : "");
        EXPECT_EQ(Said(), c.said) << c.rate << " " << c.seconds;
        std::unique_ptr<CSmsFile> file = Load(path);
        // Zero frames marks the refused case, where the absence of a file is the whole
        // expectation.
        if (c.frames == 0) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr) << path;
        const CSmsTrack& track = *file->GetTrack(0, 0);
        EXPECT_EQ(track.GetNyquistFrequency(), c.nyquist) << path;
        EXPECT_DOUBLE_EQ(track.GetFramePeriod(), c.period) << path;
        ASSERT_EQ(track.GetRegionCount(), 1) << path;
        EXPECT_EQ(track.GetRegion(0)->GetKind(), CSmsRegion::kSilence) << path;
        EXPECT_EQ(track.GetRegion(0)->GetFrameCount(), c.frames) << path;
    }
    // Escape keeps the presets: 22050 Hz, 0.5 s, 128 samples.
    const std::string preset = dir.file("preset.sms");
    // No answers are queued here, so each data dialog is escaped. 0.5 s at 128 / 22050 s a frame
    // is 86.13, cut to 86.
    h.prompts().expect("Save output SMS file", preset);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateSmsTrack));
    std::unique_ptr<CSmsFile> file = Load(preset);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetTrack(0, 0)->GetRegion(0)->GetFrameCount(), static_cast<int>(0.5 / (128.0 / 22050.0)));

    // A file that cannot be written is reported.
    CreateTrack("22050", "0.1", "128", (dir.path() / "missing" / "x.sms").string());
    const std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Cannot save the SMS file"), std::string::npos);
}

TEST_F(TrackCreation, AppendSilenceExtendsTheInputTrackOfAnSmsFileWorkspace)
{
    const std::string path = dir.file("base.sms");
    // 0.1 s holds 17.2 periods, so the track starts with one silent region of 17 frames.
    CreateTrack("44100", "0.1", "256", path);
    h.prompts().expect("Open file", path);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_NE(Current(), nullptr);
    // Drops what opening the file may have said, so the first Said below sees the append command
    // alone.
    h.messages().clear();
    // Fetched once and used after each command, so the test also requires the silence to be added
    // to this very track and not to a replacement.
    CSmsTrack* track = Current()->FindTrack(Current()->InputTrack);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(Frame().menu()->state(cmd::kAppendSilence), MenuModel::kAbsent);

    // The rows build on each other, as they act on one track: region counts are totals after the
    // row. Too long a duration is cut to 60 s and still appended, 10335 whole frames, while a
    // negative one adds nothing and leaves the count at 2.
    struct Case {
        const char* seconds;
        int regions, frames;
        std::vector<std::string> said;
    } cases[] = {
        {"100", 2, static_cast<int>(std::floor(60.0 / kPeriod)), {"Maximum duration is 60 seconds!"}},
        {"-1", 2, 0, {"Bad duration!"}},
        {"0.5", 3, 86, {}},
    };
    for (const Case& c : cases) {
        Answer("Duration to append (in seconds)", c.seconds);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kAppendSilence));
        EXPECT_EQ(Said(), c.said) << c.seconds;
        ASSERT_EQ(track->GetRegionCount(), c.regions) << c.seconds;
        if (c.frames > 0) {
            const CSmsRegion& added = *track->GetRegion(c.regions - 1);
            EXPECT_EQ(added.GetKind(), CSmsRegion::kSilence);
            EXPECT_EQ(added.GetFrameCount(), c.frames) << c.seconds;
            EXPECT_DOUBLE_EQ(added.GetDuration(), c.frames * kPeriod);
        }
    }
    // The total of 10438 frames, about 60.59 s, proves that the refused row did not lengthen an
    // existing region either.
    EXPECT_NEAR(track->GetDuration(), (17 + 10335 + 86) * kPeriod, 1e-9);
}

TEST_F(TrackCreation, TheTimbreSkeletonHasTwoRegionsPerUnitButSil)
{
    const std::string tdb = dir.file("skeleton.tdb");
    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    Answer("Sampling rate", "22050");
    h.prompts().expect("Save output TDB file", tdb);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateTimbreDB));
    EXPECT_TRUE(Said().empty());
    std::unique_ptr<CSmsFile> file = Load(tdb);
    ASSERT_NE(file, nullptr);
    const CSmsTrack& track = *file->GetTrack(0, 0);
    EXPECT_EQ(track.GetNyquistFrequency(), 11025.0f);
    // Units a, o, Sil, b, SILENCE: all but "Sil".
    const int units[] = {0, 1, 3, 4};
    ASSERT_EQ(track.GetRegionCount(), 8);
    for (int r = 0; r < 8; ++r) {
        // Each unit has a region of kind 1 followed by one of kind 4, so the parity of r gives the
        // kind and r / 2 the unit. Regions 4 and 5, for example, both belong to unit 3, "b".
        EXPECT_EQ(track.GetRegion(r)->GetKind(), r % 2 ? 4 : 1) << r;
        EXPECT_EQ(track.GetRegion(r)->GetPhoneticUnit(), units[r / 2]) << r;
        EXPECT_TRUE(track.GetRegion(r)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit) << r;
        // One period long: the skeleton holds a single frame's time per region.
        EXPECT_DOUBLE_EQ(track.GetRegion(r)->GetDuration(), kPeriod) << r;
    }

    // A dictionary that cannot be read, and a file that cannot be written.
    const std::string empty = dir.file("empty.txt");
    // Lacks the unit count and section headings of a dictionary. The command stops at once, so
    // neither a rate nor a save path is queued for it.
    std::ofstream(empty) << "nothing here\n";
    h.prompts().expect("Load Phonetic Dictionary file", empty);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateTimbreDB));
    EXPECT_EQ(Said(), std::vector<std::string>{"Bad phonetic dictionary!"});
    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    // The earlier answer was used up by the first run, so the rate has to be queued again to reach
    // the save dialog.
    Answer("Sampling rate", "22050");
    h.prompts().expect("Save output TDB file", (dir.path() / "missing" / "x.tdb").string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kCreateTimbreDB));
    const std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Cannot save the SMS file"), std::string::npos);
}

TEST_F(TrackCreation, OpenTimeScaleShowsTheLeftAndRightSounds)
{
    REQUIRE_PEER("sox");
    // The extensions differ in case on purpose: both have to be accepted as sound files.
    const std::string left = dir.file("left.wav"), right = dir.file("right.WAV");
    for (const std::string& path : {left, right})
        ASSERT_EQ(testsupport::runPeer(
                      {"sox", "-n", "-r", "22050", "-b", "16", "-c", "1", path, "synth", "0.3", "sine", "330"})
                      .exitCode,
                  0);
    // A file of another kind ends the command.
    h.prompts().expect("Open LEFT file", left);
    // Both file dialogs carry the same title, so the order of the prompts decides which side a
    // file is for. Here the left file is good and the right one is a text file, and no workspace
    // may be left behind.
    h.prompts().expect("Open LEFT file", dictionary);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenTimeScale));
    EXPECT_EQ(app.GetWorkspaceManager().WorkspaceCount, 0);

    h.prompts().expect("Open LEFT file", left);
    h.prompts().expect("Open LEFT file", right);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenTimeScale));
    CWorkspace* ws = Current();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->WorkspaceType, kTimeScaleWorkspace);
    EXPECT_EQ(ws->LeftSoundName, left);
    EXPECT_EQ(ws->RightSoundName, right);
    ASSERT_NE(ws->LeftSound, nullptr);
    ASSERT_NE(ws->RightSound, nullptr);
    // 0.3 s at 22050 Hz is 6615 samples.
    EXPECT_EQ(ws->LeftSound->GetSampleCount(), 6615);
    EXPECT_NE(Frame().menu()->state(cmd::kApplyTimeScale), MenuModel::kAbsent);
}

TEST_F(TrackCreation, FitExcitationFitsEveryFrameOfTheInputTrack)
{
    // Without a workspace nothing happens.
    app.onCommand(cmd::kFitExcitation);
    h.prompts().expect("Open file", (std::filesystem::path(LUMEROS_DEMO_SINGER) / "template.sms").string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_NE(Current(), nullptr);
    h.messages().clear();
    CSmsTrack* track = Current()->FindTrack(Current()->InputTrack);
    ASSERT_NE(track, nullptr);
    // Each frame's fit as the frame itself gives it, from the frames as they were.
    std::vector<std::pair<CSmsFrame*, float>> fits;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int f = 0; f < track->GetRegion(r)->GetFrameCount(); ++f) {
            CSmsFrame* frame = track->GetRegion(r)->GetFrame(f);
            CSmsFrame copy;
            // The fit runs on a full copy, leaving the live frame's own data unfitted for the
            // command to work on.
            frame->CopyTo(&copy, 0xFFFFFFFFu, /*copyTime=*/1);
            copy.FitExcitation(0, track->GetNyquistFrequency(), 1, 1, 1);
            fits.emplace_back(frame, copy.GetEpRRow(0).excitationGain);
            // A marker that a skipped frame would keep, failing the comparison below. It is set
            // after the copy is taken, so the expected fit starts from the original values.
            frame->GetEpRRow(0).excitationGain = -77.0f;
        }
    ASSERT_GT(fits.size(), 10u);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFitExcitation));
    int fitted = 0;
    for (const auto& [frame, gain] : fits) {
        EXPECT_FLOAT_EQ(frame->GetEpRRow(0).excitationGain, gain);
        // Counts gains that are neither the marker nor zero. Without one such gain, the
        // comparisons could all hold for a fit that does nothing useful.
        fitted += gain != -77.0f && gain != 0.0f;
    }
    EXPECT_GT(fitted, 0);
    EXPECT_TRUE(Said().empty());
}

} // namespace
