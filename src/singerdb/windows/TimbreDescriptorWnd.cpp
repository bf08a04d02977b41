/*
 * Plots the timbre descriptors stored in the frames of an SMS track as curves over time, one curve
 * for each tool strip slot that has a descriptor chosen. A slot is a column of the strip: a
 * coloured label above a drop-down list, whose choice ends up as a descriptor index, or -1, in
 * SlotDescriptor. Painting samples ValueAt once per pixel column and divides by the larger end of
 * that descriptor's entry in DescriptorRange, so the menu commands rescale curves by changing
 * ranges and asking for a redraw. At most one slot is made active by clicking its label; it is
 * drawn last and thicker, and the cursor readout and one of the normalize commands work on it.
 * Held keys change what the readout lists.
 */
#include "singerdb/windows/TimbreDescriptorWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "platform/MenuModel.h"
#include "platform/qt/PopupMenu.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

namespace {

// The position in this table is the descriptor index used throughout: the same number indexes the
// float block of a frame and DescriptorRange, and is one less than the entry in a slot's drop-down
// list. Reordering the names would label the wrong values.
constexpr const char* kNames[CTimbreDescriptorWnd::kDescriptors] = {"timbreDescriptorBrightness",
                                                                    "timbreDescriptorFalsetto",
                                                                    "timbreDescriptorBreathiness",
                                                                    "timbreDescriptorRoughness",
                                                                    "timbreDescriptorDeepness",
                                                                    "timbreDescriptorShout",
                                                                    "timbreDescriptorNasality",
                                                                    "timbreDescriptorResonant",
                                                                    "timbreDescriptorCrystalClean",
                                                                    "timbreDescriptorHighWithEasy",
                                                                    "timbreDescriptorLowAttractive",
                                                                    "timbreDescriptorSubjectiveBrightness",
                                                                    "timbreDescriptorSubjectiveDarkness",
                                                                    "timbreDescriptorHuskiness",
                                                                    "timbreDescriptorBuzziness",
                                                                    "timbreDescriptorChildLike",
                                                                    "timbreDescriptorLoose",
                                                                    "timbreDescriptorTight",
                                                                    "timbreDescriptorMildness"};
constexpr std::size_t kPrefix = 16; // "timbreDescriptor"

// The divisor of a range: the larger magnitude of its ends (0 for (0, 0)).
double Scale(const std::array<float, 2>& range)
{
    return std::max(std::fabs(range[0]), std::fabs(range[1]));
}

} // namespace

// Gives the full name including the common prefix, unlike the drop-down entries, which skip it. An
// index outside the table, such as the -1 of an empty slot, gives "none".
const char* CTimbreDescriptorWnd::DescriptorName(int d)
{
    return d >= 0 && d < kDescriptors ? kNames[d] : "none";
}

// Maps a slot to the index passed to DrawingColour, for its label, curve and readout line alike,
// so the three match. The table holds each of 1 to 17 once, so no two of the first 17 slots share
// an index; a slot outside the table is returned unchanged.
int CTimbreDescriptorWnd::SlotColourIndex(int slot)
{
    static const int kOrder[17] = {7, 14, 16, 8, 4, 11, 5, 10, 2, 15, 6, 17, 3, 9, 12, 13, 1};
    return slot >= 0 && slot < 17 ? kOrder[slot] : slot;
}

// The font array is kept by pointer and read again in OnCreate, so it has to outlive that call and
// hold at least two fonts when it is not null.
CTimbreDescriptorWnd::CTimbreDescriptorWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    // -1 marks a slot without a descriptor; 0 would already select the first one.
    SlotDescriptor.fill(-1);
    for (auto& range : DescriptorRange)
        range = {0.0f, 1.0f};
    m_CaptionShown = 1;
    m_CaptionHeight = 13;
    if (fonts)
        m_CaptionFont = fonts[1];
    m_CaptionFillColour = platform::Colour::fromWord(0xAE0A1A);
    m_CaptionIconShown = 1;
    m_CaptionIcon = platform::ImageBook::get(347);
    views::SetPlayStrip(*this);
    m_ToolStripShown = 1;
    m_RowCount = 2;
    m_RowHeights[0] = 15;
    m_RowHeights[1] = 17;
    // The sum of the two row heights, 15 + 17; change the three together.
    m_ToolStripHeight = 32;
    for (int row = 0; row < 2; ++row) {
        m_ToolRows[row].resize(kSlots);
        for (ToolStripItem& item : m_ToolRows[row]) {
            // Row 0 holds the clickable labels that show the ranges, row 1 the items that receive
            // the drop-down lists in OnCreate.
            item.Kind = row == 0 ? ToolStripItem::kLabel : ToolStripItem::kDropDown;
            if (fonts)
                item.Font = fonts[0];
        }
    }
    PlotPane& p = articulationviews::SetUpPane(*this, /*xAxisType=*/4);
    p.AxisBandColour = platform::Colour::rgb(200, 200, 200);
    p.XUnit = "sec";
    p.YUnit = "semitones";
    p.YAxisType = 8;
    // The axis runs from 1 down to -1, so positive values lie in the upper half. DrawPane sets the
    // same limits again on each paint.
    p.YFrom = p.DataYEnd = 1.0;
    p.YTo = p.DataYStart = -1.0;
    if (CWorkspace* ws = articulationviews::WorkspaceOf(*this);
        ws && ws->WorkspaceType == kKaraokeWorkspace && ws->SmsFile)
        m_pDataObject = ws->SmsFile->GetTrack(0, 0);
}

CTimbreDescriptorWnd::~CTimbreDescriptorWnd()
{
    StopPlayback();
    // These are plain pointers to lists owned by the items of tool row 1. They are cleared before
    // the window is destroyed, so code reached from there finds null instead of a list that may be
    // gone.
    m_Combos.fill(nullptr);
    DestroyWindow();
}

int CTimbreDescriptorWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    // Fills each list with "none" at entry 0 and descriptor d at entry d + 1, the offset
    // ChooseDescriptor relies on. The tool strip item takes ownership, while m_Combos keeps a
    // pointer for quick access.
    for (int i = 0; i < kSlots; ++i) {
        auto combo = std::make_unique<platform::ComboList>(Surface(), kComboId);
        if (m_pFonts)
            combo->setFont(m_pFonts[0]);
        combo->setBoxHeight(m_RowHeights[1]);
        combo->addString("none");
        // Adding kPrefix to the pointer skips the first 16 characters, so
        // "timbreDescriptorFalsetto" is listed as "Falsetto".
        for (int d = 0; d < kDescriptors; ++d)
            combo->addString(kNames[d] + kPrefix);
        combo->onSelect = [this, i](int index, int) { ChooseDescriptor(i, index); };
        m_Combos[static_cast<std::size_t>(i)] = combo.get();
        m_ToolRows[1][static_cast<std::size_t>(i)].Control = std::move(combo);
    }
    return 0;
}

int CTimbreDescriptorWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    // The label colours are set before the base class paints the strip, so that it paints with the
    // current ones.
    for (int i = 0; i < kSlots; ++i)
        m_ToolRows[0][static_cast<std::size_t>(i)].FillColour = DrawingColour(SlotColourIndex(i));
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly)
        for (int i = 0; i < kSlots; ++i)
            if (platform::ComboList* combo = m_Combos[static_cast<std::size_t>(i)]) {
                // The lists are separate controls, so they have to be moved onto their item
                // rectangles, and hidden when the strip is not shown. The width is kept at 1 or
                // more for an item that has no width yet.
                const ToolStripItem& it = m_ToolRows[1][static_cast<std::size_t>(i)];
                combo->setDroppedWidth(std::max(1, it.ItemRect.width()));
                if (m_ToolStripShown) {
                    combo->setGeometry(it.ItemRect);
                    combo->show();
                } else {
                    combo->hide();
                }
            }
    return result;
}

CSmsTrack* CTimbreDescriptorWnd::Track() const
{
    // A track already held by the window wins. Otherwise the workspace is asked on each call, so a
    // file that appears after construction is still found; null means there is nothing to plot.
    if (m_pDataObject)
        return m_pDataObject;
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    return ws && ws->SmsFile ? ws->SmsFile->GetTrack(0, 0) : nullptr;
}

// Returns the frame's own values without copying, indexed by descriptor, or null when there is no
// frame or it carries no expression blocks. The pointer must not be kept beyond the frame's data.
const float* CTimbreDescriptorWnd::Block(const CSmsFrame* frame)
{
    const SmsFrameExpressionBlocks* blocks = frame ? frame->GetExpressionBlocks() : nullptr;
    return blocks ? blocks->values.data() : nullptr;
}

double CTimbreDescriptorWnd::ValueAt(int d, double t) const
{
    CSmsTrack* track = Track();
    if (!track || d < 0 || d >= kDescriptors)
        return 0.0;
    CSmsFrame* frame = nullptr;
    int region = 0, index = 0;
    double start = 0.0;
    if (track->FindFrameAtTime(t, &frame, &region, &start, &index) != 0 || !Block(frame))
        return 0.0;
    const double v = Block(frame)[d];
    const CSmsRegion* r = track->GetRegion(region);
    const CSmsFrame* next = r ? r->GetFrame(index + 1) : nullptr;
    const float* nextBlock = Block(next);
    // Without a usable next frame, the value is held rather than interpolated towards nothing.
    if (!next || !nextBlock)
        return v;
    const double span = next->GetTime() - frame->GetTime();
    // Frames with equal or reversed times would give a zero or negative divisor, so the fraction
    // becomes 0 and the first frame's value is used.
    const double fraction = span > 0.0 ? (t - start - frame->GetTime()) / span : 0.0;
    return fraction > 0.0 ? v + std::min(fraction, 1.0) * (nextBlock[d] - v) : v;
}

// Scans each frame of the track and sets a range symmetric about zero, so that zero stays in the
// middle of the plot. Values from -0.2 to 0.5 give {-0.5, 0.5}, and the curve then peaks at the
// top edge. Values at or beyond kLimit in either direction are left out, so a few extreme frames
// do not flatten the rest. If nothing but zeros remains, the range is {0, 0}, which DrawPane draws
// as a flat line.
void CTimbreDescriptorWnd::Normalize(int d)
{
    CSmsTrack* track = Track();
    if (!track || d < 0 || d >= kDescriptors)
        return;
    double plus = 0.0, minus = 0.0;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        for (int f = 0; region && f < region->GetFrameCount(); ++f) {
            const float* block = Block(region->GetFrame(f));
            if (!block)
                continue;
            const double v = block[d];
            if (v > plus && v < kLimit)
                plus = v;
            if (v < minus && v > -kLimit)
                minus = v;
        }
    }
    const double m = std::fabs(minus) >= std::fabs(plus) ? std::fabs(minus) : std::fabs(plus);
    // The test keeps the lower end from becoming negative zero, which the label would print as
    // "-0.000".
    DescriptorRange[static_cast<std::size_t>(d)] = {m > 0.0 ? static_cast<float>(-m) : 0.0f, static_cast<float>(m)};
}

// Returns -1 when no slot is active. OnToolButton sets at most one flag; were several set, the
// highest slot would win.
int CTimbreDescriptorWnd::ActiveSlot() const
{
    for (int i = kSlots - 1; i >= 0; --i)
        if (SlotActive[static_cast<std::size_t>(i)])
            return i;
    return -1;
}

// Takes a list entry, not a descriptor index: entry 3 stores descriptor 2, while 0 or an entry
// past the end stores -1. The other slots are read back from their lists too, or keep their stored
// choice when there is no list yet. Two slots may hold the same descriptor and then share one
// range.
void CTimbreDescriptorWnd::ChooseDescriptor(int slot, int entry)
{
    if (slot < 0 || slot >= kSlots)
        return;
    if (platform::ComboList* combo = m_Combos[static_cast<std::size_t>(slot)])
        combo->setCurrent(entry);
    for (int i = 0; i < kSlots; ++i) {
        platform::ComboList* combo = m_Combos[static_cast<std::size_t>(i)];
        const int selection = combo ? combo->current() : (i == slot ? entry : SlotDescriptor[i] + 1);
        SlotDescriptor[static_cast<std::size_t>(i)] =
            i == slot ? (entry >= 1 && entry <= kDescriptors ? entry - 1 : -1)
                      : (selection >= 1 && selection <= kDescriptors ? selection - 1 : -1);
    }
    // Writes the stored choices back to the lists, so that an entry out of range shows as "none".
    for (int i = 0; i < kSlots; ++i)
        if (platform::ComboList* combo = m_Combos[static_cast<std::size_t>(i)])
            combo->setCurrent(SlotDescriptor[static_cast<std::size_t>(i)] + 1);
    SlotsChanged();
    // Takes the keyboard focus from the list back to the plot, whose key handlers drive the
    // readout.
    if (Surface())
        Surface()->setFocus();
}

void CTimbreDescriptorWnd::SlotsChanged()
{
    if (!Surface())
        return;
    DrawToolStrip(nullptr, false);
    platform::postRedrawAll(Handle(), kDrawFull);
}

// Only the label row reacts. Clicking a label makes its slot the single active one, and clicking
// the active label again leaves none active. The old state must be read before the flags are
// cleared, or a click could never switch a slot off.
int CTimbreDescriptorWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item < 0 || item >= kSlots)
        return 0;
    const bool wasActive = SlotActive[static_cast<std::size_t>(item)] != 0;
    SlotActive.fill(0);
    if (!wasActive)
        SlotActive[static_cast<std::size_t>(item)] = 1;
    if (Surface())
        LayoutPanes(false);
    SlotsChanged();
    return 0;
}

int CTimbreDescriptorWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    // Held until the method returns, so the track, ranges and labels are used under the window
    // lock for the whole paint.
    platform::Lock lock(WindowLock());
    CSmsTrack* track = Track();
    if (!dc || !pane || pane->PlotRect.isEmpty() || !track)
        return 0;
    const platform::Rect& r = pane->PlotRect;
    // The axis limits are refreshed from the track before the visible window is read from the pane
    // below.
    pane->XFrom = pane->DataXStart = 0.0;
    pane->XTo = pane->DataXEnd = track->GetDuration();
    pane->YFrom = pane->DataYEnd = 1.0;
    pane->YTo = pane->DataYStart = -1.0;
    dc->fillRect(r, platform::Colour::fromWord(0));
    const double x0 = XWindowStart(*pane), xSpan = XWindowWidth(*pane);
    const double y0 = YWindowStart(*pane), ySpan = YWindowWidth(*pane);
    const int active = ActiveSlot();
    dc->clip(r);
    // The selected span: every second column a vertical gradient.
    if (m_SelectionPresent && m_SelectionKind == 1 && xSpan != 0.0) {
        const double a = std::min(m_SelXStart, m_SelXEnd), b = std::max(m_SelXStart, m_SelXEnd);
        // Both ends are cut to the plot, so a selection reaching outside the visible time span
        // loops over visible columns only.
        const int c0 = std::max(r.left, r.left + static_cast<int>((a - x0) / xSpan * r.width()));
        const int c1 = std::min(r.right, r.left + static_cast<int>((b - x0) / xSpan * r.width()));
        for (int c = c0; c < c1; c += 2)
            for (int y = r.top; y < r.bottom; ++y) {
                // Runs from 0 at the top to almost 1 at the bottom, shading from rgb(0, 36, 0)
                // towards rgb(184, 220, 168); halfway down it is rgb(92, 128, 84).
                const double f = static_cast<double>(y - r.top) / std::max(1, r.height());
                dc->setPixel(c, y,
                             platform::Colour::rgb(static_cast<int>(184 * f), static_cast<int>(184 * f + 36),
                                                   static_cast<int>(168 * f)));
            }
    }
    for (int k = 1; k <= kSlots; ++k) {
        // Starts after the active slot and wraps around, so the active slot comes at k = kSlots
        // and its curve lies on top. With slot 2 active the order is 3, 4 and so on, then 0, 1, 2.
        const int slot = active < 0 ? k - 1 : (active + k) % kSlots;
        ToolStripItem& label = m_ToolRows[0][static_cast<std::size_t>(slot)];
        const int d = SlotDescriptor[static_cast<std::size_t>(slot)];
        if (d < 0 || d >= kDescriptors) {
            label.LabelText.clear();
            continue;
        }
        const std::array<float, 2>& range = DescriptorRange[static_cast<std::size_t>(d)];
        char text[64];
        std::snprintf(text, sizeof text, "%.3f to %.3f", range[0], range[1]);
        label.LabelText = text;
        const double scale = Scale(range);
        dc->setPen(DrawingColour(SlotColourIndex(slot)), slot == active ? 3 : 1);
        for (int c = 0; c < r.width(); ++c) {
            const double t = x0 + c * xSpan / r.width();
            const double v = ValueAt(d, t);
            // A range of (0, 0) draws the curve at 0.
            const double y = scale > 0.0 ? v / scale : 0.0;
            // Turns the scaled value into a pixel row. With y0 = 1 and ySpan = -2, a value of 0.25
            // in the range {-0.5, 0.5} scales to 0.5 and lands a quarter of the way down.
            const double py = r.top + (y - y0) / ySpan * r.height();
            // Converting a double that does not fit an int is undefined, so far-off values are
            // limited first; the clip rectangle hides what lies outside the plot.
            const int row = static_cast<int>(std::clamp(py, -1.0e6, 1.0e6));
            if (c == 0)
                dc->moveTo(r.left, row);
            else
                dc->lineTo(r.left + c, row);
        }
    }
    dc->clearClip();
    // The loop above has just changed the label texts, so the strip is painted again to show them.
    // Calling the base version leaves the drop-down lists where they are.
    if (Surface())
        CChildWnd::DrawToolStrip(nullptr, false);
    DrawRegionStrip(dc, 0, 0);
    DrawTimeCursors(dc, pane->PaneNumber, 0, 0, false);
    DrawValueCursor(dc, pane->PaneNumber, 0, 0);
    return CChildWnd::DrawPane(dc, pane, true);
}

// Builds the tip text with inline marks: "/n" starts a line and "/c" sets a colour from three
// numbers. It lists the active slot, or every slot while Tab is held; a slot without a descriptor
// shows "none" and no number. Returns 0 only when there is nowhere to write.
int CTimbreDescriptorWnd::FormatCursorText(double x, double y, int, std::string* out)
{
    if (!out)
        return 0;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%.4f seconds, %.4f", x, y);
    std::string text = buffer;
    for (int i = 0; i < kSlots; ++i) {
        if (!SlotActive[static_cast<std::size_t>(i)] && !TabHeld)
            continue;
        const platform::Colour c = DrawingColour(SlotColourIndex(i));
        const int d = SlotDescriptor[static_cast<std::size_t>(i)];
        std::snprintf(buffer, sizeof buffer, "/n /c %d %d %d %s", c.red(), c.green(), c.blue(), DescriptorName(d));
        text += buffer;
        if (d >= 0 && d < kDescriptors) {
            // With Shift the value is the curve's own at time x. Otherwise the pointer height is
            // converted back to descriptor units, undoing the division in DrawPane: y = 0.5 with
            // the range {-0.4, 0.4} reads 0.2.
            const double value = ShiftHeld ? ValueAt(d, x) : y * Scale(DescriptorRange[static_cast<std::size_t>(d)]);
            std::snprintf(buffer, sizeof buffer, " %.4f", value);
            text += buffer;
        }
    }
    if (F3Held)
        text += "/n/n /c 200 200 200 ** HELP **/n /c 255 255 255 <Tab> shows all descriptor values/n /c 255 255 255 "
                "<Shift> shows descriptor values instead of Ymouse value";
    *out = text;
    return 1;
}

// Key events carry no pointer position, so the last known mouse point is used, letting the tip
// change without moving the mouse.
void CTimbreDescriptorWnd::ShowReadoutAtPointer()
{
    if (!Surface() || m_Panes.empty())
        return;
    const platform::Point p = Surface()->lastMousePoint();
    const PlotPane& pane = m_Panes[0];
    // std::clamp needs its lower bound first, and the y axis runs from 1 down to -1, hence the min
    // and max around the limits.
    const double x = std::clamp(XPixelToValue(p.x, 0), std::min(pane.XFrom, pane.XTo), std::max(pane.XFrom, pane.XTo));
    const double y = std::clamp(YPixelToValue(p.y, 0), std::min(pane.YFrom, pane.YTo), std::max(pane.YFrom, pane.YTo));
    std::string text;
    FormatCursorText(x, y, 0, &text);
    if (m_pTipFrame) {
        const platform::Point screen = views::ScreenOf(*this, p);
        m_pTipFrame->ShowTip(screen.x, screen.y, 1, text);
    }
}

// The flag is set before the readout is rebuilt, since FormatCursorText reads it; OnKeyUp mirrors
// this. The base class still receives each key.
int CTimbreDescriptorWnd::OnKeyDown(int key)
{
    if (key == platform::key::kTab)
        TabHeld = true;
    else if (key == platform::key::kShift)
        ShiftHeld = true;
    else if (key == platform::key::function(3))
        F3Held = true;
    ShowReadoutAtPointer();
    return CChildWnd::OnKeyDown(key);
}

int CTimbreDescriptorWnd::OnKeyUp(int key)
{
    if (key == platform::key::kTab)
        TabHeld = false;
    else if (key == platform::key::kShift)
        ShiftHeld = false;
    else if (key == platform::key::function(3))
        F3Held = false;
    ShowReadoutAtPointer();
    return CChildWnd::OnKeyUp(key);
}

int CTimbreDescriptorWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    const platform::MenuModel menu(
        0, {MenuItem::submenu("TimbreDescriptorsPopUp",
                              {MenuItem::command(kInitRangesCommand, "Init Timbre Descriptors Range"),
                               MenuItem::command(kNormalizeActiveCommand, "Normalize Active Timbre Descriptors range"),
                               MenuItem::command(kNormalizeAllCommand, "NormalizeAll Timbre Descriptors Range")})});
    // This window is passed as the target, so the chosen command is dealt with in onCommand.
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CTimbreDescriptorWnd::handles(int id) const
{
    // Tests a span of ids, so kNormalizeActiveCommand has to stay between the other two for its
    // menu entry to be accepted.
    return (id >= kInitRangesCommand && id <= kNormalizeAllCommand) || CChildWnd::handles(id);
}

void CTimbreDescriptorWnd::onCommand(int id)
{
    if (id == kInitRangesCommand) {
        // Resets all descriptors, including those not shown. The divisor of {0, 1} is 1, so curves
        // are drawn at their raw values.
        for (auto& range : DescriptorRange)
            range = {0.0f, 1.0f};
    } else if (id == kNormalizeActiveCommand) {
        const int slot = ActiveSlot();
        if (slot < 0 || SlotDescriptor[static_cast<std::size_t>(slot)] < 0)
            return;
        Normalize(SlotDescriptor[static_cast<std::size_t>(slot)]);
    } else if (id == kNormalizeAllCommand) {
        // Covers the descriptors chosen in slots, not the whole table. One chosen twice is scanned
        // twice with the same result.
        for (int d : SlotDescriptor)
            if (d >= 0)
                Normalize(d);
    } else {
        CChildWnd::onCommand(id);
        // Commands passed to the base class skip the redraw below, which is needed only after a
        // range change.
        return;
    }
    if (Surface())
        platform::postRedraw(Handle(), kDrawFull, 0);
}
