/*
 * Fills the inherited PhU list for a begin and end phoneme pair and decides what a click in it
 * opens. The begin phoneme is read from the workspace, the end phoneme comes in through
 * SelectUnit, and the base class does the lookup, drawing and opening.
 */
#include "singerdb/windows/ArticulationPhUWnd.h"

#include <cfloat>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/TemplateUnit.h"

namespace {
constexpr int kOutputPitchKind = 25;

// A voiced unit of the dictionary (a valid index of its voiced section).
bool IsVoicedUnit(const CPhoneticDictionary* dictionary, int index)
{
    // A missing dictionary, an index such as -1 and a null unit all count as not voiced.
    if (!dictionary || index < 0 || index >= dictionary->GetUnitCount())
        return false;
    const PhoneticUnit* unit = dictionary->GetUnit(index);
    return unit && !unit->unvoiced;
}
} // namespace

int CArticulationPhUWnd::SelectUnit(int phoneme)
{
    m_SelectedPhoneme = phoneme;
    if (phoneme == -1) {
        SetUnitAndCaption(nullptr, "no selected PhU");
        return 0;
    }
    bool hasCategory = false;
    CTemplateUnit* unit = FindUnitInCategory(phoneme, &hasCategory);
    const CWorkspace* ws = Workspace();
    const int begin = ws ? ws->PrecedingPhoneme : -1;
    // The caption depends on the category, not on the unit: a null unit in an existing category
    // still gets both phoneme names.
    SetUnitAndCaption(unit, hasCategory
                                ? "Articulation PhUs \"" + PhonemeName(begin) + "\" - \"" + PhonemeName(phoneme) + "\""
                                : "no selected ID");
    return 0;
}

std::string CArticulationPhUWnd::MarkerLabel(int index, float key) const
{
    // The exact comparison works because -FLT_MAX is a marker value, not a computed key.
    return key == -FLT_MAX ? "Unvoiced" : CPhUWnd::MarkerLabel(index, key);
}

int CArticulationPhUWnd::OnMouseMove(int keys, int x, int y)
{
    return ShowPitchFrameTip(keys, x, y);
}

int CArticulationPhUWnd::OnLButtonDown(int keys, int x, int y)
{
    // An unvoiced side shows the pitch view (item 235 is that view's).
    const CWorkspace* ws = Workspace();
    const CPhoneticDictionary* dictionary = ws ? ws->Dictionary : nullptr;
    OpenRule rule;
    // Only two voiced sides give -1; one unvoiced side, or no workspace, gives the pitch view.
    rule.secondKind =
        ws && IsVoicedUnit(dictionary, ws->PrecedingPhoneme) && IsVoicedUnit(dictionary, ws->CurrentPhoneme)
            ? -1
            : kOutputPitchKind;
    return OpenPhUAt(keys, x, y, rule);
}
