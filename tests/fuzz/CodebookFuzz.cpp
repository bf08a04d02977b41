// Reads arbitrary bytes as a "CODB" codebook record, then quantises a vector with every stream; a record
// that reads writes back and reads back as written.
#include "ChunkFuzzInput.h"
#include "FuzzSupport.h"
#include "smsmodel/Codebook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CCodebook codebook;
        const int read = codebook.Read(&file);
        const double x[64] = {};
        for (int s = 0; s < CCodebook::kStreamCount; ++s)
            if (codebook.GetStream(s).GetDimension() <= 64)
                codebook.GetStream(s).FindNearest(x);
        if (read == 0) {
            CCodebook back;
            fuzzsupport::CheckRecordRoundTrip(codebook, back);
        }
    });
    return 0;
}
