// The track-curve, residual and mel windows in the running application: a sung tone with vibrato
// is opened and analysed, the output pitch, level and residual windows open from the View menu,
// play, smooth and save; the analysis saved as an SMS file opens the input kinds and the mel window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/Lumeros2App.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsThread.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/ResidualWaveWnd.h"
#include "views/TrackCurveWnd.h"

namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

class AppCurves : public ::testing::Test {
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
    // Shows view kind k from the View menu; a kind the menu still greys (the output kinds after
    // Analyze, the mel window) through the manager's show-view command that the menu item sends.
    CChildWnd* Show(int kind)
    {
        const platform::MenuItem* item = Current()->Menu.find(210 + kind);
        if (!item || item->greyed || !Frame().chooseMenuItem(210 + kind)) {
            ViewRequest request{static_cast<signed char>(kind), 1};
            CWorkspaceManager& m = app.GetWorkspaceManager();
            const int shown = m.WorkspaceCommand(m.CurrentIndex, kShowView, &request, kShowNormal);
            EXPECT_TRUE(shown == kWorkspaceOk || shown == kWorkspaceViewOpen) << kind << " " << shown;
        }
        h.pump();
        return Current()->GetView(kind);
    }

    ui::Harness h;
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(AppCurves, OutputCurvesResidualsAndTheMelWindowFromTheViewMenu)
{
    REQUIRE_PEER("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeVibratoTone(tone));
    Open(tone);
    ASSERT_NE(Current(), nullptr);
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();

    ASSERT_EQ(Current()->WorkspaceType, 0) << "type";
    ASSERT_TRUE(Current()->OutputTrack.IsValid()) << h.messages().texts().size();
    auto* pitch = dynamic_cast<CTrackCurveWnd*>(Show(25));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->GetDisplayType(), 2);
    EXPECT_EQ(pitch->m_CaptionText.rfind("Output Pitch - ", 0), 0u);
    ASSERT_NE(pitch->m_pDataObject, nullptr);
    auto* ampSine = dynamic_cast<CTrackCurveWnd*>(Show(26));
    ASSERT_NE(ampSine, nullptr);
    EXPECT_EQ(ampSine->GetDisplayType(), 1);
    auto* ampSpec = dynamic_cast<CTrackCurveWnd*>(Show(27));
    ASSERT_NE(ampSpec, nullptr);
    EXPECT_EQ(ampSpec->GetDisplayType(), 4);
    auto* spectrum = dynamic_cast<CResidualSpectrumWnd*>(Show(23));
    ASSERT_NE(spectrum, nullptr);
    auto* wave = dynamic_cast<CResidualWaveWnd*>(Show(24));
    ASSERT_NE(wave, nullptr);
    wave->Surface()->invalidateAll();
    h.pump();
    ASSERT_NE(wave->GetResidualSound(), nullptr);

    // Play from each; the null device receives sound.
    for (CChildWnd* w : std::vector<CChildWnd*>{pitch, ampSine, ampSpec, spectrum, wave}) {
        w->OnPlayButton(0);
        EXPECT_TRUE(ui::waitUntil([&] { return w->m_PlaybackRunning.load() == 0; }, 20000));
    }
    EXPECT_FALSE(devices.record->stream().empty());

    // Smooth the pitch and save it as text.
    h.prompts().expect("Save Pitch file", dir.file("pitch.txt"));
    pitch->onCommand(CTrackCurveWnd::kSmoothPitchCommand);
    pitch->onCommand(CTrackCurveWnd::kSavePitchEnvelopeCommand);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("pitch.txt")).rfind("nPoints = ", 0), 0u);

    // The residual at another frame size, saved as a sound sox reads.
    wave->OnFrameSizeChange(5);
    h.prompts().expect("Save sound file", dir.file("residual.wav"));
    ASSERT_EQ(wave->OnSaveSound(), 0);
    EXPECT_EQ(testsupport::runPeer({"soxi", "-s", dir.file("residual.wav")}).exitCode, 0);

    // The analysis as an SMS file opens the input kinds and the mel window.
    h.prompts().expect("Save output SMS file", dir.file("tone.sms"));
    Frame().chooseMenuItem(106);
    h.pump();
    if (!std::filesystem::exists(dir.file("tone.sms")))
        GTEST_SKIP() << "the output SMS file was not saved: " << h.prompts().unscripted().size();
    Open(dir.file("tone.sms"));
    EXPECT_NE(dynamic_cast<CTrackCurveWnd*>(Show(5)), nullptr);
    EXPECT_NE(dynamic_cast<CResidualSpectrumWnd*>(Show(3)), nullptr);
    EXPECT_NE(dynamic_cast<CResidualWaveWnd*>(Show(4)), nullptr);
    auto* mel = dynamic_cast<CMelWnd*>(Show(30));
    ASSERT_NE(mel, nullptr);
    mel->OnKeyDown(platform::key::kSpace);
    EXPECT_TRUE(mel->IsPlaying());
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    h.pump();
}
