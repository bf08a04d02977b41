/*
 * Stores articulation categories and units as chunk bodies and creates empty objects for each
 * articulation chunk type. A unit lets its base class handle its own fields first, then adds four
 * integers. The order of the fields is the file format, so WriteBody and ReadBody must change
 * together.
 */
#include "singerdb/ArticulationUnit.h"

#include "core/ChunkFile.h"

CArticulationCategory::CArticulationCategory() : CTemplateCategory(kTag)
{
}

std::unique_ptr<CChunk> CArticulationCategory::CreateObject()
{
    return std::make_unique<CArticulationCategory>();
}

int CArticulationCategory::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteInt(&beginPhoneme);
    return 0;
}

int CArticulationCategory::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // Checked before reading, so a record that is too short leaves beginPhoneme as it was.
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    file->ReadInt(&beginPhoneme);
    return 0;
}

CArticulationUnit::CArticulationUnit() : CTemplateUnit(kTag)
{
}

std::unique_ptr<CChunk> CArticulationUnit::CreateObject()
{
    return std::make_unique<CArticulationUnit>();
}

int CArticulationUnit::WriteBody(CChunkFile* file)
{
    if (const int result = CTemplateUnit::WriteBody(file))
        return result;
    for (const int32_t* field : {&residualModel, &aliasFlag, &aliasBegin, &aliasEnd})
        file->WriteInt(field);
    return 0;
}

int CArticulationUnit::ReadBody(CChunkFile* file)
{
    if (const int result = CTemplateUnit::ReadBody(file))
        return result;
    // The base fields have been read by now: a failure here leaves them new while the residual and
    // alias fields keep their old values.
    if (!file->CheckSize(4, 4))
        return kChunkBadRecord;
    for (int32_t* field : {&residualModel, &aliasFlag, &aliasBegin, &aliasEnd})
        file->ReadInt(field);
    return 0;
}

int CArticulationUnit::SortPhUs()
{
    SortByKey();
    return 0;
}

std::unique_ptr<CChunk> CArticulationPhU::CreateObject()
{
    return std::make_unique<CArticulationPhU>();
}
