#include "core/CoreChunks.h"

#include "core/ChunkArray.h"
#include "core/ChunkRegistry.h"
#include "core/Envelope.h"

void RegisterCoreChunks()
{
    CChunkRegistry::SetFactory(ChunkTag("ARR "), &CChunkArray::CreateObject);
    CChunkRegistry::SetFactory(CEnvelope::kTag, &CEnvelope::CreateObject);
}
