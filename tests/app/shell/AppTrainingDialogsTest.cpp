// The singer-database training dialog (183, "Train singer database..." in the voice-synthesis menu) and
// "Expression Train and Test..." (11002, karaoke menu) through the real application object: the demo
// singer database listed with its templates; the folder browser with its cancel and its refusal; and
// an espeak-ng take analysed by the karaoke workspace, transcribed by Run and read back through
// "Open User Score...".
#include <gtest/gtest.h>

#include <filesystem>

#include "karaoke/windows/ExpressionSegmentationSupervisionDlg.h"
#include "recognition/windows/SingerDBTrainDlg.h"
#include "resources/TrainingDialogs.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/ExpressionExperiment.h"
#include "support/KaraokeApp.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
namespace cmd = resources::command;
using platform::Dialog;
using Supervision = CExpressionSupervision;

namespace {

constexpr const char* kFolderTitle = "Search segmentation folder";

} // namespace

// The dialog is driven from a handler registered before the menu command that opens it: choosing
// the command runs the handler, which adds the database, checks the row and closes with OK.
TEST(AppTrainingDialogs, TrainSingerDatabaseListsTheDemoSingerWithItsTemplates)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    platform::testing::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    platform::MainFrame& frame = app.GetMainFrame()->Frame();
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
    EXPECT_EQ(app.GetWorkspaceManager().GetCurrentWorkspace()->Menu.state(cmd::kTrainSingerDatabase), 0u);

    // The copy lives under the temporary directory, so the dialog works on that rather than on the
    // shared demo singer. The returned path names the file to open, while the list is expected to
    // show its parent folder.
    const fs::path info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs");
    // The answer is queued now because the file prompt appears inside the handler, when the add
    // button is clicked.
    h.prompts().expect("Open singer DB files for parameter estimation", info.string());
    // Without this flag a dialog that never opened would pass unnoticed, since the checks inside
    // the handler would simply not run.
    bool ran = false;
    h.onModal(resources::dbtrain::kDialog, [&](Dialog& d) {
        ran = true;
        auto& dialog = static_cast<CSingerDBTrainDlg&>(d);
        d.click(resources::dbtrain::kAddDatabases);
        platform::ReportList& list = *dialog.List();
        // A failed ASSERT inside a lambda leaves only the lambda, so the cells of a missing row
        // are not read, but the OK click is skipped too and the test body carries on.
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(list.cell(0, 0), info.parent_path().string());
        EXPECT_EQ(list.cell(0, 1), "25");
        EXPECT_EQ(list.cell(0, 3), "25");
        d.click(platform::kIdOk);
    });
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kTrainSingerDatabase));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.messages().texts().empty());
}

TEST(AppTrainingDialogs, ExpressionTrainAndTestStopsWithoutAFolderAndTranscribesAnAnalysedTake)
{
    // A missing peer program skips the test on a developer's machine but fails it under CI, where
    // a skip could hide lost coverage.
    if (!testsupport::havePeer("espeak-ng") || !testsupport::havePeer("sox")) {
        if (testsupport::underCI())
            FAIL() << "espeak-ng or sox missing under CI";
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    CStaticInit init;
    testsupport::TempDir dir;
    testsupport::KaraokeApp k;
    EXPECT_EQ(k.Workspace().Menu.state(cmd::kExpressionTrainAndTest), 0u);

    // Cancelled: nothing. No folder: "Error getting path!" and no dialog.
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kExpressionTrainAndTest));
    // The first command had no answer queued and counts as cancelled; this one gets a path that
    // the test never creates.
    k.h.prompts().expect(kFolderTitle, dir.file("missing"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kExpressionTrainAndTest));
    // The comparison covers both commands, so the single message also proves that the cancelled
    // one reported nothing.
    EXPECT_EQ(k.h.messages().texts(), std::vector<std::string>{"Error getting path!"});
    EXPECT_TRUE(k.h.modalsRun().empty());
    // Emptied so that the check after the dialog sees only messages raised from here on.
    k.h.messages().clear();

    // An espeak-ng vowel sung twice, analysed and saved by the karaoke workspace, with its notes.
    const fs::path test = dir.path() / "exp" / "test";
    fs::create_directories(test);
    ASSERT_TRUE(testsupport::MakeVowelPhrase(dir, dir.file("take.wav"), {{0.2, 0.5, 0.0}, {0.15, 0.5, 300.0}}));
    k.h.prompts().expect("Open Karaoke User file", dir.file("take.wav"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenUser));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeAnalyzeUser));
    k.h.prompts().expect("Save User Track to SMS file", (test / "take.sms").string());
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeSaveUserTrack));
    CExpressionScore notes;
    // Six bounds delimit five notes and follow the phrase's gaps and lengths: 0.2 + 0.5 = 0.7, +
    // 0.15 = 0.85, + 0.5 = 1.35, then a closing silence up to 1.6.
    const double bounds[] = {0.0, 0.2, 0.7, 0.85, 1.35, 1.6};
    for (int i = 0; i < 5; ++i) {
        CExpressionNote note;
        note.begin = bounds[i];
        note.duration = bounds[i + 1] - bounds[i];
        note.type = i % 2 == 0 ? "Silence" : "note";
        // The second vowel was requested 300 cents higher, and 440 * 2^(300/1200) is about 523.25
        // Hz. Silences carry pitch 0.
        note.pitch = i == 1 ? 440.0f : (i == 3 ? 523.25f : 0.0f);
        note.sourceIndex = i;
        notes.notes.push_back(std::move(note));
    }
    ASSERT_EQ(notes.WriteUserScore((test / "take.seg").string(), nullptr), 0);
    // The same folder is passed twice, which is why the one take is expected in both the test and
    // the training list.
    testsupport::WriteExperimentConfiguration(dir.path() / "exp" / "vowels.ttcfg", test, test);

    // The chosen folder is the parent of "exp", so the configuration has to be found in a
    // subfolder.
    k.h.prompts().expect(kFolderTitle, dir.path().string());
    bool ran = false;
    k.h.onModal(resources::supervision::kDialog, [&](Dialog& d) {
        ran = true;
        auto& dialog = static_cast<CExpressionSegmentationSupervisionDlg&>(d);
        EXPECT_EQ(dialog.Model().GetFolder(), dir.path().string() + "/");
        platform::ReportList& configurations = *dialog.List(Supervision::kConfigurations);
        ASSERT_EQ(configurations.rowCount(), 1);
        // Activating the row must come before the next checks, which read the lists of the chosen
        // configuration.
        configurations.activateRow(0);
        ASSERT_EQ(dialog.List(Supervision::kTest)->rowCount(), 1);
        EXPECT_EQ(dialog.List(Supervision::kTraining)->cell(0, 0), "take.sms");
        // Run has to leave "take.vowels.seg" beside the take, a name joining the take's stem and
        // the configuration's; it is opened below.
        d.click(resources::supervision::kRun);
        d.click(platform::kIdOk);
    });
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kExpressionTrainAndTest));
    EXPECT_TRUE(ran);
    // The streamed operand is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(k.h.messages().texts().empty()) << k.h.messages().texts().front();

    // The transcription reads back through "Open User Score..." with every note in its place.
    k.h.prompts().expect("Open Karaoke User Score file", (test / "take.vowels.seg").string());
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kOpenUserScore));
    const CExpressionScore& read = *k.Workspace().KaraokeScores[1];
    // Stops here on a wrong count, because the loop indexes five notes.
    ASSERT_EQ(read.GetNoteCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // Begins are compared within a tolerance, types exactly; pitches and durations are not
        // compared.
        EXPECT_NEAR(read.Note(i).begin, bounds[i], 1e-5) << i;
        EXPECT_EQ(read.Note(i).type, notes.Note(i).type) << i;
    }
}
