// Splitting a combined track: the track keeps its model and loses its residual, the copy keeps the
// residual and loses the model; bit 20, the regions and the frame times stay in both.
#include <gtest/gtest.h>

#include <memory>

#include "singerdb/SingerDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"

TEST(SplitResidualTrack, ResidualToTheCopyModelToTheTrack)
{
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.03, 0.02}, 0.01, 4, 8);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            CSmsFrame* frame = track->GetRegion(r)->GetFrame(i);
            frame->AllocateResidual(8, CSmsFrame::ResidualPhases, 1);
            frame->SetFlags(frame->GetFlags() | (1u << 20));
        }
    std::unique_ptr<CSmsTrack> residual;
    ASSERT_EQ(CSingerDB::SplitResidualTrack(track.get(), &residual), 0);
    ASSERT_TRUE(residual);
    ASSERT_EQ(residual->GetRegionCount(), track->GetRegionCount());
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        ASSERT_EQ(residual->GetRegion(r)->GetFrameCount(), track->GetRegion(r)->GetFrameCount());
        EXPECT_DOUBLE_EQ(residual->GetRegionStart(r), track->GetRegionStart(r));
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            const CSmsFrame* model = track->GetRegion(r)->GetFrame(i);
            const CSmsFrame* copy = residual->GetRegion(r)->GetFrame(i);
            EXPECT_EQ(model->GetFlags() & 0x930u, 0u);
            EXPECT_EQ(copy->GetFlags() & (0x7F00687u & ~(1u << 20)), 0u);
            EXPECT_TRUE(model->GetFlags() & (1u << 20));
            EXPECT_TRUE(copy->GetFlags() & (1u << 20));
            EXPECT_TRUE(model->GetFlags() & CSmsFrame::SineFrequencies);
            EXPECT_TRUE(copy->GetFlags() & CSmsFrame::ResidualMagnitudes);
            EXPECT_DOUBLE_EQ(copy->GetTime(), model->GetTime());
        }
    }
}
