// The EpR editor windows' common window: one quantity of the workspace's EpR row over the track's
// time line (CEpRCurveModel), painted as curves; a click selects the nearest resonance, a Ctrl-drag
// writes the pointer's value into every frame it sweeps, '.' removes the selected resonance from a
// run of frames, space plays the track, and UPDATE and REVERT store the workspace's sound and tracks
// into the PhU selected in the database's PhU list or load them back from it.
#pragma once

#include <memory>
#include <string>

#include "epr/EpRCurveModel.h"
#include "gui/ChildWnd.h"
#include "views/SmsPlayback.h"

class CPhU;
class CPhUWnd;
class CTipButton;
class CWorkspace;
class CWorkspaceManager;
namespace platform {
class ComboList;
class Timer;
} // namespace platform

class CEpRCurveWnd : public CChildWnd {
public:
    static constexpr int kRevertId = 492;
    static constexpr int kUpdateId = 485;
    static constexpr int kAmplitudeModeId = 494;
    static constexpr int kFrequencyModeId = 495;
    static constexpr int kTipSteps = 500;
    static constexpr int kTipDx = 50;

    CEpRCurveWnd(CEpRCurveModel::Quantity quantity, const platform::Font* fonts, CTipMDIFrame* frame);
    ~CEpRCurveWnd() override;

    int OnCreate() override;
    void SetDataObject(CSmsTrack* data) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnPlayButton(int request) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int OnChar(int character) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void StopPlayback() override;

    // The list of the resonance editors: relative dB or Hz (1) and absolute dB or semitones (0).
    void OnModeChange(int index);
    // The buttons: the workspace's sound and tracks into the selected PhU, and back.
    void OnUpdate();
    void OnRevert();
    void FinishTipAnimation();
    bool TipAnimationRunning() const { return m_TipStep < kTipSteps; }

    CEpRCurveModel& Model() { return m_Model; }
    // The pane as the model maps it, with the row and track of now.
    CEpRCurveModel::View PaneView();
    int SelectedResonance() const;
    int SelectedExcitationResonance() const;
    CPlaySmsThread* Player() const { return m_Playback.GetPlayer(); }
    platform::ComboList* ModeCombo() const { return m_pModeCombo; }
    const CEpRCurveModel::Near& NearEntry() const { return m_Near; }
    // Pens of the curves: colour and width by list, row and selection.
    struct Pen {
        platform::Colour colour;
        int width = 1;
    };
    Pen PenOf(int list, int row, bool selected) const;

private:
    CWorkspace* Workspace() const;
    CWorkspaceManager* Manager() const;
    void SyncRow();
    void Select(const CEpRCurveModel::Near& near);
    // Selects the entry nearest to the point; true when a frame lies under it.
    bool SelectAt(int x, int y);
    bool InRegionStrip(int x, int y) const;
    void InvalidateOther();
    // The PhU selected in the PhU list of the checked category, and that list; null without them.
    CPhU* TargetPhU(CPhUWnd** list) const;
    void StartTip(platform::Point from, platform::Point to, const char* text, const char* end);
    void TipStep();

    CEpRCurveModel m_Model;
    const platform::Font* m_pFonts = nullptr;
    int m_LastDragX = -1;
    platform::Point m_Press{-1, -1};
    CEpRCurveModel::Near m_Near;
    double m_HoverTime = 0.0;
    int m_LocalResonance = -1;
    int m_LocalExcitationResonance = -1;
    platform::ComboList* m_pModeCombo = nullptr; // owned by the tool strip
    std::unique_ptr<CTipButton> m_pRevertButton;
    std::unique_ptr<CTipButton> m_pUpdateButton;
    SmsPlayback m_Playback{*this};
    std::unique_ptr<platform::Timer> m_pTipTimer;
    int m_TipStep = kTipSteps;
    platform::Point m_TipFrom, m_TipTo;
    std::string m_TipText, m_TipEnd;
};
