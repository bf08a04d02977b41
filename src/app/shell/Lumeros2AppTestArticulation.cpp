// Command 889, "&Test Articulation" of the articulation database's menu.
#include "app/Workspace.h"
#include "app/shell/Lumeros2App.h"
#include "singerdb/SingerDB.h"
#include "singerdb/windows/TestArticulationDlg.h"

void CLumeros2App::OnTestArticulation()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (ws && !ws->SingerDB)
        OnLoadSingerDatabase();
    // The dialog opens also when no database was chosen; it then renders nothing.
    CTestArticulationDlg dialog(nullptr);
    dialog.SetWorkspace(ws, &m_WorkspaceManager);
    dialog.runModal();
}
