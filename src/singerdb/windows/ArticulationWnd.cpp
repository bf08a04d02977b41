/*
 * Turns the workspace's singer template, selection and envelopes into one articulation frame,
 * draws its spectrum and feeds up to two looping or running players. Slider and linked-value
 * changes only store a value and post a redraw; the redraw reaches DrawPane, which rebuilds
 * CurrentFrame and hands a copy to a running frame player. The articulation and model-space
 * players read the workspace through borrowed pointers, under ArticulationLock, so they must be
 * joined before the window or those inputs go. The tool-strip items' Alternate values hold the
 * on/off state that the toggle methods start from. Settings that may change during play go through
 * atomic stores, while the others are set before Start.
 */
#include "singerdb/windows/ArticulationWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/PopupMenu.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/RealtimeWaveWnd.h"
#include "views/ViewSupport.h"

namespace {

// View kind used both to find the open model-space view and to post redraws to it.
constexpr int kModelSpaceView = 33;
// 256 samples at 44100 Hz, about 5.8 ms a frame. The model-space player takes this and the Nyquist
// value below as they stand, whatever the data object says.
constexpr double kModelSpacePeriod = 256.0 / 44100.0;
constexpr float kModelSpaceNyquist = 11025.0f;

// The workspace's envelopes in the builder's order (articulation, amplitude, pitch change, pitch, tilt).
CArticulationFrameBuilder::Envelopes EnvelopesOf(const CWorkspace& ws)
{
    // These are borrowed pointers in the order of the workspace's array; they stay valid only
    // while the workspace keeps its envelopes.
    CArticulationFrameBuilder::Envelopes e{};
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = ws.ArticulationEnvelopes[i].get();
    return e;
}

} // namespace

// Sets up the tool strip and the pane only. The sliders need a created window and follow in
// OnCreate; until then their items are just reserved widths.
CArticulationWnd::CArticulationWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    articulationviews::SetUpWindow(*this, fonts, kItems);
    for (int item : {kFrameItem, kArticulationItem}) {
        ToolStripItem& it = m_ToolRows[0][static_cast<std::size_t>(item)];
        it.Kind = ToolStripItem::kButton;
        it.FixedWidth = 25;
        gui::SetToolBitmaps(it, 511, 512, 513);
    }
    m_ToolRows[0][kFrameItem].LabelText = "Play the frame";
    m_ToolRows[0][kArticulationItem].LabelText = "Play the articulation";
    const struct {
        int item;
        int bitmap;
        const char* tip;
        int on;
    } toggles[] = {{kWaveItem, 623, "Realtime waveform", 0},
                   {kFirstSwitchItem, 620, "Pitch fluctuation", 1},
                   {kSecondSwitchItem, 620, "Pitch fluctuation after the build", 1}};
    // Each toggle uses three consecutive bitmaps from its base number, so 623 gives 623, 624 and
    // 625.
    for (const auto& t : toggles) {
        ToolStripItem& it = m_ToolRows[0][static_cast<std::size_t>(t.item)];
        it.Kind = ToolStripItem::kButton;
        it.FixedWidth = 25;
        gui::SetToolBitmaps(it, t.bitmap, t.bitmap + 1, t.bitmap + 2);
        it.LabelText = t.tip;
        // This is the only store of the switch state: FirstPitchSwitch and SecondPitchSwitch read
        // it back when a player is started.
        it.Alternate = t.on;
    }
    m_ToolRows[0][kHoarsenessItem].FixedWidth = 75;
    m_ToolRows[0][kPositionItem].FixedWidth = 75;
    m_ToolRows[0][kDurationItem].FixedWidth = 75;
    ToolStripItem& label = m_ToolRows[0][kLabelItem];
    articulationviews::SetUpLabel(label);
    articulationviews::SetUpSpectrumPane(*this);
    UpdateLabel();
    // No player runs yet, so both latches start in the signalled state.
    m_FrameDone.signal();
    m_ArticulationDone.signal();
}

// Threads end first, as they hold raw pointers to the latches, the flags, the ring and the link in
// this object. The waveform window and the sliders go next, before the window they were opened on
// is destroyed.
CArticulationWnd::~CArticulationWnd()
{
    StopPlayers();
    StopPlayback();
    if (m_WaveFrame) {
        m_WaveFrame->DestroyWindow();
        m_WaveFrame.reset();
    }
    m_Hoarseness.reset();
    m_Position.reset();
    m_Duration.reset();
    DestroyWindow();
}

// The view's own players are joined before the base class does its part. Calling it again after
// StopPlayers does no harm, since the player pointers are then null.
void CArticulationWnd::StopPlayback()
{
    StopPlayers();
    CChildWnd::StopPlayback();
}

void CArticulationWnd::StopPlayers()
{
    // Stop, then join: the players read the workspace's envelopes, selection, path and template.
    for (CPlaybackThread* player :
         {static_cast<CPlaybackThread*>(m_FramePlayer.get()), static_cast<CPlaybackThread*>(m_ArticulationPlayer.get()),
          static_cast<CPlaybackThread*>(m_ModelSpacePlayer.get())})
        if (player)
            player->StopAndJoin();
    // Released only after the loop above has joined all of them. The buttons' Alternate values are
    // left alone here, so a caller that wants to toggle afterwards has to set them itself.
    m_FramePlayer.reset();
    m_ArticulationPlayer.reset();
    m_ModelSpacePlayer.reset();
}

int CArticulationWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    // Positions 0 .. 200 for 0.1 .. 15.0, at 1.0.
    m_Hoarseness = articulationviews::MakeSlider(*this, kHoarsenessSliderId, "Hoarseness", "", 0, 200, 0.1f, 15.0f, 12,
                                                 [this](double v) { SetHoarseness(v); });
    // A hundred steps over 0 .. 1 make each step 0.01, the same grid OnLinkedValueChanged rounds
    // to when there is no slider.
    m_Position = articulationviews::MakeSlider(
        *this, kPositionSliderId, "Position", "", 0, 100, 0.0f, 1.0f, 0, [this](double v) {
            // SetPosition runs first so that the linked views get the clamped Position and not the
            // raw slider value. It does not publish by itself, which lets OnLinkedValueChanged
            // call it without sending the value round again.
            SetPosition(v);
            if (m_pWorkspaceManager) {
                m_pWorkspaceManager->SetLinkedValue(kPositionGroup, this, Position);
                m_pWorkspaceManager->SetLinkedCursor(3, Position);
            }
        });
    // Position 100 of 1000 over 0 .. 10 seconds is 1.0, which matches the initial Duration.
    m_Duration = articulationviews::MakeSlider(*this, kDurationSliderId, "Duration", "sec", 0, 1000, 0.0f, 10.0f, 100,
                                               [this](double v) { SetDuration(v); });
    return 0;
}

void CArticulationWnd::SetViewKind(int kind)
{
    CChildWnd::SetViewKind(kind);
    // The duration lives in the workspace's selection and may hold another value from before; this
    // puts it at the 1.0 that the view starts with.
    if (CWorkspace* ws = articulationviews::WorkspaceOf(*this))
        ws->ArticulationSelection.duration = 1.0;
}

int CArticulationWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    // The base call comes first, so the sliders are moved to the items as that call leaves them. A
    // buttons-only pass does not touch the sliders.
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly) {
        if (m_Hoarseness)
            articulationviews::PlaceInRow(*this, &m_Hoarseness->Slider(), kHoarsenessItem);
        if (m_Position)
            articulationviews::PlaceInRow(*this, &m_Position->Slider(), kPositionItem);
        if (m_Duration)
            articulationviews::PlaceInRow(*this, &m_Duration->Slider(), kDurationItem);
    }
    return result;
}

double CArticulationWnd::Nyquist() const
{
    // A missing data object or a rate that is not positive falls back to 22050 Hz, so callers
    // always get a usable axis end and player rate.
    return m_pDataObject && m_pDataObject->GetNyquistFrequency() > 0.0f ? m_pDataObject->GetNyquistFrequency()
                                                                        : 22050.0;
}

double CArticulationWnd::FramePeriod() const
{
    // Same rule as Nyquist: without a positive period the result is 256 / 44100, about 0.0058
    // seconds.
    return m_pDataObject && m_pDataObject->GetFramePeriod() > 0.0 ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
}

void CArticulationWnd::UpdateLabel()
{
    char text[250];
    // Two decimals each, so a position of 0.25 at the initial duration reads "Duration 1.00 ,
    // Position 0.25".
    std::snprintf(text, sizeof text, "Duration %.2f , Position %.2f", Duration, Position);
    m_ToolRows[0][kLabelItem].LabelText = text;
}

// Refreshes the builder's borrowed inputs before each use, because the workspace may have replaced
// its template or envelopes since the last build. Both callers have already returned when there is
// no workspace.
void CArticulationWnd::PrepareBuilder()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    m_Builder.singerTemplate = ws ? ws->SingerTemplate.get() : nullptr;
    m_Builder.selection = ws ? &ws->ArticulationSelection : nullptr;
    if (ws)
        m_Builder.envelopes = EnvelopesOf(*ws);
    m_Builder.nyquist = static_cast<float>(Nyquist());
}

int CArticulationWnd::BuildCurrentFrame()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || !m_pDataObject)
        return 0;
    PrepareBuilder();
    int built = 0;
    {
        // Held for the build only, since the selection and the envelopes are shared with the
        // players and with SetDuration.
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        built = m_Builder.BuildFrame(Position, &CurrentFrame);
    }
    // A frame without pitch is not passed on, so the loop keeps playing the last one that had it.
    // As DrawPane calls this method, each redraw at a new position also updates the sound.
    if (built == 1 && m_FramePlayer && CurrentFrame && CurrentFrame->GetPitch() > 0.0f)
        m_FramePlayer->ReplaceFrame(FrameForPlayer(), /*resetVariedPitch=*/true);
    return built;
}

// The player gets a frame of its own, so the window can rebuild CurrentFrame while the thread
// still reads the copy. Without a current frame the result is an empty frame, not null.
std::unique_ptr<CSmsFrame> CArticulationWnd::FrameForPlayer() const
{
    auto copy = std::make_unique<CSmsFrame>();
    if (CurrentFrame)
        CurrentFrame->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
    return copy;
}

int CArticulationWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane->PlotRect.isEmpty())
        return 0;
    // Building here, and not in the setters, means several quick slider moves cost only as many
    // builds as there are redraws.
    BuildCurrentFrame();
    if (!CurrentFrame)
        return 0;
    const double r = Nyquist();
    // The pane was set up for 22050 Hz; its right end now follows the data object, and
    // DrawFrameSpectrum gets the same r so that curve and axis agree.
    pane->XTo = pane->DataXEnd = r;
    dc->fillRect(pane->PlotRect, platform::Colour::fromWord(0));
    const platform::Colour* colours = m_pColours;
    if (colours)
        articulationviews::DrawFrameSpectrum(*dc, *CurrentFrame, *pane, r, colours);
    // True tells the base class that the window lock is already held, by the lock taken at the
    // top.
    return CChildWnd::DrawPane(dc, pane, true);
}

void CArticulationWnd::SetPosition(double value)
{
    // The value is kept even before the window has a surface; only the drawing is skipped then.
    // The frame itself is rebuilt by the posted redraw.
    Position = std::clamp(value, 0.0, 1.0);
    UpdateLabel();
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
}

void CArticulationWnd::SetDuration(double value)
{
    // Only negative values are cut off here; the upper limit of 10 seconds comes from the slider.
    Duration = std::max(0.0, value);
    if (CWorkspace* ws = articulationviews::WorkspaceOf(*this)) {
        // A running player reads this same selection through its descriptor pointer, so the write
        // needs the lock that was given to it as inputsLock.
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        ws->ArticulationSelection.duration = Duration;
    }
    UpdateLabel();
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
}

void CArticulationWnd::SetHoarseness(double exponent)
{
    // Kept for players started later; the running ones get it through their atomics below. The
    // frame player has no share in it.
    HoarsenessExponent = exponent;
    if (m_ArticulationPlayer)
        m_ArticulationPlayer->variationExponent.store(exponent);
    if (m_ModelSpacePlayer)
        m_ModelSpacePlayer->variationExponent.store(exponent);
    UpdateLabel();
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
}

int CArticulationWnd::OnLinkedValueChanged(double value, int group)
{
    if (!m_pWorkspace)
        return 0;
    if (group != kPositionGroup)
        return CChildWnd::OnLinkedValueChanged(value, group);
    if (m_Position) {
        // The value is read back from the slider, so Position equals what the slider shows and not
        // the finer value that came in.
        m_Position->SetValue(std::clamp(value, 0.0, 1.0));
        SetPosition(m_Position->GetValue());
    } else {
        // Without a slider the value is rounded to hundredths: 0.237 becomes round(23.7) / 100 =
        // 0.24. SetPosition then clamps it.
        SetPosition(std::round(value * 100.0) / 100.0);
    }
    return 0;
}

// Only the buttons of row 0 act; clicks on the slider and label items fall through without effect.
int CArticulationWnd::OnToolButton(int row, int item)
{
    if (row != 0)
        return 0;
    if (item == kFrameItem)
        ToggleFramePlayer();
    else if (item == kArticulationItem)
        ToggleArticulationPlayer();
    else if (item == kWaveItem)
        ToggleWaveFrame();
    else if (item == kFirstSwitchItem || item == kSecondSwitchItem)
        TogglePitchSwitch(item);
    return 0;
}

void CArticulationWnd::TogglePitchSwitch(int item)
{
    ToolStripItem& it = m_ToolRows[0][static_cast<std::size_t>(item)];
    it.Alternate = it.Alternate ? 0 : 1;
    const int on = it.Alternate;
    // The first switch concerns all three players. The second one is about frames built during
    // play, so the frame player, which loops a finished frame, is not told.
    if (item == kFirstSwitchItem) {
        if (m_FramePlayer)
            m_FramePlayer->pitchVariation.store(on);
        if (m_ArticulationPlayer)
            m_ArticulationPlayer->pitchVariation.store(on);
        if (m_ModelSpacePlayer)
            m_ModelSpacePlayer->pitchVariation.store(on);
    } else {
        if (m_ArticulationPlayer)
            m_ArticulationPlayer->varyAfterBuilding.store(on);
        if (m_ModelSpacePlayer)
            m_ModelSpacePlayer->varyAfterBuilding.store(on);
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CArticulationWnd::ToggleWaveFrame()
{
    if (!m_pDataObject)
        return;
    ToolStripItem& it = m_ToolRows[0][kWaveItem];
    // The ring's existence is what says whether the waveform is shown. The window may be absent,
    // as it is opened only when there is a surface.
    if (m_WaveRing) {
        // The players feed the ring: they end before it goes, and start again without it.
        const bool frame = m_FramePlayer != nullptr, articulation = m_ArticulationPlayer || m_ModelSpacePlayer;
        StopPlayers();
        if (m_WaveFrame) {
            m_WaveFrame->DestroyWindow();
            m_WaveFrame.reset();
        }
        m_WaveRing.reset();
        it.Alternate = 0;
        // StopPlayers leaves both play buttons as they were. They are cleared so that the toggles
        // below flip 0 to 1 and start a player; with 1 left in place they would switch off
        // instead.
        m_ToolRows[0][kFrameItem].Alternate = 0;
        m_ToolRows[0][kArticulationItem].Alternate = 0;
        if (frame)
            ToggleFramePlayer();
        if (articulation)
            ToggleArticulationPlayer();
    } else {
        // The ring takes a sample rate, twice the Nyquist frequency: 22050 Hz gives 44100.
        m_WaveRing = std::make_shared<CRealtimeWaveRing>(static_cast<float>(2.0 * Nyquist()));
        if (Surface())
            m_WaveFrame = CRealtimeWaveWnd::OpenFrame(Surface(), m_WaveRing);
        it.Alternate = 1;
        // Players receive the ring pointer before Start, so those already running must be started
        // anew to feed it.
        RestartPlayers();
        if (Surface())
            platform::postRedrawAll(Handle(), kDrawFull);
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

// Toggling twice stops the player and starts a new one with the present settings. This relies on
// Alternate being 1 while a player exists. The articulation toggle picks its kind of player again,
// so a path drawn meanwhile takes effect here.
void CArticulationWnd::RestartPlayers()
{
    if (m_FramePlayer) {
        ToggleFramePlayer();
        ToggleFramePlayer();
    }
    if (m_ArticulationPlayer || m_ModelSpacePlayer) {
        ToggleArticulationPlayer();
        ToggleArticulationPlayer();
    }
}

void CArticulationWnd::ToggleFramePlayer()
{
    if (!m_pDataObject)
        return;
    ToolStripItem& it = m_ToolRows[0][kFrameItem];
    // The flag is flipped first and then decides whether a new player follows the one stopped
    // below. If it is on but no frame has been built yet, the last branch puts it back to 0.
    it.Alternate = it.Alternate ? 0 : 1;
    if (m_FramePlayer) {
        m_FramePlayer->StopAndJoin();
        m_FramePlayer.reset();
    }
    if (it.Alternate && CurrentFrame) {
        using namespace SynthesisParam;
        auto manager = dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
        auto player = std::make_unique<CPlaySmsFrameThread>();
        // The link points at members of this window or of the manager, which is why the player has
        // to be joined before the window goes. Without a manager the window's own output mode
        // serves.
        player->link =
            PlaybackLink{&m_FrameDone, &m_FramePlaying, manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
        player->currentFrame = FrameForPlayer();
        player->framePeriod = FramePeriod();
        player->nyquist = static_cast<float>(Nyquist());
        player->windowSizeFactor = 2.0f;
        player->tableSelector.store(static_cast<unsigned char>(PitchTable));
        player->pitchVariation.store(FirstPitchSwitch() ? 1 : 0);
        // A raw pointer: the ring has to outlive the player, so ToggleWaveFrame stops the players
        // before it drops the ring.
        player->realtimeWindow = m_WaveRing.get();
        player->params.TimeMode = 1;
        player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
        m_FramePlayer = std::move(player);
        // Start comes after all plain fields are set. From here on this window changes the player
        // only through atomics and ReplaceFrame.
        m_FramePlayer->Start();
    } else {
        it.Alternate = 0;
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CArticulationWnd::ToggleArticulationPlayer()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    ToolStripItem& it = m_ToolRows[0][kArticulationItem];
    it.Alternate = it.Alternate ? 0 : 1;
    // One button serves both kinds of player, so whichever runs is stopped before a new choice is
    // made.
    for (CPlaybackThread* player : {static_cast<CPlaybackThread*>(m_ArticulationPlayer.get()),
                                    static_cast<CPlaybackThread*>(m_ModelSpacePlayer.get())})
        if (player)
            player->StopAndJoin();
    m_ArticulationPlayer.reset();
    if (m_ModelSpacePlayer) {
        m_ModelSpacePlayer.reset();
        articulationviews::PostRedrawAll(ws, kModelSpaceView); // its point is gone
    }
    if (it.Alternate && ws) {
        using namespace SynthesisParam;
        auto manager = dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
        const PlaybackLink link{&m_ArticulationDone, &m_ArticulationPlaying,
                                manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
        bool hasPath = false;
        {
            // The lock covers only the look at the path. It is released before a player starts, as
            // that player is given the same lock.
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            hasPath = !ws->ModelSpacePoints.empty();
        }
        // An empty path plays the articulation along its envelopes; a path with at least one point
        // goes to the model-space player.
        if (!hasPath) {
            auto player = std::make_unique<CPlaySmsArticulationThread>();
            player->link = link;
            // The envelope indexes must match the order named at EnvelopesOf: 0 articulation, 1
            // amplitude, 2 pitch change, 3 pitch, 4 tilt. The model-space branch uses the same
            // ones under other field names.
            player->gainOffset = ws->ArticulationEnvelopes[1].get();
            player->articulationPosition = ws->ArticulationEnvelopes[0].get();
            player->pitchScale = ws->ArticulationEnvelopes[2].get();
            player->pitchInterpolation = ws->ArticulationEnvelopes[3].get();
            player->slopeChange = ws->ArticulationEnvelopes[4].get();
            player->singerTemplate = ws->SingerTemplate.get();
            // The player gets the address, not a copy, so a duration set during play reaches the
            // selection it uses.
            player->descriptor = &ws->ArticulationSelection;
            player->inputsLock = &ws->ArticulationLock;
            player->framePeriod = FramePeriod();
            player->nyquist = static_cast<float>(Nyquist());
            player->tableSelector.store(static_cast<unsigned char>(PitchTable));
            player->variationExponent.store(HoarsenessExponent);
            player->pitchVariation.store(FirstPitchSwitch() ? 1 : 0);
            player->varyAfterBuilding.store(SecondPitchSwitch() ? 1 : 0);
            player->realtimeWindow = m_WaveRing.get();
            player->params.TimeMode = 1;
            player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
            m_ArticulationPlayer = std::move(player);
            m_ArticulationPlayer->Start();
        } else {
            auto player = std::make_unique<CPlaySmsModelSpaceThread>();
            player->link = link;
            player->framePeriod = kModelSpacePeriod;
            player->nyquist = kModelSpaceNyquist;
            player->tableSelector.store(static_cast<unsigned char>(PitchTable));
            player->variationExponent.store(HoarsenessExponent);
            player->pitchVariation.store(FirstPitchSwitch() ? 1 : 0);
            player->varyAfterBuilding.store(SecondPitchSwitch() ? 1 : 0);
            player->realtimeWindow = m_WaveRing.get();
            player->params.TimeMode = 1;
            player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
            // The pitch is copied once, at the start, into an atomic member of this window, and
            // the player is given that member's address.
            m_PitchSource.store(ws->ArticulationSelection.pitch1);
            player->pitchValue = &m_PitchSource;
            player->descriptor = &ws->ArticulationSelection;
            player->pointMoved.store(1);
            player->pathMode = 1;
            player->gain = ws->ArticulationEnvelopes[1].get();
            player->pitchScale = ws->ArticulationEnvelopes[2].get();
            player->pitchInterpolation = ws->ArticulationEnvelopes[3].get();
            player->pathPosition = ws->ArticulationEnvelopes[0].get();
            player->slopeChange = ws->ArticulationEnvelopes[4].get();
            player->singerTemplate = ws->SingerTemplate.get();
            player->path = &ws->ModelSpacePoints;
            player->inputsLock = &ws->ArticulationLock;
            // The model-space view open now shows the moving point; posts to it stop when it closes.
            CChildWnd* space = ws->GetView(kModelSpaceView);
            // With no model-space view open the handle stays empty. The link is a member, so it is
            // still there while the player is being joined.
            m_ModelSpaceLink.window = space ? space->Handle() : platform::WindowHandle();
            // Clears a mark that an earlier run may have left, so the new run starts with no
            // redraw counted as pending.
            m_ModelSpaceLink.redrawPending.store(0);
            player->modelSpaceWindow = &m_ModelSpaceLink;
            m_ModelSpacePlayer = std::move(player);
            m_ModelSpacePlayer->Start();
        }
    } else {
        // Reached when switching off and also when there is no workspace; in that case the button
        // must not stay pressed.
        it.Alternate = 0;
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

int CArticulationWnd::OnChar(int character)
{
    if (character == 'S' || character == 's') {
        // Goes through the button handler, so the key and the button share one on/off state.
        OnToolButton(0, kFrameItem);
        return 0;
    }
    return CChildWnd::OnChar(character);
}

int CArticulationWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    std::vector<MenuItem> tables;
    const char* names[3] = {"Steady state", "Hoarseness low pitch", "Hoarseness high pitch"};
    for (int i = 0; i < 3; ++i) {
        // The command number carries the table index: 700 + i here, and onCommand subtracts 700
        // again, so 702 selects table 2.
        MenuItem item = MenuItem::command(kFirstPitchTableCommand + i, names[i]);
        item.checked = i == PitchTable;
        tables.push_back(item);
    }
    const platform::MenuModel menu(
        0, {MenuItem::submenu("&Context", {MenuItem::submenu("Select pitch table", std::move(tables)),
                                           MenuItem::command(kRenderCommand, "Save articulation waveform...")})});
    // The chosen command comes back to this window, through handles and onCommand.
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CArticulationWnd::handles(int id) const
{
    // Must accept the same numbers that onCommand treats itself; the rest is left to the base
    // class.
    return id == kRenderCommand || (id >= kFirstPitchTableCommand && id <= kFirstPitchTableCommand + 2) ||
           CChildWnd::handles(id);
}

void CArticulationWnd::onCommand(int id)
{
    if (id == kRenderCommand) {
        OnRenderWaveform();
    } else if (id >= kFirstPitchTableCommand && id <= kFirstPitchTableCommand + 2) {
        // Stored for later players and sent to the running ones at once, with no restart. The
        // range check above keeps it within 0 .. 2.
        PitchTable = static_cast<signed char>(id - kFirstPitchTableCommand);
        const auto table = static_cast<unsigned char>(PitchTable);
        if (m_FramePlayer)
            m_FramePlayer->tableSelector.store(table);
        if (m_ArticulationPlayer)
            m_ArticulationPlayer->tableSelector.store(table);
        if (m_ModelSpacePlayer)
            m_ModelSpacePlayer->tableSelector.store(table);
    } else {
        CChildWnd::onCommand(id);
    }
}

void CArticulationWnd::OnRenderWaveform()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || !m_pDataObject)
        return;
    const std::string path = platform::prompts().openFile(
        "Save articulation waveform",
        platform::Filter::fromLegacy(
            "Wave sound file (*.wav)|*.wav|Snd sound file (*.snd)|*.snd|All files (*.*)|*.*||"));
    // An empty path means the dialog was cancelled, so nothing is written and no message appears.
    if (path.empty())
        return;
    PrepareBuilder();
    // Rendering works on a copy, so the run over the whole articulation does not disturb the state
    // m_Builder keeps for the displayed frame. Invalidate drops what the copy brought along from
    // that frame.
    CArticulationFrameBuilder render = m_Builder;
    render.Invalidate();
    int frames = 0;
    int result = 0;
    {
        platform::WaitCursor wait;
        // Held for the whole rendering so that the inputs cannot change halfway through the file.
        // SetDuration, the frame build and others who take this lock wait until it is done.
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        result = render.Render(path, FramePeriod(), PitchTable, HoarsenessExponent, &frames);
    }
    // Zero is success; another result is reported once the lock and the wait cursor are gone, so
    // the message does not hold up a running player.
    if (result != 0)
        platform::messages().show("Could not write " + path);
}
