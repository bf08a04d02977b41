// Unit and PhU bodies of every template kind, and the timbre model and frame: the first byte chooses the
// class, the rest is one chunk record that the object reads; then what the views and lookups ask of it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/NoteAttackUnit.h"
#include "singerdb/NoteReleaseUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/Sound.h"

namespace {

// The modulo folds any byte onto one of fourteen classes, and the default branch takes remainder
// 13, so the result is never null: byte 27 gives 27 % 14 = 13 and a CNoteAttackPhU. Changing the
// divisor or reordering the cases makes stored inputs reach other classes.
std::unique_ptr<CChunk> Make(std::uint8_t kind)
{
    switch (kind % 14) {
    case 0:
        return std::make_unique<CStationaryUnit>();
    case 1:
        return std::make_unique<CStationaryPhU>();
    case 2:
        return std::make_unique<CArticulationCategory>();
    case 3:
        return std::make_unique<CArticulationUnit>();
    case 4:
        return std::make_unique<CArticulationPhU>();
    case 5:
        return std::make_unique<CVibratoUnit>();
    case 6:
        return std::make_unique<CVibratoPhU>();
    case 7:
        return std::make_unique<CNoteToNoteUnit>();
    case 8:
        return std::make_unique<CNoteToNotePhU>();
    case 9:
        return std::make_unique<CNoteAttackUnit>();
    case 10:
        return std::make_unique<CNoteReleasePhU>();
    case 11:
        return std::make_unique<CTimbreFrame>();
    case 12:
        return std::make_unique<CVoiceDB>();
    default:
        return std::make_unique<CNoteAttackPhU>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size < 1)
        return 0;
    std::unique_ptr<CChunk> object = Make(data[0]);
    {
        // The class byte is skipped, so the record starts at the second byte; a one-byte input
        // gives an empty file. The inner scope destroys the file object before the lookups below
        // run.
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fuzzsupport::InputFile(data + 1, size - 1), "rb");
        if (!file)
            return 0;
        // The result is ignored on purpose of coverage: an object whose read failed part way still
        // goes through the lookups, which must cope with whatever state it was left in.
        object->Read(file.get());
    }
    // The casts sort the objects by base class at run time, so a kind that is neither a unit nor a
    // PhU is only read.
    if (auto* unit = dynamic_cast<CTemplateUnit*>(object.get())) {
        float min = 0.0f, max = 0.0f;
        unit->GetKeyRange(&min, &max);
        unit->SortPhUs();
        CPhU* lower = nullptr;
        CPhU* upper = nullptr;
        float frac = 0.0f, frac2 = 0.0f;
        // This runs after SortPhUs, so the lookup sees the sorted list. Both pointers start as
        // null and are not dereferenced here.
        CVoiceDB::FindPhUsByKey(unit, 0.0f, &lower, &upper, &frac, &frac2);
        if (auto* vibrato = dynamic_cast<CVibratoUnit*>(unit)) {
            CVibratoPhU* phu = nullptr;
            int segment = 0;
            vibrato->FindSegment(1, 100.0f, &phu, &segment);
            vibrato->CountSegments(0);
        }
    }
    if (auto* phu = dynamic_cast<CPhU*>(object.get())) {
        phu->LoadSound();
        phu->LoadEpRRegion(1);
    }
    return 0;
}
