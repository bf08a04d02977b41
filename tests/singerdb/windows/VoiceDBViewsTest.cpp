// The voice-database grid and PhU list views with real widgets offscreen, checked by their pixels:
// cells, counts, crosses, model rows and alias marks of the grids at their computed places, the PhU
// markers placed by key, the vibrato bands; and the grids' model-source commands, which rewrite only the
// unit's header on disk, and the lists' '.' deletion.
#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/StationaryDBWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

using platform::Colour;
using platform::Rect;

namespace {

// The protected parts the tests look at.
struct ArticulationList : CArticulationPhUWnd {
    using CArticulationPhUWnd::CArticulationPhUWnd;
    using CArticulationPhUWnd::MarkerLabel;
    using CArticulationPhUWnd::PhUAtPoint;
};

// Looks for one exact colour in a rectangle whose right and bottom edges are excluded. It serves
// for drawn text, where the test knows the cell but not which pixels the glyphs cover.
bool Has(const platform::Image& image, const Rect& r, Colour colour)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// Sets up one workspace with real windows on an offscreen host. A test makes a database, adds a
// category and units, creates a view with New, shows it with Show and reads its pixels through
// Paint.
class VoiceDBViews : public ::testing::Test {
protected:
    VoiceDBViews()
    {
        resources::RegisterBitmaps();
        RegisterSingerDBChunks();
        // The view manager is global and points at a member of this fixture, so the destructor has
        // to reset it.
        gui::SetViewManager(&manager);
        int index = -1;
        manager.CreateWorkspace(kVoiceSynthesisWorkspace, &index, nullptr);
        // GetCurrentWorkspace goes by CurrentIndex, so the index has to be set first.
        manager.CurrentIndex = index;
        ws = manager.GetCurrentWorkspace();
    }
    ~VoiceDBViews() override
    {
        // The windows were given the manager and its fonts, so they go first, while the manager
        // and the workspaces still exist.
        windows.clear();
        // Closing workspace 0 moves the next one into its place, so the loop empties the list from
        // the front.
        while (manager.WorkspaceCount > 0)
            manager.CloseWorkspace(0);
        gui::SetViewManager(nullptr);
    }
    // A database of the units over dir/db, installed in the workspace.
    CVoiceDB* MakeDatabase(const std::vector<testsupport::UnitSpec>& units)
    {
        auto db = testsupport::MakeSingerDB(dir.path().string(), "db", units);
        // The dictionary belongs to the database. Moving the owning pointer in the next step does
        // not move the database itself, so the borrowed pointer stays good.
        ws->BorrowDictionary(db->GetDictionary());
        ws->SingerDB = std::move(db);
        return ws->SingerDB->GetVoiceDB();
    }
    // A category of that kind named "demo" (articulation: named after unit 0), current.
    CChunkArray* MakeCategory(CVoiceDB* voice, int kind, const char* name = "demo")
    {
        auto category = CVoiceDB::CreateCategory(kind);
        category->SetName(name);
        // Taken before the move, which hands the category to the voice database; the workspace and
        // the caller keep this plain pointer.
        CChunkArray* raw = category.get();
        voice->AddCategory(kind, std::move(category));
        ws->CurrentCategory = raw;
        return raw;
    }
    // Needs MakeDatabase first, because the unit takes its name from the workspace's dictionary by
    // id. U has to fit the kind, or the cast gives null. The category owns the unit and the
    // returned pointer is for looking at it.
    template <class U> U* AddUnit(CChunkArray* category, int kind, int id, const std::vector<float>& keys)
    {
        std::unique_ptr<CTemplateUnit> unit = CVoiceDB::CreateUnit(kind);
        unit->id = id;
        unit->SetName(ws->Dictionary->GetUnit(id)->GetName());
        for (float key : keys) {
            std::unique_ptr<CPhU> phu = CVoiceDB::CreatePhU(kind);
            phu->key = key;
            unit->AddChild(phu.release());
        }
        // Marks the unit as changed, so that a later SaveFile has it to write.
        unit->SetModified(1);
        auto* raw = dynamic_cast<U*>(unit.get());
        category->AddChild(unit.release());
        return raw;
    }
    // The callers set the voice database beforehand. The view kind is set before Create, and the
    // window then moves into windows, so the returned reference holds until the destructor clears
    // that list.
    template <class W> W& Show(std::unique_ptr<W> w, int kind, int width = 405, int height = 150)
    {
        W& ref = *w;
        w->m_ViewKind = static_cast<unsigned char>(kind);
        w->Create(&h.host());
        w->MoveWindow(Rect{0, 0, width, height}, true);
        w->ShowWindow(true);
        windows.push_back(std::move(w));
        h.pump();
        return ref;
    }
    // Invalidating queues a repaint and the pump carries it out. Without both, the grab could show
    // the picture from before a test's last change.
    platform::Image Paint(CChildWnd& w)
    {
        w.Surface()->invalidateAll();
        h.pump();
        return w.Surface()->grab();
    }
    template <class W> std::unique_ptr<W> New() { return std::make_unique<W>(&manager, manager.Fonts.data(), nullptr); }

    // Members are destroyed in reverse order, so the harness that hosts the windows goes last and
    // the temporary folder outlives the manager with its workspace's database.
    platform::testing::Harness h;
    testsupport::TempDir dir;
    CWorkspaceManager manager;
    CWorkspace* ws = nullptr;
    std::vector<std::unique_ptr<CChildWnd>> windows;
};

// The ids 0 to 3 follow this order, and so do the grid's cells. "s" is the unvoiced one.
const std::vector<testsupport::UnitSpec> kUnits = {{"a"}, {"e"}, {"i"}, {"s", 0, 1}};

TEST_F(VoiceDBViews, StationaryGridDrawsHeadersModelRowsCountsAndCrosses)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kStationary);
    // Three PhUs for "a", one for "e" and no unit for "i" give the grid two different counts and a
    // cross to draw.
    AddUnit<CStationaryUnit>(category, CVoiceDB::kStationary, 0, {-100, 0, 100});
    auto* e = AddUnit<CStationaryUnit>(category, CVoiceDB::kStationary, 1, {0});
    // The sources are phoneme ids: 2 is "i" and 3 is "s", neither of them "e" itself.
    e->residualSource = 2;
    e->eprSource = 3;
    auto grid = New<CStationaryDBWnd>();
    grid->SetVoiceDB(voice);
    CStationaryDBWnd& g = Show(std::move(grid), 44);
    const platform::Image image = Paint(g);
    const Rect r = g.GetPane(0)->PlotRect;
    // Coordinates are relative to the plot. A cell is 18 wide, so the cells start at x = 0, 18, 36
    // and 54.
    auto at = [&](int x, int y) { return image.pixel(r.left + x, r.top + y); };
    // Headers: selected voiced, voiced, unvoiced.
    EXPECT_EQ(at(2, 12), Colour::rgb(227, 219, 183));
    EXPECT_EQ(at(18 + 2, 12), Colour::rgb(208, 192, 138));
    EXPECT_EQ(at(54 + 2, 12), Colour::rgb(220, 220, 220));
    // Model rows: "e" borrows both (sunken white), "a" neither (raised grey).
    EXPECT_EQ(at(18 + 2, 26), Colour::rgb(255, 255, 255));
    EXPECT_EQ(at(18 + 2, 40), Colour::rgb(255, 255, 255));
    EXPECT_EQ(at(2, 26), Colour::rgb(220, 220, 220));
    // Counts: 3 in the selected cell's colour, 1 in the others'; "i" has a cross from (x + 1, 43).
    EXPECT_TRUE(Has(image, Rect{r.left, r.top + 42, r.left + 18, r.top + 57}, Colour::rgb(255, 216, 216)));
    EXPECT_TRUE(Has(image, Rect{r.left + 18, r.top + 42, r.left + 36, r.top + 57}, Colour::rgb(204, 144, 144)));
    EXPECT_EQ(at(36 + 1, 43), Colour::rgb(255, 0, 0));
    // The cross spans the cell, so its other upper end lies 3 short of the cell's right edge.
    EXPECT_EQ(at(36 + 18 - 3, 43), Colour::rgb(255, 0, 0));
    // The two cells with counts must show no pure red, the colour of the cross.
    EXPECT_FALSE(Has(image, Rect{r.left, r.top + 42, r.left + 36, r.top + 57}, Colour::rgb(255, 0, 0)));
    // The strip is narrower than the pane: cells from x = 0, the rest background.
    EXPECT_EQ(at(200, 5), Colour::rgb(0, 0, 0));
    // Picking "i" in the header selects it.
    g.OnLButtonDown(0, r.left + 36 + 5, r.top + 5);
    // x = 41 falls in the cell from 36 to 53, which is number 2.
    EXPECT_EQ(g.m_SelectedCell, 2);
}

TEST_F(VoiceDBViews, TwoThousandPhonemesCapTheScrollRange)
{
    // 2000 cells of 18 make a strip of 36000, more than the scroll bar's limit of 30000. The zoom
    // still follows the full 36000, so just the scroll range is capped.
    std::vector<testsupport::UnitSpec> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back({"p" + std::to_string(i)});
    CVoiceDB* voice = MakeDatabase(many);
    MakeCategory(voice, CVoiceDB::kStationary);
    auto grid = New<CStationaryDBWnd>();
    grid->SetVoiceDB(voice);
    CStationaryDBWnd& g = Show(std::move(grid), 44);
    Paint(g);
    // The scroll bar pointer is used next, so its absence has to end the test.
    ASSERT_NE(g.m_pHScrollBar, nullptr);
    EXPECT_EQ(g.m_pHScrollBar->limit(), 30000);
    EXPECT_NEAR(g.GetPane(0)->XZoom, 36000.0 / g.GetPane(0)->PlotRect.width(), 1e-9);
}

TEST_F(VoiceDBViews, ModelSourceCommandsRewriteOnlyTheUnitHeader)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kStationary);
    auto* a = AddUnit<CStationaryUnit>(category, CVoiceDB::kStationary, 0, {-100, 0, 100});
    // The unit has to be on disk before the commands run, so that there is a file to compare with.
    ASSERT_EQ(ws->SingerDB->SaveFile(0), 0);
    const std::string before = testsupport::readFileBytes(a->GetUnitFile());
    ASSERT_FALSE(before.empty());
    auto grid = New<CStationaryDBWnd>();
    grid->SetVoiceDB(voice);
    CStationaryDBWnd& g = Show(std::move(grid), 44);
    // The command number carries the phoneme id as its distance from the first command: + 2 makes
    // unit 2 the residual source and + 1 below makes unit 1 the EpR source. They act on the
    // selected cell, here "a".
    g.onCommand(CVoiceDBGridWnd::kFirstSourceCommand + 2);
    g.onCommand(CVoiceDBGridWnd::kSecondSourceCommand + 1);
    EXPECT_EQ(a->residualSource, 2);
    EXPECT_EQ(a->eprSource, 1);
    g.onCommand(CStationaryDBWnd::kNoEpRModelCommand);
    // Removing the EpR source sets it to -1 and leaves the residual source as it was.
    EXPECT_EQ(a->residualSource, 2);
    EXPECT_EQ(a->eprSource, -1);
    const std::string after = testsupport::readFileBytes(a->GetUnitFile());
    ASSERT_EQ(after.size(), before.size());
    // Keeps the position of the last byte that differs, or 0 if none does. Above 0 shows that the
    // file did change; below 64 with an unchanged size shows that the PhU data behind the header
    // stayed the same.
    std::size_t last = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            last = i;
    EXPECT_GT(last, 0u);
    EXPECT_LT(last, 64u);
    // A missing unit is created by a source command.
    g.m_SelectedCell = 2;
    g.onCommand(CVoiceDBGridWnd::kSecondSourceCommand + 0);
    auto* i = dynamic_cast<CStationaryUnit*>(category->FindChild("i"));
    ASSERT_NE(i, nullptr);
    // Source 0 is a real choice, the phoneme "a"; having no source is -1.
    EXPECT_EQ(i->eprSource, 0);
}

TEST_F(VoiceDBViews, ThreeHundredPhonemesGiveDistinctCommandRanges)
{
    // 300 is more than fits in one byte, so ids that wrapped at 256 would collide.
    std::vector<testsupport::UnitSpec> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({"p" + std::to_string(i)});
    MakeDatabase(many);
    auto grid = New<CStationaryDBWnd>();
    // The menu is built from the dictionary alone, so this window is neither created nor given a
    // voice database.
    const platform::MenuModel menu = grid->BuildContextMenu();
    const auto& items = menu.bar().at(0).items;
    // Entries 2 and 3 are the submenus for the two model sources, with one item per phoneme.
    ASSERT_EQ(items.size(), 4u);
    std::set<int> ids;
    for (int p : {2, 3}) {
        ASSERT_EQ(items[static_cast<std::size_t>(p)].items.size(), 300u);
        for (const platform::MenuItem& item : items[static_cast<std::size_t>(p)].items)
            ids.insert(item.id);
    }
    // Twice 300 different ids means that the two ranges do not overlap.
    EXPECT_EQ(ids.size(), 600u);
    EXPECT_EQ(items[2].items[299].id, CVoiceDBGridWnd::kFirstSourceCommand + 299);
    EXPECT_EQ(items[3].items[299].id, CVoiceDBGridWnd::kSecondSourceCommand + 299);
    // None of them is a command of the base window's menus.
    for (int id : ids)
        EXPECT_TRUE(id >= CVoiceDBGridWnd::kFirstSourceCommand);
}

TEST_F(VoiceDBViews, EndPhonemeGridShowsTheAliasWithARedSquareForAMissingBegin)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kArticulation, "a");
    // The category "a" is the begin phoneme and the id the end phoneme, so this is a -> e. It has
    // a PhU, yet as an alias it must show no count.
    auto* unit = AddUnit<CArticulationUnit>(category, CVoiceDB::kArticulation, 1, {0});
    unit->aliasFlag = 1;
    // -1 is the missing begin that the red square stands for; the end, 2, is "i" and its name is
    // drawn.
    unit->aliasBegin = -1;
    unit->aliasEnd = 2;
    auto* residual = AddUnit<CArticulationUnit>(category, CVoiceDB::kArticulation, 2, {0, 1});
    residual->residualModel = 1;
    auto grid = New<CArticulationDBWnd>();
    grid->SetVoiceDB(voice);
    // The articulation class draws two grids: view kind 51 gives the end phonemes and 50, in the
    // next test, the begin phonemes.
    CArticulationDBWnd& g = Show(std::move(grid), 51);
    ASSERT_EQ(g.m_CellWidth, 23);
    const platform::Image image = Paint(g);
    const Rect r = g.GetPane(0)->PlotRect;
    // Cells are 23 wide in this grid, so cell 1 starts at 23. Integer division gives 23 / 2 - 2 =
    // 9, the square's offset.
    const int x = 23; // cell 1
    // The square: top-left (x + w / 2 - 2, A + H / 3 - 3) = (x + 9, 24), 5 x 5.
    for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 5; ++dx)
            EXPECT_EQ(image.pixel(r.left + x + 9 + dx, r.top + 24 + dy), Colour::rgb(255, 0, 0)) << dx << " " << dy;
    // The alias end's name below it, in the count colour; no count, no cross.
    EXPECT_TRUE(Has(image, Rect{r.left + x, r.top + 31, r.left + x + 23, r.top + 41}, Colour::rgb(204, 144, 144)));
    // "i" has its residual model (a sunken white band) and 2 PhUs; "e"'s band is raised.
    EXPECT_EQ(image.pixel(r.left + 46 + 2, r.top + 17), Colour::rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(r.left + x + 2, r.top + 17), Colour::rgb(220, 220, 220));
    EXPECT_TRUE(Has(image, Rect{r.left + 46, r.top + 21, r.left + 69, r.top + 41}, Colour::rgb(204, 144, 144)));
}

TEST_F(VoiceDBViews, BeginGridCountsEndPhonemesWithPhUs)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    // EnsureStructure made one articulation category per phoneme; "e" gets PhUs for three end phonemes.
    auto* e = dynamic_cast<CChunkArray*>(voice->GetArticulationList()->FindChild("e"));
    ASSERT_NE(e, nullptr);
    for (int end : {0, 2, 3})
        AddUnit<CArticulationUnit>(e, CVoiceDB::kArticulation, end, {0});
    // The unit for end phoneme 1 has no PhUs and must not be counted, so the cell shows 3 and not
    // 4.
    AddUnit<CArticulationUnit>(e, CVoiceDB::kArticulation, 1, {});
    // Cleared so that the check after the click shows that the pick itself made "e" current.
    ws->CurrentCategory = nullptr;
    auto grid = New<CArticulationDBWnd>();
    grid->SetVoiceDB(voice);
    CArticulationDBWnd& g = Show(std::move(grid), 50);
    const platform::Image image = Paint(g);
    const Rect r = g.GetPane(0)->PlotRect;
    // "3" in cell 1 (not selected), crosses elsewhere.
    EXPECT_TRUE(Has(image, Rect{r.left + 18, r.top + 14, r.left + 36, r.top + 34}, Colour::rgb(204, 144, 144)));
    // "a" has its category but no units with PhUs, so its cell gets a cross.
    EXPECT_EQ(image.pixel(r.left + 1, r.top + 15), Colour::rgb(255, 0, 0));
    // A pick makes "e" the begin phoneme and its category current.
    g.OnLButtonDown(0, r.left + 18 + 5, r.top + 5);
    EXPECT_EQ(ws->PrecedingPhoneme, 1);
    EXPECT_EQ(ws->CurrentCategory, e);
    EXPECT_EQ(g.m_CaptionText, "Articulation database - Begin Phoneme - \"e\"");
}

TEST_F(VoiceDBViews, ListMarkersArePlacedByKey)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kStationary);
    AddUnit<CStationaryUnit>(category, CVoiceDB::kStationary, 0, {-100, 0, 300});
    auto list = New<CStationaryPhUWnd>();
    CStationaryPhUWnd& l = Show(std::move(list), 45);
    l.SelectUnit(0);
    EXPECT_EQ(l.m_CaptionText, "PhU \"a\"");
    // Set directly and not by a click, so that just the drawing of a selected marker is tested.
    l.m_SelectedPhU = 1;
    const platform::Image image = Paint(l);
    const Rect r = l.GetPane(0)->PlotRect;
    const int w = r.width(), h = r.height();
    const float keys[3] = {-100, 0, 300};
    for (int i = 0; i < 3; ++i) {
        // The markers are spread evenly by index and not by key, from 4 at the left to w - 6 at
        // the right.
        const int x = static_cast<int>(4.0 + i / 2.0 * (w - 10));
        // The height follows the key over the unit's own range of 400: -100 sits at h - 5, 0 a
        // quarter of the way up and 300 at the top, at 2.
        const int y = static_cast<int>((h - 5) - (keys[i] + 100.0) / 400.0 * (h - 7));
        const bool selected = i == 1;
        // A marker has a darker outline, probed 2 pixels up and left of its centre, and a paler
        // inside. Selection changes both colours.
        EXPECT_EQ(image.pixel(r.left + x - 2, r.top + y - 2),
                  selected ? Colour::rgb(255, 0, 0) : Colour::rgb(204, 0, 0))
            << i;
        EXPECT_EQ(image.pixel(r.left + x, r.top + y),
                  selected ? Colour::rgb(255, 234, 234) : Colour::rgb(204, 144, 144))
            << i;
    }
    // The band edge lines.
    EXPECT_EQ(image.pixel(r.left + 50, r.top + h - 2), Colour::rgb(250, 250, 250));
    EXPECT_EQ(image.pixel(r.left + 50, r.top + h - 1), Colour::rgb(180, 180, 180));
}

TEST_F(VoiceDBViews, OnePhUSitsInTheMiddleAndEqualKeysOnTheMiddleLine)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kArticulation, "a");
    // -FLT_MAX is the key of an unvoiced PhU, and the label check below relies on it.
    AddUnit<CArticulationUnit>(category, CVoiceDB::kArticulation, 1, {-FLT_MAX});
    // Equal keys have a range of 0, so the height cannot come from dividing by it; the middle line
    // is used.
    AddUnit<CArticulationUnit>(category, CVoiceDB::kArticulation, 2, {50, 50});
    auto list = New<ArticulationList>();
    ArticulationList& l = Show(std::move(list), 52);
    l.SelectUnit(1);
    l.m_SelectedPhU = 0;
    const Rect r = l.GetPane(0)->PlotRect;
    platform::Point point;
    l.GetPopupMenuPoint(&point);
    // The menu point is in screen coordinates, while PlotRect is in the window's, so the expected
    // point is converted.
    EXPECT_EQ(point, l.Surface()->toScreen(platform::Point{r.left + (r.right - r.left) / 2,
                                                           static_cast<int>(r.bottom - 0.5 * r.height())}));
    EXPECT_EQ(l.MarkerLabel(0, -FLT_MAX), "Unvoiced");
    platform::Image image = Paint(l);
    const int w = r.width(), h = r.height();
    // A single PhU has no neighbours to spread between, so the share is 0.5 in both directions.
    const int cx = static_cast<int>(4.0 + 0.5 * (w - 10)), cy = static_cast<int>((h - 5) - 0.5 * (h - 7));
    EXPECT_EQ(image.pixel(r.left + cx, r.top + cy), Colour::rgb(255, 234, 234));
    // Equal keys: markers on the middle line; the marker point on the bottom edge.
    l.SelectUnit(2);
    l.m_SelectedPhU = 1;
    l.GetPopupMenuPoint(&point);
    EXPECT_EQ(point, l.Surface()->toScreen(platform::Point{r.right, r.bottom}));
    image = Paint(l);
    // Two markers take the ends of the spread, x = 4 and x = w - 6, both at the height cy.
    EXPECT_EQ(image.pixel(r.left + 4, r.top + cy), Colour::rgb(204, 144, 144));
    EXPECT_EQ(image.pixel(r.left + w - 6, r.top + cy), Colour::rgb(255, 234, 234));
    // Right of the last slot: slot 2, which opens nothing.
    EXPECT_EQ(l.PhUAtPoint(r.right + 5, r.top + 5), 2);
    // Both press and release are sent, because a full click is what could open a PhU.
    l.OnLButtonDown(0, r.right + 5, r.top + 5);
    l.OnLButtonUp(0, r.right + 5, r.top + 5);
    // Slot 2 is one past the last PhU. The selection becomes -1 and does not keep the invalid 2,
    // and the workspace gets no sound and no PhU.
    EXPECT_EQ(l.m_SelectedPhU, -1);
    EXPECT_EQ(ws->InputSound, nullptr);
    EXPECT_EQ(ws->SelectedPhU, -1);
}

TEST_F(VoiceDBViews, DeletingAPhUResetsTheSelectionsAndSaves)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kStationary);
    auto* unit = AddUnit<CStationaryUnit>(category, CVoiceDB::kStationary, 0, {-100, 0, 100});
    ASSERT_EQ(ws->SingerDB->SaveFile(0), 0);
    auto list = New<CStationaryPhUWnd>();
    CStationaryPhUWnd& l = Show(std::move(list), 45);
    l.SelectUnit(0);
    // Nothing selected: nothing happens.
    l.OnChar('.');
    // With no PhU selected, '.' must not fall back to deleting some default one.
    EXPECT_EQ(unit->GetChildCount(), 3);
    l.m_SelectedPhU = 1;
    // The list and the workspace each hold their own selection, and both must be reset, since the
    // index would otherwise name the PhU that moved up.
    ws->SelectedPhU = 1;
    // Kept to show that the right PhU was deleted: the one from position 2 must now be at position
    // 1.
    CPhU* next = unit->GetPhU(2);
    l.OnChar('.');
    ASSERT_EQ(unit->GetChildCount(), 2);
    EXPECT_EQ(unit->GetPhU(1), next);
    EXPECT_EQ(l.m_SelectedPhU, -1);
    EXPECT_EQ(ws->SelectedPhU, -1);
    EXPECT_EQ(ws->SelectedVibratoPhU, nullptr);
}

TEST_F(VoiceDBViews, VibratoPhUAppearsInEachBand)
{
    CVoiceDB* voice = MakeDatabase(kUnits);
    CChunkArray* category = MakeCategory(voice, CVoiceDB::kVibrato);
    // One PhU without segments; the loop adds one for each of the three parts.
    auto* unit = AddUnit<CVibratoUnit>(category, CVoiceDB::kVibrato, 0, {0});
    CVibratoPhU* phu = unit->GetVibratoPhU(0);
    for (int part = 0; part < 3; ++part) {
        VibratoSegmentDesc desc;
        desc.part = static_cast<int8_t>(part);
        desc.pitch = 0.0f;
        phu->AddSegment(std::make_unique<CVibratoSegment>(desc));
    }
    auto list = New<CVibratoPhUWnd>();
    CVibratoPhUWnd& l = Show(std::move(list), 49, 405, 200);
    l.SelectUnit(0);
    const platform::Image image = Paint(l);
    const Rect r = l.GetPane(0)->PlotRect;
    const int w = r.width();
    // The height of one band, rounded down. The small addend keeps a third that comes out a hair
    // below a whole number from losing a pixel.
    const int t = static_cast<int>(r.height() / 3.0 + 1e-8);
    const int x = static_cast<int>(4.0 + 0.5 * (w - 10));
    for (int b = 0; b < 3; ++b) {
        // c is the bottom edge of band b. The height formula is that of the plain lists with the
        // band height t in place of h, and the lone PhU sits in the middle of each band.
        const int c = (b + 1) * t;
        const int y = static_cast<int>((c - 5) - 0.5 * (t - 7));
        EXPECT_EQ(image.pixel(r.left + x - 2, r.top + y - 2), Colour::rgb(204, 0, 0)) << b;
        EXPECT_EQ(image.pixel(r.left + 50, r.top + c - 2), Colour::rgb(250, 250, 250)) << b;
        int p = -1, s = -1;
        // The same PhU is hit in all three bands, but with another segment: the segments are
        // sorted by part, so segment b lies in band b.
        l.SegmentAtPoint(r.left + x, r.top + y, &p, &s);
        EXPECT_EQ(p, 0) << b;
        EXPECT_EQ(s, b) << b;
    }
    std::string parts;
    phu->AppendSegmentParts(&parts);
    EXPECT_EQ(parts, "attack body release ");
}

} // namespace
