// The base of the dialogs that train in workers (codebook generation, voice-recognition training): the
// modal run, EXIT and the close box as OK, Start, Stop and Reset sent to the dialog, the file lists of
// its collections with their "Load in memory" check boxes, and the guard through which the workers'
// posts reach the GUI thread. The dialog stops its workers before it goes.
#pragma once

#include <memory>

#include "platform/qt/Application.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"

class CTrainingWorkerDlg : public platform::Dialog {
public:
    int DoModal() { return runModal(); }

    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void OnReset() {}

protected:
    CTrainingWorkerDlg(int dialogId, platform::Window* parent);

    // EXIT and the close box: the dialog ends when its workers let it.
    void onOK() final;
    void onCancel() final { onOK(); }
    void onDestroy() final { StopWorkers(); }
    // Asked by EXIT: stops what runs; true when the dialog may close now.
    virtual bool FinishWorkers() = 0;
    // The dialog goes: every worker stops and is joined.
    virtual void StopWorkers() = 0;
    // Start, Stop and Reset; false for another command.
    bool OnTrainCommand(int id);
    // The file list at its control: name (`nameWidth` wide), size, duration, generics, frames, in memory.
    std::unique_ptr<platform::ReportList> MakeFileList(int id, int nameWidth);
    // A check box at its control whose clicks come to onCommand.
    std::unique_ptr<platform::Button> MakeCheckBox(int id, const char* text, bool checked);

    platform::GuiCallGuard guard_;
};
