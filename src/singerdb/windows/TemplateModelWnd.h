// The "Template model 1" and "Template model 2" views (kinds 31, 32) of a singer-template workspace: a
// sinusoidal-track window whose frame-spectrum pane shows the EpR model the phoneme model gives for one
// phoneme at one pitch. A second tool-strip row chooses them: a phoneme combo (the dictionary's first
// 128 units) and a "Pitch" slider, written to the begin (kind 31) or end (kind 32) of the workspace's
// articulation selection. The display modes, the mouse and key edits of the model frame, the menus and
// the waveform frame are the base's; tool item 8 (key "s") loops the model frame in a frame player.
#pragma once

#include <atomic>
#include <memory>

#include "gui/FloatSliderCtrl.h"
#include "platform/qt/ComboList.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PlaySmsFrameThread.h"
#include "views/SinesWnd.h"

class CPhonemeModel;
class CPhoneticDictionary;

class CTemplateModelWnd : public CSinesWnd {
public:
    // Items of the second tool-strip row.
    enum ChoiceItem { kComboItem = 0, kPitchItem = 1, kLabelItem = 2, kChoiceItems };
    static constexpr int kChoiceRow = 1;
    static constexpr int kComboId = 405;
    static constexpr int kPitchSliderId = 404;
    static constexpr int kMaxPhonemes = 128;

    CTemplateModelWnd(const platform::Font* fonts, const platform::Colour* levelColours, int levelCount,
                      CTipMDIFrame* frame);
    ~CTemplateModelWnd() override;

    int OnCreate() override;
    void SetViewKind(int kind) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int DrawFrameSpectrum(platform::Painter* dc, PlotPane* pane) override;
    int SyncDisplayModeCombo() override;
    // The model frame, with a data track; the base's edits act on it.
    CSmsFrame* GetFrameAtTime(double time) override;
    // A running frame player gets the model frame as it now is.
    void UpdateRegionPlayer() override;
    void StopPlayback() override;

    // The frame the frame player loops: the model frame in display modes 1 and 2, empty in mode 0.
    std::unique_ptr<CSmsFrame> BuildModelFrame();
    void SelectPhoneme(int index);
    void SetPitch(double hz);
    // Brings ModelFrame to the phoneme, the pitch and the zone morph (display mode 0 with key "z"). A
    // frame already built for them is kept with its edits. False without a phoneme model.
    bool UpdateModelFrame();
    platform::ComboList* Combo() const { return m_Combo; }
    CFloatSliderCtrl* PitchSlider() const { return m_PitchSlider.get(); }
    CPlaySmsFrameThread* FramePlayer() const { return m_FramePlayer.get(); }
    // Rebuilds of ModelFrame from the phoneme model so far.
    int ModelBuilds() const { return m_ModelBuilds; }

    float Pitch = 200.0f;
    signed char Phoneme = 0;
    const CPhoneticDictionary* Dictionary = nullptr;
    // The model the pane shows and the mouse and keys edit.
    CSmsFrame ModelFrame;
    // ModelFrame with its sinusoids expanded over the track's range, rebuilt at every drawing.
    CSmsFrame ShownFrame;

private:
    struct ModelKey {
        const CPhonemeModel* model = nullptr;
        int phoneme = -1;
        float pitch = -1.0f;
        bool zoneMorph = false;
        int size = -1;
        bool operator==(const ModelKey&) const = default;
    };
    CPhonemeModel* PhonemeModel() const;
    void WriteSelection();
    void Changed();
    void FillCombo();
    void UpdateLabel();
    void StartFramePlayer();
    void StopFramePlayer();

    platform::ComboList* m_Combo = nullptr; // owned by its tool item
    std::unique_ptr<CFloatSliderCtrl> m_PitchSlider;
    ModelKey m_ModelKey;
    int m_ModelBuilds = 0;
    std::unique_ptr<CPlaySmsFrameThread> m_FramePlayer;
    platform::DoneLatch m_FrameDone;
    std::atomic<int> m_FramePlaying{0};
};
