// A timbre model's value list as its file holds it ("ARR " of "TMF " frames), placed under "pitch" of a
// model and asked what the timbre player and views ask.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/SmsRegion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    auto list = std::make_unique<CChunkArray>(ChunkTag("ARR "), 1, 0, 4);
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fuzzsupport::InputFile(data, size), "rb");
        if (!file)
            return 0;
        list->Read(file.get());
    }
    CTimbreModel model;
    std::unique_ptr<CTimbreFrame> removed;
    model.RemoveFrame("pitch", 0, &removed);
    while (model.GetChildCount() > 0) {
        CChunk* child = model.GetChildAt(0);
        model.RemoveChild(0);
        delete child;
    }
    list->SetName("pitch");
    model.AddChild(list.release());
    for (int l = 0; l < CTimbreModel::kListCount; ++l) {
        float first = 0.0f, last = 0.0f;
        model.GetValueRangeByList(l, &first, &last);
    }
    CTimbreFrame* lower = nullptr;
    CTimbreFrame* upper = nullptr;
    float frac = 0.0f;
    model.FindFrames("pitch", 200.0f, &lower, &upper, &frac);
    model.SortList("pitch");
    if (CTimbreFrame* frame = model.GetFrame("pitch", 0))
        frame->LoadModelRegion(0, 0, 1);
    return 0;
}
