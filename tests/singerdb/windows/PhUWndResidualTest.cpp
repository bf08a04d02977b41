// The original residual of a PhU against numpy: the windowed spectrum of the same samples (scipy's
// window, scaled to sum 2, placed zero-phase, zero-padded twice) in dB re 32768 and phases, on a
// synthetic harmonic sound; and the harmonics picked for voiced frames without sinusoids.
#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/SmsAnalysisParams.h"
#include "singerdb/windows/PhUWnd.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"

namespace {

// A sound of harmonics k = 1..n of f0 with amplitudes 8000 / k and phases k / 3.
std::unique_ptr<CSound> HarmonicSound(int rate, double seconds, double f0, int harmonics)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(rate);
    std::vector<short> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= harmonics && k * f0 < rate / 2.0; ++k)
            v += 8000.0 / k * std::sin(2.0 * M_PI * k * f0 * i / rate + k / 3.0);
        samples[i] = static_cast<short>(std::lround(v));
    }
    sound->WriteSamples(samples.data(), static_cast<int>(samples.size()), 0);
    return sound;
}

// One region of frames every period with the pitch in cents (or none) and no sinusoids.
std::unique_ptr<CSmsTrack> PitchTrack(double duration, double period, float hz)
{
    auto track = testsupport::MakeSmallTrack({duration}, period);
    CSmsRegion* region = track->GetRegion(0);
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        frame->SetStoredPitch(hz > 0.0f ? static_cast<float>(1200.0 * std::log2(hz / 440.0)) : -FLT_MAX);
        frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
    }
    return track;
}

// The residual window: Hamming, 4 hops.
const CSmsAnalysisParams& Hamming()
{
    static CSmsAnalysisParams* params = [] {
        auto* p = new CSmsAnalysisParams;
        p->ResWindowType = 0;
        p->ResWindowSize = 4;
        p->FrameRate = 172.265625f;
        return p;
    }();
    return *params;
}

const char* const kSpectrum = R"(
import sys, numpy as np
import scipy.signal.windows as W
v = sys.stdin.read().split()
L, start, F = int(v[0]), int(v[1]), int(v[2])
s = np.array(v[3:], dtype=np.float64)
seg = np.zeros(L)
for j in range(L):
    i = start + j
    if 0 <= i < len(s): seg[j] = s[i]
w = W.hamming(L); w = 2.0 * w / w.sum()
y = seg * w
c = (L - 1) // 2
buf = np.zeros(F)
buf[:c] = y[c:2 * c]
buf[F - c:] = y[:c]
X = np.fft.rfft(buf)
mag = 20 * np.log10(np.maximum(np.abs(X), 1e-30) / 32768.0)
ph = np.angle(X)
ph[0] = 0.0 if X[0].real >= 0 else np.pi
ph[-1] = 0.0 if X[-1].real >= 0 else np.pi
print('\n'.join(repr(float(a)) for a in np.concatenate([mag, ph])))
)";

} // namespace

TEST(PhUWndResidual, MatchesNumpyAtEveryFrameIncludingTheSoundsEnds)
{
    REQUIRE_PYTHON_MODULE("scipy");
    const int rate = 22050;
    auto sound = HarmonicSound(rate, 0.3, 220.0, 30);
    auto epr = PitchTrack(0.3, 0.05, 220.0f);
    std::unique_ptr<CSmsTrack> residual;
    ASSERT_EQ(CPhUWnd::ComputeOriginalResidual(sound.get(), epr.get(), Hamming(), &residual), 0);
    ASSERT_NE(residual, nullptr);
    const int hop = static_cast<int>(rate / 172.265625 + 0.5);
    const int L = static_cast<int>(4 * hop + 1.5);
    std::vector<short> samples(static_cast<std::size_t>(sound->GetSampleCount()));
    sound->GetSoundData(samples.data(), static_cast<int>(samples.size()), 0);
    // The first frame's window reaches before the sound, the last one's past its end.
    for (int j : {0, 3, 5}) {
        const CSmsFrame* d = residual->GetRegion(0)->GetFrame(j);
        ASSERT_NE(d, nullptr);
        const int n = d->GetResidualSize() - 1;
        ASSERT_GT(n, 0);
        const int centre = static_cast<int>(d->GetTime() * rate + 0.5);
        std::ostringstream in;
        in << L << " " << centre - (L - 1) / 2 << " " << 2 * n;
        for (short s : samples)
            in << " " << s;
        const std::vector<double> expected = testsupport::runNumpy(kSpectrum, in.str());
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(2 * (n + 1)));
        int compared = 0;
        for (int k = 0; k <= n; ++k) {
            const double want = expected[static_cast<std::size_t>(k)];
            if (want < -120.0)
                continue;
            ++compared;
            EXPECT_NEAR(d->GetResidualMagnitudes()[k], want, 0.01) << j << " bin " << k;
            const double dp =
                std::remainder(d->GetResidualPhases()[k] - expected[static_cast<std::size_t>(n + 1 + k)], 2.0 * M_PI);
            if (want > -60.0)
                EXPECT_NEAR(dp, 0.0, 2e-3) << j << " bin " << k;
        }
        EXPECT_GT(compared, n / 2);
    }
    // The voiced frames got their harmonics at multiples of the pitch: 11025 / 220 = 50 of them.
    const CSmsFrame* c = epr->GetRegion(0)->GetFrame(3);
    ASSERT_EQ(c->GetSineCount(), 50);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(c->GetFrequencies()[k], k + 1.0, 0.02) << k;
        EXPECT_NEAR(c->GetMagnitudes()[k], 20.0 * std::log10(8000.0 / (k + 1) / 32768.0), 1.0) << k;
    }
    // Above the sound's 30 harmonics only the window's side lobes are left.
    EXPECT_LT(c->GetMagnitudes()[45], -80.0f);
}

TEST(PhUWndResidual, HarmonicCountFollowsThePitchAndTheSoundsNyquist)
{
    struct Case {
        int rate;
        float hz;
        int harmonics;
    };
    for (const Case& c : {Case{44100, 50.0f, 400}, Case{44100, 441.0f, 50}, Case{22050, 441.0f, 25}}) {
        auto sound = HarmonicSound(c.rate, 0.1, c.hz, 5);
        auto epr = PitchTrack(0.1, 0.05, c.hz);
        std::unique_ptr<CSmsTrack> residual;
        CPhUWnd::ComputeOriginalResidual(sound.get(), epr.get(), Hamming(), &residual);
        EXPECT_EQ(epr->GetRegion(0)->GetFrame(1)->GetSineCount(), c.harmonics) << c.rate << " " << c.hz;
        // The pitch's first harmonic lands on 1 at either rate (50 Hz is below the window's resolution).
        if (c.hz > 400.0f)
            EXPECT_NEAR(epr->GetRegion(0)->GetFrame(1)->GetFrequencies()[0], 1.0, 0.02) << c.rate;
    }
}

TEST(PhUWndResidual, UnvoicedFramesAndFramesWithSinesKeepTheirSinesButGetAResidual)
{
    auto sound = HarmonicSound(22050, 0.2, 220.0, 5);
    auto epr = PitchTrack(0.2, 0.05, 0.0f);
    // Frame 1 is voiced but has sinusoids already.
    CSmsRegion* region = epr->GetRegion(0);
    region->GetFrame(1)->AllocateSines(3, CSmsFrame::kSineBits, 1);
    region->GetFrame(1)->SetStoredPitch(-1200.0f); // 220 Hz
    region->GetFrame(1)->GetFrequencies()[0] = 123.0f;
    std::unique_ptr<CSmsTrack> residual;
    ASSERT_EQ(CPhUWnd::ComputeOriginalResidual(sound.get(), epr.get(), Hamming(), &residual), 0);
    EXPECT_EQ(region->GetFrame(0)->GetSineCount(), 0);
    EXPECT_EQ(region->GetFrame(1)->GetSineCount(), 3);
    EXPECT_EQ(region->GetFrame(1)->GetFrequencies()[0], 123.0f);
    for (int j = 0; j < 2; ++j) {
        const CSmsFrame* d = residual->GetRegion(0)->GetFrame(j);
        EXPECT_GT(d->GetResidualSize(), 0);
        EXPECT_NE(d->GetResidualPhases(), nullptr);
        // The copy carries no sinusoids.
        EXPECT_EQ(d->GetFlags() & CSmsFrame::kSineBits, 0u);
    }
    // Without a sound nothing is computed.
    EXPECT_EQ(CPhUWnd::ComputeOriginalResidual(nullptr, epr.get(), Hamming(), &residual), 1);
    EXPECT_EQ(residual, nullptr);
}
