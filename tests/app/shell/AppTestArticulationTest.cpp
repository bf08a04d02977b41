// "&Test Articulation" through the real application object: the demo singer's articulation "m" - "a"
// picked in the articulation grids is sung as an ascending arpeggio, shown in the output views and played
// on the null device; a second Synthesize without changes plays the same sound again; "p p" is refused.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/WorkspaceManager.h"
#include "app/shell/Lumeros2App.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PlotSurface.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/TestArticulationDlg.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "synthesis/PlaySoundThread.h"
#include "synthesis/SynthesisParamIds.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

void SingArpeggio(ui::Harness& h, MainFrame& frame, std::vector<CTestArticulationDlg::PlannedNote>* notes);

class TestArticulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        std::filesystem::copy(kDemo, dir.path(), std::filesystem::copy_options::recursive);
        // The working folder, where every rendering writes its score dump.
        std::filesystem::create_directory(dir.path() / "work");
        std::filesystem::current_path(dir.path() / "work");
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        ASSERT_NE(Ws(), nullptr);
    }
    void TearDown() override { std::filesystem::current_path(startFolder); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    void PickArticulation(const char* begin, const char* end)
    {
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kViewArticulationDB));
        h.pump();
        auto* first = dynamic_cast<CArticulationDBWnd*>(Ws()->GetView(50));
        auto* second = dynamic_cast<CArticulationDBWnd*>(Ws()->GetView(51));
        ASSERT_TRUE(first && second);
        for (auto [grid, name] : {std::pair{first, begin}, std::pair{second, end}}) {
            const int cell = Ws()->Dictionary->FindUnit(name);
            const Rect& r = grid->GetPane(0)->PlotRect;
            grid->OnLButtonDown(0, r.left + cell * grid->m_CellWidth + grid->m_CellWidth / 2, r.top + 5);
            grid->OnLButtonUp(0, r.left + cell * grid->m_CellWidth + grid->m_CellWidth / 2, r.top + 5);
        }
    }

    // The demo database loaded, "m" - "a" picked and sung as the ascending arpeggio C2 to C3.
    void SingDemoArpeggio(std::vector<CTestArticulationDlg::PlannedNote>* notes)
    {
        h.prompts().expect("Open singer database", (dir.path() / "demo" / "singer.inf").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
        PickArticulation("m", "a");
        SingArpeggio(h, Frame(), notes);
    }

    CStaticInit init;
    ui::Harness h;
    const std::filesystem::path startFolder = std::filesystem::current_path();
    testsupport::TempDir dir;
    CLumeros2App app;
};

TEST_F(TestArticulation, AnArpeggioOfThePickedArticulationIsRenderedShownAndPlayed)
{
    // Without a database the command asks for one first (the menu shows it once the articulation grids
    // are open).
    h.prompts().expect("Open singer database", (dir.path() / "demo" / "singer.inf").string());
    int renders = -1;
    CSound* firstSound = nullptr;
    h.onModal(CTestArticulationDlg::kDialogId, [&](Dialog& d) { d.click(kIdCancel); });
    app.OnTestArticulation();
    ASSERT_NE(Ws()->SingerDB, nullptr);
    EXPECT_EQ(h.modalsRun().size(), 1u);

    PickArticulation("m", "a");
    h.onModal(CTestArticulationDlg::kDialogId, [&](Dialog& d) {
        auto& dlg = dynamic_cast<CTestArticulationDlg&>(d);
        d.click(894); // "&Ascendent Arpeggio": C2 to C3
        EXPECT_EQ(d.text(CTestArticulationDlg::kBeginEdit), "C2");
        d.click(CTestArticulationDlg::kSynthesize);
        ASSERT_EQ(dlg.RenderCount(), 1);
        std::vector<int> numbers;
        for (const auto& note : dlg.LastNotes())
            numbers.push_back(note.number);
        EXPECT_EQ(numbers, (std::vector<int>{48, 52, 55, 60}));
        firstSound = dlg.SoundToPlay();
        // The sound plays on the null device.
        ASSERT_NE(dlg.Player(), nullptr);
        EXPECT_EQ(dlg.Player()->sound, Ws()->OutputSound.get());
        // Unchanged: no second rendering; while it plays no second playback starts.
        const CPlaySoundThread* player = dlg.Player();
        d.click(CTestArticulationDlg::kSynthesize);
        renders = dlg.RenderCount();
        EXPECT_EQ(dlg.SoundToPlay(), firstSound);
        if (dlg.IsPlaying())
            EXPECT_EQ(dlg.Player(), player);
        d.click(kIdCancel);
    });
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kTestArticulation));
    EXPECT_EQ(renders, 1);
    ASSERT_NE(Ws()->OutputSound, nullptr);
    EXPECT_EQ(Ws()->OutputSound.get(), firstSound);
    // Four notes of 1 s with gaps of 0.5 and 0.25 s.
    const double seconds = static_cast<double>(Ws()->OutputSound->GetSampleCount()) / 44100.0;
    EXPECT_GT(seconds, 4.0);
    CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(output, nullptr);
    EXPECT_GT(output->GetRegionCount(), 1);
    // The settings the test left.
    EXPECT_EQ(Ws()->SynthesisParams->TimeMode, 2);
}

TEST_F(TestArticulation, PPIsRefusedAndNothingIsRendered)
{
    h.prompts().expect("Open singer database", (dir.path() / "demo" / "singer.inf").string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_NE(Ws()->SingerDB, nullptr);
    // The demo has no "p": its "t" is renamed in memory.
    const int p = Ws()->Dictionary->FindUnit("t");
    ASSERT_LT(p, Ws()->Dictionary->GetUnitCount());
    Ws()->Dictionary->GetUnit(p)->SetName("p");
    PickArticulation("m", "a");
    Ws()->PrecedingPhoneme = static_cast<unsigned char>(p);
    Ws()->CurrentPhoneme = p;
    h.onModal(CTestArticulationDlg::kDialogId, [&](Dialog& d) {
        d.click(CTestArticulationDlg::kSynthesize);
        EXPECT_EQ(dynamic_cast<CTestArticulationDlg&>(d).RenderCount(), 0);
        d.click(kIdCancel);
    });
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kTestArticulation));
    const auto& shown = h.messages().unscripted();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "CLOSE THIS WINDOW and select an articulation to synthesize!");
    EXPECT_EQ(shown.back(), "Error:: On Exemple Test Articulation!!!");
    EXPECT_EQ(Ws()->OutputSound, nullptr);
}

// Sings "m a" as the ascending arpeggio C2 to C3 through the dialog; the notes and the output sound.
void SingArpeggio(ui::Harness& h, MainFrame& frame, std::vector<CTestArticulationDlg::PlannedNote>* notes)
{
    h.onModal(CTestArticulationDlg::kDialogId, [&](Dialog& d) {
        d.click(894); // C2 to C3
        d.click(CTestArticulationDlg::kSynthesize);
        *notes = dynamic_cast<CTestArticulationDlg&>(d).LastNotes();
        d.click(kIdCancel);
    });
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kTestArticulation));
}

// Praat's median pitch over the middle half of each note of the output sound that it holds.
std::vector<std::pair<int, double>>
HeardNotes(CSound& sound, const std::vector<CTestArticulationDlg::PlannedNote>& notes, const testsupport::TempDir& dir)
{
    std::vector<short> samples(static_cast<std::size_t>(sound.GetSampleCount()));
    sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0);
    const std::string raw = dir.file("sung.raw"), wav = dir.file("sung.wav");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    testsupport::runPeer({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", raw, wav});
    const double seconds = static_cast<double>(samples.size()) / 44100.0;
    std::vector<std::pair<int, double>> heard;
    for (const auto& note : notes)
        if (note.begin + 3 * note.duration / 4 <= seconds)
            heard.emplace_back(note.number,
                               testsupport::praatMedianPitch(wav, note.begin + note.duration / 4,
                                                             note.begin + 3 * note.duration / 4, dir.path().string()));
    return heard;
}

// Praat hears each sung note of the arpeggio within 50 cents of its number.
TEST_F(TestArticulation, PraatHearsTheArpeggioAtItsNotes)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("sox");
    std::vector<CTestArticulationDlg::PlannedNote> notes;
    SingDemoArpeggio(&notes);
    ASSERT_EQ(notes.size(), 4u);
    ASSERT_NE(Ws()->OutputSound, nullptr);
    const auto heard = HeardNotes(*Ws()->OutputSound, notes, dir);
    ASSERT_GE(heard.size(), 3u);
    for (const auto& [number, hz] : heard) {
        SCOPED_TRACE(number);
        ASSERT_GT(hz, 0.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), (number - 69) * 100.0, 50.0) << hz;
    }
}

// The rests between the notes keep their time although the demo singer has no silence unit, so the last
// note (5.0 .. 6.0 s) is sung.
TEST_F(TestArticulation, TheSoundHoldsEveryNoteOfTheArpeggio)
{
    std::vector<CTestArticulationDlg::PlannedNote> notes;
    SingDemoArpeggio(&notes);
    ASSERT_EQ(notes.size(), 4u);
    ASSERT_NE(Ws()->OutputSound, nullptr);
    // Within one hop of the last note's end.
    EXPECT_GE(Ws()->OutputSound->GetSampleCount() + 512, std::lround(44100.0 * (notes.back().begin + notes.back().duration)));
}

// The output sound view steps aside (minimised to its caption, restored by a press on it) while the dialog
// is open; every rendering writes the performance model's dump into the working folder's score text file,
// as the score-singing commands do, never over a file it did not write.
TEST_F(TestArticulation, TheDialogMinimisesTheOutputViewAndKeepsTheUsersFiles)
{
    h.prompts().expect("Open singer database", (dir.path() / "demo" / "singer.inf").string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_NE(Ws()->SingerDB, nullptr);
    PickArticulation("m", "a");
    const std::filesystem::path folder = std::filesystem::current_path();
    const std::filesystem::path dump = folder / "corvinscore.txt";
    std::vector<CTestArticulationDlg::PlannedNote> notes;
    SingArpeggio(h, Frame(), &notes);
    std::string line;
    std::getline(std::ifstream(dump), line);
    EXPECT_EQ(line, "PhU track");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Ws()->SingerDB->GetFolderPath()) / "corvinscore.txt"));
    ASSERT_NE(Ws()->OutputSound, nullptr);

    // The output sound view (kind 20) is minimised while the dialog is open, and a press on its caption
    // restores it.
    ASSERT_TRUE(Frame().chooseMenuItem(230));
    h.pump();
    CChildWnd* output = Ws()->GetView(20);
    ASSERT_NE(output, nullptr);
    auto& manager = app.GetWorkspaceManager();
    const int index = manager.GetCurrentWorkspaceIndex();
    EXPECT_FALSE(manager.IsViewMinimized(index, 20));
    // A user's own file of the dump's name stays; the dump takes the next name.
    {
        std::ofstream(dump) << "my notes\n";
    }
    bool minimized = false;
    h.onModal(CTestArticulationDlg::kDialogId, [&](Dialog& d) {
        minimized = manager.IsViewMinimized(index, 20);
        d.click(897); // a scale: something changed
        d.click(CTestArticulationDlg::kSynthesize);
        d.click(kIdCancel);
    });
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kTestArticulation));
    EXPECT_TRUE(minimized);
    const int shrunk = output->Surface()->clientRect().height();
    EXPECT_LE(shrunk, CWorkspaceManager::kMinimizedViewHeight);
    std::string first;
    std::getline(std::ifstream(dump), first);
    EXPECT_EQ(first, "my notes");
    std::string dumped;
    std::getline(std::ifstream(folder / "corvinscore-1.txt"), dumped);
    EXPECT_EQ(dumped, "PhU track");
    platform::MouseEvent press;
    press.button = platform::MouseButton::Left;
    press.client = Point{20, 5};
    output->onMouseDown(press);
    h.pump();
    EXPECT_FALSE(manager.IsViewMinimized(index, 20));
    EXPECT_GT(output->Surface()->clientRect().height(), shrunk * 4);
}

} // namespace
