/*
 * Plots one chosen descriptor of an analysed track over time, or the filter bank of a single frame
 * over frequency. The combo sets m_Descriptor, which decides the axes, the curves, the cursor text
 * and which edits work. DrawPane refreshes the track pointer first, and the mouse, cursor and
 * smoothing code then use that same pointer. Dragging with Ctrl and the Smooth command change the
 * track's own data. Phoneme distances are measured against the preset that SelectPreset picks.
 */
#include "recognition/windows/RegionInfoWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "gui/ToolStripBuilder.h"
#include "platform/Keys.h"
#include "platform/WaitCursor.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/RegionDescriptors.h"
#include "recognition/windows/PhonemePresetsDlg.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Point;
using platform::Rect;
using D = CRegionDescriptors;

namespace {

// The descriptor list and the button (bitmaps normal, disabled, pressed).
constexpr gui::ToolItemLook kToolItems[] = {{ToolStripItem::kDropDown, 200}, {ToolStripItem::kButton, 25, 359, 360, 361}};
// Colours for pens 89 to 92, which ExtraPenColour reaches by subtracting 89.
constexpr Colour kExtraPens[4] = {Colour::rgb(201, 17, 133), Colour::rgb(17, 133, 201), Colour::rgb(133, 201, 17),
                                  Colour::rgb(99, 33, 66)};

} // namespace

CRegionInfoWnd::CRegionInfoWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    gui::SetOneToolRow(*this, /*height=*/20, kToolItems);
    PlotPane& p = views::SetAnalysisWindow(*this);
    p.YUnit = "Hz";
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    p.YFrom = p.DataYStart = 1.0;
    p.YTo = p.DataYEnd = 0.0;
    // Makes m_Preset a valid index before the first draw or cursor text reads it.
    SelectPreset(0);
}

CRegionInfoWnd::~CRegionInfoWnd()
{
    // Playback ends while the window is still whole, since its threads may refer to it.
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

void CRegionInfoWnd::StopPlayback()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

Colour CRegionInfoWnd::ExtraPenColour(int pen)
{
    return kExtraPens[std::clamp(pen - 89, 0, 3)];
}

Colour CRegionInfoWnd::Pen(int n) const
{
    // The filter bank view uses pens 53 to 92 for its 40 bands, so its last four come from the
    // extra table.
    return n >= 89 ? ExtraPenColour(n) : DrawingColour(n);
}

int CRegionInfoWnd::OnCreate()
{
    // The base class has to create the window first, because the combo below is built on its
    // surface.
    if (CChildWnd::OnCreate() == -1)
        return -1;
    ToolStripItem& item = m_ToolRows[0][0];
    auto list = std::make_unique<platform::ComboList>(Surface(), kDescriptorCombo);
    list->setFont(m_Panes[0].XFont);
    list->setDroppedWidth(200);
    for (int d = 0; d < D::kCount; ++d)
        list->addString(D::Get(d).name);
    list->setCurrent(m_Descriptor);
    list->onSelect = [this](int, int) { OnDescriptorChanged(); };
    // The tool strip item takes ownership in the next step; m_pList is a plain pointer for quick
    // access and must not be deleted.
    m_pList = list.get();
    item.Control = std::move(list);
    gui::LoadToolBitmaps(m_ToolRows[0], kToolItems);
    return 0;
}

int CRegionInfoWnd::OnDestroy()
{
    // Cleared before the base class tears the window down, so that the null checks elsewhere stop
    // use of the combo.
    m_pList = nullptr;
    return CChildWnd::OnDestroy();
}

int CRegionInfoWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly && m_pList) {
        const Rect r = m_ToolRows[0][0].ItemRect;
        // The lower edge is held at or below the top one, so a short item gives height 0 instead
        // of a negative one.
        m_pList->setGeometry(Rect{r.left, r.top, r.right, std::max(r.top, r.bottom - 150)});
    }
    return result;
}

CWorkspace* CRegionInfoWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CSmsTrack* CRegionInfoWnd::Track()
{
    // In a karaoke workspace the track comes from the second file and may change, so the pointer
    // is fetched anew at each call. It becomes null when that file is absent.
    if (CWorkspace* ws = Workspace(); ws && ws->WorkspaceType == kKaraokeWorkspace)
        m_pDataObject = ws->KaraokeFiles[1] ? ws->KaraokeFiles[1]->GetTrack(0, 0) : nullptr;
    return m_pDataObject;
}

CSmsFrame* CRegionInfoWnd::FrameAt(double t) const
{
    CSmsFrame* frame = nullptr;
    // Times before the start are treated as 0. The result is null when there is no track or the
    // lookup fails.
    if (!m_pDataObject || m_pDataObject->FindFrameAtTime(std::max(t, 0.0), &frame, nullptr, nullptr, nullptr) != 0)
        return nullptr;
    return frame;
}

void CRegionInfoWnd::SelectPreset(int index)
{
    // The table must hold at least one preset, because clamp needs an upper bound that is not
    // below the lower one.
    m_Preset = std::clamp(index, 0, m_Presets.GetCount() - 1);
}

int CRegionInfoWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    // Fetched under the lock and before the checks, so a karaoke file that has gone leads to an
    // early return.
    const CSmsTrack* track = Track();
    if (!dc || !pane || pane != &m_Panes[0] || !track || m_Descriptor < 0 || m_Descriptor >= D::kCount)
        return 0;
    PlotPane& p = *pane;
    const int d = m_Descriptor;
    // Each draw records the current zoom under its descriptor, and OnDescriptorChanged takes the Y
    // part back from here.
    m_SavedZoom[static_cast<std::size_t>(d)] = Zoom{p.XZoom, p.YZoom, p.XOffset, p.YOffset};
    const RegionDescriptor& desc = D::Get(d);
    const double duration = std::isfinite(track->GetDuration()) ? track->GetDuration() : 0.0;
    p.XFrom = p.DataXStart = 0.0;
    // The filter bank view has frequency on the X axis up to the Nyquist limit. That is why
    // partial redraw, the selection and the region strip, which are all tied to time, are turned
    // off for it below.
    p.XTo = p.DataXEnd = d == D::kBankFilterFreqCut ? track->GetNyquistFrequency() : duration;
    p.XAxisType = d == D::kBankFilterFreqCut ? 3 : 4;
    if (d != D::kBreathiness) {
        p.YFrom = p.DataYStart = desc.top;
        p.YTo = p.DataYEnd = desc.bottom;
        p.YAxisType = desc.ruler;
    }
    views::BackBufferPass pass;
    if (!views::BeginBackBuffer(*this, p, m_Back, /*bandAllowed=*/d != D::kBankFilterFreqCut, &pass))
        return CChildWnd::DrawPane(dc, pane, true);
    const int H = pass.height, c0 = pass.c0, c1 = pass.c1;
    const double xs = pass.start, upc = pass.step;
    platform::ImagePainter bp(m_Back);
    const double range = p.YFrom - p.YTo;
    // YOffset is a fraction of the full range. With YFrom 0, YTo -100, zoom 2 and offset 0.25, the
    // visible part runs from -25 to -75.
    const double top = p.YFrom - p.YOffset * range, bottom = top - range / p.YZoom;
    const auto rowOf = [&](double v) { return views::PixelRow(H - (v - bottom) * H / (top - bottom)); };
    bp.clip(Rect{c0, 0, c1, H});
    bp.fillRect(Rect{c0, 0, c1, H}, p.AxisBandColour);
    // A selection dragged leftwards has its start after its end, hence the sorting.
    const double s0 = std::min(m_SelXStart, m_SelXEnd), s1 = std::max(m_SelXStart, m_SelXEnd);
    const auto selected = [&](double t) { return m_SelectionPresent && t >= s0 && t <= s1; };
    if (m_SelectionPresent && d != D::kBankFilterFreqCut) {
        const platform::Image gradient = views::SelectionGradient(H);
        for (int c = c0; c < c1; ++c)
            if (selected(xs + c * upc))
                bp.blit(gradient, c, 0);
    }
    const int defaultPen = d >= 16 && d <= 18 ? 4 : 6;
    if (d == D::kBankFilterFreqCut) {
        DrawFilterBank(bp, p, top, bottom);
    } else {
        const PhonemePreset& preset = m_Presets.GetPreset(m_Preset);
        const int curves = d == D::kPhonemeDistance ? CPhonemePresetTable::kClassCount : desc.curves;
        // The three extra slots hold the running sums drawn for the delta mel descriptor.
        std::vector<int> last(static_cast<std::size_t>(curves) + 3, 0);
        std::vector<bool> have(last.size(), false);
        // Extends one curve by one column. Its first value is just stored, and later ones are
        // joined to the stored row. A curve that skips columns keeps its old row, so its next
        // piece starts from that height at c - 1.
        const auto segment = [&](std::size_t curve, int c, int y, Colour colour) {
            if (have[curve] && c > c0) {
                bp.setPen(colour);
                bp.moveTo(c - 1, last[curve]);
                bp.lineTo(c, y);
            }
            last[curve] = y;
            have[curve] = true;
        };
        for (int c = c0; c < c1; ++c) {
            const double t = xs + c * upc;
            const CSmsFrame* frame = FrameAt(t);
            if (desc.curves == 1 && d != D::kPhonemeDistance) {
                const float v = D::Value(frame, d);
                // A value that is not finite is drawn as 0, since it has no usable pixel row.
                segment(0, c, rowOf(std::isfinite(v) ? v : 0.0), DrawingColour(selected(t) ? 12 : defaultPen));
                if (desc.statistic >= 0) {
                    int region = -1;
                    // The statistic belongs to the whole region, so its pixels form a level line
                    // across the region's columns. Times outside a region get none.
                    if (track->GetRegionIndexAtTime(t, &region) == 0)
                        if (const CSmsRegion* r = track->GetRegion(region))
                            bp.setPixel(c, rowOf(D::RegionStatistic(*r, desc.statistic)), DrawingColour(14));
                }
            } else if (d == D::kPhonemeDistance) {
                float x[CPhonemePresetTable::kCoefficientCount];
                // These coefficients start at feature 92; FormatCursorText reads the same ones, so
                // both must change together.
                for (int j = 0; j < CPhonemePresetTable::kCoefficientCount; ++j)
                    x[j] = D::Feature(frame, 92 + j);
                const auto distances = CPhonemePresetTable::ClassDistances(preset, x);
                for (int k = 0; k < CPhonemePresetTable::kClassCount; ++k)
                    if (distances[static_cast<std::size_t>(k)] < CPhonemePresetTable::kNoDistance)
                        segment(static_cast<std::size_t>(k), c, rowOf(distances[static_cast<std::size_t>(k)]),
                                Pen(68 + k));
            } else {
                const int firstPen = d <= 11 ? 53 : 61;
                for (int k = 0; k < desc.curves; ++k)
                    segment(static_cast<std::size_t>(k), c, rowOf(D::Feature(frame, desc.feature + k)),
                            Pen(firstPen + k));
                if (d == D::kDeltaMel) {
                    int index = 0;
                    // Sums of absolute values over coefficients 1 to 5, 1 to 12 and 1 to 19. The
                    // sums overlap, and coefficient 0 is left out of them. They use the slots
                    // after the regular curves.
                    for (int upTo : {5, 12, 19}) {
                        double sum = 0.0;
                        for (int j = 1; j <= upTo; ++j)
                            sum += std::fabs(D::Feature(frame, 111 + j));
                        segment(static_cast<std::size_t>(desc.curves + index), c, rowOf(sum),
                                Pen(index == 0   ? 67
                                    : index == 1 ? 74
                                                 : 81));
                        ++index;
                    }
                }
            }
        }
        // Drawn after the curves so that the labels cover them.
        if (d == D::kPhonemeDistance)
            DrawLegend(bp, p);
    }
    bp.clearClip();
    return views::PresentBackBuffer(*this, dc, pane, m_Back, pass, m_RegionsShown && d != D::kBankFilterFreqCut);
}

// Draws each band as a triangle for the frame at m_CurrentTime and joins the peaks with one line.
// top and bottom are the visible levels DrawPane worked out.
void CRegionInfoWnd::DrawFilterBank(platform::Painter& dc, const PlotPane& p, double top, double bottom)
{
    const int W = p.PlotRect.width(), H = p.PlotRect.height();
    const double xs = XWindowStart(p), upc = XWindowWidth(p) / W;
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(upc > 0.0))
        return;
    const auto column = [&](double hz) { return views::PixelRow((hz - xs) / upc); };
    const auto rowOf = [&](double v) { return views::PixelRow(H - (v - bottom) * H / (top - bottom)); };
    const auto edges = D::BandEdges();
    const CSmsFrame* frame = FrameAt(m_CurrentTime);
    std::array<Point, 40> apex{};
    for (int j = 0; j < 40; ++j) {
        const double v = D::Feature(frame, 11 + j);
        const double root = v > 0.0 ? std::sqrt(v) : 0.0;
        // The feature is treated as a squared amplitude, with 32768 as 0 dB: a root of 3276.8
        // gives -20 dB. Zero or less goes to the bottom edge, which avoids the logarithm of 0.
        const int level = root > 0.0 ? rowOf(20.0 * std::log10(root / 32768.0)) : H;
        // Band j rises from edge j to its peak at edge j + 1 and falls to edge j + 2. Neighbours
        // therefore overlap, and 40 bands need 42 edges.
        const Point a{column(edges[static_cast<std::size_t>(j)]), H};
        const Point b{column(edges[static_cast<std::size_t>(j) + 1]), level};
        const Point c{column(edges[static_cast<std::size_t>(j) + 2]), H};
        dc.setPen(Pen(53 + j));
        dc.polyline({a, b, c});
        apex[static_cast<std::size_t>(j)] = b;
    }
    dc.setPen(Pen(49));
    dc.polyline(std::vector<Point>(apex.begin(), apex.end()));
}

void CRegionInfoWnd::DrawLegend(platform::Painter& dc, const PlotPane& p)
{
    dc.setFont(p.XFont);
    const int H = p.PlotRect.height();
    int x = 0;
    for (int k = 0; k < CPhonemePresetTable::kClassCount; ++k) {
        const char* name = CPhonemePresetTable::GetClassName(k);
        // The 10 extra pixels leave a margin of 5 on both sides of the name.
        const int w = dc.textExtent(name).x + 10;
        // The pens must match those DrawPane uses for the class curves, or the legend points to
        // the wrong ones.
        dc.fillRect(Rect{x, H - 10, x + w, H}, Pen(68 + k));
        dc.setTextColour(DrawingColour(0));
        dc.text(x + 5, H - 10, name);
        x += w;
    }
}

void CRegionInfoWnd::OnDescriptorChanged()
{
    const int selection = m_pList ? m_pList->current() : 0;
    // A missing list or an empty selection ends up as descriptor 0, and the list is then set to
    // the value in use.
    m_Descriptor = static_cast<signed char>(std::clamp(selection, 0, D::kCount - 1));
    if (m_pList)
        m_pList->setCurrent(m_Descriptor);
    if (Surface())
        DrawToolStrip(nullptr, false);
    // Just the Y zoom and offset are restored, so switching descriptors keeps the stretch of time
    // in view.
    const Zoom& z = m_SavedZoom[static_cast<std::size_t>(m_Descriptor)];
    m_Panes[0].YZoom = z.yZoom;
    m_Panes[0].YOffset = z.yOffset;
    platform::postRedrawAll(Handle(), kDrawFull);
    if (Surface())
        Surface()->setFocus();
}

int CRegionInfoWnd::OnLinkedValueChanged(double value, int group)
{
    if (group == 0 && m_pDataObject) {
        const double period = m_pDataObject->GetFramePeriod();
        // Snaps to the nearest multiple of the frame period: with a period of 0.01, 0.237 becomes
        // 0.24. Moves within one frame then leave m_CurrentTime alone and cause no redraw here.
        const double t = period > 0.0 ? std::round(value / period) * period : value;
        if (std::isfinite(t) && std::fabs(t - m_CurrentTime) > 1e-8) {
            m_CurrentTime = t;
            // The filter bank is the one drawing that depends on m_CurrentTime.
            if (m_Descriptor == D::kBankFilterFreqCut)
                platform::postRedraw(Handle(), kDrawFull, 0);
        }
    }
    return CChildWnd::OnLinkedValueChanged(value, group);
}

int CRegionInfoWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    const int d = m_Descriptor;
    if (d == 10 || d == 11) {
        *out = views::FormatNumber("%.4f", x) + " Hz" + ", " + views::FormatNumber("%.4f", y) + " " + "Energy";
        return 0;
    }
    if (d == D::kPhonemeDistance) {
        *out = views::FormatNumber("%.4f", x) + " sec" + ", " + views::FormatNumber("%.4f", y) + " Phoneme Distance";
        const PhonemePreset& preset = m_Presets.GetPreset(m_Preset);
        const CSmsFrame* frame = FrameAt(x);
        float c[CPhonemePresetTable::kCoefficientCount];
        for (int j = 0; j < CPhonemePresetTable::kCoefficientCount; ++j)
            c[j] = D::Feature(frame, 92 + j);
        int best = -1;
        double nearest = 0.0;
        for (int e = 0; e < preset.count; ++e) {
            // Looks for the preset entry whose distance at this time is closest to the cursor's
            // height. With distances 3 and 7 and the cursor at 6, the second wins.
            const double gap = std::fabs(CPhonemePresetTable::Distance(preset, e, c) - y);
            if (best < 0 || gap < nearest) {
                best = e;
                nearest = gap;
            }
        }
        if (const char* name = best >= 0 ? CPhonemePresetTable::GetClassName(preset.classes[best]) : nullptr)
            *out += std::string(", Near Phoneme ") + name;
        return 0;
    }
    *out = views::FormatNumber("%.4f", x) + " seconds" + ", " + views::FormatNumber("%.4f", y) + " " + p.YUnit;
    if (d == 12 && m_SelectionPresent && m_pDataObject) {
        // Without a usable period, a step of 256 samples at 44100 Hz, about 5.8 ms, stands in.
        const double period = m_pDataObject->GetFramePeriod() > 0.0 ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
        const double s0 = std::min(m_SelXStart, m_SelXEnd), s1 = std::max(m_SelXStart, m_SelXEnd);
        for (int j = 1; j <= 6; ++j) {
            float lo = 0.0f, hi = 0.0f;
            bool any = false;
            // Finds the lowest and highest value of features 92 to 97 across the selection. The
            // step limit bounds the work for a very long selection or a tiny period.
            for (double t = s0; t <= s1 && (t - s0) / period < 1e6; t += period) {
                const float v = D::Feature(FrameAt(t), 91 + j);
                // The first value sets both limits, so the initial zeros never count as data.
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
            *out += ",(" + views::FormatNumber("%.0f", lo) + "," + views::FormatNumber("%.0f", hi) + ")";
        }
    } else if (d == D::kDeltaMel) {
        const CSmsFrame* frame = FrameAt(x);
        int best = 0;
        // Picks the delta mel curve nearest to the cursor's height; on a tie the lower index
        // stays.
        for (int k = 1; k < 20; ++k)
            if (std::fabs(D::Feature(frame, 111 + k) - y) < std::fabs(D::Feature(frame, 111 + best) - y))
                best = k;
        *out += ", Near Delta Mel " + std::to_string(best);
    }
    return 0;
}

double CRegionInfoWnd::MouseValue(int y) const
{
    const PlotPane& p = m_Panes[0];
    const int H = std::max(p.PlotRect.height(), 1);
    // The inverse of the row mapping in DrawPane. With YFrom 0, YTo -100, zoom 2, offset 0.25 and
    // the mouse halfway down, it gives (0.25 + 0.25) * -100 = -50.
    return p.YFrom + ((y - p.PlotRect.top) / double(H) / p.YZoom + p.YOffset) * (p.YTo - p.YFrom);
}

double CRegionInfoWnd::MouseTime(int x) const
{
    const PlotPane& p = m_Panes[0];
    const int W = std::max(p.PlotRect.width(), 1);
    return XWindowStart(p) + (x - p.PlotRect.left) * XWindowWidth(p) / W;
}

// Writes the mouse's level into the frames between the previous mouse column and this one, so a
// fast drag leaves no untouched frames in between. The whole span gets the level of the current
// position. With another descriptor it changes nothing.
void CRegionInfoWnd::DrawAmplitude(int x, int y)
{
    if (m_Descriptor != D::kAmplitude || !m_pDataObject)
        return;
    const double v = MouseValue(y);
    const PlotPane& p = m_Panes[0];
    const double visible0 = XWindowStart(p), visible1 = visible0 + XWindowWidth(p);
    double t0 = MouseTime(m_LastDrawColumn < 0 ? x : m_LastDrawColumn), t1 = MouseTime(x);
    if (t1 < t0)
        std::swap(t0, t1);
    // The mouse is captured during a drag and can leave the pane, so both ends are held to the
    // visible time.
    t0 = std::clamp(t0, visible0, visible1);
    t1 = std::clamp(t1, visible0, visible1);
    const double period = m_pDataObject->GetFramePeriod() > 0.0 ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
    // The small tolerance keeps rounding in the repeated addition from losing the last frame.
    for (double t = t0; t <= t1 + 1e-12 && (t - t0) / period < 1e7; t += period)
        if (CSmsFrame* frame = FrameAt(t); frame && frame->GetFeatures())
            frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = static_cast<float>(v);
}

int CRegionInfoWnd::OnLButtonDown(int keys, int x, int y)
{
    const PlotPane& p = m_Panes[0];
    // Clicks on the region strip stay with the base class even when Ctrl is down.
    const bool inStrip = m_RegionsShown && y >= p.PlotRect.top && y < p.PlotRect.top + kStripHeight;
    const bool inPane = x >= p.PlotRect.left && x < p.PlotRect.right && y >= p.PlotRect.top && y < p.PlotRect.bottom;
    const bool ctrl = (keys & platform::kModControl) || platform::KeyState::isDown(platform::key::kControl);
    if (ctrl && inPane && !inStrip) {
        if (Surface())
            Surface()->capture();
        m_MouseMode = kMouseDrawDrag;
        // -1 marks the start of a stroke, so the first write covers just the clicked column and
        // does not reach back to an earlier stroke.
        m_LastDrawColumn = -1;
        DrawAmplitude(x, y);
        platform::postRedraw(Handle(), kDrawFull, 0);
        m_LastDrawColumn = x;
        return 0;
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CRegionInfoWnd::OnMouseMove(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDrawDrag) {
        // Must run before m_LastDrawColumn moves on, as it fills the span from the old column to
        // x.
        DrawAmplitude(x, y);
        platform::postRedraw(Handle(), kDrawFull, 0);
        m_LastDrawColumn = x;
        return 0;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CRegionInfoWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDrawDrag) {
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        m_LastDrawColumn = -1;
        if (m_pTipFrame)
            m_pTipFrame->ShowTip(0, 0, 0, "");
        // Runs once when the stroke ends; the moves before it ask for a redraw of this window
        // alone.
        RedrawAllViews(true);
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CRegionInfoWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    platform::MenuModel menu(kContextMenu,
                             {MenuItem::submenu("&Context", {MenuItem::command(kSmoothCommand, "Smooth ...")})});
    // The menu is placed in screen coordinates; without a surface the point is used unchanged.
    const Point screen = Surface() ? Surface()->toScreen(client) : client;
    platform::trackPopup(menu, 0, screen, *this);
    return 0;
}

bool CRegionInfoWnd::handles(int id) const
{
    // The menu command has to be claimed here as well as carried out in onCommand.
    return id == kSmoothCommand || CChildWnd::handles(id);
}

void CRegionInfoWnd::onCommand(int id)
{
    if (id == kSmoothCommand)
        OnSmooth();
    else
        CChildWnd::onCommand(id);
}

void CRegionInfoWnd::OnSmooth()
{
    // Smoothing applies to the band energy descriptor alone and needs at least one region.
    if (m_Descriptor != D::kBankFilterEnergy || !m_pDataObject || m_pDataObject->GetRegionCount() <= 0)
        return;
    platform::WaitCursor wait;
    // A region index that is unset or out of range falls back to the first region, and
    // m_CurrentRegion keeps that choice.
    if (m_CurrentRegion < 0 || m_CurrentRegion >= m_pDataObject->GetRegionCount())
        m_CurrentRegion = 0;
    if (CSmsRegion* region = m_pDataObject->GetRegion(m_CurrentRegion))
        D::SmoothBandEnergies(*region);
    RedrawAllViews(false);
}

void CRegionInfoWnd::ChoosePreset()
{
    CPhonemePresetsDlg dialog(m_Presets, Surface());
    dialog.DoModal();
    // The way the dialog ended is not checked, because m_Selection holds a usable index in either
    // case.
    SelectPreset(dialog.m_Selection);
    platform::postRedrawAll(Handle(), kDrawFull);
}

int CRegionInfoWnd::OnChar(int character)
{
    if (character == ' ') {
        m_Playback.Toggle(m_pDataObject, 1.0f, false);
        return 0;
    }
    if (character == 'P' || character == 'p') {
        ChoosePreset();
        return 0;
    }
    return CChildWnd::OnChar(character);
}

int CRegionInfoWnd::OnToolButton(int row, int item)
{
    if (row == 0 && item == 1) {
        ToolStripItem& button = m_ToolRows[0][1];
        button.Alternate = button.Alternate ? 0 : 1;
        // The panes are laid out with the button's new state before the strip and the plot are
        // redrawn.
        LayoutPanes(true);
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
    return 0;
}

int CRegionInfoWnd::OnPlayButton(int request)
{
    m_Playback.Request(request, m_pDataObject, 1.0f, false);
    return 0;
}
