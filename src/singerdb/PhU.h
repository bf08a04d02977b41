// A phonetic unit (PhU): one recorded and analysed template sample of the voice database, with its
// sound, EpR track and residual track as lazy data children (CTemplateDataNode). Units own their PhUs.
#pragma once

#include <cstdint>
#include <memory>

#include "singerdb/TemplateDataNode.h"

#include "smsmodel/SmsRegion.h"

class CPhU : public CTemplateDataNode {
public:
    static constexpr int kBodyBytes = 22;

    explicit CPhU(int tag);

    // Body: duration (8), selectedRegion (2), key (4), gain (4), reserved (4): 22 bytes; the kinds append
    // their fields. 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Region `index` of the stored "EpR" (which 0) or "RES" track, detached and the caller's; -1 stands for
    // selectedRegion, an index beyond the last gives the last; null when there is none.
    std::unique_ptr<CSmsRegion> LoadModelRegion(int which, int index, int readFrames);
    std::unique_ptr<CSmsRegion> LoadEpRRegion(int readFrames) { return LoadModelRegion(0, -1, readFrames); }
    std::unique_ptr<CSmsRegion> LoadResidualRegion(int readFrames) { return LoadModelRegion(1, -1, readFrames); }
    // Both selected regions with their frames. Returns 0.
    int LoadModelRegions(std::unique_ptr<CSmsRegion>* epr, std::unique_ptr<CSmsRegion>* residual);

    float key = 0.0f;  // cents re 440 Hz; the begin pitch of note-to-note templates
    float gain = 0.0f; // dB
    int32_t reserved = 0;
    double duration = 0.0; // seconds
    int16_t selectedRegion = -1;
};
