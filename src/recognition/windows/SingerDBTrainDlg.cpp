/*
 * Passes the commands of a dialog to a CSingerDBTrainingSet and mirrors the databases of that set
 * in a report list. The model exists from construction, the list from onInitDialog on, so adding
 * and removing databases need an initialised dialog. Row r of the list stands for database r of
 * the model; both commands change the model first and the list after it, which keeps the two in
 * the same order. An empty path from a prompt leaves the model as it is.
 */
#include "recognition/windows/SingerDBTrainDlg.h"

#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "resources/Resources.h"
#include "resources/TrainingDialogs.h"

namespace ids = resources::dbtrain;

namespace {

constexpr const char* kNoCodebook = "Load a codebook first!";

} // namespace

CSingerDBTrainDlg::CSingerDBTrainDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(ids::kDialog), parent), model_(std::make_unique<CSingerDBTrainingSet>())
{
}

CSingerDBTrainDlg::~CSingerDBTrainDlg() = default;

void CSingerDBTrainDlg::onInitDialog()
{
    // The list takes the place of the control with the same id in the dialog template, and the
    // model supplies the headers, alignment and widths, so a new column needs a change in the
    // model alone.
    list_ = std::make_unique<platform::ReportList>(this, ids::kDatabaseList);
    list_->setGeometry(controlRect(ids::kDatabaseList));
    for (int c = 0; c < CSingerDBTrainingSet::kColumns; ++c)
        list_->addColumn(CSingerDBTrainingSet::Header(c), CSingerDBTrainingSet::RightAligned(c),
                         CSingerDBTrainingSet::ColumnWidth(c));
    list_->show();
}

void CSingerDBTrainDlg::onCommand(int id)
{
    switch (id) {
    case ids::kLoadCodebook:
        OnLoadCodebook();
        break;
    case ids::kLoadDictionary:
        OnLoadDictionary();
        break;
    case ids::kSaveDictionary:
        OnSaveDictionary();
        break;
    case ids::kAddDatabases:
        OnAddDatabases();
        break;
    case ids::kRemoveDatabases:
        OnRemoveDatabases();
        break;
    case ids::kStart:
        OnStart();
        break;
    case ids::kReestimation:
        OnReestimation();
        break;
    default:
        // Parameter estimation, the dictionary view, Stop (nothing runs) and Reset do nothing.
        break;
    }
}

void CSingerDBTrainDlg::OnLoadCodebook()
{
    const std::string path =
        platform::prompts().openFile("Load codebook", platform::Filter::fromLegacy("Codebook (*.cdb)|*.cdb||"));
    if (!path.empty())
        model_->LoadCodebook(path);
}

void CSingerDBTrainDlg::OnLoadDictionary()
{
    const std::string path = platform::prompts().openFile(
        "Load Phonetic Dictionary description file",
        platform::Filter::fromLegacy("Phonetic dictionary description file (*.txt)|*.txt||"));
    if (!path.empty())
        model_->LoadDescription(path);
}

void CSingerDBTrainDlg::OnSaveDictionary()
{
    // Checked before the prompt, so the user is not asked for a file name that could not be used.
    if (!model_->HasCodebook()) {
        platform::messages().show(kNoCodebook);
        return;
    }
    const std::string path =
        platform::prompts().saveFile("Save Phonetic Dictionary file",
                                     platform::Filter::fromLegacy("Phonetic dictionary file (*.phd)|*.phd||"), "phd");
    if (!path.empty())
        model_->SaveDictionary(path);
}

void CSingerDBTrainDlg::OnAddDatabases()
{
    const std::vector<std::string> paths =
        platform::prompts().openFiles("Open singer DB files for parameter estimation",
                                      platform::Filter::fromLegacy("Singer DB files (*.inf)|*.inf||"));
    platform::WaitCursor wait;
    for (const std::string& path : paths) {
        // A path that the model does not report as kAdded gets no row; a row without a database
        // behind it would shift the match between rows and databases.
        if (model_->AddDatabase(path) != CSingerDBTrainingSet::kAdded)
            continue;
        // The new database is the last of the set: with two present before, GetCount() is now 3
        // and the row is 2. Column 0 is filled by the insertion, the others by setCell.
        const int row = model_->GetCount() - 1;
        list_->insertRow(-1, model_->GetCell(row, 0), row);
        for (int c = 1; c < CSingerDBTrainingSet::kColumns; ++c)
            list_->setCell(row, c, model_->GetCell(row, c));
    }
}

void CSingerDBTrainDlg::OnRemoveDatabases()
{
    platform::WaitCursor wait;
    const std::vector<int> rows = list_->selectedRows();
    // The model needs the row numbers as they were selected, before any row is deleted. The list
    // is then walked backwards, which relies on ascending numbers: with 1 and 4 selected, deleting
    // 1 first would turn 4 into 3.
    model_->RemoveRows(rows);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        list_->deleteRow(*it);
    // The rows that moved up still carry their old numbers. With row 1 of three removed the data
    // read 0 and 2, and become 0 and 1.
    for (int r = 0; r < list_->rowCount(); ++r)
        list_->setRowData(r, r);
}

void CSingerDBTrainDlg::OnStart()
{
    // Nothing in the dialog estimates initial parameters.
    platform::messages().show("Estimate initial parameters first!");
}

void CSingerDBTrainDlg::OnReestimation()
{
    if (!model_->HasCodebook())
        platform::messages().show(kNoCodebook);
}
