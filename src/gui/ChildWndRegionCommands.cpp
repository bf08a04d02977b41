// Plot-window base: the commands of the region and selection menus on the window's track.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "gui/ChildWnd.h"
#include "gui/GetDataDlg.h"
#include "gui/GetStringDlg.h"
#include "gui/PhoneticTranscription.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "singing/TimbrePlayer.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

using Handler = void (CChildWnd::*)();

// Binds a menu id to a member function without arguments. handles() and onCommand() both search
// the same table, so a new plain command needs one new row.
struct CommandEntry {
    int id;
    Handler handler;
};

// Every command of the base's menus but the region types and phonetic units, listed once.
constexpr CommandEntry kCommands[] = {
    {500, &CChildWnd::OnDeleteRegion},
    {501, &CChildWnd::OnDivideRegion},
    {502, &CChildWnd::OnInterpolateSineShape},
    {503, &CChildWnd::OnLoadSineShape},
    {504, &CChildWnd::OnMakePerfectHarmonic},
    {505, &CChildWnd::OnRemoveRegion},
    {506, &CChildWnd::OnReverseRegion},
    {507, &CChildWnd::OnDeleteAllRegions},
    {6020, &CChildWnd::OnReanalyze},
    {6014, &CChildWnd::OnReverseSelection},
    {427, &CChildWnd::OnSelectionToRegion},
    {6015, &CChildWnd::OnSegmentateSelection},
    {6019, &CChildWnd::OnCalculateSineShape},
    {6018, &CChildWnd::OnSaveSineShape},
    {467, &CChildWnd::OnCalculateResidualShape},
    {468, &CChildWnd::OnSaveResidualShape},
    {441, &CChildWnd::OnFillResonancesFromTemplate},
    {428, &CChildWnd::OnFillResonancesFromEstimation},
    {429, &CChildWnd::OnFillResonancesFromFile},
    {430, &CChildWnd::OnDeleteResonances},
    {439, &CChildWnd::OnSaveDynamicsTemplate},
    {464, &CChildWnd::OnSaveWhisperExcitation},
};

// A linear search that returns the first match, or null for an id outside the table. The region
// type and phonetic unit ranges are tested separately by the callers.
const CommandEntry* FindCommand(int id)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool EndsWithSms(const std::string& path)
{
    // Without this test the subtraction below would wrap around for a path shorter than four
    // characters.
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // The extension is compared in lower case, so "A.SMS" passes. Taking each character as
    // unsigned char keeps negative values out of tolower, for which they are undefined.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".sms";
}

// The frames of a region in reverse order over the times their slots had.
void ReverseFrames(CSmsRegion& region)
{
    // The frames leave the region because AddFrameLarge takes them back by ownership. Their times
    // are read before the order is reversed: frames A, B, C at 0, 0.1, 0.3 come back as C, B, A at
    // 0, 0.1, 0.3.
    std::vector<std::unique_ptr<CSmsFrame>> frames = region.DetachAll();
    std::vector<double> times;
    times.reserve(frames.size());
    for (const auto& frame : frames)
        times.push_back(frame->GetTime());
    std::reverse(frames.begin(), frames.end());
    for (std::size_t j = 0; j < frames.size(); ++j) {
        frames[j]->SetTime(times[j]);
        region.AddFrameLarge(std::move(frames[j]));
    }
}

} // namespace

// Region types and phonetic units take up id ranges with both ends included. onCommand() repeats
// these bounds, so a range that changes here has to change there too.
bool CChildWnd::handles(int id) const
{
    return id == kFillWhisperCommand || id == resources::command::kSetNoteEGain ||
           (id >= kRegionTypeCommand && id <= kRegionTypeCommand + CSmsRegion::kSilence) ||
           (id >= kPhoneticUnitCommand && id <= kPhoneticUnitCommand + 255) || FindCommand(id) != nullptr;
}

// The id ranges are tried before the table, and an id that matches nothing is ignored.
void CChildWnd::onCommand(int id)
{
    if (id >= kRegionTypeCommand && id <= kRegionTypeCommand + CSmsRegion::kSilence)
        OnRegionType(id);
    else if (id >= kPhoneticUnitCommand && id <= kPhoneticUnitCommand + 255)
        SetRegionPhoneticUnit(id);
    else if (id == resources::command::kSetNoteEGain)
        OnSetNoteEGain();
    else if (const CommandEntry* entry = FindCommand(id))
        (this->*entry->handler)();
}

// Region commands.

void CChildWnd::OnDeleteRegion()
{
    // The edit goes through the workspace manager and hands the frames to a neighbour, unlike
    // OnRemoveRegion, which passes 0 for that argument. The redraw follows even when there was
    // nothing to delete.
    if (CommandRegion() && m_pWorkspaceManager)
        m_pWorkspaceManager->DeleteRegion(m_pDataObject, m_CommandRegion, /*giveFramesToNeighbour=*/1);
    RedrawAllViews(false);
}

void CChildWnd::OnDivideRegion()
{
    const CSmsRegion* region = CommandRegion();
    // A region of exactly one frame is left whole.
    if (region && region->GetFrameCount() != 1 && m_pWorkspaceManager)
        m_pWorkspaceManager->DivideRegion(m_pDataObject, m_CommandRegion);
    RedrawAllViews(false);
}

void CChildWnd::OnRemoveRegion()
{
    if (!CommandRegion())
        return;
    // Playback is stopped before the region list changes under it.
    StopPlayback();
    m_pDataObject->RemoveRegion(m_CommandRegion, /*giveFramesToNeighbour=*/0);
    RedrawAllViews(true);
}

void CChildWnd::OnDeleteAllRegions()
{
    if (!m_pDataObject)
        return;
    StopPlayback();
    // The regions are merged with giveFrames set, in contrast to the single removal above.
    m_pDataObject->MergeAllRegions(/*giveFrames=*/1);
    RedrawAllViews(true);
}

void CChildWnd::OnReverseRegion()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return;
    {
        // Between detaching and adding back the region is missing frames, so the whole exchange
        // runs under the track's lock, which is released before the redraw.
        platform::Lock lock(m_pDataObject->GetLock());
        ReverseFrames(*region);
    }
    RedrawAllViews(true);
}

void CChildWnd::OnInterpolateSineShape()
{
    // A non-null region implies a track, so m_pDataObject needs no test of its own.
    if (CommandRegion())
        m_pDataObject->InterpolateRegionShapes(m_CommandRegion);
}

void CChildWnd::OnMakePerfectHarmonic()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return;
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        float* frequencies = frame->GetFrequencies();
        const float pitch = frame->GetPitch();
        // Frames without frequencies, sines or a positive pitch keep what they have. Written as a
        // negation, the pitch test also skips a pitch that is not a number.
        if (!frequencies || frame->GetSineCount() < 1 || !(pitch > 0.0f))
            continue;
        // Ratios to the pitch become whole harmonic numbers; frequencies in Hz their multiples.
        const bool ratios = (frame->GetFlags() & CSmsFrame::NormalizedFrequencies) != 0;
        // At a pitch of 220 the first three sines become 220, 440 and 660 in Hz, or 1, 2 and 3 as
        // ratios.
        for (int i = 0; i < frame->GetSineCount(); ++i)
            frequencies[i] = static_cast<float>(i + 1) * (ratios ? 1.0f : pitch);
    }
    RedrawAllViews(true);
}

// Copies the sine spectral shape of one frame of a chosen file into each frame of the command
// region. The file, the frame number and the shape are all checked before the first frame is
// touched, so an early return leaves the region unchanged.
void CChildWnd::OnLoadSineShape()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return;
    const std::string path =
        platform::prompts().openFile("Open sms files", platform::Filter::fromLegacy("Sms files (*.sms)|*.sms||"));
    if (path.empty() || !EndsWithSms(path))
        return;
    platform::WaitCursor wait;
    CSmsFile file;
    if (file.Load(path.c_str(), /*diskCache=*/0, nullptr) != 0)
        return;
    if (file.GetGenericCount() == 0) {
        platform::messages().show("The file has no generics!");
        return;
    }
    const CSmsTrack* source = file.GetTrack(0, 0);
    if (!source)
        return;
    const double h = source->GetFramePeriod();
    // The start value doubles as the sign of a cancelled dialog: if it is still -1 afterwards, the
    // command ends without a message.
    double value = -1.0;
    CGetDataDlg dialog(Surface());
    dialog.m_Label = "Frame number";
    dialog.m_pValue = &value;
    dialog.DoModal();
    if (value == -1.0)
        return;
    // The entry is rounded to the nearest frame, so 2.6 means frame 3. The frame number times the
    // period gives its time: frame 50 at a period of 0.01 is read at 0.5.
    const int n = static_cast<int>(value + 0.5);
    if (n < 0 || n * h > source->GetDuration()) {
        platform::messages().show("Bad frame number!");
        return;
    }
    CSmsFrame loaded;
    source->GetFrameAtTime(n * h, &loaded, CSmsFrame::SpectralShape, nullptr, 0, 44100, 1.0f, nullptr, 0);
    const CEnvelope* shape = loaded.GetSpectralShape();
    if (!shape) {
        platform::messages().show("The frame has no sine spectral shape envelope extracted!");
        return;
    }
    {
        // The lock is taken only now, so it is not held while the file loads or the dialog waits
        // for the user.
        platform::Lock lock(m_pDataObject->GetLock());
        for (int j = 0; j < region->GetFrameCount(); ++j) {
            CSmsFrame* frame = region->GetFrame(j);
            // A frame without a shape gets room for one first. The second lookup skips the frame
            // if that did not work.
            if (!frame->GetSpectralShape()) {
                SmsFrameAllocRequest request;
                request.mask = CSmsFrame::SpectralShape;
                frame->Allocate(request);
            }
            if (CEnvelope* target = frame->GetSpectralShape())
                shape->CopyTo(target);
        }
    }
    RedrawAllViews(true);
}

// Analyses the stretch of input sound under the command region again and puts the result in the
// region's place. The workspace's own analysis parameters are borrowed for this, with their begin
// and end positions set to the region for the duration of the analysis.
void CChildWnd::OnReanalyze()
{
    CSound* sound = m_pWorkspace ? m_pWorkspace->GetInputSound() : nullptr;
    CSmsRegion* old = CommandRegion();
    if (!sound || !old || !(m_pDataObject->GetDuration() > 0.0))
        return;
    // Asked before the call with true, because afterwards it could no longer be told whether the
    // parameters had been there. The three settings below are applied only to new ones, so
    // existing choices are kept.
    const bool had = m_pWorkspace->GetAnalysisParams(false) != nullptr;
    CSmsAnalysisParams* params = m_pWorkspace->GetAnalysisParams(true);
    if (!params)
        return;
    constexpr float kConstant = 123456.0f;
    if (!had) {
        params->SetParameter(AnalysisParam::SineModel, 1.0f, kConstant);
        params->SetParameter(AnalysisParam::ResModel, 4.0f, kConstant);
        params->SetParameter(AnalysisParam::FrameRate, 172.0f, kConstant);
    }
    params->TimeMode = 2;
    // Both positions are saved because the next calls overwrite them in the workspace's object.
    const float keptBegin = params->BeginPos, keptEnd = params->EndPos;
    const double d = m_pDataObject->GetDuration();
    const double start = m_pDataObject->GetRegionStart(m_CommandRegion);
    // Positions are fractions of the track's duration, and the end is drawn in by one frame
    // period. A region from 2 to 3 in a track of 10 with a period of 0.01 gives 0.2 and 0.299.
    params->SetParameter(AnalysisParam::BeginPos, static_cast<float>(start / d), kConstant);
    params->SetParameter(AnalysisParam::EndPos,
                         static_cast<float>((start + old->GetDuration() - m_pDataObject->GetFramePeriod()) / d),
                         kConstant);
    CSmsFile analysed;
    {
        // The inner block ends the analyzer before the parameters it was given are changed back.
        CSmsRegionAnalyzer analyzer(sound->GetSampleRate(), params);
        analyzer.AnalyzeSound(sound, &analysed, /*showProgress=*/1, nullptr);
    }
    // Restored ahead of the checks on the result, so an analysis that yields nothing also leaves
    // the positions as they were.
    params->BeginPos = keptBegin;
    params->EndPos = keptEnd;
    CSmsTrack* result = analysed.GetTrack(0, 0);
    std::unique_ptr<CSmsRegion> fresh;
    // An analysis without a region leaves the track as it was.
    if (!result || result->GetRegionCount() == 0 || result->RemoveRegion(0, 0, &fresh) != 0 || !fresh)
        return;
    // The new region takes over the hop, length, kind and unit of the old one. This has to happen
    // while the old region is still in the track, since old points into it.
    fresh->SetHop(old->GetHop());
    fresh->SetDuration(old->GetDuration());
    fresh->SetKind(old->GetKind());
    fresh->SetPhoneticUnit(old->GetPhoneticUnit());
    StopPlayback();
    const int k = m_CommandRegion;
    // The old frames are not handed to a neighbour, as they would then stand beside their
    // replacements. The new region goes in at the same index.
    m_pDataObject->RemoveRegion(k, /*giveFramesToNeighbour=*/0);
    m_pDataObject->AddRegion(std::move(fresh), k);
    RedrawAllViews(true);
}

// Selection commands.

bool CChildWnd::GetSelectionSpan(SelectionSpan* span) const
{
    // On every false return *span is left untouched; it is written only once both ends have been
    // found.
    if (!m_SelectionPresent || !m_pDataObject || m_Panes.empty() || m_pDataObject->GetRegionCount() == 0)
        return false;
    const PlotPane& p0 = m_Panes[0];
    const double range = p0.XTo - p0.XFrom;
    if (range == 0.0 || !std::isfinite(range))
        return false;
    const double d = m_pDataObject->GetDuration();
    // The pane's full x range is mapped onto the track's duration. With a range of 0 to 1 and a
    // duration of 8, a selection from 0.25 to 0.5 covers 2 to 4. One drawn from right to left is
    // put in order by the swap.
    double t0 = (m_SelXStart - p0.XFrom) / range * d;
    double t1 = (m_SelXEnd - p0.XFrom) / range * d;
    if (t1 < t0)
        std::swap(t0, t1);
    SelectionSpan s;
    s.t0 = t0;
    s.t1 = t1;
    if (m_pDataObject->GetRegionIndexAtTime(t0, &s.r0) != 0 || m_pDataObject->GetRegionIndexAtTime(t1, &s.r1) != 0)
        return false;
    // Frame indices count within their own region, so each time is first made relative to that
    // region's start.
    m_pDataObject->GetRegion(s.r0)->GetFrameIndexAtTime(t0 - m_pDataObject->GetRegionStart(s.r0), &s.i0, nullptr);
    m_pDataObject->GetRegion(s.r1)->GetFrameIndexAtTime(t1 - m_pDataObject->GetRegionStart(s.r1), &s.i1, nullptr);
    *span = s;
    return true;
}

namespace {

// Names a place in the track, not a frame: the region's index and the frame's index inside it. It
// holds good only until regions or frames are added or removed.
struct FrameSlot {
    int region, frame;
};

// The selected frame slots in track order.
std::vector<FrameSlot> SelectedSlots(const CSmsTrack& track, const CChildWnd::SelectionSpan& s)
{
    // The first and last regions are cut at i0 and i1, and those between count in full. From frame
    // 3 of region 1, which has five, to frame 1 of region 2 the slots are (1,3), (1,4), (2,0),
    // (2,1). An empty region adds none.
    std::vector<FrameSlot> slots;
    for (int r = s.r0; r <= s.r1; ++r) {
        const int n = track.GetRegion(r)->GetFrameCount();
        const int first = r == s.r0 ? s.i0 : 0;
        const int last = r == s.r1 ? std::min(s.i1, n - 1) : n - 1;
        for (int j = first; j <= last; ++j)
            slots.push_back({r, j});
    }
    return slots;
}

} // namespace

void CChildWnd::OnReverseSelection()
{
    SelectionSpan s;
    if (!GetSelectionSpan(&s))
        return;
    {
        platform::Lock lock(m_pDataObject->GetLock());
        // Collected before the frames are detached, because the count of frames per region is read
        // from the track.
        const std::vector<FrameSlot> slots = SelectedSlots(*m_pDataObject, s);
        std::map<int, std::vector<std::unique_ptr<CSmsFrame>>> frames;
        for (int r = s.r0; r <= s.r1; ++r)
            frames[r] = m_pDataObject->GetRegion(r)->DetachAll();
        const std::size_t m = slots.size();
        std::vector<std::unique_ptr<CSmsFrame>*> at(m);
        std::vector<double> times(m);
        for (std::size_t j = 0; j < m; ++j) {
            // These pointers reach into the vectors in the map. They stay valid because no vector
            // changes its size until the frames have been put back.
            at[j] = &frames[slots[j].region][static_cast<std::size_t>(slots[j].frame)];
            times[j] = (*at[j])->GetTime();
        }
        // Only the owners swap places, so each region keeps its number of frames even when the
        // selection crosses a boundary. With an odd count the middle frame stays.
        for (std::size_t j = 0; j < m / 2; ++j)
            std::swap(*at[j], *at[m - 1 - j]);
        // A time belongs to the slot, not to the frame, so it is written back after the swaps.
        for (std::size_t j = 0; j < m; ++j)
            (*at[j])->SetTime(times[j]);
        // DetachAll also took the unselected frames of the first and last regions, so everything
        // in the map is returned to its region.
        for (auto& [r, list] : frames)
            for (auto& frame : list)
                m_pDataObject->GetRegion(r)->AddFrameLarge(std::move(frame));
    }
    RedrawAllViews(true);
}

// Makes the span a region of its own and returns its index. The caller must have a track and a
// span from GetSelectionSpan. Regions crossed by the span are joined first, then what lies before
// and after it is split off.
int CChildWnd::CutRegionAt(const SelectionSpan& s)
{
    CSmsTrack& track = *m_pDataObject;
    int q = s.r0;
    // The merged region grows by each region it takes in: its statistics are computed once, at the end.
    track.BatchLayoutEdits([&] {
        if (s.r0 < s.r1) {
            // When i1 is 0 the span ends on the first frame of region r1, which is then kept
            // apart. Regions 2 to 4 take two merges with i1 = 5 but one with i1 = 0. Each removal
            // uses index q again because the following regions move down.
            const int merges = s.i1 > 0 ? s.r1 - s.r0 : s.r1 - s.r0 - 1;
            for (int i = 0; i < merges; ++i)
                track.RemoveRegion(q, /*giveFramesToNeighbour=*/1);
        }
        // The inserted region takes the part before t0 and gets unit 255. The span is now one
        // index further on, hence the increment. With i0 = 0 there is no such part.
        if (s.i0 > 0) {
            track.InsertRegion(q);
            track.MoveRegionBoundary(q, /*rightSide=*/1, s.t0);
            track.GetRegion(q)->SetPhoneticUnit(255);
            ++q;
        }
        // A second region is inserted for the span itself, which pushes the remainder to q + 1.
        // For a cut inside region 0 the result is 0 before, 1 the span and 2 after, and 1 is
        // returned.
        if (s.i1 > 0) {
            track.InsertRegion(q);
            if (CSmsRegion* after = track.GetRegion(q + 1))
                after->SetPhoneticUnit(255);
        }
        track.MoveRegionBoundary(q, /*rightSide=*/1, s.t1);
    });
    return q;
}

void CChildWnd::OnSelectionToRegion()
{
    SelectionSpan s;
    if (!GetSelectionSpan(&s))
        return;
    StopPlayback();
    CSmsTrack& track = *m_pDataObject;
    const int q = CutRegionAt(s);
    const int u = m_pWorkspace ? m_pWorkspace->GetCurrentPhoneticUnit() : -1;
    if (CSmsRegion* region = track.GetRegion(q)) {
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        // Without a workspace u is -1, which the cast turns into 255, the same value CutRegionAt
        // gives the remainders.
        region->SetPhoneticUnit(static_cast<unsigned char>(u));
    }
    if (WorkspaceType() == 7 && track.GetRegion(q)) {
        const CPhoneticDictionary* dictionary = m_pWorkspace->GetPhoneticDictionary();
        const int c = m_pWorkspaceManager ? m_pWorkspaceManager->GetVoiceDBCategory() : -1;
        // A unit counts as voiced unless the dictionary says otherwise, so a missing dictionary or
        // an index outside it still leads to trimming and estimation.
        const bool voiced = !dictionary || u < 0 || u >= dictionary->GetUnitCount() ||
                            !dictionary->IsUnitUnvoiced(static_cast<unsigned char>(u));
        auto pitched = [](const CSmsFrame* f) { return f->GetPitch() > 0.0f; };
        if (voiced) {
            const CSmsRegion* region = track.GetRegion(q);
            const int n = region->GetFrameCount();
            const double start = track.GetRegionStart(q);
            if (c == 4) {
                // Searching from the end finds the last change from unpitched to pitched, and the
                // left edge moves there. With pitch absent in frames 0, 1 and 4 of seven, the
                // region begins at frame 5. Without such a change the edge stays.
                for (int j = n - 1; j >= 1; --j)
                    if (pitched(region->GetFrame(j)) && !pitched(region->GetFrame(j - 1))) {
                        track.MoveRegionBoundary(q, /*rightSide=*/0, start + region->GetFrame(j)->GetTime());
                        break;
                    }
            } else if (c == 6) {
                // Here the first change from pitched to unpitched counts, and the right edge moves
                // to the time of the last pitched frame before it: frame 2 if frames 0 to 2 have
                // pitch and frame 3 has none.
                for (int j = 0; j + 1 < n; ++j)
                    if (pitched(region->GetFrame(j)) && !pitched(region->GetFrame(j + 1))) {
                        track.MoveRegionBoundary(q, /*rightSide=*/1, start + region->GetFrame(j)->GetTime());
                        break;
                    }
            }
        }
        m_SelectionPresent = 0;
        // Has to be set before SetCurrentRegion, which does nothing while regions are not shown.
        m_RegionsShown = 1;
        if (m_Panes.size() > 1)
            m_Panes[1].Hidden = 0;
        SetCurrentRegion(q);
        if (voiced) {
            CSmsRegion* region = track.GetRegion(q);
            const float nyquist = track.GetNyquistFrequency();
            const char row = m_ResonanceDataSelector ? 1 : 0;
            CSingerDB* database = m_pWorkspace->GetSingerDB();
            auto estimate = [&](CSmsFrame* frame) {
                // A frame that already has resonances is left alone, so earlier work on it is not
                // overwritten.
                if (!frame || (frame->GetFlags() & CSmsFrame::Resonances0))
                    return;
                // The timbre template of the unit at the frame's pitch, else the frame's own estimate.
                if (u >= 0 && database) {
                    CTimbrePlayer player;
                    player.singerDB = database;
                    CSmsFrame timbre;
                    if (player.GetFrame(u, frame->GetPitchInCents(), 0.5f, 0.5f, &timbre, 0, 22050.0f, 0, 1, nullptr,
                                        nullptr) == 0) {
                        // The time is not copied, since the frame must keep its place in the
                        // region. The steps that follow then adapt the copied model to this frame.
                        timbre.CopyTo(frame,
                                      CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0 |
                                          CSmsFrame::Features,
                                      /*copyTime=*/0);
                        frame->RefineEpRModel(row, nyquist);
                        frame->FitExcitation(row, nyquist, 1, 1, 1);
                        frame->RefitExcitationResonance(row, nyquist, 0, /*fit=*/1, 300.0f);
                        frame->SortResonances();
                        frame->EstimateSpectralShapeResidual(row, nyquist);
                        return;
                    }
                }
                // Reached without a unit or database, and also when the player returns an error.
                frame->EstimateEpRModel(row, nyquist, 1000.0f);
            };
            if (region->GetFrameCount() > 0) {
                estimate(region->GetFrame(0));
                if (c == 5 || c == 2)
                    estimate(region->GetFrame(region->GetFrameCount() - 1));
            }
            // Read anew because the trimming above may have moved the left edge. Linked views are
            // set to this start.
            const double start = track.GetRegionStart(q);
            if (m_pWorkspaceManager && !m_Panes.empty()) {
                m_pWorkspaceManager->SetLinkedCursor(m_Panes[0].XLinkGroup, start);
                m_pWorkspaceManager->SetLinkedValue(0, nullptr, start);
            }
        }
    }
    if (m_ViewKind == 22 && m_ToolRows[0].size() > 1)
        m_ToolRows[0][1].Alternate = 1;
    RedrawAllViews(true);
    if (m_Surface)
        m_Surface->invalidateAll();
}

// Asks for a transcription, aligns it with a copy of the selected frames and carries the
// boundaries found over to the track. The track is changed only in the last step, after the
// alignment has succeeded.
void CChildWnd::OnSegmentateSelection()
{
    const CPhoneticDictionary* dictionary = m_pWorkspace ? m_pWorkspace->GetPhoneticDictionary() : nullptr;
    if (!m_pDataObject || !m_SelectionPresent)
        return;
    if (!dictionary) {
        platform::messages().show("Need a phonetic dictionary!");
        return;
    }
    if (!dictionary->GetCodebook()) {
        platform::messages().show("Need a phonetic dictionary with a codebook inside!");
        return;
    }
    SelectionSpan s;
    // An empty selection ends the command before the user is asked to type anything.
    if (!GetSelectionSpan(&s) || SelectedSlots(*m_pDataObject, s).empty())
        return;
    std::string text;
    CGetStringDlg dialog(Surface());
    dialog.m_Label = "Phonetic transcription";
    dialog.m_pString = &text;
    if (dialog.DoModal() != resources::kIdOk)
        return;
    const gui::TranscriptionResult parsed = gui::ParsePhoneticTranscription(text, *dictionary);
    if (!gui::AcceptTranscription(parsed, ""))
        return;
    CPhoneticDictionary* trainable = m_pWorkspace->GetTrainablePhoneticDictionary();
    if (!trainable)
        return;
    // The selected frames, copied into a file of their own at multiples of the frame period.
    CSmsFile selection;
    CSmsTrack* track = selection.AddNewGeneric(-1)->AddNewTrack(-1);
    const double period = m_pDataObject->GetFramePeriod();
    track->SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    int j = 0;
    for (const FrameSlot& slot : SelectedSlots(*m_pDataObject, s)) {
        const CSmsFrame* frame = m_pDataObject->GetRegion(slot.region)->GetFrame(slot.frame);
        if (!frame)
            continue;
        auto copy = std::make_unique<CSmsFrame>();
        frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
        // The indices are computed on the copy with the codebook of the dictionary that is later
        // used for the alignment, so the track's frames are not altered.
        copy->ComputeVQIndices(trainable->GetCodebook(), 0);
        // The counter advances only for frames really copied, so a skipped slot leaves no gap. The
        // third copy lies at twice the period, whatever its time in the track was.
        copy->SetTime(j++ * period);
        region->AddFrameLarge(std::move(copy));
    }
    // Fifty copies at a period of 0.01 give a region of 0.5, one period past the time of the last
    // frame.
    region->SetDuration(j * period);
    track->AddRegion(std::move(region), -1);
    // States are not collapsed here, so a unit can come back as several regions, which
    // ApplyPhoneticSegmentation joins. A result other than 0 leaves the track as it was.
    if (CTrackAlignment::SegmentByTranscription(selection, 0, parsed.units, *trainable, /*collapseStates=*/false) == 0)
        ApplyPhoneticSegmentation(*track, *trainable, s);
    RedrawAllViews(false);
}

void CChildWnd::ApplyPhoneticSegmentation(CSmsTrack& aligned, const CPhoneticDictionary& dictionary,
                                          const SelectionSpan& s)
{
    // One region per unit: the regions of a unit's further states go to their neighbour.
    for (int j = 0; j < aligned.GetRegionCount(); ++j) {
        const int states = dictionary.GetUnitStateCount(aligned.GetRegion(j)->GetPhoneticUnit());
        // A unit of three states has two regions too many, and removing index j twice leaves one.
        // The bound stops the loop when the aligned track runs out of regions.
        for (int m = 1; m < states && j + 1 < aligned.GetRegionCount(); ++m)
            aligned.RemoveRegion(j, /*giveFramesToNeighbour=*/1);
    }
    // The slots, and the two times taken from them, must be read before CutRegionAt changes the
    // regions they refer to.
    const std::vector<FrameSlot> slots = SelectedSlots(*m_pDataObject, s);
    if (slots.empty() || aligned.GetRegionCount() == 0)
        return;
    auto timeOf = [&](const FrameSlot& slot) {
        return m_pDataObject->GetRegionStart(slot.region) +
               m_pDataObject->GetRegion(slot.region)->GetFrame(slot.frame)->GetTime();
    };
    SelectionSpan cut = s;
    // The cut runs from the time of the first selected frame to that of the last, not between the
    // exact ends of the drawn selection.
    cut.t0 = timeOf(slots.front());
    cut.t1 = timeOf(slots.back());
    StopPlayback();
    const int q = CutRegionAt(cut);
    const int n = aligned.GetRegionCount();
    for (int j = 0; j < n; ++j) {
        // One region exists after the cut, so n units need n - 1 insertions. The last unit keeps
        // what is left up to cut.t1.
        if (j + 1 < n) {
            m_pDataObject->InsertRegion(q + j);
            // Times in the aligned track count from 0, so the start of the cut is added. With a
            // cut at 2 and a first unit of 0.3, the first boundary falls at 2.3.
            m_pDataObject->MoveRegionBoundary(q + j, /*rightSide=*/1,
                                              cut.t0 + aligned.GetRegionStart(j) + aligned.GetRegion(j)->GetDuration());
        }
        if (CSmsRegion* region = m_pDataObject->GetRegion(q + j)) {
            region->SetPhoneticUnit(aligned.GetRegion(j)->GetPhoneticUnit());
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
            // The kind follows from the position alone, not from the unit, so that neighbouring
            // regions differ.
            region->SetKind(j % 2 == 0 ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kUnvoicedPlosive);
        }
    }
}
