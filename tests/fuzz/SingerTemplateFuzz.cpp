// The singer template ("TEM "): articulation and phoneme functions, each a run of counts and "ENV " records.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    CSingerTemplate singer;
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fuzzsupport::InputFile(data, size), "rb");
        if (!file || singer.Read(file.get()) != 0)
            return 0;
    }
    // What was read writes back and reads back as written, and its functions evaluate.
    {
        CSingerTemplate back;
        fuzzsupport::CheckRecordRoundTrip(singer, back);
    }
    CSmsFrame frame;
    frame.AllocateExcitationResonances(0, 0, 1);
    frame.AllocatePitch(0);
    frame.SetStoredPitch(200.0f);
    singer.ApplyVibratoFunction(&frame, 0.3, 1.0, 1.0);
    float range[4];
    singer.GetArticulationFunctionRange(0, 0, 1, 0, &range[0], &range[1], &range[2], &range[3]);
    return 0;
}
