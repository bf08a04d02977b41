// The note-release kind: categories named by the user, a unit per phoneme, PhUs of note ends in the order
// they were added (key = the pitch at the beginning of the release). No fields of their own.
#pragma once

#include <memory>

#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"

class CNoteReleaseCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("NRL ");
    CNoteReleaseCategory() : CTemplateCategory(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteReleaseCategory>(); }
};

class CNoteReleaseUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("NRLu");
    CNoteReleaseUnit() : CTemplateUnit(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteReleaseUnit>(); }
};

class CNoteReleasePhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("NRLp");
    CNoteReleasePhU() : CPhU(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteReleasePhU>(); }
};
