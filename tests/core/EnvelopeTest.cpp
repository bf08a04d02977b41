/*
 * Checks the envelope, a curve held either as points on an x axis from 0 to 1 or as an array of
 * samples whose x is the index. The tests first build envelopes through Configure, AddPoint and
 * SetUniformValues, then read, measure and combine them, and last write them as records and read
 * them back. Where a fast path exists, such as reads of many x or merged insertions, its result is
 * compared exactly with the plain one-at-a-time call. Several calls report refusals as small
 * numeric codes, which the tests fix as part of the contract.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestChunks.h"
#include "core/Envelope.h"
#include "core/PointEnvelope.h"
#include "core/SampleEnvelope.h"
#include "support/TempDir.h"

namespace {

using Pts = std::vector<std::pair<double, float>>;

// A float-valued point list with range -1000 .. 1000 holding exactly the given points (first at 0, last at 1).
void MakeList(CEnvelope& e, const Pts& pts, signed char interpolation = CEnvelope::kLinear,
              signed char storage = CEnvelope::kStorageContiguousPoints)
{
    // Configuring with a count of 1 still gives the two end points at 0 and 1, so adding x = 0 and
    // x = 1 replaces their values instead of inserting. A list that leaves out one of the ends
    // would keep the default 0 there.
    e.Configure(storage, CEnvelope::kFloatValues, interpolation, -1000.0f, 1000.0f, 0.0f, 1, 0, 0);
    for (const auto& [x, y] : pts)
        e.AddPoint(x, y);
}

void MakeSamples(CEnvelope& e, std::initializer_list<float> values, signed char interpolation = CEnvelope::kLinear)
{
    // The array starts with one sample and SetUniformValues resizes it to the number of values
    // given, so the count passed here has no influence on the result.
    e.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, interpolation, -1000.0f, 1000.0f, 0.0f, 1, 0, 0);
    std::vector<float> v(values);
    e.SetUniformValues(v.data(), static_cast<int>(v.size()));
}

Pts PointsOf(const CEnvelope& e)
{
    Pts out;
    for (int i = 0; i < e.GetCount(); ++i) {
        double x;
        float y;
        e.GetPoint(i, &x, &y);
        out.emplace_back(x, y);
    }
    return out;
}

void ExpectPointsNear(const CEnvelope& e, const Pts& expected)
{
    const Pts got = PointsOf(e);
    // An ASSERT in a helper returns from the helper alone; the calling test goes on. It is needed
    // here because the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].first, expected[i].first) << "point " << i;
        EXPECT_FLOAT_EQ(got[i].second, expected[i].second) << "point " << i;
    }
}

std::vector<float> SamplesOf(const CEnvelope& e)
{
    std::vector<float> out;
    for (int i = 0; i < e.GetCount(); ++i)
        out.push_back(e.GetValueAt(i));
    return out;
}

} // namespace

// ----------------------------------------------------------------------------------------------- configuration

TEST(Envelope, FreshPointListHasTwoPointsAtTheDefault)
{
    // A point list cannot hold fewer than its two end points, so counts from -3 to 2 all give the
    // same envelope. The reads at -1 and 2 show that x outside the axis takes the value of the
    // nearer end.
    for (int count : {-3, 0, 1, 2}) {
        CEnvelope e;
        e.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, 0.0f, 10.0f, 4.0f,
                    count, 0, 0);
        EXPECT_EQ(PointsOf(e), (Pts{{0.0, 4.0f}, {1.0, 4.0f}}));
        for (double x : {-1.0, 0.0, 0.3, 0.999, 2.0})
            EXPECT_EQ(e.GetValue(x), 4.0f);
        EXPECT_EQ(e.IsUntouched(), 1);
    }
}

TEST(Envelope, ConfigureFixesRangeAndDefault)
{
    CEnvelope e;
    // The maximum is settled before the default: 2 is below the minimum 5 and becomes 5, and the
    // default 7 is then judged against 5 .. 5.
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, 1, 5.0f, 2.0f, 7.0f, 1, 0, 0);
    EXPECT_EQ(e.GetRangeMax(), 5.0f);     // below the minimum: raised to it
    EXPECT_EQ(e.GetDefaultValue(), 5.0f); // outside the range: the maximum
    e.Configure(CEnvelope::kStorageSamples, 1, 1, 0.0f, 10.0f, 3.0f, 0, 0, 0);
    EXPECT_EQ(SamplesOf(e), (std::vector<float>{3.0f})); // a sample array gets at least one sample
}

TEST(Envelope, ConfigureForKindPresets)
{
    // `code` is what ConfigureForKind returns. Kinds 1 and 5 are accepted with code 0 although
    // they hold no data, while numbers outside 0 .. 10 give code 2; both leave the storage empty,
    // so the storage kind alone does not tell a refusal.
    struct Case {
        int kind;
        int code;
        signed char storage;
        float min, max;
    };
    const Case cases[] = {
        {0, 0, CEnvelope::kStorageContiguousPoints, -200, 200},
        {6, 0, CEnvelope::kStorageContiguousPoints, -200, 200},
        {3, 0, CEnvelope::kStorageSamples, -200, 200},
        {7, 0, CEnvelope::kStorageSamples, -200, 200},
        {8, 0, CEnvelope::kStorageContiguousPoints, 0, 100000},
        {10, 0, CEnvelope::kStorageContiguousPoints, 0, 100000},
        {1, 0, CEnvelope::kStorageNone, 0, 0},
        {5, 0, CEnvelope::kStorageNone, 0, 0},
        {-1, 2, CEnvelope::kStorageNone, 0, 0},
        {11, 2, CEnvelope::kStorageNone, 0, 0},
    };
    for (const Case& c : cases) {
        CEnvelope e;
        EXPECT_EQ(e.ConfigureForKind(static_cast<signed char>(c.kind)), c.code) << c.kind;
        EXPECT_EQ(e.GetStorageKind(), c.storage) << c.kind;
        EXPECT_EQ(e.GetRangeMin(), c.min) << c.kind;
        EXPECT_EQ(e.GetRangeMax(), c.max) << c.kind;
        // With a count: the same preset, holding that many points or samples.
        CEnvelope sized;
        EXPECT_EQ(sized.ConfigureForKind(static_cast<signed char>(c.kind), 7), c.code) << c.kind;
        EXPECT_EQ(sized.GetStorageKind(), c.storage) << c.kind;
        EXPECT_EQ(sized.GetRangeMin(), c.min) << c.kind;
        EXPECT_EQ(sized.GetRangeMax(), c.max) << c.kind;
        // The count is ignored where the preset has no storage; for the others it is taken as it
        // is, since 7 is above the minimum of two points or one sample.
        EXPECT_EQ(sized.GetCount(), c.storage == CEnvelope::kStorageNone ? 0 : 7) << c.kind;
    }
    EXPECT_EQ(CPointEnvelope().GetStorageKind(), CEnvelope::kStorageContiguousPoints);
    EXPECT_EQ(CSampleEnvelope().GetStorageKind(), CEnvelope::kStorageSamples);
    EXPECT_EQ(CSampleEnvelope().GetCount(), 1);
}

TEST(Envelope, EmptyEnvelopeDoesNothing)
{
    CEnvelope e;
    // AddPoint answers 0 on an envelope without storage, so its result does not tell the caller
    // that nothing was stored.
    EXPECT_EQ(e.AddPoint(0.5, 3.0f), 0);
    EXPECT_EQ(e.GetValue(0.5), 0.0f);
    EXPECT_EQ(e.GetCount(), 0);
    float mean = -1.0f;
    // On a refusal the output is not written: the mean keeps the -1 put there before the call.
    EXPECT_EQ(e.GetHistogramMeanDeviation(&mean, nullptr), 1);
    EXPECT_EQ(mean, -1.0f);
}

TEST(Envelope, CopyToAndCloneCopyDataNotFlags)
{
    CEnvelope a;
    MakeList(a, {{0, 1}, {0.3, 5}, {1, 2}}, CEnvelope::kCubic, CEnvelope::kStorageSeparatePoints);
    // The source has been changed through AddPoint and has a file precision of 2. The copy below
    // nevertheless counts as untouched and has precision 0, so a caller who wants the same file
    // format must set the precision again.
    a.SetFilePrecision(2);
    CEnvelope b(3); // a sample array to be replaced
    a.CopyTo(&b);
    EXPECT_EQ(b.GetStorageKind(), CEnvelope::kStorageSeparatePoints);
    EXPECT_EQ(b.GetInterpolationKind(), CEnvelope::kCubic);
    EXPECT_EQ(PointsOf(b), PointsOf(a));
    EXPECT_EQ(b.IsUntouched(), 1);
    EXPECT_EQ(b.GetFilePrecision(), 0);
    auto c = a.Clone();
    EXPECT_EQ(PointsOf(*c), PointsOf(a));
}

// ------------------------------------------------------------------------------------------------------ AddPoint

TEST(Envelope, WholeEnvelopeValueMakesItConstant)
{
    CEnvelope list;
    MakeList(list, {{0, 1}, {0.1, 2}, {0.2, 3}, {0.3, 4}, {0.4, 5}, {0.5, 6}, {0.6, 7}, {0.7, 8}, {0.8, 9}, {1, 10}});
    ASSERT_EQ(list.GetCount(), 10);
    // This special x sets the value everywhere. A point list also drops its inner points, from ten
    // to two, while a sample array keeps its five samples, because their number is its length.
    list.AddPoint(CEnvelope::kWholeEnvelope, 3.0f);
    EXPECT_EQ(PointsOf(list), (Pts{{0.0, 3.0f}, {1.0, 3.0f}}));

    CEnvelope samples;
    MakeSamples(samples, {1, 2, 3, 4, 5});
    samples.AddPoint(CEnvelope::kWholeEnvelope, 3.0f);
    EXPECT_EQ(SamplesOf(samples), (std::vector<float>(5, 3.0f)));
}

TEST(Envelope, AddPointClampsAndTruncates)
{
    CEnvelope e(0); // -200 .. 200
    // A value outside the range is clamped, not refused: 250 becomes 200. The new point lies
    // between the two ends, hence at index 1.
    e.AddPoint(0.5, 250.0f);
    EXPECT_EQ(e.GetValueAt(1), 200.0f);
    EXPECT_EQ(e.IsUntouched(), 0);

    CEnvelope n;
    n.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kIntegerValues, CEnvelope::kLinear, -10.0f, 10.0f, 2.5f,
                1, 0, 0);
    // Integer envelopes cut the fraction toward zero, so -2.7 becomes -2 and 9.9 becomes 9.
    // Rounding down would give -3. The default is treated differently by Reset, which rounds it.
    n.AddPoint(0.5, -2.7f);
    EXPECT_EQ(n.GetValueAt(1), -2.0f);
    n.SetValueAt(0, 9.9f);
    EXPECT_EQ(n.GetValueAt(0), 9.0f);
    n.Reset();
    EXPECT_EQ(PointsOf(n), (Pts{{0.0, 3.0f}, {1.0, 3.0f}})); // default 2.5 rounds to 3
}

TEST(Envelope, AddPointsAndMergePointsMatchRepeatedAddPoint)
{
    // Every storage and value kind, starting from a plain, a uniformly spaced and a longer list, fed
    // rising runs, random x, edges, repeats, NaN, the whole-envelope x and clamped values.
    struct Start {
        signed char storage;
        signed char values;
        int count;
        int uniform;
    };
    const Start starts[] = {
        {CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, 1, 0},
        {CEnvelope::kStorageSeparatePoints, CEnvelope::kFloatValues, 1, 0},
        {CEnvelope::kStorageContiguousPoints, CEnvelope::kIntegerValues, 5, 1},
        {CEnvelope::kStorageSeparatePoints, CEnvelope::kFloatValues, 9, 1},
        {CEnvelope::kStorageSamples, CEnvelope::kFloatValues, 4, 0},
        {CEnvelope::kStorageNone, CEnvelope::kFloatValues, 1, 0},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The values reach 150 while the envelopes below are limited to 100, so a good part of them
    // must be clamped.
    std::uniform_real_distribution<float> value(-150.0f, 150.0f);
    std::vector<double> x;
    for (int run = 0; run < 40; ++run) {
        const int kind = run % 4;
        // Each run starts somewhere in the lower half and adds between one and seven x of one
        // kind. The forty runs give 155 values, and the nine edge values bring the list to 164.
        double at = unit(rng) * 0.5;
        for (int k = 0; k < 1 + run % 7; ++k) {
            if (kind == 0)
                at += unit(rng) * 0.05; // rising, may pass 1
            else if (kind == 1)
                at = unit(rng) * 3.0 - 1.0; // anywhere, also past both ends
            else if (kind == 2)
                at += 5e-9; // closer than the append tolerance
            x.push_back(kind == 3 ? 0.5 : at); // kind 3: one x again and again
        }
    }
    // Each edge value goes into the middle of the list as it stands, so the special cases
    // interrupt ordinary insertions instead of forming a block at one end.
    for (double edge : {0.0, 1e-9, 2e-8, 0.999999995, 1.0, std::nan(""), CEnvelope::kWholeEnvelope, 0.25, 0.75})
        x.insert(x.begin() + static_cast<long>(x.size() / 2), edge);
    // The whole mix, its second half, a list that opens with a run of appends, and the mix without the
    // whole-envelope x eight times over (long enough to be sorted in bands, its x repeated with other
    // values).
    std::vector<double> eightTimes;
    // The whole-envelope x is left out because it would wipe everything merged before it. NaN
    // stays in, since it compares unequal to everything. That leaves 163 values, repeated eight
    // times: 1304.
    for (int k = 0; k < 8; ++k)
        for (double at : x)
            if (at != CEnvelope::kWholeEnvelope)
                eightTimes.push_back(at);
    const std::vector<std::vector<double>> inputs = {
        x, std::vector<double>(x.begin() + static_cast<long>(x.size() / 2), x.end()), {0.95, 0.96, 0.97}, eightTimes};
    // One set of 1304 values serves every input; shorter inputs use its beginning. In the repeated
    // list the same x therefore comes with different values, and the result depends on the later
    // one winning.
    std::vector<float> y(eightTimes.size());
    for (float& v : y)
        v = value(rng);
    for (const Start& start : starts) {
        for (size_t input = 0; input < inputs.size(); ++input) {
            const std::vector<double>& xs = inputs[input];
            CEnvelope one, many, merged;
            for (CEnvelope* e : {&one, &many, &merged})
                e->Configure(start.storage, start.values, CEnvelope::kLinear, -100.0f, 100.0f, 1.0f, start.count,
                             start.uniform, 0);
            // One AddPoint after another is the reference. The two bulk calls have to end in the
            // same state, whatever order they process the points in.
            for (size_t i = 0; i < xs.size(); ++i)
                one.AddPoint(xs[i], y[i]);
            many.AddPoints(xs.data(), y.data(), static_cast<int>(xs.size()));
            merged.MergePoints(xs.data(), y.data(), static_cast<int>(xs.size()));
            SCOPED_TRACE(testing::Message() << "storage " << int(start.storage) << " count " << start.count
                                            << " input " << input);
            for (const CEnvelope* e : {&many, &merged}) {
                ASSERT_EQ(e->GetCount(), one.GetCount());
                // NaN never equals itself, so these comparisons would also fail if a NaN x had
                // been stored as a point.
                EXPECT_EQ(PointsOf(*e), PointsOf(one));
                EXPECT_EQ(SamplesOf(*e), SamplesOf(one));
                // The flags are compared as well, since later reads choose their method by them
                // and a wrong flag would not show in the points.
                EXPECT_EQ(e->ArePointsSorted(), one.ArePointsSorted());
                EXPECT_EQ(e->IsUniformlySpaced(), one.IsUniformlySpaced());
                EXPECT_EQ(e->IsUntouched(), one.IsUntouched());
            }
        }
    }
}

TEST(Envelope, EdgeToleranceDiffersBetweenStorages)
{
    CEnvelope contiguous, separate;
    MakeList(contiguous, {{0, 1}, {1, 2}});
    MakeList(separate, {{0, 1}, {1, 2}}, CEnvelope::kLinear, CEnvelope::kStorageSeparatePoints);
    // The new x lies 5e-9 from the end. Contiguous storage takes that as the end point and
    // replaces its value; separate storage inserts a third point. Code that moves between the two
    // storages cannot count on equal numbers of points.
    contiguous.AddPoint(0.000000005, 7.0f);
    separate.AddPoint(0.000000005, 7.0f);
    EXPECT_EQ(PointsOf(contiguous), (Pts{{0.0, 7.0f}, {1.0, 2.0f}}));
    EXPECT_EQ(PointsOf(separate), (Pts{{0.0, 1.0f}, {0.000000005, 7.0f}, {1.0, 2.0f}}));
    contiguous.AddPoint(0.999999995, 8.0f);
    separate.AddPoint(0.999999995, 8.0f);
    EXPECT_EQ(contiguous.GetCount(), 2);
    EXPECT_EQ(contiguous.GetValueAt(1), 8.0f);
    // Two ends plus one point close to each of them.
    EXPECT_EQ(separate.GetCount(), 4);
}

TEST(Envelope, RandomInsertionsKeepTheListSortedInBothStorages)
{
    for (signed char storage : {CEnvelope::kStorageContiguousPoints, CEnvelope::kStorageSeparatePoints}) {
        CEnvelope e;
        MakeList(e, {{0, 0}, {1, 0}}, CEnvelope::kLinear, storage);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> xs(0.001, 0.999);
        std::vector<double> added;
        for (int k = 0; k < 500; ++k) {
            const double x = xs(rng);
            added.push_back(x);
            e.AddPoint(x, static_cast<float>(k));
        }
        // The 500 insertions and the two ends make 502 points. Repeating an x must replace the
        // value without raising that number.
        e.AddPoint(added[10], -5.0f); // an existing x replaces its value
        ASSERT_EQ(e.GetCount(), 502);
        const Pts pts = PointsOf(e);
        // Strictly rising, not just sorted: equal neighbours would mean that an existing x had
        // been inserted a second time.
        for (size_t i = 1; i < pts.size(); ++i)
            ASSERT_LT(pts[i - 1].first, pts[i].first);
        EXPECT_EQ(e.GetValue(added[10]), -5.0f);
        // Point 400 was added with the value 400. Reading it back exactly shows that x and value
        // were moved together by later insertions.
        EXPECT_EQ(e.GetValue(added[400]), 400.0f);
    }
}

TEST(Envelope, UniformListTurnsNonUniformOnAnOffGridPoint)
{
    CEnvelope e;
    // Five uniform points lie at 0, 0.25, 0.5, 0.75 and 1, so the read at 0.6 is 20 + (0.1 / 0.25)
    // * 10 = 24.
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
    const float v[] = {0, 10, 20, 30, 40};
    e.SetUniformValues(v, 5);
    EXPECT_EQ(e.IsUniformlySpaced(), 1);
    EXPECT_FLOAT_EQ(e.GetValue(0.6), 24.0f);
    // 0.3 lies between two grid points, so the list can no longer be indexed by x * (count - 1).
    // The flag has to go with the insertion; otherwise the reads below would pick the wrong
    // segment.
    e.AddPoint(0.3, 50.0f);
    EXPECT_EQ(e.IsUniformlySpaced(), 0);
    EXPECT_EQ(e.GetCount(), 6);
    EXPECT_FLOAT_EQ(e.GetValue(0.3), 50.0f);
    // Halfway between the new point (0.3, 50) and (0.5, 20), hence 35.
    EXPECT_FLOAT_EQ(e.GetValue(0.4), 50.0f + (0.1 / 0.2) * (20.0f - 50.0f));
    EXPECT_FLOAT_EQ(e.GetValue(0.6), 24.0f);
}

TEST(Envelope, UniformListAddPointOnTheGridReplaces)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
    const float v[] = {0, 10, 20, 30, 40};
    e.SetUniformValues(v, 5);
    // 0.5 is grid point 2 exactly, so its value changes and the count stays at 5.
    e.AddPoint(0.5, -7.0f);
    EXPECT_EQ(e.GetCount(), 5);
    EXPECT_EQ(e.GetValueAt(2), -7.0f);
}

// Taking a vector's values gives the envelope SetUniformValues gives, for every storage, and a reserve
// leaves the points as they are.
TEST(Envelope, TakeUniformValuesMatchesSetUniformValues)
{
    const signed char storages[] = {CEnvelope::kStorageSamples, CEnvelope::kStorageContiguousPoints,
                                    CEnvelope::kStorageSeparatePoints};
    const std::vector<float> values = {-3.5f, 7.25f, 0.0f, 99.0f, -1.0f};
    for (signed char storage : storages) {
        for (int count : {1, 3, 8}) {
            CEnvelope set, taken;
            // Both envelopes are uniform, have the floor guard on and start with a count that
            // differs from the five values, so both calls must resize and keep the switches.
            for (CEnvelope* e : {&set, &taken})
                e->Configure(storage, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f, 2.0f, count, 1, 1);
            set.SetUniformValues(values.data(), static_cast<int>(values.size()));
            std::vector<float> given = values;
            taken.TakeUniformValues(given);
            taken.ReservePoints(64);
            SCOPED_TRACE(testing::Message() << "storage " << int(storage) << " count " << count);
            EXPECT_EQ(PointsOf(taken), PointsOf(set));
            EXPECT_EQ(taken.GetCount(), static_cast<int>(values.size()));
            EXPECT_EQ(taken.IsUniformlySpaced(), set.IsUniformlySpaced());
            EXPECT_EQ(taken.IsUntouched(), set.IsUntouched());
            EXPECT_EQ(taken.GetFloorGuard(), set.GetFloorGuard());
            // The x values serve both axes: 1.7 and 3.9 fall between samples of an array, but
            // beyond the end of a point list.
            for (double x : {0.0, 0.3, 1.7, 3.9, 0.99})
                EXPECT_EQ(taken.GetValue(x), set.GetValue(x)) << "x " << x;
            // A sample array may take over the vector's own storage, so its contents afterwards
            // are checked only for point lists, where the caller's values stay as they were.
            if (storage != CEnvelope::kStorageSamples) {
                EXPECT_EQ(given, values);
            }
        }
    }
}

TEST(Envelope, SampleArrayAutoExtends)
{
    CEnvelope e;
    MakeSamples(e, {1, 2, 3, 4});
    e.AddPoint(1.4, 9.0f); // nearest sample
    EXPECT_EQ(e.GetValueAt(1), 9.0f);
    // 6.2 rounds to index 6, so the array grows from four to seven samples. The gap at 4 and 5 is
    // filled with the default, 0.
    e.AddPoint(6.2, 1.0f);
    EXPECT_EQ(SamplesOf(e), (std::vector<float>{1, 9, 3, 4, 0, 0, 1}));
    EXPECT_EQ(e.GetValue(7.5), e.GetDefaultValue()); // past the end
    EXPECT_EQ(e.GetValue(6.0), 1.0f);
    EXPECT_EQ(e.GetValue(6.7), 1.0f); // not beyond the last index: the last sample
    e.AddPoint(6.0, 5.0f);
    EXPECT_EQ(e.GetCount(), 7);
    EXPECT_EQ(e.GetValueAt(6), 5.0f);
}

TEST(Envelope, SetPointXKeepsOrderAndLeavesTheGrid)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 3, 1, 0);
    // A moved point stops 2e-8 short of its neighbour, so the order survives whatever x is asked
    // for. Moving a point also takes the list off the uniform grid.
    e.SetPointX(1, 0.0);
    EXPECT_EQ(PointsOf(e)[1].first, 2e-8);
    EXPECT_EQ(e.IsUniformlySpaced(), 0);
    e.SetPointX(1, 1.0);
    EXPECT_EQ(PointsOf(e)[1].first, 1.0 - 2e-8);
    e.SetPointX(0, 0.5); // end points never move
    EXPECT_EQ(PointsOf(e)[0].first, 0.0);
}

TEST(Envelope, DeletingPoints)
{
    CEnvelope e;
    MakeList(e, {{0, 1}, {0.2, 2}, {0.4, 3}, {0.6, 4}, {1, 5}});
    // The end points of a list must stay, since every read relies on points at 0 and 1; the
    // request is dropped without a failure.
    e.DeletePoint(0); // ignored
    e.DeletePoint(2);
    EXPECT_EQ(PointsOf(e), (Pts{{0, 1}, {0.2, 2}, {0.6, 4}, {1, 5}}));
    e.DeletePointsInRange(0.1, 0.3);
    EXPECT_EQ(PointsOf(e), (Pts{{0, 1}, {0.6, 4}, {1, 5}}));
    e.DeletePointsInRange(0.7, 0.9); // no point inside: nothing changes
    EXPECT_EQ(e.GetCount(), 3);
    // The two end points are not removed by a range that covers them. With no inner point left,
    // the list goes back to its default, which is why the end values 1 and 5 become 0.
    e.DeletePointsInRange(0, 1); // every inner point: reset
    EXPECT_EQ(PointsOf(e), (Pts{{0, 0}, {1, 0}}));

    CEnvelope two;
    MakeList(two, {{0, 1}, {1, 5}});
    // A list that had no inner points to begin with is not reset: its end values 1 and 5 survive.
    two.DeletePointsInRange(0.2, 0.8);
    EXPECT_EQ(PointsOf(two), (Pts{{0, 1}, {1, 5}}));

    CEnvelope s;
    MakeSamples(s, {1, 2, 3});
    // Sample arrays have no fixed ends, so index 0 can go and the others move down by one.
    s.DeletePoint(0);
    EXPECT_EQ(SamplesOf(s), (std::vector<float>{2, 3}));
}

TEST(Envelope, PointQueries)
{
    CEnvelope e;
    MakeList(e, {{0, 0}, {0.2, 1}, {0.5, 2}, {0.6, 3}, {1, 4}});
    EXPECT_EQ(e.FindNearestPoint(0.05), 0);
    EXPECT_EQ(e.FindNearestPoint(0.3), 1);
    // From 0.4 the distances are 0.2 to the point at 0.2 and 0.1 to the one at 0.5, which gives
    // index 2.
    EXPECT_EQ(e.FindNearestPoint(0.4), 2);
    EXPECT_EQ(e.FindNearestPoint(0.9), 4);
    EXPECT_EQ(e.FindSegment(0.1), 0);
    // The segment is named by its left point, and an x on a point belongs to the segment starting
    // there. At x = 1 that is the last point itself, which has no right neighbour, so a caller
    // must not read index + 1 unchecked.
    EXPECT_EQ(e.FindSegment(0.5), 2);
    EXPECT_EQ(e.FindSegment(0.55), 2);
    EXPECT_EQ(e.FindSegment(1.0), 4);
    int first = -1;
    // The range includes its lower end but not its upper: 0.2 and 0.5 count, 0.6 does not. With
    // the limits reversed the count is 0.
    EXPECT_EQ(e.CountPointsInRange(0.1, 0.6, &first), 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(e.CountPointsInRange(0.7, 0.6, &first), 0);
    int index;
    double x;
    float y;
    e.GetNearestPoint(0.58, &index, &x, &y);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(x, 0.6);
    EXPECT_EQ(y, 3.0f);
}

TEST(Envelope, SortSamples)
{
    CEnvelope s;
    MakeSamples(s, {3, -1, 2, -1, 0});
    EXPECT_EQ(s.SortSamples(), 0);
    EXPECT_EQ(SamplesOf(s), (std::vector<float>{-1, -1, 0, 2, 3}));
    CEnvelope p(0);
    // Points are kept in order of x and cannot be sorted by value, so a point list is refused with
    // 1.
    EXPECT_EQ(p.SortSamples(), 1);
}

// ---------------------------------------------------------------------------------------------------- evaluation

TEST(Envelope, LinearEvaluationAndFloorGuard)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 100.0f, 0.0f, 1, 0, 0);
    e.AddPoint(1.0, 10.0f);
    EXPECT_EQ(e.GetValue(0.25), 2.5f);
    // With the guard on, a segment that has one end at the range minimum, here 0, is not
    // interpolated: the other end's value holds over its inside. Without it the same read gave
    // 2.5.
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 100.0f, 0.0f, 1, 0, 1);
    e.AddPoint(1.0, 10.0f);
    EXPECT_EQ(e.GetValue(0.25), 10.0f); // the left value lies at the floor
    e.AddPoint(0.0, 4.0f);
    e.AddPoint(1.0, 0.0f);
    EXPECT_EQ(e.GetValue(0.75), 4.0f); // the right value lies at the floor
}

TEST(Envelope, StepAndCubicEvaluation)
{
    CEnvelope step;
    MakeList(step, {{0, 1}, {0.5, 3}, {1, 5}}, CEnvelope::kStep);
    EXPECT_EQ(step.GetValue(0.49), 1.0f);
    EXPECT_EQ(step.GetValue(0.5), 3.0f);
    EXPECT_EQ(step.GetValue(0.99), 3.0f);

    CEnvelope two;
    MakeList(two, {{0, 0}, {1, 10}}, CEnvelope::kCubic);
    // At the ends of the list a missing outer neighbour is replaced by the end point itself.
    EXPECT_FLOAT_EQ(two.GetValue(0.5), 5.0f); // weights over y0, y0, y1, y1
    // Both right-hand values are 10 and share the weights 0.2734375 and -0.0390625, together
    // 0.234375, so the result is 2.34375. The two left-hand values are 0 and drop out.
    EXPECT_FLOAT_EQ(two.GetValue(0.25), (0.2734375f - 0.0390625f) * 10);
}

TEST(Envelope, CubicPassesThroughEveryPoint)
{
    CEnvelope e;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> ys(-50.0f, 50.0f);
    Pts pts{{0, ys(rng)}};
    // The offset 0.003 * (i % 3) makes the spacing uneven. It falls back by at most 0.006 against
    // a step of 0.025, so the x still rise.
    for (int i = 1; i < 40; ++i)
        pts.emplace_back(i / 40.0 + 0.003 * (i % 3), ys(rng));
    pts.emplace_back(1, ys(rng));
    MakeList(e, pts, CEnvelope::kCubic);
    // The comparison is exact: a read on a point must return the stored value without rounding
    // from the cubic weights.
    for (const auto& [x, y] : pts)
        EXPECT_EQ(e.GetValue(x), y) << x;
}

TEST(Envelope, SearchedEvaluationMatchesALinearScan)
{
    CEnvelope e;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> ys(-50.0f, 50.0f);
    std::uniform_real_distribution<double> xs(0.0, 1.0);
    Pts pts{{0, ys(rng)}};
    for (int i = 0; i < 997; ++i)
        pts.emplace_back(xs(rng), ys(rng));
    pts.emplace_back(1, ys(rng));
    MakeList(e, pts);
    // The x were added in random order, so the reference scan needs the list as the envelope has
    // sorted it.
    const Pts sorted = PointsOf(e);
    for (int k = 0; k < 5000; ++k) {
        const double x = xs(rng);
        size_t j = 1;
        // The drawn x stay below 1 and the last point is at 1, so the scan ends inside the list.
        // It stops at the first point to the right of x.
        while (!(x < sorted[j].first))
            ++j;
        const auto& [x0, y0] = sorted[j - 1];
        const auto& [x1, y1] = sorted[j];
        // The test demands equal floats, so the arithmetic runs in double in this very order and
        // is rounded once at the end. Regrouping the terms could change the last bit.
        const float expected = x == x0 ? y0 : static_cast<float>((x - x0) * (y1 - y0) / (x1 - x0) + y0);
        ASSERT_EQ(e.GetValue(x), expected) << x;
    }
}

TEST(Envelope, UniformIndexingAgreesWithTheSearch)
{
    CEnvelope uniform, searched;
    uniform.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kCubic, -100.0f, 100.0f, 0.0f, 9, 1, 0);
    std::vector<float> v{3, -4, 8, 1, 0, 5, 7, -2, 6};
    uniform.SetUniformValues(v.data(), 9);
    uniform.CopyTo(&searched);
    // The point at 0.5 is index 4 and already has the value 0, so the curve stays the same and
    // only the way of finding the segment changes.
    searched.AddPoint(0.5, 0.0f); // an existing point: clears the uniform flag only
    ASSERT_EQ(searched.IsUniformlySpaced(), 0);
    // Indexing computes the position within a segment differently from a search, so the results
    // may differ by rounding; hence a tolerance.
    for (double x = 0.0; x <= 1.0; x += 0.01)
        EXPECT_NEAR(uniform.GetValue(x), searched.GetValue(x), 1e-4) << x;
}

TEST(Envelope, SampleArrayEvaluation)
{
    CEnvelope lin, cub, stp;
    MakeSamples(lin, {0, 10, 20, 40});
    MakeSamples(cub, {0, 10, 20, 40}, CEnvelope::kCubic);
    MakeSamples(stp, {0, 10, 20, 40}, CEnvelope::kStep);
    // Halfway between samples 2 and 3, (20 + 40) / 2 = 30. Step interpolation holds sample 2 over
    // the same stretch.
    EXPECT_EQ(lin.GetValue(2.5), 30.0f);
    EXPECT_EQ(stp.GetValue(2.5), 20.0f);
    EXPECT_EQ(cub.GetValue(1.0), 10.0f);
    EXPECT_EQ(lin.GetValue(-3), 0.0f);
    EXPECT_EQ(lin.GetValue(3.0), 40.0f);
    EXPECT_EQ(lin.GetValue(3.5), 40.0f);
    EXPECT_EQ(lin.GetValue(4.0), 0.0f); // past the end: the default
}

// ---------------------------------------------------------------------------------------------------- statistics

TEST(EnvelopeStatistics, Means)
{
    CEnvelope ramp, step, peak;
    MakeList(ramp, {{0, 0}, {1, 10}});
    MakeList(step, {{0, 0}, {0.5, 10}, {1, 10}}, CEnvelope::kStep);
    MakeList(peak, {{0, 0}, {0.5, 1}, {1, 0}});
    struct Case {
        const CEnvelope* e;
        double x0, x1;
        float mean;
    };
    // The step list gives 0 for one half of 0.25 .. 0.75 and 10 for the other, mean 5. For the
    // peak, 0.2 .. 0.5 has the area 0.3 * 0.7 = 0.21 and 0.5 .. 0.7 has 0.2 * 0.8 = 0.16, so the
    // mean is 0.37 / 0.5 = 0.74. An end at 3.0 is cut to 1, and a range of zero width gives the
    // curve's value there.
    const Case cases[] = {
        {&ramp, 0.25, 0.75, 5.0f}, {&step, 0.25, 0.75, 5.0f}, {&step, 0.1, 0.4, 0.0f},
        {&peak, 0.2, 0.7, 0.74f},  {&ramp, 0.5, 3.0, 7.5f},   {&ramp, 0.4, 0.4, 4.0f},
    };
    for (const Case& c : cases) {
        float mean = -1;
        EXPECT_EQ(c.e->GetMean(c.x0, c.x1, &mean), 0);
        EXPECT_NEAR(mean, c.mean, 1e-6) << c.x0 << " " << c.x1;
    }
    float mean = -1;
    // Reversed limits are refused with 1, unlike equal limits, which are valid.
    EXPECT_EQ(ramp.GetMean(0.7, 0.2, &mean), 1);
    CEnvelope cubic, samples;
    MakeList(cubic, {{0, 3}, {1, 3}}, CEnvelope::kCubic);
    EXPECT_EQ(cubic.GetMean(0.1, 0.9, &mean), 0);
    EXPECT_EQ(mean, 0.0f);
    MakeSamples(samples, {1, 2, 3});
    EXPECT_EQ(samples.GetMean(0, 2, &mean), 1);
}

TEST(EnvelopeStatistics, MeanMagnitudeAddsAbsoluteAreas)
{
    CEnvelope e;
    // In step mode a value holds until the next point, so the last point's 2 covers no width and
    // the curve is -2 throughout. Its signed mean is -2 and its mean magnitude 2.
    MakeList(e, {{0, -2}, {0.5, -2}, {1, 2}}, CEnvelope::kStep);
    float mean;
    EXPECT_EQ(e.GetMeanMagnitude(0.0, 1.0, &mean), 0);
    EXPECT_FLOAT_EQ(mean, 2.0f);
    EXPECT_EQ(e.GetMean(0.0, 1.0, &mean), 0);
    EXPECT_FLOAT_EQ(mean, -2.0f);
    EXPECT_EQ(e.GetMeanMagnitude(0.3, 0.3, &mean), 0);
    EXPECT_EQ(mean, 2.0f);
}

TEST(EnvelopeStatistics, Extremes)
{
    CEnvelope s;
    MakeSamples(s, {4, 7, 7});
    float v;
    double x;
    int index;
    EXPECT_EQ(s.GetMaximum(&v, &x, 0, 2, &index), 0);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(index, 1); // the first of equal maxima
    EXPECT_EQ(x, 1.0);
    // Range limits on a sample array are rounded to indices: 1.6 and 2.4 both become 2, which
    // leaves one sample to search.
    EXPECT_EQ(s.GetMaximum(&v, &x, 1.6, 2.4, &index), 0); // both ends round to 2
    EXPECT_EQ(index, 2);
    CEnvelope m;
    MakeSamples(m, {3, 1, 2});
    EXPECT_EQ(m.GetMinimum(&v, &x, 0, 2), 0);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(x, 1.0);

    CEnvelope p;
    MakeList(p, {{0, 1}, {0.3, 9}, {0.6, 9}, {1, -4}});
    EXPECT_EQ(p.GetMaximum(&v, &x, 0.0, 1.0, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(x, static_cast<double>(0.3f)); // position held at single precision
    // Break points are compared, not the curve between them: the list is already at 9 - 13 * 0.75
    // = -0.75 at x = 0.9, yet the minimum reported is the 1 at x = 0.
    EXPECT_EQ(p.GetMinimum(&v, &x, 0.0, 0.9), 0);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p.GetMinimum(&v, &x, 0.0, 1.0), 0);
    EXPECT_EQ(v, -4.0f);

    CEnvelope empty;
    // An empty envelope reports success with the value 0, so the code does not separate it from a
    // curve that really peaks at 0.
    EXPECT_EQ(empty.GetMaximum(&v, &x, 0, 1, &index), 0);
    EXPECT_EQ(v, 0.0f);
}

TEST(EnvelopeStatistics, AveragePointInRange)
{
    CEnvelope e;
    MakeList(e, {{0, 0}, {0.3, 1}, {0.7, 1}, {1, 0}});
    float mx, my;
    // No break point lies in 0.4 .. 0.6, and the call still answers, with the middle of the range
    // and the curve's value there.
    EXPECT_EQ(e.GetAveragePointInRange(&mx, &my, 0.4, 0.6), 0);
    EXPECT_FLOAT_EQ(mx, 0.5f);
    EXPECT_FLOAT_EQ(my, 1.0f);
    // Here the points at 0.3 and 0.7 are averaged. The curve's lower values at the limits 0.2 and
    // 0.8 do not enter, or the result would fall below 1.
    EXPECT_EQ(e.GetAveragePointInRange(&mx, &my, 0.2, 0.8), 0);
    EXPECT_FLOAT_EQ(mx, 0.5f);
    EXPECT_FLOAT_EQ(my, 1.0f);
    CEnvelope s;
    MakeSamples(s, {1, 2});
    EXPECT_EQ(s.GetAveragePointInRange(&mx, &my, 0, 1), 2);
}

TEST(EnvelopeStatistics, HistogramMeanAndDeviation)
{
    CEnvelope flat;
    MakeList(flat, {{0, 1}, {1, 1}});
    float mean, deviation;
    // The envelope is read as a density over x, so the mean is a position: a flat density balances
    // at 0.5 whatever its height.
    EXPECT_EQ(flat.GetHistogramMeanDeviation(&mean, &deviation), 0);
    EXPECT_FLOAT_EQ(mean, 0.5f);
    EXPECT_FLOAT_EQ(deviation, 0.5f);

    CEnvelope ramp; // density 2x on [0, 1]: mean 2/3
    MakeList(ramp, {{0, 0}, {0.5, 1}, {1, 2}});
    EXPECT_EQ(ramp.GetHistogramMeanDeviation(&mean, &deviation), 0);
    EXPECT_FLOAT_EQ(mean, 2.0f / 3.0f);

    CEnvelope step;
    MakeList(step, {{0, 2}, {0.5, 0}, {1, 0}}, CEnvelope::kStep);
    EXPECT_EQ(step.GetHistogramMeanDeviation(&mean, &deviation), 0);
    // The density is 2 up to 0.5 and 0 after it, which puts the mean in the middle of the first
    // half.
    EXPECT_FLOAT_EQ(mean, 0.25f);

    CEnvelope s;
    MakeSamples(s, {0, 1, 3});
    EXPECT_EQ(s.GetHistogramMeanDeviation(&mean, &deviation), 0);
    // For samples the positions are the indices: (0 * 0 + 1 * 1 + 2 * 3) / (0 + 1 + 3) = 7 / 4.
    EXPECT_FLOAT_EQ(mean, 7.0f / 4.0f);
    EXPECT_FLOAT_EQ(deviation, (1.75f + 0.75f + 1.25f) / 3);

    CEnvelope zero; // an all-zero histogram reports a mean of 0
    MakeList(zero, {{0, 0}, {1, 0}});
    EXPECT_EQ(zero.GetHistogramMeanDeviation(&mean, &deviation), 0);
    EXPECT_EQ(mean, 0.0f);
}

TEST(EnvelopeStatistics, HighestPeak)
{
    CEnvelope e;
    MakeList(e, {{0, 0}, {0.2, 5}, {0.4, 1}, {0.6, 8}, {0.8, 6}, {1, 9}});
    float v, drop;
    double x;
    int index;
    // A peak has to stand above both neighbours, so the 9 at the end of the list does not count
    // and the 8 at 0.6 wins. The drop is the fall from 8 to the 1 at x = 0.4.
    EXPECT_EQ(e.FindHighestPeak(&v, &drop, &x, 0.0, 1.0, &index), 0);
    EXPECT_EQ(v, 8.0f);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(drop, 7.0f);
    EXPECT_EQ(e.FindHighestPeak(&v, &drop, &x, 0.0, 0.5, &index), 0);
    EXPECT_EQ(index, 1);
    // The points at 0.8 and 1 only rise toward the end, so there is no peak in the range and the
    // call returns 5.
    EXPECT_EQ(e.FindHighestPeak(&v, &drop, &x, 0.7, 1.0, &index), 5);
    CEnvelope s(3);
    EXPECT_EQ(s.FindHighestPeak(&v, &drop, &x, 0, 1, &index), 2);
}

TEST(EnvelopeStatistics, MaskingSpreadRaisesPointsAfterAPeak)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    // x scaled by 10000: a peak of 0 dB at 3000 Hz, later points at 3200, 3700, 4500, 7000 and 9000 Hz.
    for (const auto& [x, y] : Pts{{0, -100}, {0.3, 0}, {0.32, -100}, {0.37, -100}, {0.45, -100}, {0.7, -100}})
        e.AddPoint(x, y);
    // AddPoint sorts by x, so 0.9 becomes index 6 and the end point at 1.0 moves to index 7.
    e.AddPoint(0.9, -100);
    e.AddPoint(1.0, -100);
    // The argument turns x into Hz. Each later point is raised to a floor that falls with its
    // distance from the peak: -5 at 200 Hz, -9 at 700, -17.5 at 1500 and -37.5 at 4000. The slopes
    // change at 500, 1000 and 3000 Hz, which is why the expected values below subtract those
    // distances first.
    e.ApplyMaskingSpread(10000.0f);
    EXPECT_FLOAT_EQ(e.GetValueAt(2), -5.0f);                           // 200 Hz away
    EXPECT_FLOAT_EQ(e.GetValueAt(3), -5.0f - 10.0f * 200 * 0.002f);    // 700 Hz
    EXPECT_FLOAT_EQ(e.GetValueAt(4), -15.0f - 10.0f * 500 * 0.0005f);  // 1500 Hz
    EXPECT_FLOAT_EQ(e.GetValueAt(5), -25.0f - 25.0f * 1000 * 0.0005f); // 4000 Hz
    EXPECT_EQ(e.GetValueAt(6), -100.0f);                               // 6000 Hz: no floor
    // The floors work upward in x; a point before the peak keeps its value.
    EXPECT_EQ(e.GetValueAt(0), -100.0f);
}

// --------------------------------------------------------------------------------------------------- combination

TEST(EnvelopeCombination, InterpolateTwoPointLists)
{
    CEnvelope a, b, r;
    MakeList(a, {{0, 0}, {1, 10}});
    MakeList(b, {{0, 10}, {1, 0}});
    // The weight is the share of the other envelope: 0 gives this one back and 0.5 the plain
    // average.
    EXPECT_EQ(a.Interpolate(&b, &r, 0.5f, nullptr), 0);
    EXPECT_EQ(PointsOf(r), (Pts{{0, 5}, {1, 5}}));
    EXPECT_EQ(a.Interpolate(&b, &r, 0.0f, nullptr), 0);
    EXPECT_EQ(PointsOf(r), PointsOf(a));
}

TEST(EnvelopeCombination, InterpolateGivesTheUnionOfBothBreakPointSets)
{
    CEnvelope a, b, r;
    MakeList(a, {{0, 0}, {0.5, 10}, {1, 0}});
    MakeList(b, {{0, 0}, {0.25, 4}, {1, 4}});
    EXPECT_EQ(a.Interpolate(&b, &r, 0.5f, nullptr), 0);
    // At 0.25 this curve is at 5 and the other at 4, so 4.5; at 0.5 the values are 10 and 4, so 7.
    // Each curve is interpolated where only the other has a break point.
    EXPECT_EQ(PointsOf(r), (Pts{{0, 0}, {0.25, 4.5f}, {0.5, 7}, {1, 2}}));
    CEnvelope weights; // weight 0.5 everywhere through a curve gives the same
    MakeList(weights, {{0, 0.5f}, {1, 0.5f}});
    CEnvelope r2;
    // When a weight curve is given it replaces the fixed weight, here 0, which would otherwise
    // return the first curve.
    EXPECT_EQ(a.Interpolate(&b, &r2, 0.0f, &weights), 0);
    EXPECT_EQ(PointsOf(r2), PointsOf(r));
}

TEST(EnvelopeCombination, InterpolateIntoAnOperand)
{
    CEnvelope a, b, r;
    MakeList(a, {{0, 0}, {0.5, 10}, {1, 0}});
    MakeList(b, {{0, 0}, {0.25, 4}, {1, 4}});
    a.Interpolate(&b, &r, 0.25f, nullptr);
    // The result may be one of the operands, so both must be read to the end before the target is
    // overwritten. The run into a separate envelope is the reference.
    a.Interpolate(&b, &a, 0.25f, nullptr);
    EXPECT_EQ(PointsOf(a), PointsOf(r));
}

TEST(EnvelopeCombination, InterpolateShortcuts)
{
    CEnvelope a, b, r;
    a.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 3, 1, 0);
    b.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 3, 1, 0);
    const float va[] = {0, 4, 8}, vb[] = {8, 4, 0};
    a.SetUniformValues(va, 3);
    b.SetUniformValues(vb, 3);
    // Both lists have the same uniform grid, so values are mixed index by index and the result
    // stays uniform: 0 + 0.25 * 8 = 2 and 8 - 0.25 * 8 = 6.
    a.Interpolate(&b, &r, 0.25f, nullptr); // uniform alike: point by point
    EXPECT_EQ(PointsOf(r), (Pts{{0, 2}, {0.5, 4}, {1, 6}}));
    EXPECT_EQ(r.IsUniformlySpaced(), 1);

    CEnvelope line, curve;
    MakeList(line, {{0, 0}, {1, 10}});
    MakeList(curve, {{0, 0}, {0.5, 10}, {1, 10}});
    line.Interpolate(&curve, &r, 0.5f, nullptr); // two points with more: the other's points
    EXPECT_EQ(PointsOf(r), (Pts{{0, 0}, {0.5, 7.5f}, {1, 10}}));

    CEnvelope samples;
    MakeSamples(samples, {1, 2});
    // Mixed storages give the code 0 and leave the result envelope as it was, so the earlier
    // points must still be there. Two empty envelopes, in contrast, are refused with 2.
    EXPECT_EQ(line.Interpolate(&samples, &r, 0.5f, nullptr), 0); // different storages: nothing
    EXPECT_EQ(PointsOf(r), (Pts{{0, 0}, {0.5, 7.5f}, {1, 10}}));
    CEnvelope none, none2;
    EXPECT_EQ(none.Interpolate(&none2, &r, 0.5f, nullptr), 2);
}

TEST(EnvelopeCombination, InterpolateSampleArraysOfDifferentLengths)
{
    CEnvelope a, b, r;
    MakeSamples(a, {0, 10, 20});
    MakeSamples(b, {0, 0, 0, 0, 0, 0});
    // The result takes the longer length, 6, and the shorter array is stretched over it in steps
    // of 3 / 6 = 0.5.
    EXPECT_EQ(a.Interpolate(&b, &r, 0.5f, nullptr), 0);
    // A read at 0, 0.5, ... 2.5; at 2.5 the right neighbour is the last sample.
    EXPECT_EQ(SamplesOf(r), (std::vector<float>{0, 2.5f, 5, 7.5f, 10, 10}));
    EXPECT_EQ(b.Interpolate(&a, &r, 0.5f, nullptr), 0);
    EXPECT_EQ(SamplesOf(r), (std::vector<float>{0, 2.5f, 5, 7.5f, 10, 10}));
    CEnvelope c, d;
    MakeSamples(c, {0, 10, 20});
    MakeSamples(d, {20, 10, 0});
    CEnvelope w;
    // The weight curve has its own axis from 0 to 1, not one of indices. For three samples it is
    // read at 0, 1/3 and 2/3, so the last sample does not get the full weight 1.
    MakeList(w, {{0, 0}, {1, 1}});
    EXPECT_EQ(c.Interpolate(&d, &r, 0.0f, &w), 0); // weights at i / n
    EXPECT_EQ(SamplesOf(r), (std::vector<float>{0, 10, 20 + (0 - 20) * (2.0f / 3)}));
}

TEST(EnvelopeCombination, WeightedSum)
{
    CEnvelope a, b, r;
    MakeList(a, {{0, 1}, {0.5, 3}, {1, 1}});
    MakeList(b, {{0, 2}, {0.25, 2}, {1, 6}});
    EXPECT_EQ(a.WeightedSum(&b, &r, 2.0f, 1.0f), 0);
    // At 0.25 the sum is 2 * 2 + 2 = 6. At 0.5 the second curve has gone a third of its way from 2
    // to 6, which gives 6 + 3.33. The thirds are not exact in floating point, hence the tolerant
    // comparison.
    ExpectPointsNear(r, Pts{{0, 4}, {0.25, 2 * 2 + 2}, {0.5, 6 + (2 + (0.25f / 0.75f) * 4)}, {1, 8}});
    std::unique_ptr<CEnvelope> made;
    EXPECT_EQ(a.CreateWeightedSum(&b, &made, 2.0f, 1.0f), 0);
    EXPECT_EQ(PointsOf(*made), PointsOf(r));
    CEnvelope s(3);
    EXPECT_EQ(s.CreateWeightedSum(&s, &made, 1.0f, 1.0f), 2);
    // A refusal also clears the pointer, which still held the previous result, so a caller cannot
    // mistake the old envelope for a new one.
    EXPECT_EQ(made, nullptr);
}

TEST(EnvelopeCombination, ComposeWith)
{
    CEnvelope a, inner, r;
    MakeList(a, {{0, 0}, {0.5, 10}, {1, 20}});
    MakeList(inner, {{0, 1}, {1, 0}}); // reverses the axis
    // The result at x is this curve read at inner(x): at x = 0 the inner curve gives 1, and this
    // one is 20 there.
    EXPECT_EQ(a.ComposeWith(&inner, &r), 0);
    EXPECT_EQ(PointsOf(r), (Pts{{0, 20}, {0.5, 10}, {1, 0}}));
    EXPECT_EQ(r.IsUniformlySpaced(), 1);
    CEnvelope one(3); // a single sample
    // An inner envelope that is missing or has a single sample cannot map the axis and is refused
    // with 6.
    EXPECT_EQ(a.ComposeWith(&one, &r), 6);
    EXPECT_EQ(a.ComposeWith(nullptr, &r), 6);
}

TEST(EnvelopeCombination, MorphAlongTheIdentityMapAverages)
{
    for (signed char storage : {CEnvelope::kStorageContiguousPoints, CEnvelope::kStorageSeparatePoints}) {
        CEnvelope a, b, map, r;
        a.Configure(storage, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
        b.Configure(storage, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
        const float va[] = {2, 4, 6, 8, 10}, vb[] = {0, 10, 0, 10, 0};
        a.SetUniformValues(va, 5);
        b.SetUniformValues(vb, 5);
        MakeList(map, {{0, 0}, {1, 1}});
        // With an identity map equal positions meet, so both weights of 0.5 give plain averages
        // such as (4 + 10) / 2 = 7 at 0.25.
        EXPECT_EQ(a.MorphAlongMap(&b, &r, 0.5f, 0.5f, &map), 0);
        EXPECT_EQ(PointsOf(r), (Pts{{0, 1}, {0.25, 7}, {0.5, 3}, {0.75, 9}, {1, 5}}));
    }
}

TEST(EnvelopeCombination, MorphAlongMapRefusals)
{
    CEnvelope a, b, map, r;
    a.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
    b.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 3, 1, 0);
    MakeList(map, {{0, 0}, {1, 1}});
    EXPECT_EQ(a.MorphAlongMap(&b, &r, 0.5f, 0.5f, nullptr), 6);
    // This form of the morph needs both envelopes on one uniform grid: five points against three
    // are refused with 7, and so is a list that is not uniform at all.
    EXPECT_EQ(a.MorphAlongMap(&b, &r, 0.5f, 0.5f, &map), 7); // spacing differs
    CEnvelope c;
    MakeList(c, {{0, 0}, {0.3, 1}, {1, 0}});
    EXPECT_EQ(a.MorphAlongMap(&c, &r, 0.5f, 0.5f, &map), 7); // not uniform
}

TEST(EnvelopeCombination, ResampledMorphFillsTheGridAndLeavesInputsUnchanged)
{
    for (signed char storage : {CEnvelope::kStorageContiguousPoints, CEnvelope::kStorageSeparatePoints}) {
        CEnvelope a, b, map, r;
        MakeList(a, {{0, 0}, {0.3, 6}, {0.8, 2}, {1, 0}}, CEnvelope::kLinear, storage);
        MakeList(b, {{0, 4}, {0.6, 8}, {1, 4}}, CEnvelope::kLinear, storage);
        MakeList(map, {{0, 0}, {0.5, 0.4f}, {1, 1}}, CEnvelope::kLinear, storage);
        // Neither operand is on the 0.25 grid, so they have to be resampled. That must happen on
        // copies, which is why the points and the untouched flag are recorded before the call.
        const Pts beforeA = PointsOf(a), beforeB = PointsOf(b);
        const int untouchedA = a.IsUntouched();
        EXPECT_EQ(a.MorphAlongMapResampled(&b, &r, 0.5f, 0.5f, &map, 0.25), 0);
        EXPECT_EQ(PointsOf(a), beforeA);
        EXPECT_EQ(PointsOf(b), beforeB);
        EXPECT_EQ(a.IsUntouched(), untouchedA);
        EXPECT_EQ(r.IsUniformlySpaced(), 1);
        const Pts pts = PointsOf(r);
        ASSERT_GE(pts.size(), 3u);
        for (size_t i = 0; i < pts.size(); ++i)
            EXPECT_EQ(pts[i].first, i * 0.25) << int(storage) << " point " << i;
        EXPECT_EQ(pts.front().second, 2.0f); // 0.5 * A(0) + 0.5 * B(0)
    }
}

TEST(EnvelopeCombination, ResampledMorphWithoutStepMergesBreakPoints)
{
    CEnvelope a, b, map, r;
    MakeList(a, {{0, 0}, {0.4, 10}, {1, 10}}, CEnvelope::kLinear, CEnvelope::kStorageSeparatePoints);
    MakeList(b, {{0, 0}, {0.6, 10}, {1, 10}}, CEnvelope::kLinear, CEnvelope::kStorageSeparatePoints);
    MakeList(map, {{0, 0}, {1, 1}});
    EXPECT_EQ(a.MorphAlongMapResampled(&b, &r, 0.5f, 0.5f, &map, 0.0), 0);
    // Identity map: positions stay, values are the averages of both curves there. The walk ends when
    // A reaches its last point, before B's break point at 0.6.
    ExpectPointsNear(r, Pts{{0, 0}, {0.4, 5 + 0.5f * 10 * (0.4f / 0.6f)}, {1, 10}});
}

TEST(EnvelopeCombination, MultiplyInRange)
{
    CEnvelope a, one, r;
    MakeList(a, {{0, 1}, {0.3, 5}, {0.7, -2}, {1, 4}});
    MakeList(one, {{0, 1}, {1, 1}});
    // The arguments after the target range's owner are a factor, an addend and an override, and
    // each of them may be null. With the addend alone, every value goes up by 1.
    EXPECT_EQ(a.MultiplyInRange(nullptr, &one, nullptr, 0, 1, &r), 0);
    EXPECT_EQ(PointsOf(r), (Pts{{0, 2}, {0.3, 6}, {0.7, -1}, {1, 5}}));

    CEnvelope twice, over;
    MakeList(twice, {{0, 2}, {0.5, 2}, {1, 2}});
    MakeList(over, {{0, 0}, {0.5, 9}, {1, 9}});
    // Limits outside 0 .. 1 are accepted. At 0.7 the doubled value -4 gives way to the override's
    // 9, while the added point at 0.5 keeps 2 * 1.5 = 3.
    EXPECT_EQ(a.MultiplyInRange(&twice, nullptr, &over, -1, 2, &r), 0);
    // Factor 2 (its break point at 0.5 added: 1.5 * 2), then the override only where the override
    // and both its neighbouring break points are positive (from 0.5 on).
    EXPECT_EQ(PointsOf(r), (Pts{{0, 2}, {0.3, 10}, {0.5, 3}, {0.7, 9}, {1, 9}}));
    EXPECT_EQ(a.MultiplyInRange(nullptr, &one, nullptr, 0.6, 0.2, &r), 3);
    CEnvelope s(3);
    EXPECT_EQ(s.MultiplyInRange(nullptr, &one, nullptr, 0, 1, &r), 2);
}

TEST(EnvelopeCombination, MultiplyInSubRangeLeavesLowerPointsAlone)
{
    CEnvelope a, one, r;
    MakeList(a, {{0, 1}, {0.2, 1}, {0.6, 1}, {1, 1}});
    MakeList(one, {{0, 1}, {1, 1}});
    // The lower limit becomes a break point of its own at 0.4, with 1 + 1 = 2. Without it the
    // added amount would slope back toward the point at 0.2, which has to keep its value.
    EXPECT_EQ(a.MultiplyInRange(nullptr, &one, nullptr, 0.4, 0.7, &r), 0);
    EXPECT_EQ(PointsOf(r), (Pts{{0, 1}, {0.2, 1}, {0.4, 2}, {0.6, 2}, {1, 2}}));
}

TEST(EnvelopeCombination, WarpBySegments)
{
    CEnvelope a, r;
    a.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, -100.0f, 100.0f, 0.0f, 5, 1, 0);
    const float v[] = {0, 1, 2, 3, 4};
    a.SetUniformValues(v, 5);
    // Source segment ends 0.5 and 1.0 (indices 2, 4) onto destination ends 0.25 and 1.0 (indices 1, 4).
    const double src[] = {0.5, 1.0}, dst[] = {0.25, 1.0};
    EXPECT_EQ(a.WarpBySegments(0, 2, src, dst, &r, 1.0f), 0);
    EXPECT_EQ(SamplesOf(r), (std::vector<float>{0, 0, 0, 0, 0})); // second segment beyond the last: zeros
    // Source indices 0 .. 2 are squeezed onto 0 .. 1, so index 1 receives the source value 2.
    // Source 2 .. 4 is spread over the three steps from 1 to 4, so the values go up by 2/3 a step.
    EXPECT_EQ(a.WarpBySegments(1, 2, src, dst, &r, 1.0f), 0);
    EXPECT_FLOAT_EQ(r.GetValueAt(0), 0.0f);
    EXPECT_FLOAT_EQ(r.GetValueAt(1), 2.0f);
    EXPECT_FLOAT_EQ(r.GetValueAt(2), 2.0f + 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(r.GetValueAt(3), 2.0f + 4.0f / 3.0f);
    CEnvelope s(3);
    EXPECT_EQ(s.WarpBySegments(1, 2, src, dst, &r, 1.0f), 2);
}

// ---------------------------------------------------------------------------------------------------- chunk body

namespace {

using testsupport::f32;
using testsupport::le16;
using testsupport::le32;
using testsupport::readFileBytes;
using testsupport::record;
using testsupport::TempDir;
using testsupport::writeFileBytes;

std::string u8(unsigned v)
{
    // The cast stores the low eight bits, so 255 becomes the byte 0xFF whether char is signed or
    // not.
    return std::string(1, static_cast<char>(v));
}

// The body header: flags, data length, range minimum, range maximum, default value.
std::string bodyHeader(uint32_t flags, int length, float min, float max, float def)
{
    // Five fields of 4 bytes make 20. With the 8 bytes of the record header the data starts at
    // offset 28, the number used in the substr calls below.
    return le32(flags) + le32(length) + f32(min) + f32(max) + f32(def);
}

// The whole "ENV " record of an envelope written alone.
std::string WriteRecord(CEnvelope& e)
{
    TempDir dir;
    auto file = CChunkFile::OpenFile(dir.file("env.bin"), "wb");
    EXPECT_EQ(e.Write(file.get()), 0);
    // The record is complete on disk only after a successful close, so the bytes are fetched after
    // it.
    EXPECT_EQ(file->Close(), 0);
    return readFileBytes(dir.file("env.bin"));
}

// Reads one record (through the tag registry) from the given bytes; the read's result in *code.
std::unique_ptr<CEnvelope> ReadRecord(const std::string& bytes, int* code)
{
    TempDir dir;
    writeFileBytes(dir.file("env.bin"), bytes);
    auto file = CChunkFile::OpenFile(dir.file("env.bin"), "rb");
    // ReadChunk finds the class through the tag table, so the core classes must be registered
    // before it is called.
    RegisterCoreChunks();
    std::unique_ptr<CChunk> chunk = CChunkRegistry::ReadChunk(file.get());
    auto* envelope = dynamic_cast<CEnvelope*>(chunk.get());
    EXPECT_NE(envelope, nullptr);
    if (envelope == nullptr)
        return nullptr;
    // The object moves from a pointer to the base class to one to the envelope. The first owner
    // has to let go before it goes out of scope, or the object would be deleted twice.
    chunk.release();
    std::unique_ptr<CEnvelope> e(envelope);
    *code = e->Read(file.get());
    // The envelope is returned after a failed read too, so that tests can check what state it was
    // left in.
    return e;
}

std::unique_ptr<CEnvelope> RoundTrip(CEnvelope& e)
{
    int code = -1;
    auto back = ReadRecord(WriteRecord(e), &code);
    EXPECT_EQ(code, 0);
    return back;
}

} // namespace

TEST(EnvelopeBody, ConstantListIsOneValue)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 10.0f, 0.0f, 1, 0, 0);
    // Every point now has the same value, so the body holds a single float, 4 bytes, and no
    // positions. Reading rebuilds both end points from it.
    e.AddPoint(CEnvelope::kWholeEnvelope, 5.0f);
    const std::string bytes = WriteRecord(e);
    EXPECT_EQ(bytes, record("ENV ", bodyHeader(0x00860001, 4, 0, 10, 0) + f32(5.0f)));
    auto back = RoundTrip(e);
    EXPECT_EQ(back->GetStorageKind(), CEnvelope::kStorageContiguousPoints);
    EXPECT_EQ(PointsOf(*back), (Pts{{0, 5}, {1, 5}}));
    EXPECT_EQ(back->IsUntouched(), 0); // set through AddPoint
}

TEST(EnvelopeBody, EightBitPoints)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 10.0f, 0.0f, 1, 0, 0);
    e.AddPoint(1.0, 10.0f);
    e.SetFilePrecision(1);
    const std::string bytes = WriteRecord(e);
    // Quantised bodies store all positions first and then all values. Positions take 16 bits even
    // at 8-bit precision, so two points need 2 * 2 + 2 * 1 = 6 bytes.
    EXPECT_EQ(bytes, record("ENV ", bodyHeader(0x00A60002, 6, 0, 10, 0) + le16(0) + le16(65535) + u8(0) + u8(255)));
    auto back = RoundTrip(e);
    EXPECT_EQ(PointsOf(*back), (Pts{{0, 0}, {1, 10}}));
    EXPECT_EQ(back->GetFilePrecision(), 0); // reading keeps the envelope's own precision
    EXPECT_EQ(back->IsUntouched(), 1);      // points stored directly
}

TEST(EnvelopeBody, QuantisedValues)
{
    CEnvelope e;
    e.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 10.0f, 0.0f, 1, 0, 0);
    e.AddPoint(0.5, 7.3f);
    e.SetFilePrecision(1);
    std::string bytes = WriteRecord(e);
    // Both scales truncate: 0.5 * 65535 = 32767.5 becomes 32767, and 0.73 * 255 = 186.15 becomes
    // 186.
    EXPECT_EQ(bytes.substr(28), le16(0) + le16(32767) + le16(65535) + u8(0) + u8(186) + u8(0));
    auto back = RoundTrip(e);
    // 186 / 255 * 10, a loss of about 0.006 against 7.3. One step at 8 bits over this range is
    // about 0.04.
    EXPECT_FLOAT_EQ(back->GetValueAt(1), 7.294117647f);
    EXPECT_EQ(PointsOf(*back)[1].first, 32767 * (1.0 / 65535));

    e.SetFilePrecision(2);
    bytes = WriteRecord(e);
    // The data length is 12: three positions and three values of 2 bytes each. The next check
    // skips the 6 bytes of positions.
    EXPECT_EQ(bytes.substr(8, 8), le32(0x00C60002) + le32(12));
    EXPECT_EQ(bytes.substr(28 + 6, 6), le16(0) + le16(47840) + le16(0)); // trunc(0.73 * 65535)
    back = RoundTrip(e);
    EXPECT_NEAR(back->GetValueAt(1), 7.3f, 10.0 / 65535);

    CEnvelope flat; // a range of zero width stores 0 and reads back the minimum
    // Minimum and maximum are equal, so scaling by the width would divide by zero; this case needs
    // a way of its own in both directions.
    flat.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 3.0f, 3.0f, 3.0f, 1, 0, 0);
    flat.SetFilePrecision(1);
    bytes = WriteRecord(flat);
    EXPECT_EQ(bytes, record("ENV ", bodyHeader(0x00A60001, 1, 3, 3, 3) + u8(0)));
    EXPECT_EQ(PointsOf(*RoundTrip(flat)), (Pts{{0, 3}, {1, 3}}));

    CEnvelope outside; // values outside the range stored directly are held within the field
    outside.Configure(CEnvelope::kStorageContiguousPoints, 1, CEnvelope::kLinear, 0.0f, 10.0f, 0.0f, 3, 1, 0);
    const float v[] = {-5.0f, 20.0f, 1.0f};
    // SetUniformValues stores values in a point list without clamping, so -5 and 20 reach the
    // writer. They must be held at 0 and 255, since a plain cast would wrap into some other level.
    // The value 1 gives 25.5, cut to 25.
    outside.SetUniformValues(v, 3);
    outside.SetFilePrecision(1);
    EXPECT_EQ(WriteRecord(outside).substr(28 + 6), u8(0) + u8(255) + u8(25));
}

TEST(EnvelopeBody, SeparatePointsReadBackContiguous)
{
    CEnvelope e;
    MakeList(e, {{0, 1}, {0.25, -3}, {0.5, 8}, {1, 2}}, CEnvelope::kCubic, CEnvelope::kStorageSeparatePoints);
    const std::string bytes = WriteRecord(e);
    EXPECT_EQ(bytes.substr(8, 8), le32(0x01030002) + le32(32));
    // Without quantisation each point is an x and a y as floats, in pairs, so four points take 32
    // bytes. The positions are exact in single precision, which lets the points be compared
    // exactly after reading.
    EXPECT_EQ(bytes.substr(28, 16), f32(0) + f32(1) + f32(0.25f) + f32(-3));
    auto back = RoundTrip(e);
    EXPECT_EQ(back->GetStorageKind(), CEnvelope::kStorageContiguousPoints);
    EXPECT_EQ(back->GetInterpolationKind(), CEnvelope::kCubic);
    EXPECT_EQ(PointsOf(*back), PointsOf(e));
}

TEST(EnvelopeBody, FlagsOfKindsAndSwitches)
{
    struct Case {
        signed char valueKind, interpolation;
        int uniform, floorGuard;
        uint32_t flags;
    };
    // The rows show the bits one by one. Against the first row, float values add 0x20000, linear
    // interpolation 0x40000, the floor guard 0x80000, uniform spacing 0x100000 and cubic
    // interpolation 0x1000000. Step interpolation has no bit of its own.
    const Case cases[] = {
        {CEnvelope::kIntegerValues, CEnvelope::kStep, 0, 0, 0x00800002},
        {CEnvelope::kFloatValues, CEnvelope::kStep, 0, 0, 0x00820002},
        {CEnvelope::kIntegerValues, CEnvelope::kLinear, 0, 1, 0x008C0002},
        {CEnvelope::kIntegerValues, CEnvelope::kCubic, 1, 0, 0x01900002},
    };
    for (const Case& c : cases) {
        CEnvelope e;
        e.Configure(CEnvelope::kStorageContiguousPoints, c.valueKind, c.interpolation, 0.0f, 10.0f, 0.0f, 3, c.uniform,
                    c.floorGuard);
        // One value has to differ, or the list would count as constant, be stored as a single
        // value and have 1 instead of 2 in the low bits.
        e.SetValueAt(1, 4.0f);
        EXPECT_EQ(WriteRecord(e).substr(8, 4), le32(static_cast<int>(c.flags))) << c.flags;
        auto back = RoundTrip(e);
        EXPECT_EQ(back->GetValueKind(), c.valueKind);
        EXPECT_EQ(back->GetInterpolationKind(), c.interpolation);
        EXPECT_EQ(back->IsUniformlySpaced(), c.uniform);
        EXPECT_EQ(back->GetFloorGuard(), c.floorGuard);
        EXPECT_EQ(PointsOf(*back), PointsOf(e));
    }
}

TEST(EnvelopeBody, SampleArrays)
{
    CEnvelope three;
    MakeSamples(three, {1, -2, 3});
    // The precision shows in the flags, but the data is still three 4-byte floats, so a reader
    // must not take the value width from the flag alone.
    three.SetFilePrecision(1); // flagged, but samples stay floats
    EXPECT_EQ(WriteRecord(three),
              record("ENV ", bodyHeader(0x00260003, 12, -1000, 1000, 0) + f32(1) + f32(-2) + f32(3)));
    auto back = RoundTrip(three);
    EXPECT_EQ(back->GetStorageKind(), CEnvelope::kStorageSamples);
    EXPECT_EQ(SamplesOf(*back), (std::vector<float>{1, -2, 3}));

    CEnvelope one(3);
    one.AddPoint(0.0, 7.0f);
    // One sample uses the single-value form, like a constant list. What tells them apart is
    // 0x800000, which is set for contiguous points and missing here.
    EXPECT_EQ(WriteRecord(one), record("ENV ", bodyHeader(0x00060001, 4, -200, 200, 0) + f32(7)));
    EXPECT_EQ(SamplesOf(*RoundTrip(one)), (std::vector<float>{7}));

    CEnvelope empty;
    EXPECT_EQ(WriteRecord(empty), record("ENV ", bodyHeader(0x00000003, 0, 0, 0, 0)));
}

TEST(EnvelopeBody, ReadClampsSamplesButNotPoints)
{
    int code = -1;
    auto samples = ReadRecord(record("ENV ", bodyHeader(0x00060003, 8, 0, 10, 0) + f32(-4) + f32(12.5f)), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SamplesOf(*samples), (std::vector<float>{0, 10}));
    auto points = ReadRecord(
        record("ENV ", bodyHeader(0x00860002, 16, 0, 10, 0) + f32(0) + f32(-4) + f32(1) + f32(12.5f)), &code);
    EXPECT_EQ(code, 0);
    // Point values outside 0 .. 10 stay as the file has them, so a range read from a body does not
    // bound the points of that envelope.
    EXPECT_EQ(PointsOf(*points), (Pts{{0, -4}, {1, 12.5f}}));
}

// What is written reads back as the envelope holds it, or (where reading by definition clamps and
// truncates) as reading sets it; written again it gives the same bytes.
TEST(EnvelopeBody, WritesWhatReadingGivesBack)
{
    const signed char integer = CEnvelope::kIntegerValues, real = CEnvelope::kFloatValues;
    // 3 / 10 * 255 = 76.5 is cut to 76, which reads back as about 2.98. The expression follows the
    // order of the decoding so that the float comes out equal.
    const float level76 = static_cast<float>(10.0 * (76 * (1.0 / 255))); // 3 over 0 .. 10 at 8 bits
    struct Case {
        const char* name;
        signed char storage, valueKind;
        float defaultValue;
        std::vector<float> values; // none: the configured envelope as it is
        std::vector<float> readBack;
        signed char precision = 0;
    } cases[] = {
        {"integer sample at a fractional default", CEnvelope::kStorageSamples, integer, 2.5f, {}, {2}},
        {"integer samples, fractional and outside", CEnvelope::kStorageSamples, integer, 0, {1.5f, -2.5f, 20}, {1, 0, 10}},
        {"float samples outside the range", CEnvelope::kStorageSamples, real, 0, {-3, 4.5f, 11}, {0, 4.5f, 10}},
        {"integer constant list, fractional", CEnvelope::kStorageContiguousPoints, integer, 0, {2.5f, 2.5f}, {2.5f, 2.5f}},
        {"float constant list outside the range", CEnvelope::kStorageContiguousPoints, real, 0, {12, 12}, {12, 12}},
        {"integer constant list, whole", CEnvelope::kStorageContiguousPoints, integer, 0, {3, 3}, {3, 3}},
        {"integer constant list at 8 bits", CEnvelope::kStorageContiguousPoints, integer, 0, {3, 3},
         {level76, level76}, 1},
        {"float constant list at 8 bits", CEnvelope::kStorageContiguousPoints, real, 0, {3, 3}, {level76, level76}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEnvelope e;
        e.Configure(c.storage, c.valueKind, CEnvelope::kLinear, 0.0f, 10.0f, c.defaultValue, 1, 0, 0);
        if (!c.values.empty())
            e.SetUniformValues(c.values.data(), static_cast<int>(c.values.size()));
        e.SetFilePrecision(c.precision);
        const std::string first = WriteRecord(e);
        auto back = RoundTrip(e);
        std::vector<float> got;
        for (int i = 0; i < back->GetCount(); ++i)
            got.push_back(back->GetValueAt(i));
        EXPECT_EQ(got, c.readBack);
        // Reading does not restore the precision, so without this line the second write would use
        // plain floats and differ from the first.
        back->SetFilePrecision(c.precision);
        // The second write equals the first even where the values changed on reading, so clamping
        // and truncation were already done when the first record was written.
        EXPECT_EQ(WriteRecord(*back), first);
    }
}

// A quantised body read and written again at its precision gives its bytes back: every position and
// every value level over ranges whose levels fall between floats.
TEST(EnvelopeBody, QuantisedBodyWritesBackItsLevels)
{
    const float ranges[][2] = {{0, 10}, {-200, 200}, {-100, 0}, {-3.7f, 11.3f}, {0, 100000}};
    for (const signed char precision : {1, 2}) {
        const int levels = precision == 1 ? 256 : 65536;
        std::string positions, values;
        for (int q = 0; q < 65536; ++q) {
            positions += le16(q);
            // At 8 bits q * 256 / 65536 spreads the 256 levels over all positions, each repeated
            // 256 times. The product stays below 2^24; at 16 bits q is used directly, as q * 65536
            // would overflow an int.
            values += precision == 1 ? u8(q * levels / 65536) : le16(q);
        }
        const uint32_t flags = (precision == 1 ? 0x00A60002u : 0x00C60002u);
        for (const auto& range : ranges) {
            SCOPED_TRACE(testing::Message() << "precision " << int(precision) << ", range " << range[0] << " .. "
                                            << range[1]);
            const std::string bytes = record(
                "ENV ", bodyHeader(flags, static_cast<int>(positions.size() + values.size()), range[0], range[1], 0) +
                            positions + values);
            int code = -1;
            auto e = ReadRecord(bytes, &code);
            ASSERT_EQ(code, 0);
            e->SetFilePrecision(precision);
            // Writing truncates, so a level that reads back as a float just below its true value
            // would drop to the level beneath unless the writer allows for it. EXPECT_TRUE is used
            // because EXPECT_EQ would print both strings, up to 262144 data bytes, on a mismatch.
            EXPECT_TRUE(WriteRecord(*e) == bytes);
        }
    }
}

TEST(EnvelopeBody, ShortPointListKeepsConfiguredPoints)
{
    int code = -1;
    // Eight bytes hold one point. The list still gets its two end points from the configuration,
    // so the one at x = 1 keeps the header's default, 2.
    auto e = ReadRecord(record("ENV ", bodyHeader(0x00860002, 8, 0, 10, 2) + f32(0) + f32(6)), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(PointsOf(*e), (Pts{{0, 6}, {1, 2}}));
}

TEST(EnvelopeBody, BadBodiesFailTheRead)
{
    // A valid record placed after a damaged one. Its bytes make the file long enough for a data
    // length of 20 where only 16 belong to the record, so a check against the file's size would
    // let it pass.
    const std::string tail = record("ENV ", bodyHeader(0x00860001, 4, 0, 10, 0) + f32(1));
    const std::string cases[] = {
        record("ENV ", bodyHeader(0x00860002, 1 << 30, 0, 10, 0) + f32(0) + f32(1)),   // length past the record
        record("ENV ", bodyHeader(0x00860002, 20, 0, 10, 0) + f32(0) + f32(1)) + tail, // past it, into the next
        record("ENV ", bodyHeader(0x00060003, -8, 0, 10, 0)),                          // negative length
        record("ENV ", bodyHeader(0x00860001, 2, 0, 10, 0) + le16(0)),                 // a float value in 2 bytes
        record("ENV ", bodyHeader(0x00A60001, 0, 0, 10, 0)),                           // an 8-bit value in none
        record("ENV ", le32(0x00860001) + le32(4)),                                    // header cut short
    };
    for (const std::string& bytes : cases) {
        int code = -1;
        auto e = ReadRecord(bytes, &code);
        ASSERT_TRUE(e);
        EXPECT_EQ(code, kChunkBadRecord);
        EXPECT_EQ(e->GetStorageKind(), CEnvelope::kStorageNone); // left as it was
    }
}

TEST(EnvelopeBody, NoFileMovesNothing)
{
    CEnvelope e(0);
    CChunkFile none(nullptr, 0);
    // Called directly, the body methods report a missing file with 4. A failed ReadBody must come
    // back before it reconfigures anything, which the storage check confirms.
    EXPECT_EQ(e.WriteBody(&none), 4);
    EXPECT_EQ(e.ReadBody(&none), 4);
    EXPECT_EQ(e.GetStorageKind(), CEnvelope::kStorageContiguousPoints);
}

TEST(EnvelopeSamples, SampleAtTheCallersIndexWithTheEdgesOfGetValue)
{
    CEnvelope points(0);
    EXPECT_EQ(points.GetSampleAt(0.5, 0), 0.0f); // not sampled

    CEnvelope samples;
    samples.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -10.0f, 10.0f, 7.0f, 3,
                      0, 0);
    samples.SetValueAt(0, 1.0f);
    samples.SetValueAt(1, 2.0f);
    samples.SetValueAt(2, 3.0f);
    // x decides whether an edge applies and goes before the index: below 0 the first sample is
    // returned although the caller passed 2, and at the last index the last sample although the
    // caller passed 0.
    EXPECT_EQ(samples.GetSampleAt(-1.0, 2), 1.0f);
    EXPECT_EQ(samples.GetSampleAt(1.4, 1), 2.0f); // the index, not an interpolation
    EXPECT_EQ(samples.GetSampleAt(2.0, 0), 3.0f);
    EXPECT_EQ(samples.GetSampleAt(2.4, 0), 3.0f);
    EXPECT_EQ(samples.GetSampleAt(2.5, 0), 7.0f); // rounds past the end of an auto-extending envelope
}

// GetValues and AddValues give GetValue's values for every kind of envelope and any order of x:
// evenly spaced and uneven linear points, a cubic envelope, one with a floor guard, and x at points,
// between them, repeated, falling back, and at or outside the ends.
TEST(Envelope, ReadsAndSumsOfManyXMatchGetValueOnPointLists)
{
    std::vector<CEnvelope> envelopes(4);
    const signed char kinds[4] = {CEnvelope::kLinear, CEnvelope::kLinear, CEnvelope::kCubic, CEnvelope::kLinear};
    for (int e = 0; e < 4; ++e) {
        envelopes[e].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, kinds[e], -100.0f, 100.0f,
                               0.0f, 1, 0, /*floorGuard=*/e == 3 ? 1 : 0);
        envelopes[e].AddPoint(0.0, -50.0f);
        envelopes[e].AddPoint(1.0, -80.0f);
        for (int i = 1; i < 60; ++i) {
            // The first envelope has its inner points at multiples of 1/61, up to 59/61. The power
            // 1.7 in the others crowds the points toward 0, so their segments differ widely in
            // length.
            const double x = e == 0 ? i / 61.0 : std::pow(i / 60.0, 1.7);
            // Where i % 7 is 3 the value sits at the range minimum, -100, which is where the floor
            // guard of the last envelope takes effect.
            envelopes[e].AddPoint(x, i % 7 == 3 ? -100.0f : static_cast<float>(-20.0 - 0.5 * i + 3.0 * (i % 4)));
        }
    }
    std::vector<double> x;
    // Steps of 1/122 land on the points of the even envelope and halfway between them in turn, and
    // the last ones, up to 130/122, run past the end.
    for (int i = 0; i <= 130; ++i)
        x.push_back(i / 122.0); // rising, to past 1
    // These jump back and forth, so a reader that carries its segment from one x to the next has
    // to search again.
    for (double value : {0.5, 0.5, 3.0 / 61.0, 0.25, 0.0, -0.1, 1.0, 0.9999, 0.3, 2.0})
        x.push_back(value);
    for (int i = 0; i < 300; ++i)
        x.push_back(0.003 * i); // a second rise past a block's end
    const int count = static_cast<int>(x.size());
    for (size_t e = 0; e < envelopes.size(); ++e) {
        SCOPED_TRACE(e);
        std::vector<float> read(count);
        // A start of 1.5 instead of 0 shows that AddValues adds to what is there and does not
        // overwrite it.
        std::vector<double> sums(count, 1.5);
        envelopes[e].GetValues(x.data(), read.data(), count);
        envelopes[e].AddValues(x.data(), sums.data(), count);
        for (int i = 0; i < count; ++i) {
            const float expected = envelopes[e].GetValue(x[i]);
            ASSERT_EQ(read[i], expected) << x[i];
            ASSERT_EQ(sums[i], 1.5 + expected) << x[i];
        }
    }
}

// GetValues gives GetValue's floats at rising, falling and out-of-range x for each kind of envelope.
TEST(Envelope, GetValuesMatchGetValueAtEveryX)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // NaN compares false with everything, so it takes whichever branch a range check leaves over;
    // the bulk read has to end in the same one as GetValue.
    std::vector<double> xs = {-0.5, 0.0, 1.0, 1.5, std::nan("")};
    for (int i = 0; i < 400; ++i)
        xs.push_back(i / 399.0);
    for (int i = 0; i < 200; ++i)
        xs.push_back(unit(random));
    const float uniform[6] = {-10.0f, 3.0f, 0.5f, -40.0f, 12.0f, 1.0f};
    for (signed char kind : {CEnvelope::kLinear, CEnvelope::kCubic, CEnvelope::kStep}) {
        // Shape 0 is a list with random points, shape 1 a list of six uniform values, shape 2 a
        // sample array. For the samples x counts indices, so these x stay among the first of the
        // six.
        for (int shape = 0; shape < 3; ++shape) {
            CEnvelope envelope;
            envelope.Configure(shape == 2 ? CEnvelope::kStorageSamples : CEnvelope::kStorageContiguousPoints,
                               CEnvelope::kFloatValues, kind, -100.0f, 100.0f, 0.0f, 1, 0, 0);
            if (shape == 0)
                for (int p = 1; p < 30; ++p)
                    envelope.AddPoint(unit(random), static_cast<float>(unit(random) * 80.0 - 40.0));
            else
                envelope.SetUniformValues(uniform, 6);
            std::vector<float> values(xs.size());
            envelope.GetValues(xs.data(), values.data(), static_cast<int>(xs.size()));
            for (size_t i = 0; i < xs.size(); ++i) {
                const float expected = envelope.GetValue(xs[i]);
                // Two NaN results count as a match, which == alone would deny.
                EXPECT_TRUE(values[i] == expected || (std::isnan(values[i]) && std::isnan(expected)))
                    << "kind " << int(kind) << " shape " << shape << " x " << xs[i];
            }
        }
    }
}

// Every change of a point list keeps ArePointsSorted equal to std::is_sorted of its points, starting from
// a sorted list and from one read out of order from a file; GetValues then reads GetValue's values.
TEST(Envelope, EveryWriterKeepsTheOrderFlag)
{
    using Writer = std::function<void(CEnvelope&, const CEnvelope&)>;
    // Arguments that may be left out are passed as this typed null pointer, captured by the
    // writers that need it.
    const CEnvelope* none = nullptr;
    const std::vector<std::pair<const char*, Writer>> writers = {
        {"configure",
         [](CEnvelope& e, const CEnvelope&) {
             e.Configure(CEnvelope::kStorageContiguousPoints, 1, 1, -100, 100, 0, 6, 0, 0);
         }},
        {"reset", [](CEnvelope& e, const CEnvelope&) { e.Reset(); }},
        {"clear", [](CEnvelope& e, const CEnvelope&) { e.Clear(1); }},
        {"copy", [](CEnvelope& e, const CEnvelope& s) { s.CopyTo(&e); }},
        {"clone", [](CEnvelope& e, const CEnvelope& s) { s.Clone()->CopyTo(&e); }},
        {"uniform values",
         [](CEnvelope& e, const CEnvelope&) {
             const float v[3] = {1, 2, 3};
             e.SetUniformValues(v, 3);
         }},
        {"falling spacing",
         [](CEnvelope& e, const CEnvelope&) {
             const float v[3] = {1, 2, 3};
             e.SetUniformValues(v, 3, -0.2);
         }},
        {"add point", [](CEnvelope& e, const CEnvelope&) { e.AddPoint(0.45, 7.0f); }},
        {"add last point", [](CEnvelope& e, const CEnvelope&) { e.AddPoint(0.999, 7.0f); }},
        {"whole", [](CEnvelope& e, const CEnvelope&) { e.AddPoint(CEnvelope::kWholeEnvelope, 7.0f); }},
        {"set value", [](CEnvelope& e, const CEnvelope&) { e.SetValueAt(1, 9.0f); }},
        {"move point", [](CEnvelope& e, const CEnvelope&) { e.SetPointX(1, 0.95); }},
        {"move back", [](CEnvelope& e, const CEnvelope&) { e.SetPointX(2, 0.01); }},
        {"delete point", [](CEnvelope& e, const CEnvelope&) { e.DeletePoint(1); }},
        {"delete second", [](CEnvelope& e, const CEnvelope&) { e.DeletePoint(2); }},
        {"delete range", [](CEnvelope& e, const CEnvelope&) { e.DeletePointsInRange(0.2, 0.5); }},
        {"add constant", [](CEnvelope& e, const CEnvelope&) { e.AddConstant(3.0f); }},
        {"masking", [](CEnvelope& e, const CEnvelope&) { e.ApplyMaskingSpread(4000.0f); }},
        {"interpolate", [none](CEnvelope& e, const CEnvelope& s) { s.Interpolate(&s, &e, 0.3f, none); }},
        {"interpolate into", [none](CEnvelope& e, const CEnvelope&) { e.Interpolate(&e, &e, 0.5f, none); }},
        {"weighted sum", [](CEnvelope& e, const CEnvelope& s) { s.WeightedSum(&s, &e, 0.5f, 0.5f); }},
        {"compose", [](CEnvelope& e, const CEnvelope& s) { s.ComposeWith(&s, &e); }},
        {"morph", [](CEnvelope& e, const CEnvelope& s) { s.MorphAlongMapResampled(&s, &e, 0.5f, 0.5f, &s, 0.0); }},
        {"multiply", [none](CEnvelope& e, const CEnvelope& s) { s.MultiplyInRange(&s, none, none, 0.2, 0.8, &e); }},
        {"warp",
         [](CEnvelope& e, const CEnvelope& s) {
             const double ends[2] = {0.5, 1.0}, to[2] = {0.3, 1.0};
             s.WarpBySegments(1, 2, ends, to, &e, 1.0f);
         }},
    };
    CEnvelope sorted;
    MakeList(sorted, {{0, 1}, {0.1, -3}, {0.3, 5}, {0.6, 20}, {0.7, 2}, {1, 4}});
    int code = 0;
    // AddPoint inserts in order of x, so it cannot build this list. Reading stores points as they
    // come: 0, 0.6, 0.3, 0.8, 1, five pairs of 8 bytes.
    const std::unique_ptr<CEnvelope> unsorted =
        ReadRecord(record("ENV ", bodyHeader(0x00860002, 40, -100, 100, 0) + f32(0) + f32(1) + f32(0.6f) + f32(2) +
                                      f32(0.3f) + f32(30) + f32(0.8f) + f32(-4) + f32(1) + f32(4)),
                   &code);
    ASSERT_EQ(code, 0);
    // The runs on the unsorted list would prove nothing if reading had sorted the points.
    ASSERT_FALSE(unsorted->ArePointsSorted());
    std::vector<double> xs;
    // From -0.05 to 1.05 in steps of 0.025, so both ends are passed.
    for (int i = -2; i <= 42; ++i)
        xs.push_back(i / 40.0);
    for (const CEnvelope* start :
         {static_cast<const CEnvelope*>(&sorted), static_cast<const CEnvelope*>(unsorted.get())}) {
        for (const auto& [name, write] : writers) {
            SCOPED_TRACE(std::string(name) + (start == &sorted ? " on a sorted list" : " on an unsorted list"));
            CEnvelope e;
            // Each writer gets a fresh copy. The start list itself is handed over as the source
            // operand and must stay unchanged for the next writer.
            start->CopyTo(&e);
            write(e, *start);
            const CEnvelope::Point* p = e.GetPoints();
            // Equal neighbours count as sorted, because std::is_sorted looks for a pair in which
            // the later x is smaller. The flag has to follow the same rule.
            EXPECT_EQ(e.ArePointsSorted(),
                      std::is_sorted(p, p + e.GetPointCount(), [](const auto& a, const auto& b) { return a.x < b.x; }));
            std::vector<float> values(xs.size());
            e.GetValues(xs.data(), values.data(), static_cast<int>(xs.size()));
            for (size_t i = 0; i < xs.size(); ++i)
                EXPECT_EQ(values[i], e.GetValue(xs[i])) << xs[i];
        }
    }
}

// GetValues and AddValues give GetValue's floats bit for bit on many point lists read from bodies:
// random lengths, sorted lists (with duplicate x, evenly spaced or not) and shuffled ones, each
// interpolation kind with and without a floor guard and the uniform flag, read at every point exactly,
// between points, repeated, falling back, at and outside the ends, and at NaN.
TEST(Envelope, ReadsOfManyXMatchGetValueBitForBitOnRandomPointLists)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const uint32_t kinds[3] = {0x40000 /*linear*/, 0 /*step*/, 0x1000000 /*cubic*/};
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (int shape = 0; shape < 240; ++shape) {
        // Between 2 and 41 points, as the draw stays below 1.
        const int n = 2 + static_cast<int>(unit(random) * 40);
        // Order, interpolation kind and floor guard follow shape % 4, % 3 and % 5. These have no
        // common factor, so each mix of the three comes up once in 60 shapes and four times in the
        // 240.
        const int order = shape % 4; // 0 uneven sorted, 1 even sorted, 2 sorted with duplicates, 3 shuffled
        std::vector<float> xs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            xs[i] = order == 1 ? static_cast<float>(i) / (n - 1) : static_cast<float>(unit(random));
        if (order != 1)
            std::sort(xs.begin(), xs.end());
        if (order != 1 && shape % 3 == 0) { // the usual ends
            xs.front() = 0.0f;
            xs.back() = 1.0f;
        }
        if (order == 2)
            for (int i = 1; i < n; i += 3)
                xs[i] = xs[i - 1];
        if (order == 3)
            std::shuffle(xs.begin(), xs.end(), random);
        // The uniform bit is set by the shape's number and not by the spacing, so it also appears
        // on uneven and shuffled lists; bulk and single reads have to agree there as well.
        const uint32_t flags = 0x2 | 0x800000 | 0x20000 | kinds[shape % 3] | (shape % 5 == 1 ? 0x80000u : 0u) |
                               (shape % 7 == 2 ? 0x100000u : 0u);
        std::string body;
        for (int i = 0; i < n; ++i)
            body += f32(xs[i]) + f32(unit(random) < 0.15 ? -100.0f : static_cast<float>(unit(random) * 160.0 - 80.0));
        int code = 0;
        const std::unique_ptr<CEnvelope> e =
            ReadRecord(record("ENV ", bodyHeader(flags, 8 * n, -100, 100, 0) + body), &code);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(e->GetPointCount(), n);
        std::vector<double> at = {-0.25, 0.0};
        // The read positions follow the points from left to right, which a shuffled list would not
        // give, so they come from a sorted copy.
        std::vector<float> sorted = xs;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i) {
            at.push_back(sorted[i]);                                      // on the point
            at.push_back(sorted[i]);                                      // and again
            at.push_back(i + 1 < n ? 0.5 * (sorted[i] + sorted[i + 1]) : 0.5 * (sorted[i] + 1.0)); // between
        }
        for (int i = 0; i <= 50; ++i)
            at.push_back(i / 50.0); // a rise on an even grid, to past the end
        for (int i = 0; i < 20; ++i)
            at.push_back(unit(random) * 1.2 - 0.1); // any order
        for (int i = n - 1; i >= 0; --i)
            at.push_back(sorted[i]); // falling along the points
        for (int i = 0; i <= 700; ++i)
            at.push_back(i / 700.0 + (i % 4 == 1 ? 1e-4 : 0.0)); // long runs within segments, on points too
        // The 0.5 after the NaN checks that a bulk read finds its place again and does not carry
        // the NaN's segment over.
        at.insert(at.end(), {1.0, 1.5, std::nan(""), 0.5});
        const int count = static_cast<int>(at.size());
        std::vector<float> read(count);
        std::vector<double> sums(count, -2.25);
        e->GetValues(at.data(), read.data(), count);
        e->AddValues(at.data(), sums.data(), count);
        for (int i = 0; i < count; ++i) {
            const float expected = e->GetValue(at[i]);
            ASSERT_TRUE(same(read[i], expected)) << "shape " << shape << " x " << at[i];
            // The expected sum widens GetValue's float to double before adding, so the comparison
            // can be exact as long as AddValues rounds each value to float in the same way.
            const double sum = -2.25 + expected;
            ASSERT_TRUE(sums[i] == sum || (std::isnan(sums[i]) && std::isnan(sum))) << "shape " << shape << " x " << at[i];
        }
    }
}
