// Reads arbitrary bytes as an "HMM " model record.
#include "ChunkFuzzInput.h"
#include "recognition/Hmm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CHmm model(0, 0, nullptr);
        if (model.Read(&file) == 0)
            model.Clone();
    });
    return 0;
}
