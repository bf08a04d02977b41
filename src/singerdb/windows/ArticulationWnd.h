// The "Articulation" view (kind 35) of a singer-template workspace: builds the articulation frame at its
// "Position" from the workspace's singer template, selection and five articulation envelopes and draws its
// spectrum; plays the frame in a loop (item 0, key "s"), the whole articulation, or the model-space path
// when one is drawn (item 1); and renders the whole articulation to a WAVE or .snd file (context menu).
// Item 2 shows the players' real-time waveform; items 3 and 4 (pitch fluctuation, and fluctuation after
// the build) and the "Hoarseness" slider reach running players at once. It owns its players and stops
// and joins them before it closes.
#pragma once

#include <memory>

#include "gui/ChildWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/StackedPlotFrame.h"
#include "singerdb/ArticulationFrameBuilder.h"
#include "singerdb/PlaySmsArticulationThread.h"
#include "singerdb/PlaySmsModelSpaceThread.h"
#include "synthesis/PlaySmsFrameThread.h"

class CRealtimeWaveRing;
class CSmsFrame;

class CArticulationWnd : public CChildWnd {
public:
    enum Items {
        kFrameItem = 0,
        kArticulationItem = 1,
        kWaveItem = 2,
        kFirstSwitchItem = 3,
        kSecondSwitchItem = 4,
        kHoarsenessItem = 5,
        kPositionItem = 6,
        kDurationItem = 7,
        kLabelItem = 8,
        kItems
    };
    static constexpr int kHoarsenessSliderId = 423;
    static constexpr int kPositionSliderId = 411;
    static constexpr int kDurationSliderId = 406;
    static constexpr int kRenderCommand = 420;
    static constexpr int kFirstPitchTableCommand = 700; // .. 702
    static constexpr int kPositionGroup = 4;

    CArticulationWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CArticulationWnd() override;

    int OnCreate() override;
    void SetViewKind(int kind) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int OnLinkedValueChanged(double value, int group) override;
    int OnChar(int character) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void StopPlayback() override;

    // Builds CurrentFrame at Position (nothing without template, phoneme model or data object).
    int BuildCurrentFrame();
    // Command 420: asks for a file and renders the articulation into it.
    void OnRenderWaveform();
    void SetPosition(double value);
    void SetDuration(double value);
    // Running articulation and model-space players take it at once.
    void SetHoarseness(double exponent);

    // The two pitch switches (items 3 and 4), on at creation.
    bool FirstPitchSwitch() const { return m_ToolRows[0][kFirstSwitchItem].Alternate != 0; }
    bool SecondPitchSwitch() const { return m_ToolRows[0][kSecondSwitchItem].Alternate != 0; }
    // The pop-up real-time waveform frame of item 2 and the ring the players feed; null while hidden.
    CStackedPlotFrame* WaveformFrame() const { return m_WaveFrame.get(); }
    CRealtimeWaveRing* WaveRing() const { return m_WaveRing.get(); }

    CPlaySmsFrameThread* FramePlayer() const { return m_FramePlayer.get(); }
    CPlaySmsArticulationThread* ArticulationPlayer() const { return m_ArticulationPlayer.get(); }
    CPlaySmsModelSpaceThread* ModelSpacePlayer() const { return m_ModelSpacePlayer.get(); }
    CFloatSliderCtrl* PositionSlider() const { return m_Position.get(); }
    CFloatSliderCtrl* HoarsenessSlider() const { return m_Hoarseness.get(); }
    // What the running model-space player shares with the workspace's model-space view; null while none
    // plays.
    ModelSpacePlaybackLink* ModelSpaceLink()
    {
        return m_ModelSpacePlayer && m_ModelSpaceLink.playbackRunning.load() ? &m_ModelSpaceLink : nullptr;
    }
    CArticulationFrameBuilder& Builder() { return m_Builder; }

    std::unique_ptr<CSmsFrame> CurrentFrame;
    double Duration = 1.0;
    double Position = 0.0;
    double HoarsenessExponent = 1.0;
    signed char PitchTable = 0;

private:
    double Nyquist() const;
    double FramePeriod() const;
    void UpdateLabel();
    void ToggleFramePlayer();
    void ToggleArticulationPlayer();
    void StopPlayers();
    void ToggleWaveFrame();
    void TogglePitchSwitch(int item);
    // Stops and starts again the players that run (they take the ring and table at their start).
    void RestartPlayers();
    void PrepareBuilder();
    // The player copy of the current frame.
    std::unique_ptr<CSmsFrame> FrameForPlayer() const;

    const platform::Font* m_pFonts;
    CArticulationFrameBuilder m_Builder;
    std::unique_ptr<CFloatSliderCtrl> m_Hoarseness;
    std::unique_ptr<CFloatSliderCtrl> m_Position;
    std::unique_ptr<CFloatSliderCtrl> m_Duration;
    std::unique_ptr<CPlaySmsFrameThread> m_FramePlayer;
    std::unique_ptr<CPlaySmsArticulationThread> m_ArticulationPlayer;
    std::unique_ptr<CPlaySmsModelSpaceThread> m_ModelSpacePlayer;
    ModelSpacePlaybackLink m_ModelSpaceLink; // outlives the player, which the view joins first
    platform::DoneLatch m_FrameDone, m_ArticulationDone;
    std::atomic<int> m_FramePlaying{0}, m_ArticulationPlaying{0};
    std::atomic<float> m_PitchSource{0.0f};
    unsigned char m_OutputMode = 1;
    std::shared_ptr<CRealtimeWaveRing> m_WaveRing; // shared with the waveform window
    std::unique_ptr<CStackedPlotFrame> m_WaveFrame;
};
