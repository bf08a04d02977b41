/*
 * Tests the pulse synthesis of CSmsSynthesizer on tracks built in memory, so every pitch, phase
 * and level is known beforehand. PulseFrame and PulseTrack turn a spec for each frame into a
 * one-region track, and PulseRig owns a synthesiser with its parameters and presets. The tests of
 * single frames call Map first, then Step once per hop, because Step reads the stored map and
 * advances state kept in the synthesiser. They then look at the pulse train or at the energy of
 * the returned spectrum. The last two tests run whole selections through SynthesizeTrackWithPulses
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "SynthesisFixtures.h"
#include "core/ChunkFile.h"
#include "core/Units.h"
#include "smsmodel/SmsFile.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

// One hop of 128 samples at 44100 Hz lasts about 2.9 ms; the tracks use this as both their frame
// period and their hop.
constexpr int kRate = 44100;
constexpr int kHop = 128;
constexpr float kPulseAmplitude = 1000.0f;

// The tests fill this by position, as in PulseFrameSpec{200.0f, N}, so pitch and bins must stay
// the first two fields.
struct PulseFrameSpec {
    float pitch = 200.0f; // 0: unvoiced
    int bins = 0;         // pulse spectrum bins (linear amplitudes, phases 0); 0: none
    bool features = true; // feature record with the pulse phase and band values
    float pulsePhase = 0.0f;
    bool steady = false; // band values 0 (steady) or -100 (none)
    int keptBins = 0;    // kept residual (-20 dB, phase 0.5)
    bool shape = false;  // a flat spectral shape at -30 dB
};

// Each part is allocated only when the spec asks for it, which lets a test leave out one source
// and see what the synthesis does without it.
std::unique_ptr<CSmsFrame> PulseFrame(const PulseFrameSpec& spec, double time)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    if (spec.pitch > 0.0f) {
        frame->AllocatePitch(0);
        frame->SetStoredPitch(spec.pitch);
    }
    if (spec.bins > 0) {
        frame->AllocateResidual(spec.bins, CSmsFrame::kResidualBits, 1);
        std::fill_n(frame->GetResidualMagnitudes(), spec.bins, kPulseAmplitude);
    }
    if (spec.features) {
        frame->CreateFeatures(1);
        SmsFrameFeatures& features = *frame->GetFeatures();
        // The phase is a fraction of a period: 0.25 at 200 Hz makes the first pulse fall 0.25 /
        // 200 s, or 1.25 ms, before the output time.
        features.value[134] = spec.pulsePhase;
        for (int b = 0; b < 14; ++b)
            features.value[SmsFrameFeatures::kBandEnergies + b] = spec.steady ? 0.0f : -100.0f;
    }
    if (spec.shape) {
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        frame->Allocate(request);
        frame->GetSpectralShape()->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues,
                                             CEnvelope::kLinear, -200.0f, 200.0f, -30.0f, 1, 0, 0);
    }
    // With keptBins 0 both vectors end up empty, so the frame has no kept residual. The two must
    // keep equal lengths.
    frame->GetKeptResidualMagnitudes().assign(static_cast<size_t>(spec.keptBins), -20.0f);
    frame->GetKeptResidualPhases().assign(static_cast<size_t>(spec.keptBins), 0.5f);
    return frame;
}

// A track of one region whose frame n follows specOf(n), frames every hop.
template <typename SpecOf> std::unique_ptr<CSmsTrack> PulseTrack(double seconds, SpecOf specOf)
{
    const double period = static_cast<double>(kHop) / kRate;
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    // Rounding to whole hops means the duration differs a little from the seconds asked for: 0.3 s
    // gives 103 frames and 0.29896 s. Tests should therefore use GetDuration().
    const int frames = static_cast<int>(std::lround(seconds / period));
    for (int n = 0; n < frames; ++n)
        region->AddFrame(PulseFrame(specOf(n), n * period));
    region->SetDuration(frames * period);
    track->AddRegion(std::move(region), -1);
    return track;
}

// A failed ASSERT leaves only this function, not the calling test, so a caller goes on even when
// the file was not written.
void WriteChunk(const std::string& path, CChunk* chunk)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(chunk->Write(file.get()), 0);
    ASSERT_EQ(file->Close(), 0);
}

// The breathiness preset: `frames` frames of a flat residual (-30 dB, phase 1) of `bins` bins, and a
// flat breathiness envelope (-10 dB).
void WriteBreathPreset(const testsupport::TempDir& dir, int frames, int bins)
{
    auto track = std::make_unique<CSmsTrack>();
    auto region = std::make_unique<CSmsRegion>();
    for (int n = 0; n < frames; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        // Preset frames lie 256 samples apart, twice kHop: 345 frames cover about 2.0 s and 100
        // frames about 0.58 s.
        frame->SetTime(n * 256.0 / 44100.0);
        frame->AllocateResidual(bins, CSmsFrame::kResidualBits, 1);
        std::fill_n(frame->GetResidualMagnitudes(), bins, -30.0f);
        std::fill_n(frame->GetResidualPhases(), bins, 1.0f);
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * 256.0 / 44100.0);
    track->AddRegion(std::move(region), -1);
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(dir.file("breathyFR172.sms").c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    CEnvelope shape;
    shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f,
                    -10.0f, 1, 0, 0);
    WriteChunk(dir.file("BreathinessEnv.env"), &shape);
}

// A pulse synthesiser in the voice-effect mode over the presets of a folder, and the set it borrows.
struct PulseRig {
    // Without a preset folder the rig points at its own empty directory, so no breathiness preset
    // can be found there.
    explicit PulseRig(int outputs = 0, const testsupport::TempDir* presets = nullptr)
        : params(synthtest::MakeParams(kRate, kHop, outputs))
    {
        params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
        params->SetParameter(SynthesisParam::PulseSynthesis, 1.0f, 0.0);
        params->TimeMode = 2;
        // The folder list is not part of the rig, so it is set just before the synthesiser is
        // built and cleared right after. Preset files must thus exist before a rig is constructed,
        // and one rig's folder does not carry over to the next.
        SetPresetFolders({(presets ? presets : &empty)->path().string()});
        // Bit 0 of outputs selects sound output. The synthesiser then gets the address of the
        // member sound, which a test can read after the synthesis.
        synth = std::make_unique<CSmsSynthesizer>(params.get(), nullptr, outputs & 1 ? &sound : nullptr, nullptr,
                                                  nullptr, nullptr);
        SetPresetFolders({});
    }
    int Bins() const { return synth->GetSpectralProcessor().GetFftSize() + 1; }
    // Must run before the first Step, which reads the member filled here. The returned reference
    // is to that same member, so another call overwrites it.
    const CEnvelope& Map(const CSmsTrack& track)
    {
        CEnvelope* stretch = nullptr;
        params->GetEnvelope(SynthesisParam::TimeStretch, &stretch);
        synth->BuildPulseTimeMap(track, {0.0, track.GetDuration()}, *stretch, &map);
        return map;
    }
    // One hop into a fresh output frame, which is returned.
    std::unique_ptr<CSmsFrame> Step(const CSmsTrack& track)
    {
        // The output residual needs Bins() bins allocated beforehand; the test of short sources
        // relies on this length to make half-length spectra too small.
        auto out = std::make_unique<CSmsFrame>();
        out->AllocateResidual(Bins(), CSmsFrame::kResidualBits, 1);
        synth->SynthesizePulseFrame(map, track, out.get(), 22050.0f);
        return out;
    }
    // Refers to the live state, which the next Step changes; copy a value that is to be compared
    // later.
    const PulseTrainState& Train() { return *synth->GetPulseTrain(); }

    // Members are destroyed in reverse order, so synth goes before the params and sound it was
    // given pointers to. Keep synth declared after them.
    testsupport::TempDir empty;
    std::unique_ptr<CSynthesisParams> params;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsSynthesizer> synth;
    CEnvelope map;
};

// The output frame holds complex bins, with the real part in the magnitudes and the imaginary part
// in the phases, hence the sum of both squares. Bin `to` is excluded.
double Energy(const CSmsFrame& frame, int from, int to)
{
    double sum = 0.0;
    for (int k = from; k < to; ++k)
        sum += std::pow(frame.GetResidualMagnitudes()[k], 2.0) + std::pow(frame.GetResidualPhases()[k], 2.0);
    return sum;
}

} // namespace

TEST(PulseTimeMap, UntouchedStretchGivesTheIdentity)
{
    PulseRig rig;
    auto track = PulseTrack(0.4, [&](int) { return PulseFrameSpec{200.0f, rig.Bins()}; });
    const CEnvelope& map = rig.Map(*track);
    const double period = rig.synth->GetFramePeriod();
    for (int k = 0; k * period < track->GetDuration(); k += 7)
        EXPECT_NEAR(CSmsSynthesizer::MapPulseTime(map, k * period), k * period, 1e-6) << k;
    // Past the selection the map gives its end, just beyond the selection.
    EXPECT_NEAR(CSmsSynthesizer::MapPulseTime(map, track->GetDuration() + period), track->GetDuration(), 1e-4);
    // The tolerance above would also accept a time slightly before the end; this pins the result
    // to the end or later.
    EXPECT_GE(CSmsSynthesizer::MapPulseTime(map, track->GetDuration() + period), track->GetDuration());
}

TEST(PulseTimeMap, SteadyFramesAreNotStretched)
{
    PulseRig rig;
    rig.params->SetParameter(SynthesisParam::TimeStretch, 2.0f, CEnvelope::kWholeEnvelope);
    const int half = 40;
    // The 69 frames split at 40: steady ones first, then ones that may be stretched.
    auto track = PulseTrack(0.2, [&](int n) {
        PulseFrameSpec spec{200.0f, rig.Bins()};
        spec.steady = n < half;
        return spec;
    });
    const CEnvelope& map = rig.Map(*track);
    const double period = rig.synth->GetFramePeriod();
    // Stops well short of frame 40, so that each difference lies inside the steady part and
    // advances track time by a full period despite the stretch of 2.
    for (int k = 1; k < 30; ++k)
        EXPECT_NEAR(CSmsSynthesizer::MapPulseTime(map, k * period) -
                        CSmsSynthesizer::MapPulseTime(map, (k - 1) * period),
                    period, 1e-6)
            << k;
    // The map goes from output time to track time, so a stretch of 2 advances the track by only
    // half a period per hop. Hop 69 of the output reads near frame 54.5, still inside the track.
    for (int k = half + 1; k < half + 30; ++k)
        EXPECT_NEAR(CSmsSynthesizer::MapPulseTime(map, k * period) -
                        CSmsSynthesizer::MapPulseTime(map, (k - 1) * period),
                    period / 2.0, 1e-6)
            << k;
}

TEST(PulseTrain, StartsAtThePulsePhaseAndPlacesPulsesAtTheTransposedPitch)
{
    PulseRig rig;
    rig.params->SetParameter(SynthesisParam::HLNLeadVoice_PitchTransposition, 2.0f, CEnvelope::kWholeEnvelope);
    auto track = PulseTrack(0.3, [&](int) {
        PulseFrameSpec spec{200.0f, rig.Bins()};
        spec.pulsePhase = 0.25f;
        return spec;
    });
    rig.Map(*track);
    auto out = rig.Step(*track);
    const PulseTrainState& train = rig.Train();
    // The offset uses the track's own 200 Hz, while the spacing checked below uses the transposed
    // 400 Hz.
    EXPECT_NEAR(train.times[0], -0.25 / 200.0, 1e-12);
    ASSERT_GT(train.count, 3);
    for (int i = 1; i < train.count; ++i)
        EXPECT_NEAR(train.times[i] - train.times[i - 1], 1.0 / 400.0, 1e-9) << i;
    // The index equals the count only while no pulse has been dropped; the capacity test below
    // shows it running ahead.
    EXPECT_EQ(train.index, train.count);
    EXPECT_EQ(train.weights[train.count - 1], 1.0f);

    // Bins below 2 f0 less six bin widths get no pulse energy; the band above does.
    const int N = rig.Bins();
    const double width = 22050.0 / (N - 1);
    const int silentBelow = static_cast<int>(std::ceil((400.0 - 6.0 * width) / width));
    EXPECT_EQ(Energy(*out, 0, silentBelow), 0.0);
    // Starting 8 bins higher puts the band at least 2 bins above 400 Hz, clear of the edge.
    EXPECT_GT(Energy(*out, silentBelow + 8, N), 0.0);
}

TEST(PulseTrain, KeepsTheSixtyNewestPulses)
{
    PulseRig rig;
    auto track = PulseTrack(0.3, [&](int) { return PulseFrameSpec{1000.0f, rig.Bins()}; });
    rig.Map(*track);
    rig.Step(*track);
    // Copied by value, since times[0] is replaced once old pulses are dropped.
    const double first = rig.Train().times[0];
    // With the first step this makes 31 hops, about 90 ms, or some 90 pulses at 1000 Hz: more than
    // the train can hold.
    for (int n = 0; n < 30; ++n)
        rig.Step(*track);
    const PulseTrainState& train = rig.Train();
    EXPECT_EQ(train.count, PulseTrainState::kCapacity);
    EXPECT_GT(train.index, PulseTrainState::kCapacity);
    EXPECT_GT(train.times[0], first);
    for (int i = 1; i < train.count; ++i)
        EXPECT_NEAR(train.times[i] - train.times[i - 1], 1e-3, 1e-9) << i;
}

TEST(PulseTrain, LowPitchGivesBreathOnlyAndNoPitchTheKeptResidualOnly)
{
    testsupport::TempDir presets;
    // Needed only for its bin count: the preset must be written at that size before the real rig
    // is built.
    PulseRig probe;
    WriteBreathPreset(presets, 345, probe.Bins());
    PulseRig rig(0, &presets);
    ASSERT_NE(rig.synth->GetPresets().breathiness.region, nullptr);
    const int N = rig.Bins();
    // With no stretch, step n reads frame n: 200 Hz for frames 0 to 9, 20 Hz for 10 to 19, and no
    // pitch from 20 on.
    auto track = PulseTrack(0.3, [&](int n) {
        if (n < 10)
            return PulseFrameSpec{200.0f, N};
        PulseFrameSpec spec{n < 20 ? 20.0f : 0.0f, N};
        spec.keptBins = N + 40; // longer than the output: only N bins count
        spec.shape = true;
        return spec;
    });
    rig.Map(*track);
    for (int n = 0; n < 10; ++n)
        rig.Step(*track);
    // Makes sure there are pulses to lose, so that the zero count after the next step means
    // something.
    ASSERT_GT(rig.Train().count, 0);

    // 20 Hz: the train empties; the output is the breath noise alone, at its level.
    auto breath = rig.Step(*track);
    EXPECT_EQ(rig.Train().count, 0);
    EXPECT_GT(Energy(*breath, 0, N), 0.0);
    PulseRig silent; // the same without the breath preset: nothing at all
    silent.Map(*track);
    for (int n = 0; n < 10; ++n)
        silent.Step(*track);
    EXPECT_EQ(Energy(*silent.Step(*track), 0, N), 0.0);

    for (int n = 11; n < 20; ++n)
        rig.Step(*track);
    auto kept = rig.Step(*track); // frame 20: no pitch
    // -20 dB is 0.1, so at phase 0.5 the real part is about 0.088 and the imaginary part 0.048.
    // Scaling by the frame's -30 dB shape would push both outside the tolerance, so this also
    // shows that the shape is not applied.
    const float a = DbToAmplitude(-20.0f);
    for (int k = 0; k < N; k += 17) {
        EXPECT_NEAR(kept->GetResidualMagnitudes()[k], a * std::cos(0.5f), 1e-2) << k;
        EXPECT_NEAR(kept->GetResidualPhases()[k], a * std::sin(0.5f), 1e-2) << k;
    }
}

TEST(PulseTrain, MissingOrShortSourcesDropTheirComponent)
{
    testsupport::TempDir presets;
    PulseRig probe;
    const int N = probe.Bins();
    WriteBreathPreset(presets, 345, N / 2); // preset frames smaller than the output
    PulseRig rig(0, &presets);
    auto track = PulseTrack(0.1, [&](int n) {
        // Frames 0 to 4 have half-length pulse spectra and no feature record; later frames have
        // both in full.
        PulseFrameSpec spec{200.0f, n < 5 ? N / 2 : N}; // short pulse spectra first
        spec.features = n >= 5;
        spec.keptBins = 0;
        return spec;
    });
    rig.Map(*track);
    auto first = rig.Step(*track);
    // No feature record: the first pulse lies one period before the output time.
    EXPECT_NEAR(rig.Train().times[0], -1.0 / 200.0, 1e-12);
    EXPECT_EQ(Energy(*first, 0, N), 0.0); // short spectra and preset add nothing
    // Moves on to frame 8, past the short frames, where the pulses sound again although the preset
    // is still too small.
    for (int n = 1; n < 8; ++n)
        rig.Step(*track);
    EXPECT_GT(Energy(*rig.Step(*track), 0, N), 0.0);

    testsupport::TempDir shortPresets;
    WriteBreathPreset(shortPresets, 100, N); // a region too short for the breath cycle
    PulseRig shortRig(0, &shortPresets);
    // At 20 Hz there are no pulses, so breath is the only possible source and zero energy shows
    // that it was dropped.
    auto unvoiced = PulseTrack(0.1, [&](int) { return PulseFrameSpec{20.0f, N}; });
    shortRig.Map(*unvoiced);
    EXPECT_EQ(Energy(*shortRig.Step(*unvoiced), 0, N), 0.0);
}

TEST(PulseSynthesis, WholeTrackSoundsAPulseTrainAtTheTransposedPitch)
{
    for (float rho : {1.0f, 2.0f}) {
        PulseRig rig(/*outputs=*/1);
        rig.params->SetParameter(SynthesisParam::HLNLeadVoice_PitchTransposition, rho, CEnvelope::kWholeEnvelope);
        auto track = PulseTrack(0.3, [&](int) { return PulseFrameSpec{210.0f, rig.Bins()}; });
        ASSERT_EQ(rig.synth->SynthesizeTrackWithPulses(track.get(), 0), 0);
        ASSERT_TRUE(rig.sound);
        const std::vector<short> samples = synthtest::SamplesOf(*rig.sound);
        const int frames = synthtest::StepsThrough(track->GetDuration(), rig.synth->GetFramePeriod());
        EXPECT_NEAR(static_cast<double>(samples.size()), (frames - 1) * kHop, kHop);
        // Periodic at the transposed period, not at half of it.
        const int from = 2000, to = static_cast<int>(samples.size()) - 500;
        auto correlation = [&](double lag) {
            const int l = static_cast<int>(std::lround(lag));
            double sum = 0.0, energy = 0.0;
            for (int i = from; i < to; ++i) {
                sum += static_cast<double>(samples[i]) * samples[i + l];
                energy += static_cast<double>(samples[i]) * samples[i];
            }
            // Near 1 when the sound repeats after the lag. Silence gives 0 / 0, a NaN that fails
            // both comparisons below.
            return sum / energy;
        };
        // 210 samples for rho 1 and 105 for rho 2. The low value wanted at half the period rules
        // out a train at twice the expected pitch.
        const double period = kRate / (210.0 * rho);
        EXPECT_GT(correlation(period), 0.5) << rho;
        EXPECT_LT(correlation(period / 2.0), 0.3) << rho;
        EXPECT_EQ(rig.synth->GetPlayState(), CSmsSynthesizer::kPlaying);
    }
}

TEST(PulseSynthesis, ASelectionShorterThanAFrameMakesOneFrame)
{
    PulseRig rig(/*outputs=*/1);
    auto track = PulseTrack(0.3, [&](int) { return PulseFrameSpec{210.0f, rig.Bins()}; });
    rig.params->SetParameter(SynthesisParam::BeginSelectionTime, 0.1f, 0.0);
    // The selection lasts 1 ms against a hop of 2.9 ms, yet must still give one frame rather than
    // none.
    rig.params->SetParameter(SynthesisParam::EndSelectionTime, 0.101f, 0.0);
    ASSERT_EQ(rig.synth->SynthesizeTrackWithPulses(track.get(), 0), 0);
    EXPECT_EQ(rig.synth->GetFramesSynthesized(), 1);
}
