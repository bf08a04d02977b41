// The singer definition files of the chart database through CParamFile::ReadChartDB: the input holds the
// main file, "Singer.def" and the singer and musical files "Anna.def" and "Musical.def", separated by 0x01
// bytes, written into a scratch folder that the reader's relative names resolve in.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/ChartDB.h"
#include "core/ParamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::path(fuzzsupport::ScratchFile(".dir"));
        std::filesystem::create_directories(made);
        std::filesystem::current_path(made);
        return made;
    }();
    static const char* const kNames[] = {"Main.def", "Singer.def", "Anna.def", "Musical.def"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : kNames) {
        const std::size_t cut = rest.find('\x01');
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    CChartDB db(1);
    CParamFile((folder / "Main.def").c_str(), 1).ReadChartDB(&db);
    return 0;
}
