// The pane drawing of the sinusoidal-track window: the track pane from the column model, the
// frame-spectrum pane from the frame model, both into the window's image under the window lock.
#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "platform/qt/ImagePainter.h"
#include "smsmodel/SmsTrack.h"
#include "views/FrameSpectrumModel.h"
#include "views/SinesColumnModel.h"
#include "views/SinesWnd.h"
#include "views/ViewSupport.h"

namespace {

using platform::Colour;
using platform::Rect;

constexpr Colour kBackground = Colour::fromWord(0x000000);

// Takes x and y as the top left corner, so callers that want a centred marker subtract half the
// size first: a size of 3 goes with an offset of 1, a size of 4 with an offset of 2.
void Square(platform::Painter& dc, int x, int y, int size, Colour colour)
{
    dc.fillRect(Rect{x, y, x + size, y + size}, colour);
}

// The excitation curve's dash pattern: columns 0, 11-20, 31-40, ...
bool DashedColumn(int c)
{
    // Column 0 needs its own test because integer division turns (0 - 1) / 10 into 0, which would
    // leave it blank. Column 11 gives 10 / 10 = 1 and is drawn, column 21 gives 20 / 10 = 2 and is
    // skipped.
    return c == 0 || ((c - 1) / 10) % 2 == 1;
}

// The selection's gradient column: row j of h from nearly black to RGB(73, 88, 67).
platform::Image SelectionStrip(int width, int height)
{
    // The image is at least 1 by 1 even for an empty size, while the loops use the raw sizes, so a
    // height of 0 never reaches the division by height.
    platform::Image strip(std::max(1, width), std::max(1, height));
    for (int j = 0; j < height; ++j) {
        // t stays below 1 because j stops at height - 1. With 100 rows the top row is (0, 15, 0)
        // and the last one, at t = 0.99, is (72, 87, 66).
        const double t = static_cast<double>(j) / height;
        const Colour c =
            Colour::rgb(static_cast<int>(73.6 * t), static_cast<int>(73.0 * t + 15.0), static_cast<int>(67.2 * t));
        for (int x = 0; x < width; ++x)
            strip.setPixel(x, j, c);
    }
    return strip;
}

} // namespace

// Picks the drawing method by the pane's address within m_Panes, not by an index. A null argument,
// a hidden pane or a pane that is neither of the first two draws nothing and returns 0.
int CSinesWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    if (!dc || !pane || pane->Hidden)
        return 0;
    if (pane == &m_Panes[0])
        return DrawTracks(dc, pane);
    // The size is tested first so that element 1 is not touched when the window has a single pane.
    if (m_Panes.size() > 1 && pane == &m_Panes[1])
        return DrawFrameSpectrum(dc, pane);
    return 0;
}

int CSinesWnd::DrawTracks(platform::Painter* dc, PlotPane* pane)
{
    // Held until the method returns, which is why the base DrawPane at the end is called with true
    // for its lock argument.
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    const unsigned char mode = GetDrawMode();
    const CSmsTrack* track = m_pDataObject;
    const double duration = track ? track->GetDuration() : 0.0;
    const double top = m_NormalizePitch ? 400.0 : Nyquist();
    p.XAxisType = 4;
    p.YAxisType = 3;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = duration;
    // The value axis runs downwards from the highest value to 0, so YFrom is larger than YTo.
    p.YFrom = p.DataYStart = top;
    p.YTo = p.DataYEnd = 0.0;
    // Modes 2, 3 and 4 keep the track picture in the window's image and renew only the overlays.
    const bool redrawTracks = mode != kDrawPlayPosition && mode != kDrawSyncSegment && mode != kDrawRegions;
    if (!r.isEmpty() && redrawTracks) {
        CSinesColumnModel::Settings s;
        s.track = track;
        s.normalizePitch = m_NormalizePitch != 0;
        s.normalizeAmp = m_NormalizeAmp != 0;
        s.smoothEnvelope = m_SmoothEnvelope != 0;
        s.levelCurve = &m_LevelCurve;
        // DrawFrameSpectrum refills this curve under the same lock. The model gets a pointer to
        // the member, so the track picture depends on the frame envelope stored last.
        s.smoothedShape = &m_SmoothedShape;
        s.levelCount = m_LevelCount;
        s.enhanceValue = m_EnhanceValue;
        s.width = r.width();
        s.height = r.height();
        s.bottom = r.bottom;
        s.xZoom = p.XZoom;
        s.xOffset = p.XOffset;
        s.yZoom = p.YZoom;
        s.yOffset = p.YOffset;
        // The step is also the width of the highlight strip and the reach of each line segment, so
        // skipped columns are still bridged in coarse drawing.
        s.step = ItemOn(kCoarseItem) ? kCoarseStep : 1;
        CSinesColumnModel model(s);
        int lo = 0, hi = r.width();
        Rect shown = r;
        // After a selection change only the columns affected by the old and new edges are renewed;
        // SelectionColumns narrows lo and hi to them.
        if (mode == kDrawSelection) {
            model.SelectionColumns(m_PrevSelXStart, m_PrevSelXEnd, m_SelXStart, m_SelXEnd, &lo, &hi);
            // Each column paints back to c - step, so the outermost columns of the range are
            // incomplete. The clip therefore sits one step inside it: lo = 100, hi = 140 and step
            // 1 limit painting to offsets 101 to 139, and the old picture outside stays intact.
            shown = platform::intersectRects(r, Rect{r.left + lo + s.step, r.top, r.left + hi - s.step, r.bottom});
        }
        dc->clip(shown);
        dc->fillRect(shown, kBackground);
        double selStart = 0.0, selEnd = 0.0;
        SelectionTimes(&selStart, &selEnd);
        const bool selection = m_SelectionPresent != 0;
        // Built once and reused for every selected column. Without a selection the empty image is
        // never blitted, since selected is then false.
        const platform::Image strip = selection ? SelectionStrip(s.step, r.height()) : platform::Image();
        if (track && track->GetRegionCount() > 0) {
            for (int c = lo; c < hi; c += s.step) {
                const double t = model.ColumnTime(c);
                const bool selected = selection && selStart <= t && t <= selEnd;
                // The strip goes down before this column's marks, so that the line segments from c
                // - step to c lie on top of it.
                if (selected)
                    dc->blit(strip, r.left + c - s.step, r.top);
                for (const CSinesColumnModel::Mark& mark : model.Column(c)) {
                    // Selected columns use the level scale reversed to stand out from the
                    // highlight: with 64 levels, level 10 becomes 53. The clamp keeps the palette
                    // index in range and requires m_LevelCount to be at least 1.
                    const int level =
                        std::clamp(selected ? m_LevelCount - 1 - mark.level : mark.level, 0, m_LevelCount - 1);
                    // Without a palette the level itself serves as the grey value.
                    const Colour colour = m_pLevelColours ? m_pLevelColours[level] : Colour::rgb(level, level, level);
                    if (mark.kind == CSinesColumnModel::Mark::kLine) {
                        dc->setPen(colour);
                        dc->moveTo(r.left + c - s.step, mark.previousY);
                        dc->lineTo(r.left + c, mark.y);
                    } else {
                        dc->setPixel(r.left + c, mark.y, colour);
                    }
                }
            }
        }
        // The overlays below share the clip of the renewed area, where the background fill has
        // wiped them.
        dc->clip(shown);
    } else {
        // Here the track picture was kept or the plot is empty, so the overlays may use the whole
        // plot rectangle.
        dc->clip(r);
    }
    if (m_RegionsShown) {
        DrawRegionStrip(dc, 0, 0);
        const int type = WorkspaceType();
        if (type == kMorphWorkspace && (m_ViewKind == 2 || m_ViewKind == 12))
            DrawMorphTimeEnvelope(dc, m_ViewKind == 12, 0, 0);
    }
    // Play position mode skips the track picture but still passes here, because the cursors are
    // what it has to renew.
    if (mode != kDrawSyncSegment && mode != kDrawRegions) {
        if (p.TimeCursorShown)
            DrawTimeCursors(dc, 0, 0, 0, false);
        if (p.ValueCursorShown)
            DrawValueCursor(dc, 0, 0, 0);
    }
    // The clip must go before the base class draws, or its output would be cut to the plot area.
    dc->clearClip();
    return CChildWnd::DrawPane(dc, pane, true);
}

int CSinesWnd::DrawFrameSpectrum(platform::Painter* dc, PlotPane* pane)
{
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    // Set ahead of the empty test, so that a pane without plot area also reaches the base class
    // with its axes prepared.
    SetSpectrumAxes(p, -140.0);
    if (r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    dc->clip(r);
    dc->fillRect(r, kBackground);
    CFrameSpectrumModel::Settings s;
    s.track = m_pDataObject;
    s.currentFrame = m_pCurrentFrame;
    s.time = m_CurrentTime;
    s.displayMode = m_DisplayMode;
    s.interpolateFrames = m_InterpolateFrames != 0;
    s.smoothEnvelope = m_SmoothEnvelope != 0;
    s.showShapeCorrection = m_ShowShapeCorrection != 0;
    s.enhanceValue = m_EnhanceValue;
    s.row = Row();
    s.viewKind = m_ViewKind;
    s.selectedItem = m_SelectedItem;
    s.selectedResonance = SelectedResonance();
    s.selectedExcitationResonance = SelectedExcitationResonance();
    views::SetPlotGeometry(s, p);
    CFrameSpectrumModel model(s);
    // Carries the pen colour to the harmonic grid at the end: entry 0 if there is no frame, entry
    // 6 once the peaks of a frame have been handled.
    Colour lastPen = DrawingColour(0);
    if (model.HasFrame()) {
        const int x0 = r.left;
        // Walks a curve that holds one image row per plot column and skips the gaps marked kNoRow.
        // The callback receives the column relative to the plot, so it has to add x0 itself, while
        // y is used as it is.
        auto columns = [&](const CFrameSpectrumModel::Curve& curve, auto draw) {
            for (int c = 0; c < static_cast<int>(curve.size()); ++c)
                if (curve[static_cast<std::size_t>(c)] != CFrameSpectrumModel::kNoRow)
                    draw(c, curve[static_cast<std::size_t>(c)]);
        };
        // From here on the order of drawing is the stacking order: output sines lie lowest and the
        // frame's peaks come last.
        for (const auto& point : model.outputSines)
            Square(*dc, point.x - 1, point.y - 1, 3, Colour::fromWord(0x8278FF));
        columns(model.peakShape, [&](int c, int y) { dc->setPixel(x0 + c, y, Colour::fromWord(0xFFFF00)); });
        // The stored envelope is replaced only when this frame yields a smoothed shape; otherwise
        // the previous one stays available to DrawTracks.
        if (!model.smoothedShape.empty()) {
            m_SmoothedShape.Clear(0);
            model.smoothedEnvelope.CopyTo(&m_SmoothedShape);
        }
        columns(model.smoothedShape, [&](int c, int y) {
            dc->setPixel(x0 + c, y, Colour::fromWord(0xFFFF00));
            dc->setPixel(x0 + c + 1, y, Colour::fromWord(0xFFFF00));
            dc->setPixel(x0 + c, y + 1, Colour::fromWord(0xFFFF00));
            dc->setPixel(x0 + c + 1, y + 1, Colour::fromWord(0xFFFF64));
        });
        // Common base row for the second arrow of each pair, which repeats the displacement from
        // the middle of the plot so that the arrows can be compared.
        const int middle = r.bottom - r.height() / 2;
        for (const auto& arrow : model.arrows) {
            if (arrow.from == CFrameSpectrumModel::kNoRow || arrow.to == CFrameSpectrumModel::kNoRow)
                continue;
            const int x = x0 + arrow.column;
            // Draws two barbs of three pixels that spread from the point along the shaft. For y =
            // 120 and sign -1 they touch rows 119, 118 and 117 at 1, 2 and 3 pixels to either
            // side.
            auto head = [&](int y, int sign, Colour colour) {
                for (int k = 1; k <= 3; ++k) {
                    dc->setPixel(x - k, y + sign * k, colour);
                    dc->setPixel(x + k, y + sign * k, colour);
                }
            };
            dc->setPen(DrawingColour(16));
            dc->moveTo(x, arrow.from);
            dc->lineTo(x, arrow.to);
            head(arrow.from, arrow.to < arrow.from ? -1 : 1, DrawingColour(16));
            // With the middle at row 250, an arrow from row 120 to row 90 gives a tip at 220,
            // again 30 rows above its base.
            const int tip = middle + arrow.to - arrow.from;
            dc->setPen(DrawingColour(5));
            dc->moveTo(x, tip);
            dc->lineTo(x, middle);
            head(tip, middle < tip ? -1 : 1, DrawingColour(5));
            lastPen = DrawingColour(5);
        }
        columns(model.trend, [&](int c, int y) { dc->setPixel(x0 + c, y, DrawingColour(9)); });
        const platform::Font& font0 = m_pFonts ? m_pFonts[0] : m_CaptionFont;
        if (!model.zonePoints.empty()) {
            dc->setFont(font0);
            dc->setTextColour(DrawingColour(0));
            for (const auto& z : model.zonePoints) {
                Square(*dc, z.at.x - 2, z.at.y - 2, 4,
                       z.selected ? Colour::fromWord(0x6464FF) : Colour::fromWord(0x00FFFF));
                if (z.labelled)
                    dc->text(z.at.x, z.at.y - 20, z.text, platform::Align::Centre);
            }
        }
        if (m_DisplayMode == 1 || m_DisplayMode == 2) {
            dc->setFont(font0);
            const bool voiced = Row() == 0;
            const bool thick = m_DisplayMode == 2 && SelectedExcitationResonance() < 0;
            columns(model.excitation, [&](int c, int y) {
                if (!DashedColumn(c))
                    return;
                views::DrawExcitationMark(*this, *dc, x0 + c, y, thick);
            });
            auto drawResonances = [&](const std::vector<CFrameSpectrumModel::Resonance>& list, Colour normal,
                                      Colour highlight) {
                for (const auto& res : list) {
                    // A selected resonance gets larger squares centred on the curve, the others 2
                    // pixel squares that start at it.
                    columns(res.rows, [&](int c, int y) {
                        if (res.selected)
                            Square(*dc, x0 + c - 2, y - 2, 4, highlight);
                        else
                            Square(*dc, x0 + c, y, 2, normal);
                    });
                    if (res.label.y != CFrameSpectrumModel::kNoRow) {
                        dc->setTextColour(res.selected ? highlight : normal);
                        dc->text(res.label.x, res.label.y, res.text, platform::Align::Centre);
                    }
                }
            };
            drawResonances(model.excitationResonances, Colour::fromWord(voiced ? 0x9BFF9B : 0x32B400),
                           Colour::fromWord(voiced ? 0xC8FFC8 : 0xFFD2D2));
            columns(model.residualShape, [&](int c, int y) { Square(*dc, x0 + c, y, 2, Colour::fromWord(0x32D7D7)); });
            drawResonances(model.resonances, Colour::fromWord(voiced ? 0xFFFFFF : 0xD7A0A0),
                           Colour::fromWord(voiced ? 0xFFC8C8 : 0xFFD2D2));
            for (const auto& peak : model.modelPeaks)
                if (peak.y != CFrameSpectrumModel::kNoRow)
                    Square(*dc, peak.x, peak.y, 2, Colour::fromWord(0x9B9BFF));
        }
        dc->setPen(DrawingColour(6));
        lastPen = DrawingColour(6);
        // The connecting line starts in the bottom left corner of the plot, so the first peak is
        // joined to that corner.
        platform::Point previous{r.left, r.bottom};
        for (const auto& peak : model.peaks) {
            if (model.connectPeaks) {
                dc->moveTo(previous.x, previous.y);
                dc->lineTo(peak.x, peak.y);
            }
            previous = platform::Point{peak.x, peak.y};
        }
        // A second pass, so that no connecting line crosses a marker. A peak at x = 100 gets an
        // outer square from 98 and an inner one from 99.
        for (const auto& peak : model.peaks) {
            Square(*dc, peak.x - 2, peak.y - 2, 4, Colour::fromWord(0x5050C8));
            Square(*dc, peak.x - 1, peak.y - 1, 2, Colour::fromWord(0x7878FF));
        }
    }
    // Stands outside the frame test, so the grid follows the time cursor even when no frame is
    // found. It is drawn before the cursors, which therefore stay on top.
    if (m_HarmonicGrid && p.TimeCursorShown && p.TimeCursorPixel >= 0) {
        dc->setPen(lastPen);
        for (int x : model.HarmonicColumns(p.TimeCursorValue)) {
            dc->moveTo(x, r.bottom);
            dc->lineTo(x, r.top);
        }
    }
    if (p.TimeCursorShown)
        DrawTimeCursors(dc, 1, 0, 0, false);
    if (p.ValueCursorShown)
        DrawValueCursor(dc, 1, 0, 0);
    dc->clearClip();
    return CChildWnd::DrawPane(dc, pane, true);
}
