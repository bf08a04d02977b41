// One part (attack, body or release) of a vibrato template: the region of the PhU's tracks that holds it,
// its timing, pitch, rates, deviations, gain depths and an owned copy of its vibrato curve. The "VIs "
// chunk stores only the fields whose bit is set in `mask`. Vibrato PhUs own their segments.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Chunk.h"
#include "core/Envelope.h"

// What the add-vibrato command measured for a new segment; the curve is copied.
struct VibratoSegmentDesc {
    int8_t part = 4;
    int32_t region = -1;
    double startTime = 0.0;
    double duration = 0.0;
    float pitch = 0.0f;
    float startRate = 0.0f;
    float endRate = 0.0f;
    float deviation1 = 0.0f;
    float deviation2 = 0.0f;
    const CEnvelope* curve = nullptr;
    float gain = 0.0f;
    float gainDepth1 = 0.0f;
    float gainDepth2 = 0.0f;
};

class CVibratoSegment : public CChunk {
public:
    static constexpr int kTag = ChunkTag("VIs ");
    static constexpr int kDefaultMask = 0x3FFF;
    static constexpr int8_t kAttack = 0;
    static constexpr int8_t kBody = 1;
    static constexpr int8_t kRelease = 2;
    static constexpr int8_t kNoPart = 4;

    CVibratoSegment();
    explicit CVibratoSegment(const VibratoSegmentDesc& desc);
    static std::unique_ptr<CChunk> CreateObject();

    // mask, then each field whose bit is set (see the .cpp's table); 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // region = the first region of track starting within 1e-8 s of startTime (unchanged when none);
    // 1 for a null track.
    int FindRegionIndex(const class CSmsTrack* track);

    int8_t part = kNoPart;
    float pitch = 0.0f;
    int32_t region = -1;
    double startTime = 0.0;
    int32_t mask = kDefaultMask;
    double duration = 0.0;
    float gain = 0.0f;
    int32_t spare = 0;
    float startRate = 0.0f;
    float endRate = 0.0f;
    float deviation1 = 0.0f;
    float deviation2 = 0.0f;
    float gainDepth1 = 0.0f;
    float gainDepth2 = 0.0f;
    std::unique_ptr<CEnvelope> curve;
};
