// The "Template model 1" and "Template model 2" views (kinds 31, 32) of a singer-template workspace:
// a phoneme combo (the dictionary's first 128 units) and a "Pitch" slider choose the begin (kind 31) or
// end (kind 32) of the articulation in the workspace's selection; the pane draws the EpR model the
// phoneme model gives for that phoneme and pitch in one of three display modes ("Zone points",
// "Resonances", "Excitation"; key "z" morphs the two bracketing template frames in "Zone points"). Key
// "s" plays that frame in a loop.
#pragma once

#include <memory>

#include "gui/ChildWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "platform/qt/ComboList.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PlaySmsFrameThread.h"

class CPhoneticDictionary;

class CTemplateModelWnd : public CChildWnd {
public:
    enum Items { kComboItem = 0, kPitchItem = 1, kLabelItem = 2, kModeItem = 3, kItems };
    static constexpr int kComboId = 405;
    static constexpr int kModeComboId = 162;
    static constexpr int kPitchSliderId = 404;
    static constexpr int kMaxPhonemes = 128;

    CTemplateModelWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CTemplateModelWnd() override;

    int OnCreate() override;
    void SetViewKind(int kind) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnChar(int character) override;
    void StopPlayback() override;

    // The model frame for Phoneme at Pitch (empty without a phoneme model).
    std::unique_ptr<CSmsFrame> BuildModelFrame() const;
    void SelectPhoneme(int index);
    void SetPitch(double hz);
    // 0 "Zone points", 1 "Resonances", 2 "Excitation".
    void SetDisplayMode(int mode);
    platform::ComboList* Combo() const { return m_Combo; }
    platform::ComboList* ModeCombo() const { return m_ModeCombo; }
    // Rebuilds ModelFrame as the pane shows it: in mode 0 with ZoneInterpolation the morph of the two
    // template frames that bracket Pitch, otherwise the phoneme model's frame; then its sinusoids
    // expanded. False without a phoneme model.
    bool BuildDisplayFrame();

    float Pitch = 200.0f;
    signed char Phoneme = 0;
    const CPhoneticDictionary* Dictionary = nullptr;
    CSmsFrame ModelFrame;
    int DisplayMode = 1;
    bool ZoneInterpolation = false; // key "z"
    int SelectedZonePoint = -1;

private:
    void WriteSelection();
    void Changed();
    void FillCombo();
    void UpdateLabel();
    double Nyquist() const;

    const platform::Font* m_pFonts;
    platform::ComboList* m_Combo = nullptr;
    platform::ComboList* m_ModeCombo = nullptr;
    const CSmsFrame* m_LowerFrame = nullptr; // the lower bracketing template frame of the last build
    std::unique_ptr<CFloatSliderCtrl> m_PitchSlider;
    std::unique_ptr<CPlaySmsFrameThread> m_FramePlayer;
    platform::DoneLatch m_FrameDone;
    std::atomic<int> m_FramePlaying{0};
    unsigned char m_OutputMode = 1;
};
