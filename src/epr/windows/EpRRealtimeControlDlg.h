// "EpR Realtime control synthesis" (153): starts and stops real-time EpR singing of a phonetic track and
// moves the EpR change parameters, the tempo and the first-harmonic value while it sings. The dialog owns
// its player and joins it on STOP and when it closes; it publishes the slider values, which the engine
// copies on its own thread. The dictionary, track and template are the opener's.
#pragma once

#include <array>
#include <memory>

#include "epr/EpRControlValues.h"
#include "gui/FloatSliderCtrl.h"
#include "platform/qt/Dialog.h"

class CPhoneticDictionary;
class CPlayEpRThread;
class CSingerTemplate;
class CSmsTrack;

class CEpRRealtimeControlDlg : public platform::Dialog {
public:
    static constexpr int kDialogId = 153;
    static constexpr int kFirstSlider = 1079; // .. 1088
    static constexpr int kStart = 1092;
    static constexpr int kStop = 1093;
    static constexpr int kReset = 1096;
    static constexpr int kSliderPositions = 1000; // integer positions of every slider

    // One row of the dialog: label, range and initial (and RESET) value.
    struct SliderSpec {
        const char* label;
        float minimum;
        float maximum;
        float initial;
    };
    static const std::array<SliderSpec, CEpRControlValues::kCount>& Sliders();
    static platform::DialogTemplate Template();

    explicit CEpRRealtimeControlDlg(platform::Window* parent = nullptr);
    ~CEpRRealtimeControlDlg() override;
    int DoModal() { return runModal(); }

    void OnStart();
    void OnStop();
    void OnReset();
    // Publishes the slider values for the engine's next copy.
    void ApplySliders();

    CFloatSliderCtrl* GetSlider(int control) { return m_Sliders[static_cast<size_t>(control)].get(); }
    CPlayEpRThread* GetPlayingThread() const { return m_pPlayingThread.get(); }
    CEpRControlValues& GetControlValues() { return m_Control; }

    // Set by the opener before the dialog is shown; borrowed.
    CPhoneticDictionary* m_pDictionary = nullptr;
    CSmsTrack* m_pPhoneticTrack = nullptr;
    CSingerTemplate* m_pSingerTemplate = nullptr;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    void onDestroy() override;

private:
    CEpRControlValues::Values SliderValues() const;

    std::array<std::unique_ptr<CFloatSliderCtrl>, CEpRControlValues::kCount> m_Sliders;
    std::unique_ptr<CPlayEpRThread> m_pPlayingThread;
    CEpRControlValues m_Control;
};
