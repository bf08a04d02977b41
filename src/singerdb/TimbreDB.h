// The timbre database ("TDB "), the child "timbre" of a singer-database root: a timbre model per voiced
// phoneme of the root's dictionary, each a file plus folder of its own, and the index from dictionary
// unit to model. It owns its models.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "singerdb/TemplateCategory.h"

class CPhoneticDictionary;
class CTimbreModel;

class CTimbreDB : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("TDB ");

    CTimbreDB();
    static std::unique_ptr<CChunk> CreateObject();

    // Empty body.
    int WriteBody(CChunkFile* file) override { return 0; }
    int ReadBody(CChunkFile* file) override { return 0; }
    // Children sorted by ascending id (equal ids keep their order), then RebuildIndex.
    void OnLoaded() override;
    // With a parent root holding a dictionary: the voiced units numbered 0, 1, ... in modelIndex, the
    // unvoiced -1, then RebuildIndex.
    void SetParent(CChunk* parent) override;
    // The container's operation, then RebuildIndex.
    int AddChild(CChunk* child) override;
    int RemoveChild(int index) override;

    // A model for every voiced dictionary unit that has none; modelIndex complete. Returns 0.
    int EnsureModels();
    // Without children modelIndex stays; else entry i = the index of the child named by unit i (-1).
    void RebuildIndex();
    // Through modelIndex (phoneme 0..255); null when none.
    CTimbreModel* GetModelForPhoneme(int phoneme) const;
    // 1 when the phoneme has no model; else the model's RemoveFrame and 0.
    int RemoveFrame(int phoneme, const char* list, int index);
    // By child index: 1 outside 0..count - 1.
    int RemoveFrameAt(int modelIndex, const char* list, int index);
    int RemoveFrame(CTimbreModel* model, int list, int index);

    std::array<int32_t, 256> modelIndex;

private:
    const CPhoneticDictionary* GetDictionary() const;
};
