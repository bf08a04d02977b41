// The codebook generation (6005) and recognition training (6006) commands through the real application
// object: espeak-ng speech analysed by the system is trained into a codebook in dialog 136, saved as
// ".cdb", and that codebook trains the unit models in dialog 448, saved as ".phd" and read back.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "gui/MainFrame.h"
#include "platform/qt/Harness.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/windows/CodebookGenerationDlg.h"
#include "recognition/windows/VoiceRecognitionTrainDlg.h"
#include "resources/Resources.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "smsmodel/Codebook.h"
#include "support/AnalysedSpeech.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
using namespace resources;

// Each stage hands over to the next only through files in the temporary directory: the analysed
// speech feeds both dialogs, the codebook saved by the first is loaded by the second, and each
// result is read back from disk into a fresh object. Handlers and prompt answers are queued before
// the action that uses them, because the menu command runs the dialog itself.
TEST(AppRecognitionTrainingDialogs, CodebookThenDictionaryAreTrainedThroughTheCommands)
{
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    const std::string sms = dir.file("speech.sms");
    ASSERT_TRUE(testsupport::MakeAnalysedSpeech(dir, dir.file("speech.wav"), sms, 2, 3));
    // An SMS file workspace shows the Voice Recognition menu.
    h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
    h.prompts().expect("Open file", sms);
    MainFrame& frame = app.GetMainFrame()->Frame();
    ASSERT_TRUE(frame.chooseMenuItem(resources::command::kFileOpen));

    const std::string cdb = dir.file("speech.cdb");
    h.onModal(kCodebookGenerationDialog, [&](Dialog& dialog) {
        auto& d = static_cast<CCodebookGenerationDlg&>(dialog);
        // Every stream gets 4 symbols, which the Mel count of the reloaded codebook is checked
        // against below.
        for (const CodebookStreamControls& s : kCodebookStreams)
            d.setText(s.symbols, "4");
        h.prompts().expect("Open sms files", sms);
        d.click(kCodebookAddFiles);
        d.click(kTrainStart);
        // Training goes on after the click returns, so the handler waits for the job to end before
        // saving. A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_TRUE(ui::waitUntil([&] { return !d.Job().IsRunning(); }, 600000));
        h.prompts().expect("Save codebook", cdb);
        d.click(kCodebookSave);
        d.click(platform::kIdOk);
    });
    ASSERT_TRUE(frame.chooseMenuItem(command::kCodebookGeneration));
    // The whole list is compared, so an additional modal dialog would fail this too.
    EXPECT_EQ(h.modalsRun(), std::vector<int>{kCodebookGenerationDialog});
    CCodebook codebook;
    ASSERT_EQ(LoadChunkRecordFile(codebook, cdb), 0);
    EXPECT_EQ(codebook.GetStream(CCodebook::Mel).GetCount(), 4);

    const std::string description = dir.file("units.txt"), phd = dir.file("units.phd");
    // Three units in the order a, b, c; the reloaded dictionary must give a count of 3 and "b" at
    // index 1.
    testsupport::writeFileBytes(description, "nPhoneticUnits 3\na(3) b(3) c(3)\n");
    int workspacesDuring = 0;
    h.onModal(kTrainDatabaseDialog, [&](Dialog& dialog) {
        auto& d = static_cast<CVoiceRecognitionTrainDlg&>(dialog);
        // Sampled inside the handler because the additional workspace exists only while the dialog
        // runs: before + 1 here, before again once the command returns.
        workspacesDuring = app.GetWorkspaceManager().GetWorkspaceCount();
        h.prompts().expect("Load codebook", cdb);
        d.click(kLoadCodebook);
        h.prompts().expect("Load Phonetic Dictionary description file", description);
        d.click(kLoadDictionary);
        h.prompts().expect("Open sms files for parameter estimation", sms);
        d.click(kAddEstimationFiles);
        d.click(kParameterEstimation);
        d.click(kTrainStart);
        ASSERT_TRUE(ui::waitUntil([&] { return !d.IsRunning(); }, 600000));
        h.prompts().expect("Save Phonetic Dictionary file", phd);
        d.click(kSaveDictionary);
        d.click(platform::kIdOk);
        EXPECT_FALSE(d.isOpen());
    });
    const int before = app.GetWorkspaceManager().GetWorkspaceCount();
    // Drops the messages recorded so far, so the emptiness check below covers the training command
    // alone.
    h.messages().clear();
    ASSERT_TRUE(frame.chooseMenuItem(command::kTrainRecognitionDatabase));
    EXPECT_EQ(workspacesDuring, before + 1);
    EXPECT_EQ(app.GetWorkspaceManager().GetWorkspaceCount(), before);
    // The streamed texts()[0] is evaluated only when the check fails, that is when the list has a
    // first element.
    EXPECT_TRUE(h.messages().texts().empty()) << h.messages().texts()[0];
    CPhoneticDictionary dictionary;
    ASSERT_EQ(LoadChunkRecordFile(dictionary, phd), 0);
    ASSERT_EQ(dictionary.GetUnitCount(), 3);
    EXPECT_STREQ(dictionary.GetUnitName(1), "b");
    ASSERT_TRUE(dictionary.GetUnit(0)->model);
}
