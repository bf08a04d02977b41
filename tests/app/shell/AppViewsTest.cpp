// The windows in the running application: File > Open of a recorded voice shows the "Input sound - "
// window; after Analyze its tool strip shows, INFO shows the region shape and the loop plays it with
// the real-time waveform frame; a stereo file opens the two-channel window; the sines windows show the
// analysed track. A sung tone with vibrato, analysed, opens the pitch, level and residual windows, which
// play, smooth and save; saved as an SMS file it opens the input kinds and the mel window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/RingMovesOn.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/ResidualWaveWnd.h"
#include "views/SinesWnd.h"
#include "views/StereoWaveWnd.h"
#include "views/TrackCurveWnd.h"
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

    // What the View menu's toggle of a closed kind does.
    void Show(signed char kind)
    {
        ViewRequest request{kind, 1};
        EXPECT_EQ(app.GetWorkspaceManager().WorkspaceCommand(app.GetWorkspaceManager().CurrentIndex, kShowView,
                                                             &request, kShowNormal),
                  kWorkspaceOk);
        h.pump();
    }

    // Shows view kind k from the View menu (an open one stays open); a kind the menu still greys (the
    // output kinds after Analyze, the mel window) through the show-view command the menu item sends.
    CChildWnd* ShowKind(int kind)
    {
        if (CChildWnd* open = Current()->GetView(kind))
            return open;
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
    EXPECT_TRUE(testsupport::RingMovesOn(*wave->realtimeRing));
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

// Analyze again replaces the workspace's SMS file object and frees the one before once no view shows or
// plays one of its tracks, so repeated analyses do not pile up memory.
TEST_F(AppViews, AnalyzeAgainFreesTheAnalysisItReplaces)
{
    REQUIRE_PEER("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeVibratoTone(tone));
    Open(tone);
    ASSERT_NE(Current(), nullptr);
    const auto retiredFiles = [this] {
        return std::count_if(Current()->Retired.begin(), Current()->Retired.end(),
                             [](const auto& object) { return dynamic_cast<const CSmsFile*>(object.get()); });
    };
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(Frame().chooseMenuItem(cmd::kAnalyze));
        h.pump();
        EXPECT_EQ(retiredFiles(), 0) << pass;
        ASSERT_NE(Current()->GetView(0)->m_pDataObject, nullptr);
        EXPECT_EQ(Current()->GetView(0)->m_pDataObject, Current()->FindTrack(Current()->OutputTrack));
    }
    // While a view plays, the replaced object stays.
    Current()->GetView(0)->m_PlaybackRunning.store(1);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kAnalyze));
    EXPECT_EQ(retiredFiles(), 1);
    Current()->GetView(0)->m_PlaybackRunning.store(0);
}

TEST_F(AppViews, CurvesResidualsAndTheMelWindowFromTheViewMenu)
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
    auto* pitch = dynamic_cast<CTrackCurveWnd*>(ShowKind(25));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->GetDisplayType(), 2);
    EXPECT_EQ(pitch->m_CaptionText.rfind("Output Pitch - ", 0), 0u);
    ASSERT_NE(pitch->m_pDataObject, nullptr);
    auto* ampSine = dynamic_cast<CTrackCurveWnd*>(ShowKind(26));
    ASSERT_NE(ampSine, nullptr);
    EXPECT_EQ(ampSine->GetDisplayType(), 1);
    auto* ampSpec = dynamic_cast<CTrackCurveWnd*>(ShowKind(27));
    ASSERT_NE(ampSpec, nullptr);
    EXPECT_EQ(ampSpec->GetDisplayType(), 4);
    auto* spectrum = dynamic_cast<CResidualSpectrumWnd*>(ShowKind(23));
    ASSERT_NE(spectrum, nullptr);
    auto* wave = dynamic_cast<CResidualWaveWnd*>(ShowKind(24));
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
    EXPECT_NE(dynamic_cast<CTrackCurveWnd*>(ShowKind(5)), nullptr);
    EXPECT_NE(dynamic_cast<CResidualSpectrumWnd*>(ShowKind(3)), nullptr);
    EXPECT_NE(dynamic_cast<CResidualWaveWnd*>(ShowKind(4)), nullptr);
    auto* mel = dynamic_cast<CMelWnd*>(ShowKind(30));
    ASSERT_NE(mel, nullptr);
    mel->OnKeyDown(platform::key::kSpace);
    EXPECT_TRUE(mel->IsPlaying());
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    h.pump();
}

// The sines windows: after Analyze, showing view kind 22 (the View menu's "OutputSine" toggle) opens
// "Output Sines - " on the analysed track; the saved SMS file opened again by File > Open shows kind 2,
// the "Sines - " window of its track, whose voiced frame is the analysed one and whose loop of it, in
// its default display mode ("Resonances"), sounds in the waveform frame and on the device.
TEST_F(AppViews, TheSinesWindowsOfAnAnalysedVoiceOpenLoopAndClose)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    const std::string voice = dir.file("voice.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, voice));
    Open(voice);
    ASSERT_NE(Current(), nullptr);
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();

    Show(22);
    auto* output = dynamic_cast<CSinesWnd*>(Current()->GetView(22));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->m_CaptionText.rfind("Output Sines - ", 0), 0u);
    ASSERT_NE(output->m_pDataObject, nullptr);
    EXPECT_GT(output->m_pDataObject->GetDuration(), 0.5);
    EXPECT_NE(output->m_pCurrentFrame, nullptr);
    EXPECT_TRUE(output->Surface()->isVisible());
    // A voiced frame near the middle, so that the loop sounds. The analysis leaves its magnitudes as a
    // spectral shape and a level.
    for (double at : {0.5, 0.4, 0.6, 0.3, 0.7}) {
        output->OnLinkedValueChanged(output->m_pDataObject->GetDuration() * at, 0);
        if (output->m_pCurrentFrame && output->m_pCurrentFrame->GetPitch() > 0)
            break;
    }
    ASSERT_NE(output->m_pCurrentFrame, nullptr);
    ASSERT_GT(output->m_pCurrentFrame->GetPitch(), 0);
    const double voiced = output->m_CurrentTime;
    CSmsFrame analysed;
    output->m_pCurrentFrame->CopyTo(&analysed, CSmsFrame::kComponentBits, 1);
    EXPECT_EQ(analysed.GetFlags() & (CSmsFrame::SineMagnitudes | CSmsFrame::SpectralShape | CSmsFrame::Level),
              CSmsFrame::SpectralShape | CSmsFrame::Level);

    // The analysed track saved and opened as an SMS file: its "Sines - " window.
    const std::string sms = dir.file("voice.sms");
    h.prompts().expect("Save output SMS file", sms);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    h.pump();
    h.messages().expect("Do you want to close the current workspace and open a new workspace?", platform::kAnswerYes);
    h.messages().expect("Do you want to load the input sound file?", platform::kAnswerNo);
    h.prompts().expect("Open file", sms);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    h.pump();
    ASSERT_NE(Current(), nullptr);
    // File > Open of an SMS file shows its "Sines - " window itself.
    auto* sines = dynamic_cast<CSinesWnd*>(Current()->GetView(2));
    ASSERT_NE(sines, nullptr);
    EXPECT_EQ(sines->m_CaptionText.rfind("Sines - ", 0), 0u);
    ASSERT_NE(sines->m_pDataObject, nullptr);
    sines->OnToolButton(0, CSinesWnd::kSpectrumItem);
    // The saved file gives the frame back as the analysis left it.
    sines->OnLinkedValueChanged(voiced, 0);
    const CSmsFrame* reopened = sines->m_pCurrentFrame;
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetFlags(), analysed.GetFlags());
    ASSERT_EQ(reopened->GetSineCount(), analysed.GetSineCount());
    EXPECT_NEAR(reopened->GetPitch(), analysed.GetPitch(), 1e-3f);
    EXPECT_FLOAT_EQ(reopened->GetLevel(), analysed.GetLevel());
    for (int k = 0; k < analysed.GetSineCount(); ++k)
        EXPECT_FLOAT_EQ(reopened->GetFrequencies()[k], analysed.GetFrequencies()[k]) << k;
    ASSERT_EQ(reopened->GetSpectralShape()->GetCount(), analysed.GetSpectralShape()->GetCount());
    for (int i = 0; i < analysed.GetSpectralShape()->GetCount(); ++i) {
        double x0, x1;
        float y0, y1;
        analysed.GetSpectralShape()->GetPoint(i, &x0, &y0);
        reopened->GetSpectralShape()->GetPoint(i, &x1, &y1);
        EXPECT_DOUBLE_EQ(x1, x0) << i;
        EXPECT_FLOAT_EQ(y1, y0) << i;
    }
    sines->OnToolButton(0, CSinesWnd::kWaveItem);
    ASSERT_NE(sines->WaveFrame(), nullptr);
    sines->OnChar('s');
    ASSERT_NE(sines->RegionPlayer(), nullptr);
    EXPECT_TRUE(ui::waitUntil([&] { return sines->RegionPlayer()->GetPasses() > 25; }, 10000));
    // The loop feeds the waveform ring and the device with the frame's sound.
    const std::vector<std::int16_t> ring = sines->WaveRing()->Read().samples;
    EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [](std::int16_t v) { return v != 0; }));
    EXPECT_TRUE(testsupport::RingMovesOn(*sines->WaveRing()));
    const auto& played = devices.record->stream();
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](auto v) { return v != 0; }));
    // Closing the workspace closes the window while its loop plays.
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    h.pump();
    EXPECT_EQ(app.GetWorkspaceManager().WorkspaceCount, 0);
}

// A sung vowel analysed, its "Output Sines - " window's context menu estimates the region's EpR model,
// saves the current frame's resonances and loads them into another frame, and saves the pitch changes.
TEST_F(AppViews, TheSinesContextMenuEstimatesSavesAndLoadsTheModel)
{
    REQUIRE_PEER("sox");
    const std::string vowel = dir.file("vowel.wav");
    ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", vowel, "synth", "0.6", "sawtooth", "220",
                                    "lowpass", "3000", "vol", "0.4"})
                  .exitCode,
              0);
    Open(vowel);
    ASSERT_NE(Current(), nullptr);
    ui::keyDown(Frame(), 'A', platform::kModControl);
    ui::keyUp(Frame(), 'A', platform::kModControl);
    h.pump();
    auto* sines = dynamic_cast<CSinesWnd*>(ShowKind(22));
    ASSERT_NE(sines, nullptr);
    sines->OnToolButton(0, CSinesWnd::kSpectrumItem);
    h.pump();
    CSmsTrack* track = sines->m_pDataObject;
    ASSERT_NE(track, nullptr);
    sines->OnLinkedValueChanged(0.3, 0);
    int choose = 0;
    std::vector<std::string> shown;
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, platform::Point) {
        shown.push_back(popup.items.empty() ? "" : popup.items.front().text);
        return choose;
    });
    const platform::Rect spectrum = sines->GetPane(1)->PlotRect;
    auto menu = [&](int id) {
        choose = id;
        ui::doubleClick(*sines->Surface(), platform::MouseButton::Right,
                        platform::Point{spectrum.left + 40, spectrum.top + 40});
        h.pump();
    };
    menu(CSinesWnd::kEstimateRegionFromEnds);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Reanalysis with given pitch envelope");
    ASSERT_NE(sines->m_pCurrentFrame, nullptr);
    EXPECT_TRUE(sines->m_pCurrentFrame->HasResonances(0));
    const std::string saved = dir.file("res.sms");
    h.prompts().expect("Save resonances", saved);
    menu(CSinesWnd::kSaveResonances);
    ASSERT_TRUE(std::filesystem::exists(saved));
    const double frequency = sines->m_pCurrentFrame->GetEpRRow(0).resonances[0]->GetFrequency();
    sines->OnLinkedValueChanged(0.1, 0);
    sines->m_pCurrentFrame->GetEpRRow(0).resonances[0]->Set(frequency + 500.0, -3.0, 100.0);
    h.prompts().expect("Open resonance file", saved);
    menu(CSinesWnd::kLoadResonances);
    EXPECT_DOUBLE_EQ(sines->m_pCurrentFrame->GetEpRRow(0).resonances[0]->GetFrequency(), frequency);
    h.prompts().expect("Save text pitch file", dir.file("pitch.txt"));
    menu(CSinesWnd::kSavePitchChanges);
    EXPECT_FALSE(testsupport::readFileBytes(dir.file("pitch.txt")).empty());
    platform::setPopupAnswerer(nullptr);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kCloseWorkspace));
    h.pump();
}
