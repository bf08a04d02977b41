/*
 * Draws the children of the timbre database as a strip of equal cells and turns a press on the
 * strip into a selected model. DrawPane derives zoom and scroll range from the model count and
 * paints just the cells that meet the plot. OnLButtonDown finds the cell from the same cell width
 * and scroll offset, so the two must keep one mapping. The chosen model is handed to the
 * timbre-model view through the workspace.
 */
#include "epr/windows/TimbreDBWnd.h"

#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "epr/TimbreViewLayout.h"
#include "epr/windows/TimbreModelWnd.h"
#include "platform/qt/Controls.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"

namespace {

using platform::Colour;
using platform::Rect;

constexpr Colour kCellGrey = Colour::rgb(220, 220, 220);
constexpr Colour kCellWhite = Colour::rgb(255, 255, 255);
// Palette indices for DrawingColour, in the list order of GetFrameCountByList.
constexpr int kCountColours[3] = {10, 14, 17};
// Fixed row height of the timbre views: 79 pixels, the caption band and the bar.
constexpr int kFixedRow = 79 + 13 + 12;

} // namespace

// With a factor of 1.2 a channel of 255 gives 306 and is held at 255; with 0.8 a channel of 101
// gives 80.8 and becomes 80. Only the upper end is clamped, so the factor must not be negative.
Colour CTimbreDBWnd::ScaleColour(Colour c, double factor)
{
    auto channel = [factor](int v) { return std::min(255, static_cast<int>(v * factor)); };
    return Colour::rgb(channel(c.red()), channel(c.green()), channel(c.blue()));
}

// Writes both weight tables, the second with width and height exchanged. The fixed size is 79 + 13
// + 12 = 104, stored negative to set it apart from a proportional weight such as 0.5. Nothing
// changes without a manager or when the view has no place in the layout.
void CTimbreDBWnd::FixViewRow(gui::ViewManager* manager, int kind, bool halfCell)
{
    if (!manager)
        return;
    int row = -1, column = -1;
    manager->FindViewInLayout(kind, &row, &column);
    if (row < 0 || column < 0)
        return;
    manager->GetSizeWeight(0, row, 0).HeightWeight = -static_cast<float>(kFixedRow);
    manager->GetSizeWeight(1, row, 0).WidthWeight = -static_cast<float>(kFixedRow);
    if (halfCell) {
        manager->GetSizeWeight(0, row, column).WidthWeight = 0.5f;
        manager->GetSizeWeight(1, row, column).HeightWeight = 0.5f;
    }
}

// Replaces the first pane with a fresh one, so a caller's own pane settings must come after this
// call.
void CTimbreDBWnd::SetListLook(CChildWnd& wnd, const char* caption)
{
    wnd.m_CaptionShown = 1;
    wnd.m_CaptionHeight = 13;
    wnd.m_CaptionText = caption;
    wnd.m_CaptionTextColour = Colour::fromWord(0xFFFFFF);
    wnd.m_CaptionFillColour = Colour::fromWord(0xAE0A1A);
    wnd.m_Panes.resize(1);
    // The reference is taken after the resize, which may move the panes in memory.
    PlotPane& p = wnd.m_Panes[0];
    p = PlotPane{};
    p.AxisBandColour = Colour::rgb(200, 200, 200);
    p.XUnit = "";
    p.YUnit = "Confidence";
    p.XFrom = 0.0;
    p.XTo = 1.0;
}

CTimbreDBWnd::CTimbreDBWnd(CTipMDIFrame* frame)
{
    m_pTipFrame = frame;
    SetListLook(*this, "Timbre database");
    m_HScrollBarShown = 1;
}

CTimbreDBWnd::~CTimbreDBWnd()
{
    StopPlayback();
    DestroyWindow();
}

int CTimbreDBWnd::OnCreate()
{
    FixViewRow(m_pWorkspaceManager, kKind, false);
    return CChildWnd::OnCreate() == -1 ? -1 : 0;
}

int CTimbreDBWnd::ModelCount() const
{
    return timbreDB ? timbreDB->GetChildCount() : 0;
}

CTimbreModel* CTimbreDBWnd::ModelAt(int index) const
{
    if (!timbreDB || index < 0 || index >= timbreDB->GetChildCount())
        return nullptr;
    // The result is also null when the child is of another type; DrawPane then leaves the cell
    // without text and a click does not select it.
    return dynamic_cast<CTimbreModel*>(timbreDB->GetChildAt(index));
}

int CTimbreDBWnd::FormatCursorText(double, double, int, std::string* out)
{
    if (out)
        out->clear();
    return 0;
}

void CTimbreDBWnd::OnHScroll(int code, int position, platform::ScrollBar* bar)
{
    CChildWnd::OnHScroll(code, position, bar);
}

int CTimbreDBWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    if (!dc || !pane)
        return 0;
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    if (r.isEmpty() || !timbreDB)
        return 0;
    dc->clip(r);
    dc->fillRect(r, DrawingColour(1));
    const int models = ModelCount();
    const int W = CTimbreViewLayout::StripWidth(models, cellWidth);
    // A zoom of 2 means a strip twice as wide as the plot. The same widths give the same quotient,
    // so the exact comparison works as a test for change and the scroll bar is left alone on
    // ordinary redraws.
    const double zoom = r.width() > 0 ? static_cast<double>(W) / r.width() : 1.0;
    if (zoom != p.XZoom && zoom > 0.0) {
        p.XZoom = zoom;
        m_ScrollRange = CTimbreViewLayout::ScrollRange(models, cellWidth);
        if (m_pHScrollBar) {
            m_pHScrollBar->setRange(0, m_ScrollRange);
            m_pHScrollBar->setPosition(static_cast<int>(p.XOffset * m_ScrollRange));
        }
    }
    const CPhoneticDictionary* dictionary = nullptr;
    if (auto* root = dynamic_cast<CSingerDB*>(timbreDB->GetParent()))
        dictionary = root->GetDictionary();
    const platform::Font& font = m_CaptionFont;
    dc->setFont(font);
    // The small addend guards the truncation: an offset of two 18-pixel cells that computes as
    // 35.999999999 would otherwise become 35 and shift the strip by a pixel.
    int left = r.left - static_cast<int>(W * p.XOffset + 1e-8);
    for (int i = 0; i < models; ++i, left += cellWidth) {
        const int right = left + cellWidth;
        // Cells run from left to right, so those before the plot are skipped and the first one
        // beyond it ends the loop. The step of left sits in the loop header and also happens on a
        // skip.
        if (right < r.left)
            continue;
        if (left > r.right)
            break;
        const bool selected = i == selectedModel;
        const int top = r.top;
        dc->fillRect(Rect{left, top, right, top + CTimbreViewLayout::kCellHeight}, selected ? kCellWhite : kCellGrey);
        // The two edge colours change places for the selected cell, which turns its bevel round.
        const Colour lightEdge = DrawingColour(selected ? 1 : 4);
        const Colour darkEdge = DrawingColour(selected ? 4 : 1);
        dc->setPen(darkEdge);
        dc->moveTo(right - 1, top);
        dc->lineTo(right - 1, top + CTimbreViewLayout::kCellHeight - 1);
        dc->lineTo(left - 1, top + CTimbreViewLayout::kCellHeight - 1);
        dc->setPen(lightEdge);
        dc->moveTo(left, top + CTimbreViewLayout::kCellHeight - 1);
        dc->lineTo(left, top);
        dc->lineTo(right - 1, top);
        const CTimbreModel* model = ModelAt(i);
        if (!model)
            continue;
        const int centre = (left + right) / 2;
        // The cast passes the id on as 0 to 255, never as a negative number.
        if (std::optional<std::string> name = DictionaryUnitName(dictionary, static_cast<unsigned char>(model->id))) {
            const std::string shown = name->substr(0, 3);
            dc->setTextColour(DrawingColour(0));
            dc->text(centre - dc->textExtent(shown).x / 2, top + 2, shown);
        }
        // A model without frames in its lists gets a cross instead of three zeros.
        bool any = false;
        for (int j = 0; j < CTimbreViewLayout::kRows; ++j)
            any = any || model->GetFrameCountByList(j) > 0;
        if (any) {
            for (int j = 0; j < CTimbreViewLayout::kRows; ++j) {
                const std::string count = std::to_string(std::max(0, model->GetFrameCountByList(j)));
                const platform::Point extent = dc->textExtent(count);
                dc->setTextColour(ScaleColour(DrawingColour(kCountColours[j]), selected ? 1.2 : 0.8));
                dc->text(centre - extent.x / 2, top + 24 + 20 * j - extent.y / 2, count);
            }
        } else {
            dc->setPen(DrawingColour(9));
            dc->moveTo(left + 1, top + 15);
            dc->lineTo(right - 2, top + 73);
            dc->moveTo(right - 3, top + 15);
            dc->lineTo(left, top + 73);
        }
    }
    // The clip covers just the plot rectangle and has to go before the base class draws the rest
    // of the pane. The base is told that the lock is held, because it is still in scope here.
    dc->clearClip();
    return CChildWnd::DrawPane(dc, pane, true);
}

int CTimbreDBWnd::OnLButtonDown(int keys, int x, int y)
{
    const PlotPane& p = m_Panes[0];
    const Rect& r = p.PlotRect;
    // With the caption height of 13 from SetListLook this accepts y from 13 to 27; a press below
    // that goes to the base class.
    if (timbreDB && x >= r.left && x <= r.right && y >= m_CaptionHeight && y <= m_CaptionHeight + 14) {
        const int index = CTimbreViewLayout::ModelAtX(ModelCount(), cellWidth, p.XOffset, x - r.left);
        // A press that finds no model keeps the old selection, but it is still consumed and does
        // not reach the base class.
        if (CTimbreModel* model = ModelAt(index)) {
            selectedModel = index;
            platform::postRedrawAll(Handle(), 0);
            auto* ws = dynamic_cast<CWorkspace*>(m_pWorkspace);
            // The selection changes even when the timbre-model view is not open; only the
            // hand-over is left out.
            if (auto* view = ws ? dynamic_cast<CTimbreModelWnd*>(ws->GetView(CTimbreModelWnd::kKind)) : nullptr)
                view->SetTimbreModel(model);
        }
        return 0;
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}
