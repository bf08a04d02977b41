// "Timbre DB" through the real application object: refused without a singer database; with the demo
// singer it opens the strip and the model view showing the first model, and a second choice closes them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "platform/MenuModel.h"
#include "platform/qt/Harness.h"
#include "resources/ResourceIds.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/StaticInit.h"

namespace {

// Runs the same view command along two routes. The fixture test creates and activates an SMS file
// workspace through the workspace manager, sends commands straight to the application and assigns
// the database by hand; the menu test opens a voice synthesis workspace and loads the database
// through scripted file prompts. Both look up views 41 and 42 in the current workspace, so a
// workspace has to be current before the command is sent. Messages gather in the harness and are
// searched after the commands have run.
const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class TimbreCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        int index = -1;
        // The new workspace's index comes back through the second argument and is what the
        // activation below needs; Current() is used by the test on the strength of that
        // activation.
        ASSERT_EQ(app.GetWorkspaceManager().CreateWorkspace(kSmsFileWorkspace, &index, app.GetMainFrame()),
                  kWorkspaceOk);
        app.GetWorkspaceManager().WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        h.pump();
    }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }

    // Members are destroyed in reverse order, so the application goes first, while the harness it
    // runs on still exists.
    platform::testing::Harness h;
    CLumeros2App app;
};

} // namespace

TEST_F(TimbreCommand, OpensTheTimbreViewsWithTheFirstModelAndClosesThemAgain)
{
    app.onCommand(resources::command::kViewTimbreDB);
    const std::vector<std::string> shown = h.messages().unscripted();
    // Searched for among the messages, not compared with the whole list, so another message at
    // start-up does not break the test.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "You have not loaded a singer database yet!"), shown.end());
    EXPECT_EQ(Current()->GetView(41), nullptr);

    // Assigned directly, without the load command, so this test depends on neither the file prompt
    // nor the menus.
    Current()->SingerDB = CSingerDB::Open((kDemo / "demo" / "singer.inf").string());
    ASSERT_TRUE(Current()->SingerDB);
    app.onCommand(resources::command::kViewTimbreDB);
    h.pump();
    auto* strip = dynamic_cast<CTimbreDBWnd*>(Current()->GetView(41));
    auto* rows = dynamic_cast<CTimbreModelWnd*>(Current()->GetView(42));
    ASSERT_TRUE(strip && rows);
    EXPECT_EQ(strip->timbreDB, Current()->SingerDB->GetTimbreDB());
    // The cast brings both sides to the chunk base class, so the comparison is of the same
    // object's address.
    EXPECT_EQ(static_cast<CChunk*>(rows->model), Current()->SingerDB->GetTimbreDB()->GetChildAt(0));
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the caption is left open.
    EXPECT_EQ(strip->m_CaptionText.rfind("Timbre database -", 0), 0u);

    app.onCommand(resources::command::kViewTimbreDB);
    h.pump();
    EXPECT_EQ(Current()->GetView(41), nullptr);
    EXPECT_EQ(Current()->GetView(42), nullptr);
}

TEST(TimbreMenus, TheDemoSingerOpensThroughTheMenusAndItsTimbreViewsShowIt)
{
    namespace cmd = resources::command;
    CStaticInit init; // the chunk classes, as the program's start-up registers them
    RegisterSingerDBChunks();
    platform::testing::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    h.pump();
    platform::MainFrame& frame = app.GetMainFrame()->Frame();
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
    CWorkspace* ws = app.GetWorkspaceManager().GetCurrentWorkspace();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->WorkspaceType, kVoiceSynthesisWorkspace);
    // "Timbre DB" before a database: the message, no view.
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kViewTimbreDB));
    EXPECT_EQ(ws->GetView(41), nullptr);
    // A file that is no info file is refused.
    h.prompts().expect("Open singer database", (kDemo / "demo.dat").string());
    // Choosing the item succeeds even though the file is refused; the refusal shows in the null
    // database here and in the message checked at the end.
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kLoadSingerDatabase));
    EXPECT_EQ(ws->SingerDB, nullptr);
    h.prompts().expect("Open singer database", (kDemo / "demo" / "singer.inf").string());
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_NE(ws->SingerDB, nullptr);
    EXPECT_EQ(ws->GetPhoneticDictionary(), ws->SingerDB->GetDictionary());
    // The load shows that it took: the main frame's title names the database.
    EXPECT_EQ(frame.title(), "Lumeros2 - singer database demo");
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kViewTimbreDB));
    h.pump();
    EXPECT_NE(ws->GetView(41), nullptr);
    EXPECT_NE(ws->GetView(42), nullptr);
    // The state is a set of bits, so the check mark is masked out before the comparison.
    EXPECT_NE(ws->Menu.state(cmd::kViewTimbreDB) & platform::MenuModel::kChecked, 0u);
    const std::vector<std::string> shown = h.messages().unscripted();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "You have not loaded a singer database yet!"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "This is not a valid timber database file"), shown.end());
}
