/*
 * Stores the fixed fields of a template and fetches its analysed regions on request through
 * ReadStoredRegion.
 */
#include "singerdb/PhU.h"

#include "core/ChunkFile.h"
#include "smsmodel/SmsRegion.h"

CPhU::CPhU(int tag) : CTemplateDataNode(tag)
{
}

int CPhU::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // This order is the record layout and differs from the declaration order; ReadBody must mirror
    // it.
    file->WriteDouble(&duration);
    file->WriteShorts(&selectedRegion, 1);
    file->WriteFloat(&key);
    file->WriteFloat(&gain);
    file->WriteInt(&reserved);
    return 0;
}

int CPhU::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    if (!file->CheckSize(1, kBodyBytes))
        return kChunkBadRecord;
    file->ReadDouble(&duration);
    file->ReadShorts(&selectedRegion, 1);
    file->ReadFloat(&key);
    file->ReadFloat(&gain);
    file->ReadInt(&reserved);
    return 0;
}

std::unique_ptr<CSmsRegion> CPhU::LoadModelRegion(int which, int index, int readFrames)
{
    // selectedRegion itself starts at -1, so with no selection made -1 is passed on.
    if (index == -1)
        index = selectedRegion;
    return ReadStoredRegion(which, index, readFrames);
}

int CPhU::LoadModelRegions(std::unique_ptr<CSmsRegion>* epr, std::unique_ptr<CSmsRegion>* residual)
{
    // A null argument skips that track. The result is 0 either way, so a missing region shows only
    // as a null pointer.
    if (epr)
        *epr = LoadEpRRegion(1);
    if (residual)
        *residual = LoadResidualRegion(1);
    return 0;
}
