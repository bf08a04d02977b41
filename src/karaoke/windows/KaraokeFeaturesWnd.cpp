/*
 * Plots the features chosen in a row of drop-down lists as curves over the user's track, each
 * divided by its feature's scale so that different units share one axis. A list selection goes
 * into Slots, which the drawing and the range commands then work from; the cursor text takes the
 * feature from the lists and the scale from Slots. Both therefore have to agree, which
 * OnFeatureSelChange and SyncFeatureLists see to. The lists exist only between OnCreate and
 * OnDestroy, so code that uses them checks for null.
 */
#include "karaoke/windows/KaraokeFeaturesWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "gui/SharedDrawing.h"
#include "karaoke/ExpressionModel.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

constexpr int kSlots = CKaraokeFeatureSlots::kSlots;

} // namespace

CKaraokeFeaturesWnd::CKaraokeFeaturesWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    m_RegionsShown = 1;
    // Without a workspace manager the shared font of the same index stands in.
    const platform::Font& font1 = m_pWorkspaceManager ? m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    m_ToolStripShown = 1;
    m_RowCount = 2;
    m_ToolStripHeight = 34;
    // Row 0 holds the labels that show a slot's range and toggle it, row 1 the drop-downs. Both
    // rows use the slot index as item index, and both take the slot's colour, which the curve is
    // drawn in too.
    for (int row = 0; row < 2; ++row) {
        m_ToolRows[row].resize(kSlots);
        for (int i = 0; i < kSlots; ++i) {
            ToolStripItem& item = m_ToolRows[row][static_cast<std::size_t>(i)];
            item.Kind = row == 0 ? ToolStripItem::kLabel : ToolStripItem::kDropDown;
            item.Font = font1;
            item.TextColour = Colour::fromWord(0);
            item.FillColour = DrawingColour(CKaraokeFeatureSlots::GetSlotColorIndex(i));
        }
    }
    PlotPane& p = views::SetAnalysisWindow(*this);
    // The axis runs from 1 at the start to -1 at the end, so larger values lie higher in the pane.
    p.YFrom = p.DataYStart = 1.0;
    p.YTo = p.DataYEnd = -1.0;
    p.YAxisType = 8;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    if (CWorkspace* ws = Workspace(); ws && ws->WorkspaceType == kKaraokeWorkspace && ws->SmsFile)
        m_pDataObject = ws->SmsFile->GetTrack(0, 0);
}

int CKaraokeFeaturesWnd::OnCreate()
{
    // When the base fails, no list is built and the entries of m_Lists stay null.
    if (CChildWnd::OnCreate() == -1)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        ToolStripItem& item = m_ToolRows[1][static_cast<std::size_t>(i)];
        auto list = std::make_unique<platform::ComboList>(Surface(), kFeatureListId);
        list->setFont(item.Font);
        // Entry 0 is "none", so feature k sits at entry k + 1. The code that reads or sets a
        // selection relies on this shift.
        list->addString("none");
        for (int k = 0; k < CKaraokeFeatureSlots::kFeatures; ++k)
            list->addString(GetFeatureName(k));
        list->onSelect = [this](int, int) { OnFeatureSelChange(); };
        // The raw pointer is kept for quick access, while the strip item takes ownership two lines
        // below.
        m_Lists[static_cast<std::size_t>(i)] = list.get();
        item.Control = std::move(list);
    }
    return 0;
}

int CKaraokeFeaturesWnd::OnDestroy()
{
    // The pointers are cleared before the base tears the window down, so a later call finds null
    // instead of a dead list.
    m_Lists.fill(nullptr);
    return CChildWnd::OnDestroy();
}

CWorkspace* CKaraokeFeaturesWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CSmsTrack* CKaraokeFeaturesWnd::UserTrack() const
{
    const CWorkspace* ws = Workspace();
    if (!ws || !ws->KaraokeFiles[1])
        return nullptr;
    return ws->KaraokeFiles[1]->GetTrack(0, 0);
}

int CKaraokeFeaturesWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly)
        for (int i = 0; i < kSlots; ++i)
            if (platform::ComboList* list = m_Lists[static_cast<std::size_t>(i)]) {
                const Rect r = m_ToolRows[1][static_cast<std::size_t>(i)].ItemRect;
                // The list gets the item's rectangle without its lowest 150 pixels. An item 180
                // high gives a list 30 high, and one of 150 or less gives height 0 rather than an
                // inverted rectangle.
                list->setGeometry(Rect{r.left, r.top, r.right, std::max(r.top, r.bottom - 150)});
            }
    return result;
}

int CKaraokeFeaturesWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0])
        return 0;
    const CSmsTrack* user = UserTrack();
    if (!user)
        return 0;
    PlotPane& p = *pane;
    views::SetTimeRanges(p, user->GetDuration(), 1.0, -1.0, /*yAxisType=*/8);
    views::BackBufferPass pass;
    // When no back buffer can be prepared, the base draws the pane; true tells it that the window
    // lock is already held here.
    if (!views::BeginBackBuffer(*this, p, m_Back, /*bandAllowed=*/true, &pass))
        return CChildWnd::DrawPane(dc, pane, true);
    const int W = pass.width, H = pass.height, c0 = pass.c0, c1 = pass.c1;
    const bool band = pass.band;
    const double xs = pass.start, spc = pass.step;
    platform::ImagePainter bp(m_Back);
    const double top = YWindowStart(p), bottom = top + YWindowWidth(p);
    // A band pass redraws only part of the image, so clearing all of it would lose the columns
    // that are kept.
    if (!band)
        bp.fillRect(Rect{0, 0, W, H}, p.AxisBandColour);
    const platform::Image gradient = views::SelectionGradient(H);
    bool labelsChanged = false;
    const int active = Slots.ActiveSlot();
    for (int slot : Slots.DrawOrder()) {
        ToolStripItem& label = m_ToolRows[0][static_cast<std::size_t>(slot)];
        const int feature = Slots.SlotFeatures[static_cast<std::size_t>(slot)];
        std::string text;
        if (feature >= 0) {
            const CKaraokeFeatureSlots::Range& r = Slots.FeatureRanges[static_cast<std::size_t>(feature)];
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "%.3f to %.3f", r.minimum, r.maximum);
            text = buffer;
        }
        // Label texts are compared so that the strip is redrawn only when a range or an assignment
        // changed, not on every drawing of the pane. A slot without a feature gets an empty text.
        labelsChanged = labelsChanged || label.LabelText != text;
        label.LabelText = text;
        if (feature < 0)
            continue;
        if (m_SelectionPresent)
            for (int c = c0; c < c1; c += 2) {
                const double t = xs + c * spc;
                // The selection's ends may be in either order, as after a drag from right to left,
                // hence min and max.
                if (t >= std::min(m_SelXStart, m_SelXEnd) && t <= std::max(m_SelXStart, m_SelXEnd))
                    bp.blit(gradient, c, 0);
            }
        // Features the frames do not hold draw no curve.
        if (!CKaraokeFeatureSlots::IsFrameFeature(feature))
            continue;
        const float scale = Slots.Scale(feature);
        std::vector<Point> points;
        points.reserve(static_cast<std::size_t>(W));
        // The points cover the full width even in a band pass, so the polyline has the same
        // vertices as in a full drawing.
        for (int c = 0; c < W; ++c) {
            float v = 0.0f;
            CKaraokeFeatureSlots::ValueAt(user, feature, xs + c * spc, &v);
            // A scale of 0 or less gives a flat line at 0 instead of a division by zero. If
            // ValueAt sets nothing, v stays 0 and the curve passes through the zero line there.
            const double scaled = scale > 0.0f ? v / scale : 0.0;
            // Maps the bottom value to row H and the top value to row 0. With top 1, bottom -1 and
            // H 200, a scaled value of 0.5 gives 200 - 1.5 * 200 / 2 = 50.
            points.push_back(Point{c, views::PixelRow(H - (scaled - bottom) * H / (top - bottom))});
        }
        bp.setPen(DrawingColour(CKaraokeFeatureSlots::GetSlotColorIndex(slot)), slot == active ? 3 : 1);
        bp.polyline(points);
    }
    if (labelsChanged && Surface())
        DrawToolStrip(nullptr, false);
    return views::PresentBackBuffer(*this, dc, pane, m_Back, pass, m_RegionsShown != 0);
}

int CKaraokeFeaturesWnd::OnToolButton(int row, int item)
{
    // Only a click on a label changes a slot's state; a click in the list row just lays out and
    // redraws.
    if (row == 0)
        Slots.ToggleActive(item);
    LayoutPanes(true);
    DrawToolStrip(nullptr, false);
    platform::postRedrawAll(Handle(), kDrawFull);
    return 0;
}

int CKaraokeFeaturesWnd::FormatCursorText(double x, double y, int, std::string* out)
{
    if (!out)
        return 0;
    *out = views::FormatNumber("%.4f", x) + " seconds" + ", " + views::FormatNumber("%.4f", y);
    const bool tab = platform::KeyState::isDown(platform::key::kTab);
    const bool shift = platform::KeyState::isDown(platform::key::kShift);
    const CSmsTrack* user = UserTrack();
    for (int slot = 0; slot < kSlots; ++slot) {
        // Without Tab, only the active slots are listed.
        if (!tab && !Slots.SlotActive[static_cast<std::size_t>(slot)])
            continue;
        const platform::ComboList* list = m_Lists[static_cast<std::size_t>(slot)];
        // Entry 0 becomes -1 and a list without selection -2; both count as "none" below, as does
        // a missing list.
        const int feature = list ? list->current() - 1 : -1;
        const Colour c = DrawingColour(CKaraokeFeatureSlots::GetSlotColorIndex(slot));
        char head[200];
        std::snprintf(head, sizeof head, "/c %d %d %d %s", c.red(), c.green(), c.blue(),
                      feature >= 0 && feature < CKaraokeFeatureSlots::kFeatures ? GetFeatureName(feature) : "none");
        *out += "/n ";
        *out += head;
        if (feature < 0 || feature >= CKaraokeFeatureSlots::kFeatures)
            continue;
        if (shift) {
            // Values at the mouse time: only for features the frames hold, with a user track.
            float v = 0.0f;
            if (CKaraokeFeatureSlots::ValueAt(user, feature, x, &v))
                *out += views::FormatNumber(" %.4f", v);
        } else {
            *out += views::FormatNumber(" %.4f", y * Slots.Scale(feature));
        }
    }
    if (platform::KeyState::isDown(platform::key::function(3)))
        *out += "/n/n /c 200 200 200 ** HELP **/n /c 255 255 255 <Tab> shows all features values/n /c 255 255 255 "
                "<Shift> shows feature values instead of Ymouse value";
    return 0;
}

// Rebuilds the tip at the current mouse position. FormatCursorText reads the key states when
// called, so running this on key down and key up makes Tab, Shift and F3 take effect without a
// mouse move.
void CKaraokeFeaturesWnd::RefreshTip()
{
    double x = 0.0, y = 0.0;
    Point mouse;
    if (!m_pTipFrame || !views::MouseValues(*this, &x, &y, &mouse))
        return;
    std::string text;
    FormatCursorText(x, y, 0, &text);
    const Point screen = views::ScreenOf(*this, mouse);
    m_pTipFrame->DrawTip(screen.x, screen.y, 1, text, Colour::fromWord(0), 1);
    UpdateCursor();
}

int CKaraokeFeaturesWnd::OnKeyDown(int key)
{
    RefreshTip();
    return CChildWnd::OnKeyDown(key);
}

int CKaraokeFeaturesWnd::OnKeyUp(int key)
{
    RefreshTip();
    return CChildWnd::OnKeyUp(key);
}

int CKaraokeFeaturesWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    platform::MenuModel menu(
        kPopupMenu,
        {MenuItem::submenu("FeaturesPopUp",
                           {MenuItem::command(kNormalizeAll, "NormalizeAll Expression Features Range"),
                            MenuItem::command(kNormalizeActive, "Normalize Active Expression Feature range"),
                            MenuItem::command(kInitRanges, "Init Expression Features Range")})});
    // Without a surface the point is passed on unconverted.
    const Point screen = Surface() ? Surface()->toScreen(client) : client;
    platform::trackPopup(menu, 0, screen, *this);
    return 0;
}

bool CKaraokeFeaturesWnd::handles(int id) const
{
    // The ids accepted here must match the cases of onCommand.
    return id == kNormalizeAll || id == kNormalizeActive || id == kInitRanges || CChildWnd::handles(id);
}

void CKaraokeFeaturesWnd::onCommand(int id)
{
    switch (id) {
    case kNormalizeAll:
        Slots.NormalizeAll(UserTrack());
        break;
    case kNormalizeActive:
        Slots.NormalizeActive(UserTrack());
        break;
    case kInitRanges:
        Slots.InitRanges();
        break;
    default:
        CChildWnd::onCommand(id);
        // Commands left to the base skip the redraw below, which is for changed ranges.
        return;
    }
    platform::postRedraw(Handle(), kDrawFull, 0);
}

void CKaraokeFeaturesWnd::OnFeatureSelChange()
{
    // All lists are read again, whichever one changed, so the handler needs no slot number. Entry
    // 5 stores feature 4; "none" and no selection both store -1.
    for (int i = 0; i < kSlots; ++i) {
        const platform::ComboList* list = m_Lists[static_cast<std::size_t>(i)];
        const int selection = list ? list->current() : -1;
        Slots.SlotFeatures[static_cast<std::size_t>(i)] = selection > 0 ? selection - 1 : -1;
    }
    SyncFeatureLists();
    platform::postRedrawAll(Handle(), kDrawFull);
    // Takes the keyboard focus back from the list, so that key presses reach this window's
    // handlers and the tip.
    if (Surface())
        Surface()->setFocus();
}

void CKaraokeFeaturesWnd::SyncFeatureLists()
{
    for (int i = 0; i < kSlots; ++i)
        if (platform::ComboList* list = m_Lists[static_cast<std::size_t>(i)])
            list->setCurrent(Slots.SlotFeatures[static_cast<std::size_t>(i)] + 1);
    if (Surface())
        DrawToolStrip(nullptr, false);
}
