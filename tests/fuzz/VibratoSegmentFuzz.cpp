// The vibrato segment ("VIs "): its mask decides which fields and whether the curve's record follow.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "singerdb/VibratoSegment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    CVibratoSegment segment;
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fuzzsupport::InputFile(data, size), "rb");
        if (!file || segment.Read(file.get()) != 0)
            return 0;
    }
    // What was read writes back and reads back as written.
    CVibratoSegment back;
    fuzzsupport::CheckRecordRoundTrip(segment, back);
    segment.curve->GetValue(0.5);
    return 0;
}
