/*
 * Shows one EpR quantity of a track as curves over time and lets the mouse redraw it. The model
 * object computes, edits and reads out the curves; the window supplies the track, the row and the
 * pixel-to-value view from PaneView. A press with Ctrl starts a drag that writes values, while
 * plain clicks in the resonance editors select a curve; the selection lives in the workspace or,
 * without one, in the window. UPDATE copies the workspace's sound and tracks into the PhU chosen
 * in the database list and saves, and REVERT loads that PhU and hands its data to the list.
 * Playback stops before tracks are swapped, copied or cut.
 */
#include "epr/windows/EpRCurveWnd.h"

#include <algorithm>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/TipButton.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Timer.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/windows/PhUWnd.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PlaySmsThread.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

using Q = CEpRCurveModel;

bool IsResonanceEditor(Q::Quantity q)
{
    return q == Q::kResonanceFrequency || q == Q::kResonanceAmplitude;
}

// The PhU list view that UPDATE and REVERT address, by the checked voice-database category.
int TargetListKind(int category)
{
    switch (category) {
    case 1:
        return 45;
    case 2:
        return 52;
    case 3:
        return 49;
    case 4:
    case 5:
    case 6:
        return 47;
    default:
        return -1;
    }
}

} // namespace

CEpRCurveWnd::CEpRCurveWnd(CEpRCurveModel::Quantity quantity, const platform::Font* fonts, CTipMDIFrame* frame)
    : m_Model(quantity), m_pFonts(fonts)
{
    m_pTipFrame = frame;
    views::SetPlotCaption(*this, 347);
    views::SetPlayStrip(*this);
    const bool resonances = IsResonanceEditor(quantity);
    m_ToolStripShown = 1;
    m_RowCount = 1;
    m_RowHeights[0] = 17;
    m_ToolStripHeight = 17;
    // Items in order: the mode list (resonance editors only), REVERT, UPDATE. OnCreate and
    // DrawToolStrip index the items in this same order, so a new item has to be added in all three
    // places.
    m_ToolRows[0].resize(resonances ? 3 : 2);
    if (resonances) {
        m_ToolRows[0][0].Kind = ToolStripItem::kDropDown;
        m_ToolRows[0][0].FixedWidth = 120;
    }
    for (ToolStripItem& item : m_ToolRows[0])
        if (item.Kind != ToolStripItem::kDropDown)
            item.Kind = ToolStripItem::kControl;
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    views::SetTimePane(*this, p, Colour::rgb(0, 0, 0));
    const bool typeOne =
        quantity == Q::kResonanceAmplitude || quantity == Q::kHoarseness || quantity == Q::kBreathiness;
    p.YAxisType = typeOne ? 1 : 3;
    p.TimeCursorShown = 1;
    p.TimeCursorPixel = -1;
    p.XLinkGroup = 0;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    // The range test relies on the quantities from kExcitationGain to kExcitationPM being
    // neighbours in the enumeration; a quantity inserted between them joins link group 1.
    p.YLinkGroup = static_cast<signed char>(
        quantity == Q::kResonanceFrequency || (quantity >= Q::kExcitationGain && quantity <= Q::kExcitationPM) ? 1 : 2);
    p.YUnit = m_Model.Unit();
    // The axis starts at Top() and ends at Bottom(), so pixel rows further down the pane move
    // toward Bottom().
    p.YFrom = p.DataYStart = m_Model.Top();
    p.YTo = p.DataYEnd = m_Model.Bottom();
    m_SelectionEnabled = 1;
}

CEpRCurveWnd::~CEpRCurveWnd()
{
    // The player and the timer end before any member goes, because the timer's callback holds this
    // and the player reads the track. The base class's StopPlayback is named directly, since the
    // override would only stop m_Playback a second time.
    m_Playback.Stop();
    if (m_pTipTimer)
        m_pTipTimer->stop();
    CChildWnd::StopPlayback();
    m_pRevertButton.reset();
    m_pUpdateButton.reset();
    // Only the pointer is cleared; the list itself belongs to the strip item that OnCreate moved
    // it into.
    m_pModeCombo = nullptr;
    DestroyWindow();
}

CWorkspace* CEpRCurveWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CWorkspaceManager* CEpRCurveWnd::Manager() const
{
    return dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
}

int CEpRCurveWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    platform::Window* parent = Surface();
    std::size_t next = 0;
    if (IsResonanceEditor(m_Model.GetQuantity())) {
        const bool amplitude = m_Model.GetQuantity() == Q::kResonanceAmplitude;
        auto combo = std::make_unique<platform::ComboList>(parent, amplitude ? kAmplitudeModeId : kFrequencyModeId);
        static const char* const kEntries[2][2] = {{"Frequency in cents", "Frequency in Hz"},
                                                   {"Absolute dB", "Relative dB"}};
        for (const char* text : kEntries[amplitude ? 1 : 0])
            combo->addString(text);
        // Entry 1 is chosen before onSelect is attached, so this first choice does not pass
        // through OnModeChange.
        combo->setCurrent(1);
        combo->setFont(m_pFonts ? m_pFonts[0] : m_CaptionFont);
        combo->setBoxHeight(m_RowHeights[0]);
        combo->setDroppedWidth(120);
        combo->onSelect = [this](int index, int) { OnModeChange(index); };
        // Taken before the move below, which gives ownership to the strip item and leaves combo
        // null.
        m_pModeCombo = combo.get();
        m_ToolRows[0][next++].Control = std::move(combo);
    }
    m_pRevertButton = std::make_unique<CTipButton>(parent, kRevertId, "REVERT", m_pTipFrame);
    m_pUpdateButton = std::make_unique<CTipButton>(parent, kUpdateId, "UPDATE", m_pTipFrame);
    for (CTipButton* button : {m_pRevertButton.get(), m_pUpdateButton.get()}) {
        button->Button().setChecked(false);
        button->Button().onClick = [this](int id) { onCommand(id); };
        button->Button().show();
    }
    return 0;
}

int CEpRCurveWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (buttonsOnly)
        return result;
    // REVERT and UPDATE use items 1 and 2 behind a mode list, 0 and 1 without one.
    const std::size_t first = m_pModeCombo ? 1 : 0;
    auto place = [this](platform::Window* control, std::size_t item) {
        if (!control || item >= m_ToolRows[0].size())
            return;
        // The controls are windows of their own, so a hidden strip has to hide each of them
        // explicitly.
        if (!m_ToolStripShown) {
            control->hide();
            return;
        }
        control->setGeometry(m_ToolRows[0][item].ItemRect);
        control->show();
    };
    place(m_pModeCombo, 0);
    if (m_pRevertButton)
        place(&m_pRevertButton->Button(), first);
    if (m_pUpdateButton)
        place(&m_pUpdateButton->Button(), first + 1);
    return result;
}

void CEpRCurveWnd::SetDataObject(CSmsTrack* data)
{
    // A new track: a player of the old one ends first.
    if (data != m_pDataObject)
        m_Playback.Stop();
    CChildWnd::SetDataObject(data);
    // The model gets the pointer the base class holds, not the argument, so that window and model
    // refer to the same track.
    m_Model.SetTrack(m_pDataObject);
}

// The row is read afresh from the workspace each time, and is 0 without one. Drawing, editing, hit
// tests and the readout all come through here first, directly or through PaneView, so none of them
// works on an outdated row.
void CEpRCurveWnd::SyncRow()
{
    const CWorkspace* ws = Workspace();
    m_Model.SetRow(ws ? ws->EpRFlag : 0);
    m_Model.SetTrack(m_pDataObject);
}

int CEpRCurveWnd::SelectedResonance() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->SelectedResonance : m_LocalResonance;
}

int CEpRCurveWnd::SelectedExcitationResonance() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->SelectedExcitationResonance : m_LocalExcitationResonance;
}

// Refreshes the model's row and track as well, so a caller that takes its view here needs no
// SyncRow. Sizes are raised to at least 1 to keep the division defined for an empty plot. A
// visible span of 10 seconds over 500 pixels gives 0.02 seconds per pixel.
CEpRCurveModel::View CEpRCurveWnd::PaneView()
{
    SyncRow();
    const PlotPane& p = m_Panes[0];
    CEpRCurveModel::View v;
    v.left = p.PlotRect.left;
    v.top = p.PlotRect.top;
    v.width = std::max(1, p.PlotRect.width());
    v.height = std::max(1, p.PlotRect.height());
    v.visibleStart = XWindowStart(p);
    v.secondsPerPixel = XWindowWidth(p) / v.width;
    v.visibleTop = YWindowStart(p);
    v.visibleBottom = v.visibleTop + YWindowWidth(p);
    return v;
}

CEpRCurveWnd::Pen CEpRCurveWnd::PenOf(int list, int row, bool selected) const
{
    if (!m_Model.PerResonance())
        return {DrawingColour(6), 1};
    const bool amplitude = m_Model.GetQuantity() == Q::kResonanceAmplitude;
    // Normal and selected colours by list and row.
    static constexpr unsigned kNormal[2][2] = {{0xffffff, 0xd7a0a0}, {0x9bff9b, 0x32b400}};
    static constexpr unsigned kSelected[2][2] = {{0xffc8c8, 0xffd2d2}, {0xc8ffc8, 0xffd2d2}};
    const int l = list == Q::kExcitationResonances ? 1 : 0;
    const int r = row ? 1 : 0;
    if (!selected) {
        // The table serves both editors except in one cell: in row 0 the frequency editor draws
        // unselected curves outside the excitation list in a colour of its own.
        const unsigned word = !amplitude && l == 0 && r == 0 ? 0x69cdff : kNormal[l][r];
        return {Colour::fromWord(word), 1};
    }
    // The amplitude editor widens the selected resonance, the frequency editor the excitation one.
    const bool wide = amplitude ? l == 0 : l == 1;
    return {Colour::fromWord(kSelected[l][r]), wide ? 5 : 1};
}

int CEpRCurveWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    if (!dc || !pane || pane->Hidden)
        return 0;
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = m_pDataObject ? m_pDataObject->GetDuration() : 1.0;
    // The negated comparison also catches a duration that is not a number; zero, negative and NaN
    // all give a range of 1, so the time axis keeps a positive width.
    if (!(p.XTo > 0.0))
        p.XTo = p.DataXEnd = 1.0;
    SyncRow();
    p.YFrom = p.DataYStart = m_Model.Top();
    p.YTo = p.DataYEnd = m_Model.Bottom();
    const Rect r = p.PlotRect;
    if (r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    dc->clip(r);
    dc->fillRect(r, p.AxisBandColour);
    if (m_pDataObject) {
        const CEpRCurveModel::View view = PaneView();
        // Held until the last curve is drawn, so that a thread taking the same lock cannot change
        // the track between computing the curves and drawing them.
        platform::Lock trackLock(m_pDataObject->GetLock());
        const std::vector<CEpRCurveModel::Polyline>& curves =
            m_Model.DrawnCurves(view, SelectedResonance(), SelectedExcitationResonance());
        // Selected curves last, so that they lie on top.
        for (const bool selected : {false, true})
            for (const auto& c : curves) {
                if (c.selected != selected)
                    continue;
                const Pen pen = PenOf(c.list, m_Model.Row(), c.selected);
                dc->setPen(pen.colour, pen.width);
                static const int kOffsets[3] = {-1, 1, 0};
                // A selected curve is drawn three times: one pixel up, one down, then in place.
                // Others start at index 2 and get offset 0 alone. points[0] is read without a
                // test, so each polyline must hold at least one point.
                for (int i = c.selected ? 0 : 2; i < 3; ++i) {
                    const int dy = kOffsets[i];
                    dc->moveTo(c.points[0].x, c.points[0].y + dy);
                    for (std::size_t k = 1; k < c.points.size(); ++k)
                        dc->lineTo(c.points[k].x, c.points[k].y + dy);
                }
            }
    }
    // Lifted before FinishTimePane, so that what it paints is not cut to the plot rectangle.
    dc->clearClip();
    return views::FinishTimePane(*this, dc, pane, m_RegionsShown && m_pDataObject, /*playCursor=*/true);
}

void CEpRCurveWnd::OnModeChange(int index)
{
    // The first entry (cents, or absolute dB) switches the model's alternative form off, the
    // second switches it on.
    m_Model.SetAlternative(index > 0);
    if (m_pTipFrame)
        m_pTipFrame->DiscardTipBackground();
    Handle().post(platform::kRedrawAllMessage);
}

int CEpRCurveWnd::OnPlayButton(int request)
{
    return m_Playback.Request(request, m_pDataObject, 1.0f, false);
}

void CEpRCurveWnd::StopPlayback()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

int CEpRCurveWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    // The readout takes m_Near and m_HoverTime as the last OnMouseMove left them; only the row and
    // track are refreshed here.
    SyncRow();
    *out = m_Model.Readout(x, y, m_Panes[static_cast<std::size_t>(pane)].XUnit, m_Near, m_HoverTime);
    return 0;
}

bool CEpRCurveWnd::InRegionStrip(int x, int y) const
{
    // The strip is the top kStripHeight pixels of the plot and counts only while regions are shown
    // and a track is set. The top and left edges are inside, the bottom and right edges outside.
    const PlotPane& p = m_Panes[0];
    return m_RegionsShown && !p.Hidden && m_pDataObject && y >= p.PlotRect.top && y < p.PlotRect.top + kStripHeight &&
           x >= p.PlotRect.left && x < p.PlotRect.right;
}

// An excitation resonance takes precedence over a plain one. In the local case the two indices
// exclude each other: choosing one kind leaves the other negative. With a manager and a workspace
// the local fields stay untouched, because SelectedResonance and SelectedExcitationResonance then
// read the workspace.
void CEpRCurveWnd::Select(const CEpRCurveModel::Near& near)
{
    CWorkspaceManager* manager = Manager();
    if (manager && Workspace()) {
        if (near.excitationResonance >= 0)
            manager->SelectExcitationResonance(near.excitationResonance, true);
        else
            manager->SelectResonance(near.resonance, true);
        return;
    }
    m_LocalResonance = near.excitationResonance >= 0 ? -1 : near.resonance;
    m_LocalExcitationResonance = near.excitationResonance;
}

// Clears the selection first, so a click with no curve near it deselects. The result tells whether
// a frame exists at that time, not whether a resonance was found; callers therefore redraw after a
// mere deselection too.
bool CEpRCurveWnd::SelectAt(int x, int y)
{
    Select({});
    const CEpRCurveModel::View view = PaneView();
    const double t = view.TimeAt(x);
    const CEpRCurveModel::Near near = m_Model.Nearest(t, view.ValueAt(y), view.ValuePerPixel());
    if (near.Found())
        Select(near);
    return m_Model.FrameAt(t) != nullptr;
}

// A selection or deletion made here can matter to a second view, and which one is refreshed
// depends on this window's quantity. Without a manager nothing is sent.
void CEpRCurveWnd::InvalidateOther()
{
    const int other = m_Model.GetQuantity() == Q::kResonanceFrequency ? 54 : 53;
    if (CWorkspaceManager* manager = Manager())
        manager->InvalidateView(static_cast<signed char>(other));
}

int CEpRCurveWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone || !m_pDataObject)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const Q::Quantity q = m_Model.GetQuantity();
    if (keys & platform::kModControl) {
        const bool selected = SelectedResonance() >= 0 || SelectedExcitationResonance() >= 0;
        // A per-resonance quantity needs a selected resonance to receive the drawn values. Without
        // one, or inside the region strip, the press goes to the base class like an ordinary one.
        if ((m_Model.PerResonance() && !selected) || InRegionStrip(x, y))
            return CChildWnd::OnLButtonDown(keys, x, y);
        if (Surface())
            Surface()->capture();
        m_MouseMode = kMouseDrawDrag;
        const CEpRCurveModel::View view = PaneView();
        // There is no earlier position yet, hence -1. Later moves pass m_LastDragX: a press at x
        // 100 followed by a move to 130 hands over 100 and 130, so the pixels skipped between the
        // two mouse events belong to the span.
        m_Model.WriteSpan(view, -1, x, SelectedResonance(), SelectedExcitationResonance(), view.ValueAt(y));
        if (m_pTipFrame)
            m_pTipFrame->HideTip();
        platform::postRedraw(Handle(), 0, 0);
        m_LastDragX = x;
        return 0;
    }
    m_Press = {x, y};
    // The amplitude editor selects on the press; the frequency editor waits for OnLButtonUp, which
    // compares the release with m_Press. The base class gets the press in both cases.
    if (q == Q::kResonanceAmplitude && SelectAt(x, y)) {
        platform::postRedraw(Handle(), 0, 0);
        InvalidateOther();
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CEpRCurveWnd::OnMouseMove(int keys, int x, int y)
{
    // While drawing, the base class sees no moves and m_Near keeps its value from before the drag.
    if (m_MouseMode == kMouseDrawDrag) {
        const CEpRCurveModel::View view = PaneView();
        m_Model.WriteSpan(view, m_LastDragX, x, SelectedResonance(), SelectedExcitationResonance(), view.ValueAt(y));
        platform::postRedraw(Handle(), 0, 0);
        m_LastDragX = x;
        return 0;
    }
    m_Near = {};
    if (m_pDataObject && m_Model.PerResonance()) {
        const CEpRCurveModel::View view = PaneView();
        const double t = view.TimeAt(x);
        // The readout's time lies half a frame later than the pointer: with a period of 0.01 and t
        // = 0.500 it is 0.505. Nearest gets the unshifted t.
        m_HoverTime = t + m_Model.FramePeriod() / 2.0;
        m_Near = m_Model.Nearest(t, view.ValueAt(y), view.ValuePerPixel());
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CEpRCurveWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDrawDrag) {
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        m_LastDragX = -1;
        if (m_pTipFrame)
            m_pTipFrame->DiscardTipBackground();
        // Other views may show the edited track, so the manager redraws them all; without one,
        // this window redraws its own panes.
        if (CWorkspaceManager* manager = Manager())
            manager->RedrawAllViews(true);
        else
            RedrawPanes(GetDrawMode());
        return 0;
    }
    // The frequency editor selects on a plain click: released where it was pressed.
    if (m_Model.GetQuantity() == Q::kResonanceFrequency && m_pDataObject && m_MouseMode == kMouseCursorDrag &&
        x == m_Press.x && y == m_Press.y && !(keys & platform::kModControl) && SelectAt(x, y)) {
        platform::postRedraw(Handle(), 0, 0);
        InvalidateOther();
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CEpRCurveWnd::OnChar(int character)
{
    if (character == ' ') {
        // The space bar toggles: request 1 while a player runs, request 0 otherwise.
        OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
        return 0;
    }
    if (character == '.' && m_Model.PerResonance()) {
        // The key is consumed even with nothing to delete, so it does not reach the base class.
        if (!m_pDataObject || (SelectedResonance() < 0 && SelectedExcitationResonance() < 0))
            return 0;
        // A player reads the lists that the deletion changes: it ends first.
        m_Playback.Stop();
        SyncRow();
        // The deletion is placed by the time cursor, not by the mouse, and needs the current row,
        // hence the SyncRow before it.
        m_Model.DeleteRun(m_Panes[0].TimeCursorValue, SelectedResonance(), SelectedExcitationResonance());
        platform::postRedraw(Handle(), 0, 0);
        InvalidateOther();
        return 0;
    }
    return CChildWnd::OnChar(character);
}

bool CEpRCurveWnd::handles(int id) const
{
    // The ids claimed here have to match those onCommand dispatches; both leave the rest to the
    // base class.
    return id == kRevertId || id == kUpdateId || CChildWnd::handles(id);
}

void CEpRCurveWnd::onCommand(int id)
{
    if (id == kUpdateId)
        OnUpdate();
    else if (id == kRevertId)
        OnRevert();
    else
        CChildWnd::onCommand(id);
}

// ---- UPDATE and REVERT ----

CPhU* CEpRCurveWnd::TargetPhU(CPhUWnd** list) const
{
    *list = nullptr;
    CWorkspaceManager* manager = Manager();
    const CWorkspace* ws = Workspace();
    if (!manager || !ws)
        return nullptr;
    const int kind = TargetListKind(manager->GetVoiceDBCategory());
    *list = kind < 0 ? nullptr : dynamic_cast<CPhUWnd*>(ws->GetView(kind));
    // From here on *list can be set although the result is null, so callers test the returned PhU.
    // A PhU that is not null guarantees a list that is not null.
    if (!*list || !(*list)->m_pUnit)
        return nullptr;
    CTemplateUnit* unit = (*list)->m_pUnit;
    const int index = (*list)->m_SelectedPhU;
    if (index < 0 || index >= unit->GetChildCount())
        return nullptr;
    return dynamic_cast<CPhU*>(unit->GetChildAt(index));
}

void CEpRCurveWnd::OnUpdate()
{
    if (m_pUpdateButton)
        m_pUpdateButton->Button().setChecked(false);
    CPhUWnd* list = nullptr;
    CPhU* phu = TargetPhU(&list);
    CWorkspace* ws = Workspace();
    if (!phu || !ws || !ws->SingerDB) {
        platform::messages().show("Select the PhU to update in the database's PhU list first!");
        return;
    }
    platform::Point target{0, 0};
    list->GetPopupMenuPoint(&target);
    const Rect r = m_Panes[0].PlotRect;
    const platform::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The tip travels the way the data goes, from this pane to the list; OnRevert swaps the two
    // points.
    StartTip(Surface() ? Surface()->toScreen(centre) : centre, target, "UPDATING!!!", "SAVING!!!");
    platform::WaitCursor wait;
    // The player reads the track that is copied.
    m_Playback.Stop();
    // The PhU gets copies: after the save they are the database's alone (kept by it when the save
    // fails), so the workspace's own objects are never held twice.
    std::unique_ptr<CSound> sound;
    if (ws->InputSound) {
        sound = std::make_unique<CSound>(nullptr);
        // A nonzero result discards the copy, and SetSound is then skipped.
        if (ws->InputSound->CopyTo(sound.get()) != 0)
            sound.reset();
    }
    auto copyOf = [](const CSmsTrack* track) {
        std::unique_ptr<CSmsTrack> copy;
        if (track) {
            copy = std::make_unique<CSmsTrack>();
            platform::Lock lock(track->GetLock());
            track->CopyTimeRange(copy.get(), 1, -1.0, -1.0);
        }
        return copy;
    };
    CSmsTrack* eprTrack = ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
    CSmsTrack* residualTrack = ws->SmsFile ? ws->FindTrack(ws->LinkedTrack) : nullptr;
    std::unique_ptr<CSmsTrack> epr = copyOf(eprTrack);
    // When both workspace entries lead to the same track, it is stored as the EpR track alone and
    // SetResidualTrack is not called.
    std::unique_ptr<CSmsTrack> residual = residualTrack != eprTrack ? copyOf(residualTrack) : nullptr;
    // get() passes plain pointers: the unique_ptrs here stay the owners until the outcome of the
    // save is known.
    if (sound)
        phu->SetSound(sound.get());
    if (epr)
        phu->SetEpRTrack(epr.get(), 1, 0);
    if (residual)
        phu->SetResidualTrack(residual.get(), 1);
    phu->SetModified(1);
    if (ws->SingerDB->SaveFile(0) != 0) {
        // After a failed save the PhU still refers to the copies, so they must outlive this
        // method; each is released and given to the database. After a successful save the
        // unique_ptrs free them on return.
        for (CChunk* kept : {static_cast<CChunk*>(sound.release()), static_cast<CChunk*>(epr.release()),
                             static_cast<CChunk*>(residual.release())})
            if (kept)
                ws->SingerDB->KeepAttached(std::unique_ptr<CChunk>(kept));
        platform::messages().show("The database could not be saved: " + ws->SingerDB->GetFolderPath());
    }
}

void CEpRCurveWnd::OnRevert()
{
    if (m_pRevertButton)
        m_pRevertButton->Button().setChecked(false);
    CPhUWnd* list = nullptr;
    CPhU* phu = TargetPhU(&list);
    if (!phu) {
        platform::messages().show("Select the PhU to reload in the database's PhU list first!");
        return;
    }
    platform::Point from{0, 0};
    list->GetPopupMenuPoint(&from);
    const Rect r = m_Panes[0].PlotRect;
    const platform::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    StartTip(from, Surface() ? Surface()->toScreen(centre) : centre, "REVERTING!!!", "LOADING!!!");
    platform::WaitCursor wait;
    m_Playback.Stop();
    std::unique_ptr<CSound> sound = phu->LoadSound();
    std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
    std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
    // Only the EpR track is required; the sound and the residual may be null. Returning before
    // SetPhUData leaves the list's present data in place.
    if (!epr) {
        platform::messages().show("The PhU holds no EpR track to reload.");
        return;
    }
    list->SetPhUData(std::move(sound), std::move(epr), std::move(residual));
}

// ---- The tip's flight (a timer, so the interface keeps running; FinishTipAnimation ends it) ----

void CEpRCurveWnd::StartTip(platform::Point from, platform::Point to, const char* text, const char* end)
{
    // An earlier flight is brought to its end first, because its points and texts are overwritten
    // below.
    FinishTipAnimation();
    m_TipFrom = {from.x - kTipDx, from.y};
    m_TipTo = {to.x - kTipDx, to.y};
    m_TipText = text;
    m_TipEnd = end;
    m_TipStep = 0;
    if (!m_pTipFrame)
        return;
    if (!m_pTipTimer)
        m_pTipTimer = std::make_unique<platform::Timer>();
    m_pTipTimer->start(1, [this] { TipStep(); });
}

// x moves evenly with t while y follows its cube, so the tip glides sideways first and covers most
// of its height late. From (100, 100) to (300, 500), step 250 gives t = 0.5, x = 200 and y = 100 +
// 400 x 0.125 = 150. The last step stops the timer and shows the end text at the exact target.
void CEpRCurveWnd::TipStep()
{
    if (!m_pTipFrame || m_TipStep >= kTipSteps)
        return;
    const double t = 0.002 * m_TipStep;
    const int x = static_cast<int>(m_TipFrom.x + (m_TipTo.x - m_TipFrom.x) * t);
    const int y = static_cast<int>(m_TipFrom.y + (m_TipTo.y - m_TipFrom.y) * t * t * t);
    m_pTipFrame->ShowTip(x, y, 1, m_TipText);
    if (++m_TipStep >= kTipSteps) {
        if (m_pTipTimer)
            m_pTipTimer->stop();
        m_pTipFrame->ShowTip(m_TipTo.x, m_TipTo.y, 1, m_TipEnd);
    }
}

// Jumps to the last step and runs it once, so an interrupted flight ends through the same code as
// a full one. A flight that is already over is left alone.
void CEpRCurveWnd::FinishTipAnimation()
{
    if (m_TipStep >= kTipSteps)
        return;
    m_TipStep = kTipSteps - 1;
    TipStep();
}
