#include "core/WholeFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace wholefile {

bool Read(const char* path, std::string* bytes)
{
    if (!path)
        return false;
    std::ifstream in(path, std::ios_base::binary);
    if (!in.is_open())
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool Write(const char* path, const std::string& bytes)
{
    if (!path || !*path)
        return false;
    const std::string fresh = std::string(path) + ".new";
    bool written = false;
    {
        std::ofstream out(fresh, std::ios_base::binary | std::ios_base::trunc);
        if (out.is_open()) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            written = !out.fail();
        }
    }
    if (written && std::rename(fresh.c_str(), path) == 0)
        return true;
    std::remove(fresh.c_str());
    return false;
}

} // namespace wholefile
