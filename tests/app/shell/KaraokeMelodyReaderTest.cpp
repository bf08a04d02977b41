/*
 * Checks the note table that the karaoke melody reader builds from a MIDI file, in two ways. Table
 * turns the whole result into text with exact floats, to be compared with stored tables. Mismatch
 * walks the same kind of result beside the notes mido finds in the file and reports the first
 * difference. Both read the file into a CMidiFile, mark a fresh workspace as karaoke, run the
 * reader and then look at the workspace's KaraokeReferenceNotes.
 */
#include "app/shell/KaraokeMelodyReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workspace.h"
#include "karaoke/KaraokeScore.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"
#include "score/ScoreLog.h"
#include "support/MidiFiles.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// The note table of a karaoke workspace's reference melody read from the file, as exact floats.
std::string Table(const std::string& path)
{
    scorelog::Capture log;
    CMidiFile midi;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used
    // in a function that returns a string. A failed read is recorded and the function goes on.
    EXPECT_EQ(midi.Read(path.c_str()), 1);
    CWorkspace ws;
    ws.WorkspaceType = kKaraokeWorkspace;
    // The table is filled up to D: in the expected tables the last silence ends at 100, as
    // 5.203125 + 94.796875 does in the second file.
    CKaraokeMelodyReader::Read(ws, midi, /*D=*/100.0, /*T=*/0.01, platform::progress());
    std::string out;
    const CKaraokeScore& table = *ws.KaraokeReferenceNotes;
    for (int i = 0; i < table.GetNoteCount(); ++i)
        out += table.Note(i).type + " " + testsupport::ExactText(table.Note(i).begin) + " " +
               testsupport::ExactText(table.Note(i).duration) + "\n";
    return out;
}

TEST(KaraokeMelodyReader, FilesOfOneTempoReadBitForBitAsBefore)
{
    // The tables these files gave before the reader followed tempo changes.
    const std::vector<std::string> expected = {"Silence 0x0p+0 0x1.000026p-4\n"
                                               "not defined 0x1.000026p-4 0x1.c00044p-2\n"
                                               "Silence 0x1.000026p-1 0x0p+0\n"
                                               "not defined 0x1.000026p-1 0x1.c00044p-2\n"
                                               "Silence 0x1.e00048p-1 0x0p+0\n"
                                               "not defined 0x1.e00048p-1 0x1.90003cp+0\n"
                                               "Silence 0x1.40003p+1 0x1.00004p-4\n"
                                               "not defined 0x1.480032p+1 0x1.24002cp+4\n"
                                               "Silence 0x1.4d0032p+4 0x0p+0\n"
                                               "not defined 0x1.4d0032p+4 0x1.c28044p+5\n"
                                               "Silence 0x1.34802ep+6 0x1.6dff48p+4\n",
                                               "Silence 0x0p+0 0x1.155556p-4\n"
                                               "not defined 0x1.155556p-4 0x1.52aaaap-1\n"
                                               "Silence 0x1.755554p-1 0x1.5556p-8\n"
                                               "not defined 0x1.78p-1 0x1.1ep+2\n"
                                               "Silence 0x1.4dp+2 0x1.7b3p+6\n",
                                               "Silence 0x0p+0 0x1.a2070cp-8\n"
                                               "not defined 0x1.a2070cp-8 0x1.3ad3b4p-1\n"
                                               "Silence 0x1.3e17c2p-1 0x1.5108e2p-1\n"
                                               "not defined 0x1.479052p+0 0x1.49325ap+0\n"
                                               "Silence 0x1.486156p+1 0x1.85bcf6p+6\n"};
    testsupport::TempDir dir;
    const std::vector<std::string> paths = testsupport::OneTempoMidiFiles(dir);
    // Stops before the loop could index past the expected tables, or leave one of them uncompared.
    ASSERT_EQ(paths.size(), expected.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Table(paths[i]), expected[i]) << paths[i];
}

// Where the reference melody's note table differs from mido's notes (key, begin and length as floats),
// or "".
std::string Mismatch(const testsupport::MidoReading& mido)
{
    scorelog::Capture log;
    CMidiFile midi;
    // Any text from CheckTiming counts as a refusal. The result is then not "", so the callers'
    // comparisons fail.
    if (midi.Read(mido.path.c_str()) != 1 || !CKaraokeMelodyReader::CheckTiming(midi).empty())
        return "refused";
    // The latest end of any note, not the end of the last one listed. Without notes it stays 0 and
    // the reader is given D = 1.
    double end = 0.0;
    for (const testsupport::MidoNote& note : mido.notes)
        end = std::max(end, note.begin + note.duration);
    CWorkspace ws;
    ws.WorkspaceType = kKaraokeWorkspace;
    CKaraokeMelodyReader::Read(ws, midi, /*D=*/end + 1.0, /*T=*/0.05, platform::progress());
    const CKaraokeScore& table = *ws.KaraokeReferenceNotes;
    size_t n = 0;
    // The table holds floats and mido's values are doubles, so the allowed difference grows with
    // the time: about 0.00001 near 0 and 0.00011 at 100.
    const auto near = [](float read, double peer) { return std::fabs(read - peer) <= 1e-5 + 1e-6 * std::fabs(peer); };
    for (int i = 0; i < table.GetNoteCount(); ++i) {
        const CKaraokeScoreNote& note = table.Note(i);
        // Only sounding notes have a counterpart in mido's list, so silences don't advance n.
        if (note.IsSilence())
            continue;
        // Must come before the indexing below, which would otherwise run past the end of mido's
        // notes.
        if (n >= mido.notes.size())
            return "more notes than mido's";
        const testsupport::MidoNote& m = mido.notes[n++];
        // The key becomes a frequency in equal temperament with key 69 at 440 Hz: key 81 gives 880
        // and key 57 gives 220. It must agree within 0.001 Hz.
        if (!near(note.begin, m.begin) || !near(note.duration, m.duration) ||
            std::fabs(note.frequency - 440.0 * std::pow(2.0, (m.key - 69) / 12.0)) > 1e-3)
            return "note " + std::to_string(n - 1) + " at " + std::to_string(note.begin) + " for " +
                   std::to_string(note.duration) + ", mido at " + std::to_string(m.begin) + " for " +
                   std::to_string(m.duration);
    }
    // The loop can end with mido notes left over, for example when the table holds only silence.
    return n == mido.notes.size() ? "" : "fewer notes than mido's";
}

// Found by MidiScoreFuzz in the plain reader, which takes its notes alike: a file without tracks.
TEST(KaraokeMelodyReader, AFileWithoutTracksIsAMelodyOfSilence)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("empty.mid");
    // The length 14 is given because the bytes contain zeros: without it the string would end
    // after "MThd".
    testsupport::writeFileBytes(path, std::string("MThd\0\0\0\x06\0\x01\0\0\0\x60", 14));
    // 0x1.9p+6 is 100, the D that Table passes, so one silence fills the whole range.
    EXPECT_EQ(Table(path), "Silence 0x0p+0 0x1.9p+6\n");
}

TEST(KaraokeMelodyReader, MelodiesReadAsMidoReadsThem)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    for (const char* name : {"two-tempos-in-track-0", "tempo-in-the-note-track", "format-0-with-a-change",
                             "seven-ticks-a-quarter", "same-tick-off-and-on"}) {
        SCOPED_TRACE(name);
        const std::vector<testsupport::MidoReading> mido =
            testsupport::MidoTempoFiles({"case", name, dir.file(std::string(name) + ".mid")});
        // Guards the mido[0] below.
        ASSERT_EQ(mido.size(), 1u);
        EXPECT_EQ(Mismatch(mido[0]), "");
    }
    const std::vector<testsupport::MidoReading> random = testsupport::RandomMidoMelodies(dir, /*seed=*/11, /*count=*/8);
    // An empty list would let the loop pass without comparing anything.
    ASSERT_FALSE(random.empty());
    int wrong = 0;
    for (const testsupport::MidoReading& file : random) {
        const std::string mismatch = Mismatch(file);
        // EXPECT lets the loop go on after a mismatch, so the count printed at the end covers all
        // the files.
        EXPECT_EQ(mismatch, "") << file.path;
        wrong += !mismatch.empty();
    }
    std::printf("%d of %zu random melodies read otherwise than mido reads them\n", wrong, random.size());
}

} // namespace
