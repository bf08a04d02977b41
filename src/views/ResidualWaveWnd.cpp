/*
 * Turns the residual of the current track into a sound, draws that sound as a waveform and plays
 * or saves it. A changed setting or track leads to ResynthesizeResidual, which replaces the one
 * rendered sound, and a posted message then brings DrawPane to show it. Drawing, saving and
 * playback share that sound, and DrawPane renders it on demand when it is absent. The player holds
 * only a raw pointer to the sound, so it has to be stopped and joined before the sound is
 * replaced. The window lock keeps a replacement from happening in the middle of a drawing.
 */
#include "views/ResidualWaveWnd.h"

#include <algorithm>
#include <cmath>

#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/Controls.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/ResidualEdits.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PlaySoundThread.h"
#include "views/ResidualReanalysis.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

// The order is fixed by the handlers: entry 0 stands for 44100 Hz and entry 1 for 22050 Hz in both
// OnSamplingRateChange and SyncControlsToTrack.
constexpr const char* kRateEntries[2] = {"44100 Hz", "22050 Hz"};
constexpr int kDefaultFrameSizeEntry = 6; // 128 samples

ToolStripItem Label(const char* text, int width, const platform::Font& font)
{
    ToolStripItem item;
    item.Kind = ToolStripItem::kLabel;
    item.FixedWidth = width;
    item.LabelText = text;
    item.FillColour = Colour::rgb(200, 200, 200);
    item.TextColour = Colour::rgb(0, 0, 0);
    item.Font = font;
    return item;
}

} // namespace

CResidualWaveWnd::CResidualWaveWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    m_Settings.samplingRate = 22050.0;
    views::SetPlotCaption(*this, resources::kCaptionIcon319);
    m_ToolStripShown = 1;
    m_ToolStripHeight = 20;
    m_RowCount = 1;
    // The push order sets the item indices used later: 1 is the rate list, 3 the size list,
    // kImpulseItem (4) the impulse button and 5 the comb button. OnCreate, GetControl callers and
    // OnToolButton rely on them, so an item inserted earlier in the row shifts them all.
    m_ToolRows[0].push_back(Label("Sampling rate", 60, m_CaptionFont));
    ToolStripItem rate;
    rate.Kind = ToolStripItem::kDropDown;
    rate.FixedWidth = 100;
    m_ToolRows[0].push_back(std::move(rate));
    m_ToolRows[0].push_back(Label("Frame size", 50, m_CaptionFont));
    ToolStripItem size;
    size.Kind = ToolStripItem::kDropDown;
    size.FixedWidth = 100;
    m_ToolRows[0].push_back(std::move(size));
    ToolStripItem impulse;
    impulse.Kind = ToolStripItem::kButton;
    impulse.FixedWidth = 25;
    impulse.LabelText = "Impulse response";
    m_ToolRows[0].push_back(std::move(impulse));
    ToolStripItem comb;
    comb.Kind = ToolStripItem::kControl;
    m_ToolRows[0].push_back(std::move(comb));
    views::SetPlayStrip(*this);
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    views::SetTimePane(*this, p, Colour::rgb(0, 0, 0));
    // The axis runs downwards from the largest 16-bit value to the smallest, which puts positive
    // samples at the top of the pane.
    p.YFrom = p.DataYStart = 32768.0;
    p.YTo = p.DataYEnd = -32768.0;
    p.YAxisType = 5;
    p.YUnit.clear();
    p.TimeCursorShown = 1;
    // A negative pixel means that no cursor position is set; OnPlayButton then starts from the
    // first sample.
    p.TimeCursorPixel = -1;
    if (WorkspaceType() == 2) {
        p.SecondCursorShown = 1;
        p.SecondCursorPixel = -10000000;
    }
    m_SelectionEnabled = 1;
    m_SelectionPresent = 0;
}

CResidualWaveWnd::~CResidualWaveWnd()
{
    // The player thread works with pointers to members of this window, so it has to end before
    // they are destroyed. The virtual call that follows resolves to this class's own StopPlayback,
    // since a destructor is running.
    StopPlayer();
    StopPlayback();
}

int CResidualWaveWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    auto rate = std::make_unique<platform::ComboList>(Surface(), kRateListId);
    for (const char* e : kRateEntries)
        rate->addString(e);
    // The initial entry is chosen before onSelect is assigned, so this choice cannot start a
    // rendering.
    rate->setCurrent(0);
    rate->setBoxHeight(20);
    rate->onSelect = [this](int index, int) { OnSamplingRateChange(index); };
    m_ToolRows[0][1].Control = std::move(rate);
    m_Settings.samplingRate = 44100.0;
    auto size = std::make_unique<platform::ComboList>(Surface(), kFrameSizeListId);
    for (int s : ResidualRenderer::kFrameSizes)
        size->addString(std::to_string(s) + " samples");
    size->setCurrent(kDefaultFrameSizeEntry);
    size->setBoxHeight(20);
    size->onSelect = [this](int index, int) { OnFrameSizeChange(index); };
    m_ToolRows[0][3].Control = std::move(size);
    ToolStripItem& impulse = m_ToolRows[0][kImpulseItem];
    // The three bitmaps have the same 25 by 20 size; the green one shows that an impulse response
    // is in use, selected through the item's Alternate flag in OnToolButton.
    impulse.NormalBitmap = platform::Image(25, 20, Colour::rgb(192, 192, 192));
    impulse.PressedBitmap = platform::Image(25, 20, Colour::rgb(220, 220, 220));
    impulse.AlternateBitmap = platform::Image(25, 20, Colour::rgb(0, 200, 0));
    auto comb = std::make_unique<platform::Button>(Surface(), kCombFilterCommand, "Comb Filter");
    comb->onClick = [this](int) { OnCombFilter(); };
    m_ToolRows[0][5].Control = std::move(comb);
    // Both lists must already be in their tool items, because they are looked up there through
    // GetControl. Without a track the call changes nothing and the defaults set above stay.
    SyncControlsToTrack();
    // Set last: until then SetDataObject only hands the track to the base class and neither
    // touches the controls nor renders.
    m_ControlsCreated = true;
    return 0;
}

void CResidualWaveWnd::SetDataObject(CSmsTrack* data)
{
    CChildWnd::SetDataObject(data);
    if (m_ControlsCreated) {
        // The settings are taken from the new track first, so that the rendering below already
        // uses its rate and frame size.
        SyncControlsToTrack();
        ResynthesizeResidual();
    }
}

void CResidualWaveWnd::SyncControlsToTrack()
{
    const CSmsTrack* track = m_pDataObject;
    if (!track)
        return;
    // The limit lies slightly under 22050 so that a Nyquist frequency of 22050 Hz that suffered a
    // rounding error still selects 44100 Hz.
    const int rateEntry = track->GetNyquistFrequency() > 22049.99999999 ? 0 : 1;
    m_Settings.samplingRate = rateEntry == 0 ? 44100.0 : 22050.0;
    // The hop is counted in samples at the track's own rate, not at the rate just chosen for the
    // rendering. A Nyquist frequency of 22050 Hz and a frame period of 0.005 s give 2 x 22050 x
    // 0.005 = 220.5 samples.
    const double hop = 2.0 * track->GetNyquistFrequency() * track->GetFramePeriod();
    m_Settings.frameSize = ResidualRenderer::FrameSizeForHop(hop);
    // The cast yields null while the list does not exist yet; the settings above are updated all
    // the same.
    if (auto* list = dynamic_cast<platform::ComboList*>(GetControl(1)))
        list->setCurrent(rateEntry);
    if (auto* list = dynamic_cast<platform::ComboList*>(GetControl(3)))
        list->setCurrent(ResidualRenderer::FrameSizeIndex(m_Settings.frameSize));
}

// Ends the thread but keeps the player object, so a later call finds it again; OnPlayButton
// replaces it at the next start. Without a player there is nothing to do.
void CResidualWaveWnd::StopPlayer()
{
    if (m_Player)
        m_Player->StopAndJoin();
}

void CResidualWaveWnd::ResynthesizeResidual()
{
    // The player reads the sound being replaced: it ends first.
    StopPlayer();
    // Taken only after the join, so this function does not wait for the player thread while
    // holding the lock. DrawPane holds the same lock while it uses the sound.
    platform::Lock lock(WindowLock());
    // The old sound goes first, so a window without a track ends up with no sound instead of the
    // previous track's residual.
    m_ResidualSound.reset();
    if (!m_pDataObject)
        return;
    m_ResidualSound = ResidualRenderer::Render(m_pDataObject, m_Settings);
    ++m_RenderCount;
}

void CResidualWaveWnd::OnSamplingRateChange(int entry)
{
    // Any entry other than 1, including a negative one, counts as 44100 Hz.
    const double rate = entry == 1 ? 22050.0 : 44100.0;
    // Choosing the current rate again costs no rendering; only the redraw is posted.
    if (rate != m_Settings.samplingRate) {
        m_Settings.samplingRate = rate;
        ResynthesizeResidual();
    }
    Handle().post(platform::kRedrawAllMessage);
}

void CResidualWaveWnd::OnFrameSizeChange(int entry)
{
    // The entry indexes kFrameSizes directly, so values outside 0 to 9 are dropped before the
    // access.
    if (entry < 0 || entry > 9)
        return;
    const int size = ResidualRenderer::kFrameSizes[entry];
    if (size != m_Settings.frameSize) {
        m_Settings.frameSize = size;
        ResynthesizeResidual();
    }
    Handle().post(platform::kRedrawAllMessage);
}

void CResidualWaveWnd::OnCombFilter()
{
    // A toggle: the button's click handler and the command in onCommand both come here, and the
    // button text is the only sign of the state.
    m_Settings.combFilter = !m_Settings.combFilter;
    if (auto* b = dynamic_cast<platform::Button*>(GetControl(5)))
        b->setText(m_Settings.combFilter ? "Comb Filter (on)" : "Comb Filter");
    ResynthesizeResidual();
    Handle().post(platform::kRedrawAllMessage);
}

// Switches the impulse response. When it is on, a click turns it off without a question; when it
// is off, a file must be chosen first, and a cancelled prompt leaves it off.
int CResidualWaveWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item != kImpulseItem)
        return 0;
    const bool before = m_Settings.impulseResponse;
    if (m_Settings.impulseResponse) {
        m_Settings.impulseResponse = false;
    } else {
        const std::string path = platform::prompts().openFile(
            "Open Impulse Response file",
            platform::Filter::fromLegacy("Sound files (*.wav,*.snd)|*.wav;*.snd|Sms files (*.sms)|*.sms||"));
        if (!path.empty()) {
            m_Settings.impulseResponseFile = path;
            m_Settings.impulseResponse = true;
        }
    }
    m_ToolRows[0][kImpulseItem].Alternate = m_Settings.impulseResponse ? 1 : 0;
    // The strip can only be repainted once the window has a surface; the flag set above is kept
    // for a later drawing.
    if (Surface())
        DrawToolStrip(nullptr, false);
    // Comparing with the earlier state avoids a rendering after a cancelled prompt.
    if (before != m_Settings.impulseResponse) {
        ResynthesizeResidual();
        Handle().post(platform::kRedrawAllMessage);
    }
    return 0;
}

// Draws the visible part of the sound as one vertical line per pixel column, from the column's
// lowest to its highest sample. The waveform is built in m_Back and copied to dc in one step; the
// region strip and cursors are then drawn on top of it.
int CResidualWaveWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    // Done before the lock below is taken, since ResynthesizeResidual joins the player and
    // acquires the lock itself. A drawing that only moves the play position does not start a
    // rendering.
    if (!m_ResidualSound && m_pDataObject && GetDrawMode() != kDrawPlayPosition)
        ResynthesizeResidual();
    platform::Lock lock(WindowLock());
    CSound* sound = m_ResidualSound.get();
    // Without a usable sound or plot area the base class draws the pane alone. It is passed true
    // because the lock taken above is still held. The emptiness check also keeps the divisions by
    // w and h meaningful.
    if (!dc || !pane || pane != &m_Panes[0] || !sound || pane->PlotRect.isEmpty() || sound->GetSampleRate() <= 0)
        return CChildWnd::DrawPane(dc, pane, true);
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    const int w = r.width(), h = r.height();
    const int n = sound->GetSampleCount();
    p.XFrom = 0.0;
    p.XTo = static_cast<double>(n) / sound->GetSampleRate();
    p.DataXStart = 0.0;
    p.DataXEnd = n;
    p.YFrom = 32768.0;
    p.YTo = -32768.0;
    // XOffset is a fraction of the whole sound and XZoom divides its length. With 44100 samples,
    // offset 0.5, zoom 2 and a pane 441 pixels wide, samples 22050 to 44100 are shown, 50 per
    // column.
    const int first = static_cast<int>(n * p.XOffset);
    const int last = static_cast<int>(n / p.XZoom + first);
    const double perColumn = static_cast<double>(last - first) / w;
    const int top = static_cast<int>(32768.0 - p.YOffset * 65536.0);
    const int span = static_cast<int>(top - 65536.0 / p.YZoom) - top;
    // Negative, because rows grow downwards while values grow upwards. Unzoomed and with a height
    // of 200, top is 32768 and span -65536, so the value 0 lands on row -32768 x (200 / -65536) =
    // 100.
    const double perValue = static_cast<double>(h) / span;
    if (m_Back.width() != w || m_Back.height() != h)
        m_Back = platform::Image(w, h);
    m_Back.fill(p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    SoundSamples samples;
    // One sample beyond the range is requested for the right edge, limited to what the sound still
    // holds after first; an offset past the end gives 0.
    const int count = std::clamp(last - first + 1, 0, std::max(n - first, 0));
    sound->GetSoundData(&samples, count, first);
    const short* data = samples.Data();
    const int available = samples.Count();
    const int zero = static_cast<int>(-top * perValue);
    if (zero >= 0 && zero < h) {
        bp.setPen(DrawingColour(2));
        bp.moveTo(0, zero);
        bp.lineTo(w, zero);
    }
    Colour wave = DrawingColour(6);
    if (perColumn > 1.0) {
        // The more samples a column covers, the darker the wave: 21 samples give a factor of 0.9,
        // and from 41 samples on it stays at 0.8.
        const double f = std::max(1.0 - (perColumn - 1.0) * 0.005, 0.8);
        wave = Colour::rgb(static_cast<int>(wave.red() * f), static_cast<int>(wave.green() * f),
                           static_cast<int>(wave.blue() * f));
    }
    const platform::Image gradient = m_SelectionPresent ? views::SelectionGradient(h) : platform::Image();
    // The selection is kept in seconds; dividing by the duration gives fractions that compare
    // directly with a column's first sample over n.
    const double selStart = p.XTo > 0.0 ? m_SelXStart / p.XTo : 0.0, selEnd = p.XTo > 0.0 ? m_SelXEnd / p.XTo : 0.0;
    int prevMax = 0, prevMin = 0, prevYMax = 0, prevYMin = 0;
    for (int c = 0; c < w && available > 0; ++c) {
        const int s0 = static_cast<int>(c * perColumn), s1 = static_cast<int>((c + 1) * perColumn);
        if (s0 >= available)
            break;
        short lo = data[s0], hi = data[s0];
        // When zoomed in below one sample per column, s1 can equal s0; the loop is then skipped
        // and the column shows the single sample s0.
        for (int s = s0 + 1; s < s1 && s < available; ++s) {
            lo = std::min(lo, data[s]);
            hi = std::max(hi, data[s]);
        }
        const bool selected = m_SelectionPresent && n > 0 && selStart <= static_cast<double>(first + s0) / n &&
                              static_cast<double>(first + s0) / n <= selEnd;
        if (selected)
            bp.blit(gradient, c, 0);
        bp.setPen(selected ? DrawingColour(12) : wave);
        // Clamping keeps values outside the zoomed range on the edge row. It is also needed
        // unzoomed, where -32768 maps to row h, one past the last.
        const int yMax = std::clamp(static_cast<int>((hi - top) * perValue), 0, h - 1);
        const int yMin = std::clamp(static_cast<int>((lo - top) * perValue), 0, h - 1);
        if (yMax == yMin) {
            bp.setPixel(c, yMax, selected ? DrawingColour(12) : wave);
        } else {
            bp.moveTo(c, yMax);
            bp.lineTo(c, yMin + 1);
        }
        if (c > 0) {
            // If the value ranges of two neighbouring columns do not overlap, their vertical lines
            // would leave a gap. A joining line runs from the nearer end of the previous column to
            // the nearer end of this one.
            if (prevMax < lo) {
                bp.moveTo(c - 1, prevYMax);
                bp.lineTo(c, yMin - 1);
            } else if (hi < prevMin) {
                bp.moveTo(c - 1, prevYMin);
                bp.lineTo(c, yMax);
            }
        }
        prevMax = hi;
        prevMin = lo;
        prevYMax = yMax;
        prevYMin = yMin;
    }
    dc->blit(m_Back, r.left, r.top);
    if (m_RegionsShown)
        DrawRegionStrip(dc, 0, 0);
    const unsigned char mode = GetDrawMode();
    if (mode != kDrawSyncSegment && mode != kDrawRegions && p.TimeCursorShown)
        DrawTimeCursors(dc, 0, 0, 0, false);
    // The cursor state is read through atomics, since the player is linked to the window's
    // playback view and runs on its own thread.
    if (m_PlayCursorShown.load())
        views::DrawPlayCursor(*dc, p, m_PlayCursorTime.load(), DrawingColour(18));
    return CChildWnd::DrawPane(dc, pane, true);
}

int CResidualWaveWnd::OnPlayButton(int request)
{
    if (request == 1) {
        // Only asks the player to finish and returns at once; the thread is joined by the next
        // StopPlayer.
        if (m_PlaybackRunning.load() && m_Player)
            m_Player->SetState(CPlaySoundThread::kFinishing);
        return 0;
    }
    if (request == 2) {
        m_RegionsShown = !m_RegionsShown;
        Handle().post(platform::kRedrawAllMessage);
        return 0;
    }
    if (request != 0 || m_PlaybackRunning.load() || !m_ResidualSound)
        return 0;
    // A player that has already ended may still be waiting to be joined, and replacing m_Player
    // below destroys it.
    StopPlayer();
    const std::int64_t n = m_ResidualSound->GetSampleCount();
    const PlotPane& p = m_Panes[0];
    // The pane's XTo is the duration in seconds that DrawPane stored; 1.0 merely avoids a division
    // by zero.
    const double duration = p.XTo > 0.0 ? p.XTo : 1.0;
    std::int64_t begin = 0, end = n;
    if (m_SelectionPresent) {
        // Seconds become samples by proportion: in a 2 s sound of 88200 samples, a selection from
        // 0.5 to 1 s plays samples 22050 to 44100. A selection takes precedence over the time
        // cursor, which sets only the start.
        begin = static_cast<std::int64_t>(m_SelXStart / duration * n);
        end = static_cast<std::int64_t>(m_SelXEnd / duration * n);
    } else if (p.TimeCursorShown && p.TimeCursorPixel >= 0) {
        begin = static_cast<std::int64_t>(XPixelToValue(p.TimeCursorPixel, 0) / duration * n);
    }
    m_Player = std::make_unique<CPlaySoundThread>();
    m_OutputMode = views::OutputMode(m_pWorkspaceManager);
    m_Player->link = PlaybackLink{&m_DoneEvent, &m_PlaybackRunning, &m_OutputMode, &m_View};
    m_Player->sound = m_ResidualSound.get();
    m_Player->startSample = std::clamp<std::int64_t>(begin, 0, n);
    // The lower bound is the start just clamped, so the range can be empty but never reversed.
    m_Player->endSample = std::clamp<std::int64_t>(end, m_Player->startSample, n);
    m_Player->SetState(CPlaySoundThread::kPlaying);
    return m_Player->Start() ? 1 : 0;
}

int CResidualWaveWnd::OnKeyDown(int key)
{
    if (key == platform::key::kSpace) {
        OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
        return 0;
    }
    return CChildWnd::OnKeyDown(key);
}

int CResidualWaveWnd::ShowContextMenu(platform::Point client)
{
    const PlotPane& p = m_Panes[0];
    const int type = WorkspaceType();
    // The top kStripHeight rows belong to the region strip while it is shown, so clicks there get
    // the base class's menu instead of the residual commands.
    if (m_RegionsShown && !p.Hidden && (type == 0 || type == 1) && m_pDataObject && client.y >= p.PlotRect.top &&
        client.y < p.PlotRect.top + kStripHeight)
        return CChildWnd::ShowContextMenu(client);
    if (p.Hidden || !p.PlotRect.contains(client))
        return CChildWnd::ShowContextMenu(client);
    using platform::MenuItem;
    const platform::MenuModel menu(
        456, {MenuItem::submenu("&Context",
                                {MenuItem::command(kSaveSoundCommand, "Save sound..."), MenuItem::line(),
                                 MenuItem::command(kReanalyzeCommand, "Reanalysis residual with given pitch..."),
                                 MenuItem::command(kReanalyzeRegionCommand,
                                                   "Reanalize residual region with given pitch..."),
                                 MenuItem::command(kFlatSpectrumCommand, "Make region flat spectrum...")})});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CResidualWaveWnd::handles(int id) const
{
    // Has to stay in step with the cases of onCommand: an id added to only one of them is not
    // answered consistently.
    return id == kSaveSoundCommand || id == kReanalyzeCommand || id == kReanalyzeRegionCommand ||
           id == kFlatSpectrumCommand || id == kCombFilterCommand || CChildWnd::handles(id);
}

void CResidualWaveWnd::onCommand(int id)
{
    switch (id) {
    case kSaveSoundCommand:
        OnSaveSound();
        break;
    case kReanalyzeCommand:
        OnReanalyzeResidualWithPitch();
        break;
    case kReanalyzeRegionCommand:
        OnReanalyzeResidualRegionWithPitch();
        break;
    case kFlatSpectrumCommand:
        OnMakeRegionFlatSpectrum();
        break;
    case kCombFilterCommand:
        OnCombFilter();
        break;
    default:
        CChildWnd::onCommand(id);
    }
}

int CResidualWaveWnd::OnSaveSound()
{
    const std::string path = platform::prompts().saveFile(
        "Save sound file", platform::Filter::fromLegacy("Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||"),
        "wav");
    // Cancelling leaves before the possibly long rendering below.
    if (path.empty())
        return 0;
    // Saves the sound as rendered with the current settings, rendering it now if no drawing has
    // done so yet.
    if (!m_ResidualSound)
        ResynthesizeResidual();
    if (!m_ResidualSound) {
        platform::messages().show("There is no residual sound to save.");
        return 1;
    }
    return views::SaveSoundAs(*m_ResidualSound, path);
}

CSmsTrack* CResidualWaveWnd::EpRTrack() const
{
    if (!m_pWorkspace)
        return nullptr;
    using Slot = gui::ViewWorkspace::TrackSlot;
    return m_pWorkspace->FindTrack(m_ViewKind == 4 ? Slot::Input : m_ViewKind == 14 ? Slot::Hybrid : Slot::Output);
}

int CResidualWaveWnd::OnMakeRegionFlatSpectrum()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return 0;
    const int region = m_CurrentRegion;
    if (region >= 0 && region < track->GetRegionCount()) {
        const CSmsRegion* r = track->GetRegion(region);
        // Regions shorter than 9 frames are left alone without a message.
        if (!r || r->GetFrameCount() < 9)
            return 0;
        const CSmsTrack* epr = EpRTrack();
        if (!epr) {
            platform::messages().show("There is no EpR model!");
            return 0;
        }
        // Segmentation is compared by the number of regions only; their boundaries are not looked
        // at.
        if (epr->GetRegionCount() != track->GetRegionCount()) {
            platform::messages().show("Sinusoidal and residual track have different segmentation!");
            return 0;
        }
        ResidualEdits::FlattenRegion(track, region);
    }
    ResynthesizeResidual();
    Handle().post(platform::kRedrawAllMessage);
    return 0;
}

int CResidualWaveWnd::OnReanalyzeResidualWithPitch()
{
    if (!m_pDataObject)
        return 0;
    StopPlayer();
    // A nonzero result ends the command without a redraw; on success all views are redrawn, as
    // others may show the same track.
    if (ResidualReanalysis::ReanalyzeTrack(m_pWorkspace, m_ViewKind, m_pDataObject) != 0)
        return 0;
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    return 0;
}

int CResidualWaveWnd::OnReanalyzeResidualRegionWithPitch()
{
    CSmsTrack* track = m_pDataObject;
    if (!track || m_CurrentRegion < 0 || m_CurrentRegion >= track->GetRegionCount())
        return 0;
    StopPlayer();
    if (ResidualReanalysis::ReanalyzeRegion(m_pWorkspace, m_ViewKind, track, m_CurrentRegion) != 0)
        return 0;
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    // The track's region has changed, so the sound rendered from it is out of date and is made
    // again before the redraw.
    ResynthesizeResidual();
    Handle().post(platform::kRedrawAllMessage);
    return 0;
}

void CResidualWaveWnd::StopPlayback()
{
    // This window's own thread is joined before the base class ends its part of the playback.
    StopPlayer();
    CChildWnd::StopPlayback();
}
