/*
 * Draws how far the user's notes lie from the model score in time, one sampled value per pixel
 * column. DrawUnderSelection rebuilds m_Curve from scores 1 and 3 and fills the rests; DrawContent
 * then samples that curve, so it has to run after it or it shows an outdated one. Both dereference
 * track 1 and the scores without a test, so HasData must hold before either is called.
 */
#include "karaoke/windows/KaraokeTimingWnd.h"

#include <algorithm>
#include <cmath>

#include "karaoke/ExpressionScore.h"

using platform::Colour;
using platform::Rect;

// The entries stand in the order of enum Button, whose values serve as button indices; reordering
// one means reordering the other.
CKaraokeTimingWnd::CKaraokeTimingWnd(CTipMDIFrame* tipFrame)
    : CKaraokeExpressionWnd(
          tipFrame,
          {{9265, 9264, 9266, true}, {9257, 9256, 9259, true}, {9250, 9249, 9251, true}, {9247, 9246, 9248, true}},
          -2.0, 2.0, 2.0)
{
}

// Of the model only the score is needed, not its track, because frame period and duration come
// from the user's track.
bool CKaraokeTimingWnd::HasData() const
{
    return KaraokeTrack(1) && KaraokeScore(1) && KaraokeScore(3);
}

// Tests the track itself, so it can be asked before HasData holds and then gives 0.
double CKaraokeTimingWnd::Duration() const
{
    const CSmsTrack* user = KaraokeTrack(1);
    return user ? user->GetDuration() : 0.0;
}

void CKaraokeTimingWnd::DrawUnderSelection(platform::Painter& dc, const ExpressionViewMapping& m)
{
    std::vector<std::array<double, 2>> rests;
    ExpressionViewCurves::BuildTimingCurve(*KaraokeScore(1), *KaraokeScore(3), KaraokeTrack(1)->GetFramePeriod(),
                                           &m_Curve, &rests);
    for (const auto& rest : rests) {
        // Limits the rest to one pixel beyond the pane. With W = 300, a rest over columns 400 to
        // 450 becomes a = 400, b = 301 and is skipped by the test below.
        const int a = std::max(m.Column(rest[0]), -1), b = std::min(m.Column(rest[1]), m.W + 1);
        if (b > a)
            dc.fillRect(Rect{m.left + a, m.bottom - m.H, m.left + b, m.bottom}, DrawingColour(1));
    }
}

void CKaraokeTimingWnd::DrawNoteBoundaries(platform::Painter& dc, const ExpressionViewMapping& m)
{
    const CExpressionScore& user = *KaraokeScore(1);
    const double T = KaraokeTrack(1)->GetFramePeriod();
    if (user.GetNoteCount() == 0)
        return;
    const std::vector<double> walk = ExpressionViewCurves::Walk(m.s, m.e, T);
    // With no frame in view the lookup starts at the view's start, but not before time 0.
    const double t0 = walk.empty() ? std::max(m.s, 0.0) : walk.front();
    int first = 0, last = 0;
    double into0 = 0.0, l0 = 0.0, i1 = 0.0, left1 = 0.0;
    // Both ends of the view must fall on a note; if either lookup fails, no boundary is drawn at
    // all.
    if (user.FindNoteAtTime(t0, &first, &into0, &l0) != 1 || user.FindNoteAtTime(m.e + T, &last, &i1, &left1) != 1)
        return;
    const int u = m.bottom / 30;
    dc.setPen(DrawingColour(1));
    const auto mark = [&](double t) {
        const int x = m.left + m.Column(t);
        // Fifteen dashes with gaps of equal length: u = 10 gives rows 0 to 10, 20 to 30 and so on
        // to 280 to 290 below the pane's top.
        for (int i = 0; i <= 28; i += 2) {
            dc.moveTo(x, m.bottom - m.H + i * u);
            dc.lineTo(x, m.bottom - m.H + (i + 1) * u);
        }
    };
    for (int n = first; n <= last && n < user.GetNoteCount(); ++n) {
        const double b = user.Note(n).begin, d = user.Note(n).duration;
        if (n == first) {
            // l0 is what remains of the first note at t0, so this marks t0 instead of the note's
            // start. A note from 1.0 lasting 0.8 with 0.5 left is marked at 1.3 and 1.8.
            mark(b + d - l0);
            mark(b + d);
        } else {
            mark(b);
            // The last note is cut off at i1, the time already spent in it at the view's end.
            mark(n == last ? b + i1 : b + d);
        }
    }
}

void CKaraokeTimingWnd::DrawContent(platform::Painter& dc, const ExpressionViewMapping& m)
{
    if (ButtonDown(kNoteBoundaries))
        DrawNoteBoundaries(dc, m);
    const int y0 = m.Row(0.0);
    dc.setPen(DrawingColour(2));
    dc.moveTo(m.left, y0);
    dc.lineTo(m.left + m.W, y0);
    const CExpressionScore& user = *KaraokeScore(1);
    int previous = y0;
    for (int c = 0; c < m.W; ++c) {
        const double t = m.s + c * m.q;
        const double v = ExpressionViewCurves::TimingValue(m_Curve, user, t);
        const int y = m.Row(v);
        // A value of exactly 0 draws no line, but previous still follows it, so the next nonzero
        // column rises from the zero row.
        if (c > 0 && v != 0.0) {
            dc.setPen(DrawingColour(v > 0.0 ? 16 : 12));
            dc.moveTo(m.left + c - 1, previous);
            dc.lineTo(m.left + c, y);
        }
        if (y != y0) {
            // The colour's sign comes from the side of the zero row the bar is on, its strength
            // from the size of v.
            const std::array<int, 3> rgb = ExpressionViewCurves::TimingColour(y < y0 ? std::fabs(v) : -std::fabs(v));
            // Cuts the bar to one pixel beyond the pane: with H = 100, bottom = 200, y0 = 150 and
            // y = 20 it covers rows 99 to 149.
            const int top = std::max(std::min(y, y0), m.bottom - m.H - 1);
            const int bottom = std::min(std::max(y, y0), m.bottom + 1);
            if (bottom > top)
                dc.fillRect(Rect{m.left + c, top, m.left + c + 1, bottom}, Colour::rgb(rgb[0], rgb[1], rgb[2]));
        }
        previous = y;
    }
}
