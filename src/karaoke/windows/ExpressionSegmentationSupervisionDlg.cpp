/*
 * Shows the supervision model in three report lists and passes user actions on to it. The lists
 * are created when the dialog initialises, and the configuration list is filled at once from a
 * folder scan. Activating a configuration makes the model load its selection, after which the
 * training and test lists are rebuilt. The dialog owns both the model and the controls.
 */
#include "karaoke/windows/ExpressionSegmentationSupervisionDlg.h"

#include "platform/WaitCursor.h"
#include "resources/Resources.h"
#include "resources/TrainingDialogs.h"

namespace ids = resources::supervision;
using Supervision = CExpressionSupervision;

namespace {

// Indexed by the model's List values, so the order here must follow that enumeration.
constexpr int kListIds[Supervision::kListCount] = {ids::kConfigurationList, ids::kTrainingList, ids::kTestList};

} // namespace

CExpressionSegmentationSupervisionDlg::CExpressionSegmentationSupervisionDlg(const std::string& folder,
                                                                             platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(ids::kDialog), parent), model_(std::make_unique<Supervision>(folder))
{
}

CExpressionSegmentationSupervisionDlg::~CExpressionSegmentationSupervisionDlg() = default;

void CExpressionSegmentationSupervisionDlg::onInitDialog()
{
    // Until this loop has run, the entries of lists_ are null, so List() gives null and Refresh
    // must not be called.
    for (int l = 0; l < Supervision::kListCount; ++l) {
        const auto list = static_cast<Supervision::List>(l);
        auto control = std::make_unique<platform::ReportList>(this, kListIds[l]);
        control->setGeometry(controlRect(kListIds[l]));
        for (int c = 0; c < Supervision::ColumnCount(list); ++c)
            control->addColumn(Supervision::Header(list, c), Supervision::RightAligned(list, c),
                               Supervision::ColumnWidth(list, c));
        control->show();
        lists_[static_cast<std::size_t>(l)] = std::move(control);
    }
    lists_[Supervision::kConfigurations]->onActivate = [this](int row) { OnSelectConfiguration(row); };
    // The scan has to come before the refresh, which copies whatever rows the model holds at that
    // moment. The other two lists stay empty until a configuration is activated.
    model_->ScanConfigurations(model_->GetFolder());
    Refresh(Supervision::kConfigurations);
}

void CExpressionSegmentationSupervisionDlg::Refresh(Supervision::List list)
{
    platform::ReportList& control = *lists_[list];
    // Clearing first makes the row numbers start at 0 again, so that row r of the control,
    // addressed by setCell below, is row r of the model.
    control.clear();
    for (int r = 0; r < model_->GetRowCount(list); ++r) {
        control.insertRow(-1, model_->GetCell(list, r, 0), r);
        for (int c = 1; c < Supervision::ColumnCount(list); ++c)
            control.setCell(r, c, model_->GetCell(list, r, c));
    }
}

void CExpressionSegmentationSupervisionDlg::onCommand(int id)
{
    // "Add to database" and the other buttons of the layout have no action.
    if (id == ids::kRun)
        OnRun();
}

void CExpressionSegmentationSupervisionDlg::OnSelectConfiguration(int row)
{
    // The named object lives to the end of the function, so the wait cursor spans both the
    // selection and the two refreshes.
    platform::WaitCursor wait;
    model_->SelectConfiguration(row);
    Refresh(Supervision::kTraining);
    Refresh(Supervision::kTest);
}

void CExpressionSegmentationSupervisionDlg::OnRun()
{
    // Run is called directly, so the dialog handles no further command before it returns, unless
    // Run itself processes messages.
    platform::WaitCursor wait;
    model_->Run();
}
