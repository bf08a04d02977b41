// "Train database" (182): a codebook and a phonetic dictionary description loaded into the dialog's
// dictionary, which is saved as a ".phd" file, and the list of singer databases with their template
// counts (CSingerDBTrainingSet). Parameter estimation, training and the dictionary view do nothing:
// "Start" asks for estimated parameters that nothing in the dialog provides.
#pragma once

#include <memory>

#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"
#include "singerdb/SingerDBTrainingSet.h"

class CSingerDBTrainDlg : public platform::Dialog {
public:
    explicit CSingerDBTrainDlg(platform::Window* parent = nullptr);
    ~CSingerDBTrainDlg() override;
    int DoModal() { return runModal(); }

    CSingerDBTrainingSet& Model() { return *model_; }
    platform::ReportList* List() { return list_.get(); }

    void OnLoadCodebook();
    void OnLoadDictionary();
    void OnSaveDictionary();
    void OnAddDatabases();
    void OnRemoveDatabases();
    void OnStart();
    void OnReestimation();

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    std::unique_ptr<CSingerDBTrainingSet> model_;
    std::unique_ptr<platform::ReportList> list_;
};
