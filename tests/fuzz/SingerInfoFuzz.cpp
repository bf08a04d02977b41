// "singer.inf" of a singer database: read into the root's settings and its language, written back by
// the root and read by a new root: name, language and rate (the rate to its six decimals) come back as
// written, and writing them again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "RoundTripChecks.h"
#include "core/WholeFile.h"
#include "singerdb/SingerDB.h"

namespace {

// The database folder of this process: the scratch file's name plus ".db".
const std::string& Folder()
{
    static const std::string folder = fuzzsupport::ScratchFile(".db") + "d";
    return folder;
}

std::unique_ptr<CSingerDB> NewRoot()
{
    return std::make_unique<CSingerDB>(nullptr, Folder(), "demo", 44100.0f, CSingerDB::kJapanese);
}

// Writes the root's "singer.inf" and reads it into a new root; its bytes go to *bytes.
std::unique_ptr<CSingerDB> WriteAndReadBack(CSingerDB& db, std::string* bytes)
{
    const std::string path = Folder() + "/demo/" + CSingerDB::kInfoFile;
    std::remove(path.c_str());
    if (db.WriteInfoFile() != 0)
        std::abort(); // the folder is there: the file must be written
    *bytes = fuzzsupport::BytesOf(path);
    std::unique_ptr<CSingerDB> back = NewRoot();
    if (back->ReadInfoFile() != 0)
        std::abort();
    return back;
}

bool SameText(const CSingerDB& a, const CSingerDB& b)
{
    return a.singerName == b.singerName && a.languageName == b.languageName && a.language == b.language;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    std::filesystem::create_directories(Folder() + "/demo");
    wholefile::Write((Folder() + "/demo/singer.inf").c_str(), std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<CSingerDB> db = NewRoot();
    if (db->ReadInfoFile() != 0)
        return 0;

    std::string first;
    std::unique_ptr<CSingerDB> once = WriteAndReadBack(*db, &first);
    if (!SameText(*db, *once) || !fuzzsupport::SameToSixDecimals(db->samplingRate, once->samplingRate))
        std::abort(); // a setting came back other than it was written
    std::string second;
    std::unique_ptr<CSingerDB> twice = WriteAndReadBack(*once, &second);
    if (second != first || !SameText(*once, *twice) || !fuzzsupport::SameFloat(once->samplingRate, twice->samplingRate))
        std::abort(); // from the first written form on nothing changes
    return 0;
}
