/*
 * Lists one unit's PhUs for three note categories on top of the base list view, which does the
 * placing, drawing and opening. The category is asked of the manager at each use, so the arrow and
 * the tip follow the current kind. SelectUnit claims the phoneme and clears the workspace's PhU,
 * so the next press in OnLButtonDown loads afresh even at an unchanged index.
 */
#include "singerdb/windows/NotePhUWnd.h"

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/windows/VoiceDBViewSupport.h"

namespace {
constexpr int kNoteAttackCategory = 4;
constexpr int kNoteToNoteCategory = 5;
constexpr int kNoteReleaseCategory = 6;
} // namespace

bool CNotePhUWnd::NoteToNote() const
{
    return m_pManager && m_pManager->GetVoiceDBCategory() == kNoteToNoteCategory;
}

int CNotePhUWnd::SelectUnit(int phoneme)
{
    return SelectPhonemeUnit(phoneme, true);
}

void CNotePhUWnd::DrawMarkerExtra(platform::Painter& dc, int index, int x, int y, float min, float max, int height)
{
    const auto* unit = dynamic_cast<const CNoteToNoteUnit*>(m_pUnit);
    float end = 0.0f, key = 0.0f;
    if (!NoteToNote() || !unit || unit->GetEndPitch(index, &end) || unit->GetPhUKey(index, &key))
        return;
    const int y2 = MarkerY(end, min, max, height);
    // A higher pitch has a smaller y, so a rise (key 6000, end 6200) gets barbs that end 5 pixels
    // below its tip.
    const int d = end >= key ? 5 : -5;
    dc.moveTo(x, y);
    dc.lineTo(x, y2);
    dc.moveTo(x, y2);
    dc.lineTo(x + 5, y2 + d);
    dc.moveTo(x, y2);
    dc.lineTo(x - 5, y2 + d);
}

int CNotePhUWnd::OnMouseMove(int keys, int x, int y)
{
    const int category = m_pManager ? m_pManager->GetVoiceDBCategory() : -1;
    std::string text = category == kNoteAttackCategory    ? "End pitch of attack"
                       : category == kNoteToNoteCategory  ? "Pitch interval"
                       : category == kNoteReleaseCategory ? "Begin pitch of release"
                                                          : "";
    const int slot = PhUAtPoint(x, y);
    if (slot >= 0)
        text += " " + std::to_string(slot);
    return voicedbviews::ShowTipAndMove(*this, keys, x, y, text);
}

int CNotePhUWnd::OnLButtonDown(int keys, int x, int y)
{
    // The stored residual is shown.
    OpenRule rule;
    rule.originalResidual = false;
    return OpenPhUAt(keys, x, y, rule);
}
