// Peak-region transposition: the residual moves region by region with its peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/Interpolation.h"
#include "core/Phase.h"
#include "synthesis/SmsSynthesizer.h"
#include "SynthesisFixtures.h"

using synthtest::MakeParams;

namespace {

constexpr int kBins = 513; // over 0 .. 22050 Hz at 44100 Hz: u = 512 / 22050 bins per Hz
constexpr double kBinsPerHz = 512.0 / 22050.0;

// The distance of two phases on the circle.
double AngleBetween(double a, double b)
{
    return std::fabs(std::remainder(a - b, kTwoPi));
}

// Sinusoids at the frequencies (phases as given) over a residual of magnitude `floor` dB with a
// -20 dB bump of 5 bins under each sinusoid, phases 0.01 per bin.
std::unique_ptr<CSmsFrame> PeakFrame(const std::vector<float>& frequencies, const std::vector<float>& phases,
                                     float floor)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits;
    request.sineCount = static_cast<int>(frequencies.size());
    request.residualSize = kBins;
    frame->Allocate(request);
    for (int k = 0; k < kBins; ++k) {
        frame->GetResidualMagnitudes()[k] = floor;
        frame->GetResidualPhases()[k] = 0.01f * k;
    }
    for (size_t i = 0; i < frequencies.size(); ++i) {
        frame->GetFrequencies()[i] = frequencies[i];
        frame->GetMagnitudes()[i] = -20.0f;
        frame->GetPhases()[i] = phases[i];
        const int centre = static_cast<int>(std::lround(kBinsPerHz * frequencies[i]));
        for (int k = centre - 2; k <= centre + 2; ++k)
            if (k >= 0 && k < kBins)
                frame->GetResidualMagnitudes()[k] = -20.0f;
    }
    return frame;
}

int LoudestBin(const CSmsFrame& frame, int from, int to)
{
    const float* m = frame.GetResidualMagnitudes();
    return static_cast<int>(std::max_element(m + from, m + to) - m);
}

} // namespace

// A frame with one peak moves its whole residual as one region; the bins above 10 kHz stay.
TEST(PeakTransposition, OnePeakMovesTheWholeResidual)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = PeakFrame({1000.0f}, {0.7f}, -80.0f);
    frame->GetResidualMagnitudes()[400] = -10.0f; // above 10 kHz
    ASSERT_EQ(synthesizer.TransposeByPeakRegions(2.0f, frame.get(), 44100, 256.0 / 44100, nullptr), 0);
    EXPECT_FLOAT_EQ(frame->GetFrequencies()[0], 2000.0f);
    EXPECT_FLOAT_EQ(frame->GetPhases()[0], 0.7f); // a new peak keeps its phase
    EXPECT_EQ(LoudestBin(*frame, 0, 232), static_cast<int>(std::lround(kBinsPerHz * 2000.0)));
    EXPECT_NEAR(frame->GetResidualMagnitudes()[46], -20.0f, 0.5f);
    EXPECT_LE(frame->GetResidualMagnitudes()[10], -200.0f); // nothing moved below the region's new start
    EXPECT_FLOAT_EQ(frame->GetResidualMagnitudes()[400], -10.0f);
    EXPECT_FLOAT_EQ(frame->GetResidualMagnitudes()[300], -80.0f);
}

// A peak whose new frequency passes 10 kHz stops the moving; the residual above the output bins
// stays as analysed.
TEST(PeakTransposition, APeakPastTenKilohertzStopsTheMoving)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = PeakFrame({3000.0f, 6000.0f, 11000.0f}, {0.1f, 0.2f, 0.3f}, -80.0f);
    synthesizer.TransposeByPeakRegions(2.0f, frame.get(), 44100, 256.0 / 44100, nullptr);
    EXPECT_FLOAT_EQ(frame->GetFrequencies()[0], 6000.0f);
    EXPECT_FLOAT_EQ(frame->GetFrequencies()[1], 12000.0f);
    EXPECT_FLOAT_EQ(frame->GetFrequencies()[2], 11000.0f); // never reached
    EXPECT_EQ(LoudestBin(*frame, 0, 232), static_cast<int>(std::lround(kBinsPerHz * 6000.0)));
    const int high = static_cast<int>(std::lround(kBinsPerHz * 11000.0));
    EXPECT_FLOAT_EQ(frame->GetResidualMagnitudes()[high], -20.0f);
}

// Factor 1 with every peak continuing: every region stays in place, and each peak's new phase is the
// reference frame's phase at its bin plus the peak's analysed phase advance since the last frame;
// its region's phases turn with it.
TEST(PeakTransposition, FactorOneKeepsTheRegionsAndCarriesThePhases)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const double period = 256.0 / 44100;
    auto first = PeakFrame({1000.0f, 3000.0f}, {0.5f, 1.0f}, -40.0f);
    synthesizer.TransposeByPeakRegions(1.0f, first.get(), 44100, period, nullptr);
    synthesizer.CountHop();
    synthesizer.CountHop();
    CSmsFrame& reference = synthesizer.GetSppReferenceFrame();
    reference.AllocateResidual(kBins, CSmsFrame::kResidualBits, 1);
    for (int k = 0; k < kBins; ++k)
        reference.GetResidualPhases()[k] = 0.02f * k;

    auto second = PeakFrame({1000.0f, 3000.0f}, {2.0f, 0.25f}, -40.0f);
    synthesizer.TransposeByPeakRegions(1.0f, second.get(), 44100, period, nullptr);
    const float analysed[2] = {2.0f, 0.25f}, before[2] = {0.5f, 1.0f}, f[2] = {1000.0f, 3000.0f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const double atBin = InterpolatePhase(reference.GetResidualPhases(), kBins, kBinsPerHz * f[i], 22050.0, nullptr);
        const double expected = WrapPhasePositive(atBin + analysed[i] - before[i]);
        EXPECT_LT(AngleBetween(second->GetPhases()[i], expected), 1e-4);
        EXPECT_FLOAT_EQ(second->GetFrequencies()[i], f[i]);
        // A bin of the peak's region turned by the same amount as the peak.
        const int k = static_cast<int>(std::lround(kBinsPerHz * f[i])) + 1;
        const double turn = second->GetPhases()[i] - analysed[i];
        EXPECT_LT(AngleBetween(second->GetResidualPhases()[k], 0.01 * k + turn), 1e-4);
        EXPECT_NEAR(second->GetResidualMagnitudes()[k], -20.0f, 1e-3);
    }
    EXPECT_NEAR(second->GetResidualMagnitudes()[150], -40.0f, 1e-3);
}

// A decided transient peak of a transient band stays where it was analysed, keeps its analysed
// phase and takes its level offset.
TEST(PeakTransposition, ADecidedTransientStaysWithItsLevelOffset)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    CBandHistory& history = synthesizer.GetBandHistory();
    const int now = history.GetLookahead();
    history.Band(0, now).transient = 1;
    history.Peak(now, 0).decided = 1;
    history.Peak(now, 0).levelOffset = -6.0f;
    auto frame = PeakFrame({1000.0f, 5000.0f}, {0.5f, 0.6f}, -80.0f);
    synthesizer.TransposeByPeakRegions(1.5f, frame.get(), 44100, 256.0 / 44100, nullptr);
    const int at1000 = static_cast<int>(std::lround(kBinsPerHz * 1000.0));
    EXPECT_NEAR(frame->GetResidualMagnitudes()[at1000], -26.0f, 0.5f);
    EXPECT_FLOAT_EQ(frame->GetPhases()[0], 0.5f);
    // The other peak moves as usual.
    EXPECT_EQ(LoudestBin(*frame, 100, 232), static_cast<int>(std::lround(kBinsPerHz * 7500.0)));
}
