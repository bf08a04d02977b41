// Every text of the views' tool strips shows whole at the bundled font, through the real application object:
// each view of an analysed sound's workspace, of a karaoke workspace and of the demo singer's database views
// alone in a 1600-pixel-wide main frame, and the output views all open at once (two residual views share
// a row) -- the labels drawn in the strip, the drop-down lists and the push buttons over it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "gui/ChildWnd.h"
#include "karaoke/ExpressionScore.h"
#include "platform/qt/Window.h"
#include "resources/ResourceIds.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/KaraokeApp.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace cmd = resources::command;

namespace {

struct ViewTexts : ::testing::Test {
    void SetUp() override
    {
        RegisterSingerDBChunks();
        app.GetMainFrame()->Frame().setGeometry(platform::Rect{0, 0, 1600, 900});
        h.pump();
    }
    CWorkspace& Ws() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }

    // The texts of the open views shown cut, each named with its view kind.
    std::vector<std::string> CutTexts()
    {
        std::vector<std::string> cut;
        for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind) {
            CChildWnd* view = Ws().GetView(kind);
            if (!view || !view->Surface())
                continue;
            view->Surface()->invalidateAll();
            h.pump();
            const std::string name = "view " + std::to_string(kind) + " (" +
                                     std::to_string(view->Surface()->clientRect().width()) + " pixels): ";
            for (const auto& row : view->m_ToolRows)
                for (const ToolStripItem& item : row)
                    if (item.Kind == ToolStripItem::kLabel && !item.Hidden && item.LabelCut())
                        cut.push_back(name + item.LabelText);
            for (const std::string& text : platform::cutTexts(*view->Surface()))
                cut.push_back(name + text);
        }
        return cut;
    }
    // Each kind shown alone: the texts shown cut.
    std::vector<std::string> CutTextsOfEachAlone(std::initializer_list<int> kinds)
    {
        CWorkspaceManager& manager = app.GetWorkspaceManager();
        const int index = manager.CurrentIndex;
        std::vector<std::string> cut;
        for (int kind : kinds) {
            for (int k = 0; k < CWorkspace::kViewKinds; ++k)
                if (Ws().GetView(k))
                    manager.CloseView(index, static_cast<signed char>(k), 0);
            ViewRequest request{static_cast<signed char>(kind), 1};
            manager.WorkspaceCommand(index, kShowView, &request, kShowNormal);
            h.pump();
            EXPECT_NE(Ws().GetView(kind), nullptr) << kind;
            for (const std::string& text : CutTexts())
                cut.push_back(text);
        }
        return cut;
    }

    CStaticInit init; // the chunk classes, as the program's start-up registers them
    testsupport::KaraokeApp karaoke;
    CLumeros2App& app = karaoke.app;
    platform::testing::Harness& h = karaoke.h;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(ViewTexts, EveryToolStripTextOfTheViewsShowsWhole)
{
    REQUIRE_PEER("sox");
    karaoke.AnalyseSungTake(dir);
    EXPECT_EQ(CutTextsOfEachAlone({62, 64, 65, 66, 67, 68, 69, 70, 71, 72}), std::vector<std::string>{});

    // The demo singer's database views, category by category.
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kExitWorkspace));
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
    h.prompts().expect("Open singer database", std::string(LUMEROS_DEMO_SINGER) + "/demo/singer.inf");
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_NE(Ws().SingerDB, nullptr);
    for (int category : {cmd::kViewTimbreDB, cmd::kViewStationaryDB, cmd::kViewNoteAttackDB, cmd::kViewVibratoDB,
                         cmd::kViewArticulationDB}) {
        ASSERT_TRUE(karaoke.Frame().chooseMenuItem(category));
        h.pump();
        EXPECT_EQ(CutTexts(), std::vector<std::string>{}) << category;
        ASSERT_TRUE(karaoke.Frame().chooseMenuItem(category));
    }

    // An analysed sound: its views alone, then all its output views at once.
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kExitWorkspace));
    const std::string voice = dir.file("voice.wav");
    ASSERT_EQ(testsupport::runPeer(
                  {"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", voice, "synth", "1", "sawtooth", "200"})
                  .exitCode,
              0);
    h.prompts().expect("Open file", voice);
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(cmd::kAnalyze));
    EXPECT_EQ(CutTextsOfEachAlone({0, 1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 53, 54, 55, 56, 57, 58, 59, 60}),
              std::vector<std::string>{});
    ASSERT_TRUE(karaoke.Frame().chooseMenuItem(204)); // View > Output views > ALL
    ASSERT_NE(Ws().GetView(23), nullptr);
    ASSERT_NE(Ws().GetView(24), nullptr);
    EXPECT_EQ(Ws().GetView(24)->Surface()->clientRect().width(), 794);
    EXPECT_EQ(CutTexts(), std::vector<std::string>{});
}
