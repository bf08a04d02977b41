// The stationary kind of the voice database: categories named by the user, in each a unit per phoneme
// whose PhUs are sustained notes of it sorted by key. A unit may take its EpR or residual model from the
// unit of another phoneme. Categories own units, units own PhUs.
#pragma once

#include <cstdint>
#include <memory>

#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"

class CStationaryCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("STA ");
    CStationaryCategory() : CTemplateCategory(kTag) {}
    static std::unique_ptr<CChunk> CreateObject();
};

class CStationaryUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("STAu");
    CStationaryUnit();
    static std::unique_ptr<CChunk> CreateObject();
    // Body: id, residualSource, eprSource (4 each); a body of the earlier layout (the context's
    // legacy flag) lacks eprSource, which then stays -1.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    int SortPhUs() override;
    // As CArticulationUnit::RewriteHeader.
    int RewriteHeader() { return RewriteUnitHeader(); }
    // Keys of the first and the last PhU; 1 when either slot is empty.
    int GetFirstLastKey(float* first, float* last) const;

    int32_t eprSource = -1;
    int32_t residualSource = -1;
};

class CStationaryPhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("STAp");
    CStationaryPhU() : CPhU(kTag) {}
    static std::unique_ptr<CChunk> CreateObject();
    // Body: the PhU body, then flags (4).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    int32_t flags = 0;
};
