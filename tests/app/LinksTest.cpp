// Cursors, ranges and values carried between the views of the current workspace by link
// group and view kind, to plot windows of the real base.
#include <gtest/gtest.h>

#include "RecordingView.h"
#include "WorkspaceFixture.h"

namespace {

struct LinksTest : WorkspaceFixture {
    LinksTest() { manager.SetViewBuilder(&builder); }

    // A workspace of the type, current, with views of these kinds open.
    int Open(signed char type, std::initializer_list<int> kinds)
    {
        const int index = Create(type);
        Activate(index);
        for (int kind : kinds) {
            ViewRequest request{static_cast<signed char>(kind), 1};
            EXPECT_EQ(manager.WorkspaceCommand(index, kShowView, &request, kShowHide), kWorkspaceOk) << kind;
        }
        return index;
    }
    CRecordingWnd& View(int kind) { return *static_cast<CRecordingWnd*>(manager.GetView(kind)); }
    double TimeCursor(int kind, int pane) { return View(kind).m_Panes[pane].TimeCursorValue; }

    RecordingBuilder builder;
};

using Range = std::pair<double, double>;
const Range kFull{0.0, 10.0};
const Range kSent{2.0, 4.0};

} // namespace

TEST_F(LinksTest, AGroupZeroCursorMovesTheTimeViewsButNotTheFft)
{
    Open(kSoundAnalysisWorkspace, {0, 1, 2, 3, 5, 20});
    ASSERT_EQ(manager.SetLinkedCursor(0, 3.5), kWorkspaceOk);
    EXPECT_EQ(manager.GetCurrentWorkspace()->LinkedCursorValue[0], 3.5f);
    for (int kind : {0, 2, 3, 5, 20}) {
        EXPECT_EQ(TimeCursor(kind, 0), 3.5) << kind;
        EXPECT_EQ(TimeCursor(kind, 1), 0.0) << kind;
        EXPECT_TRUE(View(kind).valueCursors.empty()) << kind;
    }
    // The FFT view (kind 1) is not in group 0: the sender is free to be any view.
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_EQ(TimeCursor(1, pane), 0.0);
}

TEST_F(LinksTest, AGroupOneCursorFollowsEachKindsPaneAxisBits)
{
    Open(kSoundAnalysisWorkspace, {0, 1, 2, 3});
    ASSERT_EQ(manager.SetLinkedCursor(1, 440.0), kWorkspaceOk);
    // FFT (bits 21): the time cursors of its three panes.
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_EQ(TimeCursor(1, pane), 440.0) << pane;
    EXPECT_TRUE(View(1).valueCursors.empty());
    // Sines (bits 6): the value cursor of pane 0 and the time cursor of pane 1.
    EXPECT_EQ(View(2).valueCursors, (std::vector<std::pair<int, double>>{{0, 440.0}}));
    EXPECT_EQ(TimeCursor(2, 0), 0.0);
    EXPECT_EQ(TimeCursor(2, 1), 440.0);
    // Input sound (bit 4): pane 1's time cursor; residual (bit 2): pane 0's value cursor.
    EXPECT_EQ(TimeCursor(0, 0), 0.0);
    EXPECT_EQ(TimeCursor(0, 1), 440.0);
    EXPECT_EQ(View(3).valueCursors, (std::vector<std::pair<int, double>>{{0, 440.0}}));
}

TEST_F(LinksTest, GroupsOutsideTheirRangeGiveTen)
{
    Open(kSoundAnalysisWorkspace, {0});
    for (int group : {4, -1, 127}) {
        EXPECT_EQ(manager.SetLinkedCursor(group, 1.0), kWorkspaceBadArgument) << group;
        EXPECT_EQ(manager.SetLinkedRange(group, nullptr, 1.0, 2.0, 1, false), kWorkspaceBadArgument) << group;
    }
    EXPECT_EQ(manager.SetLinkedValue(5, nullptr, 1.0), kWorkspaceBadArgument);
    EXPECT_EQ(manager.SetLinkedValue(-1, nullptr, 1.0), kWorkspaceBadArgument);
    EXPECT_EQ(manager.SetLinkedValue(4, nullptr, 1.0), kWorkspaceOk);
    EXPECT_EQ(TimeCursor(0, 0), 0.0);
}

TEST_F(LinksTest, ARangeSkipsTheSourceOnlyForTheAxisItSent)
{
    Open(kSoundAnalysisWorkspace, {0, 1, 2, 3, 20});
    // Group 0 from the input sound (bit 1): the others' time axes follow, the sender is skipped.
    ASSERT_EQ(manager.SetLinkedRange(0, &View(0), 2.0, 4.0, 1, false), kWorkspaceOk);
    EXPECT_EQ(View(0).XRange(0), kFull);
    for (int kind : {2, 3, 20})
        EXPECT_EQ(View(kind).XRange(0), kSent) << kind;
    EXPECT_EQ(View(1).XRange(0), kFull); // not in group 0

    // The FFT (bits 5 in group 1) sends pane 0's x: it still receives pane 1's.
    ASSERT_EQ(manager.SetLinkedRange(1, &View(1), 2.0, 4.0, 1, false), kWorkspaceOk);
    EXPECT_EQ(View(1).XRange(1), kSent);
    EXPECT_EQ(View(0).XRange(1), kSent); // bit 4
    EXPECT_EQ(View(3).YRange(0), kSent); // bit 2
    EXPECT_EQ(View(2).YRange(0), kSent); // bits 6
    EXPECT_EQ(View(2).XRange(1), kSent);
}

TEST_F(LinksTest, ARangeFromAViewOutsideTheGroupChangesNothing)
{
    Open(kSoundAnalysisWorkspace, {0, 1, 2});
    // The FFT view has no bits in group 0.
    ASSERT_EQ(manager.SetLinkedRange(0, &View(1), 2.0, 4.0, 1, false), kWorkspaceOk);
    for (int kind : {0, 1, 2})
        EXPECT_EQ(View(kind).XRange(0), kFull) << kind;
    // Without a source every member follows.
    ASSERT_EQ(manager.SetLinkedRange(0, nullptr, 2.0, 4.0, 1, false), kWorkspaceOk);
    EXPECT_EQ(View(0).XRange(0), kSent);
    EXPECT_EQ(View(2).XRange(0), kSent);
}

TEST_F(LinksTest, AZoomedPaneOfTheBasePropagatesItsRange)
{
    Open(kSoundAnalysisWorkspace, {0, 2, 20});
    PlotPane& p = View(0).m_Panes[0];
    p.XZoom = 4.0;
    p.XOffset = 0.5;
    ASSERT_EQ(View(0).PropagatePaneRange(true, false, 0), 0);
    EXPECT_EQ(View(2).XRange(0), (Range{5.0, 7.5}));
    EXPECT_EQ(View(20).XRange(0), (Range{5.0, 7.5}));
}

TEST_F(LinksTest, AValueOfGroupZeroReachesKind33OnlyInAnSmsFileWorkspace)
{
    for (signed char type : {kSmsFileWorkspace, kSoundAnalysisWorkspace}) {
        const int index = Open(type, {0, 2, 3, 33, 35});
        ASSERT_EQ(manager.SetLinkedValue(0, &View(0), 1.25), kWorkspaceOk);
        EXPECT_EQ(manager.GetCurrentWorkspace()->LinkedValue[0], 1.25f);
        EXPECT_TRUE(View(0).linkedValues.empty()); // the source
        EXPECT_EQ(View(2).linkedValues, (std::vector<std::pair<int, double>>{{0, 1.25}}));
        EXPECT_TRUE(View(3).linkedValues.empty());
        EXPECT_EQ(View(33).linkedValues.size(), type == kSmsFileWorkspace ? 1u : 0u) << int(type);
        EXPECT_TRUE(View(35).linkedValues.empty());
        // Group 4 links the model space and the articulation views.
        ASSERT_EQ(manager.SetLinkedValue(4, nullptr, 0.5), kWorkspaceOk);
        EXPECT_EQ(View(35).linkedValues, (std::vector<std::pair<int, double>>{{4, 0.5}}));
        EXPECT_TRUE(View(2).linkedValues.size() == 1);
        manager.CloseWorkspace(index);
    }
}

TEST_F(LinksTest, LinksReachOnlyTheCurrentWorkspace)
{
    const int first = Open(kSoundAnalysisWorkspace, {0, 2});
    CRecordingWnd& hidden = View(2);
    Open(kSoundAnalysisWorkspace, {2});
    ASSERT_EQ(manager.SetLinkedCursor(0, 1.5), kWorkspaceOk);
    EXPECT_EQ(TimeCursor(2, 0), 1.5);
    EXPECT_EQ(hidden.m_Panes[0].TimeCursorValue, 0.0);
    EXPECT_EQ(manager.GetWorkspace(first)->LinkedCursorValue[0], 0.0f);
}
