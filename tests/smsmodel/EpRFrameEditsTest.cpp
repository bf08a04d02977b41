/*
 * Checks the edits that dragging makes to a frame's resonances, excitation gain, zone points and
 * spectral shape. Each test builds a small frame, applies edits through eprdrag and reads the
 * result back from the frame. Levels are given and compared as drawn, so the stored values have to
 * make up for the excitation or the frame level. Edits that add or move a resonance return its
 * index in the frequency-ordered row, or -1 when an addition is refused.
 */
#include "smsmodel/EpRFrameEdits.h"

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"

namespace {

TEST(EpRFrameEdits, TheTwentySixthResonanceIsNotAddedAndALowerOneIsSortedIn)
{
    CSmsFrame frame;
    // Rising frequencies put each new resonance at the end, so the returned index equals k until
    // the row is full at 25.
    for (int k = 0; k < 25; ++k)
        EXPECT_EQ(eprdrag::AddResonance(frame, 0, 100.0 * (k + 1), -10.0), k);
    EXPECT_EQ(eprdrag::AddResonance(frame, 0, 5000.0, -10.0), -1);
    EXPECT_EQ(frame.GetEpRRow(0).resonanceCount, 25);

    CSmsFrame two;
    testframes::SetExcitation(two, 1, -10.0f, 5.0f, -0.001f);
    EXPECT_EQ(eprdrag::AddResonance(two, 1, 1000.0, -20.0), 0);
    EXPECT_EQ(eprdrag::AddResonance(two, 1, 2000.0, -20.0), 1);
    // 1500 belongs between 1000 and 2000, so it gets index 1 and the resonance at 2000 moves up. A
    // caller must go on with the returned index, not assume the end of the row.
    const int added = eprdrag::AddResonance(two, 1, 1500.0, -20.0);
    EXPECT_EQ(added, 1);
    const CResonance& r = *two.GetEpRRow(1).resonances[1];
    EXPECT_DOUBLE_EQ(r.GetFrequency(), 1500.0);
    EXPECT_NEAR(eprdrag::DrawnLevel(two, 1, r), -20.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.GetBandwidth(), 200.0);
}

TEST(EpRFrameEdits, BandwidthDragsStopAtTheLimitsAndMovesKeepTheRowOrdered)
{
    CSmsFrame frame;
    testframes::SetResonances(frame, 0, {{500, -10, 100}, {1000, -10, 100}, {2000, -10, 100}});
    CResonance& r = *frame.GetEpRRow(0).resonances[1];
    eprdrag::WidenBandwidth(r, 30);
    EXPECT_DOUBLE_EQ(r.GetBandwidth(), 130.0);
    // 130 - 500 would be negative; the bandwidth stops at 20 instead.
    eprdrag::WidenBandwidth(r, -500);
    EXPECT_DOUBLE_EQ(r.GetBandwidth(), 20.0);
    // 2500 passes the neighbour at 2000, so the resonance changes from index 1 to 2. The reference
    // r is not used after this, since the row has been reordered.
    EXPECT_EQ(eprdrag::MoveResonance(frame, 0, 1, 2500.0, -5.0), 2);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(0).resonances[2]->GetFrequency(), 2500.0);
    // One move past both neighbours keeps the moved resonance selected.
    EXPECT_EQ(eprdrag::MoveResonance(frame, 0, 2, 300.0, -5.0), 0);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(0).resonances[0]->GetFrequency(), 300.0);
}

TEST(EpRFrameEdits, GainWithKeepLevelsLeavesEveryDrawnLevel)
{
    CSmsFrame frame;
    frame.AllocateExcitationResonances(0, 1, 1);
    frame.GetEpRRow(0).excitationGain = -10.0f;
    frame.GetEpRRow(0).excitationSlopeDepth = 4.0f;
    frame.GetEpRRow(0).excitationSlope = -0.001f;
    frame.GetEpRRow(0).excitationResonances[0]->Set(300, -2, 200);
    testframes::SetResonances(frame, 0, {{800, -6, 100}});
    const double level = eprdrag::DrawnLevel(frame, 0, *frame.GetEpRRow(0).resonances[0]);
    const double exLevel = eprdrag::DrawnLevel(frame, 0, *frame.GetEpRRow(0).excitationResonances[0]);
    // The gain rises by 6, from -10 to -4. With the last argument true both kinds of resonance
    // must absorb this, so that their drawn levels stay put.
    eprdrag::SetExcitationGain(frame, 0, -4.0, true);
    EXPECT_FLOAT_EQ(frame.GetEpRRow(0).excitationGain, -4.0f);
    EXPECT_NEAR(eprdrag::DrawnLevel(frame, 0, *frame.GetEpRRow(0).resonances[0]), level, 1e-6);
    EXPECT_NEAR(eprdrag::DrawnLevel(frame, 0, *frame.GetEpRRow(0).excitationResonances[0]), exLevel, 1e-6);
    // Without keeping levels the step from -4 to 0 shows in full, so the drawn level rises by 4.
    eprdrag::SetExcitationGain(frame, 0, 0.0, false);
    EXPECT_NEAR(eprdrag::DrawnLevel(frame, 0, *frame.GetEpRRow(0).resonances[0]), level + 4.0, 1e-6);
    // The row already has its one excitation resonance, so a second is refused.
    EXPECT_EQ(eprdrag::AddExcitationResonance(frame, 0, 500.0, -3.0), -1);
}

TEST(EpRFrameEdits, ZonePointsToggleAndSnapToTheLowerShapePoint)
{
    CSmsFrame frame;
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape;
    frame.Allocate(request);
    for (double x : {0.0, 0.1, 0.2, 0.3, 1.0})
        frame.GetSpectralShape()->AddPoint(x, -30.0f);
    eprdrag::ToggleZonePoint(frame, 0.15);
    ASSERT_NE(frame.GetZonePoints(), nullptr);
    int first = 0;
    EXPECT_EQ(frame.GetZonePoints()->CountPointsInRange(0.1 - 1e-9, 0.1 + 1e-9, &first), 1);
    // 0.17 is nearer to 0.2 but still snaps down to 0.1, so it hits the point set from 0.15 and
    // removes it.
    eprdrag::ToggleZonePoint(frame, 0.17);
    EXPECT_EQ(frame.GetZonePoints()->CountPointsInRange(0.1 - 1e-9, 0.1 + 1e-9, &first), 0);
}

TEST(EpRFrameEdits, ShapePointsFollowTheDragAndTheNearestItemCountsWithinTenPixels)
{
    CSmsFrame frame;
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
    frame.Allocate(request);
    frame.SetLevel(-5.0f);
    for (double x : {0.0, 0.1, 0.2, 0.3, 1.0})
        frame.GetSpectralShape()->AddPoint(x, -30.0f);
    // 1900 of 10000 is 0.19, which is nearest to the point at 0.2, index 2.
    EXPECT_EQ(eprdrag::NearestShapePoint(*frame.GetSpectralShape(), 1900.0, 10000.0), 2);
    // The indices come in falling order, as in a drag to the left, and points 1 to 3 must all be
    // set. With a frame level of -5, a drawn -15 is stored as -10.
    eprdrag::SetShapePoints(frame, 3, 1, -15.0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_FLOAT_EQ(frame.GetSpectralShape()->GetValueAt(i), -10.0f);

    testframes::SetResonances(frame, 0, {{1000, -10, 100}, {1200, -10, 100}});
    // Borrowed pointers: the row keeps ownership, so the list is good only while the row is
    // unchanged.
    const CResonance* list[] = {frame.GetEpRRow(0).resonances[0].get(), frame.GetEpRRow(0).resonances[1].get()};
    // At 10 per pixel, 1090 is 9 pixels from 1000 and 11 from 1200, so only the first is within
    // reach.
    EXPECT_EQ(eprdrag::NearestResonance(frame, 0, list, 2, 1090.0, -10.0, 10.0, 1.0), 0);
    EXPECT_EQ(eprdrag::NearestResonance(frame, 0, list, 2, 1110.0, -10.0, 10.0, 1.0), 1);
    EXPECT_EQ(eprdrag::NearestResonance(frame, 0, list, 2, 1100.0, -10.0, 9.0, 1.0), -1); // 11 pixels
}

} // namespace
