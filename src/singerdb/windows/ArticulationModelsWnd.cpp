/*
 * Each draw copies the articulation selection, limits both pitches, then asks the singer template
 * for one frame per pixel column and plots that frame's resonances as single points. The window
 * lock is held throughout; the articulation lock is taken inside it, first for the copy and then
 * briefly for each column. Pitches and frame count stay in members, where the accessors read them
 * after drawing.
 */
#include "singerdb/windows/ArticulationModelsWnd.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/Workspace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr float kGain = -30.0f;
constexpr float kResidualGain = -100.0f;

// The pitch used for a phoneme: clamped to 0..1500 Hz, 0 for an unvoiced phoneme.
float UsedPitch(const CPhonemeModel& model, int phoneme, float pitch)
{
    // The unvoiced test comes first, so such a phoneme gets 0 whatever pitch the selection holds.
    if (model.IsLookedUpByHoarseness(phoneme))
        return 0.0f;
    // std::clamp would let NaN through, so non-finite pitches become 0 first; 2000 becomes 1500,
    // but infinity becomes 0.
    return std::isfinite(pitch) ? std::clamp(pitch, 0.0f, CArticulationModelsWnd::kMaxPitch) : 0.0f;
}

} // namespace

CArticulationModelsWnd::CArticulationModelsWnd(const platform::Font* fonts, CTipMDIFrame* frame)
{
    m_pTipFrame = frame;
    m_CaptionShown = 1;
    m_CaptionHeight = 13;
    // Must precede SetUpPane, which copies the caption font into both axis fonts.
    if (fonts)
        m_CaptionFont = fonts[1];
    m_CaptionFillColour = platform::Colour::fromWord(0xAE0A1A);
    m_CornerFillColour = platform::Colour::fromWord(0xFFFFFF);
    PlotPane& p = articulationviews::SetUpPane(*this, /*xAxisType=*/8);
    // SetUpPane leaves Hz and dB units and another y axis type, so these lines have to follow it.
    p.XUnit = "sec";
    p.YUnit = "Hz";
    p.YAxisType = 8;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = 1.0;
    // YFrom is the upper edge of the plot, so the highest frequency goes there and 0 Hz lies at
    // the bottom.
    p.YFrom = p.DataYEnd = 22050.0;
    p.YTo = p.DataYStart = 0.0;
}

CArticulationModelsWnd::~CArticulationModelsWnd()
{
    // Both calls run while the object is still of this class, so virtual calls made during them
    // still reach its overrides; from the base destructor they would not.
    StopPlayback();
    DestroyWindow();
}

platform::Colour CArticulationModelsWnd::LevelColour(platform::Colour base, double levelDb)
{
    // Level 50 gives q = 1 and the plain base colour, 75 gives 1.5 (a part of 200 becomes 300, cut
    // to 255), and 0 or less gives black.
    const double q = 2.0 * std::max(0.0, levelDb * 0.01);
    auto part = [q](int v) { return static_cast<int>(std::min(255.0, std::isfinite(q) ? v * q : 255.0)); };
    return platform::Colour::rgb(part(base.red()), part(base.green()), part(base.blue()));
}

int CArticulationModelsWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!dc || !pane || pane->PlotRect.isEmpty() || !ws || !ws->SingerTemplate ||
        !ws->SingerTemplate->GetPhonemeModel())
        return 0;
    CSingerTemplate& singer = *ws->SingerTemplate;
    const CPhonemeModel& model = *singer.GetPhonemeModel();
    ArticulationDescriptor selection;
    {
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        // One copy serves the whole drawing, so every column shows the same phoneme pair even if
        // the selection changes meanwhile.
        selection = ws->ArticulationSelection;
    }
    m_Pitch[0] = UsedPitch(model, selection.phoneme1, selection.pitch1);
    m_Pitch[1] = UsedPitch(model, selection.phoneme2, selection.pitch2);
    const double top =
        m_pDataObject && m_pDataObject->GetNyquistFrequency() > 0.0f ? m_pDataObject->GetNyquistFrequency() : 22050.0;
    pane->XFrom = pane->DataXStart = 0.0;
    pane->XTo = pane->DataXEnd = 1.0;
    pane->YFrom = pane->DataYEnd = top;
    pane->YTo = pane->DataYStart = 0.0;
    const platform::Rect& r = pane->PlotRect;
    dc->fillRect(r, platform::Colour::fromWord(0));
    const double x0 = XWindowStart(*pane), xSpan = XWindowWidth(*pane);
    const double yBottom = YWindowStart(*pane) + YWindowWidth(*pane); // the lowest visible frequency
    // With 0..22050 Hz visible in 441 rows the scale is 0.02 pixels per Hz, so 11025 Hz lies 220.5
    // pixels above the bottom.
    const double yScale = r.height() / std::fabs(YWindowWidth(*pane));
    const char rowIndex = m_ResonanceDataSelector ? 1 : 0;
    CSmsFrame frame;
    for (int c = 0; c < r.width(); ++c) {
        const double position = x0 + c * xSpan / r.width();
        // One frame object is reused for all columns; clearing it keeps a resonance of the
        // previous column from showing up in this one.
        frame.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
        ++m_FramesBuilt;
        {
            // Released after each column, so other threads wait for one frame at most, not for the
            // whole drawing.
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            singer.GetArticulationFrame(&frame, static_cast<float>(position), selection.phoneme1, kGain, kResidualGain,
                                        m_Pitch[0], selection.phoneme2, kGain, kResidualGain, m_Pitch[1], 0, 0, 0, 0,
                                        0);
        }
        if (!(frame.GetFlags() & (rowIndex ? CSmsFrame::Resonances1 : CSmsFrame::Resonances0)))
            continue;
        const SmsEpRRow& row = frame.GetEpRRow(rowIndex);
        const bool excitation = frame.GetFlags() & CSmsFrame::ExcitationBit(rowIndex);
        for (int j = 0; j < row.resonanceCount; ++j) {
            const CResonance* res = row.resonances[static_cast<std::size_t>(j)].get();
            if (!res)
                continue;
            const double f = res->GetFrequency();
            // The shift by 100 puts -50 dB at level 50, where LevelColour returns the base colour
            // unchanged.
            double level = res->GetAmplitudeDb() + 100.0;
            if (excitation)
                level += row.excitationSlopeDepth * (std::exp(row.excitationSlope * f) - 1.0);
            const double y = r.bottom - (f - yBottom) * yScale;
            if (!std::isfinite(y) || y < r.top || y >= r.bottom)
                continue;
            // Resonance j takes palette entry j + 4, so the palette must hold at least four
            // entries more than the row has resonances.
            const platform::Colour base = m_pColours ? m_pColours[j + 4] : platform::Colour::rgb(255, 255, 255);
            dc->setPixel(r.left + c, static_cast<int>(y), LevelColour(base, level));
        }
    }
    DrawTimeCursors(dc, pane->PaneNumber, 0, 0, false);
    // Passes true because this method already holds the window lock.
    return CChildWnd::DrawPane(dc, pane, true);
}
