// The karaoke FFT window (view kind 66): the short-time spectra of the karaoke reference and user
// recordings at one position (a fraction of each recording, following the linked time cursor), both
// in the magnitude pane with the analysed frames' peaks, the phase spectrum of one side with its
// harmonic, coherence and partial-phase overlays, a cepstrum view and the export of the phases as a
// 16-bit sound. Each side's spectrum lives in its own CFftSpectrumModel; the window draws them. The
// view factory owns the window; the sounds and tracks are the workspace's.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "analysis/FftSpectrumModel.h"
#include "views/FftToolWnd.h"

namespace platform {
class ComboList;
}
class CSmsFrame;
class CWorkspace;

class CKaraokeFftWnd : public CFftToolWnd {
public:
    // Tool items of row 0.
    enum ToolItem {
        kSmsSettings = 0,
        kPeaks = 1,
        kPhasePane = 2,
        kErrorPane = 3,
        kWindowTables = 4,
        kWindowTypeList = 5,
        kSettingsBitmap = 6,
        kWindowSizeSlider = 7,
        kZeroPaddingSlider = 8,
        kOctaveReadout = 9,
        kCepstrum = 10,
        kLabel = 11,
        kToolItemCount = 12
    };
    static constexpr int kReference = 0;
    static constexpr int kUser = 1;
    static constexpr int kMaxPeaks = 500;

    explicit CKaraokeFftWnd(CTipMDIFrame* mainFrame = nullptr);
    ~CKaraokeFftWnd() override;

    // The reference and the user recording (borrowed; either may be null).
    void SetSounds(CSound* reference, CSound* user);
    CSound* GetSideSound(int slot) const { return m_Sides[static_cast<std::size_t>(slot)].GetSound(); }

    int OnCreate() override;
    void SetDataObject(CSmsTrack* data) override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int OnLinkedValueChanged(double value, int group) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;

    // Control 308's selection change and the two sliders' moves.
    void OnWindowTypeChanged();
    void OnSliderScroll(CFloatSliderCtrl* slider);
    // Clamps the settings and recomputes both spectra (nothing without a current sound).
    int Recompute();
    // The list, the sliders and the label from the state.
    void UpdateControls();
    // Command 1124: the side's phases as a 16-bit sound chosen in a save dialog.
    void OnSavePhaseData() override;

    // The side the label, the phase pane and the export use: the reference when there is one.
    int SideSlot() const { return GetSideSound(kReference) ? kReference : kUser; }
    const CFftSpectrumModel& Side(int slot) const { return m_Sides[static_cast<std::size_t>(slot)]; }
    bool ButtonOn(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Alternate != 0; }
    const std::string& LabelText() const { return m_ToolRows[0][kLabel].LabelText; }

    // The settings both sides are computed with (position, window type and size, zero padding,
    // stored window tables, cepstrum).
    FftSettings Settings;
    int m_OctaveReadout = 0;
    // The peaks of the last side drawn with peaks.
    int m_PeakCount = 0;
    std::array<float, kMaxPeaks> m_PeakFrequencies{};
    std::array<float, kMaxPeaks> m_PeakMagnitudes{};

private:
    CWorkspace* Workspace() const;
    // Track 0 of generic 0 of karaoke file 0 (reference) or 1 (user), or null.
    CSmsTrack* AnalysisTrack(int slot) const;
    // The sound that turns the position into seconds.
    CSound* CurrentSound() const;
    double PositionSeconds() const;
    bool NeedsRecompute() const;
    void SetButton(int item, int on) { m_ToolRows[0][static_cast<std::size_t>(item)].Alternate = on; }
    // The window type and size of the data track's frame at the position.
    void TakeFrameWindow();
    void PostRedrawAll();
    void DrawMagnitudePane(platform::Painter& dc, PlotPane& pane);
    void DrawPeaks(platform::Painter& dc, const PlotPane& pane, int slot, const CSmsTrack& track);
    void DrawPhasePane(platform::Painter& dc, PlotPane& pane);
    void DrawPhaseOverlays(platform::Painter& dc, const PlotPane& pane, const float* phase,
                           const std::vector<float>& unwrapped, int n);

    std::array<CFftSpectrumModel, 2> m_Sides;
    int m_CurrentSide = kReference;
    bool m_Computed = false;
    double m_LastPosition = -1.0;
    int m_LastWindowType = -1, m_LastWindowSize = -1;
    float m_LastZeroPadding = 0.0f;
    int m_LastTables = -1, m_LastCepstrum = -1;
};
