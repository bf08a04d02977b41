// Template concatenation at a junction: the shared phase helpers, the weights of the phase spreading
// before the junction, its 4000 Hz and 400-harmonic limits, the missing-phase message once per rendering,
// and junctions without a fundamental that stay inactive.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/Phase.h"
#include "platform/MessageSink.h"
#include "singing/CorvinConcatenate.h"
#include "singing/RenderMessages.h"
#include "smsmodel/SmsFrame.h"

namespace {

// A frame of n harmonics (ratios 1..n) of f0 Hz with phases h^2 x phaseStep (not a time shift of each
// other, so every harmonic above the first needs a correction) and the given magnitudes.
std::unique_ptr<CSmsFrame> Harmonics(float f0, int n, float phaseStep, float magnitude, bool phases = true)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocateSines(
        n, CSmsFrame::SineFrequencies | CSmsFrame::SineMagnitudes | (phases ? CSmsFrame::SinePhases : 0u), 1);
    for (int h = 0; h < n; ++h) {
        frame->GetFrequencies()[h] = static_cast<float>(h + 1);
        frame->GetMagnitudes()[h] = magnitude;
        if (phases)
            frame->GetPhases()[h] = static_cast<float>(WrapPhasePositive(phaseStep * (h + 1) * (h + 1)));
    }
    if (f0 > 0.0f) {
        frame->AllocatePitch(0);
        frame->SetStoredPitch(f0);
    }
    return frame;
}

struct Junction {
    CCorvinConcatenate joiner;
    std::vector<float> buffer1 = std::vector<float>(400, 0.0f);
    std::vector<float> buffer2 = std::vector<float>(400, 0.0f);
    void Init(float fBefore, float fAfter, int n, int b2, bool phases = true)
    {
        joiner.Init(0, 0, Harmonics(fBefore, n, 0.3f, -20.0f), Harmonics(fAfter, n, 1.1f, -30.0f, phases), 1.0f, 1.0f,
                    nullptr, nullptr, b2, b2, b2, b2, 256.0 / 22050.0, buffer1.data(), buffer2.data(), 1, nullptr, "a",
                    "e");
    }
};

} // namespace

TEST(PhaseHelpers, WrapAndDifferenceAtTheirEdges)
{
    EXPECT_DOUBLE_EQ(WrapPhasePositive(-kTwoPi), kTwoPi);
    EXPECT_DOUBLE_EQ(WrapPhasePositive(kTwoPi), 0.0);
    EXPECT_DOUBLE_EQ(PhaseDifference(kPi, 0.0), kPi);
    EXPECT_DOUBLE_EQ(PhaseDifference(-kPi, 0.0), -kPi);
    EXPECT_DOUBLE_EQ(PhaseDifference(3.0, -3.0), 6.0 - kTwoPi);
}

TEST(CorvinConcatenate, PhaseSpreadingWeightsRiseTowardTheJunction)
{
    Junction j;
    j.Init(200.0f, 210.0f, 5, 4);
    ASSERT_TRUE(j.joiner.IsReady());
    // The correction of one application at weight 1 (the last frame before the junction).
    std::vector<float> full;
    {
        Junction one;
        one.Init(200.0f, 210.0f, 5, 4);
        CSmsFrame frame;
        frame.AllocatePitch(0);
        frame.SetStoredPitch(200.0f);
        one.joiner.ProcessFrame(&frame, nullptr, -1, nullptr, nullptr, nullptr);
        full = one.buffer2;
    }
    EXPECT_NEAR(full[0], 0.0f, 1e-6); // the time shift lines the fundamental up by itself
    ASSERT_NE(full[1], 0.0f);
    const double weights[] = {0.25, 0.5, 0.75, 1.0};
    for (int i = -4; i <= -1; ++i) {
        std::fill(j.buffer2.begin(), j.buffer2.end(), 0.0f);
        CSmsFrame frame;
        frame.AllocatePitch(0);
        frame.SetStoredPitch(200.0f);
        j.joiner.ProcessFrame(&frame, nullptr, i, nullptr, nullptr, nullptr);
        for (int h = 0; h < 5; ++h)
            EXPECT_NEAR(j.buffer2[h], full[h] * weights[i + 4], 1e-5) << "i " << i << " h " << h;
    }
}

TEST(CorvinConcatenate, SpreadingStopsAt4000HzAnd400Harmonics)
{
    // 200 Hz: harmonics 1..20 lie at or below 4000 Hz, 21 and above are left alone.
    Junction j;
    j.Init(200.0f, 205.0f, 30, 2);
    CSmsFrame frame;
    frame.AllocatePitch(0);
    frame.SetStoredPitch(200.0f);
    j.joiner.ProcessFrame(&frame, nullptr, -1, nullptr, nullptr, nullptr);
    for (int h = 1; h < 20; ++h)
        EXPECT_NE(j.buffer2[h], 0.0f) << h;
    for (int h = 20; h < 30; ++h)
        EXPECT_EQ(j.buffer2[h], 0.0f) << h;

    // 600 sinusoids of 5 Hz: the 4000 Hz limit would allow 800, the 400-entry buffer stops them.
    Junction low;
    low.Init(5.0f, 5.0f, 600, 2);
    std::vector<float> magnitudes(400, 0.0f);
    auto big = Harmonics(5.0f, 600, 0.2f, -10.0f);
    low.joiner.ProcessFrame(big.get(), nullptr, -1, nullptr, nullptr, magnitudes.data());
    EXPECT_NE(low.buffer2[399], 0.0f);
    EXPECT_NE(magnitudes[399], 0.0f); // corrections toward the frame after: -10 dB per application
}

TEST(CorvinConcatenate, AFirstHarmonicAbove4000HzLeavesBufferTwoUnchanged)
{
    Junction j;
    j.Init(4100.0f, 4100.0f, 3, 3);
    CSmsFrame frame;
    frame.AllocatePitch(0);
    frame.SetStoredPitch(4100.0f);
    for (int i : {-3, -1, 0})
        j.joiner.ProcessFrame(&frame, nullptr, i, nullptr, nullptr, nullptr);
    EXPECT_EQ(j.buffer2, std::vector<float>(400, 0.0f));
}

TEST(CorvinConcatenate, MissingPhasesGiveTheTextOncePerRenderingAndTargetZero)
{
    platform::defaultMessageSink().clear();
    CRenderMessages messages;
    for (int k = 0; k < 3; ++k) {
        Junction j;
        j.joiner.SetMessages(&messages);
        j.Init(200.0f, 210.0f, 5, 2, /*phases=*/false);
        EXPECT_TRUE(j.joiner.IsReady());
        EXPECT_EQ(j.joiner.GetTargetPhase(), 0.0);
    }
    const std::string text = "Error::CorvinConcatenate. Function Init...calculating TargetPhase, boundary [a - e]";
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{text});
    EXPECT_EQ(messages.GetCount(text), 3);
    EXPECT_EQ(CCorvinConcatenate::MissingPhaseText(nullptr, "e"),
              "Error::CorvinConcatenate. Function Init...calculating TargetPhase");
}

TEST(CorvinConcatenate, AJunctionWithoutAFundamentalStaysNotReady)
{
    Junction j;
    j.Init(0.0f, 210.0f, 5, 2);
    EXPECT_FALSE(j.joiner.IsReady());
    auto frame = Harmonics(200.0f, 5, 0.0f, -20.0f);
    j.joiner.ProcessFrame(frame.get(), nullptr, -1, nullptr, nullptr, nullptr);
    EXPECT_EQ(j.buffer2, std::vector<float>(400, 0.0f));
    EXPECT_EQ(frame->GetMagnitudes()[0], -20.0f);
}

TEST(CorvinConcatenate, TheTimeShiftLetsTheFundamentalContinue)
{
    // Equal fundamentals and factors: the target is the after-phase moved back by one hop of f, and
    // the time shift the phase difference to the frame before over 2 pi f.
    Junction j;
    j.Init(200.0f, 200.0f, 3, 2);
    const double hop = 256.0 / 22050.0;
    const double target = WrapPhasePositive(1.1 - kPi * hop * (200.0 + 200.0));
    EXPECT_NEAR(j.joiner.GetTargetPhase(), target, 1e-6);
    EXPECT_NEAR(j.joiner.GetTimeShift(), -PhaseDifference(target, 0.3) / (kTwoPi * 200.0), 1e-9);
}
