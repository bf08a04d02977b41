// Small recognition models for the tests and the fuzz seeds: numbered model tables, a codebook of three
// streams and a dictionary with every part (models, histograms, codebook, groups).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "core/Envelope.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"

namespace recognitiontest {

// The description the full dictionary is read from.
inline const char* const kFullDescription = "nPhoneticUnits 3\na(2) SILENCE(1)\n##UNVOICED_SECTION\ns\n";

// Every table entry numbered in body order, so that a misplaced value shows.
inline void Number(CHmm& model)
{
    double next = 1.0;
    for (int i = 0; i < model.GetStateCount(); ++i)
        for (int j = 0; j < model.GetStateCount(); ++j)
            model.Transition(i, j) = next++;
    for (int m = 0; m < model.GetStreamCount(); ++m)
        for (int i = 0; model.Outputs(m, i) && i < model.GetStateCount(); ++i)
            for (int k = 0; k < model.GetStreamSize(m); ++k)
                model.Outputs(m, i)[k] = next++;
    for (int i = 0; i < model.GetStateCount(); ++i)
        model.Initial(i) = next++;
}

inline std::unique_ptr<CCodebook> SmallCodebook()
{
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Energy, 1, 4);
    codebook->AllocateStream(CCodebook::Mel, 2, 3);
    codebook->AllocateStream(CCodebook::Voiceness, 2, 2);
    return codebook;
}

// A histogram as training makes it: sampled, indexed by integer x.
inline std::unique_ptr<CEnvelope> Histogram()
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->Configure(CEnvelope::kStorageSamples, CEnvelope::kIntegerValues, CEnvelope::kStep, 0.0f, 1e9f, 0.0f, 1,
                        /*uniformSpacing=*/0, /*floorGuard=*/0);
    return envelope;
}

// The dictionary of kFullDescription (written to descriptionPath and read) with a trained-looking
// model, two histograms, a codebook and three groups (one without a name); null when the description
// cannot be read.
inline std::unique_ptr<CPhoneticDictionary> FullDictionary(const std::string& descriptionPath)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Energy, 1, 3);
    codebook->GetStream(CCodebook::Energy).SetVariances({2.5});
    codebook->GetStream(CCodebook::Energy).SetCodeword(1, {7.0});
    codebook->AllocateStream(CCodebook::Mel, 2, 2);
    dictionary->SetCodebook(std::move(codebook));
    if (std::FILE* file = std::fopen(descriptionPath.c_str(), "wb")) {
        std::fputs(kFullDescription, file);
        std::fclose(file);
    }
    if (dictionary->ReadDescription(descriptionPath.c_str()) != 0)
        return nullptr;
    PhoneticUnit* a = dictionary->GetUnit(0);
    a->samples = 40;
    a->model->Transition(0, 1) = 0.25;
    a->model->Outputs(2, 1)[1] = 0.5;
    a->durationHistogram = Histogram();
    a->durationHistogram->AddPoint(6.0, 3.0f);
    dictionary->GetUnit(2)->energyHistogram = Histogram();
    auto groups = std::make_unique<CPhoneticGroups>(dictionary.get());
    groups->AddGroup("Vowels");
    groups->AddMember(0, "a");
    groups->AddMember(0, "o");
    groups->AddGroup(nullptr);
    groups->AddGroup("Silence");
    groups->AddMember(2, "SILENCE");
    dictionary->SetGroups(std::move(groups));
    return dictionary;
}

} // namespace recognitiontest
