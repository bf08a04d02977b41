/*
 * Paints one cell per dictionary phoneme into a back buffer, maps pointer positions to cells, and
 * finds or creates the unit behind a cell. Dictionary and category are fetched through the current
 * workspace at each use, so without a workspace there are no cells and no units. Drawing and hit
 * testing share the strip width and the pane's XOffset and so scroll together. Derived grids
 * supply the rows, the counts and the fixed height through the virtual methods.
 */
#include "singerdb/windows/VoiceDBGridWnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/MessageSink.h"
#include "platform/qt/ImagePainter.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/VoiceDBViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {
const Colour kVoicedLight = Colour::rgb(227, 219, 183);
const Colour kVoicedDark = Colour::rgb(178, 162, 108);
} // namespace

CVoiceDBGridWnd::CVoiceDBGridWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame,
                                 const char* caption)
    : m_pManager(manager), m_pFonts(fonts)
{
    // This makes the single pane that PickCell indexes without a check.
    voicedbviews::SetUpView(*this, fonts, frame, caption, true);
}

CWorkspace* CVoiceDBGridWnd::Workspace() const
{
    return m_pManager ? m_pManager->GetCurrentWorkspace() : nullptr;
}

CChildWnd* CVoiceDBGridWnd::OpenView(int kind) const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->GetView(kind) : nullptr;
}

const CPhoneticDictionary* CVoiceDBGridWnd::Dictionary() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->Dictionary : nullptr;
}

int CVoiceDBGridWnd::PhonemeCount() const
{
    const CPhoneticDictionary* dictionary = Dictionary();
    return dictionary ? dictionary->GetUnitCount() : 0;
}

std::string CVoiceDBGridWnd::PhonemeName(int index) const
{
    return voicedbviews::UnitName(Dictionary(), index);
}

// An index outside the dictionary counts as unvoiced.
bool CVoiceDBGridWnd::IsVoiced(int index) const
{
    const CPhoneticDictionary* dictionary = Dictionary();
    const PhoneticUnit* unit =
        dictionary && index >= 0 && index < dictionary->GetUnitCount() ? dictionary->GetUnit(index) : nullptr;
    return unit && !unit->unvoiced;
}

CChunkArray* CVoiceDBGridWnd::Category() const
{
    const CWorkspace* ws = Workspace();
    return ws ? static_cast<CChunkArray*>(ws->CurrentCategory) : nullptr;
}

// Ids are phoneme indices, as EnsureUnit assigns them. A child of another type gives null through
// the cast.
CTemplateUnit* CVoiceDBGridWnd::UnitById(int id) const
{
    CChunkArray* category = Category();
    return category ? dynamic_cast<CTemplateUnit*>(FindChildById(category, id)) : nullptr;
}

CTemplateUnit* CVoiceDBGridWnd::UnitByName(int phoneme) const
{
    CChunkArray* category = Category();
    const std::string name = PhonemeName(phoneme);
    return category && !name.empty() ? dynamic_cast<CTemplateUnit*>(category->FindChild(name.c_str())) : nullptr;
}

int CVoiceDBGridWnd::PhUCount(const CTemplateUnit* unit) const
{
    return unit ? unit->GetChildCount() : 0;
}

int CVoiceDBGridWnd::StripLeft() const
{
    const double offset = m_Panes.empty() ? 0.0 : m_Panes[0].XOffset;
    // XOffset is a share of the strip width: 40 cells of 18 pixels at offset 0.25 start at -180.
    // The subtracted trifle stops -179.9999999 from truncating to -179.
    return static_cast<int>(-(StripWidth() * offset) - 1e-8);
}

int CVoiceDBGridWnd::CellUnder(int x, int y) const
{
    if (m_Panes.empty())
        return -1;
    const Rect& r = m_Panes[0].PlotRect;
    if (y < r.top || y >= r.bottom || x < r.left || x >= r.right)
        return -1;
    // Undoes StripLeft: with a strip of 720 at offset 0.25, a point 30 pixels into the pane gives
    // (30 + 180) / 18 = 11.67, cell 11.
    const int cell = static_cast<int>((x - r.left + StripWidth() * m_Panes[0].XOffset) / m_CellWidth + 1e-8);
    return cell >= 0 && cell < PhonemeCount() ? cell : -1;
}

int CVoiceDBGridWnd::CellAt(int x, int y) const
{
    if (m_Panes.empty())
        return -1;
    const Rect& r = m_Panes[0].PlotRect;
    if (y < r.top || y >= r.top + kHeaderHeight)
        return -1;
    return CellUnder(x, y);
}

// Needs pane 0 to exist. The selected cell and the current phoneme are set before `select` runs,
// so the callback already sees the new choice.
int CVoiceDBGridWnd::PickCell(int keys, int x, int y, bool setPhoneme, const std::function<void(int cell)>& select)
{
    const Rect& r = m_Panes[0].PlotRect;
    if (y < r.top || y >= r.top + kHeaderHeight)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const int cell = CellAt(x, y);
    if (cell < 0)
        return 0;
    m_SelectedCell = cell;
    if (CWorkspace* ws = Workspace(); ws && setPhoneme)
        ws->CurrentPhoneme = cell;
    RedrawAll();
    select(cell);
    return 0;
}

// The first pen draws the left and top edges, the second the right and bottom ones; swapping light
// and dark turns a raised box into a sunken one.
void CVoiceDBGridWnd::DrawRowBox(platform::Painter& dc, const Rect& r, bool sunken)
{
    dc.fillRect(r, sunken ? Colour::rgb(255, 255, 255) : Colour::rgb(220, 220, 220));
    const Colour light = DrawingColour(4), dark = DrawingColour(1);
    dc.setPen(sunken ? dark : light);
    dc.moveTo(r.left, r.bottom - 1);
    dc.lineTo(r.left, r.top);
    dc.lineTo(r.right - 1, r.top);
    dc.setPen(sunken ? light : dark);
    dc.lineTo(r.right - 1, r.bottom - 1);
    dc.lineTo(r.left, r.bottom - 1);
}

void CVoiceDBGridWnd::CentredText(platform::Painter& dc, int x, int y, const std::string& text, Colour colour)
{
    const platform::Point extent = dc.textExtent(text);
    dc.setTextColour(colour);
    // Text 10 wide in a cell of 18 starts 4 pixels in; text wider than the cell starts left of it
    // and overlaps the neighbour.
    dc.text(x + (m_CellWidth - extent.x) / 2, y, text);
}

// Paints the header first, then the model rows, and last either the derived grid's replacement or
// the count or cross, so later steps may draw over earlier ones.
void CVoiceDBGridWnd::DrawCell(platform::Painter& dc, int cell, int x)
{
    const int w = m_CellWidth;
    const bool selected = cell == m_SelectedCell;
    const bool voiced = IsVoiced(cell);
    // Header: raised, sunken when selected.
    const Colour fill = selected && voiced ? Colour::rgb(227, 219, 183)
                        : selected         ? Colour::rgb(255, 255, 255)
                        : voiced           ? Colour::rgb(208, 192, 138)
                                           : Colour::rgb(220, 220, 220);
    dc.fillRect(Rect{x, 0, x + w, kHeaderHeight}, fill);
    const Colour light = voiced ? kVoicedLight : DrawingColour(4);
    const Colour dark = voiced ? kVoicedDark : DrawingColour(1);
    // GreyHeaderEdges affects just the left and top edges; the right and bottom ones stay tinted
    // for voiced cells.
    const Colour topLight = voiced && !GreyHeaderEdges() ? kVoicedLight : DrawingColour(4);
    const Colour topDark = voiced && !GreyHeaderEdges() ? kVoicedDark : DrawingColour(1);
    dc.setPen(selected ? light : dark);
    dc.moveTo(x + w - 1, 0);
    dc.lineTo(x + w - 1, kHeaderHeight - 1);
    dc.lineTo(x - 1, kHeaderHeight - 1);
    dc.setPen(selected ? topDark : topLight);
    dc.moveTo(x, kHeaderHeight - 2);
    dc.lineTo(x, 0);
    dc.lineTo(x + w - 1, 0);
    if (m_pFonts)
        dc.setFont(m_pFonts[1]);
    // The name is cut to three bytes to suit the narrow cell.
    CentredText(dc, x, 2, PhonemeName(cell).substr(0, 3), DrawingColour(0));

    DrawModelRows(dc, cell, x);
    if (DrawInsteadOfCount(dc, cell, x))
        return;
    const CountArea area = Area();
    const int count = CountOf(cell);
    if (count > 0) {
        const std::string text = std::to_string(count);
        const int textHeight = dc.textExtent(text).y;
        CentredText(dc, x, area.centre - textHeight / 2, text,
                    voicedbviews::ScaledColour(*this, 10, selected ? 1.2 : 0.8));
        return;
    }
    // Both diagonals stay inside the cell's width, and the rows come from the derived grid's count
    // area.
    dc.setPen(DrawingColour(9));
    dc.moveTo(x + 1, area.crossTop);
    dc.lineTo(x + w - 2, area.crossBottom);
    dc.moveTo(x + w - 3, area.crossTop);
    dc.lineTo(x, area.crossBottom);
}

// XZoom is the strip width over the pane width and doubles as the record of the last layout, so
// the bar is touched only when that ratio changes.
void CVoiceDBGridWnd::UpdateScrollRange(PlotPane& pane)
{
    const int W = StripWidth();
    const int width = pane.PlotRect.width();
    if (width <= 0)
        return;
    const double z = static_cast<double>(W) / width;
    if (z == pane.XZoom)
        return;
    pane.XZoom = z;
    if (platform::ScrollBar* bar = m_pHScrollBar.get()) {
        bar->setRange(0, W > 29999 ? 30000 : W);
        // The largest offset is (z - 1) / z, so the position is the offset's share of that: at z =
        // 2 an offset of 0.25 puts the bar halfway. At z = 1 the divisor would be zero.
        bar->setPosition(z == 1.0 ? 0 : static_cast<int>(bar->limit() * pane.XOffset * z / (z - 1.0)));
    }
}

int CVoiceDBGridWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    if (!m_pVoiceDB || !pane || pane->PlotRect.isEmpty())
        return 0;
    {
        platform::Lock lock(WindowLock());
        UpdateScrollRange(*pane);
        // The buffer is made anew for each draw, so it follows the pane's size and starts out
        // blank.
        m_Back = platform::Image(pane->PlotRect.width(), pane->PlotRect.height(), pane->AxisBandColour);
        platform::ImagePainter bp(m_Back);
        const int n = PhonemeCount();
        const int left = StripLeft();
        const int width = m_Back.width();
        for (int i = 0; i < n; ++i) {
            const int x = left + i * m_CellWidth;
            if (x < -m_CellWidth)
                continue;
            // x grows with i, so no later cell can be visible.
            if (x > width)
                break;
            DrawCell(bp, i, x);
        }
        voicedbviews::BlitPane(dc, *pane, m_Back);
    }
    return CChildWnd::DrawPane(dc, pane, true);
}

void CVoiceDBGridWnd::SetViewKind(int kind)
{
    CChildWnd::SetViewKind(kind);
    // The row must also hold the caption and the scroll bar, so both are added to the grid's
    // height; the zero weight leaves the width alone.
    voicedbviews::FixTileRow(m_pManager, kind, FixedRowHeight() + m_CaptionHeight + m_HScrollBarHeight, 0.0f);
}

// Returns the existing unit when the chosen lookup finds one, otherwise creates, links and saves
// it. Null means no category, no selected cell, or no unit of that kind.
CTemplateUnit* CVoiceDBGridWnd::EnsureUnit(int kind, bool byName)
{
    CChunkArray* category = Category();
    const int cell = m_SelectedCell;
    if (!category || cell < 0)
        return nullptr;
    if (CTemplateUnit* unit = byName ? UnitByName(cell) : UnitById(cell))
        return unit;
    std::unique_ptr<CTemplateUnit> unit = CVoiceDB::CreateUnit(kind);
    if (!unit)
        return nullptr;
    // Setting both id and name lets UnitById and UnitByName find the new unit later.
    unit->id = cell;
    const std::string name = PhonemeName(cell);
    unit->SetName(name.c_str());
    unit->SetModified(1);
    // Ownership passes to the category here, so the raw pointer is what remains to return.
    CTemplateUnit* added = unit.release();
    category->AddChild(added);
    CWorkspace* ws = Workspace();
    // Saving comes after linking so that the file includes the unit. A failed save is reported,
    // but the unit stays in the category and is still returned.
    if (ws && ws->SingerDB && ws->SingerDB->SaveFile(0) != 0)
        platform::messages().show("The singer database could not be saved");
    return added;
}

// A null unit, or one of neither type, writes nothing but still causes the redraw.
void CVoiceDBGridWnd::RewriteAndRedraw(CTemplateUnit* unit)
{
    if (auto* articulation = dynamic_cast<CArticulationUnit*>(unit))
        articulation->RewriteHeader();
    else if (auto* stationary = dynamic_cast<CStationaryUnit*>(unit))
        stationary->RewriteHeader();
    if (Surface())
        RedrawAll();
}
