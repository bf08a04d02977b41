// Real recordings analysed and re-synthesised: a sox vibrato tone and espeak-ng speech at 44.1 kHz.
// The recordings are analysed once for the suite; each test synthesises from the tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/StereoSmsSynthesizer.h"

#include "PraatPitch.h"
#include "SignalMeasures.h"
#include "SynthesisFixtures.h"

using namespace SynthesisParam;

namespace {

constexpr int kRate = 44100;

struct Recording {
    std::string path;
    std::vector<short> samples;
    CSmsFile analysis;
    CSmsTrack* track = nullptr;
};

// With the analysis defaults.
bool Analyse(Recording* recording)
{
    CSound sound(recording->path.c_str());
    if (sound.Open(/*loadAll=*/1) != 0)
        return false;
    recording->samples = synthtest::SamplesOf(sound);
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(kRate, &params);
    if (analyzer.AnalyzeSound(&sound, &recording->analysis, 0, nullptr) != 0)
        return false;
    recording->track = recording->analysis.GetTrack(-1, -1);
    return recording->track != nullptr;
}

// A synthesis set made for the track as a workspace makes it: its rate, its hop, and its (residual)
// window size and type, so that the residual comes back through the window it was analysed with.
std::unique_ptr<CSynthesisParams> ParamsFor(const CSmsTrack& track, int outputs)
{
    auto params = synthtest::MakeParams(kRate, static_cast<int>(std::lround(kRate * track.GetFramePeriod())), outputs);
    params->SetParameter(WindowSize, track.GetResidualModel(), 0.0); // the track's window-size factor
    params->SetParameter(WindowType, static_cast<float>(track.GetWindowType()), 0.0);
    params->TimeMode = 2;
    return params;
}

} // namespace

class AnalysisResynthesisPeers : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::havePeer("sox") || !testsupport::havePeer("espeak-ng"))
            return;
        dir_ = new testsupport::TempDir;
        tone_ = new Recording;
        speech_ = new Recording;
        tone_->path = dir_->file("vibrato.wav");
        speech_->path = dir_->file("speech.wav");
        // A man's voice (espeak-ng's default), analysed at the defaults like the tone.
        ready_ = testsupport::MakeVibratoTone(tone_->path) && testsupport::MakeSpeech(*dir_, speech_->path) && Analyse(tone_) &&
                 Analyse(speech_);
    }
    static void TearDownTestSuite()
    {
        delete tone_;
        delete speech_;
        delete dir_;
        tone_ = speech_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        REQUIRE_PEER("sox");
        REQUIRE_PEER("espeak-ng");
        ASSERT_TRUE(ready_) << "the recordings could not be made or analysed";
    }

    // The re-synthesis of a track through the frames' own (analysed) phases: the stereo pair.
    static std::vector<short> WithAnalysedPhases(Recording& recording)
    {
        auto params = ParamsFor(*recording.track, CSmsSynthesizer::kSoundOutput);
        std::unique_ptr<CSound> left, right;
        CStereoSmsSynthesizer pair(params.get(), nullptr, &left, &right, recording.track, nullptr);
        pair.SynthesizeTracks(recording.track, recording.track);
        return synthtest::SamplesOf(*left);
    }

    // The per-frame road, harmonics phase-aligned on their period grid, into a file; the set changed
    // by `adjust` first.
    template <typename Adjust>
    static std::string PhaseAligned(Recording& recording, const std::string& name, Adjust adjust)
    {
        const std::string path = dir_->file(name);
        auto params = ParamsFor(*recording.track, CSmsSynthesizer::kSoundOutput);
        params->SetString(OutputSoundFile, path.c_str());
        adjust(*params);
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, recording.track, nullptr, nullptr);
        synthesizer.SynthesizeTrack(recording.track, nullptr);
        return path;
    }

    static inline testsupport::TempDir* dir_ = nullptr;
    static inline Recording* tone_ = nullptr;
    static inline Recording* speech_ = nullptr;
    static inline bool ready_ = false;
    CStaticInit init_;
};

// Sinusoids and residual give the input back: through the analysed phases the waveform itself, on the
// phase-aligned road (the partials re-phased onto the period grid) the short-time spectra.
TEST_F(AnalysisResynthesisPeers, TheVibratoToneComesBack)
{
    const std::vector<short>& input = tone_->samples;
    const std::vector<short> exact = WithAnalysedPhases(*tone_);
    const double ser = synthtest::WaveformSerDb(input, exact, 2048, input.size() - 2048);
    const std::string path = PhaseAligned(*tone_, "tone.wav", [](CSynthesisParams&) {});
    CSound aligned(path.c_str());
    ASSERT_EQ(aligned.Open(1), 0);
    const std::vector<short> out = synthtest::SamplesOf(aligned);
    const double magnitude = synthtest::MagnitudeSerDb(input, out, 2048, input.size() - 2048);
    std::cout << "vibrato tone: waveform SER " << ser << " dB (analysed phases), magnitude SER " << magnitude
              << " dB (phase-aligned), waveform SER " << synthtest::WaveformSerDb(input, out, 2048, input.size() - 2048)
              << " dB (phase-aligned)\n";
    RecordProperty("VibratoToneSerDb", std::to_string(ser));
    EXPECT_GE(ser, 20.0);
    EXPECT_GE(magnitude, 15.0);
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(input.size()), 600.0);
}

// A man's voice at the default lowest pitch (40 Hz), which lets the detector reach a voice's subharmonic:
// every partial the analysis found comes back through the stereo pair; the per-frame road re-phases the
// partials onto the period grid, so only its short-time spectrum is held.
TEST_F(AnalysisResynthesisPeers, TheSpeechComesBack)
{
    const std::vector<short>& input = speech_->samples;
    const size_t from = 2048, to = input.size() - 2048;
    const std::vector<short> exact = WithAnalysedPhases(*speech_);
    const double ser = synthtest::WaveformSerDb(input, exact, from, to);
    const double magnitude = synthtest::MagnitudeSerDb(input, exact, from, to);
    const double distance = synthtest::LogSpectralDistanceDb(input, exact, from, to);
    const std::string path = PhaseAligned(*speech_, "speech-aligned.wav", [](CSynthesisParams&) {});
    CSound aligned(path.c_str());
    ASSERT_EQ(aligned.Open(1), 0);
    const std::vector<short> out = synthtest::SamplesOf(aligned);
    const double alignedMagnitude = synthtest::MagnitudeSerDb(input, out, from, to);
    const double alignedDistance = synthtest::LogSpectralDistanceDb(input, out, from, to);
    std::cout << "espeak-ng speech: waveform SER " << ser << " dB, magnitude SER " << magnitude
              << " dB, log-spectral distance " << distance << " dB (analysed phases); magnitude SER "
              << alignedMagnitude << " dB, log-spectral distance " << alignedDistance << " dB (per frame)\n";
    RecordProperty("SpeechSerDb", std::to_string(ser));
    RecordProperty("SpeechPerFrameMagnitudeSerDb", std::to_string(alignedMagnitude));
    EXPECT_GE(ser, 20.0);
    EXPECT_GE(magnitude, 20.0);
    EXPECT_LE(distance, 0.5);
    EXPECT_GE(alignedMagnitude, 10.0);
    EXPECT_LE(alignedDistance, 2.5);
}

// +700 cents on the phase-aligned road: AttSinePitchTransposition transposes the pitch, and the
// analysed partials, kept relative to it, follow. Praat hears 2^(7/12) times the input's pitch.
TEST_F(AnalysisResynthesisPeers, SevenHundredCentsUpByPraat)
{
    REQUIRE_PEER("praat");
    const float factor = static_cast<float>(std::pow(2.0, 7.0 / 12.0));
    for (Recording* recording : {tone_, speech_}) {
        SCOPED_TRACE(recording->path);
        const std::string path = PhaseAligned(*recording, "up.wav", [factor](CSynthesisParams& set) {
            set.SetParameter(AttSinePitchTransposition, factor, CEnvelope::kWholeEnvelope);
        });
        const double before = synthtest::PraatMedianPitch(*dir_, recording->path);
        const double after = synthtest::PraatMedianPitch(*dir_, path);
        std::cout << recording->path << ": Praat median pitch " << before << " Hz, +700 cents " << after
                  << " Hz, ratio " << after / before << " (2^(7/12) = " << factor << ")\n";
        ASSERT_GT(before, 0.0);
        EXPECT_NEAR(after / before / factor, 1.0, 0.01);
    }
}

// TimeStretch 2 doubles the speech and leaves its pitch.
TEST_F(AnalysisResynthesisPeers, StretchTwoDoublesTheSpeechAndKeepsItsPitch)
{
    REQUIRE_PEER("praat");
    const std::string path = PhaseAligned(*speech_, "slow.wav", [](CSynthesisParams& set) {
        set.SetParameter(TimeStretch, 2.0f, CEnvelope::kWholeEnvelope);
    });
    CSound slow(path.c_str());
    ASSERT_EQ(slow.Open(0), 0);
    EXPECT_NEAR(static_cast<double>(slow.GetSampleCount()) / speech_->samples.size(), 2.0, 0.01);
    const double before = synthtest::PraatMedianPitch(*dir_, speech_->path);
    const double after = synthtest::PraatMedianPitch(*dir_, path);
    EXPECT_NEAR(after / before, 1.0, 0.02);
}

namespace {

// The samples scaled to an RMS level of `db` dBFS.
std::vector<short> AtLevel(const std::vector<short>& samples, double db)
{
    double power = 0.0;
    for (short s : samples)
        power += static_cast<double>(s) * s;
    const double gain = 32768.0 * std::pow(10.0, db / 20.0) / std::sqrt(power / std::max<size_t>(samples.size(), 1));
    std::vector<short> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<short>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
    return out;
}

double RmsDb(const std::vector<short>& samples)
{
    double power = 0.0;
    for (short s : samples)
        power += static_cast<double>(s) * s;
    return 10.0 * std::log10(power / std::max<size_t>(samples.size(), 1) / (32768.0 * 32768.0));
}

// The track of samples analysed at the defaults from memory.
CSmsTrack* AnalyseSamples(const std::vector<short>& samples, CSmsFile* file)
{
    CSound sound(nullptr);
    sound.SetSampleRate(kRate);
    sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(kRate, &params);
    return analyzer.AnalyzeSound(&sound, file, 0, nullptr) == 0 ? file->GetTrack(-1, -1) : nullptr;
}

} // namespace

// A woman's and a man's espeak-ng voice, both at -20 dBFS RMS, morphed with the morph workspace's
// weights (the woman's level, the man's pitch and spectral shape) and half-way: the morph has their
// level, and no sample reaches full scale.
TEST_F(AnalysisResynthesisPeers, AMorphOfTwoVoicesHasTheirLevel)
{
    const std::string raw = dir_->file("woman22.wav"), woman = dir_->file("woman.wav");
    ASSERT_EQ(testsupport::runPeer({"espeak-ng", "-v", "en+f3", "-w", raw, "Sing me a song of a lass that is gone."})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::runPeer({"sox", raw, "-r", "44100", "-b", "16", woman}).exitCode, 0);
    CSound womanSound(woman.c_str());
    ASSERT_EQ(womanSound.Open(/*loadAll=*/1), 0);
    CSmsFile womanFile, manFile;
    CSmsTrack* a = AnalyseSamples(AtLevel(synthtest::SamplesOf(womanSound), -20.0), &womanFile);
    CSmsTrack* b = AnalyseSamples(AtLevel(speech_->samples, -20.0), &manFile);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (float weight : {-1.0f, 0.5f}) {
        auto params = ParamsFor(*a, CSmsSynthesizer::kSoundOutput);
        params->SetParameter(Hybridize, 1.0f, 0.0);
        if (weight >= 0.0f)
            for (unsigned id : {HybSineAmp, HybSineSpectralShape, HybSinePitch, HybSineFreq, HybSpecAmp,
                                HybSpecSpectralShape})
                params->SetParameter(id, weight, CEnvelope::kWholeEnvelope);
        std::unique_ptr<CSound> out;
        CSmsSynthesizer synthesizer(params.get(), nullptr, &out, a, nullptr, nullptr);
        synthesizer.SynthesizeTrack(a, b);
        ASSERT_NE(out, nullptr);
        const std::vector<short> samples = synthtest::SamplesOf(*out);
        const double level = RmsDb(samples);
        std::cout << "morph " << (weight < 0.0f ? "at the workspace's weights" : "half-way") << ": " << level
                  << " dBFS RMS, " << synthesizer.GetClippedSamples() << " samples at full scale\n";
        EXPECT_NEAR(level, -20.0, weight < 0.0f ? 1.0 : 2.0) << weight;
        EXPECT_EQ(synthesizer.GetClippedSamples(), 0) << weight;
    }
}
