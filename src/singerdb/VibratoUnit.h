// The vibrato kind: categories named by the user, a unit per phoneme, and PhUs of sung vibratos, each cut
// into attack, body and release segments (CVibratoSegment) kept sorted by part. Categories own units,
// units own PhUs, PhUs own their segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ChunkArray.h"
#include "singerdb/PhU.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VibratoSegment.h"

class CSmsTrack;
class CVibratoPhU;

class CVibratoCategory : public CTemplateCategory {
public:
    static constexpr int kTag = ChunkTag("VIB ");
    CVibratoCategory() : CTemplateCategory(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CVibratoCategory>(); }
};

class CVibratoUnit : public CTemplateUnit {
public:
    static constexpr int kTag = ChunkTag("VIBu");
    CVibratoUnit() : CTemplateUnit(kTag) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CVibratoUnit>(); }

    // Segments of that part over all PhUs (0 without PhUs).
    int CountSegments(int part) const;
    // For every segment of that part in PhU and segment order, its PhU and segment index (the arrays
    // sized by CountSegments); how many were written.
    int ListSegments(int part, int* phuIndex, int* segmentIndex) const;
    // The segment's pitch; 1 when the PhU or the segment does not exist.
    int GetSegmentPitch(int phuIndex, int segmentIndex, float* out) const;
    // The segment of that part whose pitch is nearest (the first on ties); 1 when none.
    int FindSegment(int part, float pitch, CVibratoPhU** phu, int* segment) const;
    CVibratoPhU* GetVibratoPhU(int index) const;
};

class CVibratoPhU : public CPhU {
public:
    static constexpr int kTag = ChunkTag("VIBp");
    CVibratoPhU();
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<CVibratoPhU>(); }
    // Body: the PhU body, flags, value1..value4 as flags bits 1, 2, 4, 8 say, then the segments as one
    // "ARR " record.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Adds the segment and sorts the segments by part; 1 for null.
    int AddSegment(std::unique_ptr<CVibratoSegment> segment);
    int GetSegmentCount() const { return segments->GetChildCount(); }
    // Null for an index outside the list or a child that is no segment.
    CVibratoSegment* GetSegment(int index) const;
    // Mean segment pitch; 1.0 without segments.
    float GetMeanSegmentPitch() const;
    // Region of the first segment; 1 without segments.
    int GetFirstSegmentRegion() const;
    // Index of the first segment of that region; -1 when none.
    int FindSegmentByRegion(int region) const;
    // Appends "attack ", "body " or "release " per segment; 1 without segments.
    int AppendSegmentParts(std::string* text) const;
    // FindRegionIndex of every segment. Returns 0.
    int UpdateSegmentRegions(const CSmsTrack* track);

    int32_t flags = 15;
    float value1 = 0.0f;
    float value2 = 0.0f; // start rate of the last segment added
    float value3 = 0.0f; // its first pitch-window deviation
    float value4 = 0.0f; // its gain depth
    std::unique_ptr<CChunkArray> segments;
};
