// "Expression Segmentation Supervision" (1128): the expression configurations found in a folder tree,
// the training and test recordings of the one activated in the list, and "Run", which transcribes the
// test recordings of every configuration (CExpressionSupervision). The buttons of the segmentation
// dialog's layout that it shows do nothing here.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "karaoke/ExpressionSupervision.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"

class CExpressionSegmentationSupervisionDlg : public platform::Dialog {
public:
    // folder ends with a path separator.
    CExpressionSegmentationSupervisionDlg(const std::string& folder, platform::Window* parent);
    ~CExpressionSegmentationSupervisionDlg() override;
    int DoModal() { return runModal(); }

    CExpressionSupervision& Model() { return *model_; }
    platform::ReportList* List(CExpressionSupervision::List list) { return lists_[list].get(); }

    // Item activated in the configuration list.
    void OnSelectConfiguration(int row);
    void OnRun();

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    // The list's rows anew from the model.
    void Refresh(CExpressionSupervision::List list);

    std::unique_ptr<CExpressionSupervision> model_;
    std::array<std::unique_ptr<platform::ReportList>, CExpressionSupervision::kListCount> lists_;
};
