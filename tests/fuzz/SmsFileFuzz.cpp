// SMS files: loaded in full and with frames left in the file, every track asked what its consumers
// ask, and the loaded file saved again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "FuzzSupport.h"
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
