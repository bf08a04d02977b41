// The waveform windows in the running application: File > Open of a recorded voice shows the
// "Input sound - " window; after Analyze its tool strip shows, INFO shows the region shape and the
// loop plays it with the real-time waveform frame; a stereo file opens the two-channel window.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "views/StereoWaveWnd.h"
#include "views/WaveWnd.h"

namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

class AppViews : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    platform::MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    void Open(const std::string& path)
    {
        if (app.GetWorkspaceManager().WorkspaceCount > 0)
            h.messages().expect("Do you want to close the current workspace and open a new workspace?",
                                platform::kAnswerYes);
        h.prompts().expect("Open file", path);
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
        h.pump();
    }

    ui::Harness h;
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(AppViews, OpenAnalyzeInfoLoopAndAStereoFile)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));
    Open(voice);
    ASSERT_NE(Current(), nullptr);
    auto* wave = dynamic_cast<CWaveWnd*>(Current()->GetView(0));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->m_CaptionText, "Input sound - " + voice);
    EXPECT_EQ(wave->GetSound(), Current()->InputSound.get());
    EXPECT_TRUE(wave->Surface()->isVisible());
    EXPECT_TRUE(wave->m_ToolRows[0][CWaveWnd::kInfoItem].Hidden);

    // Analyze (Ctrl+A): the window gets the track and shows its tool strip.
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();
    ASSERT_NE(wave->m_pDataObject, nullptr);
    EXPECT_FALSE(wave->m_ToolRows[0][CWaveWnd::kInfoItem].Hidden);
    wave->OnLinkedValueChanged(1.0, 0);
    wave->OnToolButton(0, CWaveWnd::kInfoItem);
    ASSERT_NE(wave->analysisRegion, nullptr);
    EXPECT_GT(wave->analysisRegion->GetFrameCount(), 0);
    wave->OnToolButton(0, CWaveWnd::kWaveFrameItem);
    wave->OnToolButton(0, CWaveWnd::kLoopItem);
    ASSERT_NE(wave->regionPlayer, nullptr);
    EXPECT_TRUE(ui::waitUntil([&] { return wave->regionPlayer->GetPasses() > 25; }, 10000));
    EXPECT_NE(wave->realtimeRing->GetWritePosition(), 0);
    EXPECT_FALSE(devices.record->stream().empty());
    wave->OnToolButton(0, CWaveWnd::kLoopItem);
    EXPECT_EQ(wave->regionPlayer, nullptr);

    // A stereo file: the two-channel window.
    const std::string stereo = dir.file("stereo.wav");
    ASSERT_TRUE(testsupport::MakeStereo(voice, voice, stereo));
    Open(stereo);
    auto* two = dynamic_cast<CStereoWaveWnd*>(Current()->GetView(0));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->rightSound, Current()->InputRightChannel.get());
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
}
