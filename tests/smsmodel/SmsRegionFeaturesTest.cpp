#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "core/ChunkFile.h"
#include "core/CoreChunks.h"
#include "platform/Painter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"

namespace {

constexpr double kPeriod = 0.01;

// A frame with the given pitch in Hz (0: unvoiced) and waveform level.
std::unique_ptr<CSmsFrame> Frame(double t, float pitchHz, float levelDb)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    frame->AllocatePitch(1);
    frame->SetStoredPitch(pitchHz);
    frame->CreateFeatures(1);
    frame->GetFeatures()->mask = 0x3FF;
    frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = levelDb;
    return frame;
}

TEST(SmsRegionFeaturesTest, FeaturesOfPitchLevelAndDuration)
{
    CSmsRegion region;
    // Pitch rising by 1200 cents per second from 0 cents; level falling by 100 dB per second.
    for (int i = 0; i < 5; ++i) {
        const double t = kPeriod * i;
        region.AddFrame(Frame(t, static_cast<float>(440.0 * std::exp2(t)), static_cast<float>(-20.0 - 100.0 * t)));
    }
    region.AddFrame(Frame(0.05, 0.0f, -25.0f)); // unvoiced: no pitch
    region.UpdateRegionFeatures(kPeriod, 0, -1, CSmsRegion::kAllRegionFeatures);
    const RegionFeatures* f = region.GetRegionFeatures();
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->AvgPitch, 24.0f, 1e-3);
    EXPECT_NEAR(f->PitchInterval, 48.0f, 1e-3);
    EXPECT_NEAR(f->Duration, 0.06, 1e-12);
    EXPECT_NEAR(f->PitchSlope, 1200.0f, 0.05);
    EXPECT_NEAR(f->EnergySlope, -100.0f, 0.05);

    // One feature over a clamped range: frames 5 .. 5 of 6.
    region.UpdateRegionFeatures(kPeriod, 9, -1, CSmsRegion::kDuration);
    EXPECT_NEAR(f->Duration, kPeriod, 1e-15);
    EXPECT_NEAR(f->AvgPitch, 24.0f, 1e-3);

    // Frames without a pitch give no pitch features.
    region.UpdateRegionFeatures(kPeriod, 5, 5, CSmsRegion::kAllRegionFeatures);
    EXPECT_EQ(f->AvgPitch, 0.0f);
    EXPECT_EQ(f->PitchInterval, 0.0f);
    EXPECT_EQ(f->PitchSlope, 0.0f);

    CSmsRegion empty;
    empty.UpdateRegionFeatures(kPeriod, 0, -1, CSmsRegion::kAllRegionFeatures);
    EXPECT_EQ(empty.GetRegionFeatures(), nullptr);
}

TEST(SmsRegionFeaturesTest, StubsAreReadForTheFeaturesAndReleasedAfterwards)
{
    RegisterCoreChunks();
    RegisterSmsModelChunks();
    CSmsRegion region;
    region.SetRegionFlags(CSmsRegion::kHasFrames);
    for (int i = 0; i < 4; ++i)
        region.AddFrame(Frame(kPeriod * i, 220.0f, -20.0f - i));
    std::FILE* file = std::tmpfile();
    CChunkFile context(file, 0);
    context.diskCache = 1;
    ASSERT_EQ(region.Write(&context), 0);
    ASSERT_EQ(region.GetFrameFile(), file);

    region.UpdateRegionFeatures(kPeriod, 0, -1, CSmsRegion::kAllRegionFeatures);
    EXPECT_NEAR(region.GetRegionFeatures()->AvgPitch, -1200.0f, 1e-3);
    EXPECT_NEAR(region.GetRegionFeatures()->EnergySlope, -100.0f, 1e-2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(region.GetFrame(i)->GetFlags() & CSmsFrame::kComponentBits, 0u);
        EXPECT_EQ(region.GetFrame(i)->GetTime(), kPeriod * i);
    }
    std::fclose(file);
}

// Words of the expression block read and written by the vibrato analysis.
constexpr int kDeltaPitchHz = 1;
constexpr int kPitchWord = 66;
constexpr int kEnergyWord = 67;
constexpr int kFlatness = 89;
constexpr int kProb = 90;
constexpr int kDepth = 91;
constexpr int kRate = 92;

// A region of n frames at 100 frames per second whose pitch deviation is a clean sinusoid.
void VibratoRegion(CSmsRegion& region, int n, double rateHz, double depthHz)
{
    for (int f = 0; f < n; ++f) {
        auto frame = Frame(kPeriod * f, 220.0f, -20.0f);
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::ExpressionBlocks});
        auto& w = frame->GetExpressionBlocks()->values;
        w[kDeltaPitchHz] = static_cast<float>(depthHz * std::sin(2 * std::numbers::pi * rateHz * f * kPeriod));
        w[kPitchWord] = 0.0f;
        w[kEnergyWord] = 60.0f;
        w[kFlatness] = 100.0f;
        region.AddFrame(std::move(frame));
    }
}

float WordOf(const CSmsRegion& region, int frame, int word)
{
    return region.GetFrame(frame)->GetExpressionBlocks()->values[static_cast<size_t>(word)];
}

TEST(SmsRegionFeaturesTest, CleanVibratoGivesItsRateAndAFastOneIsPenalised)
{
    CSmsRegion slow;
    VibratoRegion(slow, 120, 6.0, 4.0);
    slow.AnalyseVibrato(kPeriod, 0, 120, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    EXPECT_NEAR(WordOf(slow, 60, kRate), 6.0f, 0.1);
    EXPECT_EQ(WordOf(slow, 60, kProb), 1.0f);
    // A DeltaPitchHz of 4 Hz at 6 Hz is a pitch swing of 4 / (sin(0.12 pi) + sin(0.24 pi)) Hz around
    // 220 Hz: about 30 cents.
    const double swing = 4.0 / (std::sin(0.12 * std::numbers::pi) + std::sin(0.24 * std::numbers::pi));
    EXPECT_NEAR(WordOf(slow, 60, kDepth), 600 * std::log2((220.0 + swing) / (220.0 - swing)), 1.0);

    CSmsRegion fast;
    VibratoRegion(fast, 120, 9.0, 4.0);
    fast.AnalyseVibrato(kPeriod, 0, 120, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    const float rate = WordOf(fast, 60, kRate);
    EXPECT_NEAR(rate, 9.0f, 0.15);
    // The score carries at least the rate penalty (rate - 7.5) * 0.1 per frame of the fit.
    const double penalised = (rate - 7.5) * 0.1 - 0.06;
    EXPECT_LE(WordOf(fast, 60, kProb), std::exp(-0.5 * (20 * penalised) * (20 * penalised)) + 1e-6);
}

// A region of a sung vibrato at the karaoke frame rate (256 / 44100 s) around 220 Hz, its DeltaPitchHz
// the mean pitch change over one and two frames either side, as the karaoke features compute it;
// flatness sets the frames' PitchMFPhaseFlatness.
void SungVibratoRegion(CSmsRegion& region, int n, double rateHz, double cents, float flatness)
{
    const double T = 256.0 / 44100.0;
    const auto hz = [&](int f) {
        return 220.0 * std::exp2(cents * std::sin(2 * std::numbers::pi * rateHz * f * T) / 1200);
    };
    for (int f = 0; f < n; ++f) {
        auto frame = Frame(T * f, static_cast<float>(hz(f)), -20.0f);
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::ExpressionBlocks});
        auto& w = frame->GetExpressionBlocks()->values;
        w[kDeltaPitchHz] = static_cast<float>((hz(f + 1) - hz(f - 1) + hz(f + 2) - hz(f - 2)) / 2);
        w[kPitchWord] = static_cast<float>(1200 * std::log2(hz(f) / 440.0));
        w[kEnergyWord] = 60.0f;
        w[kFlatness] = flatness;
        region.AddFrame(std::move(frame));
    }
}

// The depth is that of the sung pitch's swing in cents and the rate its own, from 4.5 to 7.5 Hz (the
// slowest fitted as the others); a wobble of 4 cents is no vibrato even where the phase flatness
// alone would say so.
TEST(SmsRegionFeaturesTest, SungVibratosGiveTheirDepthInCentsAndRate)
{
    const double T = 256.0 / 44100.0;
    for (double rate : {4.5, 5.5, 7.5})
        for (double cents : {20.0, 100.0}) {
            CSmsRegion region;
            SungVibratoRegion(region, 300, rate, cents, 100.0f);
            region.AnalyseVibrato(T, 0, 300, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
            for (int f : {140, 150, 163}) {
                EXPECT_NEAR(WordOf(region, f, kDepth), cents, 0.04 * cents) << rate << " Hz " << cents << " cents";
                EXPECT_NEAR(WordOf(region, f, kRate), rate, 0.1) << rate << " Hz " << cents << " cents";
                EXPECT_EQ(WordOf(region, f, kProb), 1.0f) << rate << " Hz " << cents << " cents";
            }
        }
    CSmsRegion wobble;
    SungVibratoRegion(wobble, 300, 5.0, 4.0, 0.3f);
    wobble.AnalyseVibrato(T, 0, 300, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    EXPECT_NEAR(WordOf(wobble, 150, kDepth), 4.0, 0.5);
    EXPECT_LT(WordOf(wobble, 150, kProb), 0.1f);
}

TEST(SmsRegionFeaturesTest, FramesWithoutAFitKeepTheScoreOne)
{
    CSmsRegion region;
    VibratoRegion(region, 120, 6.0, 4.0);
    // The first crossing of its window is the frame's nearest: no fit.
    region.AnalyseVibrato(kPeriod, 0, 2, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    EXPECT_NEAR(WordOf(region, 0, kProb), std::exp(-0.5 * 18.8 * 18.8), 1e-30);
    EXPECT_EQ(WordOf(region, 0, kDepth), 0.0f);
    EXPECT_EQ(WordOf(region, 0, kRate), 0.0f);

    // Without a pitch (word 66 at the no-value) the words stay as they were.
    region.GetFrame(1)->GetExpressionBlocks()->values[kPitchWord] = -FLT_MAX;
    region.GetFrame(1)->GetExpressionBlocks()->values[kProb] = 0.25f;
    region.AnalyseVibrato(kPeriod, 1, 2, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(WordOf(region, 1, kProb), 0.25f);

    // A frame without its expression blocks stops the whole analysis.
    CSmsRegion missing;
    VibratoRegion(missing, 120, 6.0, 4.0);
    missing.AddFrame(Frame(2.0, 220.0f, -20.0f));
    missing.AnalyseVibrato(kPeriod, 0, 120, nullptr, nullptr, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(WordOf(missing, 60, kRate), 0.0f);
}

TEST(SmsRegionFeaturesTest, DrawingMovesToEachCurveAndLinksTheScores)
{
    CSmsRegion region;
    VibratoRegion(region, 120, 6.0, 4.0);
    platform::RecordingPainter painter;
    const VibratoPens pens{platform::Colour::rgb(255, 0, 0), 1, platform::Colour::rgb(0, 0, 255), 3};
    // x: 128 pixels per second from x0 = 10; y: 100 pixels per unit above y0 = 200.
    region.AnalyseVibrato(kPeriod, 60, 62, &painter, &pens, 10, 0.0, 1.0 / 128, 200, 0.0, 100.0);

    std::vector<std::string> ops;
    for (const auto& call : painter.calls())
        ops.push_back(call.op);
    // Per frame: the model pen, a move and a line per frame of the fit, then the score pen and the
    // score point (the second frame's score is a line from the first's).
    ASSERT_GE(ops.size(), 8u);
    EXPECT_EQ(painter.calls()[0], (platform::RecordingPainter::Call{"setPen", {int(pens.model.word), 1}, ""}));
    EXPECT_EQ(ops[1], "moveTo");
    size_t k = 2;
    while (k < ops.size() && ops[k] == "lineTo")
        ++k;
    ASSERT_LT(k + 1, ops.size());
    EXPECT_GT(k, 10u); // a fit spans three half-periods of about 8 frames
    EXPECT_EQ(painter.calls()[k], (platform::RecordingPainter::Call{"setPen", {int(pens.score.word), 3}, ""}));
    ASSERT_EQ(ops[k + 1], "moveTo");
    // The score of frame 60 (t = 0.6 s, score min(s, 1)) at x = 10 + trunc(76.8).
    EXPECT_EQ(painter.calls()[k + 1].args[0], 86);
    const std::vector<int> firstScore = painter.calls()[k + 1].args;
    const size_t last = ops.size();
    EXPECT_EQ(ops[last - 3], "setPen");
    EXPECT_EQ(ops[last - 2], "moveTo");
    EXPECT_EQ(ops[last - 1], "lineTo");
    EXPECT_EQ(painter.calls()[last - 2].args, firstScore);
    EXPECT_EQ(painter.calls()[last - 1].args[0], 88);
}

} // namespace
