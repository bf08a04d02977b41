// The patch file that an interrupted save of the earlier program left beside a database file: read and, when
// complete, finished in a target of the size it names or dropped; the target's size never changes. The first
// input byte chooses: 0 the rest is the patch file as it is; 1 the rest gives ranges (offset byte, length
// byte, bytes) made into a complete patch first, so that the finishing logic is reached (a forged checksum is
// out of a fuzzer's reach).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkWritePlan.h"
#include "core/WholeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const std::string& target = fuzzsupport::ScratchFile(".unit");
    const std::string original(64, 'u');
    // Plain writes: the system's writers flush every file to the disk, too slow for thousands of runs.
    std::ofstream(target, std::ios::binary) << original;
    std::string patch(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        std::vector<CChunkWritePlan::Range> ranges;
        for (size_t at = 0; at + 2 <= patch.size();) {
            const long long offset = static_cast<unsigned char>(patch[at]);
            const size_t length = std::min<size_t>(static_cast<unsigned char>(patch[at + 1]), patch.size() - at - 2);
            ranges.emplace_back(offset, patch.substr(at + 2, length));
            at += 2 + length;
        }
        patch = CChunkWritePlan::FormatLegacyPatch(static_cast<long long>(original.size()), ranges);
    }
    std::ofstream(CChunkWritePlan::PatchPath(target), std::ios::binary) << patch;
    CChunkWritePlan::RecoverPatch(target);
    std::string after;
    if (!wholefile::Read(target.c_str(), &after) || after.size() != original.size())
        std::abort();
    return 0;
}
