#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordingModel.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteReader.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "support/MidiFiles.h"
#include "support/ScoreNotes.h"
#include "support/TempDir.h"

namespace {

using testsupport::MidoNote;
using testsupport::MidoReading;
using testsupport::OneTempoMidiFiles;
using testsupport::TempDir;

bool Near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9;
}

// Where the score notes differ from mido's (key, begin, length and lyric; the velocity when asked),
// or "".
std::string Differences(const char* reader, const std::vector<const CScoreNote*>& read,
                        const std::vector<MidoNote>& mido, bool velocity)
{
    if (read.size() != mido.size())
        return std::string(reader) + ": " + std::to_string(read.size()) + " notes, mido " + std::to_string(mido.size());
    for (size_t i = 0; i < read.size(); ++i) {
        const CScoreNote& r = *read[i];
        const MidoNote& m = mido[i];
        if (r.GetNoteNumber() != m.key || !Near(r.GetBeginTime(), m.begin) || !Near(r.GetDuration(), m.duration) ||
            std::string(r.GetLyrics() ? r.GetLyrics() : "") != m.lyric ||
            (velocity && std::lround(r.GetLoudness() * 127) != m.velocity))
            return std::string(reader) + " note " + std::to_string(i) + ": " + std::to_string(r.GetNoteNumber()) +
                   " at " + std::to_string(r.GetBeginTime()) + " for " + std::to_string(r.GetDuration()) + ", mido " +
                   std::to_string(m.key) + " at " + std::to_string(m.begin) + " for " + std::to_string(m.duration);
    }
    return "";
}

// Where the readers of plain note messages and of note records read the file otherwise than mido, or
// "": the plain reader's notes, the record reader's notes (in time order) and the lyric notes
// collected for "Create SMS from midi file...", timed through the file's tempo map as it times them.
std::string Mismatch(const MidoReading& mido)
{
    scorelog::Capture log;
    CScoreFile file;
    CScore plain;
    if (!file.ReadPlainMidi(plain, mido.path.c_str()))
        return "the plain reader refused the file: " + log.Out();
    std::string differences = Differences("plain", testsupport::ScoreNotes(plain), mido.notes, /*velocity=*/true);
    CScore records;
    if (!file.ReadMidiScore(records, mido.path.c_str()))
        return "the record reader refused the file: " + log.Out();
    std::vector<MidoNote> expected = mido.records;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const MidoNote& a, const MidoNote& b) { return a.begin < b.begin; });
    // A record held past the start of a later one ends there (legato played on a keyboard).
    for (size_t i = 0, later = 0; i < expected.size(); ++i) {
        while (later < expected.size() && expected[later].begin <= expected[i].begin)
            ++later;
        if (later < expected.size() && expected[i].begin + expected[i].duration > expected[later].begin + 1e-8)
            expected[i].duration = expected[later].begin - expected[i].begin;
    }
    if (differences.empty())
        differences = Differences("record", testsupport::ScoreNotes(records), expected, /*velocity=*/false);
    if (!differences.empty())
        return differences;

    CMidiLyricNoteList collected;
    CMidiLyricNoteReader reader(mido.path.c_str(), &collected);
    if (!reader.Read() || collected.GetCount() != static_cast<int>(mido.notes.size()))
        return "the lyric-note collector gave " + std::to_string(collected.GetCount()) + " notes";
    const CMidiTempoMap ticks = file.GetMidiFile()->GetTempoMap(CMidiTempoMap::kSecondsPerTick);
    for (int i = 0; i < collected.GetCount(); ++i) {
        const CMidiLyricNote& c = *collected.GetNote(i);
        const MidoNote& m = mido.notes[static_cast<size_t>(i)];
        if (c.GetText() != m.lyric || c.GetFrequency() != static_cast<float>(KeyToFrequency(m.key)) ||
            c.GetVelocity() != m.velocity || !Near(ticks.Span(c.GetOnTick() - c.GetStart(), c.GetStart()), m.begin) ||
            !Near(ticks.Span(c.GetOnTick(), c.GetDuration()), m.duration))
            return "collected note " + std::to_string(i) + " (" + c.GetText() + ") differs from mido's";
    }
    return "";
}

// Every time the score readers give for a file: the plain notes, the notes of the records and the
// times of the control events, as exact hexadecimal doubles.
std::string Times(const std::string& path)
{
    std::string out;
    const auto addNotes = [&out](const CScore& score, const char* label) {
        for (const CScoreEvent* event : score.GetEventArray())
            if (const CScoreNote* note = CScoreNote::FromEvent(event))
                out += std::string(label) + " " + testsupport::ExactText(note->GetBeginTime()) + " " +
                       testsupport::ExactText(note->GetDuration()) + "\n";
    };
    scorelog::Capture log;
    CScoreFile file;
    CScore plain;
    EXPECT_EQ(file.ReadPlainMidi(plain, path.c_str()), 1);
    addNotes(plain, "plain");
    CScore records;
    EXPECT_EQ(file.ReadMidiScore(records, path.c_str()), 1);
    addNotes(records, "record");
    RecordingModel model;
    CScore bound(&model);
    EXPECT_EQ(file.ReadMidiScore(bound, path.c_str()), 1);
    for (const RecordingModel::Call& call : model.calls)
        if (call.what == "control")
            out += "control " + testsupport::ExactText(call.time) + "\n";
    return out;
}

TEST(MidiTempoMap, FilesOfOneTempoReadBitForBitAsBefore)
{
    // The times these files gave before the readers followed tempo changes; the first two records of the
    // first file, held past the next record's start, end there.
    const std::vector<std::string> expected = {
        "plain 0x1.00002659116f5p-4 0x1.c000431bde82dp-2\n"
        "plain 0x1.00002659116f5p-1 0x1.c000431bde82ep-2\n"
        "plain 0x1.e00047e700b0cp-1 0x1.90003beb2b3dep+0\n"
        "plain 0x1.480031221e56ap+1 0x1.24002bbd97e3p+4\n"
        "plain 0x1.4d0031e1dbaddp+4 0x1.c280437bbd2e6p+5\n"
        "record 0x0p+0 0x1.40002fef55cb2p-2\n"
        "record 0x1.40002fef55cb2p-2 0x1.800039859a271p-1\n"
        "record 0x1.100028bea2865p+0 0x1.040026f275b51p+3\n"
        "record 0x1.4900314877681p+4 0x1.00002659116f5p-4\n"
        "control 0x1.40002fef55cb2p-2\n"
        "control 0x1.a0003e50bc54fp-1\n"
        "control 0x1.a0003e50bc54fp-1\n"
        "control 0x1.2d002d16b97fep+4\n",
        "plain 0x1.1555555555555p-4 0x1.52aaaaaaaaaaap-1\n"
        "plain 0x1.78p-1 0x1.1ep+2\n"
        "record 0x1.4p-4 0x1.4d55555555555p+0\n"
        "record 0x1.0aaaaaaaaaaaap+1 0x1.9aaaaaaaaaaabp-2\n"
        "control 0x1.6p-3\n",
        "plain 0x1.a2070b8cfbfc6p-8 0x1.3ad3b4b2fa93ap-1\n"
        "plain 0x1.4790520d130dfp+0 0x1.49325918a009fp+0\n"
        "record 0x1.6352c9d16fc9bp-6 0x1.3a2c7eae5bc88p-1\n"
        "record 0x1.47e3ed0f62739p+0 0x1.4641e603d5779p+0\n"
        "control 0x1.fb82f405f6bap-1\n",
    };
    TempDir dir;
    const std::vector<std::string> paths = OneTempoMidiFiles(dir);
    ASSERT_EQ(paths.size(), expected.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Times(paths[i]), expected[i]) << paths[i];
}

TEST(MidiTempoMap, FilesReadAsMidoReadsThem)
{
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    for (const char* name : {"two-tempos-in-track-0", "tempo-in-the-note-track", "format-0-with-a-change",
                             "seven-ticks-a-quarter", "same-tick-off-and-on"}) {
        SCOPED_TRACE(name);
        const std::vector<MidoReading> mido =
            testsupport::MidoTempoFiles({"case", name, dir.file(std::string(name) + ".mid")});
        ASSERT_EQ(mido.size(), 1u);
        ASSERT_FALSE(mido[0].refused);
        ASSERT_FALSE(mido[0].notes.empty());
        EXPECT_EQ(Mismatch(mido[0]), "");
    }
}

TEST(MidiTempoMap, AStatusByteInsideAMessageIsRefusedWhereverTheFileIsRead)
{
    // A note-on whose velocity byte is 0x84, which read as velocity 132 and was saved as 127.
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    const std::string path = dir.file("status.mid");
    const std::vector<MidoReading> mido = testsupport::MidoTempoFiles({"case", "status-byte-as-velocity", path});
    ASSERT_EQ(mido.size(), 1u);
    EXPECT_TRUE(mido[0].refused);
    const std::string bytes = testsupport::readFileBytes(path);
    const size_t at = bytes.find(std::string("\x90\x3C\x84", 3));
    ASSERT_NE(at, std::string::npos);
    const std::string message =
        "File: " + path + " has a status byte (0x84) inside a message at offset " + std::to_string(at + 2) + "\n";
    scorelog::Capture log;
    CMidiFile file;
    EXPECT_EQ(file.Read(path.c_str()), 0);
    EXPECT_EQ(log.Out(), message);
    CScoreFile scores;
    CScore score;
    EXPECT_EQ(scores.LoadScore(score, path.c_str()), 0);
    EXPECT_EQ(scores.ReadPlainMidi(score, path.c_str()), 0);
    CMidiLyricNoteList notes;
    CMidiLyricNoteReader reader(path.c_str(), &notes);
    EXPECT_EQ(reader.Read(), 0);
    EXPECT_EQ(log.Out(), message + message + message + message);
}

TEST(MidiTempoMap, RandomMelodiesReadAsMidoReadsThem)
{
    // Melodies of mido with random tempo maps (in track 0 and in the note track), divisions from 7 to
    // 960, repeated keys sung legato whose note-off is written after the next note-on, rests, overlaps
    // of other keys, and a note record per note written up to 300 ticks early.
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    const std::vector<MidoReading> mido = testsupport::RandomMidoMelodies(dir, /*seed=*/7, /*count=*/20);
    ASSERT_FALSE(mido.empty());
    int wrong = 0;
    for (const MidoReading& file : mido) {
        const std::string mismatch = Mismatch(file);
        EXPECT_EQ(mismatch, "") << file.path;
        wrong += !mismatch.empty();
    }
    std::printf("%d of %zu random melodies read otherwise than mido reads them\n", wrong, mido.size());
}

} // namespace
