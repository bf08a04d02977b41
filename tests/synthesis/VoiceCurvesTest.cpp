#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "SynthesisFixtures.h"
#include "core/ChunkFile.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "smsmodel/SmsFile.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

std::unique_ptr<CSmsSynthesizer> MakeSynthesizer(CSynthesisParams* params)
{
    return std::make_unique<CSmsSynthesizer>(params, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The points of an envelope as (Hz, value).
std::vector<std::pair<double, float>> PointsInHz(const CEnvelope& envelope)
{
    std::vector<std::pair<double, float>> points;
    for (int i = 0; i < envelope.GetPointCount(); ++i) {
        double x = 0.0;
        float y = 0.0f;
        envelope.GetPoint(i, &x, &y);
        points.emplace_back(x * 22050.0, y);
    }
    return points;
}

void ExpectPoints(const CEnvelope& envelope, const std::vector<std::pair<double, float>>& expected)
{
    const auto points = PointsInHz(envelope);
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
    synth->BuildHarmonicLevelCurve(200.0f);
    // The fourth point (800 Hz) falls on the third.
    ExpectPoints(synth->GetHarmonicBreathCurve(), {{0, 1}, {300, 1}, {800, -10}, {3000, 0}, {22050, 0}});
    synth->BuildHarmonicLevelCurve(450.0f);
    ExpectPoints(synth->GetHarmonicBreathCurve(), {{0, 0}, {675, 0}, {900, -15}, {1800, -15}, {7000, 0}, {22050, 0}});
}

TEST(VoiceLevelCurves, BreathinessCurveFollowsThePitch)
{
    auto params = synthtest::MakeParams(44100, 256, 0);
    auto synth = MakeSynthesizer(params.get());
    synth->BuildBreathinessLevelCurve(200.0f);
    ExpectPoints(synth->GetBreathinessLevelCurve(), {{0, -90}, {200, -50}, {800, -35}, {2000, -10}, {22050, 0}});
    synth->BuildBreathinessLevelCurve(450.0f);
    ExpectPoints(synth->GetBreathinessLevelCurve(), {{0, -90}, {450, -50}, {1800, -35}, {2000, -10}, {22050, 0}});
}

namespace {

constexpr float kTemplateDb = -30.0f;
constexpr float kShapeDb = -10.0f;
constexpr float kHistoryDb = -40.0f;
constexpr int kTemplateBins = 65;

void WriteFlatEnvelope(const std::string& path, float value)
{
    CEnvelope envelope;
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f,
                       200.0f, value, 1, 0, 0);
    envelope.AddPoint(0.5, value);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(envelope.Write(file.get()), 0);
    ASSERT_EQ(file->Close(), 0);
}

// Choir template 1: 415 frames of a flat residual at -30 dB with phases 0.
void WriteChoirTemplate(const std::string& path)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(256.0 / 44100.0);
    auto region = std::make_unique<CSmsRegion>();
    for (int n = 0; n < 415; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * 256.0 / 44100.0);
        frame->AllocateResidual(kTemplateBins, CSmsFrame::kResidualBits, 1);
        std::fill_n(frame->GetResidualMagnitudes(), kTemplateBins, kTemplateDb);
        region->AddFrame(std::move(frame));
    }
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
    WriteChoirTemplate(dir.file("choir/E4Amx94L.sms"));
    WriteFlatEnvelope(dir.file("choir/E4Amx94.env"), kShapeDb);
    auto params = synthtest::MakeParams(44100, 256, 0);
    params->SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params->SetParameter(SynthesisParam::ChoirTemplateSynthesis, 1.0f, 0.0);
    SetPresetFolders({dir.path().string()});
    auto synth = MakeSynthesizer(params.get());
    SetPresetFolders({});
    ASSERT_NE(synth->GetPresets().choir[0].sms.region, nullptr);
    ASSERT_EQ(synth->GetPresets().choir[1].sms.region, nullptr);

    VoiceEffectState& state = *synth->GetVoiceEffects();
    for (int v = 1; v < kChoirVoiceCount; ++v)
        state.choirVoices[v].gain = 0.0f; // voice 0 alone
    state.pitchHistoryA.back() = 200.0f;
    state.voicedRun = 0; // empty lag ranges: the newest pitch and envelope
    CEnvelope history[25];
    CEnvelope* pointers[25];
    for (int lag = 0; lag < 25; ++lag) {
        history[lag].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                               -200.0f, 200.0f, lag == 0 ? kHistoryDb : 0.0f, 1, 0, 0);
        pointers[lag] = &history[lag];
    }
    constexpr int N = 513;
    CSmsFrame output;
    output.AllocateResidual(N, CSmsFrame::kResidualBits, 1);
    std::fill_n(output.GetResidualMagnitudes(), N, -200.0f);

    synth->AddChoirHarmonic(0, 0.0f, 0.0f, 0.0f, &output, pointers, 0.0f, 1.0f);

    // E = 200 Hz, F = 162.5 Hz: bins round(512 * 200 / 22050) = 5, half width round(512 * 162.5 / 44100) = 2.
    const double phase = WrapPhasePositive((200.0 - 162.5) * synth->GetFramePeriod() * kTwoPi);
    EXPECT_NEAR(state.choirPhaseTables[0][0], phase, 1e-9);
    const float db = kHistoryDb - kShapeDb + 3.0f + kTemplateDb;
    for (int j = 0; j < N; ++j) {
        const bool written = j >= 3 && j < 7;
        EXPECT_NEAR(output.GetResidualMagnitudes()[j], written ? db : -200.0f, 1e-3) << j;
        const double a = written ? 0.8 * 0.5 * DbToAmplitude(db) : 0.0;
        EXPECT_NEAR(state.main.real[j], a * std::cos(phase), 1e-2) << j;
        EXPECT_NEAR(state.main.imaginary[j], a * std::sin(phase), 1e-2) << j;
        if (written) {
            EXPECT_NEAR(output.GetResidualPhases()[j], phase, 1e-5);
        }
    }
}
