// Creating, loading, browsing and filling a singer database through the real application object and its
// menus with scripted prompts: a new 44100 Hz database is loaded back from its "singer.inf", an ID is made,
// an espeak-ng vowel is loaded, analysed in two passes and one of its regions stored as a PhU that is
// there, with its pitch and level, after the database is closed and loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "app/shell/Lumeros2App.h"
#include "core/ChartDB.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "epr/windows/TimbreModelWnd.h"
#include "gui/ChildWnd.h"
#include "platform/qt/Harness.h"
#include "platform/qt/Settings.h"
#include "resources/Resources.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VibratoSegment.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/StationaryDBWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"
#include "views/SinesWnd.h"
#include "views/TrackCurveWnd.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;

namespace {

constexpr int kOutputSineItem = 232;

class SingerDBBuilding : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        std::ofstream(dictionary) << "nPhoneticUnits 3\n##VOICED_SECTION\na o\n##UNVOICED_SECTION\ns\n";
        // Every choice dialog is confirmed as it opens.
        h.onModal(resources::kGetChoiceDialog, [](Dialog& d) { d.click(resources::kIdOk); });
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    CWorkspaceManager& Manager() { return app.GetWorkspaceManager(); }
    bool Choose(int id)
    {
        const bool chosen = Frame().chooseMenuItem(id);
        h.pump();
        return chosen;
    }
    // 470 with the dictionary file and the database path; the choice dialogs keep their third entries.
    void NewDatabase(const fs::path& path)
    {
        h.prompts().expect("Load Phonetic Dictionary file", dictionary);
        h.prompts().expect("Singer database Path & Name", path.string());
        ASSERT_TRUE(Choose(cmd::kNewSingerDatabase));
    }
    void LoadDatabase(const fs::path& info)
    {
        h.prompts().expect("Open singer database", info.string());
        ASSERT_TRUE(Choose(cmd::kLoadSingerDatabase));
    }
    void AnswerString(const std::string& text)
    {
        h.onModal(resources::kGetStringDialog, [text](Dialog& d) {
            d.setText(resources::kDataEdit, text);
            d.click(resources::kIdOk);
        });
    }
    void AnswerNumber(const std::string& text)
    {
        h.onModal(resources::kGetDataDialog, [text](Dialog& d) {
            d.setText(resources::kDataEdit, text);
            d.click(resources::kIdOk);
        });
    }
    // Chooses `id` while the unit file's next save goes to a full device: the failed save is reported, the
    // file stays as it was and no partial file is left.
    void ChooseWithAFailingSave(const CTemplateUnit& unit, int id)
    {
        const std::string unitFile = unit.GetUnitFile();
        const auto size = fs::file_size(unitFile);
        fs::create_symlink("/dev/full", unitFile + ".new");
        h.messages().clear();
        ASSERT_TRUE(Choose(id));
        EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Cannot save the singer database " +
                                                                 std::string(Ws()->SingerDB->GetName())});
        EXPECT_EQ(fs::file_size(unitFile), size);
        EXPECT_FALSE(fs::is_symlink(unitFile + ".new"));
    }
    // A new database, the category of `categoryCommand`, and half a second of a sung tone loaded.
    void LoadToneInANewDatabase(int categoryCommand)
    {
        NewDatabase(dir.path() / "db");
        ASSERT_TRUE(Choose(categoryCommand));
        const std::string tone = dir.file("tone.wav");
        ASSERT_TRUE(testsupport::MakeSungTone(tone, 220.0, 5.5, 0.0, 0.5));
        h.prompts().expect("Open sound file for timber database creation", tone);
        ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    }
    CChunkArray* Stationary() { return Ws()->SingerDB->GetVoiceDB()->GetStationaryList(); }
    int Unit(const char* name) { return static_cast<signed char>(Ws()->Dictionary->FindUnit(name)); }

    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    std::string dictionary = dir.file("vowels.txt");
    CLumeros2App app;
};

} // namespace

TEST_F(SingerDBBuilding, AVowelRegionBecomesAPhUThatIsThereAfterReloading)
{
    // A new 44100 Hz Catalan database in a new folder, loaded back from its info file.
    NewDatabase(dir.path() / "dbs" / "Voice1");
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_EQ(Ws()->SingerDB->samplingRate, 44100.0f);
    EXPECT_EQ(Ws()->SingerDB->language, CSingerDB::kCatalan);
    const fs::path info = dir.path() / "dbs" / "Voice1" / "singer.inf";
    ASSERT_TRUE(fs::is_regular_file(info));
    LoadDatabase(info);
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_EQ(Ws()->SingerDB->samplingRate, 44100.0f);
    EXPECT_EQ(Ws()->SingerDB->language, CSingerDB::kCatalan);
    EXPECT_EQ(Settings::value("RecentDirectory", "SingerInfo"), (dir.path() / "dbs" / "Voice1").generic_string() + "/");

    // "Stationary", then a new ID.
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    h.messages().clear();
    AnswerString("");
    ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"This is not a good ID name"});
    AnswerString("alto");
    ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
    ASSERT_EQ(Stationary()->GetChildCount(), 1);
    ASSERT_NE(Ws()->CurrentCategory, nullptr);
    auto* grid = dynamic_cast<CStationaryDBWnd*>(Ws()->GetView(44));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_CaptionText, "Stationary database - alto ID");
    EXPECT_EQ(Ws()->Menu.state(cmd::kSelectDatabaseId), 0u);
    EXPECT_EQ(Ws()->Menu.state(cmd::kDeleteDatabaseId), 0u);

    // A 22050 Hz recording is refused; the 44100 Hz vowel loads.
    const std::string low = dir.file("low.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(low, 220.0, 5.5, 0.0, 0.5));
    const std::string lowRate = dir.file("low22.wav");
    ASSERT_EQ(std::system(("sox " + low + " -r 22050 " + lowRate).c_str()), 0);
    h.prompts().expect("Open sound file for timber database creation", lowRate);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"All the sounds must have the singer sampling rate (44100)"});
    EXPECT_FALSE(Ws()->InputSound);

    const std::string vowel = dir.file("vowel.wav");
    ASSERT_TRUE(testsupport::MakeVowelPhrase(dir, vowel, {{0.1, 0.8, 0.0}}));
    h.prompts().expect("Open sound file for timber database creation", vowel);
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    ASSERT_TRUE(Ws()->InputSound);
    EXPECT_EQ(Ws()->InputSound->GetSampleRate(), 44100);
    EXPECT_NE(Ws()->GetView(0), nullptr);

    // Two passes, DefaultPitch as before, the residual split off.
    CEnvelope* pitch = nullptr;
    ASSERT_EQ(Ws()->AnalysisParams->GetEnvelope(AnalysisParam::DefaultPitch, &pitch), 0);
    const float before = pitch->GetValue(0.3);
    const int points = pitch->GetPointCount();
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    ASSERT_EQ(Ws()->AnalysisParams->GetEnvelope(AnalysisParam::DefaultPitch, &pitch), 0);
    EXPECT_EQ(pitch->GetValue(0.3), before);
    EXPECT_EQ(pitch->GetPointCount(), points);
    CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
    CSmsTrack* residual = Ws()->FindTrack(Ws()->LinkedTrack);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(residual, nullptr);
    EXPECT_NE(output, residual);
    ASSERT_GT(output->GetRegion(0)->GetFrameCount(), 10);

    // The region selected in the output sine view becomes a PhU of the phoneme picked in the grid.
    ASSERT_TRUE(Choose(kOutputSineItem));
    auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddRegionToDatabase));
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"You must select a region in the sine window that will be the stationary!"});
    sines->m_CurrentRegion = 0;
    auto* list = dynamic_cast<CStationaryPhUWnd*>(Ws()->GetView(45));
    ASSERT_NE(list, nullptr);
    list->SelectUnit(Unit("a"));
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddRegionToDatabase));
    EXPECT_TRUE(h.messages().texts().empty());
    CTemplateUnit* unit =
        dynamic_cast<CTemplateUnit*>(FindChildById(dynamic_cast<CChunkArray*>(Stationary()->GetChildAt(0)), Unit("a")));
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->GetChildCount(), 1);
    const float key = unit->GetPhU(0)->key;
    const float gain = unit->GetPhU(0)->gain;
    // espeak-ng's vowel lies between 80 and 400 Hz.
    EXPECT_GT(key, 1200.0f * std::log2(80.0 / 440.0));
    EXPECT_LT(key, 1200.0f * std::log2(400.0 / 440.0));

    // The workspace volume: a factor of 1 changes nothing, 2 adds 20 log10(2) dB once to every frame, as the
    // sound gets it (the output and residual tracks are two tracks here);
    // "All PhU Pitches" adds 20 log10(2) dB to the stored PhUs of the unit (their partials).
    CSmsFrame* frame = output->GetRegion(0)->GetFrame(0);
    const float level = frame->GetLevel();
    AnswerNumber("1");
    ASSERT_TRUE(Choose(cmd::kDBChangeVolume));
    EXPECT_EQ(frame->GetLevel(), level);
    AnswerNumber("2");
    ASSERT_TRUE(Choose(cmd::kDBChangeVolume));
    EXPECT_NEAR(frame->GetLevel(), level + 20.0f * std::log10(2.0f), 1e-4);
    const auto storedLevel = [&] {
        std::unique_ptr<CSmsTrack> stored = unit->GetPhU(0)->LoadEpRTrack(1);
        const CSmsRegion* region = stored->GetRegion(0);
        const CSmsFrame* middle = region->GetFrame(region->GetFrameCount() / 2);
        return middle->GetSineCount() > 0 && middle->GetMagnitudes() ? middle->GetMagnitudes()[0] : 10000.0f;
    };
    const float was = storedLevel();
    ASSERT_NE(was, 10000.0f);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBChangeVolumeAllPitches));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{});
    EXPECT_NEAR(storedLevel(), was + 20.0f * std::log10(2.0f), 1e-3);
    const float changedKey = unit->GetPhU(0)->key;

    // Closing leaves the workspace without data; loading again shows the PhU with its pitch and level.
    ASSERT_TRUE(Choose(cmd::kCloseSingerDatabase));
    ASSERT_NE(Ws(), nullptr);
    EXPECT_FALSE(Ws()->SingerDB);
    EXPECT_FALSE(Ws()->Dictionary);
    EXPECT_FALSE(Ws()->InputSound);
    EXPECT_FALSE(Ws()->SmsFile);
    EXPECT_EQ(Ws()->Menu.resourceId(), resources::kSingerDatabaseMenu);
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        EXPECT_EQ(Ws()->GetView(kind), nullptr) << kind;
    LoadDatabase(info);
    ASSERT_TRUE(Ws()->SingerDB);
    ASSERT_EQ(Stationary()->GetChildCount(), 1);
    EXPECT_STREQ(Stationary()->GetChildAt(0)->GetName(), "alto");
    unit =
        dynamic_cast<CTemplateUnit*>(FindChildById(dynamic_cast<CChunkArray*>(Stationary()->GetChildAt(0)), Unit("a")));
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->GetChildCount(), 1);
    EXPECT_EQ(unit->GetPhU(0)->key, key);
    EXPECT_EQ(changedKey, key);
    EXPECT_EQ(unit->GetPhU(0)->gain, gain);
    std::unique_ptr<CSound> stored = unit->GetPhU(0)->LoadSound();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetSampleRate(), 44100);
    EXPECT_TRUE(unit->GetPhU(0)->LoadEpRTrack(0));
    EXPECT_TRUE(unit->GetPhU(0)->LoadResidualTrack(0));
}

TEST_F(SingerDBBuilding, ANewDatabaseOverAnOpenOneAndTheInfoFileRules)
{
    NewDatabase(dir.path() / "first");
    ASSERT_TRUE(Ws()->SingerDB);
    // Cancelled at the path: the open database keeps its own dictionary.
    const CPhoneticDictionary* own = Ws()->SingerDB->GetDictionary();
    h.prompts().expect("Load Phonetic Dictionary file", dictionary);
    h.prompts().expect("Singer database Path & Name", "");
    ASSERT_TRUE(Choose(cmd::kNewSingerDatabase));
    EXPECT_EQ(Ws()->Dictionary, own);
    // A second database replaces the first, whose dictionary goes with it once (AddressSanitizer).
    NewDatabase(dir.path() / "second.db");
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_EQ(Ws()->Dictionary, Ws()->SingerDB->GetDictionary());
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "second" / "singer.inf"));
    LoadDatabase(dir.path() / "first" / "singer.inf");
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_EQ(Ws()->Dictionary, Ws()->SingerDB->GetDictionary());

    // Not an info file; a folder whose data file is missing: a message, and the database stays.
    CSingerDB* loaded = Ws()->SingerDB.get();
    h.messages().clear();
    LoadDatabase(dir.file("notes.txt"));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"This is not a valid timber database file"});
    fs::create_directories(dir.path() / "empty");
    std::ofstream(dir.path() / "empty" / "singer.inf") << "Name=x\n";
    h.messages().clear();
    LoadDatabase(dir.path() / "empty" / "singer.inf");
    EXPECT_EQ(h.messages().texts().size(), 1u);
    EXPECT_EQ(Ws()->SingerDB.get(), loaded);

    // 6035: an unreadable chart database keeps the one loaded.
    Ws()->ChartDB = std::make_unique<CChartDB>(1);
    const CChartDB* chart = Ws()->ChartDB.get();
    std::ofstream(dir.file("chart.def")) << "Singer.def\n";
    h.prompts().expect("Open CorvinChart Data Base file", dir.file("chart.def"));
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kLoadChartDatabase));
    ASSERT_FALSE(h.messages().texts().empty());
    EXPECT_EQ(h.messages().texts().back(), "Error in score file");
    EXPECT_EQ(Ws()->ChartDB.get(), chart);
}

// The main frame's title names the database the workspace holds: after a new one, a load and a refused load,
// and plain "Lumeros2" again once the database or its workspace is closed.
TEST_F(SingerDBBuilding, TheTitleNamesTheLoadedDatabaseUntilItOrItsWorkspaceCloses)
{
    EXPECT_EQ(Frame().title(), "Lumeros2");
    NewDatabase(dir.path() / "first");
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_EQ(Frame().title(), "Lumeros2 - singer database first");
    ASSERT_TRUE(Choose(cmd::kCloseSingerDatabase));
    EXPECT_EQ(Frame().title(), "Lumeros2");
    LoadDatabase(dir.path() / "first" / "singer.inf");
    EXPECT_EQ(Frame().title(), "Lumeros2 - singer database first");
    h.messages().clear();
    LoadDatabase(dir.file("notes.txt"));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"This is not a valid timber database file"});
    EXPECT_EQ(Frame().title(), "Lumeros2 - singer database first");
    ASSERT_TRUE(Choose(cmd::kExitWorkspace));
    EXPECT_EQ(Manager().WorkspaceCount, 0);
    EXPECT_EQ(Frame().title(), "Lumeros2");
    // A new voice-synthesis workspace starts without one.
    ASSERT_TRUE(Choose(cmd::kOpenVoiceSynthesisWorkspace));
    EXPECT_EQ(Manager().WorkspaceCount, 1);
    EXPECT_EQ(Frame().title(), "Lumeros2");
}

TEST_F(SingerDBBuilding, BrowsingMenusAndTheirLimits)
{
    NewDatabase(dir.path() / "db");
    // "Timbre DB" twice: the views close and no View&DB item stays checked.
    ASSERT_TRUE(Choose(cmd::kViewTimbreDB));
    EXPECT_NE(Ws()->GetView(41), nullptr);
    EXPECT_EQ(Frame().menuTitles()[2], "Timbre DB");
    ASSERT_TRUE(Choose(cmd::kViewTimbreDB));
    EXPECT_EQ(Ws()->GetView(41), nullptr);
    for (int id = cmd::kViewTimbreDB; id <= cmd::kViewArticulationDB; ++id)
        EXPECT_FALSE(Ws()->Menu.state(id) & MenuModel::kChecked) << id;
    EXPECT_NE(Frame().menuTitles()[2], "Timbre DB");

    // 60 stationary IDs list 50; rebuilding replaces the two popups.
    for (int i = 0; i < 60; ++i) {
        auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName(("id" + std::to_string(i)).c_str());
        Stationary()->AddChild(category.release());
    }
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    const platform::MenuItem& popup = Ws()->Menu.bar()[2];
    int idPopups = 0;
    for (const platform::MenuItem& item : popup.items)
        if (item.isPopup() && (item.text == "ID's" || item.text == "Delete ID")) {
            ++idPopups;
            EXPECT_EQ(item.items.size(), 50u);
        }
    EXPECT_EQ(idPopups, 2);
    EXPECT_EQ(Ws()->Menu.state(cmd::kSelectDatabaseId + 49), 0u);
    EXPECT_EQ(Ws()->Menu.state(cmd::kDeleteDatabaseId + 50), MenuModel::kAbsent);
    ASSERT_TRUE(Choose(cmd::kSelectDatabaseId + 3));
    EXPECT_EQ(dynamic_cast<CStationaryDBWnd*>(Ws()->GetView(44))->m_CaptionText, "Stationary database - id3 ID");
    // Deleting an ID before the selected one keeps the same one selected.
    ASSERT_TRUE(Choose(cmd::kDeleteDatabaseId + 0));
    EXPECT_EQ(Stationary()->GetChildCount(), 59);
    EXPECT_EQ(Ws()->SelectedIdIndex, 2);
    EXPECT_STREQ(static_cast<CChunk*>(Ws()->CurrentCategory)->GetName(), "id3");
    int popups = 0;
    for (const platform::MenuItem& item : Ws()->Menu.bar()[2].items)
        popups += item.isPopup() && (item.text == "ID's" || item.text == "Delete ID");
    EXPECT_EQ(popups, 2);

    // "Articulation" from the stationary category asks first.
    h.messages().clear();
    h.messages().expect("Opening the Articulation Workspace will make you lose the actual analysis data", kAnswerOk);
    ASSERT_TRUE(Choose(cmd::kViewArticulationDB));
    EXPECT_EQ(h.messages().texts().size(), 1u);
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 2);

    // The vibrato category: a region goes through its own commands.
    ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 3);
    // Without IDs the vibrato popup keeps its own "Add region to database" popup after "New ID...".
    EXPECT_EQ(Ws()->Menu.state(cmd::kAddVibratoBody), 0u);
    EXPECT_EQ(Ws()->Menu.state(cmd::kDBUpdate), 0u);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"You must open a sound and analyze it before!"});
}

TEST_F(SingerDBBuilding, TimbreFramesTakeOnlyAValidDynamics)
{
    NewDatabase(dir.path() / "db");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(tone, 220.0, 5.5, 0.0, 0.5));
    ASSERT_TRUE(Choose(cmd::kViewTimbreDB));
    h.prompts().expect("Open sound file for timber database creation", tone);
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddFrameToDynamics));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"There is no a selected frame in the sine window"});
    ASSERT_TRUE(Choose(kOutputSineItem));
    auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    ASSERT_NE(sines->m_pDataObject, nullptr);
    CSmsRegion* region = sines->m_pDataObject->GetRegion(0);
    sines->m_pCurrentFrame = region->GetFrame(region->GetFrameCount() / 2);
    sines->m_CurrentFrameTime = sines->m_pCurrentFrame->GetTime();
    // (The number field itself refuses a text that is no number, NaN included.)
    for (const char* bad : {"1.5", "-0.1"}) {
        AnswerNumber(bad);
        h.messages().clear();
        ASSERT_TRUE(Choose(cmd::kAddFrameToDynamics));
        EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Dynamics must be between 0 and 1!"}) << bad;
    }
    // 0 is a dynamics: the frame goes into the model's "dynamics" list with 0 in feature 135, and is saved.
    auto* model = dynamic_cast<CTimbreModelWnd*>(Ws()->GetView(CTimbreModelWnd::kKind));
    ASSERT_TRUE(model && model->model);
    ASSERT_EQ(model->model->GetFrameCountByList(1), 0);
    AnswerNumber("0");
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddFrameToDynamics));
    EXPECT_TRUE(h.messages().texts().empty());
    ASSERT_EQ(model->model->GetFrameCountByList(1), 1);
    CTimbreFrame* stored = model->model->GetFrameByList(1, 0);
    ASSERT_TRUE(stored && stored->GetFrame() && stored->GetFrame()->GetFeatures());
    EXPECT_EQ(stored->GetFrame()->GetFeatures()->value[135], 0.0f);
    EXPECT_EQ(stored->GetFrame()->GetTime(), 0.0);
    EXPECT_FALSE(stored->IsModified());
}

namespace {

// Gives every frame of the region the pitch (frames of the tone's edges have none) and the row-0 EpR model
// the vibrato and note commands ask for.
void ModelFrames(CSmsRegion* region, float gain)
{
    for (int f = 0; f < region->GetFrameCount(); ++f) {
        CSmsFrame* frame = region->GetFrame(f);
        if (!(frame->GetFlags() & CSmsFrame::Pitch) || frame->GetPitch() <= 0.0f) {
            frame->AllocatePitch(0);
            frame->SetStoredPitch(-1200.0f);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
        }
        frame->AllocateResonances(0, 1, 1);
        frame->GetEpRRow(0).excitationGain = gain + static_cast<float>(f % 3);
        frame->SetFlags(frame->GetFlags() | CSmsFrame::Excitation0 | CSmsFrame::Resonances0);
    }
}

// The vibrato category with the ID "vib" and the vibrato tone analysed, its first region selected in the
// output sine view and modelled, the pitch view open.
class VibratoBuilding : public SingerDBBuilding {
protected:
    void SetUp() override
    {
        SingerDBBuilding::SetUp();
        NewDatabase(dir.path() / "db");
        ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
        AnswerString("vib");
        ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
        const std::string tone = dir.file("vibrato.wav");
        ASSERT_TRUE(testsupport::MakeVibratoTone(tone));
        h.prompts().expect("Open sound file for timber database creation", tone);
        ASSERT_TRUE(Choose(cmd::kDBLoadSound));
        ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
        ASSERT_TRUE(Choose(kOutputSineItem));
        ASSERT_TRUE(Choose(235)); // OutputAttPitch
        SelectAndModel();
    }
    // A new analysis (the views stay open), its first region selected and modelled.
    void Analyse()
    {
        ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
        SelectAndModel();
    }
    void SelectAndModel()
    {
        sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
        ASSERT_NE(sines, nullptr);
        sines->m_CurrentRegion = 0;
        ModelFrames(Ws()->FindTrack(Ws()->OutputTrack)->GetRegion(0), -20.0f);
    }
    CSinesWnd* sines = nullptr;
};

} // namespace

TEST_F(SingerDBBuilding, VibratoPartsGoIntoOnePhUUntilTheNextAnalysis)
{
    NewDatabase(dir.path() / "db");
    ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
    AnswerString("vib");
    ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
    ASSERT_NE(Ws()->CurrentCategory, nullptr);
    const std::string tone = dir.file("vibrato.wav");
    ASSERT_TRUE(testsupport::MakeVibratoTone(tone));
    h.prompts().expect("Open sound file for timber database creation", tone);
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(output, nullptr);

    // The checks in their order.
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    ASSERT_TRUE(Choose(kOutputSineItem));
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    sines->m_CurrentRegion = 0;
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_EQ(h.messages().texts(), (std::vector<std::string>{"Open the Output Sine window first!",
                                                              "You must select a region in the sine window!",
                                                              "One or more frames of the region have no pitch!"}));
    ModelFrames(output->GetRegion(0), -20.0f);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Open the pitch window!"});
    ASSERT_TRUE(Choose(235)); // OutputAttPitch
    ASSERT_NE(Ws()->GetView(25), nullptr);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_TRUE(h.messages().texts().empty());

    auto* category = static_cast<CChunkArray*>(Ws()->CurrentCategory);
    ASSERT_EQ(category->GetChildCount(), 1);
    auto* unit = dynamic_cast<CVibratoUnit*>(category->GetChildAt(0));
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->GetChildCount(), 1);
    CVibratoPhU* phu = unit->GetVibratoPhU(0);
    ASSERT_EQ(phu->GetSegmentCount(), 1);
    EXPECT_EQ(phu->GetSegment(0)->part, 1);
    // Half the range of the excitation gain over the region.
    EXPECT_FLOAT_EQ(phu->value4, 1.0f);
    EXPECT_EQ(Ws()->NewVibratoPhU, 0);

    // The next part goes into the same PhU; after a new analysis a new PhU starts; after "DB Revert" the
    // selected PhU takes the next part again.
    ASSERT_TRUE(Choose(cmd::kAddVibratoAttack));
    ASSERT_EQ(unit->GetChildCount(), 1);
    EXPECT_EQ(phu->GetSegmentCount(), 2);
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    output = Ws()->FindTrack(Ws()->OutputTrack);
    ModelFrames(output->GetRegion(0), -20.0f);
    // The sine and pitch views stay open over the new analysis.
    sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    sines->m_CurrentRegion = 0;
    ASSERT_TRUE(Choose(cmd::kAddVibratoRelease));
    EXPECT_EQ(unit->GetChildCount(), 2);
    Ws()->NewVibratoPhU = 1;
    ASSERT_TRUE(Choose(cmd::kDBRevert));
    EXPECT_EQ(Ws()->NewVibratoPhU, 0);

    // "DB Update" without a segment of the current region keeps the segments and says so.
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBUpdate));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Only the SMS+EpR track will be updated"});
    // The PhU reloaded by "DB Revert" takes the next part.
    CVibratoPhU* selected = unit->GetVibratoPhU(1);
    ASSERT_EQ(selected->GetSegmentCount(), 1);
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_EQ(unit->GetChildCount(), 2);
    EXPECT_EQ(selected->GetSegmentCount(), 2);

    // "Add region to database" is not in the vibrato popup; sent anyway, it always ends with the same message.
    h.messages().clear();
    app.onCommand(cmd::kAddRegionToDatabase);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Open the Output Sine window first!"});
    EXPECT_EQ(unit->GetChildCount(), 2);
}

// Pressing a segment in the vibrato PhU view makes the pitch window show that segment's stored
// depths and vibrato points for its region.
TEST_F(VibratoBuilding, ThePitchWindowShowsTheDepthsAndPointsOfTheSegmentPressedInTheVibratoPhUView)
{
    auto* pitch = dynamic_cast<CTrackCurveWnd*>(Ws()->GetView(25));
    ASSERT_NE(pitch, nullptr);
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    auto* unit = dynamic_cast<CVibratoUnit*>(static_cast<CChunkArray*>(Ws()->CurrentCategory)->GetChildAt(0));
    ASSERT_NE(unit, nullptr);
    CVibratoSegment* segment = unit->GetVibratoPhU(0)->GetSegment(0);
    ASSERT_NE(segment, nullptr);
    ASSERT_EQ(segment->region, 0);
    segment->deviation1 = 35.0f;
    segment->deviation2 = 55.0f;
    segment->curve->AddPoint(segment->curve->GetCount(), 0.25);
    segment->curve->AddPoint(segment->curve->GetCount(), 0.45);
    const int points = segment->curve->GetCount();

    pitch->SetCurrentRegion(-1);
    EXPECT_EQ(pitch->GetBeginVibratoDepth(), 0.0f);
    auto* list = dynamic_cast<CVibratoPhUWnd*>(Ws()->GetView(49));
    ASSERT_NE(list, nullptr);
    list->SelectUnit(0);
    // The body band's only marker.
    const Rect r = list->GetPane(0)->PlotRect;
    int px = -1, py = -1;
    for (int y = r.top; y < r.bottom && px < 0; ++y) {
        int p = -1, s = -1;
        list->SegmentAtPoint(r.left + r.width() / 2, y, &p, &s);
        if (p == 0 && s == 0)
            px = r.left + r.width() / 2, py = y;
    }
    ASSERT_GE(px, 0);
    list->OnLButtonDown(0, px, py);
    list->OnLButtonUp(0, px, py);
    h.pump();
    pitch = dynamic_cast<CTrackCurveWnd*>(Ws()->GetView(25));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->m_CurrentRegion, 0);
    EXPECT_EQ(pitch->GetBeginVibratoDepth(), 35.0f);
    EXPECT_EQ(pitch->GetEndVibratoDepth(), 55.0f);
    EXPECT_EQ(pitch->GetVibratoPoints().GetCount(), points);
    std::string tip;
    pitch->AppendRegionTipText(&tip, 0);
    EXPECT_EQ(tip, "/nBeginVibratoDepth 35.0, EndVibratoDepth 55.0");

    // Without the vibrato PhU view the depths stay 0 and the list holds one point.
    Manager().CloseView(Manager().CurrentIndex, 49, 0);
    ASSERT_EQ(Ws()->GetView(49), nullptr);
    pitch->SetCurrentRegion(0);
    EXPECT_EQ(pitch->GetBeginVibratoDepth(), 0.0f);
    EXPECT_EQ(pitch->GetVibratoPoints().GetCount(), 1);
}

TEST_F(SingerDBBuilding, ArticulationAnalysisNeedsItsRegionsAndUndoKeepsTheLayout)
{
    LoadToneInANewDatabase(cmd::kViewArticulationDB);
    CSmsTrack* track = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetRegionCount(), 1);
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.5, 1e-3);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"First you have to specify the articulation region and the phonetic units"});
    // Undo on a track without frames only closes views and resets the range.
    CChildWnd* wave = Ws()->GetView(0);
    ASSERT_NE(wave, nullptr);
    // The shown time span of the waveform: its start and width.
    const auto shown = [wave] {
        const PlotPane& p = *wave->GetPane(0);
        return std::pair{p.XFrom + (p.XTo - p.XFrom) * p.XOffset, (p.XTo - p.XFrom) / p.XZoom};
    };
    wave->SetXRange(0.1, 0.2, false, 0);
    ASSERT_NEAR(shown().first, 0.1, 1e-6);
    ASSERT_TRUE(Choose(cmd::kDBUndoAnalysis));
    EXPECT_EQ(track->GetRegionCount(), 1);
    EXPECT_EQ(track->GetRegion(0)->GetFrameCount(), 0);
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.5, 1e-3);
    EXPECT_NE(Ws()->GetView(50), nullptr);
    ASSERT_EQ(Ws()->GetView(0), wave);
    EXPECT_NEAR(shown().first, 0.0, 1e-9);
    EXPECT_NEAR(shown().second, track->GetDuration(), 1e-9);
}

TEST_F(SingerDBBuilding, AnInfoFileOfAnyNameOpensTheFolderHoldingIt)
{
    const fs::path folder = dir.path() / "dbs" / "Voice1";
    NewDatabase(folder);
    ASSERT_TRUE(Ws()->SingerDB);
    fs::copy_file(folder / "singer.inf", folder / "x.INF");
    const CSingerDB* first = Ws()->SingerDB.get();
    h.messages().clear();
    LoadDatabase(folder / "x.INF");
    ASSERT_TRUE(Ws()->SingerDB);
    EXPECT_NE(Ws()->SingerDB.get(), first);
    EXPECT_TRUE(h.messages().texts().empty());
    // Built from the parent folder and the folder's name; the folder is remembered with its separator.
    EXPECT_EQ(Ws()->SingerDB->GetFolderPath(), folder.generic_string() + "/");
    EXPECT_EQ(std::string(Ws()->SingerDB->GetName()), folder.generic_string());
    EXPECT_EQ(Settings::value("RecentDirectory", "SingerInfo"), folder.generic_string() + "/");
    EXPECT_EQ(Ws()->Dictionary, Ws()->SingerDB->GetDictionary());

    // A folder without its data file, asked for by a job or by a command that needs a database: a message,
    // and no database.
    ASSERT_TRUE(Choose(cmd::kCloseSingerDatabase));
    fs::create_directories(dir.path() / "empty");
    std::ofstream(dir.path() / "empty" / "singer.inf") << "Name=x\n";
    h.messages().clear();
    h.prompts().expect("Singer database to convert residual", (dir.path() / "empty" / "singer.inf").string());
    ASSERT_TRUE(Choose(cmd::kForcePitchToFundamental));
    EXPECT_EQ(h.messages().texts().size(), 1u);
    EXPECT_FALSE(Ws()->SingerDB);
    h.messages().clear();
    h.prompts().expect("Open singer database", (dir.path() / "empty" / "singer.inf").string());
    h.prompts().expect("Load Phonetic Dictionary file", "");
    ASSERT_TRUE(Choose(cmd::kSynthesizeVuvavOriraSms));
    ASSERT_FALSE(h.messages().texts().empty());
    EXPECT_EQ(h.messages().texts().front().rfind("Cannot open the singer database file", 0), 0u);
    EXPECT_FALSE(Ws()->SingerDB);
}

// A copy of the open database whose root file is cut (empty included) is refused with a message: the open
// database stays with its dictionary, units, engine, titles and menus, and a job asking for one gets none.
TEST_F(SingerDBBuilding, ADamagedDatabaseLeavesTheWorkspaceAsItWas)
{
    NewDatabase(dir.path() / "A");
    ASSERT_TRUE(Ws()->SingerDB);
    for (const char* name : {"id0", "id1", "id2"}) {
        auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName(name);
        Stationary()->AddChild(category.release());
    }
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    ASSERT_TRUE(Choose(cmd::kSelectDatabaseId + 1));
    fs::copy(dir.path() / "A", dir.path() / "B", fs::copy_options::recursive);
    const std::string whole = testsupport::readFileBytes(dir.path() / "A.dat");
    ASSERT_GT(whole.size(), 16u);

    const CSingerDB* open = Ws()->SingerDB.get();
    const CPhoneticDictionary* dictionary = Ws()->Dictionary;
    const CVoiceSynthesizer* engine = app.GetVoiceSynthesizer();
    const auto title = [this] { return dynamic_cast<CStationaryDBWnd*>(Ws()->GetView(44))->m_CaptionText; };
    ASSERT_EQ(title(), "Stationary database - id1 ID");
    const std::vector<std::string> titles = Frame().menuTitles();
    const std::vector<std::string> items = Frame().menuItemTexts(2);
    ASSERT_NE(std::find(items.begin(), items.end(), "ID's"), items.end());
    const fs::path copy = dir.path() / "B";
    const auto refusal = [&](const fs::path& file, const char* what) {
        return "The singer database " + copy.generic_string() + " is damaged and cannot be opened: the file " +
               file.generic_string() + " is " + what + ".";
    };
    const auto loadIsRefused = [&](const std::string& message) {
        h.messages().clear();
        LoadDatabase(copy / "singer.inf");
        EXPECT_EQ(h.messages().texts(), std::vector<std::string>{message});
        EXPECT_EQ(Ws()->SingerDB.get(), open);
        EXPECT_EQ(Ws()->Dictionary, dictionary);
        EXPECT_EQ(Ws()->Dictionary, Ws()->SingerDB->GetDictionary());
        EXPECT_EQ(app.GetVoiceSynthesizer(), engine);
        EXPECT_EQ(Stationary()->GetChildCount(), 3);
        EXPECT_EQ(Manager().GetVoiceDBCategory(), 1);
        EXPECT_STREQ(static_cast<CChunk*>(Ws()->CurrentCategory)->GetName(), "id1");
        ASSERT_NE(Ws()->GetView(45), nullptr);
        EXPECT_EQ(title(), "Stationary database - id1 ID");
        EXPECT_EQ(Frame().menuTitles(), titles);
        EXPECT_EQ(Frame().menuItemTexts(2), items);
    };
    for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        testsupport::writeFileBytes(dir.path() / "B.dat", whole.substr(0, cut));
        loadIsRefused(refusal(dir.path() / "B.dat", "damaged"));
    }
    // A record file missing inside the folder: its templates would be hidden.
    testsupport::writeFileBytes(dir.path() / "B.dat", whole);
    const std::string articulation = testsupport::readFileBytes(copy / "voice" / "articulation.dat");
    fs::remove(copy / "voice" / "articulation.dat");
    loadIsRefused(refusal(copy / "voice" / "articulation.dat", "missing"));
    testsupport::writeFileBytes(copy / "voice" / "articulation.dat", articulation);
    testsupport::writeFileBytes(dir.path() / "B.dat", whole.substr(0, 12));
    // The same through a job while no database is open: the message, and still none.
    ASSERT_TRUE(Choose(cmd::kCloseSingerDatabase));
    h.messages().clear();
    h.prompts().expect("Singer database to convert residual", (dir.path() / "B" / "singer.inf").string());
    ASSERT_TRUE(Choose(cmd::kForcePitchToFundamental));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{refusal(dir.path() / "B.dat", "damaged")});
    EXPECT_FALSE(Ws()->SingerDB);
}

TEST_F(SingerDBBuilding, TheEngineIsMadeOnceAndRenewedByALoadAndThePresetFollowsEveryOpening)
{
    struct Engine : CVoiceSynthesizer {
        explicit Engine(int* gone) : gone(gone) {}
        ~Engine() override { ++*gone; }
        int* gone;
    };
    int gone = 0;
    auto owned = std::make_unique<Engine>(&gone);
    const CVoiceSynthesizer* engine = owned.get();
    app.SetVoiceSynthesizer(std::move(owned));
    // The preset's frame rate comes back whenever the preset is applied.
    CWorkspace reference;
    CLumeros2App::ApplySingerDBAnalysisPreset(&reference);
    const float preset = reference.AnalysisParams->GetValue(AnalysisParam::FrameRate, 0.0f);
    ASSERT_NE(preset, 50.0f);
    const auto spoil = [this] { Ws()->AnalysisParams->SetParameter(AnalysisParam::FrameRate, 50.0f, 123456.0f); };
    const auto frameRate = [this] { return Ws()->AnalysisParams->GetValue(AnalysisParam::FrameRate, 0.0f); };

    spoil();
    h.messages().expect("Do you want to close the current workspace and open a new workspace?", kAnswerYes);
    app.onCommand(cmd::kOpenVoiceSynthesisWorkspace);
    ASSERT_NE(Ws(), nullptr);
    EXPECT_EQ(Ws()->WorkspaceType, kVoiceSynthesisWorkspace);
    EXPECT_EQ(frameRate(), preset);
    EXPECT_EQ(app.GetVoiceSynthesizer(), engine);
    EXPECT_EQ(gone, 0);

    NewDatabase(dir.path() / "db");
    ASSERT_TRUE(Ws()->SingerDB);
    spoil();
    LoadDatabase(dir.path() / "db" / "singer.inf");
    EXPECT_EQ(frameRate(), preset);
    EXPECT_EQ(gone, 1);
    EXPECT_NE(app.GetVoiceSynthesizer(), nullptr);

    // With a database loaded, 904 and 6004 run on it without asking; 6004 applies the preset first.
    h.prompts().clear();
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kForcePitchToFundamental));
    spoil();
    ASSERT_TRUE(Choose(cmd::kRemoveDatabaseResidual));
    EXPECT_TRUE(h.prompts().entries().empty());
    EXPECT_TRUE(h.messages().texts().empty());
    EXPECT_EQ(frameRate(), preset);

    // "Articulation" with no category checked opens without asking; a second choice closes its views.
    ASSERT_TRUE(Choose(cmd::kViewArticulationDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 2);
    EXPECT_NE(Ws()->GetView(52), nullptr);
    ASSERT_TRUE(Choose(cmd::kViewArticulationDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), -1);
    EXPECT_EQ(Ws()->GetView(52), nullptr);
    EXPECT_TRUE(h.messages().texts().empty());
}

TEST_F(SingerDBBuilding, ARecordingChangesNothingUntilItIsReadAndRegionsBecomePhUsInTheChecksOrder)
{
    NewDatabase(dir.path() / "db");
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    // The checks of "Add region to database" in their order.
    std::vector<std::string> said;
    const auto add = [&] {
        h.messages().clear();
        ASSERT_TRUE(Choose(cmd::kAddRegionToDatabase));
        for (const std::string& text : h.messages().texts())
            said.push_back(text);
    };
    add();
    AnswerString("alto");
    ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
    add();
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(tone, 220.0, 5.5, 0.0, 0.5));
    h.prompts().expect("Open sound file for timber database creation", tone);
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    add();
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    // The pitch pass, the full pass along its pitch and the residual split off the full pass.
    EXPECT_EQ(Ws()->SmsFile->GetGenericCount(), 3);
    add();
    ASSERT_TRUE(Choose(kOutputSineItem));
    add();
    auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    sines->m_CurrentRegion = 0;
    auto* list = dynamic_cast<CStationaryPhUWnd*>(Ws()->GetView(45));
    ASSERT_NE(list, nullptr);
    list->m_SelectedPhoneme = -1;
    add();
    EXPECT_EQ(said,
              (std::vector<std::string>{"You have to create an ID before!", "there is no SMS data!",
                                        "there is no SMS data!", "Open the Output Sine window first!",
                                        "You must select a region in the sine window that will be the stationary!",
                                        "You need to select a phoneme first!"}));

    // A recording at another rate, one that cannot be read and an empty one leave the workspace as it was.
    CSound* input = Ws()->InputSound.get();
    CSmsFile* file = Ws()->SmsFile.get();
    ASSERT_TRUE(input && file);
    const std::string lowRate = dir.file("low22.wav");
    ASSERT_EQ(std::system(("sox " + tone + " -r 22050 " + lowRate).c_str()), 0);
    const std::string broken = dir.file("broken.wav");
    std::ofstream(broken) << "RIFF but no sound";
    const struct {
        std::string path, message;
    } refused[] = {{lowRate, "All the sounds must have the singer sampling rate (44100)"},
                   {broken, "Cannot load the sound file " + broken}};
    for (const auto& r : refused) {
        h.prompts().expect("Open sound file for timber database creation", r.path);
        h.messages().clear();
        ASSERT_TRUE(Choose(cmd::kDBLoadSound));
        EXPECT_EQ(h.messages().texts(), std::vector<std::string>{r.message}) << r.path;
        EXPECT_EQ(Ws()->InputSound.get(), input);
        EXPECT_EQ(Ws()->SmsFile.get(), file);
        EXPECT_EQ(Ws()->GetView(22), sines);
    }

    // The same region added twice (a new analysis each time) makes two PhUs.
    list->SelectUnit(Unit("a"));
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddRegionToDatabase));
    ASSERT_EQ(Ws()->NewVibratoPhU, 1);
    ASSERT_TRUE(Choose(cmd::kAddRegionToDatabase));
    EXPECT_TRUE(h.messages().texts().empty());
    auto* category = dynamic_cast<CChunkArray*>(Stationary()->GetChildAt(0));
    auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, Unit("a")));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetChildCount(), 2);

    // A save that fails is reported and leaves the unit and its file as they were.
    ChooseWithAFailingSave(*unit, cmd::kAddRegionToDatabase);
    EXPECT_EQ(unit->GetChildCount(), 2);

    // The residual conversion with the choices the dialogs open on: hop 128, window size 8, window type 2.
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kConvertDatabaseResidual));
    EXPECT_TRUE(h.messages().texts().empty());
    for (int k = 0; k < unit->GetChildCount(); ++k) {
        std::unique_ptr<CSmsTrack> residual = unit->GetPhU(k)->LoadResidualTrack(1);
        ASSERT_TRUE(residual);
        EXPECT_EQ(std::lround(2.0 * residual->GetNyquistFrequency() * residual->GetFramePeriod()), 128) << k;
        EXPECT_EQ(static_cast<int>(residual->GetResidualModel()), 8) << k;
        EXPECT_EQ(residual->GetWindowType(), 2) << k;
    }
}

TEST_F(SingerDBBuilding, AnEmptyRecordingEndsTheAnalysisWithItsMessageAndKeepsDefaultPitch)
{
    NewDatabase(dir.path() / "db");
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    const std::string empty = dir.file("empty.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 1 " + empty + " trim 0 0").c_str()), 0);
    h.prompts().expect("Open sound file for timber database creation", empty);
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    ASSERT_TRUE(h.messages().texts().empty());
    ASSERT_TRUE(Ws()->InputSound);
    ASSERT_EQ(Ws()->InputSound->GetSampleCount(), 0);
    CEnvelope* pitch = nullptr;
    ASSERT_EQ(Ws()->AnalysisParams->GetEnvelope(AnalysisParam::DefaultPitch, &pitch), 0);
    const float before = pitch->GetValue(0.3);
    const int points = pitch->GetPointCount();
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"The recording could not be analysed"});
    ASSERT_EQ(Ws()->AnalysisParams->GetEnvelope(AnalysisParam::DefaultPitch, &pitch), 0);
    EXPECT_EQ(pitch->GetValue(0.3), before);
    EXPECT_EQ(pitch->GetPointCount(), points);
    EXPECT_EQ(Ws()->FindTrack(Ws()->OutputTrack), nullptr);
}

TEST_F(VibratoBuilding, AVibratoPartThatCannotBeSavedIsReportedAndLeavesNothingBehind)
{
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    auto* unit = dynamic_cast<CVibratoUnit*>(static_cast<CChunkArray*>(Ws()->CurrentCategory)->GetChildAt(0));
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->GetChildCount(), 1);

    // A new analysis starts a new PhU, whose save fails: it is reported.
    Analyse();
    ChooseWithAFailingSave(*unit, cmd::kAddVibratoRelease);

    // The analysis it came from goes; the next save writes the whole database as it is in memory, the
    // part that could not be saved included (AddressSanitizer).
    Analyse();
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoAttack));
    EXPECT_TRUE(h.messages().texts().empty());
    std::unique_ptr<CSingerDB> reread = CSingerDB::Open((dir.path() / "db" / "singer.inf").string());
    ASSERT_TRUE(reread);
    auto* stored = dynamic_cast<CVibratoUnit*>(
        static_cast<CChunkArray*>(reread->GetVoiceDB()->GetVibratoList()->GetChildAt(0))->GetChildAt(0));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetChildCount(), unit->GetChildCount());
    for (int k = 0; k < stored->GetChildCount(); ++k) {
        EXPECT_EQ(stored->GetVibratoPhU(k)->GetSegmentCount(), 1) << k;
        EXPECT_TRUE(stored->GetVibratoPhU(k)->LoadEpRTrack(0)) << k;
    }
}

// Every analysis replaces the workspace's SMS file object; the one before is freed as soon as nothing uses it
// (no view shows or plays one of its tracks, no database node borrows one), so repeated analyses do not pile
// up memory (AddressSanitizer).
TEST_F(SingerDBBuilding, AnAnalysisFreesTheObjectBeforeItOnceNothingUsesIt)
{
    LoadToneInANewDatabase(cmd::kViewStationaryDB);
    ASSERT_TRUE(Choose(kOutputSineItem));
    const auto retiredFiles = [this] {
        return std::count_if(Ws()->Retired.begin(), Ws()->Retired.end(),
                             [](const auto& object) { return dynamic_cast<const CSmsFile*>(object.get()); });
    };
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
        EXPECT_EQ(retiredFiles(), 0) << pass;
        CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(Ws()->GetView(0)->m_pDataObject, output);
        EXPECT_EQ(Ws()->GetView(22)->m_pDataObject, output);
    }

    // A replaced object stays while a view shows one of its tracks, a view plays, or a database node borrows
    // one of its tracks.
    CSmsTrack* shown = Ws()->FindTrack(Ws()->OutputTrack);
    CSmsTrack* residual = Ws()->FindTrack(Ws()->LinkedTrack);
    CSmsFile* replacement = new CSmsFile;
    ASSERT_EQ(Manager().WorkspaceCommand(Manager().CurrentIndex, kSetSmsFile, &replacement, 0), kWorkspaceOk);
    CChildWnd* wave = Ws()->GetView(0);
    ASSERT_EQ(wave->m_pDataObject, shown);
    CWorkspaceManager::ReleaseRetiredSmsFiles(*Ws());
    EXPECT_EQ(retiredFiles(), 1);
    for (const auto& view : Ws()->Views)
        if (view)
            view->SetDataObject(nullptr);
    CStationaryPhU borrower;
    borrower.SetResidualTrack(residual, 0);
    wave->m_PlaybackRunning.store(1);
    CWorkspaceManager::ReleaseRetiredSmsFiles(*Ws());
    EXPECT_EQ(retiredFiles(), 1);
    wave->m_PlaybackRunning.store(0);
    CWorkspaceManager::ReleaseRetiredSmsFiles(*Ws());
    EXPECT_EQ(retiredFiles(), 1);
    borrower.SetResidualTrack(nullptr, 0);
    CWorkspaceManager::ReleaseRetiredSmsFiles(*Ws());
    EXPECT_EQ(retiredFiles(), 0);
}

// Analysing again with views open: the views show the new output and residual tracks, drawn as a fresh
// paint of the same views draws them.
TEST_F(SingerDBBuilding, ARepeatedAnalysisShowsTheOpenViewsAsAFreshPaintDoes)
{
    LoadToneInANewDatabase(cmd::kViewStationaryDB);
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    ASSERT_TRUE(Choose(kOutputSineItem));
    ASSERT_TRUE(Choose(235)); // OutputAttPitch
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(Ws()->FindTrack(Ws()->LinkedTrack), output);
    for (int kind : {0, 22, 25}) {
        CChildWnd* view = Ws()->GetView(kind);
        ASSERT_NE(view, nullptr) << kind;
        EXPECT_EQ(view->m_pDataObject, output) << kind;
        const Image shown = view->Surface()->grab();
        view->Surface()->invalidateAll();
        h.pump();
        EXPECT_TRUE(view->Surface()->grab() == shown) << kind;
    }
}
