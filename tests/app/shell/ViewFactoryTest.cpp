// The view factory through WorkspaceCommand code 10: every kind whose window class exists is shown,
// titled, checked, hidden and closed; the data preparation refuses what it must before reading a
// file; titles follow the table; a view of a workspace that is not current stays hidden.
#include <gtest/gtest.h>

#include <memory>

#include "app/ViewKinds.h"
#include "app/WorkspaceFixture.h"
#include "app/shell/ViewFactory.h"
#include "platform/qt/Harness.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "views/StereoWaveWnd.h"
#include "views/WaveWnd.h"

namespace {

// Fills frames * channels values with a repeating ramp: value i is (i % 200) * 100 - 10000, so it
// climbs from -10000 at i = 0 to 9900 at i = 199 and starts again, always within a short. The
// index runs over values, not frames, so a two-channel sound of 4410 frames gets 8820 of them.
std::unique_ptr<CSound> MakeSound(int frames, int channels)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(44100);
    sound->SetChannels(static_cast<short>(channels));
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>((i % 200) * 100 - 10000);
    // The count handed over is the total number of values, channels included.
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

struct Factory : WorkspaceFixture {
    // Members are constructed before this body runs, so the builder pointer refers to a live
    // factory. Without it the manager would not use this factory for the views the tests ask for.
    Factory() { manager.SetViewBuilder(&factory); }
    // Sends one show (1) or hide (0) request by the same route for every test and returns the
    // manager's result code. The kind is narrowed to a signed char, so values must lie within -128
    // to 127; the refused kinds 80 and -1 both fit.
    int Show(int index, int kind, int show = 1)
    {
        ViewRequest request{static_cast<signed char>(kind), show};
        return manager.WorkspaceCommand(index, kShowView, &request, kShowNormal);
    }
    // The kind's menu command is checked (a command the workspace's menu lacks is not).
    bool Checked(const CWorkspace& ws, int kind)
    {
        // The "no such command" answer has all bits set, so testing 0x8 alone would report an
        // absent command as checked. It has to be ruled out first.
        const unsigned state = ws.Menu.state(ViewKindCommand(kind));
        return state != 0xFFFFFFFFu && (state & 0x8) != 0;
    }
    // A saved track to read back.
    std::string SavedTrack()
    {
        const std::string path = dir.file("track.sms");
        auto track = testsupport::MakeSmallTrack({0.5, 0.5}, 256.0 / 44100.0);
        CSmsFile file;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(file.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
        return path;
    }

    CViewFactory factory;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(Factory, EveryWaveformKindIsShownTitledCheckedHiddenAndClosed)
{
    const int index = Create(kSoundAnalysisWorkspace);
    // The visibility check below depends on this: a view shown in a workspace that is not current
    // stays hidden.
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.InputSoundName = "in.wav";
    ws.InputSound = MakeSound(4410, 1);
    ws.HybridSoundName = "hyb.wav";
    ws.HybridSound = MakeSound(4410, 1);
    ws.OutputSoundName = "out.wav";
    ws.OutputSound = MakeSound(4410, 1);
    ws.LeftSoundName = "l.wav";
    ws.LeftSound = MakeSound(441, 1);
    ws.RightSoundName = "r.wav";
    ws.RightSound = MakeSound(441, 1);
    // The two split output channels have no name set here, and their expected titles end without
    // the " - name" part.
    ws.OutputLeftSound = MakeSound(441, 1);
    ws.OutputRightSound = MakeSound(441, 1);
    ws.KaraokeReferenceName = "ref.wav";
    ws.KaraokeReferenceSound = MakeSound(441, 1);
    ws.KaraokeUserName = "user.wav";
    ws.KaraokeUserSound = MakeSound(441, 1);
    ws.KaraokeBackgroundName = "bg.wav";
    ws.KaraokeBackgroundSound = MakeSound(441, 1);
    using Slot = std::unique_ptr<CSound> CWorkspace::*;
    // Pairs each kind with its exact caption and a pointer to the workspace member that must
    // supply its sound, so a kind wired to the wrong member fails the pointer comparison in the
    // loop.
    const struct {
        int kind;
        const char* title;
        Slot sound;
    } cases[] = {
        {0, "Input sound - in.wav", &CWorkspace::InputSound},
        {10, "InputHyb sound - hyb.wav", &CWorkspace::HybridSound},
        {20, "Output sound - out.wav", &CWorkspace::OutputSound},
        {37, "Input left sound - l.wav", &CWorkspace::LeftSound},
        {38, "Input right sound - r.wav", &CWorkspace::RightSound},
        {39, "Output left sound", &CWorkspace::OutputLeftSound},
        {40, "Output right sound", &CWorkspace::OutputRightSound},
        {61, "reference - ref.wav", &CWorkspace::KaraokeReferenceSound},
        {62, "user - user.wav", &CWorkspace::KaraokeUserSound},
        {63, "background music - bg.wav", &CWorkspace::KaraokeBackgroundSound},
    };
    // The commands of kinds 0 and 20 are in the sound-analysis menu.
    ASSERT_NE(ws.Menu.state(ViewKindCommand(0)), 0xFFFFFFFFu);
    // The loop skips the check mark test for kinds without a menu command. These two assertions
    // make sure it is really carried out for at least kinds 0 and 20.
    ASSERT_NE(ws.Menu.state(ViewKindCommand(20)), 0xFFFFFFFFu);
    for (const auto& c : cases) {
        ASSERT_EQ(Show(index, c.kind), kWorkspaceOk) << c.kind;
        auto* view = dynamic_cast<CWaveWnd*>(ws.GetView(c.kind));
        ASSERT_NE(view, nullptr) << c.kind;
        EXPECT_EQ(view->m_CaptionText, c.title);
        EXPECT_EQ(view->GetSound(), (ws.*c.sound).get()) << c.kind;
        // The equality above would also hold if both sides were null, so the sound is checked
        // separately.
        EXPECT_NE(view->GetSound(), nullptr) << c.kind;
        EXPECT_EQ(view->m_ViewKind, c.kind);
        EXPECT_TRUE(view->Surface()->isVisible()) << c.kind;
        if (ws.Menu.state(ViewKindCommand(c.kind)) != 0xFFFFFFFFu)
            EXPECT_TRUE(Checked(ws, c.kind)) << c.kind;
        // Shown again: 5, the same window.
        EXPECT_EQ(Show(index, c.kind), kWorkspaceViewOpen);
        EXPECT_EQ(ws.GetView(c.kind), view);
    }
    h.pump();
    // The first loop closes nothing, so all ten views are open together when this one starts to
    // close them.
    for (const auto& c : cases) {
        EXPECT_EQ(Show(index, c.kind, 0), kWorkspaceOk);
        // Hiding removes the view from the workspace; it does not merely make the window
        // invisible.
        EXPECT_EQ(ws.GetView(c.kind), nullptr);
        if (ViewKindCommand(c.kind))
            EXPECT_FALSE(Checked(ws, c.kind)) << c.kind;
        // Hiding a kind that is not open.
        EXPECT_EQ(Show(index, c.kind, 0), kWorkspaceOk);
    }
    // Refused with the same code whether the request is to show or to hide, unlike a valid kind
    // that is simply not open, which gives kWorkspaceOk.
    for (int kind : {80, -1}) {
        EXPECT_EQ(Show(index, kind, 1), kWorkspaceBadViewKind);
        EXPECT_EQ(Show(index, kind, 0), kWorkspaceBadViewKind);
    }
}

TEST_F(Factory, TheDataPreparationRefusesBeforeItReadsAndKeepsTheSmsFileOnAFailedLoad)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    // The file does not exist, so any attempt to read it would show up as a different result or a
    // message. That is how the test tells a refusal made beforehand from a failed load.
    ws.InputSmsName = dir.file("missing.sms");
    ws.InputTrack = TrackReference{ChunkTag("XXXX"), 0, 0};
    EXPECT_EQ(Show(index, 2), kWorkspaceNotATrack);
    EXPECT_TRUE(h.messages().texts().empty()); // nothing was read
    EXPECT_EQ(ws.SmsFile, nullptr);

    // A failed load of InputSmsName: 6, with the workspace's SMS file as it was (none).
    ws.InputTrack = TrackReference::Of(0, 0);
    // The reference is now acceptable, so preparation gets as far as the missing file and fails
    // there.
    EXPECT_EQ(Show(index, 3), kWorkspaceNoData);
    EXPECT_EQ(ws.SmsFile, nullptr);

    // Kind 12 with an SMS file that lacks the hybrid track reads HybridSmsName first.
    ws.SmsFile = std::make_unique<CSmsFile>();
    ws.HybridSmsName = SavedTrack();
    ws.HybridTrack = TrackReference::Of(0, 0);
    // Establishes that the track is absent beforehand; otherwise finding it after the call would
    // not prove that the call loaded it.
    EXPECT_EQ(ws.FindTrack(ws.HybridTrack), nullptr);
    EXPECT_EQ(Show(index, 12), kWorkspaceOk);
    EXPECT_NE(ws.FindTrack(ws.HybridTrack), nullptr);
    // The window of kind 12 (the sines window) shows the hybrid track so read.
    ASSERT_NE(ws.GetView(12), nullptr);
    EXPECT_EQ(ws.GetView(12)->m_pDataObject, ws.FindTrack(ws.HybridTrack));
}

// Title needs only the workspace and two numbers, so no view is opened and the workspace is not
// activated. The two SMS names differ so that a kind taking its title from the wrong one is
// caught: 18 and 19 use the input name, 12 the hybrid name.
TEST_F(Factory, TitlesFollowTheTable)
{
    const int index = Create(kSoundAnalysisWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.InputSmsName = "a.sms";
    ws.HybridSmsName = "b.sms";
    ws.KaraokeUserName = "u";
    ws.KaraokeReferenceName = "r";
    EXPECT_EQ(CViewFactory::Title(ws, 18, -1), "Region Info - a.sms");
    EXPECT_EQ(CViewFactory::Title(ws, 19, -1), "Region Confidence - a.sms");
    EXPECT_EQ(CViewFactory::Title(ws, 12, -1), "Hyb Sines - b.sms");
    // For kind 46 the last argument selects the wording: 4, 5 and 1 give three different titles.
    // The comparison is exact, including the double space here and the trailing space that the
    // title for 1 lacks.
    EXPECT_EQ(CViewFactory::Title(ws, 46, 4), "Note attack  database - ");
    EXPECT_EQ(CViewFactory::Title(ws, 46, 5), "Note to note database - ");
    EXPECT_EQ(CViewFactory::Title(ws, 46, 1), "Note database -");
    EXPECT_EQ(CViewFactory::Title(ws, 64, -1), "PITCH - User: u | Reference: r");
    EXPECT_EQ(CViewFactory::Title(ws, 32, -1), "Template model 2");
}

TEST_F(Factory, TwoChannelInputOpensTheStereoWindowAfterTheSplitAndMonoHasNoRightChannel)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.InputSound = MakeSound(4410, 2);
    ASSERT_EQ(Show(index, 0), kWorkspaceOk);
    auto* stereo = dynamic_cast<CStereoWaveWnd*>(ws.GetView(0));
    ASSERT_NE(stereo, nullptr);
    ASSERT_NE(ws.InputRightChannel, nullptr);
    // After the split InputSound itself serves as the left channel, and the right one lives in
    // InputRightChannel.
    EXPECT_EQ(stereo->leftSound, ws.InputSound.get());
    EXPECT_EQ(stereo->rightSound, ws.InputRightChannel.get());
    // The 4410 frames held 8820 values; one channel's share of 4410 remains.
    EXPECT_EQ(ws.InputSound->GetSampleCount(), 4410);
    // Bit 0x1 is the greyed state, so the command must be enabled. A command missing from the menu
    // would fail too, since its state has every bit set.
    EXPECT_EQ(ws.Menu.state(6049) & 0x1, 0u);

    // Kind 78 of a mono input: the message, and no right channel for its window.
    const int mono = Create(kSoundAnalysisWorkspace);
    Activate(mono);
    manager.GetWorkspace(mono)->InputSound = MakeSound(441, 1);
    EXPECT_EQ(Show(mono, 78), kWorkspaceOk);
    // The whole list is compared, so the stereo half of the test must not have produced a message
    // either.
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"No stereo file!!!"});
}

TEST_F(Factory, OutputSoundIsTwoChannelExactlyWhenItHasARightChannel)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.OutputSound = MakeSound(441, 1);
    ASSERT_EQ(Show(index, 20), kWorkspaceOk);
    ASSERT_NE(ws.GetView(20), nullptr);
    EXPECT_EQ(dynamic_cast<CStereoWaveWnd*>(ws.GetView(20)), nullptr);
    // The view has to be closed before the next request: showing a kind that is already open
    // returns kWorkspaceViewOpen and keeps the existing window, which would still be the
    // one-channel kind.
    EXPECT_EQ(Show(index, 20, 0), kWorkspaceOk);
    ws.OutputRightChannel = MakeSound(441, 1);
    ASSERT_EQ(Show(index, 20), kWorkspaceOk);
    EXPECT_NE(dynamic_cast<CStereoWaveWnd*>(ws.GetView(20)), nullptr);
}

TEST_F(Factory, AViewOfAWorkspaceThatIsNotCurrentStaysHiddenAndNothingIsRetiled)
{
    const int first = Create(kSoundAnalysisWorkspace);
    Activate(first);
    manager.GetWorkspace(first)->InputSound = MakeSound(441, 1);
    ASSERT_EQ(Show(first, 0), kWorkspaceOk);
    h.pump();
    // Taken while the first workspace's view is the only one, as the reference for detecting a
    // retiling later.
    const platform::Rect placed = manager.GetWorkspace(first)->GetView(0)->Surface()->geometry();
    // Created but never activated, so the first workspace remains current throughout.
    const int second = Create(kSoundAnalysisWorkspace);
    manager.GetWorkspace(second)->InputSound = MakeSound(441, 1);
    ASSERT_EQ(Show(second, 0), kWorkspaceOk);
    CChildWnd* hidden = manager.GetWorkspace(second)->GetView(0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->Surface()->isVisible());
    EXPECT_EQ(manager.GetWorkspace(first)->GetView(0)->Surface()->geometry(), placed);
    EXPECT_EQ(manager.CurrentIndex, first);
}

// A window the program opens shows its tips on the workspace's frame: dragging the cursors over the
// waveform puts the readout bubble over the views, where the user sees it.
TEST_F(Factory, AShownWindowPutsItsReadoutTipOnTheFrame)
{
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.InputSoundName = "in.wav";
    ws.InputSound = MakeSound(44100, 1);
    ASSERT_EQ(Show(index, 0), kWorkspaceOk);
    CChildWnd* view = ws.GetView(0);
    ASSERT_NE(view, nullptr);
    h.pump();
    const platform::Rect plot = view->GetPane(0)->PlotRect;
    ASSERT_FALSE(plot.isEmpty());
    // The baseline for both comparisons below, so it must be grabbed before the first mouse event.
    const platform::Image before = frame.Frame().workArea().grab();
    const platform::Point at{plot.left + plot.width() / 3, plot.top + plot.height() / 3};
    platform::testing::press(*view->Surface(), platform::MouseButton::Left, at);
    platform::testing::move(*view->Surface(), platform::Point{at.x + 20, at.y + 5}, 0,
                            platform::MouseButton::Left);
    h.pump();
    ASSERT_TRUE(frame.IsTipShown());
    const platform::Image after = frame.Frame().workArea().grab();
    // The rectangle is used directly to index the grabbed work area, so both share the same
    // coordinates.
    const platform::Rect tip = frame.GetTipRect();
    ASSERT_FALSE(tip.isEmpty());
    int changed = 0;
    for (int y = tip.top; y < tip.bottom; ++y)
        for (int x = tip.left; x < tip.right; ++x)
            changed += after.pixel(x, y) != before.pixel(x, y);
    // More than half of the tip's area must differ, which leaves room for bubble pixels that match
    // what lay beneath. A tip of 100 x 20 has 2000 pixels and needs over 1000 changed.
    EXPECT_GT(changed, tip.width() * tip.height() / 2);
    // Ends the drag, so that the next move is made with no button held.
    platform::testing::release(*view->Surface(), platform::MouseButton::Left,
                               platform::Point{at.x + 20, at.y + 5});
    h.pump();
    // A readout tip shown by a plain move goes when the pointer leaves the window for a menu or a dialog.
    platform::testing::move(*view->Surface(), platform::Point{at.x + 30, at.y + 9});
    h.pump();
    ASSERT_TRUE(frame.IsTipShown());
    // Remembered while the tip is still up, because the area is examined after it has gone.
    const platform::Rect hover = frame.GetTipRect();
    platform::testing::leave(*view->Surface());
    h.pump();
    EXPECT_FALSE(frame.IsTipShown());
    const platform::Image left = frame.Frame().workArea().grab();
    int stale = 0;
    for (int y = hover.top; y < hover.bottom; ++y)
        for (int x = hover.left; x < hover.right; ++x)
            stale += left.pixel(x, y) != before.pixel(x, y);
    // Fewer than one pixel in twenty may still differ from the baseline: under 100 for a 100 x 20
    // tip. This checks the picture itself, since the frame could report the tip as gone while its
    // bubble was still painted.
    EXPECT_LT(stale, hover.width() * hover.height() / 20);
}
