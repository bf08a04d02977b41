// The real-time waveform window: the newest samples a real-time player has synthesised and their
// running sum, drawn as two traces from the player's rings. It lives as the only child of the
// pop-up "Realtime synthesized sound waveform" frame of the window that started the player; the
// player feeds its ring (see CRealtimeWaveRing) and posts it redraws. No view kind builds it.
#pragma once

#include <memory>
#include <string>

#include "gui/ChildWnd.h"
#include "synthesis/RealtimeWaveRing.h"

class CRealtimeWaveWnd : public CChildWnd {
public:
    // sampleRate: of the fed signal (twice the track's highest frequency). The ring is shared with the
    // window that starts the player, so a player may go on feeding it after this window closed.
    CRealtimeWaveWnd(CTipMDIFrame* frame, float sampleRate, std::shared_ptr<CRealtimeWaveRing> ring = nullptr);
    ~CRealtimeWaveWnd() override;

    // What the player calls on its thread.
    int AppendSamples(const short* block, int count) { return ring->AppendSamples(block, count); }
    int SetDisplayOffset(double seconds) { return ring->SetDisplayOffset(seconds); }

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int, int) override { return 0; }
    int OnPlayButton(int) override { return 0; }
    int OnSideButton(int) override { return 0; }
    // Keys refresh the cursor only; the base keyboard commands do not apply.
    int OnKeyDown(int key) override { return CChildWnd::OnKeyDown(key); }
    int OnSysKeyDown(int) override { return 0; }
    int ShowContextMenu(platform::Point) override { return 0; }

    // The two traces of a ring view on a pane of w x h (x zoom and offset, y zoom and offset), into
    // `dc` at (x0, y0). Colours: the samples' (darkened when a column holds more than one), the sums'.
    static void DrawTraces(platform::Painter& dc, const CRealtimeWaveRing::View& view, int ringLength, int x0, int y0,
                           int w, int h, double xZoom, double xOffset, double yZoom, double yOffset,
                           platform::Colour sampleColour, platform::Colour sumColour, platform::Colour zeroColour);

    std::shared_ptr<CRealtimeWaveRing> ring;
};
