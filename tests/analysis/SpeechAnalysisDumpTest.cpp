// The whole analysis of 10 s of espeak-ng speech at the defaults against a stored dump of the track it
// gave before the analysis hot paths were reworked. Setting LUMEROS_WRITE_ANALYSIS_DUMP=<path> writes
// the dump of the present code to that path instead of comparing; the stored one is that file after
// xz -9e.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/FrameMeasures.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

namespace {

// One frame of the dump: what the analysis decides and measures, as stored in the track.
struct FrameDump {
    // Time, pitch, level, and the counts of partials, spectral-shape points and residual-envelope values.
    std::vector<float> head;
    std::vector<float> frequencies; // of the first 40 partials
    std::vector<float> phases;      // of the first ten partials
    std::vector<float> shape;       // the first 40 values of the spectral shape (the partials' levels)
    std::vector<float> residual;    // every 32nd value of the residual envelope, and the mean of all
    std::vector<float> features;
};

// The dump is text, a frame a line: each list as its length and its values, printed to the digits the
// comparison needs (so the stored file is compact once compressed).
constexpr int kLists = 6;
constexpr const char* kFormats[kLists] = {"%.4f", "%.4f", "%.4f", "%.2f", "%.2f", "%.6g"};

std::vector<float>* List(FrameDump* f, int k)
{
    std::vector<float>* lists[kLists] = {&f->head, &f->frequencies, &f->phases, &f->shape, &f->residual, &f->features};
    return lists[k];
}

std::string Format(std::vector<FrameDump> frames)
{
    std::string out;
    char text[64];
    for (FrameDump& f : frames) {
        for (int k = 0; k < kLists; ++k) {
            const std::vector<float>& list = *List(&f, k);
            out += std::to_string(list.size());
            for (float v : list) {
                std::snprintf(text, sizeof text, kFormats[k], static_cast<double>(v));
                out += ' ';
                out += text;
            }
            out += k + 1 < kLists ? " " : "\n";
        }
    }
    return out;
}

bool Parse(const std::string& text, std::vector<FrameDump>* frames)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FrameDump f;
        for (int k = 0; k < kLists; ++k) {
            size_t n = 0;
            if (!(fields >> n) || n > 100000)
                return false;
            List(&f, k)->resize(n);
            for (float& v : *List(&f, k))
                if (!(fields >> v))
                    return false;
        }
        frames->push_back(std::move(f));
    }
    return !frames->empty();
}

std::vector<float> Copy(const float* values, int count)
{
    return values && count > 0 ? std::vector<float>(values, values + count) : std::vector<float>();
}

std::vector<float> Values(const CEnvelope* envelope)
{
    std::vector<float> values;
    for (int i = 0; envelope && i < envelope->GetCount(); ++i)
        values.push_back(envelope->GetValueAt(i));
    return values;
}

std::vector<FrameDump> DumpTrack(const CSmsTrack& track)
{
    std::vector<FrameDump> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            const CSmsFrame* frame = region->GetFrame(i);
            FrameDump f;
            const std::vector<float> shape = Values(frame->GetSpectralShape());
            const std::vector<float> residual = Values(frame->GetResidualEnvelope());
            f.head = {static_cast<float>(frame->GetTime()), frame->GetPitch(),
                      frame->GetLevel(),
                      static_cast<float>(frame->GetSineCount()),
                      static_cast<float>(shape.size()),
                      static_cast<float>(residual.size())};
            const int sines = frame->GetSineCount();
            f.frequencies = Copy(frame->GetFrequencies(), std::min(sines, 40));
            f.phases = Copy(frame->GetPhases(), std::min(sines, 10));
            f.shape.assign(shape.begin(), shape.begin() + static_cast<long>(std::min<size_t>(shape.size(), 40)));
            double sum = 0.0;
            for (size_t k = 0; k < residual.size(); ++k) {
                sum += residual[k];
                if (k % 32 == 0)
                    f.residual.push_back(residual[k]);
            }
            if (!residual.empty())
                f.residual.push_back(static_cast<float>(sum / static_cast<double>(residual.size())));
            if (const SmsFrameFeatures* features = frame->GetFeatures())
                f.features = Copy(features->value.data(), SmsFrameFeatures::kWordCount);
            frames.push_back(std::move(f));
        }
    }
    return frames;
}

std::string DumpPath()
{
    return (testsupport::sourceDir() / "tests" / "analysis" / "fixtures" / "speech10s_analysis.txt.xz").string();
}

// Ratio of the differing values of a list to its length, and the largest difference.
struct ListCompare {
    int differing = 0;
    float largest = 0.0f;
};

enum class Scale { kAbsolute, kRelative, kAngle };

// Absolute differences, relative ones (to the stored value, at least 1), or angles (mod 2 pi).
void CompareList(const std::vector<float>& got, const std::vector<float>& want, float tolerance, ListCompare* c,
                 Scale scale = Scale::kAbsolute)
{
    for (size_t k = 0; k < std::min(got.size(), want.size()); ++k) {
        float d = std::fabs(got[k] - want[k]);
        if (scale == Scale::kAngle)
            d = std::fabs(std::remainder(d, 2.0f * static_cast<float>(M_PI)));
        else if (scale == Scale::kRelative)
            d /= std::max(1.0f, std::fabs(want[k]));
        if (!(d <= tolerance) && !(std::isnan(got[k]) && std::isnan(want[k])))
            ++c->differing;
        if (d > c->largest)
            c->largest = d;
    }
}

// 10 s of espeak-ng speech at 44.1 kHz, 16 bits, in the folder; false when a peer is missing (a failure
// under CI) or fails (a failure).
bool MakeSpeech(const testsupport::TempDir& dir, std::string* wav)
{
    for (const char* peer : {"espeak-ng", "sox"})
        if (!testsupport::havePeer(peer)) {
            if (testsupport::underCI())
                ADD_FAILURE() << peer << " is missing";
            return false;
        }
    const std::string raw = dir.file("speech22.wav");
    *wav = dir.file("speech44.wav");
    const bool spoken = testsupport::runPeer({"espeak-ng", "-w", raw,
                                              "The quick brown fox jumps over the lazy dog while the singer holds a "
                                              "long and steady note. Sing me a song of a lass that is gone. The "
                                              "quick brown fox jumps over the lazy dog while the singer holds a long "
                                              "and steady note."})
                            .exitCode == 0;
    EXPECT_TRUE(spoken) << "espeak-ng failed";
    const bool converted =
        spoken &&
        testsupport::runPeer({"sox", "-R", raw, "-r", "44100", "-b", "16", *wav, "trim", "0", "10"}).exitCode == 0;
    EXPECT_TRUE(!spoken || converted) << "sox failed";
    return converted;
}

// The analysis of the sound at the defaults.
void Analyse(CSound* sound, CSmsFile* file)
{
    static CStaticInit init;
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(sound->GetSampleRate(), &params);
    analyzer.AnalyzeSound(sound, file, /*showProgress=*/0, nullptr);
    platform::setProgressSink(nullptr);
}

// The speech, its sound and its analysis.
struct AnalysedSpeech {
    testsupport::TempDir dir;
    std::unique_ptr<CSound> sound;
    CSmsFile file;
};

// Null when the speech cannot be made (with a failure when a peer failed, or is missing under CI).
std::unique_ptr<AnalysedSpeech> AnalyseSpeech()
{
    auto speech = std::make_unique<AnalysedSpeech>();
    std::string wav;
    if (!MakeSpeech(speech->dir, &wav))
        return nullptr;
    speech->sound = std::make_unique<CSound>(wav.c_str());
    if (speech->sound->Open(1) != 0) {
        ADD_FAILURE() << "cannot open " << wav;
        return nullptr;
    }
    Analyse(speech->sound.get(), &speech->file);
    return speech;
}

TEST(SpeechAnalysisDump, WholeTrackMatchesTheStoredAnalysis)
{
    const std::unique_ptr<AnalysedSpeech> speech = AnalyseSpeech();
    if (!speech) {
        if (HasFailure())
            return;
        GTEST_SKIP() << "espeak-ng or sox is missing";
    }
    ASSERT_EQ(speech->file.GetGenericCount(), 1);
    const CSmsTrack* track = speech->file.GetTrack(0, 0);
    ASSERT_NE(track, nullptr);
    std::vector<FrameDump> got = DumpTrack(*track);
    ASSERT_GT(got.size(), 1700u);

    if (const char* out = std::getenv("LUMEROS_WRITE_ANALYSIS_DUMP")) {
        testsupport::writeFileBytes(out, Format(got));
        GTEST_SKIP() << "dump written to " << out << " (compress it with xz -9e)";
    }

    if (!testsupport::havePeer("xz")) {
        if (testsupport::underCI())
            FAIL() << "xz is missing";
        GTEST_SKIP() << "xz is missing";
    }
    const testsupport::PeerResult stored = testsupport::runPeer({"xz", "-dc", DumpPath()});
    ASSERT_EQ(stored.exitCode, 0) << DumpPath();
    std::vector<FrameDump> want;
    ASSERT_TRUE(Parse(stored.out, &want));
    // The present values rounded as the dump rounds them.
    got = [&] {
        std::vector<FrameDump> rounded;
        Parse(Format(got), &rounded);
        return rounded;
    }();

    // The frame count, every frame's time and voicing, and every list's length are the same; the values
    // differ by rounding (compiler settings) at most: pitch 0.002 Hz, partial frequencies (relative to the
    // pitch) 2e-4, phases 0.002 rad, partial and residual levels 0.02 dB, features 1e-4 of their size (at
    // least 1).
    ASSERT_EQ(got.size(), want.size());
    const float tolerance[kLists] = {2e-3f, 2e-4f, 2e-3f, 2e-2f, 2e-2f, 1e-4f};
    const Scale scale[kLists] = {Scale::kAbsolute, Scale::kAbsolute, Scale::kAngle,
                                 Scale::kAbsolute, Scale::kAbsolute, Scale::kRelative};
    const char* names[kLists] = {"time/pitch/level", "frequencies", "phases", "levels", "residual", "features"};
    ListCompare compare[kLists];
    for (size_t i = 0; i < got.size(); ++i) {
        FrameDump& g = got[i];
        FrameDump& w = want[i];
        ASSERT_EQ(g.head[0], w.head[0]) << "frame " << i;
        ASSERT_EQ(g.head[1] > 0.0f, w.head[1] > 0.0f) << "voicing of frame " << i;
        for (size_t k = 3; k < g.head.size(); ++k)
            ASSERT_EQ(g.head[k], w.head[k]) << "counts of frame " << i;
        for (int k = 0; k < kLists; ++k) {
            ASSERT_EQ(List(&g, k)->size(), List(&w, k)->size()) << names[k] << " of frame " << i;
            CompareList(*List(&g, k), *List(&w, k), tolerance[k], &compare[k], scale[k]);
        }
    }
    for (int k = 0; k < kLists; ++k)
        EXPECT_EQ(compare[k].differing, 0) << names[k] << ": largest difference " << compare[k].largest;
}

// The periodicity word of every frame of a region (-2 for a frame without features).
std::vector<float> PeriodicityWords(const CSmsRegion* region)
{
    std::vector<float> values;
    for (int i = 0; i < region->GetFrameCount(); ++i) {
        const SmsFrameFeatures* features = region->GetFrame(i)->GetFeatures();
        values.push_back(features ? features->value[kPeriodicityWord] : -2.0f);
    }
    return values;
}

// Measures the region's periodicity again at a vector level and thread count and expects the values it
// had, bit for bit.
void ExpectSamePeriodicity(CSmsRegion* region, const short* samples, long long count, int rate, int vectors,
                           int threads, const std::vector<float>& analysed)
{
    const int used = LimitPeriodicityVectors(vectors);
    for (int i = 0; i < region->GetFrameCount(); ++i)
        if (SmsFrameFeatures* features = region->GetFrame(i)->GetFeatures())
            features->value[kPeriodicityWord] = 0.0f;
    MeasureRegionPeriodicity(region, samples, count, rate, threads);
    const std::vector<float> again = PeriodicityWords(region);
    ASSERT_EQ(again.size(), analysed.size());
    EXPECT_EQ(std::memcmp(again.data(), analysed.data(), again.size() * sizeof(float)), 0)
        << threads << " threads, vector level " << used;
    LimitPeriodicityVectors(kPeriodicityAvx512);
}

// The periodicity pass shares the frames among threads and takes the widest vectors the processor has:
// one thread and several, and every vector width, give the analysis's values bit for bit.
TEST(SpeechAnalysisDump, PeriodicityIsTheSameOnOneThreadAndOnSeveral)
{
    const std::unique_ptr<AnalysedSpeech> speech = AnalyseSpeech();
    if (!speech) {
        if (HasFailure())
            return;
        GTEST_SKIP() << "espeak-ng or sox is missing";
    }
    CSound& sound = *speech->sound;
    CSmsTrack* track = speech->file.GetGenericCount() == 1 ? speech->file.GetTrack(0, 0) : nullptr;
    ASSERT_NE(track, nullptr);
    ASSERT_GT(track->GetRegionCount(), 0);
    CSmsRegion* region = track->GetRegion(0);
    const std::vector<float> analysed = PeriodicityWords(region);
    ASSERT_GT(analysed.size(), 1700u);
    EXPECT_GT(std::count_if(analysed.begin(), analysed.end(), [](float v) { return v > 0.5f; }), 300);

    SoundSamples samples;
    const int result = sound.GetSoundData(&samples, sound.GetSampleCount(), 0);
    ASSERT_TRUE((result == 0 || result == kSoundCopied) && samples.Data());
    struct Case {
        int vectors;
        int threads;
    };
    const Case cases[] = {{kPeriodicityAvx512, 1}, {kPeriodicityAvx512, 3}, {kPeriodicityAvx512, 8},
                          {kPeriodicityAvx2, 3},   {kPeriodicityScalar, 3}};
    for (const Case& c : cases)
        ExpectSamePeriodicity(region, samples.Data(), samples.Count(), sound.GetSampleRate(), c.vectors, c.threads,
                              analysed);
}

// A full-scale square wave: pairs of products of -32768 with itself sum to 2^31, past the 32-bit range the
// periodicity search adds sample products in. Each voiced frame's periodicity stays a correlation near 1.
TEST(SpeechAnalysisDump, PeriodicityOfAFullScaleSquareWaveIsACorrelation)
{
    static CStaticInit init;
    CSound sound(nullptr);
    sound.SetSampleRate(44100);
    std::vector<short> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 200 < 100 ? 32767 : -32768;
    sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(44100, &params);
    CSmsFile file;
    analyzer.AnalyzeSound(&sound, &file, /*showProgress=*/0, nullptr);
    const CSmsTrack* track = file.GetGenericCount() == 1 ? file.GetTrack(0, 0) : nullptr;
    ASSERT_NE(track, nullptr);
    int measured = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            const CSmsFrame* frame = track->GetRegion(r)->GetFrame(i);
            const SmsFrameFeatures* features = frame->GetFeatures();
            if (!features || !(frame->GetPitch() > 0.0f) || features->value[kPeriodicityWord] == 0.0f)
                continue;
            ++measured;
            EXPECT_GT(features->value[kPeriodicityWord], 0.9f) << "frame " << i;
            EXPECT_LE(features->value[kPeriodicityWord], 1.0f + 1e-6f) << "frame " << i;
        }
    EXPECT_GT(measured, 100);
}

// A voice at the largest level the 512-bit search takes (|sample| up to 32767), swelling and fading:
// loud stretches let only one block of products at a time be added in 32 bits, soft ones many. Every
// vector width gives the same periodicity bit for bit, and the voiced frames read a correlation near 1.
TEST(SpeechAnalysisDump, PeriodicityOfALoudSwellingVoiceIsTheSameAtEveryVectorWidth)
{
    static CStaticInit init;
    CSound sound(nullptr);
    sound.SetSampleRate(44100);
    std::vector<short> samples(2 * 44100);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double swell = 0.55 + 0.45 * std::sin(2.0 * 3.141592653589793 * 1.5 * t);
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += std::sin(2.0 * 3.141592653589793 * 150.0 * k * t) / k;
        samples[i] = static_cast<short>(std::clamp(std::lround(32767.0 * swell * v / 1.5), -32767L, 32767L));
    }
    sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(44100, &params);
    CSmsFile file;
    analyzer.AnalyzeSound(&sound, &file, /*showProgress=*/0, nullptr);
    CSmsTrack* track = file.GetGenericCount() == 1 ? file.GetTrack(0, 0) : nullptr;
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetRegionCount(), 1);
    CSmsRegion* region = track->GetRegion(0);
    const std::vector<float> analysed = PeriodicityWords(region);
    EXPECT_GT(std::count_if(analysed.begin(), analysed.end(), [](float v) { return v > 0.9f && v <= 1.0f + 1e-6f; }),
              200);
    for (const int level : {kPeriodicityAvx512, kPeriodicityAvx2, kPeriodicityScalar})
        ExpectSamePeriodicity(region, samples.data(), static_cast<long long>(samples.size()), 44100, level, 2,
                              analysed);
}

// Random samples, soft and at full scale (where the products outgrow the 32-bit sums), under frames of
// random pitch from 60 to 1200 Hz, so that the lag counts and period lengths take every remainder of the
// vector widths: the plain search and every vector width give the same periodicity bit for bit.
TEST(SpeechAnalysisDump, PeriodicityOfRandomSamplesIsTheSameAtEveryVectorWidth)
{
    std::mt19937 random(133);
    std::vector<short> samples(2 * 44100);
    std::uniform_int_distribution<int> full(-32768, 32767), soft(-3000, 3000);
    for (size_t i = 0; i < samples.size(); ++i) // half a second soft, then half a second loud, twice
        samples[i] = static_cast<short>((i / 22050) % 2 == 0 ? soft(random) : full(random));
    samples[30000] = -32768;
    CSmsRegion region;
    std::uniform_real_distribution<float> pitch(60.0f, 1200.0f);
    constexpr int kFrames = 320;
    for (int k = 0; k < kFrames; ++k) {
        auto frame = testsupport::MakeSmsFrame(0.03 + k * 0.0058, k % 16 == 0 ? 0.0f : pitch(random));
        frame->CreateFeatures(1);
        region.AddFrame(std::move(frame));
    }
    LimitPeriodicityVectors(kPeriodicityScalar);
    MeasureRegionPeriodicity(&region, samples.data(), static_cast<long long>(samples.size()), 44100, 1);
    LimitPeriodicityVectors(kPeriodicityAvx512);
    const std::vector<float> plain = PeriodicityWords(&region);
    EXPECT_GT(std::count_if(plain.begin(), plain.end(), [](float v) { return v != 0.0f && v > -1.0f; }), 250);
    for (const int level : {kPeriodicityAvx512, kPeriodicityAvx2, kPeriodicityScalar})
        ExpectSamePeriodicity(&region, samples.data(), static_cast<long long>(samples.size()), 44100, level, 1, plain);
}

} // namespace
