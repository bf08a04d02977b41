// Workspaces of all nine types: creation, activation and closing, their menus as data, the
// objects each type starts with, the command codes and the queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "core/Envelope.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "resources/Resources.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"

// The objects of the layers above, as far as these tests need them: counted.
struct LayerCounts {
    int made = 0;
    int deleted = 0;
};
// Global because the model's constructor and destructor have no other way to report to a test. It
// counts phoneme models; since an owned model is deleted by its singer template, a deletion shows
// that the template was released.
LayerCounts gTemplates;

// A phoneme model that counts its deletion: a workspace's singer template owns it.
class CountedPhonemeModel : public CPhonemeModel {
public:
    CountedPhonemeModel() { ++gTemplates.made; }
    ~CountedPhonemeModel() override { ++gTemplates.deleted; }
};

namespace {

using platform::MenuModel;

// The test framework builds a new fixture for each test, so the counts start from zero every time.
// Workspaces closed by the base destructor may still add deletions after a test body, and this
// reset drops them.
struct WorkspaceManagerTest : WorkspaceFixture {
    WorkspaceManagerTest()
    {
        gTemplates = LayerCounts{};
    }
};

// Looks at the grey bit alone, so other state bits do not matter. The table test further down
// compares the whole state instead.
bool Greyed(const MenuModel& menu, int id)
{
    return (menu.state(id) & MenuModel::kGreyed) != 0;
}

} // namespace

// The manager holds at most five workspaces. Types 0 to 4 are created in order, so each index
// equals its type, and the same equality later shows that the refused creation disturbed nothing.
TEST_F(WorkspaceManagerTest, ASixthWorkspaceIsRefusedAndTheFiveStay)
{
    for (signed char type = 0; type < 5; ++type)
        EXPECT_EQ(Create(type), type);
    // 77 is an index that creation would not give here, so finding it unchanged shows that a
    // refused call does not write to the out parameter.
    int index = 77;
    EXPECT_EQ(manager.CreateWorkspace(kKaraokeWorkspace, &index, &frame), kWorkspaceListFull);
    EXPECT_EQ(index, 77);
    ASSERT_EQ(manager.WorkspaceCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager.GetWorkspace(i)->WorkspaceType, i);
}

// Type 9 is wrong in the first call as well, yet the missing out index is what gets reported. The
// valid types run from 0 to 8, so 9 and -1 are the values just outside.
TEST_F(WorkspaceManagerTest, CreationChecksTheOutIndexBeforeTheType)
{
    EXPECT_EQ(manager.CreateWorkspace(9, nullptr, &frame), kWorkspaceBadIndex);
    int index = -1;
    EXPECT_EQ(manager.CreateWorkspace(9, &index, &frame), kWorkspaceBadCode);
    EXPECT_EQ(manager.CreateWorkspace(-1, &index, &frame), kWorkspaceBadCode);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(manager.WorkspaceCount, 0);
}

TEST_F(WorkspaceManagerTest, ClosingRenumbersTheRestAndLeavesTheCurrentIndexAlone)
{
    Create(kSoundAnalysisWorkspace);
    Create(kSmsFileWorkspace);
    Create(kMorphWorkspace);
    ASSERT_EQ(Activate(2), kWorkspaceOk);
    // With three workspaces the valid indices are 0 to 2; 3 and -1 lie just outside and close
    // nothing.
    EXPECT_EQ(manager.CloseWorkspace(3), kWorkspaceBadIndex);
    EXPECT_EQ(manager.CloseWorkspace(-1), kWorkspaceBadIndex);

    // The later workspaces move down by one, from 1 to 0 and from 2 to 1, so indices kept by a
    // caller are out of date after a close.
    ASSERT_EQ(manager.CloseWorkspace(0), kWorkspaceOk);
    ASSERT_EQ(manager.WorkspaceCount, 2);
    EXPECT_EQ(manager.GetWorkspace(0)->WorkspaceType, kSmsFileWorkspace);
    EXPECT_EQ(manager.GetWorkspace(1)->WorkspaceType, kMorphWorkspace);
    // The index stays 2, which now lies past the end: no workspace is current.
    EXPECT_EQ(manager.CurrentIndex, 2);
    // An index past the end gives null, and the commands that need a current workspace report that
    // there is none and do not fall back on a neighbour.
    EXPECT_EQ(manager.GetCurrentWorkspace(), nullptr);
    EXPECT_EQ(manager.TileViews(true), kWorkspaceNoCurrent);
    EXPECT_EQ(manager.SetLinkedCursor(0, 1.0), kWorkspaceNoCurrent);
    EXPECT_EQ(manager.ShowAllViews(kShowNormal), kWorkspaceNoCurrent);
    // The frame no longer shows the menu of a workspace that is gone.
    EXPECT_NE(frame.Frame().menu(), nullptr);
    // The morph workspace, once at index 2, is now at 1, and has to be activated again to become
    // current.
    EXPECT_EQ(Activate(1), kWorkspaceOk);
    EXPECT_EQ(manager.GetCurrentWorkspace()->WorkspaceType, kMorphWorkspace);
    // The frame points at the workspace's own menu object and holds no copy, which is why the
    // addresses are compared and why closing a workspace has to take its menu off the frame.
    EXPECT_EQ(frame.Frame().menu(), &manager.GetWorkspace(1)->Menu);
}

TEST_F(WorkspaceManagerTest, ClosingTheShownWorkspacePutsTheFrameMenuBack)
{
    const int a = Create(kSoundAnalysisWorkspace);
    Create(kSmsFileWorkspace);
    Activate(a);
    // Makes sure the workspace's menu is really on the frame; otherwise the check after closing
    // would prove nothing.
    ASSERT_EQ(frame.Frame().menu(), &manager.GetWorkspace(a)->Menu);
    manager.CloseWorkspace(a);
    // The frame must be back on its own menu, since the one it showed was destroyed with the
    // workspace.
    EXPECT_EQ(frame.Frame().menu(), &frame.GetFrameMenu());
    EXPECT_EQ(frame.Frame().menuTitles(), (std::vector<std::string>{"&File(F)", "Settings", "&Help(H)"}));
}

TEST_F(WorkspaceManagerTest, EveryTypeLoadsItsMenuGreyedAsTheTableSays)
{
    // One row per workspace type: the menu resource it loads, the commands that start greyed and
    // some that start enabled. Ids in neither list are not checked.
    struct Case {
        signed char type;
        int menu;
        std::vector<int> greyed;
        std::vector<int> enabled;
    };
    // Types 4 and 7 share menu 469, and types 2 and 3 have different menus with the same greyed
    // commands. An empty greyed list means that no greyed command is checked for that type.
    const std::vector<Case> cases = {
        {0, 354, {251, 211, 230, 231, 232, 235, 238, 239}, {6049, 6050, 5000, 102, 57601}},
        {1, 346, {251, 211, 212, 215, 219, 240, 230, 231, 232, 237}, {6049, 5004, 103}},
        {2, 349, {251, 211, 212, 219, 220, 221, 222, 229, 230, 231, 232, 237}, {6049, 105}},
        {3, 356, {251, 211, 212, 219, 220, 221, 222, 229, 230, 231, 232, 237}, {101, 105}},
        {4, 469, {}, {251, 211, 230, 231, 238, 239, 5000, 484}},
        {5, 403, {241, 242, 243, 244, 245, 246}, {57601, 102, 104}},
        {6, 438, {247, 248, 249, 250}, {57601, 102, 171}},
        {7, 469, {}, {251, 211, 230, 232}},
        {8, 6036, {}, {238, 197, 198, 199, 9262, 11027, 11032, 484}},
    };
    for (const Case& c : cases) {
        // Each workspace is closed before the next is created, so all nine types can be tried in
        // spite of the limit of five.
        const int index = Create(c.type);
        const MenuModel& menu = manager.GetWorkspace(index)->Menu;
        ASSERT_NE(manager.GetWorkspace(index)->SingerTemplate, nullptr);
        // Passed as owned, so the template deletes the model when it goes; this ties one counted
        // deletion to each closed workspace.
        manager.GetWorkspace(index)->SingerTemplate->SetPhonemeModel(new CountedPhonemeModel, /*owned=*/1);
        EXPECT_EQ(menu.resourceId(), c.menu) << int(c.type);
        // The whole state is compared: a greyed command must have no other bit set, and an enabled
        // one must have none at all.
        for (int id : c.greyed)
            EXPECT_EQ(menu.state(id), MenuModel::kGreyed) << int(c.type) << " " << id;
        for (int id : c.enabled)
            EXPECT_EQ(menu.state(id), 0u) << int(c.type) << " " << id;
        EXPECT_EQ(Activate(index), kWorkspaceOk);
        EXPECT_EQ(frame.Frame().menu(), &menu);
        EXPECT_EQ(manager.CloseWorkspace(index), kWorkspaceOk);
    }
    EXPECT_EQ(manager.WorkspaceCount, 0);
    // Every workspace had its singer template, and closing released it.
    EXPECT_EQ(gTemplates.made, 9);
    // Nine made and nine deleted, one pair for each type, so no type leaks its template on
    // closing.
    EXPECT_EQ(gTemplates.deleted, 9);
}

// Each command that sets a name or a track is followed by a look at the menu ids it enables and at
// one just beyond that must still be grey. The order of the calls matters, because enabled
// commands stay enabled for the later checks.
TEST_F(WorkspaceManagerTest, NamesAndTracksEnableTheirViewCommands)
{
    const int index = Create(kMorphWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    char input[] = "in.wav";
    char hybrid[] = "hyb.wav";
    char output[] = "out.wav";
    TrackReference track = TrackReference::Of(0, 0);
    // The argument is passed as an untyped pointer whose meaning depends on the code: characters
    // for a name, a TrackReference for a track.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetInputSoundName, input, 0), kWorkspaceOk);
    EXPECT_FALSE(Greyed(ws.Menu, 251) || Greyed(ws.Menu, 211));
    EXPECT_TRUE(Greyed(ws.Menu, 220));
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetHybridSoundName, hybrid, 0), kWorkspaceOk);
    EXPECT_FALSE(Greyed(ws.Menu, 220) || Greyed(ws.Menu, 221));
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetInputTrack, &track, 0), kWorkspaceOk);
    // The input track enables 212 to 217 as a block; 218 is the first id it must not touch.
    for (int id = 212; id <= 217; ++id)
        EXPECT_FALSE(Greyed(ws.Menu, id)) << id;
    EXPECT_TRUE(Greyed(ws.Menu, 218));
    // Checks the two ends of the hybrid track's range, 222 and 227, and the id after it, 228.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetHybridTrack, &track, 0), kWorkspaceOk);
    EXPECT_FALSE(Greyed(ws.Menu, 222) || Greyed(ws.Menu, 227));
    EXPECT_TRUE(Greyed(ws.Menu, 228));
    // The output sound's name enables 230 and leaves 231 grey.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetOutputSoundName, output, 0), kWorkspaceOk);
    EXPECT_FALSE(Greyed(ws.Menu, 230));
    EXPECT_TRUE(Greyed(ws.Menu, 231));

    EXPECT_EQ(ws.InputSoundName, "in.wav");
    EXPECT_EQ(ws.HybridSoundName, "hyb.wav");
    EXPECT_EQ(ws.OutputSoundName, "out.wav");
    EXPECT_EQ(ws.InputTrack, track);
    EXPECT_EQ(ws.HybridTrack, track);
    // The output track is also the linked track.
    TrackReference out = TrackReference::Of(-1, 1);
    // This reference differs from the (0, 0) used above, so finding it in both fields shows that
    // this command wrote them.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetOutputTrack, &out, 0), kWorkspaceOk);
    EXPECT_EQ(ws.OutputTrack, out);
    EXPECT_EQ(ws.LinkedTrack, out);
    // Pairs a command code with the workspace field it has to fill, so that one loop can cover the
    // names which are checked without a look at the menu.
    struct Named {
        signed char code;
        std::string CWorkspace::*field;
    };
    for (Named n :
         {Named{kSetInputSmsName, &CWorkspace::InputSmsName}, Named{kSetHybridSmsName, &CWorkspace::HybridSmsName},
          Named{kSetOutputSmsName, &CWorkspace::OutputSmsName}, Named{kSetLeftSoundName, &CWorkspace::LeftSoundName},
          Named{kSetRightSoundName, &CWorkspace::RightSoundName},
          Named{kSetKaraokeUserName, &CWorkspace::KaraokeUserName},
          Named{kSetKaraokeReferenceName, &CWorkspace::KaraokeReferenceName},
          Named{kSetKaraokeBackgroundName, &CWorkspace::KaraokeBackgroundName}}) {
        // The text contains the code and so differs for every command; a command that filled
        // another one's field would be caught.
        std::string text = "name " + std::to_string(n.code);
        ASSERT_EQ(manager.WorkspaceCommand(index, n.code, text.data(), 0), kWorkspaceOk);
        EXPECT_EQ(ws.*n.field, text);
    }
}

TEST_F(WorkspaceManagerTest, CommandsCheckTheIndexFirstThenTheCodeThenTheArgument)
{
    const int index = Create(kSoundAnalysisWorkspace);
    char name[] = "x";
    // The list mixes codes that exist with 13, which does not. All report the bad index, since
    // that is checked first.
    for (signed char code : {0, 9, 10, 13, 100, 101})
        EXPECT_EQ(manager.WorkspaceCommand(index + 1, code, name, 0), kWorkspaceBadIndex) << int(code);
    // Index and argument are valid here, so the code is the one thing left to refuse.
    for (signed char code : {13, 17, 99, 102, -1})
        EXPECT_EQ(manager.WorkspaceCommand(index, code, name, 0), kWorkspaceBadCode) << int(code);
    // These codes exist but need an argument. Activation is not among them: the fixture calls it
    // with null.
    for (signed char code : {0, 4, 8, 9, 10, 101})
        EXPECT_EQ(manager.WorkspaceCommand(index, code, nullptr, 0), kWorkspaceBadArgument) << int(code);
    EXPECT_EQ(manager.WorkspaceCommand(-1, kActivateWorkspace, nullptr, 0), kWorkspaceBadIndex);
}

TEST_F(WorkspaceManagerTest, AnSmsFileHandedOverIsOwnedAndTheOldOneKeptUntilClose)
{
    const int index = Create(kSmsFileWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    CSmsFile* first = new CSmsFile;
    // The command takes the address of the pointer. After it the workspace owns the file, so the
    // test must not delete it.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetSmsFile, &first, 0), kWorkspaceOk);
    EXPECT_EQ(ws.SmsFile.get(), first);
    // The same object again changes nothing.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetSmsFile, &first, 0), kWorkspaceOk);
    EXPECT_TRUE(ws.Retired.empty());
    CSmsFile* second = new CSmsFile;
    // A different file replaces the first, which moves to Retired and is not destroyed, so
    // pointers to it stay valid while the workspace is open.
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetSmsFile, &second, 0), kWorkspaceOk);
    EXPECT_EQ(ws.SmsFile.get(), second);
    ASSERT_EQ(ws.Retired.size(), 1u);
    EXPECT_EQ(ws.Retired[0].get(), first);
    CSmsFile* item = nullptr;
    // Item 9 hands out the plain pointer; the workspace remains the owner.
    EXPECT_EQ(manager.GetWorkspaceItem(index, 9, &item), kWorkspaceOk);
    EXPECT_EQ(item, second);
}

TEST_F(WorkspaceManagerTest, AKaraokeWorkspaceStartsWithItsFourOfEach)
{
    const int index = Create(kKaraokeWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    for (int i = 0; i < 4; ++i) {
        // Asserted because the next line uses the file, which exists but has no generics yet.
        ASSERT_NE(ws.KaraokeFiles[i], nullptr) << i;
        EXPECT_EQ(ws.KaraokeFiles[i]->GetGenericCount(), 0);
        EXPECT_NE(ws.KaraokeScores[i], nullptr);
        EXPECT_NE(ws.KaraokeRegionTracks[i], nullptr);
    }
    ASSERT_NE(ws.KaraokeHeuristics, nullptr);
    EXPECT_NE(ws.KaraokeModel, nullptr);
    // The reference notes are the exception: they start out null while the other karaoke objects
    // are made at once.
    EXPECT_EQ(ws.KaraokeReferenceNotes, nullptr);
    EXPECT_EQ(ws.KaraokeModel->FindTypeIndex("silence"), 5);

    // Other types get none of them.
    CWorkspace& plain = *manager.GetWorkspace(Create(kSoundAnalysisWorkspace));
    // The first element stands for the whole array here.
    EXPECT_EQ(plain.KaraokeFiles[0], nullptr);
    EXPECT_EQ(plain.KaraokeHeuristics, nullptr);
    EXPECT_EQ(plain.KaraokeScores[0], nullptr);
    EXPECT_EQ(plain.KaraokeModel, nullptr);

    manager.CloseWorkspace(index);
}

// Checks the kind, range, default and points of each envelope, and that another workspace type has
// no envelopes.
TEST_F(WorkspaceManagerTest, ASingerTemplateWorkspaceHasItsFiveArticulationEnvelopes)
{
    CWorkspace& ws = *manager.GetWorkspace(Create(kSingerTemplateWorkspace));
    struct Shape {
        float min, max, def;
    };
    const Shape shapes[5] = {{0, 1, 0}, {-100, 0, -20}, {0.5f, 2, 1}, {0, 1, 0}, {-40, 20, 0}};
    for (int i = 0; i < 5; ++i) {
        const CEnvelope* e = ws.ArticulationEnvelopes[i].get();
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->GetStorageKind(), CEnvelope::kStorageContiguousPoints);
        EXPECT_EQ(e->GetValueKind(), CEnvelope::kFloatValues);
        EXPECT_EQ(e->GetInterpolationKind(), CEnvelope::kLinear);
        EXPECT_EQ(e->GetRangeMin(), shapes[i].min) << i;
        EXPECT_EQ(e->GetRangeMax(), shapes[i].max) << i;
        EXPECT_EQ(e->GetDefaultValue(), shapes[i].def) << i;
        // Envelopes 0 and 3 stay at 0 up to 0.2, rise to 1 at 0.8 and stay there. The other three
        // are flat at their default from 0 to 1.
        const bool ramp = i == 0 || i == 3;
        std::vector<std::pair<double, float>> expected =
            ramp ? std::vector<std::pair<double, float>>{{0.0, 0.0f}, {0.2, 0.0f}, {0.8, 1.0f}, {1.0, 1.0f}}
                 : std::vector<std::pair<double, float>>{{0.0, shapes[i].def}, {1.0, shapes[i].def}};
        // Asserted before the loop, which uses the envelope's point count to index the expected
        // points.
        ASSERT_EQ(e->GetPointCount(), static_cast<int>(expected.size())) << i;
        for (int k = 0; k < e->GetPointCount(); ++k) {
            double x = 0;
            float y = 0;
            e->GetPoint(k, &x, &y);
            EXPECT_DOUBLE_EQ(x, expected[k].first) << i << " " << k;
            EXPECT_FLOAT_EQ(y, expected[k].second) << i << " " << k;
        }
    }
    // Halfway up the ramp: (0.5 - 0.2) / (0.8 - 0.2) = 0.5, so linear interpolation gives 0.5.
    EXPECT_FLOAT_EQ(ws.ArticulationEnvelopes[0]->GetValue(0.5), 0.5f);
    EXPECT_EQ(manager.GetWorkspace(Create(kSoundAnalysisWorkspace))->ArticulationEnvelopes[0], nullptr);
}

TEST_F(WorkspaceManagerTest, ANewWorkspaceStartsWithTheRecordsDefaults)
{
    CWorkspace& ws = *manager.GetWorkspace(Create(kSmsFileWorkspace));
    // -1 stands for no selection, as 0 would be a valid index. The defaults are not uniform:
    // StateWord starts at 1 and CurrentPhoneme at 0.
    EXPECT_EQ(ws.SelectedFrame, -1);
    EXPECT_EQ(ws.SelectedPhU, -1);
    EXPECT_EQ(ws.SelectedResonance, -1);
    EXPECT_EQ(ws.SelectedExcitationResonance, -1);
    EXPECT_EQ(ws.SelectedIdIndex, -1);
    EXPECT_EQ(ws.EpRWord, -1);
    EXPECT_EQ(ws.StateWord, 1);
    EXPECT_EQ(ws.CurrentPhoneme, 0);
    EXPECT_EQ(ws.MainFrame, &frame);
    ASSERT_NE(ws.Clipboard, nullptr);
    EXPECT_EQ(ws.Clipboard->Count, 0);
    EXPECT_NE(ws.Clipboard->Items, nullptr);
    EXPECT_FALSE(ws.InputTrack.IsValid());
    EXPECT_EQ(ws.SingerTemplate != nullptr, true);
    // This belongs to the manager and not to the workspace: creating a workspace does not make a
    // view active.
    EXPECT_EQ(manager.ActiveViewKind, -1);
}

TEST_F(WorkspaceManagerTest, CreatingAWorkspaceResetsThePositiveSizeWeights)
{
    // The weights belong to the manager, so creating any workspace affects them. Values above zero
    // go back to 1, here 1.7 and 0.5, while -120 and 0 must be kept; zero counts as not positive.
    manager.SizeWeights[0][8][1].WidthWeight = 1.7f;
    manager.SizeWeights[1][3][0].HeightWeight = 0.5f;
    manager.SizeWeights[0][9][0].HeightWeight = -120.0f;
    manager.SizeWeights[1][2][2].WidthWeight = 0.0f;
    Create(kSoundAnalysisWorkspace);
    EXPECT_EQ(manager.SizeWeights[0][8][1].WidthWeight, 1.0f);
    EXPECT_EQ(manager.SizeWeights[1][3][0].HeightWeight, 1.0f);
    EXPECT_EQ(manager.SizeWeights[0][9][0].HeightWeight, -120.0f);
    EXPECT_EQ(manager.SizeWeights[1][2][2].WidthWeight, 0.0f);
}

TEST_F(WorkspaceManagerTest, TheManagerClosesWhatIsStillOpenWhenItGoes)
{
    {
        // A second manager, separate from the fixture's, so that its destructor runs at the end of
        // the inner block and the counts can still be read afterwards. Its workspaces are created
        // with a null frame.
        CWorkspaceManager local;
        int index = -1;
        local.CreateWorkspace(kKaraokeWorkspace, &index, nullptr);
        // The first model has to go in before the next creation overwrites index.
        local.GetWorkspace(index)->SingerTemplate->SetPhonemeModel(new CountedPhonemeModel, /*owned=*/1);
        local.CreateWorkspace(kSingerTemplateWorkspace, &index, nullptr);
        local.GetWorkspace(index)->SingerTemplate->SetPhonemeModel(new CountedPhonemeModel, /*owned=*/1);
        EXPECT_EQ(gTemplates.made, 2);
    }
    // No workspace was closed by hand, so both deletions come from the manager's destructor.
    EXPECT_EQ(gTemplates.deleted, 2);
}

TEST_F(WorkspaceManagerTest, ItemQueriesCopyNamesAndReportWhatIsMissing)
{
    const int index = Create(kSmsFileWorkspace);
    // Longer than a name query gives back: of the 300 characters the first 249 arrive.
    std::string longName(300, 'n');
    manager.WorkspaceCommand(index, kSetInputSmsName, longName.data(), 0);
    std::string out = "untouched";
    EXPECT_EQ(manager.GetWorkspaceItem(index, 2, &out), kWorkspaceOk);
    EXPECT_EQ(out, std::string(249, 'n'));
    // A name that was never set is no error; it replaces the earlier text in out with an empty
    // string.
    EXPECT_EQ(manager.GetWorkspaceItem(index, 0, &out), kWorkspaceOk);
    EXPECT_EQ(out, "");
    // These codes are refused even with a valid index and a valid out pointer.
    for (signed char what : {4, 5, 8, 11, 12, -1})
        EXPECT_EQ(manager.GetWorkspaceItem(index, what, &out), kWorkspaceBadCode) << int(what);
    EXPECT_EQ(manager.GetWorkspaceItem(index + 1, 0, &out), kWorkspaceBadIndex);
    EXPECT_EQ(manager.GetWorkspaceItem(index, 0, nullptr), kWorkspaceBadArgument);

    // Item 10 works in both directions: the caller sets Kind, and View is meant for the answer.
    // Kind 80 is refused as a bad code before the lack of a current workspace is noticed.
    ViewQuery query{80, nullptr};
    EXPECT_EQ(manager.GetWorkspaceItem(index, 10, &query), kWorkspaceBadCode);
    query.Kind = 3;
    // Kind 3 is accepted, but no workspace has been activated, so a valid index alone is not
    // enough for this item.
    EXPECT_EQ(manager.GetWorkspaceItem(index, 10, &query), kWorkspaceNoCurrent);
    EXPECT_EQ(query.Kind, 3);
    EXPECT_EQ(query.View, nullptr);
}

TEST_F(WorkspaceManagerTest, ViewsReadTheCurrentIndexActiveKindAndMouseFilterThroughTheirInterface)
{
    // Calls go through the interface that views use, while the values are set and checked on the
    // manager behind it.
    gui::ViewManager& views = manager;
    // The manager's field starts at -1, which as an unsigned byte reads as 255.
    EXPECT_EQ(views.GetActiveViewKind(), 255); // no active view
    Create(0);
    Create(1);
    EXPECT_EQ(views.GetCurrentWorkspaceIndex(), manager.CurrentIndex);
    manager.ActiveViewKind = 7;
    EXPECT_EQ(views.GetActiveViewKind(), 7);

    // Its address serves as an identity to compare; the value is not used.
    int view = 0;
    views.SetMouseFilter(true, &view, 1234u);
    const void* filtered = nullptr;
    std::uint32_t time = 0;
    // While a filter is set the query returns true and fills in both the view and the time.
    EXPECT_TRUE(manager.GetMouseFilter(&filtered, &time));
    EXPECT_EQ(filtered, &view);
    EXPECT_EQ(time, 1234u);
    views.SetMouseFilter(false, nullptr, 0);
    // Once the filter is switched off the query returns false, so callers should look at the
    // result before using the two out values.
    EXPECT_FALSE(manager.GetMouseFilter(&filtered, &time));
}
