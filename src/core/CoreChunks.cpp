#include "core/CoreChunks.h"

#include "core/ChunkArray.h"
#include "core/ChunkRegistry.h"

void RegisterCoreChunks()
{
    CChunkRegistry::SetFactory(ChunkTag("ARR "), &CChunkArray::CreateObject);
}
