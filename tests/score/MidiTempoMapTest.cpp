#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingModel.h"
#include "score/MidiFile.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "support/MidiFiles.h"
#include "support/TempDir.h"

namespace {

using testsupport::OneTempoMidiFiles;
using testsupport::TempDir;

// Every time the score readers give for a file: the plain notes, the notes of the records and the
// times of the control events, as exact hexadecimal doubles.
std::string Times(const std::string& path)
{
    std::string out;
    scorelog::Capture log;
    CScoreFile file;
    CScore plain;
    EXPECT_EQ(file.ReadPlainMidi(plain, path.c_str()), 1);
    for (const CScoreEvent* event : plain.GetEventArray())
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            out += "plain " + testsupport::ExactText(note->GetBeginTime()) + " " +
                   testsupport::ExactText(note->GetDuration()) + "\n";
    CScore records;
    EXPECT_EQ(file.ReadMidiScore(records, path.c_str()), 1);
    for (const CScoreEvent* event : records.GetEventArray())
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            out += "record " + testsupport::ExactText(note->GetBeginTime()) + " " +
                   testsupport::ExactText(note->GetDuration()) + "\n";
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
    // The times these files gave before the readers followed tempo changes.
    const std::vector<std::string> expected = {
        "plain 0x1.00002659116f5p-4 0x1.c000431bde82dp-2\n"
        "plain 0x1.00002659116f5p-1 0x1.c000431bde82ep-2\n"
        "plain 0x1.e00047e700b0cp-1 0x1.90003beb2b3dep+0\n"
        "plain 0x1.480031221e56ap+1 0x1.24002bbd97e3p+4\n"
        "plain 0x1.4d0031e1dbaddp+4 0x1.c280437bbd2e6p+5\n"
        "record 0x0p+0 0x1.600034ba77f92p-1\n"
        "record 0x1.40002fef55cb2p-2 0x1.a0003e50bc54fp-1\n"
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

} // namespace
