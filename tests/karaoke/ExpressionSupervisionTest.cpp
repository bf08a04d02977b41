// The expression supervision experiments: phrases of a score, the transcription of a recording phrase
// by phrase, the ".ttcfg" tree scan with its ".prob"/".result" columns, the recordings with their
// user scores, and Run writing "<recording>.<configuration>.seg" user scores that read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ExpressionSupervision.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/ExpressionExperiment.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::writeFileBytes;
using Supervision = CExpressionSupervision;

namespace {

// Frame period in seconds, about 5.8 ms, so one 20-frame note of these scores lasts about 0.116 s.
constexpr double T = 256.0 / 44100.0;

// A score of notes ("n") and silences ("S"), each 20 frames long.
CExpressionScore Score(const std::string& kinds)
{
    CExpressionScore score;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        CExpressionNote note;
        // Notes abut: note i begins at i * 20 * T, exactly where note i - 1 ends, so the score has
        // no gaps that could pass for silences.
        note.begin = static_cast<double>(i) * 20 * T;
        note.duration = 20 * T;
        note.type = kinds[i] == 'S' ? "Silence" : "note";
        note.pitch = kinds[i] == 'S' ? 0.0f : 440.0f;
        // Keeps the note's position in the string, so the index survives if notes are copied into
        // another score.
        note.sourceIndex = static_cast<int>(i);
        score.notes.push_back(std::move(note));
    }
    return score;
}

// Gives each test its own temporary folder and an emptied message sink. The sink is shared by the
// whole process and one test compares its complete list of texts, so a message left by an earlier
// test would fail it.
class ExpressionSupervisionTest : public testing::Test {
protected:
    void SetUp() override { platform::defaultMessageSink().clear(); }

    void Recording(const fs::path& sms, bool withScore = true)
    {
        testsupport::WriteExperimentRecording(sms, withScore);
    }
    void Configuration(const fs::path& path, const fs::path& train, const fs::path& test)
    {
        testsupport::WriteExperimentConfiguration(path, train, test);
    }
    // The trailing slash matters: folder cells are compared with this string as it is, and
    // subfolders are appended to it directly.
    std::string Root() const { return dir_.path().string() + "/"; }

    // Declared before dir_, so it is constructed first and destroyed only after the temporary
    // folder is gone.
    CStaticInit init_;
    testsupport::TempDir dir_;
};

} // namespace

TEST(ExpressionSupervisionPhrases, PhrasesCloseAtSilencesAfterSungNotes)
{
    // Each pair holds the first and last note index of a phrase, both inclusive. The count is one
    // more than the number of silences that close a phrase: in "SnSSnS" the silences 2 and 5 do,
    // which gives 3, while "nnn" ends without one and gives 1.
    struct Case {
        const char* kinds;
        std::vector<std::pair<int, int>> phrases;
        int count;
    };
    const Case cases[] = {
        {"nnn", {{0, 2}}, 1},            // no silence: one phrase, closed at its last note
        {"SnSSnS", {{0, 2}, {2, 5}}, 3}, // consecutive silences open the next phrase; the last one stays
        {"nSn", {{0, 1}, {1, 2}}, 2},    // the closing silence also opens the next phrase
        {"nSS", {{0, 1}}, 2},            // trailing silences close nothing
        {"SS", {}, 1},
        {"", {}, 1},
    };
    for (const Case& c : cases) {
        const CExpressionScore score = Score(c.kinds);
        EXPECT_EQ(Supervision::Phrases(score), c.phrases) << c.kinds;
        EXPECT_EQ(Supervision::PhraseCount(score), c.count) << c.kinds;
    }
}

TEST(ExpressionSupervisionPhrases, TheTranscriptionKeepsEveryNoteInPlace)
{
    const CExpressionModel model;
    // The spans 0 to 19 and 60 to 79 line up with notes 0 and 3 of "nSSnSS". The other scores
    // place their notes differently, so the expected begins and types must come from the score,
    // whatever the take holds there.
    std::unique_ptr<CSmsTrack> track = testsupport::MakeKaraokeTake({{0, 19, 0.0f}, {60, 79, 300.0f}}, 120, T);
    for (const char* kinds : {"nSSnSS", "SnSSnS", "nnSn", "SSS"}) {
        const CExpressionScore score = Score(kinds);
        CExpressionScore result;
        Supervision::TranscribeRecording(&model, track.get(), score, &result);
        // Stops the test on a wrong count, because the loop below indexes both scores with the
        // same i.
        ASSERT_EQ(result.GetNoteCount(), score.GetNoteCount()) << kinds;
        for (int i = 0; i < score.GetNoteCount(); ++i) {
            EXPECT_NEAR(result.Note(i).begin, score.Note(i).begin, 1e-9) << kinds << " " << i;
            EXPECT_EQ(result.Note(i).type, score.Note(i).type) << kinds << " " << i;
        }
    }
}

TEST_F(ExpressionSupervisionTest, TheTreeScanListsConfigurationsWithTheirFiles)
{
    const fs::path root = dir_.path();
    Configuration(root / "a.ttcfg", root / "train", root / "test");
    // Empty files are enough here: the "Yes" cells depend on the files being present, not on their
    // content.
    writeFileBytes(root / "a.prob", "");
    writeFileBytes(root / "a.result", "");
    // A result without probabilities shows "No".
    Configuration(root / "sub" / "b.TTCFG", root / "train", root / "empty");
    writeFileBytes(root / "sub" / "b.result", "");
    // A name ending with a dot is skipped; a damaged configuration gets no row.
    Configuration(root / "c.ttcfg.", root / "train", root / "test");
    writeFileBytes(root / "bad.ttcfg", "TrainPath\n");

    Supervision s(Root());
    s.ScanConfigurations(Root());
    ASSERT_EQ(s.GetRowCount(Supervision::kConfigurations), 2);
    const auto row = [&](int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < 4; ++c)
            cells.push_back(s.GetCell(Supervision::kConfigurations, r, c));
        return cells;
    };
    EXPECT_EQ(row(0), (std::vector<std::string>{"a.ttcfg", Root(), "Yes", "Yes"}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"b.TTCFG", Root() + "sub/", "No", "No"}));
    // Row and model share an index, and the stored test path ends with a slash.
    EXPECT_EQ(s.GetModel(1)->TestPath, (root / "empty").string() + "/");
}

TEST_F(ExpressionSupervisionTest, RecordingsNeedTheirUserScoreAndRunWritesTranscriptionsThatReadBack)
{
    const fs::path root = dir_.path();
    Configuration(root / "cfg" / "first.ttcfg", root / "train", root / "test");
    // Nothing is put into "none", so this configuration adds no recordings to Run's result.
    Configuration(root / "cfg" / "second.ttcfg", root / "train", root / "none");
    Recording(root / "train" / "one.sms");
    Recording(root / "test" / "t1.sms");
    Recording(root / "test" / "deeper" / "T2.SMS");
    Recording(root / "test" / "t3.sms", /*withScore=*/false);
    writeFileBytes(root / "test" / "t4.sms", "SMS2 damaged");
    // This recording does have a user score file, so it is the damaged .sms that keeps it out of
    // the list, whereas t3.sms lacks only the score.
    writeFileBytes(root / "test" / "t4.seg", "1\n");

    Supervision s(Root() + "cfg/");
    s.ScanConfigurations(s.GetFolder());
    ASSERT_EQ(s.GetRowCount(Supervision::kConfigurations), 2);
    s.SelectConfiguration(0);
    ASSERT_EQ(s.GetRowCount(Supervision::kTraining), 1);
    EXPECT_EQ(s.GetCell(Supervision::kTraining, 0, 0), "one.sms");
    // 120 * 256 / 44100 is 0.697 s, shown with one decimal.
    EXPECT_EQ(s.GetCell(Supervision::kTraining, 0, 2), "0.7"); // 120 frames
    ASSERT_EQ(s.GetRowCount(Supervision::kTest), 2);
    // Natural order: the folder "deeper" before "t1.sms".
    EXPECT_EQ(s.GetCell(Supervision::kTest, 0, 0), "T2.SMS");
    EXPECT_EQ(s.GetCell(Supervision::kTest, 0, 1), Root() + "test/deeper/");
    EXPECT_EQ(s.GetCell(Supervision::kTest, 1, 0), "t1.sms");
    EXPECT_EQ(s.GetCell(Supervision::kTest, 1, 3), "No");
    EXPECT_EQ(s.GetTest().GetCount(), 2);
    EXPECT_EQ(s.GetTest().file.GetGenericCount(), 2);

    // A result that cannot be written gets the writer's message and Run goes on.
    fs::create_directories(root / "test" / "deeper" / "T2.first.seg");
    // A folder already occupies the result name of T2.SMS, so opening that file fails. T2.SMS
    // comes first in the list, so the single success counted here is t1.sms, written after the
    // failure.
    EXPECT_EQ(s.Run(), 1);
    // Comparing the whole list also shows that neither the damaged recording nor the second
    // configuration adds a message.
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"Cannot open the file for writing!"});
    // Run started with configuration 0 selected and leaves the last one it visited current.
    EXPECT_EQ(s.GetCurrentConfiguration(), 1);
    // The lists stay as they were.
    EXPECT_EQ(s.GetCell(Supervision::kTest, 1, 3), "No");

    const CExpressionScore reference = testsupport::ExperimentReference();
    CExpressionScore back;
    // The name joins the recording's stem and the configuration's stem; a return of 0 means the
    // score was read.
    ASSERT_EQ(back.ReadUserScore((root / "test" / "t1.first.seg").string(), nullptr), 0);
    ASSERT_EQ(back.GetNoteCount(), reference.GetNoteCount());
    for (int i = 0; i < reference.GetNoteCount(); ++i) {
        EXPECT_NEAR(back.Note(i).begin, reference.Note(i).begin, 1e-5) << i;
        EXPECT_EQ(back.Note(i).type, reference.Note(i).type) << i;
    }
    // Selecting configuration 0 again rebuilds the lists from disk, and only then does the result
    // column turn to "Yes".
    s.SelectConfiguration(0);
    EXPECT_EQ(s.GetCell(Supervision::kTest, 1, 3), "Yes");
}

TEST_F(ExpressionSupervisionTest, AFolderWithoutConfigurationsListsNothingAndRunDoesNothing)
{
    Recording(dir_.path() / "take.sms");
    Supervision s(Root());
    s.ScanConfigurations(Root());
    EXPECT_EQ(s.GetRowCount(Supervision::kConfigurations), 0);
    EXPECT_EQ(s.Run(), 0);
    // There is no row 0 to select, and the index must be tolerated and leave the lists empty.
    s.SelectConfiguration(0);
    EXPECT_EQ(s.GetRowCount(Supervision::kTest), 0);
    // Nothing was written beside the recording.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}
