// The description of a sound file to be created by afOpenFile: format, sample layout,
// rate, and the markers, loops and instrument an AIFF header carries. Made by
// afNewFileSetup and owned by its caller; it owns its arrays and marker names.
#pragma once

#include <array>
#include <vector>

#include "smsmodel/audiofile/AudioFileHandle.h"

struct AudioFileSetup {
    AudioFileSetup();

    int fileFormat = 2; // AIFF
    int channels = 2;
    int sampleWidth = 16;
    int sampleFormat = 401;
    int byteOrder = 502;
    double sampleRate = 44100.0;
    std::vector<AudioLoop> loops;
    std::vector<AudioMarker> markers;
    std::vector<AudioInstrument> instruments;
    std::vector<AudioMiscChunk> miscChunks;
    int aesFlag = 0;
    std::array<unsigned char, 24> aesData{};
    const AudioCodec* codec = nullptr;
};
