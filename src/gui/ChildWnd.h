// The base of every plot window: a window without system caption or border that draws
// everything itself into its own image. Around one or more plot panes (stacked or side by
// side, each with optional y and x axis bands) it stacks a caption band, a tool strip of up
// to four rows, an optional left button column, and at the bottom and right the play strip,
// the zoom boxes and the scroll bars. Window classes derive from it, set up their areas and
// panes in their constructor and draw their data in DrawPane. The view factory of the
// workspace manager owns the windows; a window borrows its data object and its workspace.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/StackedPlotFrame.h"
#include "gui/TipMDIFrame.h"
#include "gui/ViewManager.h"
#include "platform/CommandTarget.h"
#include "platform/Image.h"
#include "platform/MenuModel.h"
#include "platform/Painter.h"
#include "platform/Sync.h"
#include "platform/WindowHandle.h"
#include "platform/qt/Controls.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/Timer.h"
#include "resources/ResourceIds.h"

class CEnvelope;
class CPhoneticDictionary;
class CSmsRegion;
class CSmsTrack;
class CSound;

// One plot pane. The window class sizes the pane array, zeroes each record and sets what it
// uses; the layout fills the rectangles.
struct PlotPane {
    int Hidden = 0;          // no rectangle, not drawn, skipped by every pane loop
    int PaneNumber = 0;      // the window class's drawing dispatches on it
    platform::Rect PlotRect; // the drawing area without the axis bands
    platform::Colour AxisBandColour;

    int YAxis = 0; // gates the y band, the value cursor and the y range operations
    int YBandHidden = 0;
    int YBandWidth = 0;
    platform::Rect YBandRect;
    unsigned char YAxisType = 0; // tick style: 1, 3, 5 .. 8 linear, 9 octaves re 440 Hz
    double YFrom = 0.0;          // value at the top of the full range
    double YTo = 0.0;            // value at the bottom (from > to: an upward axis)
    platform::Font YFont;
    platform::Colour YTextColour;

    int XAxis = 0; // gates the x band, the time cursors and the x range operations
    int XBandHidden = 0;
    int XBandHeight = 0;
    platform::Rect XBandRect;
    unsigned char XAxisType = 0; // tick style: 3, 4 (time, with frame marks) and 8
    double XFrom = 0.0;
    double XTo = 0.0;
    platform::Font XFont;
    platform::Colour XTextColour;

    int CornerBox = 0; // the square where the two bands meet
    std::string XUnit; // "sec", "Hz", ...
    std::string YUnit;
    double DataXStart = 0.0, DataXEnd = 0.0; // the data's own extent, stored by the window class
    double DataYStart = 0.0, DataYEnd = 0.0;
    double XZoom = 1.0, YZoom = 1.0;     // 1 = full range; larger zooms in
    double XOffset = 0.0, YOffset = 0.0; // window start as a fraction of the full range
    signed char XLinkGroup = 0;          // zoom-link groups 0 .. 3

    int TimeCursorShown = 0;
    int TimeCursorPixel = 0; // from the plot rectangle's left
    double TimeCursorValue = 0.0;
    double SavedTimeCursorValue = 0.0;
    int SecondCursorShown = 0;
    int SecondCursorPixel = 0;
    double SavedSecondCursorValue = 0.0;
    int ThirdCursorShown = 0;
    int ThirdCursorPixel = 0;
    double SavedThirdCursorValue = 0.0;
    signed char YLinkGroup = 0;
    int ValueCursorShown = 0;
    int ValueCursorPixel = 0; // from the plot rectangle's top
};

// One item of the tool strip or of the left column.
struct ToolStripItem {
    enum Kind : unsigned char {
        kControl = 0, // 0, 1 and 6: a child control moved to the item's rectangle
        kControl1 = 1,
        kBitmap = 2,   // a static bitmap
        kButton = 3,   // a bitmap button drawn by its state flags
        kDropDown = 4, // a control with a drop-down list, 150 pixels deeper, moved only on change
        kLabel = 5,    // a text label on a filled background
        kControl6 = 6,
    };

    unsigned char Kind = 0;
    std::unique_ptr<platform::Window> Control; // created by the window class's OnCreate
    int Hidden = 0;
    platform::Rect ItemRect;
    int FixedWidth = 0;    // > 0: this width, or more when its text needs more (WidthForText); otherwise a share
                           // of the rest of the row
    std::string LabelText; // kind 5: the label; kind 3: the tip text
    platform::Colour FillColour;
    platform::Colour TextColour;
    platform::Font Font;
    platform::Rect LastPlacedRect; // kind 4
    // Kind 4: the rectangle of the box itself, without the room of its dropped list.
    static constexpr int kDroppedListRoom = 150;
    platform::Rect BoxRect() const
    {
        platform::Rect box = ItemRect;
        if (Kind == kDropDown)
            box.bottom = std::max(box.top, box.bottom - kDroppedListRoom);
        return box;
    }
    // Kind 5: the label as drawn, cut with an ellipsis when it is wider than the item (the full
    // text then shows as the item's tip).
    std::string ShownLabel() const;
    bool LabelCut() const { return ShownLabel() != LabelText; }
    // The width at which the item shows its whole text at its font: a label's text, a drop-down list's
    // widest entry, a push button's text; 0 for other items.
    int WidthForText() const;
    int Pressed = 0;               // kind 3: the hover highlight
    int Alternate = 0;             // kind 3: keeps the highlight off
    platform::Image NormalBitmap, PressedBitmap, AlternateBitmap;
    platform::Image ColumnBitmap; // left column kinds 2 and 3
};

class CChildWnd : public platform::SurfaceClient, public CStackedChild, public platform::CommandTarget {
public:
    // The no-value marker of cursor positions and pixel conversions.
    static constexpr double kNoValue = 987654321.0;
    static constexpr int kMaxToolRows = 4;
    static constexpr int kMaxStripButtons = 10;
    static constexpr int kHScrollBarId = 394;
    static constexpr int kVScrollBarId = 395;
    static constexpr int kBorder = 5;
    static constexpr unsigned char kNoViewKind = 255;

    // Draw modes: what the next pane drawing has to renew.
    enum DrawModes : unsigned char {
        kDrawFull = 0,
        kDrawSelection = 1,
        kDrawPlayPosition = 2,
        kDrawSyncSegment = 3,
        kDrawRegions = 4,
        kDrawLinkedPoint = 5
    };
    // Mouse modes: the interaction state. Every mode but 0 and 14 holds the mouse capture.
    enum MouseModes {
        kMouseNone = 0,
        kMouseCursorDrag = 3,  // a left press in a pane that starts nothing else
        kMouseXZoomDrag = 4,   // the drag zone of the x-zoom box
        kMouseYZoomDrag = 5,   // the drag zone of the y-zoom box
        kMousePan = 6,         // any right press in a pane
        kMouseZoomRect = 7,    // the rectangle zone of the x-zoom box, until the press after the anchor
        kMouseSelection = 8,   // a selection edge, or Shift + press in a pane
        kMouseEdgeDrag = 9,    // a grabbed edge of the current region
        kMouseSyncPoint = 10,  // a grabbed point of the selected synchronisation segment
        kMouseDrawDrag = 11,   // 11 .. 13: window classes' own modes
        kMouseDrawDrag2 = 12,
        kMouseSubclass = 13,
        kMouseRegionDrag = 14  // Ctrl + press on the region strip: drag and drop of a region
    };
    // Command ids the base serves from its context menus.
    static constexpr int kRegionMenu = resources::kRegionContextMenu;
    static constexpr int kSelectionMenu = resources::kSelectionContextMenu;
    static constexpr int kRegionTypeCommand = 510;       // .. 516: region types 0 .. 6
    static constexpr int kPhoneticUnitCommand = 2000;    // .. 2255: phonetic unit 0 .. 255
    static constexpr int kFillWhisperCommand = 462;      // does nothing
    static constexpr int kStripHeight = 7;               // the region strip and the synchronisation band
    static constexpr signed char kSetActiveViewCommand = 101; // of the workspace manager's WorkspaceCommand

    // Every member at its initial value; the colours, the manager and its current workspace
    // are taken from the registered workspace manager.
    CChildWnd();
    ~CChildWnd() override;
    CChildWnd(const CChildWnd&) = delete;
    CChildWnd& operator=(const CChildWnd&) = delete;

    // Makes the window in `parent` (hidden, 400 x 400) and runs OnCreate. -1 when that fails.
    int Create(platform::Window* parent);
    platform::PlotSurface* Surface() { return m_Surface.get(); }
    // Posting to the window from any thread (a handle to nothing before Create).
    platform::WindowHandle Handle() const;
    void MoveWindow(const platform::Rect& r, bool repaint) override;
    void ShowWindow(bool show);

    // Construction and layout.
    virtual int OnCreate();
    // Frees the tool-strip items' controls, bitmaps and label texts.
    virtual int OnDestroy();
    // OnDestroy, then the window itself goes (the object stays until deleted).
    void DestroyWindow();
    virtual void SetViewKind(int kind);
    // Stores the data object; panes of x link group 0 then show 0 .. its duration.
    virtual void SetDataObject(CSmsTrack* data);
    // Hands the window the sound it shows (the sound field of a waveform or spectrum window) and,
    // for a two-channel result, its right channel; windows without a sound field ignore it. A
    // two-channel waveform window keeps its own channels when it is handed no right channel.
    virtual void SetSoundObject(CSound* sound, CSound* rightChannel) {}
    // Takes over one score array per frame.
    void SetPhoneticLabels(std::vector<std::vector<double>> frameScores);
    int LayoutPanes(bool rebuildChangedBars);
    // 1 horizontal, 2 vertical: destroys that bar's control (made again by the next layout).
    void RemoveScrollBar(int which);
    // Also clears the shown flag and the rectangle; 1 when that bar was not shown.
    int DisableScrollBar(int which);
    // 1 when that bar is not shown, 0 after invalidating it.
    int InvalidateScrollBar(int which);

    // Drawing and redraw messages.
    void OnPaint(platform::Painter& dc, const platform::Rect& update);
    int RedrawAll();
    int OnRedrawPaneMessage(std::intptr_t drawMode, std::intptr_t pane);
    int OnRedrawAllMessage(std::intptr_t drawMode, std::intptr_t);
    // Redraws every visible pane in the draw mode with a client painter (after a scroll step:
    // mode 0); the draw mode is restored after.
    void RedrawPanes(unsigned char mode = kDrawFull);
    // dc null: a client painter of the window (any thread).
    int DrawCaption(platform::Painter* dc, bool iconOnly, bool highlight);
    virtual int DrawToolStrip(platform::Painter* dc, bool buttonsOnly);
    virtual int DrawButtonRows(platform::Painter* dc);
    int DrawUnzoomBox(platform::Painter* dc);
    int DrawXZoomBox(platform::Painter* dc);
    int DrawYZoomBox(platform::Painter* dc);
    int DrawPlayStrip(platform::Painter* dc);
    int DrawSideColumn(platform::Painter* dc);
    // Window classes draw their data (under the window lock) and then call this with lockHeld
    // set; the base adds the axis bands. May run on a playback thread.
    virtual int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld);

    // Buttons and notices the window classes serve; the base does nothing.
    virtual int OnToolButton(int row, int item) { return 0; }
    virtual int OnButtonRowClick(int row, int item) { return 0; }
    virtual int OnPlayButton(int request) { return 0; }
    virtual int OnSideButton(int button) { return 0; }
    virtual void AppendRegionTipText(std::string* tip, int region) {}

    // Cursors, ranges and scrolling.
    double XPixelToValue(int pixel, int pane) const;
    double YPixelToValue(int pixel, int pane) const;
    int SetTimeCursor(double value, bool redraw, int pane);
    int SetSecondCursor(double value, bool redraw, int pane);
    int SetThirdCursor(double value, bool redraw, int pane);
    virtual int SetValueCursor(double value, bool redraw, int pane);
    // dc null: a client painter of the window. (dx, dy) shifts into a back buffer.
    int DrawTimeCursors(platform::Painter* dc, int pane, int dx, int dy, bool secondaryOnly);
    int DrawValueCursor(platform::Painter* dc, int pane, int dx, int dy);
    int SaveCursorValues(int pane);
    int ReplacePaneCursors(int pane);
    int SetXRange(double a, double b, bool post, int pane);
    int SetYRange(double a, double b, bool post, int pane);
    int PropagatePaneRange(bool x, bool y, int pane);
    virtual void OnHScroll(int code, int position, platform::ScrollBar* bar);
    void OnVScroll(int code, int position, platform::ScrollBar* bar);
    virtual int OnLinkedValueChanged(double value, int group);
    // Makes a region of the data object current (an index outside its regions: none) and draws
    // every visible pane in draw mode 4. Nothing without a data object; only the index check
    // while regions are hidden.
    virtual int SetCurrentRegion(int region);
    virtual int FormatCursorText(double x, double y, int pane, std::string* out);
    virtual int UpdateCursor();
    // The pointer over the border strip and a left press there (screen points).
    void OnNcLButtonDown(platform::Point point);
    void OnNcMouseMove(platform::Point point);

    // Mouse input (client points; keys: Modifier bits of the event). Window classes override
    // and call the base for what they leave to it.
    virtual int OnMouseMove(int keys, int x, int y);
    virtual int OnLButtonDown(int keys, int x, int y);
    virtual int OnLButtonUp(int keys, int x, int y);
    void OnRButtonDown(int keys, int x, int y);
    void OnRButtonUp(int keys, int x, int y);
    // A right double-click: the region menu over the region strip, else the selection menu.
    virtual int ShowContextMenu(platform::Point client);
    virtual int OnKeyDown(int key);
    virtual int OnKeyUp(int key);
    virtual int OnSysKeyDown(int key) { return 0; }
    // The base's keys: 'm' and 'n' add and remove a marker at the time cursor; '.' deletes and
    // '0' divides the current region, or in morph-like workspaces merge and split segments of
    // the HybSynchronizeTime envelope. Other characters do nothing.
    virtual int OnChar(int character);

    // How the window reaches its running player: a request to stop soon (the player's stop
    // field) and the join of its thread. Both run on the GUI thread, from StopPlayback only.
    struct PlaybackControl {
        std::function<void()> requestStop;
        std::function<void()> join;
    };
    // Playback hand-over: the creator of a playback thread calls BeginPlayback before it
    // starts the thread, telling how the player is stopped and joined; the thread calls
    // EndPlayback as its last act (after it no member of the window is touched).
    // WaitForPlaybackEnd returns once the running flag is clear, testing it every 10 ms.
    void BeginPlayback(PlaybackControl control = {});
    void EndPlayback();
    void WaitForPlaybackEnd();
    // Asks a running player to stop, waits for its end and joins it. Every path that closes a
    // window calls it before a member its player reads is destroyed: the workspace manager and
    // the stacked frame before they destroy the window, a window class first thing in its
    // destructor (the base destructor comes too late for the members of the window class).
    void StopPlayback() override;

    // Overlays window classes draw over pane 0 while they compose it; (dx, dy) shifts into a
    // back buffer. The region strip holds the track's lock while it reads the regions.
    int DrawRegionStrip(platform::Painter* dc, int dx, int dy);
    int DrawMorphTimeEnvelope(platform::Painter* dc, bool useValues, int dx, int dy);
    // Fill, dark-edge and light-edge colour indices of a region type.
    static int GetRegionTypeColours(int type, int* fill, int* darkEdge, int* lightEdge);

    // The region attribute commands of the region menu, on the command region.
    int OnRegionType(int commandId);
    virtual int SetRegionPhoneticUnit(int commandId);
    // Command 454: the command region's note EGain through the "Get data" dialog.
    int OnSetNoteEGain();
    // CommandTarget: the commands of the base's context menus.
    bool handles(int id) const override;
    void onCommand(int id) override;

    // The region commands of the region menu on the command region (ChildWndRegionCommands.cpp).
    void OnDeleteRegion();
    void OnDivideRegion();
    void OnRemoveRegion();
    void OnDeleteAllRegions();
    void OnReverseRegion();
    void OnInterpolateSineShape();
    void OnLoadSineShape();
    void OnMakePerfectHarmonic();
    void OnReanalyze();
    // The selection commands of the selection menu.
    void OnReverseSelection();
    void OnSelectionToRegion();
    void OnSegmentateSelection();
    // The spectral-shape and resonance commands (ChildWndShapeCommands.cpp).
    void OnCalculateSineShape();
    void OnSaveSineShape();
    void OnCalculateResidualShape();
    void OnSaveResidualShape() {}
    void OnFillResonancesFromTemplate();
    void OnFillResonancesFromEstimation();
    void OnFillResonancesFromFile();
    void OnDeleteResonances();
    void OnSaveDynamicsTemplate();
    void OnSaveWhisperExcitation();

    // The track span a selection covers: start and end times, the regions holding them and the
    // frame slots at them (region-relative). False without selection or track, or for an empty
    // x range of pane 0.
    struct SelectionSpan {
        double t0 = 0.0, t1 = 0.0;
        int r0 = 0, r1 = 0, i0 = 0, i1 = 0;
    };
    bool GetSelectionSpan(SelectionSpan* span) const;
    // The end of the segmentation command once the selected frames are aligned: the state
    // regions of each unit of `aligned` merged, then the selection of the window's track cut into
    // one region per unit (kinds 1 and 5 in turn, the unit set by hand).
    void ApplyPhoneticSegmentation(CSmsTrack& aligned, const CPhoneticDictionary& dictionary, const SelectionSpan& s);

    // The draw mode the pane drawing reads.
    unsigned char GetDrawMode() const { return m_DrawMode.load(); }
    void SetDrawMode(unsigned char mode) { m_DrawMode.store(mode); }
    // The window lock: guards the window's drawing against its playback thread.
    platform::Mutex& WindowLock() { return m_WindowLock; }
    const PlotPane* GetPane(int pane) const;
    int GetPaneCount() const { return static_cast<int>(m_Panes.size()); }
    platform::Colour DrawingColour(int index) const;

    // SurfaceClient: the window's message map.
    void onPaint(platform::Painter& painter, const platform::Rect& update) override;
    platform::Mutex* paintLock() override;
    void onMouseDown(const platform::MouseEvent& e) override;
    void onMouseUp(const platform::MouseEvent& e) override;
    void onMouseMove(const platform::MouseEvent& e) override;
    void onRightDoubleClick(const platform::MouseEvent& e) override;
    void onBorderMove(platform::Point screen) override;
    void onBorderDown(platform::Point screen) override;
    void onKeyDown(int vk) override;
    void onKeyUp(int vk) override;
    void onChar(int ch) override { OnChar(ch); }
    void onMouseLeave() override;
    void onMessage(const platform::PostedMessage& message) override;

    // Members (initial values are the base constructor's; window classes set the rest).
    CTipMDIFrame* m_pTipFrame = nullptr;
    unsigned char m_ViewKind = kNoViewKind;
    const platform::Colour* m_pColours = nullptr; // the 89 drawing colours
    platform::Colour m_CornerFillColour{};
    int m_CaptionShown = 0;
    platform::Rect m_CaptionRect;
    platform::Font m_CaptionFont;
    platform::Colour m_CaptionTextColour = platform::Colour::fromWord(0xFFFFFF);
    platform::Colour m_CaptionFillColour;
    std::string m_CaptionText;
    int m_CaptionIconShown = 0;
    platform::Image m_CaptionIcon; // 20 x 10
    int m_CloseBoxShown = 1;
    platform::Image m_CloseBoxBitmap; // 11 x 10
    int m_ToolStripShown = 0;
    platform::Rect m_ToolStripRect;
    int m_RowHeights[kMaxToolRows] = {}; // 0: share the rest of the strip
    int m_RowCount = 0;
    std::vector<ToolStripItem> m_ToolRows[kMaxToolRows];
    int m_LeftColumnShown = 0;
    platform::Rect m_LeftColumnRect;
    std::vector<std::vector<ToolStripItem>> m_Columns; // the left column's columns of items
    int m_HScrollBarShown = 0;
    platform::Rect m_HScrollBarRect;
    std::unique_ptr<platform::ScrollBar> m_pHScrollBar;
    int m_VScrollBarShown = 0;
    platform::Rect m_VScrollBarRect;
    std::unique_ptr<platform::ScrollBar> m_pVScrollBar;
    int m_XZoomBoxShown = 0;
    platform::Rect m_XZoomBoxRect;
    int m_YZoomBoxShown = 0;
    platform::Rect m_YZoomBoxRect;
    int m_UnzoomBoxShown = 0;
    platform::Rect m_UnzoomBoxRect;
    int m_PlayStripShown = 0;
    int m_PlayButtonCount = 0;
    platform::Rect m_PlayStripRect;
    std::vector<int> m_PlayButtonWidths; // empty: square buttons
    std::vector<platform::Image> m_PlayButtonBitmaps;
    int m_SideColumnShown = 0;
    int m_SideButtonCount = 0;
    platform::Rect m_SideColumnRect;
    std::vector<int> m_SideButtonHeights;
    std::vector<platform::Image> m_SideButtonBitmaps;
    std::vector<PlotPane> m_Panes;
    int m_Stacked = 1; // 1: panes one under the other; 0: side by side
    int m_CaptionHeight = 13;
    int m_ToolStripHeight = 0;
    int m_LeftColumnWidth = 0;
    int m_VScrollBarWidth = 12;
    int m_HScrollBarHeight = 12;
    int m_XZoomBoxWidth = 58;
    int m_YZoomBoxHeight = 42;
    int m_MouseMode = kMouseNone;
    double m_ZoomAtDragStartX = 0.0, m_ZoomAtDragStartY = 0.0;
    platform::Rect m_ZoomRect;
    int m_ZoomRectTracking = 0;
    int m_ZoomRectAnchored = 1;
    int m_ZoomRectNotDrawn = 0;
    signed char m_SelectedPane = 0;
    int m_LastMouseX = 0, m_LastMouseY = 0;
    int m_SelectionEnabled = 0;
    int m_SelectionPresent = 0;
    signed char m_SelectionKind = 1; // 0 rectangle, 1 time span
    double m_SelXStart = 0.0, m_PrevSelXStart = 0.0, m_SelXEnd = 0.0, m_PrevSelXEnd = 0.0;
    double m_SelYStart = 0.0, m_PrevSelYStart = 0.0, m_SelYEnd = 0.0, m_PrevSelYEnd = 0.0;
    double m_SelAnchorX = 0.0, m_SelAnchorY = 0.0;
    int m_RegionsShown = 1;
    unsigned char m_CurrentRegionSet = 0;
    int m_CurrentRegion = -1;
    double m_CurrentRegionStart = 0.0;
    int m_LeftEdgeGrabbed = 0;
    double m_CurrentRegionEnd = 0.0;
    int m_RightEdgeGrabbed = 0;
    int m_CommandRegion = -1;
    int m_DraggedRegion = -1;
    std::unique_ptr<platform::Image> m_pEdgeMarkerSave;
    int m_EdgeMarkerSaved = 0;
    int m_EdgeMarkerX = 0;
    unsigned char m_MorphSegmentSelected = 0;
    int m_SelectedMorphSegment = -1;
    double m_SegmentLeftX = 0.0;
    int m_LeftPointGrabbed = 0;
    double m_SegmentRightX = 0.0;
    int m_RightPointGrabbed = 0;
    std::unique_ptr<platform::Image> m_pMorphMarkerSave; // 3 columns saved under a dragged point line
    int m_MorphMarkerSaved = 0;
    int m_MorphMarkerX = 0;
    CSmsTrack* m_pDataObject = nullptr; // not owned
    gui::ViewManager* m_pWorkspaceManager = nullptr;
    gui::ViewWorkspace* m_pWorkspace = nullptr;
    platform::DoneLatch m_DoneEvent;       // signalled by this window's playback thread as it ends
    std::atomic<int> m_PlaybackRunning{0}; // the playing flag: cleared by the thread as its very last act
    std::atomic<double> m_PlayCursorTime{0.0};
    std::atomic<double> m_PrevPlayCursorTime{0.0};
    std::atomic<int> m_PlayCursorShown{0};
    int m_PhoneticScoresShown = 0;
    std::vector<std::vector<double>> m_PhoneticFrameScores;
    signed char m_ResonanceDataSelector = 0;
    int m_CursorTipsShown = 1;

protected:
    // The visible x (y) window of a pane: its start and its width (negative on a descending axis).
    static double XWindowStart(const PlotPane& p) { return p.XFrom + (p.XTo - p.XFrom) * p.XOffset; }
    static double XWindowWidth(const PlotPane& p) { return (p.XTo - p.XFrom) / p.XZoom; }
    static double YWindowStart(const PlotPane& p) { return p.YFrom + (p.YTo - p.YFrom) * p.YOffset; }
    static double YWindowWidth(const PlotPane& p) { return (p.YTo - p.YFrom) / p.YZoom; }
    bool IsValidPane(int pane) const { return pane >= 0 && pane < GetPaneCount(); }
    // The command region of the data object, or null.
    CSmsRegion* CommandRegion() const;
    // Ends a command that changed the regions: every view redrawn.
    void RedrawAllViews(bool keepDrawMode);
    // Cuts the window's track so that t0 .. t1 (track times; r0, i0, r1, i1 as GetSelectionSpan
    // gives them) becomes one region, merging the regions it spans; returns that region's index.
    int CutRegionAt(const SelectionSpan& span);
    // After '.' or '0': the current region kept (lowered to the last) with fractions of `xTo`.
    void KeepCurrentRegion(double xTo);
    // The HybSynchronizeTime envelope of a morph-like workspace, or null.
    CEnvelope* SyncEnvelope() const;
    void RepaintSyncViews();
    // The type of the window's workspace, -1 without one.
    int WorkspaceType() const;
    double DataDuration() const;

private:
    void LayoutToolStrip(int W);
    void LayoutLeftColumn(int W, int H);
    void PlaceScrollBar(bool horizontal, const platform::Rect& r, bool rebuild, bool* rebuilt);
    // Range 0 .. min(30000, extent x (zoom - 1)) and the position of the offset.
    static void SetScrollBar(platform::ScrollBar* bar, double zoom, double offset, int extent);
    // Where the horizontal (vertical) scroll bar goes in a client area of W x H, shown or not.
    platform::Rect BottomBarArea(int W, int H) const;
    platform::Rect RightBarArea(int W, int H) const;
    // Fills the strips kept free for scroll bars that are not shown, and the corner between them
    // when no unzoom box covers it: nothing else paints there, and the window is never erased.
    void DrawBarGaps(platform::Painter& dc);
    void DrawXBand(platform::Painter& dc, const PlotPane& pane);
    void DrawYBand(platform::Painter& dc, const PlotPane& pane);
    void DrawCornerBox(platform::Painter& dc, const PlotPane& pane);
    void DrawBitmapButtons(platform::Painter& dc, const platform::Rect& area, const std::vector<int>& sizes,
                           const std::vector<platform::Image>& bitmaps, int count, bool horizontal);
    void DrawDashedCursor(platform::Painter& dc, const PlotPane& p, int pixel, int colour, int dx, int dy, int margin);
    int CursorMargin() const;
    int SetDashedCursor(int PlotPane::*shown, int PlotPane::*pixel, double value, bool redraw, int pane);
    // The value the value cursor shows now, in the units SetValueCursor takes.
    double ValueCursorValue(int pane) const;
    bool PointIn(int shown, const platform::Rect& r, platform::Point p) const;

    // Mouse handling (ChildWndMouse.cpp, ChildWndMove.cpp).
    bool CtrlHeld(int keys) const;
    bool ShiftHeld(int keys) const;
    void HideTip(int x, int y);
    platform::Point ScreenPoint(int x, int y) const;
    // The selected pane, held inside the panes (0 when there is at most one pane).
    int SelectedPane();
    // Fraction of the pane's full x range under client column x.
    double PaneXFraction(int pane, int x) const;
    int FractionToPixel(int pane, double f) const;
    // The region of the data track under client column x of pane 0; false when there is none.
    bool RegionAtPointer(int x, int* region) const;
    bool InRegionStrip(platform::Point p) const;
    bool InSyncBand(platform::Point p) const;
    // The coordinates of the HybSynchronizeTime break points as fractions of pane 0's full range
    // (empty for view kinds without segments).
    std::vector<double> SyncPointFractions() const;
    // The first segment i with c(i) <= f <= c(i + 1); -1 for none.
    static int SyncSegmentAt(const std::vector<double>& c, double f);
    bool DataHasRegions() const;
    int PressZoomBoxes(int keys, int x, int y, bool* propX, bool* propY);
    int PressRegionStripOrBand(int keys, int x, int y);
    int PressPanes(int keys, int x, int y);
    void FinishZoomRect(bool ctrl);
    void ZoomXIn(PlotPane& p, int pane);
    void ZoomXOut(PlotPane& p, int pane);
    void ZoomYBy(PlotPane& p, int pane, double factor);
    void DragZoom(bool xAxis, int d, bool ctrl, bool* propagate);
    // The time and value cursors of a pane to client point (x, y), with their linked cursors
    // and values; XOR-erased first and drawn after.
    void MoveCursorsTo(int pane, int x, int y);
    void LinkTimeCursor(int pane);
    void LinkValueCursor(int pane, double v);
    // The selection's moving corner to client (x, y), pixels counted from `pixelPane`.
    void UpdateSelection(int pixelPane, int x, int y);
    // A time-span selection of start .. end over the whole value range, drawn in pane 0.
    void SelectTimeSpan(double start, double end);
    // Takes the rubber band's frame off the screen while it is shown.
    void EraseZoomRect();
    void DrawPaneNow(int pane, int drawMode);
    // The bar (when shown) to the pane's zoom and offset.
    void SetHScrollFromPane(const PlotPane& p);
    void SetVScrollFromPane(const PlotPane& p);
    void HandleMove(int keys, int x, int y, bool* tipShown, bool* propX, bool* propY);
    void MoveSyncPoint(int x, int y);
    void HoverSyncPoint(int x);
    bool HoverMarker(int x, int leftPixel, int rightPixel, bool leftAllowed, bool rightAllowed, int& leftGrabbed,
                     int& rightGrabbed, std::unique_ptr<platform::Image>& saveBitmap, int& saved, int& markerX);
    void DragRegionEdge(int x);
    void HoverRegionEdge(int x);
    // The marker line's column: the saved 3 pixels put back, then saved at `markerX` (from pane
    // 0's left) when `save`.
    void MoveMarker(std::unique_ptr<platform::Image>& saveBitmap, int& saved, int& markerX, bool save, int newX);
    std::string ReadoutTipText(int pane, int x, int y);
    void ScheduleAutoscroll(int keys, int x, int y);

    // The rubber band's anchor (mode 7) and the pending autoscroll of a selection drag.
    platform::Point m_ZoomAnchor;
    struct AutoscrollArgs {
        int keys = 0, x = 0, y = 0;
    } m_Autoscroll;
    std::unique_ptr<platform::Timer> m_AutoscrollTimer;
    bool m_AutoscrollRepeat = false;
    // The region strip's overlay pieces.
    void DrawEdgeArrows(platform::Painter& dc, int x, int fromY, int toY);
    void DrawDashes(platform::Painter& dc, int x, int fromY, int toY, int colour);

    std::atomic<unsigned char> m_DrawMode{kDrawFull};
    std::mutex m_PlaybackControlMutex;
    PlaybackControl m_PlaybackControl; // of the player started last, until StopPlayback takes it
    platform::Mutex m_WindowLock; // before the surface, which borrows it
    std::unique_ptr<platform::PlotSurface> m_Surface;
};
