// Analysis and synthesis parameter files through their reader (the first byte picks the kind).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/ParamFile.h"
#include "core/ParamSetList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const int kind = data[0] % 2 ? CParamSetList::kSynthesis : CParamSetList::kAnalysis;
    const std::string& path = fuzzsupport::InputFile(data + 1, size - 1, ".txt");
    CParamFile file(path.c_str(), kind);
    std::unique_ptr<CParamSetList> list;
    file.ReadParams(&list);
    return 0;
}
