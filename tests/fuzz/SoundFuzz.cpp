// The sound object: a sound file opened through it (on demand and loaded whole) and read in blocks,
// ranges and levels, or, by the first byte, the body of a "SND " record read as a chunk (which then
// writes back and reads back as written).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/Sound.h"
#include "support/RecordBytes.h"

namespace {

void ExerciseSound(CSound& sound)
{
    const int count = sound.GetSampleCount();
    std::vector<short> block(512);
    for (const int start : {-100, 0, count / 3, count - 200, count - 1})
        sound.GetSoundData(block.data(), static_cast<int>(block.size()), start);
    SoundSamples samples;
    sound.GetSoundData(&samples, 300, count / 2);
    CSmsFrame frame;
    frame.AllocatePitch(0);
    frame.SetStoredPitch(110.0f);
    frame.SetTime(0.01);
    float level = 0.0f;
    frame.MeasureWaveformLevel(0.0, &sound, &level);
    CSound copy(nullptr);
    if (count <= 1 << 20)
        sound.CopyTo(&copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    if (choice % 3 == 2) {
        const std::string record = testsupport::record("SND ", std::string(reinterpret_cast<const char*>(data), size));
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(
            fuzzsupport::InputFile(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(), ".chunk"), "rb");
        CSound sound(nullptr);
        if (file && sound.Read(file.get()) == 0) {
            CSound back(nullptr);
            fuzzsupport::CheckRecordRoundTrip(sound, back); // the record reads back as written
            ExerciseSound(sound);
        }
        return 0;
    }
    static const char* const extensions[] = {".wav", ".aiff", ".au"};
    const std::string& path = fuzzsupport::InputFile(data, size, extensions[(choice / 3) % 3]);
    CSound sound(path.c_str());
    if (sound.Open(/*loadAll=*/choice % 3) == 0)
        ExerciseSound(sound);
    return 0;
}
