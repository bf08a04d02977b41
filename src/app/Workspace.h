// One workspace: its type, menu bar, file names, sounds, SMS file object, parameter sets,
// database and karaoke objects, link tables and one view slot per view kind. The workspace
// manager creates and closes it; the record owns everything it points at except the main
// frame and a dictionary that belongs to the singer database, and a view only borrows from it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/TrackReference.h"
#include "gui/ViewManager.h"
#include "platform/MenuModel.h"
#include "platform/Sync.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/TemplateFrames.h"

class CChartDB;
class CChildWnd;
class CEnvelope;
class CExpressionHeuristics;
class CExpressionModel;
class CExpressionRegionTrack;
class CExpressionScore;
class CKaraokeScore;
class CMainFrame;
class CPhoneticDictionary;
class CPerformanceModel;
class CScore;
class CScoreFile;
class CSingerDB;
class CSingerTemplate;
class CSmsAnalysisParams;
class CSmsFile;
class CSmsTrack;
class CSound;
class CSynthesisParams;
class CVibratoPhU;

// Workspace types.
enum WorkspaceType : signed char {
    kSoundAnalysisWorkspace = 0,
    kSmsFileWorkspace = 1,
    kMorphWorkspace = 2,
    kAnalysisMatchMorphWorkspace = 3,
    kSingerDatabaseWorkspace = 4,
    kSingerTemplateWorkspace = 5,
    kTimeScaleWorkspace = 6,
    kVoiceSynthesisWorkspace = 7,
    kKaraokeWorkspace = 8,
};

// The four region tracks of a karaoke workspace; the heuristics keep a pointer to the array.
using ExpressionRegionTracks = std::array<std::unique_ptr<CExpressionRegionTrack>, 4>;

// Items of a picked region, copied by the plot windows of SMS-file workspaces.
struct RegionClipboard {
    static constexpr int kCapacity = 1000;
    using Item = std::array<unsigned char, 16>;

    std::int32_t Count = 0;
    std::unique_ptr<Item[]> Items = std::make_unique<Item[]>(kCapacity);
    std::int32_t Reserved = 0;
};

class CWorkspace : public gui::ViewWorkspace {
public:
    static constexpr int kViewKinds = 80;
    static constexpr int kLinkGroups = 4; // cursor and range groups
    static constexpr int kValueGroups = 5;
    static constexpr int kKaraokeSlots = 4;
    static constexpr int kArticulationEnvelopes = 5;

    CWorkspace();
    ~CWorkspace() override;
    CWorkspace(const CWorkspace&) = delete;
    CWorkspace& operator=(const CWorkspace&) = delete;

    signed char WorkspaceType = kSoundAnalysisWorkspace;

    std::string KaraokeBackgroundName;
    std::unique_ptr<CSound> KaraokeBackgroundSound; // view kind 63
    std::string KaraokeReferenceName;
    std::unique_ptr<CSound> KaraokeReferenceSound; // view kind 61
    std::unique_ptr<CSound> KaraokeUserSound;      // view kind 62
    std::string KaraokeUserName;
    // Karaoke workspaces only: 0 reference, 1 user, 3 model.
    std::array<std::unique_ptr<CSmsFile>, kKaraokeSlots> KaraokeFiles;
    std::array<std::unique_ptr<CExpressionScore>, kKaraokeSlots> KaraokeScores;
    ExpressionRegionTracks KaraokeRegionTracks;
    std::unique_ptr<CKaraokeScore> KaraokeReferenceNotes;
    std::unique_ptr<CExpressionHeuristics> KaraokeHeuristics; // over KaraokeRegionTracks
    std::unique_ptr<CExpressionModel> KaraokeModel;

    std::string InputSoundName;
    std::unique_ptr<CSound> InputSound;
    std::unique_ptr<CSound> InputRightChannel; // split off a two-channel InputSound
    std::string InputSmsName;
    TrackReference InputTrack;
    std::string HybridSoundName;
    std::unique_ptr<CSound> HybridSound; // second input of morph workspaces
    std::string HybridSmsName;
    TrackReference HybridTrack;
    // Handed with Dictionary and SingerDB to the performance model of a score.
    std::unique_ptr<CChartDB> ChartDB;
    std::unique_ptr<CSmsAnalysisParams> AnalysisParams;
    std::unique_ptr<CSynthesisParams> SynthesisParams;
    std::string OutputSmsName; // suffix of the output views' titles
    TrackReference OutputTrack;
    TrackReference RightTrack; // of the right-channel FFT view (kind 78)
    TrackReference LinkedTrack;
    TrackReference LinkedRightTrack;
    std::string OutputSoundName;
    std::unique_ptr<CSound> OutputSound;
    std::unique_ptr<CSound> OutputRightChannel;
    std::unique_ptr<CEnvelope> MatchEnvelope; // user time to reference time
    std::string LeftSoundName;                // time scale: view kind 37
    std::unique_ptr<CSound> LeftSound;
    std::string RightSoundName; // view kind 38
    std::unique_ptr<CSound> RightSound;
    std::unique_ptr<CSound> OutputLeftSound; // view kinds 39, 40
    std::unique_ptr<CSound> OutputRightSound;
    std::unique_ptr<CSmsFile> SmsFile;
    // The phonetic dictionary in use (not owned): OwnedDictionary while no singer database is
    // loaded, the database's while one is, or one a dialog lends to a workspace it opens.
    CPhoneticDictionary* Dictionary = nullptr;
    std::unique_ptr<CPhoneticDictionary> OwnedDictionary;

    // One slot per view kind; the slot owns the open view.
    std::array<std::unique_ptr<CChildWnd>, kViewKinds> Views;
    // Views shrunk to their caption along the bottom of the work area (cleared when a view closes).
    std::bitset<kViewKinds> MinimizedViews;

    platform::MenuModel Menu;

    // Pane-axis bits per link group and view kind: 1 pane 0 x, 2 pane 0 y, 4 / 8 pane 1,
    // 16 / 32 pane 2.
    unsigned char CursorLinks[kLinkGroups][kViewKinds] = {};
    float LinkedCursorValue[kLinkGroups] = {};
    unsigned char ZoomLinks[kLinkGroups][kViewKinds] = {};
    std::int32_t ValueLinks[kValueGroups][kViewKinds] = {};
    float LinkedValue[kValueGroups] = {};

    CMainFrame* MainFrame = nullptr; // not owned
    std::array<std::int32_t, 6> ModelSpaceState{};
    std::array<std::unique_ptr<CEnvelope>, kArticulationEnvelopes> ArticulationEnvelopes; // singer template only
    std::unique_ptr<RegionClipboard> Clipboard;
    std::unique_ptr<CSingerTemplate> SingerTemplate; // every workspace has one
    std::unique_ptr<CSingerDB> SingerDB; // the loaded singer database, owning its dictionary
    std::string ModelSpacePath;
    // Singer-template articulation: the begin and end phonemes and pitches the template model views
    // choose (zero-filled at creation), the model-space path (at most 1000 points), and the lock the
    // views hold while they change the envelopes, the path or the model space a player reads.
    ArticulationDescriptor ArticulationSelection;
    std::vector<ModelSpacePoint> ModelSpacePoints;
    platform::Mutex ArticulationLock;
    void* CurrentTimbreModel = nullptr; // not owned
    std::int32_t SelectedFrame = -1;
    std::int32_t SelectedPhU = -1;
    std::int32_t SelectedResonance = -1;
    std::int32_t SelectedExcitationResonance = -1;
    unsigned char EpRFlag = 0; // cleared whenever an EpR view opens
    std::int32_t EpRWord = -1;
    std::int32_t SelectedIdIndex = -1; // within the open voice-database category
    std::int32_t CurrentPhoneme = 0;
    unsigned char PrecedingPhoneme = 0;
    void* CurrentCategory = nullptr; // not owned
    std::int32_t StateWord = 1;
    std::int32_t ScratchWord = 0;
    // The reader that owns the notes of Score and the performance model Score is bound to; both outlive it.
    std::unique_ptr<CScoreFile> ScoreReader;
    std::unique_ptr<CPerformanceModel> ScoreModel;
    std::unique_ptr<CScore> Score;

    // Voice-database browsing: the vibrato PhU the vibrato "Add region to database" commands append to
    // (not owned), whether the next vibrato region starts a new PhU instead, and whether the picked
    // articulation waits for its analysis.
    CVibratoPhU* SelectedVibratoPhU = nullptr;
    unsigned char NewVibratoPhU = 1;
    unsigned char ArticulationNotAnalysed = 0;

    // Sounds and SMS file objects replaced while views may still show them; freed on close.
    std::vector<std::unique_ptr<CChunk>> Retired;

    // Makes the workspace own its dictionary (null: none), dropping the one it owned before.
    void SetDictionary(std::unique_ptr<CPhoneticDictionary> own);
    // Uses a dictionary that someone else owns, dropping the one the workspace owned.
    void BorrowDictionary(CPhoneticDictionary* other);
    // Hands the owned dictionary to the caller; the workspace is left with none.
    std::unique_ptr<CPhoneticDictionary> TakeDictionary();

    // The links every new workspace starts with; one value link depends on the type.
    void SetDefaultLinks();
    // The view of that kind, or null (also for a kind outside 0 .. 79).
    CChildWnd* GetView(int kind) const;
    // The track a reference names in SmsFile (by its indices), or null.
    CSmsTrack* FindTrack(const TrackReference& reference) const;

    // gui::ViewWorkspace: what the plot windows read of their workspace.
    int GetType() const override { return WorkspaceType; }
    CSynthesisParams* GetSynthesisParams() override { return SynthesisParams.get(); }
    CEnvelope* GetTrackMatchingEnvelope() override { return MatchEnvelope.get(); }
    CSmsTrack* FindTrack(TrackSlot slot) override;
    const CPhoneticDictionary* GetPhoneticDictionary() override { return Dictionary; }
    CPhoneticDictionary* GetTrainablePhoneticDictionary() override { return Dictionary; }
    CSound* GetInputSound() override { return InputSound.get(); }
    CSmsAnalysisParams* GetAnalysisParams(bool create) override;
    int GetCurrentPhoneticUnit() const override { return static_cast<signed char>(CurrentPhoneme); }
    CSingerTemplate* GetSingerTemplate() override { return SingerTemplate.get(); }
    CSingerDB* GetSingerDB() override { return SingerDB.get(); }
};
