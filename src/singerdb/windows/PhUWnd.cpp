/*
 * Draws a template unit's PhUs as markers and turns a press on one into the workspace's analysis
 * data. A press runs OpenPhUAt, InstallPhU, LoadPhU, SetPhUData and FinishOpening in that order;
 * loading fills local owners first, so a failure leaves the workspace as it was. Two selections
 * are kept: m_SelectedPhU is what this view highlights, while the workspace's SelectedPhU tells
 * which PhU is loaded and so whether a press must load again. m_pUnit is borrowed and must be
 * replaced before the unit goes away. Drawing is composed in m_Back between BeginPane and EndPane.
 */
#include "singerdb/windows/PhUWnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/SmsAnalysisParams.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/ImagePainter.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/windows/VoiceDBViewSupport.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/ViewSupport.h"

using platform::Colour;

namespace {

constexpr int kInputSoundItem = 251;
constexpr float kNoPeakMagnitude = 10000.0f;
constexpr float kPeakThreshold = 32768.0f * 1e-10f; // -200 dB re 32768

float DbRe32768(double amplitude)
{
    // Full scale gives 0 dB and 3276.8 gives -20 dB. Zero has no logarithm, so silence gets the
    // lowest finite float instead of minus infinity.
    return amplitude > 0.0 ? static_cast<float>(20.0 * std::log10(amplitude / 32768.0)) : -FLT_MAX;
}

// The frame's pitch kept in cents (bit 31), converted when it was stored in Hz.
void KeepPitchInCents(CSmsFrame& frame)
{
    // A frame without a pitch, or already in cents, is left alone, so a second call changes
    // nothing. Value and flag must change together, or the number would be read in the wrong unit.
    const unsigned flags = frame.GetFlags();
    if (!(flags & CSmsFrame::Pitch) || (flags & CSmsFrame::PitchInCents))
        return;
    const float cents = frame.GetPitchInCents();
    frame.SetStoredPitch(cents);
    frame.SetFlags(flags | CSmsFrame::PitchInCents);
}

// Harmonic k of f0 from the peaks: the loudest peak in [k + 0.5, k + 1.5) f0 scanned from the last
// winner on; (0, 10000, 0) when none.
void PickHarmonics(CSmsFrame& frame, const SpectralPeak* peaks, int count, float f0, float nyquist)
{
    // f0 must be above zero, which the caller checks. The ratio is compared with 400 before the
    // cast, so a tiny f0 cannot overflow the int; 22050 / 220 gives 100 harmonics.
    const int harmonics = nyquist / f0 >= 400.0f ? 400 : static_cast<int>(nyquist / f0);
    if (harmonics <= 0 || frame.AllocateSines(harmonics, CSmsFrame::kSineBits, 1) != 0)
        return;
    float* frequency = frame.GetFrequencies();
    float* magnitude = frame.GetMagnitudes();
    float* phase = frame.GetPhases();
    int start = 0;
    for (int k = 0; k < harmonics; ++k) {
        float best = -10000.0f;
        int winner = -1;
        // Needs the peaks in rising frequency, as the first one past the band ends the scan. With
        // f0 200, k = 0 covers 100 to 300 Hz and k = 1 covers 300 to 500 Hz, so slot k holds
        // harmonic k + 1.
        for (int p = start; p < count; ++p) {
            const float f = peaks[p].frequency;
            if (f >= (k + 1.5f) * f0)
                break;
            if (f >= (k + 0.5f) * f0 && peaks[p].magnitude > best) {
                best = peaks[p].magnitude;
                winner = p;
            }
        }
        if (winner >= 0) {
            frequency[k] = peaks[winner].frequency / f0;
            magnitude[k] = peaks[winner].magnitude;
            phase[k] = peaks[winner].phase;
            // Bands do not overlap, so peaks before this winner are too low for later bands. After
            // an empty band start stays put, and the lower bound test skips the leftovers.
            start = winner;
        } else {
            frequency[k] = 0.0f;
            magnitude[k] = kNoPeakMagnitude;
            phase[k] = 0.0f;
        }
    }
}

} // namespace

CPhUWnd::CPhUWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame)
    : m_pManager(manager), m_pFonts(fonts)
{
    voicedbviews::SetUpView(*this, fonts, frame, "PhU - ", false);
}

CWorkspace* CPhUWnd::Workspace() const
{
    return m_pManager ? m_pManager->GetCurrentWorkspace() : nullptr;
}

std::string CPhUWnd::PhonemeName(int index) const
{
    const CWorkspace* ws = Workspace();
    return voicedbviews::UnitName(ws ? ws->Dictionary : nullptr, index);
}

void CPhUWnd::SetViewKind(int kind)
{
    CChildWnd::SetViewKind(kind);
    voicedbviews::FixTileRow(m_pManager, kind, (kind == 45 ? 62 : 39) + m_CaptionHeight + m_HScrollBarHeight, 0.5f);
}

// ---- Marker geometry and drawing ------------------------------------------------------------------

int CPhUWnd::MarkerX(int index, int count, double width)
{
    // A width of 210 with 3 PhUs gives x = 4, 104 and 204. A single PhU goes to the middle, which
    // also avoids dividing by zero.
    const double l = count < 2 ? 0.5 : static_cast<double>(index) / (count - 1);
    return static_cast<int>(4.0 + l * (width - 10.0));
}

int CPhUWnd::MarkerY(float key, float min, float max, int height)
{
    // With height 39 the lowest key lands at y = 34, the highest at 2 and an empty range at 18.
    const double v = max > min ? (static_cast<double>(key) - min) / (static_cast<double>(max) - min) : 0.5;
    return static_cast<int>((height - 5) - v * (height - 7));
}

int CPhUWnd::SlotAt(int x, int y, int n) const
{
    if (m_Panes.empty() || n <= 0)
        return -1;
    const platform::Rect& r = m_Panes[0].PlotRect;
    if (y < r.top || r.right <= r.left)
        return -1;
    const double slot = static_cast<double>(r.right - r.left) / n;
    // The 1e-8 keeps a quotient that rounding left just under a whole number from falling into the
    // slot before. With 3 slots over 300 pixels, an offset of 250 gives 2 but 350 gives 3, which
    // is no PhU, so a caller that indexes with the result must check the upper end.
    return static_cast<int>((x - r.left) / slot + 1e-8);
}

void CPhUWnd::DrawMarker(platform::Painter& dc, int x, int y, bool selected, const std::string& label, int width,
                         int labelTop)
{
    const double factor = selected ? 1.3 : 0.8;
    const Colour outer = voicedbviews::ScaledColour(*this, 9, factor);
    const Colour inner = voicedbviews::ScaledColour(*this, 10, factor);
    dc.fillRect(platform::Rect{x - 2, y - 2, x + 3, y + 3}, outer);
    dc.fillRect(platform::Rect{x - 1, y - 1, x + 2, y + 2}, inner);
    const platform::Point extent = dc.textExtent(label);
    // std::clamp needs an upper bound not below the lower one; the inner max ensures that when the
    // label is wider than the pane, and the label then starts at 0.
    int left = std::clamp(x - extent.x / 2, 0, std::max(0, width - extent.x));
    int top = y - extent.y - 2;
    // A label 12 pixels high on a marker at y = 10 would start at -4, so with labelTop 0 it goes
    // to y = 13.
    if (top < labelTop)
        top = y + 3;
    dc.setTextColour(selected ? DrawingColour(4) : inner);
    dc.text(left, top, label);
}

void CPhUWnd::DrawBandEdge(platform::Painter& dc, int y, int width)
{
    const int pens[3] = {4, 3, 2};
    for (int i = 0; i < 3; ++i) {
        dc.setPen(DrawingColour(pens[i]));
        dc.moveTo(0, y - 2 + i);
        dc.lineTo(width, y - 2 + i);
    }
}

platform::Image* CPhUWnd::BeginPane(PlotPane* pane)
{
    if (!pane || pane->PlotRect.isEmpty())
        return nullptr;
    m_Back = platform::Image(pane->PlotRect.width(), pane->PlotRect.height(), pane->AxisBandColour);
    return &m_Back;
}

void CPhUWnd::EndPane(platform::Painter* dc, PlotPane* pane)
{
    if (pane)
        voicedbviews::BlitPane(dc, *pane, m_Back);
}

int CPhUWnd::ShowPitchFrameTip(int keys, int x, int y)
{
    const int slot = PhUAtPoint(x, y);
    return voicedbviews::ShowTipAndMove(*this, keys, x, y,
                                        slot >= 0 ? "Pitch frame " + std::to_string(slot) : "Pitch frames");
}

int CPhUWnd::OpenPhUAt(int keys, int x, int y, const OpenRule& rule)
{
    CWorkspace* ws = Workspace();
    int index = PhUAtPoint(x, y);
    if (!m_pUnit || index >= m_pUnit->GetChildCount())
        index = -1;
    // Set before loading: after a failed load the pressed PhU is still highlighted, but the
    // workspace's index is untouched, so pressing it again tries again.
    m_SelectedPhU = index;
    if (index < 0 || !ws)
        return CChildWnd::OnLButtonDown(keys, x, y);
    CPhU* phu = m_pUnit->GetPhU(index);
    // The index alone cannot tell units apart: PhU 2 of another phoneme has the same index as a
    // loaded PhU 2. Without reloadForPhoneme it is the claim in SelectPhonemeUnit that forces the
    // reload, by setting the workspace's index to -1.
    if (index != ws->SelectedPhU || (rule.reloadForPhoneme && m_SelectedPhoneme != ws->CurrentPhoneme)) {
        if (!InstallPhU(phu, rule.withResidual, rule.originalResidual)) {
            RedrawAll();
            return 0;
        }
        ws->SelectedPhU = index;
        if (rule.reloadForPhoneme)
            ws->CurrentPhoneme = m_SelectedPhoneme;
    }
    FinishOpening(phu, rule.secondKind, true);
    return 0;
}

int CPhUWnd::SelectPhonemeUnit(int phoneme, bool claim)
{
    m_SelectedPhoneme = phoneme;
    CWorkspace* ws = Workspace();
    if (claim && ws) {
        ws->CurrentPhoneme = phoneme;
        ws->SelectedPhU = -1;
    }
    if (phoneme == -1) {
        SetUnitAndCaption(nullptr, "no selected PhU");
        return 0;
    }
    bool hasCategory = false;
    CTemplateUnit* unit = FindUnitInCategory(phoneme, &hasCategory);
    // A category without this phoneme still gets the name as its caption, above an empty list.
    SetUnitAndCaption(unit, hasCategory ? "PhU \"" + PhonemeName(phoneme) + "\"" : "no selected ID");
    return 0;
}

int CPhUWnd::OnChar(int character)
{
    // A grid's kind is taken as one below its list's, as 46 for list 47, except for list 52, whose
    // grid is 50.
    if (character != '.')
        return CChildWnd::OnChar(character);
    // The grid of the same template kind.
    DeleteSelectedPhU(m_ViewKind == 52 ? 50 : m_ViewKind - 1);
    return 0;
}

int CPhUWnd::UnitKeyRange(float* min, float* max) const
{
    // Without a unit min and max stay as passed in, so callers set them first.
    return m_pUnit ? m_pUnit->GetKeyRange(min, max) : 1;
}

std::string CPhUWnd::MarkerLabel(int, float key) const
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", key);
    return text;
}

int CPhUWnd::DrawListPane(platform::Painter* dc, PlotPane* pane)
{
    platform::Lock lock(WindowLock());
    if (platform::Image* image = BeginPane(pane)) {
        if (m_pUnit) {
            platform::ImagePainter bp(*image);
            if (m_pFonts)
                bp.setFont(m_pFonts[1]);
            const int width = image->width();
            const int h = static_cast<int>(pane->PlotRect.height() + 1e-8);
            const int n = m_pUnit->GetChildCount();
            float min = 0.0f, max = 0.0f;
            if (n > 0) {
                UnitKeyRange(&min, &max);
                // DrawMarker sets no pen, so this one holds for what DrawMarkerExtra draws unless
                // an override picks another.
                bp.setPen(DrawingColour(6));
            }
            for (int i = 0; i < n; ++i) {
                float key = 0.0f;
                m_pUnit->GetPhUKey(i, &key);
                const int x = MarkerX(i, n, width);
                const int y = MarkerY(key, min, max, h);
                // Drawn first, so that the marker's squares cover the start of a line begun at (x,
                // y).
                DrawMarkerExtra(bp, i, x, y, min, max, h);
                DrawMarker(bp, x, y, i == m_SelectedPhU, MarkerLabel(i, key), width);
            }
            DrawBandEdge(bp, h, width);
        }
        EndPane(dc, pane);
    }
    return CChildWnd::DrawPane(dc, pane, true);
}

int CPhUWnd::PhUAtPoint(int x, int y) const
{
    return m_pUnit ? SlotAt(x, y, m_pUnit->GetChildCount()) : -1;
}

void CPhUWnd::SetUnitAndCaption(CTemplateUnit* unit, const std::string& caption)
{
    m_pUnit = unit;
    m_CaptionText = caption;
    if (Surface())
        RedrawAll();
}

CTemplateUnit* CPhUWnd::FindUnitInCategory(int phoneme, bool* hasCategory) const
{
    const CWorkspace* ws = Workspace();
    auto* category = ws ? static_cast<CChunkArray*>(ws->CurrentCategory) : nullptr;
    *hasCategory = category != nullptr;
    return category ? dynamic_cast<CTemplateUnit*>(FindChildById(category, phoneme)) : nullptr;
}

// ---- The marker point --------------------------------------------------------------------------

int CPhUWnd::GetPopupMenuPoint(platform::Point* point)
{
    *point = platform::Point{0, 0};
    if (!m_pUnit || m_SelectedPhU == -1 || m_Panes.empty())
        return 0;
    const platform::Rect& r = m_Panes[0].PlotRect;
    const int n = m_pUnit->GetChildCount();
    const int h = r.height();
    int y = r.bottom;
    if (n < 2) {
        y = static_cast<int>(r.bottom - 0.5 * h);
    } else {
        float min = 0.0f, max = 0.0f, key = 0.0f;
        UnitKeyRange(&min, &max);
        m_pUnit->GetPhUKey(m_SelectedPhU, &key);
        if (static_cast<double>(max) - min > 0.0)
            y = static_cast<int>(r.bottom - h * (static_cast<double>(key) - min) / (static_cast<double>(max) - min));
    }
    int x = 0;
    if (n == 0) {
        point->y = y;
        return 0;
    }
    // With left 10 and width 200, PhU 1 of 3 gives x = 110. The case of a single PhU is apart
    // because n - 1 would be a zero divisor.
    if (n == 1)
        x = r.left + (r.right - r.left) / 2;
    else
        x = static_cast<int>(r.left + static_cast<double>(m_SelectedPhU) * (r.right - r.left) / (n - 1));
    *point = views::ScreenOf(*this, platform::Point{x, y});
    return 0;
}

// ---- Zoom ------------------------------------------------------------------------------------------

int CPhUWnd::ZoomToSelectedRegion(CPhU* phu)
{
    CWorkspace* ws = Workspace();
    // OutputTrack is set by SetPhUData, so the PhU has to be installed before the zoom.
    CSmsTrack* track = ws && ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
    if (!track || !phu)
        return 1;
    const int r = phu->selectedRegion;
    const int count = track->GetRegionCount();
    if (r < 0 || r >= count)
        return 1;
    const double start = track->GetRegionStart(r);
    double d = track->GetRegion(r)->GetDuration();
    // The next region joins only in tracks of more than three regions, and not when it is the
    // last: of 4 regions, region 1 takes in region 2, but region 2 stays alone.
    if (count > 3 && r + 1 < count - 1)
        d += track->GetRegion(r + 1)->GetDuration();
    // A start of 1.0 s with two regions of 0.2 s gives d = 0.4 and a range from 0.9 to 1.5 s, cut
    // to the track's ends.
    const double from = std::max(0.0, start - d / 4.0);
    const double to = std::min(track->GetDuration(), start + d + d / 4.0);
    m_pManager->SetLinkedRange(0, nullptr, from, to, 0, true);
    return 0;
}

// ---- The PhU as analysis data -----------------------------------------------------------------------

int CPhUWnd::SetPhUData(std::unique_ptr<CSound> sound, std::unique_ptr<CSmsTrack> epr,
                        std::unique_ptr<CSmsTrack> residual)
{
    CWorkspace* ws = Workspace();
    if (!ws || !m_pManager)
        return 0;
    const int index = m_pManager->CurrentIndex;
    // Players read what is about to go.
    for (auto& view : ws->Views)
        if (view)
            view->StopPlayback();
    char empty[] = "";
    m_pManager->WorkspaceCommand(index, kSetInputSoundName, empty, 0);
    if (!sound) {
        m_pManager->CloseView(index, 0, 0);
    } else {
        // The views get the new sound before the workspace releases the old one below, so neither
        // is left with a dead pointer. Moving the unique_ptr later does not move the sound itself.
        for (int kind : {0, 1})
            if (CChildWnd* view = ws->GetView(kind))
                view->SetSoundObject(sound.get(), nullptr);
    }
    ws->InputRightChannel.reset();
    ws->InputSound = std::move(sound);
    // Views not handed new data below may still point into the old object: it is retired.
    auto* file = new CSmsFile();
    m_pManager->WorkspaceCommand(index, kSetSmsFile, &file, 0);
    // Both references are reset first, so that when a track is missing its reference does not go
    // on naming one of the former file.
    ws->OutputTrack = TrackReference{0, -1, -1};
    ws->LinkedTrack = TrackReference{0, -1, -1};
    CSmsTrack* eprTrack = epr.get();
    CSmsTrack* residualTrack = residual.get() != eprTrack ? residual.get() : nullptr;
    if (epr) {
        epr->SetEditFlag(0, 1);
        epr->SetEditFlag(1, 1);
        ws->SmsFile->AddNewGeneric(-1)->AppendTrack(std::move(epr));
        ws->OutputTrack = TrackReference::Of(0, 0);
    }
    if (residualTrack) {
        residual->SetEditFlag(0, 1);
        residual->SetEditFlag(1, 1);
        ws->SmsFile->AddNewGeneric(-1)->AppendTrack(std::move(residual));
        // Each track has its own generic, so the residual is in generic 1 after an EpR track and
        // in generic 0 without one.
        ws->LinkedTrack = TrackReference::Of(eprTrack ? 1 : 0, 0);
    }
    auto hide = [&](int kind) {
        ViewRequest request{static_cast<signed char>(kind), 0};
        m_pManager->WorkspaceCommand(index, kShowView, &request, 0);
    };
    // Kinds 20 and 21 are hidden only when both tracks are missing; 22, 25 and 26 need the EpR
    // track, and 23, 24 and 27 the residual.
    if (!eprTrack) {
        if (!residualTrack)
            for (int kind : {20, 21})
                hide(kind);
        for (int kind : {22, 25, 26})
            hide(kind);
    }
    if (!residualTrack)
        for (int kind : {23, 24, 27})
            hide(kind);
    ws->OutputSound.reset();
    ws->OutputRightChannel.reset();
    m_pManager->AttachTrackToViews(eprTrack, residualTrack);
    return 0;
}

// ---- The original residual ------------------------------------------------------------------------

int CPhUWnd::ComputeOriginalResidual(CSound* sound, CSmsTrack* epr, const CSmsAnalysisParams& analysis,
                                     std::unique_ptr<CSmsTrack>* residual)
{
    // A residual the caller had loaded is dropped here, even if 1 is returned.
    residual->reset();
    if (!sound || !epr)
        return 1;
    // The spectra go into a copy, but epr does not stay untouched: its stored pitches turn to
    // cents and its voiced frames may gain sinusoids.
    auto copy = std::make_unique<CSmsTrack>();
    epr->CopyTimeRange(copy.get(), 1, -1.0, -1.0);

    const double rate = sound->GetSampleRate();
    const float nyquist = static_cast<float>(rate / 2.0);
    const int8_t windowType = static_cast<int8_t>(std::clamp(static_cast<int>(analysis.ResWindowType), 0, 12));
    const double frameRate = analysis.FrameRate > 0.0f ? analysis.FrameRate : 172.265625;
    // At 44100 Hz the fallback frame rate gives a hop of 256. A ResWindowSize of 4 then gives
    // length 1025: a centre sample with 512 on each side.
    const int hop = static_cast<int>(rate / frameRate + 0.5);
    const int length = static_cast<int>(analysis.ResWindowSize * hop + 1.5);
    CSpectralProcessor engine(1, windowType, 2.0f, 50, 0);

    const int regions = std::min(epr->GetRegionCount(), copy->GetRegionCount());
    for (int r = 0; r < regions; ++r) {
        CSmsRegion* source = epr->GetRegion(r);
        CSmsRegion* target = copy->GetRegion(r);
        const double regionStart = epr->GetRegionStart(r);
        const int frames = std::min(source->GetFrameCount(), target->GetFrameCount());
        for (int j = 0; j < frames; ++j) {
            CSmsFrame* c = source->GetFrame(j);
            CSmsFrame* d = target->GetFrame(j);
            if (!c || !d)
                continue;
            d->Clear(kOriginalResidualClearMask, 0);
            const double t = regionStart + c->GetTime();
            const int centre = static_cast<int>(t * rate + 0.5);
            SoundSamples samples;
            sound->GetSoundData(&samples, length, centre - (length - 1) / 2);
            float* power = nullptr;
            float* packed = nullptr;
            int n = 0;
            if (samples.Data())
                engine.ComputeSpectrumFrom16Bit(samples.Data(), length, windowType, -200.0f, &power, nullptr, &n, 2,
                                                &packed, 2.0f, 0, 0);
            // Owned before the first continue below, so that a skipped frame frees its arrays too.
            std::unique_ptr<float[]> powerOwner(power), packedOwner(packed);
            // A frame without a spectrum is skipped and stays cleared, with no residual.
            if (n <= 0)
                continue;
            if (d->AllocateResidual(n + 1, CSmsFrame::kResidualBits, 1) != 0)
                continue;

            KeepPitchInCents(*c);
            const float f0 = c->GetPitch();
            // Frames that already have sinusoids keep them, and without a positive pitch there is
            // no f0 to divide by.
            if (f0 > 0.0f && !(c->GetFlags() & CSmsFrame::kSineBits)) {
                SpectralPeak* peaks = nullptr;
                int peakCount = 0;
                FindSpectralPeaks(packed, power, n, &peaks, &peakCount, static_cast<float>(rate), 1, kPeakThreshold,
                                  0.0);
                std::unique_ptr<SpectralPeak[]> peakOwner(peaks);
                PickHarmonics(*c, peaks, peaks ? peakCount : 0, f0, nyquist);
            }

            float* magnitudes = d->GetResidualMagnitudes();
            float* phases = d->GetResidualPhases();
            // packed starts with two real values, bin 0 and bin n (half the sample rate), followed
            // by real and imaginary pairs from bin 1 on. The phase of a real value is 0 or pi by
            // its sign.
            phases[0] = packed[0] >= 0.0f ? 0.0f : static_cast<float>(M_PI);
            phases[n] = packed[1] >= 0.0f ? 0.0f : static_cast<float>(M_PI);
            magnitudes[0] = DbRe32768(std::fabs(packed[0]));
            magnitudes[n] = DbRe32768(std::fabs(packed[1]));
            for (int k = 1; k < n; ++k) {
                phases[k] = std::atan2(packed[2 * k + 1], packed[2 * k]);
                // power holds squared amplitudes, hence the root before the conversion to dB.
                magnitudes[k] = DbRe32768(std::sqrt(std::max(0.0f, power[k])));
            }
        }
    }
    *residual = std::move(copy);
    return 0;
}

// ---- Opening and deleting PhUs -------------------------------------------------------------------------

bool CPhUWnd::LoadPhU(CPhU* phu, bool withResidual, bool originalResidual, std::unique_ptr<CSound>* sound,
                      std::unique_ptr<CSmsTrack>* epr, std::unique_ptr<CSmsTrack>* residual)
{
    platform::WaitCursor wait;
    *sound = phu->LoadSound();
    *epr = phu->LoadEpRTrack(1);
    if (withResidual)
        *residual = phu->LoadResidualTrack(1);
    if (!*sound || !*epr) {
        platform::messages().show("This PhU cannot be loaded: its sound or its EpR track cannot be read");
        sound->reset();
        epr->reset();
        residual->reset();
        return false;
    }
    // Replaces the stored residual, which is kept when the workspace has no analysis parameters.
    // This must run before the tracks are handed on, as it also fills in harmonics in the EpR
    // track.
    if (originalResidual) {
        CWorkspace* ws = Workspace();
        CSmsAnalysisParams* params = ws ? ws->GetAnalysisParams(true) : nullptr;
        if (params)
            ComputeOriginalResidual(sound->get(), epr->get(), *params, residual);
    }
    return true;
}

bool CPhUWnd::InstallPhU(CPhU* phu, bool withResidual, bool originalResidual)
{
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> epr, residual;
    if (!phu || !LoadPhU(phu, withResidual, originalResidual, &sound, &epr, &residual))
        return false;
    SetPhUData(std::move(sound), std::move(epr), std::move(residual));
    return true;
}

void CPhUWnd::FinishOpening(CPhU* phu, int secondKind, bool zoom)
{
    ShowOpenedViews(secondKind);
    if (zoom)
        ZoomToSelectedRegion(phu);
    m_pManager->ShowAllViews(kShowNormal);
    RedrawAll();
}

void CPhUWnd::ShowOpenedViews(int secondKind)
{
    CWorkspace* ws = Workspace();
    if (!ws)
        return;
    const int index = m_pManager->CurrentIndex;
    ViewRequest input{0, 1};
    m_pManager->WorkspaceCommand(index, kShowView, &input, 0);
    ws->Menu.check(kInputSoundItem, true);
    if (secondKind >= 0) {
        ViewRequest second{static_cast<signed char>(secondKind), 1};
        m_pManager->WorkspaceCommand(index, kShowView, &second, 0);
        // Kind 22 has menu item 232; kind 0 does not follow this rule and has item 251.
        ws->Menu.check(210 + secondKind, true);
    }
}

int CPhUWnd::DeleteSelectedPhU(int gridKind)
{
    CWorkspace* ws = Workspace();
    if (!ws || !m_pUnit || m_SelectedPhU < 0 || m_SelectedPhU >= m_pUnit->GetChildCount())
        return 1;
    // Owned here because RemoveChild is only relied on to unlink it. The PhU lives until the
    // return, so it still exists while the analysis views are closed.
    std::unique_ptr<CChunk> removed(m_pUnit->GetChildAt(m_SelectedPhU));
    m_pUnit->RemoveChild(m_SelectedPhU);
    m_pUnit->SetModified(1);
    // A failed save is reported, but the PhU stays removed from the tree in memory.
    if (ws->SingerDB && ws->SingerDB->SaveFile(0) != 0)
        platform::messages().show("The singer database could not be saved after the PhU was deleted");
    // The old index would now name a different PhU or none, and the vibrato pointer may be to the
    // removed one.
    m_SelectedPhU = -1;
    ws->SelectedPhU = -1;
    ws->SelectedVibratoPhU = nullptr;
    ws->NewVibratoPhU = 1;
    {
        platform::WaitCursor wait;
        m_pManager->CloseAnalysisViews(m_pManager->CurrentIndex);
        RedrawAll();
        m_pManager->InvalidateView(static_cast<signed char>(gridKind));
    }
    return 0;
}
