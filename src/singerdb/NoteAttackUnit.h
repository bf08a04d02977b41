// The note-attack kind: categories named by the user, a unit per phoneme, PhUs of note onsets in the
// order they were added (key = the pitch at the end of the attack). No fields of their own.
#pragma once

#include <memory>

#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"

class CNoteAttackCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("NAT ");
    CNoteAttackCategory() : CTemplateCategory(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteAttackCategory>(); }
};

class CNoteAttackUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("NATu");
    CNoteAttackUnit() : CTemplateUnit(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteAttackUnit>(); }
};

class CNoteAttackPhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("NATp");
    CNoteAttackPhU() : CPhU(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteAttackPhU>(); }
};
