// Playback of the sinusoidal-track window: the track player (play strip, space), the real-time
// loop of the current frame (tool item 8, 's') and the waveform frame it feeds (tool item 7).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/StackedPlotFrame.h"
#include "platform/Keys.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/RealtimeWaveWnd.h"
#include "views/SinesWnd.h"

namespace {

constexpr double kLongestTime = 10000.0;        // s: the players' range limit
constexpr unsigned kLoopMaskShape = 0x00100687; // sinusoids, shape, pitch, level, normalised frequencies
constexpr unsigned kEpRRows = 0x07E00000;
constexpr float kLoopWindowValue = 2.0f;

// The frame with at most `limit` sinusoids (a copy when it has more).
std::unique_ptr<CSmsFrame> LimitSines(std::unique_ptr<CSmsFrame> frame, int limit)
{
    const int count = frame->GetSineCount();
    if (count <= limit)
        return frame;
    auto limited = std::make_unique<CSmsFrame>();
    const unsigned sines = frame->GetFlags() & CSmsFrame::kSineBits;
    frame->CopyTo(limited.get(), CSmsFrame::kComponentBits & ~CSmsFrame::kSineBits, /*copyTime=*/1);
    limited->SetFlags(limited->GetFlags() | (frame->GetFlags() & CSmsFrame::kStorageBits));
    limited->AllocateSines(limit, sines, /*zeroFill=*/1);
    const std::size_t bytes = static_cast<std::size_t>(limit) * sizeof(float);
    if (frame->GetFrequencies() && limited->GetFrequencies())
        std::memcpy(limited->GetFrequencies(), frame->GetFrequencies(), bytes);
    if (frame->GetMagnitudes() && limited->GetMagnitudes())
        std::memcpy(limited->GetMagnitudes(), frame->GetMagnitudes(), bytes);
    if (frame->GetPhases() && limited->GetPhases())
        std::memcpy(limited->GetPhases(), frame->GetPhases(), bytes);
    limited->SetStoredPitch(frame->GetStoredPitch());
    limited->SetLevel(frame->GetLevel());
    return limited;
}

} // namespace

int CSinesWnd::OnPlayButton(int request)
{
    switch (request) {
    case 0: {
        if (m_PlaybackRunning.load() || !m_pDataObject)
            return 0;
        m_pSmsPlayer.reset(); // a player that ended is joined here
        double begin = 0.0, end = kLongestTime;
        if (m_SelectionPresent) {
            SelectionTimes(&begin, &end);
        } else if (m_Panes[0].TimeCursorShown && m_Panes[0].TimeCursorPixel >= 0) {
            begin = m_Panes[0].TimeCursorValue;
        }
        begin = std::clamp(std::isfinite(begin) ? begin : 0.0, 0.0, kLongestTime);
        end = std::clamp(std::isfinite(end) ? end : kLongestTime, 0.0, kLongestTime);
        const bool shift = platform::KeyState::isDown(platform::key::kShift);
        auto player = std::make_unique<CPlaySmsThread>();
        CPlaySmsThread::PrepareParams(&player->params, *m_pDataObject, begin, end, shift ? 7.0f : 1.0f);
        player->params.SetParameter(SynthesisParam::Enhance, static_cast<float>(m_EnhanceValue), kConstantTime);
        CWorkspaceManager* manager = Manager();
        player->link = PlaybackLink{&m_DoneEvent, &m_PlaybackRunning,
                                    manager ? &manager->OutputSoundMethod : &m_OutputMode, &m_PlaybackView};
        player->inputTrack = m_pDataObject;
        m_pSmsPlayer = std::move(player);
        return m_pSmsPlayer->Start() ? 1 : 0;
    }
    case 1:
        if (m_PlaybackRunning.load() && m_pSmsPlayer)
            m_pSmsPlayer->RequestStop();
        return 0;
    case 2:
        m_RegionsShown = !m_RegionsShown;
        platform::postRedrawAll(Handle(), 0);
        return 0;
    default:
        return 0;
    }
}

void CSinesWnd::StopPlayback()
{
    StopRegionPlayer();
    if (m_pSmsPlayer)
        m_pSmsPlayer->RequestStop();
    CChildWnd::StopPlayback();
    if (m_pSmsPlayer)
        m_pSmsPlayer->Join();
}

bool CSinesWnd::RegionPlayerRunning() const
{
    return m_pRegionPlayer && m_pRegionPlayer->IsRunning();
}

std::unique_ptr<CSmsRegion> CSinesWnd::MakeCurrentFrameRegion() const
{
    auto region = std::make_unique<CSmsRegion>();
    auto frame = std::make_unique<CSmsFrame>();
    const bool model = m_DisplayMode == 1 || m_DisplayMode == 2;
    if (m_pDataObject)
        m_pDataObject->GetFrameAtTime(m_CurrentTime, frame.get(), model ? kLoopMaskShape | kEpRRows : kLoopMaskShape,
                                      nullptr, 128, 44100, 1.0f, nullptr, 1);
    // The model modes play the EpR model, without the shape and the level; a frame without a voiced
    // model keeps them, as its magnitudes come from them (an analysed frame holds no others).
    if (model && frame->TakesMagnitudesFromEpRModel()) {
        frame->Clear(CSmsFrame::SpectralShape | CSmsFrame::NormalizedFrequencies, /*keepMemory=*/0);
        if (m_pCurrentFrame)
            frame->SetLevel(-FLT_MAX);
    }
    frame->SetTime(0.0);
    region->AddFrame(LimitSines(std::move(frame), m_MaxSines));
    return region;
}

void CSinesWnd::UpdateRegionPlayer()
{
    if (!RegionPlayerRunning())
        return;
    // The player takes the new region at its next frame and deletes the one it held; the window
    // never deletes a region the player may hold.
    m_pRegionPlayer->ReplaceRegion(MakeCurrentFrameRegion());
}

void CSinesWnd::ToggleRegionPlayer()
{
    if (RegionPlayerRunning()) {
        StopRegionPlayer();
        m_ToolRows[0][kLoopItem].Alternate = 0;
    } else {
        StartRegionPlayer();
        m_ToolRows[0][kLoopItem].Alternate = RegionPlayerRunning() ? 1 : 0;
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CSinesWnd::StartRegionPlayer()
{
    using namespace SynthesisParam;
    StopRegionPlayer();
    if (!m_pDataObject)
        return;
    auto player = std::make_unique<CPlaySmsRegionThread>();
    CWorkspaceManager* manager = Manager();
    player->link = PlaybackLink{&m_RegionDone, &m_RegionPlaying, manager ? &manager->OutputSoundMethod : &m_OutputMode,
                                &m_PlaybackView};
    player->region = MakeCurrentFrameRegion().release();
    player->ownsRegion = 1;
    player->nyquist = static_cast<float>(Nyquist());
    // With the singer template's template track the loop re-synthesises the frame's unvoiced model
    // from its residual, at its frame period and window value; else the data track's period.
    const CSmsTrack* templates = TemplateTrack();
    const double period = templates ? templates->GetFramePeriod() : FramePeriod();
    player->framePeriod = period > 0.0 ? period : player->framePeriod;
    player->windowSizeFactor = templates ? templates->GetResidualModel() : kLoopWindowValue;
    player->epRSourceTrack = templates;
    player->params.SetParameter(Type, templates ? 2.0f : 1.0f, kConstantTime);
    player->params.SetParameter(PhaseAlign, ItemOn(kPhaseAlignItem) ? 1.0f : 0.0f, kConstantTime);
    player->params.SetParameter(Enhance, static_cast<float>(m_EnhanceValue), kConstantTime);
    player->phaseAlign.store(ItemOn(kPhaseAlignItem) ? 1 : 0);
    player->tableSelector.store(m_PitchTable);
    player->realtimeWindow = m_pWaveRing.get();
    m_pRegionPlayer = std::move(player);
    m_pRegionPlayer->Start();
}

const CSmsTrack* CSinesWnd::TemplateTrack() const
{
    const CWorkspace* ws = Workspace();
    const CPhonemeModel* model = ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
    return model ? model->GetTemplates() : nullptr;
}

void CSinesWnd::SetPitchTable(int table)
{
    m_PitchTable = static_cast<unsigned char>(table);
    if (RegionPlayerRunning())
        m_pRegionPlayer->tableSelector.store(m_PitchTable);
}

void CSinesWnd::StopRegionPlayer()
{
    if (!m_pRegionPlayer)
        return;
    // Stop, then join: the region and the frames it reads go only after the thread has ended.
    m_pRegionPlayer->StopAndJoin();
    m_pRegionPlayer.reset();
}

void CSinesWnd::ToggleWaveFrame()
{
    if (m_pWaveRing) {
        CloseWaveFrame();
        m_ToolRows[0][kWaveItem].Alternate = 0;
    } else {
        OpenWaveFrame();
        m_ToolRows[0][kWaveItem].Alternate = 1;
    }
    if (Surface())
        DrawToolStrip(nullptr, false);
}

void CSinesWnd::OpenWaveFrame()
{
    // The samples the real-time player synthesises, at the track's rate, drawn by the real-time
    // waveform window of the pop-up frame.
    m_pWaveRing = std::make_shared<CRealtimeWaveRing>(static_cast<float>(2.0 * Nyquist()));
    if (Surface())
        m_pWaveFrame = CRealtimeWaveWnd::OpenFrame(Surface(), m_pWaveRing);
    if (RegionPlayerRunning()) {
        // A running player takes the ring with its next start; restart it so it feeds the frame.
        StartRegionPlayer();
    }
}

void CSinesWnd::CloseWaveFrame()
{
    if (!m_pWaveRing)
        return;
    const bool wasPlaying = RegionPlayerRunning();
    if (wasPlaying)
        StopRegionPlayer();
    if (m_pWaveFrame) {
        m_pWaveFrame->DestroyWindow();
        m_pWaveFrame.reset();
    }
    m_pWaveRing.reset();
    if (wasPlaying)
        StartRegionPlayer();
}
