// The one-channel waveform window: pane 0 shows a sound as a waveform (drawn through a two-level
// peak cache, with the selection gradient, the play cursor, the analysis-region tint, the FFT
// window's analysis-window overlay, expression-score note lines, hoarseness-template points and the
// region strip); pane 1, shown by the INFO tool button, the averaged spectral shape of the analysis
// region around the linked time cursor. It plays its sound with a moving play cursor, edits samples
// with the sample pencil, trims, cuts, mutes, scales and saves, and synthesises the analysis region
// in a loop. The view factory builds it; the sound and the track are borrowed from the workspace.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndPlaybackView.h"
#include "gui/FloatSliderCtrl.h"
#include "views/WaveColumns.h"
#include "views/WavePeakCache.h"

class CPhoneticDictionary;
class CPlaySmsRegionThread;
class CPlaySoundThread;
class CRealtimeWaveRing;
class CSmsRegion;
class CSound;
class CStackedPlotFrame;
class CWorkspace;
class CWorkspaceManager;

class CWaveWnd : public CChildWnd {
public:
    // Tool-strip items of row 0.
    enum ToolItem {
        kInfoItem = 0,
        kTiltItem = 1,
        kLoopItem = 2,
        kWidthIconItem = 3,
        kWidthSliderItem = 4,
        kJitterItem = 5,
        kWaveFrameItem = 6,
        kPhaseSliderItem = 7,
        kLabelItem = 8,
        kToolItems = 9
    };
    // Commands of the context menus.
    enum Command {
        kSaveSound = 160,
        kSaveSms = 161,
        kSaveHoarsenessWave = 457,
        kSaveHoarsenessTemplate = 458,
        kMute = 466,
        kRemove = 862,
        kTrim = 886,
        kChangeVolume = 903,
        kConvertSelectionToRegion = 6025,
        kSaveUserSegmentation = 13004,
        kSaveSelectedWave = 13005,
        kSaveMidiSegmentation = 13006
    };
    static constexpr int kSliderId = 301;
    static constexpr int kPencilMode = kMouseDrawDrag2; // 12
    static constexpr int kShapeMode = kMouseDrawDrag;   // 11
    static constexpr unsigned kDrainMessage = 0x8323;
    static constexpr double kPhaseStep = 0.12566370614359174; // 4 pi / 100 radians per slider step

    CWaveWnd();
    ~CWaveWnd() override;

    // The sound shown (borrowed; the two-channel window keeps its own channels).
    void SetSoundObject(CSound* sound, CSound* rightChannel) override;
    CSound* GetSound() const { return sound; }
    // Base behaviour, then every tool item hidden without a track and shown with one; 1 for none.
    void SetDataObject(CSmsTrack* data) override;

    int OnCreate() override;
    int OnDestroy() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int button) override;
    int OnSideButton(int) override { return 0; }
    int OnLinkedValueChanged(double value, int group) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int OnKeyDown(int key) override;
    int OnSysKeyDown(int) override { return 0; }
    int ShowContextMenu(platform::Point client) override;
    // The keyboard commands of a typed character.
    int OnChar(int character) override;
    // The characters come from the key presses (OnKeyDown), not from the typed text.
    void onChar(int) override {}
    // The two sliders (items 4 and 7).
    void OnSliderScroll(int item, int code, int position);
    // In the "Articulation" voice-database category: the workspace's output track exists (a trim
    // then asks before it drops the analysis).
    bool HoldsArticulationAnalysis() const;
    // In that category: the workspace gets a new SMS file whose one track holds one empty region
    // over sampleCount samples, and it becomes the output track of the views.
    void ResetArticulationAnalysis(int sampleCount);
    // The "Phase Formant Shift" slider's value in radians.
    float PhaseFormantShift() const;
    void StopPlayback() override;

    bool handles(int id) const override;
    void onCommand(int id) override;
    void onMessage(const platform::PostedMessage& message) override;

    // Editing and saving (the commands of the context menus).
    virtual void OnSaveSound();
    void OnSaveSms();
    void OnSaveHoarsenessTemplate();
    virtual void OnMute();
    virtual void OnRemove();
    virtual void OnTrim();
    virtual void OnChangeVolume();
    virtual void OnConvertSelectionToRegion();
    void OnSaveSelectedWave();
    void OnSaveUserSegmentation();
    void OnSaveMidiSegmentation();
    // The selection of a karaoke expression score (slot 1 user, 3 MIDI) as a user score file;
    // checkFirst: the score and the track are needed before the dialog.
    void SaveSegmentation(int scoreSlot, const char* title, bool checkFirst);

    // The analysis region around cursorTime, `regionWidth` frames wide; null without a track.
    std::unique_ptr<CSmsRegion> BuildAnalysisRegion(int regionKind, unsigned componentMask) const;
    int UpdateRegionLabel();

    // Fields (pointers borrowed unless stated).
    CWavePeakCache peaks; // owned
    int destroying = 0;
    CSound* sound = nullptr;
    std::unique_ptr<CPlaySoundThread> playThread;
    double cursorTime = 0.0;
    int regionWidth = 0;
    // The region shown and played; owned here (ownedRegion) or, while the loop plays, by the player.
    CSmsRegion* analysisRegion = nullptr;
    std::unique_ptr<CSmsRegion> ownedRegion;
    std::unique_ptr<CEnvelope> shapeClipboard;
    float tiltOffset = 0.0f;
    float tiltSlope = 0.0f;
    std::unique_ptr<CPlaySmsRegionThread> regionPlayer;
    int lastDragX = -1;
    const CPhoneticDictionary* segmentationDictionary = nullptr;
    std::unique_ptr<CStackedPlotFrame> waveFrame;
    std::shared_ptr<CRealtimeWaveRing> realtimeRing; // fed by the loop while the frame is open
    int hoarsenessEditMode = 0;
    CEnvelope hoarsenessTemplate;
    int lastPencilIndex = 0;
    short lastPencilValue = 0;
    std::unique_ptr<CFloatSliderCtrl> widthSlider, phaseSlider;

protected:
    // Pane 0 of one or two channels: the strip of columns the draw mode renews, composed off screen.
    virtual int DrawWaveformPane(platform::Painter* dc, PlotPane* pane);
    int DrawShapePane(platform::Painter* dc, PlotPane* pane);
    // Fills the peak cache's level 1 where columns [c0, c1) of the geometry may read it.
    void FillPeakLevel1(const CWaveColumns& geo, int c0, int c1);
    // Columns [c0, c1) of pane 0 that the draw mode renews.
    void StripColumns(const PlotPane& p, double n, int* c0, int* c1) const;
    // Selection fractions of pane 0's x axis; false without a selection.
    bool SelectionFractions(double* a, double* b) const;
    // The analysis region's span in seconds, when INFO is pressed.
    bool RegionSpan(double* from, double* to) const;
    bool ItemPressed(int item) const;
    void SetItemPressed(int item, bool pressed);
    CWorkspace* Workspace() const;
    CWorkspaceManager* Manager() const;
    unsigned char* OutputMode() const;
    // The slot of the workspace that holds the sound of this view's kind, or null.
    std::unique_ptr<CSound>* SoundSlotOfKind() const;
    // Stores a new sound of this view in its workspace slot; the old one is kept until the workspace
    // closes, since other views and players may still read it.
    void StoreSound(std::unique_ptr<CSound> newSound);
    // Playback requests: the selection or the time cursor as sample bounds of n samples.
    void PlayBounds(std::int64_t n, std::int64_t* start, std::int64_t* end) const;
    // The pencil's sample index and value at a client point of pane 0.
    void PencilPoint(int x, int y, int* index, double* value) const;
    void PencilStroke(int index, double value);
    // The sound's sample count (0 without one).
    int SampleCount() const;
    void PostPaneRedraw(int pane, int mode = kDrawFull);
    void StopRegionPlayer();
    void StartRegionPlayer();
    // The region to show (and to play, as the running loop's replacement).
    void ReplaceAnalysisRegion(std::unique_ptr<CSmsRegion> region, bool resetPitch);
    void CloseWaveFrame();
    // The samples the pencil, Mute and playback work on (the left channel of two).
    virtual CSound* EditedSound() const { return sound; }
    // The channels "Change volume..." scales.
    virtual std::vector<CSound*> ScaledChannels() const { return {sound}; }
    // Pane 0's axes over n samples at the rate.
    static void ResetWaveAxes(PlotPane& p, int n, int rate);
    // The colour index of the waveform.
    virtual int WaveColourIndex() const;
    void PaintColumns(platform::Painter& strip, const CWaveColumns& geo, int c0, int c1, int yOrigin,
                      const std::vector<CWaveColumns::Column>& columns, const platform::Image& gradient, double selA,
                      double selB, bool selection, double regionA, double regionB, bool region);
    // The analysis window of the FFT window of the same sound (kind 1 for 0, 11 for 10, 21 for 20)
    // over columns c0 .. c1 - 1 with pen 14, about the zero row at yOrigin + zeroRow.
    void DrawAnalysisWindowOverlay(platform::Painter& strip, const CWaveColumns& geo, int c0, int c1, int yOrigin,
                                   int zeroRow);
    // The note bounds of the karaoke expression score as dashed lines (kinds 61 and 62).
    void DrawExpressionNotes(platform::Painter& strip, const PlotPane& p, int c0, int c1);

    CChildWndPlaybackView m_PlaybackView{*this};
    std::atomic<int> m_RegionPlaying{0};
    platform::DoneLatch m_RegionDone;
};
