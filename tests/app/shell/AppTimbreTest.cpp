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
#include "platform/qt/Harness.h"
#include "resources/ResourceIds.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class TimbreCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        int index = -1;
        ASSERT_EQ(app.GetWorkspaceManager().CreateWorkspace(kSmsFileWorkspace, &index, app.GetMainFrame()),
                  kWorkspaceOk);
        app.GetWorkspaceManager().WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        h.pump();
    }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }

    platform::testing::Harness h;
    CLumeros2App app;
};

} // namespace

TEST_F(TimbreCommand, OpensTheTimbreViewsWithTheFirstModelAndClosesThemAgain)
{
    app.onCommand(resources::command::kViewTimbreDB);
    const std::vector<std::string> shown = h.messages().unscripted();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "You have not loaded a singer database yet!"), shown.end());
    EXPECT_EQ(Current()->GetView(41), nullptr);

    Current()->SingerDB = CSingerDB::Open((kDemo / "demo" / "singer.inf").string());
    ASSERT_TRUE(Current()->SingerDB);
    app.onCommand(resources::command::kViewTimbreDB);
    h.pump();
    auto* strip = dynamic_cast<CTimbreDBWnd*>(Current()->GetView(41));
    auto* rows = dynamic_cast<CTimbreModelWnd*>(Current()->GetView(42));
    ASSERT_TRUE(strip && rows);
    EXPECT_EQ(strip->timbreDB, Current()->SingerDB->GetTimbreDB());
    EXPECT_EQ(static_cast<CChunk*>(rows->model), Current()->SingerDB->GetTimbreDB()->GetChildAt(0));
    EXPECT_EQ(strip->m_CaptionText.rfind("Timbre database -", 0), 0u);

    app.onCommand(resources::command::kViewTimbreDB);
    h.pump();
    EXPECT_EQ(Current()->GetView(41), nullptr);
    EXPECT_EQ(Current()->GetView(42), nullptr);
}
