// The timbre model of one voiced phoneme ("TMM "): its timbre frames in three lists, "pitch" (by the
// frame's stored pitch), "dynamics" (feature word 135) and "opening" (feature word 134), each list a file
// in the model's folder. The timbre database owns its models, a model its lists.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ChunkArray.h"

class CTimbreFrame;

class CTimbreModel : public CChunkArray {
public:
    static constexpr int kTag = ChunkTag("TMM ");
    static constexpr int kListCount = 3;
    // The lists by number.
    static const char* ListName(int list);

    // Creates the three lists.
    CTimbreModel();
    static std::unique_ptr<CChunk> CreateObject();

    // Reads as every folder-mode array does; a model read from its folder must hold its three lists (the
    // system saves every model with them), else kChunkMissingFile with the missing list's file noted.
    int Read(CChunkFile* file) override;
    // Body: id (4). Reading first drops the lists the constructor made. 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    CChunkArray* GetList(const char* list) const;
    // Null when the list is missing or index is outside it.
    CTimbreFrame* GetFrame(const char* list, int index) const;
    int GetFrameCount(const char* list) const;
    // 1 list missing, 2 index outside or empty slot, else the value and 0 (a list of another name: 0 and
    // nothing written).
    int GetFrameValue(const char* list, int index, float* value) const;
    // Values of the first and last frame; the first non-zero GetFrameValue result (2 for an empty list).
    int GetValueRange(const char* list, float* first, float* last) const;
    // Adds the frame (the list takes it) and sorts the list: 1 for a null list name or a failed add, 0
    // and nothing done for "", a new list made for another missing name.
    int AddFrame(std::unique_ptr<CTimbreFrame> frame, const char* list);
    // Sorts "pitch", "dynamics" and "opening" by ascending value; other lists stay.
    void SortList(const char* list);
    // Takes frame index out of the list (handed back, null when there is none) and marks the list
    // modified. Returns 0.
    int RemoveFrame(const char* list, int index, std::unique_ptr<CTimbreFrame>* taken = nullptr);
    // The lower and upper frame around value and the fraction; upper only with a fraction above 0.
    int FindFrames(const char* list, float value, CTimbreFrame** lower, CTimbreFrame** upper, float* frac) const;

    // The same by list number 0..2.
    CTimbreFrame* GetFrameByList(int list, int index) const { return GetFrame(ListName(list), index); }
    int GetFrameCountByList(int list) const { return GetFrameCount(ListName(list)); }
    int GetFrameValueByList(int list, int index, float* value) const;
    int GetValueRangeByList(int list, float* first, float* last) const;
    int RemoveFrameByList(int list, int index);

    int32_t id = -1;
};
