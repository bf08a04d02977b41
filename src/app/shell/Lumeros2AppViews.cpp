// The View menu's commands: each opens or closes view kinds of the current workspace through
// the workspace manager, as its row of the view-toggle table says.
#include "app/ViewKinds.h"
#include "app/shell/Lumeros2App.h"
#include "app/shell/ViewToggleTable.h"
#include "platform/MessageSink.h"

void CLumeros2App::RefreshViews()
{
    m_WorkspaceManager.RedrawAllViews(false);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

int CLumeros2App::SetViewShown(int kind, bool show, int display)
{
    ViewRequest request{static_cast<signed char>(kind), show ? 1 : 0};
    return m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kShowView, &request, display);
}

void CLumeros2App::OnViewToggle(int command)
{
    const ViewToggle* row = ViewToggleTable::Find(command);
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!row || !ws || !row->ActsIn(ws->WorkspaceType))
        return;
    const int index = m_WorkspaceManager.CurrentIndex;
    switch (row->How) {
    case ViewToggle::kToggle:
    case ViewToggle::kToggleRefresh:
    case ViewToggle::kMenuStateFlip: {
        bool open = false;
        if (row->How == ViewToggle::kMenuStateFlip) {
            open = (ws->Menu.state(command) & (platform::MenuModel::kChecked | platform::MenuModel::kGreyed)) == 0;
        } else {
            ViewQuery query{row->FirstKind, nullptr};
            open = m_WorkspaceManager.GetWorkspaceItem(index, kShowView, &query) != kWorkspaceOk;
        }
        const int result = SetViewShown(row->FirstKind, open, 1);
        if (open && result != kWorkspaceOk && result != kWorkspaceViewOpen) {
            // The view's data is missing (or no window of that kind can be made here).
            platform::messages().show("This view cannot be shown: the workspace has no data for it");
            return;
        }
        if (row->How != ViewToggle::kToggle && result == kWorkspaceOk)
            RefreshViews();
        return;
    }
    case ViewToggle::kGroupOpen:
    case ViewToggle::kGroupClose: {
        // A kind that cannot be built is passed over; a group that can show none of its kinds says so.
        const bool opening = row->How == ViewToggle::kGroupOpen;
        bool anyShown = false;
        for (int kind = row->FirstKind; kind <= row->LastKind; ++kind) {
            const int result = SetViewShown(kind, opening, 0);
            anyShown = anyShown || result == kWorkspaceOk || result == kWorkspaceViewOpen;
        }
        m_WorkspaceManager.ShowAllViews(kShowNormal);
        if (opening && !anyShown)
            platform::messages().show("These views cannot be shown: the workspace has no data for them");
        return;
    }
    case ViewToggle::kOpenRefresh:
        for (int kind = row->FirstKind; kind <= row->LastKind; ++kind)
            SetViewShown(kind, true, kind == row->LastKind ? 1 : 0);
        RefreshViews();
        return;
    case ViewToggle::kUncheckClose:
        for (int kind = row->FirstKind; kind <= row->LastKind; ++kind) {
            ws->Menu.check(ViewKindCommand(kind), false);
            m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
        }
        m_WorkspaceManager.ShowAllViews(kShowNormal);
        return;
    }
}
