/*
 * Starts the application, routes its commands and takes it down again. InitInstance reads the
 * command line, builds the main frame and registers this object as the command target of the frame
 * and the application. From then on handles says whether an ID is served and onCommand runs it,
 * through the command map first, then the view toggles, then the voice-database commands. The
 * frame's position is read from the settings before the frame is created and written back when it
 * is asked to close. The destructor withdraws the input hook and accelerators before it releases
 * workspaces and frame, since these refer to this object.
 */
#include "app/shell/Lumeros2App.h"

#include <algorithm>
#include <cctype>

#include "app/shell/AboutDlg.h"
#include "app/shell/ViewToggleTable.h"
#include "gui/GetDataDlg.h"
#include "gui/ProgressDlg.h"
#include "gui/SplashScreen.h"
#include "platform/Heap.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/Settings.h"
#include "resources/Resources.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/SegmentationDialogs.h"
#include "resources/TrackCreationCommands.h"
#include "resources/TrainingDialogs.h"

namespace {

// Returned by reference so that SetOleInitialiser can replace the stored function. As a local
// static it is constructed on first use, whatever the initialisation order of other globals.
std::function<bool()>& OleInitialiser()
{
    static std::function<bool()> initialise = [] { return true; };
    return initialise;
}

std::string LowerOption(std::string s)
{
    // Strips every leading dash or slash, so "-Embedding", "--embedding" and "/EMBEDDING" all
    // compare equal to "embedding".
    while (!s.empty() && (s[0] == '-' || s[0] == '/'))
        s.erase(s.begin());
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char can hold for non-ASCII text.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Shared by saving and restoring; both must use the same section and key names or the placement is
// lost.
const char* const kFrameSection = "MainFrame";

} // namespace

// Sorts the arguments into options and a file name. Options are compared in lower case without
// their prefix, while unknown ones are kept exactly as typed.
CommandLineInfo CommandLineInfo::Parse(const std::vector<std::string>& args)
{
    CommandLineInfo info;
    for (const std::string& arg : args) {
        // The size test lets a lone "-" or "/" count as a plain argument instead of an option with
        // an empty name.
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/') && arg.size() > 1) {
            const std::string option = LowerOption(arg);
            if (option == "embedding")
                info.m_bRunEmbedded = true;
            else if (option == "automation")
                info.m_bRunAutomated = true;
            else if (option == "no-splash" || option == "nosplash" || option == "nologo")
                info.m_bShowSplash = false;
            else
                info.m_Unknown.push_back(arg);
        } else if (info.m_strFileName.empty()) {
            // The first plain argument becomes the file name; later ones are dropped because the
            // name is no longer empty.
            info.m_strFileName = arg;
        }
    }
    // Decided after the loop, so the order of the options does not matter.
    if (info.m_bRunEmbedded || info.m_bRunAutomated)
        info.m_bShowSplash = false;
    return info;
}

void CLumeros2App::SetOleInitialiser(std::function<bool()> initialise)
{
    // An empty function restores the default that succeeds. Otherwise InitInstance would call an
    // empty std::function, which throws.
    OleInitialiser() = initialise ? std::move(initialise) : [] { return true; };
}

CLumeros2App::CLumeros2App()
{
    // The manager only borrows the factory, so the factory must stay declared before the manager
    // in the class: members are destroyed in reverse order.
    m_WorkspaceManager.SetViewBuilder(&m_ViewFactory);
    namespace cmd = resources::command;
    // One row per command whose handler takes no argument; handlers that need the ID are reached
    // through the fallbacks in onCommand. Several IDs may share a handler, as the morph and plain
    // parameter commands do. An ID may appear only once: std::map keeps one row per key and drops
    // the other without an error.
    m_CommandMap = {
        {cmd::kAppAbout, &CLumeros2App::OnAppAbout},
        {cmd::kFileNew, &CLumeros2App::OnFileNew},
        {cmd::kFileOpen, &CLumeros2App::OnFileOpen},
        {cmd::kOpenMorph, &CLumeros2App::OnOpenMorph},
        {cmd::kOpenAnalysisMatchMorph, &CLumeros2App::OnOpenAnalysisMatchMorph},
        {cmd::kCloseWorkspace, &CLumeros2App::OnCloseWorkspace},
        {cmd::kExitWorkspace, &CLumeros2App::OnExitWorkspace},
        {cmd::kAppendSmsFile, &CLumeros2App::OnAppendSmsFile},
        {cmd::kSaveInputSmsFile, &CLumeros2App::OnSaveInputSmsFile},
        {cmd::kSaveHybridSmsFile, &CLumeros2App::OnSaveHybridSmsFile},
        {cmd::kSaveOutputSmsFile, &CLumeros2App::OnSaveOutputSmsFile},
        {cmd::kSaveOutputSound, &CLumeros2App::OnSaveOutputSound},
        {cmd::kExportInputToMatlab, &CLumeros2App::OnExportInputToMatlab},
        {cmd::kExportOutputToMatlab, &CLumeros2App::OnExportOutputToMatlab},
        {cmd::kLoadAnalysisParameters, &CLumeros2App::OnLoadAnalysisParameters},
        {cmd::kSaveAnalysisParameters, &CLumeros2App::OnSaveAnalysisParameters},
        {cmd::kAnalyze, &CLumeros2App::OnAnalyze},
        {cmd::kSynthesize, &CLumeros2App::OnSynthesize},
        {cmd::kMorphLoadAnalysisParameters, &CLumeros2App::OnLoadAnalysisParameters},
        {cmd::kMorphLoadSynthesisParameters, &CLumeros2App::OnLoadSynthesisParameters},
        {cmd::kMorphSaveAnalysisParameters, &CLumeros2App::OnSaveAnalysisParameters},
        {cmd::kMorphSaveSynthesisParameters, &CLumeros2App::OnSaveSynthesisParameters},
        {cmd::kLoadSynthesisParameters, &CLumeros2App::OnLoadSynthesisParameters},
        {cmd::kSaveSynthesisParameters, &CLumeros2App::OnSaveSynthesisParameters},
        {cmd::kSynthesizeSms, &CLumeros2App::OnSynthesizeSms},
        {cmd::kSynthesizeOnlySound, &CLumeros2App::OnSynthesizeOnlySound},
        {cmd::kEnsureSmsFile, &CLumeros2App::OnEnsureSmsFile},
        {cmd::kAnalysisMatchMorph, &CLumeros2App::OnAnalysisMatchMorph},
        {cmd::kMatch, &CLumeros2App::OnMatch},
        {cmd::kLoadMorphParameters, &CLumeros2App::OnLoadMorphParameters},
        {cmd::kSaveMorphParameters, &CLumeros2App::OnSaveMorphParameters},
        {cmd::kMorphSynthesize, &CLumeros2App::OnMorphSynthesize},
        {cmd::kShowRegions, &CLumeros2App::OnShowRegions},
        {cmd::kHideRegions, &CLumeros2App::OnHideRegions},
        {cmd::kChangeTileDirection, &CLumeros2App::OnChangeTileDirection},
        {cmd::kResetWindowSizes, &CLumeros2App::OnResetWindowSizes},
        {cmd::kSelectOutputSoundMethod, &CLumeros2App::OnSelectOutputSoundMethod},
        {cmd::kOpenSingerTemplate, &CLumeros2App::OnOpenSingerTemplate},
        {cmd::kViewTimbreDB, &CLumeros2App::OnViewTimbreDB},
        {cmd::kOpenVoiceSynthesisWorkspace, &CLumeros2App::OnOpenVoiceSynthesisWorkspace},
        {cmd::kLoadSingerDatabase, &CLumeros2App::OnLoadSingerDatabase},
        {cmd::kApplyTimeScale, &CLumeros2App::OnApplyTimeScale},
        {cmd::kSynthesizeVuvavOriraSound, &CLumeros2App::OnSynthesizeVuvavOriraSound},
        {cmd::kSynthesizeVuvavOriraSms, &CLumeros2App::OnSynthesizeVuvavOriraSms},
        {cmd::kSynthesizeVuvavOriraSine, &CLumeros2App::OnSynthesizeVuvavOriraSine},
        {cmd::kSynthesisWithCorvinMidi, &CLumeros2App::OnSynthesisWithCorvinMidi},
        {cmd::kTestArticulation, &CLumeros2App::OnTestArticulation},
        {cmd::kLoadPhoneticDictionary, &CLumeros2App::OnLoadPhoneticDictionary},
        {cmd::kSegmentateByTranscription, &CLumeros2App::OnSegmentateByTranscription},
        {cmd::kAlignToSmsFile, &CLumeros2App::OnAlignToSmsFile},
        {cmd::kSaveCodebookObservations, &CLumeros2App::OnSaveCodebookObservations},
        {cmd::kSavePhoneticTranscription, &CLumeros2App::OnSavePhoneticTranscription},
        {cmd::kLoadSegmentationFromSms, &CLumeros2App::OnLoadSegmentationFromSms},
        {cmd::kWriteTranscriptionsFromSms, &CLumeros2App::OnWriteTranscriptionsFromSms},
        {cmd::kSaveTrackWithoutSilences, &CLumeros2App::OnSaveTrackWithoutSilences},
        {resources::command::kSegmentateFolder, &CLumeros2App::OnSegmentateFolder},
        {resources::command::kViewPhoneticDictionary, &CLumeros2App::OnViewPhoneticDictionary},
        {resources::command::kTrainSingerDatabase, &CLumeros2App::OnTrainSingerDatabase},
        {resources::command::kExpressionTrainAndTest, &CLumeros2App::OnExpressionTrainAndTest},
        {resources::command::kCodebookGeneration, &CLumeros2App::OnCodebookGeneration},
        {resources::command::kTrainRecognitionDatabase, &CLumeros2App::OnTrainRecognitionDatabase},
        {cmd::kLoadPhonemeTemplates, &CLumeros2App::OnLoadPhonemeTemplates},
        {cmd::kLoadArticulationFunctions, &CLumeros2App::OnLoadArticulationFunctions},
        {cmd::kLoadNoteFunctions, &CLumeros2App::OnLoadNoteFunctions},
        {cmd::kLoadVibratoFunctions, &CLumeros2App::OnLoadVibratoFunctions},
        {cmd::kLoadWhisperExcitation, &CLumeros2App::OnLoadWhisperExcitation},
        {cmd::kSynthesizeFromTemplate, &CLumeros2App::OnSynthesizeFromTemplate},
        {cmd::kSynthesizeFromModelFile, &CLumeros2App::OnSynthesizeFromModelFile},
        {cmd::kSynthesizeFromPhonemeModel, &CLumeros2App::OnSynthesizeFromPhonemeModel},
        {cmd::kEpRRealtimeControl, &CLumeros2App::OnEpRRealtimeControl},
        {cmd::kAppExit, &CLumeros2App::OnAppExit},
        {cmd::kFitExcitation, &CLumeros2App::OnFitExcitation},
        {cmd::kOpenTimeScale, &CLumeros2App::OnOpenTimeScale},
        {cmd::kCreateSmsFromMidi, &CLumeros2App::OnCreateSmsFromMidi},
        {cmd::kAppendSilence, &CLumeros2App::OnAppendSilence},
        {cmd::kCreateSmsTrack, &CLumeros2App::OnCreateSmsTrack},
        {cmd::kCreateTimbreDB, &CLumeros2App::OnCreateTimbreDB},
        {cmd::kOpenKaraokeWorkspace, &CLumeros2App::OnOpenKaraokeWorkspace},
        {cmd::kKaraokeOpenUser, &CLumeros2App::OnKaraokeOpenUser},
        {cmd::kKaraokeAnalyzeUser, &CLumeros2App::OnKaraokeAnalyzeUser},
        {cmd::kKaraokeOpenScore, &CLumeros2App::OnKaraokeOpenScore},
        {cmd::kOpenUserScore, &CLumeros2App::OnOpenUserScore},
        {cmd::kOpenUserScoreV2, &CLumeros2App::OnOpenUserScoreV2},
        {cmd::kSaveUserScore, &CLumeros2App::OnSaveUserScore},
        {cmd::kSaveUserScoreV2, &CLumeros2App::OnSaveUserScoreV2},
        {cmd::kSaveMiscellaneous, &CLumeros2App::OnKaraokeSaveMiscellaneous},
        {cmd::kKaraokeOpenReference, &CLumeros2App::OnKaraokeOpenReference},
        {cmd::kKaraokeOpenBackground, &CLumeros2App::OnKaraokeOpenBackground},
        {cmd::kKaraokeAnalyzeReference, &CLumeros2App::OnKaraokeAnalyzeReference},
        {cmd::kKaraokeAnalyzeAll, &CLumeros2App::OnKaraokeAnalyzeAll},
        {cmd::kKaraokeSameDuration, &CLumeros2App::OnKaraokeSameDuration},
        {cmd::kKaraokeSaveUserTrack, &CLumeros2App::OnKaraokeSaveUserTrack},
        {cmd::kKaraokeAppendWave, &CLumeros2App::OnKaraokeAppendWave},
        {cmd::kTimbreDescriptorsEvaluation, &CLumeros2App::OnTimbreDescriptorsEvaluation},
        {cmd::kCreateExpressionRegionsTrack, &CLumeros2App::OnCreateExpressionRegionsTrack},
        {cmd::kRemoveResidualFromResModels, &CLumeros2App::OnRemoveResidualFromResModels},
        {cmd::kConvertSingerDBFormat, &CLumeros2App::OnConvertSingerDBFormat},
        {cmd::kForcePitchToFundamental, &CLumeros2App::OnForcePitchToFundamental},
        {cmd::kConvertDatabaseResidual, &CLumeros2App::OnConvertDatabaseResidual},
        {cmd::kCopyEpRSegmentationToResidual, &CLumeros2App::OnCopyEpRSegmentationToResidual},
        {cmd::kDivideVoicedArticulations, &CLumeros2App::OnDivideVoicedArticulations},
        {cmd::kSplitTracks, &CLumeros2App::OnSplitTracks},
        {cmd::kFreeTimbreResiduals, &CLumeros2App::OnFreeTimbreResiduals},
        {cmd::kCalculateEpRWaveformAmplitude, &CLumeros2App::OnCalculateEpRWaveformAmplitude},
        {cmd::kCalculateResWaveformAmplitude, &CLumeros2App::OnCalculateResWaveformAmplitude},
        {cmd::kChangeDatabaseDictionary, &CLumeros2App::OnChangeDatabaseDictionary},
        {cmd::kReanalyzeSinesWithPitch, &CLumeros2App::OnReanalyzeSinesWithPitch},
        {cmd::kConvertDatabaseToSpp, &CLumeros2App::OnConvertDatabaseToSpp},
        {cmd::kRemoveDatabaseResidual, &CLumeros2App::OnRemoveDatabaseResidual},
        {cmd::kNewSingerDatabase, &CLumeros2App::OnNewSingerDatabase},
        {cmd::kCloseSingerDatabase, &CLumeros2App::OnCloseSingerDatabase},
        {cmd::kLoadChartDatabase, &CLumeros2App::OnLoadChartDatabase},
        {cmd::kDBLoadSound, &CLumeros2App::OnDBLoadSound},
        {cmd::kDBLoadAnalysisParameters, &CLumeros2App::OnDBLoadAnalysisParameters},
        {cmd::kDBAnalyzeSound, &CLumeros2App::OnDBAnalyzeSound},
        {cmd::kDBUndoAnalysis, &CLumeros2App::OnDBUndoAnalysis},
        {cmd::kAddFrameToPitch, &CLumeros2App::OnAddFrameToPitch},
        {cmd::kAddFrameToDynamics, &CLumeros2App::OnAddFrameToDynamics},
        {cmd::kAddFrameToOpening, &CLumeros2App::OnAddFrameToOpening},
        {cmd::kAddRegionToDatabase, &CLumeros2App::OnAddRegionToDatabase},
        {cmd::kAddVibratoAttack, &CLumeros2App::OnAddVibratoAttack},
        {cmd::kAddVibratoBody, &CLumeros2App::OnAddVibratoBody},
        {cmd::kAddVibratoRelease, &CLumeros2App::OnAddVibratoRelease},
        {cmd::kDBUpdate, &CLumeros2App::OnDBUpdate},
        {cmd::kDBUpdateKeepAmplitudes, &CLumeros2App::OnDBUpdateKeepAmplitudes},
        {cmd::kDBRevert, &CLumeros2App::OnDBRevert},
        {cmd::kDBChangeVolume, &CLumeros2App::OnDBChangeVolume},
        {cmd::kDBChangeVolumeAllPitches, &CLumeros2App::OnDBChangeVolumeAllPitches},
    };
    // Plot windows take their colours, fonts and workspace from the manager.
    gui::SetViewManager(&m_WorkspaceManager);
}

CLumeros2App::~CLumeros2App()
{
    // The input hook captures this object and the accelerators target it, so both are withdrawn
    // while it is still whole. The application object may already be gone.
    if (platform::Application* app = platform::Application::instance()) {
        app->setInputHook(nullptr);
        app->setAccelerators(nullptr, {}, {});
    }
    // Cleared only when the progress dialogs still point at this object's frame, so a window
    // registered by someone else is left alone.
    if (CProgressDlg::GetMainWindow() == (m_pMainWnd ? &m_pMainWnd->Frame() : nullptr))
        CProgressDlg::SetMainWindow(nullptr);
    // The engine is released first, while the workspaces and the frame still exist.
    m_pVoiceSynthesizer.reset();
    // Workspaces and their views go before the frame they live in.
    while (m_WorkspaceManager.WorkspaceCount > 0)
        m_WorkspaceManager.CloseWorkspace(0);
    m_pMainWnd.reset();
    // Another application object may have registered its own manager in the meantime; only this
    // one's is withdrawn.
    if (gui::GetViewManager() == &m_WorkspaceManager)
        gui::SetViewManager(nullptr);
    // The workspace manager goes last, with the object.
}

void CLumeros2App::SetVoiceSynthesizer(std::unique_ptr<CVoiceSynthesizer> engine)
{
    // Takes ownership and destroys the previous engine, so pointers obtained earlier from
    // GetVoiceSynthesizer become invalid. Passing null leaves the application without an engine.
    m_pVoiceSynthesizer = std::move(engine);
}

// The order of the steps matters: options come before the splash setting, the frame object before
// its placement, and the hooks only after the frame was created. It returns false when the library
// start-up or the frame's creation fails.
bool CLumeros2App::InitInstance(const std::vector<std::string>& args)
{
    // Both heap settings come first, so that they already apply to what the rest of the start-up
    // allocates.
    platform::KeepLargeBlocksOnTheHeap();
    platform::UseHugePagesForGrownHeap();
    m_CommandLine = CommandLineInfo::Parse(args);
    // Set before the frame is created, so that the command line's choice is in place from the
    // start.
    CSplashScreen::SetEnabled(m_CommandLine.m_bShowSplash);
    if (!OleInitialiser()()) {
        platform::messages().show(resources::LoadString(resources::kStringOleInitFailed), platform::Buttons::Ok);
        return false;
    }
    resources::RegisterBitmaps();

    m_pMainWnd = std::make_unique<CMainFrame>(&m_WorkspaceManager);
    // Needs the frame object, which it dereferences without a check, and runs before OnCreate so
    // that creation starts from the restored geometry.
    RestoreFramePlacement();
    if (m_pMainWnd->OnCreate() != 0) {
        // Leaves GetMainFrame returning null after a failed creation instead of a half-built
        // frame.
        m_pMainWnd.reset();
        return false;
    }
    platform::MainFrame& frame = m_pMainWnd->Frame();
    frame.setCommandRoute({this});
    // The member is looked up when the frame closes, not now, so onMainFrameClosed may be set or
    // changed after InitInstance.
    m_pMainWnd->onClosed = [this] {
        if (onMainFrameClosed)
            onMainFrameClosed();
    };
    // Wraps the handler already installed instead of replacing it: the capture copies it before
    // the assignment takes place. The placement is saved first, even if the earlier handler then
    // refuses the close; without an earlier handler the close is allowed.
    frame.onCloseRequest = [this, previous = frame.onCloseRequest] {
        SaveFramePlacement();
        return previous ? previous() : true;
    };
    CProgressDlg::SetMainWindow(&frame);
    // Without an application object the frame is still set up, only without input hook and
    // accelerators.
    if (platform::Application* app = platform::Application::instance()) {
        app->setInputHook([this](platform::InputKind kind) { PreTranslateMessage(kind); });
        app->setAccelerators(&frame, resources::LoadAccelerators(resources::kMainFrame), {this});
        app->setCommandRoute({this});
    }

    // An embedded or automated start still creates the frame and returns true but leaves it
    // hidden.
    if (!m_CommandLine.m_bRunEmbedded && !m_CommandLine.m_bRunAutomated) {
        // The shell command: New, whose handler does nothing.
        OnFileNew();
        frame.show();
        frame.repaintNow();
    }
    return true;
}

// Any input may dismiss the splash screen. The result is false in every case, so the key or button
// press is never consumed here.
bool CLumeros2App::PreTranslateMessage(platform::InputKind kind)
{
    CSplashScreen::HideOnUserInput(kind);
    return false;
}

// Has to name the same three sources as onCommand. An ID added to only one of them would either be
// claimed without effect or never be offered.
bool CLumeros2App::handles(int id) const
{
    return m_CommandMap.count(id) != 0 || ViewToggleTable::Find(id) != nullptr || HandlesVoiceDBCommand(id);
}

// A row in the command map wins over the two fallbacks. An ID that nobody serves does nothing
// except refresh the title.
void CLumeros2App::onCommand(int id)
{
    auto it = m_CommandMap.find(id);
    if (it != m_CommandMap.end())
        (this->*(it->second))();
    else if (ViewToggleTable::Find(id))
        OnViewToggle(id);
    else if (HandlesVoiceDBCommand(id))
        OnVoiceDBCommand(id);
    ShowDatabaseInTitle();
}

void CLumeros2App::OnAppAbout()
{
    // Before the main frame exists, or after it is gone, the dialog gets a null parent.
    CAboutDlg about(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    about.centre(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    about.runModal();
}

// Has no effect, but its row in the command map makes handles claim the New command.
void CLumeros2App::OnFileNew()
{
}

// Returns true when the caller may go on: either nothing was open, which is not asked about, or
// the user agreed and the workspace was closed.
bool CLumeros2App::CloseCurrentWorkspace()
{
    if (m_WorkspaceManager.WorkspaceCount <= 0)
        return true;
    // Only an explicit Yes closes; any other answer keeps the workspace and returns false.
    if (platform::messages().show("Do you want to close the current workspace and open a new workspace?",
                                  platform::Buttons::YesNo) != platform::kAnswerYes)
        return false;
    CloseWorkspaceAt(m_WorkspaceManager.CurrentIndex);
    return true;
}

void CLumeros2App::OnSelectOutputSoundMethod()
{
    // The dialog edits this local copy through the pointer, so it starts with the current method.
    // The dialog's result is not looked at: a value left untouched is simply written back.
    double value = m_WorkspaceManager.OutputSoundMethod;
    CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.m_Label = "1=MMAPIS;0=DIRECTSOUND";
    dialog.m_pValue = &value;
    dialog.centre(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.DoModal();
    // Clamped before the cast, because converting a double outside the range of unsigned char is
    // undefined. The cast then drops the fraction: 5 becomes 1, -3 becomes 0 and 0.7 becomes 0.
    value = std::clamp(value, 0.0, 1.0);
    m_WorkspaceManager.OutputSoundMethod = static_cast<unsigned char>(value);
}

// Asks the frame to close instead of ending the program directly; the rest of the shutdown follows
// from onMainFrameClosed.
void CLumeros2App::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->Frame().close();
}

void CLumeros2App::SaveFramePlacement()
{
    // A frame that was never shown, as in an embedded start, must not overwrite the placement
    // saved by a normal session.
    if (!m_pMainWnd || !m_pMainWnd->Frame().isVisible())
        return;
    // Size is stored rather than the right and bottom edges: a frame from (40, 40) to (1040, 740)
    // is saved as width 1000 and height 700.
    const platform::Rect r = m_pMainWnd->Frame().geometry();
    platform::Settings::setValue(kFrameSection, "Left", std::to_string(r.left));
    platform::Settings::setValue(kFrameSection, "Top", std::to_string(r.top));
    platform::Settings::setValue(kFrameSection, "Width", std::to_string(r.width()));
    platform::Settings::setValue(kFrameSection, "Height", std::to_string(r.height()));
    platform::Settings::sync();
}

// Needs m_pMainWnd to be set. Missing entries fall back to 1000 by 700 at (40, 40).
void CLumeros2App::RestoreFramePlacement()
{
    platform::MainFrame& frame = m_pMainWnd->Frame();
    const int width = platform::Settings::intValue(kFrameSection, "Width", 1000);
    const int height = platform::Settings::intValue(kFrameSection, "Height", 700);
    const int left = platform::Settings::intValue(kFrameSection, "Left", 40);
    const int top = platform::Settings::intValue(kFrameSection, "Top", 40);
    // The rectangle takes edges, so the size is added to the corner. Raising it to the minimum
    // first keeps a stored width or height of 0 from producing an unusable frame.
    frame.setGeometry(platform::Rect{left, top, left + std::max(width, platform::MainFrame::kMinimumWidth),
                                     top + std::max(height, platform::MainFrame::kMinimumHeight)});
}
