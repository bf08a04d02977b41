// The EpR region estimation on real voice: the demo recordings (espeak-ng sustained vowels at five pitches,
// 22050 Hz) analysed with the singer-database preset, the steady part estimated as a stationary region and
// turned into the stationary model; its first two resonances against Praat's F1 and F2 on the same frames
// (tests/peers/praat_formants.praat: burg, 5 formants up to 5500 Hz, 25 ms window, the track's frame step);
// and the short form of the check that bench/epr_formants runs on other voices and synthetic vowels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "singerdb/SingerDBBuilding.h"
#include "smsmodel/EpRFormantCheck.h"
#include "smsmodel/EpRRegionReference.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRecordings = fs::path(LUMEROS_DEMO_SINGER) / "recordings";

// Runs a peer for the shared formant check.
bool RunPeer(const std::vector<std::string>& argv, std::string* out)
{
    const testsupport::PeerResult result = testsupport::runPeer(argv);
    if (out)
        *out = result.out;
    return result.exitCode == 0;
}

std::string PraatScript()
{
    return (testsupport::sourceDir() / "tests" / "peers" / "praat_formants.praat").string();
}

using eprformants::Quantile;

struct Errors {
    std::vector<double> f1, f2;
};

// The recording analysed with the singer-database preset; its steady voiced middle (the voiced span less
// 15 % at each end) as the frames of region, each with a spectral shape. start receives the region's time in
// the recording, period the frame period.
void SteadyFrames(const fs::path& wav, CSmsRegion* region, double* start, double* period, float* nyquistOut)
{
    CSound sound(wav.string().c_str());
    ASSERT_EQ(sound.Open(/*loadAll=*/1), 0) << wav;
    CSmsAnalysisParams params;
    ApplySingerDBAnalysisPreset(&params);
    CSmsAnalyzer analyzer(static_cast<int>(sound.GetSampleRate()), &params);
    CSmsFile file;
    ASSERT_EQ(analyzer.AnalyzeSound(&sound, &file, false, nullptr), 0) << wav;
    CSmsTrack* track = file.GetTrack(-1, -1);
    ASSERT_TRUE(track);
    const float nyquist = track->GetNyquistFrequency();
    *nyquistOut = nyquist;
    *period = track->GetFramePeriod();

    struct At {
        double time;
        const CSmsFrame* frame;
    };
    std::vector<At> voiced;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* source = track->GetRegion(r);
        for (int i = 0; i < source->GetFrameCount(); ++i)
            if (source->GetFrame(i)->GetPitch() > 0.0f)
                voiced.push_back({track->GetRegionStart(r) + source->GetFrame(i)->GetTime(), source->GetFrame(i)});
    }
    ASSERT_GT(voiced.size(), 20u) << wav;
    const double margin = 0.15 * (voiced.back().time - voiced.front().time);
    *start = -1.0;
    for (const At& at : voiced) {
        if (at.time < voiced.front().time + margin || at.time > voiced.back().time - margin)
            continue;
        if (*start < 0)
            *start = at.time;
        auto frame = std::make_unique<CSmsFrame>();
        at.frame->CopyTo(frame.get(), CSmsFrame::kComponentBits, 1);
        frame->SetTime(at.time - *start);
        if (!frame->GetSpectralShape())
            frame->Normalize(3, nyquist, 1);
        region->AddFrame(std::move(frame));
    }
    const int n = region->GetFrameCount();
    ASSERT_GT(n, 10) << wav;
    region->SetDuration(region->GetFrame(n - 1)->GetTime() + *period);
}

// SteadyFrames estimated as a stationary region.
void EstimateSteadyRegion(const fs::path& wav, CSmsRegion* region, double* start, double* period, float* nyquistOut)
{
    SteadyFrames(wav, region, start, period, nyquistOut);
    if (testing::Test::HasFatalFailure())
        return;
    const int n = region->GetFrameCount();
    // The caller's part: the first and the last frame are modelled.
    region->GetFrame(0)->EstimateEpRModel(0, *nyquistOut, 1000.0f);
    region->GetFrame(n - 1)->EstimateEpRModel(0, *nyquistOut, 1000.0f);
    region->EstimateEpRModel(0, *nyquistOut, /*category=*/1);
}

// Relative errors of the first two resonances of every frame of region (at start in the recording) against
// Praat's F1 and F2 of the recording, added to errors.
void CompareWithPraat(const fs::path& wav, const CSmsRegion& region, double start, double period, Errors* errors)
{
    const std::vector<eprformants::Reference> praat =
        eprformants::PraatFormants(RunPeer, PraatScript(), wav.string(), period, 5500.0);
    ASSERT_FALSE(praat.empty()) << wav;
    for (int i = 0; i < region.GetFrameCount(); ++i) {
        const CSmsFrame& frame = *region.GetFrame(i);
        double f1 = 0.0, f2 = 0.0;
        if (!frame.HasResonances(0) || frame.GetEpRRow(0).resonanceCount < 2 ||
            !eprformants::ReferenceAt(praat, start + frame.GetTime(), period, &f1, &f2))
            continue;
        const SmsEpRRow& row = frame.GetEpRRow(0);
        errors->f1.push_back(std::abs(row.resonances[0]->GetFrequency() - f1) / f1);
        errors->f2.push_back(std::abs(row.resonances[1]->GetFrequency() - f2) / f2);
    }
}

void Append(Errors* to, const Errors& from)
{
    to->f1.insert(to->f1.end(), from.f1.begin(), from.f1.end());
    to->f2.insert(to->f2.end(), from.f2.begin(), from.f2.end());
}

void Report(const std::string& name, const Errors& e)
{
    std::printf("%-8s frames %4zu  F1 median %5.1f %%  p90 %5.1f %%   F2 median %5.1f %%  p90 %5.1f %%\n", name.c_str(),
                e.f1.size(), 100 * Quantile(e.f1, 0.5), 100 * Quantile(e.f1, 0.9), 100 * Quantile(e.f2, 0.5),
                100 * Quantile(e.f2, 0.9));
}

// Estimates the recording's steady part as a stationary model and adds the relative errors of its first
// two resonances against Praat's F1 and F2 of every frame to errors.
void MeasureRecording(const fs::path& wav, Errors* errors)
{
    CSmsRegion region;
    double start = 0.0, period = 0.0;
    float nyquist = 0.0f;
    EstimateSteadyRegion(wav, &region, &start, &period, &nyquist);
    if (testing::Test::HasFatalFailure())
        return;
    region.EstimateEpRStationaryModel(nyquist);
    CompareWithPraat(wav, region, start, period, errors);
}

} // namespace

TEST(SmsRegionEpRVoice, StationaryResonancesFollowPraatsFormantsOnSungVowels)
{
    REQUIRE_PEER("praat");
    const CStaticInit init;
    ASSERT_TRUE(fs::is_directory(kRecordings)) << "the test build makes " << kRecordings;
    Errors all;
    std::map<std::string, Errors> byVowel;
    for (const char* vowel : {"a", "e", "i", "o", "u"})
        for (int pitch : {20, 35, 50, 65, 80}) {
            const fs::path wav = kRecordings / (std::string(vowel) + "-" + std::to_string(pitch) + ".wav");
            Errors errors;
            MeasureRecording(wav, &errors);
            Append(&byVowel[vowel], errors);
            Append(&all, errors);
        }
    ASSERT_GT(all.f1.size(), 200u);
    for (const auto& [vowel, errors] : byVowel)
        Report(vowel, errors);
    Report("overall", all);
    // The measured medians (F1, F2: a 4.3, 1.4 %; e 5.2, 1.3 %; i 5.7, 1.4 %; o 7.6, 7.1 %; u 7.8,
    // 11.7 %; overall 5.9, 3.2 %, p90 16.6 and 13.5 %) with a margin, as the demo recordings differ by sox's
    // dither from build to build. The grid puts the first two resonances near 500 and 1500 Hz; free ones
    // start from the shape's formant peaks, so that the second formant of /e/ (near 2100 Hz) and of /u/
    // (near 800 Hz) takes the second one, and that of /o/ (near 960 Hz, no peak of its own) the upper
    // shoulder of the first. The steady part of /i/ (F2 near 2100 Hz) is seeded from a first frame whose F2
    // lies near 1700 Hz; its frames find their own second formant (median 12.2 % while they did not).
    const struct {
        const char* vowel;
        double f1, f2;
    } bounds[] = {{"a", 0.06, 0.03}, {"e", 0.08, 0.04}, {"i", 0.08, 0.05}, {"o", 0.10, 0.13}, {"u", 0.12, 0.16}};
    for (const auto& b : bounds) {
        EXPECT_LT(Quantile(byVowel[b.vowel].f1, 0.5), b.f1) << b.vowel;
        EXPECT_LT(Quantile(byVowel[b.vowel].f2, 0.5), b.f2) << b.vowel;
    }
    EXPECT_LT(Quantile(all.f1, 0.5), 0.08);
    EXPECT_LT(Quantile(all.f1, 0.9), 0.25);
    EXPECT_LT(Quantile(all.f2, 0.5), 0.08);
    EXPECT_LT(Quantile(all.f2, 0.9), 0.25);
}

TEST(SmsRegionEpRVoice, SmoothingAndDeltaOverAverageOfRealTracksAgreeWithNumpy)
{
    REQUIRE_NUMPY();
    const CStaticInit init;
    ASSERT_TRUE(fs::is_directory(kRecordings)) << "the test build makes " << kRecordings;
    using Operation = int (CSmsRegion::*)(int, float);
    const struct {
        const char* op;
        Operation operation;
    } operations[] = {{"smooth", &CSmsRegion::SmoothEpRModel},
                      {"resonances", &CSmsRegion::SmoothEpRResonances},
                      {"delta", &CSmsRegion::ComputeEpRDeltaOverAverage}};
    for (const char* recording : {"a-50.wav", "u-20.wav"}) {
        CSmsRegion estimated;
        double start = 0.0, period = 0.0;
        float nyquist = 0.0f;
        EstimateSteadyRegion(kRecordings / recording, &estimated, &start, &period, &nyquist);
        ASSERT_FALSE(HasFatalFailure());
        for (const auto& o : operations) {
            SCOPED_TRACE(std::string(recording) + " " + o.op);
            CSmsRegion region;
            estimated.CopyTo(&region, /*withFrames=*/1);
            const std::vector<double> expected = eprreference::Reference(o.op, eprreference::Describe(region));
            (region.*o.operation)(0, nyquist);
            eprreference::ExpectSameNumbers(eprreference::Numbers(eprreference::Describe(region)), expected);
        }
    }
}

namespace {

// espeak-ng (Spanish, female variant, monotone) singing the vowel at its pitch setting, made 44.1 kHz mono
// by sox and trimmed of its silences.
bool MakeSungVowel(const testsupport::TempDir& dir, const std::string& vowel, int pitch, const std::string& path)
{
    const std::string raw = dir.file("espeak.wav");
    const std::string ssml = "<speak><prosody range=\"0\">" + vowel + vowel + vowel + "</prosody></speak>";
    return testsupport::runPeer({"espeak-ng", "-v", "es+f2", "-s", "90", "-p", std::to_string(pitch), "-m", "-w",
                                 raw, ssml})
                   .exitCode == 0 &&
           testsupport::runPeer({"sox", "-R", raw, "-r", "44100", "-c", "1", "-b", "16", path, "silence", "1", "0.01",
                                 "0.5%", "reverse", "silence", "1", "0.01", "0.5%", "reverse"})
                   .exitCode == 0;
}

} // namespace

// Every steady frame estimated on its own, as the plot windows do, at 44.1 kHz; its first two resonances
// against Praat's F1 and F2. At the high pitch the first harmonic of /u/ (240 Hz) stands out of the shape;
// the estimate leaves it to the excitation resonance, else resonance 0 would sit on it beside the
// excitation resonance and F1 (430 Hz) and F2 (940 Hz) would have no resonance (F1 median error 45 %).
TEST(SmsRegionEpRVoice, FrameEstimateFollowsPraatsFormantsOnVowelsAt44kHz)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    const CStaticInit init;
    const testsupport::TempDir dir;
    Errors all;
    std::map<std::string, Errors> byRecording;
    for (const char* vowel : {"a", "i", "u", "o"})
        for (int pitch : {20, 80}) {
            const std::string name = std::string(vowel) + "-" + std::to_string(pitch);
            const fs::path wav = dir.file(name + ".wav");
            ASSERT_TRUE(MakeSungVowel(dir, vowel, pitch, wav.string())) << name;
            CSmsRegion region;
            double start = 0.0, period = 0.0;
            float nyquist = 0.0f;
            SteadyFrames(wav, &region, &start, &period, &nyquist);
            ASSERT_FALSE(HasFatalFailure());
            for (int i = 0; i < region.GetFrameCount(); ++i)
                region.GetFrame(i)->EstimateEpRModel(0, nyquist, 1000.0f);
            Errors errors;
            CompareWithPraat(wav, region, start, period, &errors);
            Report(name, errors);
            Append(&all, errors);
            byRecording[name] = errors;
        }
    Report("overall", all);
    ASSERT_GT(all.f1.size(), 400u);
    // The measured medians with a margin, so that a regression fails (F1, F2: a-20 3.9, 1.4 %; a-80 4.0,
    // 0.9 %; i-20 4.6, 1.2 %; i-80 5.0, 0.5 %; u-20 8.3, 13.7 %; u-80 5.9, 5.4 %; o-20 4.4, 4.5 %;
    // o-80 8.8, 5.5 %; overall 5.1 and 4.1 %, p90 10.7 and 14.1 %).
    const struct {
        const char* name;
        double f1, f2;
    } bounds[] = {{"a-20", 0.06, 0.03}, {"a-80", 0.06, 0.03}, {"i-20", 0.07, 0.05}, {"i-80", 0.17, 0.05},
                  {"u-20", 0.11, 0.18}, {"u-80", 0.21, 0.09}, {"o-20", 0.07, 0.13}, {"o-80", 0.12, 0.10}};
    for (const auto& b : bounds) {
        EXPECT_LT(Quantile(byRecording[b.name].f1, 0.5), b.f1) << b.name;
        EXPECT_LT(Quantile(byRecording[b.name].f2, 0.5), b.f2) << b.name;
    }
    EXPECT_LT(Quantile(all.f1, 0.5), 0.09);
    EXPECT_LT(Quantile(all.f1, 0.9), 0.25);
    EXPECT_LT(Quantile(all.f2, 0.5), 0.09);
    EXPECT_LT(Quantile(all.f2, 0.9), 0.20);
}

namespace {

// A source-filter vowel of tests/peers/synthetic_vowel.py (1 s at f0) estimated over its voiced region as a
// stationary region; the relative errors of its first two resonances against the vowel's first two formants
// over the middle 60 % of the voiced frames or over all of them, added to errors.
void MeasureSyntheticVowel(const testsupport::TempDir& dir, double f0, const std::vector<eprformants::Formant>& formants,
                           bool middleOnly, eprformants::Errors* errors)
{
    namespace check = eprformants;
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "synthetic_vowel.py").string();
    const std::string wav = dir.file("synthetic.wav");
    ASSERT_TRUE(check::MakeSyntheticVowel(RunPeer, testsupport::pythonWithNumpy(), script, f0, 1.0, formants, wav));
    std::vector<check::Reading> readings;
    double period = 0.0;
    ASSERT_TRUE(check::EstimateVowel(wav, check::Estimation::StationaryRegion, &readings, &period));
    check::ReferToTruth(&readings, formants[0].centre, formants[1].centre);
    errors->Add(readings, middleOnly);
}

struct SyntheticVowel {
    const char* name;
    double f0;
    std::vector<eprformants::Formant> formants;
};

// Each vowel measured over all its voiced frames: no frame with two resonances on one peak, F1 and F2
// within 10 % of the formants (90th percentile).
void ExpectFormantsWithinTenPercent(const std::vector<SyntheticVowel>& vowels)
{
    const testsupport::TempDir dir;
    for (const SyntheticVowel& v : vowels) {
        SCOPED_TRACE(v.name);
        eprformants::Errors errors;
        MeasureSyntheticVowel(dir, v.f0, v.formants, /*middleOnly=*/false, &errors);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::printf("%s\n", errors.Line(v.name).c_str());
        ASSERT_GT(errors.f1.size(), 50u);
        EXPECT_EQ(errors.onePeak, 0);
        EXPECT_LT(Quantile(errors.f1, 0.9), 0.10);
        EXPECT_LT(Quantile(errors.f2, 0.9), 0.10);
    }
}

} // namespace

// The short form of bench/epr_formants: two espeak-ng voices the demo does not use (a man's /i/ and /o/ at
// 111 Hz, a woman's /i/ and /u/ at 241 Hz, pitched by sox and made 44.1 kHz) and two numpy source-filter
// vowels of known formants (a man's /i/ at 165 Hz, /o/ at 110 Hz), each estimated over its voiced region as a
// stationary region after modelling its first and last voiced frame on their own. Resonances 0 and 1 over
// the middle 60 % of the voiced frames against Praat's F1 and F2 (the man's ceiling 5000 Hz, the woman's
// 5500 Hz): the whole check holds medians within 6 % and 90th percentiles within 20 %; on these four
// recordings the medians are about 7 and 3 % (p90 16.7 and 12.3 %; before the placement of resonances on
// the formant peaks 28 and 8 %, p90 75 %), so they are held within 8 %. No frame may hold two resonances on
// one harmonic peak of its shape; the synthetic vowels keep F1 and F2 within 10 % of their formants.
TEST(SmsRegionEpRVoice, ResonancesFollowTheFormantsOfOtherVoices)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    REQUIRE_NUMPY();
    const CStaticInit init;
    const testsupport::TempDir dir;
    namespace check = eprformants;
    const struct {
        const char* voice;
        int espeakPitch, cents;
        char vowel;
        double ceiling;
    } sung[] = {{"de+m1", 70, 11, 'i', 5000},
                {"de+m1", 70, 11, 'o', 5000},
                {"it+f4", 80, -10, 'i', 5500},
                {"it+f4", 80, -10, 'u', 5500}};
    check::Errors all;
    for (const auto& s : sung) {
        const std::string name = std::string(s.voice) + "-" + s.vowel;
        SCOPED_TRACE(name);
        const std::string wav = dir.file(name + ".wav");
        ASSERT_TRUE(check::MakeSungVowel(RunPeer, dir.path().string(), s.voice, s.vowel, s.espeakPitch, s.cents, wav));
        std::vector<check::Reading> readings;
        double period = 0.0;
        ASSERT_TRUE(check::EstimateVowel(wav, check::Estimation::StationaryRegion, &readings, &period));
        check::ReferToTrack(&readings, check::PraatFormants(RunPeer, PraatScript(), wav, period, s.ceiling), period);
        check::Errors errors;
        errors.Add(readings, /*middleOnly=*/true);
        std::printf("%s\n", errors.Line(name).c_str());
        EXPECT_EQ(errors.onePeak, 0);
        all.Add(errors);
    }
    std::printf("%s\n", all.Line("overall").c_str());
    ASSERT_GT(all.f1.size(), 300u);
    EXPECT_LT(Quantile(all.f1, 0.5), 0.08);
    EXPECT_LT(Quantile(all.f1, 0.9), 0.20);
    EXPECT_LT(Quantile(all.f2, 0.5), 0.08);
    EXPECT_LT(Quantile(all.f2, 0.9), 0.20);

    const struct {
        const char* name;
        double f0;
        std::vector<check::Formant> formants;
    } synthetic[] = {{"i", 165, {{270, 60}, {2290, 100}, {3010, 150}, {3500, 200}, {4000, 250}}},
                     {"o", 110, {{570, 70}, {840, 80}, {2410, 120}, {3300, 200}, {3750, 250}}}};
    for (const auto& v : synthetic) {
        SCOPED_TRACE(v.name);
        check::Errors errors;
        MeasureSyntheticVowel(dir, v.f0, v.formants, /*middleOnly=*/true, &errors);
        ASSERT_FALSE(HasFatalFailure());
        std::printf("%s\n", errors.Line(std::string("synthetic ") + v.name).c_str());
        ASSERT_FALSE(errors.f1.empty());
        EXPECT_EQ(errors.onePeak, 0);
        EXPECT_LT(Quantile(errors.f1, 0.9), 0.10);
        EXPECT_LT(Quantile(errors.f2, 0.9), 0.10);
    }
}

// Source-filter vowels whose first formant lies between two of the first harmonics (a man's /i/ at 110 Hz,
// 270 Hz between the second and the third; his /u/ at 165 Hz, 300 Hz between the first and the second; a
// woman's /e/ at 240 Hz, 610 Hz between the second and the third), estimated over the voiced region as the
// short form above does: F1 and F2 of every frame within 10 % of the formants (90th percentile). Resonance 0
// must not stay on the harmonic at the top of the peak nor at the power centroid of the first harmonics
// (these read 19, 10 and 12 %).
TEST(SmsRegionEpRVoice, AFirstFormantBetweenTheFirstHarmonicsIsFoundBetweenThem)
{
    REQUIRE_NUMPY();
    const CStaticInit init;
    ExpectFormantsWithinTenPercent(
        {{"man's i", 110, {{270, 60}, {2290, 100}, {3010, 150}, {3500, 200}, {4000, 250}}},
         {"man's u", 165, {{300, 60}, {870, 80}, {2240, 120}, {3300, 200}, {3750, 250}}},
         {"woman's e", 240, {{610, 80}, {2330, 110}, {2990, 150}, {3900, 200}, {4500, 250}}}});
}

// Source-filter vowels whose first two formants the lowest harmonics alone show, fitted together over the
// harmonics below 1600 Hz: a woman's /u/ at 240 Hz (F1 370 Hz between the first two harmonics, F2 950 Hz two
// harmonics above, whose skirt lifts the third harmonic), her /u/ at 250 Hz with F2 1100 Hz rising a decibel
// out of F1's skirt (no peak of its own) and her /e/ at 180 Hz (F1 610 Hz on a broad top). F1 and F2 of every
// frame within 10 % of the formants (90th percentile); these read 17 % for F1, 147 % for F2 (a resonance near
// 2.7 kHz) and 10.5 % for F1 while each formant was fitted through three harmonics around its top.
TEST(SmsRegionEpRVoice, FormantsAmongTheLowestHarmonicsAreFittedTogether)
{
    REQUIRE_NUMPY();
    const CStaticInit init;
    ExpectFormantsWithinTenPercent(
        {{"woman's u", 240, {{370, 70}, {950, 90}, {2670, 150}, {3900, 200}, {4500, 250}}},
         {"woman's u, F2 in F1's skirt", 250, {{460, 50}, {1100, 80}, {2740, 160}, {4100, 200}, {4700, 250}}},
         {"woman's e", 180, {{610, 80}, {2330, 110}, {2990, 150}, {3900, 200}, {4500, 250}}}});
}

// A woman's /i/ at 240 Hz (F2 2790 Hz between two harmonics, F3 520 Hz above it): the dip between their
// peaks is about 3 dB deep, and where it lay under 3 dB F2 had no resonance and resonance 1 stood on F3
// (F2 read 3313 Hz, 18.7 %, in most frames).
TEST(SmsRegionEpRVoice, ASecondFormantCloseUnderTheThirdKeepsItsResonance)
{
    REQUIRE_NUMPY();
    const CStaticInit init;
    ExpectFormantsWithinTenPercent(
        {{"woman's i", 240, {{310, 60}, {2790, 110}, {3310, 150}, {3900, 200}, {4500, 250}}}});
}
