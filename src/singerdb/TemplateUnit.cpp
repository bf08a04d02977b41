/*
 * Stores a unit's id, gives typed access to its PhUs and their keys, and keeps them in key order.
 * A changed header and body can be written over the start of an already saved file without
 * rewriting the PhUs behind them.
 */
#include "singerdb/TemplateUnit.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkSaveJournal.h"
#include "platform/MessageSink.h"
#include "singerdb/PhU.h"

CTemplateUnit::CTemplateUnit(int tag) : CChunkArray(tag, /*ownsChildren=*/1, 0, 4)
{
}

int CTemplateUnit::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteInt(&id);
    return 0;
}

int CTemplateUnit::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // The size is checked before reading, so a record too short for the id leaves id unchanged.
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    file->ReadInt(&id);
    return 0;
}

CPhU* CTemplateUnit::GetPhU(int index) const
{
    // The cast gives null for a slot that is empty or holds another type; the methods below test
    // for that.
    return dynamic_cast<CPhU*>(GetChildAt(index));
}

int CTemplateUnit::GetPhUKey(int index, float* key) const
{
    const CPhU* phu = GetPhU(index);
    if (!phu)
        return 1;
    *key = phu->key;
    return 0;
}

// The limits start reversed so that the first key replaces both. On a return of 1 they cover just
// the PhUs before the empty slot.
int CTemplateUnit::GetKeyRange(float* min, float* max) const
{
    *min = FLT_MAX;
    *max = -FLT_MAX;
    for (int i = 0; i < GetChildCount(); ++i) {
        const CPhU* phu = GetPhU(i);
        if (!phu)
            return 1;
        if (phu->key < *min)
            *min = phu->key;
        if (phu->key > *max)
            *max = phu->key;
    }
    return 0;
}

std::string CTemplateUnit::GetUnitFile() const
{
    std::string path = GetPath();
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

int CTemplateUnit::RewriteUnitHeader()
{
    const std::string path = GetUnitFile();
    // The bytes are patched at the start of the file, so a unit whose record begins elsewhere is
    // refused.
    if (GetLength() < 8 || GetStreamOffset() != 0) {
        platform::ShowFormattedMessage("The unit %s has not been saved yet.", path.c_str());
        return 1;
    }
    // The new header goes in through the database's save journal, so that an interrupted write cannot leave
    // half of it.
    std::unique_ptr<CChunkFile> header = CChunkFile::OpenPlan();
    // Header, folder flag, lazy flag and body have to follow in the order in which the stored file
    // begins, since they overwrite those bytes in place.
    WriteHeader(header.get());
    const int folder = IsFolderMode();
    const int lazy = IsLazy();
    header->WriteInt(&folder);
    header->WriteInt(&lazy);
    WriteBody(header.get());
    // An error while collecting the bytes skips the patch, leaves the file untouched and is
    // reported like a file that cannot be opened.
    const int patched = header->HasError() ? 1
                                           : CChunkWritePlan::PatchInPlace(path, header->GetPlan()->WrittenRanges(),
                                                                           CChunkSaveJournal::PathFor(this));
    if (patched == 1) {
        platform::ShowFormattedMessage("Cannot open %s for writing.", path.c_str());
        return 1;
    }
    if (patched != 0) {
        platform::ShowFormattedMessage("Cannot write %s.", path.c_str());
        return 1;
    }
    return 0;
}

void CTemplateUnit::SortByKey()
{
    std::vector<CChunk*> phus;
    while (GetChildCount() > 0) {
        phus.push_back(GetChildAt(0));
        RemoveChild(0);
    }
    // The sort is stable, so PhUs with equal keys keep their order. A child that is not a PhU is
    // sorted as key 0.
    std::stable_sort(phus.begin(), phus.end(), [](CChunk* a, CChunk* b) {
        const auto* pa = dynamic_cast<CPhU*>(a);
        const auto* pb = dynamic_cast<CPhU*>(b);
        return (pa ? pa->key : 0.0f) < (pb ? pb->key : 0.0f);
    });
    for (CChunk* phu : phus)
        AddChild(phu);
}
