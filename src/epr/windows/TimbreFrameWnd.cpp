/*
 * Holds its own copy of one frame, draws it with its resonance layers, plays it on a thread and
 * writes it back into the singer database. OpenFrame and the sort change the copy under the window
 * lock, which drawing also takes, and then pass a fresh copy to a running player. The player feeds
 * the waveform ring through a plain pointer, so it is joined before the ring goes and started
 * again when a ring comes or goes. Both update commands go through BeginWriteBack, which finds the
 * target frame in the timbre-model view and starts the moving tip.
 */
#include "epr/windows/TimbreFrameWnd.h"

#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/SynthesisParams.h"
#include "epr/TimbreFramePicture.h"
#include "epr/windows/TimbreModelWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/StackedPlotFrame.h"
#include "gui/TipButton.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Timer.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PlaySmsFrameThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/RealtimeWaveWnd.h"
#include "views/ViewSupport.h"

namespace {

using platform::Colour;
using platform::Rect;

constexpr Colour kBackground = Colour::fromWord(0x000000);
constexpr Colour kGridGrey = Colour::rgb(200, 200, 200);
constexpr Colour kShapeGreen = Colour::rgb(0, 255, 0);
constexpr Colour kPeakOuter = Colour::rgb(200, 80, 80);
constexpr Colour kPeakInner = Colour::rgb(255, 120, 120);
constexpr Colour kModelPeak = Colour::rgb(255, 155, 155);
constexpr Colour kZoneSelected = Colour::rgb(255, 100, 100);
constexpr Colour kZone = Colour::rgb(255, 255, 0);
constexpr Colour kResidualShape = Colour::rgb(215, 215, 50);
constexpr Colour kMisfit = Colour::rgb(155, 155, 255);
// By row: excitation resonances, their selection, resonances, their selection.
constexpr Colour kExcitationResonance[2] = {Colour::rgb(155, 255, 155), Colour::rgb(0, 180, 50)};
constexpr Colour kExcitationSelected[2] = {Colour::rgb(200, 255, 200), Colour::rgb(210, 210, 255)};
constexpr Colour kResonance[2] = {Colour::rgb(255, 255, 255), Colour::rgb(160, 160, 215)};
constexpr Colour kResonanceSelected[2] = {Colour::rgb(200, 200, 255), Colour::rgb(210, 210, 255)};
constexpr double kConstantTime = 123456.0;
constexpr int kTipDx = 50;

// The order is fixed by the item constants that index m_ToolRows[0]; a row out of place would give
// labels, controls and clicks to the wrong item. The widths of the two combo items also set how
// wide their lists drop down.
constexpr gui::ToolItemLook kItems[CTimbreFrameWnd::kToolItems] = {
    {ToolStripItem::kBitmap, 15, 381, 0, 0},     {ToolStripItem::kControl1, 50, 0, 0, 0},
    {ToolStripItem::kButton, 25, 623, 625, 624}, {ToolStripItem::kButton, 25, 511, 513, 512},
    {ToolStripItem::kButton, 25, 350, 353, 351}, {ToolStripItem::kDropDown, 70, 0, 0, 0},
    {ToolStripItem::kDropDown, 104, 0, 0, 0},    {ToolStripItem::kButton, 25, 626, 628, 627},
    {ToolStripItem::kControl, 0, 0, 0, 0},       {ToolStripItem::kControl, 0, 0, 0, 0},
};

void Square(platform::Painter& dc, int x, int y, int size, Colour colour)
{
    dc.fillRect(Rect{x, y, x + size, y + size}, colour);
}

// Every column of a curve as a size x size square centred on its row.
void SquareCurve(platform::Painter& dc, int x0, const CTimbreFramePicture::Curve& curve, int size, Colour colour)
{
    // Columns without a value are left out, which leaves gaps in the curve. With size 4, a point
    // at column 10 and row 50 gives a square from 8, 48 to 12, 52.
    for (std::size_t c = 0; c < curve.size(); ++c)
        if (curve[c] != CTimbreFramePicture::kNoRow)
            Square(dc, x0 + static_cast<int>(c) - size / 2, curve[c] - size / 2, size, colour);
}

} // namespace

CTimbreFrameWnd::CTimbreFrameWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    // Without a font table the window falls back on its caption font, here, in OnCreate and for
    // the labels of the picture.
    const platform::Font& font1 = m_pFonts ? m_pFonts[1] : m_CaptionFont;
    views::SetCaptionAndToolRow(*this, font1, /*icon=*/336, /*rowHeight=*/17, kItems);
    // Phase alignment starts switched on; StartPlayback reads this state into the player's
    // parameters.
    m_ToolRows[0][kPhaseAlignItem].Alternate = 1;
    // The row list and the sort button are hidden as OnEditModeSelected hides them for mode 0,
    // where resonances are not edited.
    m_ToolRows[0][kRowCombo].Hidden = 1;
    m_ToolRows[0][kSortItem].Hidden = 1;
    m_ToolRows[0][kWaveItem].LabelText = "Realtime waveform";
    m_ToolRows[0][kPlayItem].LabelText = "Play";
    m_ToolRows[0][kPhaseAlignItem].LabelText = "Phase alignment";
    m_ToolRows[0][kSortItem].LabelText = "Sort resonances";

    m_XZoomBoxShown = m_YZoomBoxShown = m_UnzoomBoxShown = 1;
    views::SetPlayStrip(*this);

    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    p = PlotPane{};
    p.AxisBandColour = kGridGrey;
    p.XAxis = p.YAxis = 1;
    p.YBandWidth = 35;
    p.XBandHeight = 15;
    p.XFont = p.YFont = font1;
    p.XUnit = "Hz";
    p.YUnit = "dB";
    p.XAxisType = 3;
    p.YAxisType = 1;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = Nyquist;
    // The level axis starts at 0 dB and ends at -140 dB, so the end value is the smaller one.
    // DrawFramePane sets the same limits again.
    p.YFrom = p.DataYStart = 0.0;
    p.YTo = p.DataYEnd = -140.0;
    p.TimeCursorShown = 1;
    p.TimeCursorPixel = -1;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    // No player runs yet, so the event starts out signalled and a wait on it would not block.
    m_PlayerDone.signal();
}

CTimbreFrameWnd::~CTimbreFrameWnd()
{
    // The player reads nothing of the window but the ring; it is joined before the ring and the
    // waveform frame go.
    StopPlayer();
    // The player is already gone at this point, so CloseWaveFrame does not start it again.
    CloseWaveFrame();
    // The timer's callback holds this window's pointer and must not fire during the teardown.
    if (m_pTipTimer)
        m_pTipTimer->stop();
    CChildWnd::StopPlayback();
    // The slider and the buttons are children of the window's surface and are released before
    // DestroyWindow takes it away.
    m_pSlider.reset();
    m_pUpdateFrameButton.reset();
    m_pUpdateSourceButton.reset();
    // The combo lists belong to the tool row's items; these are borrowed pointers and are just
    // cleared.
    m_pModeCombo = m_pRowCombo = nullptr;
    DestroyWindow();
}

CWorkspace* CTimbreFrameWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CWorkspaceManager* CTimbreFrameWnd::Manager() const
{
    return dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
}

int CTimbreFrameWnd::OnCreate()
{
    // The base class creates the surface that serves as parent to the controls below, so its
    // failure ends the creation here.
    if (CChildWnd::OnCreate() == -1)
        return -1;
    platform::Window* parent = Surface();
    const platform::Font& font1 = m_pFonts ? m_pFonts[1] : m_CaptionFont;
    m_pSlider = std::make_unique<CFloatSliderCtrl>(parent, kSliderId, m_pTipFrame);
    // Positions and values share the range 0 to 1000, so OnSliderMoved can take the position as
    // the value without scaling.
    m_pSlider->Slider().setRange(0, 1000);
    m_pSlider->Slider().setPosition(0);
    m_pSlider->m_Min = 0.0f;
    m_pSlider->m_Max = 1000.0f;
    m_pSlider->Slider().onScroll = [this](int, int position, int) { OnSliderMoved(position); };
    m_pSlider->Slider().show();

    auto mode = std::make_unique<platform::ComboList>(parent, kModeComboId);
    for (const char* text : {"Zone points", "Resonances", "Excitation"})
        mode->addString(text);
    // Set before onSelect is attached, so the initial choice cannot run a handler while
    // m_pModeCombo is still null.
    mode->setCurrent(EditMode);
    auto row = std::make_unique<platform::ComboList>(parent, kRowComboId);
    for (const char* text : {"Voiced excitation", "Unvoiced excitation"})
        row->addString(text);
    row->setCurrent(0);
    for (platform::ComboList* combo : {mode.get(), row.get()}) {
        combo->setFont(font1);
        combo->setBoxHeight(m_RowHeights[0]);
        // One handler serves both lists, and the control id tells them apart.
        combo->onSelect = [this](int index, int id) {
            if (id == kModeComboId)
                OnEditModeSelected(index);
            else
                OnRowSelected(index);
        };
    }
    mode->setDroppedWidth(kItems[kModeCombo].width);
    row->setDroppedWidth(kItems[kRowCombo].width);
    // The plain pointers are taken before the moves below, which leave mode and row empty.
    m_pModeCombo = mode.get();
    m_pRowCombo = row.get();
    m_ToolRows[0][kModeCombo].Control = std::move(mode);
    m_ToolRows[0][kRowCombo].Control = std::move(row);

    m_pUpdateFrameButton = std::make_unique<CTipButton>(parent, kUpdateFrameId, "update timbre frame", m_pTipFrame);
    m_pUpdateSourceButton = std::make_unique<CTipButton>(parent, kUpdateSourceId, "update timbre source", m_pTipFrame);
    for (CTipButton* button : {m_pUpdateFrameButton.get(), m_pUpdateSourceButton.get()}) {
        button->Button().setChecked(false);
        // Button clicks take the same path through onCommand as the menu commands.
        button->Button().onClick = [this](int id) { onCommand(id); };
        button->Button().show();
    }
    return 0;
}

int CTimbreFrameWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    // A redraw of the buttons alone leaves the child controls where they are.
    if (buttonsOnly)
        return result;
    // Passes on whether the strip is shown, so that the child controls follow the strip's
    // visibility.
    auto place = [this](platform::Window* control, int item) {
        gui::PlaceToolControl(control, m_ToolRows[0][static_cast<std::size_t>(item)], m_ToolStripShown != 0,
                              /*boxOnly=*/false);
    };
    if (m_pSlider)
        place(&m_pSlider->Slider(), kSliderItem);
    place(m_pModeCombo, kModeCombo);
    place(m_pRowCombo, kRowCombo);
    if (m_pUpdateFrameButton)
        place(&m_pUpdateFrameButton->Button(), kUpdateFrameButton);
    if (m_pUpdateSourceButton)
        place(&m_pUpdateSourceButton->Button(), kUpdateSourceButton);
    return result;
}

void CTimbreFrameWnd::RefreshToolStrip()
{
    // Before the window is created there is nothing to lay out. Afterwards the panes are laid out
    // first, because a Hidden flag may have changed, and the controls are placed on the result;
    // the null painter is accepted by DrawToolStrip for this.
    if (!Surface())
        return;
    LayoutPanes(false);
    DrawToolStrip(nullptr, false);
}

void CTimbreFrameWnd::OpenFrame(const CSmsFrame& frame, float nyquist, const std::string& caption)
{
    {
        // The lock covers just the exchange of the data and is released before the player is
        // updated and the window redrawn. An existing frame is cleared and reused with its memory.
        // The caller's frame is only read, so later edits here do not touch it.
        platform::Lock lock(WindowLock());
        if (Frame)
            Frame->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
        else
            Frame = std::make_unique<CSmsFrame>();
        frame.CopyTo(Frame.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
        // A rate of zero or below keeps the previous Nyquist frequency.
        if (nyquist > 0.0f)
            Nyquist = nyquist;
    }
    UpdatePlayingFrame();
    m_CaptionText = caption;
    RedrawAll();
}

int CTimbreFrameWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    if (!dc || !pane || pane->Hidden)
        return 0;
    return DrawFramePane(dc, pane);
}

int CTimbreFrameWnd::DrawFramePane(platform::Painter* dc, PlotPane* pane)
{
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    // The limits are set at each drawing because OpenFrame may have changed Nyquist since the last
    // one.
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = Nyquist;
    p.YFrom = p.DataYStart = 0.0;
    p.YTo = p.DataYEnd = -140.0;
    const Rect r = p.PlotRect;
    // An empty plot rectangle has no room for the picture, but the base class still draws its part
    // of the pane.
    if (r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    dc->clip(r);
    dc->fillRect(r, kBackground);
    if (Frame) {
        // The picture works out the pixel rows and positions from these settings, and this method
        // just paints them. It gets a plain pointer to Frame, so the lock taken above must last
        // until the picture is finished.
        CTimbreFramePicture::Settings s;
        s.frame = Frame.get();
        s.nyquist = Nyquist;
        s.editMode = EditMode;
        s.row = m_ResonanceDataSelector;
        s.slider = SliderPosition;
        s.selectedZonePoint = SelectedZonePoint;
        s.selectedResonance = SelectedResonance;
        s.selectedExcitationResonance = SelectedExcitationResonance;
        views::SetPlotGeometry(s, p);
        const CTimbreFramePicture picture(s);
        const int x0 = r.left;
        // The curve's index is a column counted from the plot's left edge, hence the offset x0.
        for (std::size_t c = 0; c < picture.shape.size(); ++c)
            if (picture.shape[c] != CTimbreFramePicture::kNoRow)
                dc->setPixel(x0 + static_cast<int>(c), picture.shape[c], kShapeGreen);
        // From here on the painting order matters, since later layers cover earlier ones: peaks,
        // zone points, excitation, excitation resonances, residual shape, resonances, model peaks
        // and misfit. Without layers just the green shape appears.
        if (picture.HasLayers()) {
            dc->setPen(DrawingColour(6));
            // The line through the peaks begins at the plot's bottom left corner and joins them in
            // list order.
            dc->moveTo(r.left, r.bottom - 1);
            for (const CTimbreFramePicture::Pixel& peak : picture.peaks) {
                dc->lineTo(peak.x, peak.y);
                dc->moveTo(peak.x, peak.y);
            }
            // A second pass, so that the connecting line does not run across the peak squares.
            for (const CTimbreFramePicture::Pixel& peak : picture.peaks) {
                Square(*dc, peak.x - 2, peak.y - 2, 4, kPeakOuter);
                Square(*dc, peak.x - 1, peak.y - 1, 2, kPeakInner);
            }
            const platform::Font& font0 = m_pFonts ? m_pFonts[0] : m_CaptionFont;
            dc->setFont(font0);
            // Centres the text on the point and leaves out empty texts and points without a row.
            auto label = [&](const CTimbreFramePicture::Pixel& at, const std::string& text) {
                if (text.empty() || at.y == CTimbreFramePicture::kNoRow)
                    return;
                const platform::Point extent = dc->textExtent(text);
                dc->text(at.x - extent.x / 2, at.y - extent.y / 2, text);
            };
            dc->setTextColour(DrawingColour(0));
            for (const auto& zone : picture.zonePoints) {
                Square(*dc, zone.at.x - 2, zone.at.y - 2, 4, zone.selected ? kZoneSelected : kZone);
                if (zone.labelled)
                    label(CTimbreFramePicture::Pixel{zone.at.x, zone.at.y - 20}, zone.text);
            }
            const int row = m_ResonanceDataSelector ? 1 : 0;
            const auto& curve = picture.excitation;
            for (std::size_t c = 0; c < curve.size(); ++c) {
                // Draws the excitation as dashes of ten columns: columns 0 to 9 are painted, 10 to
                // 19 left free, 20 to 29 painted again.
                if ((c / 10) % 2 != 0 || curve[c] == CTimbreFramePicture::kNoRow)
                    continue;
                views::DrawExcitationMark(*this, *dc, x0 + static_cast<int>(c), curve[c], picture.boldExcitation);
            }
            auto resonances = [&](const std::vector<CTimbreFramePicture::Resonance>& list, Colour normal,
                                  Colour selected) {
                // The selected resonance is drawn 4 pixels thick, the others 2. The labels follow
                // in a loop of their own, so that no curve of the same list covers them.
                for (const auto& res : list)
                    SquareCurve(*dc, x0, res.rows, res.selected ? 4 : 2, res.selected ? selected : normal);
                for (const auto& res : list)
                    label(res.label, res.text);
            };
            resonances(picture.excitationResonances, kExcitationResonance[row], kExcitationSelected[row]);
            SquareCurve(*dc, x0, picture.residualShape, 2, kResidualShape);
            resonances(picture.resonances, kResonance[row], kResonanceSelected[row]);
            for (const CTimbreFramePicture::Pixel& peak : picture.modelPeaks)
                Square(*dc, peak.x - 1, peak.y - 1, 2, kModelPeak);
            for (const CTimbreFramePicture::Pixel& point : picture.misfit)
                Square(*dc, point.x - 1, point.y - 1, 2, kMisfit);
        }
    }
    return views::FinishClippedPane(*this, dc, pane, /*index=*/0);
}

void CTimbreFrameWnd::SyncEditModeCombo()
{
    if (m_pModeCombo)
        m_pModeCombo->setCurrent(EditMode);
    if (Surface())
        DrawToolStrip(nullptr, false);
}

// Gives the player a frame of its own, so that edits here never reach data the thread is reading.
// In mode 0 the EpR components are taken out of the copy; in the two resonance modes the sine
// magnitudes are. Without a frame the result is an empty frame, not null.
std::unique_ptr<CSmsFrame> CTimbreFrameWnd::PlayedCopy() const
{
    auto copy = std::make_unique<CSmsFrame>();
    if (!Frame)
        return copy;
    Frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
    copy->Clear(EditMode == 0 ? CTimbreFramePicture::kEpRBits : CSmsFrame::SineMagnitudes, /*keepMemory=*/0);
    return copy;
}

void CTimbreFrameWnd::UpdatePlayingFrame()
{
    // Without a player there is nothing to hand over: StartPlayback makes its own copy when it
    // runs.
    if (!Frame || !m_pPlayer)
        return;
    // One atomic exchange: a copy the player has not taken yet is freed here.
    m_pPlayer->ReplaceFrame(PlayedCopy(), /*resetVariedPitch=*/false);
}

void CTimbreFrameWnd::OnEditModeSelected(int index)
{
    // An index outside the list is held to 0 to 2, so -1 selects the zone points.
    EditMode = static_cast<signed char>(std::clamp(index, 0, 2));
    const int hidden = EditMode == 0 ? 1 : 0;
    // The hidden flags must be set before RefreshToolStrip, which lays the row out from them.
    m_ToolRows[0][kRowCombo].Hidden = hidden;
    m_ToolRows[0][kSortItem].Hidden = hidden;
    RefreshToolStrip();
    SyncEditModeCombo();
    platform::postRedraw(Handle(), 0, 0);
    // Gives the keyboard focus back to the window, as the list would otherwise keep taking the
    // keys.
    if (Surface())
        Surface()->setFocus();
}

void CTimbreFrameWnd::OnRowSelected(int index)
{
    // Selects which of the two rows is shown; it also picks the colour set in DrawFramePane.
    m_ResonanceDataSelector = static_cast<signed char>(index ? 1 : 0);
    RefreshToolStrip();
    SyncEditModeCombo();
    platform::postRedraw(Handle(), 0, 0);
    if (Surface())
        Surface()->setFocus();
}

void CTimbreFrameWnd::OnSliderMoved(int position)
{
    // The value goes into the next picture, and StartPlayback passes it to the player as the
    // Enhance parameter.
    SliderPosition = std::clamp(position, 0, 1000);
    platform::postRedrawAll(Handle(), 0);
    if (Surface())
        Surface()->setFocus();
}

int CTimbreFrameWnd::OnToolButton(int row, int item)
{
    if (row != 0)
        return 0;
    switch (item) {
    case kWaveItem:
        ToggleWaveFrame();
        return 0;
    case kPlayItem:
        TogglePlayback();
        return 0;
    case kPhaseAlignItem:
        // The item is switched first, so that ItemOn gives the new state. A running player takes
        // it at once; otherwise StartPlayback reads the item later.
        ToggleItem(item);
        if (m_pPlayer)
            m_pPlayer->params.SetParameter(SynthesisParam::PhaseAlign, ItemOn(item) ? 1.0f : 0.0f, kConstantTime);
        if (Surface())
            DrawToolStrip(nullptr, false);
        return 0;
    case kSortItem: {
        // The button shows as pressed while the sort runs. SyncEditModeCombo is what redraws the
        // strip with this state, and the second redraw at the end releases it.
        m_ToolRows[0][kSortItem].Alternate = 1;
        SyncEditModeCombo();
        if (Frame) {
            platform::Lock lock(WindowLock());
            // The sort orders both rows; the shown one is what the user sees change.
            Frame->SortResonances();
        }
        // Called after the lock's block has ended; the player gets the frame in its new order.
        UpdatePlayingFrame();
        if (!m_Panes[0].Hidden)
            platform::postRedraw(Handle(), 0, 0);
        m_ToolRows[0][kSortItem].Alternate = 0;
        if (Surface())
            DrawToolStrip(nullptr, false);
        return 0;
    }
    default:
        return 0;
    }
}

int CTimbreFrameWnd::OnPlayButton(int request)
{
    // Request 2 switches the regions on or off and other requests do nothing, since the frame is
    // played from the tool strip's own item.
    if (request == 2) {
        m_RegionsShown = !m_RegionsShown;
        platform::postRedrawAll(Handle(), 0);
    }
    return 0;
}

int CTimbreFrameWnd::OnLButtonUp(int keys, int x, int y)
{
    // Ends a drawing drag: the mouse capture is given up, the mode is cleared and the saved tip
    // background dropped, and then the views are redrawn. Other modes are left to the base class.
    if (m_MouseMode == kMouseDrawDrag) {
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        if (m_pTipFrame)
            m_pTipFrame->DiscardTipBackground();
        if (m_pWorkspaceManager)
            m_pWorkspaceManager->RedrawAllViews(true);
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

// Has to accept each id that onCommand acts on, with the same limits: three pitch tables, 25
// resonances and 256 phonemes. A range widened in one method must be widened in the other.
bool CTimbreFrameWnd::handles(int id) const
{
    switch (id) {
    case kSetResonanceCommand:
    case kAddAverageAmplitudeCommand:
    case kLoadResonancesCommand:
    case kSaveResonancesCommand:
    case kSaveFrameCommand:
    case kLoadFrameCommand:
    case kSetExcitationCommand:
    case kSetExcitationResonanceCommand:
        return true;
    default:
        break;
    }
    return id == kUpdateFrameId || id == kUpdateSourceId ||
           (id >= kPitchTableCommand && id <= kPitchTableCommand + 2) ||
           (id >= kSelectResonanceCommand && id < kSelectResonanceCommand + 25) ||
           (id >= kEstimatePhonemeCommand && id < kEstimatePhonemeCommand + 256) || CChildWnd::handles(id);
}

void CTimbreFrameWnd::onCommand(int id)
{
    switch (id) {
    case kSetResonanceCommand:
        OnSetSelectedResonance(false);
        return;
    case kSetExcitationResonanceCommand:
        OnSetSelectedResonance(true);
        return;
    case kSetExcitationCommand:
        OnSetExcitation();
        return;
    case kAddAverageAmplitudeCommand:
        OnAddAverageAmplitude();
        return;
    case kLoadResonancesCommand:
        OnLoadResonances();
        return;
    case kSaveResonancesCommand:
        OnSaveResonances();
        return;
    case kSaveFrameCommand:
        OnSaveSelectedFrame();
        return;
    case kLoadFrameCommand:
        OnLoadSelectedFrame();
        return;
    default:
        break;
    }
    if (id >= kSelectResonanceCommand && id < kSelectResonanceCommand + 25) {
        // The offset from the first command is the zero-based resonance index, so the first
        // command plus 3 selects resonance 3.
        SelectedResonance = id - kSelectResonanceCommand;
        platform::postRedrawAll(Handle(), 0);
    } else if (id >= kEstimatePhonemeCommand && id < kEstimatePhonemeCommand + 256) {
        OnEstimateFromPhoneme(id - kEstimatePhonemeCommand);
    } else if (id == kUpdateFrameId) {
        OnUpdateTimbreFrame();
    } else if (id == kUpdateSourceId) {
        OnUpdateTimbreSource();
    } else if (id >= kPitchTableCommand && id <= kPitchTableCommand + 2) {
        PitchTable = static_cast<unsigned char>(id - kPitchTableCommand);
        // The player reads its table at its start: a running one starts again with the new table.
        if (m_pPlayer) {
            StopPlayer();
            StartPlayback();
        }
    } else {
        CChildWnd::onCommand(id);
    }
}

void CTimbreFrameWnd::onMessage(const platform::PostedMessage& message)
{
    // This arrives as a posted message, sent by the callback that OpenWaveFrame installs, so the
    // frame is not destroyed from inside its own call. If the ring has already gone, just the
    // button is reset.
    if (message.message == kWaveFrameClosed) {
        // The waveform frame's own close box: as switching item 2 off.
        if (m_pWaveRing)
            CloseWaveFrame();
        m_ToolRows[0][kWaveItem].Alternate = 0;
        if (Surface())
            DrawToolStrip(nullptr, false);
        return;
    }
    CChildWnd::onMessage(message);
}

void CTimbreFrameWnd::StopPlayback()
{
    // The frame player is this class's own and unknown to the base class, so it is stopped here
    // first.
    StopPlayer();
    CChildWnd::StopPlayback();
}

// ---- Playback ----

void CTimbreFrameWnd::TogglePlayback()
{
    if (m_pPlayer) {
        StopPlayer();
    } else {
        StartPlayback();
    }
    // The button follows the player that really exists, so a start that failed or had no frame
    // leaves it off.
    m_ToolRows[0][kPlayItem].Alternate = m_pPlayer ? 1 : 0;
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CTimbreFrameWnd::StartPlayback()
{
    using namespace SynthesisParam;
    // Stopping first makes this method serve as a restart too, which OpenWaveFrame relies on. It
    // also leaves m_pPlayer null on each early return below.
    StopPlayer();
    // Without an opened frame there is nothing to play: the button stays off.
    if (!Frame)
        return;
    // The player stays in a local variable until it runs; if Start fails it is freed here and the
    // window has no half-started player.
    auto player = std::make_unique<CPlaySmsFrameThread>();
    CWorkspaceManager* manager = Manager();
    // The link points to this window's event and running flag and to the manager's output method,
    // or to the window's own when there is no manager. The player must be joined before any of
    // them goes.
    player->link =
        PlaybackLink{&m_PlayerDone, &m_PlayerRunning, manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
    player->currentFrame = PlayedCopy();
    player->nyquist = Nyquist;
    player->windowSizeFactor = WindowFactor;
    player->tableSelector = PitchTable;
    player->params.SetParameter(Type, 1.0f, kConstantTime);
    player->params.TimeMode = 1;
    player->params.SetParameter(PhaseAlign, ItemOn(kPhaseAlignItem) ? 1.0f : 0.0f, kConstantTime);
    player->params.SetParameter(Enhance, static_cast<float>(SliderPosition), kConstantTime);
    // Null when no waveform frame is open. The player gets a plain pointer and does not keep the
    // ring alive.
    player->realtimeWindow = m_pWaveRing.get();
    if (!player->Start())
        return;
    m_pPlayer = std::move(player);
}

void CTimbreFrameWnd::StopPlayer()
{
    if (!m_pPlayer)
        return;
    // Stop, then join: nothing the player reads goes before it has ended.
    m_pPlayer->StopAndJoin();
    m_pPlayer.reset();
}

void CTimbreFrameWnd::ToggleWaveFrame()
{
    if (m_pWaveRing)
        CloseWaveFrame();
    else
        OpenWaveFrame();
    // The ring, not the frame window, decides whether the waveform counts as open.
    m_ToolRows[0][kWaveItem].Alternate = m_pWaveRing ? 1 : 0;
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CTimbreFrameWnd::OpenWaveFrame()
{
    // The ring runs at the sample rate, twice the Nyquist frequency: 22050 Hz gives 44100. Window
    // and frame share its ownership.
    m_pWaveRing = std::make_shared<CRealtimeWaveRing>(2.0f * Nyquist);
    if (Surface()) {
        m_pWaveFrame = CRealtimeWaveWnd::OpenFrame(Surface(), m_pWaveRing);
        // The close box reaches this window through its handle, which outlives it harmlessly.
        const platform::WindowHandle self = Handle();
        // The callback captures the handle by value and not the window's pointer.
        m_pWaveFrame->m_NotifyWindow = [self](unsigned message, int wParam, int lParam) {
            self.post(message, wParam, lParam);
        };
    }
    // A running player takes the ring at its start: it starts again to feed the frame.
    if (m_pPlayer)
        StartPlayback();
}

void CTimbreFrameWnd::CloseWaveFrame()
{
    // Calling this with nothing open is harmless, as the destructor may do, and does not interrupt
    // the player.
    if (!m_pWaveRing && !m_pWaveFrame)
        return;
    // Remembered before StopPlayer clears it. The player writes through a plain pointer to the
    // ring, so it has to end before the ring is released and is then started again without one.
    const bool wasPlaying = m_pPlayer != nullptr;
    StopPlayer();
    if (m_pWaveFrame) {
        // Cleared before the destruction, so that closing from here does not post a close message
        // back to this window.
        m_pWaveFrame->m_NotifyWindow = nullptr;
        m_pWaveFrame->DestroyWindow();
        m_pWaveFrame.reset();
    }
    m_pWaveRing.reset();
    if (wasPlaying)
        StartPlayback();
}

// ---- Write-back ----

bool CTimbreFrameWnd::TipAnimationRunning() const
{
    return m_TipStep < kTipSteps;
}

void CTimbreFrameWnd::TipStep()
{
    if (!m_pTipFrame || m_TipStep >= kTipSteps)
        return;
    // The tip moves evenly in x, but its y follows the cube of t, so it starts flat and then bends
    // towards the target. At step 250, t is 0.5: from 100, 100 to 300, 500 the tip is at x = 200 -
    // 50 = 150 and y = 100 + 400 * 0.125 = 150.
    const double t = 0.002 * m_TipStep;
    const int x = static_cast<int>(m_TipFrom.x + (m_TipTo.x - m_TipFrom.x) * t) - kTipDx;
    const int y = static_cast<int>(m_TipFrom.y + (m_TipTo.y - m_TipFrom.y) * t * t * t);
    m_pTipFrame->ShowTip(x, y, 1, "UPDATING!!!");
    ++m_TipStep;
    // The last step stops the timer and shows the end text, if there is one, on the target itself
    // without the sideways shift.
    if (m_TipStep >= kTipSteps) {
        if (m_pTipTimer)
            m_pTipTimer->stop();
        if (!m_TipEnd.empty())
            m_pTipFrame->ShowTip(m_TipTo.x, m_TipTo.y, 1, m_TipEnd);
    }
}

void CTimbreFrameWnd::FinishTipAnimation()
{
    if (m_TipStep >= kTipSteps)
        return;
    // Jumps to the last step and runs it, so that an animation cut short ends like a full one,
    // with the timer stopped and the end text shown.
    m_TipStep = kTipSteps - 1;
    TipStep();
}

// Returns the stored frame to overwrite, or null. viewOpen tells two kinds of null apart: false
// means the timbre-model view is missing and both callers give up, true means the animation has
// started but no frame matches.
CTimbreFrame* CTimbreFrameWnd::BeginWriteBack(int button, const char* endTip, bool* viewOpen)
{
    *viewOpen = false;
    CTipButton* tip = button == kUpdateFrameId ? m_pUpdateFrameButton.get() : m_pUpdateSourceButton.get();
    if (tip)
        tip->Button().setChecked(false);
    CWorkspace* ws = Workspace();
    auto* view = ws ? dynamic_cast<CTimbreModelWnd*>(ws->GetView(42)) : nullptr;
    if (!view)
        return nullptr;
    *viewOpen = true;
    platform::Point target{0, 0};
    view->GetSelectedFramePoint(&target);
    // Ends a tip still on its way before its start, target and end text are overwritten below.
    FinishTipAnimation();
    const Rect r = m_Panes[0].PlotRect;
    const platform::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The tip frame works in screen coordinates, so the plot's centre is converted when there is a
    // surface.
    m_TipFrom = Surface() ? Surface()->toScreen(centre) : centre;
    m_TipTo = target;
    m_TipEnd = endTip ? endTip : "";
    m_TipStep = 0;
    if (!m_pTipTimer)
        m_pTipTimer = std::make_unique<platform::Timer>();
    m_pTipTimer->start(1, [this] { TipStep(); });
    auto* model = static_cast<CTimbreModel*>(ws->CurrentTimbreModel);
    // The selected list and frame are indices into the model the view shows. They mean nothing in
    // another model, so the workspace's current model must be the same one.
    if (!model || model != view->model)
        return nullptr;
    return model->GetFrameByList(view->selectedList, view->selectedFrame);
}

bool CTimbreFrameWnd::SaveDatabase()
{
    CWorkspace* ws = Workspace();
    if (!ws || !ws->SingerDB)
        return false;
    // SaveFile returns 0 on success. A failed save is reported to the user, while a missing
    // workspace or database gives false without a message.
    if (ws->SingerDB->SaveFile(0) == 0)
        return true;
    platform::messages().show("The database could not be saved: " + ws->SingerDB->GetFolderPath());
    return false;
}

void CTimbreFrameWnd::OnUpdateTimbreFrame()
{
    bool viewOpen = false;
    CTimbreFrame* target = BeginWriteBack(kUpdateFrameId, nullptr, &viewOpen);
    if (!viewOpen)
        return;
    // Without a target or an opened frame nothing is copied, but the database is still saved
    // below.
    if (target && target->GetFrame() && Frame) {
        CSmsFrame* stored = target->GetFrame();
        // The stored components are cleared first, so that old data does not remain beside the
        // new.
        stored->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/0);
        Frame->CopyTo(stored, CSmsFrame::kComponentBits, /*copyTime=*/1);
        target->SetModified(1);
        // The list holds its frames inline: its file is written again.
        if (CChunk* list = target->GetParent())
            list->SetModified(1);
    }
    SaveDatabase();
}

void CTimbreFrameWnd::OnUpdateTimbreSource()
{
    bool viewOpen = false;
    CTimbreFrame* target = BeginWriteBack(kUpdateSourceId, "SAVING!!!", &viewOpen);
    if (!viewOpen)
        return;
    // The wait cursor lasts until the method returns, through the level computation and the save.
    platform::WaitCursor wait;
    CWorkspace* ws = Workspace();
    // Unlike OnUpdateTimbreFrame, this returns without saving when there is no target.
    if (!target || !ws)
        return;
    target->SetSound(ws->InputSound.get());
    // The workspace's input track is looked up by its two indices; without an SMS file the track
    // passed on is null.
    CSmsTrack* track =
        ws->SmsFile ? ws->SmsFile->GetTrack(ws->InputTrack.GenericIndex, ws->InputTrack.TrackIndex) : nullptr;
    target->SetEpRTrack(track, /*computeLevels=*/1, /*fromSound=*/0);
    target->SetModified(1);
    // The parent list is marked as well, for the same reason as in OnUpdateTimbreFrame, and this
    // must happen before SaveDatabase.
    if (CChunk* list = target->GetParent())
        list->SetModified(1);
    SaveDatabase();
}
