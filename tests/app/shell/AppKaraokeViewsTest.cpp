// The karaoke FFT and features windows and the segmentation region windows through the real
// application object: each opens from its View command, draws its data and closes again.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "karaoke/windows/KaraokeFeaturesWnd.h"
#include "karaoke/windows/KaraokeFftWnd.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "recognition/windows/RegionConfidenceWnd.h"
#include "recognition/windows/RegionInfoWnd.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/Recordings.h"
#include "support/TempDir.h"

namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// Opens the FFT, features and region windows by their View commands and checks captions, bound
// data and drawn pixels. The fixture starts a whole application with silent sound devices, and
// Count turns a window snapshot into a number of pixels of one colour. Both tests first make a
// sound with an outside program and have the application analyse it, because the windows draw from
// that analysis. After a command, the harness is pumped before a view is looked up or a picture is
// taken.
class AppKaraokeViews : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the main
    // frame without checking it.
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    platform::MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // The right and bottom edges are outside the rectangle. Colours must match exactly, so blended
    // pixels at the edge of a line are not counted.
    static int Count(const platform::Image& image, const platform::Rect& r, platform::Colour c)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) == c;
        return n;
    }

    // Members are destroyed in reverse order, so the application goes first, while the harness,
    // the devices and the temporary folder still exist.
    ui::Harness h;
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

// Both windows are opened over one analysed take of a steady tone, checked, and closed by choosing
// their commands again.
TEST_F(AppKaraokeViews, FftAndFeaturesOpenFromTheViewMenuOverTheAnalysedTake)
{
    REQUIRE_PEER("sox");
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenKaraokeWorkspace));
    CWorkspace& ws = *Current();
    const std::string take = dir.file("take.wav");
    // The take is a mono 440 Hz tone of exactly 1 s, which fixes the middle position expected in
    // the FFT label at 0.5 s.
    ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", take, "synth", "1.0", "sine",
                                    "440", "vol", "0.5"})
                  .exitCode,
              0);
    h.prompts().expect("Open Karaoke User file", take);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kKaraokeOpenUser));
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kKaraokeAnalyzeUser));
    ASSERT_NE(ws.KaraokeFiles[1], nullptr);

    // View > Karaoke FFT (199): the user side (red) at the middle of the take.
    ASSERT_TRUE(Frame().chooseMenuItem(199));
    h.pump();
    // The cast gives null both for a missing view and for a view of another class, so the next
    // line covers both cases.
    auto* fft = dynamic_cast<CKaraokeFftWnd*>(ws.GetView(66));
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->m_CaptionText.rfind("INPUT FFT - User: ", 0), 0u);
    // The pointers are compared, so the window has to use the workspace's own sound and not a
    // copy.
    EXPECT_EQ(fft->GetSideSound(CKaraokeFftWnd::kUser), ws.KaraokeUserSound.get());
    fft->RedrawAll();
    h.pump();
    platform::Image image = fft->Surface()->snapshot();
    testsupport::DumpPicture(image, "karaoke_fft");
    EXPECT_GT(Count(image, fft->m_Panes[0].PlotRect, platform::Colour::rgb(255, 0, 0)),
              fft->m_Panes[0].PlotRect.width() / 2);
    EXPECT_NE(fft->LabelText().find("Sound position 0.5"), std::string::npos) << fft->LabelText();

    // View > Karaoke Features (11027): the Pitch feature of the analysed frames.
    ASSERT_TRUE(Frame().chooseMenuItem(11027));
    h.pump();
    auto* features = dynamic_cast<CKaraokeFeaturesWnd*>(ws.GetView(72));
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->m_CaptionText.rfind("EXPRESSION FEATURES - User: ", 0), 0u);
    // The list entry is one higher than the feature number: entry 67 selects feature 66, as the
    // slot shows below.
    features->FeatureList(0)->choose(66 + 1);
    h.pump();
    EXPECT_EQ(features->Slots.SlotFeatures[0], 66);
    features->RedrawAll();
    h.pump();
    image = features->Surface()->snapshot();
    testsupport::DumpPicture(image, "karaoke_features");
    EXPECT_EQ(features->LabelText(0), "-3600.000 to 3600.000");
    EXPECT_GT(Count(image, features->m_Panes[0].PlotRect, features->DrawingColour(7)), 0);

    // A second command closes each.
    ASSERT_TRUE(Frame().chooseMenuItem(199));
    ASSERT_TRUE(Frame().chooseMenuItem(11027));
    h.pump();
    EXPECT_EQ(ws.GetView(66), nullptr);
    EXPECT_EQ(ws.GetView(72), nullptr);
}

// The voice is analysed in a sound workspace, and the result is then moved into a new SMS-file
// workspace, whose menu offers the region windows.
TEST_F(AppKaraokeViews, RegionWindowsOpenForAnAnalysedClassifiedVoice)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));
    h.prompts().expect("Open file", voice);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    h.pump();
    // Ctrl+A starts the analysis, and the workspace has its SMS file once the events are pumped.
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();
    CWorkspace& analysed = *Current();
    ASSERT_NE(analysed.SmsFile, nullptr);
    // The analysis as an SMS-file workspace, whose View menu has the region windows.
    CWorkspaceManager& m = app.GetWorkspaceManager();
    int index = -1;
    ASSERT_EQ(m.CreateWorkspace(kSmsFileWorkspace, &index, app.GetMainFrame()), kWorkspaceOk);
    CWorkspace& ws = *m.GetWorkspace(index);
    // The file changes owner here, so the first workspace no longer has its analysis. The
    // reference to that workspace was taken before the new one was created and has to stay valid
    // up to the next line.
    ws.SmsFile = std::move(analysed.SmsFile);
    // The input track is preferred, and the output track is used when the analysis left no valid
    // input.
    ws.InputTrack = analysed.InputTrack.IsValid() ? analysed.InputTrack : analysed.OutputTrack;
    ASSERT_TRUE(ws.InputTrack.IsValid());
    // Activation must come before the two commands, which are sent to the application without
    // naming a workspace.
    m.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    h.pump();

    // View > Region Confidence (219) and Region Info (218).
    app.onCommand(219);
    app.onCommand(218);
    h.pump();
    auto* confidence = dynamic_cast<CRegionConfidenceWnd*>(ws.GetView(9));
    auto* info = dynamic_cast<CRegionInfoWnd*>(ws.GetView(8));
    ASSERT_NE(confidence, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(confidence->m_CaptionText.rfind("Region Confidence - ", 0), 0u);
    EXPECT_EQ(info->m_CaptionText.rfind("Region Info - ", 0), 0u);
    ASSERT_NE(confidence->m_pDataObject, nullptr);
    confidence->RedrawAll();
    info->RedrawAll();
    h.pump();
    // The analysis classified the frames: the lanes draw.
    const platform::Image lanes = confidence->Surface()->snapshot();
    testsupport::DumpPicture(lanes, "region_confidence");
    int drawn = 0;
    // Pixels are summed over the lane colours because which lanes are filled depends on how the
    // voice was classified. The sum has to exceed one pixel per pane column.
    for (int k = 0; k < CRegionConfidenceWnd::kLanes; ++k)
        drawn += Count(lanes, confidence->m_Panes[0].PlotRect, CRegionConfidenceWnd::LaneColour(k));
    EXPECT_GT(drawn, confidence->m_Panes[0].PlotRect.width());
    // Region Info's default "Zero crossing" curve (pen 6).
    const platform::Image curve = info->Surface()->snapshot();
    testsupport::DumpPicture(curve, "region_info");
    EXPECT_GT(Count(curve, info->m_Panes[0].PlotRect, info->DrawingColour(6)), info->m_Panes[0].PlotRect.width() / 2);
}
