// The application owns the workspace manager: its workspaces show their menus in the main
// frame, the open commands close the current one on request, and the application's end
// closes what is still open before the frame goes.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

// Follows one workspace from creation through a refused and an accepted open command. Activation
// comes before the menu checks because it puts the workspace's own menu in the frame.
TEST(ApplicationWorkspaces, AnOpenCommandClosesTheCurrentWorkspaceWhenTheUserAgrees)
{
    ui::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    CWorkspaceManager& manager = app.GetWorkspaceManager();
    MainFrame& frame = app.GetMainFrame()->Frame();
    int index = -1;
    ASSERT_EQ(manager.CreateWorkspace(kSoundAnalysisWorkspace, &index, app.GetMainFrame()), kWorkspaceOk);
    ASSERT_EQ(manager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal), kWorkspaceOk);
    EXPECT_EQ(frame.menu(), &manager.GetWorkspace(index)->Menu);
    EXPECT_EQ(frame.menuTitles(),
              (std::vector<std::string>{"&File", "Analysis", "Synthesis", "&View", "Settings", "Voice Recognition"}));

    const std::string question = "Do you want to close the current workspace and open a new workspace?";
    // With No, the command is still handled (chooseMenuItem returns true) but the workspace stays,
    // so the count remains 1.
    h.messages().expect(question, kAnswerNo);
    EXPECT_TRUE(frame.chooseMenuItem(resources::command::kOpenMorph));
    EXPECT_EQ(manager.WorkspaceCount, 1);

    // With Yes, the old workspace goes. No file is scripted for the morph choosers and no new
    // workspace appears, so the count is 0 and the frame shows its own menu again.
    h.messages().expect(question, kAnswerYes);
    EXPECT_TRUE(frame.chooseMenuItem(resources::command::kOpenMorph));
    EXPECT_EQ(manager.WorkspaceCount, 0);
    EXPECT_EQ(frame.menu(), &app.GetMainFrame()->GetFrameMenu());
    EXPECT_TRUE(h.messages().unscripted().empty());
}

TEST(ApplicationWorkspaces, TheApplicationsEndClosesOpenWorkspacesBeforeTheFrame)
{
    // Declared outside the inner block so that it outlives the application, whose destructor runs
    // at that block's end.
    ui::Harness h;
    {
        CLumeros2App app;
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        int index = -1;
        for (signed char type : {kKaraokeWorkspace, kSmsFileWorkspace})
            ASSERT_EQ(app.GetWorkspaceManager().CreateWorkspace(type, &index, app.GetMainFrame()), kWorkspaceOk);
        // The loop overwrites index, so this activates the SMS-file workspace, created last, while
        // the karaoke one stays open behind it.
        app.GetWorkspaceManager().WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    }
    h.pump();
}
