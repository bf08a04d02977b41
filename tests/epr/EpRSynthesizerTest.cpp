// The EpR engine: the sequence it sings, a run at the settings a user gets, and the sound it makes measured
// by sox, python3-soundfile, Praat and aubio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EpRDemoSinger.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRControlValues.h"
#include "epr/EpRSynthesizer.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

// A phonetic region: phoneme name (null: silence), frames of 512 / 22050 s, pitch (Hz) and level.
struct Part {
    const char* phoneme;
    int frames;
    float pitch = 200.0f;
    float level = -12.0f;
};

constexpr double kPeriod = 512.0 / 22050.0;

std::unique_ptr<CSmsTrack> MakePhoneticTrack(const CPhoneticDictionary& dictionary, const std::vector<Part>& parts)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    for (const Part& part : parts) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kPeriod);
        region->SetKind(part.phoneme ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kSilence);
        if (part.phoneme)
            region->SetPhoneticUnit(dictionary.FindUnit(part.phoneme));
        for (int k = 0; k < part.frames; ++k) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(k * kPeriod);
            frame->AllocatePitch(1);
            frame->SetStoredPitch(part.pitch);
            frame->CreateFeatures(1);
            frame->GetFeatures()->value[6] = part.level;
            region->AddFrame(std::move(frame));
        }
        region->SetDuration(part.frames * kPeriod);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// The parameters of a one-shot run: 22050 Hz, frames of 512, everything read at time 0.
void PrepareRun(CSynthesisParams* params, int output, const std::string& file = {})
{
    params->TimeMode = 1;
    params->SynthesisOutput = static_cast<signed char>(output);
    params->SamplingRate = 22050.0f;
    params->SetParameter(SynthesisParam::FrameSize, 512.0f, CEnvelope::kWholeEnvelope);
    params->WindowSize = 3.0f;
    params->WindowType = 11;
    if (!file.empty())
        params->SetString(SynthesisParam::OutputSoundFile, file.c_str());
}

class EpRSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::AddUnits(dictionary_, {{"a"}, {"e"}, {"m"}, {"n"}, {"b"}, {"o"}, {"s", 0, 1}, {"ts", 0, 1}});
    }
    EpRSequence Build(const std::vector<Part>& parts, double tempo = 1.0, double articulation = 0.14,
                      bool withDictionary = true)
    {
        auto track = MakePhoneticTrack(dictionary_, parts);
        EpRSequence sequence;
        CEpRSynthesizer::RebuildSequence(track.get(), tempo, articulation, withDictionary ? &dictionary_ : nullptr,
                                         &sequence);
        return sequence;
    }
    CPhoneticDictionary dictionary_;
};

TEST_F(EpRSequenceTest, OneSteadyRegionBecomesOneAttack)
{
    const EpRSequence s = Build({{"a", 20}});
    ASSERT_EQ(s.regions.size(), 1u);
    EXPECT_EQ(s.regions[0].kind, CSmsRegion::kVoicedAttack);
    EXPECT_NEAR(s.regions[0].duration, 20 * kPeriod, 1e-12);
    EXPECT_NEAR(s.regions[0].pitch, 200.0f, 0.01f);
    EXPECT_NEAR(s.regions[0].level, -12.0f, 1e-4f);
    EXPECT_EQ(s.vibrato, std::vector<int>{1});
}

TEST_F(EpRSequenceTest, TempoTwoHalvesEveryDuration)
{
    const EpRSequence one = Build({{"a", 20}, {"e", 30}, {nullptr, 5}, {"o", 12}});
    const EpRSequence two = Build({{"a", 20}, {"e", 30}, {nullptr, 5}, {"o", 12}}, 2.0);
    ASSERT_EQ(one.regions.size(), two.regions.size());
    for (size_t i = 0; i < one.regions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(one.regions[i].kind, two.regions[i].kind);
        // The articulation half-width does not scale with the tempo: the sum of a region and its
        // articulation shares does.
        if (one.regions[i].kind != CSmsRegion::kVoicedArticulation && i + 1 < one.regions.size() &&
            one.regions[i + 1].kind != CSmsRegion::kVoicedArticulation &&
            (i == 0 || one.regions[i - 1].kind != CSmsRegion::kVoicedArticulation))
            EXPECT_NEAR(two.regions[i].duration, one.regions[i].duration / 2.0, 1e-12);
    }
    EXPECT_NEAR(two.Duration(), one.Duration() / 2.0, 1e-12);
}

TEST_F(EpRSequenceTest, ArticulationWidthsFollowThePhonemeNames)
{
    struct Case {
        std::vector<Part> parts;
        size_t articulation; // index of the articulation region looked at
        double halfWidth;
        bool dictionary = true;
    } cases[] = {
        {{{"a", 20}, {"m", 20}, {"a", 20}}, 1, 0.022},  // before "m": one of m and the next is nasal
        {{{"a", 20}, {"e", 20}, {"b", 20}}, 1, 0.0275}, // before "e": the next is "b"
        {{{"s", 20}, {"a", 20}, {"e", 20}}, 1, 0.024},  // "s" before
        {{{"a", 20}, {"e", 20}, {"ts", 20}}, 1, 0.024}, // "ts" after
        {{{"a", 20}, {"e", 20}, {"o", 20}}, 1, 0.07},   // half of the articulation duration
        {{{"a", 20}, {"m", 20}}, 1, 0.022},             // the last region has no next: m alone is nasal
        {{{"a", 20}, {"m", 20}, {"a", 20}}, 1, 0.07, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts[1].phoneme);
        const EpRSequence s = Build(c.parts, 1.0, 0.14, c.dictionary);
        ASSERT_GT(s.regions.size(), c.articulation);
        const EpRSequenceRegion& a = s.regions[c.articulation];
        EXPECT_EQ(a.kind, CSmsRegion::kVoicedArticulation);
        EXPECT_NEAR(a.duration, 2.0 * c.halfWidth, 1e-12);
        EXPECT_NEAR(a.start, 20 * kPeriod - c.halfWidth, 1e-12); // centred on the phonetic boundary
        EXPECT_EQ(a.phoneme, s.regions[c.articulation + 1].phoneme);
        EXPECT_EQ(s.regions[c.articulation + 1].kind, CSmsRegion::kVoicedSteadyState);
    }
    // No articulation at all with a zero articulation duration.
    EXPECT_EQ(Build({{"a", 20}, {"e", 20}}, 1.0, 0.0).regions.size(), 2u);
}

TEST_F(EpRSequenceTest, ShortSilencesGoAndLongOnesStartANewAttack)
{
    const EpRSequence shortGap = Build({{"a", 20}, {nullptr, 2}, {"e", 20}});
    ASSERT_EQ(shortGap.regions.size(), 3u);
    EXPECT_EQ(shortGap.regions[1].kind, CSmsRegion::kVoicedArticulation);
    EXPECT_EQ(shortGap.regions[2].kind, CSmsRegion::kVoicedSteadyState);
    EXPECT_NEAR(shortGap.Duration(), 40 * kPeriod, 1e-12);

    const EpRSequence longGap = Build({{"a", 20}, {nullptr, 3}, {"e", 20}});
    ASSERT_EQ(longGap.regions.size(), 3u);
    EXPECT_EQ(longGap.regions[1].kind, CSmsRegion::kSilence);
    EXPECT_EQ(longGap.regions[1].pitch, 0.0f);
    EXPECT_EQ(longGap.regions[1].level, 0.0f);
    EXPECT_EQ(longGap.regions[2].kind, CSmsRegion::kVoicedAttack);
}

TEST_F(EpRSequenceTest, VibratoNeedsMoreThanAQuarterSecondAndEndsBeforeTheNextVoicedRegion)
{
    // 0.2 s and 0.3 s attack regions (exact durations through the frame count).
    const int f02 = static_cast<int>(std::round(0.2 / kPeriod));
    const int f03 = static_cast<int>(std::round(0.3 / kPeriod));
    EXPECT_EQ(Build({{"a", f02}}).vibrato, std::vector<int>{0});
    EXPECT_EQ(Build({{"a", f03}}).vibrato, std::vector<int>{1});
    EXPECT_EQ(Build({{"a", 40}, {nullptr, 3}, {"e", 40}}).vibrato, (std::vector<int>{1, 0, 1}));

    EXPECT_NEAR(CEpRSynthesizer::VibratoDepthNearEnd(1.0, 0.15, 1), 0.25, 1e-12);
    EXPECT_NEAR(CEpRSynthesizer::VibratoDepthNearEnd(1.0, 0.1, 1), 0.0, 1e-12);
    EXPECT_NEAR(CEpRSynthesizer::VibratoDepthNearEnd(1.0, 0.05, 1), 0.0, 1e-12);
    EXPECT_NEAR(CEpRSynthesizer::VibratoDepthNearEnd(0.7, 0.15, 0), 0.7, 1e-12);
    EXPECT_NEAR(CEpRSynthesizer::VibratoDepthNearEnd(0.7, 0.35, 1), 0.7, 1e-12);
}

class EpRRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(demo_.Load(kDemo)) << "the test build makes " << kDemo;
        engine_.SetSingerTemplate(&demo_.singerTemplate, /*owned=*/0);
        engine_.SetDictionary(demo_.dictionary.get());
        engine_.SetShowProgress(0);
    }
    CStaticInit init_;
    eprtest::DemoSinger demo_;
    CEpRSynthesizer engine_;
    testsupport::TempDir dir_;
};

TEST_F(EpRRunTest, AnEmptyPhoneticTrackRendersNothing)
{
    CSmsTrack empty;
    CSynthesisParams params;
    PrepareRun(&params, 4);
    CSmsFile out;
    EXPECT_EQ(engine_.Synthesize(&empty, &params, &out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(engine_.GetFramesRendered(), 0);
}

// A run into an SMS track: one frame per frame period of the sequence; the pulse time runs ahead in
// blocks of 128 samples of 22050 Hz.
TEST_F(EpRRunTest, ARunRendersOneFramePerFramePeriodOfTheSequence)
{
    CSynthesisParams params;
    PrepareRun(&params, 4);
    CSmsFile out;
    engine_.Synthesize(demo_.phoneticTrack, &params, &out, nullptr, nullptr, nullptr);
    const double duration = engine_.GetSequenceDuration();
    int expected = 0;
    for (double t = 0.0; t < duration; t += engine_.GetFramePeriod())
        ++expected;
    EXPECT_EQ(engine_.GetFramesRendered(), expected);
    EXPECT_LE(std::fabs(expected - duration / kPeriod), 1.0 + 1e-9);
    const double blocks = engine_.GetPulseTime() / CEpRSynthesizer::kPulseBlockSeconds;
    EXPECT_NEAR(blocks, std::round(blocks), 1e-6);
    EXPECT_GE(engine_.GetPulseTime(), engine_.GetFrameTime() - 1e-9);
    CSmsTrack* track = out.GetTrack(-1, -1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetTotalFrameCount(), engine_.GetFramesRendered());
}

// A tempo change in the middle of a run re-times the rest: the frame time keeps its fraction of the
// sequence and the run ends sooner.
TEST_F(EpRRunTest, ATempoChangeMidRunKeepsTheFractionOfTheSequence)
{
    struct Watch {
        int frames = 0;
        double fractionBefore = -1.0, fractionAfter = -1.0;
        double durationBefore = 0.0, durationAfter = 0.0;
        int recomputesSeen = 0;
    } watch;
    engine_.SetFrameHook(
        [](CEpRSynthesizer& engine, void* context) {
            auto& w = *static_cast<Watch*>(context);
            ++w.frames;
            if (w.frames == 60) {
                engine.WithFrameLock([&](double t, double d) {
                    w.fractionBefore = t / d;
                    w.durationBefore = d;
                });
                engine.SetTempo(2.0);
            }
            // The request went out during frame 61; waiting here for the re-timed sequence makes the
            // swap happen at frame 62 however busy the machine is.
            if (w.frames == 61)
                for (int waited = 0; waited < 30000 && !engine.HasHandedOverSequence(); ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (w.frames > 60 && w.recomputesSeen == 0 && engine.GetRecomputeCount() > 0) {
                w.recomputesSeen = 1;
                engine.WithFrameLock([&](double t, double d) {
                    w.fractionAfter = t / d;
                    w.durationAfter = d;
                });
            }
        },
        &watch);
    CSynthesisParams params;
    PrepareRun(&params, 4);
    CSmsFile out;
    engine_.Synthesize(demo_.phoneticTrack, &params, &out, nullptr, nullptr, nullptr);
    ASSERT_EQ(watch.recomputesSeen, 1);
    EXPECT_NEAR(watch.durationAfter, watch.durationBefore / 2.0, 0.02 * watch.durationBefore);
    // Two frames pass between the request and the swap.
    EXPECT_NEAR(watch.fractionAfter, watch.fractionBefore, 3.0 * kPeriod / watch.durationAfter);
    EXPECT_LT(engine_.GetFramesRendered(), static_cast<int>(watch.durationBefore / kPeriod));
}

// The control values reach the run's parameters every k = max(1, trunc(0.1 / frame period)) frames.
TEST_F(EpRRunTest, ControlValuesAreCopiedEveryTenthOfASecond)
{
    CEpRControlValues control;
    CEpRControlValues::Values values = {0, 0, 1, 1, 1.5, 0.14, 1, 1, 1, 3.5};
    control.Publish(values);
    engine_.SetControl(&control);
    struct Watch {
        CEpRControlValues* control;
        int frames = 0;
    } watch{&control};
    engine_.SetFrameHook(
        [](CEpRSynthesizer&, void* context) {
            auto& w = *static_cast<Watch*>(context);
            if (++w.frames == 10) {
                CEpRControlValues::Values v = w.control->Snapshot();
                v[CEpRControlValues::kPitchChange] = 0.5;
                w.control->Publish(v);
            }
        },
        &watch);
    CSynthesisParams params;
    PrepareRun(&params, 4);
    CSmsFile out;
    engine_.Synthesize(demo_.phoneticTrack, &params, &out, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::max(1, static_cast<int>(0.1 / kPeriod)), 4);
    EXPECT_EQ(engine_.GetFirstHarmonicChange(), 3.5);
    EXPECT_FLOAT_EQ(static_cast<float>(params.GetValue(SynthesisParam::EpRPitchChange, 0.0)), 0.5f);
    const CEnvelope* envelope = nullptr;
    params.GetEnvelope(SynthesisParam::EpRPitchChange, &envelope);
    EXPECT_EQ(envelope->GetPoints()[0].x, 0.0); // a point at time 0 in time mode 1
}

} // namespace

namespace {

// Praat's median pitch (Hz) of a span of a sound file; 0 when it finds none.
double PraatPitch(const testsupport::TempDir& dir, const std::string& wav, double from, double to)
{
    const std::string script = dir.file("pitch.praat");
    std::ofstream(script) << "form Pitch\n  sentence file x.wav\n  real begin 0\n  real end 1\nendform\n"
                             "Read from file: file$\nTo Pitch: 0, 60, 600\n"
                             "f = Get quantile: begin, end, 0.5, \"Hertz\"\nwriteInfoLine: fixed$(f, 3)\n";
    const testsupport::PeerResult r =
        testsupport::runPeer({"praat", "--run", script, wav, std::to_string(from), std::to_string(to)});
    return r.exitCode == 0 ? std::atof(r.out.c_str()) : 0.0;
}

// Praat's median F1 and F2 (Hz) over a span.
std::pair<double, double> PraatFormants(const testsupport::TempDir& dir, const std::string& wav, double from, double to)
{
    const std::string script = dir.file("formants.praat");
    std::ofstream(script) << "form F\n  sentence file x.wav\n  real begin 0\n  real end 1\nendform\n"
                             "Read from file: file$\nTo Formant (burg): 0.01, 5, 5000, 0.025, 50\n"
                             "f1 = Get quantile: 1, begin, end, \"hertz\", 0.5\n"
                             "f2 = Get quantile: 2, begin, end, \"hertz\", 0.5\n"
                             "writeInfoLine: fixed$(f1, 3), \" \", fixed$(f2, 3)\n";
    const testsupport::PeerResult r =
        testsupport::runPeer({"praat", "--run", script, wav, std::to_string(from), std::to_string(to)});
    std::istringstream in(r.out);
    double f1 = 0, f2 = 0;
    in >> f1 >> f2;
    return {f1, f2};
}

TEST_F(EpRRunTest, AOneShotRunWritesAWaveFileThatSingsTheTrack)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("soundfile");
    const std::string wav = dir_.file("sung.wav");
    CSynthesisParams params;
    PrepareRun(&params, 1, wav);
    const float pitchChange = 1.1f;
    params.SetParameter(SynthesisParam::EpRPitchChange, pitchChange, 0.0);
    engine_.Synthesize(demo_.phoneticTrack, &params, nullptr, nullptr, nullptr, nullptr);
    const int frames = engine_.GetFramesRendered();
    ASSERT_GT(frames, 100);

    // sox and python3-soundfile read it as 22050 Hz mono 16-bit of frames x 512 samples, less the first
    // hop, which the synthesiser's overlap-add holds back.
    const long expected = (frames - 1) * 512L;
    const testsupport::PeerResult rate = testsupport::runPeer({"soxi", "-r", wav});
    const testsupport::PeerResult samples = testsupport::runPeer({"soxi", "-s", wav});
    const testsupport::PeerResult bits = testsupport::runPeer({"soxi", "-b", wav});
    const testsupport::PeerResult channels = testsupport::runPeer({"soxi", "-c", wav});
    EXPECT_EQ(std::atoi(rate.out.c_str()), 22050);
    EXPECT_EQ(std::atoi(channels.out.c_str()), 1);
    EXPECT_EQ(std::atoi(bits.out.c_str()), 16);
    EXPECT_EQ(std::atol(samples.out.c_str()), expected);
    const testsupport::PeerResult sf = testsupport::runPeer(
        {testsupport::pythonWithModule("soundfile"), "-c",
         "import sys, soundfile, numpy\nx, r = soundfile.read(sys.argv[1], dtype='int16')\n"
         "i = soundfile.info(sys.argv[1])\nprint(r, i.channels, i.subtype, len(x), int(numpy.abs(x).max()))",
         wav});
    std::istringstream in(sf.out);
    int sfRate = 0, sfChannels = 0, sfFrames = 0, peak = 0;
    std::string subtype;
    in >> sfRate >> sfChannels >> subtype >> sfFrames >> peak;
    EXPECT_EQ(sfRate, 22050);
    EXPECT_EQ(sfChannels, 1);
    EXPECT_EQ(subtype, "PCM_16");
    EXPECT_EQ(sfFrames, expected);
    EXPECT_GT(peak, 300) << "silent";

    // The pitch of each steady vowel follows its pitch average times the pitch change within 2 %.
    EpRSequence sequence;
    CEpRSynthesizer::RebuildSequence(demo_.phoneticTrack, 1.0, &params, demo_.dictionary.get(), &sequence);
    int measured = 0;
    std::vector<double> f1s, f2s;
    for (const EpRSequenceRegion& region : sequence.regions) {
        if (region.pitch <= 0.0f || region.duration < 0.3 || region.phoneme == demo_.Unit("m"))
            continue;
        SCOPED_TRACE(region.start);
        const double from = region.start + 0.1, to = region.start + region.duration - 0.1;
        const double pitch = PraatPitch(dir_, wav, from, to);
        EXPECT_NEAR(pitch, region.pitch * pitchChange, 0.02 * region.pitch * pitchChange);
        ++measured;
        if (region.phoneme == demo_.Unit("a")) {
            const auto [f1, f2] = PraatFormants(dir_, wav, from, to);
            f1s.push_back(f1);
            f2s.push_back(f2);
        }
    }
    // The formants of the sung "a" (medians over its regions) lie within 10 % of those Praat measures in
    // the singer's recordings of "a", and its second within 10 % of the template's second resonance. (The
    // template's first resonance, as the EpR fit of these recordings placed it, lies far below their F1.)
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<double> r1s, r2s;
    for (const char* pitch : {"20", "35", "50", "65", "80"}) {
        const std::string recording = (kDemo / "recordings" / (std::string("a-") + pitch + ".wav")).string();
        const double length = std::atof(testsupport::runPeer({"soxi", "-D", recording}).out.c_str());
        const auto [f1, f2] = PraatFormants(dir_, recording, 0.1, length - 0.1);
        r1s.push_back(f1);
        r2s.push_back(f2);
    }
    ASSERT_GE(f1s.size(), 3u);
    EXPECT_NEAR(median(f1s), median(r1s), 0.1 * median(r1s));
    EXPECT_NEAR(median(f2s), median(r2s), 0.1 * median(r2s));
    CSmsFrame model;
    demo_.singerTemplate.GetPhonemeFrame(&model, 0.0, demo_.Unit("a"), 0, 0, 200.0f, 0, 0, 1, 1);
    const double r2 = model.GetEpRRow(0).resonances[1]->GetFrequency();
    EXPECT_NEAR(median(f2s), r2, 0.1 * r2);
    EXPECT_GE(measured, 5);
}

} // namespace
