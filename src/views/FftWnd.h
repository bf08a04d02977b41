// The FFT spectrum window: the short-time spectrum of a sound at the time position the sound views
// send, in up to four stacked panes (magnitude or cepstrum with overlays, phase, two-way-mismatch
// pitch error, the 19 band curves of the filter bank), with a tool strip of switches, the window-type
// list and the size and zero-padding sliders. The spectrum and everything computed from it live in
// its model (CFftSpectrumModel); the window draws them. The view factory owns the window; the sound,
// the track and the workspace's analysis parameters are borrowed (read from the workspace when used).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "analysis/FftSpectrumModel.h"
#include "views/FftToolWnd.h"
#include "views/SpectrumColumns.h"

namespace platform {
class ComboList;
}
class CSmsAnalysisParams;
class CSmsFrame;

class CFftWnd : public CFftToolWnd {
public:
    // Tool items of row 0.
    enum ToolItem {
        kUseFrameWindow = 0,
        kShowSmsFrame = 1,
        kShowPhase = 2,
        kShowPitchError = 3,
        kUseWindowTable = 4,
        kShowPhaseSlopes = 5,
        kShowBands = 6,
        kWindowTypeList = 7,
        kSliderLabel = 8,
        kWindowSizeSlider = 9,
        kZeroPaddingSlider = 10,
        kOctaveAxis = 11,
        kCepstrum = 12,
        kStatusLabel = 13,
        kToolItemCount = 14
    };
    static constexpr int kMaxPartials = 500;

    explicit CFftWnd(CTipMDIFrame* mainFrame = nullptr);
    ~CFftWnd() override;

    // The sound analysed (the factory's sound field); the right channel is not used.
    void SetSoundObject(CSound* sound, CSound* rightChannel) override;
    CSound* GetSound() const { return m_Model.GetSound(); }

    int OnCreate() override;
    void SetDataObject(CSmsTrack* data) override;
    int OnToolButton(int row, int item) override;
    // A move of the window-size or the zero-padding slider.
    void OnSliderScroll(CFloatSliderCtrl* slider);
    void OnWindowTypeChange();
    int OnLinkedValueChanged(double value, int group) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;

    // Recomputes the spectrum with the current settings; syncs the controls and, for kinds 1, 11 and
    // 21, redraws the sound view of the same sound when position, window type or size changed.
    int Recompute();
    // The combo, the sliders and the status label to the settings.
    void SyncControls();
    // Command 1124: the unwrapped phase as a sound file chosen in a save dialog.
    void OnSavePhaseData() override;

    CFftSpectrumModel& Model() { return m_Model; }
    bool ToolItemOn(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Alternate != 0; }
    const std::string& StatusText() const { return m_ToolRows[0][kStatusLabel].LabelText; }

    int m_SelectedBand = -1;
    int m_OctaveAxis = 0;
    int m_ShowPhaseSlopes = 0;
    int m_ShowBands = 0;
    int m_PartialCount = 0;
    std::array<float, kMaxPartials> m_PartialFrequencies{};
    std::array<float, kMaxPartials> m_PartialMagnitudes{};
    // The stability markers of the last drawing of the linear pane.
    std::vector<StablePeak> m_StablePeaks;

private:
    // The pane's visible range in data units and its pixel mapping.
    using PaneMap = views::SpectrumMap;
    static PaneMap MapOf(const PlotPane& p) { return views::SpectrumMap::Of(p); }
    // Data ranges and axis labels of a pane.
    static void SetRanges(PlotPane& p, double x0, double x1, double labelX0, double labelX1, double top, double bottom,
                          unsigned char yType);

    void DrawMagnitudePane(platform::Painter& dc, PlotPane& pane);
    void DrawMagnitudePaneOctave(platform::Painter& dc, PlotPane& pane);
    void DrawPhasePane(platform::Painter& dc, PlotPane& pane);
    void DrawPitchErrorPane(platform::Painter& dc, PlotPane& pane);
    void DrawBandPane(platform::Painter& dc, PlotPane& pane);
    void DrawStabilityMarkers(platform::Painter& dc, const PaneMap& m);
    void DrawPhaseSlopes(platform::Painter& dc, const PaneMap& m, const CSmsFrame* frameA, const CSmsFrame* frameB);
    void DrawPartials(platform::Painter& dc, const PaneMap& m, const CSmsFrame& frameA, const CSmsFrame& frameB,
                      bool octave);
    // The track of this view: the window's own, else the one the workspace names for its kind.
    CSmsTrack* FindTrack();
    void SetToolItemOn(int item, int on) { m_ToolRows[0][static_cast<std::size_t>(item)].Alternate = on; }
    // The analysis parameter set of the window's workspace, or null.
    const CSmsAnalysisParams* WorkspaceAnalysisParams() const;
    // Takes over the analysis window type and size of the track's frame at the position.
    void TakeFrameWindow();
    // Pane 1's x axis band is shown exactly while pane 2 is.
    void UpdatePhaseAxis();
    void SetStatusText(const std::string& text);
    void PostRedrawAll();

    CFftSpectrumModel m_Model;
    bool m_ControlsSynced = false;
    bool m_StatusDrawn = false; // the label's text is on the strip
};
