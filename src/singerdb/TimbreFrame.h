// One analysed frame of the timbre database ("TMF "), named "timbre", with the sound, EpR track and
// residual track it came from as lazy data children (as a PhU's). It owns its frame; lists own their
// timbre frames.
#pragma once

#include <memory>

#include "singerdb/TemplateDataNode.h"

#include "smsmodel/SmsFrame.h"
class CSmsRegion;

class CTimbreFrame : public CTemplateDataNode {
public:
    static constexpr int kTag = ChunkTag("TMF ");

    // Takes the frame (null allowed: the body then writes an empty frame).
    explicit CTimbreFrame(std::unique_ptr<CSmsFrame> frame = nullptr);
    ~CTimbreFrame() override;
    static std::unique_ptr<CChunk> CreateObject();

    // Body: the frame's complete "FRM " record. 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Region `index` of the stored "EpR" (which 0) or "RES" track with readFrames; -1 (no selected region
    // here), a missing track or one without regions give null; beyond the last: the last.
    std::unique_ptr<CSmsRegion> LoadModelRegion(int which, int index, int readFrames);

    CSmsFrame* GetFrame() const { return frame_.get(); }

private:
    std::unique_ptr<CSmsFrame> frame_;
};
