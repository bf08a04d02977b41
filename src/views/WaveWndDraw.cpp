// The waveform window's drawing: pane 0 (the waveform strip the draw mode renews) and pane 1 (the
// analysis region's spectral shape).
#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "core/Envelope.h"
#include "karaoke/ExpressionScore.h"
#include "platform/qt/ImagePainter.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/AnalysisRegion.h"
#include "views/FftWnd.h"
#include "views/WaveWnd.h"

namespace {

constexpr platform::Colour kPaneBackground = platform::Colour::rgb(0, 0, 0);
constexpr platform::Colour kTemplatePoint = platform::Colour::rgb(255, 255, 0);

// The changed part [from, to] of a selection that moved from (a0, b0) to (a1, b1).
void ChangedInterval(double a0, double b0, double a1, double b1, double* from, double* to)
{
    // Both ends moved the same way, so the result runs from the outer old end to the outer new
    // one. A move from (0.2, 0.4) to (0.3, 0.5) gives 0.2 to 0.5, which holds the columns left and
    // those entered. If only one end moved, the result lies between its two positions, and with no
    // change it is the whole axis, 0 to 1.
    if (a1 > a0 && b1 > b0) {
        *from = a0;
        *to = b1;
    } else if (a1 < a0 && b1 < b0) {
        *from = a1;
        *to = b0;
    } else if (b1 != b0) {
        *from = std::min(b0, b1);
        *to = std::max(b0, b1);
    } else if (a1 != a0) {
        *from = std::min(a0, a1);
        *to = std::max(a0, a1);
    } else {
        *from = 0.0;
        *to = 1.0;
    }
}

} // namespace

// The pane is told apart by its address in m_Panes, so a caller must pass a pointer to the member
// itself and not to a copy. Any pane other than the second is drawn as the waveform.
int CWaveWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    if (destroying || !pane)
        return 0;
    if (pane == &m_Panes[1])
        return DrawShapePane(dc, pane);
    return DrawWaveformPane(dc, pane);
}

// XFrom and XTo are in seconds while the data range counts samples: 48000 samples at 24000 per
// second give an XTo of 2.0. A rate below 1 is read as 1 to keep the division valid. An empty
// sound leaves XTo equal to XFrom, which SelectionFractions and StripColumns test before they
// divide.
void CWaveWnd::ResetWaveAxes(PlotPane& p, int n, int rate)
{
    p.XFrom = 0.0;
    p.XTo = static_cast<double>(n) / std::max(1, rate);
    p.DataXStart = 0.0;
    p.DataXEnd = n;
    p.DataYStart = 32768.0;
    p.DataYEnd = -32768.0;
}

bool CWaveWnd::SelectionFractions(double* a, double* b) const
{
    const PlotPane& p = m_Panes[0];
    if (!m_SelectionPresent || p.XTo == p.XFrom)
        return false;
    *a = (m_SelXStart - p.XFrom) / (p.XTo - p.XFrom);
    *b = (m_SelXEnd - p.XFrom) / (p.XTo - p.XFrom);
    if (*a > *b)
        std::swap(*a, *b);
    return true;
}

bool CWaveWnd::RegionSpan(double* from, double* to) const
{
    if (!ItemPressed(kInfoItem) || !analysisRegion || !m_pDataObject)
        return false;
    const double period = m_pDataObject->GetFramePeriod();
    if (!(period > 0.0))
        return false;
    // The cast drops the cursor back to the start of its frame. With a period of 0.005 s and the
    // cursor at 0.1012 s, 20.24 becomes 20 and the centre 0.1 s; a width of 4 frames then spans
    // 0.09 to 0.11 s.
    const double centre = static_cast<int>(cursorTime / period) * period;
    const double w = regionWidth * period;
    *from = std::max(0.0, centre - w / 2.0);
    *to = std::min(centre + w / 2.0, m_pDataObject->GetDuration());
    return true;
}

// Gives the half-open column range [c0, c1) that has to be redrawn. It is the full pane width
// unless the draw mode limits it to the changed selection or to the play cursor's old and new
// places.
void CWaveWnd::StripColumns(const PlotPane& p, double n, int* c0, int* c1) const
{
    const int width = p.PlotRect.width();
    *c0 = 0;
    *c1 = width;
    const unsigned char mode = GetDrawMode();
    // Maps a fraction of the sound to a column, not clamped. With an XOffset of 0.25, an XZoom of
    // 2 and a width of 800, the fraction 0.5 falls on column 400.
    auto column = [&](double fraction) { return (fraction - p.XOffset) * p.XZoom * width; };
    if (mode == kDrawSelection) {
        const double span = p.XTo - p.XFrom;
        if (span <= 0.0)
            return;
        double from, to;
        ChangedInterval((m_PrevSelXStart - p.XFrom) / span, (m_PrevSelXEnd - p.XFrom) / span,
                        (m_SelXStart - p.XFrom) / span, (m_SelXEnd - p.XFrom) / span, &from, &to);
        // At least one sample wide.
        if (n > 0.0 && (to - from) * n < 1.0)
            to = from + 1.0 / n;
        *c0 = static_cast<int>(column(from)) - 3;
        *c1 = static_cast<int>(column(to)) + 3;
    } else if (mode == kDrawPlayPosition) {
        // Old and new cursor places are both covered, so one pass erases the first and paints the
        // second. The margins take in the shading PaintColumns puts beside the cursor: with both
        // times exactly on column 100 the range is 98 to 103, the last excluded.
        const double window = XWindowWidth(p);
        const double start = XWindowStart(p);
        const double a = (m_PrevPlayCursorTime.load() - start) / window * width;
        const double b = (m_PlayCursorTime.load() - start) / window * width;
        *c0 = static_cast<int>(std::min(a, b) - 2);
        *c1 = static_cast<int>(std::max(a, b) + 3);
    } else {
        return;
    }
    *c0 = std::clamp(*c0, 0, std::max(width - 1, 0));
    *c1 = std::clamp(*c1, *c0 + 1, std::max(width, *c0 + 1));
}

// Paints columns c0 to c1 - 1 into an image whose x of 0 is column c0; columns is indexed the same
// way and must hold an entry for each. The order within a column matters: selection gradient,
// wave, join to the left neighbour, then the region tint, which reads back what the earlier steps
// painted.
void CWaveWnd::PaintColumns(platform::Painter& strip, const CWaveColumns& geo, int c0, int c1, int yOrigin,
                            const std::vector<CWaveColumns::Column>& columns, const platform::Image& gradient,
                            double selA, double selB, bool selection, double regionA, double regionB, bool region)
{
    const PlotPane& p = m_Panes[0];
    const int width = std::max(1, p.PlotRect.width());
    const platform::Colour wave =
        CWaveColumns::Darken(DrawingColour(WaveColourIndex()), CWaveColumns::DarkenFactor(geo.samplesPerColumn));
    const bool cursor = GetDrawMode() == kDrawPlayPosition && m_PlayCursorShown.load();
    const double playColumn = (m_PlayCursorTime.load() - XWindowStart(p)) / XWindowWidth(p) * width;
    // Null for the first column, so no join is drawn to a neighbour outside the strip.
    const CWaveColumns::Column* previous = nullptr;
    for (int c = c0; c < c1; ++c) {
        const int x = c - c0;
        const CWaveColumns::Column& col = columns[static_cast<std::size_t>(x)];
        // The inverse of the mapping in StripColumns: column 400 of 800, with an offset of 0.25
        // and a zoom of 2, gives 0.5 again. The selection and region bounds are fractions on this
        // same scale.
        const double fraction = p.XOffset + static_cast<double>(c) / width / p.XZoom;
        platform::Colour colour = wave;
        if (selection && fraction >= selA && fraction <= selB) {
            strip.blit(gradient, x, yOrigin);
            colour = DrawingColour(12);
        }
        // Tested after the selection, so the cursor's three shades win over the selected wave's
        // colour.
        if (cursor) {
            const double d = std::fabs(c - playColumn);
            if (d < 1.0)
                colour = DrawingColour(18);
            else if (d < 2.0)
                colour = DrawingColour(19);
            else if (d < 3.0)
                colour = DrawingColour(20);
        }
        strip.setPen(colour);
        if (col.drawn) {
            // A column whose extremes share a row has no length to draw as a line, so its pixel is
            // set directly.
            if (col.yMax == col.yMin) {
                strip.setPixel(x, yOrigin + col.yMax, colour);
            } else {
                strip.moveTo(x, yOrigin + col.yMax);
                strip.lineTo(x, yOrigin + col.yMin);
            }
        }
        if (previous) {
            // Neighbours whose value ranges don't meet would leave a gap in the trace. If the
            // previous column covers 10 to 20 and this one 30 to 40, a line joins the previous
            // maximum to this minimum; the other branch handles a falling step.
            if (previous->max < col.min) {
                strip.moveTo(x - 1, yOrigin + previous->yMax);
                strip.lineTo(x, yOrigin + col.yMin - 1);
            } else if (col.max < previous->min) {
                strip.moveTo(x - 1, yOrigin + previous->yMin);
                strip.lineTo(x, yOrigin + col.yMax);
            }
        }
        if (region && fraction >= regionA && fraction <= regionB) {
            // The region's columns are tinted: each segment redrawn 50 steps redder than it was.
            auto tinted = [&](int y) {
                const platform::Colour c0pix = strip.pixel(x, y);
                return platform::Colour::rgb((c0pix.red() + 50) % 256, c0pix.green(), c0pix.blue());
            };
            const int h = geo.rowLimit;
            // A column without a wave gets yMax 0 and yMin h, which makes the middle segment the
            // full height and leaves the other two empty.
            const int yMax = col.drawn ? col.yMax : 0, yMin = col.drawn ? col.yMin : h;
            if (yMax > 0) {
                strip.setPen(tinted(yOrigin));
                strip.moveTo(x, yOrigin);
                strip.lineTo(x, yOrigin + yMax);
            }
            // Each segment takes its colour from one of its own pixels, sampled just before the
            // segment is overdrawn. The three are therefore tinted separately and the wave still
            // stands out from the ground.
            if (yMax != yMin) {
                strip.setPen(tinted(yOrigin + yMax));
                strip.moveTo(x, yOrigin + yMax);
                strip.lineTo(x, yOrigin + yMin);
            }
            if (yMin < h) {
                strip.setPen(tinted(yOrigin + h - 1));
                strip.moveTo(x, yOrigin + yMin);
                strip.lineTo(x, yOrigin + h);
            }
        }
        previous = &col;
    }
}

// Loads the finer peak level only for the samples under these columns that Level1Needs reports as
// lacking. It must run before geo.Compute is called without samples, as DrawWaveformPane does.
void CWaveWnd::FillPeakLevel1(const CWaveColumns& geo, int c0, int c1)
{
    // Columns of 21 to 200 samples read level 1 (a column's count varies by one from the mean).
    if (geo.samplesPerColumn >= 202.0)
        return;
    int s, e, from, to;
    geo.SpanOf(c0, c1, &s, &e);
    if (!peaks.Level1Needs(s, e, &from, &to))
        return;
    SoundSamples span;
    sound->GetSoundData(&span, to - from, from);
    if (span.Data())
        peaks.FillLevel1(s, e, span.Data(), from, to);
}

int CWaveWnd::DrawWaveformPane(platform::Painter* dc, PlotPane* pane)
{
    if (destroying || !sound)
        return 0;
    platform::Lock lock(WindowLock());
    const int n = sound->GetSampleCount();
    // The peaks belong to one sound at one length, so a change of either rebuilds level 2 from all
    // the samples. If they can't be read, it is built with a count of 0.
    if (!peaks.IsValidFor(sound, n)) {
        SoundSamples all;
        sound->GetSoundData(&all, n, 0);
        peaks.BuildLevel2(all.Data(), all.Data() ? n : 0, sound);
    }
    PlotPane& p = *pane;
    ResetWaveAxes(p, n, sound->GetSampleRate());
    const platform::Rect r = p.PlotRect;
    // With nothing to paint on, the axes set above still take effect. The window lock is already
    // held here, hence the true passed to the base class.
    if (!dc || r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    const CWaveColumns geo(n, p.XZoom, p.XOffset, p.YZoom, p.YOffset, r.width(), r.height());
    int c0, c1;
    StripColumns(p, n, &c0, &c1);

    // The image is only as wide as the strip, so what is drawn into it must have c0 subtracted
    // from its column.
    platform::Image image(c1 - c0, r.height(), kPaneBackground);
    platform::ImagePainter strip(image);
    double selA = 0.0, selB = 0.0, regionFrom = 0.0, regionTo = 0.0;
    const bool selection = SelectionFractions(&selA, &selB);
    // The region's times are divided by XTo in the PaintColumns call, so an axis of no length
    // counts as no region.
    const bool region = RegionSpan(&regionFrom, &regionTo) && p.XTo > 0.0;
    platform::Image gradient;
    if (selection) {
        // One pixel wide: PaintColumns repeats it for each selected column.
        gradient = platform::Image(1, r.height());
        for (int i = 0; i < r.height(); ++i)
            gradient.setPixel(0, i, CWaveColumns::GradientColour(i, r.height()));
    }
    // Drawn before the wave so that the wave covers it. Zoom and offset can move the zero row
    // outside the pane, and then there is no line.
    const int zero = geo.Row(0.0);
    if (zero >= 0 && zero < r.height()) {
        strip.setPen(DrawingColour(2));
        strip.moveTo(0, zero);
        strip.lineTo(c1 - c0, zero);
    }
    if (n > 0) {
        std::vector<CWaveColumns::Column> columns;
        // Samples are read directly when the geometry asks for them or there are no level 1 peaks;
        // otherwise the columns come from the peaks alone. A failed read leaves columns empty, and
        // the wave is then skipped while the rest is still drawn.
        if (geo.ReadsSamples() || !peaks.peakCount1) {
            int from, to;
            geo.SpanOf(c0, c1, &from, &to);
            SoundSamples span;
            sound->GetSoundData(&span, to - from, from);
            columns = span.Data() ? geo.Compute(c0, c1, &peaks, span.Data(), from) : columns;
        } else {
            FillPeakLevel1(geo, c0, c1);
            columns = geo.Compute(c0, c1, &peaks, nullptr, 0);
        }
        if (!columns.empty())
            PaintColumns(strip, geo, c0, c1, 0, columns, gradient, selA, selB, selection, regionFrom / p.XTo,
                         regionTo / p.XTo, region);
    }
    if (n > 0)
        DrawAnalysisWindowOverlay(strip, geo, c0, c1, 0, zero);
    DrawExpressionNotes(strip, p, c0, c1);
    if (hoarsenessEditMode && hoarsenessTemplate.GetPointCount() > 2) {
        for (int i = 0; i + 1 < hoarsenessTemplate.GetPointCount(); ++i) {
            double px;
            float py;
            hoarsenessTemplate.GetPoint(i, &px, &py);
            const int x = static_cast<int>((px - p.XOffset) * p.XZoom * r.width()) - c0;
            const int y = geo.Row(py);
            strip.fillRect(platform::Rect{x - 2, y - 2, x + 2, y + 2}, kTemplatePoint);
        }
    }
    // These two draw in window coordinates, so the offsets shift them into the strip: with r.left
    // 40 and c0 100, a window x of 150 lands on image x 10.
    if (m_RegionsShown) {
        DrawRegionStrip(&strip, -(r.left + c0), -r.top);
        if (WorkspaceType() == 2 && (m_ViewKind == 0 || m_ViewKind == 61 || m_ViewKind == 62 || m_ViewKind == 10))
            DrawMorphTimeEnvelope(&strip, m_ViewKind == 10, -(r.left + c0), -r.top);
    }
    dc->clip(platform::Rect{r.left, r.top, r.right, r.bottom});
    dc->blit(image, r.left + c0, r.top);
    dc->clearClip();
    // The cursors go straight onto dc after the blit, which would otherwise paint over them.
    DrawTimeCursors(dc, 0, 0, 0, false);
    DrawValueCursor(dc, 0, 0, 0);
    // A strip of the selection or the play cursor leaves the axes as they are.
    if (GetDrawMode() == kDrawSelection || GetDrawMode() == kDrawPlayPosition)
        return 0;
    return CChildWnd::DrawPane(dc, pane, true);
}

void CWaveWnd::DrawAnalysisWindowOverlay(platform::Painter& strip, const CWaveColumns& geo, int c0, int c1,
                                         int yOrigin, int zeroRow)
{
    // Each of these three view kinds has its spectrum view at the next number; the other kinds
    // have no overlay.
    const int fftKind = m_ViewKind == 0 ? 1 : m_ViewKind == 10 ? 11 : m_ViewKind == 20 ? 21 : -1;
    const CWorkspace* ws = Workspace();
    if (fftKind < 0 || !ws)
        return;
    auto* fft = dynamic_cast<CFftWnd*>(ws->GetView(static_cast<signed char>(fftKind)));
    if (!fft)
        return;
    const CFftSpectrumModel& model = fft->Model();
    const float* values = model.WindowValues();
    const int count = model.LastWindowSize();
    if (!values)
        return;
    // The last position is a fraction of the sound and marks the window's middle. At 0.5 of 48000
    // samples with a window of 1024, the start is 24000 - 512 = 23488.
    const int start = static_cast<int>(model.LastPosition() * geo.sampleCount - count / 2);
    const std::vector<platform::Point> points = geo.WindowOverlay(c0, c1, start, values, count, zeroRow);
    strip.setPen(DrawingColour(14));
    for (std::size_t i = 1; i < points.size(); ++i) {
        strip.moveTo(points[i - 1].x, yOrigin + points[i - 1].y);
        strip.lineTo(points[i].x, yOrigin + points[i].y);
    }
}

void CWaveWnd::DrawExpressionNotes(platform::Painter& strip, const PlotPane& p, int c0, int c1)
{
    CWorkspace* ws = Workspace();
    if (!ws || (m_ViewKind != 61 && m_ViewKind != 62))
        return;
    const CExpressionScore* score = ws->KaraokeScores[m_ViewKind == 61 ? 0 : 1].get();
    if (!score || score->GetNoteCount() == 0)
        return;
    const int w = p.PlotRect.width(), h = p.PlotRect.height();
    auto timeAt = [&](int c) { return XWindowStart(p) + XWindowWidth(p) * c / std::max(1, w); };
    auto columnOf = [&](double t) { return static_cast<int>((t - XWindowStart(p)) / XWindowWidth(p) * w); };
    int first = 0, last = 0;
    double into, left;
    // The notes under the strip's two edges bound the loop, widened by one on either side and kept
    // within the score. The into and left results aren't used.
    score->FindNoteAtTime(timeAt(c0), &first, &into, &left);
    score->FindNoteAtTime(timeAt(c1), &last, &into, &left);
    first = std::max(first - 1, 0);
    last = std::min(last + 1, score->GetNoteCount() - 1);
    strip.setPen(DrawingColour(3));
    for (int i = first; i <= last; ++i) {
        const CExpressionNote& note = score->Note(i);
        for (double t : {note.begin, note.begin + note.duration}) {
            const int column = columnOf(t);
            if (column <= 0 || column < c0 || column >= c1)
                continue;
            // Fifteen dashes with equal gaps: at a height of 300 they cover 0 to 10, 20 to 30 and
            // so on. Multiplying before dividing keeps the rounding from adding up.
            for (int k = 0; k < 15; ++k) {
                strip.moveTo(column - c0, 2 * k * h / 30);
                strip.lineTo(column - c0, (2 * k + 1) * h / 30);
            }
        }
    }
}

int CWaveWnd::DrawShapePane(platform::Painter* dc, PlotPane* pane)
{
    if (destroying || !sound || !m_pDataObject)
        return 0;
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    const double range = m_pDataObject->GetNyquistFrequency();
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = range;
    p.YFrom = p.DataYStart = 50.0;
    p.YTo = p.DataYEnd = -50.0;
    const platform::Rect r = p.PlotRect;
    if (!dc || r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    platform::Image image(r.width(), r.height(), kPaneBackground);
    platform::ImagePainter bp(image);
    // The visible part of both axes. For a range of 20000, an offset of 0.25 and a zoom of 2 show
    // 5000 to 15000; the same settings vertically show 25 down to -25.
    const double from = range * p.XOffset, to = from + range / p.XZoom;
    const double top = 50.0 - p.YOffset * 100.0, bottom = top - 100.0 / p.YZoom;
    const double perColumn = (to - from) / r.width();
    const double pixelsPerDb = r.height() / (top - bottom);
    if (analysisRegion) {
        const float pitch = CAnalysisRegion::Pitch(*analysisRegion);
        // The pitch is in cents relative to 440 Hz, so -1200 gives 220 Hz. A hugely negative value
        // means there is no pitch; f0 is then 0 and the loop draws no harmonic lines.
        const double f0 = pitch > -1e30f ? 440.0 * std::pow(2.0, pitch / 1200.0) : 0.0;
        bp.setPen(DrawingColour(9));
        for (int k = 1; k <= 100 && f0 > 0.0; ++k) {
            const int column = static_cast<int>(std::lround((k * f0 - from) / perColumn));
            if (column < 0)
                continue;
            // Columns only grow with k, so the first harmonic past the right edge ends the loop,
            // while those left of the view are merely skipped.
            if (column >= r.width())
                break;
            bp.moveTo(column, 0);
            bp.lineTo(column, r.height());
        }
        const CEnvelope& shape = CAnalysisRegion::Shape(*analysisRegion);
        const bool tilt = ItemPressed(kTiltItem) && shape.GetCount() > 4;
        std::vector<platform::Point> curve;
        for (int t = 0; t < r.width(); ++t) {
            const double u = t * perColumn + from;
            // The envelope is read on a scale of 0 to 1 over the whole range, and the tilt line
            // that OnToolButton fits is evaluated on that same scale.
            double v = shape.GetValue(u / range);
            if (tilt)
                v -= (u / range) * tiltSlope + tiltOffset;
            curve.push_back({t, static_cast<int>(r.height() - (v - bottom) * pixelsPerDb)});
        }
        bp.setPen(DrawingColour(6));
        bp.polyline(curve);
    }
    dc->blit(image, r.left, r.top);
    DrawTimeCursors(dc, 1, 0, 0, false);
    DrawValueCursor(dc, 1, 0, 0);
    return CChildWnd::DrawPane(dc, pane, true);
}
