/*
 * Handles a record's header apart from its body, so that callers can check tag and length before
 * deciding how to read it.
 */
#include "core/ChunkHeader.h"

#include "core/ChunkFile.h"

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

int ReadRecordOfTag(CChunkFile* file, CChunk* chunk)
{
    const int start = file->GetPosition();
    CChunkHeader header;
    if (header.Read(file) != 0 || header.GetTag() != chunk->GetTag()) {
        file->SetError();
        return kChunkBadRecord;
    }
    // The chunk's own Read expects to start at the header.
    file->Seek(start);
    return chunk->Read(file);
}
