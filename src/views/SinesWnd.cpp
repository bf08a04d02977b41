/*
 * Builds the window's two panes and tool strip, ties its native controls to fields, and keeps the
 * current frame in step with the current time. The constructor fills in plain data only; OnCreate
 * then makes the sliders, combos and toggle buttons, whose callbacks change fields and trigger a
 * redraw. A new linked time updates m_CurrentTime first, then the region player and the frame
 * lookup, which both go by that field. The players run on their own threads, so a change of track
 * and the destructor join them before anything they read is released.
 */
#include "views/SinesWnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/StackedPlotFrame.h"
#include "gui/TipButton.h"
#include "gui/ToolStripBuilder.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/ComboList.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "views/ViewSupport.h"

namespace {

constexpr platform::Colour kBlack = platform::Colour::fromWord(0x000000);
constexpr platform::Colour kAxisGrey = platform::Colour::fromWord(0xC8C8C8);

// The bitmaps of the row-0 items (normal, pressed, on); 0 for none.
constexpr gui::ToolItemLook kItems[CSinesWnd::kToolItems] = {
    {ToolStripItem::kButton, 15, 362, 366, 367}, {ToolStripItem::kButton, 15, 363, 365, 364},
    {ToolStripItem::kBitmap, 15, 337, 0, 0},     {ToolStripItem::kControl1, 50, 0, 0, 0},
    {ToolStripItem::kBitmap, 15, 381, 0, 0},     {ToolStripItem::kControl1, 50, 0, 0, 0},
    {ToolStripItem::kButton, 25, 339, 341, 340}, {ToolStripItem::kButton, 25, 623, 624, 625},
    {ToolStripItem::kButton, 25, 511, 512, 513}, {ToolStripItem::kButton, 25, 350, 351, 353},
    {ToolStripItem::kDropDown, 70, 0, 0, 0},     {ToolStripItem::kDropDown, 104, 0, 0, 0},
    {ToolStripItem::kButton, 25, 626, 627, 628}, {ToolStripItem::kControl, 0, 0, 0, 0},
    {ToolStripItem::kControl, 0, 0, 0, 0},       {ToolStripItem::kControl, 0, 0, 0, 0},
};

} // namespace

// Sets up data only. The control pointers stay null until OnCreate has a surface to put the
// controls on, which is why the redraw and strip code tests them or Surface() first.
CSinesWnd::CSinesWnd(const platform::Font* fonts, const platform::Colour* levelColours, int levelCount,
                     CTipMDIFrame* frame)
{
    m_pFonts = fonts;
    m_pLevelColours = levelColours;
    m_LevelCount = std::max(2, levelCount);
    m_pTipFrame = frame;
    m_LevelCurve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f,
                           2000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    m_LevelCurve.AddPoint(1.0, 1.0f);
    // When fonts is not null it must hold at least two entries, because index 1 is read here and
    // again in OnCreate.
    const platform::Font& font1 = m_pFonts ? m_pFonts[1] : m_CaptionFont;

    views::SetCaptionAndToolRow(*this, font1, /*icon=*/336, /*rowHeight=*/17, kItems);
    // Alternate is the on state that ItemOn reads. The tracks item starts on and the spectrum item
    // off, which matches spectrum.Hidden = 1 further down.
    m_ToolRows[0][kTracksItem].Alternate = 1;
    m_ToolRows[0][kPhaseAlignItem].Alternate = 1;
    // These two items stay out of the strip until OnModeSelected receives mode 1 or 2.
    m_ToolRows[0][kRowCombo].Hidden = 1;
    m_ToolRows[0][kSortItem].Hidden = 1;
    // OnCreate reads these three labels back as the captions of the toggle buttons, so they must
    // be set before the window is created.
    m_ToolRows[0][kNormalizePitchButton].LabelText = "Normalize Pitch";
    m_ToolRows[0][kNormalizeAmpButton].LabelText = "Normalize Amp";
    m_ToolRows[0][kSmoothEnvelopeButton].LabelText = "Smooth Envelope";

    m_XZoomBoxShown = m_YZoomBoxShown = m_UnzoomBoxShown = 1;
    views::SetPlayStrip(*this);

    m_Panes.resize(2);
    for (int i = 0; i < 2; ++i) {
        PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
        p = PlotPane{};
        p.PaneNumber = i;
        p.AxisBandColour = kAxisGrey;
        p.XAxis = p.YAxis = 1;
        p.YBandWidth = 35;
        p.XBandHeight = 15;
        p.XFont = p.YFont = font1;
        p.TimeCursorShown = 1;
        p.TimeCursorPixel = -1;
        p.ValueCursorShown = 1;
        p.ValueCursorPixel = -1;
    }
    PlotPane& tracks = m_Panes[0];
    tracks.XUnit = "sec";
    tracks.YUnit = "Hz";
    tracks.XAxisType = 4;
    tracks.YAxisType = 3;
    // Group 0 carries the time: OnLinkedValueChanged treats a value of that group as the new
    // current time. Group 1 is frequency, shared by this pane's y axis and the spectrum's x axis.
    tracks.XLinkGroup = 0;
    tracks.YLinkGroup = 1;
    // The From end of a y axis holds the larger value: here 22050 Hz running down to 0, and in the
    // spectrum pane 0 dB running down to -140. SetDataObject replaces 22050 with the Nyquist
    // frequency of the real track.
    tracks.YFrom = tracks.DataYStart = 22050.0;
    if (WorkspaceType() == kMorphWorkspace) {
        tracks.SecondCursorShown = 1;
        // A pixel far outside the pane, so the second cursor is not visible until it is given a
        // real position.
        tracks.SecondCursorPixel = -10000000;
    }
    PlotPane& spectrum = m_Panes[1];
    spectrum.Hidden = 1;
    spectrum.XUnit = "Hz";
    spectrum.YUnit = "dB";
    spectrum.XAxisType = 3;
    spectrum.YAxisType = 1;
    spectrum.XLinkGroup = 1;
    spectrum.YLinkGroup = 2;
    spectrum.XTo = spectrum.DataXEnd = 22050.0;
    spectrum.YFrom = spectrum.DataYStart = 0.0;
    spectrum.YTo = spectrum.DataYEnd = -140.0;

    m_SelectionEnabled = 1;
    m_SelectionKind = 1;
    m_SelectionPresent = 0;
    // No region player runs yet, so its latch starts out as done.
    m_RegionDone.signal();
}

CSinesWnd::~CSinesWnd()
{
    // The players read the track, the region they were handed and this window: they end first.
    StopRegionPlayer();
    if (m_pSmsPlayer)
        m_pSmsPlayer->StopAndJoin();
    StopPlayback();
    // The region player feeds the sample ring shared with this frame, so the frame closes only
    // after that player has been joined.
    CloseWaveFrame();
    ReleaseCurrentFrame();
    // The controls live in the surface's widget: they go before it.
    m_pGainSlider.reset();
    m_pEnhanceSlider.reset();
    for (auto& button : m_pToggleButtons)
        button.reset();
    m_pModeCombo = m_pRowCombo = nullptr;
    DestroyWindow();
}

// The base class makes the surface that every control below takes as its parent. If it fails, -1
// is returned before any control exists.
int CSinesWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    platform::Window* parent = Surface();
    m_pGainSlider = std::make_unique<CFloatSliderCtrl>(parent, kGainSliderId, m_pTipFrame);
    m_pGainSlider->Slider().setRange(0, 12);
    m_pGainSlider->Slider().setPosition(6);
    // The value range equals the slider's position range, so one slider step is one unit. The
    // enhancement slider follows the same rule with 0 to 2000.
    m_pGainSlider->m_Min = 0.0f;
    m_pGainSlider->m_Max = 12.0f;
    m_pGainSlider->m_bTip = 0;
    m_pEnhanceSlider = std::make_unique<CFloatSliderCtrl>(parent, kEnhanceSliderId, m_pTipFrame);
    m_pEnhanceSlider->Slider().setRange(0, 2000);
    m_pEnhanceSlider->Slider().setPosition(0);
    m_pEnhanceSlider->m_Min = 0.0f;
    m_pEnhanceSlider->m_Max = 2000.0f;
    for (CFloatSliderCtrl* slider : {m_pGainSlider.get(), m_pEnhanceSlider.get()}) {
        // Both sliders share one handler, which tells them apart by id. The callbacks capture
        // this, so the sliders must not outlive the window; the destructor resets them before it
        // destroys the widget.
        slider->Slider().onScroll = [this](int, int position, int id) { OnSliderScroll(id, position); };
        slider->Slider().show();
    }

    const platform::Font& font1 = m_pFonts ? m_pFonts[1] : m_CaptionFont;
    auto mode = std::make_unique<platform::ComboList>(parent, kModeComboId);
    for (const char* text : {"Zone points", "Resonances", "Excitation"})
        mode->addString(text);
    auto row = std::make_unique<platform::ComboList>(parent, kRowComboId);
    for (const char* text : {"Voiced excitation", "Unvoiced excitation"})
        row->addString(text);
    // Both initial selections are made before onSelect is attached, so they cannot run
    // OnModeSelected or OnRowSelected during creation.
    mode->setCurrent(m_DisplayMode);
    row->setCurrent(0);
    for (platform::ComboList* combo : {mode.get(), row.get()}) {
        combo->setFont(font1);
        combo->onSelect = [this](int index, int id) {
            if (id == kModeComboId)
                OnModeSelected(index);
            else
                OnRowSelected(index);
        };
    }
    mode->setDroppedWidth(kItems[kModeCombo].width);
    row->setDroppedWidth(kItems[kRowCombo].width);
    mode->show();
    // The raw pointers are taken before the move, since mode and row are null afterwards. The tool
    // items own the combos from then on.
    m_pModeCombo = mode.get();
    m_pRowCombo = row.get();
    m_ToolRows[0][kModeCombo].Control = std::move(mode);
    m_ToolRows[0][kRowCombo].Control = std::move(row);

    const int ids[3] = {kNormalizePitchId, kNormalizeAmpId, kSmoothEnvelopeId};
    for (int k = 0; k < 3; ++k) {
        // Relies on the three button items being consecutive (13, 14, 15) and in the same order as
        // ids. DrawToolStrip and OnToggleButton use the same k from 0 to 2.
        const std::string& text = m_ToolRows[0][static_cast<std::size_t>(kNormalizePitchButton + k)].LabelText;
        m_pToggleButtons[k] = std::make_unique<CTipButton>(parent, ids[k], text, m_pTipFrame);
        platform::Button& button = m_pToggleButtons[k]->Button();
        button.setChecked(false);
        button.onClick = [this](int id) { OnToggleButton(id); };
        button.show();
    }
    m_pCurrentFrame = GetFrameAtTime(0.0);
    return 0;
}

// The base class draws the strip, then the native controls are placed on their items. A
// buttonsOnly call leaves the controls where they are.
int CSinesWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (buttonsOnly)
        return result;
    auto place = [this](platform::Window* control, int item) {
        gui::PlaceToolControl(control, m_ToolRows[0][static_cast<std::size_t>(item)], m_ToolStripShown != 0,
                              /*boxOnly=*/true);
    };
    if (m_pGainSlider)
        place(&m_pGainSlider->Slider(), kGainSlider);
    if (m_pEnhanceSlider)
        place(&m_pEnhanceSlider->Slider(), kEnhanceSlider);
    for (int k = 0; k < 3; ++k)
        if (m_pToggleButtons[k])
            place(&m_pToggleButtons[k]->Button(), kNormalizePitchButton + k);
    place(m_pModeCombo, kModeCombo);
    place(m_pRowCombo, kRowCombo);
    return result;
}

// Without a track the fallback of 22050 Hz keeps the frequency axes from collapsing to an empty
// range.
double CSinesWnd::Nyquist() const
{
    return m_pDataObject ? m_pDataObject->GetNyquistFrequency() : 22050.0;
}

void CSinesWnd::SetSpectrumAxes(PlotPane& p, double bottomDb) const
{
    p.XAxisType = 3;
    p.YAxisType = 1;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = Nyquist();
    p.YFrom = p.DataYStart = 0.0;
    p.YTo = p.DataYEnd = bottomDb;
}

// Returns 0 without a track, so a caller has to test the period before dividing by it, as
// OnLinkedValueChanged does.
double CSinesWnd::FramePeriod() const
{
    return m_pDataObject ? m_pDataObject->GetFramePeriod() : 0.0;
}

// Null both when no workspace is set and when it is of another type. The selection methods then
// fall back on the m_Local fields.
CWorkspace* CSinesWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CWorkspaceManager* CSinesWnd::Manager() const
{
    return dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
}

int CSinesWnd::SelectedResonance() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->SelectedResonance : m_LocalSelectedResonance;
}

int CSinesWnd::SelectedExcitationResonance() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->SelectedExcitationResonance : m_LocalSelectedExcitationResonance;
}

// Goes through the manager only if this window's workspace is the manager's current one; otherwise
// the index is stored directly and redraw has no effect. Any negative index is stored as -1.
// Setting one kind of selection clears the other, so at most one of the two is active on the
// direct paths.
void CSinesWnd::SelectResonance(int index, bool redraw)
{
    CWorkspaceManager* manager = Manager();
    if (manager && Workspace() && manager->GetCurrentWorkspace() == Workspace()) {
        manager->SelectResonance(index, redraw);
        return;
    }
    if (CWorkspace* ws = Workspace()) {
        ws->SelectedResonance = index < 0 ? -1 : index;
        ws->SelectedExcitationResonance = -1;
    } else {
        m_LocalSelectedResonance = index < 0 ? -1 : index;
        m_LocalSelectedExcitationResonance = -1;
    }
}

void CSinesWnd::SelectExcitationResonance(int index, bool redraw)
{
    CWorkspaceManager* manager = Manager();
    if (manager && Workspace() && manager->GetCurrentWorkspace() == Workspace()) {
        manager->SelectExcitationResonance(index, redraw);
        return;
    }
    if (CWorkspace* ws = Workspace()) {
        ws->SelectedExcitationResonance = index < 0 ? -1 : index;
        ws->SelectedResonance = -1;
    } else {
        m_LocalSelectedExcitationResonance = index < 0 ? -1 : index;
        m_LocalSelectedResonance = -1;
    }
}

// Scales the selection's position within the pane's x range to the track's duration. With a range
// of 0 to 200, a selection from 50 to 100 and a duration of 4 s, the result is 1 s to 2 s. A
// zero-width range passes the raw positions through.
void CSinesWnd::SelectionTimes(double* start, double* end) const
{
    const PlotPane& p = m_Panes[0];
    const double span = p.XTo - p.XFrom;
    const double duration = DataDuration();
    *start = span != 0.0 ? (m_SelXStart - p.XFrom) / span * duration : m_SelXStart;
    *end = span != 0.0 ? (m_SelXEnd - p.XFrom) / span * duration : m_SelXEnd;
    // A selection dragged from right to left still comes out in rising order.
    if (*start > *end)
        std::swap(*start, *end);
}

// The lookup goes by m_CurrentTime, while time is only recorded, so m_CurrentTime must be set
// before the call. The caller has to store the result in m_pCurrentFrame. If no frame is found,
// the recorded indices and time keep their earlier values.
CSmsFrame* CSinesWnd::GetFrameAtTime(double time)
{
    if (!m_pDataObject)
        return nullptr;
    if (m_OwnsFrameCopy) {
        delete m_pCurrentFrame;
        // Cleared at once so that the early returns below do not leave a dangling pointer behind.
        m_pCurrentFrame = nullptr;
    }
    CSmsFrame* frame = nullptr;
    int region = -1, index = -1;
    if (m_pDataObject->FindFrameAtTime(m_CurrentTime, &frame, &region, nullptr, &index) != 0 || !frame)
        return nullptr;
    m_CurrentRegionIndex = region;
    m_CurrentFrameIndex = index;
    m_CurrentFrameTime = time;
    if (!m_OwnsFrameCopy)
        return frame;
    auto copy = std::make_unique<CSmsFrame>();
    frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
    // Ownership passes to the caller; the next lookup or ReleaseCurrentFrame deletes the copy.
    return copy.release();
}

void CSinesWnd::ReleaseCurrentFrame()
{
    // m_OwnsFrameCopy must not change while a frame is held, or a frame of the track would be
    // deleted or a private copy leaked.
    if (m_OwnsFrameCopy)
        delete m_pCurrentFrame;
    m_pCurrentFrame = nullptr;
}

void CSinesWnd::SetDataObject(CSmsTrack* data)
{
    // A player that reads the old track ends first.
    StopRegionPlayer();
    if (m_pSmsPlayer)
        m_pSmsPlayer->StopAndJoin();
    {
        // Taken only after the joins, so a player thread waiting for this lock could still finish.
        platform::Lock lock(WindowLock());
        // A borrowed frame belongs to the old track, so it is dropped before the base class
        // switches tracks.
        ReleaseCurrentFrame();
        CChildWnd::SetDataObject(data);
        const double nyquist = Nyquist();
        PlotPane& tracks = m_Panes[0];
        tracks.YFrom = tracks.DataYStart = m_NormalizePitch ? 400.0 : nyquist;
        tracks.YTo = tracks.DataYEnd = 0.0;
        PlotPane& spectrum = m_Panes[1];
        spectrum.XFrom = spectrum.DataXStart = 0.0;
        spectrum.XTo = spectrum.DataXEnd = nyquist;
        m_pCurrentFrame = GetFrameAtTime(m_CurrentTime);
    }
}

int CSinesWnd::OnLinkedValueChanged(double value, int group)
{
    if (group != 0)
        return CChildWnd::OnLinkedValueChanged(value, group);
    if (!m_pDataObject)
        return 0;
    const double period = FramePeriod();
    // Rounds to the nearest frame for times from 0 up. With a period of 0.01 s, 0.127 gives 12.7 +
    // 0.5 = 13.2, truncated to 13, so 0.13 s.
    if (m_SnapToFrames && period > 0.0)
        value = std::trunc(value / period + 0.5) * period;
    // Cursor moves that snap to the same frame end here without a new lookup or redraw.
    if (std::fabs(value - m_CurrentTime) > 1e-8) {
        m_CurrentTime = value;
        UpdateRegionPlayer();
        m_pCurrentFrame = GetFrameAtTime(m_CurrentTime);
        platform::postRedraw(Handle(), 0, 1);
    }
    // The base class receives the snapped time, not the raw one.
    return CChildWnd::OnLinkedValueChanged(value, 0);
}

int CSinesWnd::SyncDisplayModeCombo()
{
    if (m_pModeCombo)
        m_pModeCombo->setCurrent(m_DisplayMode);
    if (Surface())
        DrawToolStrip(nullptr, false);
    return 0;
}

// An index other than 0, 1 or 2 is still stored, but leaves the two Hidden flags as they were.
void CSinesWnd::OnModeSelected(int index)
{
    m_DisplayMode = static_cast<signed char>(index);
    if (index == 0) {
        m_ToolRows[0][kRowCombo].Hidden = 1;
        m_ToolRows[0][kSortItem].Hidden = 1;
    } else if (index == 1 || index == 2) {
        m_ToolRows[0][kRowCombo].Hidden = 0;
        m_ToolRows[0][kSortItem].Hidden = 0;
    }
    AfterComboChange();
}

void CSinesWnd::OnRowSelected(int index)
{
    m_ResonanceDataSelector = static_cast<signed char>(index ? 1 : 0);
    AfterComboChange();
}

// Lays out the panes before the strip is redrawn. Focus returns to the surface at the end so that
// key presses reach the window and not the combo box.
void CSinesWnd::AfterComboChange()
{
    if (Surface())
        LayoutPanes(false);
    SyncDisplayModeCombo();
    platform::postRedraw(Handle(), 0, 1);
    if (Surface())
        Surface()->setFocus();
}

// Any id other than the first two counts as the smooth-envelope button.
void CSinesWnd::OnToggleButton(int id)
{
    const int k = id == kNormalizePitchId ? 0 : id == kNormalizeAmpId ? 1 : 2;
    int* state = k == 0 ? &m_NormalizePitch : k == 1 ? &m_NormalizeAmp : &m_SmoothEnvelope;
    *state = !*state;
    if (m_pToggleButtons[k])
        m_pToggleButtons[k]->Button().setChecked(*state != 0);
    PlotPane& p = m_Panes[0];
    if (k == 0) {
        if (m_NormalizePitch) {
            // Pane 0 keeps two separate y views, one per scale. Each switch saves the zoom and
            // offset being left and restores the other pair; the first switch to normalized pitch
            // uses the initial 8.0 and 0.875.
            m_SavedYZoom = p.YZoom;
            m_SavedYOffset = p.YOffset;
            p.YZoom = m_NormalizedYZoom;
            p.YOffset = m_NormalizedYOffset;
            p.ValueCursorShown = 0;
            p.ValueCursorPixel = -1;
        } else {
            m_NormalizedYZoom = p.YZoom;
            m_NormalizedYOffset = p.YOffset;
            p.YZoom = m_SavedYZoom;
            p.YOffset = m_SavedYOffset;
            p.ValueCursorShown = 1;
            p.YLinkGroup = 1;
            p.ValueCursorPixel = -1;
        }
        // The y range must follow the mode, 400 or the Nyquist frequency. SetDataObject makes the
        // same choice, so the two must be changed together.
        p.YFrom = p.DataYStart = m_NormalizePitch ? 400.0 : Nyquist();
    }
    DrawTracksNow();
    if (k == 2)
        DrawSpectrumNow();
}

// Paints at once instead of posting a redraw. The last argument tells DrawPane that the caller
// does not hold the lock.
void CSinesWnd::DrawTracksNow()
{
    if (!Surface() || m_Panes[0].Hidden)
        return;
    platform::ClientPainter dc(*Surface());
    DrawPane(&dc, &m_Panes[0], false);
}

void CSinesWnd::DrawSpectrumNow()
{
    if (!Surface() || m_Panes.size() < 2 || m_Panes[1].Hidden)
        return;
    platform::ClientPainter dc(*Surface());
    DrawPane(&dc, &m_Panes[1], false);
}

void CSinesWnd::FrameEdited()
{
    UpdateRegionPlayer();
    DrawSpectrumNow();
}
