// Reads arbitrary bytes as an "HMM " model record; a record that reads writes back and reads back as
// written.
#include "ChunkFuzzInput.h"
#include "FuzzSupport.h"
#include "recognition/Hmm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CHmm model(0, 0, nullptr);
        if (model.Read(&file) == 0) {
            model.Clone();
            CHmm back(0, 0, nullptr);
            fuzzsupport::CheckRecordRoundTrip(model, back);
        }
    });
    return 0;
}
