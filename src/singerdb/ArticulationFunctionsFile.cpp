/*
 * Moves five envelopes between memory and a file of consecutive records, where position alone
 * tells one envelope from another. Load checks the extension, lets Parse read into temporaries and
 * copies them to the targets once every record has been read. Save refuses null slots before it
 * touches the file, then writes the records through a callback. Both give result codes that
 * Message turns into text.
 */
#include "singerdb/ArticulationFunctionsFile.h"

#include <algorithm>
#include <cctype>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "core/Envelope.h"

bool CArticulationFunctionsFile::HasSmsExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".sms";
}

int CArticulationFunctionsFile::Parse(const std::string& path, std::array<std::unique_ptr<CEnvelope>, kFunctions>* out)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return kCannotOpen;
    for (auto& envelope : *out) {
        envelope = std::make_unique<CEnvelope>();
        // On failure out keeps the envelopes read so far, so its content counts only together with
        // kOk.
        if (ReadRecordOfTag(file.get(), envelope.get()) != 0 || file->HasError())
            return kDamaged;
    }
    return kOk;
}

int CArticulationFunctionsFile::Load(const std::string& path, const Envelopes& target)
{
    // Only Load tests the extension; Save writes under the name it is given.
    if (!HasSmsExtension(path))
        return kBadExtension;
    std::array<std::unique_ptr<CEnvelope>, kFunctions> read;
    if (const int result = Parse(path, &read))
        return result;
    for (int i = 0; i < kFunctions; ++i)
        if (target[static_cast<std::size_t>(i)])
            read[static_cast<std::size_t>(i)]->CopyTo(target[static_cast<std::size_t>(i)]);
    return kOk;
}

int CArticulationFunctionsFile::Save(const std::string& path, const Envelopes& source)
{
    // Checked before the file is created, so a null slot leaves a file already at path untouched.
    for (CEnvelope* envelope : source)
        if (!envelope)
            return kWriteFailed;
    const auto written = CChunkFile::WriteNewFile(path, [&source](CChunkFile& file) {
        for (CEnvelope* envelope : source)
            if (envelope->Write(&file) != 0)
                return false;
        return true;
    });
    switch (written) {
    case CChunkFile::NewFile::Written:
        return kOk;
    case CChunkFile::NewFile::CannotOpen:
        return kCannotOpen;
    default:
        return kWriteFailed;
    }
}

std::string CArticulationFunctionsFile::Message(int result, const std::string& path)
{
    switch (result) {
    case kOk:
        return {};
    case kBadExtension:
        return "Bad extension";
    case kCannotOpen:
        return "Could not open " + path;
    case kDamaged:
        return "The file " + path + " does not hold five articulation functions; nothing was loaded";
    default:
        return "Could not write " + path;
    }
}
