// Browsing the voice database through the real application object and its menus, on a copy of the demo
// singer: the database is loaded from its info file, "Stationary" shows the phoneme grid and a click on
// a phoneme and one of its PhUs makes that PhU the workspace's analysis data, "Articulation" does the
// same for a begin and an end phoneme, and an alias set from the end-phoneme grid's menu is in the unit
// file when the database is loaded again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "epr/windows/ResonanceAmplitudeWnd.h"
#include "epr/windows/ResonanceFrequencyWnd.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/StationaryDBWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "synthesis/PlaySmsThread.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class VoiceDBBrowsing : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        std::filesystem::copy(kDemo, dir.path(), std::filesystem::copy_options::recursive);
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        ASSERT_NE(Ws(), nullptr);
        LoadDatabase();
    }
    void TearDown() override { platform::setPopupAnswerer(nullptr); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    CWorkspaceManager& Manager() { return app.GetWorkspaceManager(); }
    void LoadDatabase()
    {
        h.prompts().expect("Open singer database", (dir.path() / "demo" / "singer.inf").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
        ASSERT_NE(Ws()->SingerDB, nullptr);
    }
    // A menu command, then the laying out of the views it opened.
    bool Choose(int id)
    {
        const bool chosen = Frame().chooseMenuItem(id);
        h.pump();
        return chosen;
    }
    template <class W> W* View(int kind) { return dynamic_cast<W*>(Ws()->GetView(kind)); }
    // A press in the header of cell i of a grid view.
    void PickCell(CVoiceDBGridWnd& grid, int cell)
    {
        const Rect& r = grid.GetPane(0)->PlotRect;
        grid.OnLButtonDown(0, r.left + cell * grid.m_CellWidth + grid.m_CellWidth / 2, r.top + 5);
        grid.OnLButtonUp(0, r.left + cell * grid.m_CellWidth + grid.m_CellWidth / 2, r.top + 5);
    }
    // A press in the middle of PhU slot i of a list view.
    void PickPhU(CPhUWnd& list, int index)
    {
        const Rect& r = list.GetPane(0)->PlotRect;
        const int n = list.m_pUnit->GetChildCount();
        const int x = r.left + static_cast<int>((index + 0.5) * r.width() / n);
        list.OnLButtonDown(0, x, r.top + r.height() / 2);
        list.OnLButtonUp(0, x, r.top + r.height() / 2);
    }
    int Unit(const char* name) { return static_cast<signed char>(Ws()->Dictionary->FindUnit(name)); }
    // The EpR track of PhU `index` of the stationary unit of phoneme `name`, as saved in the database's
    // files; null when there is none.
    std::unique_ptr<CSmsTrack> StoredStationaryEpRTrack(const char* name, int index)
    {
        auto db = CSingerDB::Open((dir.path() / "demo" / "singer.inf").string());
        CChunkArray* stationary = db ? db->GetVoiceDB()->GetStationaryList() : nullptr;
        for (int c = 0; stationary && c < stationary->GetChildCount(); ++c)
            if (auto* category = dynamic_cast<CChunkArray*>(stationary->GetChildAt(c)))
                if (auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, Unit(name))))
                    if (CPhU* phu = unit->GetPhU(index))
                        return phu->LoadEpRTrack(1);
        return nullptr;
    }

    // The chunk classes the program registers at start-up (with the singer database's, in SetUp).
    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

TEST_F(VoiceDBBrowsing, AStationaryPhUBecomesTheAnalysisDataZoomedToItsRegion)
{
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 1);
    const std::vector<std::string> titles = Frame().menuTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Stationary DB"), titles.end());
    auto* grid = View<CStationaryDBWnd>(44);
    auto* list = View<CStationaryPhUWnd>(45);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(list, nullptr);
    // The demo's one stationary ID is selected.
    ASSERT_NE(Ws()->CurrentCategory, nullptr);
    EXPECT_EQ(grid->m_CaptionText, "Stationary database - demo ID");

    PickCell(*grid, Unit("a"));
    ASSERT_NE(list->m_pUnit, nullptr);
    EXPECT_EQ(list->m_CaptionText, "PhU \"a\"");
    ASSERT_EQ(list->m_pUnit->GetChildCount(), 5);
    PickPhU(*list, 2);
    EXPECT_EQ(Ws()->SelectedPhU, 2);
    ASSERT_NE(Ws()->InputSound, nullptr);
    ASSERT_NE(Ws()->SmsFile, nullptr);
    CSmsTrack* epr = Ws()->FindTrack(Ws()->OutputTrack);
    CSmsTrack* residual = Ws()->FindTrack(Ws()->LinkedTrack);
    ASSERT_NE(epr, nullptr);
    ASSERT_NE(residual, nullptr);
    EXPECT_NE(epr, residual);
    // The input waveform and the output sines show the PhU.
    CChildWnd* wave = Ws()->GetView(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(Ws()->GetView(22), nullptr);
    EXPECT_EQ(Ws()->GetView(22)->m_pDataObject, epr);
    EXPECT_TRUE(Ws()->Menu.state(251) & MenuModel::kChecked);
    // Zoomed onto the PhU's selected region.
    CPhU* phu = list->m_pUnit->GetPhU(2);
    ASSERT_GE(phu->selectedRegion, 0);
    const PlotPane& p = *wave->GetPane(0);
    const double shownFrom = p.XFrom + (p.XTo - p.XFrom) * p.XOffset;
    const double start = epr->GetRegionStart(phu->selectedRegion);
    EXPECT_LE(shownFrom, start + 1e-6);
    EXPECT_GT(p.XZoom, 1.0);

    // A second click on the loaded PhU keeps the same data.
    CSound* sound = Ws()->InputSound.get();
    PickPhU(*list, 2);
    EXPECT_EQ(Ws()->InputSound.get(), sound);
}

TEST_F(VoiceDBBrowsing, PhUDataHideViewsWithoutDataAndZoomCoversTheSelectedRegions)
{
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    auto* grid = View<CStationaryDBWnd>(44);
    auto* list = View<CStationaryPhUWnd>(45);
    PickCell(*grid, Unit("e"));
    PickPhU(*list, 0);
    ASSERT_NE(Ws()->GetView(0), nullptr);
    const int index = Manager().CurrentIndex;
    for (signed char kind : {20, 21, 23, 24, 27}) {
        ViewRequest request{kind, 1};
        Manager().WorkspaceCommand(index, kShowView, &request, 0);
        ASSERT_NE(Ws()->GetView(kind), nullptr) << int(kind);
    }
    CPhU* phu = list->m_pUnit->GetPhU(0);
    list->SetPhUData(phu->LoadSound(), phu->LoadEpRTrack(1), nullptr);
    for (int kind : {23, 24, 27})
        EXPECT_EQ(Ws()->GetView(kind), nullptr) << kind;
    for (int kind : {0, 20, 21, 22})
        EXPECT_NE(Ws()->GetView(kind), nullptr) << kind;
    EXPECT_EQ(Ws()->SmsFile->GetGenericCount(), 1);

    // Four regions in a 1 s sound: region 1 with region 2, region 2 alone (3 is the last), region 0 from 0.
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(22050);
    std::vector<short> silence(22050, 0);
    sound->WriteSamples(silence.data(), 22050, 0);
    list->SetPhUData(std::move(sound), testsupport::MakeSmallTrack({0.4, 0.2, 0.3, 0.1}, 0.01), nullptr);
    struct Case {
        int region;
        double from, to;
    };
    for (const Case& c : {Case{1, 0.275, 1.0}, Case{2, 0.525, 0.975}, Case{0, 0.0, 0.75}}) {
        phu->selectedRegion = static_cast<int16_t>(c.region);
        ASSERT_EQ(list->ZoomToSelectedRegion(phu), 0);
        const PlotPane& p = *Ws()->GetView(0)->GetPane(0);
        const double span = p.XTo - p.XFrom;
        EXPECT_NEAR(p.XFrom + span * p.XOffset, c.from, 0.002) << c.region;
        EXPECT_NEAR(span / p.XZoom, c.to - c.from, 0.002) << c.region;
    }
    phu->selectedRegion = 4;
    EXPECT_EQ(list->ZoomToSelectedRegion(phu), 1);

    list->SetPhUData(nullptr, nullptr, nullptr);
    EXPECT_EQ(Ws()->GetView(0), nullptr);
    for (int kind = 20; kind <= 27; ++kind)
        EXPECT_EQ(Ws()->GetView(kind), nullptr) << kind;
    ASSERT_NE(Ws()->SmsFile, nullptr);
    EXPECT_EQ(Ws()->SmsFile->GetGenericCount(), 0);
    EXPECT_EQ(Ws()->InputSound, nullptr);
}

TEST_F(VoiceDBBrowsing, AnArticulationPhUOpensAndAnAliasReachesTheUnitFile)
{
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    // Leaving the stationary category asks first.
    h.messages().expect("Opening the Articulation Workspace will make you lose the actual analysis data", kAnswerOk);
    ASSERT_TRUE(Choose(cmd::kViewArticulationDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 2);
    auto* begin = View<CArticulationDBWnd>(50);
    auto* end = View<CArticulationDBWnd>(51);
    auto* list = View<CArticulationPhUWnd>(52);
    ASSERT_TRUE(begin && end && list);
    EXPECT_EQ(end->m_CellWidth, 23);

    PickCell(*begin, Unit("m"));
    EXPECT_EQ(begin->m_CaptionText, "Articulation database - Begin Phoneme - \"m\"");
    PickCell(*end, Unit("a"));
    ASSERT_NE(list->m_pUnit, nullptr);
    EXPECT_EQ(list->m_CaptionText, "Articulation PhUs \"m\" - \"a\"");
    ASSERT_EQ(list->m_pUnit->GetChildCount(), 5);
    PickPhU(*list, 4);
    EXPECT_EQ(Ws()->SelectedPhU, 4);
    ASSERT_NE(Ws()->InputSound, nullptr);
    ASSERT_NE(Ws()->FindTrack(Ws()->OutputTrack), nullptr);
    ASSERT_NE(Ws()->GetView(0), nullptr);

    // "e" after "m" borrows the articulation "n" - "i" through the grid's menu.
    PickCell(*end, Unit("e"));
    std::vector<int> answers = {CVoiceDBGridWnd::kFirstSourceCommand + Unit("n"),
                                CVoiceDBGridWnd::kSecondSourceCommand + Unit("i")};
    platform::setPopupAnswerer([&](const MenuItem& popup, Point) {
        EXPECT_EQ(popup.items.at(0).text, "No articulation Model");
        const int id = answers.front();
        answers.erase(answers.begin());
        return id;
    });
    end->ShowContextMenu(Point{20, 20});
    h.pump();
    end->ShowContextMenu(Point{20, 20});
    h.pump();
    LoadDatabase();
    auto* articulation = Ws()->SingerDB->GetVoiceDB()->GetArticulationList();
    auto* m = dynamic_cast<CChunkArray*>(articulation->FindChild("m"));
    ASSERT_NE(m, nullptr);
    auto* unit = dynamic_cast<CArticulationUnit*>(FindChildById(m, Unit("e")));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->aliasFlag, 1);
    EXPECT_EQ(unit->aliasBegin, Unit("n"));
    EXPECT_EQ(unit->aliasEnd, Unit("i"));
}

TEST_F(VoiceDBBrowsing, ViewCommandsWithoutADatabaseOrTwiceSayAndClose)
{
    ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), 3);
    EXPECT_NE(Ws()->GetView(48), nullptr);
    EXPECT_NE(Ws()->GetView(49), nullptr);
    // The second choice closes the views and leaves nothing checked.
    ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), -1);
    EXPECT_EQ(Ws()->GetView(48), nullptr);
    const std::vector<std::string> titles = Frame().menuTitles();
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Vibrato DB"), titles.end());

    Ws()->SingerDB.reset();
    Ws()->SetDictionary(nullptr);
    h.messages().expect("You have not loaded a singer database yet!", kAnswerOk);
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    EXPECT_EQ(Manager().GetVoiceDBCategory(), -1);
}

} // namespace

// The resonance editors over a stationary PhU: the second resonance's frequency dragged up over the
// middle of the track, played through the null device, stored with UPDATE and found in the database
// when it is opened again; REVERT loads it back over a later edit.
// Praat's formants of the played PhU, before and after a Ctrl-drag that raises its second resonance by two
// partial spacings over the middle half of the track: in the dragged span the formant nearest to the resonance moves
// with it by the dragged amount (within 10 %). Each sound is read from the track time where its play began.
TEST_F(VoiceDBBrowsing, ADraggedSecondResonanceMovesPraatsFormantInTheDraggedSpan)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("sox");
    testsupport::NullDevices devices;
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    PickCell(*View<CStationaryDBWnd>(44), Unit("a"));
    PickPhU(*View<CStationaryPhUWnd>(45), 2);
    ASSERT_TRUE(Choose(5004));
    auto* frequency = View<CResonanceFrequencyWnd>(53);
    ASSERT_NE(frequency, nullptr);
    h.pump();
    CSmsTrack* epr = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(epr, nullptr);
    const double duration = epr->GetDuration();
    const double t0 = duration * 0.25, t1 = duration * 0.75;

    // The played sound as a WAVE file, and the track time where the play began.
    struct Played {
        std::string wav;
        double begin = 0.0;
    };
    auto play = [&](const std::string& name) {
        const std::size_t from = devices.record->stream().size();
        EXPECT_EQ(frequency->OnPlayButton(0), 1);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return frequency->m_PlaybackRunning.load() == 0; }, 20000));
        const double begin = frequency->Player() ? frequency->Player()->params.BeginSelectionTime : 0.0;
        const std::vector<std::int16_t> all = devices.record->stream();
        const std::string raw = dir.file(name + ".raw"), wav = dir.file(name + ".wav");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data() + from),
                   static_cast<std::streamsize>((all.size() - from) * sizeof(std::int16_t)));
        testsupport::runPeer({"sox", "-t", "raw", "-r", std::to_string(devices.record->rate()), "-e", "signed-integer",
                              "-b", "16", "-c", "1", raw, wav});
        return Played{wav, begin};
    };
    // Praat's median F1, F2 and F3 between track times a and b; the one nearest to hz.
    auto nearestFormant = [&](const Played& sound, double a, double b, double hz) {
        a -= sound.begin;
        b -= sound.begin;
        const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "praat_formants3.praat").string();
        const testsupport::PeerResult result = testsupport::runPeer({"praat", "--run", script, sound.wav, "0.01"});
        std::vector<double> formants[3];
        std::istringstream lines(result.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            double t = 0.0, f[3] = {0.0, 0.0, 0.0};
            if (in >> t >> f[0] >> f[1] >> f[2] && t >= a && t <= b)
                for (int k = 0; k < 3; ++k)
                    formants[k].push_back(f[k]);
        }
        double nearest = 0.0;
        for (std::vector<double>& v : formants) {
            if (v.empty())
                continue;
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            const double median = v[v.size() / 2];
            if (std::abs(median - hz) < std::abs(nearest - hz))
                nearest = median;
        }
        return nearest;
    };
    const Played before = play("before");

    CSmsFrame* middle = frequency->Model().FrameAt(duration / 2);
    ASSERT_NE(middle, nullptr);
    ASSERT_TRUE(middle->HasResonance(0, 1));
    const double f = middle->GetEpRRow(0).resonances[1]->GetFrequency();
    const auto view = frequency->PaneView();
    // The click at the span's start also puts the time cursor there: the second play starts at it.
    CSmsFrame* first = frequency->Model().FrameAt(t0);
    ASSERT_TRUE(first && first->HasResonance(0, 1));
    const int yFirst = view.YOf(first->GetEpRRow(0).resonances[1]->GetFrequency());
    frequency->OnLButtonDown(0, view.XOf(t0) + 1, yFirst);
    frequency->OnLButtonUp(0, view.XOf(t0) + 1, yFirst);
    ASSERT_EQ(Ws()->SelectedResonance, 1);
    // Praat's formant of a voiced sound can only follow its partials: the drag moves the resonance by two
    // partial spacings (the pixel row nearest to that), so that it keeps its place among the partials.
    const double target = f + 2.0 * middle->GetPitch();
    int y = view.YOf(target);
    for (int row : {y - 1, y + 1})
        if (std::abs(view.ValueAt(row) - target) < std::abs(view.ValueAt(y) - target))
            y = row;
    frequency->OnLButtonDown(kModControl, view.XOf(t0) + 1, y);
    frequency->OnMouseMove(kModControl, view.XOf(t1), y);
    frequency->OnLButtonUp(kModControl, view.XOf(t1), y);
    const double raised = view.ValueAt(y) - f;
    const Played after = play("after");
    EXPECT_NEAR(after.begin, t0, 2 * epr->GetFramePeriod());

    // The middle of the dragged span, clear of its edges.
    const double a = t0 + 0.1 * (t1 - t0), b = t1 - 0.1 * (t1 - t0);
    const double formantBefore = nearestFormant(before, a, b, f),
                 formantAfter = nearestFormant(after, a, b, f + raised);
    ASSERT_GT(formantBefore, 0.0);
    ASSERT_GT(formantAfter, 0.0);
    EXPECT_NEAR(formantAfter - formantBefore, raised, 0.1 * raised)
        << "resonance 2 at " << f << " Hz raised by " << raised << " Hz; formant " << formantBefore << " Hz before, "
        << formantAfter << " Hz after";
}

TEST_F(VoiceDBBrowsing, ResonanceEditsOfAPhUReachTheDatabaseThroughUpdate)
{
    testsupport::NullDevices devices;
    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    auto* grid = View<CStationaryDBWnd>(44);
    auto* list = View<CStationaryPhUWnd>(45);
    PickCell(*grid, Unit("a"));
    PickPhU(*list, 2);
    ASSERT_TRUE(Choose(5004));
    ASSERT_TRUE(Choose(5005));
    auto* frequency = View<CResonanceFrequencyWnd>(53);
    auto* amplitude = View<CResonanceAmplitudeWnd>(54);
    ASSERT_TRUE(frequency && amplitude);
    // Editors opened over the loaded PhU carry its name at once.
    EXPECT_EQ(frequency->m_CaptionText, "Resonance Frequency - PhU \"a\"");
    EXPECT_EQ(amplitude->m_CaptionText, "Resonance Amplitude - PhU \"a\"");
    EXPECT_TRUE(Ws()->Menu.state(5004) & MenuModel::kChecked);
    CSmsTrack* epr = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_EQ(frequency->m_pDataObject, epr);
    // Loading the PhU again titles the editors with it.
    PickPhU(*list, 1);
    PickPhU(*list, 2);
    epr = Ws()->FindTrack(Ws()->OutputTrack);
    EXPECT_EQ(frequency->m_CaptionText, "Resonance Frequency - PhU \"a\"");
    EXPECT_EQ(amplitude->m_CaptionText, "Resonance Amplitude - PhU \"a\"");
    h.pump();

    const double duration = epr->GetDuration();
    const double t0 = duration * 0.25, t1 = duration * 0.75;
    CSmsFrame* middle = frequency->Model().FrameAt(duration / 2);
    ASSERT_NE(middle, nullptr);
    ASSERT_TRUE(middle->HasResonance(0, 1));
    const double before = middle->GetEpRRow(0).resonances[1]->GetFrequency();
    auto view = frequency->PaneView();
    const platform::Point click{view.XOf(duration / 2) + 1, view.YOf(before)};
    frequency->OnLButtonDown(0, click.x, click.y);
    frequency->OnLButtonUp(0, click.x, click.y);
    ASSERT_EQ(Ws()->SelectedResonance, 1);
    // Ctrl-drag 300 Hz higher from a quarter to three quarters of the track.
    const int y = view.YOf(before + 300.0);
    frequency->OnLButtonDown(kModControl, view.XOf(t0) + 1, y);
    frequency->OnMouseMove(kModControl, view.XOf(t1), y);
    frequency->OnLButtonUp(kModControl, view.XOf(t1), y);
    const double dragged = view.ValueAt(y);
    EXPECT_NEAR(dragged, before + 300.0, 2 * view.ValuePerPixel());
    EXPECT_DOUBLE_EQ(middle->GetEpRRow(0).resonances[1]->GetFrequency(), dragged);

    // Played: the null device receives the re-synthesised track.
    ASSERT_EQ(frequency->OnPlayButton(0), 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return frequency->m_PlaybackRunning.load() == 0; }, 20000));
    EXPECT_FALSE(devices.record->stream().empty());

    frequency->onCommand(CEpRCurveWnd::kUpdateId);
    frequency->FinishTipAnimation();
    EXPECT_TRUE(h.messages().texts().empty());
    std::unique_ptr<CSmsTrack> track = StoredStationaryEpRTrack("a", 2);
    ASSERT_NE(track, nullptr);
    CSmsFrame* frame = nullptr;
    ASSERT_EQ(track->FindFrameAtTime(duration / 2, &frame, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(frame->GetEpRRow(0).resonances[1]->GetFrequency(), dragged, 1e-3);

    // A later edit is undone by REVERT.
    middle->GetEpRRow(0).resonances[1]->SetFrequency(100.0);
    frequency->onCommand(CEpRCurveWnd::kRevertId);
    frequency->FinishTipAnimation();
    CSmsTrack* reloaded = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(frequency->m_pDataObject, reloaded);
    CSmsFrame* again = frequency->Model().FrameAt(duration / 2);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->GetEpRRow(0).resonances[1]->GetFrequency(), dragged, 1e-3);
}

// "DB Update" stores the workspace's data into the selected PhU and saves; "DB Revert" brings back what
// was saved. In the timbre category both do nothing; without a selected PhU the update says so.
TEST_F(VoiceDBBrowsing, DBUpdateStoresTheSelectedPhUAndDBRevertReloadsIt)
{
    ASSERT_TRUE(Choose(cmd::kViewTimbreDB));
    ASSERT_EQ(Manager().GetVoiceDBCategory(), 0);
    // The latest write into the database's folder.
    auto newest = [this] {
        std::filesystem::file_time_type latest{};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "demo"))
            latest = std::max(latest, entry.last_write_time());
        return latest;
    };
    const auto stamp = newest();
    ASSERT_TRUE(Choose(cmd::kDBUpdate));
    ASSERT_TRUE(Choose(cmd::kDBRevert));
    EXPECT_TRUE(h.messages().texts().empty());
    EXPECT_EQ(newest(), stamp);

    ASSERT_TRUE(Choose(cmd::kViewStationaryDB));
    auto* grid = View<CStationaryDBWnd>(44);
    auto* list = View<CStationaryPhUWnd>(45);
    ASSERT_TRUE(grid && list);
    PickCell(*grid, Unit("a"));
    ASSERT_EQ(list->m_SelectedPhU, -1);
    ASSERT_TRUE(Choose(cmd::kDBUpdate));
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"No Selected Part!"});
    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kDBRevert));
    EXPECT_TRUE(h.messages().texts().empty());

    PickPhU(*list, 2);
    // A resonance of the workspace's EpR track, moved, goes into the PhU.
    CSmsTrack* epr = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(epr, nullptr);
    const double middle = epr->GetDuration() / 2;
    auto resonanceAt = [middle](CSmsTrack& track) -> CResonance* {
        CSmsFrame* frame = nullptr;
        if (track.FindFrameAtTime(middle, &frame, nullptr, nullptr, nullptr) != 0 || !frame ||
            !frame->HasResonance(0, 1))
            return nullptr;
        return frame->GetEpRRow(0).resonances[1].get();
    };
    CResonance* resonance = resonanceAt(*epr);
    ASSERT_NE(resonance, nullptr);
    const double moved = resonance->GetFrequency() + 250.0;
    resonance->SetFrequency(moved);
    ASSERT_TRUE(Choose(cmd::kDBUpdate));
    EXPECT_TRUE(h.messages().texts().empty());
    std::unique_ptr<CSmsTrack> stored = StoredStationaryEpRTrack("a", 2);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(resonanceAt(*stored), nullptr);
    EXPECT_NEAR(resonanceAt(*stored)->GetFrequency(), moved, 1e-3);

    // A later change of the workspace's track is undone by the revert.
    resonance->SetFrequency(100.0);
    ASSERT_TRUE(Choose(cmd::kDBRevert));
    EXPECT_TRUE(h.messages().texts().empty());
    epr = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(epr, nullptr);
    ASSERT_NE(resonanceAt(*epr), nullptr);
    EXPECT_NEAR(resonanceAt(*epr)->GetFrequency(), moved, 1e-3);
    ASSERT_NE(Ws()->FindTrack(Ws()->OutputTrack), nullptr);
}
