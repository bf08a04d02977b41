/*
 * Checks CFrameList as a time-ordered container and as a source of frames at arbitrary times. The
 * container tests cover insertion order, capacity steps, removal, block moves and range deletion;
 * the reading tests cover index lookups, copied or interpolated frames, classification records and
 * sweeps. The last tests repeat part of this with stubs, entries given only a time, an offset and
 * a track number, whose frame objects are made when asked for. Expected values come from worked
 * cases, a linear scan, or a second list that reaches the same state by a slower route.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "FrameBuilders.h"
#include "smsmodel/FrameList.h"
#include "smsmodel/SmsFrame.h"

namespace {

std::unique_ptr<CSmsFrame> FrameAt(double t)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    return frame;
}

void Fill(CFrameList& list, std::initializer_list<double> times)
{
    for (double t : times)
        list.AddFrame(FrameAt(t));
}

// Reads through GetFrame, so calling this on a list of stubs makes their frame objects. Compare
// the stub lookups first if they are to run without them.
std::vector<double> Times(const CFrameList& list)
{
    std::vector<double> times;
    for (int i = 0; i < list.GetFrameCount(); ++i)
        times.push_back(list.GetFrame(i)->GetTime());
    return times;
}

// One lookup and its expected outcome. The result is 0 when a frame is found, 1 for an empty list
// and 2 for a time before the first frame.
struct LookupCase {
    int uniform;
    std::vector<double> times;
    double t;
    int result;
    int index;
    float fraction;
};

TEST(FrameListTest, TimeLookupsGiveIndexAndFraction)
{
    // At 0.015 the uniform path gives index 1 and (0.015 - 0.01) / 0.01 = 0.5. The searched path
    // divides by the hop of 0.01 even where the next frame is 0.02 away, so 0.025 gives 1.5,
    // limited to 1. A time exactly on a frame also differs: 0.01 is index 1 with fraction 0 when
    // uniform, but index 0 with fraction 1 when searched.
    const LookupCase cases[] = {
        // Uniform path: the frame at or before t.
        {1, {0.0, 0.01, 0.02}, 0.015, 0, 1, 0.5f},
        {1, {0.0, 0.01, 0.02}, 0.02, 0, 2, 0.0f},
        {1, {0.0, 0.01, 0.02}, 0.01, 0, 1, 0.0f},
        // Searched path: the frame strictly before t, the hop taken from frame 1.
        {0, {0.0, 0.01, 0.03}, 0.015, 0, 1, 0.5f},
        {0, {0.0, 0.01, 0.03}, 0.01, 0, 0, 1.0f},
        {0, {0.0, 0.01, 0.03}, 0.025, 0, 1, 1.0f},
        // Below, at and above the list.
        {1, {0.0, 0.01, 0.02}, -0.5, 2, 0, 0.0f},
        {1, {0.0, 0.01, 0.02}, -5e-9, 0, 0, 0.0f},
        {0, {0.0, 0.01, 0.02}, 7.0, 0, 2, 0.0f},
        {1, {}, 0.01, 1, 0, 0.0f},
        // One frame: index 0 and fraction 0 for every t from -1e-8 on.
        {1, {0.05}, 0.01, 0, 0, 0.0f},
        {0, {0.05}, 0.04, 0, 0, 0.0f},
        {0, {0.05}, 3.0, 0, 0, 0.0f},
    };
    for (const LookupCase& c : cases) {
        CFrameList list;
        list.SetUniformHop(c.uniform);
        for (double t : c.times)
            list.AddFrame(FrameAt(t));
        // Starting values that no case expects, so a lookup that leaves its outputs unwritten is
        // caught, also when it returns 1 or 2.
        int index = -1;
        float fraction = -1.0f;
        EXPECT_EQ(list.GetFrameIndexAtTime(c.t, &index, &fraction), c.result) << c.t;
        EXPECT_EQ(index, c.index) << c.t;
        EXPECT_NEAR(fraction, c.fraction, 1e-5) << c.t;
    }
}

TEST(FrameListTest, SearchedLookupAgreesWithALinearScanOnALongList)
{
    CFrameList list;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(0.001, 0.02);
    // Steps of 1 to 20 ms make the spacing irregular, so an index computed from a fixed hop would
    // soon disagree with the scan. The fixed seed keeps the list the same from run to run.
    double t = 0.0;
    for (int i = 0; i < 500; ++i) {
        list.AddFrame(FrameAt(t));
        t += step(random);
    }
    for (double q = 0.02; q < list.GetDuration(); q += 0.0137) {
        // The scan stops at the last frame strictly before q, which is the rule of the searched
        // path. The queries start above 0, so frame 0 lies before all of them.
        int expected = 0;
        while (expected + 1 < list.GetFrameCount() && list.GetFrame(expected + 1)->GetTime() < q)
            ++expected;
        int index = -1;
        ASSERT_EQ(list.GetFrameIndexAtTime(q, &index, nullptr), 0);
        EXPECT_EQ(index, expected) << q;
    }
}

TEST(FrameListTest, PairLookupGivesNeighboursOrNothing)
{
    CFrameList list;
    Fill(list, {0.0, 0.01, 0.03});
    CSmsFrame* frame = nullptr;
    CSmsFrame* next = nullptr;
    float fraction = 0.0f;
    // The fraction is 0.005 / 0.01 = 0.5, measured with the list's hop and not with the 0.02 gap
    // between these two frames.
    ASSERT_EQ(list.GetFramePairAtTime(0.015, &frame, &next, &fraction), 0);
    EXPECT_EQ(frame, list.GetFrame(1));
    EXPECT_EQ(next, list.GetFrame(2));
    EXPECT_FLOAT_EQ(fraction, 0.5f);

    // On the uniform path a time that falls on a frame has fraction 0 and needs no neighbour, so
    // both pointers give the same frame.
    list.SetUniformHop(1);
    ASSERT_EQ(list.GetFramePairAtTime(0.01, &frame, &next, &fraction), 0);
    EXPECT_EQ(frame, list.GetFrame(1));
    EXPECT_EQ(next, frame);

    // The outputs still hold the previous lookup's frames here, so this shows that a failed lookup
    // clears them instead of leaving stale pointers.
    EXPECT_EQ(list.GetFramePairAtTime(-1.0, &frame, &next, &fraction), 2);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(fraction, 0.0f);
}

TEST(FrameListTest, FramesAreKeptInTimeOrderAndEqualTimesInArrivalOrder)
{
    CFrameList list;
    Fill(list, {0.02, 0.0, 0.01});
    EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.01, 0.02}));

    // The list owns the frame after the move, so the raw pointer is kept beforehand to find it
    // again. The earlier frame at 0.01 is at index 1, and the newcomer must land behind it at
    // index 2.
    auto second = FrameAt(0.01);
    CSmsFrame* added = second.get();
    list.AddFrame(std::move(second));
    EXPECT_EQ(list.GetFrame(2), added);

    // A frame at time 0 goes before every frame, also before those at time 0.
    auto front = FrameAt(0.0);
    CSmsFrame* atZero = front.get();
    list.AddFrame(std::move(front));
    EXPECT_EQ(list.GetFrame(0), atZero);
    EXPECT_DOUBLE_EQ(list.GetDuration(), 0.02);

    // Many frames in random order, with repeated times (the insertion bisection).
    CFrameList shuffled;
    // The integer division gives 0 once, 0.01 to 0.29 twice each and 0.30 once, so the shuffled
    // list has 29 pairs of equal times.
    std::vector<double> times;
    for (int i = 1; i <= 60; ++i)
        times.push_back(0.01 * (i / 2));
    std::shuffle(times.begin(), times.end(), std::mt19937(3));
    std::vector<CSmsFrame*> arrival;
    for (double t : times) {
        auto frame = FrameAt(t);
        arrival.push_back(frame.get());
        shuffled.AddFrame(std::move(frame));
    }
    for (int i = 1; i < shuffled.GetFrameCount(); ++i) {
        const CSmsFrame* a = shuffled.GetFrame(i - 1);
        const CSmsFrame* b = shuffled.GetFrame(i);
        ASSERT_LE(a->GetTime(), b->GetTime());
        // Pointers are looked up in the arrival list, where a lower position means added earlier.
        // Time 0 is left out because such frames go to the front, which reverses their order.
        if (a->GetTime() == b->GetTime() && a->GetTime() > 0.0) {
            const auto pa = std::find(arrival.begin(), arrival.end(), a);
            const auto pb = std::find(arrival.begin(), arrival.end(), b);
            EXPECT_LT(pa, pb);
        }
    }
}

TEST(FrameListTest, ArrayGrowsInStepsOfTenOrOfAThousand)
{
    CFrameList list;
    std::vector<int> capacities;
    // The array grows only when a frame no longer fits: the 11th frame takes it from 10 to 20 and
    // the 21st from 20 to 30.
    for (int i = 0; i < 21; ++i) {
        list.AddFrame(FrameAt(0.01 * i));
        capacities.push_back(list.GetCapacity());
    }
    EXPECT_EQ(capacities[0], 10);
    EXPECT_EQ(capacities[9], 10);
    EXPECT_EQ(capacities[10], 20);
    EXPECT_EQ(capacities[19], 20);
    EXPECT_EQ(capacities[20], 30);

    // AddFrameLarge appends without sorting, so the frame at 0.1 stays behind the one at 0.5. The
    // duration remains 0.5 although the last frame is earlier.
    CFrameList large;
    large.AddFrameLarge(FrameAt(0.5));
    large.AddFrameLarge(FrameAt(0.1));
    EXPECT_EQ(large.GetCapacity(), 1000);
    EXPECT_EQ(Times(large), (std::vector<double>{0.5, 0.1}));
    EXPECT_DOUBLE_EQ(large.GetDuration(), 0.5);
}

TEST(FrameListTest, RemovingHandsTheFrameOverAndKeepsTheDuration)
{
    CFrameList list;
    Fill(list, {0.0, 0.01, 0.02});
    std::unique_ptr<CSmsFrame> taken;
    // Valid indices run from 0 to 2 here. Both calls outside that range return 1 and remove
    // nothing.
    EXPECT_EQ(list.RemoveFrameAt(3, &taken), 1);
    EXPECT_EQ(list.RemoveFrameAt(-1, &taken), 1);
    CSmsFrame* last = list.GetFrame(2);
    EXPECT_EQ(list.RemoveFrameAt(2, &taken), 0);
    EXPECT_EQ(taken.get(), last);
    EXPECT_EQ(list.GetFrameCount(), 2);
    // The last frame is now at 0.01, but removal does not shorten the duration.
    EXPECT_DOUBLE_EQ(list.GetDuration(), 0.02);

    // Ownership of the remaining frames passes to the vector, and the list gives up its array too,
    // hence capacity 0.
    std::vector<std::unique_ptr<CSmsFrame>> detached = list.DetachAll();
    EXPECT_EQ(detached.size(), 2u);
    EXPECT_EQ(list.GetFrameCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
}

// Taking the last frames and putting frames in front leave the lists as frame-by-frame removal from the
// end and DetachAll with AddFrameLarge would: the frames, their order, capacity and duration.
TEST(FrameListTest, BlockMovesMatchMovesFrameByFrame)
{
    std::mt19937 random(5);
    // Each triple is the left count, the right count and how many to take. The cases include empty
    // lists, totals that pass a 1000-frame step (7 + 995 = 1002) and asking for 9 frames where
    // only 4 exist.
    for (const auto& [leftCount, rightCount, taken] : {std::array<int, 3>{0, 0, 0}, {3, 0, 3}, {5, 4, 2},
                                                       {1200, 900, 1100}, {7, 995, 7}, {4, 2, 9}}) {
        // The A lists are changed frame by frame and the B lists by the block calls; both get the
        // same times, unsorted, through AddFrameLarge.
        CFrameList leftA, rightA, leftB, rightB;
        for (int i = 0; i < leftCount; ++i) {
            const double t = 0.01 * (random() % 500);
            leftA.AddFrameLarge(FrameAt(t));
            leftB.AddFrameLarge(FrameAt(t));
        }
        for (int i = 0; i < rightCount; ++i) {
            const double t = 0.01 * (random() % 500);
            rightA.AddFrameLarge(FrameAt(t));
            rightB.AddFrameLarge(FrameAt(t));
        }
        // A duration set by hand, the same on both sides, so the comparison also covers what the
        // moves do to a value that did not come from the frames.
        rightA.SetDuration(1.0);
        rightB.SetDuration(1.0);
        const int m = std::min(taken, leftCount);
        std::vector<std::unique_ptr<CSmsFrame>> moved(static_cast<size_t>(m));
        // Frames come off the end, so the slots are filled backwards to keep the original order in
        // the vector.
        for (int k = m - 1; k >= 0; --k)
            leftA.RemoveFrameAt(leftA.GetFrameCount() - 1, &moved[static_cast<size_t>(k)]);
        std::vector<std::unique_ptr<CSmsFrame>> kept = rightA.DetachAll();
        for (auto& frame : moved)
            rightA.AddFrameLarge(std::move(frame));
        for (auto& frame : kept)
            rightA.AddFrameLarge(std::move(frame));

        // The count is passed without limiting it to the list's size, so DetachLast has to cope
        // with more than there are.
        rightB.PrependFrames(leftB.DetachLast(taken));
        for (const auto& [a, b] : {std::pair{&leftA, &leftB}, std::pair{&rightA, &rightB}}) {
            EXPECT_EQ(Times(*a), Times(*b));
            EXPECT_EQ(a->GetCapacity(), b->GetCapacity());
            EXPECT_EQ(a->GetDuration(), b->GetDuration());
        }
    }
}

TEST(FrameListTest, RangeDeletionRemovesTheFramesInsideTheRange)
{
    CFrameList list;
    list.SetUniformHop(1);
    list.SetHop(0.01);
    for (int i = 0; i < 10; ++i)
        list.AddFrame(FrameAt(0.01 * i));

    EXPECT_EQ(list.DeleteFramesInRange(0.5, 0.2), 2);
    EXPECT_EQ(list.DeleteFramesInRange(0.2, 0.5), 2); // starts beyond the duration (0.09)
    EXPECT_EQ(list.GetFrameCount(), 10);

    // Both ends are tested with frames at 0.03, 0.04 and 0.05; the one at the end of the range is
    // deleted as well.
    EXPECT_EQ(list.DeleteFramesInRange(0.025, 0.05), 0);
    EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.01, 0.02, 0.06, 0.07, 0.08, 0.09}));
    EXPECT_DOUBLE_EQ(list.GetDuration(), 0.09);

    // A negative start counts from 0.
    EXPECT_EQ(list.DeleteFramesInRange(-1.0, 0.015), 0);
    EXPECT_EQ(Times(list), (std::vector<double>{0.02, 0.06, 0.07, 0.08, 0.09}));
}

TEST(FrameListTest, ClassificationOfTheNearestFrameIsCopied)
{
    CFrameList list;
    for (int i = 0; i < 3; ++i) {
        auto frame = FrameAt(0.01 * i);
        // Frame 0 gets no record, so a lookup that lands on it must fail rather than fall through
        // to a neighbour.
        if (i > 0) {
            frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Classification});
            frame->GetClassification()->score[0] = static_cast<float>(i);
            frame->GetClassification()->regionKind = static_cast<uint8_t>(i);
        }
        list.AddFrame(std::move(frame));
    }
    std::unique_ptr<SmsFrameClassification> record;
    // With frames 10 ms apart, 0.004 is nearest to frame 0 and 0.005 lies exactly between frames 0
    // and 1.
    EXPECT_EQ(list.GetClassificationAtTime(0.004, &record), 1); // frame 0 has none
    EXPECT_EQ(record, nullptr);
    ASSERT_EQ(list.GetClassificationAtTime(0.005, &record), 0); // a tie goes to the later frame
    EXPECT_EQ(record->regionKind, 1);
    ASSERT_EQ(list.GetClassificationAtTime(0.9, &record), 0); // clamped to the duration
    EXPECT_EQ(record->score[0], 2.0f);
    EXPECT_EQ(list.GetClassificationAtTime(0.0, nullptr), 1);
    EXPECT_EQ(CFrameList().GetClassificationAtTime(0.0, &record), 1);
}

// A frame with a pitch in Hz, a waveform and a residual with its level taken out.
std::unique_ptr<CSmsFrame> VoicedFrame(double t, float pitchHz, std::vector<int16_t> samples, float residualLevel)
{
    auto frame = FrameAt(t);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Pitch | CSmsFrame::Waveform | CSmsFrame::ResidualMagnitudes | CSmsFrame::ResidualLevel;
    request.sampleCount = static_cast<int>(samples.size());
    request.residualSize = 2;
    frame->Allocate(request);
    frame->SetStoredPitch(pitchHz);
    std::copy(samples.begin(), samples.end(), frame->GetSamples());
    // The level is stored apart from the magnitudes: with a level of 5, the stored -10 and -20
    // stand for -5 and -15.
    frame->GetResidualMagnitudes()[0] = -10.0f;
    frame->GetResidualMagnitudes()[1] = -20.0f;
    frame->SetResidualLevel(residualLevel);
    return frame;
}

TEST(FrameListTest, FrameAtTimeCopiesTheFrameAtTAndClampsToTheList)
{
    CFrameList list;
    EXPECT_EQ(list.GetFrameAtTime(0.0, nullptr, CSmsFrame::kComponentBits, nullptr, 127, 44100, 1.0f, nullptr, 1), 1);
    list.SetUniformHop(1);
    list.AddFrame(VoicedFrame(0.0, 200.0f, {1, 2, 3, 4}, 0.0f));
    list.AddFrame(VoicedFrame(0.01, 800.0f, {5, 6, 7, 8}, 0.0f));

    CSmsFrame out;
    // A time past the end yields the last frame with that frame's own time, 0.01, not the 5.0
    // asked for.
    ASSERT_EQ(list.GetFrameAtTime(5.0, &out, CSmsFrame::kComponentBits, nullptr, 127, 44100, 1.0f, nullptr, 1), 0);
    EXPECT_EQ(out.GetTime(), 0.01);
    EXPECT_EQ(out.GetPitch(), 800.0f);

    // A copied frame's waveform is resampled by the rate ratio; only the components of mask come along.
    CSmsFrame copied;
    // A ratio of 2 keeps every second sample, so 1, 2, 3, 4 becomes 1, 3. The residual is not in
    // the mask and therefore stays unallocated.
    ASSERT_EQ(list.GetFrameAtTime(0.0, &copied, CSmsFrame::Waveform | CSmsFrame::Pitch, nullptr, 127, 44100, 2.0f,
                                  nullptr, 1),
              0);
    ASSERT_EQ(copied.GetSampleCount(), 2);
    EXPECT_EQ(copied.GetSamples()[0], 1);
    EXPECT_EQ(copied.GetSamples()[1], 3);
    EXPECT_EQ(copied.GetResidualMagnitudes(), nullptr);

    CFrameList single;
    single.AddFrame(VoicedFrame(0.02, 300.0f, {1, 2}, 0.0f));
    // With a single frame there is nothing to interpolate, so times before, on and after it all
    // return that frame.
    for (double t : {-1.0, 0.0, 0.02, 9.0}) {
        CSmsFrame one;
        ASSERT_EQ(single.GetFrameAtTime(t, &one, CSmsFrame::kComponentBits, nullptr, 127, 44100, 1.0f, nullptr, 1), 0);
        EXPECT_EQ(one.GetPitch(), 300.0f) << t;
    }
}

TEST(FrameListTest, FrameBetweenTwoFramesIsTheirInterpolation)
{
    CFrameList list;
    list.SetUniformHop(1);
    list.AddFrame(VoicedFrame(0.0, 200.0f, {0, 0}, 5.0f));
    list.AddFrame(VoicedFrame(0.01, 800.0f, {100, 100}, 5.0f));

    CSmsFrame all;
    ASSERT_EQ(list.GetFrameAtTime(0.005, &all, CSmsFrame::kComponentBits, nullptr, 1, 44100, 1.0f, nullptr, 1), 0);
    EXPECT_NEAR(all.GetTime(), 0.005, 1e-12);
    // Halfway in cents is the geometric mean, sqrt(200 * 800) = 400; a linear mean in Hz would
    // give 500.
    EXPECT_NEAR(all.GetPitch(), 400.0f, 1e-2); // interpolated in cents
    EXPECT_EQ(all.GetSamples()[0], 100);       // the nearer frame's waveform, the later one at the midpoint

    // Without interpolateAll the pitch and levels are the earlier frame's; denormalising puts the
    // residual level back into the magnitudes first.
    const unsigned set = 0x10;
    CSmsFrame compact;
    ASSERT_EQ(list.GetFrameAtTime(0.005, &compact, CSmsFrame::kComponentBits, &set, 1, 44100, 1.0f, nullptr, 0), 0);
    EXPECT_EQ(compact.GetPitch(), 200.0f);
    ASSERT_NE(compact.GetResidualMagnitudes(), nullptr);
    // The level of 5 is added back, -10 + 5 and -20 + 5, and its flag is then cleared so that
    // nobody adds it a second time.
    EXPECT_FLOAT_EQ(compact.GetResidualMagnitudes()[0], -5.0f);
    EXPECT_FLOAT_EQ(compact.GetResidualMagnitudes()[1], -15.0f);
    EXPECT_EQ(compact.GetFlags() & CSmsFrame::ResidualLevel, 0u);
}

// Voiced frames every 10 ms with row 0's resonances, excitation and shape residual, each frame its own.
void FillEpRVoice(CFrameList& list, float basePitch)
{
    list.SetUniformHop(1);
    for (int i = 0; i < 6; ++i) {
        auto frame = FrameAt(0.01 * i);
        // The pitch rises by 10 Hz per frame, and so the number of harmonics below 22050 Hz
        // changes: 110 at 200 Hz, 88 at 250 Hz. Interpolation thus meets neighbours with unequal
        // sine counts.
        testframes::MakeSourceFilterVoice(*frame, basePitch + 10.0 * i);
        testframes::SetResonances(*frame, 0, {{700.0 + 20 * i, -10.0, 90.0}, {1200.0 - 15 * i, -14.0, 110.0 + i}});
        testframes::SetExcitation(*frame, 0, -20.0f + i, 30.0f, -0.0005f);
        // Comes last, once the sines and row 0 of this frame are filled in.
        frame->EstimateSpectralShapeResidual(0, 22050.0f);
        list.AddFrame(std::move(frame));
    }
}

TEST(FrameListTest, ASweepGivesTheSinesOfEveryReadAndKeepsOnlyItsComponentsOfInterpolations)
{
    CFrameList first, second;
    FillEpRVoice(first, 200.0f);
    FillEpRVoice(second, 140.0f);
    ASSERT_TRUE(first.GetFrame(0)->HasResonances(0));
    const unsigned mask = CSmsFrame::kComponentBits;
    const unsigned set = 7; // shape (here the EpR model), level, frequencies
    // The sweep carries state from one read to the next and is told that only the sine components
    // are wanted. One object serves both lists on purpose, so neighbours remembered from the first
    // must not be used for the second.
    CFrameSweep sweep(CSmsFrame::kSineBits);
    int interpolated = 0;
    // Rising times over the first list, then the second at the same indices: the sweep's neighbours
    // belong to the list they were taken from.
    for (const CFrameList* list : {&first, &second}) {
        // The step of 1.3 ms does not divide the 10 ms hop, so after t = 0 the reads fall between
        // frames. That makes 39 reads per list, 78 in all.
        for (double t = 0.0; t <= 0.0505; t += 0.0013) {
            CSmsFrame plain, swept;
            ASSERT_EQ(list->GetFrameAtTime(t, &plain, mask, &set, 127, 44100, 1.0f, nullptr, 1), 0);
            ASSERT_EQ(list->GetFrameAtTime(t, &swept, mask, &set, 127, 44100, 1.0f, nullptr, 1, &sweep), 0);
            ASSERT_EQ(swept.GetSineCount(), plain.GetSineCount()) << t;
            EXPECT_EQ(swept.GetFlags() & CSmsFrame::kSineBits, plain.GetFlags() & CSmsFrame::kSineBits) << t;
            // Compared exactly, without a tolerance: the sweep may save work but must not change a
            // single sine value.
            EXPECT_EQ(testframes::Values(swept.GetFrequencies(), swept.GetSineCount()),
                      testframes::Values(plain.GetFrequencies(), plain.GetSineCount()))
                << t;
            EXPECT_EQ(testframes::Values(swept.GetMagnitudes(), swept.GetSineCount()),
                      testframes::Values(plain.GetMagnitudes(), plain.GetSineCount()))
                << t;
            // Counts the reads where the sweep left out row 0 although the plain read has it.
            // Without this count, a sweep that simply did the full work each time would pass the
            // comparisons too.
            if (plain.HasResonances(0) && !swept.HasResonances(0))
                ++interpolated;
        }
    }
    EXPECT_GT(interpolated, 50);
}

} // namespace

namespace {

// Stubs and frames given the same times in the same order.
struct StubAndFrameLists {
    CFrameList stubs;
    CFrameList frames;
    explicit StubAndFrameLists(const std::vector<double>& times)
    {
        for (size_t i = 0; i < times.size(); ++i) {
            // The offset records the insertion position, 100 for the first stub, so the order of
            // arrival can be read back after sorting.
            stubs.AddStub(times[i], 100 + static_cast<int>(i), 7);
            frames.AddFrame(FrameAt(times[i]));
        }
    }
};

} // namespace

TEST(FrameListTest, StubsAreOrderedAndLookedUpLikeFrames)
{
    std::vector<double> times;
    for (int i = 1; i <= 60; ++i)
        times.push_back(0.01 * (i / 2));
    std::shuffle(times.begin(), times.end(), std::mt19937(5));
    // A second entry at time 0, added last as number 60, to show that stubs follow the same
    // front-of-list rule as frames.
    times.push_back(0.0);
    StubAndFrameLists lists(times);
    // Up to the Times call nothing here asks the stub list for a frame, so order, capacity,
    // duration and lookups are compared on the stubs themselves.
    ASSERT_EQ(lists.stubs.GetFrameCount(), lists.frames.GetFrameCount());
    EXPECT_EQ(lists.stubs.GetCapacity(), lists.frames.GetCapacity());
    EXPECT_EQ(lists.stubs.GetDuration(), lists.frames.GetDuration());
    for (double t : {-0.5, 0.0, 0.004, 0.01, 0.0149, 0.2, 0.3, 0.31}) {
        int a = -1, b = -1;
        float fa = -1, fb = -1;
        EXPECT_EQ(lists.stubs.GetFrameIndexAtTime(t, &a, &fa), lists.frames.GetFrameIndexAtTime(t, &b, &fb));
        EXPECT_EQ(a, b) << t;
        EXPECT_EQ(fa, fb) << t;
    }
    // The frame objects appear on demand, holding time, offset and track number, in insertion order
    // among equal times.
    EXPECT_EQ(Times(lists.stubs), Times(lists.frames));
    std::vector<int> offsets;
    for (int i = 0; i < lists.stubs.GetFrameCount(); ++i) {
        EXPECT_EQ(lists.stubs.GetFrame(i)->GetTrackNumber(), 7);
        offsets.push_back(lists.stubs.GetFrame(i)->GetStreamOffset());
    }
    EXPECT_EQ(offsets.front(), 100 + 60); // the stub at 0.0 added last goes first
    for (int i = 1; i < lists.stubs.GetFrameCount(); ++i)
        if (lists.stubs.GetFrame(i)->GetTime() == lists.stubs.GetFrame(i - 1)->GetTime() &&
            lists.stubs.GetFrame(i)->GetTime() > 0.0)
            EXPECT_LT(offsets[static_cast<size_t>(i) - 1], offsets[static_cast<size_t>(i)]);
}

TEST(FrameListTest, ChangesToAListOfStubsWorkOnFrameObjects)
{
    StubAndFrameLists lists({0.0, 0.01, 0.02, 0.03});
    CSmsFrame* first = lists.stubs.GetFrame(1);
    first->SetTime(0.015); // a frame object, once made, is what the lookups read
    int index = -1;
    lists.stubs.GetFrameIndexAtTime(0.016, &index, nullptr);
    EXPECT_EQ(index, 1);

    CFrameList list;
    list.AddStub(0.0, 8, 0);
    list.AddStub(0.02, 40, 0);
    // A real frame is inserted between two stubs and another stub follows it, so the mixed list
    // must keep its time order and the stubs' offsets.
    list.AddFrame(FrameAt(0.01));
    list.AddStub(0.03, 60, 0);
    ASSERT_EQ(list.GetFrameCount(), 4);
    EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.01, 0.02, 0.03}));
    EXPECT_EQ(list.GetFrame(3)->GetStreamOffset(), 60);
    std::unique_ptr<CSmsFrame> taken;
    // Removing a stub's entry hands over a real frame that carries the stub's offset.
    EXPECT_EQ(list.RemoveFrameAt(0, &taken), 0);
    EXPECT_EQ(taken->GetStreamOffset(), 8);
    EXPECT_EQ(list.DeleteFramesInRange(0.015, 0.025), 0);
    EXPECT_EQ(Times(list), (std::vector<double>{0.01, 0.03}));
    list.RemoveAll();
    EXPECT_EQ(list.GetFrameCount(), 0);
    // The list must accept stubs again after it has been emptied.
    list.AddStub(0.5, 1, 0);
    EXPECT_EQ(list.GetFrameCount(), 1);
}

TEST(FrameListTest, ReadersMakeTheFrameObjectsOfStubsOnce)
{
    CFrameList list;
    for (int i = 0; i < 2000; ++i)
        list.AddStub(0.01 * i, 16 * i, 0);
    std::vector<const CSmsFrame*> seen(8, nullptr);
    std::vector<std::thread> readers;
    // Eight threads read the list at once, with no lock around the calls. Each looks up a
    // different time, then asks for the same last frame. Each writes only its own element of seen,
    // and k is captured by value because the loop goes on changing it.
    for (size_t k = 0; k < seen.size(); ++k)
        readers.emplace_back([&list, &seen, k] {
            int index = 0;
            list.GetFrameIndexAtTime(0.01 * static_cast<double>(k * 200), &index, nullptr);
            seen[k] = list.GetFrame(1999);
        });
    for (std::thread& reader : readers)
        reader.join();
    // Read only after the joins. Equal pointers mean that the readers share one frame object for
    // the stub instead of each making its own.
    for (const CSmsFrame* frame : seen)
        EXPECT_EQ(frame, seen[0]);
    EXPECT_EQ(seen[0]->GetStreamOffset(), 16 * 1999);
}
