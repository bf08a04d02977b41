// The region confidence window (view kinds 9, 19 and 29): along the time of an analysed track, the
// confidences of the seven region kinds of each frame's classification, one lane per kind stacked
// from the bottom (lane k at value + 1.1 k). It plays the track and switches the region strip. The
// view factory owns it; the track is borrowed.
#pragma once

#include <string>

#include "gui/ChildWnd.h"
#include "views/SmsPlayback.h"

class CRegionConfidenceWnd : public CChildWnd {
public:
    static constexpr int kLanes = 7;
    static constexpr double kLaneStep = 1.1;
    static constexpr double kTop = 7.8;
    static constexpr double kBottom = -0.1;

    explicit CRegionConfidenceWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CRegionConfidenceWnd() override;

    // Lane k's name ("VOICED ATTACK" .. "SILENCE") and pen colour.
    static const char* LaneName(int lane);
    static platform::Colour LaneColour(int lane);

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int request) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnChar(int character) override;
    void StopPlayback() override;
    CPlaySmsThread* GetPlayer() const { return m_Playback.GetPlayer(); }

private:
    platform::Image m_Back;
    SmsPlayback m_Playback{*this};
};
