// The sinusoidal-track window (view kinds 2 "Sines - ", 12 "Hyb Sines - ", 22 "Output Sines - "):
// pane 0 draws every partial of its track over time coloured by level (CSinesColumnModel), pane 1
// the spectrum of the frame at the current time with the EpR model of one row (CFrameSpectrumModel).
// The keys edit that model, the sliders set the colour gain and the enhancement, and the window plays
// the track (CPlaySmsThread) or loops the current frame (CPlaySmsRegionThread) in real time. The view
// factory owns the window; the window borrows its track and workspace and owns its players, which it
// stops and joins before anything they read goes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/Envelope.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndPlaybackView.h"
#include "smsmodel/SmsFrame.h"

class CFloatSliderCtrl;
class CPlaySmsRegionThread;
class CPlaySmsThread;
class CRealtimeWaveRing;
class CSmsRegion;
class CStackedPlotFrame;
class CTipButton;
class CWorkspace;
class CWorkspaceManager;
namespace platform {
class ComboList;
}

class CSinesWnd : public CChildWnd {
public:
    // Tool-strip items of row 0.
    enum ToolItem {
        kTracksItem = 0,
        kSpectrumItem = 1,
        kGainLabel = 2,
        kGainSlider = 3,
        kEnhanceLabel = 4,
        kEnhanceSlider = 5,
        kCoarseItem = 6,
        kWaveItem = 7,
        kLoopItem = 8,
        kPhaseAlignItem = 9,
        kModeCombo = 10,
        kRowCombo = 11,
        kSortItem = 12,
        kNormalizePitchButton = 13,
        kNormalizeAmpButton = 14,
        kSmoothEnvelopeButton = 15,
        kToolItems = 16
    };
    static constexpr int kGainSliderId = 301;
    static constexpr int kEnhanceSliderId = 312;
    static constexpr int kModeComboId = 162;
    static constexpr int kRowComboId = 163;
    static constexpr int kNormalizePitchId = 302;
    static constexpr int kNormalizeAmpId = 305;
    static constexpr int kSmoothEnvelopeId = 6051;
    static constexpr int kCoarseStep = 15;
    static constexpr double kConstantTime = 123456.0;
    // Context-menu commands.
    enum Command {
        kSetResonanceData = 414,
        kAddAverageAmplitude = 415,
        kLoadResonances = 416,
        kSaveResonances = 417,
        kSavePitchChanges = 424,
        kSaveSelectedFrame = 425,
        kLoadSelectedFrame = 426,
        kSetExcitation = 431,
        kSetExcitationResonanceData = 435,
        kCopyShapeResidual = 463,
        kSaveSound = 160,
        kSaveSms = 161,
        kEstimateRegionFromEnds = 634,
        kDeleteEpRModel = 635,
        kEstimateGlottalModel = 636,
        kPitchTable = 700, // + table 0..3
        kReanalyzeRegion = 867,
        kInterpolateBandwidths = 868,
        kEstimateShapeResidual = 870,
        kSmoothEpR = 871,
        kDeleteResonancesFrom = 872,
        kDeltaOverAverage = 885,
        kSmoothResonances = 898,
        kReanalyzeWithPitch = 899,
        kEstimateStationary = 901,
        kEstimateAmplitudes = 1140,
        kSelectResonanceCommand = 2600, // + resonance index 0..24
        kPhonemeModelCommand = 2700,    // + phonetic unit 0..255
        kSmoothSineTracks = 6003,
        kLoadAnalysisParams = 6021,
        kSaveInstrument = 11003
    };
    // Pixels of the region band at the top of pane 0 that give the region menu.
    static constexpr int kRegionBand = 7;

    // levelColours: the manager's ramp of levelCount colours (pen i of the ramp draws colour i);
    // fonts: its four fonts; frame: the tip frame of the sliders and tips (may be null).
    CSinesWnd(const platform::Font* fonts, const platform::Colour* levelColours, int levelCount, CTipMDIFrame* frame);
    ~CSinesWnd() override;

    // Slots of the plot-window base.
    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int request) override;
    int OnLinkedValueChanged(double value, int group) override;
    void SetDataObject(CSmsTrack* data) override;
    void OnHScroll(int code, int position, platform::ScrollBar* bar) override;
    // The two sliders' notices (ids 301 and 312).
    void OnSliderScroll(int id, int position);
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    // Commands of the three toggle buttons (302, 305, 6051).
    void OnToggleButton(int id);
    // The EpR row shown and edited (0 voiced, 1 unvoiced).
    char Row() const { return static_cast<char>(m_ResonanceDataSelector ? 1 : 0); }
    int OnChar(int character) override;
    // The context menu and its commands.
    int ShowContextMenu(platform::Point client) override;
    // The finished context menu of the window for display mode, frame and workspace as they are.
    platform::MenuModel BuildContextMenu() const;
    bool handles(int id) const override;
    void onCommand(int id) override;
    // Mouse editing of pane 1 and its readout.
    int OnLButtonDown(int keys, int x, int y) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnKeyUp(int key) override;
    // Both players stopped and joined.
    void StopPlayback() override;

    // Track drawing of pane 0 and frame spectrum of pane 1 (dc is the window's image painter). The
    // frame-spectrum drawing, the mode-combo synchronisation, the current-frame lookup and the
    // real-time player's update are what a subclass may replace.
    int DrawTracks(platform::Painter* dc, PlotPane* pane);
    virtual int DrawFrameSpectrum(platform::Painter* dc, PlotPane* pane);
    // Selects displayMode in the mode combo box and redraws the strip.
    virtual int SyncDisplayModeCombo();
    // The track's frame at `time` (the caller passes currentTime and stores the result), a private
    // copy when ownsFrameCopy; records region and frame index and the time. Null without a frame.
    virtual CSmsFrame* GetFrameAtTime(double time);
    // When the real-time player runs, hands it a fresh one-frame region of the frame at currentTime.
    virtual void UpdateRegionPlayer();
    // The one-frame region the real-time player loops: the track's frame at currentTime with at most
    // maxSines sinusoids, at time 0; in the model modes its voiced EpR model, or its spectral shape and
    // level when it has no such model.
    std::unique_ptr<CSmsRegion> MakeCurrentFrameRegion() const;
    // Deletes a private current frame and forgets the current frame.
    void ReleaseCurrentFrame();
    // The combo boxes' selection handlers (display mode, EpR row).
    void OnModeSelected(int index);
    void OnRowSelected(int index);

    // The workspace's selected resonance and excitation resonance (-1 none).
    int SelectedResonance() const;
    int SelectedExcitationResonance() const;
    void SelectResonance(int index, bool redraw);
    void SelectExcitationResonance(int index, bool redraw);

    // The players while they exist (tests read what they were given).
    CPlaySmsThread* TrackPlayer() { return m_pSmsPlayer.get(); }
    CPlaySmsRegionThread* RegionPlayer() { return m_pRegionPlayer.get(); }
    bool RegionPlayerRunning() const;
    // The template track of the workspace's singer template (its phoneme model's), null without one.
    const CSmsTrack* TemplateTrack() const;
    // Commands 700-703: the pitch table, handed at once to a running region player.
    void SetPitchTable(int table);
    // The samples the real-time player feeds the waveform frame with (null while it is closed).
    CRealtimeWaveRing* WaveRing() { return m_pWaveRing.get(); }
    CStackedPlotFrame* WaveFrame() { return m_pWaveFrame.get(); }
    platform::ComboList* ModeCombo() { return m_pModeCombo; }
    platform::ComboList* RowCombo() { return m_pRowCombo; }
    CFloatSliderCtrl* GainSlider() { return m_pGainSlider.get(); }
    CFloatSliderCtrl* EnhanceSlider() { return m_pEnhanceSlider.get(); }
    // Is the on state of a tool item set.
    bool ItemOn(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Alternate != 0; }

    // Fields, in the order of the window's record.
    std::string m_ReadoutText;
    const platform::Colour* m_pLevelColours = nullptr;
    const platform::Font* m_pFonts = nullptr;
    int m_LevelCount = 201;
    CEnvelope m_LevelCurve;
    int m_NormalizePitch = 0;
    int m_NormalizeAmp = 0;
    int m_SmoothEnvelope = 0;
    int m_SnapToFrames = 1;
    int m_InterpolateFrames = 0;
    double m_SavedYZoom = 1.0;
    double m_NormalizedYZoom = 8.0;
    double m_SavedYOffset = 0.0;
    double m_NormalizedYOffset = 0.875;
    int m_EnhanceValue = 0;
    double m_CurrentTime = 0.0;
    int m_DragPoint = -1;
    CSmsFrame* m_pCurrentFrame = nullptr;
    int m_CurrentFrameIndex = -1;
    int m_CurrentRegionIndex = -1;
    double m_CurrentFrameTime = -1.0;
    int m_OwnsFrameCopy = 0;
    CSmsFrame m_FrameClipboard;
    signed char m_DisplayMode = 1;
    int m_SelectedItem = -1;
    int m_MaxSines = 200;
    unsigned char m_PitchTable = 0;
    int m_HarmonicGrid = 0;
    CEnvelope m_SmoothedShape;
    int m_ShowShapeCorrection = 0;
    // Where the sound card output goes when there is no workspace manager (1 plays).
    unsigned char m_OutputMode = 1;

protected:
    // After an edit of the current frame: the player gets it and pane 1 is drawn.
    void FrameEdited();
    void DrawSpectrumNow();
    void DrawTracksNow();
    // Both display-mode combos' common finish: layout, combo, spectrum redraw, focus.
    void AfterComboChange();
    double Nyquist() const;
    double FramePeriod() const;
    // Pane 1's axes: 0 .. the Nyquist frequency (kind 3) over 0 .. bottomDb (kind 1).
    void SetSpectrumAxes(PlotPane& pane, double bottomDb) const;
    // The selection's ends as times (pane 0's x range relative to the track duration).
    void SelectionTimes(double* start, double* end) const;
    CWorkspace* Workspace() const;
    CWorkspaceManager* Manager() const;
    void CopyToClipboard();
    void Paste();
    void EstimateFromPhoneticUnit();
    void Refine();
    void FinishEstimate();
    void MoveCurrentTime(int key);
    void ToggleWaveFrame();
    void ToggleRegionPlayer();
    void StartRegionPlayer();
    void StopRegionPlayer();
    // The one place the real-time waveform window is made in the waveform frame.
    void OpenWaveFrame();
    void CloseWaveFrame();
    void ToggleItem(int item);
    // Command handlers.
    void OnSetResonanceData(bool excitation);
    void OnAddAverageAmplitude();
    void OnSetExcitation();
    void OnEstimateFromPhoneme(int unit);
    void OnSaveSelectedFrame();
    void OnLoadSelectedFrame();
    void OnSaveResonances();
    void OnLoadResonances();
    void OnSavePitchChanges();
    void OnSaveInstrument();
    void OnSaveSound();
    void OnSaveSms();
    void OnSmoothSineTracks();
    void OnReanalyzeWithGivenPitch();
    void OnReanalyzeResidualRegionWithPitch();
    void OnDeleteResonancesFrom();
    void OnEstimateRegionFromEnds();
    void OnRegionEpRCommand(int id);
    // With selectedRegion -1 taken as 0: the estimate over the region's frames, then the refresh.
    void RunFrameEstimate(void (*estimate)(CSmsRegion&, float));
    void OnLoadAnalysisParams();
    // The region at selectedRegion when it exists and holds frames, else null.
    CSmsRegion* UsableRegion(int index) const;
    // Redraws the window and refreshes the EpR views (kinds 53..58, or only the first `kinds`).
    void RefreshEpRViews(int kinds = 6);
    // Moves the linked cursors to t (pane 0's group and value group 0).
    void MoveLinkedCursors(double t);
    // The articulation's two units and whether each is unvoiced.
    void ArticulationUnits(int* first, int* second, bool* firstUnvoiced, bool* secondUnvoiced) const;
    // One "Get data" prompt; false (value unchanged) when cancelled.
    bool Prompt(const char* label, double* value);
    // Pane-1 geometry of the mouse edits.
    struct SpectrumPoint {
        double f = 0.0, level = 0.0, fx = 0.0, fy = 0.0, hzPerPixel = 1.0, dbPerPixel = 1.0;
    };
    SpectrumPoint SpectrumAt(int x, int y) const;
    bool InSpectrumPane(int x, int y) const;
    int DragMove(int keys, const SpectrumPoint& at, int y);
    void AppendReadout(const SpectrumPoint& at);

private:
    CChildWndPlaybackView m_PlaybackView{*this};
    std::unique_ptr<CFloatSliderCtrl> m_pGainSlider;
    std::unique_ptr<CFloatSliderCtrl> m_pEnhanceSlider;
    std::unique_ptr<CTipButton> m_pToggleButtons[3];
    platform::ComboList* m_pModeCombo = nullptr; // owned by tool item 10
    platform::ComboList* m_pRowCombo = nullptr;  // owned by tool item 11
    int m_DragLastY = 0;
    signed char m_ResonanceDragKind = 0;  // 0 bandwidth, 1 move
    signed char m_ExcitationDragKind = 0; // 2..6: see the mouse edits
    int m_LocalSelectedResonance = -1;    // without a workspace
    int m_LocalSelectedExcitationResonance = -1;
    std::shared_ptr<CRealtimeWaveRing> m_pWaveRing; // shared with the waveform window
    std::unique_ptr<CStackedPlotFrame> m_pWaveFrame;
    // The region player has its own running flag and latch: the window's belong to the track player.
    std::atomic<int> m_RegionPlaying{0};
    platform::DoneLatch m_RegionDone;
    // Last, so they are destroyed first (each joins its thread).
    std::unique_ptr<CPlaySmsThread> m_pSmsPlayer;
    std::unique_ptr<CPlaySmsRegionThread> m_pRegionPlayer;
};
