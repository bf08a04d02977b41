// Plot-window base: the current region, its keys and the region attributes.
#include "gui/ChildWnd.h"

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWndSupport.h"
#include "gui/GetDataDlg.h"
#include "platform/WindowHandle.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

// An index outside the track is turned into -1, which clears the current region instead of
// failing. While regions are not shown nothing changes, and the return value is 0 either way, so a
// caller cannot learn from it whether the region was taken.
int CChildWnd::SetCurrentRegion(int region)
{
    if (!m_pDataObject)
        return 0;
    if (region < 0 || region >= m_pDataObject->GetRegionCount())
        region = -1;
    if (!m_RegionsShown)
        return 0;
    {
        // The flag, the index and both edges change together under the lock. It is released before
        // the redraw is requested.
        platform::Lock lock(m_WindowLock);
        if (region < 0) {
            m_CurrentRegionSet = 0;
            m_CurrentRegion = -1;
        } else {
            // Fractions of pane 0's full x range.
            const double xTo = m_Panes.empty() ? 0.0 : m_Panes[0].XTo;
            const double start = m_pDataObject->GetRegionStart(region);
            const double end = start + m_pDataObject->GetRegion(region)->GetDuration();
            m_CurrentRegionSet = 1;
            m_CurrentRegion = region;
            // A region that starts at 2 and lasts 1 in a pane whose XTo is 8 gets the edges 0.25
            // and 0.375. An empty range gives 0 for both instead of a division by zero.
            m_CurrentRegionStart = xTo != 0.0 ? start / xTo : 0.0;
            m_CurrentRegionEnd = xTo != 0.0 ? end / xTo : 0.0;
            m_LeftEdgeGrabbed = 0;
            m_RightEdgeGrabbed = 0;
        }
    }
    RedrawPanes(kDrawRegions);
    return 0;
}

// The index is looked up afresh on each call, so the pointer should not be kept across an edit
// that adds or removes regions. A null result also covers a window without a track, which lets
// callers use m_pDataObject after this one check.
CSmsRegion* CChildWnd::CommandRegion() const
{
    return m_pDataObject ? m_pDataObject->GetRegion(m_CommandRegion) : nullptr;
}

void CChildWnd::RedrawAllViews(bool keepDrawMode)
{
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(keepDrawMode);
}

int CChildWnd::OnSetNoteEGain()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return 0;
    // The dialog edits this local double through m_pValue. The region itself is written once,
    // after the dialog has closed, whatever DoModal returns.
    double gain = region->GetNoteEGain();
    CGetDataDlg dialog(Surface());
    dialog.m_Label = "Note EGain";
    dialog.m_pValue = &gain;
    dialog.DoModal();
    // Escape leaves the copy as it was.
    region->SetNoteEGain(static_cast<float>(gain));
    return 0;
}

// Keys.

CEnvelope* CChildWnd::SyncEnvelope() const
{
    // A missing workspace, missing parameters and a failed lookup all end in null, so the key
    // handlers need a single test before they edit the envelope.
    CSynthesisParams* params = m_pWorkspace ? m_pWorkspace->GetSynthesisParams() : nullptr;
    CEnvelope* sync = nullptr;
    if (!params || params->GetEnvelope(gui::kHybSynchronizeTime, &sync) != 0)
        return nullptr;
    return sync;
}

// Invalidates a fixed list of view kinds after an edit of the synchronisation envelope, where the
// region edits redraw all views.
void CChildWnd::RepaintSyncViews()
{
    if (!m_pWorkspaceManager)
        return;
    for (signed char kind : {0, 2, 3, 4, 10, 12, 13, 14})
        m_pWorkspaceManager->InvalidateView(kind);
}

// Called after a delete or divide, when the stored index may lie past the end and the stored edges
// are out of date. The edges are recomputed as fractions of the xTo given by the caller, and
// grabbed edges are let go.
void CChildWnd::KeepCurrentRegion(double xTo)
{
    if (!m_CurrentRegionSet || !m_pDataObject)
        return;
    const int n = m_pDataObject->GetRegionCount();
    // With no region left the clamp below would yield -1 and pass it on as an index.
    if (n == 0) {
        m_CurrentRegionSet = 0;
        m_CurrentRegion = -1;
        return;
    }
    // If the last of four regions was deleted, index 3 becomes 2; an index still in range stays.
    m_CurrentRegion = std::min(m_CurrentRegion, n - 1);
    const double start = m_pDataObject->GetRegionStart(m_CurrentRegion);
    const double end = start + m_pDataObject->GetRegion(m_CurrentRegion)->GetDuration();
    m_CurrentRegionStart = xTo != 0.0 ? start / xTo : 0.0;
    m_CurrentRegionEnd = xTo != 0.0 ? end / xTo : 0.0;
    m_LeftEdgeGrabbed = 0;
    m_RightEdgeGrabbed = 0;
}

int CChildWnd::OnChar(int ch)
{
    // In these workspace types '.' and '0' delete and divide the current region. In the others the
    // same keys remove and add points of the synchronisation envelope.
    const bool regionTypes = WorkspaceType() == 0 || WorkspaceType() == 1 || WorkspaceType() == 7;
    switch (ch) {
    case 'm':
    case 'M': {
        if (!m_pDataObject || m_Panes.empty() || !m_Panes[0].TimeCursorShown)
            return 0;
        const double t = m_Panes[0].TimeCursorValue;
        const double p = m_pDataObject->GetFramePeriod();
        int k = -1;
        if (m_pDataObject->GetRegionIndexAtTime(t, &k) == 0 && p > 0.0) {
            // The marker is stored relative to the region's start and rounded down to a whole
            // frame. With the cursor at 1.237, a start of 1.0 and a period of 0.01, the quotient
            // 23.7 becomes 23 and the marker goes to 0.23.
            const double start = m_pDataObject->GetRegionStart(k);
            CSmsRegion* region = m_pDataObject->GetRegion(k);
            // Past the last region's end the cursor lies in no region.
            if (t <= start + region->GetDuration())
                region->AddMarker(std::trunc((t - start) / p) * p);
        }
        platform::postRedrawAll(Handle(), kDrawFull);
        return 0;
    }
    case 'n':
    case 'N': {
        if (!m_pDataObject || m_Panes.empty() || !m_Panes[0].TimeCursorShown)
            return 0;
        const PlotPane& p0 = m_Panes[0];
        const double t = p0.TimeCursorValue;
        int k = -1;
        if (m_pDataObject->GetRegionIndexAtTime(t, &k) != 0)
            return 0;
        CSmsRegion* region = m_pDataObject->GetRegion(k);
        const double offset = t - m_pDataObject->GetRegionStart(k);
        if (region->GetMarkerCount() == 0 || t > m_pDataObject->GetRegionStart(k) + region->GetDuration())
            return 0;
        // The strict comparison below lets the first of two equally near markers win.
        double nearest = 100000.0;
        int found = -1;
        for (int i = 0; i < region->GetMarkerCount(); ++i) {
            const double d = std::fabs(region->GetMarker(i) - offset);
            if (d < nearest) {
                nearest = d;
                found = i;
            }
        }
        // The unzoomed scale: the data's extent, or the pane's full range where the window
        // class stores no extent.
        double span = p0.DataXEnd - p0.DataXStart;
        if (span == 0.0)
            span = p0.XTo - p0.XFrom;
        if (found < 0 || span == 0.0)
            return 0;
        // The distance is judged in pixels. With a span of 10 over 800 pixels, a marker 0.2 away
        // is 16 pixels off and goes, while one 0.25 away is 20 pixels off and stays.
        if (std::fabs(nearest * p0.PlotRect.width() / span) < 20.0) {
            region->RemoveMarker(found);
            platform::postRedrawAll(Handle(), kDrawFull);
        }
        return 0;
    }
    case '.':
        if (!m_pWorkspace || !m_RegionsShown)
            return 0;
        if (regionTypes) {
            // OnDeleteRegion works on the command region, so the current one is made the command
            // region first.
            m_CommandRegion = m_CurrentRegion;
            OnDeleteRegion();
            KeepCurrentRegion(DataDuration());
            RedrawAllViews(true);
            return 0;
        }
        if (CEnvelope* sync = SyncEnvelope()) {
            const int n = sync->GetPointCount();
            const int k = m_SelectedMorphSegment;
            // Two points are the least the envelope may have, so its last remaining segment cannot
            // be deleted.
            if (!m_MorphSegmentSelected || k < 0 || n <= 2)
                return 0;
            // The envelope keeps its end points: the first (last) point takes the value of its
            // neighbour, which goes, as if the end point went and the neighbour moved to x = 0 (1).
            if (k == 0) {
                // From the values 1, 3, 5 with segment 0 selected, 3, 5 remain; with segment 1
                // selected the next branch leaves 1, 3.
                sync->SetValueAt(0, sync->GetValueAt(1));
                sync->DeletePoint(1);
            } else if (k >= n - 2) {
                sync->SetValueAt(n - 1, sync->GetValueAt(n - 2));
                sync->DeletePoint(n - 2);
            } else {
                sync->DeletePoint(k);
            }
            // Removing inner point k joins segments k - 1 and k, and the joined segment has index
            // k - 1.
            m_SelectedMorphSegment = std::max(k - 1, 0);
            RepaintSyncViews();
        }
        return 0;
    case '0':
        if (!m_pWorkspace || !m_RegionsShown)
            return 0;
        if (regionTypes) {
            m_CommandRegion = m_CurrentRegion;
            OnDivideRegion();
            KeepCurrentRegion(m_Panes.empty() ? 0.0 : m_Panes[0].XTo);
            RedrawAllViews(false);
            return 0;
        }
        if (CEnvelope* sync = SyncEnvelope()) {
            const int k = m_SelectedMorphSegment;
            if (!m_pDataObject || m_Panes.empty() || !m_MorphSegmentSelected || k < 0 || k + 1 >= sync->GetPointCount())
                return 0;
            const double xTo = m_Panes[0].XTo;
            const double g = m_pDataObject->GetDuration() / (xTo != 0.0 ? xTo : 1.0);
            const double p = m_pDataObject->GetFramePeriod();
            // An empty range or a frame period of 0 gives no grid to snap to.
            if (xTo == 0.0 || g == 0.0 || p <= 0.0)
                return 0;
            double x0 = 0.0, x1 = 0.0;
            float y0 = 0.0f, y1 = 0.0f;
            sync->GetPoint(k, &x0, &y0);
            sync->GetPoint(k + 1, &x1, &y1);
            // Since g times xTo is the track's duration, v is turned into a time, cut to a whole
            // frame and turned back. With duration 2, period 0.1 and v = 0.37, the time 0.74
            // becomes 0.7 and the result is 0.35.
            auto snap = [&](double v) { return std::trunc(v * g * xTo / p) * p / xTo / g; };
            const double x = snap((x0 + x1) / 2.0);
            const double y = snap((static_cast<double>(y0) + y1) / 2.0);
            auto inside = [&](double v, double a, double b) {
                return std::min(a, b) * g < v * g && v * g < std::max(a, b) * g;
            };
            // Rounding down can put the midpoint on or before an end of a short segment, and then
            // no point is added. A segment with equal values at both ends never passes the strict
            // test on y.
            if (inside(x, x0, x1) && inside(y, y0, y1)) {
                sync->AddPoint(x, static_cast<float>(y));
                RepaintSyncViews();
            }
        }
        return 0;
    default:
        return 0;
    }
}
