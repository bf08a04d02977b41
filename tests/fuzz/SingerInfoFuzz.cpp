// "singer.inf" of a singer database: read into the root's settings and its language.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "core/WholeFile.h"
#include "singerdb/SingerDB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    // The database folder of this process: the scratch file's name plus ".db".
    static const std::string folder = fuzzsupport::ScratchFile(".db") + "d";
    std::filesystem::create_directories(folder + "/demo");
    wholefile::Write((folder + "/demo/singer.inf").c_str(), std::string(reinterpret_cast<const char*>(data), size));
    CSingerDB db(nullptr, folder, "demo", 44100.0f, CSingerDB::kJapanese);
    db.ReadInfoFile();
    return 0;
}
