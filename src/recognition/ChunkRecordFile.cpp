#include "recognition/ChunkRecordFile.h"

#include <cstdio>

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"

int SaveChunkRecordFile(CChunk& chunk, const std::string& path)
{
    const std::string fresh = path + ".new";
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fresh, "wb");
    if (!file)
        return kRecordFileCannotOpen;
    const int written = chunk.Write(file.get());
    const int closed = file->Close();
    if (written != 0 || closed != 0 || std::rename(fresh.c_str(), path.c_str()) != 0) {
        std::remove(fresh.c_str());
        return kRecordFileCannotOpen;
    }
    return 0;
}

int LoadChunkRecordFile(CChunk& chunk, const std::string& path)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return kRecordFileCannotOpen;
    return ReadRecordOfTag(file.get(), &chunk) == 0 ? 0 : kRecordFileBadRecord;
}
