// The patch file an interrupted save leaves beside a database file: read and, when complete, written into
// a target of the size it names; the target's size never changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkWritePlan.h"
#include "core/WholeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& target = fuzzsupport::ScratchFile(".unit");
    const std::string original(64, 'u');
    wholefile::Write(target.c_str(), original);
    // Written straight from the input: a copy can be interrupted by the fuzzer's own timer signal.
    wholefile::Write(CChunkWritePlan::PatchPath(target).c_str(),
                     std::string(reinterpret_cast<const char*>(data), size));
    CChunkWritePlan::RecoverPatch(target);
    std::string after;
    if (!wholefile::Read(target.c_str(), &after) || after.size() != original.size())
        std::abort();
    return 0;
}
