// "Timbre DB" (4000): the timbre-database strip and the timbre-model view of the voice-synthesis
// workspace's singer database, opened with the first model shown or closed when they are open.
#include "app/Workspace.h"
#include "gui/MainFrame.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "platform/MenuModel.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "resources/ResourceIds.h"
#include "resources/WorkspaceMenus.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"

void CLumeros2App::OnViewTimbreDB()
{
    CWorkspaceManager& manager = m_WorkspaceManager;
    CWorkspace* ws = manager.GetCurrentWorkspace();
    if (!ws || !ws->SingerDB) {
        platform::messages().show("You have not loaded a singer database yet!");
        return;
    }
    const int index = manager.CurrentIndex;
    const int id = resources::command::kViewTimbreDB;
    const std::uint32_t state = ws->Menu.state(id);
    const bool wasOn = (state != platform::MenuModel::kAbsent && (state & platform::MenuModel::kChecked)) ||
                       ws->GetView(CTimbreDBWnd::kKind) != nullptr;
    // The timbre views go first, the Timbre Frame window with them.
    ws->Menu.check(id, false);
    for (signed char kind : {43, 42, 41})
        manager.CloseView(index, kind, 0);
    ws->CurrentTimbreModel = nullptr;
    // Another category's views and popup go too; the popup "Timbre DB" stands at position 2 while the
    // timbre views are open.
    ResetDatabaseViews();
    if (wasOn)
        return;
    ws->Menu.check(id, true);
    ws->Menu.insertPopup(/*position=*/2, resources::LoadDatabasePopup(resources::kTimbreDBPopup));
    if (ws->MainFrame)
        ws->MainFrame->Frame().setMenu(ws->Menu);
    for (signed char kind : {41, 42}) {
        ViewRequest request;
        request.Kind = kind;
        request.Show = 1;
        manager.WorkspaceCommand(index, kShowView, &request, 0);
    }
    auto* rows = dynamic_cast<CTimbreModelWnd*>(ws->GetView(CTimbreModelWnd::kKind));
    CTimbreDB* timbre = ws->SingerDB->GetTimbreDB();
    if (rows && !rows->model && timbre && timbre->GetChildCount() > 0)
        rows->SetTimbreModel(dynamic_cast<CTimbreModel*>(timbre->GetChildAt(0)));
    manager.CloseAnalysisViews(index);
    manager.ShowAllViews(kShowNormal);
}
