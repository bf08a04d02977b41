// Region edits of the plot windows through the workspace manager: allowed on the current
// workspace's input and output tracks only, and repeated on a separate linked synthesis track.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "WorkspaceFixture.h"
#include "app/Workspace.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"

namespace {

struct RegionEdits : WorkspaceFixture {
    RegionEdits()
    {
        Activate(Create(kSoundAnalysisWorkspace));
        ws = manager.GetCurrentWorkspace();
        ws->SmsFile = std::make_unique<CSmsFile>();
        // Generic g holds track g: 0 input, 1 output, 2 a copy of the output, 3 another track.
        for (int g = 0; g < 4; ++g)
            ws->SmsFile->AddNewGeneric(-1)->AppendTrack(testsupport::MakeSmallTrack({0.1, 0.2, 0.3, 0.4}, 0.01));
        ws->InputTrack = TrackReference::Of(0, 0);
        ws->OutputTrack = TrackReference::Of(1, 0);
        ws->LinkedTrack = TrackReference::Of(2, 0);
    }
    CSmsTrack* Track(int g) { return ws->SmsFile->GetTrack(g, 0); }
    static std::vector<double> Durations(const CSmsTrack* t)
    {
        std::vector<double> out;
        for (int i = 0; i < t->GetRegionCount(); ++i)
            out.push_back(std::round(t->GetRegion(i)->GetDuration() * 1000.0) / 1000.0);
        return out;
    }
    CWorkspace* ws = nullptr;
};

using Lengths = std::vector<double>;

} // namespace

TEST_F(RegionEdits, OutputEditsAreRepeatedOnTheLinkedCopyOnly)
{
    // Input: moved alone.
    manager.MoveRegion(Track(0), 0, 3);
    EXPECT_EQ(Durations(Track(0)), (Lengths{0.2, 0.3, 0.4, 0.1}));
    EXPECT_EQ(Durations(Track(2)), (Lengths{0.1, 0.2, 0.3, 0.4}));

    // Output: delete region 2 of both.
    manager.DeleteRegion(Track(1), 2, 1);
    EXPECT_EQ(Durations(Track(1)), (Lengths{0.1, 0.2, 0.7}));
    EXPECT_EQ(Durations(Track(2)), Durations(Track(1)));
    manager.CopyRegion(Track(1), 0, 2);
    manager.MoveRegion(Track(1), 3, 0);
    manager.DivideRegion(Track(1), 1);
    manager.MoveRegionBoundary(Track(1), 0, 1, 0.65);
    EXPECT_EQ(Durations(Track(1)), (Lengths{0.65, 0.1, 0.05, 0.2, 0.1}));
    EXPECT_EQ(Durations(Track(2)), Durations(Track(1)));
    // The copy carries its frames.
    EXPECT_EQ(Track(1)->GetRegion(4)->GetFrameCount(), 10);

    // Any other track is not edited.
    manager.DeleteRegion(Track(3), 0, 1);
    EXPECT_EQ(Track(3)->GetRegionCount(), 4);
    EXPECT_EQ(Track(2)->GetRegionCount(), 5);
}

TEST_F(RegionEdits, ALinkedReferenceToTheOutputItselfEditsOnceAndShortLinkedTracksAreSkipped)
{
    ws->LinkedTrack = ws->OutputTrack;
    manager.DeleteRegion(Track(1), 0, 1);
    EXPECT_EQ(Durations(Track(1)), (Lengths{0.3, 0.3, 0.4}));

    // The linked track with fewer regions than the index: its move is skipped.
    ws->LinkedTrack = TrackReference::Of(2, 0);
    Track(2)->MergeAllRegions(1);
    manager.MoveRegion(Track(1), 2, 0);
    manager.CopyRegion(Track(1), 2, 0);
    EXPECT_EQ(Durations(Track(1)), (Lengths{0.3, 0.4, 0.3, 0.3}));
    EXPECT_EQ(Track(2)->GetRegionCount(), 1);
    // An index outside the given track does nothing.
    manager.MoveRegion(Track(1), 7, 0);
    manager.CopyRegion(Track(1), -1, 0);
    EXPECT_EQ(Track(1)->GetRegionCount(), 4);

    // Without a current workspace nothing is edited.
    manager.CurrentIndex = 3;
    manager.DeleteRegion(Track(1), 0, 1);
    EXPECT_EQ(Track(1)->GetRegionCount(), 4);
    manager.CurrentIndex = 0;
}
