// The workspace and view-layout manager: owns the open workspaces (at most five, packed
// from index 0, one of them current) and what every plot window shares: the fonts, the
// level and drawing colours, the tiling grid and its size weights. The application object
// holds it; command handlers, dialogs and the plot windows reach the workspaces through it.
// Every operation answers with a WorkspaceResult.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/DrawingResources.h"
#include "app/MatchMorphEngine.h"
#include "app/TrackReference.h"
#include "app/Workspace.h"
#include "gui/SharedDrawing.h"
#include "gui/ViewManager.h"
#include "platform/Geometry.h"

class CMainFrame;
class CPhU;
class CSmsFrame;
class CTemplateUnit;
class CSmsFile;
class CSmsGeneric;
class CSingerTemplate;
class CSmsTrack;
class CSound;

// Results of the manager's operations.
enum WorkspaceResult : int {
    kWorkspaceOk = 0,
    kWorkspaceBadIndex = 1,       // workspace index outside the list (or no place to put the index)
    kWorkspaceBadCode = 2,        // bad command code, view kind or workspace type
    kWorkspaceListFull = 3,       // five workspaces are open
    kWorkspaceBadViewKind = 4,    // view kind outside 0 .. 79
    kWorkspaceViewOpen = 5,       // the view is open already
    kWorkspaceNoData = 6,         // sound or SMS data cannot be loaded or is absent
    kWorkspaceAnalysisFailed = 7, // analysis needed and failed, or its track is missing
    kWorkspaceNoCurrent = 8,      // no current workspace, view not open, or no match envelope
    kWorkspaceNotATrack = 9,      // track reference not tagged "GTRK"
    kWorkspaceBadArgument = 10,   // missing argument or link group out of range
};

// Codes of WorkspaceCommand and what their argument points at.
enum WorkspaceCommandCode : signed char {
    kSetInputSoundName = 0, // const char*
    kSetHybridSoundName = 1,
    kSetInputSmsName = 2,
    kSetHybridSmsName = 3,
    kSetInputTrack = 4, // const TrackReference*
    kSetHybridTrack = 5,
    kSetOutputSoundName = 6, // const char*
    kSetOutputSmsName = 7,
    kSetOutputTrack = 8,    // const TrackReference* (also the linked track)
    kSetSmsFile = 9,        // CSmsFile**: the workspace takes the object over
    kShowView = 10,         // ViewRequest*
    kSetLeftSoundName = 11, // const char*
    kSetRightSoundName = 12,
    kSetKaraokeUserName = 14,
    kSetKaraokeReferenceName = 15,
    kSetKaraokeBackgroundName = 16,
    kActivateWorkspace = 100, // no argument
    kSetActiveView = 101,     // const signed char* view kind
};

// The argument of WorkspaceCommand code 10.
struct ViewRequest {
    signed char Kind = 0;
    std::int32_t Show = 0; // non-zero shows the kind, zero hides it
};

// What GetWorkspaceItem code 10 answers: the open view of Kind (left alone when it is not open).
struct ViewQuery {
    signed char Kind = 0;
    CChildWnd* View = nullptr;
};

// Window show commands of ShowCommand and ShowAllViews.
constexpr int kShowHide = 0;
constexpr int kShowNormal = 1;

class CWorkspaceManager;

// Held for the whole of each synthesis run of an SMS-file workspace and of each EpR template
// run, so that no two of them overlap.
extern std::mutex SynthesisMutex;

// Builds the window class of a view kind with its data and title for WorkspaceCommand code
// 10; the layer of the plot windows registers it. The manager then creates the window,
// checks the kind's menu command and tiles.
class ViewBuilder {
public:
    virtual ~ViewBuilder() = default;
    // 0 with the window in *view (null: nothing to show), or the WorkspaceResult that refuses
    // the kind (its data cannot be loaded, ...), with nothing built.
    virtual int BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view) = 0;
};

struct TilePlacement {
    int Kind = 0;
    platform::Rect Rect;
};

class CWorkspaceManager : public gui::ViewManager {
public:
    static constexpr int kMaxWorkspaces = 5;
    static constexpr int kViewKinds = CWorkspace::kViewKinds;
    static constexpr unsigned char kRowEnd = 255;
    static constexpr int kMaxNameLength = 249; // of the names GetWorkspaceItem copies out
    // The room of a minimised view: its caption band inside the window's border.
    static constexpr int kMinimizedViewWidth = 160;
    static constexpr int kMinimizedViewHeight = 18;

    CWorkspaceManager();
    ~CWorkspaceManager() override;
    CWorkspaceManager(const CWorkspaceManager&) = delete;
    CWorkspaceManager& operator=(const CWorkspaceManager&) = delete;

    // Workspaces. The new one is not made current (WorkspaceCommand code 100 does that).
    int CreateWorkspace(signed char type, int* outIndex, CMainFrame* mainFrame);
    // Closes its views, releases its data, and packs the list; CurrentIndex is left as it is.
    int CloseWorkspace(int index) override;
    int WorkspaceCommand(int index, signed char code, void* args, int showCommand) override;
    // The workspace at that index, or null.
    CWorkspace* GetWorkspace(int index) const;
    CWorkspace* GetCurrentWorkspace() override { return GetWorkspace(CurrentIndex); }
    const CWorkspace* GetCurrentWorkspace() const { return GetWorkspace(CurrentIndex); }

    // Views. CloseView destroys the view of that kind when it is open, unchecks its command,
    // re-tiles without repaint and, with reshow, shows the current workspace's views.
    int CloseView(int index, signed char kind, int reshow) override;
    int CloseAnalysisViews(int index);
    int MinimizeView(int index, signed char kind, bool minimized) override;
    bool IsViewMinimized(int index, signed char kind) const override;
    // Makes the view's window in the workspace's main frame (hidden, 400 x 400).
    int CreateViewWindow(CChildWnd* view, CWorkspace& workspace);
    // Not owned; null: views cannot be shown.
    void SetViewBuilder(ViewBuilder* builder) { m_ViewBuilder = builder; }

    // Queries. `what`: 0, 1, 2, 3, 6, 7 a copy of a file name into the std::string at out;
    // 9 the SmsFile pointer into the CSmsFile* at out; 10 the view of the ViewQuery at out.
    int GetWorkspaceItem(int index, signed char what, void* out);
    // The track that goes with an open FFT view (kinds 1, 11, 21); other kinds leave out alone.
    int GetViewTrack(int index, signed char kind, CSmsTrack** out);

    // Loaders: 0, or 6 when the path is empty or the file cannot be read; a failed load leaves
    // the workspace as it was and names the file in a message.
    int LoadInputSound(CWorkspace* workspace, std::string path);
    int LoadHybridSound(CWorkspace* workspace, std::string path);
    int LoadLeftSound(CWorkspace* workspace, std::string path);
    int LoadRightSound(CWorkspace* workspace, std::string path);
    int LoadKaraokeUserSound(CWorkspace* workspace, std::string path);
    int LoadKaraokeReferenceSound(CWorkspace* workspace, std::string path);
    int LoadKaraokeBackgroundSound(CWorkspace* workspace, std::string path);
    int LoadOutputSound(CWorkspace* workspace, std::string path);
    // Reads the file into SmsFile (made when missing).
    int LoadSmsFile(CWorkspace* workspace, std::string path);
    // Two-channel InputSound: it keeps the left channel, InputRightChannel gets the right one.
    // 0 (also when the right channel exists already), or 6 without a two-channel input sound.
    int SplitStereoInput(CWorkspace* workspace);

    // Workspace operations: the jobs behind the Analysis and Synthesis menus. Each answers
    // with a WorkspaceResult and hands its results to the open views itself.
    // The input sound (and a split-off right channel) into new tracks of *file (made when
    // empty): OutputTrack and LinkedTrack (RightTrack, LinkedRightTrack) name them. 10 without
    // workspace, slot or input sound; 7 when a new track is missing. A caller that hands out a later
    // result itself may skip this one's hand-out, or its redraw.
    enum class HandOut { kAttachAndRedraw, kAttachOnly, kNone };
    int AnalyzeWorkspace(CWorkspace* workspace, std::unique_ptr<CSmsFile>* file,
                         HandOut handOut = HandOut::kAttachAndRedraw);
    // Re-synthesis of track per workspace type (0, 1, 2, 7; the others do nothing) into
    // OutputSound (OutputRightChannel) and, types 1 and 2, a new output generic. 10 without
    // workspace or track, or a morph without second track; 6 when the output track is missing.
    int SynthesizeWorkspace(CWorkspace* workspace, CSmsTrack* track, CSmsTrack* secondTrack, int soundOnly);
    // A synthesis parameter set at its defaults but for the track's sampling rate, hop (FrameSize)
    // and window-size factor, so that its synthesis keeps the track's time grid and levels.
    static std::unique_ptr<CSynthesisParams> SynthesisParamsFor(const CSmsTrack& track);
    // Morph synthesis with the user track timed by MatchEnvelope (matched first when missing).
    // 10 for a null argument, 2 outside a morph workspace, 8 without match envelope.
    int SynthesizeMatchedMorph(CWorkspace* workspace, CSmsTrack* userTrack, CSmsTrack* referenceTrack);
    // EpR singing of the phonetic track through the workspace's singer template into OutputSound and,
    // without soundOnly, a new output generic (the previous output removed first), under SynthesisMutex.
    // 10 without workspace or track, or without a phoneme model ("Phonetic Model not loaded!"); 0 and
    // nothing done outside an SMS-file workspace; 6 when the output track is missing; else 0.
    int SynthesizeWithEpRTemplate(CWorkspace* workspace, CSmsTrack* track, int soundOnly);
    // The same after a model file was chosen (the name is only checked); 10 without a phoneme model.
    int SynthesizeWithEpRTemplateNamed(CWorkspace* workspace, CSmsTrack* track, int soundOnly, const char* name);
    // The same with the workspace's dictionary handed to the engine and the window size of the
    // template's own track when it has one.
    int SynthesizeWithEpRTemplatePhonetic(CWorkspace* workspace, CSmsTrack* track, int soundOnly);
    // Synthesis > Apply time scale...: changes nothing. Returns 0.
    int ApplyTimeScale(CWorkspace* workspace);
    // Band pulse distances, pulse frames, phase alignment and the envelopes pulse synthesis
    // reads, over the frames of the track's first region. Needs the workspace's parameter sets.
    void ComputeMfpaAndPulses(CSmsTrack* track, CWorkspace* workspace);
    // Limits the vector forms of its phase shifts (a VectorLimit level), so that tests can compare them;
    // every form gives the same phases. Returns the level now in use.
    static int LimitMfpaVectors(int level);
    // The user track matched frame by frame against the reference into a new MatchEnvelope.
    // 8 without workspace, 7 without either track.
    int MatchTracks(CWorkspace* workspace, CSmsTrack* userTrack, CSmsTrack* referenceTrack);
    // Streaming analysis of the input sound through the analysis-match-morph engine.
    int AnalysisMatchMorph(CWorkspace* workspace, std::unique_ptr<CSmsFile>* file);
    // The engine analysis-match-morph runs with (made per run); none: the operation says so.
    void SetMatchMorphEngineMaker(MatchMorphEngineMaker maker) { m_MatchMorphEngineMaker = std::move(maker); }
    bool HasMatchMorphEngine() const { return static_cast<bool>(m_MatchMorphEngineMaker); }
    // The samples a streaming analysis reads: from trunc(beginPos x count) within 0 .. count - 2 to
    // trunc(endPos x count) within begin + 1 .. count - 1.
    static void AnalysisSampleRange(double beginPos, double endPos, int count, int* begin, int* end);
    // Karaoke analysis of one sound into *file (made when empty) and the frame features of the
    // track just appended. 10 for a null argument, 7 when the track is missing.
    int AnalyzeKaraokeSound(CWorkspace* workspace, CSound* sound, std::unique_ptr<CSmsFile>* file);
    // The 93 frame features of every frame (short voiced runs and pitch jumps of the first region
    // mended first). Returns 0.
    static int ComputeKaraokeFrameFeatures(CSmsTrack* track);

    // Voice-database operations of the singer-database workspace (the PhU is the one selected in the
    // category's PhU view). SplitResidualTrack: when the output and linked references name one track, the
    // linked one becomes a residual copy in a new generic and the output track loses its residual.
    void SplitResidualTrack();
    // The input sound, the output (EpR) and linked (residual) tracks into the PhU, then the database
    // saved; keepAmplitudes skips the pitch re-derivation, the level measures and the layout alignment.
    void UpdateVoiceDB(CWorkspace* workspace, CPhU* phu, bool keepAmplitudes);
    // The update's pitch step for one frame with partials and a pitch: the pitch in Hz from the first 15
    // partials above 0 (partial k over k, averaged; for partials stored as multiples of the pitch, the pitch
    // times that mean), stored in cents re 440 Hz (the cents bit set), and every partial rescaled by one
    // common factor to agree with it (multiples of the pitch divided by the mean; Hz already agree).
    static void SetPitchFromPartials(CSmsFrame* frame);
    // The input sound scaled by factor (saturated to 16 bits) and 20 log10(factor) dB added once to every
    // frame of the output and linked tracks; every PhU of unit scaled the same way and saved, PhU by PhU. A
    // factor of 1 changes nothing; one of 0 or below is refused with kBadVolumeFactorText. 0, or 1 after a
    // message (sound buffer, failed save: the run stops there with VolumeStoppedText).
    int ChangeWorkspaceVolume(CWorkspace* workspace, double factor);
    int ChangeVoiceDBVolume(CWorkspace* workspace, CTemplateUnit* unit, double factor);
    static constexpr const char* kBadVolumeFactorText = "The volume change factor must be greater than 0!";
    // The message of a database volume change stopped by a failed save of PhU done + 1 of count.
    static std::string VolumeStoppedText(int done, int count);
    // gain dB added to the decibel data of a frame: row-0 excitation gain, level, residual level, the
    // sinusoid and residual magnitudes (but the no-peak value 10000) and the waveform level (feature 6).
    static void AddGainToFrame(CSmsFrame* frame, float gain);

    // Hand-out to the views of the current workspace, redrawn unless `redraw` is false. The second
    // track defaults to the first; returns the second track.
    CSmsTrack* AttachTrackToViews(CSmsTrack* first, CSmsTrack* second, bool redraw = true);
    // Frees the replaced SMS file objects of the workspace that nothing uses any more: no open view
    // shows one of their tracks, no view plays, and no database node borrows one of their tracks.
    // For callers that have just handed the views their new data.
    static void ReleaseRetiredSmsFiles(CWorkspace& workspace);
    void ReattachViewData();
    // Clears views 20-27, removes the output generic, untags OutputTrack and deletes OutputSound.
    void RemoveOutputData(CWorkspace& workspace);
    // The common run of the three EpR template operations (after their checks).
    int RunEpRTemplate(CWorkspace& workspace, CSmsTrack* track, int soundOnly, bool phonetic);
    // What a new view of the kind will show, analysing and synthesising first when needed.
    // 0, 6 (file or track missing) or 7 (analysis failed).
    int PrepareOutputViewData(CWorkspace* workspace, int kind, CSmsTrack** inputTrack, CSmsTrack** hybridTrack,
                              CSmsTrack** outputTrack, CSmsTrack** secondOutputTrack);
    void SelectResonance(int index, bool redraw);
    void SelectExcitationResonance(int index, bool redraw);
    // The caption of EpR view kind 53 .. 60: its parameter, then " - PhU " and the current phoneme quoted.
    static std::string EpRViewTitle(const CWorkspace& ws, int kind);
    // gui::ViewManager: region edits allowed on the current workspace's input and output
    // tracks only; an edit of the output track is repeated on a separate linked track.
    void MoveRegion(CSmsTrack* track, int from, int to) override;
    void CopyRegion(CSmsTrack* track, int from, int to) override;
    void MoveRegionBoundary(CSmsTrack* track, int region, int rightSide, double time) override;
    void DivideRegion(CSmsTrack* track, int region) override;
    void DeleteRegion(CSmsTrack* track, int region, int giveFramesToNeighbour) override;
    // gui::ViewManager: the category checked among the workspace menu's items 4000 .. 4006.
    int GetVoiceDBCategory() override;

    // Tiling of the current workspace's views in the main frame's work area.
    int TileViews(bool repaint) override;
    int TileViewsOnResize() override;
    int ResetViewSizes(bool repaint);
    int FindViewInLayout(int kind, int* row, int* column) override;
    // Where TileViews puts the kinds of `open` in an area of that size.
    std::vector<TilePlacement> ComputeTiles(int width, int height, const std::bitset<kViewKinds>& open) const;

    // Links between the views of the current workspace and broadcasts to all of them; 8
    // without a current workspace, 10 for a group outside 0 .. 3 (values: 0 .. 4).
    int SetLinkedCursor(int group, double value) override;
    int SetLinkedRange(int group, CChildWnd* source, double from, double to, int sourceBits, bool redraw) override;
    int SetLinkedValue(int group, CChildWnd* source, double value) override;
    int RedrawAllViews(bool keepDrawMode) override;
    int ShowAllViews(int showCommand);
    int SetViewsRegionsEnabled(bool enabled);
    int SetCurrentRegionInAllViews(int region) override;
    int InvalidateView(signed char kind) override;
    CChildWnd* GetView(signed char kind) const;

    // gui::ViewManager.
    const platform::Colour* GetDrawingColours() const override { return DrawingColors; }
    const platform::Font& GetFont(int index) const override;
    // gui::LayoutOwner.
    int GetLayoutIndex() const override { return LayoutIndex; }
    gui::SizeWeight& GetSizeWeight(int layout, int row, int column) override;
    int GetWorkspaceCount() const override { return WorkspaceCount; }
    bool GetMouseFilter(const void** view, std::uint32_t* time) const override;
    int GetCurrentWorkspaceIndex() const override { return CurrentIndex; }
    // Unsigned, as the views read it: no active view (-1) gives 255.
    int GetActiveViewKind() const override { return static_cast<unsigned char>(ActiveViewKind); }
    void SetMouseFilter(bool on, const void* view, std::uint32_t time) override;

    // Shared drawing resources, handed to every plot window. Entry 12 of the drawing colours
    // is the caption colour of an inactive view, entry 14 that of the active view.
    int FontCount = gui::kSharedFontCount;
    std::array<platform::Font, gui::kSharedFontCount> Fonts;
    std::array<platform::Colour, kLevelColourCount> LevelColors = BuildLevelColours();
    const platform::Colour* DrawingColors;

    int MouseFilterOn = 0;
    const void* MouseFilterView = nullptr;
    std::uint32_t MouseFilterTime = 0;
    int LayoutIndex = 0; // 0 rows are bands; 1 rows are columns
    int CurrentIndex = 0;
    signed char ActiveViewKind = -1;
    int WorkspaceCount = 0;
    std::unique_ptr<CWorkspace> Workspaces[kMaxWorkspaces];
    // 1 plays through the sound card ("MMAPIS"), 0 plays nothing ("DIRECTSOUND").
    unsigned char OutputSoundMethod = 1;
    gui::SizeWeight SizeWeights[2][kViewKinds][kViewKinds];
    unsigned char TileGrid[kViewKinds][kViewKinds];

private:
    int ShowView(int index, const ViewRequest& request, int showCommand);
    int ActivateWorkspace(int index, int showCommand);
    int SetActiveView(int index, signed char kind);
    using SoundSlot = std::unique_ptr<CSound> CWorkspace::*;
    int LoadSound(CWorkspace* workspace, SoundSlot slot, const std::string& path);
    bool IsValidIndex(int index) const { return index >= 0 && index < WorkspaceCount; }
    // Keeps an object that views may still show until the workspace closes (or until
    // ReleaseRetiredSmsFiles finds it unused).
    static void Retire(CWorkspace& workspace, std::unique_ptr<CChunk> object);
    // The main frame of the current workspace, or null.
    CMainFrame* CurrentMainFrame() const;
    // Sets one selection of the EpR views and clears the other.
    void SelectEpRItem(std::int32_t CWorkspace::*selected, std::int32_t CWorkspace::*cleared, int index, bool redraw);
    // Before output data goes: the views that show it stop their players and let go of it.
    void DetachOutputViews(CWorkspace& workspace, const CSmsGeneric* outputGeneric);
    // After a sound-analysis or voice synthesis: views 20, 21 and 79 get the output sounds,
    // 1, 21, 78 and 79 the track.
    void HandSynthesisToViews(CWorkspace& workspace, CSmsTrack* track);
    // Views 20-27 get the output track; 20 and 21 also OutputSound; every open view is redrawn.
    void HandOutputToViews(CWorkspace& workspace, CSmsTrack* outputTrack);

    // Removes and deletes generic `index`; the workspace's track references to later generics
    // follow it down.
    static void RemoveGeneric(CWorkspace& workspace, CSmsFile& file, int index);

    // Applies `edit` to `track` when it is an input or output track of the current workspace,
    // then to the linked track when the rule above asks for it.
    template <class Edit> void EditRegions(CSmsTrack* track, Edit edit);

    ViewBuilder* m_ViewBuilder = nullptr;
    MatchMorphEngineMaker m_MatchMorphEngineMaker;
};
