/*
 * Holds what dialogs with worker threads share: closing, the dispatch of three training commands,
 * and the making of file lists and check boxes. Derived classes supply the actions as virtual
 * methods and can pass on to OnTrainCommand what their own switch does not handle.
 */
#include "recognition/windows/TrainingWorkerDlg.h"

#include "resources/RecognitionTrainingDialogs.h"
#include "resources/Resources.h"

CTrainingWorkerDlg::CTrainingWorkerDlg(int dialogId, platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(dialogId), parent)
{
}

void CTrainingWorkerDlg::onOK()
{
    // When the workers are not done yet the dialog stays open, and closing has to be asked for
    // again.
    if (FinishWorkers())
        endDialog(platform::kIdOk);
}

bool CTrainingWorkerDlg::OnTrainCommand(int id)
{
    switch (id) {
    case resources::kTrainStart:
        OnStart();
        return true;
    case resources::kTrainStop:
        OnStop();
        return true;
    case resources::kTrainReset:
        OnReset();
        return true;
    default:
        return false;
    }
}

std::unique_ptr<platform::ReportList> CTrainingWorkerDlg::MakeFileList(int id, int nameWidth)
{
    static const char* const kHeaders[] = {"File name", "File size ", "Duration", "nGenerics", "nFrames", "InMemory"};
    const int widths[] = {nameWidth, 100, 100, 70, 70, 70};
    auto list = std::make_unique<platform::ReportList>(this, id);
    list->setGeometry(controlRect(id));
    // The name column is left-aligned, the five after it right-aligned.
    for (int c = 0; c < 6; ++c)
        list->addColumn(kHeaders[c], c > 0, widths[c]);
    list->show();
    return list;
}

std::unique_ptr<platform::Button> CTrainingWorkerDlg::MakeCheckBox(int id, const char* text, bool checked)
{
    auto box = std::make_unique<platform::Button>(this, id, text);
    box->setGeometry(controlRect(id));
    box->setChecked(checked);
    // Installed after the initial state is set, so setting that state cannot reach onCommand.
    box->onClick = [this](int clicked) { onCommand(clicked); };
    box->show();
    return box;
}
