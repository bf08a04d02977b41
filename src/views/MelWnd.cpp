/*
 * Draws cepstral coefficients over time in one pane and the spectral shape of a single frame in
 * the other, and lets the mouse rewrite a coefficient. A tool button picks the coefficient, a
 * Ctrl-drag writes it into m_Region through SetCoefficientAt, and EditDone redraws and sends a
 * fresh copy to a running player. The time cursor of the first pane decides which frame the second
 * one shows. Drawing and coefficient writes hold WindowLock(), while the player thread works on a
 * region of its own.
 */
#include "views/MelWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "platform/Keys.h"
#include "platform/qt/ImagePainter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

constexpr Colour kSwatches[CMelWnd::kButtons] = {Colour::rgb(0, 160, 0),   Colour::rgb(200, 0, 0),
                                                  Colour::rgb(255, 140, 0), Colour::rgb(0, 128, 128),
                                                  Colour::rgb(0, 0, 220),   Colour::rgb(128, 128, 128)};
constexpr Colour kBackground = Colour::rgb(200, 200, 200);
constexpr double kCoefficientTop = 5000.0;
constexpr double kShapeBottom = -100.0;

// A swatch button: the colour inside a frame (light when on, grey when disabled).
platform::Image Swatch(Colour colour, Colour frame)
{
    platform::Image image(20, 16, frame);
    // Leaves a frame 3 pixels wide around a field of 14 by 10.
    for (int x = 3; x < 17; ++x)
        for (int y = 3; y < 13; ++y)
            image.setPixel(x, y, colour);
    return image;
}

// Four decimals, cut to 15 characters to bound the cursor text: 12345678901.1234 loses its last
// digit.
std::string Number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    return std::string(buffer).substr(0, 15);
}

} // namespace

// Sets up the strip and both panes, but no button images; OnCreate makes those once the base
// window exists. Pane 0 is the coefficient pane and pane 1 the shape pane, and the other methods
// rely on these indices.
CMelWnd::CMelWnd(CTipMDIFrame* tipFrame) : m_Region(MelShape::MakeTestRegion())
{
    m_pTipFrame = tipFrame;
    views::SetPlotCaption(*this, resources::kCaptionIcon348);
    m_ToolStripShown = 1;
    m_ToolStripHeight = 17;
    m_RowCount = 1;
    m_ToolRows[0].resize(kButtons);
    for (ToolStripItem& item : m_ToolRows[0]) {
        item.Kind = ToolStripItem::kButton;
        item.FixedWidth = 20;
    }
    m_Panes.resize(2);
    for (int i = 0; i < 2; ++i) {
        PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
        views::SetTimePane(*this, p, kBackground);
        p.PaneNumber = i;
        p.XTextColour = p.YTextColour = Colour::rgb(0, 0, 0);
        p.TimeCursorShown = 1;
        p.TimeCursorPixel = -1;
        p.ValueCursorShown = 1;
        p.ValueCursorPixel = -1;
    }
    PlotPane& c = m_Panes[0];
    c.XTo = m_Region->GetDuration();
    c.YUnit = "Mel";
    // YFrom is the top edge and YTo the bottom one, so the larger value comes first.
    c.YFrom = kCoefficientTop;
    c.YTo = -kCoefficientTop;
    PlotPane& s = m_Panes[1];
    s.XLinkGroup = 2;
    s.XAxisType = 3;
    s.XUnit = "Hz";
    s.XTo = MelShape::kShapeTop;
    s.YUnit = "dB";
    s.YAxisType = 1;
    s.YFrom = 0.0;
    s.YTo = kShapeBottom;
}

// The player holds pointers to members of this window, so its thread has to end before they are
// destroyed. StopPlayback calls StopPlayer again, which then finds no player and does nothing
// more.
CMelWnd::~CMelWnd()
{
    StopPlayer();
    StopPlayback();
}

int CMelWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    for (int i = 0; i < kButtons; ++i) {
        ToolStripItem& item = m_ToolRows[0][static_cast<std::size_t>(i)];
        item.NormalBitmap = Swatch(kSwatches[i], Colour::rgb(192, 192, 192));
        item.AlternateBitmap = Swatch(kSwatches[i], Colour::rgb(255, 255, 255));
        item.PressedBitmap = Swatch(Colour::rgb(160, 160, 160), Colour::rgb(192, 192, 192));
    }
    return 0;
}

// The buttons work as a group in which at most one is on: a click toggles its own button and
// switches the others off, so clicking the active one leaves none selected.
int CMelWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item < 0 || item >= kButtons)
        return 0;
    for (int i = 0; i < kButtons; ++i) {
        ToolStripItem& b = m_ToolRows[0][static_cast<std::size_t>(i)];
        b.Pressed = 0;
        b.Alternate = i == item ? !b.Alternate : 0;
    }
    // Button 0 stands for coefficient 1, since value 0 of the cepstrum is neither drawn nor edited
    // here. With -1, SetCoefficientAt refuses to write.
    m_SelectedCoefficient = m_ToolRows[0][static_cast<std::size_t>(item)].Alternate ? item + 1 : -1;
    if (Surface())
        DrawToolStrip(nullptr, false);
    RedrawPanes(kDrawFull);
    return 0;
}

int CMelWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    // Held over the whole drawing so that the region is not edited meanwhile; the base class is
    // told through `true` that the lock is already taken.
    platform::Lock lock(WindowLock());
    if (dc && pane && !pane->PlotRect.isEmpty()) {
        if (pane == &m_Panes[0])
            DrawCoefficients(*dc, *pane);
        else if (pane == &m_Panes[1])
            DrawShape(*dc, *pane);
    }
    return CChildWnd::DrawPane(dc, pane, true);
}

// Asks the region for a frame at the time of each pixel column and joins each coefficient's rows
// by line segments. The axis range is set again first, because the scale below is derived from it.
void CMelWnd::DrawCoefficients(platform::Painter& dc, PlotPane& p)
{
    const Rect r = p.PlotRect;
    const int w = r.width(), h = r.height();
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = m_Region->GetDuration();
    p.YFrom = p.DataYStart = kCoefficientTop;
    p.YTo = p.DataYEnd = -kCoefficientTop;
    m_Back = platform::Image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    const double start = XWindowStart(p), span = XWindowWidth(p);
    // The window's height is negative here, as the axis runs downwards, so adding it to the top
    // gives the bottom and perValue comes out positive.
    const double top = YWindowStart(p), bottom = top + YWindowWidth(p);
    const double perValue = h / (top - bottom);
    const int hop = static_cast<int>(m_FrameStep * 44100.0 + 0.5);
    CSmsFrame frame;
    int previous[kButtons] = {};
    bool havePrevious = false;
    for (int i = 0; i < w; ++i) {
        const double t = start + i * (span / w);
        // The same frame object is reused for each column, so the features of the previous column
        // are cleared first.
        frame.Clear(CSmsFrame::Features, 1);
        m_Region->GetFrameAtTime(t, &frame, CSmsFrame::Features, nullptr, hop, 22050, 1.0f, nullptr, 1);
        const SmsFrameFeatures* features = frame.GetFeatures();
        if (!features) {
            // A column without features breaks the curves; the next one with features starts anew
            // instead of bridging the gap.
            havePrevious = false;
            continue;
        }
        for (int k = 1; k <= kButtons; ++k) {
            const double c = features->value[SmsFrameFeatures::kCepstrum + k];
            // With a window from 5000 to -5000 and a height of 200, a coefficient of 0 falls on
            // row 199 - 5000 * 0.02 = 99. Values outside the window are held one row beyond the
            // edge, so the line runs out of view.
            const int row = std::clamp(static_cast<int>((h - 1) - (c - bottom) * perValue), -1, h);
            if (havePrevious) {
                bp.setPen(DrawingColour(61 + k));
                bp.moveTo(i - 1, previous[k - 1]);
                bp.lineTo(i, row);
            }
            previous[k - 1] = row;
        }
        havePrevious = true;
    }
    dc.blit(m_Back, r.left, r.top);
    // The cursors come after the blit, which would otherwise cover them.
    DrawTimeCursors(&dc, 0, 0, 0, false);
    DrawValueCursor(&dc, 0, 0, 0);
}

// Shows one frame's spectral shape over lines at the multiples of the test pitch. The frame is
// chosen by the cursor of pane 0, so the time has to be read with that pane's scale.
void CMelWnd::DrawShape(platform::Painter& dc, PlotPane& p)
{
    const PlotPane& c = m_Panes[0];
    // Without a cursor, or with one outside the region, the frame chosen last is kept. A cursor at
    // 0.025 s with a step of 0.01 s selects frame 2.
    if (c.TimeCursorPixel >= 0) {
        const double t = XPixelToValue(c.TimeCursorPixel, 0);
        if (t >= 0.0 && t < m_Region->GetDuration())
            m_CurrentFrame = static_cast<int>(t / m_FrameStep);
    }
    // An index at or past the frame count draws nothing.
    const CSmsFrame* frame = m_Region->GetFrame(m_CurrentFrame);
    if (!frame)
        return;
    const Rect r = p.PlotRect;
    const int w = r.width(), h = r.height();
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = MelShape::kShapeTop;
    p.YFrom = p.DataYStart = 0.0;
    p.YTo = p.DataYEnd = kShapeBottom;
    platform::Image image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(image);
    const double start = XWindowStart(p), span = XWindowWidth(p);
    const double top = YWindowStart(p), bottom = top + YWindowWidth(p);
    const double perValue = h / (top - bottom);
    bp.setPen(DrawingColour(9));
    for (int k = 1; k <= 100; ++k) {
        const double f = k * MelShape::kTestPitch;
        // The multiples ascend, so the first one past the right edge ends the loop, while those
        // left of the window are just skipped.
        if (f > start + span)
            break;
        if (f < start)
            continue;
        const int x = static_cast<int>((f - start) / span * w);
        bp.moveTo(x, 0);
        bp.lineTo(x, h);
    }
    const CEnvelope* shape = frame->GetSpectralShape();
    if (shape) {
        bp.setPen(DrawingColour(6));
        for (int i = 0; i < w; ++i) {
            const double f = start + i * (span / w);
            // The shape is indexed by a fraction of kShapeTop and holds values relative to the
            // frame's level, which is added to get the dB shown.
            const double y = shape->GetValue(f / MelShape::kShapeTop) + frame->GetLevel();
            const int row = std::clamp(static_cast<int>((h - 1) - (y - bottom) * perValue), -1, h);
            if (i == 0)
                bp.moveTo(i, row);
            else
                bp.lineTo(i, row);
        }
    }
    dc.blit(image, r.left, r.top);
    DrawTimeCursors(&dc, 1, 0, 0, false);
    DrawValueCursor(&dc, 1, 0, 0);
}

// Gives, for example, "1000.0000 Hz, -50.0000 dB" in the shape pane. An invalid pane or a null
// `out` changes nothing, and the result is 0 either way.
int CMelWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    *out = Number(x) + " " + p.XUnit + ", " + Number(y) + " " + p.YUnit;
    return 0;
}

// Uses the scale of pane 0 wherever the pointer is, as just that pane is edited.
double CMelWnd::ValueAtRow(int y) const
{
    return YPixelToValue(y - m_Panes[0].PlotRect.top, 0);
}

// Writes the selected coefficient into the stored frame at time t; the caller holds WindowLock().
// It returns false and changes nothing when no coefficient is selected, no frame is found or the
// frame has no features.
bool CMelWnd::SetCoefficientAt(double t, double v)
{
    if (m_SelectedCoefficient < 1)
        return false;
    int index = 0;
    if (m_Region->GetFrameIndexAtTime(t, &index, nullptr) != 0)
        return false;
    CSmsFrame* frame = m_Region->GetFrame(index);
    if (!frame || !frame->GetFeatures())
        return false;
    frame->GetFeatures()->value[SmsFrameFeatures::kCepstrum + m_SelectedCoefficient] = static_cast<float>(v);
    // The shape is derived from the coefficients, so it has to follow each write, or the shape
    // pane would show the old curve.
    MelShape::RebuildShape(frame);
    return true;
}

// Called after the lock's scope has ended, since DrawPane takes the same lock. The player receives
// a complete new region and becomes its owner, so later edits here cannot reach the one it is
// reading.
void CMelWnd::EditDone()
{
    RedrawPanes(kDrawFull);
    if (m_Player && m_Playing) {
        auto copy = std::make_unique<CSmsRegion>();
        m_Region->CopyTo(copy.get(), 1);
        m_Player->ReplaceRegion(std::move(copy));
    }
}

int CMelWnd::OnLButtonDown(int keys, int x, int y)
{
    // Just a Ctrl-click with no other mouse action under way starts drawing; the base class
    // handles the rest.
    if (m_MouseMode != kMouseNone || !(keys & platform::kModControl))
        return CChildWnd::OnLButtonDown(keys, x, y);
    // With the mouse captured, moves and the button's release still arrive when the pointer leaves
    // the window.
    if (Surface())
        Surface()->capture();
    m_MouseMode = kMouseCoefficientDraw;
    {
        platform::Lock lock(WindowLock());
        SetCoefficientAt(XPixelToValue(x - m_Panes[0].PlotRect.left, 0), ValueAtRow(y));
    }
    EditDone();
    m_LastDragX = x;
    return 0;
}

int CMelWnd::OnMouseMove(int keys, int x, int y)
{
    // The shape pane follows the time cursor of the other pane, so a cursor drag needs both
    // redrawn. The event still goes on to the base class.
    if (m_MouseMode == kMouseCursorDrag)
        RedrawPanes(kDrawFull);
    if (m_MouseMode != kMouseCoefficientDraw)
        return CChildWnd::OnMouseMove(keys, x, y);
    const PlotPane& p = m_Panes[0];
    const double v = ValueAtRow(y);
    // The stretch since the last event is filled, so a fast drag leaves no frames untouched in
    // between. The order of the two ends is fixed here because the drag may run to the left.
    const int lo = m_LastDragX < 0 ? x : std::min(m_LastDragX, x);
    const int hi = m_LastDragX < 0 ? x : std::max(m_LastDragX, x);
    const double visibleStart = XWindowStart(p), visibleEnd = visibleStart + XWindowWidth(p);
    const double t1 = std::clamp(XPixelToValue(lo - p.PlotRect.left, 0), visibleStart, visibleEnd);
    const double t2 = std::clamp(XPixelToValue(hi - p.PlotRect.left, 0), visibleStart, visibleEnd);
    {
        platform::Lock lock(WindowLock());
        // From 0.10 to 0.135 s with a step of 0.01 s this gives 3 steps, so four frames are
        // written, the start included. The small addition keeps a whole number of steps from being
        // rounded down by one. All of them get the value at the current row.
        const long steps = static_cast<long>((t2 - t1) / m_FrameStep + 1e-9);
        for (long i = 0; i <= steps; ++i)
            SetCoefficientAt(t1 + static_cast<double>(i) * m_FrameStep, v);
    }
    EditDone();
    m_LastDragX = x;
    return 0;
}

int CMelWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode != kMouseCoefficientDraw)
        return CChildWnd::OnLButtonUp(keys, x, y);
    if (Surface())
        Surface()->release();
    m_MouseMode = kMouseNone;
    // -1 marks that there is no previous position, so OnMouseMove would start from its own x.
    m_LastDragX = -1;
    if (m_pTipFrame)
        m_pTipFrame->ShowTip(0, 0, 0, "");
    return 0;
}

int CMelWnd::OnKeyDown(int key)
{
    if (key == platform::key::kSpace) {
        TogglePlayback();
        return 0;
    }
    return CChildWnd::OnKeyDown(key);
}

// The thread is joined before its object is destroyed. It may be called without a player, and it
// also clears m_Playing.
void CMelWnd::StopPlayer()
{
    if (m_Player)
        m_Player->StopAndJoin();
    m_Player.reset();
    m_Playing = false;
}

void CMelWnd::TogglePlayback()
{
    if (m_Playing) {
        StopPlayer();
        return;
    }
    // m_Player can still be set here although m_Playing is false, when an earlier Start() failed;
    // that player is removed first.
    StopPlayer();
    m_Player = std::make_unique<CPlaySmsRegionThread>();
    m_OutputMode = views::OutputMode(m_pWorkspaceManager);
    // The link points into this window, so the window has to outlive the thread; the destructor
    // sees to that.
    m_Player->link = PlaybackLink{&m_DoneEvent, &m_PlaybackRunning, &m_OutputMode, &m_View};
    // Half of the 44100 Hz that DrawCoefficients uses for its hop, so both refer to the same
    // sample rate.
    m_Player->nyquist = 22050.0f;
    m_Player->framePeriod = m_FrameStep;
    m_Player->windowSizeFactor = 2.0f;
    // The player loops over its own copy; edits reach it as replacement copies.
    auto copy = std::make_unique<CSmsRegion>();
    m_Region->CopyTo(copy.get(), 1);
    // Ownership passes to the player as a raw pointer; ownsRegion below records it.
    m_Player->region = copy.release();
    m_Player->ownsRegion = 1;
    m_Player->keepTimeOnReplace = 1;
    m_Player->averagePitch = 0;
    m_Player->averageAmplitude = 0;
    m_Player->frequencyDeviation = 0;
    m_Player->residual = 0;
    // If the start fails, m_Playing stays false and the next press of the space key tries again.
    m_Playing = m_Player->Start();
}

// This window's player ends before the base class stops its own playback.
void CMelWnd::StopPlayback()
{
    StopPlayer();
    CChildWnd::StopPlayback();
}
