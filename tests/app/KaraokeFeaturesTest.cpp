// The karaoke frame features on crafted tracks, the phase-flatness pass against numpy, and the
// karaoke analysis of a real recording.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "app/KaraokePhaseFlatness.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

namespace {

constexpr double kPeriod = 256.0 / 44100.0;

// One region whose frame k has pitch hz[k] (0: unvoiced).
std::unique_ptr<CSmsTrack> PitchTrack(const std::vector<float>& hz)
{
    auto track = testsupport::MakeSmallTrack({hz.size() * kPeriod}, kPeriod);
    for (size_t k = 0; k < hz.size(); ++k)
        track->GetRegion(0)->GetFrame(static_cast<int>(k))->SetStoredPitch(hz[k]);
    return track;
}

float Feature(const CSmsTrack& track, int frame, int entry)
{
    return track.GetRegion(0)->GetFrame(frame)->GetExpressionBlocks()->values[entry];
}

TEST(KaraokeFeatures, ShortVoicedRunsBeforeAnUnvoicedFrameGo)
{
    // Runs of 1, 2, 3 and 4 voiced frames, each followed by an unvoiced one, then a run of 2 that
    // reaches the region's end.
    const std::string pattern = "UVUVVUVVVUVVVVUVV";
    const std::string expected = "UUUUUUUUUUVVVVUVV";
    std::vector<float> hz;
    for (char c : pattern)
        hz.push_back(c == 'V' ? 220.0f : 0.0f);
    auto track = PitchTrack(hz);
    ASSERT_EQ(CWorkspaceManager::ComputeKaraokeFrameFeatures(track.get()), 0);
    for (size_t k = 0; k < pattern.size(); ++k) {
        const CSmsFrame* frame = track->GetRegion(0)->GetFrame(static_cast<int>(k));
        EXPECT_EQ(frame->GetPitch() > 0.0f, expected[k] == 'V') << k;
        EXPECT_NE(frame->GetExpressionBlocks(), nullptr);
    }
}

TEST(KaraokeFeatures, AnOctaveJumpBetweenSteadyNeighboursBecomesTheirMean)
{
    std::vector<float> hz(12, 220.0f);
    hz[6] = 440.0f;
    auto track = PitchTrack(hz);
    CWorkspaceManager::ComputeKaraokeFrameFeatures(track.get());
    EXPECT_NEAR(track->GetRegion(0)->GetFrame(6)->GetPitch(), 220.0f, 0.01f);
    EXPECT_NEAR(Feature(*track, 6, 66), 1200.0 * std::log2(220.0 / 440.0), 0.01);
}

// A rising line of 10 cents per frame: DeltaPitch is the mean of the pairs that exist.
TEST(KaraokeFeatures, DeltaFeaturesUseOnlyExistingNeighbourPairs)
{
    std::vector<float> hz;
    for (int k = 0; k < 10; ++k)
        hz.push_back(static_cast<float>(440.0 * std::exp2(10.0 * k / 1200.0)));
    auto track = PitchTrack(hz);
    CWorkspaceManager::ComputeKaraokeFrameFeatures(track.get());
    const float expected[] = {0, 20, 30, 30, 30, 30, 30, 30, 20, 0};
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(Feature(*track, k, 0), expected[k], 0.01) << k;
        EXPECT_NEAR(Feature(*track, k, 66), 10.0 * k, 0.01) << k;
        EXPECT_EQ(Feature(*track, k, 2), 0.0f) << k; // no energies: no DeltaEnergy
    }
    // The frequencies' deltas in Hz as well.
    EXPECT_NEAR(Feature(*track, 1, 1), hz[2] - hz[0], 0.01);
}

TEST(KaraokeFeatures, TheFlatnessWindowIsAThirdOfASecondOdd)
{
    EXPECT_EQ(CKaraokePhaseFlatness::WindowFrames(kPeriod), 57);
    EXPECT_EQ(CKaraokePhaseFlatness::WindowFrames(0.01), 33);
    EXPECT_EQ(CKaraokePhaseFlatness::WindowFrames(0.011), 31);
}

// A damaged track whose frame period is 0 keeps its other features and gets no flatness.
TEST(KaraokeFeatures, AFramePeriodOfZeroSkipsTheFlatnessPass)
{
    auto track = PitchTrack(std::vector<float>(20, 220.0f));
    track->SetFramePeriod(0.0);
    EXPECT_EQ(CWorkspaceManager::ComputeKaraokeFrameFeatures(track.get()), 0);
    EXPECT_EQ(Feature(*track, 10, 89), 0.0f);
    EXPECT_NEAR(Feature(*track, 10, 66), 1200.0 * std::log2(0.5), 0.01);
    auto empty = std::make_unique<CSmsTrack>();
    EXPECT_EQ(CWorkspaceManager::ComputeKaraokeFrameFeatures(empty.get()), 0);
}

// The flatness of a 5.5 Hz vibrato's DeltaPitch agrees with numpy's version of the same steps.
TEST(KaraokeFeaturesPeers, PhaseFlatnessAgreesWithNumpy)
{
    REQUIRE_NUMPY();
    const int frames = 400;
    std::vector<float> deltaPitch(frames);
    std::vector<double> input;
    for (int x = 0; x < frames; ++x) {
        deltaPitch[x] = static_cast<float>(50.0 * std::sin(2.0 * M_PI * 5.5 * x * kPeriod) + 3.0 * std::cos(0.9 * x));
        input.push_back(deltaPitch[x]);
    }
    const int d = CKaraokePhaseFlatness::WindowFrames(kPeriod);
    CKaraokePhaseFlatness pass(kPeriod, d);
    const std::vector<float> ours = pass.Compute(deltaPitch);

    const std::string script = R"(
import sys, numpy as np
p = np.array(sys.stdin.read().split(), dtype=np.float64)
period = 256.0 / 44100.0
rate = 1.0 / period
F = len(p)
D = int(0.33 / period)
if D % 2 == 0: D += 1
x = np.arange(D) / (D - 1)
a = [np.float32(v) for v in (0.47, 0.45, -0.01, 0.01)]
w = a[0] - a[1] * np.cos(2 * np.pi * x) + a[2] * np.cos(4 * np.pi * x) - a[3] * np.cos(6 * np.pi * x)
w = (w * (2.0 / w.sum())).astype(np.float32)
N = 2
while N <= D - 2: N *= 2
c = (D - 1) // 2
bands = [(3, 8), (4, 9), (5, 10), (6, 11), (7, 12)]
S = np.zeros((F, 5))
for i in range(F):
    h = max(0, int(i - D / 2.0)); e = min(F - 1, int(i + D / 2.0), h + D - 1)
    seg = np.zeros(D, dtype=np.float32); seg[:e - h + 1] = p[h:e + 1]
    seg = (seg - np.float32(seg.astype(np.float64).mean())).astype(np.float32)
    y = (seg * w).astype(np.float64)
    buf = np.zeros(N); buf[:c] = y[c:2 * c]; buf[N - c:] = y[:c]
    X = np.fft.rfft(buf)
    ph = np.angle(X)
    ph[0] = np.pi if X[0].real < 0 else 0.0
    ph[N // 2] = np.pi if X[N // 2].real < 0 else 0.0
    for b, (lo, hi) in enumerate(bands):
        for k in range(N // 2):
            f = k * rate / N
            if lo < f < hi:
                S[i, b] += np.remainder(ph[k + 1] - ph[k] + np.pi, 2 * np.pi) - np.pi
out = []
for i in range(F):
    s = max(0, int(i - 0.4 * D)); t = min(F - 1, int(i + 0.4 * D), s + D - 1)
    best = 1e20
    for b in range(5):
        tot = sum(abs(S[j - 2, b] + S[j - 1, b] - S[j + 1, b] - S[j + 2, b]) for j in range(max(s, 2), min(t, F - 3) + 1))
        best = min(best, tot)
    out.append(0.1 * best)
print(' '.join(repr(v) for v in out))
)";
    const std::vector<double> theirs = testsupport::runNumpy(script, testsupport::formatNumbers(input));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(frames));
    // Away from the ends the windows hold no slow movement the C++ pass would take out first.
    for (int x = d; x < frames - d; ++x)
        EXPECT_NEAR(ours[x], theirs[x], 1e-3 * std::max(1.0, std::fabs(theirs[x]))) << x;
}

// Karaoke analysis of a real recording: the features go to the generic just appended, also when
// the file already holds one.
TEST_F(WorkspaceFixture, KaraokeAnalysisFillsTheNewGenericsFeatures)
{
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeVibratoTone(tone));
    CWorkspace& ws = *manager.GetWorkspace(Create(kKaraokeWorkspace));
    CSound sound(tone.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    EXPECT_EQ(manager.AnalyzeKaraokeSound(&ws, nullptr, &ws.KaraokeFiles[1]), kWorkspaceBadArgument);
    std::unique_ptr<CSmsFile>& slot = ws.KaraokeFiles[1];
    slot->AddNewGeneric(-1)->AddNewTrack(-1);
    ASSERT_EQ(manager.AnalyzeKaraokeSound(&ws, &sound, &slot), kWorkspaceOk);
    // 172 frames per second, as the set keeps it: 44100 over a whole hop.
    EXPECT_NEAR(ws.AnalysisParams->FrameRate, 172.0f, 0.3f);
    EXPECT_EQ(ws.AnalysisParams->MelAnalysis, 1);
    ASSERT_EQ(slot->GetGenericCount(), 2);
    const CSmsTrack* track = slot->GetTrack(1, 0);
    const CSmsRegion* region = track->GetRegion(0);
    int vibrato = 0;
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        const SmsFrameExpressionBlocks* blocks = region->GetFrame(k)->GetExpressionBlocks();
        ASSERT_NE(blocks, nullptr) << k;
        vibrato += blocks->values[92] > 4.5f && blocks->values[92] < 6.5f;
    }
    // The tone's 5.5 Hz vibrato is found in most frames.
    EXPECT_GT(vibrato, region->GetFrameCount() / 3);
}

} // namespace
