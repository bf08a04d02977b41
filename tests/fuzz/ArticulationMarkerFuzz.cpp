// ".db<i>" articulation markers: the pitch read from any text is a finite number or refused.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "recognition/segmentation/SegmentationFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    float pitch = 0.0f;
    if (ReadArticulationMarker(fuzzsupport::InputFile(data, size, ".db0"), &pitch) == 0 && !std::isfinite(pitch))
        std::abort();
    return 0;
}
