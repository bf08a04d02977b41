// Singer databases on disk: the input is a folder tree (FuzzSupport's packed records) holding
// "small.dat", "small/singer.inf" and the folders and files below; the database is opened, completed,
// and every template's stored sound and tracks are read back from their files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkArray.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateDataNode.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& folder = fuzzsupport::ScratchFolder("db");
    fuzzsupport::UnpackFolder(data, size, folder);
    for (const auto damaged : {CSingerDB::DamagedData::kKeepReadParts, CSingerDB::DamagedData::kRefuse}) {
        std::unique_ptr<CSingerDB> db = CSingerDB::Open(folder + "/small", /*legacyLayout=*/0, damaged);
        if (!db)
            continue;
        int budget = 64;
        ReadStoredData(*db, 0, &budget);
    }
    return 0;
}
