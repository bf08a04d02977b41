/*
 * Serves two grids with one class, told apart by EndGrid(): the begin phonemes and, for the picked
 * one, the end phonemes. A header click goes to Pick, which stores the choice in the workspace
 * first and then refreshes the end grid and the PhU list from it. The end grid also changes units:
 * a click in the band flips residualModel and the context menu sets or clears the alias, and both
 * finish in RewriteAndRedraw. Phoneme names can be empty and units can be absent, so the drawing
 * and counting code treats a null unit as a normal case.
 */
#include "singerdb/windows/ArticulationDBWnd.h"

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/VoiceDBViewSupport.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

using platform::MenuItem;
using platform::Rect;

namespace {
// Offsets of the residual-model band; the mouse code adds the top of the plot to them. The bottom
// is exclusive, so offsets 14 to 20 hit the band. Drawing, click and tip share the pair, which
// keeps the box and its hit area together.
constexpr int kBandTop = 14;
constexpr int kBandBottom = 21;
} // namespace

int CArticulationDBWnd::OnCreate()
{
    if (m_ViewKind == 51)
        m_CellWidth = 23;
    // FixedRowHeight adds this to 26, giving 46 here against 66 with the default 40. Both sizes
    // are set before the base OnCreate runs, so it already finds the final values.
    m_CountHeight = 20;
    return CVoiceDBGridWnd::OnCreate();
}

CVoiceDBGridWnd::CountArea CArticulationDBWnd::Area() const
{
    if (EndGrid())
        return {21, 20, 31, 22, 40};
    return {14, 20, 24, 15, 33};
}

CArticulationUnit* CArticulationDBWnd::NamedUnit(int cell) const
{
    // Null when the cell has no unit or the child found is of another class; callers test the
    // result before use.
    return dynamic_cast<CArticulationUnit*>(UnitByName(cell));
}

int CArticulationDBWnd::CountOf(int cell) const
{
    if (EndGrid()) {
        const auto* unit = dynamic_cast<const CArticulationUnit*>(UnitById(cell));
        // An aliased unit counts as 0 even if it has children, because DrawInsteadOfCount puts its
        // two alias names in the place of the number.
        return unit && !unit->aliasFlag ? unit->GetChildCount() : 0;
    }
    // Begin phonemes: the end phonemes whose unit in this phoneme's category holds PhUs.
    CChunkArray* list = m_pVoiceDB ? m_pVoiceDB->GetArticulationList() : nullptr;
    const std::string name = PhonemeName(cell);
    auto* category = list && !name.empty() ? dynamic_cast<CChunkArray*>(list->FindChild(name.c_str())) : nullptr;
    if (!category)
        return 0;
    // Counts units, not PhUs: end units holding 4, 0 and 1 PhUs give 2. One name lookup is made
    // per phoneme for each cell, so the cost of a whole grid grows with the square of the
    // dictionary size.
    int count = 0;
    const int n = PhonemeCount();
    for (int j = 0; j < n; ++j) {
        const std::string end = PhonemeName(j);
        const CChunk* unit = end.empty() ? nullptr : category->FindChild(end.c_str());
        const auto* array = dynamic_cast<const CChunkArray*>(unit);
        if (array && array->GetChildCount() > 0)
            ++count;
    }
    return count;
}

void CArticulationDBWnd::DrawModelRows(platform::Painter& dc, int cell, int x)
{
    if (!EndGrid())
        return;
    const CArticulationUnit* unit = NamedUnit(cell);
    DrawRowBox(dc, Rect{x, kBandTop, x + m_CellWidth, kBandBottom}, unit && unit->residualModel);
}

// True means the cell has been drawn here and needs no number; false leaves the count to be shown,
// as for the begin grid, a missing unit or one without the alias flag.
bool CArticulationDBWnd::DrawInsteadOfCount(platform::Painter& dc, int cell, int x)
{
    if (!EndGrid())
        return false;
    const auto* unit = dynamic_cast<const CArticulationUnit*>(UnitById(cell));
    if (!unit || !unit->aliasFlag)
        return false;
    const CountArea area = Area();
    const int A = area.top, H = area.height;
    const platform::Colour colour = voicedbviews::ScaledColour(*this, 10, 0.8);
    const int n = PhonemeCount();
    // An alias index outside the dictionary gives an empty name, which is drawn below as a red
    // mark instead of text.
    auto name = [&](int index) { return index >= 0 && index < n ? PhonemeName(index) : std::string(); };
    const std::string upper = name(unit->aliasBegin);
    const std::string lower = name(unit->aliasEnd);
    const int T = dc.textExtent("A").y;
    const platform::Colour red = DrawingColour(9);
    // The mark is a 5 by 5 square centred on the cell: with a width of 23, 23 / 2 = 11, so it runs
    // from x + 9 to x + 14. The two marks sit near one third and two thirds of the height.
    if (upper.empty())
        dc.fillRect(Rect{x + m_CellWidth / 2 - 2, A + H / 3 - 3, x + m_CellWidth / 2 + 3, A + H / 3 + 2}, red);
    else
        CentredText(dc, x, A - 1 + (H - 2 * T) / 2, upper, colour);
    // The names form two lines centred in the area. With H = 40 and T = 12 the spare half is 8, so
    // the upper line starts at A + 7 and the lower at A + 18.
    if (lower.empty())
        dc.fillRect(Rect{x + m_CellWidth / 2 - 2, A + 2 * H / 3 - 2, x + m_CellWidth / 2 + 3, A + 2 * H / 3 + 3}, red);
    else
        CentredText(dc, x, A + H - (H - 2 * T) / 2 - T - 2, lower, colour);
    return true;
}

void CArticulationDBWnd::Pick(int cell)
{
    CWorkspace* ws = Workspace();
    m_SelectedCell = cell;
    if (!ws)
        return;
    ws->ArticulationNotAnalysed = 1;
    // The PhU index belonged to the previously picked unit and means nothing for the new one.
    ws->SelectedPhU = -1;
    const std::string name = PhonemeName(cell);
    if (!EndGrid()) {
        ws->PrecedingPhoneme = static_cast<unsigned char>(cell);
        CChunkArray* list = m_pVoiceDB ? m_pVoiceDB->GetArticulationList() : nullptr;
        // Becomes null when the list, the name or the category is missing, so no earlier category
        // stays selected.
        ws->CurrentCategory = list && !name.empty() ? list->FindChild(name.c_str()) : nullptr;
        m_CaptionText = "Articulation database - Begin Phoneme - \"" + name + "\"";
        RedrawAll();
        auto* end = dynamic_cast<CArticulationDBWnd*>(OpenView(51));
        if (end)
            end->RedrawAll();
        // The PhU list needs both phonemes, and the end phoneme is kept in the end grid, so it is
        // updated only when that grid is there too. Its cell is still -1 if nothing was picked in
        // it.
        if (auto* list52 = dynamic_cast<CArticulationPhUWnd*>(OpenView(52)); list52 && end)
            list52->SelectUnit(end->m_SelectedCell);
    } else {
        ws->CurrentPhoneme = cell;
        m_CaptionText = "Articulation database - End Phoneme -  \"" + name + "\"";
        RedrawAll();
        if (auto* list52 = dynamic_cast<CArticulationPhUWnd*>(OpenView(52)))
            list52->SelectUnit(cell);
    }
    // An articulation being analysed: its two middle regions take the phonemes.
    if (m_pDataObject && m_pDataObject->GetRegionCount() == 4) {
        // Region 1 takes the begin phoneme and region 2 the end phoneme. Both are written on
        // either pick; the one not picked now comes from the workspace.
        m_pDataObject->GetRegion(1)->SetPhoneticUnit(ws->PrecedingPhoneme);
        m_pDataObject->GetRegion(2)->SetPhoneticUnit(static_cast<unsigned char>(ws->CurrentPhoneme));
        m_pManager->RedrawAllViews(false);
    }
}

int CArticulationDBWnd::OnLButtonDown(int keys, int x, int y)
{
    const int top = m_Panes[0].PlotRect.top;
    if (y >= top && y < top + kHeaderHeight) {
        const int cell = CellAt(x, y);
        if (cell >= 0)
            Pick(cell);
        return 0;
    }
    // The band reacts in the end grid only; in the begin grid the same click goes on to the base
    // class.
    if (EndGrid() && y >= top + kBandTop && y < top + kBandBottom) {
        const int cell = CellUnder(x, y);
        CArticulationUnit* unit = cell >= 0 && Category() ? NamedUnit(cell) : nullptr;
        if (unit) {
            unit->residualModel = unit->residualModel ? 0 : 1;
            RewriteAndRedraw(unit);
        }
        return 0;
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CArticulationDBWnd::OnMouseMove(int keys, int x, int y)
{
    if (!EndGrid())
        return CChildWnd::OnMouseMove(keys, x, y);
    const int cell = CellUnder(x, y);
    if (cell < 1)
        return 0;
    std::string text = "PhU \"" + PhonemeName(cell) + "\"";
    const int row = y - m_Panes[0].PlotRect.top;
    if (row >= kBandTop && row < kBandBottom) {
        const CArticulationUnit* unit = NamedUnit(cell);
        text += unit && unit->residualModel ? " - RESIDUAL MODEL" : " - ORIGINAL RESIDUAL";
    }
    return voicedbviews::ShowTipAndMove(*this, keys, x, y, text);
}

// The phoneme entries are put in front of the first menu of the wave resource, and its other menus
// are dropped. Without a dictionary there are no phonemes to offer, so the menu stays as loaded.
platform::MenuModel CArticulationDBWnd::BuildContextMenu() const
{
    platform::MenuModel menu = resources::LoadMenu(resources::kWaveMenu);
    if (menu.bar().empty())
        menu = platform::MenuModel(0, {MenuItem::submenu("&Context", {})});
    menu.bar().resize(1);
    if (Dictionary()) {
        std::vector<MenuItem> from, to;
        const int n = PhonemeCount();
        // The command id carries the phoneme index, so the lists stop at kSourceCommandRange; a
        // longer one would produce ids beyond its own range.
        for (int i = 0; i < n && i < kSourceCommandRange; ++i) {
            from.push_back(MenuItem::command(kFirstSourceCommand + i, PhonemeName(i)));
            to.push_back(MenuItem::command(kSecondSourceCommand + i, PhonemeName(i)));
        }
        std::vector<MenuItem>& items = menu.bar()[0].items;
        items.insert(items.begin(), {MenuItem::command(kNoArticulationModelCommand, "No articulation Model"),
                                     MenuItem::submenu("Articulation model from PhU", std::move(from)),
                                     MenuItem::submenu("Articulation model to PhU", std::move(to))});
    }
    return menu;
}

int CArticulationDBWnd::ShowContextMenu(platform::Point client)
{
    if (!EndGrid())
        return 0;
    const platform::MenuModel menu = BuildContextMenu();
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CArticulationDBWnd::handles(int id) const
{
    return id == kNoArticulationModelCommand ||
           (id >= kFirstSourceCommand && id < kSecondSourceCommand + kSourceCommandRange) || CChildWnd::handles(id);
}

void CArticulationDBWnd::onCommand(int id)
{
    const bool generated = id >= kFirstSourceCommand && id < kSecondSourceCommand + kSourceCommandRange;
    if (id != kNoArticulationModelCommand && !generated) {
        CChildWnd::onCommand(id);
        return;
    }
    if (!EndGrid() || !Category())
        return;
    CArticulationUnit* unit = nullptr;
    if (generated) {
        // Recovers the index from either list, which requires the two first ids to lie a whole
        // number of ranges apart. For example, kSecondSourceCommand + 5 gives 5 and sets aliasEnd.
        // An index past the end of the dictionary is dropped.
        const int phoneme = (id - kFirstSourceCommand) % kSourceCommandRange;
        if (phoneme >= PhonemeCount())
            return;
        unit = dynamic_cast<CArticulationUnit*>(EnsureUnit(CVoiceDB::kArticulation, false));
        if (!unit)
            return;
        (id < kSecondSourceCommand ? unit->aliasBegin : unit->aliasEnd) = phoneme;
        // Each command sets one side of the alias and leaves the other as it was, yet the flag
        // turns on at once, so a full alias takes two commands.
        unit->aliasFlag = 1;
    } else {
        unit = dynamic_cast<CArticulationUnit*>(UnitById(m_SelectedCell));
        if (!unit)
            return;
        // Only the flag is cleared; aliasBegin and aliasEnd keep their values, and the PhU count
        // shows again.
        unit->aliasFlag = 0;
    }
    RewriteAndRedraw(unit);
}
