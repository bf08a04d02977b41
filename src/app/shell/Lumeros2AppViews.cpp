// The View menu commands that open and close one view kind of the current workspace.
#include <initializer_list>

#include "app/shell/Lumeros2App.h"

namespace {

// A toggle command: the view kind and the workspace types (bit per type) in which it acts.
struct ViewToggle {
    int command;
    signed char kind;
    unsigned types;
};

constexpr unsigned Types(std::initializer_list<int> types)
{
    unsigned bits = 0;
    for (int t : types)
        bits |= 1u << t;
    return bits;
}

// The rows of the kinds whose windows are built.
constexpr ViewToggle kToggles[] = {
    {211, 1, Types({0, 1, 2, 3, 7})},   // "InputFFT"
    {6049, 78, Types({0, 1, 2, 3, 7})}, // "InputFFT Right Channel"
    {221, 11, Types({2, 3})},           // "InputHybFFT"
    {231, 21, Types({0, 1, 2, 3, 7})},  // "OutputFFT"
    {6050, 79, Types({0, 1, 2, 3, 7})}, // "OutputFFT Right Channel"
};

const ViewToggle* FindToggle(int id)
{
    for (const ViewToggle& t : kToggles)
        if (t.command == id)
            return &t;
    return nullptr;
}

} // namespace

bool CLumeros2App::IsViewToggle(int id)
{
    return FindToggle(id) != nullptr;
}

void CLumeros2App::OnViewToggle(int id)
{
    const ViewToggle* toggle = FindToggle(id);
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!toggle || !ws || ws->WorkspaceType < 0 || !(toggle->types & (1u << ws->WorkspaceType)))
        return;
    ViewRequest request{toggle->kind, ws->GetView(toggle->kind) ? 0 : 1};
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kShowView, &request, kShowNormal);
// The View menu's commands: each opens or closes view kinds of the current workspace through
// the workspace manager, as its row of the view-toggle table says.
#include "app/ViewKinds.h"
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
    case ViewToggle::kGroupClose:
        // A kind that cannot be built is passed over.
        for (int kind = row->FirstKind; kind <= row->LastKind; ++kind)
            SetViewShown(kind, row->How == ViewToggle::kGroupOpen, 0);
        m_WorkspaceManager.ShowAllViews(kShowNormal);
        return;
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
