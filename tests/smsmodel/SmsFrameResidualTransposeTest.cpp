/*
 * Checks how TransposeResidualByCents moves a frame's residual envelope and phases to other bins.
 * The tests build a pitched frame from an envelope function and a phase function, take a copy of
 * both as vectors, transpose, and compare the frame with that copy. The ResidualTransposeState
 * goes in with sample rate, frame step and timbre flag filled by InitState, and comes back with
 * the phase offsets and peak positions that several tests read. The frame's work value, a fraction
 * of Nyquist, gives the first bin that has to stay as it was.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "smsmodel/FrameBuilders.h"
#include "smsmodel/SmsFrame.h"
#include "core/Phase.h"

namespace {

constexpr float kNyquist = 22050.0f;

// A pitched frame whose residual envelope holds envelope(i) dB (relative to the residual level) and
// whose residual phases are phase(i), one per bin.
void MakeResidual(
    CSmsFrame& frame, int n, const std::function<float(int)>& envelope,
    const std::function<float(int)>& phase = [](int i) { return 0.001f * i; })
{
    // A frame without pitch is left as it is by the transposition, so the tests that expect
    // movement depend on this call.
    testframes::SetPitch(frame, 200.0f);
    frame.AllocateResidual(n, CSmsFrame::ResidualPhases, 1);
    frame.AllocateResidualScalars(CSmsFrame::ResidualEnvelope | CSmsFrame::ResidualLevel, 1);
    frame.SetResidualLevel(-30.0f);
    std::vector<float> values(n);
    for (int i = 0; i < n; ++i) {
        values[i] = envelope(i);
        // The default phase differs at every bin, so a phase found elsewhere tells its source:
        // 0.020 belongs to bin 20.
        frame.GetResidualPhases()[i] = phase(i);
    }
    frame.GetResidualEnvelope()->SetUniformValues(values.data(), n);
}

// Returns a copy of the samples, so values taken before a transposition do not follow the changes
// made to the frame.
std::vector<float> EnvelopeValues(const CSmsFrame& frame)
{
    const CEnvelope* e = frame.GetResidualEnvelope();
    std::vector<float> v(e->GetCount());
    for (int i = 0; i < e->GetCount(); ++i)
        v[i] = e->GetValueAt(i);
    return v;
}

std::vector<float> Phases(const CSmsFrame& frame)
{
    return testframes::Values(frame.GetResidualPhases(), frame.GetResidualSize());
}

// The frame step is 256 samples at 44100 Hz, about 5.8 ms. With 1025 bins, bin i lies at i/1024 of
// Nyquist and so turns by i/8 cycles per frame, which keeps expected phases easy to work out by
// hand.
void InitState(ResidualTransposeState& state, int keepTimbre = 0)
{
    state.sampleRate = 2 * kNyquist;
    state.frameStep = 256.0f / 44100.0f;
    state.keepTimbre = keepTimbre;
}

// Sawtooth in linear amplitude: peaks at every multiple of 16 from 16 on, a straight rise in between.
float Sawtooth(int i)
{
    // Bin 17 gives (17 + 15) % 16 = 0 and amplitude 200, the foot of a tooth; bin 32 gives 15 and
    // amplitude 1700, its peak. Bin 0 also has 1700, but as the first bin it is no interior
    // maximum.
    const float amplitude = 200.0f + 100.0f * ((i + 15) % 16);
    return 20.0f * std::log10(amplitude / 32768.0f) + 30.0f; // relative to the residual level -30 dB
}

} // namespace

TEST(SmsFrameResidualTransposeTest, WithoutPitchTheOffsetsRestartAndTheFrameStays)
{
    ResidualTransposeState state;
    InitState(state);
    state.phaseOffsets.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -10, 10, 1.0f,
                                 64, 0, 0);
    CSmsFrame frame;
    MakeResidual(frame, 64, Sawtooth);
    // MakeResidual has set a pitch of 200, so this has to come after it.
    frame.AllocatePitch(1); // pitch 0
    const std::vector<float> envelope = EnvelopeValues(frame), phases = Phases(frame);
    EXPECT_EQ(frame.TransposeResidualByCents(700.0f, &state), 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(state.phaseOffsets.GetValueAt(i), 0.0f);
    EXPECT_EQ(EnvelopeValues(frame), envelope);
    EXPECT_EQ(Phases(frame), phases);
}

TEST(SmsFrameResidualTransposeTest, ZeroCentsChangesNothing)
{
    ResidualTransposeState state;
    InitState(state);
    CSmsFrame frame;
    MakeResidual(frame, 1025, Sawtooth);
    const std::vector<float> envelope = EnvelopeValues(frame), phases = Phases(frame);
    // The state is used again in the second call, so an offset that built up from frame to frame
    // would show there.
    for (int call = 0; call < 2; ++call) {
        frame.TransposeResidualByCents(0.0f, &state);
        ASSERT_EQ(state.phaseOffsets.GetSampleCount(), 1025);
        const std::vector<float> nowEnvelope = EnvelopeValues(frame), nowPhases = Phases(frame);
        for (int i = 0; i < 1025; ++i) {
            EXPECT_NEAR(state.phaseOffsets.GetValueAt(i), 0.0f, 1e-6) << i;
            EXPECT_NEAR(nowEnvelope[i], envelope[i], 1e-3) << i;
            EXPECT_NEAR(nowPhases[i], phases[i], 1e-6) << i;
        }
    }
}

TEST(SmsFrameResidualTransposeTest, WithoutInteriorMaximumOnlyThePhasesTurn)
{
    ResidualTransposeState state;
    InitState(state);
    CSmsFrame frame;
    const int n = 1025;
    // A steady fall has no bin higher than both neighbours, so there is no peak to move and the
    // envelope must stay exactly equal.
    MakeResidual(frame, n, [](int i) { return -0.05f * i; });
    const std::vector<float> envelope = EnvelopeValues(frame), phases = Phases(frame);
    frame.TransposeResidualByCents(1200.0f, &state);
    // 2250 Hz over Nyquist is about 0.102, which makes h = int(1025 * 0.102) = 104: phases turn in
    // bins 0 to 103 only.
    const double x2 = (2500.0 / 2 + 1000) / kNyquist;
    EXPECT_NEAR(frame.GetWorkValue(), x2, 1e-6);
    const int h = static_cast<int>(n * frame.GetWorkValue());
    EXPECT_EQ(EnvelopeValues(frame), envelope);
    const std::vector<float> nowPhases = Phases(frame);
    for (int i = 0; i < n; ++i) {
        const float offset = state.phaseOffsets.GetValueAt(i);
        if (i < 58) { // below 1250 Hz every bin moves to twice its frequency
            const double f = static_cast<double>(i) / (n - 1) * kNyquist;
            // Going up an octave adds f to a bin at f, so the extra turn per frame is frameStep *
            // f cycles. Bin 57 makes 7.125 cycles, and fmod leaves 0.125 of a cycle, about 0.785
            // rad.
            const double turn = std::fmod(state.frameStep * f * kTwoPi, kTwoPi);
            EXPECT_NEAR(offset, turn, 1e-4) << i;
        }
        EXPECT_FLOAT_EQ(nowPhases[i], i < h ? phases[i] + offset : phases[i]) << i;
    }
}

TEST(SmsFrameResidualTransposeTest, AnOctaveUpMovesAStretchEndToTwiceItsBin)
{
    ResidualTransposeState state;
    InitState(state);
    CSmsFrame frame;
    // Bins 20, 40, 60 and so on stand at -10 dB over a floor of -20.1 dB or less, so the stretch
    // ends fall on known bins.
    MakeResidual(frame, 1025, [](int i) { return i % 20 == 0 ? -10.0f : -20.0f - (i % 20) * 0.1f; });
    const std::vector<float> envelope = EnvelopeValues(frame), phases = Phases(frame);
    frame.TransposeResidualByCents(1200.0f, &state);
    EXPECT_NEAR(EnvelopeValues(frame)[40], envelope[20], 1e-3);
    EXPECT_NEAR(EnvelopeValues(frame)[80], envelope[40], 1e-3);
    // The offset is read at the source bin 20, not at the destination 40: a phase takes the turn
    // of the bin it came from.
    EXPECT_FLOAT_EQ(Phases(frame)[40], phases[20] + state.phaseOffsets.GetValueAt(20));
}

TEST(SmsFrameResidualTransposeTest, BinsFromTheHarmonicLimitUpAreUntouched)
{
    for (float cents : {-500.0f, 300.0f, 1900.0f}) {
        ResidualTransposeState state;
        InitState(state);
        CSmsFrame frame;
        const int n = 513;
        MakeResidual(
            frame, n, [](int i) { return -20.0f + 6.0f * std::sin(i * 0.7f) - 0.02f * i; },
            [](int i) { return std::fmod(1.3f * i, 6.28f); });
        const std::vector<float> envelope = EnvelopeValues(frame), phases = Phases(frame);
        frame.TransposeResidualByCents(cents, &state);
        const int h = static_cast<int>(n * frame.GetWorkValue());
        // Without this the loop below could run over no bins and pass without checking anything.
        ASSERT_LT(h, n);
        const std::vector<float> nowEnvelope = EnvelopeValues(frame), nowPhases = Phases(frame);
        for (int i = h; i < n; ++i) {
            EXPECT_EQ(nowEnvelope[i], envelope[i]) << cents << " " << i;
            EXPECT_EQ(nowPhases[i], phases[i]) << cents << " " << i;
        }
    }
}

TEST(SmsFrameResidualTransposeTest, TheStretchEndsAreCappedAtNineHundredNinetyEightMaxima)
{
    ResidualTransposeState state;
    InitState(state);
    CSmsFrame frame;
    const int n = 4096;
    // Bins 2 to 4094 give 2047 interior maxima, far more than the position list takes.
    MakeResidual(frame, n, [](int i) { return i % 2 ? -30.0f : -20.0f; }); // a maximum at every even bin
    frame.TransposeResidualByCents(200.0f, &state);
    ASSERT_EQ(state.peakCount, ResidualTransposeState::kMaxPeaks);
    EXPECT_EQ(state.peakPositions[0], 0.0f);
    EXPECT_EQ(state.peakPositions[1], 2.0f);
    // Entry k holds bin 2k up to k = 998. The first entry is the start of the spectrum and the
    // last one is its end n, so the final stretch runs from bin 1996 to 4096.
    EXPECT_EQ(state.peakPositions[998], 1996.0f);
    EXPECT_EQ(state.peakPositions[999], static_cast<float>(n));
}

TEST(SmsFrameResidualTransposeTest, KeepingTheTimbreRelevelsMovedContentToTheEnvelopeAtItsDestination)
{
    // A falling envelope with small maxima every 8 bins: an octave up, bin 32 (689 Hz) lands on bin 64.
    auto slope = [](int i) { return -0.25f * i + (i % 8 == 0 ? 2.0f : 0.0f); };
    std::vector<float> moved[2];
    // The value of keep is also the index into moved, so moved[0] is the plain shift and moved[1]
    // the one with kept timbre.
    for (int keep : {0, 1}) {
        ResidualTransposeState state;
        InitState(state, keep);
        CSmsFrame frame;
        MakeResidual(frame, 1025, slope);
        frame.TransposeResidualByCents(1200.0f, &state);
        moved[keep] = EnvelopeValues(frame);
        // The envelope keeps its own range once back in dB.
        EXPECT_EQ(frame.GetResidualEnvelope()->GetRangeMin(), -200.0f);
    }
    // slope(32) is -8 + 2 = -6 dB, and a plain shift carries that level unchanged to bin 64.
    EXPECT_NEAR(moved[0][64], slope(32), 1e-3);
    // Kept timbre: the level of the smoothed envelope there (the maxima add 0.25 dB on average), not the
    // 8 dB higher level of the source.
    auto smooth = [](int i) { return -0.25f * i + 0.25f; };
    // smooth(64) is -15.75 dB, far from the -6 dB of the plain shift, so a tolerance of 1 dB still
    // tells the two modes apart.
    EXPECT_NEAR(moved[1][64], smooth(64), 1.0);
    EXPECT_NEAR(moved[1][80], smooth(80), 1.0);
}

TEST(SmsFrameResidualTransposeTest, SmallOrMismatchedResidualsAreSafe)
{
    // 64 bins are narrower than one 125 Hz band step: the step is held at one bin.
    ResidualTransposeState state;
    // Timbre keeping is on so that the band step matters. With 64 bins the spacing is 22050 / 63 =
    // 350 Hz, and 125 Hz would come to less than one bin.
    InitState(state, 1);
    CSmsFrame small;
    MakeResidual(small, 64, Sawtooth);
    EXPECT_EQ(small.TransposeResidualByCents(700.0f, &state), 0);
    for (float v : EnvelopeValues(small))
        EXPECT_FALSE(std::isnan(v));

    // An envelope with more samples than the residual has phases is left alone.
    CSmsFrame mismatched;
    MakeResidual(mismatched, 64, Sawtooth);
    std::vector<float> longer(128, -20.0f);
    // A clear interior maximum at bin 40 gives the transposition something to move, so an
    // unchanged envelope means the frame was really skipped.
    longer[40] = -5.0f;
    mismatched.GetResidualEnvelope()->SetUniformValues(longer.data(), 128);
    const std::vector<float> phases = Phases(mismatched);
    EXPECT_EQ(mismatched.TransposeResidualByCents(700.0f, &state), 0);
    EXPECT_EQ(EnvelopeValues(mismatched), longer);
    EXPECT_EQ(Phases(mismatched), phases);
}
