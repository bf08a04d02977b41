// The residual waveform window: the residual of an SMS track rendered into a sound of its own
// (ResidualRenderer) at the rate and frame size of its drop-down lists, with the comb filter and an
// impulse response; it shows the sound's waveform, plays and saves it, and runs the residual
// re-analysis commands on the track.
#pragma once

#include <memory>
#include <string>

#include "gui/ChildWnd.h"
#include "gui/ChildWndPlaybackView.h"
#include "synthesis/ResidualRenderer.h"

class CPlaySoundThread;
class CSound;

class CResidualWaveWnd : public CChildWnd {
public:
    static constexpr int kRateListId = 310;
    static constexpr int kFrameSizeListId = 311;
    static constexpr int kCombFilterCommand = 313;
    static constexpr int kSaveSoundCommand = 160;
    static constexpr int kReanalyzeCommand = 877;
    static constexpr int kReanalyzeRegionCommand = 867;
    static constexpr int kFlatSpectrumCommand = 880;
    static constexpr int kImpulseItem = 4;

    explicit CResidualWaveWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CResidualWaveWnd() override;

    int OnCreate() override;
    void SetDataObject(CSmsTrack* data) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int request) override;
    int OnKeyDown(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    // The lists and the button follow the track: 44100 Hz above a Nyquist frequency of 22050 Hz
    // less a hair, else 22050 Hz; the largest frame size of at most one hop.
    void SyncControlsToTrack();
    // Stops and joins the player, then renders the residual again.
    void ResynthesizeResidual();
    void OnSamplingRateChange(int entry);
    void OnFrameSizeChange(int entry);
    void OnCombFilter();
    int OnSaveSound();
    int OnMakeRegionFlatSpectrum();
    int OnReanalyzeResidualWithPitch();
    int OnReanalyzeResidualRegionWithPitch();

    const ResidualRenderSettings& GetSettings() const { return m_Settings; }
    CSound* GetResidualSound() const { return m_ResidualSound.get(); }
    int GetRenderCount() const { return m_RenderCount; }
    platform::Window* GetControl(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Control.get(); }
    void StopPlayer();
    // Closing: the player is stopped at once and joined.
    void StopPlayback() override;

private:
    // The EpR track of the flat-spectrum command (kinds 4 input, 14 hybrid, others output).
    CSmsTrack* EpRTrack() const;

    ResidualRenderSettings m_Settings;
    bool m_ControlsCreated = false;
    int m_RenderCount = 0;
    unsigned char m_OutputMode = 1;
    platform::Image m_Back;
    std::unique_ptr<CSound> m_ResidualSound;
    CChildWndPlaybackView m_View{*this};
    std::unique_ptr<CPlaySoundThread> m_Player;
};
