// ".seg" segmentations: read, written back and read again, which must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "recognition/segmentation/SegmentationFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    PhonemeSegmentList list;
    ReadSegmentationFile(fuzzsupport::InputFile(data, size, ".seg"), &list);
    if (list.GetCount() > PhonemeSegmentList::kMaxEntries)
        std::abort();
    const std::string& copy = fuzzsupport::ScratchFile(".seg");
    if (WriteSegmentationFile(copy, list, list.revised) != 0)
        return 0;
    PhonemeSegmentList again;
    ReadSegmentationFile(copy, &again);
    if (again.GetCount() != list.GetCount() || again.revised != list.revised)
        std::abort();
    for (int i = 0; i < list.GetCount(); ++i)
        if (again.entries[i].name != list.entries[i].name)
            std::abort();
    return 0;
}
