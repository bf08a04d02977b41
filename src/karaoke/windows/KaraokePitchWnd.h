// The karaoke pitch window (view kind 64): the reference, user and model pitch curves of a karaoke
// workspace on a semitone scale over pitch-class stripes, the notes of the three scores as boxes,
// the user score's expression regions as a band of shapes, and on request the match and rule
// scores of the notes and regions. The user picks a curve (Alt), draws pitch into it (Ctrl), drags
// note and region boundaries (Tab), edits regions from the region popup, runs the pre-processing,
// alignment and detection commands of its popup and plays the picked curve. It owns no data: the
// tracks, scores and model are the workspace's.
#pragma once

#include <cstdint>
#include <optional>

#include <string>

#include "gui/ChildWnd.h"
#include "karaoke/windows/KaraokeWindowData.h"
#include "views/SmsPlayback.h"

class CExpressionModel;
class CExpressionScore;
class CSmsTrack;
class CWorkspace;

class CKaraokePitchWnd : public CChildWnd {
public:
    // Tool-strip buttons (row 0).
    enum Button {
        kModelNotes = 0,
        kUserNotes = 1,
        kReferenceNotes = 2,
        kPureTone = 3,
        kModelCurve = 4,
        kRegionEditing = 5,
        kMatchScores = 6,
        kRuleScores = 7,
        kButtonCount = 8
    };
    // The tracks a pick selects.
    static constexpr int kNoTrack = karaoke_windows::kNoTrack;
    static constexpr int kReferenceTrack = karaoke_windows::kReferenceTrack;
    static constexpr int kUserTrack = karaoke_windows::kUserTrack;
    static constexpr int kModelTrack = karaoke_windows::kModelTrack;
    // Popup 6041.
    static constexpr int kPopupMenu = 6041;
    static constexpr int kDistanceModelUser = 6043;
    static constexpr int kDistanceReferenceUser = 6044;
    static constexpr int kDistanceModelReference = 6045;
    static constexpr int kSmoothPitch = 206;
    static constexpr int kRemoveVibratos = 209;
    static constexpr int kPhoneticPitch = 9210;
    static constexpr int kAlignWithMidi = 9211;
    static constexpr int kDetectAll = 9275;
    static constexpr int kDetectTiming = 9263;
    static constexpr int kDetectScoopUps = 9233;
    static constexpr int kDetectFallDowns = 9234;
    static constexpr int kDetectVibratos = 9230;
    static constexpr int kDetectPhoneticPitch = 9236;
    static constexpr int kRefillFrameFeatures = 11004;
    static constexpr int kNormalizePitchRange = 11056;
    // The region popup (menu 6043).
    static constexpr int kRegionPopup = 6043;
    static constexpr int kChangeLabel = 9285; // .. 9334: label index = command - 9285
    static constexpr int kLastLabel = 9334;
    static constexpr int kInsertSustain = 9336;
    static constexpr int kDeleteSustain = 9337;
    static constexpr int kDeleteSilence = 9338;
    static constexpr int kRegionInfo = 9339;
    static constexpr int kConvertTransition = 9340;
    static constexpr int kDeleteNote = 9341;
    static constexpr int kInsertVibrato = 9342;
    static constexpr int kDeleteVibrato = 9343;
    static constexpr int kResizeCursor = resources::kCursorSizeWidth;
    static constexpr const char* kSelectTrackMessage = karaoke_windows::kSelectTrackMessage;

    explicit CKaraokePitchWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CKaraokePitchWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int request) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    void AppendRegionTipText(std::string*, int) override {}
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int OnChar(int character) override;
    int OnKeyDown(int key) override;
    int OnKeyUp(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void StopPlayback() override;

    // Popup 6041.
    float ComputePitchDistance(const CSmsTrack* a, const CSmsTrack* b);
    void OnPitchDistance(int command);
    void OnSmoothPitch();
    void OnRemoveVibratos();
    void OnAlignWithMidi();
    void OnDetect(int command);
    void OnRefillFrameFeatures();
    void NormalizePitchRange();
    // The region popup's commands on the popup target.
    void OnRegionCommand(int command);

    bool ButtonDown(int button) const { return m_Buttons[button]; }
    int SelectedTrack = kNoTrack;
    // Mouse tracking (what the drawing marks as hovered).
    int m_NoteUnderMouse = -1;
    int m_HoverType = -1, m_HoverRegion = -1, m_HoverRegionNote = -1;
    int m_HighlightedPosition = -1;
    // The region popup's target.
    int m_PopupNote = -1, m_PopupType = -1, m_PopupRegion = -1;
    CPlaySmsThread* GetPlayer() const { return m_Playback.GetPlayer(); }

private:
    // Held display switches.
    struct Held {
        bool regionEdit = false;
        bool noteRules = false, noteBoxes = false;
        bool regionRules = false, regionBoxes = false;
        bool fitRange = false;
    };
    // A key that holds one or two display switches on while it is down.
    struct HeldKey {
        int key;
        bool Held::*first;
        bool Held::*second;
    };
    static const HeldKey* HeldKeyOf(int key);

    CWorkspace* Workspace() const;
    // Track 0 of generic 0 of karaoke file i, or null.
    CSmsTrack* KaraokeTrack(int i) const;
    CExpressionScore* KaraokeScore(int i) const;
    const CExpressionModel* Model() const;
    CSmsTrack* Selected() const;
    double UserFramePeriod() const;
    bool RegionEditMode() const { return m_Held.regionEdit || m_Buttons[kRegionEditing]; }
    // The pane's time and value at a client column or row.
    double TimeAt(int x) const;
    double ValueAt(int y) const;
    double ColumnsPerSecond() const;
    void PostPane();
    void PostAllViews();
    // A pre-processing edit of the selected track, then every view redrawn; nothing without one.
    void PreProcess(void (*edit)(CSmsTrack*));
    void SetButton(int button, bool down);

    // Drawing pieces (KaraokePitchWndDraw.cpp).
    struct Frame;
    void DrawStripes(platform::Painter& dc, const Frame& f, int c0, int c1);
    void DrawScore(platform::Painter& dc, const Frame& f, int which);
    void DrawMatchScores(platform::Painter& dc, const Frame& f, int first, int last);
    void DrawRegionBand(platform::Painter& dc, const Frame& f, int first, int last);
    void DrawCurve(platform::Painter& dc, const Frame& f, const CSmsTrack& track, platform::Colour colour, bool thick,
                   int c0, int c1);
    void DrawTip();

    // Editing steps (KaraokePitchWndEdit.cpp).
    void TrackHover(double t);
    bool NearBoundary(double t, bool* end, double* into, double* left) const;
    void DragBoundary(double t);
    void DrawPitchStep(int x, int y);
    void PickCurve(double t, double v);
    void ShowRegionPopup(platform::Point client);

    bool m_Buttons[kButtonCount] = {};
    Held m_Held;
    bool m_ContextMenuMode = false;
    bool m_TipRefresh = false;
    int m_LastDrawX = -1;
    platform::Image m_Back;
    // The digest of the whole drawing m_Back holds, when it can be reused.
    std::optional<std::uint64_t> m_BackKey;
    SmsPlayback m_Playback{*this};
};
