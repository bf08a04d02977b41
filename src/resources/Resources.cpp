/*
 * Turns a numeric id into a menu, an accelerator table, a dialog layout or a string, all written
 * out as literals in the code and handed back by value, so a caller may alter its copy freely.
 * Menus carry only command ids and texts; the keys for those commands come from a separate table,
 * and the two meet only through the shared ids. Workspace menus and the segmentation and training
 * dialogs are passed on to loaders of their own. Asking for an unknown dialog or string is no
 * error but gives an empty result, which the caller has to test for.
 */
#include "resources/Resources.h"

#include <map>

#include "resources/Pictures.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/SegmentationDialogs.h"
#include "resources/TrackCreationCommands.h"
#include "resources/TrainingDialogs.h"
#include "resources/WorkspaceMenus.h"

namespace resources {

using platform::ControlKind;
using platform::MenuItem;

// Builds the whole model anew on each call, so a change made to one returned menu doesn't show up
// in the next. The requested id is stored in the model. Adding an item here gives it a place and a
// text only; a handler for its command and, if wanted, a key in LoadAccelerators are separate
// steps.
platform::MenuModel LoadMenu(int id)
{
    switch (id) {
    // In the texts, & marks the letter that follows as the mnemonic and \t splits the shortcut
    // text from the label, the usual Windows menu notation. kOpenTimeScale, kCreateSmsFromMidi and
    // their neighbours come from TrackCreationCommands.h, which adds to the same command
    // namespace.
    case kMainFrame:
        return platform::MenuModel(
            id,
            {MenuItem::submenu("&File(F)", {MenuItem::command(command::kFileOpen, "Open..."),
                                            MenuItem::command(command::kOpenMorph, "Open morph..."),
                                            MenuItem::command(command::kOpenKaraokeWorkspace, "Open karaoke workspace..."),
                                            MenuItem::command(command::kOpenVoiceSynthesisWorkspace,
                                                              "Open voice synthesis workspace..."),
                                            MenuItem::command(command::kOpenSingerTemplate, "Open singer template..."),
                                            MenuItem::command(command::kOpenTimeScale, "Open time scale..."),
                                            MenuItem::line(),
                                            MenuItem::command(command::kCreateSmsFromMidi, "Create SMS from midi file..."),
                                            MenuItem::command(command::kCreateSmsTrack, "Create SMS track..."),
                                            MenuItem::command(command::kCreateTimbreDB, "Create new TIMBRE DB..."),
                                            MenuItem::line(),
                                            MenuItem::command(command::kAppExit, "E&xit\tCtrl+(X)")}),
             MenuItem::submenu("Settings",
                               {MenuItem::command(command::kSelectOutputSoundMethod, "Select output sound method...")}),
             MenuItem::submenu("&Help(H)", {MenuItem::command(command::kHelpFinder, "&Help Topics"), MenuItem::line(),
                                            MenuItem::command(command::kAppAbout, "&About Versions...")})});
    // The braces keep the using-directive inside this case. Without them the command names would
    // be visible in the cases below it too. Like the other context menus here, the model has a
    // single top-level submenu, and the real items are one level down.
    case kRegionContextMenu: {
        using namespace command;
        return platform::MenuModel(
            id, {MenuItem::submenu(
                    "&Context",
                    {MenuItem::line(),
                     MenuItem::submenu("Reanalysis", {MenuItem::command(kLoadReanalysisParameters,
                                                                        "Load analysis parameters for reanalysis..."),
                                                      MenuItem::command(kReanalyze, "Reanalyze")}),
                     MenuItem::line(),
                     MenuItem::command(kDivideRegion, "Divide region"),
                     MenuItem::command(kDeleteRegion, "Delete region"),
                     MenuItem::command(kDeleteAllRegions, "Delete all regions"),
                     MenuItem::command(kRemoveRegion, "Remove region"),
                     MenuItem::line(),
                     MenuItem::submenu("Average sine spectral shape",
                                       {MenuItem::command(kCalculateSineShape, "Calculate average sine spectral shape"),
                                        MenuItem::command(kSaveSineShape, "Save average sine spectral shape...")}),
                     MenuItem::submenu(
                         "Average residual spectral shape",
                         {MenuItem::command(kCalculateResidualShape, "Calculate average residual spectral shape"),
                          MenuItem::command(kSaveResidualShape, "Save average residual spectral shape...")}),
                     MenuItem::line(),
                     MenuItem::command(kInterpolateSineShape, "Interpolate sine spectral shape"),
                     MenuItem::command(kLoadSineShape, "Load sine spectral shape from a file..."),
                     MenuItem::command(kMakePerfectHarmonic, "Make perfect harmonic"),
                     MenuItem::command(kReverseRegion, "Reverse"),
                     MenuItem::line(),
                     MenuItem::submenu(
                         "Resonances",
                         {MenuItem::command(kFillResonancesFromTemplate, "Fill resonances from template estimation..."),
                          MenuItem::command(kFillResonancesFromEstimation, "Fill resonances from estimation..."),
                          MenuItem::command(kFillResonancesFromFile, "Fill resonances from file..."),
                          MenuItem::command(kFillWhisperFromFile, "Fill whisper from file..."),
                          MenuItem::command(kDeleteResonances, "Delete resonances")}),
                     MenuItem::line(),
                     MenuItem::command(kSaveDynamicsTemplate, "Save Corvin Dynamics Template..."),
                     MenuItem::command(kSaveWhisperExcitation, "Save whisper excitation..."),
                     MenuItem::line(),
                     MenuItem::command(kSetNoteEGain, "Set note EGain...")})});
    }
    // These three selection commands are repeated in kWaveSelectionMenu, so an item added or
    // renamed here usually needs the same change there.
    case kSelectionContextMenu: {
        using namespace command;
        return platform::MenuModel(
            id, {MenuItem::submenu(
                    "&Context",
                    {MenuItem::submenu("Selection",
                                       {MenuItem::command(kReverseSelection, "Reverse"),
                                        MenuItem::command(kSegmentateSelection, "Segmentate by phonetic transcription"),
                                        MenuItem::command(kSelectionToRegion, "Convert selection to region")})})});
    }
    // Puts saving of sound and sms, 160 and 161, ahead of the selection commands. The same two
    // numbers appear in kWaveMenu, so one handler for each serves a waveform window with and
    // without a selection.
    case kWaveSelectionMenu:
        return platform::MenuModel(
            id, {MenuItem::submenu(
                    "&Context",
                    {MenuItem::command(160, "Save sound..."), MenuItem::command(161, "Save sms..."),
                     MenuItem::submenu(
                         "Selection",
                         {MenuItem::command(command::kReverseSelection, "Reverse"),
                          MenuItem::command(command::kSegmentateSelection, "Segmentate by phonetic transcription"),
                          MenuItem::command(command::kSelectionToRegion, "Convert selection to region")})})});
    case kWaveMenu:
        return platform::MenuModel(
            id,
            {MenuItem::submenu("&Context",
                               {MenuItem::submenu("Selected frame", {MenuItem::command(426, "Load Selected Frame..."),
                                                                     MenuItem::command(425, "Save selected frame...")}),
                                MenuItem::submenu("Pitch", {MenuItem::command(424, "Save text pitch changes...")}),
                                MenuItem::command(160, "Save sound..."), MenuItem::command(161, "Save sms..."),
                                MenuItem::line(), MenuItem::command(11003, "Save instrument...")})});
    // Its "Convert selection to region..." is 6025, not the kSelectionToRegion (427) of the
    // selection menus. The two texts differ only in the dots, so a handler has to go by the
    // number.
    case kWavePaneMenu:
        return platform::MenuModel(
            id, {MenuItem::submenu("&Context", {MenuItem::command(457, "Save hoarseness wave..."),
                                                MenuItem::command(458, "Save hoarseness template..."),
                                                MenuItem::command(160, "Save sound..."),
                                                MenuItem::command(6025, "Convert selection to region..."),
                                                MenuItem::command(877, "Reanalysis residual with given pitch..."),
                                                MenuItem::command(867, "Reanalize residual region with given pitch..."),
                                                MenuItem::command(880, "Make region flat spectrum...")})});
    case kSliderMenu:
        return platform::MenuModel(id,
                                   {MenuItem::submenu("Slider", {MenuItem::command(command::kSetValue, "Set value")})});
    // Any id without a case goes on to LoadWorkspaceMenu, so a new workspace menu needs no change
    // here. A new case above would take precedence over an entry with the same id there.
    default:
        return LoadWorkspaceMenu(id);
    }
}

// Only the main frame has keys. The workspace menus have no tables of their own, so asking with
// one of their ids, 354 for example, gives an empty table.
platform::AcceleratorTable LoadAccelerators(int id)
{
    using namespace platform;
    if (id != kMainFrame)
        return AcceleratorTable();
    // Order matters because the first match is taken: with kSynthesize moved above kFileSave,
    // Ctrl+S would synthesize instead of saving. Copy, paste, cut and undo each have two key
    // combinations, such as Ctrl+C and Ctrl+Insert for copy, so rebinding one of these commands
    // means changing two entries.
    return AcceleratorTable({
        {'A', kModControl, command::kAnalyze},
        {'C', kModControl, command::kEditCopy},
        {'N', kModControl, command::kFileNew},
        {'O', kModControl, command::kFileOpen},
        {'P', kModControl, command::kFilePrint},
        {'S', kModControl, command::kFileSave},
        {'S', kModControl, command::kSynthesize}, // bound twice: the first entry wins
        {'V', kModControl, command::kEditPaste},
        {key::kBack, kModAlt, command::kEditUndo},
        {key::kDelete, kModShift, command::kEditCut},
        {key::function(1), kModNone, command::kHelp},
        {key::function(1), kModShift, command::kContextHelp},
        {key::function(6), kModNone, command::kNextPane},
        {key::function(6), kModShift, command::kPrevPane},
        {key::kInsert, kModControl, command::kEditCopy},
        {key::kInsert, kModShift, command::kEditPaste},
        {'X', kModControl, command::kEditCut},
        {'Z', kModControl, command::kEditUndo},
    });
}

// A template lists id, title, width, height and controls, then optionally whether there is a
// system menu. Each control gives id, kind, x, y, width, height and text. Control id 0 marks fixed
// pieces that no code needs to find; a control to be filled or read later needs a number of its
// own.
platform::DialogTemplate LoadDialog(int id)
{
    switch (id) {
    // The title line is fetched from ProgramTitle() while the layout is built, whereas the line
    // under it is fixed text. The OK button ends at 178 + 50 = 228, which leaves a margin of 7 in
    // the width of 235.
    case kAboutDialog:
        return {id,
                "About Lumeros2&CorvinTools",
                235,
                55,
                {{0, ControlKind::Icon, 11, 17, 20, 20, ""},
                 {0, ControlKind::Label, 40, 10, 130, 8, ProgramTitle()},
                 {0, ControlKind::Label, 40, 25, 130, 8, "CorvinTools Merged 1.00 a 010"},
                 {kIdOk, ControlKind::DefaultButton, 178, 7, 50, 14, "OK"}}};
    // The label starts empty and right-aligned, so whatever text is set stays close to the edit
    // field: it ends at 117 and the field starts at 122. There is an OK button but no Cancel.
    case kGetDataDialog:
        return {id,
                "Get data",
                226,
                45,
                {{kDataLabel, ControlKind::LabelRight, 7, 16, 110, 8, ""},
                 {kDataEdit, ControlKind::Edit, 122, 14, 50, 14, ""},
                 {kIdOk, ControlKind::DefaultButton, 180, 14, 40, 14, "OK"}}};
    // The edit field spans 7 to 568 in a width of 575, and Cancel ends at 518 + 50 = 568, flush
    // with it. Widening the dialog means moving both buttons and the field together.
    case kGetStringDialog:
        return {id,
                "Get data",
                575,
                193,
                {{kStringLabel, ControlKind::Label, 7, 5, 400, 8, "String Title"},
                 {kDataEdit, ControlKind::MultiEdit, 7, 16, 561, 150, ""},
                 {kIdOk, ControlKind::DefaultButton, 460, 172, 50, 14, "OK"},
                 {kIdCancel, ControlKind::Button, 518, 172, 50, 14, "Cancel"}}};
    // Shares its size and OK button with the data dialog. The label is 20 narrower and the combo
    // box 20 wider, so both dialogs' input fields end at 172.
    case kGetChoiceDialog:
        return {id,
                "Get data",
                226,
                45,
                {{kDataLabel, ControlKind::LabelRight, 7, 16, 90, 8, ""},
                 {kChoiceCombo, ControlKind::Combo, 102, 14, 70, 14, ""},
                 {kIdOk, ControlKind::DefaultButton, 180, 14, 40, 14, "OK"}}};
    // Has neither a button nor a system menu, so the layout gives the user nothing to close it
    // with. The code that opens it has to take it down when the work ends.
    case kProgressDialog:
        return {id,
                "Process progress",
                175,
                39,
                {{kProgressBar, ControlKind::Surface, 12, 7, 151, 13, ""},
                 {kProgressText, ControlKind::LabelCentre, 12, 22, 151, 12, "Time"}},
                /*systemMenu=*/false};
    // The picture covers 2 to 169 across and 2 to 59 down, and both bars lie inside that area. The
    // text starts at 61, just below it, so a taller picture would run into the text.
    case kTwoBarProgressDialog:
        return {id,
                "Process progress",
                171,
                74,
                {{kTwoBarPicture, ControlKind::Surface, 2, 2, 167, 57, ""},
                 {kProgressBar, ControlKind::Surface, 10, 14, 151, 11, ""},
                 {kSecondBar, ControlKind::Surface, 10, 30, 151, 11, ""},
                 {kTwoBarText, ControlKind::LabelCentre, 10, 61, 151, 10, "Time"}},
                /*systemMenu=*/false};
    // The captions count from 1 while the ids count from 0: kLevel0Text starts as "Level1". The
    // second pair repeats the first 37 lower, with texts at 8 and 45 and bars at 20 and 57.
    case kTwoLevelProgressDialog:
        return {id,
                "Process progress",
                269,
                93,
                {{kLevel0Text, ControlKind::Label, 10, 8, 249, 10, "Level1"},
                 {kLevel0Bar, ControlKind::Surface, 10, 20, 249, 14, ""},
                 {kLevel1Text, ControlKind::Label, 10, 45, 249, 10, "Level2"},
                 {kLevel1Bar, ControlKind::Surface, 10, 57, 249, 14, ""}},
                /*systemMenu=*/false};
    // Unlike menus, dialogs kept elsewhere must be named here. One added only to
    // LoadSegmentationDialog would fall to the default below and come back with id 0. As all of
    // these are case labels of one switch, two dialogs with the same number would not compile.
    case kCorvinSegmentateDialog:
    case kDictionaryChangesDialog:
    case kDictionaryViewDialog:
        return LoadSegmentationDialog(id);
    case dbtrain::kDialog:
    case supervision::kDialog:
        return LoadTrainingDialog(id);
    case kCodebookGenerationDialog:
    case kTrainDatabaseDialog:
        return LoadRecognitionTrainingDialog(id);
    // The result has id 0, which is how a caller tells an unknown dialog from a found one. No
    // dialog may therefore be given the number 0.
    default:
        return {};
    }
}

// The map is built at the first call and kept for the life of the program; each call returns a
// copy of the entry. The lookup uses find, since the map is const and has no operator[]. An entry
// with empty text would look the same to the caller as a missing id.
std::string LoadString(int id)
{
    static const std::map<int, std::string> strings = {
        {kStringOleInitFailed, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {kMainFrame, "Lumeros2"},
        {kDocumentTemplate, "\nLumer\nLumer\n\n\nLumeros2.Document\nLumer Document"},
        {kStringAppTitle, "Lumeros2&CorvinTools"},
        {kStringIdle, "Ready"},
    };
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}

// Passes straight on to RegisterPictures, so callers need only Resources.h. It has to run before a
// bitmap is first asked for, because that request is what draws it.
void RegisterBitmaps()
{
    RegisterPictures();
}

} // namespace resources
