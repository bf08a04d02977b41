// Reads arbitrary bytes as a resonance file into a frame that already holds both EpR rows, then
// writes the frame's model back and reads that again.
#include <cstdint>
#include <string>

#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSmsFrame frame;
    frame.AllocateResonances(0, 2, 1);
    frame.AllocateExcitationResonances(1, 1, 1);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (resonancefile::Decode(bytes, &frame) == resonancefile::kOk) {
        const std::string again = resonancefile::Encode(frame);
        CSmsFrame copy;
        if (resonancefile::Decode(again, &copy) != resonancefile::kOk || resonancefile::Encode(copy) != again)
            __builtin_trap();
    }
    return 0;
}
