// The articulation kind of the voice database: a category per begin phoneme (named by it), in it a unit
// per end phoneme, whose PhUs are transitions from the begin to the end phoneme sorted by key. A unit may
// stand for another unit (alias). Categories own units, units own PhUs.
#pragma once

#include <cstdint>
#include <memory>

#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"

class CArticulationCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("ART ");
    CArticulationCategory();
    static std::unique_ptr<CChunk> CreateObject();
    // Body: beginPhoneme (4). 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    int32_t beginPhoneme = -1;
};

class CArticulationUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("ARTu");
    CArticulationUnit();
    static std::unique_ptr<CChunk> CreateObject();
    // Body: id, residualModel, aliasFlag, aliasBegin, aliasEnd (4 each).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    int SortPhUs() override;
    // Rewrites the unit's header and body in place in its file (after an alias or residual change);
    // 0, or 1 with a message when the file cannot be opened or written.
    int RewriteHeader() { return RewriteUnitHeader(); }

    int32_t residualModel = 0;
    int32_t aliasFlag = 0;
    int32_t aliasBegin = -1; // its low byte is the begin phoneme
    int32_t aliasEnd = -1;
};

class CArticulationPhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("ARTp");
    CArticulationPhU() : CPhU(kTag) {}
    static std::unique_ptr<CChunk> CreateObject();
};
