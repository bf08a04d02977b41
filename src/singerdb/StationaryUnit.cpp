/*
 * Stores and loads the stationary units and their CPhU children as chunks. Each body is the base
 * class's body followed by a few 32-bit integers, so readers and writers must keep the same order.
 */
#include "singerdb/StationaryUnit.h"

#include "core/ChunkFile.h"

std::unique_ptr<CChunk> CStationaryCategory::CreateObject()
{
    return std::make_unique<CStationaryCategory>();
}

CStationaryUnit::CStationaryUnit() : CTemplateUnit(kTag)
{
}

std::unique_ptr<CChunk> CStationaryUnit::CreateObject()
{
    return std::make_unique<CStationaryUnit>();
}

int CStationaryUnit::WriteBody(CChunkFile* file)
{
    if (const int result = CTemplateUnit::WriteBody(file))
        return result;
    file->WriteInt(&residualSource);
    file->WriteInt(&eprSource);
    return 0;
}

int CStationaryUnit::ReadBody(CChunkFile* file)
{
    if (const int result = CTemplateUnit::ReadBody(file))
        return result;
    // The legacy layout holds only residualSource, 4 bytes instead of 8; eprSource then keeps the
    // value it had before the read.
    const int fields = file->legacyLayout ? 1 : 2;
    if (!file->CheckSize(fields, 4))
        return kChunkBadRecord;
    file->ReadInt(&residualSource);
    if (fields == 2)
        file->ReadInt(&eprSource);
    return 0;
}

int CStationaryUnit::SortPhUs()
{
    SortByKey();
    return 0;
}

// Takes the keys of the end children without searching, so they depend on the current child order.
// With no children the indices are 0 and -1; a null at either end gives 1 and leaves both outputs
// untouched.
int CStationaryUnit::GetFirstLastKey(float* first, float* last) const
{
    const int n = GetChildCount();
    const CPhU* a = GetPhU(0);
    const CPhU* b = GetPhU(n - 1);
    if (!a || !b)
        return 1;
    *first = a->key;
    *last = b->key;
    return 0;
}

std::unique_ptr<CChunk> CStationaryPhU::CreateObject()
{
    return std::make_unique<CStationaryPhU>();
}

int CStationaryPhU::WriteBody(CChunkFile* file)
{
    if (const int result = CPhU::WriteBody(file))
        return result;
    file->WriteInt(&flags);
    return 0;
}

int CStationaryPhU::ReadBody(CChunkFile* file)
{
    if (const int result = CPhU::ReadBody(file))
        return result;
    // The base part is already loaded here; a body too short for the 4 bytes leaves flags
    // unchanged.
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    file->ReadInt(&flags);
    return 0;
}
