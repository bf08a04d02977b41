// Keyword and value files (as "singer.inf"): every kind of entry registered, the file read.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/KeyValueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    fuzzsupport::KeyValueFields fields;
    CKeyValueFile file;
    fields.Register(file);
    file.Read(fuzzsupport::InputFile(data, size, ".inf").c_str());
    return 0;
}
