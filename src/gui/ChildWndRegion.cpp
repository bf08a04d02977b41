// Plot-window base: the current region.
#include "gui/ChildWnd.h"

#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

int CChildWnd::SetCurrentRegion(int region)
{
    if (!m_pDataObject)
        return 0;
    if (region < 0 || region >= m_pDataObject->GetRegionCount())
        region = -1;
    if (!m_RegionsShown)
        return 0;
    {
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
            m_CurrentRegionStart = xTo != 0.0 ? start / xTo : 0.0;
            m_CurrentRegionEnd = xTo != 0.0 ? end / xTo : 0.0;
            m_LeftEdgeGrabbed = 0;
            m_RightEdgeGrabbed = 0;
        }
    }
    RedrawPanes(kDrawRegions);
    return 0;
}
