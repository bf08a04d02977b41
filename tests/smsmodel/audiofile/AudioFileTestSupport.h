// Helpers of the audio-file library tests: recording reported errors, making small
// files, and asking the peer programs (sox, sndfile-info) what they see in a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "smsmodel/audiofile/AudioFile.h"
#include "support/RecordBytes.h"

namespace audiotest {

// Installs a handler that records every reported error code while it lives.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    const std::vector<long>& codes() const;
    void clear();

private:
    AudioErrorHandler previous_;
};

// Creates a file (mode "wb+") of the given layout; null when afOpenFile refuses.
std::unique_ptr<AudioFileHandle> createFile(const std::string& path, int format, int channels, int width,
                                            double rate = 44100.0);

// A deterministic test signal: `count` 16-bit samples.
std::vector<std::int16_t> testSignal(int count);

// Creates a stereo 16-bit file of `frames` frames of testSignal and returns its path.
std::string writeSignalFile(const std::string& path, int format, int frames);

// Every sample of a file as 32-bit values, through sox ("-e signed -b 32" raw output).
std::vector<std::int32_t> soxSamples(const std::string& path);

// What a peer reports about a file.
struct PeerInfo {
    double rate = 0;
    int channels = 0;
    int width = 0;
    long long frames = -1;
    std::string raw; // the peer's whole output
};
PeerInfo soxInfo(const std::string& path);
PeerInfo sndfileInfo(const std::string& path);

// Reads every frame of an open handle as 32-bit values (each sample shifted to the top
// of 32 bits, as sox hands them over).
std::vector<std::int32_t> readAll32(AudioFileHandle* handle);

// Bytes of hand-made headers.
std::string be16(unsigned v);
std::string be32(std::uint32_t v);
using testsupport::le16;
using testsupport::le32;
// A chunk: id, size (big- or little-endian) and body, with a pad byte after an odd body.
std::string chunk(const std::string& id, const std::string& body, bool bigEndian);
// Whole files around their chunks: a FORM of the type "AIFF" or "AIFC", a RIFF "WAVE".
std::string aiffFile(const std::string& chunks, const char* type = "AIFF");
std::string waveFile(const std::string& chunks);
// A NeXT file: the 24-byte header (data at offset 24, 8000 Hz), then the data.
std::string nextFile(std::uint32_t encoding, std::uint32_t channels, std::uint32_t dataSize, const std::string& data);
// Bytes from hex digits; spaces are ignored.
std::string hex(const std::string& digits);
// An AIFF COMM body: channels, frames, width, 44100 Hz.
std::string commBody(unsigned channels, std::uint32_t frames, unsigned width);
// A 16-byte PCM "fmt " body.
std::string fmtBody(unsigned channels, std::uint32_t rate, unsigned width, unsigned tag = 1);

// Path of a file under tests/smsmodel/fixtures.
std::string fixturePath(const std::string& name);

} // namespace audiotest
