// "Automatically segmentate folder..." through the real application object and its menus: the singer
// database asked for when none is loaded, the two folder browsers with their refusals, the aligner type
// by the database's language, and the revision dialog run by script over an espeak-ng recording with the
// stand-in aligners: the list, the segmentation worker, the preview whose closing writes the revised
// ".seg", and EXIT. The dictionary view (6009) and the dictionary changes dialog of 6008 and 874.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "gui/StackedPlotFrame.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ProcessLauncher.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/segmentation/SegmentationFixtures.h"
#include "recognition/segmentation/SegmenterPrograms.h"
#include "recognition/windows/CorvinSegmentateDlg.h"
#include "recognition/windows/DictionaryViewDlg.h"
#include "recognition/windows/HistogramWnd.h"
#include "recognition/windows/PhoneticDictionaryChangesDlg.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/PictureDump.h"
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

// The scripted prompts are matched to the browsers by these titles, so they must equal the
// application's texts exactly.
constexpr const char* kDatabaseTitle = "Open Singer database to add automatically segmented articulations to";
constexpr const char* kFolderTitle = "Search segmentation folder";
constexpr const char* kSegmenterTitle = "Search segmenter process folder";

// Runs the application for one test, with a folder for recordings and a folder of aligner
// programs, both inside a temporary directory. The constructor installs a process-wide launcher
// and program settings, and the destructor takes them back.
struct SegApp {
    explicit SegApp(bool voiceWorkspace = true)
    {
        RegisterSingerDBChunks();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is only recorded here.
        EXPECT_TRUE(app.InitInstance({"--no-splash"}));
        // Without this workspace the test has to open one itself before it calls Workspace(),
        // which dereferences the current one unchecked.
        if (voiceWorkspace)
            EXPECT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        platform::setLauncher(&launcher);
        SegmenterPrograms programs;
        programs.timeOutMs = 20000;
        SetSegmenterPrograms(programs);
        folder = (dir.path() / "takes").string();
        fs::create_directories(folder);
        segmenter = segtest::MakeSegmenterFolder(dir.path(), "segmenter");
    }
    // The body runs before the members are destroyed, so the global launcher pointer is cleared
    // while the launcher still exists. The default program settings keep this test's time-out from
    // reaching the next test.
    ~SegApp()
    {
        platform::setLauncher(nullptr);
        SetSegmenterPrograms(SegmenterPrograms());
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace& Workspace() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // Copies the demo singer into the temporary directory and returns the path of its info file,
    // so that tests can change the database without touching the original.
    fs::path DemoInfo() { return testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs"); }
    // Scripts the answers to both browsers. It is called before each run of the command that is
    // meant to reach the dialog.
    void ExpectFolders()
    {
        h.prompts().expect(kFolderTitle, folder);
        h.prompts().expect(kSegmenterTitle, segmenter);
    }

    // Members are destroyed in reverse order: the application goes first, while the launcher, the
    // directory with its open files, the harness and the static data still exist.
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
    // The database was loaded before the segmenter folder was refused and stays loaded; the
    // following steps rely on it.
    ASSERT_TRUE(s.Workspace().SingerDB);
    EXPECT_EQ(s.Workspace().SingerDB->GetFolderPath(), (info.parent_path()).string() + "/");

    // With a database loaded the command goes straight to the browsers; a folder that is not one stops
    // after "Error getting path!".
    s.h.prompts().clear();
    s.h.messages().clear();
    s.h.prompts().expect(kFolderTitle, s.dir.file("nothing-here"));
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_EQ(s.h.messages().texts(), std::vector<std::string>{"Error getting path!"});
    // One prompt means that neither the database nor the segmenter folder was asked for.
    ASSERT_EQ(s.h.prompts().entries().size(), 1u);
    EXPECT_TRUE(s.h.modalsRun().empty());

    // The aligner type follows the language: english 1, japanese 0, catalan 2.
    const std::vector<std::pair<int, int>> languages = {{0, 1}, {1, 0}, {3, 2}};
    for (const auto& [language, type] : languages) {
        // The language is changed on the loaded database itself, so one database serves the three
        // cases.
        s.Workspace().SingerDB->language = static_cast<int8_t>(language);
        // No expected type is negative, so -1 makes the comparison fail if the dialog never opens.
        int seen = -1;
        // The handler refers to a variable of this loop pass and is therefore registered anew in
        // each pass. It confirms the dialog so that the menu command can return.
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
        // FAIL returns from the test, so a missing program is an error under CI and a skip
        // elsewhere.
        if (testsupport::underCI())
            FAIL() << "espeak-ng, sox or perl missing under CI";
        GTEST_SKIP() << "espeak-ng, sox or perl missing";
    }
    SegApp s;
    const std::string takes = s.folder + "/";
    ASSERT_TRUE(segtest::MakeVoice(s.dir, takes + "ama.wav", "ama"));
    // The recording, its transcription and the later ".seg" share the base name "ama". The first
    // line comes back in column 3 of the list, and the pair in brackets appears in column 5 as
    // "a-m".
    writeFileBytes(takes + "ama.trans", "Sil a m a Sil\n[a m] 1\n");
    // The demo singer (Catalan: Julius with "Sil" silences), its dictionary given the silence unit.
    s.h.prompts().expect("Open singer database", s.DemoInfo().string());
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_TRUE(s.Workspace().SingerDB);
    testsupport::AddUnits(*s.Workspace().SingerDB->GetDictionary(), {{"Sil"}});
    s.ExpectFolders();
    bool ran = false;
    // A failed ASSERT in here leaves only the lambda, not the test. `ran` is set first, so the
    // check after the command shows whether the dialog opened at all.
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
        // Column 6 is empty until the file has been segmented, and column 7 turns to "Yes" once a
        // revision is saved.
        EXPECT_EQ(list.cell(0, 6), "");

        d.click(resources::kSegmentateFiles);
        // Segmentation runs in a worker, so the test polls the model with a limit instead of
        // reading the list at once. The pump afterwards handles pending events before the cell is
        // checked.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return !dialog.Model().IsRunning(CSegmentationRevision::kSegmenting); }, 20000));
        s.h.pump();
        EXPECT_EQ(list.cell(0, 6), "Yes");
        testsupport::DumpPicture(d.grab(), "segmentation-dialog");
        PhonemeSegmentList before;
        // Read now because closing the preview rewrites the same file; afterwards the unrevised
        // segments could no longer be counted.
        ASSERT_EQ(ReadSegmentationFile(takes + "ama.seg", &before), 0);

        // The preview shows the recording in a waveform window; closing it saves the revision.
        list.clickRow(0);
        d.click(resources::kViewSelectedFiles);
        CStackedPlotFrame* preview = dialog.PreviewFrame();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->Frame().isVisible());
        ASSERT_EQ(preview->m_Children.size(), 1u);
        s.h.pump();
        testsupport::DumpPicture(preview->Frame().grab(), "segmentation-preview");
        // The pointer `preview` is not used after this request, because the frame may be gone once
        // the events are pumped.
        preview->Frame().requestClose();
        s.h.pump();
        EXPECT_EQ(list.cell(0, 7), "Yes");
        PhonemeSegmentList after;
        ASSERT_EQ(ReadSegmentationFile(takes + "ama.seg", &after), 0);
        EXPECT_EQ(after.revised, 1);
        // The saved revision has one segment more than the aligner's result, so 5 would become 6.
        EXPECT_EQ(after.GetCount(), before.GetCount() + 1);
        d.click(kIdOk);
        EXPECT_FALSE(d.isOpen());
    });
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kSegmentateFolder));
    EXPECT_TRUE(ran);
    // The streamed part is evaluated only when the check fails, and then the list has at least one
    // text, so front() is valid.
    EXPECT_TRUE(s.h.messages().texts().empty()) << s.h.messages().texts().front();
}

TEST(AppDictionaryDialogs, ViewPhoneticDictionaryShowsTheUnitsAndTheChangesDialogMapsOldUnits)
{
    // Starts without a workspace; the template command below opens the one that Workspace() needs.
    SegApp s(false);
    s.h.prompts().expect("Open file", (fs::path(LUMEROS_DEMO_SINGER) / "template.sms").string());
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kOpenSingerTemplate));
    ASSERT_EQ(s.Workspace().Menu.state(cmd::kViewPhoneticDictionary), 0u);
    // The command can be chosen without a dictionary; it answers with a message and opens no
    // dialog.
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kViewPhoneticDictionary));
    EXPECT_EQ(s.h.messages().texts(), std::vector<std::string>{"No dictionary loaded!"});
    EXPECT_TRUE(s.h.modalsRun().empty());

    const std::string first = s.dir.file("first.txt");
    // The stated count covers both sections: three voiced units and no unvoiced one. Units are
    // numbered as listed, so "a" is 0, "e" is 1 and "i" is 2, which are also their rows in the
    // dialog.
    writeFileBytes(first, "nPhoneticUnits 3\n##VOICED_SECTION\na e i\n##UNVOICED_SECTION\n");
    s.h.prompts().expect("Load Phonetic Dictionary file", first);
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
    ASSERT_TRUE(s.Workspace().Dictionary);
    // Unit "a" gets a duration histogram of the trainer's kind: 1, 2 and 3 observations once, twice and once.
    PhoneticUnit* unitA = s.Workspace().Dictionary->GetUnit(0);
    unitA->durationHistogram = std::make_unique<CEnvelope>();
    unitA->durationHistogram->Configure(CEnvelope::kStorageSamples, CEnvelope::kIntegerValues, CEnvelope::kStep, 0.0f,
                                        1e9f, 0.0f, 1, 0, 0);
    const float counts[] = {0, 1, 2, 1};
    unitA->durationHistogram->SetUniformValues(counts, 4);
    bool viewed = false;
    s.h.onModal(resources::kDictionaryViewDialog, [&](Dialog& d) {
        viewed = true;
        auto& dialog = static_cast<CDictionaryViewDlg&>(d);
        ReportList& list = *dialog.UnitList();
        ASSERT_EQ(list.rowCount(), 3);
        EXPECT_EQ(list.header(1), "number of samples");
        EXPECT_EQ(list.cell(1, 0), "e");
        EXPECT_EQ(list.cell(1, 1), "0");
        EXPECT_EQ(list.cell(1, 2), ""); // no model without a codebook
        EXPECT_EQ(d.text(resources::kMelSymbols), "0");
        EXPECT_EQ(d.text(resources::kEnergyUsed), "[ ] Used");
        ASSERT_TRUE(dialog.Frame());
        EXPECT_TRUE(dialog.Frame()->Frame().isVisible());
        ASSERT_EQ(dialog.Frame()->m_Children.size(), 2u);
        // This row comes first on purpose: after row 0 had filled the window, an empty histogram
        // could no longer show that nothing was set.
        list.clickRow(1); // a unit without histograms leaves the windows as they were
        EXPECT_EQ(dialog.Histogram(0)->m_pHistogram, nullptr);
        EXPECT_EQ(dialog.Histogram(0)->m_CaptionText, "Duration histogram");
        list.clickRow(0);
        EXPECT_EQ(dialog.Histogram(0)->m_pHistogram, unitA->durationHistogram.get());
        float mean = 0.0f, deviation = 0.0f;
        unitA->durationHistogram->GetHistogramMeanDeviation(&mean, &deviation);
        // The index is the value and the entry its count: (1*1 + 2*2 + 3*1) / 4 = 8 / 4 = 2.
        EXPECT_FLOAT_EQ(mean, 2.0f);
        char caption[100];
        // The mean is written out as the known 2.00, while the deviation is the envelope's own
        // result rounded to two decimals, as the caption shows it.
        std::snprintf(caption, sizeof caption, "Duration histogram - Mean 2.00 , Deviation %.2f", deviation);
        EXPECT_EQ(dialog.Histogram(0)->m_CaptionText, caption);
        // Unit "a" was given only a duration histogram, so the second window keeps its plain
        // caption.
        EXPECT_EQ(dialog.Histogram(1)->m_CaptionText, "Energy histogram");
        s.h.pump();
        testsupport::DumpPicture(d.grab(), "dictionary-view");
        testsupport::DumpPicture(dialog.Frame()->Frame().grab(), "dictionary-histograms");
        d.click(kIdOk);
        // Confirming the dialog also closes its histogram frame, which is why the frame is used
        // and grabbed before the click.
        EXPECT_EQ(dialog.Frame(), nullptr);
    });
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kViewPhoneticDictionary));
    EXPECT_TRUE(viewed);

    // A second dictionary: "e" and "i" have no unit of that name and are mapped in the dialog.
    const std::string second = s.dir.file("second.txt");
    writeFileBytes(second, "nPhoneticUnits 3\n##VOICED_SECTION\na o u\n##UNVOICED_SECTION\n");
    bool changed = false;
    // Registered before the load, because the dialog opens while the menu command is still
    // running.
    s.h.onModal(resources::kDictionaryChangesDialog, [&](Dialog& d) {
        changed = true;
        auto& dialog = static_cast<CPhoneticDictionaryChangesDlg&>(d);
        ReportList& old = *dialog.OldList();
        ReportList& fresh = *dialog.NewList();
        // Only old units without a namesake are listed: "a" exists in both dictionaries and is
        // missing here, while the new list shows all three units.
        ASSERT_EQ(old.rowCount(), 2);
        EXPECT_EQ(old.cell(0, 0), "e");
        EXPECT_EQ(old.cell(1, 0), "i");
        ASSERT_EQ(fresh.rowCount(), 3);
        // Without a new unit selected nothing is translated.
        old.clickRow(0);
        // The second argument adds the row to the selection instead of replacing it, as the text
        // "e i " confirms.
        old.clickRow(1, true);
        EXPECT_EQ(d.text(resources::kOldSelectionText), "e i ");
        d.click(resources::kTranslateSelection);
        EXPECT_EQ(old.rowCount(), 2);
        // Row 2 is "u", the third unit of the new dictionary, and becomes the target of both
        // selected old units.
        fresh.clickRow(2);
        EXPECT_EQ(d.text(resources::kNewSelectionText), "u ");
        testsupport::DumpPicture(d.grab(), "dictionary-changes");
        d.click(resources::kTranslateSelection);
        EXPECT_EQ(old.rowCount(), 0);
        // The index is the old unit and the value the new one: "a" stays 0, while "e" and "i" both
        // go to 2, so two old units may share a target. The extra parentheses keep the macro from
        // splitting the list at its commas.
        EXPECT_EQ((*dialog.m_pMap), (std::vector<int>{0, 2, 2}));
        d.click(kIdOk);
    });
    s.h.prompts().expect("Load Phonetic Dictionary file", second);
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
    EXPECT_TRUE(changed);
}

TEST(AppDictionaryDialogs, ChangingTheDatabaseDictionaryCopiesTheUnitsMappedInTheDialog)
{
    SegApp s;
    s.h.prompts().expect("Open singer database", s.DemoInfo().string());
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_TRUE(s.Workspace().SingerDB);
    const std::string dictionary = s.dir.file("vowels.txt");
    writeFileBytes(dictionary, "nPhoneticUnits 3\n##VOICED_SECTION\na o\n##UNVOICED_SECTION\ns\n");
    testsupport::PruneVoiceDB(*s.Workspace().SingerDB, {"demo/a"}, 1);
    s.h.onModal(resources::kDictionaryChangesDialog, [&](Dialog& d) {
        auto& dialog = static_cast<CPhoneticDictionaryChangesDlg&>(d);
        ReportList& old = *dialog.OldList();
        // "e" is the first row because "a" has already been matched by name, which the Yes to the
        // question scripted below allows.
        ASSERT_EQ(old.cell(0, 0), "e");
        old.clickRow(0);
        // Row 1 of the new list is "o", so "e" is mapped to "o". The other old units stay unmapped
        // when the dialog is confirmed.
        dialog.NewList()->clickRow(1);
        d.click(resources::kTranslateSelection);
        d.click(kIdOk);
    });
    s.h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    // The answer must be scripted before the command is chosen, since the question comes up while
    // the command runs.
    s.h.messages().expect("Map the phonetic units with the same names?", kAnswerYes);
    ASSERT_TRUE(s.Frame().chooseMenuItem(cmd::kChangeDatabaseDictionary));
    EXPECT_EQ(s.h.modalsRun(), std::vector<int>{resources::kDictionaryChangesDialog});
    // The question is recorded among the texts as well, so the report is taken from the end. It
    // names the units left without a target; "a" and "e" are not among them.
    EXPECT_EQ(s.h.messages().texts().back(),
              "These phonemes have no unit in the new dictionary and were not copied: i, u, m, n, l, t");
}
