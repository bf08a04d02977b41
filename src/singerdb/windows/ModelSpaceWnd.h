// The "model space" view (kind 33): places the singer template's phonemes as vertices of its model
// space, joins them into cells, draws a path through the unit square and plays the model space with a
// point that follows the mouse (key "s") or moves along the path (space). The full picture is kept in a
// back buffer; player updates (draw mode 2) and articulation positions (draw mode 5) only copy it and
// draw the crosses over it. It owns its player and stops and joins it before it closes.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "gui/ChildWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "platform/Image.h"
#include "platform/qt/ComboList.h"
#include "singerdb/PlaySmsModelSpaceThread.h"

class CModelSpace;
class CPhoneticDictionary;
class CSmsTrack;

class CModelSpaceWnd : public CChildWnd {
public:
    enum Items { kComboItem = 0, kCellItem = 1, kPitchItem = 2, kAmpItem = 3, kItems };
    enum Modes { kMouseDragVertex = 11, kMouseCreateCell = 12, kMouseDrawPath = 13 };
    static constexpr int kComboId = 405;
    static constexpr int kPitchSliderId = 404;
    static constexpr int kAmpSliderId = 436;
    static constexpr int kDeletePathCommand = 453;
    static constexpr int kReach = 15; // pixels
    static constexpr int kMaxPathPoints = 1000;
    static constexpr int kArticulationGroup = 4;

    // The command ids of cell i's "Select Cell" and "Delete Cell" items: 2800 + i and 3000 + i for the
    // first 41 cells, then ranges of their own so that every cell up to 256 has both.
    static int SelectCellCommand(int cell);
    static int DeleteCellCommand(int cell);

    CModelSpaceWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CModelSpaceWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int) override { return 0; }
    int OnLinkedValueChanged(double value, int group) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int UpdateCursor() override;
    int OnChar(int character) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void onMessage(const platform::PostedMessage& message) override;
    void StopPlayback() override;

    // The used vertex nearest to model-space point (x, y) within `limit` pixels on the screen, -1 for none.
    int FindNearestVertex(double x, double y, int limit) const;
    // Model-space point of a client pixel, and back.
    void PixelToModel(int px, int py, double* x, double* y) const;
    platform::Point ModelToPixel(double x, double y) const;
    void SelectPhoneme(int index);
    // The context menu's model (public for tests).
    platform::MenuModel ContextMenu() const;

    CModelSpace* Space() const;
    CPlaySmsModelSpaceThread* Player() const { return m_Player.get(); }
    platform::ComboList* Combo() const { return m_Combo; }
    // How many times the full picture was drawn into the back buffer.
    int FullPictureCount() const { return m_FullPictures; }

    // A point of a track's trajectory through the model space, and whether it lies within 0.05 s of the
    // time cursor.
    struct TrajectoryPoint {
        double x = 0.0, y = 0.0;
        bool nearCursor = false;
    };
    // The trajectory points of the track's regions that carry one, 0.3 s on each side of the cursor (none
    // unless both ends lie inside regions).
    static std::vector<TrajectoryPoint> Trajectory(const CSmsTrack& track, double cursor);

    int SelectedPhoneme = 0;
    int HoverVertex = -1;
    const CPhoneticDictionary* Dictionary = nullptr;
    int SelectedCell = -1;
    int DraggedVertex = -1;
    int PendingVertexCount = 0;
    double LocationX = 0.0, LocationY = 0.0;
    double ArticulationPosition = -1.0;
    std::atomic<float> PlayPitch{200.0f};
    std::atomic<float> PlayGain{-30.0f};

private:
    void FillCombo();
    void RedrawFull();
    void ShowTipAt(int x, int y, const std::string& text, platform::Colour colour, int fill);
    void DrawPicture(platform::Painter& dc, const PlotPane& pane);
    void DrawOverlays(platform::Painter& dc, const PlotPane& pane);
    void DrawCross(platform::Painter& dc, platform::Point c, platform::Colour colour);
    void DrawTrajectory(platform::Painter& dc, const CSmsTrack& track, double cursor);
    // The link of the model-space player the workspace's articulation view runs, or null.
    ModelSpacePlaybackLink* ArticulationLink() const;
    void TogglePlayer(bool pathMode);
    void StopPlayer();
    void RemoveCell(int cell);
    void PointMoved();
    bool Playing() const { return m_Player && m_Link.playbackRunning.load() != 0; }

    const platform::Font* m_pFonts;
    platform::ComboList* m_Combo = nullptr;
    std::unique_ptr<CFloatSliderCtrl> m_PitchSlider;
    std::unique_ptr<CFloatSliderCtrl> m_AmpSlider;
    std::unique_ptr<CPlaySmsModelSpaceThread> m_Player;
    ModelSpacePlaybackLink m_Link;
    platform::DoneLatch m_PlayerDone;
    std::atomic<int> m_PlayerPlaying{0};
    std::atomic<float> m_PitchSource{200.0f};
    unsigned char m_OutputMode = 1;
    platform::Image m_BackBuffer;
    platform::Rect m_BackBufferRect;
    int m_FullPictures = 0;
};
