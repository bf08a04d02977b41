// The application object: owns the workspace manager and the voice synthesizer engine,
// starts the program (command line, settings, main frame, splash) and serves every menu
// command through its one command map.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/WorkspaceManager.h"
#include "app/shell/ViewFactory.h"
#include "gui/MainFrame.h"
#include "platform/CommandTarget.h"
#include "platform/qt/Application.h"
#include "resources/ResourceIds.h"
#include "singing/VoiceSynthesizer.h"

class CPerformanceModel;
class CPhU;
class CPhUWnd;
class CPhoneticDictionary;
class CSingerDB;
class CSmsFile;
class CTrackCurveWnd;
class CVibratoPhU;
struct VibratoSegmentDesc;

// The command line: a file to open and the start flags.
struct CommandLineInfo {
    bool m_bShowSplash = true;
    bool m_bRunEmbedded = false;  // "-Embedding": no frame, no splash, no shell command
    bool m_bRunAutomated = false; // "-Automation": the same
    std::string m_strFileName;
    // Unknown options are named here (the start goes on without them).
    std::vector<std::string> m_Unknown;

    static CommandLineInfo Parse(const std::vector<std::string>& args);
};

class CLumeros2App : public platform::CommandTarget {
public:
    CLumeros2App();
    ~CLumeros2App() override;

    // Start-up; false ends the program. `args` without the program name.
    bool InitInstance(const std::vector<std::string>& args);
    // Offered every key and button press before it is delivered.
    bool PreTranslateMessage(platform::InputKind kind);

    bool handles(int id) const override;
    void onCommand(int id) override;

    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnOpenMorph();
    void OnOpenAnalysisMatchMorph();
    void OnCloseWorkspace();
    void OnExitWorkspace();
    void OnAppendSmsFile();
    void OnSaveInputSmsFile();
    void OnSaveHybridSmsFile();
    void OnSaveOutputSmsFile();
    void OnSaveOutputSound();
    void OnExportInputToMatlab();
    void OnExportOutputToMatlab();
    void OnShowRegions();
    void OnHideRegions();
    void OnChangeTileDirection();
    void OnResetWindowSizes();
    void OnAnalyze();
    void OnSynthesize();
    void OnSynthesizeSms();
    void OnSynthesizeOnlySound();
    void OnEnsureSmsFile();
    void OnAnalysisMatchMorph();
    void OnMatch();
    void OnMorphSynthesize();
    void OnLoadMorphParameters();
    void OnSaveMorphParameters();
    // The View menu's commands (rows of ViewToggleTable).
    void OnViewToggle(int command);
    void OnLoadAnalysisParameters();
    void OnSaveAnalysisParameters();
    void OnLoadSynthesisParameters();
    void OnSaveSynthesisParameters();
    void OnSelectOutputSoundMethod();
    // "Timbre DB" (4000): the timbre-database views of the loaded singer database, on or off
    // (Lumeros2AppTimbre.cpp).
    void OnViewTimbreDB();
    // Singer templates and EpR singing (Lumeros2AppEpR.cpp).
    void OnOpenSingerTemplate();
    void OnLoadPhoneticDictionary();
    void OnLoadPhonemeTemplates();
    void OnLoadArticulationFunctions();
    void OnLoadNoteFunctions();
    void OnLoadVibratoFunctions();
    void OnLoadWhisperExcitation();
    void OnSynthesizeFromTemplate();
    void OnSynthesizeFromModelFile();
    void OnSynthesizeFromPhonemeModel();
    void OnEpRRealtimeControl();
    void OnApplyTimeScale();
    // SMS data made without analysis, the excitation fit and the time-scale workspace
    // (Lumeros2AppTrackCreation.cpp).
    void OnFitExcitation();
    void OnOpenTimeScale();
    void OnCreateSmsFromMidi();
    void OnAppendSilence();
    void OnCreateSmsTrack();
    void OnCreateTimbreDB();
    void OnAppExit();
    // Voice Recognition: label the current track with phonetic units (Lumeros2AppRecognition.cpp).
    void OnSegmentateByTranscription();
    void OnAlignToSmsFile();
    // Voice Recognition: codebook observations, transcription and segmentation files.
    void OnSaveCodebookObservations();
    void OnSavePhoneticTranscription();
    void OnLoadSegmentationFromSms();
    void OnWriteTranscriptionsFromSms();
    void OnSaveTrackWithoutSilences();
    // Voice Recognition: the codebook generation and recognition training dialogs.
    void OnCodebookGeneration();
    void OnTrainRecognitionDatabase();
    // Automatic segmentation of a folder and the dictionary dialogs (Lumeros2AppSegmentation.cpp).
    void OnSegmentateFolder();
    void OnViewPhoneticDictionary();
    // Entries of the old-to-new unit map still at -1 are offered in the dictionary changes dialog.
    void CompleteUnitMap(const CPhoneticDictionary* old, const CPhoneticDictionary* fresh, std::vector<int>* map);
    // The singer-database training dialog (183) and the expression train-and-test dialog (11002)
    // (Lumeros2AppTraining.cpp).
    void OnTrainSingerDatabase();
    void OnExpressionTrainAndTest();
    // The karaoke workspace (187) and its commands.
    void OnOpenKaraokeWorkspace();
    void OnKaraokeOpenUser() { OpenKaraokeRecording(62); }
    void OnKaraokeAnalyzeUser();
    void OnKaraokeOpenScore();
    void OnKaraokeOpenUserScore(int command);
    void OnKaraokeSaveUserScore(int command);
    void OnOpenUserScore() { OnKaraokeOpenUserScore(resources::command::kOpenUserScore); }
    void OnOpenUserScoreV2() { OnKaraokeOpenUserScore(resources::command::kOpenUserScoreV2); }
    void OnSaveUserScore() { OnKaraokeSaveUserScore(resources::command::kSaveUserScore); }
    void OnSaveUserScoreV2() { OnKaraokeSaveUserScore(resources::command::kSaveUserScoreV2); }
    void OnKaraokeSaveMiscellaneous();
    void OnKaraokeOpenReference() { OpenKaraokeRecording(61); }
    void OnKaraokeOpenBackground() { OpenKaraokeRecording(63); }
    void OnKaraokeAnalyzeReference();
    void OnKaraokeAnalyzeAll();
    void OnKaraokeSameDuration();
    void OnKaraokeSaveUserTrack();
    void OnKaraokeAppendWave();
    void OnTimbreDescriptorsEvaluation();
    void OnCreateExpressionRegionsTrack();
    // The singer-database workspace's voice-database views and IDs (Lumeros2AppVoiceDB.cpp).
    void OnViewVoiceDatabase(int command);
    void OnSelectDatabaseId(int command);
    void ResetDatabaseViews();
    void RebuildIdMenus();

    // The voice-synthesis workspace (475), its singer database (471) and the conversion jobs of the "DB
    // conversion" popup (Lumeros2AppSingerDB.cpp).
    void OnOpenVoiceSynthesisWorkspace();
    void OnLoadSingerDatabase();
    // Command 889: the Test Articulation dialog over the current workspace, a singer database loaded first
    // when it has none (Lumeros2AppTestArticulation.cpp).
    void OnTestArticulation();
    void OnRemoveResidualFromResModels();
    void OnConvertSingerDBFormat();
    void OnForcePitchToFundamental();
    void OnConvertDatabaseResidual();
    void OnCopyEpRSegmentationToResidual();
    void OnDivideVoicedArticulations();
    void OnSplitTracks();
    void OnFreeTimbreResiduals();
    void OnCalculateEpRWaveformAmplitude();
    void OnCalculateResWaveformAmplitude();
    void OnChangeDatabaseDictionary();
    void OnReanalyzeSinesWithPitch();
    void OnConvertDatabaseToSpp();
    void OnRemoveDatabaseResidual();
    // Creating, closing and filling the singer database (Lumeros2AppSingerDB.cpp, Lumeros2AppVoiceDB.cpp,
    // Lumeros2AppSingerDBBuild.cpp).
    void OnNewSingerDatabase();
    void OnCloseSingerDatabase();
    void OnLoadChartDatabase();
    // Asks for a singer database to install (no registry value, no preset), then for a dictionary when the
    // workspace has none.
    void EnsureSingerDatabase();
    void OnNewId();
    void OnDeleteId(int command);
    // The open PhU view of the current category, or null.
    CPhUWnd* GetCurrentPhUView();
    // 0 after zooming the linked views onto the selected PhU's region, 1 without a category PhU view.
    int ZoomToSelectedPhU();
    void OnDBLoadSound();
    void OnDBLoadAnalysisParameters();
    void OnDBAnalyzeSound();
    void OnDBUndoAnalysis();
    void OnAddFrameToPitch() { AddFrameToTimbre(0); }
    void OnAddFrameToDynamics() { AddFrameToTimbre(1); }
    void OnAddFrameToOpening() { AddFrameToTimbre(2); }
    void OnAddRegionToDatabase();
    void OnAddVibratoAttack() { OnAddVibratoPart(0); }
    void OnAddVibratoBody() { OnAddVibratoPart(1); }
    void OnAddVibratoRelease() { OnAddVibratoPart(2); }
    void OnDBUpdate();
    void OnDBUpdateKeepAmplitudes();
    void OnDBRevert();
    void OnDBChangeVolume();
    void OnDBChangeVolumeAllPitches();
    // Score singing with the workspace's singer database (Lumeros2AppSinging.cpp): 863 sound only, 869 SMS
    // track shaped by the expression envelopes, 902 sinusoids only, 6033 a CorvinMIDI score kept in the
    // workspace and sung by an engine of its own.
    void OnSynthesizeVuvavOriraSound();
    void OnSynthesizeVuvavOriraSms();
    void OnSynthesizeVuvavOriraSine();
    void OnSynthesisWithCorvinMidi();
    // Sings the model into the workspace's outputs with a new engine (the second step of 6033).
    void SynthesizeScoreIntoWorkspace(CPerformanceModel* model);
    // Asks for a CorvinMIDI file and makes it the workspace's score, bound to a new MIDI-driven model.
    int LoadCorvinMidiScore();
    // The phonetic dictionary chosen in a file dialog ("Load Phonetic Dictionary file") into dictionary:
    // 0 read, 1 no dictionary, 2 cancelled or another extension, 3 the file cannot be read.
    static int LoadPhoneticDictionaryFile(CPhoneticDictionary* dictionary);
    // The dictionary chosen and read as LoadPhoneticDictionaryFile does; null when cancelled, or after
    // "Bad phonetic dictionary!" when it cannot be read.
    static std::unique_ptr<CPhoneticDictionary> AskPhoneticDictionary();

    CWorkspaceManager& GetWorkspaceManager() { return m_WorkspaceManager; }
    CMainFrame* GetMainFrame() { return m_pMainWnd.get(); }
    CVoiceSynthesizer* GetVoiceSynthesizer() { return m_pVoiceSynthesizer.get(); }
    void SetVoiceSynthesizer(std::unique_ptr<CVoiceSynthesizer> engine);
    const CommandLineInfo& GetCommandLine() const { return m_CommandLine; }

    // The fixed analysis settings of the singer-database and karaoke workspaces, written into the
    // workspace's analysis parameter set (made when missing); a null workspace does nothing.
    static void ApplySingerDBAnalysisPreset(CWorkspace* workspace);
    static void ApplyKaraokeAnalysisPreset(CWorkspace* workspace);

    // The library start-up that has no counterpart here succeeds; tests replace it to reach the failure path.
    static void SetOleInitialiser(std::function<bool()> initialise);
    // Runs when the main frame has closed (the running program quits its event loop).
    std::function<void()> onMainFrameClosed;

private:
    // The current workspace when it is a karaoke workspace, else null.
    CWorkspace* CurrentKaraokeWorkspace();
    // 6037, 192, 193: the recording of view kind 62 (user), 61 (reference) or 63 (background).
    void OpenKaraokeRecording(int kind);
    // The user (a fresh analysis object, or the old one emptied) and the reference recording analysed,
    // with the frame counts of their scores; false without the recording.
    bool AnalyzeKaraokeUser(CWorkspace& workspace, bool fresh);
    bool AnalyzeKaraokeReference(CWorkspace& workspace);
    // The close-current question of the open commands; false when the user keeps the workspace.
    bool CloseCurrentWorkspace();
    bool HandlesVoiceDBCommand(int id) const;
    void OnVoiceDBCommand(int id);
    // Closes the workspace at index; with none left the frame's own menu returns.
    void CloseWorkspaceAt(int index);
    // A new workspace of that type, or -1 after "Cannot create new workspace".
    int CreateWorkspaceOrSay(signed char type);
    // Names the SMS file and its track (the generic's first) as the input or hybrid of the workspace
    // at index and reads it; when that fails the workspace is closed (false).
    bool ReadSmsFileInto(int index, const std::string& path, bool hybrid, int generic);
    // The input sound of the workspace at index; when it cannot be read the workspace is closed (false).
    bool ReadSoundInto(int index, const std::string& path);
    // Asks whether to load the input (hybrid) sound and loads the chosen file; true when loaded.
    bool AskForSound(int index, bool hybrid);
    // Shows view kind of the workspace; false when it cannot be shown.
    bool ShowViewKind(int index, signed char kind);
    // The current workspace's SMS file object, loaded from its input SMS file name when missing.
    CSmsFile* EnsureSmsFile(CWorkspace& workspace);
    // Enables the output views' commands (greyed at creation) once the workspace has output data.
    void EnableOutputViewCommands(CWorkspace& workspace);
    // Removes the output generic and the output sound of an earlier synthesis.
    void ClearPreviousOutput(CWorkspace& workspace);
    // The track the singer-template commands sing or read: the output track of a sound-analysis
    // workspace, else the input track; null without one.
    CSmsTrack* CurrentTemplateTrack(CWorkspace& workspace);
    // The number of a "Get data" dialog under the label, starting at preset (kept on Escape).
    double AskNumber(const char* label, double preset);
    // A duration asked for: false after "Bad duration!" when not above 0; above 60 s it becomes 60 after
    // "Maximum duration is 60 seconds!".
    bool AskDuration(const char* label, double* seconds);
    // The workspace's input track, its SMS file loaded first when missing; null without one.
    CSmsTrack* InputTrackOf(CWorkspace& workspace);
    // 440, 449, 452: the functions of each chosen file into the workspace's singer template.
    void LoadTemplateFunctions(int kind, const char* title);
    // The checks of 172, 444 and 455: a dictionary and a singer template with a phoneme model.
    bool HasDictionaryAndTemplate(CWorkspace& workspace);
    // Synthesis of the input track (132, 133).
    void SynthesizeInputTrack(bool soundOnly);
    // The hybrid track of the workspace's SMS file object, loaded from the hybrid SMS file name when missing.
    CSmsTrack* EnsureHybridTrack(CWorkspace& workspace);
    // output: the frequency flag follows the analysis parameters; phonemeSamples: the phoneme-sample
    // export replaces the plain save when the analysis parameters ask for it.
    void SaveSmsGeneric(const TrackReference& reference, const char* title, bool output, bool phonemeSamples);
    // The phoneme-sample file of the reference's track into a chosen path (save 104 and 106).
    void SavePhonemeSamples(CWorkspace& workspace, const TrackReference& reference, const std::string& path);
    void ExportToMatlab(const TrackReference& reference);
    // Asks for morph parameter files until one reads or the user declines; false when declined.
    bool AskMorphParameters(CWorkspace& workspace);
    void LoadParameters(int kind, const char* title);
    // The first set of a parameter file replaces the workspace's set; false when the file was refused (the
    // reader's message said why).
    bool InstallParameterFile(CWorkspace& workspace, int kind, const std::string& path);
    void SaveParameters(int kind, const char* title);
    // Shows (hides) a kind of the current workspace through the manager; its result.
    int SetViewShown(int kind, bool show, int display);
    // Redraws and shows every view (after the EpR views changed).
    void RefreshViews();
    // The singer database whose "singer.inf" (any path ending in ".inf", any case) is given, opened and
    // installed in the workspace with its dictionary; false (the workspace as it was) when it cannot be read.
    bool InstallSingerDatabase(CWorkspace& workspace, const std::string& infoFile, int legacyLayout);
    // The main frame's title names the current workspace's singer database, so a load shows that it took; plain
    // "Lumeros2" without one. Every command ends with it, so the title follows closes and switches too.
    void ShowDatabaseInTitle();
    // The current workspace's database, asking for one (dialog title) when none is loaded; null when there is
    // no workspace or the user cancels.
    CSingerDB* DatabaseForJob(const char* title, int legacyLayout = 0);
    // The loaded database of the current workspace, or null after "First load a singer database!".
    CSingerDB* LoadedDatabaseOrSay();
    // The database becomes the workspace's with its dictionary; the previous one goes with its views.
    void InstallDatabase(CWorkspace& workspace, std::unique_ptr<CSingerDB> db);
    // The object becomes the workspace's SMS file; the output and linked references name its first track.
    CSmsTrack* InstallSmsFile(CWorkspace& workspace, std::unique_ptr<CSmsFile> file);
    // A pitch-only pass, then a full pass along its pitch curve (DefaultPitch restored); false after a
    // message when a pass gives nothing.
    bool AnalyzeInTwoPasses(CWorkspace& workspace);
    // The sine view's selected frame into the timbre model's list 0 "pitch", 1 "dynamics" or 2 "opening".
    void AddFrameToTimbre(int list);
    // 857-859: part 0 attack, 1 body, 2 release.
    void OnAddVibratoPart(int part);
    // A region of the track with the pitch view's vibrato marks and points as a vibrato segment.
    static VibratoSegmentDesc DescribeVibratoRegion(const CSmsTrack& track, int region, const CTrackCurveWnd& pitch);
    bool UpdateVibratoSegment(CWorkspace& workspace, CVibratoPhU* phu);
    // The PhU selected in the current category's PhU view, or null.
    CPhU* SelectedPhU();
    void UpdateSelectedPhU(bool keepAmplitudes);
    void RedrawCategoryViews(int category);
    double AskVolumeFactor();
    void SaveFramePlacement();
    void RestoreFramePlacement();
    // 863, 869, 902: the score file chosen, performed, shaped (869) and sung into the outputs.
    void SingVuvavOrira(int command);
    // Clears the output views (kinds 20-29 and 53-60), the output generic and the output sound.
    void DiscardScoreOutput(CWorkspace& workspace);
    // The output generic just written becomes OutputTrack, cut into one region per phoneme unit of the
    // model and handed to the output views (kinds 20-29, and 53-60 with epRViews).
    void HandScoreOutputToViews(CWorkspace& workspace, CPerformanceModel& model, bool windowSettings,
                                bool epRViews);

    // The factory outlives the manager, which borrows it.
    CViewFactory m_ViewFactory;
    CWorkspaceManager m_WorkspaceManager;
    std::unique_ptr<CVoiceSynthesizer> m_pVoiceSynthesizer;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    CommandLineInfo m_CommandLine;
    std::map<int, void (CLumeros2App::*)()> m_CommandMap;
};
