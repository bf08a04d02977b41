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
}
