// Showing and closing view kinds, activating workspaces and views, tiling real plot windows
// in the main frame, and the broadcasts to every view of the current workspace.
#include <gtest/gtest.h>

#include "RecordingView.h"
#include "WorkspaceFixture.h"
#include "smsmodel/SmsFile.h"
#include "support/PlayingWnd.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using platform::MenuModel;
using platform::Rect;

namespace {

// Installs the recording builder on the fixture's manager before each test body, so a kind that is
// shown becomes a CRecordingWnd unless the test sets a refusal or swaps the builder. The tests
// then check three things together: the returned code, the menu's check mark and the state of the
// window.
struct ViewsTest : WorkspaceFixture {
    ViewsTest() { manager.SetViewBuilder(&builder); }

    // Sends the kind with a flag of 1, where Hide sends 0. The kind is narrowed to signed char, so
    // the tests can pass -1 and 127 as they are, but 128 would arrive as a negative kind. The
    // result is the manager's own code, unchanged.
    int Show(int index, int kind, int showCommand = kShowNormal)
    {
        ViewRequest request{static_cast<signed char>(kind), 1};
        return manager.WorkspaceCommand(index, kShowView, &request, showCommand);
    }
    int Hide(int index, int kind, int showCommand = kShowNormal)
    {
        ViewRequest request{static_cast<signed char>(kind), 0};
        return manager.WorkspaceCommand(index, kShowView, &request, showCommand);
    }
    // The cast is unchecked: it holds only for windows that RecordingBuilder made. The result is
    // null when the kind is not open, which the tests use to check that a view is gone.
    CRecordingWnd* View(int index, int kind)
    {
        return static_cast<CRecordingWnd*>(manager.GetWorkspace(index)->GetView(kind));
    }
    // Visible and Placed dereference the view and its surface without a null check, so the kind
    // must be open in that workspace, though the workspace need not be the current one.
    bool Visible(int index, int kind) { return View(index, kind)->Surface()->isVisible(); }
    Rect Placed(int index, int kind) { return View(index, kind)->Surface()->geometry(); }

    RecordingBuilder builder;
};

} // namespace

TEST_F(ViewsTest, ShowingAKindBuildsChecksTilesAndShowsIt)
{
    const int index = Create(kSmsFileWorkspace);
    Activate(index);
    const MenuModel& menu = manager.GetWorkspace(index)->Menu;
    ASSERT_EQ(Show(index, 2), kWorkspaceOk);
    CRecordingWnd* view = View(index, 2);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->Surface(), nullptr);
    EXPECT_EQ(view->m_ViewKind, 2);
    EXPECT_EQ(view->m_pWorkspace, manager.GetWorkspace(index));
    EXPECT_TRUE(menu.state(212) & MenuModel::kChecked);
    EXPECT_TRUE(Visible(index, 2));
    const Rect area = WorkArea();
    // A single view fills the work area: the right edge is width - 1 and the bottom is height - 2,
    // as for one band in the tiling tests, where 640 x 480 gives 639 and 478.
    EXPECT_EQ(Placed(index, 2), (Rect{0, 0, area.width() - 1, area.height() - 2}));

    // Already open: 5, the window stays.
    EXPECT_EQ(Show(index, 2), kWorkspaceViewOpen);
    EXPECT_EQ(View(index, 2), view);
    // The count shows that the second request was answered before the builder was called, so no
    // spare window was made and dropped.
    EXPECT_EQ(builder.built.size(), 1u);

    // The query carries the kind in and the view out. Starting from null proves that the item call
    // filled it.
    ViewQuery query{2, nullptr};
    EXPECT_EQ(manager.GetWorkspaceItem(index, 10, &query), kWorkspaceOk);
    EXPECT_EQ(query.View, view);

    ASSERT_EQ(Show(index, 5), kWorkspaceOk);
    EXPECT_TRUE(menu.state(215) & MenuModel::kChecked);
    // Two bands now: the sines above, the pitch below.
    EXPECT_EQ(Placed(index, 2).top, 0);
    // Bands do not share an edge: the lower one starts one pixel below the upper one, as with 240
    // and 241 for a height of 480.
    EXPECT_EQ(Placed(index, 5).top, Placed(index, 2).bottom + 1);

    ASSERT_EQ(Hide(index, 2), kWorkspaceOk);
    EXPECT_EQ(View(index, 2), nullptr);
    EXPECT_FALSE(menu.state(212) & MenuModel::kChecked);
    // Hiding one band tiles again at once, so the remaining view takes back the whole area without
    // a separate call to TileViews.
    EXPECT_EQ(Placed(index, 5), (Rect{0, 0, area.width() - 1, area.height() - 2}));
    // Hiding a kind that is not open changes nothing.
    EXPECT_EQ(Hide(index, 2), kWorkspaceOk);
    // The kinds run from 0 to 79, so 80 is the first above the range, -1 lies just below it and
    // 127 is the largest signed char. The range is checked for hiding too, so a bad kind does not
    // pass as one that is merely not open.
    for (int kind : {80, -1, 127}) {
        EXPECT_EQ(Show(index, kind), kWorkspaceBadViewKind) << kind;
        EXPECT_EQ(Hide(index, kind), kWorkspaceBadViewKind) << kind;
    }
}

TEST_F(ViewsTest, TheCommandOfEachKindIsCheckedWhileItsViewIsOpen)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    const MenuModel& menu = manager.GetWorkspace(index)->Menu;
    struct Case {
        int kind, command;
    };
    // No single formula gives the command: kinds 1 and 20 follow 210 + kind (211 and 230), but
    // kind 0 has 251 and the later kinds have numbers of their own. Each view is closed before the
    // next opens, so a mark can only come from the kind under test.
    for (Case c : {Case{0, 251}, Case{1, 211}, Case{20, 230}, Case{53, 5004}, Case{55, 5000}, Case{60, 5007},
                   Case{78, 6049}, Case{79, 6050}}) {
        ASSERT_EQ(Show(index, c.kind), kWorkspaceOk) << c.kind;
        EXPECT_TRUE(menu.state(c.command) & MenuModel::kChecked) << c.kind;
        ASSERT_EQ(Hide(index, c.kind), kWorkspaceOk);
        EXPECT_FALSE(menu.state(c.command) & MenuModel::kChecked) << c.kind;
    }
    // Closing a kind without a command (41) leaves the command 210 + 41 = 251 alone.
    ASSERT_EQ(Show(index, 0), kWorkspaceOk);
    ASSERT_EQ(Show(index, 41), kWorkspaceOk);
    ASSERT_EQ(Hide(index, 41), kWorkspaceOk);
    EXPECT_TRUE(menu.state(251) & MenuModel::kChecked);
}

TEST_F(ViewsTest, RefusedKindsAndRefusedDataCreateNothing)
{
    const int index = Create(kKaraokeWorkspace);
    Activate(index);
    // This refusal still returns kWorkspaceOk, so the code alone does not tell a caller that a
    // window exists. The null view, the unchecked command, the message and the empty builder
    // record together show that the request ended before the builder was reached.
    EXPECT_EQ(Show(index, 73), kWorkspaceOk);
    EXPECT_EQ(View(index, 73), nullptr);
    EXPECT_FALSE(manager.GetWorkspace(index)->Menu.state(11028) & MenuModel::kChecked);
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"You are not using the KELV library, so KELV features cannot be shown!"});
    EXPECT_TRUE(builder.built.empty());

    // Here the builder is reached and says no. Its code must come back unchanged from the command,
    // and neither a view nor a check mark may be left behind.
    builder.refusal = kWorkspaceNoData;
    EXPECT_EQ(Show(index, 64), kWorkspaceNoData);
    EXPECT_EQ(View(index, 64), nullptr);
    EXPECT_FALSE(manager.GetWorkspace(index)->Menu.state(197) & MenuModel::kChecked);

    // Without a builder no window class can be made.
    manager.SetViewBuilder(nullptr);
    EXPECT_EQ(Show(index, 64), kWorkspaceBadCode);
}

TEST_F(ViewsTest, AViewOfAWorkspaceThatIsNotCurrentStaysHiddenUntilItIsActivated)
{
    const int a = Create(kSoundAnalysisWorkspace);
    const int b = Create(kSoundAnalysisWorkspace);
    Activate(a);
    ASSERT_EQ(Show(a, 0), kWorkspaceOk);
    // Kept to compare with workspace b later: the same kind alone in the same work area must get
    // the same rectangle once b is activated and tiled.
    const Rect placedA = Placed(a, 0);
    ASSERT_EQ(Show(b, 0), kWorkspaceOk);
    EXPECT_FALSE(Visible(b, 0));
    EXPECT_EQ(Placed(b, 0), (Rect{0, 0, 400, 400})); // not tiled
    EXPECT_TRUE(Visible(a, 0));

    ASSERT_EQ(Activate(b), kWorkspaceOk);
    EXPECT_EQ(manager.CurrentIndex, b);
    // Activation swaps three things together: the frame's menu, the visibility of the old and new
    // views, and the tiling of the new ones, which were left at their creation size until now.
    EXPECT_EQ(frame.Frame().menu(), &manager.GetWorkspace(b)->Menu);
    EXPECT_FALSE(Visible(a, 0));
    EXPECT_TRUE(Visible(b, 0));
    EXPECT_EQ(Placed(b, 0), placedA);

    // The window knows the workspace it was built for, which outlives the one current then.
    EXPECT_EQ(View(b, 0)->m_pWorkspace, manager.GetWorkspace(b));

    // Activating the current one again still puts its menu on the frame.
    frame.Frame().setMenu(frame.GetFrameMenu());
    ASSERT_EQ(Activate(b), kWorkspaceOk);
    EXPECT_EQ(frame.Frame().menu(), &manager.GetWorkspace(b)->Menu);
}

TEST_F(ViewsTest, ABatchOfViewsIsTiledWithoutShowingThenShownAtOnce)
{
    const int index = Create(kMorphWorkspace);
    Activate(index);
    // With kShowHide each view is built and tiled but its surface stays hidden, so the user would
    // not see the layout shift as every further view joins it.
    for (int kind : {0, 10, 20})
        ASSERT_EQ(Show(index, kind, kShowHide), kWorkspaceOk);
    for (int kind : {0, 10, 20})
        EXPECT_FALSE(Visible(index, kind)) << kind;
    const Rect area = WorkArea();
    // The share is cut to whole pixels, so a width of 640 gives 213. The last view is checked
    // against width - 1 instead, because it is stretched to the edge and takes up what the cutting
    // leaves over.
    const int third = static_cast<int>(1.0f / 3.0f * static_cast<float>(area.width()));
    EXPECT_EQ(Placed(index, 0), (Rect{0, 0, third, area.height() - 2}));
    EXPECT_EQ(Placed(index, 20).right, area.width() - 1);
    ASSERT_EQ(manager.ShowAllViews(kShowNormal), kWorkspaceOk);
    for (int kind : {0, 10, 20})
        EXPECT_TRUE(Visible(index, kind)) << kind;

    // The mel view keeps where it was made; a resize of the frame re-tiles the others.
    ASSERT_EQ(Show(index, 30), kWorkspaceOk);
    EXPECT_EQ(Placed(index, 30), (Rect{0, 0, 400, 400}));
    // The new size takes effect through the event loop, hence the pump before the checks.
    // WorkArea() is read again afterwards because the rectangle stored in area still describes the
    // old frame.
    frame.Frame().setGeometry(Rect{0, 0, 800, 500});
    h.pump();
    EXPECT_EQ(Placed(index, 20).right, WorkArea().width() - 1);
    EXPECT_EQ(Placed(index, 30), (Rect{0, 0, 400, 400}));

    // Layout 1 and back.
    manager.LayoutIndex = 1;
    // In layout 1 the three kinds of this grid row stack in one column instead of standing side by
    // side, so the first now ends at a third of the height: 160 for a height of 480.
    manager.TileViews(true);
    EXPECT_EQ(Placed(index, 0).left, 0);
    EXPECT_EQ(Placed(index, 0).bottom, static_cast<int>(1.0f / 3.0f * static_cast<float>(WorkArea().height())));
}

TEST_F(ViewsTest, TheActiveViewGetsTheActiveCaptionColour)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    Show(index, 0);
    Show(index, 1);
    // In this palette entry 14 is the caption fill of the active view and entry 12 that of the
    // others. Changing the active view must recolour both the view that loses the role and the one
    // that gains it.
    const platform::Colour* colours = manager.DrawingColors;
    signed char kind = 0;
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetActiveView, &kind, 0), kWorkspaceOk);
    EXPECT_EQ(manager.ActiveViewKind, 0);
    EXPECT_EQ(View(index, 0)->m_CaptionFillColour, colours[14]);
    kind = 1;
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetActiveView, &kind, 0), kWorkspaceOk);
    EXPECT_EQ(View(index, 0)->m_CaptionFillColour, colours[12]);
    EXPECT_EQ(View(index, 1)->m_CaptionFillColour, colours[14]);
    // A kind that is not open only becomes the active kind.
    kind = 5;
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetActiveView, &kind, 0), kWorkspaceOk);
    EXPECT_EQ(manager.ActiveViewKind, 5);
    EXPECT_EQ(View(index, 1)->m_CaptionFillColour, colours[12]);
    // Unlike kShowView, which rejects -1, this command accepts a negative kind and returns
    // kWorkspaceOk.
    kind = -7;
    EXPECT_EQ(manager.WorkspaceCommand(index, kSetActiveView, &kind, 0), kWorkspaceOk);
}

TEST_F(ViewsTest, BroadcastsReachEveryOpenViewOfTheCurrentWorkspace)
{
    const int index = Create(kSmsFileWorkspace);
    Activate(index);
    for (int kind : {0, 2, 5})
        Show(index, kind);
    // The regions last 0.5, 0.25 and 0.25, so region 1 runs from 0.5 to 0.75, the bounds expected
    // below. The views keep a plain pointer to this track, which the test owns.
    auto track = testsupport::MakeSmallTrack({0.5, 0.25, 0.25}, 0.05);
    for (int kind : {0, 2, 5}) {
        View(index, kind)->SetDataObject(track.get());
        // Handing over the data may already have drawn, so the record is emptied to leave only the
        // draws of the broadcast.
        View(index, kind)->draws.clear();
    }

    ASSERT_EQ(manager.SetCurrentRegionInAllViews(1), kWorkspaceOk);
    for (int kind : {0, 2, 5}) {
        CRecordingWnd& v = *View(index, kind);
        EXPECT_EQ(v.regions, std::vector<int>{1});
        EXPECT_EQ(v.m_CurrentRegion, 1);
        EXPECT_DOUBLE_EQ(v.m_CurrentRegionStart, 0.5);
        EXPECT_DOUBLE_EQ(v.m_CurrentRegionEnd, 0.75);
        EXPECT_EQ(v.draws, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}}));
        v.draws.clear();
    }
    // The track has three regions, so index 7 names none and each view falls back to -1, meaning
    // no current region, rather than keeping region 1.
    manager.SetCurrentRegionInAllViews(7);
    EXPECT_EQ(View(index, 2)->m_CurrentRegion, -1);

    // A full redraw draws every visible pane in draw mode 4 and leaves the draw mode as it was.
    View(index, 2)->SetDrawMode(1);
    View(index, 2)->m_Panes[1].Hidden = 1;
    for (int kind : {0, 2, 5})
        View(index, kind)->draws.clear();
    ASSERT_EQ(manager.RedrawAllViews(false), kWorkspaceOk);
    EXPECT_EQ(View(index, 2)->draws, (std::vector<std::pair<int, int>>{{0, 4}, {2, 4}}));
    EXPECT_EQ(View(index, 0)->draws, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}}));
    EXPECT_EQ(View(index, 2)->GetDrawMode(), 1);
    View(index, 2)->draws.clear();
    // With true the redraw keeps the view's own mode, so the draws carry 1 instead of 4. The
    // hidden pane 1 is skipped either way.
    ASSERT_EQ(manager.RedrawAllViews(true), kWorkspaceOk);
    EXPECT_EQ(View(index, 2)->draws, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}}));

    ASSERT_EQ(manager.SetViewsRegionsEnabled(false), kWorkspaceOk);
    for (int kind : {0, 2, 5})
        EXPECT_EQ(View(index, kind)->m_RegionsShown, 0);
    ASSERT_EQ(manager.SetViewsRegionsEnabled(true), kWorkspaceOk);
    EXPECT_EQ(View(index, 5)->m_RegionsShown, 1);

    EXPECT_EQ(manager.InvalidateView(2), kWorkspaceOk);
    // A kind out of range gives kWorkspaceNoCurrent here, not the kWorkspaceBadViewKind of the
    // show command, and GetView answers null for it.
    EXPECT_EQ(manager.InvalidateView(80), kWorkspaceNoCurrent);
    EXPECT_EQ(manager.GetView(80), nullptr);
    EXPECT_EQ(manager.GetView(2), View(index, 2));
    // The track is destroyed when this body ends, while the views live on until the fixture closes
    // them, so they must let go of the pointer first.
    for (int kind : {0, 2, 5})
        View(index, kind)->SetDataObject(nullptr);
}

TEST_F(ViewsTest, ARedrawOfAllViewsPutsTheTipBack)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    Show(index, 0);
    // The tip is placed in screen coordinates, so the point inside the work area is converted
    // first.
    const platform::Point at = frame.Frame().workArea().toScreen(platform::Point{30, 30});
    frame.ShowTip(at.x, at.y, 1, "t = 1.0");
    h.pump();
    ASSERT_TRUE(frame.IsTipShown());
    ASSERT_EQ(manager.RedrawAllViews(false), kWorkspaceOk);
    h.pump();
    EXPECT_TRUE(frame.IsTipShown());
    EXPECT_EQ(*frame.GetTipText(), "t = 1.0");
}

TEST_F(ViewsTest, ClosingAWorkspaceClosesItsViewsFirst)
{
    // The counter is static and shared by all recording windows of the process, so the checks
    // compare with its starting value instead of assuming zero.
    const int before = CRecordingWnd::alive;
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    for (int kind : {0, 1, 2, 20, 22, 43, 53, 60})
        Show(index, kind);
    EXPECT_EQ(CRecordingWnd::alive, before + 8);
    // The analysis views go; the others stay.
    ASSERT_EQ(manager.CloseAnalysisViews(index), 0);
    // Of the eight views seven are closed and only kind 2 is left. The next index has no
    // workspace, which gives 1 instead of 0.
    EXPECT_EQ(CRecordingWnd::alive, before + 1);
    EXPECT_NE(View(index, 2), nullptr);
    EXPECT_EQ(manager.CloseAnalysisViews(index + 1), 1);
    // A mouse filter on a view that closes is dropped with it.
    manager.MouseFilterOn = 1;
    // The filter holds a plain pointer to the view. Closing must switch the filter off, or later
    // mouse handling could follow a pointer to a destroyed window.
    manager.MouseFilterView = View(index, 2);
    ASSERT_EQ(manager.CloseWorkspace(index), kWorkspaceOk);
    EXPECT_EQ(CRecordingWnd::alive, before);
    EXPECT_EQ(manager.MouseFilterOn, 0);
}

// A window whose class leaves the stop of its player to the owner: the manager ends and joins
// the player, which reads the window class's members, before it destroys the window.
TEST_F(ViewsTest, ClosingAViewWhileItPlaysEndsItsPlayerFirst)
{
    // Replaces the fixture's builder for this test. The windows are CPlayingWnd, so View() with
    // its cast to CRecordingWnd must not be used here.
    struct PlayingBuilder : ViewBuilder {
        int BuildView(CWorkspaceManager&, int, int, std::unique_ptr<CChildWnd>* view) override
        {
            *view = std::make_unique<CPlayingWnd>(/*stopsItself=*/false);
            return 0;
        }
    } playingBuilder;
    manager.SetViewBuilder(&playingBuilder);
    const int index = Create(kSmsFileWorkspace);
    Activate(index);
    for (int kind : {2, 5})
        ASSERT_EQ(Show(index, kind), kWorkspaceOk);
    for (int kind : {2, 5}) {
        auto* view = static_cast<CPlayingWnd*>(manager.GetWorkspace(index)->GetView(kind));
        view->StartPlayer();
        // Waits up to 5000 ms until the player has made three steps. Without this the close could
        // come before the thread is really running, and the test would pass without exercising the
        // join.
        ASSERT_TRUE(platform::testing::waitUntil([&] { return view->m_Steps.load() >= 3; }, 5000));
    }
    ASSERT_EQ(Hide(index, 2), kWorkspaceOk);
    EXPECT_EQ(manager.GetWorkspace(index)->GetView(2), nullptr);
    // The workspace's close reaches the other one through the same path.
    ASSERT_EQ(manager.CloseWorkspace(index), kWorkspaceOk);
    h.pump();
}

TEST_F(ViewsTest, TheViewTrackOfAnOpenFftViewIsLoadedOnDemand)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("voice.sms");
    {
        CSmsFile writer;
        auto track = testsupport::MakeSmallTrack({0.05, 0.05}, 0.01, 2);
        ASSERT_EQ(writer.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    }
    const int index = Create(kSmsFileWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    std::string name = path;
    TrackReference reference = TrackReference::Of(0, 0);
    manager.WorkspaceCommand(index, kSetInputSmsName, name.data(), 0);
    manager.WorkspaceCommand(index, kSetInputTrack, &reference, 0);
    Activate(index);
    ASSERT_EQ(Show(index, 1), kWorkspaceOk);
    EXPECT_EQ(ws.SmsFile, nullptr); // nothing read yet
    CSmsTrack* track = nullptr;
    // Asking for the track of the open input FFT view is what loads the named file and resolves
    // the input reference, here track 0 of generic 0.
    ASSERT_EQ(manager.GetViewTrack(index, 1, &track), kWorkspaceOk);
    ASSERT_NE(ws.SmsFile, nullptr);
    EXPECT_EQ(track, ws.SmsFile->GetTrack(0, 0));
    EXPECT_EQ(track->GetRegionCount(), 2);

    // The output FFT: the track at the output reference, 6 when the file has none there; any
    // other kind leaves out alone.
    ASSERT_EQ(Show(index, 21), kWorkspaceOk);
    // The file holds a single saved track, so index 3 in generic 0 finds nothing. Pointing the
    // output at (0, 0) afterwards must give the very object the input view got, not a second load.
    TrackReference output = TrackReference::Of(0, 3);
    manager.WorkspaceCommand(index, kSetOutputTrack, &output, 0);
    EXPECT_EQ(manager.GetViewTrack(index, 21, &track), kWorkspaceNoData);
    output = TrackReference::Of(0, 0);
    manager.WorkspaceCommand(index, kSetOutputTrack, &output, 0);
    CSmsTrack* out = nullptr;
    ASSERT_EQ(manager.GetViewTrack(index, 21, &out), kWorkspaceOk);
    EXPECT_EQ(out, track);
    ASSERT_EQ(Show(index, 2), kWorkspaceOk);
    out = nullptr;
    EXPECT_EQ(manager.GetViewTrack(index, 2, &out), kWorkspaceOk);
    EXPECT_EQ(out, nullptr);

    // Without an SMS file object the output FFT leaves out alone.
    const int second = Create(kSoundAnalysisWorkspace);
    ASSERT_EQ(Show(second, 21), kWorkspaceOk);
    // Starts from a non-null pointer so that a call that cleared the result would be noticed. The
    // second workspace is never activated: an open but hidden view is enough for the query.
    CSmsTrack* untouched = track;
    EXPECT_EQ(manager.GetViewTrack(second, 21, &untouched), kWorkspaceOk);
    EXPECT_EQ(untouched, track);
}
