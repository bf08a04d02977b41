// The analysis presets of the singer-database and karaoke workspaces: their writes in order, the
// values they leave, and what they leave alone.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/AnalysisPresets.h"
#include "app/Workspace.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"

namespace {

// Checks both analysis presets against one table that holds, for each keyword id, the position and
// value of its write in either preset. Expected turns the table into the ordered write list of one
// preset. The first test compares that list with the preset itself, entry by entry. The second
// replays it on a separate parameter set and compares the outcome with what the application's
// apply function leaves in a workspace. Positions count from 1, so id 88, with karaoke position 0,
// belongs to the singer-database preset alone.
struct Row {
    unsigned id;
    int singerOrder; // 0: not written
    float singerValue;
    int karaokeOrder;
    float karaokeValue;
};

// Keyword id, and the position and value of its write in each preset.
const std::vector<Row> kTable = {
    {77, 1, 8, 2, 2},          {79, 2, 10, 3, 10},
    {54, 3, 172, 4, 43.06f},   {88, 4, 1, 0, 0},
    {80, 5, 0, 1, 1},          {3, 6, -200, 5, -200},
    {78, 7, 1, 6, 1},          {81, 8, 2, 7, 2},
    {12, 9, 25, 8, 25},        {13, 10, 80, 9, 80},
    {14, 11, 2500, 10, 2500},  {20, 12, 1, 11, 1},
    {5, 13, 1, 12, 0},         {87, 14, 0, 13, 1},
    {72, 15, 0, 14, 0},        {73, 16, 0, 15, 10},
    {46, 17, 0, 16, 0},        {84, 18, 0, 17, 0},
    {86, 19, 1, 18, 1},        {4, 20, 350, 19, 350},
    {2, 21, 22050, 20, 22050}, {0, 22, 1, 21, 1},
    {45, 23, 0, 22, 0},        {62, 24, 0, 23, 0},
    {42, 25, 4, 24, 0},        {61, 26, 3, 25, 3},
    {33, 27, 1, 26, 1},        {34, 28, 0, 27, 0},
    {8, 29, 1, 28, 1},         {51, 30, 1, 29, 1},
    {18, 31, 0, 30, 0},        {9, 32, 0, 31, 0},
    {17, 33, 1, 32, 1},        {22, 34, 400000, 33, 400000},
    {15, 35, 100, 34, 100},    {16, 36, 100, 35, 100},
    {26, 37, 0, 36, 0},        {27, 38, 0, 37, 0},
};

std::vector<AnalysisPresetWrite> Expected(bool karaoke)
{
    // One entry per written row: all 38 rows for the singer database, 37 for karaoke, which skips
    // id 88. The sizes must change together with the table, since a position beyond the size makes
    // at() throw.
    std::vector<AnalysisPresetWrite> writes(karaoke ? 37 : 38);
    for (const Row& row : kTable) {
        const int order = karaoke ? row.karaokeOrder : row.singerOrder;
        // Position 1 goes to index 0; id 54, fourth in the karaoke preset, lands at index 3.
        if (order > 0)
            writes.at(static_cast<std::size_t>(order - 1)) = {row.id, karaoke ? row.karaokeValue : row.singerValue};
    }
    return writes;
}

} // namespace

TEST(AnalysisPresets, TheWritesFollowTheTablesOrder)
{
    for (bool karaoke : {false, true}) {
        const std::span<const AnalysisPresetWrite> preset =
            karaoke ? KaraokeAnalysisPreset() : SingerDBAnalysisPreset();
        const std::vector<AnalysisPresetWrite> expected = Expected(karaoke);
        // Stops the test on a size mismatch, before the loop could index past the end of the
        // preset.
        ASSERT_EQ(preset.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(preset[i].Id, expected[i].Id) << "write " << i;
            EXPECT_EQ(preset[i].Value, expected[i].Value) << "write " << i;
        }
    }
    // Index 3 is the write of id 54; comparing bits pins the exact float nearest to 43.06.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(KaraokeAnalysisPreset()[3].Value), 0x422C3D71u);
}

TEST(AnalysisPresets, TheApplicationsPresetsWriteIntoTheWorkspacesSetAndKeepTheRest)
{
    for (bool karaoke : {false, true}) {
        SCOPED_TRACE(karaoke ? "karaoke" : "singer database");
        // Static members of one signature, so a plain function pointer can hold either.
        auto apply = karaoke ? &CLumeros2App::ApplyKaraokeAnalysisPreset : &CLumeros2App::ApplySingerDBAnalysisPreset;
        // A null workspace has to be accepted; returning at all is the check.
        apply(nullptr);

        // A workspace without a set gets a default one first.
        CWorkspace fresh;
        apply(&fresh);
        ASSERT_NE(fresh.AnalysisParams, nullptr);
        // Id 21 is in neither preset, so it must still read as in an untouched set.
        const CSmsAnalysisParams defaults;
        EXPECT_EQ(fresh.AnalysisParams->GetValue(21, 0.0f), defaults.GetValue(21, 0.0f));

        // An existing set stays the same object; what the preset does not name keeps its value.
        CWorkspace ws;
        ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
        CSmsAnalysisParams reference;
        // Both sets start alike, so a later difference can come only from the preset. Id 88 starts
        // at 0, which makes the singer-database write of 1 visible and shows that karaoke leaves
        // it.
        for (CSmsAnalysisParams* set : {ws.AnalysisParams.get(), &reference}) {
            set->SetParameter(21, 1.0f, 123456.0f); // KeepSineFreqDeviations
            set->SetParameter(47, 2.0f, 123456.0f); // nPhonemes
            set->SetParameter(88, 0.0f, 123456.0f); // RefinePeakWithPitchAdaptedWindow
        }
        const CSmsAnalysisParams* set = ws.AnalysisParams.get();
        apply(&ws);
        EXPECT_EQ(ws.AnalysisParams.get(), set);
        EXPECT_EQ(ws.AnalysisParams->GetValue(21, 0.0f), 1.0f);
        EXPECT_EQ(ws.AnalysisParams->GetValue(47, 0.0f), 2.0f);
        EXPECT_EQ(ws.AnalysisParams->GetValue(88, 0.0f), karaoke ? 0.0f : 1.0f);
        // Every parameter ends as the table's writes, made one by one in order, leave it.
        for (const AnalysisPresetWrite& write : Expected(karaoke))
            reference.SetParameter(write.Id, write.Value, 123456.0f);
        // Runs over all ids, including those outside the table, so a stray write that changes a
        // value shows up too.
        for (unsigned id = 0; id < CSmsAnalysisParams::kParamCount; ++id)
            for (float time : {0.0f, 0.5f, 3.0f})
                EXPECT_EQ(ws.AnalysisParams->GetValue(id, time), reference.GetValue(id, time)) << "id " << id;
    }
}
