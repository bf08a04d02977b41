// The residual the articulation player measures from a recording: a windowed 16-bit sine read through
// the spectral engine gives, per bin, the magnitude (dB re 32768) and phase that numpy's FFT of the
// same windowed, zero-phase samples gives; harmonics are picked from its peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VoiceDB.h"
#include "singing/ArticulationPlayer.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

TEST(ArticulationResidualPeer, TheResidualOfASineMatchesNumpy)
{
    REQUIRE_NUMPY();
    RegisterSingerDBChunks();
    CStaticInit init;
    SyntheticSingerDB db({{"m", 0, 0}, {"a", 0, 0}});
    const auto part = [](int n) {
        RegionSpec region;
        for (int k = 0; k < n; ++k) {
            FrameSpec frame;
            frame.pitch = 0.0f;
            region.frames.push_back(frame);
        }
        return region;
    };
    CPhU* phu = db.Add(CVoiceDB::kArticulation, "", 1, 0, {part(3), part(10), part(10), part(3)}, 1, 437.0, 1);
    ASSERT_TRUE(phu);
    CArticulationPlayer player;
    player.singerDB = db.db.get();
    player.hop = SyntheticSingerDB::kHop;
    player.SelectTemplate("normal", 0, 1, 0.0f, 1);
    CSpectralProcessor analyser(256, 11, 2.0f, 50, 0);

    // A residual-only call with no full call before it: the position is mapped as a full call would.
    CSmsFrame out;
    CArticulationPlayer::Request request;
    request.flags = CArticulationPlayer::kResidual;
    request.position = 0.3;
    request.duration = 20 * SyntheticSingerDB::kHop;
    request.out = &out;
    request.analyser = &analyser;
    ASSERT_EQ(player.RenderFrame(request), 0);
    ASSERT_NE(out.GetResidualMagnitudes(), nullptr);
    ASSERT_NE(out.GetResidualPhases(), nullptr);
    EXPECT_NEAR(player.GetTemplateTime(), 0.3 * 20 * SyntheticSingerDB::kHop, 1e-9);

    // The samples the player read: frame j of region 1 of the stored track, window centred on it.
    std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(0);
    std::unique_ptr<CSound> sound = phu->LoadSound();
    ASSERT_TRUE(track && sound);
    const int window = analyser.GetWindowLength();
    const int p0 = static_cast<int>(22050 * track->GetRegionStart(1) + 0.5);
    const int j = static_cast<int>((player.GetTemplateTime() + 1e-8) / SyntheticSingerDB::kHop);
    std::vector<short> samples(static_cast<size_t>(window) + 1);
    sound->GetSoundData(samples.data(), window + 1, j * analyser.GetFrameSize() - window / 2 + p0);
    int length = 0;
    const float* w = analyser.GetSpectrumWindow(&length);
    ASSERT_EQ(length, window + 1);
    std::vector<double> input = {static_cast<double>(length), static_cast<double>(2 * (out.GetResidualSize() - 1))};
    for (int i = 0; i < length; ++i)
        input.push_back(samples[static_cast<size_t>(i)]);
    for (int i = 0; i < length; ++i)
        input.push_back(w[i]);
    const std::vector<double> peer = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=float)
n, F = int(v[0]), int(v[1])
s, w = v[2:2 + n], v[2 + n:2 + 2 * n]
y = (s * w).astype(np.float32)
c = (n - 1) // 2
b = np.zeros(F, dtype=np.float32)
b[:c] = y[c:2 * c]
b[F - c:] = y[:c]
X = np.fft.rfft(b.astype(float))
m = np.abs(X)
db = np.where(m > 0, 20 * np.log10(np.maximum(m, 1e-300) / 32768.0), -1e30)
for a, p in zip(db, np.angle(X)):
    print(a, p)
)",
                                                           testsupport::formatNumbers(input));
    ASSERT_EQ(static_cast<int>(peer.size()), 2 * out.GetResidualSize());
    const float* magnitudes = out.GetResidualMagnitudes();
    const float* phases = out.GetResidualPhases();
    float loudest = -1e30f;
    for (int k = 0; k < out.GetResidualSize(); ++k)
        loudest = std::max(loudest, magnitudes[k]);
    EXPECT_GT(loudest, -20.0f); // the 437 Hz sine of amplitude 8000 (-12.3 dB)
    int compared = 0;
    for (int k = 0; k < out.GetResidualSize(); ++k) {
        const double peerDb = peer[2 * static_cast<size_t>(k)];
        if (peerDb < loudest - 80.0)
            continue; // window side lobes below the float resolution of both
        ++compared;
        EXPECT_NEAR(magnitudes[k], peerDb, 0.05) << "bin " << k;
        const double phaseError = std::remainder(phases[k] - peer[2 * static_cast<size_t>(k) + 1], 2.0 * M_PI);
        EXPECT_NEAR(phaseError, 0.0, 0.01) << "bin " << k;
    }
    EXPECT_GT(compared, 5);
}
