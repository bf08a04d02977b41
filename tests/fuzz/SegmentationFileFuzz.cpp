// ".seg" segmentations: read, written back and read again, which must give the same entries field by
// field (times to the six decimals the file keeps), and writing those gives the same file again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/WholeFile.h"
#include "recognition/segmentation/SegmentationFiles.h"

namespace {

// A time and the one read back from its six decimals (single precision in between).
bool SameTime(double written, double read)
{
    return std::isfinite(read) && std::fabs(written - read) <= 5e-7 + std::fabs(written) * 1.2e-7;
}

} // namespace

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
    for (int i = 0; i < list.GetCount(); ++i) {
        const PhonemeSegment& a = list.entries[static_cast<std::size_t>(i)];
        const PhonemeSegment& b = again.entries[static_cast<std::size_t>(i)];
        if (a.name.empty() || a.name.size() > PhonemeSegment::kMaxName || b.name != a.name || !std::isfinite(a.begin) ||
            !std::isfinite(a.end) || !SameTime(a.begin, b.begin) || !SameTime(a.end, b.end))
            std::abort();
    }
    // What was read from a written file writes the same file.
    std::string first;
    std::string second;
    if (!wholefile::Read(copy.c_str(), &first) || WriteSegmentationFile(copy, again, again.revised) != 0 ||
        !wholefile::Read(copy.c_str(), &second))
        return 0;
    if (second != first)
        std::abort();
    return 0;
}
