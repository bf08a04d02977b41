/*
 * Ties the recordings list, the worker buttons and the preview frame to the CSegmentationRevision
 * model, which holds the cells, the workers and the viewed rows. A button starts a worker on the
 * selected rows; its changes come back as posted calls to RefreshCell, which copies the cell from
 * the model into the list. Closing the preview frame leads to OnSaveRevised, so code that merely
 * discards a preview has to silence that notice first. CloseDialogObjects does the teardown for
 * OK, window destruction and the destructor.
 */
#include "recognition/windows/CorvinSegmentateDlg.h"

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/GetStringDlg.h"
#include "gui/StackedPlotFrame.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "recognition/segmentation/CorvinSegmentateRemoveThread.h"
#include "recognition/windows/WavePreview.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"
#include "singerdb/SingerDB.h"
#include "smsmodel/Sound.h"

namespace {

constexpr int kWorkerCursor = 442;

// Without a workspace the target keeps its default values. The database pointer is borrowed, so
// the workspace has to keep the database alive while the model uses it.
SegmentationDatabase TargetOf(CWorkspace* workspace)
{
    SegmentationDatabase target;
    if (workspace) {
        target.db = workspace->SingerDB.get();
        target.params = workspace->GetAnalysisParams(true);
    }
    return target;
}

const CPhoneticDictionary* DictionaryOf(CWorkspace* workspace)
{
    return workspace ? workspace->Dictionary : nullptr;
}

} // namespace

CCorvinSegmentateDlg::CCorvinSegmentateDlg(const std::string& recordingsFolder, const std::string& segmenterFolder,
                                           CWorkspaceManager* manager, CWorkspace* workspace, int type,
                                           platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kCorvinSegmentateDialog), parent),
      model_(std::make_unique<CSegmentationRevision>(recordingsFolder, segmenterFolder, TargetOf(workspace), type)),
      manager_(manager), workspace_(workspace)
{
}

CCorvinSegmentateDlg::~CCorvinSegmentateDlg()
{
    // Workers end (asked to stop) before the list and the guard go.
    self_.reset();
    model_.reset();
    // Comes after the model is gone, because a running worker could still post cells until then.
    guard_.dropQueued();
    CloseDialogObjects();
}

void CCorvinSegmentateDlg::onInitDialog()
{
    list_ = std::make_unique<platform::ReportList>(this, resources::kSegmentationList);
    list_->setGeometry(controlRect(resources::kSegmentationList));
    for (int c = 0; c < CSegmentationRevision::kColumns; ++c)
        list_->addColumn(CSegmentationRevision::Header(c), CSegmentationRevision::RightAligned(c),
                         CSegmentationRevision::ColumnWidth(c));
    list_->show();

    preview_ = std::make_unique<CStackedPlotFrame>(this);
    preview_->Frame().setTitle("check segmentation of selected files");
    preview_->Frame().setGeometry(platform::Rect{0, 0, 550, 300});
    preview_->Frame().hide();
    // The frame's notice is queued: it reaches the dialog only while the dialog lives.
    std::weak_ptr<CCorvinSegmentateDlg*> self = self_;
    preview_->m_NotifyWindow = [self](unsigned message, int, int) {
        if (auto dialog = self.lock(); dialog && message == CStackedPlotFrame::kClosedMessage)
            (*dialog)->OnSaveRevised();
    };
    // The preview gets a workspace of its own, which becomes the current one and borrows the
    // dictionary of the dialog's workspace. An index of -1 tells CloseDialogObjects that there is
    // none to close.
    if (manager_ && manager_->CreateWorkspace(kSingerDatabaseWorkspace, &previewWorkspace_, nullptr) == kWorkspaceOk) {
        manager_->CurrentIndex = previewWorkspace_;
        if (CWorkspace* ws = manager_->GetWorkspace(previewWorkspace_))
            ws->BorrowDictionary(workspace_ ? workspace_->Dictionary : nullptr);
    } else {
        previewWorkspace_ = -1;
    }

    // May be called on a worker thread, so it only posts the row and column. RefreshCell reads the
    // text when the post runs and so shows the value the cell has by then.
    model_->onCellChanged = [this](int row, int column) {
        guard_.post([this, row, column] { RefreshCell(row, column); });
    };
    model_->FillList(model_->GetRecordingsFolder());
    // List row r is model row r. The selected list rows go to the model unconverted, so sorting or
    // filtering the list alone would make the workers act on the wrong recordings.
    for (int r = 0; r < model_->GetRowCount(); ++r) {
        list_->insertRow(-1, model_->GetCell(r, 0), r);
        for (int c = 1; c < CSegmentationRevision::kColumns; ++c)
            list_->setCell(r, c, model_->GetCell(r, c));
    }
}

void CCorvinSegmentateDlg::RefreshCell(int row, int column)
{
    if (!list_ || !model_)
        return;
    // A negative row carries no cell; it is the model's notice about a worker.
    if (row < 0) {
        // A worker ended.
        bool any = false;
        for (int w = 0; w < 3; ++w)
            any = any || model_->IsRunning(static_cast<CSegmentationRevision::Worker>(w));
        // The arrow returns only when none of the three workers runs: if adding ends while
        // segmenting goes on, the worker cursor stays.
        if (!any)
            setCursorShape(platform::kCursorArrow);
        return;
    }
    list_->setCell(row, column, model_->GetCell(row, column));
}

void CCorvinSegmentateDlg::onCommand(int id)
{
    switch (id) {
    case resources::kViewSelectedFiles:
        OnViewSelectedFiles();
        break;
    case resources::kSegmentateFiles:
        OnSegmentateFiles();
        break;
    case resources::kAddToDatabase:
        OnAddToDatabase();
        break;
    case resources::kRemoveFromDatabase:
        OnRemoveFromDatabase();
        break;
    case resources::kEditTranscription:
        OnEditTranscription();
        break;
    case resources::kStopSegmentation:
        OnStopSegmentation();
        break;
    case resources::kStopAdding:
        OnStopAdding();
        break;
    case resources::kStopRemoving:
        OnStopRemoving();
        break;
    default:
        break;
    }
}

// The cursor changes only if the model accepts the start; on any other result just the focus
// returns to the list.
void CCorvinSegmentateDlg::StartWorker(CSegmentationRevision::Worker worker)
{
    if (model_->StartWorker(worker, list_->selectedRows()) == CSegmentationRevision::kStarted)
        setCursorShape(kWorkerCursor);
    list_->setFocus();
}

void CCorvinSegmentateDlg::OnSegmentateFiles()
{
    StartWorker(CSegmentationRevision::kSegmenting);
}

void CCorvinSegmentateDlg::OnAddToDatabase()
{
    StartWorker(CSegmentationRevision::kAdding);
}

void CCorvinSegmentateDlg::OnRemoveFromDatabase()
{
    StartWorker(CSegmentationRevision::kRemoving);
}

// Leaves the cursor alone, as do the other two stop methods: RefreshCell restores it once the
// model reports the end of the worker.
void CCorvinSegmentateDlg::OnStopSegmentation()
{
    model_->StopWorker(CSegmentationRevision::kSegmenting);
    list_->setFocus();
}

void CCorvinSegmentateDlg::OnStopAdding()
{
    model_->StopWorker(CSegmentationRevision::kAdding);
    list_->setFocus();
}

void CCorvinSegmentateDlg::OnStopRemoving()
{
    model_->StopWorker(CSegmentationRevision::kRemoving);
    list_->setFocus();
}

void CCorvinSegmentateDlg::OnViewSelectedFiles()
{
    platform::WaitCursor wait;
    // The previous windows go without the notice that saves them.
    wavepreview::Clear(*preview_);
    // Follows the removal of the windows, because they were given raw pointers to sounds that the
    // viewed rows hold.
    model_->ClearViewedRows();
    const std::vector<int> rows = list_->selectedRows();
    // With nothing selected the viewed rows stay empty, and Show below gets an empty list.
    if (!rows.empty())
        model_->BuildPreview(rows, DictionaryOf(workspace_));
    std::vector<wavepreview::Recording> recordings;
    for (CSegmentationRevision::ViewedRow& viewed : model_->GetViewedRows())
        recordings.push_back(
            {model_->GetCell(viewed.row, SegmentationRows::kFileName), viewed.sound.get(), viewed.track});
    wavepreview::Show(*preview_, recordings);
}

// Saves the viewed rows and then clears them, so a second notice for the same preview finds
// nothing and returns.
void CCorvinSegmentateDlg::OnSaveRevised()
{
    if (model_->GetViewedRows().empty())
        return;
    model_->SaveRevised(DictionaryOf(workspace_));
    model_->ClearViewedRows();
    if (list_)
        list_->setFocus();
}

// Edits the first selected row only. A new transcription outdates what was derived from the old
// one, so the revised mark, the added articulations and the segmentation are reset, but only after
// the new text has been written.
void CCorvinSegmentateDlg::OnEditTranscription()
{
    platform::WaitCursor wait;
    const std::vector<int> selected = list_->selectedRows();
    if (selected.empty())
        return;
    const int row = selected.front();
    const int count = AddedArticulationCount(model_->GetCell(row, SegmentationRows::kAdded));
    // Asked only when the row has added articulations; any answer but yes ends the edit with
    // nothing changed.
    if (count != 0 && platform::messages().show("Do you want to remove already added articulations?",
                                                platform::Buttons::YesNo) != platform::kAnswerYes)
        return;
    CGetStringDlg edit(this);
    edit.m_Text = model_->ReadTranscriptionText(row);
    edit.m_Label = "Phonetic transcription";
    edit.setTitle("Phonetic transcription");
    // Leaving here keeps the articulations, even if their removal was confirmed above.
    if (edit.DoModal() != platform::kIdOk)
        return;
    if (!model_->WriteTranscriptionText(row, edit.m_Text)) {
        platform::messages().show("Error writing " + model_->GetCell(row, SegmentationRows::kFolder) +
                                  model_->GetCell(row, SegmentationRows::kFileName));
        return;
    }
    model_->SetCell(row, SegmentationRows::kRevised, "");
    // Uses the count read before the edit, and runs only once the write has succeeded, so a failed
    // write removes nothing.
    RemoveAddedArticulations(model_->GetCell(row, SegmentationRows::kFolder), row, count, model_.get(),
                             model_->GetTarget());
    // Only a row that was already segmented is segmented again. StartWorker takes its rows from
    // the list selection, so the selection is narrowed to this row; otherwise the other selected
    // recordings would be processed too.
    if (!model_->GetCell(row, SegmentationRows::kSegmented).empty()) {
        model_->SetCell(row, SegmentationRows::kSegmented, "");
        list_->clearSelection();
        list_->setSelected(row, true);
        OnSegmentateFiles();
    }
}

void CCorvinSegmentateDlg::onOK()
{
    // A non-null result is the text explaining why the dialog can't close now; it is shown and the
    // dialog stays open.
    if (const char* refusal = model_->ExitRefusal()) {
        platform::messages().show(refusal);
        return;
    }
    CloseDialogObjects();
    endDialog(platform::kIdOk);
}

// Takes the same path as OK, so cancelling can't bypass the model's refusal to exit.
void CCorvinSegmentateDlg::onCancel()
{
    onOK();
}

void CCorvinSegmentateDlg::onDestroy()
{
    CloseDialogObjects();
}

// Runs more than once in a normal close. Each part tests its object and then resets or empties it,
// so later calls find nothing left to do. The model may already be gone when the destructor calls.
void CCorvinSegmentateDlg::CloseDialogObjects()
{
    if (preview_) {
        // Cleared before the window is destroyed, so that this teardown doesn't save the revised
        // files as a close by the user does.
        preview_->m_NotifyWindow = nullptr;
        preview_->DestroyWindow();
        preview_.reset();
    }
    // Released after the preview windows that show their sounds.
    if (model_)
        model_->ClearViewedRows();
    if (manager_ && previewWorkspace_ >= 0) {
        manager_->CloseWorkspace(previewWorkspace_);
        // Steps back one workspace but never below the first: 3 becomes 2, and 0 stays 0.
        manager_->CurrentIndex = std::max(manager_->CurrentIndex - 1, 0);
        previewWorkspace_ = -1;
    }
}
