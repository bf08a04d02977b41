// Dictionaries, random left-to-right unit models and collections of crafted codeword tracks for the
// tests of the HMM trainer, the aligner and the analysis-match-morph processor; the JSON text of the
// numpy reference's tasks.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/TempDir.h"

namespace hmmtest {

using Sizes = std::array<int, 5>;
using Obs = std::array<int, 5>;

// One-dimensional streams of the given sizes; codeword k of stream m has the value values[m][k] when
// given, else 100 k.
inline std::unique_ptr<CCodebook> MakeCodebook(const Sizes& sizes, const std::vector<double>& energy = {})
{
    auto codebook = std::make_unique<CCodebook>();
    for (int m = 0; m < 5; ++m) {
        if (sizes[static_cast<size_t>(m)] <= 0)
            continue;
        codebook->AllocateStream(static_cast<unsigned char>(m), 1, sizes[static_cast<size_t>(m)]);
        for (int k = 0; k < sizes[static_cast<size_t>(m)]; ++k)
            codebook->GetStream(m).SetCodeword(
                k, std::vector<double>{m == 0 && k < static_cast<int>(energy.size()) ? energy[static_cast<size_t>(k)]
                                                                                      : 100.0 * k});
    }
    return codebook;
}

struct UnitShape {
    std::string name;
    int states;
};

// A dictionary over the codebook whose units have models of the given numbers of states.
inline std::unique_ptr<CPhoneticDictionary> MakeDictionary(std::unique_ptr<CCodebook> codebook,
                                                           const std::vector<UnitShape>& units)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    const CCodebook* book = codebook.get();
    dictionary->SetCodebook(std::move(codebook));
    for (const UnitShape& shape : units) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(shape.name);
        unit->model = std::make_unique<CHmm>(shape.states, book);
        dictionary->AddUnit(std::move(unit));
    }
    return dictionary;
}

// Left-to-right transitions and random output rows (each row sums to 1) for every unit.
inline void Randomise(CPhoneticDictionary& dictionary, std::mt19937& rng)
{
    std::uniform_real_distribution<double> uniform(0.05, 1.0);
    for (int u = 0; u < dictionary.GetUnitCount(); ++u) {
        CHmm& model = *dictionary.GetUnit(u)->model;
        const int n = model.GetStateCount();
        for (int i = 0; i < n; ++i) {
            const double self = std::uniform_real_distribution<double>(0.3, 0.9)(rng);
            model.Transition(i, i) = self;
            if (i + 1 < n)
                model.Transition(i, i + 1) = 1.0 - self;
            for (int m = 0; m < 5; ++m) {
                double* row = model.Outputs(m, i);
                if (!row)
                    continue;
                double sum = 0.0;
                for (int s = 0; s < model.GetStreamSize(m); ++s)
                    sum += row[s] = uniform(rng);
                for (int s = 0; s < model.GetStreamSize(m); ++s)
                    row[s] /= sum;
            }
        }
    }
}

inline std::unique_ptr<CSmsFrame> IndexFrame(double time, const Obs& o)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    frame->AllocateCodebookIndices(5, 1);
    for (int m = 0; m < 5; ++m)
        frame->GetCodebookIndices()[m] = o[static_cast<size_t>(m)];
    return frame;
}

struct RegionSpec {
    int unit;
    int frames;
};

// Appends a training file: one region per spec with that many frames, the observations taken in order;
// the transcription is set when given.
inline CSmsTrack* AddFile(CSmsFile& file, double period, const std::vector<RegionSpec>& regions,
                          const std::vector<Obs>& observations, const std::vector<unsigned char>* transcription)
{
    CSmsGeneric* generic = file.AddNewGeneric(-1);
    CSmsTrack* track = generic->AddNewTrack(-1);
    track->SetFramePeriod(period);
    size_t next = 0;
    for (const RegionSpec& spec : regions) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        for (int k = 0; k < spec.frames; ++k)
            region->AddFrameLarge(IndexFrame(k * period, observations[next++]));
        region->SetDuration(spec.frames * period);
        region->SetPhoneticUnit(static_cast<uint8_t>(spec.unit));
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        track->AddRegion(std::move(region), -1);
    }
    if (transcription)
        track->SetTranscription(std::make_unique<std::vector<uint8_t>>(transcription->begin(), transcription->end()));
    return track;
}

// Observations sampled from the units' models along the sequence, each unit holding its states for
// `perState` frames.
inline std::vector<Obs> Sample(const CPhoneticDictionary& dictionary, const std::vector<unsigned char>& sequence,
                               int perState, std::mt19937& rng, std::vector<RegionSpec>* regions = nullptr)
{
    std::vector<Obs> out;
    for (unsigned char u : sequence) {
        const CHmm& model = *dictionary.GetUnit(u)->model;
        for (int i = 0; i < model.GetStateCount(); ++i)
            for (int f = 0; f < perState; ++f) {
                Obs o;
                for (int m = 0; m < 5; ++m) {
                    const double* row = model.Outputs(m, i);
                    if (!row) {
                        o[static_cast<size_t>(m)] = -1;
                        continue;
                    }
                    std::discrete_distribution<int> pick(row, row + model.GetStreamSize(m));
                    o[static_cast<size_t>(m)] = pick(rng);
                }
                out.push_back(o);
            }
        if (regions)
            regions->push_back({u, model.GetStateCount() * perState});
    }
    return out;
}

// The python -c text that runs the numpy reference of the trainer and the aligner.
inline std::string ReferenceScript()
{
    return "import runpy,sys; sys.argv=['hmm_reference']; runpy.run_path('" +
           (testsupport::sourceDir() / "tests" / "recognition" / "hmm_reference.py").string() +
           "', run_name='__main__')";
}

// JSON of numbers and nested lists.
class Json {
public:
    Json& Raw(const std::string& text)
    {
        out_ << text;
        return *this;
    }
    static std::string Number(double v)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }
    template <typename T> static std::string List(const std::vector<T>& values)
    {
        std::string text = "[";
        for (size_t i = 0; i < values.size(); ++i)
            text += (i ? "," : "") + Number(static_cast<double>(values[i]));
        return text + "]";
    }
    static std::string Observations(const std::vector<Obs>& obs)
    {
        std::string text = "[";
        for (size_t i = 0; i < obs.size(); ++i)
            text += (i ? "," : "") + List(std::vector<int>(obs[i].begin(), obs[i].end()));
        return text + "]";
    }
    // {"trans": N x N, "out": per stream N rows or []} of every unit.
    static std::string Units(const CPhoneticDictionary& dictionary, const Sizes& sizes)
    {
        std::string text = "[";
        for (int u = 0; u < dictionary.GetUnitCount(); ++u) {
            const CHmm& model = *dictionary.GetUnit(u)->model;
            const int n = model.GetStateCount();
            text += u ? "," : "";
            text += "{\"trans\":[";
            for (int i = 0; i < n; ++i) {
                std::vector<double> row;
                for (int j = 0; j < n; ++j)
                    row.push_back(model.Transition(i, j));
                text += (i ? "," : "") + List(row);
            }
            text += "],\"out\":[";
            for (int m = 0; m < 5; ++m) {
                text += m ? ",[" : "[";
                for (int i = 0; sizes[static_cast<size_t>(m)] > 0 && i < n; ++i)
                    text += (i ? "," : "") +
                            List(std::vector<double>(model.Outputs(m, i), model.Outputs(m, i) + model.GetStreamSize(m)));
                text += "]";
            }
            text += "]}";
        }
        return text + "]";
    }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

} // namespace hmmtest
