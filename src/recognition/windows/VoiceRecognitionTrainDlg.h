// "Train database" (448): trains the unit models of a phonetic dictionary. The user loads a codebook and
// a dictionary description, fills the estimation collection (hand-segmented ".sms" files) and the
// database collection (sound files with ".pht" transcriptions, analysed here), estimates initial models
// and trains them in CTrainDataBaseThread, and saves the dictionary as ".phd". Not in memory, each file's
// codeword indices go to a temporary observation file beside it (".tmp" and ".sms.tmp"), removed with the
// row. The dialog owns the dictionary, the collections, the sounds, the trainer and the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/PictureCtrl.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/windows/TrainDataBaseThread.h"
#include "recognition/windows/TrainingWorkerDlg.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "smsmodel/SmsFile.h"

class CHmmTrainer;
class CSound;
class CStackedPlotFrame;
class CWorkspaceManager;

class CVoiceRecognitionTrainDlg : public CTrainingWorkerDlg {
public:
    explicit CVoiceRecognitionTrainDlg(CWorkspaceManager* manager, platform::Window* parent = nullptr);
    ~CVoiceRecognitionTrainDlg() override;

    void OnLoadCodebook();
    void OnLoadDictionary();
    void OnSaveDictionary();
    void OnAddEstimationFiles();
    void OnAddDatabaseFiles();
    void OnRemoveEstimationFiles();
    void OnRemoveDatabaseFiles();
    void OnEstimationLoadInMemory();
    void OnDatabaseLoadInMemory();
    void OnParameterEstimation();
    void OnParameterReestimation();
    void OnViewEstimationDictionary();
    void OnViewDatabaseDictionary();
    void ViewDictionary(bool estimation);
    void OnViewSelectedFiles();
    void OnStart() override;
    void OnStop() override;
    // 0x500 from the closed preview frame.
    void OnPreviewClosed();
    bool IsRunning() const;

    CPhoneticDictionary& Dictionary() { return *dictionary_; }
    CSmsFile& EstimationCollection() { return estimation_; }
    CSmsFile& DatabaseCollection() { return database_; }
    CSmsFile* EstimationObservations() { return estimationObservations_.get(); }
    CSmsFile* DatabaseObservations() { return databaseObservations_.get(); }
    CHmmTrainer* Trainer() { return trainer_.get(); }
    CTrainDataBaseThread* Worker() { return worker_.get(); }
    platform::ReportList* EstimationList() { return estimationList_.get(); }
    platform::ReportList* DatabaseList() { return databaseList_.get(); }
    platform::Button* CheckBox(int id);
    CStackedPlotFrame* PreviewFrame() { return preview_.get(); }
    // The messages the dialog handled, in order (0x81F5, 0x81F6).
    const std::vector<unsigned>& HandledMessages() const { return handled_; }

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    bool FinishWorkers() override;
    void StopWorkers() override;

private:
    bool CanChangeCollections() const;
    // The collections can change, and a codebook and the units are loaded; else says what is missing.
    bool ReadyToAddFiles(const char* noUnitsMessage) const;
    // The collections can change, and a codebook and estimation files are loaded; else says what is missing.
    bool ReadyToEstimate() const;
    bool UnitsHaveModels() const;
    void OnIterationDone(unsigned generation);
    void OnTrainingDone(unsigned generation);
    void UpdateInfo(bool database);
    void RemoveRows(bool database);
    void RecountSamples(bool estimationRegions, bool databaseSequences);
    void ClearPreview();
    void CloseAll();

    CWorkspaceManager* manager_;
    std::unique_ptr<CPhoneticDictionary> dictionary_ = std::make_unique<CPhoneticDictionary>();
    CSmsFile estimation_, database_;
    std::unique_ptr<CSmsFile> estimationObservations_, databaseObservations_;
    std::vector<std::unique_ptr<CSound>> sounds_; // parallel to the database generics
    std::unique_ptr<CHmmTrainer> trainer_;
    std::unique_ptr<CTrainDataBaseThread> worker_;
    std::unique_ptr<platform::ReportList> estimationList_, databaseList_;
    std::unique_ptr<platform::Button> estimationInMemory_, databaseInMemory_;
    std::unique_ptr<CStackedPlotFrame> preview_;
    CPictureCtrl pictures_[3] = {CPictureCtrl(resources::kEstimationCaptionBitmap),
                                 CPictureCtrl(resources::kDatabaseCaptionBitmap),
                                 CPictureCtrl(resources::kEstimationButtonsBitmap)};
    int workspace_ = -1;
    int previousCurrent_ = 0;
    unsigned generation_ = 0;
    bool trainingOpen_ = false; // from Start until 0x81F6 is handled
    std::vector<unsigned> handled_;
};
