#include "core/ChunkHeader.h"

int CChunkHeader::Write(CChunkFile* file)
{
    return WriteHeader(file);
}

int CChunkHeader::Read(CChunkFile* file)
{
    if (const int result = ReadHeader(file))
        return result;
    OnLoaded();
    return 0;
}
