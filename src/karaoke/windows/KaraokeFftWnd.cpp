// The karaoke FFT window: construction, the tool strip and its controls, the linked position, the
// recomputation of both sides, the readout, the context menu and the phase export.
#include "karaoke/windows/KaraokeFftWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "gui/SharedDrawing.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WindowHandle.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/SpectrumColumns.h"
#include "views/ViewSupport.h"

namespace {

using platform::Colour;

// Keeps one set of FFT settings for two recordings and turns tool strip, list, slider and linked
// cursor events into changes of it. The sliders and the cursor change Settings and post a redraw;
// the next paint learns from NeedsRecompute that the spectra are stale and calls Recompute, while
// buttons that alter settings call it at once. Recompute clamps the settings in place, hands them
// to the models that have a sound and remembers them, then UpdateControls writes them back to the
// controls. The position is a fraction, so its value in seconds depends on the recording
// m_CurrentSide selects.
constexpr Colour kStripGrey = Colour::fromWord(0xC8C8C8);

// The tool items: kind, width and bitmaps (normal, pressed, on).
constexpr gui::ToolItemLook kItems[CKaraokeFftWnd::kToolItemCount] = {
    {ToolStripItem::kButton, 25, 355, 357, 358}, {ToolStripItem::kButton, 25, 359, 360, 361},
    {ToolStripItem::kButton, 25, 350, 351, 353}, {ToolStripItem::kButton, 25, 372, 375, 377},
    {ToolStripItem::kButton, 25, 339, 341, 340}, {ToolStripItem::kDropDown, 120},
    {ToolStripItem::kBitmap, 28, 343},           {ToolStripItem::kControl1, 100},
    {ToolStripItem::kControl1, 100},           {ToolStripItem::kButton, 25, 383, 385, 386},
    {ToolStripItem::kButton, 25, 383, 385, 386}, {ToolStripItem::kLabel, 0},
};

} // namespace

CKaraokeFftWnd::CKaraokeFftWnd(CTipMDIFrame* mainFrame)
    : CFftToolWnd(kItems, kWindowTypeList, kWindowSizeSlider, kZeroPaddingSlider, kLabel)
{
    m_pTipFrame = mainFrame;
    const platform::Font& font1 = m_pWorkspaceManager ? m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    // Pane 0 starts visible. Panes 1 and 2 stay hidden until OnToolButton clears their Hidden
    // flag.
    m_Panes.resize(3);
    const char* yUnits[3] = {"Db", "", "Error"};
    for (int i = 0; i < 3; ++i) {
        PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
        p = PlotPane();
        p.PaneNumber = i;
        p.Hidden = i == 0 ? 0 : 1;
        p.AxisBandColour = kStripGrey;
        p.YAxis = 1;
        p.YBandWidth = 25;
        p.YFont = font1;
        p.YTextColour = i == 0 ? Colour::fromWord(0) : Colour::rgb(200, 50, 50);
        p.XAxis = 1;
        p.XBandHeight = 15;
        p.XFont = font1;
        p.XTextColour = Colour::fromWord(0);
        p.XAxisType = 3;
        p.XUnit = "Hz";
        p.YUnit = yUnits[i];
        p.TimeCursorShown = 1;
        p.TimeCursorPixel = -1;
        p.TimeCursorValue = kNoValue;
        p.ValueCursorShown = i == 0 ? 1 : 0;
        p.ValueCursorPixel = -1;
        // Starting ranges; once there is a sound, painting panes 0 and 1 replaces them from the
        // bin count and sample rate. The Y start is the top edge, so 0 lies at the top and -140 at
        // the bottom.
        p.DataXStart = p.XFrom = 0.0;
        p.DataXEnd = 2048.0;
        p.XTo = 11025.0;
        p.DataYStart = p.YFrom = 0.0;
        p.DataYEnd = p.YTo = -140.0;
        p.YAxisType = 1;
    }
    // In another kind of workspace, or without an SMS file, m_pDataObject stays as the base class
    // left it, so its users test it for null.
    if (CWorkspace* ws = Workspace(); ws && ws->WorkspaceType == kKaraokeWorkspace && ws->SmsFile)
        m_pDataObject = ws->SmsFile->GetTrack(0, 0);
}

CKaraokeFftWnd::~CKaraokeFftWnd()
{
    // The body runs before the members are destroyed, so playback is stopped while both side
    // models still exist.
    StopPlayback();
}

int CKaraokeFftWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    // The callbacks capture this, so they must not run once the window is gone.
    CreateFftControls(kNoPosition, kNoPosition, [this] { OnWindowTypeChanged(); },
                      [this](CFloatSliderCtrl* slider) { OnSliderScroll(slider); });
    char text[251] = "";
    if (CurrentSound())
        std::snprintf(text, sizeof text, "FFT size %d  Sound position %f", Settings.windowSize, PositionSeconds());
    m_ToolRows[0][kLabel].LabelText = text;
    return 0;
}

// SideSlot looks at the reference model, so m_CurrentSide is set after both sounds are in place.
// Clearing m_Computed forces a new analysis even when no setting has changed. No redraw is posted
// here; the next paint picks the sounds up.
void CKaraokeFftWnd::SetSounds(CSound* reference, CSound* user)
{
    platform::Lock lock(WindowLock());
    m_Sides[kReference].SetSound(reference);
    m_Sides[kUser].SetSound(user);
    m_CurrentSide = SideSlot();
    m_Computed = false;
}

void CKaraokeFftWnd::SetDataObject(CSmsTrack* data)
{
    platform::Lock lock(WindowLock());
    CChildWnd::SetDataObject(data);
}

CWorkspace* CKaraokeFftWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

// These tracks supply the peaks in the magnitude pane. They are separate from m_pDataObject, which
// supplies the frame window and the phase overlays.
CSmsTrack* CKaraokeFftWnd::AnalysisTrack(int slot) const
{
    const CWorkspace* ws = Workspace();
    if (!ws || !ws->KaraokeFiles[static_cast<std::size_t>(slot)])
        return nullptr;
    return ws->KaraokeFiles[static_cast<std::size_t>(slot)]->GetTrack(0, 0);
}

// Falls back to SideSlot when the selected side has lost its sound. The result is null when
// neither side has one, which callers use as the test for having nothing to show.
CSound* CKaraokeFftWnd::CurrentSound() const
{
    if (CSound* sound = GetSideSound(m_CurrentSide))
        return sound;
    return GetSideSound(SideSlot());
}

// With 441000 samples at 44100 Hz, a position of 0.25 gives 2.5 seconds. The same fraction gives
// another time in a recording of another length. A missing sound or a rate of zero gives 0.
double CKaraokeFftWnd::PositionSeconds() const
{
    const CSound* sound = CurrentSound();
    if (!sound || sound->GetSampleRate() <= 0)
        return 0.0;
    return static_cast<double>(sound->GetSampleCount()) * Settings.position / sound->GetSampleRate();
}

// Compares the settings with those of the last Recompute. Recompute stores its clamped values in
// both places, so an out-of-range setting triggers one new analysis and not one at every paint.
bool CKaraokeFftWnd::NeedsRecompute() const
{
    return !m_Computed || Settings.position != m_LastPosition || Settings.windowType != m_LastWindowType ||
           Settings.windowSize != m_LastWindowSize || Settings.zeroPadding != m_LastZeroPadding ||
           Settings.useWindowTable != m_LastTables || Settings.showCepstrum != m_LastCepstrum;
}

int CKaraokeFftWnd::Recompute()
{
    if (!CurrentSound())
        return 0;
    bool changed = false;
    {
        // The lock covers the settings and both models, and is released at the end of this block,
        // before the controls and the other views are updated.
        platform::Lock lock(WindowLock());
        FftSettings& s = Settings;
        // The finite test comes first because clamping a NaN returns the NaN, which would then
        // compare unequal to the last position at every paint.
        s.position = std::isfinite(s.position) ? std::clamp(s.position, 0.0, 1.0) : 0.0;
        if (s.windowType < 0 || s.windowType > 13)
            s.windowType = 1;
        s.windowSize = std::clamp(s.windowSize, FftSettings::kMinWindowSize, FftSettings::kMaxWindowSize);
        // Must be read before the m_Last values are overwritten below. Zero padding, window tables
        // and cepstrum are left out, so changing those does not invalidate the other views.
        changed = s.position != m_LastPosition || s.windowType != m_LastWindowType || s.windowSize != m_LastWindowSize;
        for (CFftSpectrumModel& side : m_Sides) {
            if (!side.GetSound())
                continue;
            side.settings = s;
            side.Recompute();
        }
        m_LastPosition = s.position;
        m_LastWindowType = s.windowType;
        m_LastWindowSize = s.windowSize;
        m_LastZeroPadding = s.zeroPadding;
        m_LastTables = s.useWindowTable;
        m_LastCepstrum = s.showCepstrum;
        m_Computed = true;
    }
    UpdateControls();
    if (changed && m_pWorkspaceManager) {
        m_pWorkspaceManager->InvalidateView(62);
        m_pWorkspaceManager->InvalidateView(61);
    }
    return 0;
}

void CKaraokeFftWnd::UpdateControls()
{
    if (!CurrentSound())
        return;
    if (m_pWindowTypeList)
        m_pWindowTypeList->setCurrent(Settings.windowType);
    if (m_pWindowSizeSlider)
        m_pWindowSizeSlider->Slider().setPosition(Settings.windowSize);
    // The slider holds the power of two: a factor of 8 shows as 3 and 0.25 as -2. The lower bound
    // keeps the logarithm away from zero and negative factors.
    if (m_pZeroPaddingSlider)
        m_pZeroPaddingSlider->Slider().setPosition(
            static_cast<int>(std::lround(std::log2(std::max(Settings.zeroPadding, 1e-6f)))));
    char text[251];
    std::snprintf(text, sizeof text, "FFT size %d  Window size %d Sound position %f",
                  2 * Side(SideSlot()).Spectrum().binCount, Settings.windowSize, PositionSeconds());
    m_ToolRows[0][kLabel].LabelText = text;
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CKaraokeFftWnd::PostRedrawAll()
{
    platform::postRedrawAll(Handle(), kDrawFull);
}

// Takes over a value when the frame carries its flag and the value is usable; otherwise the
// current setting stays. Nothing is clamped here, so Recompute has to run before the values are
// used.
void CKaraokeFftWnd::TakeFrameWindow()
{
    if (!m_pDataObject)
        return;
    CSmsFrame frame;
    m_pDataObject->GetFrameAtTime(PositionSeconds(), &frame,
                                  CSmsFrame::AnalysisWindowType | CSmsFrame::AnalysisWindowSize, nullptr, 128, 44100,
                                  1.0f, nullptr, 1);
    if ((frame.GetFlags() & CSmsFrame::AnalysisWindowType) && frame.GetWindowType() != CSmsFrame::kNoWindowType)
        Settings.windowType = static_cast<int8_t>(frame.GetWindowType());
    if ((frame.GetFlags() & CSmsFrame::AnalysisWindowSize) && frame.GetWindowSize() > 0)
        Settings.windowSize = frame.GetWindowSize();
}

int CKaraokeFftWnd::OnToolButton(int row, int item)
{
    if (row != 0 || !CurrentSound() || item < 0 || item >= kToolItemCount)
        return 0;
    const auto toggle = [this, item] {
        // Flips the stored button state and returns the new one, so callers can assign it straight
        // to a setting.
        const int on = ButtonOn(item) ? 0 : 1;
        SetButton(item, on);
        return on;
    };
    switch (item) {
    case kSmsSettings: {
        // The manager names no track for this kind: the window keeps the one it was given.
        if (!m_pDataObject) {
            // Without a track there is no frame to read, so the button is forced off and the strip
            // redrawn to show it.
            SetButton(item, 0);
            DrawToolStrip(nullptr, false);
            return 0;
        }
        const int on = toggle();
        LayoutPanes(true);
        // Turning the button off leaves the window type and size last taken from the track in
        // force.
        if (on)
            TakeFrameWindow();
        Recompute();
        break;
    }
    case kPeaks:
        if (!AnalysisTrack(kReference)) {
            SetButton(item, 0);
            DrawToolStrip(nullptr, false);
            return 0;
        }
        toggle();
        LayoutPanes(true);
        break;
    case kPhasePane:
        // Hidden is the inverse of the button state, and the panes have to be laid out again to
        // share the space.
        m_Panes[1].Hidden = toggle() ? 0 : 1;
        LayoutPanes(true);
        break;
    case kErrorPane:
        m_Panes[2].Hidden = toggle() ? 0 : 1;
        LayoutPanes(true);
        break;
    case kWindowTables:
        Settings.useWindowTable = toggle();
        Recompute();
        break;
    case kOctaveReadout:
        // Affects the wording of the cursor text and no spectrum, so no recomputation is needed.
        m_OctaveReadout = toggle();
        break;
    case kCepstrum:
        Settings.showCepstrum = toggle();
        Recompute();
        break;
    default:
        return 0;
    }
    DrawToolStrip(nullptr, false);
    PostRedrawAll();
    return 0;
}

void CKaraokeFftWnd::OnWindowTypeChanged()
{
    // When the choice is not taken, the list is set back to the type held in Settings.
    if (!TakeWindowType(Settings))
        UpdateControls();
    PostRedrawAll();
}

void CKaraokeFftWnd::OnSliderScroll(CFloatSliderCtrl* slider)
{
    // The zero padding slider is an exponent limited to -6 to 6, so factors run from 1/64 to 64.
    // The spectra are not recomputed during the scroll but at the paint posted below.
    if (slider == m_pWindowSizeSlider.get())
        Settings.windowSize = slider->Slider().position();
    else if (slider == m_pZeroPaddingSlider.get())
        Settings.zeroPadding = static_cast<float>(std::pow(2.0, std::clamp(slider->Slider().position(), -6, 6)));
    else
        return;
    PostRedrawAll();
    UpdateControls();
    if (Surface())
        Surface()->setFocus();
}

int CKaraokeFftWnd::OnLinkedValueChanged(double value, int group)
{
    const CSound* sound = CurrentSound();
    if (group != 0 || !sound || sound->GetSampleCount() <= 0 || sound->GetSampleRate() <= 0)
        return 0;
    // The linked value is in seconds. In a recording of 120 seconds, 30 becomes 0.25, and a time
    // past the end becomes 1.
    const double duration = static_cast<double>(sound->GetSampleCount()) / sound->GetSampleRate();
    const double position = value / duration;
    Settings.position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    // Has to follow the new position, since TakeFrameWindow looks up the frame at PositionSeconds.
    if (m_pDataObject && ButtonOn(kSmsSettings))
        TakeFrameWindow();
    UpdateControls();
    PostRedrawAll();
    return 0;
}

int CKaraokeFftWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    *out = m_OctaveReadout ? views::FormatNumber("%.4f,", x) + " Octave" : views::FormatNumber("%.4f", x) + " Hz";
    *out += ", ";
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    if (pane == 0) {
        *out += views::FormatNumber("%.4f", y) + " " + p.YUnit;
        const CSound* sound = CurrentSound();
        // The peaks are those kept by the last paint. The two scales passed on are pixels per Hz
        // and pixels per level unit, so nearness can be judged on screen.
        if (!m_OctaveReadout && m_PeakCount > 0 && sound && sound->GetSampleRate() > 0) {
            const views::SpectrumMap map = views::SpectrumMap::Of(p);
            *out += views::NearestPartialText(x, y, m_PeakFrequencies.data(), m_PeakMagnitudes.data(), m_PeakCount,
                                              p.PlotRect.width() * p.XZoom / (sound->GetSampleRate() / 2.0),
                                              p.PlotRect.height() / (map.T - map.B));
        }
    } else if (pane == 1) {
        const double twoPi = 2.0 * M_PI;
        // Brings the phase into one turn, also when it is negative: -1 becomes 5.2832, shown as
        // 1.68PI.
        const double r = y - std::floor(y / twoPi) * twoPi;
        *out += views::FormatNumber("%.4f", r) + " " + p.YUnit + ", " + views::FormatNumber("%.2fPI", r / M_PI);
    }
    return 0;
}

void CKaraokeFftWnd::OnSavePhaseData()
{
    if (!CurrentSound())
        return;
    // A slider may have changed Settings with no paint since, and the export must match the
    // current values.
    if (NeedsRecompute())
        Recompute();
    ExportPhaseData(m_Sides[static_cast<std::size_t>(SideSlot())]);
}
