// "Expression Segmentation Supervision" (1128) driven offscreen: the configuration list filled from the
// folder tree, a configuration activated filling the training and test lists (their painted rows),
// Run writing the transcriptions, and the inert buttons.
#include <gtest/gtest.h>

#include <filesystem>

#include "karaoke/windows/ExpressionSegmentationSupervisionDlg.h"
#include "platform/Image.h"
#include "platform/qt/Harness.h"
#include "resources/TrainingDialogs.h"
#include "smsmodel/StaticInit.h"
#include "support/ExpressionExperiment.h"
#include "support/PictureDump.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
namespace ids = resources::supervision;
using platform::Dialog;
using Supervision = CExpressionSupervision;

namespace {

// Dark (text) pixels of a list.
int TextPixels(const platform::Image& image)
{
    int dark = 0;
    for (int y = 0; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 20; ++x) {
            const platform::Colour c = image.pixel(x, y);
            // The three channels are summed: black gives 0 and counts, while a mid grey of 128
            // gives 384 and does not.
            dark += c.red() + c.green() + c.blue() < 300 ? 1 : 0;
        }
    return dark;
}

} // namespace

// The modal handler does the clicking and checking while DoModal runs. A transcription is named
// after both the recording and the configuration: c.sms under vib.ttcfg gives c.vib.seg, and the
// test list's last column reports whether that transcription exists.
TEST(ExpressionSegmentationSupervisionDlg, ActivatingAConfigurationListsItsRecordingsAndRunWritesTheirTranscriptions)
{
    CStaticInit init;
    platform::testing::Harness h;
    testsupport::TempDir dir;
    const fs::path root = dir.path();
    testsupport::WriteExperimentConfiguration(root / "exp" / "vib.ttcfg", root / "train", root / "test");
    testsupport::WriteExperimentRecording(root / "train" / "a.sms");
    testsupport::WriteExperimentRecording(root / "train" / "b.sms");
    testsupport::WriteExperimentRecording(root / "test" / "c.sms");

    CExpressionSegmentationSupervisionDlg dialog(root.string() + "/", nullptr);
    bool ran = false;
    // A failing ASSERT inside this lambda leaves the lambda only, not the test. The flag is set
    // first and checked after DoModal, because a dialog that never opened would otherwise let the
    // test pass with none of these checks made.
    h.onModal(ids::kDialog, [&](Dialog& d) {
        ran = true;
        platform::ReportList& configurations = *dialog.List(Supervision::kConfigurations);
        platform::ReportList& training = *dialog.List(Supervision::kTraining);
        platform::ReportList& test = *dialog.List(Supervision::kTest);
        ASSERT_EQ(configurations.rowCount(), 1);
        EXPECT_EQ(configurations.header(2), "Probabilities");
        EXPECT_EQ(configurations.cell(0, 0), "vib.ttcfg");
        EXPECT_EQ(configurations.cell(0, 1), (root / "exp").string() + "/");
        EXPECT_EQ(configurations.cell(0, 3), "No");
        EXPECT_EQ(test.header(3), "Transcription");
        EXPECT_EQ(training.rowCount(), 0);
        h.pump();
        // Counted while the lists have no rows, these numbers cover whatever dark pixels an empty
        // list already paints. The later counts must exceed them by more than 50, so the row texts
        // themselves have to appear.
        const int emptyTraining = TextPixels(training.grab());
        const int emptyTest = TextPixels(test.grab());

        // The inert buttons change nothing.
        for (int id : {ids::kAddToDatabase, ids::kViewSelectedFiles, ids::kStopSegmentation, ids::kEditTranscription,
                       ids::kStopAdding, ids::kRemoveFromDatabase, ids::kStopRemoving})
            d.click(id);
        EXPECT_EQ(training.rowCount(), 0);

        // Activating the configuration fills both lists from the folders it names: two recordings
        // for training, one for the test.
        configurations.activateRow(0);
        ASSERT_EQ(training.rowCount(), 2);
        EXPECT_EQ(training.cell(1, 0), "b.sms");
        EXPECT_EQ(training.cell(1, 2), "0.7");
        ASSERT_EQ(test.rowCount(), 1);
        // No transcription has been written for c.sms yet.
        EXPECT_EQ(test.cell(0, 3), "No");
        h.pump();
        // The rows' texts are painted.
        EXPECT_GT(TextPixels(training.grab()), emptyTraining + 50);
        EXPECT_GT(TextPixels(test.grab()), emptyTest + 50);

        d.click(ids::kRun);
        EXPECT_TRUE(fs::is_regular_file(root / "test" / "c.vib.seg"));
        EXPECT_EQ(test.cell(0, 3), "No"); // the lists stay as they were
        // The column is worked out when a configuration is activated, so a second activation is
        // needed before the new transcription shows as "Yes".
        configurations.activateRow(0);
        EXPECT_EQ(test.cell(0, 3), "Yes");
        h.pump();
        testsupport::DumpPicture(d.grab(), "expression-supervision");
        d.click(platform::kIdOk);
    });
    dialog.DoModal();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.messages().texts().empty());
    // Reading the transcription back checks its content as well as its existence: it must parse as
    // a user score and hold as many notes as the experiment's reference.
    CExpressionScore back;
    ASSERT_EQ(back.ReadUserScore((root / "test" / "c.vib.seg").string(), nullptr), 0);
    EXPECT_EQ(back.GetNoteCount(), testsupport::ExperimentReference().GetNoteCount());
}
