// Reads arbitrary bytes as a dictionary description text file, with a codebook attached so that every
// unit gets a model.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "recognition/PhoneticDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPhoneticDictionary dictionary;
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Mel, 2, 4);
    dictionary.SetCodebook(std::move(codebook));
    dictionary.ReadDescription(fuzzsupport::InputFile(data, size, ".txt").c_str());
    dictionary.FindUnit("a");
    return 0;
}
