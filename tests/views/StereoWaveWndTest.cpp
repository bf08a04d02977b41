// The two-channel waveform window: the channels in the halves of pane 0, Trim of the left channel,
// Remove of both, the two-channel save read back by sox, volume on both channels, the selection to
// region refused outside an articulation template, and the glottal-pulse generator.
#include <cstring>

#include "WaveFixture.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "views/StereoWaveWnd.h"
#include "views/WaveColumns.h"

namespace {

// Copies the whole sound out as 16-bit samples. An empty sound gives an empty vector without a
// read, since data() of an empty vector may be null.
std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> s(static_cast<std::size_t>(sound.GetSampleCount()));
    if (!s.empty())
        sound.GetSoundData(s.data(), static_cast<int>(s.size()), 0);
    return s;
}

// Opens the two-channel window on constant signals, one value per channel. The workspace owns both
// sounds and the window gets plain pointers to them, so a view from an earlier OpenStereo has to
// be closed before the next call replaces the sounds.
struct StereoFixture : WaveFixture {
    CStereoWaveWnd* OpenStereo(int frames, short left, short right)
    {
        ws->InputSound = Sound(std::vector<short>(static_cast<std::size_t>(frames), left));
        ws->InputRightChannel = Sound(std::vector<short>(static_cast<std::size_t>(frames), right));
        return Open<CStereoWaveWnd>(0, ws->InputSound.get(), ws->InputRightChannel.get());
    }
    // Sets the selection fields directly, in seconds, without going through the mouse.
    void Select(CWaveWnd* wnd, double from, double to)
    {
        wnd->m_SelectionPresent = 1;
        wnd->m_SelXStart = from;
        wnd->m_SelXEnd = to;
    }
};

} // namespace

// Both channels are constant, so each half of the pane shows one flat line and a single pixel
// column is enough to check the drawing.
TEST_F(StereoFixture, LeftAboveRightBelowEachInHalfThePane)
{
    CStereoWaveWnd* wnd = OpenStereo(44100, 16384, -16384);
    const PlotPane& p = wnd->m_Panes[0];
    const platform::Image image = wnd->Surface()->snapshot();
    const int half = p.PlotRect.height() / 2;
    const platform::Colour wave = CWaveColumns::Darken(wnd->DrawingColour(6), 0.8);
    const int x = p.PlotRect.left + p.PlotRect.width() / 2;
    // 16384 is a quarter of the half's height from its top; -16384 three quarters.
    const int upper = static_cast<int>((16384.0 - 32768.0) * half / -65536.0);
    // With a half of 200 rows, upper is -16384 * 200 / -65536 = 50 and lower is 200 + (-49152 *
    // 200 / -65536) = 350.
    const int lower = half + static_cast<int>((-16384.0 - 32768.0) * half / -65536.0);
    EXPECT_EQ(image.pixel(x, p.PlotRect.top + upper), wave);
    EXPECT_EQ(image.pixel(x, p.PlotRect.top + lower), wave);
    int drawn = 0;
    for (int y = p.PlotRect.top; y < p.PlotRect.bottom; ++y)
        drawn += image.pixel(x, y) == wave;
    // One pixel per channel: a flat signal must not be drawn as a filled bar.
    EXPECT_EQ(drawn, 2);
    // Each half has its zero line.
    EXPECT_EQ(image.pixel(x, p.PlotRect.top + half / 2), wnd->DrawingColour(2));
    EXPECT_EQ(image.pixel(x, p.PlotRect.top + half + half / 2), wnd->DrawingColour(2));
}

TEST_F(StereoFixture, TrimTakesTheLeftChannelRemoveBothAndSaveWritesTwoChannels)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("soxi");
    CStereoWaveWnd* wnd = OpenStereo(44100, 1000, -1000);
    Select(wnd, 0.0, 0.5);
    wnd->onCommand(CWaveWnd::kTrim);
    EXPECT_EQ(wnd->leftSound, ws->InputSound.get());
    // The selection includes both ends: 0.5 s at 44100 Hz covers samples 0 to 22050, which is
    // 22051 samples. The right channel keeps its full length, because Trim works on the left one
    // alone.
    EXPECT_EQ(ws->InputSound->GetSampleCount(), 22051);
    EXPECT_EQ(ws->InputRightChannel->GetSampleCount(), 44100);

    // The view is closed first because OpenStereo replaces the sounds it points to. The new pair
    // also gives both channels equal lengths again after the trim.
    manager.CloseView(index, 0, 0);
    wnd = OpenStereo(44100, 1000, -1000);
    Select(wnd, 0.0, 0.5);
    wnd->onCommand(CWaveWnd::kRemove);
    EXPECT_EQ(ws->InputSound->GetSampleCount(), 44100 - 22051);
    EXPECT_EQ(ws->InputRightChannel->GetSampleCount(), 44100 - 22051);
    // The window must still point to the workspace's right channel after the edit, whether or not
    // Remove put a new sound there.
    EXPECT_EQ(wnd->rightSound, ws->InputRightChannel.get());

    testsupport::TempDir dir;
    const std::string path = dir.file("stereo.wav");
    // After Remove each channel is still constant, so a shifted start would go unnoticed. Three
    // distinct samples at the head of the left channel reveal it.
    ws->InputSound->WriteSamples(std::vector<short>{1, 2, 3}.data(), 3, 0);
    // The answer to the file prompt is queued before the command that asks for it.
    h.prompts().expect("Save sound file", path);
    wnd->onCommand(CWaveWnd::kSaveSound);
    EXPECT_EQ(testsupport::runPeer({"soxi", "-c", path}).out, "2\n");
    // sox turns the file into headerless signed 16-bit little-endian samples, which can be copied
    // straight into shorts on a little-endian machine.
    const testsupport::PeerResult raw =
        testsupport::runPeer({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    std::vector<short> read(raw.out.size() / 2);
    std::memcpy(read.data(), raw.out.data(), read.size() * 2);
    const std::vector<short> left = SamplesOf(*ws->InputSound), right = SamplesOf(*ws->InputRightChannel);
    // Samples are interleaved, left at 2i and right at 2i + 1. The size is asserted first so that
    // the loop cannot read past the end.
    ASSERT_EQ(read.size(), 2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(read[2 * i], left[i]) << i;
        ASSERT_EQ(read[2 * i + 1], right[i]) << i;
    }
}

TEST_F(StereoFixture, VolumeScalesBothChannelsAndSelectionToRegionNeedsAnArticulationTemplate)
{
    CStereoWaveWnd* wnd = OpenStereo(1000, 20000, -3);
    // The dialog is modal, so its handler has to be in place before the command opens it. It
    // enters a factor of 2.
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "2");
        d.click(resources::kIdOk);
    });
    wnd->onCommand(CWaveWnd::kChangeVolume);
    // 20000 * 2 = 40000 does not fit in 16 bits and is held at 32767 instead of wrapping to a
    // negative value; -3 simply becomes -6.
    EXPECT_EQ(SamplesOf(*ws->InputSound), std::vector<short>(1000, 32767));
    EXPECT_EQ(SamplesOf(*ws->InputRightChannel), std::vector<short>(1000, -6));

    // One region as long as the 1000-sample sound. The selection from 5 to 10 ms lies inside it,
    // so the unchanged region count is not due to a selection off the track.
    auto track = testsupport::MakeSmallTrack({1000.0 / 44100.0}, 256.0 / 44100.0);
    wnd->SetDataObject(track.get());
    Select(wnd, 0.005, 0.01);
    wnd->onCommand(CWaveWnd::kConvertSelectionToRegion);
    EXPECT_EQ(track->GetRegionCount(), 1);
    // The track is local to the test while the window lives on, so the window must let go of it
    // here.
    wnd->SetDataObject(nullptr);
}

// GlottalPulse takes the position within one pulse from 0 to 1 and gives 0 at both ends and -1 at
// 0.75. The pulse train is then checked by counting its dips and by measuring the first one.
TEST(GlottalPulses, AboutOneHundredSixtyFourPulsesOfSixMillisecondsEachReachingMinusFifteenThousand)
{
    EXPECT_DOUBLE_EQ(CStereoWaveWnd::GlottalPulse(0.0), 0.0);
    EXPECT_NEAR(CStereoWaveWnd::GlottalPulse(0.75), -1.0, 1e-9);
    EXPECT_NEAR(CStereoWaveWnd::GlottalPulse(1.0), 0.0, 1e-9);
    const std::vector<short> s = CStereoWaveWnd::GlottalPulseTrain(44100);
    // One dip below -14000 per pulse (at the start the pulses fill their periods without a gap).
    int pulses = 0;
    // Counts downward crossings of -14000, so a dip several samples wide counts once. The loop
    // starts at 1 because each sample is compared with the one before it.
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] < -14000 && s[i - 1] >= -14000)
            ++pulses;
    EXPECT_NEAR(pulses, 164, 2);
    // The first pulse: 6 ms (265 samples), its minimum at 0.75 of it.
    const auto first = std::min_element(s.begin(), s.begin() + 265);
    EXPECT_NEAR(*first, -15000, 300); // the nearest sample to 0.75 of the pulse
    // 6 ms at 44100 Hz is 264.6 samples, so the minimum is expected near index 198.
    EXPECT_NEAR(first - s.begin(), 0.75 * 264.6, 2);
}
