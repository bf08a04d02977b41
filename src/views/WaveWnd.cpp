// The one-channel waveform window: construction, tool strip, playback, sample pencil, hoarseness
// template, keys, readout and context menus.
#include "views/WaveWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/StackedPlotFrame.h"
#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySoundThread.h"
#include "views/AnalysisRegion.h"
#include "views/RealtimeWaveWnd.h"

namespace {

constexpr int kCaptionBitmap = 319;
constexpr int kRegionBitmap = 378;
constexpr int kStopBitmap = 335;
constexpr int kPaneColour = 0x000000;
constexpr int kGridColour = 0xC8C8C8;

// The menus of pane 0 and beside it.
constexpr int kSelectionMenu = resources::kWaveSelectionMenu;
constexpr int kNoSelectionMenu = resources::kWaveMenu;
constexpr int kPaneMenu = resources::kWavePaneMenu;

struct ButtonBitmaps {
    int normal, pressed, on;
};

} // namespace

// Sets up the state that needs no surface; OnCreate later loads the strip's button images and
// creates the two sliders.
CWaveWnd::CWaveWnd()
{
    m_CaptionShown = 1;
    m_CaptionText.clear();
    m_CaptionTextColour = platform::Colour::fromWord(0xFFFFFF);
    m_CaptionFillColour = platform::Colour::fromWord(0xAE0A1A);
    m_CaptionIconShown = 1;
    m_CaptionIcon = platform::ImageBook::get(kCaptionBitmap);
    m_ToolStripShown = 1;
    m_ToolStripHeight = 20;
    m_RowCount = 1;
    m_RowHeights[0] = 20;
    hoarsenessTemplate.Configure(CEnvelope::kStorageSeparatePoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                                 -32768.0f, 32768.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);

    // One row of nine items: INFO, tilt, loop, width icon, width slider, jitter, waveform frame, phase
    // slider, label.
    static constexpr int kWidths[kToolItems] = {32, 25, 25, 28, 100, 25, 25, 150, 0};
    static constexpr int kKinds[kToolItems] = {ToolStripItem::kButton, ToolStripItem::kButton,   ToolStripItem::kButton,
                                               ToolStripItem::kBitmap, ToolStripItem::kControl1, ToolStripItem::kButton,
                                               ToolStripItem::kButton, ToolStripItem::kControl1, ToolStripItem::kLabel};
    // Entry i of kWidths and kKinds describes item i, and kButtons in OnCreate follows the same
    // order, so moving an item means changing all three tables and the item constants.
    m_ToolRows[0].resize(kToolItems);
    for (int i = 0; i < kToolItems; ++i) {
        m_ToolRows[0][i].Kind = static_cast<unsigned char>(kKinds[i]);
        m_ToolRows[0][i].FixedWidth = kWidths[i];
    }
    ToolStripItem& label = m_ToolRows[0][kLabelItem];
    label.FillColour = platform::Colour::fromWord(0xC8C8C8);
    label.TextColour = platform::Colour::fromWord(0);
    label.Font = m_CaptionFont;
    label.LabelText = "Region size 0";

    m_HScrollBarShown = 1;
    m_XZoomBoxShown = m_YZoomBoxShown = m_UnzoomBoxShown = 1;
    m_PlayStripShown = 1;
    m_PlayButtonCount = 3;
    m_PlayButtonWidths = {15, 15, 15};

    m_Panes.resize(2);
    for (int i = 0; i < 2; ++i) {
        PlotPane& p = m_Panes[i];
        p.PaneNumber = i;
        p.AxisBandColour = platform::Colour::fromWord(kGridColour);
        p.XAxis = p.YAxis = 1;
        p.XBandHeight = 15;
        p.YBandWidth = 40;
        p.XFont = p.YFont = m_CaptionFont;
        p.XTextColour = p.YTextColour = platform::Colour::fromWord(0);
        p.XTo = 1.0;
        p.TimeCursorShown = 1;
        // A negative pixel means that no cursor has been set: PlayBounds then starts at sample 0
        // unless there is a selection.
        p.TimeCursorPixel = -1;
    }
    PlotPane& wave = m_Panes[0];
    wave.XAxisType = 4;
    wave.XUnit = "sec";
    wave.YAxisType = 5;
    // The upper edge holds the larger value, so values fall as y grows; PencilPoint has the same
    // two limits written into its formula and must change with them.
    wave.YFrom = 32768.0;
    wave.YTo = -32768.0;
    PlotPane& shape = m_Panes[1];
    shape.Hidden = 1;
    shape.XAxisType = 3;
    shape.XUnit = "Hz";
    shape.YAxisType = 1;
    shape.YFrom = 50.0;
    shape.YTo = -50.0;
    shape.YUnit = "dB";
    shape.ValueCursorShown = 1;
    shape.ValueCursorPixel = -1;
    m_SelectionEnabled = 1;
    const int type = WorkspaceType();
    if (type == kMorphWorkspace || type == kAnalysisMatchMorphWorkspace) {
        wave.SecondCursorShown = wave.ThirdCursorShown = 1;
        wave.SecondCursorPixel = wave.ThirdCursorPixel = -10000000;
    }
}

CWaveWnd::~CWaveWnd()
{
    // The players read this window's members: they end before any of them goes.
    destroying = 1;
    StopPlayback();
    StopRegionPlayer();
    CloseWaveFrame();
}

// Ends this window's own player before the base class does its part. The thread object stays in
// playThread, so StopAndJoin can be called on it again: OnDestroy, the destructor and the next
// play all may do so.
void CWaveWnd::StopPlayback()
{
    if (playThread)
        playThread->StopAndJoin();
    CChildWnd::StopPlayback();
}

int CWaveWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    static constexpr ButtonBitmaps kButtons[] = {{487, 489, 488}, {490, 508, 491}, {511, 513, 512}, {0, 0, 0},
                                                 {0, 0, 0},       {620, 622, 621}, {623, 625, 624}};
    for (int i : {kInfoItem, kTiltItem, kLoopItem, kJitterItem, kWaveFrameItem}) {
        ToolStripItem& item = m_ToolRows[0][i];
        item.NormalBitmap = platform::ImageBook::get(kButtons[i].normal);
        item.PressedBitmap = platform::ImageBook::get(kButtons[i].pressed);
        item.AlternateBitmap = platform::ImageBook::get(kButtons[i].on);
    }
    m_ToolRows[0][kWidthIconItem].NormalBitmap = platform::ImageBook::get(343);
    SetItemPressed(kJitterItem, true);
    SetItemPressed(kWaveFrameItem, false);
    m_PlayButtonBitmaps = {platform::ImageBook::get(resources::kPlayBitmap), platform::ImageBook::get(kStopBitmap),
                           platform::ImageBook::get(kRegionBitmap)};

    platform::Window* parent = Surface();
    widthSlider = std::make_unique<CFloatSliderCtrl>(parent, kSliderId, m_pTipFrame);
    widthSlider->Slider().setRange(0, 50);
    // The slider runs from 0 to 50 for 0 to 100 frames, two frames a step: a regionWidth of 30
    // puts it at 15, and an odd width rounds down.
    widthSlider->Slider().setPosition(regionWidth / 2);
    widthSlider->m_Name = "Region width";
    widthSlider->m_Unit = "frames";
    widthSlider->m_Min = 0.0f;
    widthSlider->m_Max = 100.0f;
    widthSlider->Slider().onScroll = [this](int code, int position, int) {
        OnSliderScroll(kWidthSliderItem, code, position);
    };
    phaseSlider = std::make_unique<CFloatSliderCtrl>(parent, kSliderId, m_pTipFrame);
    phaseSlider->Slider().setRange(0, 100);
    phaseSlider->Slider().setPosition(25);
    phaseSlider->m_Name = "Phase Formant Shift";
    phaseSlider->m_Unit = "Radians";
    phaseSlider->m_Min = -6.2831855f;
    phaseSlider->m_Max = 6.2831855f;
    phaseSlider->Slider().onScroll = [this](int code, int position, int) {
        OnSliderScroll(kPhaseSliderItem, code, position);
    };
    char text[64];
    std::snprintf(text, sizeof text, "Region size %d", regionWidth);
    m_ToolRows[0][kLabelItem].LabelText = text;
    // A karaoke window takes its track from the workspace's SmsFile, if there is one, replacing
    // the track set before. This comes ahead of SetDataObject, which shows or hides the strip and
    // the sliders just created according to that track.
    if (WorkspaceType() == kKaraokeWorkspace)
        if (CWorkspace* ws = Workspace(); ws && ws->SmsFile)
            m_pDataObject = ws->SmsFile->GetTrack(0, 0);
    SetDataObject(m_pDataObject);
    return 0;
}

// The order matters: the flag goes up first, playback is stopped and joined while the members the
// player uses still exist, and the sliders go before the base class does its own destruction.
int CWaveWnd::OnDestroy()
{
    destroying = 1;
    m_pTipFrame = nullptr;
    OnPlayButton(1);
    StopPlayback();
    // Pressed items are released through OnToolButton, not SetItemPressed, because the latter
    // changes only the strip's state and would not touch whatever the button started.
    if (ItemPressed(kLoopItem))
        OnToolButton(0, kLoopItem);
    if (ItemPressed(kWaveFrameItem))
        OnToolButton(0, kWaveFrameItem);
    widthSlider.reset();
    phaseSlider.reset();
    return CChildWnd::OnDestroy();
}

void CWaveWnd::SetSoundObject(CSound* newSound, CSound*)
{
    platform::Lock lock(WindowLock());
    sound = newSound;
}

// A null track empties the strip: its items are hidden and, since the sliders are separate
// controls on the surface, they are hidden one by one as well. Before OnCreate the slider pointers
// are null and are skipped.
void CWaveWnd::SetDataObject(CSmsTrack* data)
{
    CChildWnd::SetDataObject(data);
    for (ToolStripItem& item : m_ToolRows[0])
        item.Hidden = data ? 0 : 1;
    for (CFloatSliderCtrl* slider : {widthSlider.get(), phaseSlider.get()}) {
        if (!slider)
            continue;
        if (data)
            slider->Slider().show();
        else
            slider->Slider().hide();
    }
    // The strip takes its row (or gives it back) at once.
    if (Surface())
        LayoutPanes(true);
}

int CWaveWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    // The sliders follow their items' rectangles.
    if (widthSlider && !m_ToolRows[0][kWidthSliderItem].ItemRect.isEmpty())
        widthSlider->Slider().setGeometry(m_ToolRows[0][kWidthSliderItem].ItemRect);
    if (phaseSlider && !m_ToolRows[0][kPhaseSliderItem].ItemRect.isEmpty())
        phaseSlider->Slider().setGeometry(m_ToolRows[0][kPhaseSliderItem].ItemRect);
    return result;
}

bool CWaveWnd::ItemPressed(int item) const
{
    return m_ToolRows[0][item].Alternate != 0;
}

void CWaveWnd::SetItemPressed(int item, bool pressed)
{
    m_ToolRows[0][item].Alternate = pressed ? 1 : 0;
}

// Null when no workspace is attached or it is of another class, so callers test the result;
// Manager works the same way.
CWorkspace* CWaveWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CWorkspaceManager* CWaveWnd::Manager() const
{
    return dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
}

// Gives the address of the manager's setting, not its value, and null without a manager.
// OnPlayButton hands it to the player thread, so the manager has to live as long as playback.
unsigned char* CWaveWnd::OutputMode() const
{
    CWorkspaceManager* manager = Manager();
    return manager ? &manager->OutputSoundMethod : nullptr;
}

int CWaveWnd::SampleCount() const
{
    return sound ? sound->GetSampleCount() : 0;
}

void CWaveWnd::PostPaneRedraw(int pane, int mode)
{
    platform::postRedraw(Handle(), mode, pane);
}

int CWaveWnd::WaveColourIndex() const
{
    if (m_ViewKind == 61)
        return 9;
    if (m_ViewKind == 63)
        return 16;
    return 6;
}

// Playback.

void CWaveWnd::PlayBounds(std::int64_t n, std::int64_t* start, std::int64_t* end) const
{
    // A selection takes precedence over the time cursor, and with neither the whole sound is
    // played. For n = 1000, fractions 0.2 and 0.5 give samples 200 to 500. A cursor at pixel 100
    // of a 400-pixel plot with XZoom 2 and XOffset 0.25 gives 0.25 / 2 + 0.25 = 0.375, so play
    // runs from 375 to the end. The clamps below keep 0 <= start <= end <= n.
    const PlotPane& p = m_Panes[0];
    *start = 0;
    *end = n;
    double a, b;
    if (SelectionFractions(&a, &b)) {
        *start = static_cast<std::int64_t>(n * a);
        *end = static_cast<std::int64_t>(n * b);
    } else if (p.TimeCursorShown && p.TimeCursorPixel >= 0 && p.PlotRect.width() > 0) {
        *start = static_cast<std::int64_t>(
            n * (static_cast<double>(p.TimeCursorPixel) / p.PlotRect.width() / p.XZoom + p.XOffset));
    }
    *start = std::clamp<std::int64_t>(*start, 0, n);
    *end = std::clamp<std::int64_t>(*end, *start, n);
}

int CWaveWnd::OnPlayButton(int button)
{
    if (button == 0) {
        CSound* played = EditedSound();
        if (!played || m_PlaybackRunning.load())
            return 0;
        // The last thread may have finished playing and still needs joining before its object is
        // replaced.
        if (playThread)
            playThread->StopAndJoin();
        playThread = std::make_unique<CPlaySoundThread>();
        // The link holds addresses of members of this window, so the thread must end before they
        // do. Link, sound and bounds are set before Start because the thread may read them from
        // then on.
        playThread->link = PlaybackLink{&m_DoneEvent, &m_PlaybackRunning, OutputMode(), &m_PlaybackView};
        playThread->sound = played;
        PlayBounds(played->GetSampleCount(), &playThread->startSample, &playThread->endSample);
        playThread->SetState(CPlaySoundThread::kPlaying);
        playThread->Start();
    } else if (button == 1) {
        if (m_PlaybackRunning.load() && playThread)
            playThread->Stop();
    } else if (button == 2) {
        m_RegionsShown = m_RegionsShown ? 0 : 1;
        platform::postRedrawAll(Handle(), kDrawFull);
    }
    return 0;
}

// Mouse.

void CWaveWnd::PencilPoint(int x, int y, int* index, double* value) const
{
    // Undoes the pane's zoom and offset. On a 400 x 200 plot at the origin with zooms of 1 and no
    // offsets, the point (100, 50) in a sound of 1000 samples gives f = 0.25, index 0.25 x 1000.5
    // = 250 and value 32768 - 0.25 x 65536 = 16384. The value is not limited here: a drag above
    // the plot can exceed 32768, and callers that write samples pass it through Saturate.
    const PlotPane& p = m_Panes[0];
    double f = static_cast<double>(x - p.PlotRect.left) / std::max(1, p.PlotRect.width()) / p.XZoom + p.XOffset;
    // f is a fraction of the whole sound, so a captured drag past the plot's edge can reach
    // samples outside the visible part but not outside the sound.
    f = std::clamp(f, 0.0, 1.0);
    *value =
        32768.0 + (static_cast<double>(y - p.PlotRect.top) / std::max(1, p.PlotRect.height()) / p.YZoom + p.YOffset) *
                      (-32768.0 - 32768.0);
    const int n = SampleCount();
    // f = 1 would name the sample after the last.
    *index = std::clamp(static_cast<int>(f * (n + 0.5)), 0, std::max(n - 1, 0));
}

namespace {

// Cuts the fraction off and limits the result to 16 bits: -3.7 becomes -3 and 40000 becomes 32767.
// The wide integer comes first because converting an out-of-range double straight to short is
// undefined.
short Saturate(double v)
{
    return static_cast<short>(std::clamp(static_cast<long long>(v), -32768LL, 32767LL));
}

} // namespace

// Joins the last pencil point to the new one, so that a fast drag leaves no untouched samples in
// between. The press in OnLButtonDown must have set lastPencilIndex and lastPencilValue.
void CWaveWnd::PencilStroke(int index, double value)
{
    CSound* target = EditedSound();
    if (!target || target->GetSampleCount() == 0)
        return;
    const int steps = std::abs(index - lastPencilIndex);
    if (steps > 1) {
        std::vector<short> run(static_cast<std::size_t>(steps + 1));
        const double step = (value - lastPencilValue) / steps;
        double v = lastPencilValue;
        // From the old index toward the new one; written from the lower index.
        std::vector<short> ordered(run.size());
        // Each step starts from the truncated sample before it, so fractions are lost on the way
        // and the last sample is taken from value itself. From index 10 at 0 to index 14 at 10,
        // step is 2.5 and the samples are 0, 2, 4, 6 and 10.
        for (int k = 0; k <= steps; ++k) {
            ordered[static_cast<std::size_t>(k)] = k == steps ? Saturate(value) : Saturate(v);
            v = static_cast<double>(Saturate(v)) + step;
        }
        if (index < lastPencilIndex)
            std::reverse(ordered.begin(), ordered.end());
        target->WriteSamples(ordered.data(), steps + 1, std::min(index, lastPencilIndex));
        lastPencilIndex = index;
        lastPencilValue = Saturate(value);
    } else {
        lastPencilValue = Saturate(value + 0.5);
        target->WriteSamples(&lastPencilValue, 1, lastPencilIndex);
    }
    // The write leaves the sound pointer and the count as they were, the two things IsValidFor
    // compares, so without this call the old peaks would still pass as valid.
    peaks.Invalidate();
    PostPaneRedraw(0);
}

// Chooses what a press starts. Pane 0 takes template edits in hoarseness mode (Ctrl deletes, Shift
// adds) or, outside that mode, the sample pencil with Ctrl; pane 1 takes the shape drag; all else
// goes to the base class. Both drags begin only from kMouseNone, so one cannot interrupt another.
int CWaveWnd::OnLButtonDown(int keys, int x, int y)
{
    // The press's own modifiers: a key table can miss a release that went to another window.
    const bool ctrl = (keys & platform::kModControl) != 0;
    const bool shift = (keys & platform::kModShift) != 0;
    const PlotPane& wave = m_Panes[0];
    const platform::Point point{x, y};
    if (m_MouseMode == kMouseNone && !wave.Hidden && wave.PlotRect.contains(point)) {
        if (hoarsenessEditMode && (ctrl || shift)) {
            const double f =
                static_cast<double>(x - wave.PlotRect.left) / std::max(1, wave.PlotRect.width()) / wave.XZoom +
                wave.XOffset;
            if (ctrl) {
                const int nearest = hoarsenessTemplate.FindNearestPoint(f);
                // The first and last points stay.
                if (nearest > 0 && nearest < hoarsenessTemplate.GetPointCount() - 1)
                    hoarsenessTemplate.DeletePoint(nearest);
            } else {
                int index;
                double value;
                PencilPoint(x, y, &index, &value);
                hoarsenessTemplate.AddPoint(f, static_cast<float>(value));
            }
            PostPaneRedraw(0);
            return 0;
        }
        if (!hoarsenessEditMode && ctrl && EditedSound() && EditedSound()->GetSampleCount() > 0) {
            double value;
            // The pressed sample is written at once, and its index and value are left as the
            // starting end of the first PencilStroke.
            PencilPoint(x, y, &lastPencilIndex, &value);
            lastPencilValue = Saturate(value + 0.5);
            EditedSound()->WriteSamples(&lastPencilValue, 1, lastPencilIndex);
            peaks.Invalidate();
            PostPaneRedraw(0);
            m_MouseMode = kPencilMode;
            // Capture keeps the moves and the release coming here when the pointer leaves the
            // window; OnLButtonUp gives it back.
            if (Surface())
                Surface()->capture();
            return 0;
        }
    }
    const PlotPane& shape = m_Panes[1];
    if (m_MouseMode == kMouseNone && ItemPressed(kInfoItem) && ctrl && analysisRegion && !shape.Hidden &&
        shape.PlotRect.contains(point)) {
        if (Surface())
            Surface()->capture();
        if (m_pTipFrame)
            m_pTipFrame->ShowTip(x, y, 0, "");
        m_MouseMode = kShapeMode;
        // There is no earlier x yet, so the first OnMouseMove replaces one pixel's width. It is
        // called directly, which lets a click without movement set a point.
        lastDragX = -1;
        return OnMouseMove(keys, x, y);
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CWaveWnd::OnMouseMove(int keys, int x, int y)
{
    if (m_MouseMode == kPencilMode) {
        int index;
        double value;
        PencilPoint(x, y, &index, &value);
        PencilStroke(index, value);
        return 0;
    }
    if (m_MouseMode == kShapeMode && analysisRegion) {
        const PlotPane& p = m_Panes[1];
        // Half a pixel in the pane's horizontal units: 0.0025 for a 200-pixel plot at zoom 1.
        const double w = 1.0 / p.XZoom / std::max(1, p.PlotRect.width()) / 2.0;
        const double fx =
            static_cast<double>(x - p.PlotRect.left) / std::max(1, p.PlotRect.width()) / p.XZoom + p.XOffset;
        const double fy =
            50.0 +
            (static_cast<double>(y - p.PlotRect.top) / std::max(1, p.PlotRect.height()) / p.YZoom + p.YOffset) * -100.0;
        // A pointer that jumped over pixels clears them too. From x = 100 to 104 the range begins
        // at fx - 7w, 3.5 pixels back, which is half a pixel past 100: points in the skipped
        // pixels go, the one set at 100 stays.
        double from = fx - w, to = fx + w;
        const int h = lastDragX;
        if (h != -1 && x - h >= 2)
            from = fx - w * (2.0 * (x - h) - 1.0);
        else if (h != -1 && h - x >= 2)
            to = fx + w * (2.0 * (h - x) - 1.0);
        CEnvelope& shapeEnvelope = CAnalysisRegion::Shape(*analysisRegion);
        // Deleting comes first, since the new point lies inside the range.
        shapeEnvelope.DeletePointsInRange(from, to);
        shapeEnvelope.AddPoint(fx, static_cast<float>(fy));
        PostPaneRedraw(1);
        lastDragX = x;
        return 0;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CWaveWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kPencilMode || m_MouseMode == kShapeMode) {
        if (Surface())
            Surface()->release();
        if (m_MouseMode == kShapeMode) {
            lastDragX = -1;
            if (m_pTipFrame)
                m_pTipFrame->ShowTip(x, y, 0, "");
        }
        m_MouseMode = kMouseNone;
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

// Keyboard.

int CWaveWnd::OnKeyDown(int key)
{
    namespace k = platform::key;
    if (key == k::kLeft || key == k::kRight || key == k::kDown || key == k::kUp) {
        if (!analysisRegion)
            return 0;
        if (key == k::kLeft || key == k::kRight) {
            CAnalysisRegion::ShiftPitch(*analysisRegion, key == k::kLeft ? -10.0f : 10.0f);
            if (regionPlayer)
                regionPlayer->ResetRememberedPitch();
            UpdateRegionLabel();
            PostPaneRedraw(1);
        } else {
            CAnalysisRegion::ShiftAmplitude(*analysisRegion, key == k::kDown ? -2.0f : 2.0f);
        }
        return 0;
    }
    // Letters arrive as capital codes and are raised by 32, 'H' (72) to 'h' (104), so Shift makes
    // no difference to the commands in OnChar.
    if (key == k::kSpace || (key >= 'A' && key <= 'Z') || key == k::kPeriod)
        return OnChar(key == k::kPeriod ? '.' : key == k::kSpace ? ' ' : key + ('a' - 'A'));
    return CChildWnd::OnKeyDown(key);
}

int CWaveWnd::OnChar(int character)
{
    switch (character) {
    case ' ':
        OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
        return 0;
    case '.':
        OnRemove();
        return 0;
    case 'h':
        hoarsenessEditMode = hoarsenessEditMode ? 0 : 1;
        PostPaneRedraw(0);
        return 0;
    case 's':
        OnToolButton(0, kLoopItem);
        return 0;
    case 'a':
    case 'd':
    case 'p':
    case 'r':
        // These four switches live in the region player, so the keys do nothing while there is
        // none.
        if (regionPlayer) {
            if (character == 'a')
                regionPlayer->averageAmplitude = !regionPlayer->averageAmplitude;
            else if (character == 'd')
                regionPlayer->frequencyDeviation = !regionPlayer->frequencyDeviation;
            else if (character == 'r')
                regionPlayer->residual = !regionPlayer->residual;
            else {
                regionPlayer->averagePitch = !regionPlayer->averagePitch;
                regionPlayer->ResetRememberedPitch();
            }
            UpdateRegionLabel();
        }
        return 0;
    case 'c':
        // An empty shape is not copied, so it cannot wipe out an earlier clipboard; paste likewise
        // leaves the shape alone when there is nothing to paste.
        if (analysisRegion && CAnalysisRegion::Shape(*analysisRegion).GetCount() > 0) {
            shapeClipboard = std::make_unique<CEnvelope>();
            CAnalysisRegion::Shape(*analysisRegion).CopyTo(shapeClipboard.get());
        }
        return 0;
    case 'v':
        if (analysisRegion && shapeClipboard && shapeClipboard->GetCount() > 0) {
            shapeClipboard->CopyTo(&CAnalysisRegion::Shape(*analysisRegion));
            PostPaneRedraw(1);
        }
        return 0;
    default:
        return CChildWnd::OnKeyDown(character);
    }
}

// Readout.

int CWaveWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    // Builds the text piece by piece. In a pane with unit sec, with a sound and a track of 6
    // seconds, x = 1.5 and y = 16384 give "1.5000 sec, 350 Hz, 0.2500 position,16384.0000" and
    // then the pane's y unit. The Hz piece needs a sound and the position piece a positive
    // duration, which also rules out a division by zero.
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[pane];
    char number[32];
    auto piece = [&](const char* format, double v) {
        std::snprintf(number, sizeof number, format, v);
        // Cuts a long number to 14 characters; snprintf has already kept it inside the 32-byte
        // buffer.
        number[14] = '\0';
        *out += number;
    };
    out->clear();
    piece("%.4f", x);
    *out += " " + p.XUnit + ", ";
    if (sound) {
        piece("%.0f", y * 0.0213623046875);
        *out += " Hz, ";
    }
    const double duration = m_pDataObject ? m_pDataObject->GetDuration() : 0.0;
    if (p.XUnit == "sec" && duration > 0.0) {
        piece("%.4f", x / duration);
        *out += " position,";
    }
    piece("%.4f", y);
    *out += " " + p.YUnit;
    return 0;
}

// Context menus.

int CWaveWnd::ShowContextMenu(platform::Point client)
{
    const PlotPane& wave = m_Panes[0];
    const int type = WorkspaceType();
    // A click in the strip of kStripHeight rows along the top of the plot is passed to the base
    // class when the regions are shown, a track is set and the workspace type is 0 or 1.
    if (m_RegionsShown && !m_Panes.empty() && !wave.Hidden && (type == 0 || type == 1) && m_pDataObject &&
        client.y >= wave.PlotRect.top && client.y < wave.PlotRect.top + kStripHeight &&
        client.x >= wave.PlotRect.left && client.x < wave.PlotRect.right)
        return CChildWnd::ShowContextMenu(client);
    const platform::Point screen = Surface() ? Surface()->toScreen(client) : client;
    if (wave.Hidden || !wave.PlotRect.contains(client)) {
        const platform::MenuModel menu = resources::LoadMenu(m_SelectionPresent ? kSelectionMenu : kNoSelectionMenu);
        if (!menu.bar().empty())
            platform::trackPopup(menu, 0, screen, *this);
        return 0;
    }
    platform::MenuModel menu = resources::LoadMenu(kPaneMenu);
    if (menu.bar().empty())
        return 0;
    std::vector<platform::MenuItem>& items = menu.bar()[0].items;
    // Both insertions go to the front, so with a selection the finished menu reads Selection,
    // Change volume, then the loaded items.
    items.insert(items.begin(), platform::MenuItem::command(kChangeVolume, "Change volume..."));
    if (m_SelectionPresent) {
        std::vector<platform::MenuItem> selection;
        CWorkspace* ws = Workspace();
        // The two segmentation items need a karaoke workspace with a track in KaraokeFiles[1], and
        // each also needs its own score: index 3 for MIDI, index 1 for the user's.
        const bool karaoke = ws && ws->WorkspaceType == kKaraokeWorkspace && ws->KaraokeFiles[1] &&
                             ws->KaraokeFiles[1]->GetTrack(-1, -1);
        if (karaoke && ws->KaraokeScores[3])
            selection.push_back(
                platform::MenuItem::command(kSaveMidiSegmentation, "Save MIDI selected segmentation..."));
        if (karaoke && ws->KaraokeScores[1])
            selection.push_back(
                platform::MenuItem::command(kSaveUserSegmentation, "Save user selected segmentation..."));
        selection.push_back(platform::MenuItem::command(kSaveSelectedWave, "Save selected wave..."));
        selection.push_back(platform::MenuItem::command(kRemove, "Remove"));
        selection.push_back(platform::MenuItem::command(kMute, "Mute"));
        selection.push_back(platform::MenuItem::command(kTrim, "Trim"));
        items.insert(items.begin(), platform::MenuItem::submenu("Selection", std::move(selection)));
    }
    platform::trackPopup(menu, 0, screen, *this);
    return 0;
}

// These twelve ids must stay the same as the cases in onCommand: an id added only there would be
// answered for by the base class, and one added only here would be claimed and then passed on.
bool CWaveWnd::handles(int id) const
{
    switch (id) {
    case kSaveSound:
    case kSaveSms:
    case kSaveHoarsenessWave:
    case kSaveHoarsenessTemplate:
    case kMute:
    case kRemove:
    case kTrim:
    case kChangeVolume:
    case kConvertSelectionToRegion:
    case kSaveUserSegmentation:
    case kSaveSelectedWave:
    case kSaveMidiSegmentation:
        return true;
    default:
        return CChildWnd::handles(id);
    }
}

void CWaveWnd::onCommand(int id)
{
    switch (id) {
    case kSaveSound:
        OnSaveSound();
        break;
    case kSaveSms:
        OnSaveSms();
        break;
    case kSaveHoarsenessWave:
        break;
    case kSaveHoarsenessTemplate:
        OnSaveHoarsenessTemplate();
        break;
    case kMute:
        OnMute();
        break;
    case kRemove:
        OnRemove();
        break;
    case kTrim:
        OnTrim();
        break;
    case kChangeVolume:
        OnChangeVolume();
        break;
    case kConvertSelectionToRegion:
        OnConvertSelectionToRegion();
        break;
    case kSaveUserSegmentation:
        OnSaveUserSegmentation();
        break;
    case kSaveSelectedWave:
        OnSaveSelectedWave();
        break;
    case kSaveMidiSegmentation:
        OnSaveMidiSegmentation();
        break;
    default:
        CChildWnd::onCommand(id);
        break;
    }
}

void CWaveWnd::onMessage(const platform::PostedMessage& message)
{
    // The drain message ends here even without a surface; other messages go to the base class.
    if (message.message == kDrainMessage) {
        // Nothing posts it; the handler only drains the queue.
        if (Surface())
            Surface()->dropQueued(kDrainMessage);
        return;
    }
    CChildWnd::onMessage(message);
}
