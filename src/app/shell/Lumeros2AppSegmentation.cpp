// Automatic segmentation of a folder of recordings (1136), the phonetic dictionary view (6009) and the
// dictionary changes dialog of the commands that load a new dictionary.
#include <algorithm>
#include <filesystem>

#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/windows/CorvinSegmentateDlg.h"
#include "recognition/windows/DictionaryViewDlg.h"
#include "recognition/windows/PhoneticDictionaryChangesDlg.h"
#include "singerdb/SingerDB.h"

namespace {

// The aligner type of a database language: english 1, japanese 0, catalan and spanish 2.
int AlignerTypeOf(int language)
{
    switch (language) {
    case 0:
        return 1;
    case 1:
        return 0;
    // Any code other than 0 and 1 ends up here, including one outside the known languages.
    default:
        return 2;
    }
}

} // namespace

// Asks in turn for the database, the recordings folder and the segmenter folder; an empty answer
// to any of them ends the command before the dialog is built.
void CLumeros2App::OnSegmentateFolder()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    CSingerDB* db = DatabaseForJob("Open Singer database to add automatically segmented articulations to");
    if (!db)
        return;
    const std::string recordings = platform::prompts().chooseFolder("Search segmentation folder");
    if (recordings.empty())
        return;
    platform::WaitCursor wait;
    // The chosen text is turned into a folder path first; an empty result means there is nothing
    // usable and stops the command.
    const std::string recordingsFolder = appfiles::ChosenFolderPath(recordings);
    if (recordingsFolder.empty())
        return;
    const std::string segmenter = platform::prompts().chooseFolder("Search segmenter process folder");
    if (segmenter.empty()) {
        platform::messages().show("Bad path!");
        return;
    }
    const std::string segmenterFolder = appfiles::ChosenFolderPath(segmenter);
    if (segmenterFolder.empty())
        return;
    // The database contributes only its language here: language 0 passes aligner type 1. The
    // workspace and the manager are borrowed for the modal run.
    CCorvinSegmentateDlg dialog(recordingsFolder, segmenterFolder, &m_WorkspaceManager, ws, AlignerTypeOf(db->language),
                                nullptr);
    dialog.DoModal();
}

void CLumeros2App::OnViewPhoneticDictionary()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // A missing workspace and a missing dictionary give the same message.
    if (!ws || !ws->Dictionary) {
        platform::messages().show("No dictionary loaded!");
        return;
    }
    CDictionaryViewDlg dialog;
    // The dialog shows the workspace's own dictionary, not a copy, so these pointers must be set
    // before DoModal.
    dialog.m_pDictionary = ws->Dictionary;
    dialog.m_pFontTable = &m_WorkspaceManager;
    dialog.DoModal();
}

void CLumeros2App::CompleteUnitMap(const CPhoneticDictionary* old, const CPhoneticDictionary* fresh,
                                   std::vector<int>* map)
{
    // Entries of -1 are the open ones: {0, 2, 1} or an empty map returns at once, while {0, -1, 1}
    // brings up the dialog.
    if (std::find(map->begin(), map->end(), -1) == map->end())
        return;
    CPhoneticDictionaryChangesDlg dialog;
    dialog.m_pOldDictionary = old;
    dialog.m_pNewDictionary = fresh;
    // The dialog gets the caller's vector itself, so changes reach the caller directly. The result
    // of DoModal is not examined, so callers must be ready for entries that are still -1.
    dialog.m_pMap = map;
    dialog.m_pFontTable = &m_WorkspaceManager;
    dialog.DoModal();
}
