// Reads arbitrary bytes as a selected-frame file into a frame with partials and an EpR row, then
// saves the frame that resulted and loads that again.
#include <cstdint>

#include "FuzzSupport.h"
#include "smsmodel/FrameFile.h"
#include "smsmodel/SmsFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    CSmsFrame frame;
    frame.SetTime(0.25);
    frame.AllocateSines(3, CSmsFrame::kSineBits, 1);
    frame.AllocateResonances(0, 2, 1);
    const std::string& path = fuzzsupport::InputFile(data, size, ".sms");
    if (framefile::Load(path, &frame) == framefile::kOk) {
        if (frame.GetTime() != 0.25)
            __builtin_trap();
        const std::string& again = fuzzsupport::ScratchFile(".sms");
        if (framefile::Save(frame, again) == framefile::kOk) {
            CSmsFrame copy;
            framefile::Load(again, &copy);
        }
    }
    return 0;
}
