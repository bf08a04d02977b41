// Small chunk classes for the chunk tests: a value chunk with an int and a text body,
// registered under "RESO" (a tag the core library does not fill), and a reader of the
// same tag that reads only the int.
#pragma once

#include <memory>
#include <string>

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "support/RecordBytes.h"

namespace chunktest {

constexpr int kValueTag = ChunkTag("RESO");

class ValueChunk : public CChunk {
public:
    explicit ValueChunk(int value = 0, std::string text = {}) : CChunk(kValueTag), value(value), text(std::move(text))
    {
    }
    int WriteBody(CChunkFile* file) override
    {
        file->WriteInt(&value);
        return file->WriteString(text);
    }
    int ReadBody(CChunkFile* file) override
    {
        file->ReadInt(&value);
        file->ReadString(&text);
        ++loads;
        return 0;
    }
    void OnLoaded() override { ++loaded; }

    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<ValueChunk>(); }

    int value;
    std::string text;
    int loads = 0;
    int loaded = 0;
};

// Reads only the first int of a value chunk's body.
class ShortReader : public CChunk {
public:
    ShortReader() : CChunk(kValueTag) {}
    int ReadBody(CChunkFile* file) override { return file->ReadInt(&value); }
    int value = 0;
};

inline void registerTestChunks()
{
    RegisterCoreChunks();
    CChunkRegistry::SetFactory(kValueTag, &ValueChunk::CreateObject);
}

inline ValueChunk* asValue(CChunk* chunk)
{
    return dynamic_cast<ValueChunk*>(chunk);
}

using testsupport::le32;
using testsupport::record;

} // namespace chunktest
