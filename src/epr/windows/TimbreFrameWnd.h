// The Timbre Frame window (view kind 43): one timbre frame of the singer database as a magnitude
// spectrum with its spectral shape, sinusoid peaks and, for one EpR row, the EpR model and its misfit
// (CTimbreFramePicture). It plays its own copy of the frame in a loop while the user changes it, feeds
// the pop-up real-time waveform, and writes the edited frame (482) or the workspace's sound and track
// (485) back into the timbre model shown by the timbre-model view.
#pragma once

#include <memory>
#include <string>

#include "gui/ChildWnd.h"
#include "platform/Sync.h"
#include "smsmodel/SmsFrame.h"

class CFloatSliderCtrl;
class CPlaySmsFrameThread;
class CRealtimeWaveRing;
class CStackedPlotFrame;
class CTipButton;
class CTimbreFrame;
class CTimbreFrameEditor;
class CWorkspace;
class CWorkspaceManager;
namespace platform {
class ComboList;
class Timer;
} // namespace platform

class CTimbreFrameWnd : public CChildWnd {
public:
    // Tool-strip items.
    enum Item {
        kBitmapItem = 0,
        kSliderItem = 1,
        kWaveItem = 2,
        kPlayItem = 3,
        kPhaseAlignItem = 4,
        kModeCombo = 5,
        kRowCombo = 6,
        kSortItem = 7,
        kUpdateFrameButton = 8,
        kUpdateSourceButton = 9,
        kToolItems = 10
    };
    static constexpr int kSliderId = 312;
    static constexpr int kModeComboId = 479;
    static constexpr int kRowComboId = 480;
    static constexpr int kUpdateFrameId = 482;
    static constexpr int kUpdateSourceId = 485;
    static constexpr int kPitchTableCommand = 700; // .. 702
    static constexpr int kTipSteps = 500;
    static constexpr unsigned kWaveFrameClosed = 0x500;
    // The editing commands of the context menu.
    static constexpr int kSetResonanceCommand = 414;
    static constexpr int kAddAverageAmplitudeCommand = 415;
    static constexpr int kLoadResonancesCommand = 416;
    static constexpr int kSaveResonancesCommand = 417;
    static constexpr int kSaveFrameCommand = 425;
    static constexpr int kLoadFrameCommand = 426;
    static constexpr int kSetExcitationCommand = 431;
    static constexpr int kSetExcitationResonanceCommand = 435;
    static constexpr int kShapeResidualCommand = 463;
    static constexpr int kSelectResonanceCommand = 2600; // + index, 0 .. 24
    // The phoneme items have a range of their own, clear of the resonance items for any dictionary.
    static constexpr int kEstimatePhonemeCommand = 24000; // + dictionary index, 0 .. 255

    CTimbreFrameWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CTimbreFrameWnd() override;

    // Opening a frame (the timbre-model view): a copy of the frame with all its components, the
    // Nyquist frequency of the database and the caption; playback takes the new frame.
    void OpenFrame(const CSmsFrame& frame, float nyquist, const std::string& caption);

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    virtual int DrawFramePane(platform::Painter* dc, PlotPane* pane);
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int request) override;
    int OnLinkedValueChanged(double value, int group) override { return CChildWnd::OnLinkedValueChanged(value, group); }
    int OnLButtonUp(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnMouseMove(int keys, int x, int y) override;
    int ShowContextMenu(platform::Point client) override;
    int OnChar(int character) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void onMessage(const platform::PostedMessage& message) override;
    void StopPlayback() override;

    // Selects EditMode in the mode combo and redraws the tool strip.
    virtual void SyncEditModeCombo();
    // Hands a fresh copy of the frame to the running player (nothing without a frame or player).
    virtual void UpdatePlayingFrame();

    // The combo and slider notifications (479, 480, 312).
    void OnEditModeSelected(int index);
    void OnRowSelected(int index);
    void OnSliderMoved(int position);
    // Item 3 (and key 's'): playback on or off; item 2: the real-time waveform frame.
    void TogglePlayback();
    void ToggleWaveFrame();
    // Commands 482 and 485.
    void OnUpdateTimbreFrame();
    void OnUpdateTimbreSource();
    // Runs the tip animation of a write-back to its end at once (tests, and a new write-back).
    void FinishTipAnimation();
    bool TipAnimationRunning() const;

    // The editing commands (TimbreFrameWndEdit.cpp).
    void OnSetSelectedResonance(bool excitation);
    void OnSetExcitation();
    void OnAddAverageAmplitude();
    void OnLoadResonances();
    void OnSaveResonances();
    void OnSaveSelectedFrame();
    void OnLoadSelectedFrame();
    void OnEstimateFromPhoneme(int phoneme);
    // The hover text at the pointer (frequency, level and what lies near); "" outside the EpR modes.
    std::string HoverText(int x, int y) const;
    const std::string& LastTip() const { return m_LastTip; }

    bool Playing() const { return m_pPlayer != nullptr; }
    CPlaySmsFrameThread* Player() const { return m_pPlayer.get(); }
    CStackedPlotFrame* WaveFrame() const { return m_pWaveFrame.get(); }
    platform::ComboList* ModeCombo() const { return m_pModeCombo; }
    platform::ComboList* RowCombo() const { return m_pRowCombo; }
    CFloatSliderCtrl* Slider() const { return m_pSlider.get(); }
    bool ItemOn(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Alternate != 0; }
    // What the player is handed: a copy of the frame without the EpR rows (zone points) or without
    // the sinusoid magnitudes (the other modes).
    std::unique_ptr<CSmsFrame> PlayedCopy() const;

    int SliderPosition = 0;
    int DraggedShapePoint = -1;
    std::unique_ptr<CSmsFrame> Frame;
    float Nyquist = 22050.0f;
    float WindowFactor = 2.0f;
    CSmsFrame Clipboard;
    signed char EditMode = 1;
    int SelectedZonePoint = -1;
    int SelectedResonance = -1;
    int DragStartY = 0;
    unsigned char ResonanceDragKind = 0;
    int SelectedExcitationResonance = -1;
    unsigned char ExcitationDragKind = 0;
    unsigned char PitchTable = 0;

private:
    CWorkspace* Workspace() const;
    CWorkspaceManager* Manager() const;
    void StartPlayback();
    void StopPlayer();
    void OpenWaveFrame();
    void CloseWaveFrame();
    void ToggleItem(int item) { m_ToolRows[0][static_cast<std::size_t>(item)].Alternate ^= 1; }
    void RefreshToolStrip();
    // Unchecks the button; the target of a write-back (null without a timbre-model view) and its
    // screen point; starts the tip animation towards it.
    CTimbreFrame* BeginWriteBack(int button, const char* endTip, bool* viewOpen);
    // Saves the singer database; a failure is said with the path.
    bool SaveDatabase();
    void TipStep();
    // Editing (TimbreFrameWndEdit.cpp).
    CTimbreFrameEditor Editor();
    void Apply(int effects);
    bool InFramePane(int x, int y) const;
    double FrequencyAt(int x) const;
    double LevelAt(int y) const;
    double HzPerPixel() const;
    double DbPerPixel() const;
    bool PromptValue(const char* label, double* value);
    bool m_ShiftAtPress = false;
    std::string m_LastTip;

    const platform::Font* m_pFonts = nullptr;
    std::unique_ptr<CFloatSliderCtrl> m_pSlider;
    std::unique_ptr<CTipButton> m_pUpdateFrameButton;
    std::unique_ptr<CTipButton> m_pUpdateSourceButton;
    platform::ComboList* m_pModeCombo = nullptr; // owned by the tool strip
    platform::ComboList* m_pRowCombo = nullptr;
    std::unique_ptr<CPlaySmsFrameThread> m_pPlayer;
    platform::DoneLatch m_PlayerDone;
    std::atomic<int> m_PlayerRunning{0};
    unsigned char m_OutputMode = 1;
    std::shared_ptr<CRealtimeWaveRing> m_pWaveRing;
    std::unique_ptr<CStackedPlotFrame> m_pWaveFrame;
    // The tip animation: from the pane's centre to the target, in screen coordinates.
    std::unique_ptr<platform::Timer> m_pTipTimer;
    int m_TipStep = kTipSteps;
    platform::Point m_TipFrom, m_TipTo;
    std::string m_TipEnd; // shown at the target when the steps are done ("" none)
};
