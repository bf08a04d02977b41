// The application object: owns the workspace manager and the voice synthesizer engine,
// starts the program (command line, settings, main frame, splash) and serves every menu
// command through its one command map.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/VoiceSynthesizerEngine.h"
#include "app/WorkspaceManager.h"
#include "app/shell/ViewFactory.h"
#include "gui/MainFrame.h"
#include "platform/CommandTarget.h"
#include "platform/qt/Application.h"

// The command line: a file to open and the start flags.
struct CommandLineInfo {
    bool m_bShowSplash = true;
    bool m_bRunEmbedded = false;    // "-Embedding": no frame, no splash, no shell command
    bool m_bRunAutomated = false;   // "-Automation": the same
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
    void OnCloseWorkspace();
    void OnSaveInputSmsFile();
    void OnSaveHybridSmsFile();
    void OnSaveOutputSmsFile();
    void OnSaveOutputSound();
    void OnShowRegions();
    void OnHideRegions();
    void OnChangeTileDirection();
    void OnResetWindowSizes();
    void OnAnalyze();
    void OnSynthesize();
    void OnSynthesizeSms();
    void OnSynthesizeOnlySound();
    void OnEnsureSmsFile();
    void OnLoadAnalysisParameters();
    void OnSaveAnalysisParameters();
    void OnLoadSynthesisParameters();
    void OnSaveSynthesisParameters();
    void OnSelectOutputSoundMethod();
    void OnAppExit();

    CWorkspaceManager& GetWorkspaceManager() { return m_WorkspaceManager; }
    CMainFrame* GetMainFrame() { return m_pMainWnd.get(); }
    VoiceSynthesizerEngine* GetVoiceSynthesizer() { return m_pVoiceSynthesizer.get(); }
    void SetVoiceSynthesizer(std::unique_ptr<VoiceSynthesizerEngine> engine);
    const CommandLineInfo& GetCommandLine() const { return m_CommandLine; }

    // The library start-up that has no counterpart here succeeds; tests replace it to reach the failure path.
    static void SetOleInitialiser(std::function<bool()> initialise);
    // Runs when the main frame has closed (the running program quits its event loop).
    std::function<void()> onMainFrameClosed;

private:
    // The close-current question of the open commands; false when the user keeps the workspace.
    bool CloseCurrentWorkspace();
    // Closes the workspace at index; with none left the frame's own menu returns.
    void CloseWorkspaceAt(int index);
    // A new workspace of that type, or -1 after "Cannot create new workspace".
    int CreateWorkspaceOrSay(signed char type);
    // Shows view kind of the workspace; false when it cannot be shown.
    bool ShowViewKind(int index, signed char kind);
    // The current workspace's SMS file object, loaded from its input SMS file name when missing.
    CSmsFile* EnsureSmsFile(CWorkspace& workspace);
    // Removes the output generic and the output sound of an earlier synthesis.
    void ClearPreviousOutput(CWorkspace& workspace);
    // Synthesis of the input track (132, 133).
    void SynthesizeInputTrack(bool soundOnly);
    void SaveSmsGeneric(const TrackReference& reference, const char* title, bool output);
    void LoadParameters(int kind, const char* title);
    void SaveParameters(int kind, const char* title);
    void SaveFramePlacement();
    void RestoreFramePlacement();

    // The factory outlives the manager, which borrows it.
    CViewFactory m_ViewFactory;
    CWorkspaceManager m_WorkspaceManager;
    std::unique_ptr<VoiceSynthesizerEngine> m_pVoiceSynthesizer;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    CommandLineInfo m_CommandLine;
    std::map<int, void (CLumeros2App::*)()> m_CommandMap;
};
