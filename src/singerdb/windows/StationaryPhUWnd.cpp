/*
 * Fits the shared PhU list to stationary units: the base selects, shows tips and opens PhUs, while
 * this code supplies the key span and the opening rule.
 */
#include "singerdb/windows/StationaryPhUWnd.h"

#include "singerdb/StationaryUnit.h"

int CStationaryPhUWnd::SelectUnit(int phoneme)
{
    return SelectPhonemeUnit(phoneme, false);
}

// With no unit, or one of another type, the base decides the range.
int CStationaryPhUWnd::UnitKeyRange(float* min, float* max) const
{
    const auto* unit = dynamic_cast<const CStationaryUnit*>(m_pUnit);
    return unit ? unit->GetFirstLastKey(min, max) : CPhUWnd::UnitKeyRange(min, max);
}

int CStationaryPhUWnd::OnMouseMove(int keys, int x, int y)
{
    return ShowPitchFrameTip(keys, x, y);
}

int CStationaryPhUWnd::OnLButtonDown(int keys, int x, int y)
{
    OpenRule rule;
    rule.reloadForPhoneme = true;
    return OpenPhUAt(keys, x, y, rule);
}
