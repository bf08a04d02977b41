// SMS files as training and alignment material: a small fixed dictionary trains on the first track
// of the loaded file in one Viterbi pass (its regions' codes as the unit sequence), and the aligner
// follows the same track (as its own reference) for a few hundred frames.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/SynthesisParams.h"
#include "recognition/HmmAligner.h"
#include "recognition/HmmTrainer.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Builds the models by hand, so every run starts from the same dictionary whatever the input
// holds. The dictionary returned is handed the codebook and the units, while each model is
// constructed with a plain pointer to that codebook.
std::unique_ptr<CPhoneticDictionary> SmallDictionary()
{
    auto codebook = std::make_unique<CCodebook>();
    const int sizes[5] = {4, 3, 4, 3, 2};
    for (int m = 0; m < 5; ++m) {
        codebook->AllocateStream(static_cast<unsigned char>(m), 1, sizes[m]);
        // Codewords are single values spaced 300 apart: a stream of four gets 0, 300, 600 and 900.
        for (int k = 0; k < sizes[m]; ++k)
            codebook->GetStream(m).SetCodeword(k, std::vector<double>{300.0 * k});
    }
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    // Taken before the move below, which leaves the unique_ptr null; the models still need the
    // address.
    const CCodebook* book = codebook.get();
    dictionary->SetCodebook(std::move(codebook));
    const struct {
        const char* name;
        int states;
    } units[] = {{"SILENCE", 2}, {"ASPIRATION", 2}, {"a", 3}, {"b", 2}};
    for (const auto& spec : units) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(spec.name);
        unit->model = std::make_unique<CHmm>(spec.states, book);
        CHmm& model = *unit->model;
        for (int i = 0; i < spec.states; ++i) {
            // Left to right without skips: a state stays with 0.6 or moves on with 0.4. The last
            // state has no successor, so "a" gets 0-0, 0-1, 1-1, 1-2 and 2-2.
            model.Transition(i, i) = 0.6;
            if (i + 1 < spec.states)
                model.Transition(i, i + 1) = 0.4;
            // Uniform outputs favour no codeword: a stream of size 4 gets 0.25 for each.
            for (int m = 0; m < 5; ++m)
                for (int s = 0; s < model.GetStreamSize(m); ++s)
                    model.Outputs(m, i)[s] = 1.0 / model.GetStreamSize(m);
        }
        dictionary->AddUnit(std::move(unit));
    }
    return dictionary;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& path = fuzzsupport::InputFile(data, size, ".sms");
    CSmsFile file;
    if (file.Load(path.c_str(), 0, nullptr) != 0 || !file.GetTrack(0, 0))
        return 0;
    auto dictionary = SmallDictionary();
    {
        // A second load of the same file, so the aligner's reference and the track it follows are
        // separate objects.
        CSmsFile reference;
        if (reference.Load(path.c_str(), 0, nullptr) == 0 && reference.GetTrack(0, 0)) {
            CSynthesisParams params;
            params.AlignmentPhUBeginTimeSynchronization = 1;
            params.AlignmentPhUDurationSynchronization = 1;
            CHmmAligner aligner(&params, reference.GetTrack(0, 0), dictionary.get(), nullptr, 5);
            CSmsTrack* track = file.GetTrack(0, 0);
            int steps = 0;
            // The limit of 300 counts frames over the whole track, so both loops test it; null
            // frames are not counted.
            for (int r = 0; r < track->GetRegionCount() && steps < 300; ++r) {
                CSmsRegion* region = track->GetRegion(r);
                for (int k = 0; k < region->GetFrameCount() && steps < 300; ++k)
                    if (CSmsFrame* frame = region->GetFrame(k)) {
                        // The first frame that exists starts the aligner, even when it lies in a
                        // later region.
                        if (steps++ == 0)
                            aligner.Start(frame);
                        else
                            aligner.ProcessFrame(frame);
                        aligner.StateBack(aligner.GetDelay());
                    }
            }
            aligner.FreeModels();
        }
    }
    const int selection[5] = {0, 1, 1, 1, 1};
    CHmmTrainer trainer(dictionary.get(), selection);
    // Training follows the alignment, which therefore ran on the uniform models. The trainer is
    // given pointers to locals declared before it, so they outlive it.
    trainer.SetDatabaseCollection(&file, nullptr);
    trainer.SetSelectedDatabaseFile(0);
    trainer.Train(1);
    return 0;
}
