// The singer database in a voice-synthesis workspace: opening the workspace (475), loading a database
// from its info file (471), and "Timbre DB" (4000), the timbre-database strip and the timbre-model view
// of the loaded database, opened with the first model shown or closed when they are open.
#include "app/Workspace.h"
#include "app/WorkspaceObjects.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "platform/MenuModel.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "resources/ResourceIds.h"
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
    if (wasOn)
        return;
    ws->Menu.check(id, true);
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

void CLumeros2App::OnOpenVoiceSynthesisWorkspace()
{
    if (!CloseCurrentWorkspace())
        return;
    const int index = CreateWorkspaceOrSay(kVoiceSynthesisWorkspace);
    if (index < 0)
        return;
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
}

void CLumeros2App::OnLoadSingerDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open singer database", "Singer info file (*.inf)|*.inf||");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    if (!appfiles::HasExtension(path, ".inf")) {
        platform::messages().show("This is not a valid timber database file");
        return;
    }
    // A database that cannot be read is reported by the reader and leaves the workspace as it was.
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(path);
    if (!db)
        return;
    // The timbre views point into the previous database: they close before it goes.
    const int index = m_WorkspaceManager.CurrentIndex;
    for (signed char kind : {43, 42, 41})
        m_WorkspaceManager.CloseView(index, kind, 0);
    ws->Menu.check(resources::command::kViewTimbreDB, false);
    ws->CurrentTimbreModel = nullptr;
    if (ws->SingerDB)
        (void)ws->Dictionary.release();
    ws->Dictionary.reset();
    ws->SingerDB = std::move(db);
    ws->Dictionary = BorrowLayerObject(ws->SingerDB->GetDictionary());
}
