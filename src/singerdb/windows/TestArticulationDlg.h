// "Lumeros2 - Test Articulation DB" (dialog 167): sings the articulation picked in the singer-database
// workspace's articulation views as one note, an arpeggio or a scale between a begin and an end note,
// renders it with the voice synthesizer into the workspace's output sound and output track, shows them in
// the output views and plays the sound. It stops and joins its player before it replaces the sound or
// closes.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Sync.h"
#include "platform/qt/Dialog.h"

class CPerformanceModel;
class CPlaySoundThread;
class CScore;
class CScoreNote;
class CSound;
class CWorkspace;
class CWorkspaceManager;

class CTestArticulationDlg : public platform::Dialog {
public:
    static constexpr int kDialogId = 167;
    static constexpr int kBeginEdit = 1095;
    static constexpr int kEndEdit = 1097;
    static constexpr int kDurationEdit = 1099;
    static constexpr int kSingleNote = 893; // .. 897: patterns 1 .. 5
    static constexpr int kScale = 897;
    static constexpr int kSynthesize = 1122;

    // One note of a test score: begin and duration in seconds, MIDI note number.
    struct PlannedNote {
        double begin = 0.0;
        int number = 0;
        double duration = 0.0;
    };

    explicit CTestArticulationDlg(platform::Window* parent);
    ~CTestArticulationDlg() override;

    static platform::DialogTemplate Template();
    // MIDI note number of a name ("C3" 60, "A2" 57, "C#3" 61, "Bb2" 58) or of a number ("72"); -1 when
    // invalid or outside 1..127.
    static int NoteNameToNumber(const std::string& text);
    // The notes of a pattern (1 single note, 2 ascending, 3 descending, 4 up and down arpeggio, 5 scale);
    // empty when a note name is invalid.
    static std::vector<PlannedNote> PlanNotes(const std::string& begin, const std::string& end,
                                              const std::string& duration, int pattern);

    // Keeps the workspace and hands its dictionary and singer database to the performance model.
    void SetWorkspace(CWorkspace* workspace, CWorkspaceManager* manager);
    // The pattern and its default texts.
    void SetNoteTexts(int pattern);
    void OnSynthesize();
    // Builds and renders the score when something changed; false when nothing could be rendered.
    bool RenderTest(bool changed);

    std::string BeginNote = "C3", EndNote = "C3", Duration = "1";
    int Pattern = 1;
    // How many scores were rendered, and the notes of the last one.
    int RenderCount() const { return m_RenderCount; }
    const std::vector<PlannedNote>& LastNotes() const { return m_LastNotes; }
    CSound* SoundToPlay() const { return m_SoundToPlay; }
    CPlaySoundThread* Player() const { return m_Player.get(); }
    bool IsPlaying() const { return m_Playing.load() != 0; }
    void StopPlayer();

    // The performance model's debug dump after each rendering: "corvinscore.txt" in the working folder
    // (the score text file), or the next free "corvinscore-N.txt" when a file of that name holds
    // something else; empty when none is free.
    static constexpr const char* kDumpName = "corvinscore";
    static std::string DebugDumpPath(const std::filesystem::path& folder);

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    void onDestroy() override;

private:
    void ReadEdits();
    void ShowTexts();
    void Play();
    void WriteDebugDump();

    CWorkspace* m_Workspace = nullptr;
    CWorkspaceManager* m_Manager = nullptr;
    std::unique_ptr<CPerformanceModel> m_Model;
    std::unique_ptr<CScore> m_Score;
    std::vector<std::unique_ptr<CScoreNote>> m_Notes; // the score's notes (the score does not own them)
    std::string m_LastBegin = "C3", m_LastEnd = "C3", m_LastDuration = "1";
    int m_LastPattern = 4;
    std::unique_ptr<CPlaySoundThread> m_Player;
    platform::DoneLatch m_PlayerDone;
    std::atomic<int> m_Playing{0};
    unsigned char m_OutputMode = 1;
    std::unique_ptr<CSound> m_EmptySound;
    CSound* m_SoundToPlay = nullptr;
    int m_RenderCount = 0;
    std::vector<PlannedNote> m_LastNotes;
};
