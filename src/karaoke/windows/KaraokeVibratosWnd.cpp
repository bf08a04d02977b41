/*
 * Walks the user track's frames in view and joins each to the one before: a line for the vibrato
 * probability and, between two neighbouring frames that both count as vibrato, a filled band
 * around the rate. The previous frame's pixel positions and the two flags carry the state from
 * step to step. Probability and rate share the one value axis.
 */
#include "karaoke/windows/KaraokeVibratosWnd.h"

#include <cmath>

using platform::Colour;
using V = ExpressionViewCurves;

CKaraokeVibratosWnd::CKaraokeVibratosWnd(CTipMDIFrame* tipFrame)
    : CKaraokeExpressionWnd(tipFrame, {{11021, 11020, 11022, true}}, 0.0, 10.0, 1.0)
{
}

void CKaraokeVibratosWnd::DrawContent(platform::Painter& dc, const ExpressionViewMapping& m)
{
    const CSmsTrack* user = KaraokeTrack(1);
    if (!user || !ButtonDown(kVibratoDisplay))
        return;
    HorizontalLine(dc, m, 0.5, DrawingColour(2));
    const Colour probability = DrawingColour(9), band = DrawingColour(11), edge = DrawingColour(8),
                 centre = DrawingColour(10);
    bool started = false, vibrato = false;
    int px = 0, py = 0, pyr = 0, ph = 0;
    for (const double t : V::Walk(m.s, m.e, user->GetFramePeriod())) {
        const double p = V::InterpolatedFeature(*user, V::kVibratoProb, t);
        const double d = V::InterpolatedFeature(*user, V::kVibratoDepth, t);
        const double r = V::InterpolatedFeature(*user, V::kVibratoFreq, t);
        const int x = m.Column(t), y = m.Row(p);
        if (started) {
            dc.setPen(probability);
            dc.moveTo(m.left + px, py);
            dc.lineTo(m.left + x, y);
        }
        if (p > 0.3 && r > 0.0 && d > 0.0) {
            const int yr = m.Row(r);
            // Half the band's height, growing with the logarithm of the depth and the square of
            // the probability. Depth 10, probability 1 and k = 20 give 0.5 * 0.693 * 20 = 6.9, so
            // 6 pixels each way.
            const double height = 0.5 * std::log(1.0 + d / 10.0) * p * p * m.k;
            // Converting a non-finite or too large double to int is undefined, hence the zero and
            // the cap.
            const int h = std::isfinite(height) ? static_cast<int>(std::min(height, 1.0e6)) : 0;
            // The first frame of a vibrato only stores its values, so a single isolated frame
            // draws no band.
            if (vibrato) {
                const int n = x - px;
                for (int c = m.left + px; c <= m.left + x; ++c) {
                    // Two frames in one column give n = 0; the previous values are then used
                    // instead of dividing by zero. From px = 10 to x = 14, column 11 gets f =
                    // 0.25.
                    const double f = n == 0 ? 0.0 : static_cast<double>(c - m.left - px) / n;
                    const int mid = static_cast<int>(pyr + f * (yr - pyr));
                    const int a = static_cast<int>(ph + f * (h - ph));
                    dc.setPen(band);
                    dc.moveTo(c, mid - a);
                    dc.lineTo(c, mid + a);
                    dc.setPixel(c, mid - a, edge);
                    dc.setPixel(c, mid + a, edge);
                }
                dc.setPen(centre);
                dc.moveTo(m.left + px, pyr);
                dc.lineTo(m.left + x, yr);
            }
            vibrato = true;
            pyr = yr;
            ph = h;
        } else {
            // Breaks the band, so the next vibrato does not join across the gap.
            vibrato = false;
        }
        started = true;
        px = x;
        py = y;
    }
}
