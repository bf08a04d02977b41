// The recognition benchmarks' material: tracks whose frames carry features (a cepstrum with word 91 near
// 100 dB, its deltas, zero crossings and pitch errors) at the analysis default of 172 frames a second,
// codebooks taken from such a track, and dictionaries of random left-to-right models (SILENCE and
// ASPIRATION of two states, 38 units of three).
#pragma once

#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace benchdata {

constexpr double kFramePeriod = 256.0 / 44100.0;
constexpr int kDimensions[CCodebook::kStreamCount] = {1, 1, 12, 12, 2};
constexpr int kSymbols[CCodebook::kStreamCount] = {64, 64, 128, 128, 2};
constexpr int kUnits = 40;

// CPU seconds of every thread of the process so far (load does not stretch them as it stretches wall time).
inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A track of `seconds` in regions of 500 frames.
inline std::unique_ptr<CSmsTrack> FeatureTrack(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kFramePeriod);
    const int frames = static_cast<int>(seconds / kFramePeriod);
    constexpr int kRegionFrames = 500;
    for (int first = 0; first < frames; first += kRegionFrames) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kFramePeriod);
        int count = 0;
        for (; count < kRegionFrames && first + count < frames; ++count) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(count * kFramePeriod);
            frame->CreateFeatures(1);
            float* word = frame->GetFeatures()->value.data();
            word[1] = std::abs(0.2f * normal(random));
            word[9] = std::abs(2.0f * normal(random));
            word[91] = 100.0f + 20.0f * normal(random);
            for (int k = 92; k < 131; ++k)
                word[k] = 15.0f * normal(random);
            region->AddFrameLarge(std::move(frame));
        }
        region->SetDuration(count * kFramePeriod);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// Codewords taken from the track's own frames, variances from the spread of those frames.
inline std::unique_ptr<CCodebook> CodebookOf(const CSmsTrack& track)
{
    auto codebook = std::make_unique<CCodebook>();
    const CSmsRegion* region = track.GetRegion(0);
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        codebook->AllocateStream(static_cast<unsigned char>(s), kDimensions[s], kSymbols[s]);
        CodebookStream& stream = codebook->GetStream(s);
        std::vector<double> x(static_cast<size_t>(kDimensions[s]));
        std::vector<double> variances(x.size(), 0.0);
        for (int j = 0; j < kSymbols[s]; ++j) {
            CCodebook::GetStreamVector(*region->GetFrame(j * 3)->GetFeatures(), s, kDimensions[s], x.data());
            stream.SetCodeword(j, x);
            for (size_t d = 0; d < x.size(); ++d)
                variances[d] += x[d] * x[d] / kSymbols[s];
        }
        stream.SetVariances(variances);
    }
    return codebook;
}

// Random models over the codebook's streams; the dictionary owns the codebook.
inline std::unique_ptr<CPhoneticDictionary> RandomDictionary(std::unique_ptr<CCodebook> codebook, std::mt19937& rng)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    const CCodebook* book = codebook.get();
    dictionary->SetCodebook(std::move(codebook));
    std::uniform_real_distribution<double> uniform(0.05, 1.0);
    for (int u = 0; u < kUnits; ++u) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(u == 0 ? "SILENCE" : u == 1 ? "ASPIRATION" : "u" + std::to_string(u));
        const int states = u < 2 ? 2 : 3;
        unit->model = std::make_unique<CHmm>(states, book);
        CHmm& model = *unit->model;
        for (int i = 0; i < states; ++i) {
            model.Transition(i, i) = 0.9;
            if (i + 1 < states)
                model.Transition(i, i + 1) = 0.1;
            for (int m = 0; m < CCodebook::kStreamCount; ++m) {
                const int symbols = book->GetStream(m).GetCount();
                double sum = 0.0;
                for (int s = 0; s < symbols; ++s)
                    sum += model.Outputs(m, i)[s] = uniform(rng);
                for (int s = 0; s < symbols; ++s)
                    model.Outputs(m, i)[s] /= sum;
            }
        }
        dictionary->AddUnit(std::move(unit));
    }
    return dictionary;
}

// `units` codes of the three-state units.
inline std::vector<unsigned char> UnitSequence(std::mt19937& rng, int units)
{
    std::vector<unsigned char> sequence;
    for (int k = 0; k < units; ++k)
        sequence.push_back(static_cast<unsigned char>(2 + rng() % (kUnits - 2)));
    return sequence;
}

} // namespace benchdata
