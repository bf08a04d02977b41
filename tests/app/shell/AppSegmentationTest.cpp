// "Automatically segmentate folder..." through the real application object and its menus: the singer
// database asked for when none is loaded, the two folder browsers with their refusals, the aligner type
// by the database's language, and the revision dialog run by script over an espeak-ng recording with the
// stand-in aligners: the list, the segmentation worker, the preview whose closing writes the revised
// ".seg", and EXIT.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/Lumeros2App.h"
#include "gui/StackedPlotFrame.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ProcessLauncher.h"
#include "recognition/segmentation/SegmentationFixtures.h"
#include "recognition/segmentation/SegmenterPrograms.h"
#include "recognition/windows/CorvinSegmentateDlg.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"
#include "support/WaitUntil.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

constexpr const char* kDatabaseTitle = "Open Singer database to add automatically segmented articulations to";
constexpr const char* kFolderTitle = "Search segmentation folder";
constexpr const char* kSegmenterTitle = "Search segmenter process folder";

struct SegApp {
    SegApp()
    {
        RegisterSingerDBChunks();
        EXPECT_TRUE(app.InitInstance({"--no-splash"}));
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        platform::setLauncher(&launcher);
        SegmenterPrograms programs;
        programs.timeOutMs = 20000;
        SetSegmenterPrograms(programs);
        folder = (dir.path() / "takes").string();
        fs::create_directories(folder);
        segmenter = segtest::MakeSegmenterFolder(dir.path(), "segmenter");
    }
    ~SegApp()
    {
        platform::setLauncher(nullptr);
        SetSegmenterPrograms(SegmenterPrograms());
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace& Workspace() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }
    fs::path DemoInfo() { return testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs"); }
    void ExpectFolders()
    {
        h.prompts().expect(kFolderTitle, folder);
        h.prompts().expect(kSegmenterTitle, segmenter);
    }

    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    platform::ProcessLauncher launcher;
    CLumeros2App app;
    std::string folder, segmenter;
};

} // namespace

TEST(AppSegmentation, TheCommandAsksForADatabaseAndTwoFoldersAndRefusesWhatItCannotUse)
{
    SegApp s;
    ASSERT_EQ(s.Workspace().Menu.state(cmd::kSegmentateFolder), 0u);
    // No database chosen: nothing, no message.
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_TRUE(s.h.messages().texts().empty());
    EXPECT_TRUE(s.h.modalsRun().empty());

    // The singer.inf of database folder Y in folder X: name Y at location X.
    const fs::path info = s.DemoInfo();
    s.h.prompts().expect(kDatabaseTitle, info.string());
    s.h.prompts().expect(kFolderTitle, s.folder);
    s.h.prompts().expect(kSegmenterTitle, "");
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_EQ(s.h.messages().texts(), std::vector<std::string>{"Bad path!"});
    ASSERT_TRUE(s.Workspace().SingerDB);
    EXPECT_EQ(s.Workspace().SingerDB->GetFolderPath(), (info.parent_path()).string() + "/");

    // With a database loaded the command goes straight to the browsers; a folder that is not one stops
    // after "Error getting path!".
    s.h.prompts().clear();
    s.h.messages().clear();
    s.h.prompts().expect(kFolderTitle, s.dir.file("nothing-here"));
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_EQ(s.h.messages().texts(), std::vector<std::string>{"Error getting path!"});
    ASSERT_EQ(s.h.prompts().entries().size(), 1u);
    EXPECT_TRUE(s.h.modalsRun().empty());

    // The aligner type follows the language: english 1, japanese 0, catalan 2.
    const std::vector<std::pair<int, int>> languages = {{0, 1}, {1, 0}, {3, 2}};
    for (const auto& [language, type] : languages) {
        s.Workspace().SingerDB->language = static_cast<int8_t>(language);
        int seen = -1;
        s.h.onModal(resources::kCorvinSegmentateDialog, [&](Dialog& d) {
            seen = static_cast<CCorvinSegmentateDlg&>(d).Model().GetAlignerType();
            d.click(kIdOk);
        });
        s.ExpectFolders();
        ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
        EXPECT_EQ(seen, type) << language;
    }
    // The dialog's preview workspace is gone again.
    EXPECT_EQ(s.app.GetWorkspaceManager().GetWorkspaceCount(), 1);
    EXPECT_EQ(&s.Workspace(), s.app.GetWorkspaceManager().GetWorkspace(0));
}

TEST(AppSegmentation, TheDialogSegmentsPreviewsAndSavesTheRevisionOfARecording)
{
    if (!testsupport::havePeer("espeak-ng") || !testsupport::havePeer("sox") || !testsupport::havePeer("perl")) {
        if (testsupport::underCI())
            FAIL() << "espeak-ng, sox or perl missing under CI";
        GTEST_SKIP() << "espeak-ng, sox or perl missing";
    }
    SegApp s;
    const std::string takes = s.folder + "/";
    ASSERT_TRUE(segtest::MakeVoice(s.dir, takes + "ama.wav", "ama"));
    writeFileBytes(takes + "ama.trans", "Sil a m a Sil\n[a m] 1\n");
    // The demo singer (Catalan: Julius with "Sil" silences), its dictionary given the silence unit.
    s.h.prompts().expect("Open singer database", s.DemoInfo().string());
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_TRUE(s.Workspace().SingerDB);
    testsupport::AddUnits(*s.Workspace().SingerDB->GetDictionary(), {{"Sil"}});
    s.ExpectFolders();
    bool ran = false;
    s.h.onModal(resources::kCorvinSegmentateDialog, [&](Dialog& d) {
        ran = true;
        auto& dialog = static_cast<CCorvinSegmentateDlg&>(d);
        ReportList& list = *dialog.List();
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(list.columnCount(), 9);
        EXPECT_EQ(list.header(8), "Art Added");
        EXPECT_EQ(list.cell(0, 0), "ama.trans");
        EXPECT_EQ(list.cell(0, 3), "Sil a m a Sil");
        EXPECT_EQ(list.cell(0, 5), "a-m");
        EXPECT_EQ(list.cell(0, 6), "");

        d.click(resources::kSegmentateFiles);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return !dialog.Model().IsRunning(CSegmentationRevision::kSegmenting); }, 20000));
        s.h.pump();
        EXPECT_EQ(list.cell(0, 6), "Yes");
        PhonemeSegmentList before;
        ASSERT_EQ(ReadSegmentationFile(takes + "ama.seg", &before), 0);

        // The preview shows the recording in a waveform window; closing it saves the revision.
        list.clickRow(0);
        d.click(resources::kViewSelectedFiles);
        CStackedPlotFrame* preview = dialog.PreviewFrame();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->Frame().isVisible());
        ASSERT_EQ(preview->m_Children.size(), 1u);
        preview->Frame().requestClose();
        s.h.pump();
        EXPECT_EQ(list.cell(0, 7), "Yes");
        PhonemeSegmentList after;
        ASSERT_EQ(ReadSegmentationFile(takes + "ama.seg", &after), 0);
        EXPECT_EQ(after.revised, 1);
        EXPECT_EQ(after.GetCount(), before.GetCount() + 1);
        d.click(kIdOk);
        EXPECT_FALSE(d.isOpen());
    });
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(s.h.messages().texts().empty()) << s.h.messages().texts().front();
}
