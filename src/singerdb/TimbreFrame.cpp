/*
 * Stores an analysed frame as one nested frame record and restores it from there. Reading fills a
 * new frame aside and swaps it in only after success, so a failed read leaves the earlier frame in
 * place.
 */
#include "singerdb/TimbreFrame.h"

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

CTimbreFrame::CTimbreFrame(std::unique_ptr<CSmsFrame> frame) : CTemplateDataNode(kTag), frame_(std::move(frame))
{
    SetName("timbre");
}

CTimbreFrame::~CTimbreFrame() = default;

std::unique_ptr<CChunk> CTimbreFrame::CreateObject()
{
    return std::make_unique<CTimbreFrame>();
}

int CTimbreFrame::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // The empty frame stays in the object, so after a write GetFrame no longer returns null.
    if (!frame_)
        frame_ = std::make_unique<CSmsFrame>();
    return frame_->Write(file);
}

int CTimbreFrame::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    auto frame = std::make_unique<CSmsFrame>();
    if (const int result = ReadRecordOfTag(file, frame.get()))
        return result;
    frame_ = std::move(frame);
    return 0;
}

std::unique_ptr<CSmsRegion> CTimbreFrame::LoadModelRegion(int which, int index, int readFrames)
{
    if (index < 0)
        return nullptr;
    return ReadStoredRegion(which, index, readFrames);
}
