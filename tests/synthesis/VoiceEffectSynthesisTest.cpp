// The voice-effect mode end to end: a sox tone of 220 Hz analysed with its whole short-time spectra
// and re-synthesised through the voice-effect chain, with the default effects, harmony voices, chord
// mode and whisper.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/ChunkFile.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceEffectState.h"

#include "SignalMeasures.h"
#include "SynthesisFixtures.h"
#include "VoiceFrames.h"

using namespace SynthesisParam;

namespace {

constexpr int kRate = 44100;

// Level in dB of the sound at frequency f over samples from .. from + n (Hann window).
double LevelAt(const std::vector<short>& x, size_t from, size_t n, double f)
{
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < n && from + i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
        sum += w * static_cast<double>(x[from + i]) * std::polar(1.0, -kTwoPi * f * i / kRate);
        weight += w;
    }
    return 20.0 * std::log10(std::max(std::abs(sum) * 2.0 / weight, 1e-9) / 32768.0);
}

// The breathiness preset: 345 frames of flat -30 dB noise with scattered phases, bins as the tone's,
// and its envelope, flat at -30 dB too.
bool WriteBreathinessPreset(const std::string& folder, int bins, double period)
{
    std::filesystem::create_directories(folder);
    CEnvelope shape;
    shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f,
                    -30.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    std::unique_ptr<CChunkFile> envelopeFile = CChunkFile::OpenFile(folder + "/BreathinessEnv.env", "wb");
    if (!envelopeFile || shape.Write(envelopeFile.get()) != 0 || envelopeFile->Close() != 0)
        return false;
    CSmsTrack track;
    track.SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    unsigned seed = 12345;
    for (int n = 0; n < 345; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * period);
        frame->AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/1);
        for (int j = 0; j < bins; ++j) {
            seed = seed * 1103515245u + 12345u;
            frame->GetResidualMagnitudes()[j] = -30.0f;
            frame->GetResidualPhases()[j] = static_cast<float>((seed >> 8) % 6283) / 1000.0f;
        }
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(345 * period);
    track.AddRegion(std::move(region), -1);
    CSmsFile file;
    return file.SaveTrack((folder + "/breathyFR172.sms").c_str(), &track, 0x0FFFFFFF, 0, nullptr) == 0;
}

} // namespace

class VoiceEffectSynthesis : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::havePeer("sox"))
            return;
        dir_ = new testsupport::TempDir;
        analysis_ = new CSmsFile;
        const std::string path = dir_->file("tone.wav");
        if (testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", "1.0", "sawtooth",
                                  "220", "gain", "-10", "lowpass", "5000"})
                .exitCode != 0)
            return;
        CSound sound(path.c_str());
        if (sound.Open(/*loadAll=*/1) != 0)
            return;
        input_ = new std::vector<short>(synthtest::SamplesOf(sound));
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::HLNSPPAnalysis, 1.0f, static_cast<float>(CEnvelope::kWholeEnvelope));
        // The residual keeps the whole spectrum: nothing is subtracted.
        params.SetParameter(AnalysisParam::ResSubstractMode, 0.0f, static_cast<float>(CEnvelope::kWholeEnvelope));
        CSmsRegionAnalyzer analyzer(kRate, &params);
        if (analyzer.AnalyzeSound(&sound, analysis_, 0, nullptr) != 0)
            return;
        track_ = analysis_->GetTrack(-1, -1);
        const CSmsFrame* frame = track_ && track_->GetRegionCount() > 0 ? track_->GetRegion(0)->GetFrame(0) : nullptr;
        ready_ =
            frame && WriteBreathinessPreset(dir_->file("presets"), frame->GetResidualSize(), track_->GetFramePeriod());
    }
    static void TearDownTestSuite()
    {
        delete analysis_;
        delete input_;
        delete dir_;
        analysis_ = nullptr;
        input_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        REQUIRE_PEER("sox");
        ASSERT_TRUE(ready_) << "the tone could not be made or analysed";
    }

    // The track re-synthesised in the voice-effect mode with the set changed by adjust.
    template <typename Adjust> static std::vector<short> Synthesize(Adjust adjust)
    {
        auto params = synthtest::MakeParams(kRate, static_cast<int>(std::lround(kRate * track_->GetFramePeriod())),
                                            CSmsSynthesizer::kSoundOutput);
        params->SetParameter(WindowSize, track_->GetResidualModel(), 0.0);
        params->SetParameter(WindowType, static_cast<float>(track_->GetWindowType()), 0.0);
        params->SetParameter(SPPSynthesis, 1.0f, 0.0);
        params->TimeMode = 2;
        adjust(*params);
        SetPresetFolders({dir_->file("presets")});
        std::unique_ptr<CSound> sound;
        {
            CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, track_, nullptr, nullptr);
            synthesizer.SynthesizeTrack(track_, nullptr);
        }
        SetPresetFolders({});
        return sound ? synthtest::SamplesOf(*sound) : std::vector<short>{};
    }
    static void Set(CSynthesisParams& params, unsigned id, float value)
    {
        params.SetParameter(id, value, CEnvelope::kWholeEnvelope);
    }

    static inline testsupport::TempDir* dir_ = nullptr;
    static inline CSmsFile* analysis_ = nullptr;
    static inline CSmsTrack* track_ = nullptr;
    static inline std::vector<short>* input_ = nullptr;
    static inline bool ready_ = false;
    CStaticInit init_;
};

TEST_F(VoiceEffectSynthesis, DefaultEffectsGiveBackTheInput)
{
    const std::vector<short> output = Synthesize([](CSynthesisParams&) {});
    ASSERT_GE(output.size(), 40000u);
    EXPECT_GT(synthtest::WaveformSerDb(*input_, output, 4096, 40000), 30.0);
    for (double f : {220.0, 440.0, 1100.0, 2200.0})
        EXPECT_NEAR(LevelAt(output, 8192, 16384, f), LevelAt(*input_, 8192, 16384, f), 0.5) << f;
}

TEST_F(VoiceEffectSynthesis, HarmonyVoiceAtOneAndAHalfAdds330Hz)
{
    const std::vector<short> output = Synthesize([](CSynthesisParams& p) {
        Set(p, HLNVoice2, 1.0f);
        Set(p, HLNVoice2_PitchTransposition, 1.5f);
    });
    const double lead = LevelAt(output, 8192, 16384, 220.0);
    EXPECT_NEAR(lead, LevelAt(*input_, 8192, 16384, 220.0), 0.5);
    // A fifth up, as loud as the lead within a few dB, with its own harmonics (990 Hz); nothing between.
    EXPECT_NEAR(LevelAt(output, 8192, 16384, 330.0), lead, 3.0);
    EXPECT_GT(LevelAt(output, 8192, 16384, 990.0), lead - 20.0);
    EXPECT_LT(LevelAt(output, 8192, 16384, 275.0), lead - 50.0);
    EXPECT_LT(LevelAt(output, 8192, 16384, 550.0), lead - 50.0);
}

TEST_F(VoiceEffectSynthesis, ChordModeSingsChordNotes)
{
    // Key 0 (A), chord 0 (major); a voice asked a minor third above the lead's A (note 24) sings the
    // chord's major third, C sharp (277.18 Hz), not C (261.63 Hz).
    const std::vector<short> output = Synthesize([](CSynthesisParams& p) {
        Set(p, HLNChordMode, 1.0f);
        Set(p, HLNVoice1, 1.0f);
        Set(p, HLNVoice1_PitchTransposition, 1.19f);
    });
    const double lead = LevelAt(output, 8192, 16384, 220.0);
    EXPECT_NEAR(LevelAt(output, 8192, 16384, 277.18), lead, 3.0);
    EXPECT_LT(LevelAt(output, 8192, 16384, 261.63), lead - 40.0);
    EXPECT_GT(LevelAt(output, 8192, 16384, 554.37), lead - 20.0);
}

TEST_F(VoiceEffectSynthesis, WhisperReplacesTheHarmonics)
{
    const std::vector<short> output = Synthesize([](CSynthesisParams& p) { Set(p, HLNWhisper, 1.0f); });
    // The input's harmonics stand 50 dB and more above the gaps between them; the whisper has no
    // harmonics, only the preset's noise under the voice's envelope.
    for (double f : {1100.0, 2200.0}) {
        EXPECT_GT(LevelAt(*input_, 8192, 16384, f) - LevelAt(*input_, 8192, 16384, f + 110.0), 50.0) << f;
        const double harmonic = LevelAt(output, 8192, 16384, f);
        EXPECT_LT(std::fabs(harmonic - LevelAt(output, 8192, 16384, f + 110.0)), 12.0) << f;
        EXPECT_LT(harmonic, LevelAt(*input_, 8192, 16384, f) - 20.0) << f;
        EXPECT_GT(harmonic, -110.0) << f;
    }
}

TEST(VoiceEffectChainVoices, HarmonySlotsSoundLateByTheirIndex)
{
    // Voice 1 (slot 0) sounds in the frame it is rendered from, voice 2 (slot 1) one frame later.
    for (int voice : {1, 2}) {
        auto params = synthtest::MakeParams(44100, 256, 0);
        params->SetParameter(SPPSynthesis, 1.0f, 0.0);
        const unsigned first = HLNVoice1 + 10u * static_cast<unsigned>(voice - 1);
        params->SetParameter(first, 1.0f, CEnvelope::kWholeEnvelope);
        params->SetParameter(first + 1, 1.5f, CEnvelope::kWholeEnvelope);
        testsupport::TempDir dir;
        SetPresetFolders({dir.path().string()});
        CSmsSynthesizer synth(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        SetPresetFolders({});
        std::vector<double> levels;
        for (int n = 0; n < 3; ++n) {
            voicetest::VoiceSpec spec;
            spec.f0 = 220.0;
            spec.bins = 1025;
            spec.time = n * synth.GetFramePeriod();
            if (n == 0)
                spec.harmonics = 0; // an unvoiced frame of a faint floor: nothing rendered yet
            auto frame = voicetest::MakeVoiceFrame(spec);
            if (n == 0)
                frame->SetStoredPitch(0.0f);
            synth.ApplyVoiceEffects(1.0f, frame.get(), 44100, synth.GetFramePeriod(), 0.0, nullptr);
            synth.CountHop();
            const int bin = static_cast<int>(330.0 * 1024 / 22050.0 + 0.5);
            levels.push_back(AmplitudeToDb(
                static_cast<float>(std::hypot(frame->GetResidualMagnitudes()[bin], frame->GetResidualPhases()[bin]))));
        }
        // HLNLeadVoice is off here: only the harmony voice sounds.
        EXPECT_LT(levels[0], -100.0) << voice;
        EXPECT_EQ(levels[1] > -40.0, voice == 1) << voice << " " << levels[1];
        EXPECT_GT(levels[2], -40.0) << voice;
    }
}
