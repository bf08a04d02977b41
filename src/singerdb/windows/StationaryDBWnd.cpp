/*
 * Shows one grid cell per phoneme and lets the user choose which phoneme lends a unit its residual
 * and its EpR model. Both choices live in the unit as phoneme indices, with -1 for a unit that
 * uses its own data. Drawing and the hover tip read them through NamedUnit; onCommand writes them
 * and ends in RewriteAndRedraw. Cell numbers double as phoneme indices, so a clicked cell goes
 * straight to the PhU list window.
 */
#include "singerdb/windows/StationaryDBWnd.h"

#include "app/Workspace.h"
#include "platform/qt/PopupMenu.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/VoiceDBViewSupport.h"
#include "views/ViewSupport.h"

using platform::MenuItem;
using platform::Rect;

// Null when the cell has no unit or one of another type; callers read that as nothing borrowed or
// nothing to clear.
CStationaryUnit* CStationaryDBWnd::NamedUnit(int cell) const
{
    return dynamic_cast<CStationaryUnit*>(UnitByName(cell));
}

// The boxes lie at 14 to 28 and 28 to 42 pixels. OnMouseMove tests the same bounds, so both must
// change together.
void CStationaryDBWnd::DrawModelRows(platform::Painter& dc, int cell, int x)
{
    const CStationaryUnit* unit = NamedUnit(cell);
    const int sources[2] = {unit ? unit->residualSource : -1, unit ? unit->eprSource : -1};
    for (int row = 0; row < 2; ++row) {
        const int top = 14 + 14 * row;
        const bool borrowed = sources[row] != -1;
        DrawRowBox(dc, Rect{x, top, x + m_CellWidth, top + 14}, borrowed);
        if (borrowed)
            CentredText(dc, x, top + 2, PhonemeName(sources[row]), DrawingColour(0));
    }
}

int CStationaryDBWnd::OnLButtonDown(int keys, int x, int y)
{
    return PickCell(keys, x, y, false, [this](int cell) {
        if (auto* list = dynamic_cast<CStationaryPhUWnd*>(OpenView(45)))
            list->SelectUnit(cell);
    });
}

int CStationaryDBWnd::OnMouseMove(int keys, int x, int y)
{
    const int cell = CellUnder(x, y);
    if (cell < 1)
        return 0;
    std::string text = "PhU \"" + PhonemeName(cell) + "\"";
    // Measured from the plot's top: 20 falls in the residual row, 30 in the EpR row, and 42 or
    // more leaves the phoneme name alone in the tip.
    const int row = y - m_Panes[0].PlotRect.top;
    const CStationaryUnit* unit = NamedUnit(cell);
    if (row >= 14 && row < 28) {
        text += " - ";
        text += !unit || unit->residualSource == -1
                    ? std::string("ORIGINAL Residual Stationary")
                    : "Residual Stationary MODEL FROM " + PhonemeName(unit->residualSource);
    } else if (row >= 28 && row < 42) {
        text += " - ";
        text += !unit || unit->eprSource == -1 ? std::string("ORIGINAL EpR Stationary")
                                               : "EpR Stationary MODEL FROM " + PhonemeName(unit->eprSource);
    }
    return voicedbviews::ShowTipAndMove(*this, keys, x, y, text);
}

platform::MenuModel CStationaryDBWnd::BuildContextMenu() const
{
    std::vector<MenuItem> items;
    if (Dictionary()) {
        std::vector<MenuItem> residual, epr;
        const int n = PhonemeCount();
        // The cap keeps ids decodable: a residual id one full range past the first would come back
        // from the modulo in onCommand as phoneme 0.
        for (int i = 0; i < n && i < kSourceCommandRange; ++i) {
            residual.push_back(MenuItem::command(kFirstSourceCommand + i, PhonemeName(i)));
            epr.push_back(MenuItem::command(kSecondSourceCommand + i, PhonemeName(i)));
        }
        items.push_back(MenuItem::command(kNoEpRModelCommand, "No EpR Stationary Model"));
        items.push_back(MenuItem::command(kNoResidualModelCommand, "No RESIDUAL Stationary Model"));
        items.push_back(MenuItem::submenu("RESIDUAL Stationary model from PhU", std::move(residual)));
        items.push_back(MenuItem::submenu("EpR Stationary model from PhU", std::move(epr)));
    }
    return platform::MenuModel(0, {MenuItem::submenu("Stationary model", std::move(items))});
}

int CStationaryDBWnd::ShowContextMenu(platform::Point client)
{
    const platform::MenuModel menu = BuildContextMenu();
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

// Must accept the ids onCommand treats as its own; one span covers both source blocks.
bool CStationaryDBWnd::handles(int id) const
{
    return id == kNoResidualModelCommand || id == kNoEpRModelCommand ||
           (id >= kFirstSourceCommand && id < kSecondSourceCommand + kSourceCommandRange) || CChildWnd::handles(id);
}

void CStationaryDBWnd::onCommand(int id)
{
    const bool generated = id >= kFirstSourceCommand && id < kSecondSourceCommand + kSourceCommandRange;
    if (id != kNoResidualModelCommand && id != kNoEpRModelCommand && !generated) {
        CChildWnd::onCommand(id);
        return;
    }
    if (!Category())
        return;
    CStationaryUnit* unit = nullptr;
    if (generated) {
        // Drops the block and keeps the phoneme: the sixth entry of either submenu gives 5. This
        // needs the second block to start a whole number of ranges after the first.
        const int phoneme = (id - kFirstSourceCommand) % kSourceCommandRange;
        // The accepted span is wider than a small dictionary, so an id past the last phoneme ends
        // here.
        if (phoneme >= PhonemeCount())
            return;
        unit = dynamic_cast<CStationaryUnit*>(EnsureUnit(CVoiceDB::kStationary, true));
        if (!unit)
            return;
        (id < kSecondSourceCommand ? unit->residualSource : unit->eprSource) = phoneme;
    } else {
        // Clearing looks up an existing unit and, unlike setting a source, does not go through
        // EnsureUnit.
        unit = NamedUnit(m_SelectedCell);
        if (!unit)
            return;
        (id == kNoResidualModelCommand ? unit->residualSource : unit->eprSource) = -1;
    }
    RewriteAndRedraw(unit);
}
