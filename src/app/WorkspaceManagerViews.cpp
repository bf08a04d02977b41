// The manager's side of the plot windows: showing and closing view kinds, activating a
// workspace and a view, the links that carry cursors, ranges and values between the views of
// the current workspace, the broadcasts to all of them, and the tiling.
#include <algorithm>
#include <cmath>

#include "app/ViewKinds.h"
#include "app/WorkspaceManager.h"
#include "gui/ChildWnd.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"

namespace {

// Bit n stands for axis n: pane n / 2, x for even n and y for odd. A link mask of 9 (1 + 8)
// therefore selects pane 0 x and pane 1 y.
constexpr int kPaneAxisBits[] = {1, 2, 4, 8, 16, 32}; // pane 0 x, pane 0 y, pane 1 x, ...

// Every kind must pass this before it indexes Views or MinimizedViews here. Callers may hand in a
// signed char, hence the test for negative values.
bool IsViewKind(int kind)
{
    return kind >= 0 && kind < CWorkspace::kViewKinds;
}

// Kinds 73 .. 77 belong to a library this system does not have.
bool IsRefusedKind(int kind)
{
    return kind >= 73 && kind <= 77;
}

} // namespace

const platform::Font& CWorkspaceManager::GetFont(int index) const
{
    // An index out of range falls back to font 1, not font 0.
    return Fonts[index >= 0 && index < FontCount ? index : 1];
}

CChildWnd* CWorkspaceManager::GetView(signed char kind) const
{
    const CWorkspace* ws = GetCurrentWorkspace();
    return ws ? ws->GetView(kind) : nullptr;
}

int CWorkspaceManager::CreateViewWindow(CChildWnd* view, CWorkspace& workspace)
{
    // A workspace without a main frame gets its view windows created with a null parent.
    platform::Window* parent = workspace.MainFrame ? &workspace.MainFrame->Frame().workArea() : nullptr;
    view->Create(parent);
    // The bars are made afresh by the first real layout.
    if (view->m_HScrollBarShown)
        view->RemoveScrollBar(1);
    if (view->m_VScrollBarShown)
        view->RemoveScrollBar(2);
    return kWorkspaceOk;
}

// Closes one view of any workspace, current or not. A view that is not open counts as success. The
// tiling and showing at the end act on the current workspace, whatever index says.
int CWorkspaceManager::CloseView(int index, signed char kind, int reshow)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    if (!IsViewKind(kind))
        return kWorkspaceBadViewKind;
    CWorkspace& ws = *Workspaces[index];
    if (!ws.Views[kind])
        return kWorkspaceOk;
    // MouseFilterView is a plain pointer to the window destroyed below, so the filter is switched
    // off first; it would dangle otherwise.
    if (MouseFilterView == ws.Views[kind].get()) {
        MouseFilterOn = 0;
        MouseFilterView = nullptr;
    }
    // The player reads the window class's members: it ends before any of them goes.
    ws.Views[kind]->StopPlayback();
    ws.Views[kind].reset();
    // The minimised bit belongs to the slot, not the window. Left set, it would make the next view
    // of this kind open minimised.
    ws.MinimizedViews.reset(static_cast<std::size_t>(kind));
    // Command 0 means the kind has no menu item to untick.
    if (const int command = ViewKindCommand(kind))
        ws.Menu.check(command, false);
    TileViews(false);
    if (reshow)
        ShowAllViews(kShowNormal);
    return kWorkspaceOk;
}

// Returns 0 when all are closed, 1 at the first failure, leaving the rest open. Kinds that are not
// open do not stop it. Only the first close shows the remaining views again; the others just tile.
int CWorkspaceManager::CloseAnalysisViews(int index)
{
    if (CloseView(index, 43, 1) != kWorkspaceOk)
        return 1;
    for (int kind : {0, 1, 22, 26, 25, 23, 24, 27, 20, 23, 53, 54, 55, 56, 57, 58, 59, 60})
        if (CloseView(index, static_cast<signed char>(kind), 0) != kWorkspaceOk)
            return 1;
    return 0;
}

// Opens or closes one view, depending on request.Show. When closing, showCommand serves as
// CloseView's reshow flag, so any nonzero command shows the remaining views again. When opening,
// index must name an existing workspace.
int CWorkspaceManager::ShowView(int index, const ViewRequest& request, int showCommand)
{
    const int kind = request.Kind;
    if (!IsViewKind(kind))
        return kWorkspaceBadViewKind;
    if (!request.Show)
        return CloseView(index, request.Kind, showCommand);
    CWorkspace& ws = *Workspaces[index];
    if (ws.Views[kind])
        return kWorkspaceViewOpen;
    // A refused kind ends in a message and kWorkspaceOk, so the caller does not see it as an
    // error.
    if (IsRefusedKind(kind)) {
        platform::messages().show("You are not using the KELV library, so KELV features cannot be shown!");
        return kWorkspaceOk;
    }
    if (!m_ViewBuilder)
        return kWorkspaceBadCode;
    std::unique_ptr<CChildWnd> view;
    // A nonzero result goes to the caller unchanged; nothing has been stored in the workspace or
    // ticked in its menu yet.
    if (const int result = m_ViewBuilder->BuildView(*this, index, kind, &view))
        return result;
    // The builder may have loaded data or closed workspaces: look the slot up again.
    if (!view || !IsValidIndex(index) || Workspaces[index].get() != &ws)
        return kWorkspaceOk;
    // The builder may also have opened this same kind. Storing over it would destroy a window in
    // use, so the new one is dropped instead.
    if (ws.Views[kind])
        return kWorkspaceViewOpen;
    if (const int command = ViewKindCommand(kind))
        ws.Menu.check(command, true);
    // The move below empties the unique_ptr, so the window is reached through this plain pointer
    // from here on.
    CChildWnd* window = view.get();
    // The window belongs to the workspace whose slot holds it, current or not (a window that
    // kept another workspace would outlive it).
    window->m_pWorkspace = &ws;
    ws.Views[kind] = std::move(view);
    CreateViewWindow(window, ws);
    window->SetViewKind(kind);
    // A workspace in the background keeps its new window hidden. ActivateWorkspace tiles and shows
    // it later.
    if (index != CurrentIndex) {
        window->ShowWindow(false);
        return kWorkspaceOk;
    }
    TileViews(showCommand != 0);
    ShowAllViews(showCommand);
    return kWorkspaceOk;
}

// Switches the current workspace; index must be valid. ShowAllViews works on whatever CurrentIndex
// names, so it runs once before the change to hide the old views and once after it to show the new
// ones.
int CWorkspaceManager::ActivateWorkspace(int index, int showCommand)
{
    CWorkspace& ws = *Workspaces[index];
    if (ws.MainFrame)
        ws.MainFrame->HideTip();
    if (GetCurrentWorkspace())
        ShowAllViews(kShowHide);
    CurrentIndex = index;
    // Each workspace has its own menu with its own view ticks, so the frame must be given the new
    // one.
    if (ws.MainFrame)
        ws.MainFrame->Frame().setMenu(ws.Menu);
    TileViews(showCommand != 0);
    ShowAllViews(showCommand);
    return kWorkspaceOk;
}

// Moves the highlight and the focus to one view. The manager keeps a single active kind, not one
// per workspace, so the previous view is the one of that kind in the workspace named by index.
int CWorkspaceManager::SetActiveView(int index, signed char kind)
{
    CWorkspace& ws = *Workspaces[index];
    // Must run before ActiveViewKind is overwritten. If the same kind is activated again, its
    // caption is drawn in colour 12 here and in colour 14 below.
    if (CChildWnd* previous = ws.GetView(ActiveViewKind)) {
        previous->m_CaptionFillColour = DrawingColors[12];
        previous->DrawCaption(nullptr, false, false);
        if (ws.MainFrame)
            ws.MainFrame->HideTip();
    }
    ActiveViewKind = kind;
    // A kind that is not open still becomes the active kind; there is just no caption to colour.
    if (CChildWnd* active = ws.GetView(kind)) {
        active->m_CaptionFillColour = DrawingColors[14];
        active->DrawCaption(nullptr, false, false);
        if (platform::PlotSurface* surface = active->Surface())
            surface->setFocus();
    }
    return kWorkspaceOk;
}

// Moves the cursors of all views linked in the group. With a mask of 6 (2 + 4), a view gets its
// value cursor set in pane 0 (axis 1) and its time cursor in pane 1 (axis 2).
int CWorkspaceManager::SetLinkedCursor(int group, double value)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    if (group < 0 || group >= CWorkspace::kLinkGroups)
        return kWorkspaceBadArgument;
    // Kept even if no view is linked. The stored copy is a float, while the views receive the full
    // double.
    ws->LinkedCursorValue[group] = static_cast<float>(value);
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws->Views[kind].get();
        const int bits = ws->CursorLinks[group][kind];
        if (!view || !bits)
            continue;
        for (int axis = 0; axis < 6; ++axis) {
            if (!(bits & kPaneAxisBits[axis]))
                continue;
            // Even bits move the time cursor of pane axis / 2, odd ones its value cursor.
            if (axis % 2 == 0)
                view->SetTimeCursor(value, true, axis / 2);
            else
                view->SetValueCursor(value, true, axis / 2);
        }
    }
    return kWorkspaceOk;
}

// Passes a range on to the views linked in the group. A source view that has no link in the group
// changes nothing anywhere; a null source reaches every linked view.
int CWorkspaceManager::SetLinkedRange(int group, CChildWnd* source, double from, double to, int sourceBits, bool redraw)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    if (group < 0 || group >= CWorkspace::kLinkGroups)
        return kWorkspaceBadArgument;
    if (source) {
        for (int kind = 0; kind < kViewKinds; ++kind)
            if (ws->Views[kind].get() == source && ws->ZoomLinks[group][kind] == 0)
                return kWorkspaceOk;
    }
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws->Views[kind].get();
        const int bits = ws->ZoomLinks[group][kind];
        if (!view || !bits)
            continue;
        // The source is left out only when its links are exactly the axes in sourceBits. With
        // links 5 (pane 0 x and pane 1 x) and sourceBits 1 it is not skipped, and both panes get
        // the range.
        if (view == source && bits == sourceBits)
            continue;
        for (int axis = 0; axis < 6; ++axis) {
            if (!(bits & kPaneAxisBits[axis]))
                continue;
            if (axis % 2 == 0)
                view->SetXRange(from, to, redraw, axis / 2);
            else
                view->SetYRange(from, to, redraw, axis / 2);
        }
    }
    return kWorkspaceOk;
}

// Here a link is simply on or off, with no axis bits, and the source is never called back. A null
// source skips nobody.
int CWorkspaceManager::SetLinkedValue(int group, CChildWnd* source, double value)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    if (group < 0 || group >= CWorkspace::kValueGroups)
        return kWorkspaceBadArgument;
    ws->LinkedValue[group] = static_cast<float>(value);
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws->Views[kind].get();
        if (view && view != source && ws->ValueLinks[group][kind])
            view->OnLinkedValueChanged(value, group);
    }
    return kWorkspaceOk;
}

int CWorkspaceManager::RedrawAllViews(bool keepDrawMode)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    // The tip bubble goes while the panes are drawn and comes back over them.
    CMainFrame* frame = ws->MainFrame;
    // Text, state and anchor are read before the tip is hidden, because the hiding call passes an
    // empty text.
    std::unique_ptr<std::string> tipText;
    bool tipShown = false;
    platform::Point tipAnchor;
    if (frame) {
        tipText = frame->GetTipText();
        tipShown = frame->IsTipShown();
        tipAnchor = frame->GetTipAnchor();
        frame->ShowTip(tipAnchor.x, tipAnchor.y, 0, "");
    }
    for (auto& slot : ws->Views) {
        if (CChildWnd* view = slot.get())
            view->RedrawPanes(keepDrawMode ? view->GetDrawMode() : CChildWnd::kDrawRegions);
    }
    // A tip that was hidden before the redraw stays hidden.
    if (frame && tipShown && tipText)
        frame->ShowTip(tipAnchor.x, tipAnchor.y, 1, *tipText);
    return kWorkspaceOk;
}

// Only kShowHide hides; any other command shows the views and invalidates their surfaces.
int CWorkspaceManager::ShowAllViews(int showCommand)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    for (auto& view : ws->Views)
        if (view) {
            view->ShowWindow(showCommand != kShowHide);
            if (showCommand != kShowHide && view->Surface())
                view->Surface()->invalidateAll();
        }
    return kWorkspaceOk;
}

int CWorkspaceManager::SetViewsRegionsEnabled(bool enabled)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    for (auto& view : ws->Views)
        if (view) {
            view->m_RegionsShown = enabled ? 1 : 0;
            view->RedrawAll();
        }
    return kWorkspaceOk;
}

int CWorkspaceManager::SetCurrentRegionInAllViews(int region)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    for (auto& view : ws->Views)
        if (view)
            view->SetCurrentRegion(region);
    return kWorkspaceOk;
}

// A kind out of range is reported as kWorkspaceNoCurrent too, while a view that is not open counts
// as success.
int CWorkspaceManager::InvalidateView(signed char kind)
{
    CChildWnd* view = GetView(kind);
    if (!GetCurrentWorkspace() || !IsViewKind(kind))
        return kWorkspaceNoCurrent;
    if (view && view->Surface())
        view->Surface()->invalidateAll();
    return kWorkspaceOk;
}

// Lays out the current workspace only. Without a main frame there is no area to divide, which
// counts as success.
int CWorkspaceManager::TileViews(bool repaint)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return kWorkspaceNoCurrent;
    if (!ws->MainFrame)
        return kWorkspaceOk;
    const platform::Rect area = ws->MainFrame->Frame().workArea().clientRect();
    std::bitset<kViewKinds> open;
    int minimized = 0;
    for (int kind = 0; kind < kViewKinds; ++kind) {
        // A minimised bit counts only while the slot holds a view. Each open view is thus either
        // tiled or in the band, never both.
        const bool shrunk = ws->Views[kind] && ws->MinimizedViews[kind];
        open[kind] = ws->Views[kind] != nullptr && !shrunk;
        minimized += shrunk ? 1 : 0;
    }
    // Minimised views lie side by side in a band of caption height along the bottom; the others share
    // the rest.
    const int band = minimized > 0 ? kMinimizedViewHeight : 0;
    // ComputeTiles returns only kinds set in open, so each slot used here holds a view. The height
    // stays at least 1 even when the band is taller than the work area.
    for (const TilePlacement& tile : ComputeTiles(area.width(), std::max(1, area.height() - band), open))
        ws->Views[tile.Kind]->MoveWindow(tile.Rect, repaint);
    int x = 0;
    // The band fills from the left in order of kind, not in the order of minimising.
    for (int kind = 0; kind < kViewKinds; ++kind)
        if (ws->Views[kind] && ws->MinimizedViews[kind]) {
            ws->Views[kind]->MoveWindow(platform::Rect{x, area.height() - band, x + kMinimizedViewWidth, area.height()},
                                        repaint);
            x += kMinimizedViewWidth;
        }
    return kWorkspaceOk;
}

// Only the bit changes here; TileViews does the moving. In a background workspace the bit waits
// until ActivateWorkspace tiles it.
int CWorkspaceManager::MinimizeView(int index, signed char kind, bool minimized)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    if (!IsViewKind(kind))
        return kWorkspaceBadViewKind;
    CWorkspace& ws = *Workspaces[index];
    const auto k = static_cast<std::size_t>(kind);
    if (!ws.Views[k] || ws.MinimizedViews[k] == minimized)
        return kWorkspaceOk;
    ws.MinimizedViews[k] = minimized;
    if (index == CurrentIndex)
        TileViews(true);
    return kWorkspaceOk;
}

bool CWorkspaceManager::IsViewMinimized(int index, signed char kind) const
{
    if (!IsValidIndex(index) || !IsViewKind(kind))
        return false;
    const CWorkspace& ws = *Workspaces[index];
    return ws.Views[static_cast<std::size_t>(kind)] && ws.MinimizedViews[static_cast<std::size_t>(kind)];
}

// The result of TileViews is dropped, so a resize with no current workspace still reports success.
int CWorkspaceManager::TileViewsOnResize()
{
    TileViews(true);
    return kWorkspaceOk;
}

int CWorkspaceManager::ResetViewSizes(bool repaint)
{
    // Only the layout in use is reset; the other keeps its sizes. Equal weights of 1 give equal
    // shares up to rounding, gaps and edges.
    for (auto& row : SizeWeights[LayoutIndex & 1])
        for (gui::SizeWeight& w : row)
            w = gui::SizeWeight{1.0f, 1.0f};
    TileViews(repaint);
    return kWorkspaceOk;
}

// Splits the area in two steps: groups share one direction, then the members of each group share
// the other. In layout 0 with 400 x 300 and all weights 1, two rows of two views give bands 0 to
// 150 and 151 to 298, with each row cut at 200 and ending at 399.
std::vector<TilePlacement> CWorkspaceManager::ComputeTiles(int width, int height,
                                                           const std::bitset<kViewKinds>& open) const
{
    struct Member {
        int kind;
        float weight;
    };
    struct Group {
        float weight;
        std::vector<Member> members;
    };
    const int layout = LayoutIndex & 1;
    const auto& weights = SizeWeights[layout];
    // Layout 0: rows are bands (height from the row's first cell, widths from each cell);
    // layout 1: rows are columns (width from the first cell, heights from each cell).
    auto groupWeight = [&](int row) {
        return layout == 0 ? weights[row][0].HeightWeight : weights[row][0].WidthWeight;
    };
    auto memberWeight = [&](int row, int column) {
        return layout == 0 ? weights[row][column].WidthWeight : weights[row][column].HeightWeight;
    };

    std::vector<Group> groups;
    for (int row = 0; row < kViewKinds; ++row) {
        // The group's weight comes from its first cell even when the view in that cell is closed.
        Group group{groupWeight(row), {}};
        for (int column = 0; column < kViewKinds && TileGrid[row][column] != kRowEnd; ++column) {
            const int kind = TileGrid[row][column];
            // Closed kinds are skipped, but the column still counts, so each remaining view keeps
            // the weight of its own cell.
            if (kind < kViewKinds && open[kind])
                group.members.push_back({kind, memberWeight(row, column)});
        }
        // A row with no open view is dropped and takes neither space nor a gap.
        if (!group.members.empty())
            groups.push_back(std::move(group));
    }

    // Positive weights are proportions, the others fixed sizes of minus the weight in pixels.
    float proportional = 0.0f, fixed = 0.0f;
    for (const Group& g : groups)
        (g.weight > 0 ? proportional : fixed) += g.weight > 0 ? g.weight : -g.weight;
    // Across is the direction in which groups follow each other, along the one in which members
    // do.
    const float across = static_cast<float>(layout == 1 ? width : height);
    const float along = static_cast<float>(layout == 1 ? height : width);
    const int groupSpace = static_cast<int>(across - fixed);
    const int lastGroupEnd = (layout == 1 ? width : height) - 2;
    const int lastMemberEnd = (layout == 1 ? height : width) - 1;

    std::vector<TilePlacement> tiles;
    int s = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        if (g > 0)
            s += 1; // a one-pixel gap between groups
        int e;
        // The last proportional group ends at a set edge and so absorbs the truncation and the
        // gaps. The division cannot meet a zero sum, since this group's own positive weight is in
        // it.
        if (group.weight > 0)
            e = g + 1 == groups.size() ? lastGroupEnd
                                       : static_cast<int>(group.weight / proportional * static_cast<float>(groupSpace) +
                                                          static_cast<float>(s));
        else
            e = static_cast<int>(static_cast<float>(s) - group.weight);

        float p = 0.0f, f = 0.0f;
        for (const Member& m : group.members)
            (m.weight > 0 ? p : f) += m.weight > 0 ? m.weight : -m.weight;
        // Fixed members take their pixels first. With 400 along and weights -120, 1, 1, the space
        // left is 280 and the members end at 120, 260 and 399.
        const int memberSpace = static_cast<int>(along - f);
        int t = 0;
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const Member& m = group.members[i];
            int u;
            if (m.weight > 0)
                u = i + 1 == group.members.size()
                        ? lastMemberEnd
                        : static_cast<int>(m.weight / p * static_cast<float>(memberSpace) + static_cast<float>(t));
            else
                u = static_cast<int>(static_cast<float>(t) - m.weight);
            // The rectangle takes left, top, right, bottom, so the two directions trade places in
            // layout 1.
            const platform::Rect r = layout == 0 ? platform::Rect{t, s, u, e} : platform::Rect{s, t, e, u};
            tiles.push_back({m.kind, r});
            // Members share their edge without a gap, unlike groups.
            t = u;
        }
        s = e;
    }
    return tiles;
}
