#include "core/WholeFile.h"

#include <cstdio>
#include <fstream>

namespace wholefile {

bool Read(const char* path, std::string* bytes)
{
    if (!path)
        return false;
    // Through stdio: a stream buffer throws where the read fails (a folder opens but cannot be read).
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bytes->clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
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
