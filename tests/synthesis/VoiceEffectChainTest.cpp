/*
 * Feeds hand-built frames through the voice-effect pass of CSmsSynthesizer and checks both the
 * state it keeps between frames and the frame it rewrites in place. ChainFrame builds the input,
 * and ChainRig owns a synthesiser in the right mode and runs one hop per call, so consecutive runs
 * share histories, delay rings and phases. A frame enters with residual levels in dB and leaves
 * with the real and imaginary parts of a linear spectrum in the same two arrays. The last test
 * swaps in recording steps to check the order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "SynthesisFixtures.h"
#include "core/Units.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceRender.h"

namespace {

constexpr int kBins = 513;

// A synthesiser in the voice-effect mode with no preset data, and the set it borrows.
struct ChainRig {
    explicit ChainRig(bool stereo = false) : params(synthtest::MakeParams(44100, 256, 0))
    {
        params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
        params->SetParameter(SynthesisParam::StereoSynthesis, stereo ? 1.0f : 0.0f, 0.0);
        // The folder list is not part of any object, so it points at the empty directory only
        // while the synthesiser is constructed and is cleared afterwards, to keep it from leaking
        // into later tests.
        SetPresetFolders({dir.path().string()});
        synth = std::make_unique<CSmsSynthesizer>(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        SetPresetFolders({});
    }
    VoiceEffectState& state() { return *synth->GetVoiceEffects(); }
    // One call is one hop: the effects rewrite the frame, then CountHop moves on, which the delay
    // ring tests rely on. The bar in the log separates the hops.
    void Run(CSmsFrame* frame, float pitchFactor = 1.0f, CSmsFrame* right = nullptr)
    {
        synth->ApplyVoiceEffects(pitchFactor, frame, 44100, synth->GetFramePeriod(), 0.0, right);
        synth->CountHop();
        if (log)
            *log += "|";
    }
    std::string* log = nullptr;

    testsupport::TempDir dir;
    // Declared before synth, which receives it as a raw pointer: members are destroyed in reverse
    // order, so the synthesiser goes first.
    std::unique_ptr<CSynthesisParams> params;
    std::unique_ptr<CSmsSynthesizer> synth;
};

// A frame of `harmonics` partials of f0 (-20 dB) over a full spectrum of -60 dB, with its level.
std::unique_ptr<CSmsFrame> ChainFrame(float f0, int harmonics = 10, int bins = kBins)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch;
    request.sineCount = harmonics;
    request.residualSize = bins;
    // No phases are written below, so their starting values rest on this fill.
    request.zeroFill = 1;
    frame->Allocate(request);
    frame->SetStoredPitch(f0);
    for (int k = 0; k < harmonics; ++k) {
        // With f0 = 0 every partial lands on 0 Hz, which together with the zero pitch is how the
        // tests make an unvoiced frame.
        frame->GetFrequencies()[k] = (k + 1) * f0;
        frame->GetMagnitudes()[k] = -20.0f;
    }
    std::fill_n(frame->GetResidualMagnitudes(), bins, -60.0f);
    frame->CreateFeatures(1);
    frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = -20.0f;
    return frame;
}

} // namespace

// Three 200 Hz frames build up a voiced run that one 20 Hz frame resets to 0. The unvoiced hop
// enters the history as pitch 0 and the lead factor as -1, while the frame keeps its stored 20 Hz.
TEST(VoiceEffectChain, Pitch20HzCountsAsUnvoiced)
{
    ChainRig rig;
    for (int i = 0; i < 3; ++i)
        rig.Run(ChainFrame(200.0f).get());
    EXPECT_EQ(rig.state().voicedRun, 3);
    EXPECT_EQ(rig.state().previousLeadFactor, 1.0f);
    auto low = ChainFrame(20.0f);
    rig.Run(low.get());
    EXPECT_EQ(rig.state().voicedRun, 0);
    EXPECT_EQ(rig.state().pitchHistoryA.back(), 0.0f);
    // The earlier pitch is still there: an unvoiced frame appends a zero and does not wipe the
    // history.
    EXPECT_EQ(rig.state().pitchHistoryA[23], 200.0f);
    EXPECT_EQ(rig.state().previousLeadFactor, -1.0f);
    EXPECT_EQ(low->GetPitch(), 20.0f);
}

TEST(VoiceEffectChain, TwoUnvoicedFramesClearThePassageStateOnce)
{
    ChainRig rig;
    VoiceEffectState& state = rig.state();
    rig.Run(ChainFrame(200.0f).get());
    // Plants non-zero values in the state of a voiced passage, so that a reset shows up as a
    // change.
    auto mark = [&](double value) {
        state.partialPhaseCorrections[3] = value;
        state.subharmonicPhases[5] = value;
        state.previousPartialMap[2] = 7;
        state.voicePhases[1] = value;
        state.growlPeriodPosition = value;
        state.alignmentTimeOffset = value;
    };
    mark(1.5);
    rig.Run(ChainFrame(0.0f).get());
    EXPECT_EQ(state.partialPhaseCorrections[3], 0.0);
    EXPECT_EQ(state.subharmonicPhases[5], 0.0);
    // The partial map resets to -1 rather than 0, since 0 is itself a valid index.
    EXPECT_EQ(state.previousPartialMap[2], -1);
    EXPECT_EQ(state.voicePhases[1], 0.0);
    EXPECT_EQ(state.growlPeriodPosition, 0.0);
    EXPECT_EQ(state.alignmentTimeOffset, 0.0);
    // Planted again after the reset. These values survive the second unvoiced frame, so only the
    // change from voiced to unvoiced clears the state.
    mark(2.0);
    rig.Run(ChainFrame(0.0f).get());
    EXPECT_EQ(state.partialPhaseCorrections[3], 2.0);
    EXPECT_EQ(state.previousPartialMap[2], 7);
    EXPECT_EQ(state.alignmentTimeOffset, 2.0);
}

TEST(VoiceEffectChain, KeepsAtMost699Sinusoids)
{
    ChainRig rig;
    // The highest of the 800 partials is at 16000 Hz, below half the sample rate, so it is the
    // count and not the frequency that cuts the list.
    auto frame = ChainFrame(20.0f, 800);
    for (int k = 0; k < 800; ++k)
        frame->GetPhases()[k] = 0.001f * k;
    rig.Run(frame.get());
    // An assertion that stops the test, because the lines below read index 698, the last one kept.
    ASSERT_EQ(frame->GetSineCount(), 699);
    EXPECT_EQ(frame->GetFrequencies()[698], 699 * 20.0f);
    EXPECT_EQ(frame->GetPhases()[698], 0.001f * 698);
    EXPECT_EQ(frame->GetMagnitudes()[0], -20.0f);
}

TEST(VoiceEffectChain, HistoriesAndRegionMapFollowTheFrames)
{
    ChainRig rig;
    auto frame = ChainFrame(200.0f, 3);
    // A partial at 0 Hz counts as missing: it gets no region, and its neighbours are treated as
    // adjacent.
    frame->GetFrequencies()[1] = 0.0f;
    rig.Run(frame.get(), 2.0f);
    const VoiceEffectState& state = rig.state();
    EXPECT_EQ(state.pitchHistoryA.back(), 400.0f);
    EXPECT_EQ(state.pitchHistoryB.back(), 400.0f);
    EXPECT_EQ(state.levelHistory.back(), -20.0f);
    const double bins = (kBins - 1) / 22050.0;
    // The border lies midway between 200 Hz and the next usable partial at 600 Hz: 400 Hz * 512 /
    // 22050 = 9.29, which rounds to bin 9. The frequencies are those before the factor of 2.
    EXPECT_EQ(state.regionMap[0], static_cast<int>((200.0 + 600.0) / 2.0 * bins + 0.5));
    EXPECT_EQ(state.regionMap[1], -1);
    // The last partial has no neighbour above, so its region ends five bins past its own: 13.93 +
    // 5.5 truncates to 19.
    EXPECT_EQ(state.regionMap[2], static_cast<int>(600.0 * bins + 5.5));
    EXPECT_EQ(state.regionMap[3], -1);
    EXPECT_EQ(state.lastFrameTime, frame->GetTime());
    // The current envelope: the sinusoids, -200 at the top, the lowest less 3 dB at 0.
    const CEnvelope& envelope = rig.state().CurrentEnvelope();
    EXPECT_EQ(envelope.GetValue(0.0), -23.0f);
    EXPECT_EQ(envelope.GetValue(1.0), -200.0f);
    // Envelope positions are fractions of 22050 Hz, so 600 Hz is read at about 0.027.
    EXPECT_NEAR(envelope.GetValue(600.0 / 22050.0), -20.0f, 1e-4);
}

// Slot 2 is filled by hand before the first hop and must come out on the third one only, scaled by
// the output level. The lead voice is not switched on here, so the other hops give exact silence.
TEST(VoiceEffectChain, DelayRingSlotsReachTheOutputLaterAtTheOutputLevel)
{
    ChainRig rig;
    rig.params->SetParameter(SynthesisParam::HLNOutLevel, 2.0f, CEnvelope::kWholeEnvelope);
    SpectrumPair& slot = rig.state().delayRing[2];
    std::fill_n(slot.real.begin(), kBins, 1000.0f);
    std::fill_n(slot.imaginary.begin(), kBins, -500.0f);
    for (int n = 0; n < 4; ++n) {
        auto frame = ChainFrame(200.0f);
        rig.Run(frame.get());
        const float expected = n == 2 ? 2000.0f : 0.0f;
        EXPECT_EQ(frame->GetResidualMagnitudes()[0], expected) << n;
        EXPECT_EQ(frame->GetResidualMagnitudes()[kBins - 1], expected) << n;
        // The phase array now holds the imaginary part: -500 * 2 = -1000, which is minus half of
        // the expected real part.
        EXPECT_EQ(frame->GetResidualPhases()[100], -expected / 2.0f) << n;
    }
}

// The two channels have separate rings: what is put in the right one reaches the right frame on
// the first hop and leaves the left frame silent.
TEST(VoiceEffectChain, StereoRightRingReachesTheRightFrame)
{
    ChainRig rig(/*stereo=*/true);
    SpectrumPair& slot = rig.state().rightDelayRing[0];
    std::fill_n(slot.real.begin(), kBins, 300.0f);
    auto frame = ChainFrame(200.0f);
    auto right = ChainFrame(200.0f);
    rig.Run(frame.get(), 1.0f, right.get());
    EXPECT_EQ(right->GetResidualMagnitudes()[10], 300.0f);
    EXPECT_EQ(right->GetResidualPhases()[10], 0.0f);
    EXPECT_EQ(frame->GetResidualMagnitudes()[10], 0.0f);
}

TEST(VoiceEffectChain, FramesOfManyBinsKeepTheirWholeSpectrum)
{
    // A flat -60 dB spectrum comes back flat at factor 1, voiced or not, also from frames of more bins
    // than the spectra hold after construction (large FFT sizes): nothing squeezed, nothing left as dB.
    const float flat = static_cast<float>(DbToAmplitude(-60.0f));
    for (int bins : {2049, 16385}) {
        ChainRig rig;
        rig.params->SetParameter(SynthesisParam::HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
        const double perHz = (bins - 1) / 22050.0;
        // Both frames go through the same rig, so the unvoiced one follows a voiced one.
        for (float f0 : {500.0f, 0.0f}) {
            auto frame = ChainFrame(f0, 40, bins);
            rig.Run(frame.get());
            for (double hz : {7000.0, 16000.0, 21000.0}) {
                // The 40 partials of 500 Hz end at 20000 Hz, so the voiced frame is not checked at
                // 21000 Hz.
                if (f0 > 0.0f && hz > 40 * f0)
                    continue;
                const int j = static_cast<int>(hz * perHz + 0.5);
                // The magnitude of the complex bin is compared, so its phase does not matter. The
                // target is 0.001, and a bin left in dB would give about 60.
                EXPECT_NEAR(std::hypot(frame->GetResidualMagnitudes()[j], frame->GetResidualPhases()[j]), flat,
                            0.12 * flat)
                    << bins << " bins, " << f0 << " Hz, at " << hz << " Hz";
            }
        }
    }
    // The spectra stop growing at the bins of the largest analysis FFT; past them a frame (only a
    // damaged file holds one) comes back silent, never with its dB levels left in.
    constexpr int kLargest = CSpectralProcessor::kMaxFftSize / 2 + 1;
    ChainRig rig;
    rig.params->SetParameter(SynthesisParam::HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
    for (float f0 : {500.0f, 0.0f}) {
        // The extra 100 bins lie past the cap on the spectrum length and must read exactly zero.
        auto frame = ChainFrame(f0, 40, kLargest + 100);
        rig.Run(frame.get());
        EXPECT_EQ(rig.state().SpectrumLength(), kLargest);
        for (int j = kLargest; j < kLargest + 100; ++j)
            ASSERT_EQ(std::hypot(frame->GetResidualMagnitudes()[j], frame->GetResidualPhases()[j]), 0.0f)
                << f0 << " " << j;
    }
}

// 226 Hz is about 0.47 semitones above 220 Hz, so the nearest note is 220 Hz. It is reached on the
// first frame without a glide, is written back into the frame, and shows in the lead factor as 220
// / 226.
TEST(VoiceEffectChain, QuantiserSetsTheFramePitch)
{
    ChainRig rig;
    rig.params->SetParameter(SynthesisParam::HLNPitchQuantize, 1.0f, CEnvelope::kWholeEnvelope);
    for (int n = 0; n < 4; ++n) {
        auto frame = ChainFrame(226.0f);
        rig.Run(frame.get());
        EXPECT_NEAR(frame->GetPitch(), 220.0f, 0.01f) << n;
        EXPECT_NEAR(rig.state().previousLeadFactor, 220.0f / 226.0f, 1e-5);
    }
}

// Even with a factor of 2, the pitch stays as it was and the residual stays in dB when the mode is
// off.
TEST(VoiceEffectChain, DoesNothingOutsideTheVoiceEffectMode)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    CSmsSynthesizer synth(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = ChainFrame(200.0f);
    synth.ApplyVoiceEffects(2.0f, frame.get(), 44100, synth.GetFramePeriod(), 0.0, nullptr);
    EXPECT_EQ(frame->GetPitch(), 200.0f);
    EXPECT_EQ(frame->GetResidualMagnitudes()[0], -60.0f);
}

// The test never calls the effects itself, so the state can only move if SynthesizeFrame runs
// them. Three voiced frames and then two unvoiced ones must leave the voiced run at 0.
TEST(VoiceEffectChain, RunsInsideFrameSynthesis)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    testsupport::TempDir dir;
    SetPresetFolders({dir.path().string()});
    CSmsSynthesizer synth(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    SetPresetFolders({});
    for (int n = 0; n < 5; ++n) {
        auto frame = ChainFrame(n < 3 ? 200.0f : 0.0f);
        // Distinct times let the last check tell which frame was recorded last.
        frame->SetTime(n * synth.GetFramePeriod());
        synth.SynthesizeFrame(frame.get(), nullptr, 22050.0f, nullptr);
        EXPECT_EQ(frame->GetFrequencies(), nullptr); // the chain's output is the residual alone
    }
    EXPECT_EQ(synth.GetVoiceEffects()->voicedRun, 0);
    EXPECT_EQ(synth.GetVoiceEffects()->recentFrameTimes.back(), 4 * synth.GetFramePeriod());
}

namespace {

// Records the steps the chain calls, one letter each, and what the context says at harmony time.
class RecordingSteps : public VoiceRenderSteps {
public:
    explicit RecordingSteps(std::string* log) : log_(log) {}
    void ComputeHarmonyFactors(VoiceFrameContext& c) override
    {
        *log_ += "H";
        // The 1.5 is looked for later in previousHarmonyFactors, which shows that the chain keeps
        // what this step writes into the context.
        c.harmonyFactors = {1.5f, 1.0f, 1.0f, 1.0f};
    }
    void ApplyHarmonyMicroVariation(VoiceFrameContext&) override { *log_ += "M"; }
    void RenderVoices(VoiceFrameContext& c) override
    {
        *log_ += "V";
        // Copied out because the test reads it after the hop has ended.
        gainDb = c.gainDb;
    }
    void AddBreath(VoiceFrameContext&) override { *log_ += "B"; }
    void AddWhisperOrRobot(VoiceFrameContext&) override { *log_ += "W"; }
    void AddCreak(VoiceFrameContext&) override { *log_ += "C"; }
    void AddGrowl(VoiceFrameContext&) override { *log_ += "G"; }
    void RenderUnvoicedFrame(VoiceFrameContext&) override { *log_ += "U"; }
    void EndVoicedPassage() override { *log_ += "E"; }

    float gainDb = 0.0f;

private:
    std::string* log_;
};

} // namespace

TEST(VoiceEffectChain, CallsItsStepsInOrder)
{
    ChainRig rig;
    std::string log;
    rig.log = &log;
    auto steps = std::make_unique<RecordingSteps>(&log);
    // Taken before the move: the synthesiser owns the steps from then on, and this pointer only
    // observes them.
    RecordingSteps* recorder = steps.get();
    rig.synth->SetVoiceRenderSteps(std::move(steps));
    rig.params->SetParameter(SynthesisParam::HLNOutLevel, 0.5f, CEnvelope::kWholeEnvelope);
    rig.Run(ChainFrame(200.0f).get(), 2.0f);
    // No B or W, as breathiness and robotizer have not been set yet.
    EXPECT_EQ(log, "HMVCG|");
    // 6 dB per octave of transposition and the output level in the gain.
    EXPECT_NEAR(recorder->gainDb, 6.0f + 20.0f * std::log10(0.5f), 1e-5);
    EXPECT_EQ(rig.state().previousHarmonyFactors[0], 1.5f);

    log.clear();
    rig.params->SetParameter(SynthesisParam::HLNBreathiness, 0.01f, CEnvelope::kWholeEnvelope);
    rig.params->SetParameter(SynthesisParam::HLNRobotizer, 0.5f, CEnvelope::kWholeEnvelope);
    rig.Run(ChainFrame(200.0f).get());
    rig.Run(ChainFrame(0.0f).get());
    rig.Run(ChainFrame(0.0f).get());
    // B and W now run between V and C, but in the voiced hop only. The first unvoiced hop starts
    // with E to close the passage and the second has none, while H runs in all three.
    EXPECT_EQ(log, "HMVBWCG|EHU|HU|");
}
