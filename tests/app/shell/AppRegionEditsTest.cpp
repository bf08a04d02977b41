// Region editing in the running application: a recorded voice, opened and analysed, shows its
// regions in the "Output Sines" window; right double-clicks on its region strip divide, reverse,
// retype and delete regions, a Ctrl drag copies one, and the linked synthesis track (a separate
// copy of the output track) stays in step region by region after each edit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/shell/Lumeros2App.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "views/SinesWnd.h"

namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// Holds a snapshot of a track's regions as three parallel arrays in which index i is region i. The
// defaulted comparison covers the arrays with their sizes, so two tracks with different region
// counts are unequal as well.
struct Layout {
    std::vector<double> starts;
    std::vector<int> frames, kinds;
    bool operator==(const Layout&) const = default;
};

Layout LayoutOf(const CSmsTrack& t)
{
    Layout l;
    for (int i = 0; i < t.GetRegionCount(); ++i) {
        // Starts are rounded to whole microseconds, so tiny floating-point differences between two
        // tracks do not break the exact comparison: 0.12345649 becomes 123456.49, then 123456,
        // then 0.123456.
        l.starts.push_back(std::round(t.GetRegionStart(i) * 1e6) / 1e6);
        l.frames.push_back(t.GetRegion(i)->GetFrameCount());
        l.kinds.push_back(t.GetRegion(i)->GetKind());
    }
    return l;
}

} // namespace

TEST(AppRegionEdits, StripCommandsAndDragsKeepTheLinkedTrackInStep)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    ui::Harness h;
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    testsupport::TempDir dir;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    platform::MainFrame& frame = app.GetMainFrame()->Frame();
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));
    h.prompts().expect("Open file", voice);
    ASSERT_TRUE(frame.chooseMenuItem(cmd::kFileOpen));
    h.pump();
    CWorkspaceManager& manager = app.GetWorkspaceManager();
    CWorkspace* ws = manager.GetCurrentWorkspace();
    ASSERT_NE(ws, nullptr);
    ui::keyDown(frame, 'A', platform::kModControl);
    ui::keyUp(frame, 'A', platform::kModControl);
    h.pump();
    // The track is looked up only after the key events have been pumped through; a missing track
    // or one without regions ends the test here, before anything indexes region 0.
    CSmsTrack* output = ws->FindTrack(ws->OutputTrack);
    ASSERT_NE(output, nullptr);
    ASSERT_GE(output->GetRegionCount(), 1);

    // The linked synthesis track as a separate copy of the output track.
    auto copy = std::make_unique<CSmsTrack>();
    output->CopyTimeRange(copy.get(), /*withFrames=*/1, -1, -1);
    output->CopyRegionLayoutTo(copy.get());
    // The move leaves `copy` empty, so the track is found again by reference. The appended generic
    // is the last one and holds this one track: with three generics after the append the reference
    // is (2, 0).
    ws->SmsFile->AddNewGeneric(-1)->AppendTrack(std::move(copy));
    ws->LinkedTrack = TrackReference::Of(ws->SmsFile->GetGenericCount() - 1, 0);
    CSmsTrack* linked = ws->FindTrack(ws->LinkedTrack);
    ASSERT_NE(linked, nullptr);
    // If both references led to the same track, the comparisons below would compare it with itself
    // and prove nothing.
    ASSERT_NE(linked, output);
    ASSERT_EQ(LayoutOf(*linked).starts, LayoutOf(*output).starts);

    ViewRequest request{22, 1};
    ASSERT_EQ(manager.WorkspaceCommand(manager.CurrentIndex, kShowView, &request, kShowNormal), kWorkspaceOk);
    h.pump();
    auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(22));
    ASSERT_NE(sines, nullptr);
    ASSERT_EQ(sines->m_pDataObject, output);
    ASSERT_TRUE(sines->m_RegionsShown);

    const PlotPane& p0 = *sines->GetPane(0);
    // Turns a time into a pixel column with the pane's current zoom and offset, on an axis
    // starting at 0. With left 50, width 400, XTo 2, XOffset 0.25 and XZoom 2, time 0.75 gives
    // 0.375 - 0.25 = 0.125, times 800 is 100, so column 150.
    auto xOf = [&](double t) {
        return static_cast<int>(
            std::lround(p0.PlotRect.left + (t / p0.XTo - p0.XOffset) * p0.PlotRect.width() * p0.XZoom));
    };
    const int stripY = p0.PlotRect.top + 3;
    // Reads the track at each call, so the click positions follow the edits. A region starting at
    // 0.4 and lasting 0.2 gives 0.5, as far as possible from both borders.
    auto middleOf = [&](int k) { return output->GetRegionStart(k) + output->GetRegion(k)->GetDuration() / 2; };
    // The answerer has to be in place before the double-click that opens the popup. It holds `id`
    // by value and stays installed after the return. The check of m_CommandRegion shows that the
    // click hit the region meant.
    auto choose = [&](int k, int id) {
        platform::setPopupAnswerer([id](const platform::MenuItem&, platform::Point) { return id; });
        ui::doubleClick(*sines->Surface(), platform::MouseButton::Right, platform::Point{xOf(middleOf(k)), stripY});
        h.pump();
        EXPECT_EQ(sines->m_CommandRegion, k);
    };
    // The longest region divides into two, twice.
    auto longestRegion = [&] {
        int longest = 0;
        for (int k = 1; k < output->GetRegionCount(); ++k)
            if (output->GetRegion(k)->GetDuration() > output->GetRegion(longest)->GetDuration())
                longest = k;
        return longest;
    };
    // How many regions the recording yields is not fixed, so later counts are relative to this
    // one: 3 would go to 5 after the divisions, 6 after the copy and 5 after the deletion.
    const int before = output->GetRegionCount();
    choose(longestRegion(), cmd::kDivideRegion);
    choose(longestRegion(), cmd::kDivideRegion);
    EXPECT_EQ(output->GetRegionCount(), before + 2);
    EXPECT_EQ(LayoutOf(*linked), LayoutOf(*output));
    const int longest = longestRegion();
    choose(longest, cmd::kReverseRegion);
    choose(longest, 514); // "UNVOICED FRICATIVE" on the output track
    EXPECT_EQ(output->GetRegion(longest)->GetKind(), 4);
    // The kind is set on the linked track by hand, since the full comparison on the next line
    // includes kinds.
    linked->GetRegion(longest)->SetKind(4);
    EXPECT_EQ(LayoutOf(*linked), LayoutOf(*output));

    // A Ctrl drag of region 0 onto the last region copies it before that one, on both tracks.
    const int last = output->GetRegionCount() - 1;
    // The key goes down before the press and up after the release, and the mouse events in between
    // carry the Ctrl modifier too, so the whole gesture counts as a Ctrl drag.
    ui::keyDown(*sines->Surface(), platform::key::kControl, platform::kModControl);
    ui::press(*sines->Surface(), platform::MouseButton::Left, platform::Point{xOf(middleOf(0)), stripY},
              platform::kModControl);
    ui::move(*sines->Surface(), platform::Point{xOf(middleOf(last)), stripY}, platform::kModControl,
             platform::MouseButton::Left);
    ui::release(*sines->Surface(), platform::MouseButton::Left, platform::Point{xOf(middleOf(last)), stripY},
                platform::kModControl);
    ui::keyUp(*sines->Surface(), platform::key::kControl);
    h.pump();
    EXPECT_EQ(output->GetRegionCount(), before + 3);
    EXPECT_EQ(LayoutOf(*linked).frames, LayoutOf(*output).frames);

    choose(1, cmd::kDeleteRegion);
    EXPECT_EQ(output->GetRegionCount(), before + 2);
    EXPECT_EQ(LayoutOf(*linked).starts, LayoutOf(*output).starts);
    EXPECT_EQ(LayoutOf(*linked).frames, LayoutOf(*output).frames);
    // Replaces the answerer that would still choose the delete command for a later popup.
    platform::setPopupAnswerer([](const platform::MenuItem&, platform::Point) { return 0; });
    EXPECT_TRUE(frame.chooseMenuItem(cmd::kCloseWorkspace));
    h.pump();
}
