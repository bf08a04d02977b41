// The mel window: a workbench for the mel-cepstral description of a voiced sound. It owns a
// two-second test region (MelShape); pane 0 shows the trajectories of c1 to c6, pane 1 the spectral
// shape of the frame under pane 0's time cursor over a 220 Hz harmonic grid. With Ctrl held the
// mouse draws the selected coefficient's trajectory, rebuilding every touched frame's shape; the
// space bar loops the region through a region player, which gets an edited copy after every edit.
#pragma once

#include <memory>

#include "gui/ChildWnd.h"
#include "gui/ChildWndPlaybackView.h"
#include "smsmodel/MelShape.h"

class CPlaySmsRegionThread;
class CSmsRegion;

class CMelWnd : public CChildWnd {
public:
    static constexpr int kButtons = 6;
    static constexpr int kMouseCoefficientDraw = kMouseDrawDrag;

    explicit CMelWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CMelWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    // Space starts or stops the loop.
    int OnKeyDown(int key) override;

    void TogglePlayback();
    void StopPlayer();
    // Closing: the player is stopped at once and joined.
    void StopPlayback() override;
    bool IsPlaying() const { return m_Playing; }
    CPlaySmsRegionThread* GetPlayer() const { return m_Player.get(); }
    const CSmsRegion& GetRegion() const { return *m_Region; }
    int GetSelectedCoefficient() const { return m_SelectedCoefficient; }
    int GetCurrentFrame() const { return m_CurrentFrame; }
    bool IsButtonOn(int item) const { return m_ToolRows[0][static_cast<std::size_t>(item)].Alternate != 0; }

private:
    void DrawCoefficients(platform::Painter& dc, PlotPane& p);
    void DrawShape(platform::Painter& dc, PlotPane& p);
    // Coefficient c(selected) = v of the frame at t, its shape rebuilt; false without one.
    bool SetCoefficientAt(double t, double v);
    double ValueAtRow(int y) const;
    // After an edit: every pane redrawn and the player handed the edited region.
    void EditDone();

    std::unique_ptr<CSmsRegion> m_Region;
    bool m_Playing = false;
    double m_FrameStep = MelShape::kFrameStep;
    int m_SelectedCoefficient = -1;
    int m_LastDragX = -1;
    int m_CurrentFrame = 0;
    unsigned char m_OutputMode = 1;
    platform::Image m_Back;
    CChildWndPlaybackView m_View{*this};
    std::unique_ptr<CPlaySmsRegionThread> m_Player;
};
