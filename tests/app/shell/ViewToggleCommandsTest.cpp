// The View menu's commands driven through the real application object: each command opens or
// closes its view kinds through the workspace manager only in the workspace types it serves.
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/RecordingView.h"
#include "app/ViewKinds.h"
#include "app/shell/Lumeros2App.h"
#include "app/shell/ViewToggleTable.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

using namespace platform;

namespace {

// How a row's command is expected to act. Toggle opens a closed view and closes an open one;
// StateFlip also looks at the menu item before it opens; UncheckClose is checked with Close below,
// and its items' check marks have their own test.
enum How { Toggle, Open, Close, StateFlip, UncheckClose };

struct Expected {
    int command;
    // Kept ascending, because the lists are compared with Open(), which scans the kinds upwards,
    // and with Built(), which keeps build order.
    std::vector<int> kinds;
    std::set<int> types; // empty: every type
    How how;
};

// Both ends are included: Range(2, 7) gives the six kinds 2 to 7. A last below first gives an
// empty list.
std::vector<int> Range(int first, int last)
{
    std::vector<int> kinds;
    for (int k = first; k <= last; ++k)
        kinds.push_back(k);
    return kinds;
}

// Workspace type numbers, out of the 0 to 8 that the big test creates. Outside its set a command
// must leave the views as they are.
const std::set<int> kSound = {0, 1, 2, 3, 7};
const std::set<int> kInput = {1, 2, 3};
const std::set<int> kHybrid = {2, 3};
const std::set<int> kKaraoke = {8};

// The command-to-view-kind table as the View menus define it.
std::vector<Expected> ExpectedRows()
{
    // 20 rows here and 52 from the loops below make 72; the big test compares this count with the
    // application's own table, so a row added there needs one here.
    std::vector<Expected> rows = {
        {200, Range(2, 7), kInput, Open},
        {201, Range(2, 7), kInput, Close},
        {202, Range(12, 17), kHybrid, Open},
        {203, Range(12, 17), kHybrid, Close},
        {204, Range(22, 27), kSound, Open},
        {205, Range(22, 27), kSound, Close},
        {251, {0}, kSound, Toggle},
        {211, {1}, kSound, Toggle},
        {6049, {78}, kSound, Toggle},
        {6050, {79}, kSound, Toggle},
        {238, {28}, {0, 7, 8}, Toggle},
        {239, {29}, {7}, Toggle},
        {240, {30}, {1}, Toggle},
        {5006, {59}, {}, Toggle},
        {5007, {60}, {}, Toggle},
        {5100, Range(55, 60), {}, Open},
        {5101, Range(55, 58), {}, UncheckClose},
        {5102, {53, 54}, {}, Open},
        {5103, {53, 54}, {}, UncheckClose},
        {9273, Range(67, 71), kKaraoke, Open},
    };
    // In these runs the kind is the command less 210: 212 gives 2 and 219 gives 9. Kinds 8 and 9
    // lie outside the group commands 200 and 201, which stop at 7.
    for (int c = 212; c <= 219; ++c)
        rows.push_back({c, {c - 210}, kInput, Toggle});
    for (int c = 220; c <= 229; ++c)
        rows.push_back({c, {c - 210}, kHybrid, Toggle});
    for (int c = 230; c <= 237; ++c)
        rows.push_back({c, {c - 210}, kSound, Toggle});
    for (int c = 241; c <= 246; ++c)
        rows.push_back({c, {c - 210}, {}, Toggle});
    // The ids are not in kind order: 5004 and 5005 stand for kinds 53 and 54, then 5000 to 5003
    // for 55 to 58. The position in the array sets the kind.
    const int epr[] = {5004, 5005, 5000, 5001, 5002, 5003};
    for (int i = 0; i < 6; ++i)
        rows.push_back({epr[i], {53 + i}, {}, StateFlip});
    // Position again gives the kind, from 197 for 64 to 11032 for 77, so reordering this list
    // changes what is expected. The last five entries land on the refused kinds 73 to 77.
    const int karaoke[] = {197, 198, 199, 9262, 9253, 9260, 9231, 9274, 11027, 11028, 11029, 11030, 11031, 11032};
    for (int i = 0; i < 14; ++i)
        rows.push_back({karaoke[i], {64 + i}, kKaraoke, Toggle});
    return rows;
}

class ViewToggles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        // Installed after InitInstance has succeeded; a failed assertion above leaves SetUp before
        // this line and the test body does not run.
        manager().SetViewBuilder(&builder);
    }
    void TearDown() override
    {
        // Workspaces go while the builder is still in place; the manager's pointer to it is
        // cleared afterwards.
        CloseAll();
        manager().SetViewBuilder(nullptr);
    }
    void CloseAll()
    {
        // Each close command has to lower the count, or this loop does not end.
        while (manager().WorkspaceCount > 0)
            app.onCommand(resources::command::kCloseWorkspace);
    }
    CWorkspaceManager& manager() { return app.GetWorkspaceManager(); }
    // A fresh current workspace of that type, the only one.
    CWorkspace& Fresh(int type)
    {
        CloseAll();
        // Stays -1 if creation fails, as the expectation below records the failure without
        // stopping the helper.
        int index = -1;
        EXPECT_EQ(manager().CreateWorkspace(static_cast<signed char>(type), &index, app.GetMainFrame()), kWorkspaceOk);
        manager().WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        // Forgets whatever was built during creation and activation, so that Built() reports the
        // tested command alone. The returned reference is good until the next CloseAll() or
        // Fresh().
        builder.built.clear();
        return *manager().GetWorkspace(index);
    }
    std::vector<int> Built() const
    {
        std::vector<int> kinds;
        for (const auto& [index, kind] : builder.built)
            kinds.push_back(kind);
        return kinds;
    }
    // Lists the kinds that have a view now, whereas Built() lists what the builder was asked for.
    // Inside the fixture and its tests this name hides the enumerator Open.
    std::vector<int> Open(const CWorkspace& ws) const
    {
        std::vector<int> kinds;
        for (int k = 0; k < CWorkspace::kViewKinds; ++k)
            if (ws.GetView(k))
                kinds.push_back(k);
        return kinds;
    }

    // Declaration order matters: the harness and the builder are constructed before the
    // application and destroyed after it.
    platform::testing::Harness h;
    RecordingBuilder builder;
    CLumeros2App app;
};

} // namespace

TEST_F(ViewToggles, EveryCommandOpensItsKindsInItsWorkspaceTypesOnly)
{
    const std::vector<Expected> rows = ExpectedRows();
    // Equal counts, together with the lookup of each command below, catch a table row that has no
    // expectation here.
    ASSERT_EQ(rows.size(), ViewToggleTable::Rows().size());
    for (const Expected& row : rows) {
        ASSERT_NE(ViewToggleTable::Find(row.command), nullptr) << row.command;
        EXPECT_TRUE(app.handles(row.command)) << row.command;
        for (int type = 0; type <= 8; ++type) {
            SCOPED_TRACE("command " + std::to_string(row.command) + " in type " + std::to_string(type));
            CWorkspace& ws = Fresh(type);
            const bool acts = row.types.empty() || row.types.count(type);
            if (row.how == Close || row.how == UncheckClose) {
                // Open the kinds first, so that there is something to close.
                for (int kind : row.kinds) {
                    // Opened straight through the manager, not by a command, so the views exist
                    // even in types the command does not serve. Command 203 must then empty a type
                    // 2 workspace but leave 12 to 17 open in type 0.
                    ViewRequest request{static_cast<signed char>(kind), 1};
                    manager().WorkspaceCommand(manager().CurrentIndex, kShowView, &request, 0);
                }
                app.onCommand(row.command);
                EXPECT_EQ(Open(ws), acts ? std::vector<int>{} : row.kinds);
                continue;
            }
            // The state rule opens only when the command's item is neither checked nor greyed.
            const bool clearItem = (ws.Menu.state(row.command) & (MenuModel::kChecked | MenuModel::kGreyed)) == 0;
            // Kinds 73 .. 77 are refused by the manager (their library is not part of the system).
            const bool refused = row.kinds[0] >= 73 && row.kinds[0] <= 77;
            // The item's state was read before the command runs, since the command may check it.
            // Testing the first kind for refusal is enough, because the rows that reach 73 to 77
            // hold one kind each.
            const bool opens = acts && !refused && (row.how != StateFlip || clearItem);
            app.onCommand(row.command);
            // A refused kind must not even reach the builder, and a built one must also be held by
            // the workspace.
            EXPECT_EQ(Built(), opens ? row.kinds : std::vector<int>{});
            EXPECT_EQ(Open(ws), opens ? row.kinds : std::vector<int>{});
            // A command may be missing from this workspace's menu, and then there is no item to
            // check.
            if (opens && row.how == Toggle && ws.Menu.find(row.command))
                EXPECT_NE(ws.Menu.state(row.command) & MenuModel::kChecked, 0u);
        }
    }
}

TEST_F(ViewToggles, ASecondToggleClosesTheViewAndUnchecksItsItem)
{
    for (int type : {kSoundAnalysisWorkspace, kSmsFileWorkspace}) {
        CWorkspace& ws = Fresh(type);
        // Command 230 stands for kind 20, by the same difference of 210.
        app.onCommand(230);
        ASSERT_NE(ws.GetView(20), nullptr);
        EXPECT_NE(ws.Menu.state(230) & MenuModel::kChecked, 0u);
        app.onCommand(230);
        EXPECT_EQ(ws.GetView(20), nullptr);
        EXPECT_EQ(ws.Menu.state(230) & MenuModel::kChecked, 0u);
    }
}

TEST_F(ViewToggles, TheInputGroupLeavesRegionInfoAndConfidenceAlone)
{
    CWorkspace& ws = Fresh(kSmsFileWorkspace);
    // Opens kind 8, just past the group's 2 to 7, so it must survive both group commands.
    app.onCommand(218);
    // Goes through the frame's menu instead of onCommand, so the item must exist and be choosable
    // as well.
    EXPECT_TRUE(app.GetMainFrame()->Frame().chooseMenuItem(200));
    EXPECT_EQ(Open(ws), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(app.GetMainFrame()->Frame().chooseMenuItem(201));
    EXPECT_EQ(Open(ws), std::vector<int>{8});
}

TEST_F(ViewToggles, ExcitationNoneClosesOnlyTheFourExcitationKinds)
{
    CWorkspace& ws = Fresh(kSoundAnalysisWorkspace);
    // Opens six kinds, while 5101 closes 55 to 58, so 59 and 60 must remain.
    app.onCommand(5100);
    EXPECT_EQ(Open(ws), Range(55, 60));
    app.onCommand(5101);
    EXPECT_EQ(Open(ws), (std::vector<int>{59, 60}));
    for (int command : {5000, 5001, 5002, 5003})
        EXPECT_EQ(ws.Menu.state(command) & MenuModel::kChecked, 0u);
    // A checked state item closes its view.
    app.onCommand(5004);
    ASSERT_NE(ws.GetView(53), nullptr);
    app.onCommand(5004);
    EXPECT_EQ(ws.GetView(53), nullptr);
}

TEST_F(ViewToggles, AViewThatCannotBeBuiltSaysSoAndStaysClosed)
{
    CWorkspace& ws = Fresh(kSoundAnalysisWorkspace);
    // From here the builder answers each request with this code; setting it back to 0 lets views
    // be built again.
    builder.refusal = kWorkspaceNoData;
    h.messages().clear();
    app.onCommand(232);
    EXPECT_EQ(ws.GetView(22), nullptr);
    EXPECT_EQ(h.messages().unscripted().size(), 1u);
    // A group passes over what cannot be built, and says so once when it can show none of its kinds.
    h.messages().clear();
    // All six kinds of the group are refused, yet one message is expected, not six.
    app.onCommand(204);
    EXPECT_EQ(h.messages().unscripted(),
              std::vector<std::string>{"These views cannot be shown: the workspace has no data for them"});
    EXPECT_TRUE(Open(ws).empty());
    // One kind open already: the group shows it and says nothing.
    builder.refusal = 0;
    // Command 232 opens kind 22, which belongs to the group's 22 to 27. With that one showing, the
    // five refusals that follow stay silent.
    app.onCommand(232);
    builder.refusal = kWorkspaceNoData;
    h.messages().clear();
    app.onCommand(204);
    EXPECT_TRUE(h.messages().unscripted().empty());
    EXPECT_EQ(Open(ws), std::vector<int>{22});
}

TEST_F(ViewToggles, WithoutAWorkspaceNothingHappens)
{
    // Runs the application's own rows, so a command added to the table is covered without a change
    // here.
    for (const ViewToggle& row : ViewToggleTable::Rows())
        app.onCommand(row.Command);
    EXPECT_TRUE(builder.built.empty());
}

TEST_F(ViewToggles, TheViewMenusCarryTheirCommands)
{
    // Menu, and the commands of the table its View menu must carry.
    const std::vector<std::pair<int, std::vector<int>>> menus = {
        {resources::kSoundAnalysisMenu, {204, 205, 251, 211, 6049, 230, 231, 6050, 232, 237, 238, 239}},
        {resources::kSmsFileMenu, {200, 201, 204, 205, 212, 219, 240}},
        {resources::kMorphMenu, {200, 201, 202, 203, 204, 205, 220, 229}},
        {resources::kAnalysisMatchMorphMenu, {200, 201, 202, 203, 204, 205}},
    };
    for (const auto& [id, commands] : menus) {
        // Loaded from the resources, so no workspace or earlier command can have altered the
        // items. The lists name both ends of some runs, such as 212 and 219, not each command
        // between.
        const MenuModel menu = resources::LoadMenu(id);
        for (int command : commands)
            EXPECT_NE(menu.find(command), nullptr) << "menu " << id << " command " << command;
    }
}
