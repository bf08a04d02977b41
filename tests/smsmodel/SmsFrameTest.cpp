/*
 * Pins down how a frame allocates, clears, copies and moves its components. The flag word says
 * which components are present, while arrays, envelopes and resonance objects can outlive their
 * bit when Clear is told to keep memory, so several tests compare pointers to tell reuse from new
 * storage. Allocation sets bits and counts, Clear takes bits back, and the copy and move calls
 * carry components from one frame to another. The two helpers near the end serve the last test,
 * which holds a residual move against a copy followed by clears.
 */
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "support/ChunkBytes.h"

namespace {

using testframes::Values;

TEST(SmsFrameTest, NewFrameHoldsNothing)
{
    CSmsFrame frame;
    EXPECT_EQ(frame.GetTag(), ChunkTag("FRM "));
    EXPECT_EQ(frame.GetFlags(), 0u);
    EXPECT_EQ(frame.GetStoredPitch(), 0.0f);
    EXPECT_EQ(frame.GetLevel(), -200.0f);
    EXPECT_EQ(frame.GetResidualLevel(), -200.0f);
    EXPECT_EQ(frame.GetWaveformGain(), -200.0f);
    EXPECT_EQ(frame.GetWindowType(), 255);
    for (char row : {0, 1}) {
        const SmsEpRRow& epr = frame.GetEpRRow(row);
        // Gain and depth start at 10000 while the slope starts at 0, the same values that an empty
        // excitation request gives further down.
        EXPECT_EQ(epr.excitationGain, 10000.0f);
        EXPECT_EQ(epr.excitationSlopeDepth, 10000.0f);
        EXPECT_EQ(epr.excitationSlope, 0.0f);
        EXPECT_EQ(epr.resonanceCount, 0);
    }
    EXPECT_EQ(frame.GetMagnitudes(), nullptr);
    EXPECT_EQ(frame.GetSpectralShape(), nullptr);
}

TEST(SmsFrameTest, AllocatedSinesAreFilledByKind)
{
    CSmsFrame frame;
    EXPECT_EQ(frame.AllocateSines(3, 0x7, 1), 0);
    EXPECT_EQ(frame.GetFlags(), 0x7u);
    EXPECT_EQ(frame.GetSineCount(), 3);
    // The fill depends on the kind of array: magnitudes get 10000, frequencies and phases get 0.
    EXPECT_EQ(Values(frame.GetMagnitudes(), 3), std::vector<float>(3, 10000.0f));
    EXPECT_EQ(Values(frame.GetFrequencies(), 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(Values(frame.GetPhases(), 3), std::vector<float>(3, 0.0f));
}

TEST(SmsFrameTest, GrownArraysKeepTheirValuesAndGainAZeroTail)
{
    CSmsFrame frame;
    frame.AllocateSines(3, 0x1, 1);
    float* m = frame.GetMagnitudes();
    m[0] = -10;
    m[1] = -20;
    m[2] = -30;
    EXPECT_EQ(frame.AllocateSines(5, 0x1, 1), 0);
    // The fill value of 10000 is for a newly made array only. Entries added by growth are 0, so a
    // caller that grows the magnitudes has to set the new ones itself.
    EXPECT_EQ(Values(frame.GetMagnitudes(), 5), (std::vector<float>{-10, -20, -30, 0, 0}));
    // No new bit and no growth: nothing changes.
    EXPECT_EQ(frame.AllocateSines(2, 0x1, 1), 0);
    EXPECT_EQ(frame.GetSineCount(), 5);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 5), (std::vector<float>{-10, -20, -30, 0, 0}));
}

TEST(SmsFrameTest, NewBitShrinksTheGroupToTheRequest)
{
    CSmsFrame frame;
    frame.AllocateSines(5, 0x1, 1);
    frame.GetMagnitudes()[1] = -7;
    // Asking for 2 sines with the magnitude bit alone would change nothing, as the test above
    // shows. The frequency bit is new here, and that makes the whole group take the requested
    // count, cutting the present magnitudes from 5 to 2.
    frame.AllocateSines(2, 0x2, 1);
    EXPECT_EQ(frame.GetSineCount(), 2);
    // The first value is the fill from the first allocation and -7 was set by hand: the surviving
    // entries are kept, not filled again.
    EXPECT_EQ(Values(frame.GetMagnitudes(), 2), (std::vector<float>{10000, -7}));
    EXPECT_EQ(Values(frame.GetFrequencies(), 2), (std::vector<float>{0, 0}));
}

TEST(SmsFrameTest, ClearedScalarsTakeTheirClearedValues)
{
    CSmsFrame frame;
    frame.AllocateScalars(0x400 | 0x200, 1);
    frame.SetLevel(-12);
    frame.SetStoredPitch(220);
    frame.AllocateWindowInfo(0xC0000, 1);
    frame.SetWindowType(3);
    frame.SetWindowSize(1024);
    EXPECT_EQ(frame.Clear(0x400 | 0x200 | 0xC0000, 0), 0);
    // A cleared level reads 0, not the -200 of a new frame, so the value alone does not tell
    // whether a level is present; the flag does.
    EXPECT_EQ(frame.GetLevel(), 0.0f);
    EXPECT_EQ(frame.GetStoredPitch(), 0.0f);
    EXPECT_EQ(frame.GetWindowType(), 255);
    EXPECT_EQ(frame.GetWindowSize(), 0);
    EXPECT_EQ(frame.GetFlags(), 0u);
}

TEST(SmsFrameTest, ClearNeverDropsStorageBits)
{
    CSmsFrame frame;
    // The top four bits go in through the mask along with the three sine bits. Clear is then given
    // every bit, yet takes back only the components.
    frame.AllocateSines(2, 0xF0000007, 0);
    frame.Clear(0xFFFFFFFF, 0);
    EXPECT_EQ(frame.GetFlags(), 0xF0000000u);
    EXPECT_EQ(frame.GetSineCount(), 0);
}

TEST(SmsFrameTest, CodebookIndicesAreFreedEvenWhenMemoryIsKept)
{
    CSmsFrame frame;
    frame.AllocateCodebookIndices(4, 1);
    ASSERT_NE(frame.GetCodebookIndices(), nullptr);
    EXPECT_EQ(frame.GetCodebookIndices()[3], -1);
    // The second argument asks to keep memory, which the index list does not honour: pointer and
    // count are both gone afterwards.
    frame.Clear(0x10000, 1);
    EXPECT_EQ(frame.GetCodebookIndexCount(), 0);
    EXPECT_EQ(frame.GetCodebookIndices(), nullptr);
}

// Index lists short and long keep their values through a copy, a write and a read, and a list replaced by
// a shorter or a longer one holds only the new values.
TEST(SmsFrameTest, CodebookIndexListsOfAnyLengthKeepTheirValues)
{
    for (const int count : {1, 5, 6, 40}) {
        SCOPED_TRACE(count);
        CSmsFrame frame;
        ASSERT_EQ(frame.AllocateCodebookIndices(count, 1), 0);
        ASSERT_EQ(frame.GetCodebookIndexCount(), count);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(frame.GetCodebookIndices()[k], -1);
            // The values 1, 4, 7 and so on never equal the fill of -1, so an old entry left in a
            // replaced list would be noticed.
            frame.GetCodebookIndices()[k] = 3 * k + 1;
        }
        CSmsFrame copy;
        ASSERT_EQ(frame.CopyTo(&copy, 0xFFFFFFFF, 1), 0);
        CSmsFrame read;
        ASSERT_EQ(testsupport::ReadRecord(testsupport::WriteRecord(frame), read), 0);
        for (const CSmsFrame* other : {&copy, &read}) {
            ASSERT_EQ(other->GetCodebookIndexCount(), count);
            for (int k = 0; k < count; ++k)
                EXPECT_EQ(other->GetCodebookIndices()[k], 3 * k + 1);
        }
        // For the list of 1 both replacements are longer, for the list of 40 both are shorter, and
        // the lists of 5 and 6 meet one of each.
        for (const int next : {3, 12}) {
            frame.Clear(CSmsFrame::CodebookIndices, 0);
            ASSERT_EQ(frame.GetCodebookIndices(), nullptr);
            ASSERT_EQ(frame.AllocateCodebookIndices(next, 1), 0);
            ASSERT_EQ(frame.GetCodebookIndexCount(), next);
            for (int k = 0; k < next; ++k)
                EXPECT_EQ(frame.GetCodebookIndices()[k], -1);
        }
    }
}

TEST(SmsFrameTest, KeptMemoryIsReusedWithoutAllocation)
{
    CSmsFrame frame;
    frame.AllocateSines(8, 0x7, 1);
    frame.AllocateResidual(16, 0x30, 1);
    frame.AllocateScalars(0x80, 1);
    const float* magnitudes = frame.GetMagnitudes();
    const float* residual = frame.GetResidualPhases();
    const CEnvelope* shape = frame.GetSpectralShape();
    frame.Clear(0x7 | 0x30 | 0x80, 1);
    EXPECT_EQ(frame.GetFlags(), 0u);
    // With memory kept, the count stays at 8 although no sine bit is set. Code that walks the
    // sines must therefore look at the flags and not at the count alone.
    EXPECT_EQ(frame.GetSineCount(), 8);
    frame.AllocateSines(8, 0x7, 1);
    frame.AllocateResidual(16, 0x30, 1);
    frame.AllocateScalars(0x80, 1);
    // Equal addresses show that the second round of allocations took up the kept arrays and the
    // kept envelope.
    EXPECT_EQ(frame.GetMagnitudes(), magnitudes);
    EXPECT_EQ(frame.GetResidualPhases(), residual);
    EXPECT_EQ(frame.GetSpectralShape(), shape);
}

TEST(SmsFrameTest, KeptSineStorageServesTheNextFrame)
{
    CSmsFrame frame;
    testframes::SetSines(frame, {100.0f, 200.0f, 300.0f}, {-1.0f, -2.0f, -3.0f}, {0.5f, 0.6f, 0.7f});
    const float* magnitudes = frame.GetMagnitudes();
    const float* phases = frame.GetPhases();
    // Frequencies stay present, so the frame holds both live and merely kept storage when it
    // passes things on. Only the kept magnitudes and phases may leave it.
    frame.Clear(CSmsFrame::SineMagnitudes | CSmsFrame::SinePhases, 1);
    CSmsFrame next;
    frame.PassOnKeptSineStorage(&next);
    EXPECT_EQ(frame.GetFlags(), static_cast<unsigned>(CSmsFrame::SineFrequencies));
    EXPECT_EQ(frame.GetSineCount(), 3);
    EXPECT_EQ(Values(frame.GetFrequencies(), 3), (std::vector<float>{100.0f, 200.0f, 300.0f}));
    // The receiver has storage but no component yet: flags and count stay 0 until it allocates.
    EXPECT_EQ(next.GetFlags(), 0u);
    EXPECT_EQ(next.GetSineCount(), 0);
    // The storage comes back emptied: an allocation without fill gives zeros, as from new storage.
    ASSERT_EQ(next.AllocateSines(2, 0x7, 0), 0);
    // Storage for three sines serves a request for two, at the same address as in the first frame.
    EXPECT_EQ(next.GetMagnitudes(), magnitudes);
    EXPECT_EQ(next.GetPhases(), phases);
    // The old -1 and -2 must not show through. No fill was asked for, so magnitudes read 0 here
    // and not 10000.
    EXPECT_EQ(Values(next.GetMagnitudes(), 2), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(Values(next.GetPhases(), 2), (std::vector<float>{0.0f, 0.0f}));
}

TEST(SmsFrameTest, KeptSineStorageNobodyTakesIsReleased)
{
    CSmsFrame frame;
    testframes::SetSines(frame, {100.0f, 200.0f}, {-1.0f, -2.0f}, {0.5f, 0.6f});
    frame.Clear(CSmsFrame::kSineBits, 1);
    EXPECT_EQ(frame.GetSineCount(), 2);
    CSmsFrame holder; // holds sines of its own: takes nothing
    testframes::SetSines(holder, {50.0f}, {-4.0f}, {0.1f});
    const float* own = holder.GetMagnitudes();
    // The holder has live sines, and taking the storage would replace them. The frame still gives
    // up what it kept, so after this call its own count is 0 whether or not the storage found a
    // taker.
    frame.PassOnKeptSineStorage(&holder);
    EXPECT_EQ(frame.GetSineCount(), 0); // nothing of the sines is left, as after a Clear keeping no memory
    EXPECT_EQ(holder.GetMagnitudes(), own);
    EXPECT_EQ(Values(holder.GetMagnitudes(), 1), (std::vector<float>{-4.0f}));
    // Without a taker the storage is released: a later allocation starts from zeros.
    frame.PassOnKeptSineStorage(nullptr);
    ASSERT_EQ(frame.AllocateSines(2, 0x7, 0), 0);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 2), (std::vector<float>{0.0f, 0.0f}));
}

TEST(SmsFrameTest, ResonanceCountsAreCappedAndShrinkingKeepsTheFirstObjects)
{
    CSmsFrame frame;
    // A request for 30 is cut to 25 and still returns 0, so a caller has to read the count to
    // learn how many it got.
    EXPECT_EQ(frame.AllocateResonances(0, 30, 1), 0);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 25);
    for (int j = 0; j < 25; ++j) {
        ASSERT_NE(row.resonances[j], nullptr);
        EXPECT_EQ(row.resonances[j]->GetFrequency(), 1000.0);
        EXPECT_EQ(row.resonances[j]->GetAmplitudeDb(), -20.0);
        EXPECT_EQ(row.resonances[j]->GetBandwidth(), 200.0);
    }
    // The row is a reference into the frame, so it shows the later shrink without being fetched
    // again. The raw pointer only serves to compare addresses.
    const CResonance* kept = row.resonances[9].get();
    frame.AllocateResonances(0, 10, 1);
    EXPECT_EQ(row.resonanceCount, 10);
    EXPECT_EQ(row.resonances[9].get(), kept);
    for (int j = 10; j < 25; ++j)
        EXPECT_EQ(row.resonances[j], nullptr);
    EXPECT_TRUE(frame.HasResonances(0));
    EXPECT_FALSE(frame.HasResonances(1));
}

TEST(SmsFrameTest, EmptyExcitationRequestSetsTheBitOnly)
{
    CSmsFrame frame;
    EXPECT_EQ(frame.AllocateExcitationResonances(1, 0, 1), 0);
    EXPECT_EQ(frame.GetFlags(), 0x2000000u);
    const SmsEpRRow& row = frame.GetEpRRow(1);
    EXPECT_EQ(row.excitationResonanceCount, 0);
    EXPECT_EQ(row.excitationGain, 10000.0f);
    EXPECT_EQ(row.excitationSlopeDepth, 10000.0f);
    EXPECT_EQ(row.excitationSlope, 0.0f);
    // The row holds one excitation resonance at most, so a request for 3 ends with a count of 1.
    frame.AllocateExcitationResonances(1, 3, 1);
    EXPECT_EQ(row.excitationResonanceCount, 1);
}

TEST(SmsFrameTest, ShapeResidualIsConfiguredForDecibels)
{
    CSmsFrame frame;
    frame.AllocateSpectralShapeResidual(1, 1);
    const CEnvelope* residual = frame.GetEpRRow(1).shapeResidual.get();
    ASSERT_NE(residual, nullptr);
    EXPECT_EQ(frame.GetFlags(), 0x4000000u);
    EXPECT_EQ(residual->GetRangeMin(), -100.0f);
    EXPECT_EQ(residual->GetRangeMax(), 200.0f);
    // Two points are what an envelope holds before any are added; the reset test below relies on
    // the same number.
    EXPECT_EQ(residual->GetPointCount(), 2);
}

// A failed Allocate leaves the components it could not give storage to absent; the rest are made.
TEST(SmsFrameTest, FailedAllocationLeavesNoBitWithoutStorage)
{
    CSmsFrame fresh;
    // A negative count fails the call, and no sine bit may be set, since a set bit would promise
    // an array that does not exist.
    EXPECT_EQ(fresh.AllocateSines(-1, 0x7, 1), 1);
    EXPECT_EQ(fresh.GetFlags(), 0u);

    CSmsFrame frame;
    frame.AllocateSines(3, 0x1, 1);
    frame.GetMagnitudes()[0] = -5;
    SmsFrameAllocRequest request;
    request.mask = 0x1 | 0x4 | 0x10000 | 0x400;
    // One entry above the limit makes the phases impossible to allocate and the magnitudes
    // impossible to grow. The magnitudes were there before, so they keep their bit, count and
    // values, while the new phases stay absent.
    request.sineCount = CSmsFrame::kMaxArrayEntries + 1;
    request.codebookIndexCount = CSmsFrame::kMaxArrayEntries + 1;
    request.zeroFill = 1;
    EXPECT_EQ(frame.Allocate(request), 1);
    // The level needs no array, so it is made even though the call as a whole returns 1.
    EXPECT_EQ(frame.GetFlags(), 0x1u | 0x400u);
    EXPECT_EQ(frame.GetSineCount(), 3);
    EXPECT_EQ(frame.GetMagnitudes()[0], -5.0f);
    EXPECT_EQ(frame.GetPhases(), nullptr);
    EXPECT_EQ(frame.GetCodebookIndices(), nullptr);

    // Growth of present arrays works; only the new array that cannot be made stays absent.
    CSmsFrame other;
    other.AllocateSines(2, 0x1, 1);
    // Starting from a fresh request keeps the counts and fill of the failed one from carrying
    // over.
    request = SmsFrameAllocRequest();
    request.mask = 0x1 | 0x10000;
    request.sineCount = 4;
    request.codebookIndexCount = -3;
    // The call returns 0 although no index list was made, so the count of 0 is what tells the
    // caller that it is missing.
    EXPECT_EQ(other.Allocate(request), 0);
    EXPECT_EQ(other.GetSineCount(), 4);
    EXPECT_EQ(other.GetCodebookIndexCount(), 0);
}

TEST(SmsFrameTest, CopyCarriesTheStorageBitsOfTheSource)
{
    CSmsFrame source;
    source.AllocateResidual(4, 0x30 | 0x20000000, 1);
    source.GetResidualMagnitudes()[2] = -33;
    source.AllocateSines(2, 0x7, 1);
    CSmsFrame dest;
    // Source and destination start with different storage bits, which tells replacing from
    // merging: afterwards only the bit of the source may be left.
    dest.AllocateSines(1, 0x40000001, 1);
    source.SetTime(1.5);
    EXPECT_EQ(source.CopyTo(&dest, 0xFFFFFFFF, 1), 0);
    EXPECT_EQ(dest.GetFlags() & 0x60000000u, 0x20000000u);
    EXPECT_EQ(dest.GetResidualMagnitudes()[2], -33.0f);
    EXPECT_EQ(dest.GetTime(), 1.5);
    EXPECT_EQ(dest.GetFlags() & 0x37u, 0x37u);
}

TEST(SmsFrameTest, CopyCarriesEveryNamedComponent)
{
    CSmsFrame source;
    source.AllocateSines(2, 0x7, 1);
    source.GetFrequencies()[1] = 220;
    source.AllocateScalars(0x200 | 0x400 | 0x80, 1);
    // Read as cents, -300 means 440 * 2^(-300/1200), about 370 Hz, so the copy gives the right
    // pitch only if the PitchInCents flag travels with the number.
    source.SetStoredPitch(-300);
    source.SetFlags(source.GetFlags() | CSmsFrame::PitchInCents);
    source.SetLevel(-4);
    source.GetSpectralShape()->AddPoint(0.5, 7);
    source.CreateFeatures(1);
    source.GetFeatures()->value[137] = 2.5f;
    source.AllocateResonances(1, 2, 1);
    source.GetEpRRow(1).resonances[1]->Set(3000, -9, 120);
    source.AllocateExcitationResonances(1, 1, 1);
    source.GetEpRRow(1).excitationGain = -3;
    CSmsFrame dest;
    EXPECT_EQ(source.CopyTo(&dest, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(dest.GetFlags(), source.GetFlags());
    EXPECT_EQ(dest.GetFrequencies()[1], 220.0f);
    EXPECT_EQ(dest.GetPitch(), source.GetPitch());
    EXPECT_EQ(dest.GetLevel(), -4.0f);
    EXPECT_EQ(dest.GetSpectralShape()->GetValue(0.5), 7.0f);
    EXPECT_EQ(dest.GetFeatures()->value[137], 2.5f);
    EXPECT_EQ(dest.GetEpRRow(1).resonances[1]->GetFrequency(), 3000.0);
    EXPECT_EQ(dest.GetEpRRow(1).excitationGain, -3.0f);
    EXPECT_EQ(dest.GetTime(), 0.0);

    CSmsFrame parts;
    // A missing destination is reported with code 5 before anything is copied.
    EXPECT_EQ(source.CopyPartsTo(nullptr, 0xFFFFFFFF), 5);
    EXPECT_EQ(source.CopyPartsTo(&parts, 0xFFFFFFFF), 0);
    // Unlike CopyTo, this call leaves the PitchInCents flag behind: the stored number arrives as
    // -300 without the mark that says how to read it.
    EXPECT_EQ(parts.GetFlags() & CSmsFrame::PitchInCents, 0u);
    EXPECT_EQ(parts.GetStoredPitch(), -300.0f);
    // The envelope is duplicated, not shared, so changing or destroying one frame leaves the
    // other's shape alone.
    EXPECT_NE(parts.GetSpectralShape(), source.GetSpectralShape());
    EXPECT_EQ(parts.GetSpectralShape()->GetValue(0.5), 7.0f);
}

TEST(SmsFrameTest, PitchConvertsBetweenHzAndCents)
{
    CSmsFrame frame;
    frame.AllocatePitch(1);
    frame.SetStoredPitch(220);
    // Cents count from 440 Hz: 220 Hz is one octave below and gives 1200 * log2(220 / 440) =
    // -1200.
    EXPECT_NEAR(frame.GetPitchInCents(), -1200.0f, 1e-3);
    EXPECT_EQ(frame.GetPitch(), 220.0f);
    frame.SetFlags(frame.GetFlags() | CSmsFrame::PitchInCents);
    frame.SetStoredPitch(1200);
    EXPECT_EQ(frame.GetPitch(), 880.0f);
    // No finite number of cents gives 0 Hz, so -FLT_MAX stands for pitch 0, in this direction and
    // in the opposite one below.
    frame.SetStoredPitch(-FLT_MAX);
    EXPECT_EQ(frame.GetPitch(), 0.0f);
    // Assigning the pitch bit alone drops the cents flag, so the 0 stored next is read as Hz.
    frame.SetFlags(CSmsFrame::Pitch);
    frame.SetStoredPitch(0);
    EXPECT_EQ(frame.GetPitchInCents(), -FLT_MAX);
}

TEST(SmsFrameTest, ExcitationSlopeCurveNeedsTheExcitation)
{
    CSmsFrame frame;
    EXPECT_EQ(frame.GetExcitationSlopeCurve(0, 1000), 0.0);
    frame.AllocateExcitationResonances(0, 0, 1);
    frame.GetEpRRow(0).excitationSlopeDepth = 20;
    frame.GetEpRRow(0).excitationSlope = -0.001f;
    // The curve is depth * (exp(slope * frequency) - 1). Here the exponent is -0.001 * 1000 = -1,
    // which gives 20 * (0.368 - 1), about -12.6. The gain is still at its fill value of 10000 and
    // does not enter.
    EXPECT_NEAR(frame.GetExcitationSlopeCurve(0, 1000), 20 * (std::exp(-1.0) - 1), 1e-6);
}

TEST(SmsFrameTest, SortDropsResonancesAtAMegahertz)
{
    CSmsFrame frame;
    frame.AllocateResonances(0, 4, 1);
    SmsEpRRow& row = frame.GetEpRRow(0);
    const double frequencies[] = {3000, 500, 2000000, 1500};
    for (int j = 0; j < 4; ++j)
        row.resonances[j]->Set(frequencies[j], -j, 100 + j);
    EXPECT_EQ(CSmsFrame::SortResonanceList(1, &row.resonanceCount, row.resonances.data()), 0);
    // The count is passed by pointer because the sort lowers it: the entry at 2000000 Hz is
    // dropped and three remain.
    ASSERT_EQ(row.resonanceCount, 3);
    EXPECT_EQ(row.resonances[0]->GetFrequency(), 500.0);
    EXPECT_EQ(row.resonances[0]->GetAmplitudeDb(), -1.0);
    EXPECT_EQ(row.resonances[1]->GetFrequency(), 1500.0);
    EXPECT_EQ(row.resonances[2]->GetFrequency(), 3000.0);
}

TEST(SmsFrameTest, RemovingTheLastResonanceClearsTheBitButKeepsTheObject)
{
    CSmsFrame frame;
    frame.AllocateResonances(0, 1, 1);
    const CResonance* object = frame.GetEpRRow(0).resonances[0].get();
    // Index 1 is past the only entry, so the call returns 8 and removes nothing.
    EXPECT_EQ(frame.RemoveResonance(0, 1), 8);
    EXPECT_EQ(frame.RemoveResonance(0, 0), 0);
    EXPECT_EQ(frame.GetEpRRow(0).resonanceCount, 0);
    EXPECT_FALSE(frame.HasResonances(0));
    // The object stays in its slot although count and bit say the row is empty, so a non-null
    // pointer does not mean that a resonance is present.
    EXPECT_EQ(frame.GetEpRRow(0).resonances[0].get(), object);

    frame.AllocateResonances(0, 3, 1);
    SmsEpRRow& row = frame.GetEpRRow(0);
    row.resonances[2]->Set(4000, -1, 90);
    EXPECT_EQ(frame.RemoveResonance(0, 1), 0);
    EXPECT_EQ(row.resonanceCount, 2);
    // The entry behind the removed one moves down, so indices past a removed entry are no longer
    // valid.
    EXPECT_EQ(row.resonances[1]->GetFrequency(), 4000.0);
}

TEST(SmsFrameTest, ClearWithKeptMemoryResetsEnvelopesAndEmptiesRows)
{
    CSmsFrame frame;
    frame.AllocateScalars(0x80, 1);
    // This brings the envelope to three points, so the two counted at the end show a reset and not
    // just a kept object.
    frame.GetSpectralShape()->AddPoint(0.5, 9);
    frame.AllocateResonances(1, 5, 1);
    const CEnvelope* shape = frame.GetSpectralShape();
    frame.Clear(0x80 | 0x1000000, 1);
    EXPECT_EQ(frame.GetFlags(), 0u);
    EXPECT_EQ(frame.GetEpRRow(1).resonanceCount, 0);
    // The count is 0 but the fifth object is still there, ready for the next allocation in this
    // row.
    EXPECT_NE(frame.GetEpRRow(1).resonances[4], nullptr);
    frame.AllocateScalars(0x80, 1);
    EXPECT_EQ(frame.GetSpectralShape(), shape);
    EXPECT_EQ(frame.GetSpectralShape()->GetPointCount(), 2);
}

// A frame with every component and every storage bit, each value set.
void FillEveryComponent(CSmsFrame& frame)
{
    testframes::SetSines(frame, {220, 440, 660}, {-10, -20, -30}, {0.1f, 0.2f, 0.3f});
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kResidualBits | CSmsFrame::Waveform | CSmsFrame::Classification |
                   CSmsFrame::ZonePoints | CSmsFrame::ExpressionBlocks | CSmsFrame::CodebookIndices;
    request.residualSize = 5;
    request.sampleCount = 4;
    request.codebookIndexCount = 2;
    request.zeroFill = 1;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on with a partly filled frame.
    ASSERT_EQ(frame.Allocate(request), 0);
    for (int k = 0; k < 5; ++k) {
        // Index 4 gets -44, the value that the last test looks for by number.
        frame.GetResidualMagnitudes()[k] = -40.0f - static_cast<float>(k);
        frame.GetResidualPhases()[k] = 0.5f * static_cast<float>(k);
    }
    frame.GetSamples()[1] = 0.25f;
    frame.GetCodebookIndices()[1] = 7;
    frame.GetZonePoints()->AddPoint(0.3, 2.0f);
    frame.AllocateScalars(CSmsFrame::SpectralShape | CSmsFrame::Level | CSmsFrame::NormalizedFrequencies, 1);
    frame.GetSpectralShape()->AddPoint(0.5, -7.0f);
    frame.SetLevel(-6.0f);
    frame.SetAuxiliaryValue(0.75f);
    testframes::SetPitch(frame, 220.0f);
    frame.AllocateResidualScalars(CSmsFrame::ResidualEnvelope | CSmsFrame::ResidualLevel, 1);
    frame.GetResidualEnvelope()->AddPoint(1000.0, -30.0f);
    frame.SetResidualLevel(-33.0f);
    frame.AllocateWaveformGainScalar(CSmsFrame::WaveformGain, 1);
    frame.SetWaveformGain(0.5f);
    frame.AllocateWindowInfo(CSmsFrame::AnalysisWindowType | CSmsFrame::AnalysisWindowSize, 1);
    frame.SetWindowType(2);
    frame.SetWindowSize(1024);
    frame.CreateFeatures(1);
    frame.GetFeatures()->value[3] = 1.5f;
    for (char row = 0; row < 2; ++row) {
        // Both rows get the same resonances, but gain and shape residual differ by row, so a
        // mix-up of the two rows shows in the comparison.
        testframes::SetResonances(frame, row, {{700, -3, 80}, {1200, -9, 90}});
        testframes::SetExcitation(frame, row, -10.0f - row, 5.0f, -0.001f);
        frame.AllocateExcitationResonances(row, 1, 1);
        frame.GetEpRRow(row).excitationResonances[0]->Set(300, -12, 200);
        frame.AllocateSpectralShapeResidual(row, 1);
        frame.GetEpRRow(row).shapeResidual->AddPoint(2000.0, 1.0f + row);
    }
    // The storage bits are added to the flags already set; assigning them alone would wipe out the
    // component bits from the calls above.
    frame.SetFlags(frame.GetFlags() | CSmsFrame::kStorageBits);
    frame.SetTime(0.125);
}

// The single checks name the part that differs, and the comparison of the written records at the
// end covers array contents that they leave out.
void ExpectSameFrameAndRecord(CSmsFrame& a, CSmsFrame& b)
{
    EXPECT_EQ(a.GetFlags(), b.GetFlags());
    EXPECT_EQ(a.GetTime(), b.GetTime());
    EXPECT_EQ(a.GetSineCount(), b.GetSineCount());
    EXPECT_EQ(a.GetResidualSize(), b.GetResidualSize());
    EXPECT_EQ(a.GetSampleCount(), b.GetSampleCount());
    EXPECT_EQ(a.GetAuxiliaryValue(), b.GetAuxiliaryValue());
    for (char row = 0; row < 2; ++row) {
        EXPECT_EQ(a.GetEpRRow(row).resonanceCount, b.GetEpRRow(row).resonanceCount);
        EXPECT_EQ(a.GetEpRRow(row).excitationResonanceCount, b.GetEpRRow(row).excitationResonanceCount);
        EXPECT_EQ(a.GetEpRRow(row).excitationGain, b.GetEpRRow(row).excitationGain);
        EXPECT_EQ(a.GetEpRRow(row).excitationSlope, b.GetEpRRow(row).excitationSlope);
        // Only presence is compared, since two separate frames each own their envelope and the
        // addresses differ anyway.
        EXPECT_EQ(a.GetEpRRow(row).shapeResidual == nullptr, b.GetEpRRow(row).shapeResidual == nullptr);
    }
    EXPECT_EQ(testsupport::WriteRecord(a), testsupport::WriteRecord(b));
}

// Moving the residual out gives what copying the whole frame and clearing the dropped parts gives, and
// leaves the source as clearing its residual leaves it, whatever is dropped.
TEST(SmsFrameTest, MovingTheResidualOutIsCopyingAndClearing)
{
    const unsigned model = CSmsFrame::kSinusoidalComponents & ~CSmsFrame::NormalizedFrequencies;
    // The masks run from dropping nothing to dropping all but the residual, with mixed cases
    // between them that split the sines, the scalars and the two rows.
    for (unsigned drop : {model, 0u, CSmsFrame::kSineBits, CSmsFrame::Level | CSmsFrame::Pitch | CSmsFrame::NormalizedFrequencies,
                          CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual1 | CSmsFrame::Resonances1,
                          CSmsFrame::kComponentBits & ~CSmsFrame::kResidualBits}) {
        SCOPED_TRACE(drop);
        // Two equal frames are needed because the move changes its source: one is moved from, the
        // other goes through the copy and the clears.
        CSmsFrame source, reference;
        FillEveryComponent(source);
        FillEveryComponent(reference);
        CSmsFrame expected;
        ASSERT_EQ(reference.CopyTo(&expected, CSmsFrame::kComponentBits, 1), 0);
        expected.Clear(drop, 0);
        // This must come after the copy, which still needs the residual. What is left is the state
        // that the moved-from source has to match.
        reference.Clear(CSmsFrame::kResidualComponents, 0);
        CSmsFrame moved;
        ASSERT_EQ(source.MoveResidualTo(&moved, drop), 0);
        ExpectSameFrameAndRecord(moved, expected);
        ExpectSameFrameAndRecord(source, reference);
        // A fixed number guards against both sides losing the residual in the same way, which the
        // comparisons above would accept.
        EXPECT_EQ(moved.GetResidualMagnitudes()[4], -44.0f);
    }
}

} // namespace
