// The journal an interrupted save leaves beside a tree of chunk files ("<tree>.journal"): read and, when
// complete, carried out over a small tree. Whatever it holds, it touches nothing outside the tree, and a
// patch never changes a file's size. The first input byte chooses: 0 the rest is the journal as it is; 1 the
// rest is sealed with its checksum and end mark first, so that its body is read (a forged checksum is out of
// a fuzzer's reach).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkSaveJournal.h"
#include "core/WholeFile.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const std::string folder = fuzzsupport::ScratchFile(".journal.d");
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder + "/tree/sub");
    // Plain writes: the tree's own writers flush every file to the disk, too slow for thousands of runs.
    const auto put = [&folder](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + name, std::ios::binary) << bytes;
    };
    put("/tree.dat", std::string(32, 'd'));
    put("/tree/a", std::string(64, 'a'));
    put("/tree/a.new", std::string(64, 'n'));
    put("/tree/sub/b", std::string(16, 'b'));
    put("/outside", std::string(8, 'o'));
    std::string journal(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const unsigned long long hash = CChunkSaveJournal::Hash(journal.data(), journal.size());
        journal.append(reinterpret_cast<const char*>(&hash), sizeof hash);
        journal += "LEND";
    }
    put("/tree.journal", journal);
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
