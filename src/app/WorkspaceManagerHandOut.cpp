// Handing data to the views: which track and sound each open view of the current workspace
// shows after an analysis, synthesis or re-analysis, the data a new output view is built with,
// the resonance selection shared by the EpR views, and the voice-database category.
#include <array>
#include <string>

#include "app/WorkspaceManager.h"
#include "gui/ChildWnd.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

namespace {

bool IsAnyOf(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

// Kinds that show the first (after an analysis) or the output track.
bool ShowsMainTrack(int kind)
{
    // Kinds 23, 24 and 27 are left out of the 22 to 29 range on purpose: they take the second or
    // linked track, and the callers test for them separately.
    return IsAnyOf(kind, {22, 25, 26, 28, 29, 41, 42, 50, 51, 52}) || (kind >= 44 && kind <= 47);
}

bool IsEpRViewKind(int kind)
{
    // The eight kinds here match the eight entries of kEpRParameterNames one for one, so the range
    // and the table must change together.
    return kind >= 53 && kind <= 60;
}

// Indexed by kind - 53, so the order of the entries is the order of the view kinds.
constexpr const char* kEpRParameterNames[] = {
    "Resonance Frequency",    "Resonance Amplitude", "Excitation Gain", "Excitatino Slope",
    "Excitation Slope Depth", "Excitation PM",       "Hoarseness",      "Breathiness"};

void SetEpRTitle(CChildWnd* view, const CWorkspace& ws, int kind)
{
    view->m_CaptionText = CWorkspaceManager::EpRViewTitle(ws, kind);
}

// A sound goes only to windows that take one; a two-channel waveform window keeps its channels.
void HandSound(CChildWnd* view, CSound* sound)
{
    view->SetSoundObject(sound, nullptr);
}

// An untagged reference gives null without a lookup in the workspace.
CSmsTrack* TaggedTrack(const CWorkspace& ws, const TrackReference& reference)
{
    return reference.IsValid() ? ws.FindTrack(reference) : nullptr;
}

} // namespace

// The kind must lie in 53 to 60, as it indexes the name table unchecked: kind 55 gives "Excitation
// Gain". Without a dictionary or a unit name the quotes stay in the title with nothing between
// them.
std::string CWorkspaceManager::EpRViewTitle(const CWorkspace& ws, int kind)
{
    std::string title = kEpRParameterNames[kind - 53];
    title += " - PhU \"";
    if (const CPhoneticDictionary* dictionary = ws.Dictionary)
        if (const char* name = dictionary->GetUnitName(ws.CurrentPhoneme))
            title += name;
    title += "\"";
    return title;
}

// Works on the current workspace's views, whichever workspace the tracks came from. A null second
// track, as after a mono analysis, is replaced by the first, and the track used as second is
// returned even when there is no workspace.
CSmsTrack* CWorkspaceManager::AttachTrackToViews(CSmsTrack* first, CSmsTrack* second, bool redraw)
{
    if (!second)
        second = first;
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return second;
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws->Views[kind].get();
        if (!view)
            continue;
        if (kind == 0 || kind == 1 || ShowsMainTrack(kind)) {
            view->SetDataObject(first);
        } else if (IsAnyOf(kind, {23, 24, 27, 78})) {
            view->SetDataObject(second);
        } else if (kind == 20 || kind == 21) {
            // The first view that needs the output sound triggers its synthesis; views later in
            // the loop find the sound and only take it. AnalyzeWorkspace drops the old sound
            // beforehand, so a fresh analysis does not get an earlier result here.
            view->SetDataObject(first);
            if (!ws->OutputSound)
                SynthesizeWorkspace(ws, first, nullptr, 0);
            // The synthesis hands out too: the slot is looked up again.
            if (CChildWnd* again = ws->Views[kind].get())
                HandSound(again, ws->OutputSound.get());
        } else if (kind == 79) {
            // This kind pairs the second track with the right channel, but the synthesis still
            // starts from the first track and depends on OutputSound being absent, not on the
            // right channel.
            view->SetDataObject(second);
            if (!ws->OutputSound)
                SynthesizeWorkspace(ws, first, nullptr, 0);
            if (CChildWnd* again = ws->Views[kind].get())
                HandSound(again, ws->OutputRightChannel.get());
        } else if (IsEpRViewKind(kind)) {
            // In an SMS file workspace these views keep the data object they have and only get a
            // new title; ReattachViewData is what gives them the input track there.
            if (ws->WorkspaceType != kSmsFileWorkspace)
                view->SetDataObject(first);
            SetEpRTitle(view, *ws, kind);
        }
    }
    // A separate loop, so that redrawing starts only after each open view has its new data. It
    // reads the slots afresh because a synthesis above may have changed them.
    for (auto& view : ws->Views)
        if (view && redraw)
            view->RedrawAll();
    return second;
}

// Hands out what the workspace holds now and synthesises nothing. A track or sound that is missing
// is passed on as null, so a view does not keep pointing at the earlier one.
void CWorkspaceManager::ReattachViewData()
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return;
    CSmsTrack* input = ws->SmsFile ? ws->FindTrack(ws->InputTrack) : nullptr;
    CSmsTrack* output = ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
    CSmsTrack* linked = ws->SmsFile ? ws->FindTrack(ws->LinkedTrack) : nullptr;
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws->Views[kind].get();
        if (!view)
            continue;
        if (kind == 0 || kind == 1) {
            view->SetDataObject(input);
            HandSound(view, ws->InputSound.get());
        } else if (kind >= 2 && kind <= 9) {
            view->SetDataObject(input);
        } else if (kind == 20 || kind == 21) {
            view->SetDataObject(output);
            HandSound(view, ws->OutputSound.get());
        } else if (ShowsMainTrack(kind)) {
            view->SetDataObject(output);
        } else if (IsAnyOf(kind, {23, 24, 27})) {
            view->SetDataObject(linked);
        } else if (IsEpRViewKind(kind)) {
            // An SMS file workspace shows its input track in the EpR views; the other types show
            // the output track.
            view->SetDataObject(ws->WorkspaceType == kSmsFileWorkspace ? input : output);
            SetEpRTitle(view, *ws, kind);
        } else {
            // Kinds without a rule here, 78 and 79 among them, keep their data and are not
            // redrawn.
            continue;
        }
        view->RedrawAll();
    }
}

// Works in two steps: first it makes sure the workspace has an SMS file, by loading or by
// analysis, then it fetches or synthesises what the view kind and workspace type call for. On
// failure some of the outputs may already be filled, so the caller must go by the return code.
int CWorkspaceManager::PrepareOutputViewData(CWorkspace* workspace, int kind, CSmsTrack** inputTrack,
                                             CSmsTrack** hybridTrack, CSmsTrack** outputTrack,
                                             CSmsTrack** secondOutputTrack)
{
    // Callers may pass null for tracks they do not want; the references then bind to scratch
    // slots, so the code below can write without checks.
    CSmsTrack* scratch[4] = {};
    CSmsTrack*& input = inputTrack ? *inputTrack : scratch[0];
    CSmsTrack*& hybrid = hybridTrack ? *hybridTrack : scratch[1];
    CSmsTrack*& output = outputTrack ? *outputTrack : scratch[2];
    CSmsTrack*& secondOutput = secondOutputTrack ? *secondOutputTrack : scratch[3];
    // Cleared before the workspace check, so even a bad argument leaves the caller with null
    // tracks.
    input = hybrid = output = secondOutput = nullptr;
    if (!workspace)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    // The track a reference names into *out; false when it is missing.
    auto fetch = [&](CSmsTrack** out, const TrackReference& reference) {
        // The output is overwritten even when the lookup fails, so a failed fetch leaves null and
        // not the previous track.
        return (*out = TaggedTrack(ws, reference)) != nullptr;
    };

    if (!ws.SmsFile) {
        if (!ws.InputSmsName.empty()) {
            if (LoadSmsFile(&ws, ws.InputSmsName) != kWorkspaceOk || !fetch(&input, ws.InputTrack))
                return kWorkspaceNoData;
            // The hybrid track may already be in the file just loaded, so its own file is read
            // only when the reference does not resolve.
            if (!ws.HybridSmsName.empty() && !fetch(&hybrid, ws.HybridTrack) &&
                (LoadSmsFile(&ws, ws.HybridSmsName) != kWorkspaceOk || !fetch(&hybrid, ws.HybridTrack)))
                return kWorkspaceNoData;
        } else {
            ws.SmsFile = std::make_unique<CSmsFile>();
            if (AnalyzeWorkspace(&ws, &ws.SmsFile) != kWorkspaceOk) {
                // An empty file left behind would make the SmsFile test above skip the analysis on
                // the next call.
                ws.SmsFile.reset();
                return kWorkspaceAnalysisFailed;
            }
            if (!fetch(&output, ws.OutputTrack))
                return kWorkspaceNoData;
        }
    }

    const int type = ws.WorkspaceType;
    const bool sourceTypes = type == kSmsFileWorkspace || type == kMorphWorkspace;
    // Synthesis on demand; without a track from the first step it does nothing (10).
    auto synthesizeOutput = [&](CSmsTrack* track) {
        if (!ws.OutputSound)
            SynthesizeWorkspace(&ws, track, hybrid, 0);
    };
    if (kind == 20 || kind == 79) {
        if (type == kSoundAnalysisWorkspace) {
            // The synthesis needs the first track, so it has to run before output is replaced by
            // the right one.
            synthesizeOutput(output);
            if (!fetch(&output, ws.RightTrack))
                return kWorkspaceNoData;
        }
    } else if (kind == 21) {
        if (type == kSoundAnalysisWorkspace || type == kVoiceSynthesisWorkspace) {
            synthesizeOutput(output);
            if (!fetch(&output, ws.OutputTrack))
                return kWorkspaceNoData;
        } else if (sourceTypes) {
            if (!fetch(&input, ws.InputTrack))
                return kWorkspaceNoData;
            synthesizeOutput(input);
        } else if (type == kAnalysisMatchMorphWorkspace && !ws.OutputSound) {
            AnalysisMatchMorph(&ws, &ws.SmsFile);
        }
    } else if (kind >= 22 && kind <= 29) {
        if (type == kSoundAnalysisWorkspace || type == kVoiceSynthesisWorkspace) {
            if (!fetch(&output, ws.OutputTrack))
                return kWorkspaceNoData;
            if (type == kVoiceSynthesisWorkspace)
                secondOutput = TaggedTrack(ws, ws.LinkedTrack);
        } else if (sourceTypes) {
            if (!fetch(&input, ws.InputTrack))
                return kWorkspaceNoData;
            // A missing output track is made by synthesising from the input, then looked up once
            // more; a second miss is final.
            if (!fetch(&output, ws.OutputTrack)) {
                synthesizeOutput(input);
                if (!fetch(&output, ws.OutputTrack))
                    return kWorkspaceNoData;
            }
        } else if (type == kAnalysisMatchMorphWorkspace) {
            // Both tracks are needed. If either is missing the morph runs once and both references
            // are resolved again.
            if (!fetch(&input, ws.InputTrack) || !fetch(&output, ws.OutputTrack)) {
                AnalysisMatchMorph(&ws, &ws.SmsFile);
                if (!fetch(&input, ws.InputTrack) || !fetch(&output, ws.OutputTrack))
                    return kWorkspaceNoData;
            }
        }
    }
    // Views that ask for a second track get the output track when there is no separate one, the
    // same fallback as in AttachTrackToViews.
    if (!secondOutput)
        secondOutput = output;
    return kWorkspaceOk;
}

// The two kinds of resonance exclude each other: choosing one clears the other.
// SelectExcitationResonance passes the same members swapped.
void CWorkspaceManager::SelectResonance(int index, bool redraw)
{
    SelectEpRItem(&CWorkspace::SelectedResonance, &CWorkspace::SelectedExcitationResonance, index, redraw);
}

void CWorkspaceManager::SelectExcitationResonance(int index, bool redraw)
{
    SelectEpRItem(&CWorkspace::SelectedExcitationResonance, &CWorkspace::SelectedResonance, index, redraw);
}

// The member pointers say which selection is set and which is cleared. SelectResonance(2) gives
// SelectedResonance 2 and SelectedExcitationResonance -1; a negative index such as -5 is stored as
// -1, so both end up cleared.
void CWorkspaceManager::SelectEpRItem(std::int32_t CWorkspace::*selected, std::int32_t CWorkspace::*cleared, int index,
                                      bool redraw)
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return;
    ws->*selected = index < 0 ? -1 : index;
    ws->*cleared = -1;
    // The selection is shared by the eight EpR views and also redraws kinds 22 and 2.
    if (redraw)
        for (int kind : {22, 53, 54, 55, 56, 57, 58, 59, 60, 2})
            InvalidateView(static_cast<signed char>(kind));
}

// The choice lives only in the workspace menu's check marks. The first checked item in table order
// wins, so a checked 4002 gives category 4; -1 means no workspace or no checked item.
int CWorkspaceManager::GetVoiceDBCategory()
{
    const CWorkspace* ws = GetCurrentWorkspace();
    if (!ws)
        return -1;
    // Menu item, category, in the order the items are read.
    constexpr std::array<std::pair<int, int>, 7> kCategoryItems = {
        {{4000, 0}, {4001, 1}, {4002, 4}, {4003, 5}, {4004, 6}, {4005, 3}, {4006, 2}}};
    for (const auto& [item, category] : kCategoryItems) {
        const std::uint32_t state = ws->Menu.state(item);
        // The absent marker is ruled out before the flag bits are read, so a missing item cannot
        // count as checked.
        if (state != platform::MenuModel::kAbsent && (state & platform::MenuModel::kChecked))
            return category;
    }
    return -1;
}
