// The singer-template and EpR commands: open a singer template, load a phonetic dictionary, phoneme
// templates, articulation, note and vibrato functions and a whisper excitation into the workspace's
// singer template, run the EpR engine once, and open the EpR real-time control dialog.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/ChunkFile.h"
#include "epr/windows/EpRRealtimeControlDlg.h"
#include "gui/ChildWnd.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/ResourceIds.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Each filter is a list of label and pattern pairs separated by bars and closed by a double bar;
// one pattern entry can hold several patterns separated by semicolons.
constexpr const char* kTemplateFilter = "Sms files (*.sms)|*.sms|All Files (*.*)|*.*||";
constexpr const char* kModelFileFilter = "Sms files (*.sms)|*.sms|All files (*.*)|*.*||";
constexpr const char* kDictionaryFilter = "Phonetic dictionary file (*.txt ; *.phd)|*.txt;*.phd||";
constexpr const char* kWhisperFilter =
    "WhisperExcitation files (*.WhisperExcitation)|*.WhisperExcitation|All Files (*.*)|*.*||";

// Track 0 of generic 0 of an SMS file, taken out of it; null when the file cannot be read or has none.
std::unique_ptr<CSmsTrack> TakeFirstTrack(const std::string& path)
{
    // The file object is local and is destroyed on return, so a plain pointer to its track would
    // dangle. Moving the track out first gives the caller an object that outlives the file.
    CSmsFile file;
    if (file.Load(path.c_str(), /*diskCache=*/0, nullptr) != 0)
        return nullptr;
    CSmsGeneric* generic = file.GetGeneric(0);
    if (!generic || !generic->GetTrack(0))
        return nullptr;
    std::unique_ptr<CSmsTrack> track;
    generic->RemoveTrack(0, &track);
    return track;
}

} // namespace

// Returns 0 when the dictionary was filled, 1 for a null dictionary, 2 when the dialog was
// cancelled or the extension is neither .txt nor .phd, and 3 when opening or reading failed.
// AskPhoneticDictionary shows a message only for 3.
int CLumeros2App::LoadPhoneticDictionaryFile(CPhoneticDictionary* dictionary)
{
    if (!dictionary)
        return 1;
    const std::string path = appfiles::ChooseOpenFile("Load Phonetic Dictionary file", kDictionaryFilter);
    if (path.empty())
        return 2;
    // The extension picks the reader: a .txt file is parsed as a description by name, while a .phd
    // file is opened as a binary chunk file.
    if (appfiles::HasExtension(path, ".txt"))
        return dictionary->ReadDescription(path.c_str()) == 0 ? 0 : 3;
    if (!appfiles::HasExtension(path, ".phd"))
        return 2;
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    // The condition groups as (file and successful read), so a file that did not open gives 3
    // without Read being called.
    return file && dictionary->Read(file.get()) == 0 ? 0 : 3;
}

std::unique_ptr<CPhoneticDictionary> CLumeros2App::AskPhoneticDictionary()
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    const int loaded = LoadPhoneticDictionaryFile(dictionary.get());
    if (loaded == 3)
        platform::messages().show("Bad phonetic dictionary!");
    // On any code but 0 the partly filled dictionary is freed here and the caller gets null, so a
    // non-null result is a dictionary that was read completely.
    return loaded == 0 ? std::move(dictionary) : nullptr;
}

// Picks the track the EpR commands work on. A sound analysis workspace uses its output track;
// other types use the input track, loading the SMS file first if needed. Null means there is no
// such track, and callers then stop without a message.
CSmsTrack* CLumeros2App::CurrentTemplateTrack(CWorkspace& ws)
{
    if (ws.WorkspaceType == kSoundAnalysisWorkspace)
        return ws.OutputTrack.IsValid() ? ws.FindTrack(ws.OutputTrack) : nullptr;
    if (!ws.SmsFile)
        EnsureSmsFile(ws);
    return ws.InputTrack.IsValid() ? ws.FindTrack(ws.InputTrack) : nullptr;
}

// Shows one message at a time, with the dictionary checked first. A singer template without a
// phoneme model counts as missing, because the template object can exist before a model is set.
bool CLumeros2App::HasDictionaryAndTemplate(CWorkspace& ws)
{
    if (!ws.Dictionary) {
        platform::messages().show("The phonetic dictionary is needed");
        return false;
    }
    if (!ws.SingerTemplate || !ws.SingerTemplate->GetPhonemeModel()) {
        platform::messages().show("The singer template is needed");
        return false;
    }
    return true;
}

void CLumeros2App::OnOpenSingerTemplate()
{
    if (!CloseCurrentWorkspace())
        return;
    const std::string path = appfiles::ChooseOpenFile("Open file", kTemplateFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    // A negative index means that no workspace was created.
    const int index = CreateWorkspaceOrSay(kSingerTemplateWorkspace);
    if (index < 0)
        return;
    CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
    // Analysis needs a sound or SMS-file workspace, and synthesis an output track, which nothing here
    // makes: both stay greyed until an output track appears.
    ws.Menu.enable(resources::command::kAnalyze, false);
    ws.Menu.enable(resources::command::kSynthesize, false);
    {
        platform::WaitCursor wait;
        // The command takes an untyped, non-const argument, hence the cast. The input name and
        // track are set before activation, and the lookup after LoadSmsFile relies on the track
        // reference set here.
        m_WorkspaceManager.WorkspaceCommand(index, kSetInputSmsName, const_cast<char*>(path.c_str()), 0);
        TrackReference track = TrackReference::Of(0, 0);
        m_WorkspaceManager.WorkspaceCommand(index, kSetInputTrack, &track, 0);
        m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    }
    CSmsTrack* templates = nullptr;
    if (m_WorkspaceManager.LoadSmsFile(&ws, path) == kWorkspaceOk)
        templates = ws.FindTrack(ws.InputTrack);
    if (!templates) {
        platform::messages().show("Error loading template!");
        return;
    }
    // The model only borrows the template track, which belongs to the workspace's SMS file, and
    // the dictionary, which belongs to the workspace. The model itself is handed over to the
    // singer template with owned set to 1.
    auto* model = new CPhonemeModel(templates, /*owned=*/0);
    model->SetDictionary(ws.Dictionary.get(), /*owned=*/0);
    ws.SingerTemplate->SetPhonemeModel(model, /*owned=*/1);
    // A view that cannot be shown has its menu command greyed. The command number is 210 plus the
    // kind, so kind 31 maps to 241 and kind 35 to 245.
    for (signed char kind : {31, 32, 33, 35, 34})
        if (!ShowViewKind(index, kind))
            ws.Menu.enable(210 + kind, false);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnLoadPhoneticDictionary()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    std::unique_ptr<CPhoneticDictionary> dictionary = AskPhoneticDictionary();
    if (!dictionary)
        return;
    // Regions of the old dictionary's units keep their unit by name (the first unit of the new one
    // with that name); the others are mapped in the dictionary changes dialog, or become unit 0.
    if (CPhoneticDictionary* old = ws->Dictionary.get()) {
        // Indexed by old unit number, with -1 for units not matched yet. If the old units are a,
        // b, c and the new dictionary has c as 0 and a as 1, the map becomes 1, -1, 0.
        std::vector<int> map(static_cast<size_t>(old->GetUnitCount()), -1);
        for (int u = 0; u < old->GetUnitCount(); ++u) {
            const unsigned char found = dictionary->FindUnit(old->GetUnitName(u));
            if (found != CPhoneticDictionary::kNoUnit)
                map[static_cast<size_t>(u)] = found;
        }
        CompleteUnitMap(old, dictionary.get(), &map);
        // No -1 may remain: masked with 0xFF below, it would be stored in the region as unit 255.
        std::replace(map.begin(), map.end(), -1, 0);
        // Only track 0 of each generic is remapped. This must happen while the old dictionary is
        // still alive, since its unit count limits the codes that are translated.
        if (ws->SmsFile)
            for (int g = 0; g < ws->SmsFile->GetGenericCount(); ++g)
                if (CSmsTrack* track = ws->SmsFile->GetTrack(g, 0))
                    for (int r = 0; r < track->GetRegionCount(); ++r) {
                        CSmsRegion* region = track->GetRegion(r);
                        const int code = region->GetPhoneticUnit();
                        // Codes at or above the old unit count have no entry in the map, so they
                        // are left as they are instead of reading past its end.
                        if (code < old->GetUnitCount())
                            region->SetPhoneticUnit(static_cast<uint8_t>(map[static_cast<size_t>(code)] & 0xFF));
                    }
    }
    // A dictionary of the singer database stays the database's.
    if (ws->SingerDB && ws->Dictionary.get() == ws->SingerDB->GetDictionary())
        (void)ws->Dictionary.release();
    // The phoneme model borrows its dictionary, so it is switched to the new one before the
    // assignment below lets go of the old one; otherwise it would be left with a dangling pointer.
    if (ws->SingerTemplate && ws->SingerTemplate->GetPhonemeModel())
        ws->SingerTemplate->GetPhonemeModel()->SetDictionary(dictionary.get(), /*owned=*/0);
    ws->Dictionary = AdoptLayerObject(dictionary.release());
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnLoadPhonemeTemplates()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open file", kTemplateFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    // The inner block limits the wait cursor to the loading, so it is gone before the failure
    // message appears.
    std::unique_ptr<CSmsTrack> track;
    {
        platform::WaitCursor wait;
        track = TakeFirstTrack(path);
    }
    if (!track) {
        platform::messages().show("Template not loaded!!!");
        return;
    }
    // Unlike in OnOpenSingerTemplate, the model owns this track: it was taken out of a temporary
    // SMS file and has no other owner. The dictionary stays the workspace's.
    auto* model = new CPhonemeModel(track.release(), /*owned=*/1);
    model->SetDictionary(ws->Dictionary.get(), /*owned=*/0);
    // The players of the workspace's views may read the old model's template track.
    for (auto& view : ws->Views)
        if (view)
            view->StopPlayback();
    ws->SingerTemplate->SetPhonemeModel(model, /*owned=*/1);
}

// Shared body of the three function-loading commands; kind is the command's own id and selects the
// reader. Several files can be chosen, and one that fails is reported and skipped while the rest
// are still loaded.
void CLumeros2App::LoadTemplateFunctions(int kind, const char* title)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->InputTrack.IsValid() || !ws->FindTrack(ws->InputTrack)) {
        platform::messages().show("Singer template not loaded!");
        return;
    }
    const std::vector<std::string> paths =
        platform::prompts().openFiles(title, platform::Filter::fromLegacy(kTemplateFilter));
    for (const std::string& path : paths) {
        // Each file is read into a fresh template, so whatever a damaged file managed to fill is
        // thrown away with it and never mixes with the workspace's functions.
        CSingerTemplate read;
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
        // Starting at 1 makes a file that did not open count as a failure. The test below then
        // stops at the result and does not call HasError through a null pointer.
        int result = 1;
        if (file) {
            if (kind == resources::command::kLoadArticulationFunctions)
                result = read.Read(file.get());
            else if (kind == resources::command::kLoadNoteFunctions)
                result = read.ReadNoteFunctions(file.get());
            else
                result = read.ReadVibratoFunctions(file.get());
        }
        // A damaged file gives nothing; the template keeps what it has.
        if (result != 0 || file->HasError()) {
            platform::ShowFormattedMessage("Cannot read the functions of %s", path.c_str());
            continue;
        }
        CSingerTemplate& voice = *ws->SingerTemplate;
        // All four loops run whichever reader was used, so everything it filled is carried over.
        // The copies are needed because the temporary template is destroyed at the end of this
        // pass.
        for (int i = 0; i < read.GetArticulationFunctionCount(); ++i)
            voice.SetArticulationFunction(read.GetArticulationFunction(i), /*copy=*/1);
        for (int i = 0; i < read.GetPhonemeFunctionCount(); ++i)
            voice.SetPhonemeFunction(read.GetPhonemeFunction(i), /*copy=*/1);
        for (int i = 0; i < read.GetNoteFunctionCount(); ++i)
            voice.AddNoteFunction(read.GetNoteFunction(i), /*copy=*/1);
        for (int i = 0; i < read.GetVibratoFunctionCount(); ++i)
            voice.AddVibratoFunction(read.GetVibratoFunction(i), /*copy=*/1);
    }
}

void CLumeros2App::OnLoadArticulationFunctions()
{
    LoadTemplateFunctions(resources::command::kLoadArticulationFunctions,
                          "Load singer template articulation functions");
}

void CLumeros2App::OnLoadNoteFunctions()
{
    LoadTemplateFunctions(resources::command::kLoadNoteFunctions, "Load note functions");
}

void CLumeros2App::OnLoadVibratoFunctions()
{
    LoadTemplateFunctions(resources::command::kLoadVibratoFunctions, "Load Vibrato functions");
}

// Takes the first track of each chosen file and gives it to the singer template, which becomes its
// owner. Files are handled one by one, so an unreadable one does not stop those after it.
void CLumeros2App::OnLoadWhisperExcitation()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::vector<std::string> paths =
        platform::prompts().openFiles("Load Whisper Excitation", platform::Filter::fromLegacy(kWhisperFilter));
    for (const std::string& path : paths) {
        std::unique_ptr<CSmsTrack> track = TakeFirstTrack(path);
        if (!track) {
            platform::ShowFormattedMessage("Cannot read the whisper excitation %s", path.c_str());
            continue;
        }
        ws->SingerTemplate->SetWhisperExcitation(track.release(), /*owned=*/1);
    }
}

void CLumeros2App::OnSynthesizeFromTemplate()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !HasDictionaryAndTemplate(*ws))
        return;
    // Without a track nothing is synthesized and the output commands stay as they were.
    if (CSmsTrack* track = CurrentTemplateTrack(*ws)) {
        m_WorkspaceManager.SynthesizeWithEpRTemplate(ws, track, /*soundOnly=*/0);
        EnableOutputViewCommands(*ws);
    }
}

// Has the same conditions and track choice as OnSynthesizeFromTemplate, but runs the phonetic
// variant of the synthesis.
void CLumeros2App::OnSynthesizeFromPhonemeModel()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !HasDictionaryAndTemplate(*ws))
        return;
    if (CSmsTrack* track = CurrentTemplateTrack(*ws)) {
        m_WorkspaceManager.SynthesizeWithEpRTemplatePhonetic(ws, track, /*soundOnly=*/0);
        EnableOutputViewCommands(*ws);
    }
}

void CLumeros2App::OnSynthesizeFromModelFile()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    // Only the dictionary is required here, not a singer template, because the model file is
    // chosen by the user and passed on by path.
    if (!ws->Dictionary) {
        platform::messages().show("The phonetic dictionary is needed");
        return;
    }
    const std::string path = appfiles::ChooseOpenFile("Load SMS model file", kModelFileFilter);
    if (path.empty())
        return;
    platform::WaitCursor wait;
    // Looked up after the dialog because it may load the SMS file: a cancelled choice costs no
    // loading, and the wait cursor covers the time it takes.
    CSmsTrack* track = CurrentTemplateTrack(*ws);
    if (!track)
        return;
    m_WorkspaceManager.SynthesizeWithEpRTemplateNamed(ws, track, /*soundOnly=*/0, path.c_str());
    EnableOutputViewCommands(*ws);
}

void CLumeros2App::OnApplyTimeScale()
{
    {
        platform::WaitCursor wait;
        m_WorkspaceManager.ApplyTimeScale(m_WorkspaceManager.GetCurrentWorkspace());
    }
    // The operation is empty: the user is told rather than left guessing.
    platform::messages().show("Apply time scale changes nothing: the time-scale workspace only shows its sounds.");
}

void CLumeros2App::OnEpRRealtimeControl()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !HasDictionaryAndTemplate(*ws))
        return;
    CSmsTrack* track = CurrentTemplateTrack(*ws);
    if (!track)
        return;
    // The dialog gets the main frame as its parent, or none when there is no main window.
    CEpRRealtimeControlDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    // The dialog receives plain pointers to objects the workspace keeps owning, so they must stay
    // alive until DoModal returns.
    dialog.m_pDictionary = ws->Dictionary.get();
    dialog.m_pPhoneticTrack = track;
    dialog.m_pSingerTemplate = ws->SingerTemplate.get();
    dialog.DoModal();
}
