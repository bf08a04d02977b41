// Sound files through the audio-file library: identified, their headers parsed, every query asked,
// frames read in blocks from the start and from the middle, then closed (which syncs the header).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "smsmodel/audiofile/AudioFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const char* mode = size > 0 && (data[size - 1] & 1) ? "rb+" : "rb";
    std::unique_ptr<AudioFileHandle> file = afOpenFile(fuzzsupport::InputFile(data, size).c_str(), mode, nullptr);
    if (!file)
        return 0;
    AudioFileHandle* handle = file.get();
    const int track = 1001;
    const int channels = afGetChannels(handle, track);
    const int frames = afGetFrameCount(handle, track);
    int format = 0, width = 0;
    afGetSampleFormat(handle, track, &format, &width);
    afGetRate(handle, track);
    afGetDataOffset(handle, track);
    afGetTrackBytes(handle, track);
    afGetFileFormat(handle, nullptr);
    const float frameSize = afGetFrameSize(handle, track, 1);
    for (int k = 0, n = afGetMarkIDs(handle, track, nullptr); k < n && k < 64; ++k) {
        std::vector<int> ids(static_cast<std::size_t>(n));
        afGetMarkIDs(handle, track, ids.data());
        afGetMarkName(handle, track, ids[static_cast<std::size_t>(k)]);
        afGetMarkPosition(handle, track, ids[static_cast<std::size_t>(k)]);
    }
    const int loops = afGetLoopIDs(handle, 2001, nullptr);
    for (int id = 0; id < loops + 2 && id < 64; ++id) {
        afGetLoopMode(handle, 2001, id);
        afGetLoopStartFrame(handle, 2001, id);
        afGetLoopEndFrame(handle, 2001, id);
    }
    for (int parameter = 301; parameter <= 309; ++parameter)
        afGetInstParamLong(handle, 2001, parameter);
    if (channels > 0 && frameSize > 0 && frameSize < 1024) {
        const int block = 256;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(frameSize * block) + 8);
        int read = 0;
        for (int k = 0; k < 64 && afReadFrames(handle, track, buffer.data(), block) > 0; ++k)
            ++read;
        if (frames > 0) {
            afSeekFrame(handle, track, frames / 2);
            afReadFrames(handle, track, buffer.data(), block);
        }
    }
    if (afCloseFile(file) != 0)
        file.reset(); // a close that failed keeps the handle; the stream goes with it
    return 0;
}
