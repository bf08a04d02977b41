// ".trans" transcriptions: the file read with a log, then every articulation checked against the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/TextOut.h"
#include "recognition/segmentation/SegmentationFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& path = fuzzsupport::InputFile(data, size, ".trans");
    // The reader takes folder and name apart, and the folder keeps its slash: "a/b.trans" becomes
    // "a/" and "b.trans". Without a slash, npos + 1 wraps to 0, giving an empty folder and the
    // whole path as name.
    const std::size_t slash = path.rfind('/');
    platform::TextOut log;
    log.open(fuzzsupport::ScratchFile(".log"));
    Transcription transcription;
    ReadTranscriptionFile(path.substr(0, slash + 1), path.substr(slash + 1), &transcription, &log);
    // The read's result is not consulted, so these limits apply to refused files too. The
    // articulation count is checked before it bounds the loop below.
    if (transcription.articulationCount > Transcription::kMaxArticulations ||
        transcription.GetPhonemeCount() > Transcription::kMaxPhonemes)
        std::abort();
    // The end is an inclusive phoneme index: with 5 phonemes, 4 passes and 5 aborts.
    for (int a = 0; a < transcription.articulationCount; ++a)
        if (transcription.articulationBegin[a] < 0 ||
            transcription.articulationEnd[a] >= transcription.GetPhonemeCount())
            std::abort();
    return 0;
}
