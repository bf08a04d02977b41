// Reads arbitrary bytes as a "CODB" codebook record, then quantises a vector with every stream.
#include "ChunkFuzzInput.h"
#include "smsmodel/Codebook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CCodebook codebook;
        codebook.Read(&file);
        const double x[64] = {};
        for (int s = 0; s < CCodebook::kStreamCount; ++s)
            if (codebook.GetStream(s).GetDimension() <= 64)
                codebook.GetStream(s).FindNearest(x);
    });
    return 0;
}
