// Damaged SMS files re-synthesised: the file loaded in full, and the first frames of its first track
// synthesised along one road (whole-track synthesis, pulse synthesis or the stereo pair). The first
// three bytes choose the road, the stretch and the transposition; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "smsmodel/SmsFile.h"
#include "support/TrackResynthesis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size < 3)
        return 0;
    using testsupport::SynthesisRoad;
    const SynthesisRoad roads[] = {SynthesisRoad::kTrack, SynthesisRoad::kPulses, SynthesisRoad::kStereoPair};
    testsupport::ResynthesisSettings settings;
    settings.road = roads[data[0] % 3];
    settings.stretch = fuzzsupport::FactorOf(data[1]);
    settings.transposition = fuzzsupport::FactorOf(data[2]);
    settings.seconds = fuzzsupport::kSynthesisSeconds;
    const std::string& path = fuzzsupport::InputFile(data + 3, size - 3, ".sms");
    CSmsFile file;
    if (file.Load(path.c_str(), 0, nullptr) != 0)
        return 0;
    if (CSmsTrack* track = fuzzsupport::FirstTrack(file))
        testsupport::ResynthesizeTrack(*track, settings);
    return 0;
}
