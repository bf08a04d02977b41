/*
 * Keeps one static table pairing the tags of the core chunk classes with their creators and
 * installs those creators in the chunk registry.
 */
#include "core/CoreChunks.h"

#include "core/ChunkArray.h"
#include "core/Envelope.h"

std::span<const CChunkRegistration> CoreChunkClasses()
{
    static const CChunkRegistration classes[] = {
        {ChunkTag("ARR "), &CChunkArray::CreateObject},
        {CEnvelope::kTag, &CEnvelope::CreateObject},
    };
    return classes;
}

void RegisterCoreChunks()
{
    for (const CChunkRegistration& entry : CoreChunkClasses())
        CChunkRegistry::SetFactory(entry.tag, entry.factory);
}
