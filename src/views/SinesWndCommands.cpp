// The context menu of the sinusoidal-track window and its commands on the current frame, the
// pitch table and the files of the frame and the track.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/SynthesisParams.h"
#include "core/WholeFile.h"
#include "gui/GetDataDlg.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/FrameFile.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackExports.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"
#include "views/ViewSupport.h"

namespace {

using platform::MenuItem;

constexpr unsigned kSmsComponents = 0x07F00687;
// Third argument of each SetParameter call in OnSaveSound, the same number as
// CSinesWnd::kConstantTime. It lies below 2^24, so a float holds it exactly and comparisons with
// it can be exact.
constexpr float kConstant = 123456.0f;
// Pairs of description and pattern separated by bars, with a double bar at the end. This one holds
// a single pair, whose pattern is *.sms.
constexpr const char* kFrameFilter = "SMS file (*.sms)|*.sms||";
constexpr float kRefitBandHz = 300.0f;

std::vector<platform::Filter> Filters(const char* legacy)
{
    return platform::Filter::fromLegacy(legacy);
}

void ShowMessage(const std::string& text)
{
    platform::messages().show(text);
}

} // namespace

// ---- The menu -----------------------------------------------------------------------------------

platform::MenuModel CSinesWnd::BuildContextMenu() const
{
    // Starts from the menu in the resources and puts the entries that depend on the window's state
    // in front of it. The method is const and shows nothing, so the result can be examined without
    // a popup.
    platform::MenuModel menu = resources::LoadMenu(resources::kWaveMenu);
    // An empty bar means there is no first menu to insert into, and bar()[0] below would be out of
    // range. ShowContextMenu then shows nothing.
    if (menu.bar().empty())
        return menu;
    std::vector<MenuItem> front;
    front.push_back(MenuItem::command(kReanalyzeWithPitch, "Reanalysis with given pitch envelope"));
    front.push_back(MenuItem::command(kSmoothSineTracks, "Smooth track sine data"));
    // The excitation, resonance and EpR entries work on the frame's model, so display mode 0
    // leaves them out.
    if (m_DisplayMode == 1 || m_DisplayMode == 2) {
        std::vector<MenuItem> excitation;
        // The entry that edits a selected resonance is offered only while one is selected; -1
        // means none. The resonance submenu below applies the same rule to its own selection.
        if (SelectedExcitationResonance() != -1)
            excitation.push_back(
                MenuItem::command(kSetExcitationResonanceData, "Set selected excitation resonance data"));
        excitation.push_back(MenuItem::command(kSetExcitation, "Set excitation"));
        front.push_back(MenuItem::submenu("Excitation", std::move(excitation)));

        std::vector<MenuItem> resonance;
        if (SelectedResonance() != -1)
            resonance.push_back(MenuItem::command(kSetResonanceData, "Set selected resonance data"));
        const CSmsFrame* frame = m_pCurrentFrame;
        if (frame && frame->HasResonances(Row()) && frame->GetEpRRow(Row()).resonanceCount > 0) {
            std::vector<MenuItem> select;
            // Capped so that each id stays inside the range that handles() and onCommand() accept.
            // Resonance 3 gets id 2600 + 3 = 2603.
            const int count = std::min(frame->GetEpRRow(Row()).resonanceCount, SmsEpRRow::kMaxResonances);
            for (int k = 0; k < count; ++k)
                select.push_back(MenuItem::command(kSelectResonanceCommand + k, std::to_string(k)));
            resonance.push_back(MenuItem::submenu("Select resonance", std::move(select)));
        }
        resonance.push_back(MenuItem::command(kSaveResonances, "Save resonances..."));
        resonance.push_back(MenuItem::command(kLoadResonances, "Load resonances..."));
        resonance.push_back(MenuItem::command(kAddAverageAmplitude, "Add average amplitude"));
        front.push_back(MenuItem::submenu("Resonance", std::move(resonance)));

        // Two entries here, the reanalysis with a given envelope and the sine smoothing, carry the
        // same ids as the top-level ones and so run the same handlers.
        std::vector<MenuItem> old = {
            MenuItem::command(kDeleteResonancesFrom, "EpR --> Delete from resonance"),
            MenuItem::command(kReanalyzeRegion, "EpR --> Reanalysis region with given pitch envelope"),
            MenuItem::command(kEstimateStationary, "EpR --> Estimate EpR STATIONARY model"),
            MenuItem::command(kSmoothResonances, "EpR --> Smooth Only Resonances"),
            MenuItem::command(kDeltaOverAverage, "EpR --> Get delta over average"),
            MenuItem::command(kReanalyzeWithPitch, "Reanalysis with given pitch envelope"),
            MenuItem::command(kSmoothSineTracks, "Smooth track sine data")};
        front.push_back(MenuItem::submenu(
            "EpR Estimation", {MenuItem::submenu("OLD", std::move(old)),
                               MenuItem::command(kEstimateGlottalModel, "EpR --> Estimate EpR glotal model model"),
                               MenuItem::command(kEstimateRegionFromEnds, "EpR --> Estimate EpR model"),
                               MenuItem::command(kDeleteEpRModel, "EpR --> Delete EpR model"),
                               MenuItem::command(kSmoothEpR, "EpR --> Smooth"),
                               MenuItem::command(kInterpolateBandwidths, "EpR --> Linear interpolation of Bw"),
                               MenuItem::command(kEstimateShapeResidual, "EpR --> Estimate spectral shape residual"),
                               MenuItem::command(kEstimateAmplitudes, "EpR --> Estimate resonance amplitudes")}));
    }
    front.push_back(MenuItem::submenu(
        "Spectral shape residual",
        {MenuItem::command(kCopyShapeResidual, "Copy spectral shape residual envelope to spectral data")}));
    if (const CPhoneticDictionary* dictionary = m_pWorkspace ? m_pWorkspace->GetPhoneticDictionary() : nullptr) {
        std::vector<MenuItem> units;
        // Only 256 ids are reserved, 2700 to 2955, so a dictionary of 300 units lists its first
        // 256. A negative count gives an empty submenu.
        const int count = std::clamp(dictionary->GetUnitCount(), 0, 256);
        for (int u = 0; u < count; ++u) {
            const char* name = dictionary->GetUnitName(u);
            // std::string must not be built from a null pointer, so a unit without a name gets an
            // empty label. It keeps its place, because the id is derived from the unit's index.
            units.push_back(MenuItem::command(kPhonemeModelCommand + u, name ? name : ""));
        }
        front.push_back(MenuItem::submenu("Estimate model from phoneme", std::move(units)));
    }
    front.push_back(
        MenuItem::submenu("Select pitch table", {MenuItem::command(kPitchTable + 0, "Steady state"),
                                                 MenuItem::command(kPitchTable + 1, "Hoarseness low pitch"),
                                                 MenuItem::command(kPitchTable + 2, "Hoarseness high pitch")}));
    // The new entries go before those from the resources and keep the order in which they were
    // pushed.
    std::vector<MenuItem>& items = menu.bar()[0].items;
    items.insert(items.begin(), front.begin(), front.end());
    return menu;
}

// Chooses one of three menus: the base class's region menu in the band at the top of pane 0, the
// selection menu while a selection is present, and otherwise the menu from BuildContextMenu. The
// band is tested first, so it wins over a selection.
int CSinesWnd::ShowContextMenu(platform::Point client)
{
    const int type = WorkspaceType();
    if (m_RegionsShown && !m_Panes.empty() && !m_Panes[0].Hidden && (type == 0 || type == 1 || type == 7) &&
        m_pDataObject) {
        // The band includes its top and left edges but not its bottom and right ones. With top at
        // 20 and a band of 7 pixels, y from 20 to 26 gives the region menu.
        const platform::Rect& r = m_Panes[0].PlotRect;
        if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.top + kRegionBand)
            return CChildWnd::ShowContextMenu(client);
    }
    // The popup takes screen coordinates, while the band test above needs client ones, so the
    // conversion comes after it.
    const platform::Point screen = views::ScreenOf(*this, client);
    if (m_SelectionPresent) {
        const platform::MenuModel menu = resources::LoadMenu(resources::kWaveSelectionMenu);
        // If the selection menu cannot be loaded, nothing is shown; there is no fallback to the
        // general menu.
        if (!menu.bar().empty())
            platform::trackPopup(menu, 0, screen, *this);
        return 0;
    }
    const platform::MenuModel menu = BuildContextMenu();
    if (!menu.bar().empty())
        platform::trackPopup(menu, 0, screen, *this);
    return 0;
}

// ---- Routing --------------------------------------------------------------------------------------

bool CSinesWnd::handles(int id) const
{
    // Must list the same ids as onCommand(). An id added only there would be reported as not
    // handled, and one added only here would be claimed and then fall through to the base class.
    switch (id) {
    case kSetResonanceData:
    case kAddAverageAmplitude:
    case kLoadResonances:
    case kSaveResonances:
    case kSavePitchChanges:
    case kSaveSelectedFrame:
    case kLoadSelectedFrame:
    case kSetExcitation:
    case kSetExcitationResonanceData:
    case kCopyShapeResidual:
    case kSaveSound:
    case kSaveSms:
    case kEstimateRegionFromEnds:
    case kDeleteEpRModel:
    case kEstimateGlottalModel:
    case kReanalyzeRegion:
    case kInterpolateBandwidths:
    case kEstimateShapeResidual:
    case kSmoothEpR:
    case kDeleteResonancesFrom:
    case kDeltaOverAverage:
    case kSmoothResonances:
    case kReanalyzeWithPitch:
    case kEstimateStationary:
    case kEstimateAmplitudes:
    case kSmoothSineTracks:
    case kLoadAnalysisParams:
    case kSaveInstrument:
        return true;
    default:
        break;
    }
    // Same three ranges as at the top of onCommand(). They do not overlap: 700 to 703, from 2600
    // for the resonances, and 2700 to 2955 for the phonetic units.
    if ((id >= kPitchTable && id <= kPitchTable + 3) ||
        (id >= kSelectResonanceCommand && id < kSelectResonanceCommand + SmsEpRRow::kMaxResonances) ||
        (id >= kPhonemeModelCommand && id <= kPhonemeModelCommand + 255))
        return true;
    return CChildWnd::handles(id);
}

// Ranged ids are decoded first by subtracting their base, so 702 selects pitch table 2 and 2710
// estimates from unit 10. Single ids go through the switch, and whatever is left belongs to the
// base class.
void CSinesWnd::onCommand(int id)
{
    if (id >= kPitchTable && id <= kPitchTable + 3) {
        SetPitchTable(id - kPitchTable);
        return;
    }
    if (id >= kSelectResonanceCommand && id < kSelectResonanceCommand + SmsEpRRow::kMaxResonances) {
        SelectResonance(id - kSelectResonanceCommand, true);
        // SelectResonance ignores its redraw argument when it stores the index itself, so the
        // redraw is posted here for every path.
        platform::postRedrawAll(Handle(), 0);
        return;
    }
    if (id >= kPhonemeModelCommand && id <= kPhonemeModelCommand + 255) {
        OnEstimateFromPhoneme(id - kPhonemeModelCommand);
        return;
    }
    switch (id) {
    case kSetResonanceData:
        return OnSetResonanceData(false);
    case kSetExcitationResonanceData:
        return OnSetResonanceData(true);
    case kAddAverageAmplitude:
        return OnAddAverageAmplitude();
    case kSetExcitation:
        return OnSetExcitation();
    case kSaveSelectedFrame:
        return OnSaveSelectedFrame();
    case kLoadSelectedFrame:
        return OnLoadSelectedFrame();
    case kSaveResonances:
        return OnSaveResonances();
    case kLoadResonances:
        return OnLoadResonances();
    case kSavePitchChanges:
        return OnSavePitchChanges();
    case kSaveInstrument:
        return OnSaveInstrument();
    case kSaveSound:
        return OnSaveSound();
    case kSaveSms:
        return OnSaveSms();
    case kSmoothSineTracks:
        return OnSmoothSineTracks();
    case kReanalyzeWithPitch:
        return OnReanalyzeWithGivenPitch();
    case kReanalyzeRegion:
        return OnReanalyzeResidualRegionWithPitch();
    case kDeleteResonancesFrom:
        return OnDeleteResonancesFrom();
    case kEstimateRegionFromEnds:
        return OnEstimateRegionFromEnds();
    case kLoadAnalysisParams:
        return OnLoadAnalysisParams();
    case kCopyShapeResidual:
    case kDeleteEpRModel:
    case kEstimateGlottalModel:
    case kInterpolateBandwidths:
    case kEstimateShapeResidual:
    case kSmoothEpR:
    case kDeltaOverAverage:
    case kSmoothResonances:
    case kEstimateStationary:
    case kEstimateAmplitudes:
        // These ten commands share one handler, which receives the id to tell them apart.
        return OnRegionEpRCommand(id);
    default:
        CChildWnd::onCommand(id);
    }
}

// ---- Commands on the current frame ----------------------------------------------------------------

bool CSinesWnd::Prompt(const char* label, double* value)
{
    // The dialog runs modally and writes through the pointer, so value must stay alive until
    // DoModal returns. A cancelled prompt leaves it unchanged, which is why the callers below can
    // ignore the result.
    CGetDataDlg dialog(Surface());
    dialog.m_Label = label;
    dialog.m_pValue = value;
    return dialog.DoModal() == resources::kIdOk;
}

// Edits the selected resonance of the row shown, taken from the excitation list or the normal one.
// The selection is kept apart from the frame, so the index may lie beyond this frame's count and
// is checked against it before use.
void CSinesWnd::OnSetResonanceData(bool excitation)
{
    const int i = excitation ? SelectedExcitationResonance() : SelectedResonance();
    CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    if (i < 0 || !frame)
        return;
    SmsEpRRow& row = frame->GetEpRRow(r);
    CResonance* resonance = nullptr;
    if (excitation) {
        if (!frame->HasExcitation(r) || i >= row.excitationResonanceCount)
            return;
        resonance = row.excitationResonances[static_cast<std::size_t>(i)].get();
    } else {
        if (!frame->HasResonances(r) || i >= row.resonanceCount)
            return;
        resonance = row.resonances[static_cast<std::size_t>(i)].get();
    }
    if (!resonance)
        return;
    double amplitude = resonance->GetAmplitudeDb();
    double frequency = resonance->GetFrequency();
    double bandwidth = resonance->GetBandwidth();
    // Each prompt starts from the current value, and cancelling one does not stop the others. If
    // all three are cancelled, the resonance is set to the values it already had.
    Prompt("Resonance Amplitude", &amplitude);
    Prompt("Resonance Frequency", &frequency);
    Prompt("Resonance Bandwith", &bandwidth);
    // Set takes the frequency first, whereas the prompts ask for the amplitude first; mind the
    // order when changing either.
    resonance->Set(frequency, amplitude, bandwidth);
    FrameEdited();
}

// Adds one dB offset to each resonance of the row, which keeps their relative levels. An entry of
// 3 turns -20 and -35 dB into -17 and -32 dB. Frequencies and bandwidths are written back
// unchanged.
void CSinesWnd::OnAddAverageAmplitude()
{
    CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    if (!frame || !frame->HasResonances(r) || frame->GetEpRRow(r).resonanceCount <= 0)
        return;
    // Starting at 0 makes a cancelled prompt harmless: the loop then adds nothing.
    double change = 0.0;
    Prompt("Add Resonance Average Amplitude", &change);
    SmsEpRRow& row = frame->GetEpRRow(r);
    for (int k = 0; k < row.resonanceCount; ++k) {
        CResonance& res = *row.resonances[static_cast<std::size_t>(k)];
        res.Set(res.GetFrequency(), res.GetAmplitudeDb() + change, res.GetBandwidth());
    }
    FrameEdited();
}

void CSinesWnd::OnSetExcitation()
{
    CSmsFrame* frame = m_pCurrentFrame;
    if (!frame)
        return;
    SmsEpRRow& row = frame->GetEpRRow(Row());
    // The prompt needs doubles while the row stores floats. A float survives the trip to double
    // and back exactly, so a cancelled prompt writes back the same value.
    double gain = row.excitationGain, slope = row.excitationSlope, depth = row.excitationSlopeDepth;
    Prompt("Excitation Gain", &gain);
    row.excitationGain = static_cast<float>(gain);
    Prompt("Excitation Slope", &slope);
    row.excitationSlope = static_cast<float>(slope);
    Prompt("Excitation Slope Gain", &depth);
    row.excitationSlopeDepth = static_cast<float>(depth);
    FrameEdited();
}

// Replaces the current frame's resonances and excitation in the shown row with those of the
// phoneme model for the unit, then refits them to the frame. Each requirement is checked before
// the frame is touched: a model, a track, a current frame, a template for this row and unit, and a
// positive pitch.
void CSinesWnd::OnEstimateFromPhoneme(int unit)
{
    const CWorkspace* ws = Workspace();
    CPhonemeModel* model = ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
    if (!model) {
        ShowMessage("Needed a phonetic model!");
        return;
    }
    if (!m_pDataObject) {
        ShowMessage("There is no SMS track!");
        return;
    }
    CSmsFrame* frame = m_pCurrentFrame;
    if (!frame) {
        platform::postRedrawAll(Handle(), 0);
        return;
    }
    const char r = Row();
    if (!model->HasTemplate(r, unit)) {
        ShowMessage("There is no model for this phoneme!");
        return;
    }
    // Written as a negated comparison so that a NaN pitch is refused along with zero and negative
    // ones.
    if (!(frame->GetPitch() > 0.0f)) {
        ShowMessage("The selected frame has no pitch!");
        return;
    }
    const float nyquist = static_cast<float>(Nyquist());
    // Fitted before the model is asked, because the resulting excitation gain is passed to
    // GetFrame below.
    frame->FitExcitation(r, nyquist, 1, 1, 1);
    CSmsFrame work;
    // The model writes into a scratch frame that holds only this row's excitation and the pitch.
    // The real frame keeps its other parts and is changed only by the copy back.
    frame->CopyPartsTo(&work, CSmsFrame::ExcitationBit(r));
    // The pitch is not among the parts copied above, so it is allocated and stored separately
    // before the model uses the scratch frame.
    work.AllocatePitch(0);
    work.SetStoredPitch(frame->GetPitch());
    // A unit whose flag byte in the model's own dictionary is neither 0 nor 1 is looked up at key 0.
    float key = frame->GetPitch();
    if (const auto* phonemes = dynamic_cast<const CPhonemeModel*>(model))
        if (const CPhoneticDictionary* dictionary = phonemes->GetDictionary())
            if (dictionary->IsUnitUnvoiced(static_cast<unsigned char>(unit)) > 1)
                key = 0.0f;
    model->GetFrame(&work, unit, frame->GetEpRRow(r).excitationGain, -100.0f, key, 0, 0);
    // The old resonances are removed first so that none of them remains beside the model's set.
    frame->ClearResonances(r);
    // Brings back only this row's resonances and excitation. With copyTime 0 the frame keeps its
    // own place in the track.
    work.CopyTo(frame, CSmsFrame::ResonanceBit(r) | CSmsFrame::ExcitationBit(r), /*copyTime=*/0);
    // The copy has just replaced the excitation with that of the scratch frame, so it is fitted to
    // this frame again before the individual resonances are refitted.
    frame->FitExcitation(r, nyquist, 1, 1, 1);
    const SmsEpRRow& row = frame->GetEpRRow(r);
    for (int k = 0; k < row.excitationResonanceCount; ++k)
        frame->RefitExcitationResonance(r, nyquist, k, 1, kRefitBandHz);
    for (int k = 0; frame->HasResonances(r) && k < row.resonanceCount; ++k)
        frame->RefitResonance(r, nyquist, k, 1, kRefitBandHz);
    UpdateRegionPlayer();
    platform::postRedrawAll(Handle(), 0);
}

// ---- Files ----------------------------------------------------------------------------------------

void CSinesWnd::OnSaveSelectedFrame()
{
    // Save returns 0 on success; any other value is turned into text by framefile::Message. A
    // cancelled file prompt returns an empty path and ends the command silently, as in the other
    // file commands here.
    if (!m_pCurrentFrame) {
        ShowMessage("No frame selected!");
        return;
    }
    const std::string path = platform::prompts().openFile("Save selected frame", Filters(kFrameFilter));
    if (path.empty())
        return;
    if (const int result = framefile::Save(*m_pCurrentFrame, path))
        ShowMessage(framefile::Message(result));
}

// Loads into the existing current frame object, so m_pCurrentFrame stays valid and no frame index
// changes.
void CSinesWnd::OnLoadSelectedFrame()
{
    if (!m_pCurrentFrame) {
        ShowMessage("No frame selected!");
        return;
    }
    const std::string path = platform::prompts().openFile("Load selected frame", Filters(kFrameFilter));
    if (path.empty())
        return;
    if (const int result = framefile::Load(path, m_pCurrentFrame)) {
        ShowMessage(framefile::Message(result));
        return;
    }
    // Reached only after a successful load: the looping player gets the new content and the views
    // are redrawn.
    UpdateRegionPlayer();
    platform::postRedrawAll(Handle(), 0);
}

void CSinesWnd::OnSaveResonances()
{
    const CSmsFrame* frame = m_pCurrentFrame;
    if (!frame) {
        ShowMessage("No frame selected!");
        return;
    }
    // Checked before the prompt, so the user is not asked for a file name when there is nothing to
    // write. The test concerns the row shown, voiced or unvoiced.
    if (!frame->HasResonances(Row()) || frame->GetEpRRow(Row()).resonanceCount <= 0) {
        ShowMessage("No resonances in the selected frame!");
        return;
    }
    const std::string path = platform::prompts().openFile("Save resonances", Filters(kFrameFilter));
    if (path.empty())
        return;
    if (resonancefile::Save(*frame, path) != resonancefile::kOk)
        ShowMessage("Cannot write the resonance file " + path + ".");
}

void CSinesWnd::OnLoadResonances()
{
    if (!m_pCurrentFrame) {
        ShowMessage("No frame selected!");
        return;
    }
    const std::string path = platform::prompts().openFile("Open resonance file", Filters("Sms files (*.sms)|*.sms||"));
    if (path.empty())
        return;
    // A path with the wrong extension is refused before the file is opened, and the frame stays as
    // it is.
    if (!resonancefile::HasResonanceExtension(path)) {
        ShowMessage("Bad extension");
        return;
    }
    resonancefile::Problem problem;
    // Load describes a failure in problem, whose text is shown in place of a general message.
    if (resonancefile::Load(path, m_pCurrentFrame, &problem) != resonancefile::kOk) {
        ShowMessage(problem.Message());
        return;
    }
    FrameEdited();
    platform::postRedraw(Handle(), 0, 1);
}

// Writes the track's pitch changes as text. The whole text is built in memory before the file is
// opened.
void CSinesWnd::OnSavePitchChanges()
{
    if (!m_pDataObject)
        return;
    const std::string path = platform::prompts().saveFile(
        "Save text pitch file", Filters("text file (*.txt)|*.txt|All files (*.*)|*.*||"), "txt");
    if (path.empty())
        return;
    std::string text;
    {
        // The inner block limits the lock to reading the track, so a slow disk does not hold up
        // other threads that need it. OnSaveInstrument does the same.
        platform::Lock lock(m_pDataObject->GetLock());
        text = trackexports::PitchChangesText(*m_pDataObject);
    }
    if (!wholefile::Write(path.c_str(), text))
        ShowMessage("Cannot write the pitch file " + path + ".");
}

void CSinesWnd::OnSaveInstrument()
{
    // Only a track with exactly one region can be saved this way. Anything else ends the command
    // before the prompt and without a message.
    if (!m_pDataObject || m_pDataObject->GetRegionCount() != 1)
        return;
    const std::string path =
        platform::prompts().saveFile("Save instrument analsysis file", Filters("All files (*.*)|*.*||"), "");
    if (path.empty())
        return;
    std::string bytes;
    {
        platform::Lock lock(m_pDataObject->GetLock());
        // If the track cannot be encoded, the command stops here and no file is created or
        // overwritten.
        if (!trackexports::EncodeInstrumentFile(*m_pDataObject, &bytes))
            return;
    }
    if (!wholefile::Write(path.c_str(), bytes))
        ShowMessage("Cannot write the instrument file " + path + ".");
}

// Renders the whole track to a sound file through the synthesizer. The call runs to its end before
// this method returns.
void CSinesWnd::OnSaveSound()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return;
    const std::string path = platform::prompts().saveFile(
        "Save sound file", Filters("Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||"), "wav");
    if (path.empty())
        return;
    using namespace SynthesisParam;
    CSynthesisParams params;
    params.SetParameter(Type, 1.0f, kConstant);
    // The sampling rate is twice the Nyquist frequency: 11025 Hz gives 22050. The limits keep it
    // between 1 and 44100. The frame size set next is rate times frame period plus 0.5, so 22050
    // Hz and 0.01 s give 220.5 + 0.5 = 221.
    params.SetParameter(SamplingRate, std::clamp(2.0f * track->GetNyquistFrequency(), 1.0f, 44100.0f), kConstant);
    // One hop of the track: the default frame size belongs to 44.1 kHz tracks.
    params.SetParameter(
        FrameSize, static_cast<float>(2.0 * track->GetNyquistFrequency() * track->GetFramePeriod() + 0.5), kConstant);
    params.SetString(OutputSoundFile, path.c_str());
    const int result = views::SynthesizeTrackToFile(params, track);
    if (result != 0)
        ShowMessage("Cannot write the sound file " + path + ".");
}

// Saves the track under a temporary name first and moves it into place only when it is complete,
// so a failed write does not damage an existing file of the chosen name.
void CSinesWnd::OnSaveSms()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return;
    const std::string path =
        platform::prompts().saveFile("Save SMS file", Filters("SMS files *.sms|*.sms|All files (*.*)|*.*||"), "sms");
    if (path.empty())
        return;
    // The temporary file lies in the same folder as the target: song.sms is first written as
    // song.sms.new.
    const std::string partial = path + ".new";
    CSmsFile file;
    // The order of the two tests matters: PutInPlace runs only if SaveTrack returned 0, so an
    // incomplete file is not moved over the target.
    if (file.SaveTrack(partial.c_str(), track, kSmsComponents, 0, nullptr) != 0 ||
        !platform::files::PutInPlace(partial, path)) {
        // Either failure leads here, and the leftover temporary file is removed before the message
        // appears.
        platform::files::Remove(partial);
        ShowMessage("Cannot write the SMS file " + path + ".");
    }
}
