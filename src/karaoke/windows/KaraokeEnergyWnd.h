// The karaoke energy window (view kind 65): the energy (and on request the aperiodicity) of the
// reference, user and model analyses over a ramp of ten bands, the user notes' boundaries, picking a
// curve (Alt), drawing energy into it (Ctrl, which rescales the frames' sinusoids), playing it and
// the energy distances of popup 6042. It owns no data: the tracks and the user score are the
// workspace's.
#pragma once

#include <string>

#include "karaoke/windows/KaraokeCurvePane.h"
#include "karaoke/windows/KaraokeExpressionWnd.h"
#include "views/SmsPlayback.h"

class CKaraokeEnergyWnd : public CKaraokeExpressionWnd {
public:
    enum Button { kEnergyCurves = 0, kAperiodicityCurves = 1, kNoteBoundaries = 2, kModelShown = 3, kButtonCount = 4 };
    // The tracks a pick selects.
    static constexpr int kNoTrack = karaoke_windows::kNoTrack;
    static constexpr int kReferenceTrack = karaoke_windows::kReferenceTrack;
    static constexpr int kUserTrack = karaoke_windows::kUserTrack;
    static constexpr int kModelTrack = karaoke_windows::kModelTrack;
    // Popup 6042.
    static constexpr int kPopupMenu = 6042;
    static constexpr int kDistanceModelUser = 6046;
    static constexpr int kDistanceReferenceUser = 6047;
    static constexpr int kDistanceModelReference = 6048;
    static constexpr const char* kSelectTrackMessage = karaoke_windows::kSelectTrackMessage;
    static constexpr const char* kTracksMissingMessage = "Not all the needed tracks are loaded!";

    explicit CKaraokeEnergyWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CKaraokeEnergyWnd() override;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int request) override;
    void AppendRegionTipText(std::string*, int) override {}
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int OnChar(int character) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void StopPlayback() override;

    // The mean energy distance of the two tracks over the selection; -1 (after a message) when one
    // is missing.
    float ComputeEnergyDistance(const CSmsTrack* first, const CSmsTrack* second);
    void OnEnergyDistance(int command);

    int SelectedTrack = kNoTrack;
    CPlaySmsThread* GetPlayer() const { return m_Playback.GetPlayer(); }

private:
    using Frame = KaraokeCurvePane::Frame;
    CSmsTrack* Selected() const;
    double TimeAt(int x) const;
    double ValueAt(int y) const;
    void PostPane();
    void DrawRamp(platform::Painter& dc, const Frame& f, int c0, int c1);
    void DrawTrack(platform::Painter& dc, const Frame& f, const CSmsTrack& track, platform::Colour colour,
                   bool selected, int c0, int c1, bool user);
    void DrawEnergyStep(int x, int y);

    int m_LastDrawX = -1;
    platform::Image m_Back;
    SmsPlayback m_Playback{*this};
};
