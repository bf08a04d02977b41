// The players on the demo singer's espeak-ng voice, handed frame by frame to the SMS synthesiser at a
// fixed pitch: the timbre of "a" over its whole key range and dynamics, "a" sustained for 3 s from its
// half-second steady part, and "m" to "a" at half and twice its recorded length. Praat's pitch of the
// sound follows the asked pitch on the steady parts, and the loop junctions of the sustained vowel
// show no click in the waveform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoSinger.h"
#include "analysis/SpectralProcessor.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "singing/ArticulationPlayer.h"
#include "singing/StationaryPlayer.h"
#include "singing/TimbrePlayer.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Each test drives one player in steps of kHop, turns every played frame into partials with
// SynthesisFrame and passes the result to a Synthesis that writes a sound file. Finish has to come
// before the file is read back. PraatPitches then measures the file, CentsErrors and Summary
// reduce the pitches to a few figures, and Check holds those against the limits. The timbre test
// also inspects the player's frames directly, before it asks for praat.
constexpr int kRate = 22050;
constexpr int kHopSamples = 256;
constexpr double kHop = static_cast<double>(kHopSamples) / kRate;

// One synthesiser frame from a player's frame: the partials at the pitch (cents), their magnitudes from
// the frame's spectral shape and level (or its EpR model when it has no partials).
std::unique_ptr<CSmsFrame> SynthesisFrame(const CSmsFrame& played, float cents)
{
    auto frame = std::make_unique<CSmsFrame>();
    const float hz = CentsToHz(cents);
    // A frame that carries partials keeps them and is moved to the new pitch; one without is
    // sampled from its model at the harmonics.
    if (played.GetFrequencies()) {
        played.CopyTo(
            frame.get(),
            CSmsFrame::kSineBits | CSmsFrame::SpectralShape | CSmsFrame::Level | CSmsFrame::NormalizedFrequencies, 1);
        frame->AllocatePitch(0);
        frame->SetStoredPitch(hz);
        frame->Denormalize(0x07, 128, 0.0f, nullptr, kRate / 2.0f, kRate / 2.0f, 0.0f, nullptr, 0.0f, 0, 1, 0);
        // The flag came over with the copy. It is cleared once Denormalize has run, so that the
        // frequencies are not taken for ratios to the pitch.
        frame->SetFlags(frame->GetFlags() & ~CSmsFrame::NormalizedFrequencies);
    } else {
        // The count stays below half the sampling rate: at 200 Hz, 11025 / 200 gives 55, less one
        // is 54, and the top partial lies at 10800 Hz.
        const int n = static_cast<int>(kRate / 2.0 / hz) - 1;
        frame->AllocateSines(n, CSmsFrame::kSineBits, 1);
        EpRModelSweep sweep(played, 0, kRate / 2.0f);
        for (int h = 0; h < n; ++h) {
            frame->GetFrequencies()[h] = hz * (h + 1);
            frame->GetMagnitudes()[h] = sweep.LevelAt(hz * (h + 1), nullptr);
        }
    }
    // The model branch has stored no pitch yet, so it is set here; the other branch gets the same
    // value again.
    frame->AllocatePitch(0);
    frame->SetStoredPitch(hz);
    return frame;
}

// Holds the parameters and the synthesiser that was given a pointer to them. The members are
// declared in this order so that the synthesiser is destroyed first and the parameters outlive it.
class Synthesis {
public:
    explicit Synthesis(const std::string& path)
    {
        using namespace SynthesisParam;
        params_.SetParameter(SamplingRate, static_cast<float>(kRate), CEnvelope::kWholeEnvelope);
        params_.SetParameter(FrameSize, static_cast<float>(kHopSamples), CEnvelope::kWholeEnvelope);
        params_.SetParameter(SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput),
                             CEnvelope::kWholeEnvelope);
        params_.SetParameter(Type, 1.0f,
                             CEnvelope::kWholeEnvelope); // the partials: the residual keeps its recorded pitch
        params_.SetString(OutputSoundFile, path.c_str());
        // Created last, when the output type, rates and file name are already in the parameters.
        synthesizer_ = std::make_unique<CSmsSynthesizer>(&params_, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Takes over the frame, which is freed on return. It must not be called after Finish, as the
    // synthesiser is gone by then.
    void Add(std::unique_ptr<CSmsFrame> frame)
    {
        synthesizer_->SynthesizeFrame(frame.get(), nullptr, kRate / 2.0f, nullptr);
    }
    // Ends the rendering by destroying the synthesiser; the tests read the sound file only after
    // this.
    void Finish() { synthesizer_.reset(); }

private:
    CSynthesisParams params_;
    std::unique_ptr<CSmsSynthesizer> synthesizer_;
};

// Praat's pitch (autocorrelation, 75..600 Hz) per 10 ms frame: (time, Hz) of the voiced frames.
std::vector<std::pair<double, double>> PraatPitches(const testsupport::TempDir& dir, const std::string& wav)
{
    const std::string script = dir.file("pitches.praat");
    {
        // The inner block closes the stream, so the script is completely on disk before praat
        // opens it.
        std::ofstream out(script);
        out << "form Pitches\n  sentence file x.wav\nendform\nRead from file: file$\nTo Pitch: 0.01, 75, 600\n"
               "n = Get number of frames\nfor i to n\n  t = Get time from frame number: i\n"
               "  f = Get value in frame: i, \"Hertz\"\n  appendInfoLine: fixed$(t, 4), \" \", fixed$(f, 3)\n"
               "endfor\n";
    }
    // The exit state is not looked at here. A run without output gives an empty list, and Check
    // then fails because it wants more than 10 frames.
    const testsupport::PeerResult result = testsupport::runPeer({"praat", "--run", script, wav});
    std::vector<std::pair<double, double>> pitches;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0.0, f = 0.0;
        // Both numbers must parse. An unvoiced frame prints an undefined value in place of the Hz,
        // so sscanf yields 1 and the line is dropped.
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &f) == 2 && f > 0.0)
            pitches.emplace_back(t, f);
    }
    return pitches;
}

struct PitchErrors {
    double median = 0.0, p95 = 0.0, worst = 0.0;
    int count = 0;
};

// Cents errors of the voiced Praat frames within [from, to) s against the asked pitch.
std::vector<double> CentsErrors(const std::vector<std::pair<double, double>>& pitches, double from, double to,
                                float cents)
{
    std::vector<double> errors;
    // The errors are absolute, so sharp and flat do not cancel out: a pitch 1% too high counts as
    // 1200 x log2(1.01), about 17.2 cents, and an octave error as 1200.
    for (const auto& [t, f] : pitches)
        if (t >= from && t < to)
            errors.push_back(std::fabs(1200.0 * std::log2(f / CentsToHz(cents))));
    return errors;
}

// Takes the list by value because it sorts it; the caller's list keeps its order and can still be
// pooled afterwards.
PitchErrors Summary(std::vector<double> errors)
{
    PitchErrors e;
    e.count = static_cast<int>(errors.size());
    // With no errors the figures stay 0, which would look perfect; the count of 0 is what makes
    // Check fail.
    if (errors.empty())
        return e;
    std::sort(errors.begin(), errors.end());
    // For an even count this is the upper of the two middle values: index 2 of 4.
    e.median = errors[errors.size() / 2];
    // With 50 errors, 0.95 x 50 = 47.5 gives index 47. The minimum keeps the index within the
    // list.
    e.p95 = errors[std::min(errors.size() - 1, static_cast<size_t>(0.95 * errors.size()))];
    e.worst = errors.back();
    return e;
}

class DemoPlayersPeer : public singingtest::DemoSinger {
protected:
    // The figures are printed first, so they show for passing runs too. The expectations do not
    // end the test, so one call reports every limit missed; the worst error is printed but has no
    // limit.
    void Check(const char* what, const PitchErrors& e)
    {
        std::printf("%s: %d voiced frames, pitch error median %.2f, 95th percentile %.2f, worst %.2f cents\n", what,
                    e.count, e.median, e.p95, e.worst);
        EXPECT_GT(e.count, 10) << what;
        EXPECT_LE(e.median, 10.0) << what;
        EXPECT_LE(e.p95, 30.0) << what;
    }
    testsupport::TempDir dir_;
    // Used only by the sustained vowel test, which passes it to RenderSequence.
    CSpectralProcessor analyser_{kHopSamples, 11, 2.0f, 50, 0};
};

} // namespace

TEST_F(DemoPlayersPeer, TheTimbreOfAGivesAFrameOverItsKeysAndDynamicsAndSingsItsPitch)
{
    CTimbrePlayer player;
    player.singerDB = db_.get();
    const int a = Unit("a");
    auto* category = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetStationaryList()->FindChild("demo"));
    auto* unit = dynamic_cast<CStationaryUnit*>(category->FindChild("a"));
    ASSERT_NE(unit, nullptr);
    float lowest = 0.0f, highest = 0.0f;
    ASSERT_EQ(unit->GetFirstLastKey(&lowest, &highest), 0);
    // Steps of a quarter semitone from the lowest key, each at ten dynamics from 0.1 to 1.0. The
    // highest key itself is reached only if the range is a multiple of 25 cents.
    for (float pitch = lowest; pitch <= highest; pitch += 25.0f)
        for (int d = 1; d <= 10; ++d) {
            CSmsFrame out;
            ASSERT_EQ(player.GetFrame(a, pitch, d / 10.0f, 0.5f, &out, 0, 11025.0f, 0, 1, nullptr, nullptr), 0);
            ASSERT_TRUE(out.HasResonances(0) && out.HasExcitation(0)) << pitch << " " << d;
            EXPECT_NEAR(out.GetPitchInCents(), pitch, 1e-3);
        }
    REQUIRE_PEER("praat");
    const float asked = (lowest + highest) / 2.0f;
    const std::string path = dir_.file("timbre.wav");
    Synthesis synthesis(path);
    // 86 frames, just under 1 s, so the measured window of 0.1 to 0.9 s leaves out both ends of
    // the sound.
    for (int n = 0; n < static_cast<int>(1.0 / kHop); ++n) {
        CSmsFrame out;
        player.GetFrame(a, asked, 0.6f, 0.5f, &out, 0, 11025.0f, 0, 1, nullptr, nullptr);
        synthesis.Add(SynthesisFrame(out, asked));
    }
    synthesis.Finish();
    Check("timbre of a", Summary(CentsErrors(PraatPitches(dir_, path), 0.1, 0.9, asked)));
}

TEST_F(DemoPlayersPeer, ASustainedAFollowsTheAskedPitchWithoutClicksAtItsLoops)
{
    REQUIRE_PEER("praat");
    CStationaryPlayer player;
    player.singerDB = db_.get();
    player.hop = kHop;
    const float asked = -1600.0f;
    player.SelectTemplate("demo", Unit("a"), asked);
    const std::string path = dir_.file("sustained.wav");
    Synthesis synthesis(path);
    const int frames = static_cast<int>(3.0 / kHop);
    std::vector<int> junctions;
    // Below every loop position, so the first frame is never taken for a junction.
    double previous = -1.0;
    double steady = 0.0;
    for (int n = 0; n < frames; ++n) {
        CSmsFrame out;
        // The asked pitch goes into the frame before rendering, with the flag that marks it as
        // cents; without the flag -1600 would stand as a value in Hz.
        out.AllocatePitch(0);
        out.SetStoredPitch(asked);
        out.SetFlags(out.GetFlags() | CSmsFrame::PitchInCents);
        float transposition = 0.0f;
        ASSERT_EQ(player.RenderSequence(n * kHop, &out, &transposition, 0.0f, &analyser_), 0);
        const CSmsRegion* region = player.GetPlayedRegion();
        ASSERT_NE(region, nullptr);
        steady = region->GetDuration();
        // The position within the loop; a fall against the previous frame means the loop has
        // restarted. With a steady part of 0.5 s, frame 43 is at 0.499 and frame 44 at 0.011, so
        // 44 is a junction. The 1e-8 keeps a time that rounding leaves just short of a full loop
        // from counting as its end.
        const double p = std::fmod(n * kHop + 1e-8, steady);
        if (p < previous)
            junctions.push_back(n);
        previous = p;
        ASSERT_TRUE(out.GetFrequencies() != nullptr) << n;
        // The partials are placed at the sum of the two values the player returned, not at the
        // asked pitch, so a wrong sum shows up in Praat's errors.
        synthesis.Add(SynthesisFrame(out, out.GetWaveformGain() + transposition));
    }
    synthesis.Finish();
    std::printf("steady part of a: %.3f s, %zu loop junctions in 3 s\n", steady, junctions.size());
    EXPECT_NEAR(steady, 0.5, 0.1);
    // The last frame starts at about 2.98 s, so even a steady part of 0.6 s, the longest allowed
    // above, restarts four times.
    EXPECT_GE(junctions.size(), 4u);
    Check("sustained a", Summary(CentsErrors(PraatPitches(dir_, path), 0.1, 2.9, asked)));

    const std::vector<short> samples = singingtest::Samples(path);
    // Guards the loop below, which reads samples up to 2.9 s.
    ASSERT_GT(samples.size(), static_cast<size_t>(2.9 * kRate));
    // Marks four hops around each junction, from three before its frame to the end of it: junction
    // 44 marks samples 10496 to 11519.
    std::vector<bool> near(samples.size(), false);
    for (int j : junctions)
        for (int i = (j - 3) * kHopSamples; i < (j + 1) * kHopSamples; ++i)
            if (i >= 0 && i < static_cast<int>(samples.size()))
                near[static_cast<size_t>(i)] = true;
    int atJunction = 0, elsewhere = 0;
    // Finds the largest jump between neighbouring samples, separately for marked and unmarked
    // ones; the first 0.1 s and what follows 2.9 s are left out.
    for (size_t i = static_cast<size_t>(0.1 * kRate); i + 1 < static_cast<size_t>(2.9 * kRate); ++i) {
        const int step = std::abs(samples[i + 1] - samples[i]);
        (near[i] ? atJunction : elsewhere) = std::max(near[i] ? atJunction : elsewhere, step);
    }
    // The maximum with 1 avoids a division by zero when nothing moves outside the junctions.
    const double ratio = static_cast<double>(atJunction) / std::max(elsewhere, 1);
    std::printf("largest step at the junctions %d, elsewhere %d: ratio %.3f\n", atJunction, elsewhere, ratio);
    EXPECT_LE(ratio, 1.5);
}

TEST_F(DemoPlayersPeer, MToAAtHalfAndTwiceItsLengthFollowsTheAskedPitch)
{
    REQUIRE_PEER("praat");
    auto* category = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetArticulationList()->FindChild("m"));
    auto* unit = category ? dynamic_cast<CTemplateUnit*>(category->FindChild("a")) : nullptr;
    ASSERT_NE(unit, nullptr);
    // At each recorded pitch of "m" to "a", at half and at twice its length; the errors of all of them
    // together meet the limits (each template keeps its own pitch movement, which differs between them).
    std::vector<double> pooled[2];
    for (int k = 0; k < unit->GetChildCount(); ++k) {
        const float asked = unit->GetPhU(k)->key;
        CArticulationPlayer player;
        player.singerDB = db_.get();
        player.hop = kHop;
        player.SelectTemplate("normal", Unit("m"), Unit("a"), asked, 1);
        ASSERT_GT(player.GetFirstPartFrames(), 0);
        ASSERT_GT(player.GetSecondPartFrames(), 0);
        // The part lengths count frames of 128 samples, half the synthesis hop. 100 of them last
        // 0.58 s and give 25 synthesis frames at half length and 100 at twice the length.
        const double recorded = (player.GetFirstPartFrames() + player.GetSecondPartFrames()) * (128.0 / kRate);
        for (int s = 0; s < 2; ++s) {
            const double duration = recorded * (s == 0 ? 0.5 : 2.0);
            const std::string path = dir_.file("m-a-" + std::to_string(k) + "-" + std::to_string(s) + ".wav");
            Synthesis synthesis(path);
            const int frames = static_cast<int>(duration / kHop + 0.5);
            double vowelStart = -1.0;
            for (int n = 0; n < frames; ++n) {
                CSmsFrame out;
                CArticulationPlayer::Request request;
                request.flags = CArticulationPlayer::kMap | CArticulationPlayer::kPitch;
                // Runs from 0 to just below 1: with 25 frames the last position is 0.96.
                request.position = static_cast<double>(n) / frames;
                request.duration = duration;
                request.beginPitch = asked;
                request.endPitch = asked;
                request.out = &out;
                // Starts at 1 for each frame, so only a frame the player reports as past the first
                // part can set the vowel start.
                int first = 1;
                request.inFirstPart = &first;
                ASSERT_EQ(player.RenderFrame(request), 0);
                if (!first && vowelStart < 0.0)
                    vowelStart = n * kHop;
                // A frame without partials or pitch still adds an empty frame, so that sound time
                // stays in step with n and the measured window fits.
                if (out.GetFrequencies() && out.GetPitch() > 0.0f)
                    synthesis.Add(SynthesisFrame(out, out.GetPitchInCents()));
                else
                    synthesis.Add(std::make_unique<CSmsFrame>());
            }
            synthesis.Finish();
            // Fails if the rendering never got to the second part, which the pitch errors alone
            // would not reveal.
            ASSERT_GE(vowelStart, 0.0);
            // Both parts are voiced ("m" and "a"), so the whole transition less 30 ms at each end: its second
            // part alone is as short as the consonant when the transition is held in two equal halves.
            const std::vector<double> errors =
                CentsErrors(PraatPitches(dir_, path), 0.03, frames * kHop - 0.03, asked);
            const PitchErrors e = Summary(errors);
            std::printf("m-a at %.0f cents, %s: %d frames, median %.2f, 95th percentile %.2f, worst %.2f cents\n",
                        asked, s == 0 ? "half length" : "twice its length", e.count, e.median, e.p95, e.worst);
            pooled[s].insert(pooled[s].end(), errors.begin(), errors.end());
        }
    }
    Check("m-a at half length, all pitches", Summary(pooled[0]));
    Check("m-a at twice its length, all pitches", Summary(pooled[1]));
}
