// The EpR region estimation on real voice: the demo recordings (espeak-ng sustained vowels at three pitches,
// 22050 Hz) analysed with the singer-database preset, the steady part estimated as a stationary region and
// turned into the stationary model; its first two resonances against Praat's F1 and F2 on the same frames
// (tests/peers/praat_formants.praat: burg, 5 formants up to 5500 Hz, 25 ms window, the track's frame step).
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

struct Point {
    double time, f1, f2;
};

// Praat's track of the recording at the given step; frames without both formants are left out.
std::vector<Point> PraatFormants(const fs::path& wav, double step)
{
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "praat_formants.praat").string();
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", step);
    const testsupport::PeerResult result = testsupport::runPeer({"praat", "--run", script, wav.string(), text});
    std::vector<Point> points;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Point p{};
        if (in >> p.time >> p.f1 >> p.f2)
            points.push_back(p);
    }
    return points;
}

// Praat's value at t, linear between its frames; false outside its track or across a gap.
bool FormantsAt(const std::vector<Point>& track, double t, double step, double* f1, double* f2)
{
    const auto after =
        std::lower_bound(track.begin(), track.end(), t, [](const Point& p, double time) { return p.time < time; });
    if (after == track.begin() || after == track.end())
        return false;
    const Point& b = *after;
    const Point& a = *(after - 1);
    if (b.time - a.time > 1.5 * step)
        return false;
    const double x = (t - a.time) / (b.time - a.time);
    *f1 = a.f1 + (b.f1 - a.f1) * x;
    *f2 = a.f2 + (b.f2 - a.f2) * x;
    return true;
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct Errors {
    std::vector<double> f1, f2;
};

// The recording analysed with the singer-database preset; its steady voiced middle (the voiced span less
// 15 % at each end) as a region whose first and last frames are modelled, then estimated as a stationary
// region. start receives the region's time in the recording, period the frame period.
void EstimateSteadyRegion(const fs::path& wav, CSmsRegion* region, double* start, double* period, float* nyquistOut)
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
    // The caller's part: the first and the last frame are modelled.
    region->GetFrame(0)->EstimateEpRModel(0, nyquist, 1000.0f);
    region->GetFrame(n - 1)->EstimateEpRModel(0, nyquist, 1000.0f);
    region->EstimateEpRModel(0, nyquist, /*category=*/1);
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
    const int n = region.GetFrameCount();

    const std::vector<Point> praat = PraatFormants(wav, period);
    ASSERT_FALSE(praat.empty()) << wav;
    for (int i = 0; i < n; ++i) {
        const CSmsFrame& frame = *region.GetFrame(i);
        double f1 = 0.0, f2 = 0.0;
        if (!frame.HasResonances(0) || frame.GetEpRRow(0).resonanceCount < 2 ||
            !FormantsAt(praat, start + frame.GetTime(), period, &f1, &f2))
            continue;
        const SmsEpRRow& row = frame.GetEpRRow(0);
        errors->f1.push_back(std::abs(row.resonances[0]->GetFrequency() - f1) / f1);
        errors->f2.push_back(std::abs(row.resonances[1]->GetFrequency() - f2) / f2);
    }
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
        for (int pitch : {20, 50, 80}) {
            const fs::path wav = kRecordings / (std::string(vowel) + "-" + std::to_string(pitch) + ".wav");
            Errors errors;
            MeasureRecording(wav, &errors);
            Errors& v = byVowel[vowel];
            v.f1.insert(v.f1.end(), errors.f1.begin(), errors.f1.end());
            v.f2.insert(v.f2.end(), errors.f2.begin(), errors.f2.end());
            all.f1.insert(all.f1.end(), errors.f1.begin(), errors.f1.end());
            all.f2.insert(all.f2.end(), errors.f2.begin(), errors.f2.end());
        }
    ASSERT_GT(all.f1.size(), 200u);
    auto report = [](const std::string& name, const Errors& e) {
        std::printf("%-8s frames %4zu  F1 median %5.1f %%  p90 %5.1f %%   F2 median %5.1f %%  p90 %5.1f %%\n",
                    name.c_str(), e.f1.size(), 100 * Quantile(e.f1, 0.5), 100 * Quantile(e.f1, 0.9),
                    100 * Quantile(e.f2, 0.5), 100 * Quantile(e.f2, 0.9));
    };
    for (const auto& [vowel, errors] : byVowel)
        report(vowel, errors);
    report("overall", all);
    // The measured figures (F1 median 5.7 to 7.8 %, F2 median 26.7 to 27.8 %, /a/ F2 1.3 %; the demo
    // recordings differ by sox's dither from build to build) with a margin, so that a regression fails. The
    // second resonance of back vowels stays at the estimator's 1500 Hz slot while Praat's F2 lies near
    // 800 Hz, which keeps the overall F2 figure far above F1's.
    EXPECT_LT(Quantile(all.f1, 0.5), 0.10);
    EXPECT_LT(Quantile(all.f2, 0.5), 0.33);
    EXPECT_LT(Quantile(byVowel["a"].f2, 0.5), 0.03);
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
