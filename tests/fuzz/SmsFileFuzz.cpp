// SMS files: loaded in full and with frames left in the file, every track asked what its consumers
// ask, and the loaded file saved again. What was saved must load into a new file object (in full and
// with frames left in the file), and saving that gives the same bytes: every field of the header,
// generics, tracks and frames came back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "RoundTripChecks.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"

namespace {

void ExerciseFile(const CSmsFile& file)
{
    for (int g = 0; g < file.GetGenericCount(); ++g) {
        const CSmsGeneric* generic = file.GetGeneric(g);
        for (int t = 0; t < generic->GetHeldTrackCount(); ++t)
            if (const CSmsTrack* track = generic->GetTrack(t))
                fuzzsupport::ExerciseTrack(*track);
    }
}

int SaveWhole(CSmsFile& file, const std::string& path)
{
    return file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFFu);
}

// The file written at `first` loads (in full, or with its frames left in the file) into a new object
// whose save gives the same bytes.
void CheckReadsBack(const std::string& first, int diskCache)
{
    std::FILE* open = nullptr;
    {
        CSmsFile back;
        if (back.Load(first.c_str(), diskCache, diskCache ? &open : nullptr) != 0)
            std::abort(); // the reader refuses what the writer wrote
        const std::string& second = fuzzsupport::ScratchFile(".second.sms");
        if (SaveWhole(back, second) != 0 || fuzzsupport::BytesOf(second) != fuzzsupport::BytesOf(first))
            std::abort(); // a field came back other than it was written
    }
    if (open)
        std::fclose(open);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string& path = fuzzsupport::InputFile(data, size, ".sms");
    {
        CSmsFile file;
        if (file.Load(path.c_str(), 0, nullptr) == 0) {
            ExerciseFile(file);
            file.Save(fuzzsupport::ScratchFile(".sms").c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF);
            const std::string& first = fuzzsupport::ScratchFile(".first.sms");
            if (SaveWhole(file, first) == 0) {
                CheckReadsBack(first, 0);
                CheckReadsBack(first, 1);
            }
        }
    }
    std::FILE* open = nullptr;
    {
        CSmsFile file;
        if (file.Load(path.c_str(), 1, &open) == 0)
            ExerciseFile(file);
    }
    if (open)
        std::fclose(open);
    return 0;
}
