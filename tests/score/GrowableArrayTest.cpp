/*
 * Pins down how CGrowableArray behaves at its edges: access past the end, growth in steps, a fixed
 * maximum, insertion and removal in order, and copying. A scorelog::Capture collects the error
 * text of the calls made while it exists, so a test can tell a printed refusal from a silent one.
 * The tests share no state, but inside a test each step counts on the elements and settings left
 * by the step before.
 */
#include <gtest/gtest.h>

#include "score/GrowableArray.h"
#include "score/ScoreLog.h"

namespace {

TEST(GrowableArray, OutOfRangeAccessPrintsTheErrorAndFails)
{
    // A count of 3 makes 2 the last valid index, which is the Maximum in the messages; an empty
    // array reports -1 by the same count - 1.
    CGrowableArray<int> array(3, 4);
    scorelog::Capture log;
    struct Case {
        int index;
        const char* text;
    };
    for (const Case& c : {Case{-1, "Error: accessing invalid array location -1 Maximum is 2\n"},
                          Case{3, "Error: accessing invalid array location 3 Maximum is 2\n"},
                          Case{100000, "Error: accessing invalid array location 100000 Maximum is 2\n"}}) {
        log.Clear();
        EXPECT_EQ(array.ElementAt(c.index), nullptr);
        EXPECT_EQ(log.Err(), c.text);
        EXPECT_EQ(log.Out(), "");
    }
    const CGrowableArray<int>& readOnly = array;
    log.Clear();
    EXPECT_EQ(readOnly.ElementAt(3), nullptr);
    EXPECT_EQ(log.Err(), "Error: accessing invalid array location 3 Maximum is 2\n");
    EXPECT_EQ(array.GetCount(), 3);

    CGrowableArray<int> empty;
    log.Clear();
    EXPECT_EQ(empty.ElementAt(0), nullptr);
    EXPECT_EQ(log.Err(), "Error: accessing invalid array location 0 Maximum is -1\n");
}

TEST(GrowableArray, GrowableAccessAtCountAppendsASlot)
{
    CGrowableArray<unsigned char> bytes(4, 4);
    EXPECT_EQ(bytes.GetCapacity(), 4);
    bytes.SetGrowable(true);
    for (int i = 0; i < 4; ++i)
        *bytes.ElementAt(i) = static_cast<unsigned char>(i);
    // In growable mode index 4 equals the count, so the access itself adds the slot: the count
    // becomes 5 and the full capacity of 4 grows to 8. Index 6 is refused afterwards because only
    // index 5 would append.
    unsigned char* slot = bytes.ElementAt(4);
    ASSERT_NE(slot, nullptr);
    *slot = 99;
    EXPECT_EQ(bytes.GetCount(), 5);
    EXPECT_EQ(bytes.GetCapacity(), 8);
    EXPECT_EQ(*bytes.ElementAt(4), 99);
    scorelog::Capture log;
    EXPECT_EQ(bytes.ElementAt(6), nullptr); // one past the count only
    EXPECT_NE(log.Err(), "");
}

TEST(GrowableArray, AppendInsertAndRemove)
{
    CGrowableArray<int> array;
    EXPECT_EQ(array.GetCapacity(), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(array.Append(i * 10), 1);
    EXPECT_EQ(array.GetCapacity(), 16); // two grow steps of 8
    // Inserting moves the later elements up: 5 lands between 0 and 10, -7 goes ahead of both, and
    // an index equal to the count appends.
    EXPECT_EQ(array.InsertAt(5, 1), 1);
    EXPECT_EQ(array.InsertAt(-7, 0), 1);
    EXPECT_EQ(array.InsertAt(999, array.GetCount()), 1);
    std::vector<int> values(array.begin(), array.end());
    EXPECT_EQ(values, (std::vector<int>{-7, 0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 999}));
    EXPECT_EQ(array.RemoveAt(1), 1);
    EXPECT_EQ(*array.ElementAt(1), 5);
    scorelog::Capture log;
    EXPECT_EQ(array.InsertAt(1, 20), 0);
    EXPECT_EQ(array.GetCount(), 11);
}

TEST(GrowableArray, MaximumRefusesGrowthSilently)
{
    CGrowableArray<int> array;
    array.SetGrowStep(2);
    array.SetMaximum(4);
    scorelog::Capture log;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array.Append(i), 1);
    EXPECT_EQ(array.Append(4), 0);
    EXPECT_EQ(array.Grow(1), 0);
    // Growable access does not lift the maximum: with all 4 places taken, Append, Grow and
    // ElementAt fail alike, and none of them logs a line.
    array.SetGrowable(true);
    EXPECT_EQ(array.ElementAt(4), nullptr);
    EXPECT_EQ(array.GetCount(), 4);
    EXPECT_EQ(log.Err(), "");
}

TEST(GrowableArray, CopiesAreIndependent)
{
    CGrowableArray<int> array;
    array.SetGrowable(true);
    array.SetGrowStep(3);
    array.Append(1);
    array.Append(2);
    CGrowableArray<int> copy(array);
    EXPECT_EQ(copy.GetCount(), 2);
    // The copy has room for its 2 elements only, although it takes over the grow step of 3.
    EXPECT_EQ(copy.GetCapacity(), 2);
    EXPECT_TRUE(copy.IsGrowable());
    EXPECT_EQ(copy.GetGrowStep(), 3);
    *copy.ElementAt(0) = 7;
    EXPECT_EQ(*array.ElementAt(0), 1);
    array = copy;
    EXPECT_EQ(*array.ElementAt(0), 7);
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
}

} // namespace
