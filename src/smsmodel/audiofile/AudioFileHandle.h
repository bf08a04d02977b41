// One open sound file of the audio-file library: its stream, the sample layout parsed
// from or written to its header, and its markers, loops and instrument. The handle is
// owned by whoever opened it (a std::unique_ptr from afOpenFile) and owns everything it
// holds except the codec, which is a shared static record.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct AudioCodec;

struct AudioMarker {
    std::int16_t id = 0;
    std::int32_t position = 0; // in frames
    std::string name;
};

struct AudioLoop {
    int id = 0;
    std::int16_t mode = 0;
    std::int16_t startMarker = 1;
    std::int16_t endMarker = 2;
    int playCount = 0;
};

struct AudioInstrument {
    int id = 2001;
    std::int8_t baseNote = 60;
    std::int8_t detune = 0;
    std::int8_t lowNote = 0;
    std::int8_t highNote = 127;
    std::int8_t lowVelocity = 1;
    std::int8_t highVelocity = 127;
    std::int16_t gain = 0;
    int sustainLoop = 1;
    int releaseLoop = 2;
};

struct AudioMiscChunk {
    int index = 0;  // counted from 1
    int type = 0;   // 201..206
    int size = 0;   // bytes of data
    int offset = 0; // file offset of the data
};

// Closes a stream that is dropped without afCloseFile (the header is left as it stands).
struct AudioStreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using AudioStream = std::unique_ptr<std::FILE, AudioStreamCloser>;

struct AudioFileHandle {
    // The entry with this id, or null.
    AudioMarker* FindMarker(int id);
    AudioLoop* FindLoop(int id);
    const AudioLoop* FindLoop(int id) const;
    AudioInstrument* FindInstrument(int id);

    AudioStream stream;
    int channels = 0;
    int sampleWidth = 0; // bits per sample
    int sampleFormat = 401;
    double sampleRate = 0.0;
    int frameCount = 0;
    int dataOffset = 0; // byte position of frame 0; 0 until a new file's first write
    int currentFrame = 0;
    int dataBytes = 0;
    int fileByteOrder = 502;
    int virtualByteOrder = 502;
    int fileFormat = 0;
    std::vector<AudioMarker> markers;
    std::vector<AudioLoop> loops;
    std::vector<AudioInstrument> instruments;
    std::vector<AudioMiscChunk> miscChunks;
    int aesFlag = 0;
    std::array<unsigned char, 24> aesData{};
    const AudioCodec* codec = nullptr;

    // Bookkeeping of the library, not part of the file's description.
    bool created = false;             // made by afOpenFile from a setup: always synced on close
    bool wrote = false;               // some sample data has been written: synced on close
    std::int64_t headerEnd = 0;       // where a new AIFF file's sound-data chunk goes
    std::int64_t commFramesPos = 0;   // AIFF: file position of the COMM frame count, 0 for none
    std::int64_t dataSizePos = 0;     // file position of the data chunk's size field, 0 for none
    std::int64_t dataSizeExtra = 0;   // bytes the data chunk's size counts besides the frames
    int frameLimit = 0;               // the most frames the data may hold (a chunk may follow it)
    std::vector<unsigned char> block; // file-side bytes of a transfer in progress
};
