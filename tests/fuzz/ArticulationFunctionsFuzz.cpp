// The articulation-functions file: five "ENV " records back to back; all five load or none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
    // What was read evaluates, writes back and reads back as written.
    for (CEnvelope& envelope : e)
        envelope.GetValue(0.5);
    std::array<CEnvelope, CArticulationFunctionsFile::kFunctions> back;
    fuzzsupport::CheckFileRoundTrip(
        [&e](const std::string& path) {
            return CArticulationFunctionsFile::Save(path, {&e[0], &e[1], &e[2], &e[3], &e[4]});
        },
        [&back](const std::string& path) {
            return CArticulationFunctionsFile::Load(path, {&back[0], &back[1], &back[2], &back[3], &back[4]});
        },
        [&back](const std::string& path) {
            return CArticulationFunctionsFile::Save(path, {&back[0], &back[1], &back[2], &back[3], &back[4]});
        },
        ".sms");
    return 0;
}
