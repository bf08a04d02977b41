// The EpR estimate of sustained vowels against their formants: material made by peers (espeak-ng voices
// pitched and made 44.1 kHz by sox, numpy source-filter vowels of known formants), analysed with the
// singer-database preset, estimated over the voiced region as a stationary region (the first and the last
// voiced frame modelled on their own first) or frame by frame, and the first two resonances of every frame
// read against Praat's To Formant (burg) or the synthetic vowel's own formants. Shared by the CI test and
// the bench driver, which pass their own way of running a peer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "singerdb/SingerDBBuilding.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace eprformants {

// Runs argv without a shell; true when it exits with 0, its standard output in *out when given.
using Runner = std::function<bool(const std::vector<std::string>& argv, std::string* out)>;

// espeak-ng's voice holding the vowel (its phoneme repeated, about 1.5 s) at its pitch setting, made
// 44.1 kHz mono 16-bit by sox, moved by cents with sox's pitch and trimmed of its silences.
inline bool MakeSungVowel(const Runner& run, const std::string& scratch, const std::string& voice, char vowel,
                          int espeakPitch, int cents, const std::string& wav)
{
    const std::string raw = scratch + "/espeak-raw.wav";
    const std::string phonemes = "[[" + std::string(9, vowel) + "]]";
    const std::vector<std::string> trim{"silence", "1", "0.01", "0.5%", "reverse"};
    std::vector<std::string> sox{"sox", "-R", raw,  "-r", "44100", "-c",
                                 "1",   "-b", "16", wav,  "pitch", std::to_string(cents)};
    for (int end = 0; end < 2; ++end)
        sox.insert(sox.end(), trim.begin(), trim.end());
    return run({"espeak-ng", "-v", voice, "-s", "80", "-p", std::to_string(espeakPitch), "-w", raw, phonemes},
               nullptr) &&
           run(sox, nullptr);
}

struct Formant {
    double centre, bandwidth;
};

// tests/peers/synthetic_vowel.py: a source-filter vowel at f0 with the formants given, 44.1 kHz.
inline bool MakeSyntheticVowel(const Runner& run, const std::string& python, const std::string& script, double f0,
                               double seconds, const std::vector<Formant>& formants, const std::string& wav)
{
    std::vector<std::string> argv{python, script, wav, std::to_string(f0), std::to_string(seconds)};
    for (const Formant& f : formants) {
        argv.push_back(std::to_string(f.centre));
        argv.push_back(std::to_string(f.bandwidth));
    }
    return run(argv, nullptr);
}

struct Reference {
    double time, f1, f2;
};

// Praat's F1 and F2 track of the file (tests/peers/praat_formants.praat: burg, 5 formants up to ceiling,
// 25 ms window) at the step given; frames without both are left out.
inline std::vector<Reference> PraatFormants(const Runner& run, const std::string& script, const std::string& wav,
                                            double step, double ceiling)
{
    char stepText[32], ceilingText[32];
    std::snprintf(stepText, sizeof stepText, "%.9f", step);
    std::snprintf(ceilingText, sizeof ceilingText, "%.1f", ceiling);
    std::string out;
    std::vector<Reference> points;
    if (!run({"praat", "--run", script, wav, stepText, ceilingText}, &out))
        return points;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Reference p{};
        if (in >> p.time >> p.f1 >> p.f2)
            points.push_back(p);
    }
    return points;
}

// The reference at t, linear between its frames; false outside the track or across a gap.
inline bool ReferenceAt(const std::vector<Reference>& track, double t, double step, double* f1, double* f2)
{
    const auto after =
        std::lower_bound(track.begin(), track.end(), t, [](const Reference& p, double time) { return p.time < time; });
    if (after == track.begin() || after == track.end())
        return false;
    const Reference& b = *after;
    const Reference& a = *(after - 1);
    if (b.time - a.time > 1.5 * step)
        return false;
    const double x = (t - a.time) / (b.time - a.time);
    *f1 = a.f1 + (b.f1 - a.f1) * x;
    *f2 = a.f2 + (b.f2 - a.f2) * x;
    return true;
}

// How the resonances are made.
enum class Estimation {
    StationaryRegion, // the voiced region estimated as a stationary region and turned into the stationary model
    EachFrame,        // every voiced frame estimated on its own
};

// One voiced frame's first two resonances; ref1 and ref2 are 0 where the reference has none.
struct Reading {
    double time = 0, pitch = 0;
    double f1 = 0, f2 = 0;
    double ref1 = 0, ref2 = 0;
    bool middle = false;    // in the middle 60 % of the voiced span
    bool onePeak = false;   // two resonances of the estimate on one peak of the shape
    std::string resonances; // the estimate's resonances below 5 kHz, for reports
};

// True when two resonances of row 0 below 5 kHz sit on one peak of the frame's spectral shape: the shape
// point nearest to both centres is the same local maximum of the shape (one harmonic peak).
inline bool TwoResonancesOnOnePeak(const CSmsFrame& frame, float nyquist)
{
    const CEnvelope* shape = frame.GetSpectralShape();
    const SmsEpRRow& row = frame.GetEpRRow(0);
    if (!frame.HasResonances(0) || !shape || shape->GetCount() < 3)
        return false;
    const int n = shape->GetCount();
    std::vector<int> peaks;
    for (int k = 0; k < row.resonanceCount; ++k) {
        const double f = row.resonances[k]->GetFrequency();
        if (f >= 5000)
            continue;
        const int point = std::clamp(shape->FindNearestPoint(f / nyquist), 0, n - 1);
        const float y = shape->GetValueAt(point);
        const bool top =
            (point == 0 || shape->GetValueAt(point - 1) <= y) && (point == n - 1 || shape->GetValueAt(point + 1) <= y);
        if (!top)
            continue;
        if (std::find(peaks.begin(), peaks.end(), point) != peaks.end())
            return true;
        peaks.push_back(point);
    }
    return false;
}

// Analyses the file with the singer-database preset and estimates its voiced frames; period receives the
// frame period. False when the analysis fails or finds fewer than 20 voiced frames.
inline bool EstimateVowel(const std::string& wav, Estimation how, std::vector<Reading>* readings, double* period)
{
    CSound sound(wav.c_str());
    if (sound.Open(/*loadAll=*/1) != 0)
        return false;
    CSmsAnalysisParams params;
    ApplySingerDBAnalysisPreset(&params);
    CSmsAnalyzer analyzer(static_cast<int>(sound.GetSampleRate()), &params);
    CSmsFile file;
    if (analyzer.AnalyzeSound(&sound, &file, false, nullptr) != 0)
        return false;
    CSmsTrack* track = file.GetTrack(-1, -1);
    if (!track)
        return false;
    const float nyquist = track->GetNyquistFrequency();
    *period = track->GetFramePeriod();

    CSmsRegion region;
    double start = -1.0;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* source = track->GetRegion(r);
        for (int i = 0; i < source->GetFrameCount(); ++i) {
            const CSmsFrame* at = source->GetFrame(i);
            if (!(at->GetPitch() > 0.0f))
                continue;
            const double time = track->GetRegionStart(r) + at->GetTime();
            if (start < 0)
                start = time;
            auto frame = std::make_unique<CSmsFrame>();
            at->CopyTo(frame.get(), CSmsFrame::kComponentBits, 1);
            frame->SetTime(time - start);
            if (!frame->GetSpectralShape())
                frame->Normalize(3, nyquist, 1);
            region.AddFrame(std::move(frame));
        }
    }
    const int n = region.GetFrameCount();
    if (n < 20)
        return false;
    region.SetDuration(region.GetFrame(n - 1)->GetTime() + *period);

    std::vector<bool> onePeak(n, false);
    if (how == Estimation::StationaryRegion) {
        region.GetFrame(0)->EstimateEpRModel(0, nyquist, 1000.0f);
        region.GetFrame(n - 1)->EstimateEpRModel(0, nyquist, 1000.0f);
        region.EstimateEpRModel(0, nyquist, /*category=*/1);
    } else {
        for (int i = 0; i < n; ++i)
            region.GetFrame(i)->EstimateEpRModel(0, nyquist, 1000.0f);
    }
    // The stationary model moves resonances from the fifth on to a grid; peaks are judged before.
    for (int i = 0; i < n; ++i)
        onePeak[i] = TwoResonancesOnOnePeak(*region.GetFrame(i), nyquist);
    if (how == Estimation::StationaryRegion)
        region.EstimateEpRStationaryModel(nyquist);

    const double span = region.GetFrame(n - 1)->GetTime();
    for (int i = 0; i < n; ++i) {
        const CSmsFrame& frame = *region.GetFrame(i);
        const SmsEpRRow& row = frame.GetEpRRow(0);
        if (!frame.HasResonances(0) || row.resonanceCount < 2)
            continue;
        Reading reading;
        reading.time = start + frame.GetTime();
        reading.pitch = frame.GetPitch();
        reading.f1 = row.resonances[0]->GetFrequency();
        reading.f2 = row.resonances[1]->GetFrequency();
        reading.middle = frame.GetTime() >= 0.2 * span && frame.GetTime() <= 0.8 * span;
        reading.onePeak = onePeak[i];
        char text[64];
        for (int k = 0; k < row.resonanceCount && row.resonances[k]->GetFrequency() < 5000; ++k) {
            std::snprintf(text, sizeof text, "%s%.0f", k ? " " : "", row.resonances[k]->GetFrequency());
            reading.resonances += text;
        }
        readings->push_back(reading);
    }
    return true;
}

// The readings given their reference from Praat's track; readings without one keep 0.
inline void ReferToTrack(std::vector<Reading>* readings, const std::vector<Reference>& track, double step)
{
    for (Reading& r : *readings)
        if (!ReferenceAt(track, r.time, step, &r.ref1, &r.ref2))
            r.ref1 = r.ref2 = 0;
}

inline void ReferToTruth(std::vector<Reading>* readings, double f1, double f2)
{
    for (Reading& r : *readings) {
        r.ref1 = f1;
        r.ref2 = f2;
    }
}

inline double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

// Relative errors of F1 and F2 over the readings that have a reference, and the frames with two resonances
// on one peak.
struct Errors {
    std::vector<double> f1, f2;
    int onePeak = 0;
    int frames = 0;

    void Add(const std::vector<Reading>& readings, bool middleOnly)
    {
        for (const Reading& r : readings) {
            if (middleOnly && !r.middle)
                continue;
            ++frames;
            onePeak += r.onePeak ? 1 : 0;
            if (r.ref1 > 0 && r.ref2 > 0) {
                f1.push_back(std::abs(r.f1 - r.ref1) / r.ref1);
                f2.push_back(std::abs(r.f2 - r.ref2) / r.ref2);
            }
        }
    }
    void Add(const Errors& e)
    {
        f1.insert(f1.end(), e.f1.begin(), e.f1.end());
        f2.insert(f2.end(), e.f2.begin(), e.f2.end());
        onePeak += e.onePeak;
        frames += e.frames;
    }
    std::string Line(const std::string& name) const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%-14s frames %5zu  F1 median %5.1f %%  p90 %5.1f %%   F2 median %5.1f %%  p90 %5.1f %%  "
                      "one peak %d",
                      name.c_str(), f1.size(), 100 * Quantile(f1, 0.5), 100 * Quantile(f1, 0.9),
                      100 * Quantile(f2, 0.5), 100 * Quantile(f2, 0.9), onePeak);
        return text;
    }
};

} // namespace eprformants
