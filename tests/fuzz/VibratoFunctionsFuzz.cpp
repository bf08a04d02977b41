// The raw vibrato-function list of the singer template: a count, then records of "ENV " records and a period.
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
        if (!file || singer.ReadVibratoFunctions(file.get()) != 0)
            return 0;
    }
    // What was read writes back and reads back as written, and its functions evaluate.
    {
        CSingerTemplate back;
        fuzzsupport::CheckRoundTrip([&singer](CChunkFile* file) { return singer.WriteVibratoFunctions(file); },
                                    [&back](CChunkFile* file) { return back.ReadVibratoFunctions(file); },
                                    [&back](CChunkFile* file) { return back.WriteVibratoFunctions(file); });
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
