// "Codebook generation dialog" (136): the list of the SMS files of the collection, the settings of the
// five streams, Start, Stop, Reset and the saves of CCodebookGenerationJob, and per stream the distortion
// texts, the distortion graph and the codeword displays. Workers report through the job; the dialog
// paints from the posted values on the GUI thread and never makes a worker wait.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gui/ColorLabel.h"
#include "platform/qt/Timer.h"
#include "recognition/CodebookGenerationJob.h"
#include "recognition/windows/CodewordDisplayCtrl.h"
#include "recognition/windows/DistortionGraphCtrl.h"
#include "recognition/windows/TrainingWorkerDlg.h"

namespace gui {
class ViewManager;
}

class CCodebookGenerationDlg : public CTrainingWorkerDlg {
public:
    static constexpr int kStreams = CCodebookGenerationJob::kStreamCount;

    explicit CCodebookGenerationDlg(platform::Window* parent = nullptr);
    ~CCodebookGenerationDlg() override;

    void OnStart() override;
    void OnStop() override;
    void OnReset() override;
    void OnAddFiles();
    void OnRemoveFiles();
    void OnSaveCodebook();

    const gui::ViewManager* m_pFontTable = nullptr;

    CCodebookGenerationJob& Job() { return job_; }
    platform::ReportList* List() { return list_.get(); }
    platform::Button* CheckBox(int id);
    CDistortionGraphCtrl& Graph(int stream) { return graphs_[static_cast<size_t>(stream)]; }
    // The stream's displays in the order of their controls.
    std::vector<CCodewordDisplayCtrl*> Displays(int stream);

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    bool FinishWorkers() override;
    void StopWorkers() override;

private:
    // Controls to the job's settings; false (with the standard message) when a value is refused.
    bool ReadControls();
    void ShowSettings();
    void RefreshList();
    // The stream's posted progress into its texts, graph and displays.
    void ShowProgress(int stream);
    void UpdateCursor();

    CCodebookGenerationJob job_;
    std::unique_ptr<platform::ReportList> list_;
    std::vector<std::unique_ptr<platform::Button>> checkBoxes_;
    std::vector<std::unique_ptr<CColorLabel>> captions_;
    std::array<CDistortionGraphCtrl, kStreams> graphs_;
    std::array<std::array<CCodewordDisplayCtrl, 6>, kStreams> displays_;
    platform::Timer cursorTimer_;
};
