// The view factory: the table of the 80 view kinds (the data each needs and how it is prepared, the
// window class that shows it, its title) and the building of a kind's window for WorkspaceCommand
// code 10. The application owns it and hands it to the workspace manager, which then creates the
// window, checks the kind's menu command and tiles. A kind whose window class is not built yet has
// its title and data preparation but builds nothing.
#pragma once

#include <memory>
#include <string>

#include "app/WorkspaceManager.h"

class CChunk;
class CChildWnd;
class CSmsTrack;
class CSound;
class CWorkspace;

// How a kind's data is found or loaded before its window is built.
enum class ViewData {
    None,
    InputSound,   // InputSound, loaded from InputSoundName when missing
    InputTrack,   // the input track (InputTrack tagged "GTRK"), the SMS file loaded when missing
    HybridSound,  // HybridSound, loaded when missing
    HybridTrack,  // the hybrid track, HybridSmsName read when the SMS file lacks it
    Output,       // PrepareOutputViewData (analysis and synthesis on demand)
    EpR,          // the EpR selection cleared, then the output data of kind 22
    LeftSound,    // LeftSound, loaded when missing
    RightSound,   // RightSound, loaded when missing
    Present,      // OutputLeftSound / OutputRightSound, which must exist
    KaraokeSound, // the karaoke reference, user or background sound, loaded when missing
    KaraokeFft,   // the karaoke reference and user sounds, loaded when missing (failures ignored)
    Database,     // the "timbre" or "voice" node of the singer database
};

// Where a title's suffix comes from.
enum class TitleSuffix {
    None,
    InputSoundName,
    HybridSoundName,
    InputSmsName,
    HybridSmsName,
    OutputSoundName,
    OutputSmsName,
    LeftSoundName,
    RightSoundName,
    KaraokeReferenceName,
    KaraokeUserName,
    KaraokeBackgroundName,
    Karaoke,               // "User: " + KaraokeUserName + " | Reference: " + KaraokeReferenceName
    VoiceDatabaseCategory, // kind 46: the title follows the checked database category
};

// What a kind's window receives, found by the preparation.
struct ViewContext {
    CWorkspaceManager& manager;
    CWorkspace& workspace;
    int kind = 0;
    CSound* sound = nullptr;
    CSound* rightChannel = nullptr; // two-channel windows
    CSound* secondSound = nullptr;  // the karaoke FFT's user sound
    CSmsTrack* track = nullptr;     // the data object
    CChunk* databaseNode = nullptr;
    int variant = 0; // the display or excitation type of classes that show several kinds
};

// Builds a kind's window (hidden, not yet created); null when it cannot.
using WindowMaker = std::unique_ptr<CChildWnd> (*)(const ViewContext& context);

struct ViewKindRow {
    ViewData data;
    const char* title;
    TitleSuffix suffix;
    // The window class of the kind; null until that class is built.
    WindowMaker make;
    int variant;
    // Whether the window gets the data object (SetDataObject).
    bool takesTrack;
};

class CViewFactory : public ViewBuilder {
public:
    static constexpr int kKinds = CWorkspace::kViewKinds;

    int BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view) override;

    // The row of a kind (0 .. 79).
    static const ViewKindRow& Row(int kind);
    // The caption text of a kind's view in the workspace (voiceDbCategory: of kind 46).
    static std::string Title(const CWorkspace& workspace, int kind, int voiceDbCategory);

private:
    // Finds or loads the kind's data into the context; 0, or the WorkspaceResult that refuses it.
    static int Prepare(ViewContext& context);
};
