/*
 * Saving passes the chunk's own Write to CChunkFile as a callback, with 0 from Write as success;
 * loading tells a file that does not open from one whose record cannot be read.
 */
#include "recognition/ChunkRecordFile.h"

#include <cstdio>

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"

int SaveChunkRecordFile(CChunk& chunk, const std::string& path)
{
    const auto written = CChunkFile::WriteNewFile(path, [&chunk](CChunkFile& file) { return chunk.Write(&file) == 0; });
    return written == CChunkFile::NewFile::Written ? 0 : kRecordFileCannotOpen;
}

int LoadChunkRecordFile(CChunk& chunk, const std::string& path)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return kRecordFileCannotOpen;
    return ReadRecordOfTag(file.get(), &chunk) == 0 ? 0 : kRecordFileBadRecord;
}
