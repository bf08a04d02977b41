// Reads arbitrary bytes as a dictionary description text file, with a codebook attached so that every
// unit gets a model.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "recognition/PhoneticDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char pattern[] = "/tmp/lumeros-description-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CPhoneticDictionary dictionary;
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Mel, 2, 4);
    dictionary.SetCodebook(std::move(codebook));
    dictionary.ReadDescription(path.c_str());
    dictionary.FindUnit("a");
    return 0;
}
