/*
 * Keeps one process-wide set of program paths behind a mutex and fills empty entries with defaults
 * when a path is asked for.
 */
#include "recognition/segmentation/SegmenterPrograms.h"

#include <mutex>

namespace {

std::mutex programsMutex;
SegmenterPrograms installed;

// The folder and the default name are joined without a separator: "seg/" gives "seg/julius".
std::string Or(const std::string& value, const std::string& fallback)
{
    return value.empty() ? fallback : value;
}

} // namespace

std::string SegmenterPrograms::Recogniser(const std::string& folder) const
{
    return Or(recogniser, folder + "julius");
}

std::string SegmenterPrograms::SphinxScript(const std::string& folder) const
{
    return Or(sphinxScript, folder + "scripts/sphinx2-align");
}

std::string SegmenterPrograms::CleanUp(const std::string& folder) const
{
    return Or(cleanUp, folder + "deletetemp");
}

std::string SegmenterPrograms::Perl() const
{
    return Or(perl, "perl");
}

// Returns a copy, so a later SetSegmenterPrograms does not alter the settings a caller already
// holds.
SegmenterPrograms GetSegmenterPrograms()
{
    std::lock_guard lock(programsMutex);
    return installed;
}

void SetSegmenterPrograms(const SegmenterPrograms& programs)
{
    std::lock_guard lock(programsMutex);
    installed = programs;
}
