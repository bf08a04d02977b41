// Singer databases on disk: the input is a folder tree (FuzzSupport's packed records) holding
// "small.dat", "small/singer.inf" and the folders and files below; the database is opened, completed,
// and every template's stored sound and tracks are read back from their files. A database kept although
// damaged, or whose template data could not be read, must refuse to be saved and leave every file as it
// was; one that opens and reads whole is saved in full
// (every node written again), opened again and compared node by node with what was saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkArray.h"
#include "core/ChunkFile.h"
#include "core/EmptyChunk.h"
#include "core/NumberConversion.h"
#include "core/WholeFile.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateDataNode.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// Reads the stored data of every template node below `array`, `budget` nodes at most.
void ReadStoredData(const CChunkArray& array, int depth, int* budget)
{
    for (int i = 0; i < array.GetChildCount() && *budget > 0; ++i) {
        auto* child = dynamic_cast<CChunkArray*>(array.GetChildAt(i));
        if (!child)
            continue;
        --*budget;
        if (auto* node = dynamic_cast<CTemplateDataNode*>(child)) {
            if (std::unique_ptr<CSound> sound = node->LoadSound()) {
                short block[64];
                sound->GetSoundData(block, 64, 0);
            }
            for (const int frames : {0, 1}) {
                if (std::unique_ptr<CSmsTrack> track = node->LoadEpRTrack(frames))
                    fuzzsupport::ExerciseTrack(*track);
                if (std::unique_ptr<CSmsTrack> track = node->LoadResidualTrack(frames))
                    fuzzsupport::ExerciseTrack(*track);
            }
            if (auto* phu = dynamic_cast<CPhU*>(node)) {
                std::unique_ptr<CSmsRegion> epr;
                std::unique_ptr<CSmsRegion> residual;
                phu->LoadModelRegions(&epr, &residual);
            }
        }
        if (depth < 8)
            ReadStoredData(*child, depth + 1, budget);
    }
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string bytes;
        if (entry.is_regular_file(error) && wholefile::Read(entry.path().c_str(), &bytes))
            files[entry.path().string()] = bytes;
        else if (entry.is_directory(error))
            files[entry.path().string() + "/"] = "";
    }
    return files;
}

// What a writer puts in a file, as bytes: `write` gets a context at the start of a scratch file.
template <class Write> std::string WrittenBytes(Write write)
{
    static std::FILE* scratch = std::tmpfile();
    if (!scratch)
        std::abort();
    std::rewind(scratch);
    int written = 0;
    {
        CChunkFile file(scratch, 0);
        write(&file);
        written = file.GetPosition();
    }
    std::fflush(scratch);
    std::string bytes(static_cast<std::size_t>(written), '\0');
    std::rewind(scratch);
    if (std::fread(bytes.data(), 1, bytes.size(), scratch) != bytes.size())
        std::abort();
    return bytes;
}

// The record a placeholder stands for, read from the file that holds its parent.
std::string PlaceholderRecord(const CChunk& placeholder)
{
    std::string path = placeholder.GetParent() ? placeholder.GetParent()->GetPath() : std::string();
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string bytes;
    if (!wholefile::Read(path.c_str(), &bytes))
        return "unreadable";
    const auto offset = static_cast<std::size_t>(placeholder.GetStreamOffset());
    if (offset > bytes.size() || bytes.size() - offset < 8)
        return "outside";
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k)
        length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 4 + k])) << (8 * k);
    return bytes.substr(offset, length);
}

// A node and everything below it: tag, name, flags and body as written; placeholders by their record;
// the children of a folder-mode array by name (a folder gives them in the order of their file names),
// other children in their order.
std::string Describe(CChunk& chunk, int depth)
{
    std::string text = std::to_string(chunk.GetTag()) + ":" + (chunk.GetName() ? chunk.GetName() : "<none>") + "{";
    if (dynamic_cast<CEmptyChunk*>(&chunk))
        return text + PlaceholderRecord(chunk) + "}";
    auto* array = dynamic_cast<CChunkArray*>(&chunk);
    if (array)
        text += std::to_string(array->IsFolderMode()) + std::to_string(array->IsLazy());
    if (!dynamic_cast<CSingerDB*>(&chunk))
        text += WrittenBytes([&](CChunkFile* file) { chunk.WriteBody(file); });
    if (!array || depth > 64)
        return text + "}";
    std::multimap<std::string, std::string> byName;
    for (int i = 0; i < array->GetChildCount(); ++i) {
        CChunk* child = array->GetChildAt(i);
        const std::string described = Describe(*child, depth + 1);
        if (array->IsFolderMode())
            byName.emplace(child->GetName() ? child->GetName() : "", described);
        else
            text += described;
    }
    for (const auto& [name, described] : byName)
        text += described;
    return text + "}";
}

void MarkModified(CChunk& chunk)
{
    if (dynamic_cast<CEmptyChunk*>(&chunk))
        return;
    chunk.SetModified(1);
    if (auto* array = dynamic_cast<CChunkArray*>(&chunk))
        for (int i = 0; i < array->GetChildCount(); ++i)
            MarkModified(*array->GetChildAt(i));
}

// The root's own fields: settings and dictionary.
std::string DescribeRoot(const CSingerDB& db)
{
    std::string text = db.singerName + "|" + db.languageName + "|" + std::to_string(db.language) + "|";
    text += FormatFixed(db.samplingRate); // as "singer.inf" keeps it
    if (CPhoneticDictionary* dictionary = db.GetDictionary())
        text += WrittenBytes([&](CChunkFile* file) { dictionary->Write(file); });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& folder = fuzzsupport::ScratchFolder("db");
    const std::string root = folder + "/small";
    fuzzsupport::UnpackFolder(data, size, folder);
    for (const auto damaged : {CSingerDB::DamagedData::kKeepReadParts, CSingerDB::DamagedData::kRefuse}) {
        std::unique_ptr<CSingerDB> db = CSingerDB::Open(root, /*legacyLayout=*/0, damaged);
        if (!db)
            continue;
        int budget = 64;
        ReadStoredData(*db, 0, &budget);
        // Kept although damaged, or found damaged by a read of a template's data since.
        if (db->IsDamaged()) {
            const auto before = Snapshot(folder);
            MarkModified(*db);
            if (db->SaveFile(0) == 0 || db->GetVoiceDB()->SaveFile(0) == 0 || Snapshot(folder) != before)
                std::abort();
            continue;
        }
        if (damaged != CSingerDB::DamagedData::kRefuse)
            continue;
        const std::string tree = Describe(*db, 0);
        MarkModified(*db);
        if (db->SaveFile(0) != 0)
            return 0; // a name the file system refuses (too long), or a file that cannot be replaced
        const std::string fields = DescribeRoot(*db);
        std::unique_ptr<CSingerDB> again = CSingerDB::Open(root, /*legacyLayout=*/0, damaged);
        if (!again || Describe(*again, 0) != tree || DescribeRoot(*again) != fields)
            std::abort();
    }
    return 0;
}
