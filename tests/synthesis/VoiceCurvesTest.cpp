/*
 * The pitch-dependent level curves and the choir built from recorded templates are checked here.
 * The choir tests write small template and envelope files to a temporary folder, build a
 * synthesizer that loads them, fill its pitch and envelope history by hand and ask for harmonics.
 * One test works out the expected spectra separately, voice by voice. The later ones compare two
 * ways of doing the same work: one call against many, stored lines against envelopes, and one
 * thread against several. A choir call adds to the buses and moves the voices' phases on, so each
 * side of a comparison needs its own synthesizer or an expectation worked out before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <filesystem>
#include <memory>
#include <vector>

#include "SynthesisFixtures.h"
#include "core/ChunkFile.h"
#include "core/Interpolation.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "smsmodel/SmsFile.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceRenderPool.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

std::unique_ptr<CSmsSynthesizer> MakeSynthesizer(CSynthesisParams* params)
{
    return std::make_unique<CSmsSynthesizer>(params, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A synthesiser that loads its presets from dir alone.
std::unique_ptr<CSmsSynthesizer> MakeSynthesizerOnPresets(const testsupport::TempDir& dir, CSynthesisParams* params)
{
    // The folder list is shared by the whole program and is read while the synthesizer is being
    // built. It is emptied straight afterwards, so a synthesizer made later does not look in a
    // temporary folder that may be gone.
    SetPresetFolders({dir.path().string()});
    auto synth = MakeSynthesizer(params);
    SetPresetFolders({});
    return synth;
}

// The points of an envelope as (Hz, value).
std::vector<std::pair<double, float>> PointsInHz(const CEnvelope& envelope)
{
    std::vector<std::pair<double, float>> points;
    for (int i = 0; i < envelope.GetPointCount(); ++i) {
        double x = 0.0;
        float y = 0.0f;
        envelope.GetPoint(i, &x, &y);
        // Positions are stored as fractions of 22050 Hz and are turned back into Hz so that the
        // expected lists can be read as frequencies.
        points.emplace_back(x * 22050.0, y);
    }
    return points;
}

void ExpectPoints(const CEnvelope& envelope, const std::vector<std::pair<double, float>>& expected)
{
    const auto points = PointsInHz(envelope);
    // A wrong number of points ends the comparison, since the loop indexes both lists together.
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(points[i].second, expected[i].second, 1e-6) << i;
    }
}

} // namespace

TEST(VoiceLevelCurves, HarmonicBreathCurveAt200And450Hz)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    auto synth = MakeSynthesizer(params.get());
    // The knee follows the pitch: it lies at 1.5 times the pitch, 300 Hz here and 675 Hz for 450
    // Hz. The fourth point lies at 4 times the pitch, 800 Hz and 1800 Hz.
    synth->BuildHarmonicLevelCurve(200.0f);
    // The fourth point (800 Hz) falls on the third.
    ExpectPoints(synth->GetHarmonicBreathCurve(), {{0, 1}, {300, 1}, {800, -10}, {3000, 0}, {22050, 0}});
    // The same synthesizer is used again, so the second curve has to replace the first and not add
    // its points to it.
    synth->BuildHarmonicLevelCurve(450.0f);
    ExpectPoints(synth->GetHarmonicBreathCurve(), {{0, 0}, {675, 0}, {900, -15}, {1800, -15}, {7000, 0}, {22050, 0}});
}

TEST(VoiceLevelCurves, BreathinessCurveFollowsThePitch)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    auto synth = MakeSynthesizer(params.get());
    // The second point lies at the pitch and the third at 4 times the pitch, which gives 800 Hz
    // and 1800 Hz. The points at 0, 2000 and 22050 Hz do not move.
    synth->BuildBreathinessLevelCurve(200.0f);
    ExpectPoints(synth->GetBreathinessLevelCurve(), {{0, -90}, {200, -50}, {800, -35}, {2000, -10}, {22050, 0}});
    synth->BuildBreathinessLevelCurve(450.0f);
    ExpectPoints(synth->GetBreathinessLevelCurve(), {{0, -90}, {450, -50}, {1800, -35}, {2000, -10}, {22050, 0}});
}

namespace {

// The three levels differ, so a term that is left out or has the wrong sign changes the sum -40 +
// 10 + 3 - 30 = -57 dB that the first choir test expects.
constexpr float kTemplateDb = -30.0f;
constexpr float kShapeDb = -10.0f;
constexpr float kHistoryDb = -40.0f;
constexpr int kTemplateBins = 65;

// The default value and the one added point are equal, so the curve reads the same wherever it is
// asked.
void WriteFlatEnvelope(const std::string& path, float value)
{
    CEnvelope envelope;
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f,
                       200.0f, value, 1, 0, 0);
    envelope.AddPoint(0.5, value);
    // Some presets lie in a subfolder, which a new temporary folder does not have yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(envelope.Write(file.get()), 0);
    // The file is closed here so that everything is on disk before a synthesizer loads it.
    ASSERT_EQ(file->Close(), 0);
}

// A choir template of 415 frames: a flat residual of bins bins at -30 dB with phases 0, or (varied)
// levels and phases that change from bin to bin and frame to frame.
void WriteChoirTemplate(const std::string& path, int bins = kTemplateBins, bool varied = false)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(256.0 / 44100.0);
    auto region = std::make_unique<CSmsRegion>();
    // The choir picks its frames between the template's first and last frame numbers, so the
    // region has to be long enough to contain them.
    for (int n = 0; n < 415; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * 256.0 / 44100.0);
        frame->AllocateResidual(bins, CSmsFrame::kResidualBits, 1);
        std::fill_n(frame->GetResidualMagnitudes(), bins, kTemplateDb);
        for (int j = 0; varied && j < bins; ++j) {
            // The level swings 12 dB around the template level, and the phase below changes with
            // bin and frame too. Reading the wrong frame or a neighbouring bin then gives a
            // visibly different result.
            frame->GetResidualMagnitudes()[j] = static_cast<float>(kTemplateDb + 12.0 * std::sin(0.37 * j + 0.05 * n));
            frame->GetResidualPhases()[j] = static_cast<float>(std::fmod(1.9 * j + 0.3 * n, kTwoPi));
        }
        region->AddFrame(std::move(frame));
    }
    // One frame period for each frame, about 2.41 s in all.
    region->SetDuration(415 * 256.0 / 44100.0);
    track->AddRegion(std::move(region), -1);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
}

} // namespace

TEST(ChoirHarmonic, AddsTheVoiceAtItsMeanPitchWithTheEnvelopeLevel)
{
    testsupport::TempDir dir;
    // Only the first template is written. The second one must stay without a region, and the
    // voices that would use it fall back to the first.
    WriteChoirTemplate(dir.file("choir/E4Amx94L.sms"));
    WriteFlatEnvelope(dir.file("choir/E4Amx94.env"), kShapeDb);
    auto params = synthtest::MakeParams(44100, 256, 0);
    params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params->SetParameter(SynthesisParam::ChoirTemplateSynthesis, 1.0f, 0.0);
    auto synth = MakeSynthesizerOnPresets(dir, params.get());
    ASSERT_NE(synth->GetPresets().choir[0].sms.region, nullptr);
    ASSERT_EQ(synth->GetPresets().choir[1].sms.region, nullptr);

    VoiceEffectState& state = *synth->GetVoiceEffects();
    for (int v = 1; v < kChoirVoiceCount; ++v)
        state.choirVoices[v].gain = 0.0f; // voice 0 alone
    // The newest pitch is at the back of the history, and it is the one used when a voice's range
    // of lags is empty.
    state.pitchHistoryA.back() = 200.0f;
    state.voicedRun = 0; // empty lag ranges: the newest pitch and envelope
    CEnvelope history[25];
    CEnvelope* pointers[25];
    for (int lag = 0; lag < 25; ++lag) {
        // Only lag 0 has the expected level. Reading any other lag would put the result 40 dB too
        // high.
        history[lag].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                               -200.0f, 200.0f, lag == 0 ? kHistoryDb : 0.0f, 1, 0, 0);
        pointers[lag] = &history[lag];
    }
    constexpr int N = 513;
    CSmsFrame output;
    output.AllocateResidual(N, CSmsFrame::kResidualBits, 1);
    // -200 dB marks the bins that no voice has written, which the loop below expects to find
    // unchanged.
    std::fill_n(output.GetResidualMagnitudes(), N, -200.0f);

    // Harmonic numbers start at 0, so this asks for the fundamental.
    synth->AddChoirHarmonic(0, 0.0f, 0.0f, 0.0f, &output, pointers, 0.0f, 1.0f);

    // E = 200 Hz, F = 162.5 Hz: bins round(512 * 200 / 22050) = 5, half width round(512 * 162.5 / 44100) = 2.
    const double phase = WrapPhasePositive((200.0 - 162.5) * synth->GetFramePeriod() * kTwoPi);
    // The voice is moved from 162.5 Hz to 200 Hz, so over one hop of 256 samples its phase gains
    // 37.5 * 256 / 44100 of a turn, about 1.368 radians.
    EXPECT_NEAR(state.choirPhaseTables[0][0], phase, 1e-9);
    // The level of the history, less the template's own shape, plus 3 dB and the template's
    // residual: -40 + 10 + 3 - 30 = -57 dB.
    const float db = kHistoryDb - kShapeDb + 3.0f + kTemplateDb;
    for (int j = 0; j < N; ++j) {
        // The region reaches from centre less half width up to, but not including, centre plus
        // half width, so bins 3 to 6 are written.
        const bool written = j >= 3 && j < 7;
        EXPECT_NEAR(output.GetResidualMagnitudes()[j], written ? db : -200.0f, 1e-3) << j;
        // 0.8 * 0.5 is voice 0's gain times its left pan. The output frame's level above is taken
        // without them; they count only on the bus.
        const double a = written ? 0.8 * 0.5 * DbToAmplitude(db) : 0.0;
        EXPECT_NEAR(state.main.real[j], a * std::cos(phase), 1e-2) << j;
        EXPECT_NEAR(state.main.imaginary[j], a * std::sin(phase), 1e-2) << j;
        // The phase of a bin that was not written has no meaning here and is not compared.
        if (written) {
            EXPECT_NEAR(output.GetResidualPhases()[j], phase, 1e-5);
        }
    }
}

namespace {

// What one call adds, worked out voice by voice in double precision from the state before it.
struct ChoirExpectation {
    std::vector<std::vector<double>> real, imaginary; // per bus: 0 main, n delay slot n - 1
    std::vector<std::vector<double>> rightReal, rightImaginary;
    std::vector<float> magnitudes, phases; // the output frame's residual
};

// This reads the voices' phases as they are before the harmonic is added, so it has to run before
// AddChoirHarmonic moves them on. It changes nothing in the synthesizer.
ChoirExpectation ExpectedChoirHarmonic(CSmsSynthesizer& synth, int harmonic, CEnvelope* const* history, int n,
                                       float factor)
{
    const VoiceEffectState& state = *synth.GetVoiceEffects();
    const VoicePresets& presets = synth.GetPresets();
    ChoirExpectation e;
    // Thirteen buses: the main pair and twelve delay slots.
    for (auto* spectra : {&e.real, &e.imaginary, &e.rightReal, &e.rightImaginary})
        spectra->assign(13, std::vector<double>(n, 0.0));
    e.magnitudes.assign(n, -200.0f);
    e.phases.assign(n, 0.0f);
    const int k = harmonic + 1;
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const ChoirVoice& voice = state.choirVoices[v];
        // Odd voices sing from the second template if it was loaded, and the others from the
        // first.
        const ChoirTemplate& t = (v % 2 == 1 && presets.choir[1].sms.region) ? presets.choir[1] : presets.choir[0];
        const int run = state.voicedRun;
        double pitch = 0.0;
        int count = 0;
        // The range leaves out its upper lag and is cut at the number of voiced frames, so pitches
        // from before the voiced run do not enter the mean. Lag 0 is entry 24.
        for (int lag = voice.pitchLags[0]; lag < std::min(voice.pitchLags[1], run); ++lag, ++count)
            pitch += state.pitchHistoryA[24 - lag];
        // A range cut down to nothing would divide by zero, so the newest pitch is used.
        pitch = count ? pitch / count : state.pitchHistoryA.back();
        // The mean goes through float before it is multiplied. E is the frequency to be sung and F
        // the frequency of the same harmonic in the template.
        const double E = voice.pitchFactor * k * static_cast<float>(pitch) * factor;
        const double F = k * t.fundamental;
        // The template frame moves on with the synthesised frames and starts again at the end of
        // its range. The product spreads the voices out: voice 0 begins at 85 and voice 1 at 108,
        // so they do not sing the same frame together.
        const int index =
            t.firstFrame + ((v + 5) * (v + 17) + synth.GetFramesSynthesized()) % (t.lastFrame - t.firstFrame);
        const CSmsFrame* frame = t.sms.region->GetFrame(index);
        const double phase =
            WrapPhasePositive(state.choirPhaseTables[v][harmonic] + (E - F) * synth.GetFramePeriod() * kTwoPi);
        // The distance in bins from an output bin to the template bin it reads. Moving 162.5 Hz up
        // to 200 Hz with 1025 bins gives about -1.74, so reading falls between bins and needs
        // interpolation.
        const double M = (n - 1) * (F - E) / 22050.0;
        const int c = static_cast<int>(std::lround((n - 1) * E / 22050.0));
        // Half the spacing of the template's harmonics, so each region carries about one harmonic.
        // At 162.5 Hz and 1025 bins this is 3.77, rounded to 4, and 8 bins are copied for a
        // spacing of 7.5.
        const int w = static_cast<int>(std::lround((n - 1) * t.fundamental / 44100.0));
        const double x = voice.frequencyMap.GetValue(E / 22050.0);
        double level = 0.0;
        // The lags end at the voice's own limit, the 25 stored envelopes or the voiced run,
        // whichever comes first.
        const int end = std::min({voice.envelopeLags[1], 25, run});
        // The envelopes are averaged in dB and not as amplitudes, each read at the mapped
        // frequency.
        for (int lag = voice.envelopeLags[0]; lag < end; ++lag)
            level += history[lag]->GetValue(x) / (end - voice.envelopeLags[0]);
        // With no lag left in the range, the newest envelope is used alone.
        if (voice.envelopeLags[0] >= end)
            level = history[0]->GetValue(x);
        // Taking away the template's own level at F and adding the wanted level at E gives the
        // harmonic the singer's envelope while keeping the template's detail.
        const double correction = level - t.shape->GetValue(F / 22050.0) + 3.0;
        const int size = frame->GetResidualSize();
        for (int X = std::max(c - w, 0); X < std::min(c + w, n - 1); ++X) {
            const double Y = X + M;
            // A bin whose source lies outside the template or the output size is skipped, not
            // filled with the nearest value.
            if (Y < 0.0 || Y > std::min(n, size) - 1)
                continue;
            const double db = correction + CubicBSplineInterpolate(frame->GetResidualMagnitudes(), size, Y);
            const double phi =
                WrapPhasePositive(InterpolatePhase(frame->GetResidualPhases(), size, Y, 0.0, nullptr) + phase);
            const double a = voice.gain * DbToAmplitude(static_cast<float>(db));
            // The buses add the voices up, while the output frame's level and phase below are
            // overwritten. Where voices overlap, the frame therefore holds the last one, and the
            // order of the voices matters.
            e.real[voice.bus][X] += a * voice.leftPan * std::cos(phi);
            e.imaginary[voice.bus][X] += a * voice.leftPan * std::sin(phi);
            e.rightReal[voice.bus][X] += a * voice.rightPan * std::cos(phi);
            e.rightImaginary[voice.bus][X] += a * voice.rightPan * std::sin(phi);
            e.magnitudes[X] = static_cast<float>(db);
            e.phases[X] = static_cast<float>(phi);
        }
    }
    return e;
}

// The two choir templates and their envelopes, where the preset folders look for them.
void WriteChoirPresets(const testsupport::TempDir& dir)
{
    WriteChoirTemplate(dir.file("choir/E4Amx94L.sms"), 1025, /*varied=*/true);
    WriteChoirTemplate(dir.file("B4Omx94_left_FR172.sms"), 1025, /*varied=*/true);
    WriteFlatEnvelope(dir.file("choir/E4Amx94.env"), kShapeDb);
    // The second shape is 4 dB lower, so dividing by the wrong template's envelope shows up in the
    // levels.
    WriteFlatEnvelope(dir.file("B4Omx94_left.env"), kShapeDb - 4.0f);
}

std::unique_ptr<CSynthesisParams> ChoirParams(bool stereo)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params->SetParameter(SynthesisParam::ChoirTemplateSynthesis, 1.0f, 0.0);
    params->SetParameter(SynthesisParam::StereoSynthesis, stereo ? 1.0f : 0.0f, 0.0);
    return params;
}

// Envelopes of evenly spaced points at each lag's own pitch, as the history holds them; the values
// ripple with the harmonic number modulo `ripple`.
void FillPitchHistory(CEnvelope (&history)[25], CEnvelope* (&pointers)[25], int ripple)
{
    for (int lag = 0; lag < 25; ++lag) {
        CEnvelope& h = history[lag];
        h.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f,
                    0.0f, 1, 0, 0);
        // Each lag has its own spacing, from 150 Hz at lag 0 to 318 Hz at lag 24, and its values
        // are lowered by the lag, so mixing up two lags changes the result.
        const double pitch = 150.0 + 7.0 * lag;
        // The two end points are added first, and the loop then fills in the harmonics between
        // them, stopping short of 22050 Hz.
        h.AddPoint(0.0, -60.0f);
        h.AddPoint(1.0, -70.0f);
        for (int i = 1; i * pitch < 22050.0; ++i)
            h.AddPoint(i * pitch / 22050.0, static_cast<float>(-30.0 - 0.01 * i * pitch + 2.0 * (i % ripple) - lag));
        pointers[lag] = &h;
    }
}

} // namespace

// All six voices from both templates, with moved and interpolated bins (also unmoved ones), averaged
// pitches and envelopes, mapped frequencies and their buses, in mono and in stereo, against the same
// steps worked out voice by voice.
TEST(ChoirHarmonic, EveryVoiceAddsItsMovedTemplateBinsToItsBus)
{
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        testsupport::TempDir dir;
        WriteChoirPresets(dir);
        auto params = ChoirParams(stereo);
        auto synth = MakeSynthesizerOnPresets(dir, params.get());
        ASSERT_NE(synth->GetPresets().choir[1].sms.region, nullptr);
        VoiceEffectState& state = *synth->GetVoiceEffects();
        // The right-hand spectrum has memory only in stereo, so its emptiness tells whether the
        // setting took effect.
        ASSERT_EQ(state.right.real.empty(), !stereo);

        CEnvelope history[25];
        CEnvelope* pointers[25];
        FillPitchHistory(history, pointers, 3);
        constexpr int N = 1025;
        CSmsFrame output;
        output.AllocateResidual(N, CSmsFrame::kResidualBits, 1);
        // A gliding pitch, and a steady 162.5 Hz at which voices 0 and 4 sing template 1's own
        // harmonics unmoved (M = 0), read through the spline all the same; a long voiced run, and a
        // short one that cuts some voices' lags short and leaves one with the newest envelope alone.
        for (const int run : {25, 6})
            for (const bool unmoved : {false, true})
                for (int harmonic : {0, 2, 5}) {
                    SCOPED_TRACE(testing::Message()
                                 << "run " << run << (unmoved ? " unmoved" : " gliding") << " harmonic " << harmonic);
                    state.voicedRun = run;
                    for (int lag = 0; lag < 25; ++lag)
                        state.pitchHistoryA[24 - lag] = unmoved ? 162.5f : 180.0f + 3.0f * lag;
                    const float factor = unmoved ? 1.0f : 1.3f;
                    // The call adds to the buses, so they and the output frame are emptied for
                    // each case. The voices' phases are not reset: they run on from case to case,
                    // and the expectation starts from them.
                    std::fill_n(output.GetResidualMagnitudes(), N, -200.0f);
                    std::fill_n(output.GetResidualPhases(), N, 0.0f);
                    state.main.Clear(N);
                    state.right.Clear(N);
                    for (int slot = 0; slot < 12; ++slot) {
                        state.delayRing[slot].Clear(N);
                        if (stereo)
                            state.rightDelayRing[slot].Clear(N);
                    }
                    // The expectation comes first because the call on the next line changes the
                    // phases it depends on.
                    const ChoirExpectation e = ExpectedChoirHarmonic(*synth, harmonic, pointers, N, factor);
                    synth->AddChoirHarmonic(harmonic, 0.0f, 0.0f, 0.0f, &output, pointers, 0.0f, factor);
                    for (int bus = 0; bus < 13; ++bus) {
                        const SpectrumPair& left = bus == 0 ? state.main : state.delayRing[bus - 1];
                        const SpectrumPair& right = bus == 0 ? state.right : state.rightDelayRing[bus - 1];
                        for (int j = 0; j < N; ++j) {
                            // The tolerance grows with the bin's amplitude and has a floor of
                            // 1e-4, so that bins near zero are not held to an impossible limit.
                            const double tolerance = 1e-4 * (1.0 + std::hypot(e.real[bus][j], e.imaginary[bus][j]));
                            ASSERT_NEAR(left.real[j], e.real[bus][j], tolerance) << bus << " " << j;
                            ASSERT_NEAR(left.imaginary[j], e.imaginary[bus][j], tolerance) << bus << " " << j;
                            if (!stereo)
                                continue;
                            const double rightTolerance =
                                1e-4 * (1.0 + std::hypot(e.rightReal[bus][j], e.rightImaginary[bus][j]));
                            ASSERT_NEAR(right.real[j], e.rightReal[bus][j], rightTolerance) << bus << " " << j;
                            ASSERT_NEAR(right.imaginary[j], e.rightImaginary[bus][j], rightTolerance)
                                << bus << " " << j;
                        }
                    }
                    for (int j = 0; j < N; ++j) {
                        ASSERT_NEAR(output.GetResidualMagnitudes()[j], e.magnitudes[j], 1e-3) << j;
                        // Phases are compared by their difference around the circle, since 0 and
                        // just under two pi are neighbours.
                        ASSERT_NEAR(PhaseDifference(output.GetResidualPhases()[j], e.phases[j]), 0.0, 1e-4) << j;
                    }
                }
    }
}

// Many harmonics rendered in one call (as the voice renderer asks for them) leave the buses, the
// output frame and the voices' phases exactly as the same harmonics one call each: gliding and steady
// pitches, harmonics whose moved regions fall outside the template, in mono and in stereo.
TEST(ChoirHarmonic, ManyHarmonicsInOneCallEqualOneCallEach)
{
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        testsupport::TempDir dir;
        WriteChoirPresets(dir);
        auto params = ChoirParams(stereo);
        // Two synthesizers with equal presets, because each keeps its own phases and buses from
        // call to call.
        auto one = MakeSynthesizerOnPresets(dir, params.get());
        auto many = MakeSynthesizerOnPresets(dir, params.get());
        ASSERT_NE(one->GetPresets().choir[1].sms.region, nullptr);

        CEnvelope history[25];
        CEnvelope* pointers[25];
        FillPitchHistory(history, pointers, 5);
        std::vector<int> harmonics;
        // The first 40 harmonics are all taken and after that every seventh, from 40 up to 159.
        // The list has gaps and reaches harmonics whose source lies beyond the template.
        for (int i = 0; i < 160; i += (i < 40 ? 1 : 7))
            harmonics.push_back(i);
        constexpr int N = 1025;
        for (const bool gliding : {true, false}) {
            SCOPED_TRACE(gliding ? "gliding" : "steady");
            CSmsFrame outputs[2];
            CSmsSynthesizer* synths[2] = {one.get(), many.get()};
            for (int s = 0; s < 2; ++s) {
                VoiceEffectState& state = *synths[s]->GetVoiceEffects();
                // The short run of 3 cuts the lag ranges, so the batch has to deal with shortened
                // and empty ranges as the single calls do.
                state.voicedRun = gliding ? 25 : 3;
                for (int lag = 0; lag < 25; ++lag)
                    state.pitchHistoryA[24 - lag] = gliding ? 110.0f + 4.0f * lag : 162.5f;
                outputs[s].AllocateResidual(N, CSmsFrame::kResidualBits, 1);
                std::fill_n(outputs[s].GetResidualMagnitudes(), N, -200.0f);
            }
            // Nothing is cleared between the two factors or between the two pitch settings, so
            // phases left slightly wrong by one call would show in the next.
            for (const float factor : {0.75f, 1.3f}) {
                for (int harmonic : harmonics)
                    one->AddChoirHarmonic(harmonic, 0.0f, 0.0f, 0.0f, &outputs[0], pointers, 0.0f, factor);
                // The harmonics go in the same order as in the single calls, which the output
                // frame needs because later ones overwrite earlier ones.
                many->AddChoirHarmonics(harmonics.data(), static_cast<int>(harmonics.size()), &outputs[1], pointers,
                                        factor);
            }
            const VoiceEffectState& a = *one->GetVoiceEffects();
            const VoiceEffectState& b = *many->GetVoiceEffects();
            for (int bus = 0; bus < 13; ++bus) {
                const SpectrumPair* pairs[2][2] = {
                    {bus == 0 ? &a.main : &a.delayRing[bus - 1], bus == 0 ? &a.right : &a.rightDelayRing[bus - 1]},
                    {bus == 0 ? &b.main : &b.delayRing[bus - 1], bus == 0 ? &b.right : &b.rightDelayRing[bus - 1]}};
                for (int side = 0; side < (stereo ? 2 : 1); ++side) {
                    // This is an exact comparison of floats, so the batch has to round just as the
                    // single calls do.
                    ASSERT_EQ(pairs[0][side]->real, pairs[1][side]->real) << bus << " " << side;
                    ASSERT_EQ(pairs[0][side]->imaginary, pairs[1][side]->imaginary) << bus << " " << side;
                }
            }
            for (int j = 0; j < N; ++j) {
                ASSERT_EQ(outputs[0].GetResidualMagnitudes()[j], outputs[1].GetResidualMagnitudes()[j]) << j;
                ASSERT_EQ(outputs[0].GetResidualPhases()[j], outputs[1].GetResidualPhases()[j]) << j;
            }
            // The phases must agree too, or the next frame would part even though this one
            // matches.
            EXPECT_EQ(a.choirPhaseTables, b.choirPhaseTables);
            // Two silent choirs would also be equal, so at least one bin has to be other than
            // zero.
            double sum = 0.0;
            for (float value : a.main.real)
                sum += std::fabs(value);
            EXPECT_GT(sum, 0.0); // the choir sang
        }
    }
}

// Evenly spaced linear lists from 0 to 1 (as the choir's history holds them) read through their lines
// give GetValue's values (to the float rounding of a slope, at most one step); lists of another shape
// get no lines.
TEST(ChoirHarmonic, EvenSegmentLinesReadAsTheEnvelope)
{
    // The fixed seed gives the same trials in each run, so a failing trial number can be found
    // again.
    std::mt19937 random(19);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        CEnvelope envelope;
        ConfigurePointEnvelope(&envelope, CEnvelope::kLinear, -20000.0f, 20000.0f);
        // The spacing lies between 60 and 960 Hz, from several hundred points down to about two
        // dozen.
        const double pitch = 60.0 + 900.0 * unit(random);
        envelope.AddPoint(0.0, static_cast<float>(-80.0 * unit(random)));
        envelope.AddPoint(1.0, static_cast<float>(-80.0 * unit(random)));
        for (int i = 1; i * pitch < 22050.0; ++i)
            envelope.AddPoint(i * pitch / 22050.0, static_cast<float>(-80.0 * unit(random)));
        EvenSegmentLines lines;
        lines.Build(envelope);
        // After Build the lines hold the address of the envelope they were made from, and null
        // when its shape cannot be used. That pointer is how a caller knows whether At may be
        // called.
        ASSERT_EQ(lines.envelope, &envelope) << trial;
        std::vector<double> x;
        // The positions run from -0.05 to 1.05, so reading beyond both ends is covered as well.
        for (int k = 0; k < 300; ++k)
            x.push_back(1.1 * unit(random) - 0.05);
        for (int i = 0; i < envelope.GetPointCount(); ++i)
            x.push_back(envelope.GetPoints()[i].x); // on the break points
        for (size_t k = 0; k < x.size(); ++k) {
            const float expected = envelope.GetValue(x[k]);
            const float got = lines.At(x[k]);
            EXPECT_LE(std::fabs(got - expected), 80.0f * 1.2e-7f) << trial << " " << x[k]; // a step at 80
        }
    }
    // A last segment wider than the others is read on its own line.
    CEnvelope wideEnd;
    ConfigurePointEnvelope(&wideEnd, CEnvelope::kLinear, -200.0f, 200.0f);
    for (int i = 0; i <= 3; ++i)
        wideEnd.AddPoint(0.1 * i, static_cast<float>(i * i));
    // The last segment is seven times as wide as the others. At 0.7 it must read 9 - 14 * 4 / 7 =
    // 1, which is its own line and not the next step of the even grid.
    wideEnd.AddPoint(1.0, -5.0f);
    EvenSegmentLines wideLines;
    wideLines.Build(wideEnd);
    ASSERT_EQ(wideLines.envelope, &wideEnd);
    for (const double x : {0.05, 0.3, 0.31, 0.7, 0.999})
        EXPECT_NEAR(wideLines.At(x), wideEnd.GetValue(x), 1e-5) << x;
    CEnvelope uneven, cubic, samples;
    for (CEnvelope* envelope : {&uneven, &cubic}) {
        ConfigurePointEnvelope(envelope, envelope == &cubic ? CEnvelope::kCubic : CEnvelope::kLinear, -200.0f, 200.0f);
        envelope->AddPoint(0.1, 2.0f);
        envelope->AddPoint(envelope == &uneven ? 0.25 : 0.2, 3.0f);
    }
    const float values[] = {1.0f, 2.0f, 3.0f};
    samples.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f, 0.0f,
                      3, /*uniformSpacing=*/0, /*floorGuard=*/0);
    samples.SetUniformValues(values, 3);
    // Each one is refused for its own reason: uneven spacing, a cubic curve, and samples in place
    // of points.
    for (const CEnvelope* envelope : {&uneven, &cubic, &samples}) {
        EvenSegmentLines lines;
        lines.Build(*envelope);
        EXPECT_EQ(lines.envelope, nullptr);
    }
}

// The synthesiser's own history read through the lines its envelopes keep adds the same choir (to a
// float rounding of the levels) as the same envelopes read one by one.
TEST(ChoirHarmonic, HistoryReadThroughItsLinesEqualsTheEnvelopes)
{
    testsupport::TempDir dir;
    WriteChoirPresets(dir);
    auto params = ChoirParams(false);
    auto own = MakeSynthesizerOnPresets(dir, params.get());
    auto given = MakeSynthesizerOnPresets(dir, params.get());
    CEnvelope history[25];
    CEnvelope* pointers[25];
    FillPitchHistory(history, pointers, 5);
    std::vector<int> harmonics(120);
    std::iota(harmonics.begin(), harmonics.end(), 0);
    constexpr int N = 1025;
    CSmsFrame outputs[2];
    CSmsSynthesizer* synths[2] = {own.get(), given.get()};
    // Both get the same pitches, but only the first gets envelopes in its own state. The second is
    // handed the same envelopes from outside on each call.
    for (int s = 0; s < 2; ++s) {
        VoiceEffectState& state = *synths[s]->GetVoiceEffects();
        state.voicedRun = 25;
        for (int lag = 0; lag < 25; ++lag) {
            state.pitchHistoryA[24 - lag] = 110.0f + 4.0f * lag;
            if (s == 0) {
                history[lag].CopyTo(&state.ChoirEnvelopeAtLag(lag));
                // The lines are built after the copy and from the copy, since they belong to the
                // envelope in the state and not to the local one.
                state.ChoirLinesAtLag(lag).Build(state.ChoirEnvelopeAtLag(lag));
                // Without this check a refused list could leave the test comparing plain envelope
                // reading with itself.
                ASSERT_NE(state.ChoirLinesAtLag(lag).envelope, nullptr);
            }
        }
        outputs[s].AllocateResidual(N, CSmsFrame::kResidualBits, 1);
        std::fill_n(outputs[s].GetResidualMagnitudes(), N, -200.0f);
    }
    for (const float factor : {0.75f, 1.3f}) {
        // The form without envelope pointers reads the state's own history, which is where the
        // stored lines come in.
        own->AddChoirHarmonics(harmonics.data(), static_cast<int>(harmonics.size()), &outputs[0], factor);
        given->AddChoirHarmonics(harmonics.data(), static_cast<int>(harmonics.size()), &outputs[1], pointers, factor);
    }
    const VoiceEffectState& a = *own->GetVoiceEffects();
    const VoiceEffectState& b = *given->GetVoiceEffects();
    double sum = 0.0;
    for (int bus = 0; bus < 13; ++bus) {
        const SpectrumPair& x = bus == 0 ? a.main : a.delayRing[bus - 1];
        const SpectrumPair& y = bus == 0 ? b.main : b.delayRing[bus - 1];
        ASSERT_EQ(x.real.size(), y.real.size());
        for (size_t j = 0; j < x.real.size(); ++j) {
            // The lines may round a level differently from the envelope, so the bins are compared
            // with a relative tolerance and not bit for bit.
            EXPECT_NEAR(x.real[j], y.real[j], 1e-5 * (1.0 + std::fabs(y.real[j]))) << bus << " " << j;
            EXPECT_NEAR(x.imaginary[j], y.imaginary[j], 1e-5 * (1.0 + std::fabs(y.imaginary[j]))) << bus << " " << j;
            sum += std::fabs(y.real[j]);
        }
    }
    for (int j = 0; j < N; ++j)
        EXPECT_NEAR(outputs[0].GetResidualMagnitudes()[j], outputs[1].GetResidualMagnitudes()[j], 1e-4) << j;
    EXPECT_GT(sum, 0.0); // the choir sang
}

// The lead and four harmony voices with the choir over a run of voiced frames of changing pitch (and an
// unvoiced one), rendered on 1, 2 and 4 threads: every output spectrum is the same to the bit, in mono
// and in stereo.
TEST(ChoirHarmonic, VoicesRenderedOnSeveralThreadsGiveTheSameSpectra)
{
    testsupport::TempDir dir;
    WriteChoirPresets(dir);
    constexpr int kFrames = 40;
    constexpr int kBinsOut = 1025;
    for (const bool stereo : {false, true}) {
        // On one thread the voices render one by one, each as RenderVoice alone.
        std::vector<std::vector<float>> outputs;
        // The thread count is a setting of the whole program. It is kept here and put back after
        // each run, so other tests do not inherit it.
        const int setting = VoiceRenderThreads();
        for (const int threads : {1, 2, 4}) {
            auto params = ChoirParams(stereo);
            auto set = [&](unsigned id, float value) { params->SetParameter(id, value, CEnvelope::kWholeEnvelope); };
            set(SynthesisParam::HLNLeadVoice, 1.0f);
            const float transpositions[4] = {1.25f, 1.5f, 0.75f, 2.0f};
            // The parameters of the four voices lie 10 numbers apart, so voice k + 1 is reached by
            // adding 10 * k to the number of voice 1.
            for (unsigned k = 0; k < 4; ++k) {
                set(SynthesisParam::HLNVoice1 + 10u * k, 1.0f);
                set(SynthesisParam::HLNVoice1_PitchTransposition + 10u * k, transpositions[k]);
            }
            auto synth = MakeSynthesizerOnPresets(dir, params.get());
            // A failed check leaves the test at once. It stands before the thread count is
            // changed, so the old setting is still in force in that case.
            ASSERT_NE(synth->GetPresets().choir[1].sms.region, nullptr);
            SetVoiceRenderThreads(threads);
            std::vector<float> out;
            for (int f = 0; f < kFrames; ++f) {
                // Frame 17 has pitch 0 and is unvoiced. It breaks the voiced run in the middle, so
                // the frames after it start with a short history again.
                const float f0 = f == 17 ? 0.0f : 180.0f + 40.0f * std::sin(0.3f * f);
                const int harmonics = 40;
                CSmsFrame frames[2];
                // Both frames get the same contents, though the second is passed on only in
                // stereo.
                for (CSmsFrame& frame : frames) {
                    SmsFrameAllocRequest request;
                    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch;
                    request.sineCount = harmonics;
                    request.residualSize = kBinsOut;
                    request.zeroFill = 1;
                    frame.Allocate(request);
                    frame.SetStoredPitch(f0);
                    frame.SetTime(f * synth->GetFramePeriod());
                    for (int k = 0; k < harmonics; ++k) {
                        frame.GetFrequencies()[k] = f0 > 0.0f ? (k + 1) * f0 : 0.0f;
                        frame.GetMagnitudes()[k] = -20.0f - 0.5f * k - (f % 3);
                        frame.GetPhases()[k] = static_cast<float>(WrapPhasePositive(0.7 * k * k + 0.2 * f));
                    }
                    for (int j = 0; j < kBinsOut; ++j) {
                        frame.GetResidualMagnitudes()[j] = -50.0f - 0.02f * j + 3.0f * std::sin(0.1f * j + f);
                        frame.GetResidualPhases()[j] = static_cast<float>(WrapPhasePositive(0.37 * j * j + f));
                    }
                }
                synth->ApplyVoiceEffects(1.0f, &frames[0], 44100, synth->GetFramePeriod(), 0.0,
                                         stereo ? &frames[1] : nullptr);
                // The effects are called directly here and not through a track synthesis, so the
                // test itself has to count the hop after each frame.
                synth->CountHop();
                for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                    // Everything a run gives is put into one list, left before right within each
                    // frame, so two runs can be compared position by position.
                    out.insert(out.end(), frames[c].GetResidualMagnitudes(), frames[c].GetResidualMagnitudes() + kBinsOut);
                    out.insert(out.end(), frames[c].GetResidualPhases(), frames[c].GetResidualPhases() + kBinsOut);
                }
            }
            SetVoiceRenderThreads(setting);
            // The sum of squares shows that the run was not silent. A NaN in the output would also
            // fail this check.
            const double energy = std::inner_product(out.begin(), out.end(), out.begin(), 0.0);
            EXPECT_GT(energy, 0.0) << threads;
            outputs.push_back(std::move(out));
        }
        // The first list comes from one thread and is the reference for the runs on 2 and 4
        // threads.
        for (size_t t = 1; t < outputs.size(); ++t) {
            ASSERT_EQ(outputs[t].size(), outputs[0].size());
            size_t differing = 0;
            // Comparing the bytes also tells 0 from -0, which == would not. The differing values
            // are counted, so a failure gives one number and not thousands of messages.
            for (size_t i = 0; i < outputs[0].size(); ++i)
                differing += std::memcmp(&outputs[t][i], &outputs[0][i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u) << "stereo " << stereo << ", run " << t;
        }
    }
}
