// Pulse marks and phase alignment of a track (ComputeMfpaAndPulses) on crafted activity tables,
// crafted voiced frames, an analysed voice and damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "WorkspaceFixture.h"
#include "core/SmsAnalysisParams.h"
#include "core/VectorLimit.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kFrames = 30;
constexpr float kNone = -100.0f;

class Mfpa : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        ws_ = manager.GetWorkspace(Create(kSoundAnalysisWorkspace));
        ws_->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
        ws_->SynthesisParams = std::make_unique<CSynthesisParams>();
        ws_->SynthesisParams->SetParameter(SynthesisParam::FrameSize, 256.0f, CEnvelope::kWholeEnvelope);
        ws_->SynthesisParams->SetParameter(SynthesisParam::WindowSize, 4.0f, CEnvelope::kWholeEnvelope);
    }

    // A region of unvoiced frames with feature records: band energies -100, the raw activity of
    // the listed bands 1.0 at frame `peakFrame`, and an 8-bin residual.
    std::unique_ptr<CSmsTrack> ActivityTrack(int peakFrame, std::initializer_list<int> bands)
    {
        auto track = testsupport::MakeSmallTrack({kFrames * 0.01}, 0.01, 0, 8);
        CSmsRegion* region = track->GetRegion(0);
        for (int k = 0; k < kFrames; ++k) {
            CSmsFrame* frame = region->GetFrame(k);
            frame->SetStoredPitch(0.0f);
            frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Features});
            auto& v = frame->GetFeatures()->value;
            for (int b = 0; b < 14; ++b)
                v[11 + b] = kNone;
            if (k == peakFrame)
                for (int b : bands)
                    v[51 + b] = 1.0f;
        }
        return track;
    }
    static float Distance(const CSmsTrack& track, int frame, int band)
    {
        return track.GetRegion(0)->GetFrame(frame)->GetFeatures()->value[11 + band];
    }

    CWorkspace* ws_ = nullptr;
};

// A voiced frame's results as floats: its phases, rebuilt residual, pulse position (with a feature
// record) and the points of its two envelopes.
void AppendFrameResults(const CSmsFrame& frame, std::vector<float>& out)
{
    auto append = [&out](const float* values, int count) {
        if (values)
            out.insert(out.end(), values, values + count);
    };
    append(frame.GetPhases(), frame.GetSineCount());
    append(frame.GetResidualMagnitudes(), frame.GetResidualSize());
    append(frame.GetResidualPhases(), frame.GetResidualSize());
    if (frame.GetFeatures())
        out.push_back(frame.GetFeatures()->value[134]);
    for (const CEnvelope* envelope : {frame.GetSpectralShape(), frame.GetResidualEnvelope()})
        for (int p = 0; envelope && p < envelope->GetPointCount(); ++p) {
            out.push_back(static_cast<float>(envelope->GetPoints()[p].x));
            out.push_back(envelope->GetPoints()[p].y);
        }
}

// One band's peak and no pulse frame: the valid distances become the frame index; the analysed
// residual goes to the spare arrays of the unvoiced frames unchanged.
TEST_F(Mfpa, WithoutPulseFramesValidDistancesCountFrames)
{
    auto track = ActivityTrack(10, {0});
    std::vector<float> residual(track->GetRegion(0)->GetFrame(5)->GetResidualMagnitudes(),
                                track->GetRegion(0)->GetFrame(5)->GetResidualMagnitudes() + 8);
    manager.ComputeMfpaAndPulses(track.get(), ws_);
    // The activity lags two frames: the peak is frame 12. Distances from frame 2 (-10) to frame
    // 22 (+10) are valid, frame 0 keeps its distance, frame 1 (-11) and frames past 22 do not.
    for (int k = 0; k < kFrames; ++k) {
        const float expected = (k == 0 || (k >= 2 && k <= 22)) ? static_cast<float>(k) : kNone;
        EXPECT_EQ(Distance(*track, k, 0), expected) << k;
        EXPECT_EQ(Distance(*track, k, 5), kNone) << k;
    }
    EXPECT_EQ(track->GetRegion(0)->GetFrame(12)->GetFeatures()->value[51], 1.0f);
    EXPECT_EQ(track->GetRegion(0)->GetFrame(10)->GetFeatures()->value[51], 0.0f);
    const CSmsFrame* frame = track->GetRegion(0)->GetFrame(5);
    EXPECT_EQ(frame->GetKeptResidualMagnitudes(), residual);
    EXPECT_EQ(frame->GetResidualSize(), 8);
    EXPECT_EQ(frame->GetSpectralShape(), nullptr);
    EXPECT_EQ(h.progress().events().front().title, "Computing MFPA and pulses...");
}

// Four bands peaking together make frame 12 a pulse frame: the distances keep counting from it.
TEST_F(Mfpa, APulseFrameAnchorsTheDistances)
{
    auto track = ActivityTrack(10, {0, 1, 2, 3});
    manager.ComputeMfpaAndPulses(track.get(), ws_);
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < kFrames; ++k) {
            const float expected = (k == 1 || k > 22) ? kNone : static_cast<float>(k - 12);
            EXPECT_EQ(Distance(*track, k, b), expected) << b << " " << k;
        }
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(Distance(*track, k, 4), kNone);
}

// A voiced frame's fundamental moves to the phase the synthesiser's estimator gives; the pulse
// position is a fraction of a period; the residual is rebuilt from the two curves.
TEST_F(Mfpa, TheFundamentalTakesTheEstimatedPhase)
{
    auto track = testsupport::MakeSmallTrack({0.01}, 0.01, 12, 64);
    CSmsFrame* frame = track->GetRegion(0)->GetFrame(0);
    frame->SetStoredPitch(200.0f);
    frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Features});
    frame->GetFeatures()->value[6] = -12.0f;
    for (int i = 0; i < 12; ++i)
        frame->GetFrequencies()[i] = 200.0f * (i + 1);
    const std::vector<float> residual(frame->GetResidualMagnitudes(), frame->GetResidualMagnitudes() + 64);

    CSmsFrame copy;
    frame->CopyTo(&copy, CSmsFrame::kComponentBits, 1);
    CSynthesisParams params;
    ws_->SynthesisParams->CopyTo(&params);
    CSmsSynthesizer estimator(&params, nullptr, nullptr, nullptr, nullptr, nullptr);
    estimator.PushPitchAndLevel(200.0f, -12.0f);
    const double estimate = estimator.EstimatePhaseAlignment(0.0f, 200.0f, &copy);

    manager.ComputeMfpaAndPulses(track.get(), ws_);
    const double expected = std::fmod(std::fmod(estimate, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
    EXPECT_NEAR(frame->GetPhases()[0], expected, 1e-4);
    const float position = frame->GetFeatures()->value[134];
    EXPECT_GE(position, 0.0f);
    EXPECT_LT(position, 1.0f);
    EXPECT_EQ(frame->GetKeptResidualMagnitudes(), residual);
    const int n = static_cast<int>(4 * 256 * std::pow(2.0, ws_->AnalysisParams->ResZeroPaddingFactor) * 0.5 + 1);
    EXPECT_EQ(frame->GetResidualSize(), n);
    ASSERT_NE(frame->GetResidualEnvelope(), nullptr);
    ASSERT_NE(frame->GetSpectralShape(), nullptr);
    // The shape now holds the residual's level curve: linear, its first point the mean of bins 0..9.
    double first = 0.0;
    for (int m = 0; m < 10; ++m)
        first += residual[m];
    EXPECT_NEAR(frame->GetSpectralShape()->GetValue(0.0), first / 10.0, 1e-3);
}

// On an analysed voice every voiced frame gets a pulse position in [0, 1), and above 3500 Hz
// the phase curve only carries the plain step between neighbouring harmonics (no correction).
TEST_F(Mfpa, AnalysedVoiceHasNoCorrectionAbove3500Hz)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    testsupport::TempDir dir;
    const std::string speech = dir.file("speech.wav");
    ASSERT_TRUE(testsupport::MakeSpeech(dir, speech));
    ASSERT_EQ(manager.LoadInputSound(ws_, speech), kWorkspaceOk);
    ws_->SynthesisParams->SetParameter(SynthesisParam::PulseSynthesis, 1.0f, CEnvelope::kWholeEnvelope);
    ASSERT_EQ(manager.AnalyzeWorkspace(ws_, &ws_->SmsFile), kWorkspaceOk);
    const CSmsRegion* region = ws_->SmsFile->GetTrack(0, 0)->GetRegion(0);
    int voiced = 0, checked = 0;
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        const CSmsFrame* frame = region->GetFrame(k);
        if (!(frame->GetPitch() > 0.0f))
            continue;
        ++voiced;
        const float position = frame->GetFeatures()->value[134];
        EXPECT_TRUE(position >= 0.0f && position < 1.0f) << k << " " << position;
        const CEnvelope* curve = frame->GetResidualEnvelope();
        ASSERT_NE(curve, nullptr);
        // Each partial's point follows the one below it only when the partials rise in frequency.
        std::vector<float> rising;
        for (int i = 0; i < frame->GetSineCount(); ++i)
            if (frame->GetFrequencies()[i] > 0.0f)
                rising.push_back(frame->GetFrequencies()[i]);
        if (!std::is_sorted(rising.begin(), rising.end(), std::less_equal<float>()) ||
            static_cast<int>(rising.size()) + 2 != curve->GetPointCount())
            continue;
        for (int p = 2; p + 1 < curve->GetPointCount(); ++p) {
            if (curve->GetPoints()[p].x * 22050.0 <= 3500.0)
                continue;
            EXPECT_LE(std::fabs(curve->GetPoints()[p].y - curve->GetPoints()[p - 1].y), M_PI + 1e-3) << k << " " << p;
            ++checked;
        }
    }
    EXPECT_GT(voiced, 20);
    EXPECT_GT(checked, 100);
}

// Every vector form of the phase shifts and of the estimator's trial scoring gives the same bytes: on
// voiced frames of 80 partials with phases of up to a thousand turns (the remainders the vectors cannot
// trust go through the plain loop), silent partials and frequencies out of order.
TEST_F(Mfpa, EveryVectorFormGivesTheSameFrames)
{
    auto run = [&](int form) {
        auto track = testsupport::MakeSmallTrack({0.4}, 0.01, 80, 96);
        CSmsRegion* region = track->GetRegion(0);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> phase(-6000.0f, 6000.0f), unit(0.0f, 1.0f);
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            CSmsFrame* frame = region->GetFrame(k);
            const float pitch = k % 13 == 5 ? 0.0f : 90.0f + 4.0f * k;
            frame->SetStoredPitch(pitch);
            frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Features});
            frame->GetFeatures()->value[6] = -12.0f;
            for (int i = 0; i < 80; ++i) {
                const float u = unit(random);
                frame->GetFrequencies()[i] = u < 0.1f ? 0.0f : pitch * (i + 1) * (u > 0.95f ? 0.97f : 1.0f);
                frame->GetPhases()[i] = u < 0.5f ? phase(random) : 6.2831f * unit(random);
            }
        }
        EXPECT_EQ(CWorkspaceManager::LimitMfpaVectors(form), std::min(form, VectorLimit::Widest()));
        CSmsSynthesizer::LimitPhaseEstimateVectors(form);
        manager.ComputeMfpaAndPulses(track.get(), ws_);
        CWorkspaceManager::LimitMfpaVectors(VectorLimit::k512BitVectors);
        CSmsSynthesizer::LimitPhaseEstimateVectors(VectorLimit::k512BitVectors);
        std::vector<float> out;
        for (int k = 0; k < region->GetFrameCount(); ++k)
            AppendFrameResults(*region->GetFrame(k), out);
        return out;
    };
    const std::vector<float> plain = run(VectorLimit::kNoVectors);
    EXPECT_GT(plain.size(), 40u * (80 + 2 * 96));
    for (const int form : {VectorLimit::kWideVectors, VectorLimit::k512BitVectors}) {
        const std::vector<float> out = run(form);
        ASSERT_EQ(out.size(), plain.size()) << form;
        EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0) << form;
    }
}

// A voiced frame's results do not depend on the voiced frames after it, though the phase-jump
// corrections carry from each frame to the next: the frames of a run of n and of n + 1 voiced frames
// (without feature records, so the pulse marks do not change with the length) agree byte for byte.
// The partials sound in changing sets, some out of order, with phases of up to a thousand turns.
TEST_F(Mfpa, AVoicedFrameDoesNotDependOnTheFramesAfterIt)
{
    auto run = [&](int frames, int compared) {
        auto track = testsupport::MakeSmallTrack({frames * 0.01}, 0.01, 60, 64);
        CSmsRegion* region = track->GetRegion(0);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> phase(-6000.0f, 6000.0f), unit(0.0f, 1.0f);
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            CSmsFrame* frame = region->GetFrame(k);
            const float pitch = 80.0f + 1.0f * k;
            frame->SetStoredPitch(pitch);
            for (int i = 0; i < 60; ++i) {
                const float u = unit(random);
                frame->GetFrequencies()[i] = u < 0.15f ? 0.0f : pitch * (i + 1) * (u > 0.97f ? 0.95f : 1.0f);
                frame->GetPhases()[i] = u < 0.4f ? phase(random) : 6.2831f * unit(random);
            }
        }
        manager.ComputeMfpaAndPulses(track.get(), ws_);
        std::vector<float> out;
        for (int k = 0; k < compared; ++k)
            AppendFrameResults(*region->GetFrame(k), out);
        return out;
    };
    for (int frames = 8; frames <= 31; ++frames) {
        const std::vector<float> alone = run(frames, frames);
        const std::vector<float> followed = run(frames + 1, frames);
        EXPECT_GT(alone.size(), static_cast<size_t>(frames) * (60 + 2 * 64));
        ASSERT_EQ(alone.size(), followed.size()) << frames;
        EXPECT_EQ(std::memcmp(alone.data(), followed.data(), alone.size() * sizeof(float)), 0) << frames;
    }
}

// Damaged frames give no crash: pitches that are no numbers, a one-bin residual (left as it
// is), more sinusoids than the original's 700 accumulator entries, a region without frames.
TEST_F(Mfpa, DamagedFramesAreLeftAloneOrHandled)
{
    auto track = testsupport::MakeSmallTrack({0.08}, 0.01, 900, 1);
    CSmsRegion* region = track->GetRegion(0);
    region->GetFrame(0)->SetStoredPitch(std::numeric_limits<float>::quiet_NaN());
    region->GetFrame(1)->SetStoredPitch(std::numeric_limits<float>::infinity());
    for (int k = 2; k < region->GetFrameCount(); ++k)
        region->GetFrame(k)->SetStoredPitch(150.0f);
    manager.ComputeMfpaAndPulses(track.get(), ws_);
    for (int k = 0; k < region->GetFrameCount(); ++k)
        EXPECT_EQ(region->GetFrame(k)->GetResidualSize(), 1) << k;

    auto empty = std::make_unique<CSmsTrack>();
    empty->AddRegion(std::make_unique<CSmsRegion>(), -1);
    manager.ComputeMfpaAndPulses(empty.get(), ws_);
    manager.ComputeMfpaAndPulses(nullptr, ws_);
    CWorkspace bare;
    manager.ComputeMfpaAndPulses(track.get(), &bare);
}

} // namespace
