#include "core/WholeFile.h"

#include <cstdio>

#include "platform/FileWrites.h"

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
    return path && *path && platform::files::WriteWholeFile(path, bytes);
}

} // namespace wholefile
