// The journal an interrupted save leaves beside a tree of chunk files ("<tree>.journal"): read and, when
// complete, carried out over a small tree. Whatever it holds, it touches nothing outside the tree, and a
// patch never changes a file's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkSaveJournal.h"
#include "core/WholeFile.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string folder = fuzzsupport::ScratchFile(".journal.d");
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder + "/tree/sub");
    wholefile::Write((folder + "/tree.dat").c_str(), std::string(32, 'd'));
    wholefile::Write((folder + "/tree/a").c_str(), std::string(64, 'a'));
    wholefile::Write((folder + "/tree/a.new").c_str(), std::string(64, 'n'));
    wholefile::Write((folder + "/tree/sub/b").c_str(), std::string(16, 'b'));
    wholefile::Write((folder + "/outside").c_str(), std::string(8, 'o'));
    // Written straight from the input: a copy can be interrupted by the fuzzer's own timer signal.
    wholefile::Write((folder + "/tree.journal").c_str(), std::string(reinterpret_cast<const char*>(data), size));
    CChunkSaveJournal::Recover(folder + "/tree.journal");
    std::string bytes;
    if (!wholefile::Read((folder + "/outside").c_str(), &bytes) || bytes != std::string(8, 'o'))
        std::abort();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "tree" && name != "tree.dat" && name != "tree.journal" && name != "outside")
            std::abort(); // a file made beside the tree
    }
    for (const auto& [file, length] :
         {std::pair<const char*, size_t>{"/tree.dat", 32}, {"/tree/a", 64}, {"/tree/sub/b", 16}})
        if (wholefile::Read((folder + file).c_str(), &bytes) && bytes.size() != length)
            std::abort();
    return 0;
}
