// What the karaoke pitch and energy windows share: pane 0 over the reference, user and model tracks
// on a value scale, drawn into a back image by walking each track's frames, and the drawing of a
// curve with the mouse (Ctrl) into the track picked before (Alt). The windows keep their scales,
// colours, marks and the edit each draw step makes.
#pragma once

#include "gui/ChildWnd.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

class KaraokeCurvePane {
public:
    // The mapping of one drawing into the back image (left 0, bottom the pane's height).
    struct Frame {
        double xs = 0.0, xe = 0.0;      // the visible time span
        double top = 0.0, bottom = 0.0; // the values at the top and bottom rows
        double c = 0.0, k = 0.0;        // pixels per second and per unit
        int W = 0, H = 0;
        double Row(double v) const { return H - (v - bottom) * k; }
        int Column(double t) const { return views::PixelRow((t - xs) * c); }
    };

    // The visible window of the pane: its time span and its values top to bottom.
    static void Window(const PlotPane& p, double* xs, double* xe, double* top, double* bottom);
    // The time at client column x and the value at client row y.
    static double TimeAt(const PlotPane& p, int x);
    static double ValueAt(const PlotPane& p, int y);

    // The reference, user and model tracks of the window's workspace; false when none is loaded.
    static bool Tracks(const CChildWnd& wnd, const CSmsTrack** reference, const CSmsTrack** user,
                       const CSmsTrack** model);
    // Sets the pane's x range (0 .. the longer of the reference and user tracks, in seconds) and its
    // value range (yFrom at the top).
    static void SetRanges(PlotPane& p, const CSmsTrack* reference, const CSmsTrack* user, double yFrom, double yTo);
    // Sizes the back image to the pane (a new one filled with the band colour) and maps the drawing
    // into *f; [*c0, *c1) the columns to renew: all, or the band a selection drag changed. False for
    // an empty plot area.
    static bool BeginBack(const CChildWnd& wnd, const PlotPane& p, platform::Image& back, Frame* f, int* c0, int* c1,
                          bool* resized);

    // Walks the frames of the track that columns [c0, c1) show: begin(frame) with the frame at c0,
    // then visit(x, frame) for it and each next one up to the frame after c1 (when the track goes on).
    // Nothing when no frame lies at c0. The caller holds the track's lock.
    template <class Begin, class Visit>
    static void WalkFrames(const CSmsTrack& track, const Frame& f, int c0, int c1, Begin begin, Visit visit);
    // The line from (x0, y0) to (x1, y1), three rows high when thick.
    static void Segment(platform::Painter& dc, int x0, int y0, int x1, int y1, bool thick);
    // The dashed boundary at column x: 15 dashes of `step` rows from the top, a gap between each.
    static void DashedColumn(platform::Painter& dc, int x, int step);

    // Whether client point (x, y) lies on the region strip of pane 0, and whether row y does.
    static bool OnRegionStrip(const CChildWnd& wnd, int x, int y);
    static bool OnRegionStripRow(const CChildWnd& wnd, int y);
    // The start of a Ctrl draw at client point (x, y): kRefused after the message that asks for a
    // picked track (none is picked), kStrip on the region strip (the window's common handling takes
    // the click), else kStarted with the mouse captured in draw-drag mode.
    enum DrawStart { kRefused, kStrip, kStarted };
    static DrawStart BeginDrawDrag(CChildWnd& wnd, const CSmsTrack* picked, int x, int y);
    // The span a draw step from column lastX (-1: none) to x covers, within the visible window, and
    // the track's frame period (256 / 44100 s when it has none).
    static void StepSpan(const PlotPane& p, const CSmsTrack& track, int lastX, int x, double* ta, double* tb,
                         double* step);
    // After a draw step: the sines views (kinds 2 and 22) take up the changed region.
    static void RefreshSinesPlayers(const CChildWnd& wnd);
    // Ends a draw drag: the mouse released, the mode back to none, the tip hidden.
    static void EndDrawDrag(CChildWnd& wnd);
};

template <class Begin, class Visit>
void KaraokeCurvePane::WalkFrames(const CSmsTrack& track, const Frame& f, int c0, int c1, Begin begin, Visit visit)
{
    const double t0 = f.xs + c0 / f.c, t1 = f.xs + (c1 - 1) / f.c;
    CSmsFrame* frame = nullptr;
    int r0 = 0, i0 = 0, r1 = 0, i1 = 0;
    if (track.FindFrameAtTime(t0, &frame, &r0, nullptr, &i0) != 0 || !frame)
        return;
    CSmsFrame* end = nullptr;
    if (track.FindFrameAtTime(t1, &end, &r1, nullptr, &i1) != 0 || !end) {
        r1 = track.GetRegionCount() - 1;
        const CSmsRegion* last = track.GetRegion(r1);
        i1 = last ? last->GetFrameCount() : 0;
    }
    const int further = track.GetDuration() - track.GetFramePeriod() > t1 ? 1 : 0;
    begin(*frame);
    for (int r = r0; r <= r1 && r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        if (!region)
            continue;
        const double start = track.GetRegionStart(r);
        const int count = region->GetFrameCount();
        const int from = r == r0 ? i0 : 0;
        const int to = std::min((r == r1 ? i1 - 1 : count - 2) + further, count - 1);
        for (int j = from; j <= to; ++j)
            if (const CSmsFrame* fr = region->GetFrame(j))
                visit(f.Column(start + region->TimeAt(j)), *fr);
    }
}
