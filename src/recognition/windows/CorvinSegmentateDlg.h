// "Revise automatic segmentation" (1126): the list of the transcribed recordings of a folder tree
// with the segmentation, add and remove workers of CSegmentationRevision, the preview of selected
// recordings in waveform windows of a stacked frame (closing it saves the revised ".seg" files) and
// the transcription editor. Cells that workers change are posted to the GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Application.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"
#include "recognition/segmentation/SegmentationRevision.h"

class CStackedPlotFrame;
class CWorkspace;
class CWorkspaceManager;

class CCorvinSegmentateDlg : public platform::Dialog {
public:
    // type: 0 Japanese (Julius), 1 English (Sphinx2), 2 Julius; any other: no back-end.
    CCorvinSegmentateDlg(const std::string& recordingsFolder, const std::string& segmenterFolder,
                         CWorkspaceManager* manager, CWorkspace* workspace, int type, platform::Window* parent);
    ~CCorvinSegmentateDlg() override;
    int DoModal() { return runModal(); }

    CSegmentationRevision& Model() { return *model_; }
    platform::ReportList* List() { return list_.get(); }
    CStackedPlotFrame* PreviewFrame() { return preview_.get(); }

    void OnViewSelectedFiles();
    void OnSegmentateFiles();
    void OnAddToDatabase();
    void OnRemoveFromDatabase();
    void OnEditTranscription();
    void OnStopSegmentation();
    void OnStopAdding();
    void OnStopRemoving();
    // 0x500 from the closed preview frame.
    void OnSaveRevised();

protected:
    void onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void onDestroy() override;
    void onCommand(int id) override;

private:
    void StartWorker(CSegmentationRevision::Worker worker);
    void RefreshCell(int row, int column);
    void CloseDialogObjects();

    std::unique_ptr<CSegmentationRevision> model_;
    CWorkspaceManager* manager_;
    CWorkspace* workspace_;
    std::unique_ptr<platform::ReportList> list_;
    std::unique_ptr<CStackedPlotFrame> preview_;
    int previewWorkspace_ = -1;
    platform::GuiCallGuard guard_;
    std::shared_ptr<CCorvinSegmentateDlg*> self_ = std::make_shared<CCorvinSegmentateDlg*>(this);
};
