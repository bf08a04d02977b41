// The voice-synthesis workspace, loading its singer database, and the whole-database jobs of the "DB
// conversion" popup: which database each job runs on, how one is obtained when none is loaded, the
// questions that collect a job's arguments, and the messages.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/ChartDB.h"
#include "core/ParamFile.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/GetChoiceDlg.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/Settings.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/SingerDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

namespace {

// Runs the singer-database menu commands. A handler takes the current workspace, gets its database
// from DatabaseForJob, which asks for an info file when none is loaded, or from
// LoadedDatabaseOrSay, which only reports the lack, and then calls one CSingerDB job. Loading and
// creating a database both end in InstallDatabase, which closes dependent views before the
// workspace takes ownership and borrows the database's dictionary. Jobs that need analysis
// settings apply the preset first and then pass the workspace's AnalysisParams. Closing runs the
// other way round: views first, then data and pointers, and the database last.
constexpr const char* kSingerInfoFilter = "Singer info file (*.inf)|*.inf||";
constexpr const char* kConvertTitle = "Singer database to convert residual";
constexpr const char* kFirstLoad = "First load a singer database!";
constexpr const char* kCloseFirst = "You should first close the singer database currently opened!";

// The position the user chose in a choice dialog (the dialog's result whichever way it closed).
int AskChoice(platform::Window* owner, const char* label, const std::vector<const char*>& choices)
{
    // How the dialog was closed is not examined, so callers must check or clamp the returned
    // position before using it as an index.
    CGetChoiceDlg dialog(owner);
    dialog.m_Label = label;
    for (const char* choice : choices)
        dialog.AddChoice(choice);
    dialog.centre(owner);
    dialog.DoModal();
    return dialog.m_Result;
}

} // namespace

bool CLumeros2App::InstallSingerDatabase(CWorkspace& ws, const std::string& infoFile, int legacyLayout)
{
    // The info file may have any name ending in ".inf" in any case: the database is the folder holding it,
    // found in that folder's parent under the folder's name without its extension.
    const std::filesystem::path folder = std::filesystem::absolute(infoFile).parent_path();
    // Picking "/data/Mika/voice.INF" gives the folder "/data/Mika" and the stem "Mika", so
    // "/data/Mika/" is opened. Making the path absolute first gives a bare file name a parent
    // folder too.
    const std::filesystem::path database = folder.parent_path() / folder.stem();
    // A damaged database is refused whole: the open one stays with its views and menus.
    std::unique_ptr<CSingerDB> db =
        CSingerDB::Open(database.generic_string() + "/", legacyLayout, CSingerDB::DamagedData::kRefuse);
    // Nothing in the workspace has been touched yet, so a refusal needs no undoing.
    if (!db)
        return false;
    InstallDatabase(ws, std::move(db));
    return true;
}

// Takes ownership of db, which must not be null because its dictionary is read right after the
// move. Views are reset only when ws is the current workspace.
void CLumeros2App::InstallDatabase(CWorkspace& ws, std::unique_ptr<CSingerDB> db)
{
    // The database views point into the previous database: they close before it goes.
    if (&ws == m_WorkspaceManager.GetCurrentWorkspace())
        ResetDatabaseViews();
    ws.CurrentTimbreModel = nullptr;
    // A loaded database owns the dictionary the workspace borrows; otherwise the workspace owns its own.
    ws.SingerDB = std::move(db);
    // Until this call the workspace may still refer to the dictionary of the database just
    // destroyed by the assignment above, so nothing that reads the dictionary may come between the
    // two.
    ws.BorrowDictionary(ws.SingerDB->GetDictionary());
    ShowDatabaseInTitle();
}

void CLumeros2App::ShowDatabaseInTitle()
{
    // The title is rebuilt from the current workspace each time, so this can be called after any
    // change of database, and it does nothing while there is no main window.
    if (!m_pMainWnd)
        return;
    std::string title = "Lumeros2";
    if (const CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace(); ws && ws->SingerDB) {
        // A folder path ending in a slash has an empty last component. For "/data/Mika/"
        // parent_path gives "/data/Mika", whose filename is "Mika".
        const std::filesystem::path folder = std::filesystem::path(ws->SingerDB->GetFolderPath()).parent_path();
        title += " - singer database " + folder.filename().string();
    }
    if (m_pMainWnd->Frame().title() != title)
        m_pMainWnd->Frame().setTitle(title);
}

// The returned pointer stays owned by the workspace. Null means no workspace, a cancelled dialog,
// another extension or a database that was refused. legacyLayout counts only when a file is opened
// here; a database already loaded is returned as it is.
CSingerDB* CLumeros2App::DatabaseForJob(const char* title, int legacyLayout)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return nullptr;
    if (ws->SingerDB)
        return ws->SingerDB.get();
    const std::string path = appfiles::ChooseOpenFile(title, kSingerInfoFilter);
    // A cancelled dialog returns an empty path, and it ends the job without a message, as another
    // extension does.
    if (path.empty() || !appfiles::HasExtension(path, ".inf"))
        return nullptr;
    platform::WaitCursor wait;
    return InstallSingerDatabase(*ws, path, legacyLayout) ? ws->SingerDB.get() : nullptr;
}

// Null covers two cases: without a workspace nothing is said, and with a workspace but no database
// the user is told to load one. Callers therefore need no message of their own.
CSingerDB* CLumeros2App::LoadedDatabaseOrSay()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return nullptr;
    if (!ws->SingerDB)
        platform::messages().show(kFirstLoad);
    return ws->SingerDB.get();
}

void CLumeros2App::OnOpenVoiceSynthesisWorkspace()
{
    if (!CloseCurrentWorkspace())
        return;
    // A negative index means that no workspace was created, and it must not reach the activation
    // below.
    const int index = CreateWorkspaceOrSay(kVoiceSynthesisWorkspace);
    if (index < 0)
        return;
    // An existing synthesizer is kept when another workspace is opened; loading a database through
    // OnLoadSingerDatabase replaces it.
    if (!m_pVoiceSynthesizer)
        m_pVoiceSynthesizer = std::make_unique<CVoiceSynthesizer>();
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    ApplySingerDBAnalysisPreset(m_WorkspaceManager.GetWorkspace(index));
}

void CLumeros2App::OnLoadSingerDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open singer database", kSingerInfoFilter);
    if (path.empty())
        return;
    platform::WaitCursor wait;
    if (!appfiles::HasExtension(path, ".inf")) {
        platform::messages().show("This is not a valid timber database file");
        return;
    }
    const std::string folder = std::filesystem::path(path).parent_path().generic_string() + "/";
    // The directory is remembered once the extension is accepted, even if the database itself is
    // then refused.
    platform::Settings::setValue("RecentDirectory", "SingerInfo", folder);
    // On a refusal the preset and the synthesizer stay as they were, matching the database that is
    // still open.
    if (InstallSingerDatabase(*ws, path, 0)) {
        ApplySingerDBAnalysisPreset(ws);
        // A new engine for the new database (it starts with all its state reset).
        m_pVoiceSynthesizer = std::make_unique<CVoiceSynthesizer>();
    }
}

void CLumeros2App::OnRemoveResidualFromResModels()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // With no database open, DatabaseForJob below has to ask for a file, so this job runs on a
    // database chosen for it and not on one being edited.
    if (ws && ws->SingerDB) {
        platform::messages().show(kCloseFirst);
        return;
    }
    if (CSingerDB* db = DatabaseForJob(kConvertTitle))
        db->RemoveResidualFromResModels();
}

void CLumeros2App::OnConvertSingerDBFormat()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // An open database would make DatabaseForJob return it at once and ignore legacyLayout, so the
    // older layout would not be used for reading.
    if (ws && ws->SingerDB) {
        platform::messages().show(kCloseFirst);
        return;
    }
    // Read in the older stored format; the next save writes today's.
    if (CSingerDB* db = DatabaseForJob(kConvertTitle, /*legacyLayout=*/1))
        db->ConvertFormat();
}

void CLumeros2App::OnForcePitchToFundamental()
{
    if (CSingerDB* db = DatabaseForJob(kConvertTitle))
        db->ForcePitchToFundamental();
}

void CLumeros2App::OnConvertDatabaseResidual()
{
    // The database comes first: if none is obtained, the three questions are not asked.
    CSingerDB* db = DatabaseForJob(kConvertTitle);
    if (!db)
        return;
    platform::Window* owner = m_pMainWnd ? &m_pMainWnd->Frame() : nullptr;
    // Both tables run parallel to the labels of the questions below, so entries must be added or
    // moved in both places, and the limits in the range check must follow.
    static constexpr int kFrameSizes[] = {32, 64, 128, 256, 512, 1024, 2048};
    static constexpr int kWindowSizes[] = {2, 4, 8, 16};
    const int frame = AskChoice(owner, "New Frame Size", {"32", "64", "128", "256", "512", "1024", "2048"});
    const int window = AskChoice(owner, "New Window Size", {"2", "4", "8", "16"});
    // Unlike the two sizes, the type is passed on as the bare position, 0 to 11, so the order of
    // these labels is part of what ConvertResidual receives.
    const int type =
        AskChoice(owner, "New Window Type",
                  {"Hamming", "Kaiser-Bessel 1.7", "Kaiser-Bessel 1.8", "Kaiser-Bessel 1.9", "Kaiser-Bessel 2.0",
                   "Kaiser-Bessel 2.5", "Kaiser-Bessel 3.0", "Kaiser-Bessel 3.5", "Blackman Harris 62dB",
                   "Blackman Harris 70dB", "Blackman Harris 74dB", "Blackman Harris 92dB"});
    // A dialog closed without a selection ends the command.
    if (frame < 0 || frame >= 7 || window < 0 || window >= 4 || type < 0 || type >= 12)
        return;
    // Positions 4, 1 and 0 become a frame size of 512, a window size of 4 and type 0.
    db->ConvertResidual(kFrameSizes[frame], kWindowSizes[window], type);
}

void CLumeros2App::OnCopyEpRSegmentationToResidual()
{
    if (CSingerDB* db = DatabaseForJob(kConvertTitle))
        db->CopyEpRSegmentationToResidual();
}

void CLumeros2App::OnDivideVoicedArticulations()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // Without a database this command ends silently; it neither asks for a file nor shows the
    // message of LoadedDatabaseOrSay.
    if (ws && ws->SingerDB)
        ws->SingerDB->DivideVoicedArticulations();
}

void CLumeros2App::OnSplitTracks()
{
    if (CSingerDB* db = LoadedDatabaseOrSay())
        db->SplitTracks();
}

void CLumeros2App::OnFreeTimbreResiduals()
{
    // The job shows no progress: its end is told.
    if (CSingerDB* db = LoadedDatabaseOrSay())
        platform::messages().show(db->FreeTimbreResiduals() == 0
                                      ? "The residual of the timbre sources is freed and the singer database saved."
                                      : "The residual of the timbre sources is freed, but the singer database "
                                        "cannot be saved!");
}

void CLumeros2App::OnCalculateEpRWaveformAmplitude()
{
    if (CSingerDB* db = LoadedDatabaseOrSay())
        db->CalculateEpRWaveformAmplitudes();
}

void CLumeros2App::OnCalculateResWaveformAmplitude()
{
    if (CSingerDB* db = LoadedDatabaseOrSay())
        db->CalculateResWaveformAmplitudes();
}

// Builds a table from old unit index to new unit index and hands it to the database with the new
// dictionary. Equal names are matched first if the user agrees, and CompleteUnitMap then works on
// the table.
void CLumeros2App::OnChangeDatabaseDictionary()
{
    CSingerDB* db = LoadedDatabaseOrSay();
    if (!db)
        return;
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    const int loaded = LoadPhoneticDictionaryFile(dictionary.get());
    // Result 2 ends the command without a message, while any other nonzero result is reported as a
    // bad dictionary.
    if (loaded == 2)
        return;
    if (loaded != 0) {
        platform::messages().show("Bad phonetic dictionary!");
        return;
    }
    const CPhoneticDictionary* old = db->GetDictionary();
    const int count = old ? old->GetUnitCount() : 0;
    // -1 marks a unit as unmapped. Without an old dictionary the count is 0 and the table is
    // empty.
    std::vector<int> map(static_cast<size_t>(count), -1);
    if (platform::messages().show("Map the phonetic units with the same names?", platform::Buttons::YesNo) ==
        platform::kAnswerYes) {
        for (int u = 0; u < count; ++u) {
            // A unit without a name skips the inner loop and keeps -1. With old units a, i, u and
            // new units i, u, e the table becomes -1, 0, 1.
            const std::optional<std::string> name = DictionaryUnitName(old, u);
            for (int n = 0; name && n < dictionary->GetUnitCount(); ++n)
                if (DictionaryUnitName(dictionary.get(), n) == name) {
                    map[static_cast<size_t>(u)] = n;
                    // The first unit with the name wins if the new dictionary holds it twice.
                    break;
                }
        }
    }
    // This runs whatever the answer was; after a "no" it receives a table of -1 only. It must come
    // before the move below, which empties the local dictionary pointer.
    CompleteUnitMap(old, dictionary.get(), &map);
    // Units still unmapped are not copied (rather than filed under unit 0); the job names them when it ends.
    platform::WaitCursor wait;
    db->ChangeDictionary(std::move(dictionary), map);
}

void CLumeros2App::OnReanalyzeSinesWithPitch()
{
    CSingerDB* db = DatabaseForJob("Reanalyze sine tracks with given pitch");
    if (!db)
        return;
    // This cannot be null here, since DatabaseForJob returns a database only when there is a
    // current workspace.
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // The preset goes in before AnalysisParams is read, so the job does not run on whatever
    // settings were there before.
    ApplySingerDBAnalysisPreset(ws);
    db->ReanalyzeSinesWithPitch(ws->AnalysisParams.get());
}

void CLumeros2App::OnConvertDatabaseToSpp()
{
    CSingerDB* db = DatabaseForJob(kConvertTitle);
    if (!db)
        return;
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // As in the reanalysis job, the preset must precede the use of AnalysisParams.
    ApplySingerDBAnalysisPreset(ws);
    db->ConvertToSpp(ws->AnalysisParams.get());
}

void CLumeros2App::OnRemoveDatabaseResidual()
{
    CSingerDB* db = DatabaseForJob("Singer database");
    if (!db)
        return;
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    ApplySingerDBAnalysisPreset(ws);
    db->RemoveResidual(ws->AnalysisParams.get());
}

void CLumeros2App::OnNewSingerDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    // Here every nonzero result, 2 included, shows the message and ends the command.
    if (LoadPhoneticDictionaryFile(dictionary.get()) != 0) {
        platform::messages().show("Bad phonetic dictionary definition file!");
        return;
    }
    // Without a database the new dictionary replaces the workspace's own (and stays when the command ends
    // early); an open database keeps its own dictionary until the new database replaces it.
    if (!ws->SingerDB)
        ws->SetDictionary(std::move(dictionary));
    const std::string path = appfiles::ChooseOpenFile("Singer database Path & Name", "");
    if (path.empty())
        return;
    platform::Window* owner = m_pMainWnd ? &m_pMainWnd->Frame() : nullptr;
    static constexpr float kRates[] = {11025.0f, 22050.0f, 44100.0f};
    static constexpr int kLanguages[] = {CSingerDB::kJapanese, CSingerDB::kEnglish, CSingerDB::kCatalan};
    // A position below 0 becomes 0, so such a result selects 11025 here and Japanese in the next
    // question instead of ending the command.
    const int rate = std::clamp(AskChoice(owner, "Sampling rate", {"11025", "22050", "44100"}), 0, 2);
    const int language = std::clamp(AskChoice(owner, "Language", {"Japanese", "English", "Catalan"}), 0, 2);

    const std::filesystem::path chosen(path);
    // Without an open database the dictionary was handed to the workspace above, so it is taken
    // back; otherwise the local pointer still owns it. Either way the new database becomes its
    // owner.
    if (!ws->SingerDB)
        dictionary = ws->TakeDictionary();
    // A chosen path "/data/Mika.inf" gives the parent folder "/data/" and the name "Mika".
    auto db = std::make_unique<CSingerDB>(std::move(dictionary), chosen.parent_path().generic_string() + "/",
                                          chosen.stem().string(), kRates[rate], kLanguages[language]);
    db->EnsureStructure();
    platform::WaitCursor wait;
    const bool made = db->MakeFolder() == 0;
    if (!made)
        platform::messages().show("The singer database folder cannot be created!");
    // A failed save has shown its message; the workspace keeps what it had but the new dictionary.
    if (!made || db->SaveFile(0) != 0)
        return;
    // Reached only once the folder exists and the first save succeeded, so a database that was
    // open until now is not given up for a failed one.
    InstallDatabase(*ws, std::move(db));
    ApplySingerDBAnalysisPreset(ws);
}

void CLumeros2App::OnCloseSingerDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const int index = m_WorkspaceManager.CurrentIndex;
    ws->Menu = resources::LoadMenu(resources::kSingerDatabaseMenu);
    if (ws->MainFrame)
        ws->MainFrame->Frame().setMenu(ws->Menu);
    // The views go first because they show the sound, tracks and database objects released below.
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
    ws->InputSound.reset();
    ws->OutputSound.reset();
    ws->SmsFile.reset();
    ws->InputTrack = TrackReference();
    ws->OutputTrack = TrackReference();
    ws->LinkedTrack = TrackReference();
    ws->AnalysisParams.reset();
    ws->SynthesisParams.reset();
    // Pointers into the database go with it.
    ws->CurrentCategory = nullptr;
    ws->CurrentTimbreModel = nullptr;
    ws->SelectedVibratoPhU = nullptr;
    ws->SelectedPhU = -1;
    // The borrowed dictionary belongs to the database, so it is let go before the database is
    // destroyed.
    ws->BorrowDictionary(nullptr);
    ws->SingerDB.reset();
    ShowDatabaseInTitle();
}

void CLumeros2App::OnLoadChartDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open CorvinChart Data Base file", "All files (*.def)|*.def||");
    if (path.empty())
        return;
    // The chart is read into a separate object, so a file with errors leaves the workspace's
    // present chart in place.
    auto chart = std::make_unique<CChartDB>(1);
    if (CParamFile(path.c_str(), 1).ReadChartDB(chart.get()) != 0) {
        platform::messages().show("Error in score file");
        return;
    }
    ws->ChartDB = std::move(chart);
}

// Offers to load a database and then makes sure of a dictionary. Cancelling, a wrong extension and
// a refused database all go on to the second step.
void CLumeros2App::EnsureSingerDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open singer database", kSingerInfoFilter);
    if (!path.empty()) {
        if (!appfiles::HasExtension(path, ".inf"))
            platform::messages().show("This is not a valid timber database file");
        else {
            platform::WaitCursor wait;
            InstallSingerDatabase(*ws, path, 0);
        }
    }
    // An installed database lends its dictionary, so the user is asked for one only if the
    // workspace still has none.
    if (!ws->Dictionary)
        OnLoadPhoneticDictionary();
}
