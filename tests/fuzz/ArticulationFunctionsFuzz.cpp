// The articulation-functions file: five "ENV " records back to back; all five load or none.
#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/Envelope.h"
#include "singerdb/ArticulationFunctionsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    std::array<CEnvelope, CArticulationFunctionsFile::kFunctions> e;
    if (CArticulationFunctionsFile::Load(fuzzsupport::InputFile(data, size, ".sms"),
                                         {&e[0], &e[1], &e[2], &e[3], &e[4]}) != 0)
        return 0;
    // What was read evaluates and writes back.
    for (CEnvelope& envelope : e)
        envelope.GetValue(0.5);
    CArticulationFunctionsFile::Save(fuzzsupport::ScratchFile(".sms"), {&e[0], &e[1], &e[2], &e[3], &e[4]});
    return 0;
}
