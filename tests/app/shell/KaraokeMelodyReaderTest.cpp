#include "app/shell/KaraokeMelodyReader.h"

#include <string>

#include <gtest/gtest.h>

#include "app/Workspace.h"
#include "karaoke/KaraokeScore.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"
#include "score/ScoreLog.h"
#include "support/MidiFiles.h"
#include "support/TempDir.h"

namespace {

// The note table of a karaoke workspace's reference melody read from the file, as exact floats.
std::string Table(const std::string& path)
{
    scorelog::Capture log;
    CMidiFile midi;
    EXPECT_EQ(midi.Read(path.c_str()), 1);
    CWorkspace ws;
    ws.WorkspaceType = kKaraokeWorkspace;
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
    ASSERT_EQ(paths.size(), expected.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Table(paths[i]), expected[i]) << paths[i];
}

} // namespace
