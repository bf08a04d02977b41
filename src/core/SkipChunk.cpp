/*
 * Consumes one record by reading its header, then seeking to its end when the file is open.
 */
#include "core/SkipChunk.h"

#include "core/ChunkFile.h"

int CSkipChunk::Read(CChunkFile* file)
{
    if (const int result = ReadHeader(file))
        return result;
    if (file->IsOpen())
        file->Seek(GetStreamOffset() + GetLength());
    return 0;
}
