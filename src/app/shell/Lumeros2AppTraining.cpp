// The singer-database training dialog (183) and the expression segmentation supervision dialog of the
// karaoke workspace's "Expression Train and Test..." (11002).
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "karaoke/windows/ExpressionSegmentationSupervisionDlg.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/windows/SingerDBTrainDlg.h"

void CLumeros2App::OnTrainSingerDatabase()
{
    CSingerDBTrainDlg dialog(nullptr);
    dialog.DoModal();
}

void CLumeros2App::OnExpressionTrainAndTest()
{
    const std::string chosen = platform::prompts().chooseFolder("Search segmentation folder");
    if (chosen.empty())
        return;
    platform::WaitCursor wait;
    // Without a folder the command stops after the message.
    const std::string folder = appfiles::ChosenFolderPath(chosen);
    if (folder.empty())
        return;
    CExpressionSegmentationSupervisionDlg dialog(folder, nullptr);
    dialog.DoModal();
}
