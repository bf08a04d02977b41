// A plot window as its playback threads see it: the play cursor marked in pane 0 with draw mode 2
// and the caption icon blinked, each drawn into the window's image under the window lock from the
// playback thread (the update is presented on the GUI thread). The window that starts a player owns
// one beside it and hands it over in the player's link.
#pragma once

#include "synthesis/PlaybackView.h"

class CChildWnd;

class CChildWndPlaybackView : public PlaybackView {
public:
    explicit CChildWndPlaybackView(CChildWnd& window) : window_(window) {}

    void DrawPlayCursor(double time, double previousTime, bool shown) override;
    void BeginClientDrawing() override {}
    void DrawCaptionIcon(bool highlight) override;
    void EndClientDrawing() override {}

private:
    CChildWnd& window_;
};
