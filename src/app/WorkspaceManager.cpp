/*
 * Keeps the open workspaces in a packed array and routes commands to them. CreateWorkspace fills
 * the next slot with a record, its links and its menu; WorkspaceCommand then stores names, track
 * references and the SMS file, enabling menu commands as their data arrives, or passes on to the
 * view functions. A replaced SMS file is parked in the workspace's Retired list, since views may
 * still point into it. CloseWorkspace closes the views before freeing the data they borrow, then
 * shifts later workspaces down, so an index holds only until the next close.
 */
#include "app/WorkspaceManager.h"
#include "app/MatchMorphProcessorEngine.h"

#include <algorithm>
#include <initializer_list>

#include "app/ViewKinds.h"
#include "core/ChartDB.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "gui/MainFrame.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerTemplate.h"
#include "singing/PerformanceModel.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// Menu commands as inclusive ranges.
using CommandRanges = std::initializer_list<std::pair<int, int>>;

// An initializer_list only refers to its elements. They live as long as the static table because
// this struct is an aggregate; with a constructor taking the lists they would die once
// initialisation ended.
struct WorkspaceTypeInfo {
    int menu;
    CommandRanges greyed; // at creation
};

// Entries stand in the order of the WorkspaceType values, so a new type must be added at its own
// position. The index is not checked here; CreateWorkspace rejects other types before it asks.
// Types 4 and 7 share a menu.
const WorkspaceTypeInfo& TypeInfo(int type)
{
    static const WorkspaceTypeInfo table[] = {
        {resources::kSoundAnalysisMenu, {{251, 251}, {211, 211}, {232, 239}, {230, 231}}},
        {resources::kSmsFileMenu, {{251, 251}, {211, 219}, {240, 240}, {232, 237}, {230, 231}}},
        {resources::kMorphMenu, {{251, 251}, {211, 211}, {220, 221}, {212, 219}, {222, 229}, {232, 237}, {230, 231}}},
        {resources::kAnalysisMatchMorphMenu,
         {{251, 251}, {211, 211}, {220, 221}, {212, 219}, {222, 229}, {232, 237}, {230, 231}}},
        {resources::kSingerDatabaseMenu, {}},
        {resources::kSingerTemplateMenu, {{241, 246}}},
        {resources::kTimeScaleMenu, {{247, 250}}},
        {resources::kSingerDatabaseMenu, {}},
        {resources::kKaraokeMenu, {}},
    };
    return table[type];
}

void EnableCommands(platform::MenuModel& menu, CommandRanges ranges, bool enabled)
{
    for (const auto& [first, last] : ranges)
        for (int id = first; id <= last; ++id)
            menu.enable(id, enabled);
}

// Range, default of the five articulation envelopes of a singer-template workspace.
struct EnvelopeShape {
    float min, max, defaultValue;
};
constexpr EnvelopeShape kArticulationShapes[CWorkspace::kArticulationEnvelopes] = {
    {0.0f, 1.0f, 0.0f}, {-100.0f, 0.0f, -20.0f}, {0.5f, 2.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-40.0f, 20.0f, 0.0f}};

void BuildArticulationEnvelopes(CWorkspace& ws)
{
    for (int i = 0; i < CWorkspace::kArticulationEnvelopes; ++i) {
        auto envelope = std::make_unique<CEnvelope>();
        const EnvelopeShape& shape = kArticulationShapes[i];
        envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, shape.min,
                            shape.max, shape.defaultValue, /*count=*/1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        ws.ArticulationEnvelopes[i] = std::move(envelope);
    }
    // Envelopes 0 and 3 rise from 0 at 0.2 to 1 at 0.8 and then stay at 1; linear interpolation
    // gives 0.5 at 0.5. The other three keep only the default they were configured with.
    for (int i : {0, 3}) {
        ws.ArticulationEnvelopes[i]->AddPoint(0.2, 0.0f);
        ws.ArticulationEnvelopes[i]->AddPoint(0.8, 1.0f);
        ws.ArticulationEnvelopes[i]->AddPoint(1.0, 1.0f);
    }
}

void BuildKaraokeObjects(CWorkspace& ws)
{
    for (int i = 0; i < CWorkspace::kKaraokeSlots; ++i)
        ws.KaraokeFiles[i] = std::make_unique<CSmsFile>();
    for (int i = 0; i < CWorkspace::kKaraokeSlots; ++i)
        ws.KaraokeScores[i] = std::make_unique<CExpressionScore>();
    for (int i = 0; i < CWorkspace::kKaraokeSlots; ++i)
        ws.KaraokeRegionTracks[i] = std::make_unique<CExpressionRegionTrack>();
    // The heuristics receive the address of the array itself. It stays valid when CloseWorkspace
    // shifts the slots, because only the owning pointers move and the CWorkspace stays where it
    // is.
    ws.KaraokeHeuristics = std::make_unique<CExpressionHeuristics>(&ws.KaraokeRegionTracks);
    ws.KaraokeModel = std::make_unique<CExpressionModel>();
}

// The codes that store a file name, and the view commands each enables.
struct NameCode {
    signed char code;
    std::string CWorkspace::*name;
    CommandRanges enables;
};
// The ranges are command ids, which ViewKindCommand ties to view kinds: 251 is kind 0 and 211 is
// kind 1, so naming an input sound enables those two views.
const NameCode kNameCodes[] = {
    {kSetInputSoundName, &CWorkspace::InputSoundName, {{251, 251}, {211, 211}}},
    {kSetHybridSoundName, &CWorkspace::HybridSoundName, {{220, 221}}},
    {kSetInputSmsName, &CWorkspace::InputSmsName, {}},
    {kSetHybridSmsName, &CWorkspace::HybridSmsName, {}},
    {kSetOutputSoundName, &CWorkspace::OutputSoundName, {{230, 230}}},
    {kSetOutputSmsName, &CWorkspace::OutputSmsName, {}},
    {kSetLeftSoundName, &CWorkspace::LeftSoundName, {}},
    {kSetRightSoundName, &CWorkspace::RightSoundName, {}},
    {kSetKaraokeUserName, &CWorkspace::KaraokeUserName, {}},
    {kSetKaraokeReferenceName, &CWorkspace::KaraokeReferenceName, {}},
    {kSetKaraokeBackgroundName, &CWorkspace::KaraokeBackgroundName, {}},
};

// The codes that store a track reference.
struct TrackCode {
    signed char code;
    TrackReference CWorkspace::*track;
    CommandRanges enables;
};
const TrackCode kTrackCodes[] = {
    {kSetInputTrack, &CWorkspace::InputTrack, {{212, 217}, {241, 246}}},
    {kSetHybridTrack, &CWorkspace::HybridTrack, {{222, 227}}},
    {kSetOutputTrack, &CWorkspace::OutputTrack, {}},
};

// Searches either table, taking its length from the array type. The result points into a static
// table, so callers need not copy it; null means the code is not in that table.
template <class Entry, std::size_t N> const Entry* FindCode(const Entry (&table)[N], signed char code)
{
    for (const Entry& e : table)
        if (e.code == code)
            return &e;
    return nullptr;
}

const char* TextArgument(void* args)
{
    return static_cast<const char*>(args);
}

} // namespace

CWorkspaceManager::CWorkspaceManager() : DrawingColors(gui::DrawingColours())
{
    m_MatchMorphEngineMaker = MatchMorphProcessorEngine::Make;
    for (int i = 0; i < FontCount; ++i)
        Fonts[i] = gui::SharedFont(i);
    // SizeWeight starts at (1.0, 1.0).
    for (auto& row : TileGrid)
        std::fill(std::begin(row), std::end(row), kRowEnd);
    // A kind's place in these lists is its row and column in the grid. The cells behind each list
    // keep the kRowEnd written above, which marks where the row stops. A kind should appear once,
    // since FindViewInLayout stops at the first match.
    const std::initializer_list<std::initializer_list<int>> rows = {{42, 41, 52, 50, 45, 44, 49, 48, 47, 46},
                                                                    {51},
                                                                    {43},
                                                                    {53, 54},
                                                                    {55, 56, 57, 58},
                                                                    {59, 60},
                                                                    {37, 39},
                                                                    {38, 40},
                                                                    {0, 10, 20},
                                                                    {63},
                                                                    {61},
                                                                    {62},
                                                                    {64},
                                                                    {65},
                                                                    {67},
                                                                    {68},
                                                                    {69},
                                                                    {70},
                                                                    {71},
                                                                    {72},
                                                                    {73},
                                                                    {74},
                                                                    {75},
                                                                    {76},
                                                                    {77},
                                                                    {66},
                                                                    {2, 12, 22},
                                                                    {3, 13, 23, 4, 14, 24},
                                                                    {5, 15, 25},
                                                                    {6, 16, 26},
                                                                    {7, 17, 27},
                                                                    {8, 18, 28},
                                                                    {9, 19, 29},
                                                                    {1, 11, 21},
                                                                    {78, 79},
                                                                    {31, 32, 35},
                                                                    {36, 33, 34}};
    int r = 0;
    for (const auto& kinds : rows) {
        int c = 0;
        for (int kind : kinds)
            TileGrid[r][c++] = static_cast<unsigned char>(kind);
        ++r;
    }
}

CWorkspaceManager::~CWorkspaceManager()
{
    // Each close shifts the rest down and lowers the count, so slot 0 is always the next one to
    // close.
    while (WorkspaceCount > 0)
        CloseWorkspace(0);
}

CWorkspace* CWorkspaceManager::GetWorkspace(int index) const
{
    return IsValidIndex(index) ? Workspaces[index].get() : nullptr;
}

CMainFrame* CWorkspaceManager::CurrentMainFrame() const
{
    const CWorkspace* ws = GetCurrentWorkspace();
    return ws ? ws->MainFrame : nullptr;
}

// The checks come before anything is made or changed, so a refused call leaves the manager and
// *outIndex untouched. The first failing check decides the code: missing outIndex, then type, then
// a full list. The new workspace is appended, so its index is the old count.
int CWorkspaceManager::CreateWorkspace(signed char type, int* outIndex, CMainFrame* mainFrame)
{
    if (!outIndex)
        return kWorkspaceBadIndex;
    if (type < kSoundAnalysisWorkspace || type > kKaraokeWorkspace)
        return kWorkspaceBadCode;
    if (WorkspaceCount >= kMaxWorkspaces)
        return kWorkspaceListFull;

    auto ws = std::make_unique<CWorkspace>();
    ws->WorkspaceType = type;
    ws->MainFrame = mainFrame;
    ws->Clipboard = std::make_unique<RegionClipboard>();
    ws->SingerTemplate = std::make_unique<CSingerTemplate>();
    ws->SetDefaultLinks();

    // Opening a workspace resets the view sizes (fixed sizes stay).
    for (auto& layout : SizeWeights)
        for (auto& row : layout)
            for (gui::SizeWeight& w : row) {
                // Only positive weights go back to 1; a fixed size is stored as zero or less and
                // is passed over.
                if (w.WidthWeight > 0)
                    w.WidthWeight = 1.0f;
                if (w.HeightWeight > 0)
                    w.HeightWeight = 1.0f;
            }

    const WorkspaceTypeInfo& info = TypeInfo(type);
    ws->Menu = resources::LoadMenu(info.menu);
    // Several of these commands are enabled again when WorkspaceCommand receives the name or track
    // they depend on.
    EnableCommands(ws->Menu, info.greyed, false);
    if (type == kSingerTemplateWorkspace)
        BuildArticulationEnvelopes(*ws);
    if (type == kKaraokeWorkspace)
        BuildKaraokeObjects(*ws);

    Workspaces[WorkspaceCount] = std::move(ws);
    *outIndex = WorkspaceCount;
    ++WorkspaceCount;
    ActiveViewKind = -1;
    return kWorkspaceOk;
}

int CWorkspaceManager::CloseWorkspace(int index)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    CWorkspace& ws = *Workspaces[index];
    // Views go first because they borrow the sounds, tracks and parameters freed below. The loop
    // asks for each kind, open or not.
    for (int kind = 0; kind < kViewKinds; ++kind)
        CloseView(index, static_cast<signed char>(kind), 0);

    ws.InputSound.reset();
    ws.InputRightChannel.reset();
    ws.HybridSound.reset();
    ws.OutputSound.reset();
    ws.SmsFile.reset();
    for (auto& file : ws.KaraokeFiles)
        file.reset();
    ws.AnalysisParams.reset();
    ws.SynthesisParams.reset();
    ws.MatchEnvelope.reset();
    ws.LeftSound.reset();
    ws.RightSound.reset();
    ws.OutputLeftSound.reset();
    ws.OutputRightSound.reset();
    for (auto& envelope : ws.ArticulationEnvelopes)
        envelope.reset();
    ws.Clipboard.reset();
    ws.SingerTemplate.reset();
    // A dictionary that came with the singer database goes with it.
    ws.SetDictionary(nullptr);
    // Dictionary was cleared just above, so it cannot dangle once the database frees its own
    // dictionary.
    ws.SingerDB.reset();
    ws.ChartDB.reset();
    // The score goes before the model it is bound to, and the reader that owns its notes goes
    // last.
    ws.Score.reset();
    ws.ScoreModel.reset();
    ws.ScoreReader.reset();
    // The heuristics point at the region tracks: they go first.
    ws.KaraokeHeuristics.reset();

    // The frame must not keep showing a menu that is about to go.
    if (ws.MainFrame && ws.MainFrame->Frame().menu() == &ws.Menu)
        ws.MainFrame->Frame().setMenu(ws.MainFrame->GetFrameMenu());

    // Closing 1 of 0 to 3 moves slot 2 to 1 and 3 to 2, then empties slot 3. The first move
    // destroys the closed workspace, or the reset below does when it was the last, so ws must not
    // be used from here on.
    for (int i = index; i + 1 < WorkspaceCount; ++i)
        Workspaces[i] = std::move(Workspaces[i + 1]);
    Workspaces[WorkspaceCount - 1].reset();
    --WorkspaceCount;
    return kWorkspaceOk;
}

// The type behind args depends on the code: C text for names, a TrackReference for tracks, a
// pointer to a CSmsFile pointer, a ViewRequest or a signed char kind. The casts rely on the caller
// passing the matching one. An unknown code is reported before a null args, and only
// kActivateWorkspace goes without args.
int CWorkspaceManager::WorkspaceCommand(int index, signed char code, void* args, int showCommand)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    CWorkspace& ws = *Workspaces[index];
    const bool known = FindCode(kNameCodes, code) || FindCode(kTrackCodes, code) || code == kSetSmsFile ||
                       code == kShowView || code == kActivateWorkspace || code == kSetActiveView;
    if (!known)
        return kWorkspaceBadCode;
    if (code != kActivateWorkspace && !args)
        return kWorkspaceBadArgument;

    if (const NameCode* named = FindCode(kNameCodes, code)) {
        // The text is copied, so the caller may free its buffer afterwards.
        ws.*named->name = TextArgument(args);
        EnableCommands(ws.Menu, named->enables, true);
        return kWorkspaceOk;
    }
    if (const TrackCode* tracked = FindCode(kTrackCodes, code)) {
        ws.*tracked->track = *static_cast<const TrackReference*>(args);
        // A new output track also becomes the linked one, replacing whatever LinkedTrack named
        // before.
        if (code == kSetOutputTrack)
            ws.LinkedTrack = ws.OutputTrack;
        EnableCommands(ws.Menu, tracked->enables, true);
        return kWorkspaceOk;
    }
    switch (code) {
    case kSetSmsFile: {
        CSmsFile** file = static_cast<CSmsFile**>(args);
        // Passing the file already held must do nothing: retiring it and taking it again would
        // give one object two owners.
        if (*file == ws.SmsFile.get())
            return kWorkspaceOk;
        // Views may still show tracks of the previous object: it lives on until the workspace closes.
        if (ws.SmsFile)
            Retire(ws, std::move(ws.SmsFile));
        // Ownership passes to the workspace here, so the caller must not delete the file. A null
        // pointer leaves the workspace without one.
        ws.SmsFile.reset(*file);
        return kWorkspaceOk;
    }
    case kShowView:
        return ShowView(index, *static_cast<const ViewRequest*>(args), showCommand);
    case kActivateWorkspace:
        return ActivateWorkspace(index, showCommand);
    case kSetActiveView:
        return SetActiveView(index, *static_cast<const signed char*>(args));
    default:
        return kWorkspaceBadCode;
    }
}

void CWorkspaceManager::Retire(CWorkspace& workspace, std::unique_ptr<CChunk> object)
{
    if (object)
        workspace.Retired.push_back(std::move(object));
}

// Frees retired SMS files that nothing refers to any more. A file stays if even one of its tracks
// is attached to a parent or is the data object of a view. Retired sounds are left alone and go
// when the workspace does.
void CWorkspaceManager::ReleaseRetiredSmsFiles(CWorkspace& workspace)
{
    // One running player postpones the whole pass; nothing is freed until a later call finds them
    // all stopped.
    for (const auto& view : workspace.Views)
        if (view && view->m_PlaybackRunning.load())
            return;
    // A borrowed track has a parent: the database node it is attached to.
    const auto inUse = [&workspace](const CSmsTrack* track) {
        if (!track)
            return false;
        if (track->GetParent())
            return true;
        return std::any_of(workspace.Views.begin(), workspace.Views.end(),
                           [track](const auto& view) { return view && view->m_pDataObject == track; });
    };
    std::erase_if(workspace.Retired, [&inUse](const std::unique_ptr<CChunk>& object) {
        // The cast gives null for a retired sound, and returning false keeps it.
        const auto* file = dynamic_cast<const CSmsFile*>(object.get());
        if (!file)
            return false;
        for (int g = 0; g < file->GetGenericCount(); ++g) {
            const CSmsGeneric* generic = file->GetGeneric(g);
            for (int t = 0; generic && t < generic->GetHeldTrackCount(); ++t)
                if (inUse(generic->GetTrack(t)))
                    return false;
        }
        return true;
    });
}

// The type behind out depends on what: a std::string for names, a CSmsFile pointer for 9, a
// ViewQuery for 10, whose Kind the caller fills in beforehand. Returned pointers stay owned by the
// workspace.
int CWorkspaceManager::GetWorkspaceItem(int index, signed char what, void* out)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    const CWorkspace& ws = *Workspaces[index];
    // The names are those the command codes of the same numbers set (up to 7).
    const NameCode* named = what <= kSetOutputSmsName ? FindCode(kNameCodes, what) : nullptr;
    // The upper limit on name codes keeps 9 and 10 free for the file and the view query.
    if (!named && what != 9 && what != 10)
        return kWorkspaceBadCode;
    if (!out)
        return kWorkspaceBadArgument;
    // The copy is cut at kMaxNameLength characters; a shorter name comes through whole.
    if (named) {
        *static_cast<std::string*>(out) = (ws.*named->name).substr(0, kMaxNameLength);
        return kWorkspaceOk;
    }
    if (what == 9) {
        *static_cast<CSmsFile**>(out) = ws.SmsFile.get();
        return kWorkspaceOk;
    }
    ViewQuery* query = static_cast<ViewQuery*>(out);
    if (query->Kind < 0 || query->Kind >= kViewKinds)
        return kWorkspaceBadCode;
    CChildWnd* view = ws.GetView(query->Kind);
    if (!view)
        return kWorkspaceNoCurrent;
    query->View = view;
    return kWorkspaceOk;
}

// Only kinds 1, 11 and 21 deliver a track. For other open views, and for kind 21 without an SMS
// file, the call succeeds and leaves *out as it was, so the caller should set it beforehand.
int CWorkspaceManager::GetViewTrack(int index, signed char kind, CSmsTrack** out)
{
    if (!IsValidIndex(index))
        return kWorkspaceBadIndex;
    if (kind < 0 || kind >= kViewKinds)
        return kWorkspaceBadCode;
    CWorkspace& ws = *Workspaces[index];
    if (!ws.GetView(kind))
        return kWorkspaceNoCurrent;
    if (!out)
        return kWorkspaceBadArgument;
    if (kind == 1 || kind == 11) {
        const std::string& name = kind == 1 ? ws.InputSmsName : ws.HybridSmsName;
        // Loads the file on demand, by the name belonging to the kind. A file already held is used
        // as it is, whatever its name.
        if (!ws.SmsFile && LoadSmsFile(&ws, name) != kWorkspaceOk)
            return kWorkspaceNoData;
        CSmsTrack* track = ws.FindTrack(kind == 1 ? ws.InputTrack : ws.HybridTrack);
        if (!track)
            return kWorkspaceNoData;
        *out = track;
    } else if (kind == 21 && ws.SmsFile) {
        CSmsTrack* track = ws.FindTrack(ws.OutputTrack);
        if (!track)
            return kWorkspaceNoData;
        *out = track;
    }
    return kWorkspaceOk;
}

// Kind 13 comes out as row 27, column 1. A kind without a cell, such as 30, leaves both at -1. The
// return value is 0 either way, so callers must look at the row.
int CWorkspaceManager::FindViewInLayout(int kind, int* row, int* column)
{
    *row = -1;
    *column = -1;
    // Only a view kind has a cell (the row ends are no kind).
    if (kind < 0 || kind >= kViewKinds)
        return 0;
    const unsigned char wanted = static_cast<unsigned char>(kind);
    for (int r = 0; r < kViewKinds; ++r)
        for (int c = 0; c < kViewKinds; ++c)
            if (TileGrid[r][c] == wanted) {
                *row = r;
                *column = c;
                return 0;
            }
    return 0;
}

// Out-of-range arguments still give a cell: layout keeps only its lowest bit and row and column
// are clamped, so the -1, -1 of a kind without a cell leads to cell 0, 0. Writing through the
// reference changes the stored weight.
gui::SizeWeight& CWorkspaceManager::GetSizeWeight(int layout, int row, int column)
{
    return SizeWeights[layout & 1][std::clamp(row, 0, kViewKinds - 1)][std::clamp(column, 0, kViewKinds - 1)];
}

bool CWorkspaceManager::GetMouseFilter(const void** view, std::uint32_t* time) const
{
    *view = MouseFilterView;
    *time = MouseFilterTime;
    return MouseFilterOn != 0;
}

// The view is kept as a bare address for GetMouseFilter to hand back; it is not owned, and it is
// stored even when on is false.
void CWorkspaceManager::SetMouseFilter(bool on, const void* view, std::uint32_t time)
{
    MouseFilterOn = on ? 1 : 0;
    MouseFilterView = view;
    MouseFilterTime = time;
}
