/*
 * Gives tests a uniquely named scratch folder that lasts as long as its object, plus whole-file
 * binary reads and writes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeros-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so path_ is taken from pattern only afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return (path_ / name).string();
}

const std::filesystem::path& sourceDir()
{
    static const std::filesystem::path dir = LUMEROS_SOURCE_DIR;
    return dir;
}

std::string readFileBytes(const std::filesystem::path& path)
{
    // Opened at the end so that tellg gives the size; seekg rewinds before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::string();
    // One read of the whole size: byte-wise iteration is slow on large files under the sanitizers.
    const std::streamoff size = in.tellg();
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Drops the zero padding if fewer bytes arrived than the size promised.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The parent folder must exist: ofstream creates only the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
