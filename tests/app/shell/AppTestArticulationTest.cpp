// "&Test Articulation" through the real application object: the demo singer's articulation "m" - "a"
// picked in the articulation grids is sung as an ascending arpeggio, shown in the output views and played
// on the null device; a second Synthesize without changes plays the same sound again; "p p" is refused.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/SynthesisParams.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/TestArticulationDlg.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "synthesis/PlaySoundThread.h"
#include "synthesis/SynthesisParamIds.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class TestArticulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        std::filesystem::copy(kDemo, dir.path(), std::filesystem::copy_options::recursive);
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        ASSERT_NE(Ws(), nullptr);
    }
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

    CStaticInit init;
    ui::Harness h;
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

} // namespace
