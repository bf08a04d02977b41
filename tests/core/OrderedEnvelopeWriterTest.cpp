// Writes through the ordered writer give exactly the envelope that the same reads and writes give on the
// whole list: for every interpolation kind, both point storages and a uniformly spaced start, with writes
// that go forward, step back a little, replace existing points, clamp to the range and reach the last
// point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/Envelope.h"
#include "core/OrderedEnvelopeWriter.h"

namespace {

// A dense list: a point every 1/4000 with a wave of values, uniform or built point by point.
void MakeDense(CEnvelope& e, signed char storage, signed char interpolation, bool uniform)
{
    e.Configure(storage, CEnvelope::kFloatValues, interpolation, 0.0f, 2.0f, 0.5f, 2, uniform ? 1 : 0, 0);
    std::vector<float> values;
    for (int i = 0; i <= 4000; ++i)
        values.push_back(static_cast<float>(1.0 + 0.5 * std::sin(i * 0.01)));
    if (uniform) {
        e.SetUniformValues(values.data(), static_cast<int>(values.size()));
        return;
    }
    for (int i = 0; i <= 4000; ++i)
        e.AddPoint(i / 4000.0 + 1e-5 * (i % 3), values[static_cast<size_t>(i)]);
}

// Runs of pinned writes on a grid of its own: each run starts a little before the last one ended.
template <class BeforeRun> void Shape(CEnvelope& e, BeforeRun reach)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(5, 120), back(0, 30);
    const double step = 1.0 / 5170.0;
    for (int u = 3; u < 5300;) {
        const int end = u + length(random);
        reach((end + 1) * step);
        for (int k = u; k < end; ++k) {
            const double next = (k + 1) * step;
            e.AddPoint(next, e.GetValue(next));
            e.AddPoint(k * step, k % 50 == 0 ? 3.0f : 0.8f * e.GetValue(k * step) + 0.1f);
        }
        u = end - back(random);
    }
    reach(1.0);
    e.AddPoint(1.0, 0.25f);
}

// The same points, bit for bit.
void ExpectSamePoints(const CEnvelope& actual, const CEnvelope& expected)
{
    ASSERT_EQ(actual.GetPointCount(), expected.GetPointCount());
    for (int i = 0; i < expected.GetPointCount(); ++i) {
        const CEnvelope::Point &a = actual.GetPoints()[i], &e = expected.GetPoints()[i];
        ASSERT_EQ(std::memcmp(&a.x, &e.x, sizeof a.x), 0) << i << ": " << a.x << " " << e.x;
        ASSERT_EQ(std::memcmp(&a.y, &e.y, sizeof a.y), 0) << i << ": " << a.y << " " << e.y;
    }
}

} // namespace

TEST(OrderedEnvelopeWriter, WritesGiveExactlyWhatTheWholeListGives)
{
    for (signed char storage : {CEnvelope::kStorageContiguousPoints, CEnvelope::kStorageSeparatePoints})
        for (signed char kind : {CEnvelope::kLinear, CEnvelope::kStep, CEnvelope::kCubic})
            for (bool uniform : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(storage) << " " << int(kind) << " " << uniform);
                CEnvelope whole, ordered;
                MakeDense(whole, storage, kind, uniform);
                MakeDense(ordered, storage, kind, uniform);
                Shape(whole, [](double) {});
                int mostHeld = 0;
                {
                    COrderedEnvelopeWriter writes(ordered);
                    Shape(ordered, [&](double x) {
                        writes.Reach(x);
                        mostHeld = std::max(mostHeld, writes.GetHeldCount());
                    });
                    EXPECT_EQ(writes.GetHeldCount(), 0);
                }
                EXPECT_GT(mostHeld, 3000);
                ASSERT_EQ(ordered.GetPointCount(), whole.GetPointCount());
                ExpectSamePoints(ordered, whole);
                EXPECT_EQ(ordered.IsUniformlySpaced(), whole.IsUniformlySpaced());
                EXPECT_EQ(ordered.IsUntouched(), whole.IsUntouched());
                EXPECT_EQ(ordered.GetRangeMin(), whole.GetRangeMin());
                EXPECT_EQ(ordered.GetRangeMax(), whole.GetRangeMax());
            }
}

TEST(OrderedEnvelopeWriter, EndingEarlyPutsEveryHeldPointBack)
{
    CEnvelope e, copy;
    MakeDense(e, CEnvelope::kStorageContiguousPoints, CEnvelope::kLinear, false);
    e.CopyTo(&copy);
    {
        COrderedEnvelopeWriter writes(e);
        writes.Reach(0.25);
        EXPECT_LT(e.GetPointCount(), 1100);
    }
    ASSERT_EQ(e.GetPointCount(), copy.GetPointCount());
    ExpectSamePoints(e, copy);
    // A short list and a sample array hold nothing.
    CEnvelope flat;
    COrderedEnvelopeWriter none(flat);
    EXPECT_EQ(none.GetHeldCount(), 0);
}
