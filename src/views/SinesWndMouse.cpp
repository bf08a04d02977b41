// Mouse editing of the frame-spectrum pane (pane 1) of the sinusoidal-track window: zone points and
// shape points in display mode 0, resonances in mode 1, the excitation in mode 2, and the readout
// lines of the items near the mouse.
#include <cmath>

#include "app/WorkspaceManager.h"
#include "core/StringFormat.h"
#include "gui/TipMDIFrame.h"
#include "platform/Keys.h"
#include "smsmodel/EpRFrameEdits.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsTrack.h"
#include "views/SinesWnd.h"

namespace {

// Maps mouse positions in pane 1 to frequency and level, and edits the current frame by clicks and
// drags. OnLButtonDown picks the action from mode and modifier keys; for a drag it stores the kind
// and sets m_MouseMode, after which OnMouseMove sends moves to DragMove until OnLButtonUp ends it.
// Relative drags carry m_DragLastY from move to move, while others use the absolute mouse
// position. Outside a drag, moves fill m_ReadoutText, which FormatCursorText appends to the cursor
// text.
constexpr double kSlopeStep = 1e-5;
// Change of the slope depth for a drag over the full plot height at zoom 1.
constexpr double kDepthRange = 140.0;
// Measured in pixels rather than level, so the reach on screen stays the same at any zoom.
constexpr double kNearPixels = 10.0;

// The first two kinds are stored in m_ResonanceDragKind, the others in m_ExcitationDragKind. Kinds
// 2 and 3 act on a selected excitation resonance; 4 to 6 act on the excitation as a whole, when
// none is selected.
enum DragKind : signed char {
    kBandwidthDrag = 0,
    kMoveDrag = 1,
    kExcitationBandwidthDrag = 2,
    kExcitationMoveDrag = 3,
    kSlopeDrag = 4,
    kGainDrag = 5,
    kDepthDrag = 6
};

// The resonance list of the row as pointers (excitation: its excitation resonances).
int ListOf(const CSmsFrame& frame, char row, bool excitation, const CResonance** list)
{
    const SmsEpRRow& r = frame.GetEpRRow(row);
    int count = 0;
    if (excitation) {
        // The stored count is used only if the frame has this part; otherwise the list is empty.
        // The pointers written are borrowed from the row, so they must not outlive a change to it.
        count = frame.HasExcitation(row) ? r.excitationResonanceCount : 0;
        for (int k = 0; k < count; ++k)
            list[k] = r.excitationResonances[static_cast<std::size_t>(k)].get();
    } else {
        count = frame.HasResonances(row) ? r.resonanceCount : 0;
        for (int k = 0; k < count; ++k)
            list[k] = r.resonances[static_cast<std::size_t>(k)].get();
    }
    return count;
}

// The row's resonance (or excitation resonance) at index, when the row holds it.
CResonance* Held(CSmsFrame* frame, char row, bool excitation, int index)
{
    // Accepts -1 as no selection, and the upper bound is tested below, so a selection left over
    // from another frame gives null rather than a bad access.
    if (!frame || index < 0)
        return nullptr;
    SmsEpRRow& r = frame->GetEpRRow(row);
    if (excitation)
        return frame->HasExcitation(row) && index < r.excitationResonanceCount
                   ? r.excitationResonances[static_cast<std::size_t>(index)].get()
                   : nullptr;
    return frame->HasResonances(row) && index < r.resonanceCount ? r.resonances[static_cast<std::size_t>(index)].get()
                                                                 : nullptr;
}

} // namespace

// Undoes zoom and offset first, then scales to the axis range. On a plot 500 pixels wide showing 0
// to 20000 with zoom 2 and offset 0.25, a point 100 pixels in gives fx = 0.2 / 2 + 0.25 = 0.35, so
// 7000, at 20 per pixel.
CSinesWnd::SpectrumPoint CSinesWnd::SpectrumAt(int x, int y) const
{
    SpectrumPoint at;
    if (m_Panes.size() < 2)
        return at;
    const PlotPane& p = m_Panes[1];
    const platform::Rect& r = p.PlotRect;
    // At least 1, so a collapsed plot does not cause a division by zero.
    const double w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
    at.fx = (x - r.left) / w / p.XZoom + p.XOffset;
    at.fy = (y - r.top) / h / p.YZoom + p.YOffset;
    at.f = p.XFrom + at.fx * (p.XTo - p.XFrom);
    at.level = p.YFrom + at.fy * (p.YTo - p.YFrom);
    // The absolute value keeps the scale positive for an axis that runs downwards, and the lower
    // limit lets callers divide by it.
    at.hzPerPixel = std::max(1e-9, std::fabs(p.XTo - p.XFrom) / p.XZoom / w);
    at.dbPerPixel = std::max(1e-9, std::fabs(p.YTo - p.YFrom) / p.YZoom / h);
    return at;
}

bool CSinesWnd::InSpectrumPane(int x, int y) const
{
    if (m_Panes.size() < 2 || m_Panes[1].Hidden || !ItemOn(kSpectrumItem))
        return false;
    const platform::Rect& r = m_Panes[1].PlotRect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int CSinesWnd::OnLButtonDown(int keys, int x, int y)
{
    if (!InSpectrumPane(x, y) || m_MouseMode != kMouseNone)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const bool ctrl = keys & platform::kModControl, shift = keys & platform::kModShift, alt = keys & platform::kModAlt;
    CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    const SpectrumPoint at = SpectrumAt(x, y);
    // Starts a drag and captures the mouse. keepY is set for drags that measure movement from the
    // last position; those using the absolute position do not need it.
    auto startDrag = [this, y](bool keepY) {
        if (keepY)
            m_DragLastY = y;
        if (Surface())
            Surface()->capture();
        m_MouseMode = kMouseDrawDrag2;
    };
    auto redraw = [this] { platform::postRedraw(Handle(), 0, 1); };
    if (m_DisplayMode == 0) {
        if (shift) {
            if (!frame)
                return 0;
            // Zone points are placed by the fraction across the plot, not by frequency, as their x
            // values are in that scale.
            eprdrag::ToggleZonePoint(*frame, at.fx);
            UpdateRegionPlayer();
            redraw();
            return 0;
        }
        if (ctrl) {
            // Cleared first, so a click on a frame without a usable shape leaves no start point
            // from an earlier drag.
            m_DragPoint = -1;
            const CEnvelope* shape = frame ? frame->GetSpectralShape() : nullptr;
            if (shape && shape->GetPointCount() > 2 && frame->GetPitch() > 0.0f) {
                const int u = eprdrag::NearestShapePoint(*shape, at.f, Nyquist());
                // The click alone already sets one point, the range running from u to u; DragMove
                // continues from there.
                eprdrag::SetShapePoints(*frame, u, u, at.level);
                startDrag(false);
                redraw();
                m_DragPoint = u;
            }
            UpdateRegionPlayer();
            return 0;
        }
        if (!frame)
            return CChildWnd::OnLButtonDown(keys, x, y);
        m_SelectedItem = -1;
        if (const CEnvelope* zones = frame->GetZonePoints()) {
            const int k = zones->FindNearestPoint(at.fx);
            // End points cannot be selected. The index kept here is the one that OnChar's digit
            // keys write to.
            if (k > 0 && k < zones->GetPointCount() - 1)
                m_SelectedItem = k;
        }
        redraw();
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (m_DisplayMode == 1) {
        if (shift) {
            if (!frame)
                return 0;
            const int added = eprdrag::AddResonance(*frame, r, at.f, at.level);
            if (added >= 0) {
                SelectResonance(added, true);
                redraw();
            }
            UpdateRegionPlayer();
            return 0;
        }
        if (ctrl || alt) {
            if (!Held(frame, r, false, SelectedResonance()))
                return 0;
            // Ctrl wins when both keys are held: it changes the bandwidth, while alt alone moves
            // the resonance.
            m_ResonanceDragKind = ctrl ? kBandwidthDrag : kMoveDrag;
            startDrag(true);
            return 0;
        }
        // With a single resonance there is nothing to choose between, so the selection stays as it
        // is.
        if (frame && frame->HasResonances(r) && frame->GetEpRRow(r).resonanceCount > 1) {
            const CResonance* list[SmsEpRRow::kMaxResonances] = {};
            const int count = ListOf(*frame, r, false, list);
            // The per-pixel scales let distance be judged on screen, where frequency and level
            // would otherwise not compare.
            const int near =
                eprdrag::NearestResonance(*frame, r, list, count, at.f, at.level, at.hzPerPixel, at.dbPerPixel);
            if (near >= 0)
                SelectResonance(near, true);
            redraw();
        }
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    // Shift with alt is left for the branch below, as a gain drag reads shift on each move.
    if (shift && !alt) {
        if (frame && eprdrag::AddExcitationResonance(*frame, r, at.f, at.level) >= 0) {
            SelectExcitationResonance(0, true);
            redraw();
            UpdateRegionPlayer();
        }
        return 0;
    }
    const bool holdsSelected = Held(frame, r, true, SelectedExcitationResonance()) != nullptr;
    if (!ctrl && alt) {
        if (!frame)
            return 0;
        // Alt moves the selected excitation resonance, or sets the gain of the whole excitation if
        // none is selected.
        m_ExcitationDragKind = holdsSelected ? kExcitationMoveDrag : kGainDrag;
        startDrag(holdsSelected);
        return 0;
    }
    if (!ctrl) {
        if (!frame)
            return CChildWnd::OnLButtonDown(keys, x, y);
        const CResonance* list[SmsEpRRow::kMaxExcitationResonances] = {};
        const int count = ListOf(*frame, r, true, list);
        SelectExcitationResonance(
            count > 0 ? eprdrag::NearestResonance(*frame, r, list, count, at.f, at.level, at.hzPerPixel, at.dbPerPixel)
                      : -1,
            true);
        redraw();
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (alt) {
        // Ctrl+alt sets the slope depth of the whole excitation, so it does nothing while one of
        // its resonances is selected.
        if (holdsSelected)
            return 0;
        m_ExcitationDragKind = kDepthDrag;
    } else {
        m_ExcitationDragKind = holdsSelected ? kExcitationBandwidthDrag : kSlopeDrag;
    }
    startDrag(true);
    return 0;
}

// Applies one mouse move to the frame. What is edited is looked up again on each move, because the
// frame or the selection may have changed since the button went down; if it no longer fits the
// stored kind, nothing is edited.
int CSinesWnd::DragMove(int keys, const SpectrumPoint& at, int y)
{
    CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    if (m_DisplayMode == 0) {
        if (!m_pDataObject || !frame) {
            m_DragPoint = -1;
            return 0;
        }
        const CEnvelope* shape = frame->GetSpectralShape();
        if (!shape || shape->GetPointCount() <= 2 || !(frame->GetPitch() > 0.0f)) {
            UpdateRegionPlayer();
            // The next move on a usable shape then starts from its own point and not from a stale
            // one.
            m_DragPoint = -1;
            return 0;
        }
        const int u = eprdrag::NearestShapePoint(*shape, at.f, Nyquist());
        // Passes the previous and the current point, since a fast mouse can jump over several:
        // from point 10 to point 14 the call gets 10 and 14.
        eprdrag::SetShapePoints(*frame, m_DragPoint >= 0 ? m_DragPoint : u, u, at.level);
        m_DragPoint = u;
    } else if (m_DisplayMode == 1) {
        const int selected = SelectedResonance();
        CResonance* resonance = m_pDataObject ? Held(frame, r, false, selected) : nullptr;
        if (!resonance)
            return 0;
        if (m_ResonanceDragKind == kBandwidthDrag) {
            // Upward movement is positive because window y grows downwards. The last position is
            // updated after each step, so movement is not counted twice.
            eprdrag::WidenBandwidth(*resonance, m_DragLastY - y);
            m_DragLastY = y;
        } else {
            // The move may change the resonance's index, so the selection follows the returned
            // one; otherwise the next move would drag a neighbour.
            const int now = eprdrag::MoveResonance(*frame, r, selected, at.f, at.level);
            if (now != selected)
                SelectResonance(now, true);
        }
    } else {
        if (!m_pDataObject || !frame)
            return 0;
        if (CResonance* excitation = Held(frame, r, true, SelectedExcitationResonance())) {
            if (m_ExcitationDragKind == kExcitationBandwidthDrag) {
                eprdrag::WidenBandwidth(*excitation, m_DragLastY - y);
                m_DragLastY = y;
            } else if (m_ExcitationDragKind == kExcitationMoveDrag) {
                excitation->Set(at.f, eprdrag::AmplitudeFor(*frame, r, at.f, at.level), excitation->GetBandwidth());
            }
        } else if (frame->HasExcitation(r)) {
            SmsEpRRow& row = frame->GetEpRRow(r);
            if (m_ExcitationDragKind == kSlopeDrag) {
                // Moving up 20 pixels adds 20 * 0.00001 = 0.0002 to the slope.
                row.excitationSlope += static_cast<float>((m_DragLastY - y) * kSlopeStep);
                m_DragLastY = y;
            } else if (m_ExcitationDragKind == kDepthDrag) {
                // Only fy is used, so the x given here does not matter.
                const double previous = SpectrumAt(0, m_DragLastY).fy;
                // On a plot 400 pixels high at zoom 1, moving down 20 pixels adds 0.05 * 140 = 7;
                // at zoom 2 the same movement adds 3.5.
                row.excitationSlopeDepth += static_cast<float>((at.fy - previous) * kDepthRange);
                m_DragLastY = y;
            } else if (m_ExcitationDragKind == kGainDrag) {
                eprdrag::SetExcitationGain(*frame, r, at.level, (keys & platform::kModShift) != 0);
            }
        }
    }
    UpdateRegionPlayer();
    platform::postRedraw(Handle(), 0, 1);
    return 0;
}

// Adds to m_ReadoutText the nearest resonance, the nearest excitation resonance and, close to its
// curve, the excitation's own values. It appends only, so OnMouseMove clears the text first.
void CSinesWnd::AppendReadout(const SpectrumPoint& at)
{
    const CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    if (!frame || !m_pDataObject || (m_DisplayMode != 1 && m_DisplayMode != 2))
        return;
    const CResonance* list[SmsEpRRow::kMaxResonances] = {};
    if (int count = ListOf(*frame, r, false, list); count > 0) {
        const int k = eprdrag::NearestResonance(*frame, r, list, count, at.f, at.level, at.hzPerPixel, at.dbPerPixel);
        if (k >= 0)
            m_ReadoutText += FormatString("/nNear Resonance (A,F,Bw)=(%.2f,%.0f,%.0f)", list[k]->GetAmplitudeDb(),
                                          list[k]->GetFrequency(), list[k]->GetBandwidth());
    }
    // The same array is filled again, so the first readout has to be finished before this call.
    if (int count = ListOf(*frame, r, true, list); count > 0) {
        const int k = eprdrag::NearestResonance(*frame, r, list, count, at.f, at.level, at.hzPerPixel, at.dbPerPixel);
        if (k >= 0)
            m_ReadoutText += FormatString("/nNear Excitation Resonance (A,F,Bw)=(%.2f,%.0f,%.0f)",
                                          list[k]->GetAmplitudeDb(), list[k]->GetFrequency(), list[k]->GetBandwidth());
    }
    if (frame->HasExcitation(r) &&
        std::fabs(at.level - eprdrag::ExcitationLevel(*frame, r, at.f)) / at.dbPerPixel < kNearPixels) {
        const SmsEpRRow& row = frame->GetEpRRow(r);
        m_ReadoutText += FormatString("/nExcitation (EGain , ESlope, ESlopeDepth)=(%.2f,%.6f,%.6f)", row.excitationGain,
                                      row.excitationSlope, row.excitationSlopeDepth);
    }
}

int CSinesWnd::OnMouseMove(int keys, int x, int y)
{
    m_ReadoutText.clear();
    if (m_MouseMode == kMouseDrawDrag2)
        return DragMove(keys, SpectrumAt(x, y), y);
    // Filled before the base class handles the move, so a cursor text requested there already has
    // the current readout.
    AppendReadout(SpectrumAt(x, y));
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CSinesWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode != kMouseDrawDrag2)
        return CChildWnd::OnLButtonUp(keys, x, y);
    if (Surface())
        Surface()->release();
    // Set back before the redraw; a new click, copy and paste all wait for this mode.
    m_MouseMode = kMouseNone;
    if (m_pTipFrame)
        m_pTipFrame->DiscardTipBackground();
    // With a manager the edit is shown in all views, otherwise only this window is redrawn.
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    else
        platform::postRedrawAll(Handle(), 1);
    return 0;
}

int CSinesWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (pane != 1)
        return CChildWnd::FormatCursorText(x, y, pane, out);
    // A null out is accepted and just skips the formatting.
    if (out)
        *out = FormatString("Frequency %.2f Khz, Gain %.1f dB", x, y) + m_ReadoutText;
    return 0;
}
