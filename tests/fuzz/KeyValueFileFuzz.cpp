// Keyword and value files (as "singer.inf"): every kind of entry registered, the file read, and what
// was read written back: the file written must read back without an error into the same entries (the
// float to its six decimals), and writing those again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "RoundTripChecks.h"
#include "core/KeyValueFile.h"

namespace {

// Reads path into fresh entries; the run stops when the file does not read cleanly.
void ReadBack(const std::string& path, fuzzsupport::KeyValueFields* fields)
{
    CKeyValueFile file;
    fields->Register(file);
    file.Read(path.c_str());
    if (file.GetError() != 0 || file.GetFormatErrors() != 0)
        std::abort(); // the writer wrote a line its reader refuses
}

bool SameExceptGain(const fuzzsupport::KeyValueFields& a, const fuzzsupport::KeyValueFields& b)
{
    return a.name == b.name && a.language == b.language && a.rate == b.rate && a.enabled == b.enabled;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    fuzzsupport::KeyValueFields fields;
    CKeyValueFile file;
    fields.Register(file);
    file.Read(fuzzsupport::InputFile(data, size, ".inf").c_str());

    const std::string& path = fuzzsupport::ScratchFile(".inf");
    std::remove(path.c_str());
    file.Write(path.c_str());
    if (file.GetError() != 0)
        return 0;
    const std::string first = fuzzsupport::BytesOf(path);
    fuzzsupport::KeyValueFields once;
    ReadBack(path, &once);
    if (!SameExceptGain(fields, once) || !fuzzsupport::SameToSixDecimals(fields.gain, once.gain))
        std::abort(); // an entry came back other than it was written

    // From the first written form on nothing changes.
    std::remove(path.c_str());
    {
        CKeyValueFile writer;
        fuzzsupport::KeyValueFields held;
        held.Register(writer);
        held = once;
        writer.Write(path.c_str());
        if (writer.GetError() != 0 || fuzzsupport::BytesOf(path) != first)
            std::abort();
    }
    fuzzsupport::KeyValueFields twice;
    ReadBack(path, &twice);
    if (!SameExceptGain(once, twice) || !fuzzsupport::SameFloat(once.gain, twice.gain))
        std::abort();
    return 0;
}
