// Typed phonetic transcriptions of the segmentation command, read against a small dictionary whose
// names differ only in case in one pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "FuzzSupport.h"
#include "gui/PhoneticTranscription.h"
#include "recognition/PhoneticDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    // Built by the first call and kept for the whole run, so each input is parsed against the same
    // units.
    static const CPhoneticDictionary* dictionary = [] {
        auto* d = new CPhoneticDictionary;
        for (const char* name : {"a", "A", "s", "o", "na", "#"}) {
            auto unit = std::make_unique<PhoneticUnit>();
            unit->SetName(name);
            d->AddUnit(std::move(unit));
        }
        return d;
    }();
    // The view carries its own length and copies nothing, so a zero byte in the input doesn't end
    // the text.
    const gui::TranscriptionResult result =
        gui::ParsePhoneticTranscription(std::string_view(reinterpret_cast<const char*>(data), size), *dictionary);
    if (result.units.size() > gui::TranscriptionResult::kMaxUnits)
        std::abort();
    // Units are indexes into the dictionary: with a count of 6, 5 passes and 6 aborts.
    for (unsigned char unit : result.units)
        if (unit >= dictionary->GetUnitCount())
            std::abort();
    // A failed parse must return no units, not the part read so far; kOk with an empty list
    // passes.
    if (result.status != gui::TranscriptionResult::kOk && !result.units.empty())
        std::abort();
    return 0;
}
