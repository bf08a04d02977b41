// Reads arbitrary bytes as a selected-frame file into a frame with partials and an EpR row, then
// saves the frame that resulted: that file must load into a new frame, and saving the new frame gives
// the same bytes (every component the record keeps came back as it was written).
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "RoundTripChecks.h"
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
    if (framefile::Load(path, &frame) != framefile::kOk)
        return 0;
    if (frame.GetTime() != 0.25)
        __builtin_trap();
    const std::string& first = fuzzsupport::ScratchFile(".first.sms");
    const std::string& second = fuzzsupport::ScratchFile(".second.sms");
    if (framefile::Save(frame, first) != framefile::kOk)
        return 0;
    CSmsFrame copy;
    copy.SetTime(0.5);
    if (framefile::Load(first, &copy) != framefile::kOk || copy.GetTime() != 0.5)
        std::abort(); // the reader refuses what the writer wrote
    if (framefile::Save(copy, second) != framefile::kOk)
        std::abort();
    if (fuzzsupport::BytesOf(second) != fuzzsupport::BytesOf(first))
        std::abort(); // a component came back other than it was written
    return 0;
}
