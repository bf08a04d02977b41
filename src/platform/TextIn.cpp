/*
 * Reads a whole file as raw bytes, then turns each CR LF pair into a bare LF. The caller's string
 * is assigned last, so a failed open or read leaves it untouched.
 */
#include "platform/TextIn.h"

#include <cstdio>

namespace platform {

std::string TextIn::dropCarriageReturns(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    // A CR stays unless an LF follows it directly: CR CR LF becomes CR LF, and a CR as the last
    // byte is kept.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text.push_back(bytes[i]);
    return text;
}

bool TextIn::readAll(const std::string& path, std::string* text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The bytes are gathered before converting, so a CR LF pair split across two blocks is still
    // seen as a pair.
    std::string bytes;
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        return false;
    *text = dropCarriageReturns(bytes);
    return true;
}

} // namespace platform
