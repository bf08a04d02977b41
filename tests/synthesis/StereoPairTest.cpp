// The stereo synthesiser pair: two tracks into a left and a right sound, in step; the SPP mode's
// inter-channel phase; output rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Phase.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/StereoSmsSynthesizer.h"
#include "SynthesisFixtures.h"

using namespace SynthesisParam;
using synthtest::MakeParams;
using synthtest::MakeToneTrack;
using synthtest::SamplesOf;
using synthtest::ToneSpec;

namespace {

constexpr int kBins = 513;
constexpr double kBinsPerHz = 512.0 / 22050.0;

// One sinusoid at 1000 Hz over a flat -40 dB residual whose phases run 0.01 per bin plus
// slope x bin plus offset.
std::unique_ptr<CSmsFrame> ResidualFrame(int bins, double offset, double slope)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits;
    request.sineCount = 1;
    request.residualSize = bins;
    frame->Allocate(request);
    frame->GetFrequencies()[0] = 1000.0f;
    frame->GetMagnitudes()[0] = -20.0f;
    frame->GetPhases()[0] = 0.0f;
    for (int k = 0; k < bins; ++k) {
        frame->GetResidualMagnitudes()[k] = -40.0f;
        frame->GetResidualPhases()[k] = static_cast<float>(WrapPhasePositive(0.01 * k + offset + slope * k));
    }
    return frame;
}

// The phase of bin k of a frame whose residual holds real and imaginary parts.
double ComplexPhase(const CSmsFrame& frame, int k)
{
    return std::atan2(frame.GetResidualPhases()[k], frame.GetResidualMagnitudes()[k]);
}

double AngleBetween(double a, double b)
{
    return std::fabs(std::remainder(a - b, kTwoPi));
}

// The number of upward zero crossings per second of the samples.
double CrossingRate(const std::vector<short>& samples, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings * static_cast<double>(rate) / static_cast<double>(samples.size());
}

} // namespace

TEST(StereoPair, TheRightFileSitsBesideTheLeftOne)
{
    EXPECT_EQ(CStereoSmsSynthesizer::RightChannelFileName("/tmp/out.wav"), "/tmp/out_right.wav");
    EXPECT_EQ(CStereoSmsSynthesizer::RightChannelFileName("out.aiff"), "out_right.aiff");
    EXPECT_EQ(CStereoSmsSynthesizer::RightChannelFileName("dir.x/out"), "dir.x/out_right");
}

// In the SPP mode the channels' residual phase difference at each bin up to 10 kHz becomes the one
// they had at the bin's pre-shift frequency; bins above 10 kHz, and bins whose channel amplitudes
// differ more than tenfold, keep their own.
TEST(StereoPair, SppKeepsTheInterChannelPhaseOfThePreShiftFrequency)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(SPPSynthesis, 1.0f, 0.0);
    params->SetParameter(HLNLeadVoice_PitchTransposition, 1.5f, CEnvelope::kWholeEnvelope);
    CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto left = ResidualFrame(kBins, 0.0, 0.0);
    auto right = ResidualFrame(kBins, 0.5, 0.002);
    // Source bins 130..150 of the right channel 30 dB down: after the move (about 11.6 bins up) the
    // channels differ more than tenfold there.
    for (int k = 130; k <= 150; ++k)
        right->GetResidualMagnitudes()[k] = -70.0f;
    ASSERT_EQ(pair.SynthesizeFramePair(left.get(), right.get(), 22050.0f, 0, 0), 0);
    EXPECT_EQ(left->GetFrequencies(), nullptr); // the sinusoids are dropped
    for (int k : {40, 80, 120, 200, 230}) {
        SCOPED_TRACE(k);
        const double shared = 0.5 + 0.002 * k / 1.5;
        EXPECT_LT(AngleBetween(ComplexPhase(*right, k) - ComplexPhase(*left, k), shared), 1e-3);
    }
    for (int k : {240, 300, 500}) {
        SCOPED_TRACE(k);
        EXPECT_LT(AngleBetween(ComplexPhase(*right, k) - ComplexPhase(*left, k), 0.5 + 0.002 * k), 1e-3);
    }
    const int apart = 152; // reads source bin 140.4
    const double own = ComplexPhase(*right, apart) - ComplexPhase(*left, apart);
    EXPECT_GT(AngleBetween(own, 0.5 + 0.002 * apart / 1.5), 0.02);
    EXPECT_EQ(params->GetValue(HLNLeadVoice, 0.0), 1.0); // the pair sets the lead voice on in the set
}

// A transposition factor of 1 keeps every region where it was.
TEST(StereoPair, FactorOneKeepsTheRegions)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(SPPSynthesis, 1.0f, 0.0);
    CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto left = ResidualFrame(kBins, 0.0, 0.0);
    auto right = ResidualFrame(kBins, 0.3, 0.0);
    pair.SynthesizeFramePair(left.get(), right.get(), 22050.0f, 0, 0);
    const double amplitude = 32768.0 * std::pow(10.0, -40.0 / 20.0);
    for (int k : {30, 100, 200, 400}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(std::hypot(left->GetResidualMagnitudes()[k], left->GetResidualPhases()[k]), amplitude, 1e-3);
        EXPECT_NEAR(std::hypot(right->GetResidualMagnitudes()[k], right->GetResidualPhases()[k]), amplitude, 1e-3);
        EXPECT_LT(AngleBetween(ComplexPhase(*right, k) - ComplexPhase(*left, k), 0.3), 1e-4);
    }
}

// A right frame with fewer residual bins than the left one is walked only as far as it goes.
TEST(StereoPair, FramesOfDifferentSizesShareOnlyTheBinsBothHave)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(SPPSynthesis, 1.0f, 0.0);
    params->SetParameter(HLNLeadVoice_PitchTransposition, 1.2f, CEnvelope::kWholeEnvelope);
    CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto left = ResidualFrame(kBins, 0.0, 0.0);
    auto right = ResidualFrame(129, 0.5, 0.0);
    EXPECT_EQ(pair.SynthesizeFramePair(left.get(), right.get(), 22050.0f, 0, 0), 0);
}

// Without the SPP mode the residuals go in as dB magnitudes and phases, untouched.
TEST(StereoPair, WithoutSppTheResidualsStayAsTheyAre)
{
    auto params = MakeParams(44100, 256, 0);
    CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto left = ResidualFrame(kBins, 0.0, 0.0);
    auto right = ResidualFrame(kBins, 0.5, 0.002);
    pair.SynthesizeFramePair(left.get(), right.get(), 22050.0f, 0, 0);
    EXPECT_FLOAT_EQ(left->GetResidualMagnitudes()[100], -40.0f);
    EXPECT_FLOAT_EQ(right->GetResidualPhases()[100], static_cast<float>(WrapPhasePositive(1.0 + 0.5 + 0.2)));
    EXPECT_FLOAT_EQ(left->GetFrequencies()[0], 1000.0f);
    EXPECT_EQ(pair.GetLeft()->GetFramesSynthesized(), 1);
    EXPECT_EQ(pair.GetRight()->GetFramesSynthesized(), 1);
}

// Two tracks, two sounds: each channel its own track, both starting BeginEventTime into the output
// from the second hop on, one hop per frame period of input with TimeStretch untouched.
TEST(StereoPair, TwoTracksGiveALeftAndARightSound)
{
    ToneSpec low, high;
    low.seconds = high.seconds = 0.3;
    low.f0 = 220.0;
    high.f0 = 330.0;
    low.harmonics = high.harmonics = 1;
    auto left = MakeToneTrack(low);
    auto right = MakeToneTrack(high);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    params->SetParameter(BeginEventTime, 0.01f, 0.0);
    params->TimeMode = 2;
    std::unique_ptr<CSound> leftSound, rightSound;
    CStereoSmsSynthesizer pair(params.get(), nullptr, &leftSound, &rightSound, left.get(), nullptr);
    ASSERT_EQ(pair.SynthesizeTracks(left.get(), right.get()), 0);
    ASSERT_NE(leftSound, nullptr);
    ASSERT_NE(rightSound, nullptr);
    const int frames = pair.GetLeft()->GetFramesSynthesized();
    EXPECT_EQ(frames, synthtest::StepsThrough(left->GetDuration(), 256.0 / 44100));
    EXPECT_EQ(pair.GetRight()->GetFramesSynthesized(), frames);
    const int begin = 441;
    EXPECT_EQ(leftSound->GetSampleCount(), begin + (frames - 1) * 256);
    EXPECT_EQ(rightSound->GetSampleCount(), leftSound->GetSampleCount());
    const std::vector<short> l = SamplesOf(*leftSound);
    const std::vector<short> r = SamplesOf(*rightSound);
    EXPECT_TRUE(std::all_of(l.begin(), l.begin() + begin, [](short s) { return s == 0; }));
    const std::vector<short> lBody(l.begin() + begin, l.end()), rBody(r.begin() + begin, r.end());
    EXPECT_NEAR(CrossingRate(lBody, 44100), 220.0, 5.0);
    EXPECT_NEAR(CrossingRate(rBody, 44100), 330.0, 5.0);
}

// The pair synthesises the frames with their own (analysed) phases: a track of exact partials comes
// back sample for sample.
TEST(StereoPair, AnalysedPhasesGiveTheWaveformBack)
{
    ToneSpec spec;
    spec.seconds = 0.3;
    spec.vibratoRate = 5.5;
    spec.vibratoCents = 50.0;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> leftSound, rightSound;
    CStereoSmsSynthesizer pair(params.get(), nullptr, &leftSound, &rightSound, track.get(), nullptr);
    pair.SynthesizeTracks(track.get(), track.get());
    const std::vector<short> out = SamplesOf(*leftSound);
    const std::vector<double> reference = synthtest::ToneReference(spec, out.size());
    EXPECT_GT(synthtest::SignalToErrorDb(reference, out, 512, static_cast<int>(out.size()) - 512), 40.0);
    EXPECT_EQ(SamplesOf(*rightSound), out);
}

// Only the sounds that exist are written: a right channel without a sound is skipped.
TEST(StereoPair, EachChannelIsMixedOnlyWhenItsSoundExists)
{
    ToneSpec spec;
    spec.seconds = 0.05;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> leftSound;
    CStereoSmsSynthesizer pair(params.get(), nullptr, &leftSound, nullptr, track.get(), nullptr);
    EXPECT_EQ(pair.GetRight()->GetOutputSound(), nullptr);
    ASSERT_EQ(pair.SynthesizeTracks(track.get(), track.get()), 0);
    EXPECT_GT(leftSound->GetSampleCount(), 0);
}

// A named output file: the left channel writes it, the right one the file beside it; both read in sox.
TEST(StereoPairPeers, ANamedFileGivesALeftAndARightFile)
{
    REQUIRE_PEER("soxi");
    testsupport::TempDir dir;
    const std::string path = dir.file("pair.wav");
    ToneSpec spec;
    spec.seconds = 0.2;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    params->SetString(OutputSoundFile, path.c_str());
    int frames = 0;
    {
        CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, track.get(), nullptr);
        pair.SynthesizeTracks(track.get(), track.get());
        frames = pair.GetLeft()->GetFramesSynthesized();
    }
    std::string name;
    params->GetString(OutputSoundFile, &name);
    EXPECT_EQ(name, path); // the set keeps its name
    for (const std::string& file : {path, dir.file("pair_right.wav")}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto count = testsupport::runPeer({"soxi", "-s", file});
        ASSERT_EQ(count.exitCode, 0);
        EXPECT_EQ(std::stoi(count.out), (frames - 1) * 256);
    }
}

// The first hop fills the whole band history of both channels: slot s holds the frame 16 - s frame
// periods before the time being synthesised, each with its peaks' phase slopes.
TEST(StereoPair, TheFirstHopFillsTheWholeHistory)
{
    ToneSpec spec;
    spec.seconds = 0.3;
    spec.residualBins = 257;
    auto track = MakeToneTrack(spec);
    const double period = 256.0 / 44100;
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(BeginSelectionTime, 0.1f, 0.0);
    params->SetParameter(EndSelectionTime, static_cast<float>(0.1 + period / 2), 0.0);
    CStereoSmsSynthesizer pair(params.get(), nullptr, nullptr, nullptr, track.get(), nullptr);
    ASSERT_EQ(pair.SynthesizeTracks(track.get(), track.get()), 0);
    EXPECT_EQ(pair.GetLeft()->GetFramesSynthesized(), 1);
    const double start = std::trunc(0.1f / period) * period;
    for (CSmsSynthesizer* synthesizer : {pair.GetLeft(), pair.GetRight()}) {
        CBandHistory& history = synthesizer->GetBandHistory();
        for (int s = 0; s < history.GetLength(); ++s) {
            SCOPED_TRACE(s);
            EXPECT_NEAR(history.Band(0, s).time, start + (s - 16) * period, 1e-9);
            EXPECT_EQ(history.Peak(s, 0).present, 1);
        }
    }
}
