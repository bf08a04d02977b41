/*
 * Checks the mel band energies, cepstrum and deltas that CMelAnalyzer writes into a frame's
 * feature words, then checks that a worker thread gives the same words. Most tests fill a ring of
 * samples, run AnalyzeStep around one position and compare the words with closed-form values, a
 * NumPy computation or a second analyzer. The delta test skips the audio and writes the words
 * itself. The worker tests post a request, wait for the completion event and then deliver the
 * result, with the ring left unchanged while the threads read it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/FrameSlot.h"
#include "analysis/MelAnalysisThread.h"
#include "analysis/MelAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFrame.h"
#include "support/Peers.h"
#include "support/SyntheticVoice.h"

namespace {

constexpr int kRate = 44100;

std::vector<float> VoiceRing(int size)
{
    // Samples are scaled to the 16-bit range. The resize makes the length exactly size, whatever
    // rounding the conversion to seconds and back brings, because callers index the ring by size.
    testsupport::VoiceSpec spec;
    spec.seconds = static_cast<double>(size) / kRate;
    spec.noiseAmplitude = 0.05;
    std::vector<float> ring = testsupport::MakeVoice(spec);
    ring.resize(static_cast<size_t>(size));
    for (float& x : ring)
        x *= 32768.0f;
    return ring;
}

// The mel words (11..50 and 91..110) of a frame.
std::vector<float> MelWords(const CSmsFrame& frame)
{
    const SmsFrameFeatures* f = frame.GetFeatures();
    if (!f)
        return {};
    // The end iterators are exclusive, so this gives 60 values: 40 band energies first, then 20
    // cepstrum coefficients.
    std::vector<float> out(f->value.begin() + 11, f->value.begin() + 51);
    out.insert(out.end(), f->value.begin() + 91, f->value.begin() + 111);
    return out;
}

} // namespace

TEST(MelAnalyzer, SizesAndBandEdgesFollowTheRate)
{
    CSmsAnalysisParams params;
    struct Case {
        int rate, length, half;
    };
    // The window keeps about 46.5 ms at each rate, and twice the half size is a power of two that
    // holds length - 1 samples. At 44100 Hz, 2048 samples fit exactly; at 48000 Hz, 2229 samples
    // need 4096, hence a half size of 2048.
    for (const Case& c : {Case{44100, 2049, 1024}, Case{22050, 1025, 512}, Case{48000, 2230, 2048}}) {
        std::vector<float> ring(30000, 0.0f);
        CMelAnalyzer mel(&params, ring.data(), c.rate, 30000);
        EXPECT_EQ(mel.GetWindowLength(), c.length) << c.rate;
        EXPECT_EQ(mel.GetHalfSize(), c.half) << c.rate;
    }
    std::vector<float> ring(30000, 0.0f);
    CMelAnalyzer mel(&params, ring.data(), kRate, 30000);
    EXPECT_NEAR(mel.GetBandEdges()[0], 40.0f, 1e-3);
    EXPECT_NEAR(mel.GetBandEdges()[25], 5000.0f, 1e-2);
    EXPECT_NEAR(mel.GetBandEdges()[41], 20353.6f, 0.1);
    int length = 0, half = 0;
    EXPECT_FALSE(CMelAnalyzer::SizesFor(0, &length, &half));
    EXPECT_FALSE(CMelAnalyzer::SizesFor(2000000, &length, &half));
}

TEST(MelAnalyzer, SilenceGivesTheFloorCepstrum)
{
    CSmsAnalysisParams params;
    std::vector<float> ring(30000, 0.0f);
    CMelAnalyzer mel(&params, ring.data(), kRate, 30000);
    CSmsFrame frame;
    ASSERT_EQ(mel.AnalyzeStep(&frame, 5000), 0);
    const SmsFrameFeatures* f = frame.GetFeatures();
    ASSERT_TRUE(f);
    // Zero energy has no logarithm, so each band takes the fixed floor of -100 dB and can be
    // compared exactly. Coefficient 0 is the plain sum, 40 * -100 = -4000; the higher cosines sum
    // to zero over equal bands, up to rounding.
    for (int j = 0; j < 40; ++j)
        EXPECT_EQ(f->value[11 + j], -100.0f);
    EXPECT_NEAR(f->value[91], -4000.0f, 1e-2);
    for (int m = 1; m < 20; ++m)
        EXPECT_NEAR(f->value[91 + m], 0.0f, 1e-2) << m;
}

TEST(MelAnalyzer, BandEnergiesAndCepstrumMatchNumpy)
{
    REQUIRE_NUMPY();
    CSmsAnalysisParams params;
    std::vector<float> ring = VoiceRing(30000);
    CMelAnalyzer mel(&params, ring.data(), kRate, 30000);
    CSmsFrame frame;
    const int position = 12000;
    mel.AnalyzeStep(&frame, position);
    const int length = mel.GetWindowLength();
    std::vector<float> window(static_cast<size_t>(length + 1));
    float* w = window.data();
    CSpectralProcessor::MakeWindow(length, CMelAnalyzer::kWindowType, &w, 0);
    // The script expects this order: 42 band edges, then the windowed samples.
    std::vector<double> input;
    for (int i = 0; i < CMelAnalyzer::kEdgeCount; ++i)
        input.push_back(mel.GetBandEdges()[i]);
    // The window starts length / 2 before the position: 12000 - 1024 = 10976. It takes 2048
    // samples, the script's full transform size, and ends at 13023, so no wrap is needed here.
    for (int i = 0; i < length - 1; ++i)
        input.push_back(static_cast<double>(ring[static_cast<size_t>(position - length / 2 + i)]) * window[i]);
    // Each band is a triangle over three neighbouring edges, rising to the middle one and falling
    // to the third. H and R hold only for kRate. The 1e-300 limit keeps log10 away from zero, and
    // empty bands get the floor.
    const std::vector<double> expected = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array([float(l) for l in sys.stdin if l.strip()])
e = v[:42]; x = v[42:]; H = 1024; R = 22050.0
P = np.abs(np.fft.rfft(x, 2 * H)) ** 2
E = np.zeros(40)
for i in range(1, H):
    g = R * i / H
    if g > e[41]: break
    for j in range(40):
        if e[j] < g < e[j + 1]: E[j] += P[i] * (g - e[j]) / (e[j + 1] - e[j])
        elif e[j + 1] < g < e[j + 2]: E[j] += P[i] * (e[j + 2] - g) / (e[j + 2] - e[j + 1])
db = np.where(E > 0, 10 * np.log10(np.maximum(E, 1e-300)), -100.0)
c = [sum(np.cos(np.pi * m * (np.arange(40) + 0.5) / 40) * db) for m in range(20)]
print('\n'.join(repr(float(t)) for t in list(db) + c))
)",
                                                               testsupport::formatNumbers(input));
    ASSERT_EQ(expected.size(), 60u);
    const std::vector<float> words = MelWords(frame);
    // The cepstrum tolerance is wider because each coefficient sums 40 band values and gathers
    // their errors.
    for (int i = 0; i < 60; ++i)
        EXPECT_NEAR(words[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], i < 40 ? 2e-3 : 2e-2) << i;
}

TEST(MelAnalyzer, WindowAcrossTheRingEndEqualsTheUnwrappedWindow)
{
    CSmsAnalysisParams params;
    const int size = 30000;
    std::vector<float> ring = VoiceRing(size);
    // The same samples rotated so that the window around index 500 lies whole at 10500.
    std::vector<float> rotated(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        rotated[static_cast<size_t>((i + 10000) % size)] = ring[static_cast<size_t>(i)];
    CMelAnalyzer wrapped(&params, ring.data(), kRate, size);
    CMelAnalyzer plain(&params, rotated.data(), kRate, size);
    // Position 500 needs samples from -524 on, and 29700 needs samples up to 30723, so the two
    // cases cross the ring's start and its end. In the rotated ring they are centred at 10500 and
    // 9700, clear of both ends. The samples and their order are the same, so the words must match
    // exactly.
    for (int position : {500, size - 300}) {
        CSmsFrame a, b;
        wrapped.AnalyzeStep(&a, position);
        plain.AnalyzeStep(&b, (position + 10000) % size);
        EXPECT_EQ(MelWords(a), MelWords(b)) << position;
    }
}

TEST(MelAnalyzer, DeltasFollowTheRegressionFromZeroHistories)
{
    CSmsAnalysisParams params;
    std::vector<float> ring(30000, 0.0f);
    CMelAnalyzer mel(&params, ring.data(), kRate, 30000);
    const int count = 8;
    // The squares make the slope change with t. The 3 * k term cancels once all four neighbours
    // exist, but stays in the first two frames, where missing history counts as zero.
    auto x = [](int t, int k) { return t < 0 ? 0.0f : static_cast<float>((t + 1) * (t + 1) + 3 * k); };
    std::vector<std::unique_ptr<SmsFrameSlot>> slots;
    // Two extra slots serve the look-ahead of the last frame: t = 7 reads slots 8 and 9.
    for (int t = 0; t < count + 2; ++t) {
        auto slot = std::make_unique<SmsFrameSlot>();
        slot->frame = std::make_unique<CSmsFrame>();
        slot->frame->CreateFeatures(1);
        for (int k = 0; k < 40; ++k)
            slot->frame->GetFeatures()->value[11 + k] = x(t, k);
        for (int k = 0; k < 20; ++k)
            slot->frame->GetFeatures()->value[91 + k] = x(t, k);
        slots.push_back(std::move(slot));
    }
    // The window holds only the current frame and the two after it, so the analyzer must remember
    // the two before. Calls must therefore go in frame order, once per frame. For t = 0 and k = 0
    // the regression is 2 * 9 + 4 = 22, giving 22 in word 51 and 0.375 * 22 = 8.25 in word 111.
    for (int t = 0; t < count; ++t) {
        SmsFrameSlot* window[3] = {slots[t].get(), slots[t + 1].get(), slots[t + 2].get()};
        ASSERT_EQ(mel.ComputeDeltas(window), 0);
        const SmsFrameFeatures& f = *slots[t]->frame->GetFeatures();
        for (int k = 0; k < 20; ++k) {
            const float regression = 2 * (x(t + 2, k) - x(t - 2, k)) + (x(t + 1, k) - x(t - 1, k));
            EXPECT_FLOAT_EQ(f.value[111 + k], 0.375f * regression) << t << " " << k;
        }
        for (int k = 0; k < 40; ++k) {
            const float regression = 2 * (x(t + 2, k) - x(t - 2, k)) + (x(t + 1, k) - x(t - 1, k));
            EXPECT_FLOAT_EQ(f.value[51 + k], regression) << t << " " << k;
        }
    }
}

TEST(MelWorker, StepsEqualTheSingleThreadComputation)
{
    CSmsAnalysisParams params;
    const int size = 30000;
    std::vector<float> ring = VoiceRing(size);
    CMelAnalyzer direct(&params, ring.data(), kRate, size);
    // Auto reset clears the event on each successful wait, so every pass waits for its own
    // request. It is declared before the worker and so outlives it: the worker's destructor joins
    // the thread first.
    platform::Event done(platform::Event::Reset::Auto);
    CSMSMelAnalysisThread worker(&params, ring.data(), kRate, size);
    worker.SetCompletionEvent(&done);
    ASSERT_EQ(worker.CreateThread(), 0);
    // Requests come at once after the start: none may be lost.
    for (int position = 0; position < size; position += 1777) {
        CSmsFrame threaded, single;
        threaded.CreateFeatures(1);
        // The request must be set before the message that starts its analysis. The frame is
        // compared only after the event has come and DeliverResult has run.
        worker.SetRequest(&threaded, position);
        worker.PostThreadMessage(CSMSMelAnalysisThread::kAnalyzeMessage);
        direct.AnalyzeStep(&single, position);
        ASSERT_TRUE(done.wait(20000));
        EXPECT_EQ(worker.IsDone(), 1);
        worker.DeliverResult();
        EXPECT_EQ(MelWords(threaded), MelWords(single)) << position;
    }
}

TEST(MelWorker, EachWorkerSignalsOnlyItsOwnEvent)
{
    CSmsAnalysisParams params;
    std::vector<float> ring = VoiceRing(30000);
    platform::Event doneA(platform::Event::Reset::Auto), doneB(platform::Event::Reset::Auto);
    CSMSMelAnalysisThread a(&params, ring.data(), kRate, 30000), b(&params, ring.data(), kRate, 30000);
    a.SetCompletionEvent(&doneA);
    b.SetCompletionEvent(&doneB);
    a.CreateThread();
    b.CreateThread();
    CSmsFrame frame;
    frame.CreateFeatures(1);
    a.SetRequest(&frame, 9000);
    a.PostThreadMessage(CSMSMelAnalysisThread::kAnalyzeMessage);
    // Waiting for the first worker comes first, so its step has finished when the idle worker's
    // event and done flag are checked.
    ASSERT_TRUE(doneA.wait(20000));
    EXPECT_FALSE(doneB.isSet());
    EXPECT_EQ(b.IsDone(), 0);
}

TEST(MelWorker, QuitWhileIdleOrRightAfterTheStartEndsTheThread)
{
    CSmsAnalysisParams params;
    std::vector<float> ring(4096, 0.0f);
    // Even passes destroy the worker straight after its start, odd ones after an unknown message.
    // Repeating this varies how far the thread has got when the quit request arrives.
    for (int i = 0; i < 20; ++i) {
        CSMSMelAnalysisThread worker(&params, ring.data(), 22050, 4096);
        worker.CreateThread();
        if (i % 2)
            worker.PostThreadMessage(12345); // ignored
        // The destructor posts the quit request and joins.
    }
    // The null ring also requires that construction reads no samples.
    CSMSMelAnalysisThread never(&params, nullptr, 22050, 512); // never started: nothing to join
    EXPECT_EQ(never.IsDone(), 0);
}
