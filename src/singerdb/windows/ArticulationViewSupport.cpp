/*
 * Shared building blocks for the articulation views: window, pane and tool strip setup, control
 * creation and placement, and the drawing of frames as spectra. SetUpWindow comes first, since it
 * sets the caption font that SetUpPane copies and creates the row items that MakePhonemeCombo and
 * PlaceInRow index. The drawing functions share one Mapping between Hz, dB and pixels, and clip to
 * the plot rectangle while they paint.
 */
#include "singerdb/windows/ArticulationViewSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "core/Envelope.h"
#include "platform/ImageBook.h"
#include "smsmodel/EpRFrameEdits.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace articulationviews {

using platform::Colour;

// Without fonts the window keeps its current caption font; otherwise the array needs at least two
// entries. Only row 0 is prepared, so a view with more rows must size them and set their heights
// itself.
void SetUpWindow(CChildWnd& wnd, const platform::Font* fonts, int items)
{
    const platform::Font& font1 = fonts ? fonts[1] : wnd.m_CaptionFont;
    wnd.m_CaptionShown = 1;
    wnd.m_CaptionHeight = 13;
    wnd.m_CaptionFont = font1;
    wnd.m_CaptionFillColour = Colour::fromWord(0xAE0A1A);
    wnd.m_CaptionIconShown = 1;
    wnd.m_CaptionIcon = platform::ImageBook::get(336);
    wnd.m_ToolStripShown = 1;
    wnd.m_RowCount = 1;
    wnd.m_RowHeights[0] = 17;
    wnd.m_ToolStripHeight = 17;
    wnd.m_ToolRows[0].resize(static_cast<std::size_t>(items));
    // Every item starts as a control; SetUpLabel must therefore run afterwards, or its kind would
    // be overwritten here.
    for (ToolStripItem& item : wnd.m_ToolRows[0]) {
        item.Kind = ToolStripItem::kControl;
        item.Font = font1;
    }
}

// The returned reference points into m_Panes and becomes invalid if that vector is later
// reallocated. Units and axis types are defaults that callers may replace.
PlotPane& SetUpPane(CChildWnd& wnd, unsigned char xAxisType)
{
    wnd.m_XZoomBoxShown = wnd.m_YZoomBoxShown = wnd.m_UnzoomBoxShown = 1;
    wnd.m_Panes.resize(1);
    PlotPane& p = wnd.m_Panes[0];
    p.AxisBandColour = Colour::fromWord(0xC8C8C8);
    p.XAxis = p.YAxis = 1;
    p.YBandWidth = 35;
    p.XBandHeight = 15;
    p.XFont = p.YFont = wnd.m_CaptionFont;
    p.XUnit = "Hz";
    p.YUnit = "dB";
    p.XAxisType = xAxisType;
    p.YAxisType = 1;
    return p;
}

void SetUpSpectrumPane(CChildWnd& wnd)
{
    PlotPane& p = SetUpPane(wnd, /*xAxisType=*/3);
    p.XTo = p.DataXEnd = 22050.0;
    // 0 dB is the upper edge and -100 dB the lower one, the same span that Mapping::Row uses when
    // unzoomed.
    p.YFrom = p.DataYStart = 0.0;
    p.YTo = p.DataYEnd = -100.0;
}

void SetUpLabel(ToolStripItem& label)
{
    label.Kind = ToolStripItem::kLabel;
    label.FillColour = Colour::rgb(200, 200, 200);
    label.TextColour = Colour::fromWord(0);
}

CWorkspace* WorkspaceOf(const CChildWnd& wnd)
{
    // Gives null both for no workspace and for an object of another type, so callers have to test
    // the result.
    return dynamic_cast<CWorkspace*>(wnd.m_pWorkspace);
}

void PostRedrawAll(CWorkspace* ws, int kind)
{
    if (!ws)
        return;
    // A kind with no open view is skipped quietly.
    if (CChildWnd* view = ws->GetView(kind))
        platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

// The caller owns the returned slider. Whatever onChange captures must live as long as the slider,
// since the scroll handler keeps a copy of it.
std::unique_ptr<CFloatSliderCtrl> MakeSlider(CChildWnd& wnd, int id, const std::string& name, const std::string& unit,
                                             int first, int last, float min, float max, int position,
                                             std::function<void(double)> onChange)
{
    auto slider = std::make_unique<CFloatSliderCtrl>(wnd.Surface(), id, wnd.m_pTipFrame);
    slider->Slider().setRange(first, last);
    slider->Slider().setPosition(position);
    slider->m_Min = min;
    slider->m_Max = max;
    slider->m_Name = name;
    slider->m_Unit = unit;
    CFloatSliderCtrl* raw = slider.get();
    // Installed after the initial position is set, so creating the slider cannot trigger onChange.
    // The handler captures the raw pointer because it is stored inside the slider itself and so
    // never outlives it.
    slider->Slider().onScroll = [raw, onChange](int, int, int) { onChange(raw->GetValue()); };
    slider->Slider().show();
    return slider;
}

// The tool row item becomes the owner; the returned pointer is only for access and dies with that
// item's Control. The row must already have its height and the item, as neither index is checked.
platform::ComboList* MakePhonemeCombo(CChildWnd& wnd, const platform::Font* fonts, int id, int item,
                                      std::function<void(int)> onSelect, int row)
{
    auto combo = std::make_unique<platform::ComboList>(wnd.Surface(), id);
    if (fonts)
        combo->setFont(fonts[1]);
    combo->setDroppedWidth(120);
    combo->setBoxHeight(wnd.m_RowHeights[row]);
    combo->onSelect = [onSelect = std::move(onSelect)](int index, int) { onSelect(index); };
    // Taken before the move below, which leaves combo empty.
    platform::ComboList* raw = combo.get();
    wnd.m_ToolRows[row][static_cast<std::size_t>(item)].Control = std::move(combo);
    return raw;
}

void PlaceInRow(CChildWnd& wnd, platform::Window* control, int item, int row)
{
    if (!control || item >= static_cast<int>(wnd.m_ToolRows[row].size()))
        return;
    const ToolStripItem& it = wnd.m_ToolRows[row][static_cast<std::size_t>(item)];
    // A row at or beyond m_RowCount counts as switched off, so its control is hidden instead of
    // staying at its old place.
    if (it.Hidden || !wnd.m_ToolStripShown || row >= wnd.m_RowCount) {
        control->hide();
        return;
    }
    control->setGeometry(it.ItemRect);
    control->show();
}

namespace {

// A pixel coordinate from a value that may be far outside the pane (or not finite).
int ToPixel(double v)
{
    // Converting an out-of-range double to int is undefined, hence the clamp; a million also
    // leaves room to add pane coordinates without overflow. Non-finite values land far to the left
    // in Column and far below the pane in Row, where clipping drops them.
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)) : -1000000;
}

// Here r is the frequency at the right edge of the unzoomed pane, and XOffset is a fraction of it.
// With r = 22050, offset 0.5, zoom 2 and width 400, 16537.5 Hz gives (0.75 - 0.5) * 400 * 2 = 200,
// the middle column. Frequency inverts Column apart from rounding. Only a reference to the pane is
// kept, so the pane must outlive the mapping.
struct Mapping {
    const PlotPane& p;
    double r;
    int Column(double f) const { return p.PlotRect.left + ToPixel((f / r - p.XOffset) * p.PlotRect.width() * p.XZoom); }
    double Frequency(int column) const
    {
        return (p.XOffset + static_cast<double>(column - p.PlotRect.left) / (p.PlotRect.width() * p.XZoom)) * r;
    }
    int Row(double v) const
    {
        // vb is the level at the bottom edge. Offset 0.25 and zoom 2 give -25 - 50 = -75 dB, so
        // -75..-25 is visible, and in 200 rows -50 dB lies 100 pixels above the bottom.
        const double vb = -100.0 * p.YOffset - 100.0 / p.YZoom;
        return p.PlotRect.bottom - ToPixel((v - vb) * p.PlotRect.height() * p.YZoom / 100.0);
    }
};

void Square(platform::Painter& dc, int x, int y, int size, Colour c)
{
    dc.fillRect(platform::Rect{x, y, x + size, y + size}, c);
}

void Index(platform::Painter& dc, const Mapping& m, double f, double v, int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", i);
    dc.text(m.Column(f), m.Row(v) - 20, text, platform::Align::Centre);
}

} // namespace

// Draws row 0 of the frame in layers, later ones covering earlier ones: excitation curve and its
// resonances, residual, resonances, then sines. The colours array needs at least 11 entries.
void DrawFrameSpectrum(platform::Painter& dc, const CSmsFrame& frame, const PlotPane& pane, double r,
                       const Colour* colours)
{
    // Written as a negation so that a NaN r is rejected along with zero and negative ones; Mapping
    // divides by r and by the pane width.
    if (!(r > 0.0) || pane.PlotRect.isEmpty())
        return;
    const Mapping m{pane, r};
    const unsigned flags = frame.GetFlags();
    const SmsEpRRow& row = frame.GetEpRRow(0);
    const bool excitation = flags & CSmsFrame::Excitation0;
    // The curve starts at 0 dB at 0 Hz and, for a negative slope, falls towards -depth: depth 30
    // and slope -0.001 give about -19 dB at 1000 Hz. Without excitation it is flat zero, so the
    // other layers can add it unconditionally.
    auto slopeCurve = [&](double f) {
        return excitation ? row.excitationSlopeDepth * (std::exp(row.excitationSlope * f) - 1.0) : 0.0;
    };
    const int left = pane.PlotRect.left, width = pane.PlotRect.width();
    dc.clip(pane.PlotRect);
    dc.setTextColour(colours[4]);
    if (excitation) {
        for (int c = 0; c < width; ++c) {
            // Column 0 needs its own test: (0 - 1) / 10 truncates to 0, which would otherwise
            // count as a gap.
            if (c != 0 && ((c - 1) / 10) % 2 == 0)
                continue; // dashes: column 0, then 11 .. 20, 31 .. 40, ...
            const int y = m.Row(slopeCurve(m.Frequency(left + c)));
            dc.setPixel(left + c, y, colours[10]);
            dc.setPixel(left + c, y - 1, colours[9]);
            dc.setPixel(left + c, y + 1, colours[8]);
        }
        for (int i = 0; i < row.excitationResonanceCount; ++i) {
            const CResonance& res = *row.excitationResonances[static_cast<std::size_t>(i)];
            for (int c = 0; c < width; ++c) {
                const double f = m.Frequency(left + c);
                Square(dc, left + c, m.Row(res.GetResponseDb(f) + slopeCurve(f)), 2, Colour::rgb(155, 255, 155));
            }
            Index(dc, m, res.GetFrequency(), slopeCurve(res.GetFrequency()) + res.GetAmplitudeDb(), i);
        }
    }
    if ((flags & CSmsFrame::ShapeResidual0) && row.shapeResidual)
        for (int c = 0; c < width; ++c) {
            // The residual envelope is indexed by frequency as a fraction of r, hence f / r, while
            // the slope curve takes Hz.
            const double f = m.Frequency(left + c);
            Square(dc, left + c, m.Row(row.shapeResidual->GetValue(f / r) + slopeCurve(f)), 2,
                   Colour::rgb(215, 215, 50));
        }
    if (flags & CSmsFrame::Resonances0)
        for (int i = 0; i < row.resonanceCount; ++i) {
            const CResonance& res = *row.resonances[static_cast<std::size_t>(i)];
            // The whole response is shifted by the curve's value at the centre frequency, whereas
            // the excitation resonances above follow the curve column by column. At the centre
            // both give the same level, which is where the index is placed.
            const double base = slopeCurve(res.GetFrequency());
            for (int c = 0; c < width; ++c)
                Square(dc, left + c, m.Row(res.GetResponseDb(m.Frequency(left + c)) + base), 2,
                       Colour::rgb(255, 255, 255));
            Index(dc, m, res.GetFrequency(), base + res.GetAmplitudeDb(), i);
        }
    const float* f = frame.GetFrequencies();
    const float* mag = frame.GetMagnitudes();
    if (f && mag) {
        dc.setPen(colours[6]);
        for (int k = 0; k < frame.GetSineCount(); ++k) {
            // Slots without a positive frequency hold no drawable sine. Magnitudes are plotted as
            // they are, without the slope curve.
            if (!(f[k] > 0.0f))
                continue;
            const int x = m.Column(f[k]), y = m.Row(mag[k]);
            dc.moveTo(x, y);
            dc.lineTo(x, pane.PlotRect.bottom);
            Square(dc, x - 2, y - 2, 4, Colour::rgb(200, 80, 80));
            Square(dc, x - 1, y - 1, 3, Colour::rgb(255, 120, 120));
        }
    }
    dc.clearClip();
}

void DrawShapeLine(platform::Painter& dc, const CSmsFrame& frame, const PlotPane& pane, double r)
{
    const CEnvelope* shape = frame.GetSpectralShape();
    // A shape of two points or fewer is not drawn at all.
    if (!(r > 0.0) || pane.PlotRect.isEmpty() || !shape || shape->GetPointCount() <= 2)
        return;
    const Mapping m{pane, r};
    // The shape is relative to the frame's level, which counts only when its flag is set: a shape
    // value of -20 with level -10 is drawn at -30 dB.
    const double level = (frame.GetFlags() & CSmsFrame::Level) ? frame.GetLevel() : 0.0;
    dc.clip(pane.PlotRect);
    for (int x = pane.PlotRect.left; x < pane.PlotRect.right; ++x)
        dc.setPixel(x, m.Row(shape->GetValue(m.Frequency(x) / r) + level), Colour::rgb(0, 255, 0));
    dc.clearClip();
}

// Curves, zones and excitation come from model, while the sines come from shown. Display mode 0
// draws the sines and zone points and stops there; other modes draw the excitation, residual and
// resonance layers. The selections in look are indices, and one that matches no element highlights
// nothing.
void DrawTemplateModel(platform::Painter& dc, const CSmsFrame& model, const CSmsFrame& shown, const PlotPane& pane,
                       double r, const Colour* colours, const TemplateModelLook& look)
{
    if (!(r > 0.0) || pane.PlotRect.isEmpty())
        return;
    const Mapping m{pane, r};
    const int left = pane.PlotRect.left, width = pane.PlotRect.width();
    dc.clip(pane.PlotRect);
    if (look.font)
        dc.setFont(*look.font);
    const float* f = shown.GetFrequencies();
    const float* mag = shown.GetMagnitudes();
    const bool sines = f && mag;
    if (sines)
        for (int k = 0; k < shown.GetSineCount(); ++k) {
            // A magnitude of exactly 10000 is treated as a marker for a sine to leave out, not as
            // a level.
            if (!(f[k] > 0.0f) || mag[k] == 10000.0f)
                continue;
            const int x = m.Column(f[k]), y = m.Row(mag[k]);
            Square(dc, x - 2, y - 2, 4, Colour::rgb(200, 80, 80));
            Square(dc, x - 1, y - 1, 2, Colour::rgb(255, 120, 120));
        }
    if (look.displayMode == 0) {
        const CEnvelope* shape = model.GetSpectralShape();
        const CEnvelope* zones = model.GetZonePoints();
        if (shape && zones) {
            const double level = (model.GetFlags() & CSmsFrame::Level) ? model.GetLevel() : 0.0;
            dc.setTextColour(colours[0]);
            // The first and last points are passed over: of five points, 1, 2 and 3 are drawn. The
            // index is that of the envelope, so selectedZonePoint has to count the first point
            // too.
            for (int i = 1; i + 1 < zones->GetPointCount(); ++i) {
                const CEnvelope::Point& p = zones->GetPoints()[i];
                // The marker sits on the spectral shape at the zone's position. The point's own y
                // is not a height; it is only printed as the label when positive. Its x is a
                // fraction of r, so it is turned into Hz for Column.
                const int x = m.Column(p.x * r), y = m.Row(shape->GetValue(p.x) + level);
                Square(dc, x - 2, y - 2, 5,
                       i == look.selectedZonePoint ? Colour::rgb(255, 100, 100) : Colour::rgb(255, 255, 0));
                if (p.y > 0.0f) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(p.y));
                    dc.text(x, y - 20, text, platform::Align::Centre);
                }
            }
        }
        // This early exit must lift the clip itself, or later drawing would stay confined to the
        // plot.
        dc.clearClip();
        return;
    }
    const unsigned flags = model.GetFlags();
    const SmsEpRRow& row = model.GetEpRRow(0);
    // Levels as the mouse edits read them: a resonance's response on the excitation curve.
    auto curve = [&](double hz) { return eprdrag::ExcitationLevel(model, 0, hz); };
    // A resonance's response on the curve in every column (the selected one in bigger squares), and its
    // index above its peak.
    auto resonance = [&](const CResonance& res, int index, bool selected, Colour normal, Colour highlight) {
        for (int c = 0; c < width; ++c) {
            const double hz = m.Frequency(left + c);
            // The curve is added at each column's own frequency, so the response bends with the
            // excitation, unlike the resonances in DrawFrameSpectrum.
            const int y = m.Row(res.GetResponseDb(hz) + curve(hz));
            if (selected)
                Square(dc, left + c - 2, y - 2, 4, highlight);
            else
                Square(dc, left + c, y, 2, normal);
        }
        Index(dc, m, res.GetFrequency(), curve(res.GetFrequency()) + res.GetAmplitudeDb(), index);
    };
    dc.setTextColour(colours[4]);
    if (flags & CSmsFrame::Excitation0) {
        // In mode 2 with no excitation resonance selected, the curve itself is emphasised.
        const bool thick = look.displayMode == 2 && look.selectedExcitationResonance < 0;
        for (int c = 0; c < width; ++c) {
            if (c != 0 && ((c - 1) / 10) % 2 == 0)
                continue; // dashes: column 0, then 11 .. 20, 31 .. 40, ...
            const int x = left + c, y = m.Row(curve(m.Frequency(x)));
            if (thick) {
                for (int k = -1; k <= 1; ++k)
                    dc.setPixel(x, y + k, colours[10]);
                dc.setPixel(x, y + 2, colours[8]);
            } else {
                dc.setPixel(x, y, colours[10]);
                dc.setPixel(x, y - 1, colours[9]);
                dc.setPixel(x, y + 1, colours[8]);
            }
        }
        // Excitation resonances are highlighted in mode 2 only, while the selection of ordinary
        // resonances below applies in each mode that gets this far.
        for (int i = 0; i < row.excitationResonanceCount; ++i)
            resonance(*row.excitationResonances[static_cast<std::size_t>(i)], i,
                      look.displayMode == 2 && i == look.selectedExcitationResonance, Colour::rgb(155, 255, 155),
                      Colour::rgb(200, 255, 200));
    }
    if ((flags & CSmsFrame::ShapeResidual0) && row.shapeResidual)
        for (int c = 0; c < width; ++c) {
            const double hz = m.Frequency(left + c);
            Square(dc, left + c, m.Row(row.shapeResidual->GetValue(hz / r) + curve(hz)), 2, Colour::rgb(215, 215, 50));
        }
    if (flags & CSmsFrame::Resonances0) {
        for (int i = 0; i < row.resonanceCount; ++i)
            resonance(*row.resonances[static_cast<std::size_t>(i)], i, i == look.selectedResonance,
                      Colour::rgb(255, 255, 255), Colour::rgb(200, 200, 255));
        // The sines are painted a second time, as small squares, because the curves drawn since
        // the first pass may have covered them.
        if (sines)
            for (int k = 0; k < shown.GetSineCount(); ++k)
                if (f[k] > 0.0f)
                    Square(dc, m.Column(f[k]), m.Row(mag[k]), 2, Colour::rgb(255, 155, 155));
        // Zones stored as a sample array hold frequencies in Hz, so they go to Column unscaled,
        // unlike the point positions of mode 0. A point envelope draws no lines here.
        if (const CEnvelope* zones = model.GetZonePoints(); zones && zones->IsSampleArray()) {
            dc.setPen(colours[11]);
            for (int i = 0; i < zones->GetSampleCount(); ++i) {
                const int x = m.Column(zones->GetValueAt(i));
                dc.moveTo(x, pane.PlotRect.top);
                dc.lineTo(x, pane.PlotRect.bottom);
            }
        }
    }
    dc.clearClip();
}

} // namespace articulationviews
