// The articulation frame builder over an in-memory singer template: the pitch rule, the cache, the tilt
// rule, and the render of a whole articulation checked by sox and python3-soundfile.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/Envelope.h"
#include "singerdb/ArticulationFrameBuilder.h"
#include "smsmodel/SmsFrame.h"
#include "support/ArticulationTemplate.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// Drives one frame builder from five curves, a selection and a template, all owned by the fixture.
// The builder holds plain pointers to them, so a test changes a curve or a pitch in place and a
// later build works from the new value. BuildFrame answers 1 for a fresh build, 2 when the given
// frame already holds the wanted one, and 0 when it has nothing to build from. Render runs the
// same builder over a time span into a sound file, which outside programs then measure.
class ArticulationFrameBuilderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each row holds the lowest value, the highest value and the default. The last curve, the
        // tilt, runs from -40 to 20 dB and starts at 0, so it changes nothing until a test moves
        // it.
        const float ranges[5][3] = {{0, 1, 0}, {-100, 0, -20}, {0.5f, 2, 1}, {0, 1, 0}, {-40, 20, 0}};
        for (int i = 0; i < 5; ++i) {
            env_[i].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                              ranges[i][0], ranges[i][1], ranges[i][2], 1, 0, 0);
            builder_.envelopes[static_cast<std::size_t>(i)] = &env_[i];
        }
        // Curves 0 and 3 are 0 up to x = 0.2, rise in a straight line to 1 at 0.8 and stay there.
        // The cache test relies on the flat start, the Praat windows on both flat ends.
        for (int i : {0, 3}) {
            env_[i].AddPoint(0.2, 0.0f);
            env_[i].AddPoint(0.8, 1.0f);
            env_[i].AddPoint(1.0, 1.0f);
        }
        // Equal pitches at both ends make the plain result 220 Hz at any x, so a deviation comes
        // from what the test changed.
        selection_ = {1, 2, 220.0f, 220.0f, 1.0};
        builder_.singerTemplate = &t_.singerTemplate;
        builder_.selection = &selection_;
        builder_.nyquist = 22050.0f;
    }
    // Drops the cached build first, so each reading is computed from the present curves and
    // selection and doesn't depend on what the cache notices.
    float PitchAt(double x)
    {
        builder_.Invalidate();
        builder_.BuildFrame(x, &frame_);
        return frame_->GetPitch();
    }

    testsupport::ArticulationTemplate t_;
    std::array<CEnvelope, 5> env_;
    ArticulationDescriptor selection_;
    CArticulationFrameBuilder builder_;
    std::unique_ptr<CSmsFrame> frame_;
};

TEST_F(ArticulationFrameBuilderTest, PitchFollowsTheSelectionAndThePitchChange)
{
    for (double x : {0.0, 0.5, 1.0})
        EXPECT_FLOAT_EQ(PitchAt(x), 220.0f);
    // Curve 2 is a factor on the pitch: set flat to 2 it turns 220 Hz into 440 Hz, and 1 leaves
    // the pitch alone.
    env_[2].AddPoint(CEnvelope::kWholeEnvelope, 2.0f);
    EXPECT_FLOAT_EQ(PitchAt(0.5), 440.0f);
    env_[2].AddPoint(CEnvelope::kWholeEnvelope, 1.0f);
    selection_.pitch1 = 2000.0f;
    selection_.pitch2 = 2000.0f;
    // The pitch has a ceiling: 2000 Hz at both ends still gives 1500.
    EXPECT_FLOAT_EQ(PitchAt(0.5), 1500.0f);
    selection_.pitch1 = -5.0f;
    selection_.pitch2 = 400.0f;
    // At x = 0 the curve is 0 and the begin pitch of -5 counts alone, raised to the floor of 0. At
    // x = 1 the end pitch of 400 counts alone.
    EXPECT_FLOAT_EQ(PitchAt(0.0), 0.0f);
    EXPECT_FLOAT_EQ(PitchAt(1.0), 400.0f);
}

TEST_F(ArticulationFrameBuilderTest, TheCachePreventsRebuildsUntilAnInputChanges)
{
    EXPECT_EQ(builder_.BuildFrame(0.05, &frame_), 1);
    EXPECT_EQ(builder_.BuildFrame(0.05, &frame_), 2);
    EXPECT_EQ(builder_.BuildFrame(0.1, &frame_), 2); // both functions flat up to 0.2
    EXPECT_EQ(builder_.GetBuildCount(), 1);
    // x = 0.6 lies on the slope, where the curves are (0.6 - 0.2) / 0.6 = 0.67, so the inputs
    // differ and a build is due.
    EXPECT_EQ(builder_.BuildFrame(0.6, &frame_), 1);
    std::unique_ptr<CSmsFrame> other;
    EXPECT_EQ(builder_.BuildFrame(0.6, &other), 1); // another frame does not hold the build
    EXPECT_EQ(builder_.GetBuildCount(), 3);
}

TEST_F(ArticulationFrameBuilderTest, NothingIsBuiltWithoutTemplateModelOrSelection)
{
    CArticulationFrameBuilder empty;
    EXPECT_EQ(empty.BuildFrame(0.5, &frame_), 0);
    EXPECT_EQ(frame_, nullptr);
    CSingerTemplate noModel;
    builder_.singerTemplate = &noModel;
    EXPECT_EQ(builder_.BuildFrame(0.5, &frame_), 0);
    EXPECT_EQ(frame_, nullptr);
}

TEST_F(ArticulationFrameBuilderTest, NegativeTiltWithoutExcitationLowersOnlyTheHighSines)
{
    CSmsFrame f;
    f.AllocatePitch(0);
    f.SetStoredPitch(100.0f);
    f.AllocateSines(10, CSmsFrame::SineFrequencies | CSmsFrame::SineMagnitudes, 1);
    for (int k = 0; k < 10; ++k) {
        f.GetFrequencies()[k] = 100.0f * (k + 1);
        f.GetMagnitudes()[k] = -10.0f;
    }
    CArticulationFrameBuilder::ApplyTilt(f, -20.0f); // no excitation, no resonances: nothing
    // The drop grows with the distance above 1.5 x 100 = 150 Hz and reaches the full 20 dB at 900
    // Hz. The exact -30 there also shows that ApplyTilt just before took nothing off.
    CArticulationFrameBuilder::LowerSinesAbove(f, -20.0f);
    EXPECT_FLOAT_EQ(f.GetMagnitudes()[0], -10.0f);   // 100 Hz: below 1.5 x pitch
    EXPECT_LT(f.GetMagnitudes()[1], -10.0f);         // 200 Hz: above 1.5 x pitch
    EXPECT_NEAR(f.GetMagnitudes()[8], -30.0f, 1e-4); // 900 Hz = 6 x 150 Hz: 20 dB lower
}

TEST_F(ArticulationFrameBuilderTest, TiltChangesTheExcitationSlope)
{
    builder_.BuildFrame(0.0, &frame_);
    const float slope = frame_->GetEpRRow(0).excitationSlope;
    ASSERT_LT(slope, 0.0f);
    // The cache isn't invalidated here, so the tilt has to count among the inputs that force a
    // rebuild. A tilt of -20 dB makes the slope 10^(20/20) = 10 times as steep.
    env_[4].AddPoint(CEnvelope::kWholeEnvelope, -20.0f);
    builder_.BuildFrame(0.0, &frame_);
    EXPECT_NEAR(frame_->GetEpRRow(0).excitationSlope, slope * 10.0f, 1e-8);
}

TEST_F(ArticulationFrameBuilderTest, TheRenderMakesOneFramePerPeriodAndALastClearedOne)
{
    testsupport::TempDir dir;
    int frames = 0;
    env_[0].AddPoint(CEnvelope::kWholeEnvelope, 0.5f); // flat: the inputs repeat
    env_[3].AddPoint(CEnvelope::kWholeEnvelope, 0.5f);
    // One second holds 44100 / 256 = 172.3 periods, so frames start at periods 0 to 172, which is
    // 173, and the cleared one at the end makes 174. Repeated inputs must not reduce that count.
    ASSERT_EQ(builder_.Render(dir.file("flat.wav"), 256.0 / 44100.0, 0, 1.0, &frames), 0);
    EXPECT_EQ(frames, 174);
}

TEST_F(ArticulationFrameBuilderTest, RenderedFilesAreReadBySoxAndSoundfile)
{
    REQUIRE_PEER("sox");
    REQUIRE_PYTHON_MODULE("soundfile");
    testsupport::TempDir dir;
    selection_.pitch2 = 330.0f;
    for (const char* name : {"a.wav", "a.snd"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        int frames = 0;
        ASSERT_EQ(builder_.Render(path, 256.0 / 44100.0, 0, 1.0, &frames), 0);
        const testsupport::PeerResult info = testsupport::runPeer({"soxi", path});
        EXPECT_NE(info.out.find("44100"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("16-bit"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Channels       : 1"), std::string::npos) << info.out;
        const std::string script = "import soundfile, numpy, sys\n"
                                   "d, r = soundfile.read(sys.argv[1])\n"
                                   "print(r, len(d), numpy.abs(d).max())\n";
        const testsupport::PeerResult read =
            testsupport::runPeer({testsupport::pythonWithModule("soundfile"), "-c", script, path});
        std::istringstream in(read.out);
        double rate = 0, length = 0, peak = 0;
        in >> rate >> length >> peak;
        EXPECT_EQ(rate, 44100.0);
        // The length may be off by 0.03 s, about five frame periods, because the render ends on
        // the frame grid.
        EXPECT_NEAR(length / 44100.0, 1.0, 0.03);
        EXPECT_GT(peak, 0.001);
        // Praat hears the begin pitch while the pitch function is 0 and the end pitch once it is 1.
        if (std::string(name) == "a.wav" && testsupport::havePeer("praat")) {
            // Both windows stay 0.03 s clear of the file's ends and of the slope between 0.2 and
            // 0.8, so each median sees a single steady pitch.
            const double begin = testsupport::praatMedianPitch(path, 0.03, 0.17, dir.path().string());
            const double end = testsupport::praatMedianPitch(path, 0.83, 0.97, dir.path().string());
            // A pitch of 0 would make the logarithm below meaningless, so the test stops here
            // first.
            ASSERT_GT(begin, 0.0);
            ASSERT_GT(end, 0.0);
            // The distance is taken in cents, 1200 to the octave. The 50 allowed is half a
            // semitone, about 6 Hz at 220 Hz.
            EXPECT_NEAR(1200.0 * std::log2(begin / 220.0), 0.0, 50.0) << begin;
            EXPECT_NEAR(1200.0 * std::log2(end / 330.0), 0.0, 50.0) << end;
        }
    }
}

} // namespace
