// The recognisers' outputs: the first byte chooses the Julius (even) or the Sphinx2 (odd) parser; the
// rest is the output text. The parsed list then gets the names of a small transcription back, as the
// back-ends give them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recognition/segmentation/JuliusAligner.h"
#include "recognition/segmentation/SphinxAligner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    PhonemeSegmentList list;
    if (data[0] % 2 == 0)
        CJuliusAligner::ReadAlignment(text, &list);
    else
        CSphinxAligner::ReadAlignment(text, &list);
    if (list.GetCount() > 1000)
        std::abort();
    for (const PhonemeSegment& entry : list.entries)
        if (entry.name.empty() || entry.name.size() > PhonemeSegment::kMaxName)
            std::abort();
    const std::vector<std::string> phonemes = {"Sil", "tS", "i:", "Sil"};
    const std::vector<int> splits = {0, (data[0] >> 1) & 1, 0, 0};
    CSphinxAligner::RestoreNames(phonemes, splits, &list);
    return 0;
}
