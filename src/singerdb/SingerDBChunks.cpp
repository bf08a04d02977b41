#include "singerdb/SingerDBChunks.h"

#include "singerdb/ModelSpace.h"

std::span<const CChunkRegistration> SingerDBChunkClasses()
{
    static const CChunkRegistration classes[] = {
        {ChunkTag("MS2D"), &CreateModelSpace},
    };
    return classes;
}

void RegisterSingerDBChunks()
{
    for (const CChunkRegistration& entry : SingerDBChunkClasses())
        CChunkRegistry::SetFactory(entry.tag, entry.factory);
}
