// "Train database" (182) driven offscreen: databases added through the multi-file chooser with the
// second choice of a folder refused, rows removed keeping the databases parallel, the list's painted
// rows, the codebook, description and ".phd" files, and the inert training buttons.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Image.h"
#include "platform/qt/Harness.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/windows/SingerDBTrainDlg.h"
#include "resources/TrainingDialogs.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/StaticInit.h"
#include "support/PictureDump.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;
namespace ids = resources::dbtrain;
using platform::Dialog;

namespace {

// Dark (text) pixels of the list below its header.
int TextPixelsBelowHeader(const platform::Image& image)
{
    int dark = 0;
    // The scan starts at y 30 to leave out the header, and the margins of 4 pixels at the left and
    // bottom and 20 at the right keep the edges of the list from counting as text.
    for (int y = 30; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 20; ++x) {
            const platform::Colour c = image.pixel(x, y);
            // The three channels are summed, 0 to 765, and a sum below 300 counts: black gives 0
            // and is text, a middle grey of 128 gives 384 and is not.
            dark += c.red() + c.green() + c.blue() < 300 ? 1 : 0;
        }
    return dark;
}

} // namespace

TEST(SingerDBTrainDlg, DatabasesAreListedOnceRemovedInStepAndTheDictionaryIsSavedWithItsCodebook)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    platform::testing::Harness h;
    testsupport::TempDir dir;
    std::vector<std::string> infos;
    // Each database is saved in a folder of its own, because the chooser is answered later with
    // the paths of the singer.inf files on disk.
    for (const char* name : {"one", "two", "three"}) {
        auto db = testsupport::MakeSingerDB(dir.path().string(), name, {{"a"}, {"e"}});
        ASSERT_EQ(db->SaveFile(0), 0);
        infos.push_back((dir.path() / name / "singer.inf").string());
    }
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 4);
    ASSERT_EQ(SaveChunkRecordFile(codebook, dir.file("levels.cdb")), 0);
    // Two units, a and e, are described here; the saved dictionary must report the same count at
    // the end.
    testsupport::writeFileBytes(dir.path() / "units.txt", "nPhoneticUnits 2\n##VOICED_SECTION\na e\n");

    CSingerDBTrainDlg dialog;
    // Set inside the handler and checked after DoModal, since a handler that was never called
    // would skip every check in it without a failure.
    bool ran = false;
    h.onModal(ids::kDialog, [&](Dialog& d) {
        ran = true;
        platform::ReportList& list = *dialog.List();
        ASSERT_EQ(list.columnCount(), 5);
        EXPECT_EQ(list.header(3), "nStationeries");
        d.redrawNow();
        h.pump();
        // The empty list must give exactly 0, otherwise the count above 0 after adding would prove
        // nothing about painted rows.
        EXPECT_EQ(TextPixelsBelowHeader(list.grab()), 0);

        // Start and Save need what nothing has given yet; the other training buttons do nothing.
        d.click(ids::kStart);
        d.click(ids::kSaveDictionary);
        for (int id : {ids::kParameterEstimation, ids::kViewDictionary, ids::kStop, ids::kReset})
            d.click(id);
        // The texts stand in click order, Start and then Save; a message from any of the four
        // other buttons would make the list longer and fail the comparison.
        EXPECT_EQ(h.messages().texts(),
                  (std::vector<std::string>{"Estimate initial parameters first!", "Load a codebook first!"}));
        h.messages().clear();

        std::vector<std::string> chosen = infos;
        // Four paths are chosen but the last repeats the first, so three rows and one message are
        // expected, and the message names the folder, not the singer.inf file.
        chosen.push_back(infos[0]);
        h.prompts().expect("Open singer DB files for parameter estimation", chosen);
        d.click(ids::kAddDatabases);
        ASSERT_EQ(list.rowCount(), 3);
        EXPECT_EQ(h.messages().texts(),
                  std::vector<std::string>{"DB " + (dir.path() / "one").string() + " already loaded!"});
        EXPECT_EQ(list.cell(1, 0), (dir.path() / "two").string());
        EXPECT_EQ(list.cell(1, 2), "0.00");
        EXPECT_EQ(list.cell(1, 3), "0");
        h.pump();
        testsupport::DumpPicture(d.grab(), "singer-db-train");
        EXPECT_GT(TextPixelsBelowHeader(list.grab()), 0);

        // Rows 1 and 3 go: the second database becomes database 0.
        CSingerDB* second = dialog.Model().GetDatabase(1);
        list.clickRow(0);
        // Extending adds row 2 to the selection without taking row 1 between them, which is why
        // exactly one row survives.
        list.clickRow(2, /*extend=*/true);
        d.click(ids::kRemoveDatabases);
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(list.cell(0, 0), (dir.path() / "two").string());
        // The same object must have moved from index 1 to 0; comparing pointers rules out a
        // reloaded copy.
        EXPECT_EQ(dialog.Model().GetDatabase(0), second);
        EXPECT_EQ(list.rowData(0), 0);

        // Every chooser answer is queued just before the click that asks for it. The codebook
        // comes first, as Save was refused above for lack of one.
        h.prompts().expect("Load codebook", dir.file("levels.cdb"));
        d.click(ids::kLoadCodebook);
        h.prompts().expect("Load Phonetic Dictionary description file", dir.file("units.txt"));
        d.click(ids::kLoadDictionary);
        h.prompts().expect("Save Phonetic Dictionary file", dir.file("trained.phd"));
        d.click(ids::kSaveDictionary);
        d.click(platform::kIdOk);
    });
    dialog.DoModal();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.prompts().unscripted().empty());
    CPhoneticDictionary read;
    // Reading into a fresh object after the dialog has closed checks what reached the disk, the
    // codebook included.
    ASSERT_EQ(LoadChunkRecordFile(read, dir.file("trained.phd")), 0);
    EXPECT_EQ(read.GetUnitCount(), 2);
    EXPECT_NE(read.GetCodebook(), nullptr);
}
