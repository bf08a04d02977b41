// The FFT spectrum window: construction, the tool strip and its controls, the linked position,
// the cursor readout, the context menu and the phase export.
#include "views/FftWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/AnalysisParamIds.h"
#include "core/SmsAnalysisParams.h"
#include "gui/SharedDrawing.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WindowHandle.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

using platform::Colour;

constexpr Colour kStripGrey = Colour::fromWord(0xC8C8C8);
constexpr Colour kLabelBlue = Colour::fromWord(0x3232C8);
// The tool items: kind, width and bitmaps (normal, pressed, on).
constexpr gui::ToolItemLook kItems[CFftWnd::kToolItemCount] = {
    {ToolStripItem::kButton, 25, 355, 357, 358},
    {ToolStripItem::kButton, 25, 359, 360, 361},
    {ToolStripItem::kButton, 25, 350, 351, 353},
    {ToolStripItem::kButton, 25, 372, 375, 377},
    {ToolStripItem::kButton, 25, 339, 341, 340},
    {ToolStripItem::kButton, 25, 1159, 1161, 1160},
    {ToolStripItem::kButton, 25, 1162, 1164, 1163},
    {ToolStripItem::kDropDown, 120},
    {ToolStripItem::kBitmap, 28, 343},
    {ToolStripItem::kControl1, 100},
    {ToolStripItem::kControl1, 100},
    {ToolStripItem::kButton, 25, 383, 385, 386},
    {ToolStripItem::kButton, 25, 383, 385, 386},
    {ToolStripItem::kLabel, 0},
};

// A number in the readout: "%.4f"-like formats in a field of at most 15 characters.
std::string Format(const char* format, double v)
{
    char buffer[16];
    // snprintf cuts a longer text and still ends it properly: 12345678901.2345 has 16 characters
    // and loses its last digit.
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

} // namespace

CFftWnd::CFftWnd(CTipMDIFrame* mainFrame)
    : CFftToolWnd(kItems, kWindowTypeList, kWindowSizeSlider, kZeroPaddingSlider, kStatusLabel)
{
    m_pTipFrame = mainFrame;
    const platform::Font& font1 = m_pWorkspaceManager ? m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    m_Panes.resize(4);
    struct PaneSpec {
        int hidden;
        const char* yUnit;
        Colour yLabel;
        int valueCursor;
        signed char yLink;
        int xSuppressed;
    };
    // Only the spectrum pane starts visible. Pane 1 starts with its X band hidden, which matches
    // what UpdatePhaseAxis sets while pane 2 is hidden.
    const PaneSpec specs[4] = {{0, "Db", Colour::fromWord(0), 1, 2, 0},
                               {1, "", kLabelBlue, 0, 0, 1},
                               {1, "Error", kLabelBlue, 0, 0, 0},
                               {1, "Band", kLabelBlue, 1, 3, 0}};
    for (int i = 0; i < 4; ++i) {
        PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
        p = PlotPane();
        p.PaneNumber = i;
        p.Hidden = specs[i].hidden;
        p.AxisBandColour = kStripGrey;
        p.YAxis = 1;
        p.YBandWidth = 25;
        p.YFont = font1;
        p.YTextColour = specs[i].yLabel;
        p.XAxis = 1;
        p.XBandHeight = 15;
        p.XFont = font1;
        p.XTextColour = Colour::fromWord(0);
        p.XAxisType = 1;
        p.XBandHidden = specs[i].xSuppressed;
        p.XUnit = "Hz";
        p.YUnit = specs[i].yUnit;
        p.TimeCursorShown = 1;
        p.TimeCursorPixel = -1;
        p.TimeCursorValue = kNoValue;
        p.XLinkGroup = 1;
        p.ValueCursorShown = specs[i].valueCursor;
        p.ValueCursorPixel = -1;
        p.YLinkGroup = specs[i].yLink;
    }
    // Ranges before the first drawing: the default spectrum axes.
    SetRanges(m_Panes[0], 0.0, 2048.0, 0.0, 11025.0, 0.0, -140.0, 1);
}

CFftWnd::~CFftWnd()
{
    StopPlayback();
}

int CFftWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    // These numbers only place the sliders; zero-padding position 2 corresponds to a factor of 4,
    // as OnSliderScroll converts it.
    CreateFftControls(
        /*windowSizePosition=*/250, /*zeroPaddingPosition=*/2, [this] { OnWindowTypeChange(); },
        [this](CFloatSliderCtrl* slider) { OnSliderScroll(slider); });
    // Cleared before the call below, so SetSoundObject writes just the short label and the sliders
    // keep their starting positions until the first SyncControls.
    m_ControlsSynced = false;
    SetSoundObject(GetSound(), nullptr);
    return 0;
}

void CFftWnd::SetSoundObject(CSound* sound, CSound* /*rightChannel*/)
{
    {
        // The lock covers only the change of sound in the model. The label and controls are
        // updated after it is released, as that can draw the tool strip.
        platform::Lock lock(WindowLock());
        m_Model.SetSound(sound);
    }
    if (m_ControlsSynced) {
        SyncControls();
        return;
    }
    char text[251] = "";
    // Without samples the text stays empty, which clears the label.
    if (m_Model.HasSamples())
        std::snprintf(text, sizeof text, "FFT size %d  Sound position %f", m_Model.settings.windowSize,
                      m_Model.PositionSeconds());
    SetStatusText(text);
}

void CFftWnd::SetDataObject(CSmsTrack* data)
{
    platform::Lock lock(WindowLock());
    CChildWnd::SetDataObject(data);
}

CSmsTrack* CFftWnd::FindTrack()
{
    // The track is looked up on first need and then kept through SetDataObject, so later calls
    // return the same one. The result is null when there is no workspace or its slot is empty.
    if (!m_pDataObject && m_pWorkspace) {
        using Slot = gui::ViewWorkspace::TrackSlot;
        // The view kind decides whose track is shown: 11 takes the hybrid slot, 21 and 79 the
        // output slot, every other kind the input slot.
        const Slot slot = m_ViewKind == 11                         ? Slot::Hybrid
                          : (m_ViewKind == 21 || m_ViewKind == 79) ? Slot::Output
                                                                   : Slot::Input;
        if (CSmsTrack* track = m_pWorkspace->FindTrack(slot))
            SetDataObject(track);
    }
    return m_pDataObject;
}

// Copies the analysis window stored in the track at the current position into the FFT settings. It
// neither recomputes nor redraws; its callers do that.
void CFftWnd::TakeFrameWindow()
{
    if (!m_pDataObject || !m_Model.HasSamples())
        return;
    CSmsFrame frame;
    m_pDataObject->GetFrameAtTime(m_Model.PositionSeconds(), &frame,
                                  CSmsFrame::AnalysisWindowType | CSmsFrame::AnalysisWindowSize, nullptr, 128, 44100,
                                  1.0f, nullptr, 1);
    // Type and size are taken separately, each only if the frame carries a usable value, so a
    // frame with just a size leaves the chosen type in place.
    if ((frame.GetFlags() & CSmsFrame::AnalysisWindowType) && frame.GetWindowType() != CSmsFrame::kNoWindowType)
        m_Model.settings.windowType = static_cast<int8_t>(frame.GetWindowType());
    if ((frame.GetFlags() & CSmsFrame::AnalysisWindowSize) && frame.GetWindowSize() > 0)
        m_Model.settings.windowSize = frame.GetWindowSize();
}

void CFftWnd::UpdatePhaseAxis()
{
    // The phase pane shows its own frequency band only while pane 2 is visible, so this has to run
    // after each change of pane 2's Hidden and before the panes are laid out.
    m_Panes[1].XBandHidden = m_Panes[2].Hidden ? 1 : 0;
}

void CFftWnd::PostRedrawAll()
{
    platform::postRedrawAll(Handle(), kDrawFull);
}

int CFftWnd::OnToolButton(int row, int item)
{
    if (row != 0 || !GetSound() || item < 0 || item >= kToolItemCount)
        return 0;
    // Flips the button and returns its new state, 1 for on. Pane flags use the opposite sense, so
    // the cases below turn it round for Hidden.
    const auto toggle = [this, item] {
        const int on = ToolItemOn(item) ? 0 : 1;
        SetToolItemOn(item, on);
        return on;
    };
    switch (item) {
    case kUseFrameWindow:
    case kShowSmsFrame: {
        // Both buttons need a track; without one the button is put back to off and the strip
        // redrawn, and nothing else changes.
        if (!FindTrack()) {
            SetToolItemOn(item, 0);
            DrawToolStrip(nullptr, false);
            return 0;
        }
        const int on = toggle();
        LayoutPanes(true);
        // Only switching on reads the frame's window. Switching off leaves the settings as they
        // were last taken.
        if (item == kUseFrameWindow && on) {
            TakeFrameWindow();
            Recompute();
        }
        break;
    }
    case kShowPhase:
        m_Panes[1].Hidden = toggle() ? 0 : 1;
        UpdatePhaseAxis();
        LayoutPanes(true);
        break;
    case kShowPitchError:
        m_Panes[2].Hidden = toggle() ? 0 : 1;
        UpdatePhaseAxis();
        LayoutPanes(true);
        break;
    case kUseWindowTable:
        // This button and the cepstrum one change the model's settings, so they recompute; the
        // phase slope, band and octave buttons only affect what is drawn.
        m_Model.settings.useWindowTable = toggle();
        Recompute();
        break;
    case kShowPhaseSlopes:
        m_ShowPhaseSlopes = toggle();
        break;
    case kShowBands:
        m_ShowBands = toggle();
        m_Panes[3].Hidden = m_ShowBands ? 0 : 1;
        LayoutPanes(true);
        break;
    case kOctaveAxis:
        m_OctaveAxis = toggle() != 0;
        break;
    case kCepstrum:
        m_Model.settings.showCepstrum = toggle() != 0;
        Recompute();
        break;
    // The list, sliders and label are tool items too, but they have no toggle, so they return
    // before the redraw.
    default:
        return 0;
    }
    DrawToolStrip(nullptr, false);
    PostRedrawAll();
    return 0;
}

void CFftWnd::OnWindowTypeChange()
{
    // On false the settings already hold the fallback type, and SyncControls makes the list show
    // it.
    if (!TakeWindowType(m_Model.settings))
        SyncControls();
    PostRedrawAll();
}

void CFftWnd::OnSliderScroll(CFloatSliderCtrl* slider)
{
    // The padding slider works in powers of two: position 3 gives a factor of 8, position -2 gives
    // 0.25. SyncControls does the reverse and must arrive at the same position, or the slider
    // would jump while it is dragged.
    if (slider == m_pWindowSizeSlider.get())
        m_Model.settings.windowSize = slider->Slider().position();
    else if (slider == m_pZeroPaddingSlider.get())
        m_Model.settings.zeroPadding = static_cast<float>(std::pow(2.0, slider->Slider().position()));
    else
        return;
    PostRedrawAll();
    SyncControls();
    // Focus returns from the slider to the window.
    if (Surface())
        Surface()->setFocus();
}

int CFftWnd::OnLinkedValueChanged(double value, int group)
{
    // Only group 0 carries a sound position in seconds; other groups are ignored.
    if (group != 0 || !m_Model.HasSamples())
        return 0;
    // The position must be set first, because TakeFrameWindow reads the frame at the model's
    // current position.
    m_Model.SetPositionSeconds(value);
    if (m_pDataObject && ToolItemOn(kUseFrameWindow))
        TakeFrameWindow();
    SyncControls();
    PostRedrawAll();
    return 0;
}

int CFftWnd::Recompute()
{
    int result = 0;
    {
        // The lock spans the calculation only, and the label, controls and other views are updated
        // once it is released.
        platform::Lock lock(WindowLock());
        result = m_Model.Recompute();
    }
    if (result == CFftSpectrumModel::kNoSound)
        return 0;
    if (result == CFftSpectrumModel::kSettingsChanged) {
        SyncControls();
        // The sound view that belongs to this spectrum is refreshed as well: 1 goes with 0, 11
        // with 10 and 21 with 20. Any other kind gives -1 and refreshes nothing.
        const int soundView = m_ViewKind == 1 ? 0 : m_ViewKind == 11 ? 10 : m_ViewKind == 21 ? 20 : -1;
        if (soundView >= 0 && m_pWorkspaceManager)
            m_pWorkspaceManager->InvalidateView(static_cast<signed char>(soundView));
    } else if (m_ControlsSynced) {
        // The label tells the FFT size of the spectrum shown; the controls stay as they are.
        char text[251];
        // The FFT size is twice the bin count, so 1024 bins are shown as 2048.
        std::snprintf(text, sizeof text, "FFT size %d  Window size %d Sound position %f",
                      2 * m_Model.Spectrum().binCount, m_Model.settings.windowSize, m_Model.PositionSeconds());
        SetStatusText(text);
    }
    return 0;
}

void CFftWnd::SyncControls()
{
    if (!GetSound())
        return;
    const FftSettings& s = m_Model.settings;
    if (m_pWindowTypeList)
        m_pWindowTypeList->setCurrent(s.windowType);
    if (m_pWindowSizeSlider)
        m_pWindowSizeSlider->Slider().setPosition(s.windowSize);
    if (m_pZeroPaddingSlider) {
        // Inverts the power of two and rounds to the nearest position. The cast truncates towards
        // zero, so the half is added for factors above 1 and subtracted otherwise: 8 gives 3.5 and
        // then 3, 0.25 gives -2.5 and then -2, and 1 gives -0.5 and then 0. The factor has to be
        // positive for the logarithm.
        const double e = std::log2(s.zeroPadding);
        m_pZeroPaddingSlider->Slider().setPosition(static_cast<int>(s.zeroPadding > 1.0f ? e + 0.5 : e - 0.5));
    }
    char text[251];
    std::snprintf(text, sizeof text, "FFT size %d  Window size %d Sound position %f", 2 * m_Model.Spectrum().binCount,
                  s.windowSize, m_Model.PositionSeconds());
    // From here on SetSoundObject updates the controls as well, and Recompute may write the label.
    m_ControlsSynced = true;
    SetStatusText(text);
}

void CFftWnd::SetStatusText(const std::string& text)
{
    std::string& label = m_ToolRows[0][kStatusLabel].LabelText;
    // Unchanged text is not drawn twice. Text set before the window has a surface leaves
    // m_StatusDrawn false, so the same text still gets drawn once there is one.
    if (label == text && m_StatusDrawn)
        return;
    label = text;
    m_StatusDrawn = Surface() != nullptr;
    if (Surface())
        DrawToolStrip(nullptr, false);
}

int CFftWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const bool pane0Shown = !m_Panes[0].Hidden;
    // Moving out of the band pane drops the selected band and redraws pane 0 without it. The test
    // against -1 limits this to one redraw, not one for each cursor move.
    if (pane != 3 && m_SelectedBand != -1 && pane0Shown) {
        m_SelectedBand = -1;
        platform::postRedraw(Handle(), kDrawFull, 0);
    }
    *out = m_OctaveAxis ? Format("%.4f,", x) + " Octave" : Format("%.4f", x) + " Hz";
    *out += ", ";
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    if (pane == 0) {
        // The last number is the height within the visible range, 0 at YTo and 1 at YFrom: with 0
        // and -140, a level of -35 gives 105 / 140 = 0.75.
        const double t = p.YFrom, b = p.YTo;
        *out += Format("%.4f", y) + " " + p.YUnit + ", " + " " + Format("%.4f", (y - b) / (t - b)) + " pos";
        if (!m_OctaveAxis && m_PartialCount > 0 && m_Model.HasSamples()) {
            // The last two arguments are scales in pixels per Hz and pixels per dB, so distances
            // along both axes can be compared as they appear on screen. The first one assumes x in
            // Hz, which is why the octave axis is excluded.
            const PaneMap map = MapOf(p);
            *out += views::NearestPartialText(x, y, m_PartialFrequencies.data(), m_PartialMagnitudes.data(),
                                              m_PartialCount,
                                              p.PlotRect.width() * p.XZoom / (m_Model.GetSampleRate() / 2.0),
                                              p.PlotRect.height() / (map.T - map.B));
        }
    } else if (pane == 1) {
        const double twoPi = 2.0 * M_PI;
        // Wraps the phase into 0 up to 2 pi. floor also handles negative values: -pi / 2 becomes 3
        // pi / 2 and is shown as 1.50PI.
        const double r = y - std::floor(y / twoPi) * twoPi;
        *out += Format("%.4f", r) + " " + p.YUnit + ", " + Format("%.2fPI", r / M_PI);
    } else if (pane == 3) {
        *out = Format("%.4f", x) + " " + p.XUnit + ", " + Format("%.4f", y) + " " + p.YUnit;
        // Band n lies at height n + 1, so the nearest one is found by rounding and subtracting 1:
        // y = 3.2 gives 2.7 and then band 2.
        const int n = static_cast<int>(y + 0.5 - 1.0);
        const CBandFilterBank& bank = m_Model.Bank();
        if (n >= 0 && n < bank.GetBandCount())
            *out += ", closest band [ " + Format("%.4f", bank.GetBand(n).low) + " ,  " +
                    Format("%.4f", bank.GetBand(n).high) + " ]";
        if (pane0Shown) {
            m_SelectedBand = n;
            platform::postRedraw(Handle(), kDrawFull, 0);
        }
    }
    return 0;
}

void CFftWnd::OnSavePhaseData()
{
    ExportPhaseData(m_Model, /*maxPath=*/250);
}
