// The FFT spectrum window in the running application: File > Open of a recorded voice, View >
// Input FFT opens "Input FFT - " on the input sound; a click in the sound window moves its
// spectrum; after Analyze the SMS frame and the phase slopes show over it; "Save phase data" writes
// a sound file that sox reads.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "views/FftWnd.h"
#include "views/WaveWnd.h"

namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

class AppFft : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    platform::MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }

    ui::Harness h;
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(AppFft, InputFftFollowsTheSoundWindowAndShowsTheAnalysis)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));
    h.prompts().expect("Open file", voice);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    h.pump();
    ASSERT_NE(Current(), nullptr);
    auto* wave = dynamic_cast<CWaveWnd*>(Current()->GetView(0));
    ASSERT_NE(wave, nullptr);

    // View > Input FFT (command 211).
    ASSERT_TRUE(Frame().chooseMenuItem(211));
    h.pump();
    auto* fft = dynamic_cast<CFftWnd*>(Current()->GetView(1));
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->m_CaptionText, "Input FFT - " + voice);
    EXPECT_EQ(fft->GetSound(), Current()->InputSound.get());
    EXPECT_TRUE(fft->Surface()->isVisible());
    EXPECT_EQ(fft->Model().Spectrum().binCount, 2048);
    EXPECT_EQ(Current()->Menu.state(211) & 0x8u, 0x8u);

    // A click in the sound window moves the spectrum's position.
    const PlotPane& p = wave->m_Panes[0];
    const platform::Point at{p.PlotRect.left + p.PlotRect.width() / 4, (p.PlotRect.top + p.PlotRect.bottom) / 2};
    ui::press(*wave->Surface(), platform::MouseButton::Left, at);
    ui::release(*wave->Surface(), platform::MouseButton::Left, at);
    h.pump();
    EXPECT_NEAR(fft->Model().LastPosition(), 0.25, 0.02);
    EXPECT_EQ(fft->StatusText().substr(0, 36), "FFT size 4096  Window size 2049 Soun");

    // Window type, size and padding from the tool strip.
    fft->WindowTypeList()->choose(0);
    h.pump();
    fft->ZeroPaddingSlider()->Slider().setPosition(2);
    fft->ZeroPaddingSlider()->Slider().postScroll(platform::kScrollThumbPosition);
    h.pump();
    EXPECT_EQ(fft->Model().LastWindowType(), 0);
    EXPECT_EQ(fft->Model().Spectrum().binCount, 4096);

    // Analyze: the window gets the track; the SMS frame and the phase slopes show.
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();
    ASSERT_NE(fft->m_pDataObject, nullptr);
    // The cursor on a voiced frame, as the sound window links it.
    const double duration = fft->m_pDataObject->GetDuration();
    double voiced = -1.0;
    for (double t = 0.05; t < duration && voiced < 0.0; t += 0.05) {
        CSmsFrame frame;
        CFftSpectrumModel::FetchFrame(*fft->m_pDataObject, t, &frame);
        if (frame.GetSineCount() > 5)
            voiced = t;
    }
    ASSERT_GT(voiced, 0.0);
    fft->OnLinkedValueChanged(voiced, 0);
    for (int item : {CFftWnd::kShowSmsFrame, CFftWnd::kShowPhaseSlopes, CFftWnd::kShowPhase, CFftWnd::kShowBands})
        fft->OnToolButton(0, item);
    h.pump();
    EXPECT_GT(fft->m_PartialCount, 0);
    int markers = 0;
    const platform::Image image = fft->Surface()->snapshot();
    const platform::Rect r = fft->m_Panes[0].PlotRect;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            markers += image.pixel(x, y) == platform::Colour::fromWord(0x7878FF);
    EXPECT_GT(markers, 0);
    testsupport::DumpPicture(image, "app_input_fft");
    testsupport::DumpPicture(wave->Surface()->snapshot(), "app_input_sound");

    // "Save phase data" from the context menu; sox reads the file.
    const std::string phase = dir.file("phase.wav");
    h.prompts().expect("Save sound file", phase);
    platform::setPopupAnswerer(
        [](const platform::MenuItem&, platform::Point) { return CFftWnd::kSavePhaseDataCommand; });
    fft->ShowContextMenu(platform::Point{r.left + 10, r.top + 10});
    h.pump();
    platform::setPopupAnswerer(nullptr);
    const auto info = testsupport::runPeer({"soxi", "-s", phase});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(std::atoi(info.out.c_str()), 4096);

    // The command toggles the view off again.
    ASSERT_TRUE(Frame().chooseMenuItem(211));
    h.pump();
    EXPECT_EQ(Current()->GetView(1), nullptr);
}
