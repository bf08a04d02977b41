// The waveform window's analysis region: the INFO, tilt, loop, jitter and real-time waveform
// buttons, the two sliders, the linked time cursor and the region player.
#include <algorithm>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/StackedPlotFrame.h"
#include "platform/qt/ClientPainter.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/AnalysisRegion.h"
#include "views/RealtimeWaveWnd.h"
#include "views/WaveWnd.h"

// Reads cursorTime and regionWidth as they stand, so callers update those first. Without a track
// the result is null.
std::unique_ptr<CSmsRegion> CWaveWnd::BuildAnalysisRegion(int regionKind, unsigned componentMask) const
{
    if (!m_pDataObject)
        return nullptr;
    return CAnalysisRegion::Build(*m_pDataObject, cursorTime, regionWidth, regionKind, componentMask);
}

int CWaveWnd::UpdateRegionLabel()
{
    // Undoes the doubling in OnSliderScroll: a width of 10 gives position 5, and an odd width
    // rounds up, 5 giving 3.
    if (widthSlider && widthSlider->Slider().isVisible())
        widthSlider->Slider().setPosition((regionWidth + 1) / 2);
    ToolStripItem& label = m_ToolRows[0][kLabelItem];
    if (!label.Hidden)
        label.LabelText = CAnalysisRegion::Label(regionWidth, analysisRegion, regionPlayer.get());
    if (Surface())
        DrawToolStrip(nullptr, false);
    return 0;
}

// analysisRegion only points at the region shown; its owner is either ownedRegion or the player.
// This hands the new region to whichever applies and moves the pointer with it.
void CWaveWnd::ReplaceAnalysisRegion(std::unique_ptr<CSmsRegion> region, bool resetPitch)
{
    // Taken before the move, after which region is empty.
    CSmsRegion* shown = region.get();
    if (regionPlayer && m_RegionPlaying.load()) {
        // The loop takes it at its next pass and owns it from then on.
        regionPlayer->ReplaceRegion(std::move(region));
        if (resetPitch)
            regionPlayer->ResetRememberedPitch();
    } else {
        ownedRegion = std::move(region);
    }
    analysisRegion = shown;
}

// Also serves as a restart, which is how changed settings reach a running loop.
void CWaveWnd::StartRegionPlayer()
{
    if (!analysisRegion || !m_pDataObject)
        return;
    // Must come before ownedRegion is released below, since stopping is what brings the region
    // back from the old player.
    StopRegionPlayer();
    regionPlayer = std::make_unique<CPlaySmsRegionThread>();
    regionPlayer->link = PlaybackLink{&m_RegionDone, &m_RegionPlaying, OutputMode(), &m_PlaybackView};
    regionPlayer->nyquist = m_pDataObject->GetNyquistFrequency();
    regionPlayer->framePeriod = m_pDataObject->GetFramePeriod();
    regionPlayer->jitter = ItemPressed(kJitterItem) ? 1 : 0;
    regionPlayer->phaseFormantShift = PhaseFormantShift();
    // A plain pointer that doesn't keep the ring alive; CloseWaveFrame therefore stops the player
    // before letting the ring go.
    regionPlayer->realtimeWindow = realtimeRing.get();
    // The loop owns the region while it plays; the window takes it back when the loop has ended.
    regionPlayer->region = ownedRegion.release();
    regionPlayer->ownsRegion = 1;
    // Last, once the settings and the region are in place.
    regionPlayer->Start();
}

void CWaveWnd::StopRegionPlayer()
{
    if (!regionPlayer)
        return;
    // The loop must have ended before its region and any waiting replacement are taken from it.
    regionPlayer->StopAndJoin();
    // The region shown is the one playing or the replacement not yet taken: it comes back here.
    std::unique_ptr<CSmsRegion> pending = regionPlayer->TakeReplacement();
    std::unique_ptr<CSmsRegion> played;
    if (regionPlayer->ownsRegion)
        played.reset(regionPlayer->region);
    // The region now belongs to played, so the player must not keep a claim on it when it is
    // destroyed.
    regionPlayer->region = nullptr;
    regionPlayer->ownsRegion = 0;
    regionPlayer.reset();
    // Whichever matches analysisRegion is kept and the other is freed on return. If neither
    // matches, ownedRegion already holds the region shown, as when it was replaced after playback
    // had ended, and stays as it is.
    if (pending && pending.get() == analysisRegion)
        ownedRegion = std::move(pending);
    else if (played && played.get() == analysisRegion)
        ownedRegion = std::move(played);
}

void CWaveWnd::CloseWaveFrame()
{
    if (!waveFrame)
        return;
    // Noted before the stop, which clears regionPlayer. The restart at the end then runs with a
    // null ring.
    const bool playing = regionPlayer != nullptr;
    StopRegionPlayer();
    waveFrame->DestroyWindow();
    waveFrame.reset();
    realtimeRing.reset();
    if (playing && ItemPressed(kLoopItem))
        StartRegionPlayer();
}

int CWaveWnd::OnToolButton(int row, int item)
{
    if (row != 0 || !m_pDataObject)
        return 0;
    switch (item) {
    case kInfoItem: {
        // Toggled first, so the tests that follow in this and the other cases see the new state.
        SetItemPressed(kInfoItem, !ItemPressed(kInfoItem));
        if (ItemPressed(kInfoItem)) {
            m_Panes[1].Hidden = 0;
            ReplaceAnalysisRegion(BuildAnalysisRegion(7, 0x0FFFFFFF), false);
        } else {
            // Releases the loop button by the normal route. This has to happen while
            // analysisRegion is still set, because the loop case returns early without it.
            if (ItemPressed(kLoopItem))
                OnToolButton(0, kLoopItem);
            m_Panes[1].Hidden = 1;
            StopRegionPlayer();
            analysisRegion = nullptr;
            ownedRegion.reset();
        }
        // The time is read from the cursor's pixel before LayoutPanes changes the panes, then set
        // again under the new layout.
        const double t = XPixelToValue(m_Panes[0].TimeCursorPixel, 0);
        LayoutPanes(true);
        SetTimeCursor(t, false, 0);
        UpdateRegionLabel();
        platform::postRedrawAll(Handle(), kDrawFull);
        break;
    }
    case kTiltItem:
        if (!analysisRegion)
            return 0;
        SetItemPressed(kTiltItem, !ItemPressed(kTiltItem));
        // Fitted only when the button goes down; DrawShapePane subtracts the resulting line.
        if (ItemPressed(kTiltItem))
            CAnalysisRegion::FitTilt(CAnalysisRegion::Shape(*analysisRegion), &tiltOffset, &tiltSlope);
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
        break;
    case kLoopItem:
        if (!analysisRegion)
            return 0;
        SetItemPressed(kLoopItem, !ItemPressed(kLoopItem));
        if (ItemPressed(kLoopItem))
            StartRegionPlayer();
        else
            StopRegionPlayer();
        UpdateRegionLabel();
        break;
    case kJitterItem:
        if (!analysisRegion)
            return 0;
        SetItemPressed(kJitterItem, !ItemPressed(kJitterItem));
        if (ItemPressed(kLoopItem) && regionPlayer) {
            // The switch is read by the loop only at its start.
            StartRegionPlayer();
        }
        DrawToolStrip(nullptr, false);
        break;
    case kWaveFrameItem:
        SetItemPressed(kWaveFrameItem, !ItemPressed(kWaveFrameItem));
        if (ItemPressed(kWaveFrameItem)) {
            // Twice the Nyquist frequency is the sample rate: 22050 gives 44100.
            const float rate = 2.0f * m_pDataObject->GetNyquistFrequency();
            realtimeRing = std::make_shared<CRealtimeWaveRing>(rate);
            waveFrame = CRealtimeWaveWnd::OpenFrame(Surface(), realtimeRing);
            // A running loop feeds the new window from its next start on.
            if (regionPlayer)
                StartRegionPlayer();
        } else {
            CloseWaveFrame();
        }
        DrawToolStrip(nullptr, false);
        break;
    default:
        break;
    }
    return 0;
}

float CWaveWnd::PhaseFormantShift() const
{
    // 4 pi / 100 radians per step about the middle position.
    const int position = phaseSlider ? phaseSlider->Slider().position() : 25;
    // Position 50 gives 0, 75 about 3.1416 and 25 about -3.1416.
    return static_cast<float>((position - 50) * 0.12566370614359174);
}

void CWaveWnd::OnSliderScroll(int item, int code, int position)
{
    (void)code;
    if (item == kWidthSliderItem) {
        // The width in frames is always even when set here: position 6 gives 12.
        regionWidth = position * 2;
        if (analysisRegion)
            ReplaceAnalysisRegion(BuildAnalysisRegion(3, 0x1FF7), false);
    } else if (item == kPhaseSliderItem && regionPlayer) {
        // Written straight to the current player without a restart, unlike the jitter switch.
        regionPlayer->phaseFormantShift = PhaseFormantShift();
    }
    UpdateRegionLabel();
    platform::postRedrawAll(Handle(), kDrawFull);
}

int CWaveWnd::OnLinkedValueChanged(double value, int group)
{
    // An unchanged time skips the rebuild. Since the region moves to another place in the track,
    // the player's remembered pitch is reset too, which a change of width doesn't do.
    if (group == 0 && value != cursorTime) {
        cursorTime = value;
        if (analysisRegion)
            ReplaceAnalysisRegion(BuildAnalysisRegion(7, 0x0FFFFFFF), true);
        UpdateRegionLabel();
        if (!m_Panes[1].Hidden) {
            m_Panes[0].TimeCursorShown = 1;
            platform::postRedrawAll(Handle(), kDrawFull);
        }
    }
    // The base class is told in either case, even for other groups or an equal value.
    return CChildWnd::OnLinkedValueChanged(value, group);
}
