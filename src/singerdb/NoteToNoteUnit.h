// The note-to-note kind: categories named by the user, a unit per phoneme, PhUs of pitch transitions
// between two notes (key = the begin pitch, endPitch the end pitch, both cents re 440 Hz).
#pragma once

#include <cstdint>
#include <memory>

#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"

class CNoteToNoteCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("NTN ");
    CNoteToNoteCategory() : CTemplateCategory(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteToNoteCategory>(); }
};

class CNoteToNoteUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("NTNu");
    CNoteToNoteUnit() : CTemplateUnit(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteToNoteUnit>(); }
    // 1 when slot index is empty, else endPitch of that PhU and 0.
    int GetEndPitch(int index, float* out) const;
    // The range over both key and endPitch of every PhU.
    int GetKeyRange(float* min, float* max) const override;
};

class CNoteToNotePhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("NTNp");
    CNoteToNotePhU() : CPhU(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CNoteToNotePhU>(); }
    // Body: the PhU body, then interval, endPitch, extra1, extra2 (4 each).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    float interval = 0.0f; // cents
    float endPitch = 0.0f; // cents
    int32_t extra1 = 0;
    int32_t extra2 = 0;
};
