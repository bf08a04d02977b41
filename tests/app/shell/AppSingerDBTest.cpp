// The singer-database conversion commands through the real application object and its menus: the
// voice-synthesis workspace opens with its "DB conversion" items, commands without a database say so or ask
// for one, the residual conversion collects its three choices, and the level and dictionary jobs run on a
// copy of the demo singer with their progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/shell/Lumeros2App.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;

namespace {

struct VoiceApp {
    VoiceApp()
    {
        RegisterSingerDBChunks();
        EXPECT_TRUE(app.InitInstance({"--no-splash"}));
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace& Workspace() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // Loads a copy of the demo singer with "Load singer database...".
    fs::path LoadDemoCopy()
    {
        const fs::path info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs");
        h.prompts().expect("Open singer database", info.string());
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
        EXPECT_TRUE(Workspace().SingerDB);
        return info;
    }

    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST(AppSingerDB, TheWorkspaceOffersTheConversionJobsAndRefusesThemWithoutADatabase)
{
    VoiceApp v;
    ASSERT_EQ(v.Workspace().WorkspaceType, kVoiceSynthesisWorkspace);
    // The preset of the singer-database workspace.
    ASSERT_TRUE(v.Workspace().AnalysisParams);
    for (int id : {cmd::kRemoveResidualFromResModels, cmd::kConvertSingerDBFormat, cmd::kForcePitchToFundamental,
                   cmd::kConvertDatabaseResidual, cmd::kCopyEpRSegmentationToResidual, cmd::kDivideVoicedArticulations,
                   cmd::kSplitTracks, cmd::kFreeTimbreResiduals, cmd::kCalculateEpRWaveformAmplitude,
                   cmd::kCalculateResWaveformAmplitude, cmd::kChangeDatabaseDictionary, cmd::kConvertDatabaseToSpp,
                   cmd::kRemoveDatabaseResidual, cmd::kLoadSingerDatabase})
        EXPECT_EQ(v.Workspace().Menu.state(id), 0u) << id;

    for (int id : {cmd::kSplitTracks, cmd::kFreeTimbreResiduals, cmd::kCalculateEpRWaveformAmplitude,
                   cmd::kCalculateResWaveformAmplitude, cmd::kChangeDatabaseDictionary}) {
        v.h.messages().clear();
        ASSERT_TRUE(v.Frame().chooseMenuItem(id));
        EXPECT_EQ(v.h.messages().texts(), std::vector<std::string>{"First load a singer database!"}) << id;
    }
    // 881 without a database does nothing and says nothing; the asking commands end when the dialog is
    // cancelled or names no ".inf".
    v.h.messages().clear();
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kDivideVoicedArticulations));
    v.h.prompts().expect("Singer database to convert residual", "");
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kCopyEpRSegmentationToResidual));
    v.h.prompts().expect("Singer database", v.dir.file("notes.txt"));
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kRemoveDatabaseResidual));
    EXPECT_TRUE(v.h.messages().texts().empty());
    EXPECT_FALSE(v.Workspace().SingerDB);
    EXPECT_TRUE(v.h.progress().events().empty());
}

TEST(AppSingerDB, ResidualLevelsAndADictionaryChangeFromTheMenus)
{
    VoiceApp v;
    const fs::path info = v.LoadDemoCopy();
    CSingerDB* db = v.Workspace().SingerDB.get();
    // 884 with a database loaded refuses and runs nothing.
    v.h.messages().clear();
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kRemoveResidualFromResModels));
    EXPECT_EQ(v.h.messages().texts(),
              std::vector<std::string>{"You should first close the singer database currently opened!"});

    // 864 with the demo's own hop, window size and type (chosen in its three lists) converts nothing.
    std::unique_ptr<CSmsTrack> residual = testsupport::StationaryUnitOf(*db, "a")->GetPhU(0)->LoadResidualTrack(0);
    ASSERT_TRUE(residual);
    const int hops[] = {32, 64, 128, 256, 512, 1024, 2048};
    const int windows[] = {2, 4, 8, 16};
    const int hop = static_cast<int>(std::lround(2.0 * residual->GetNyquistFrequency() * residual->GetFramePeriod()));
    const int choices[] = {static_cast<int>(std::find(std::begin(hops), std::end(hops), hop) - std::begin(hops)),
                           static_cast<int>(std::find(std::begin(windows), std::end(windows),
                                                      static_cast<int>(residual->GetResidualModel())) -
                                            std::begin(windows)),
                           residual->GetWindowType()};
    int asked = 0;
    v.h.onModal(resources::kGetChoiceDialog, [&](Dialog& d) {
        EXPECT_EQ(d.comboSelection(resources::kChoiceCombo), 2) << "each list opens on its third entry";
        d.setComboSelection(resources::kChoiceCombo, choices[asked++]);
        d.click(resources::kIdOk);
    });
    const auto before = testsupport::SnapshotFiles(info.parent_path());
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kConvertDatabaseResidual));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(testsupport::ChangedFiles(before, testsupport::SnapshotFiles(info.parent_path())).empty());

    // 876 on two templates: its progress runs from 0 to 1 and the residual levels reach disk.
    testsupport::PruneVoiceDB(*db, {"demo/a", "m/a"}, 1);
    v.h.progress().clear();
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kCalculateResWaveformAmplitude));
    const auto events = v.h.progress().events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().title, "Calculating EpR waveform amplitudes...");
    EXPECT_FLOAT_EQ(events[events.size() - 2].value, 1.0f);
    EXPECT_EQ(testsupport::ChangedFiles(before, testsupport::SnapshotFiles(info.parent_path())),
              (std::set<std::string>{"demo/voice/articulation/m/a", "demo/voice/stationary/demo/a"}));

    // 874: the new dictionary by file, units mapped by name; the copy appears beside the database.
    const std::string dictionary = v.dir.file("vowels.txt");
    std::ofstream(dictionary) << "nPhoneticUnits 3\n##VOICED_SECTION\na o\n##UNVOICED_SECTION\ns\n";
    testsupport::PruneVoiceDB(*db, {"demo/a"}, 1);
    v.h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    v.h.messages().expect("Map the phonetic units with the same names?", kAnswerYes);
    ASSERT_TRUE(v.Frame().chooseMenuItem(cmd::kChangeDatabaseDictionary));
    EXPECT_TRUE(fs::is_regular_file(v.dir.path() / "dbs" / "demo_NEW.dat"));
    std::unique_ptr<CSingerDB> copy = CSingerDB::Open((v.dir.path() / "dbs" / "demo_NEW").string());
    ASSERT_TRUE(copy);
    ASSERT_NE(testsupport::StationaryUnitOf(*copy, "a"), nullptr);
    EXPECT_EQ(testsupport::StationaryUnitOf(*copy, "a")->GetChildCount(), 1);
    EXPECT_EQ(v.h.messages().texts().back(),
              "These phonemes have no unit in the new dictionary and were not copied: e, i, u, m, n, l, t");
}
