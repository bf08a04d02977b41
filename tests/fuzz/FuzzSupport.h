// What the fuzz targets share: quiet message and progress sinks, the chunk classes registered, the
// input handed to file-reading code as a file of this process, and a few ways of using what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CChunk;
class CChunkFile;
class CKeyValueFile;
class CSmsFile;
class CSmsTrack;

namespace fuzzsupport {

// Installs sinks that keep nothing (a recording sink would grow with every input), silences the
// audio-file library's error reports and the score side's notices, keeps the MIDI listing from
// waiting for a key and registers the chunk classes; once per process.
void Setup();

// The input written to a file of this process whose name ends in `extension` (rewritten on every
// call); its path.
const std::string& InputFile(const std::uint8_t* data, std::size_t size, const std::string& extension = "");

// A scratch file of this process for what a target writes back; its path.
const std::string& ScratchFile(const std::string& extension = "");

// The round trip of a record: `object` written to a scratch file, read back into `fresh` (a new object of its
// class) and written again. The read must succeed and the second write give the bytes of the first, so
// every field the record keeps comes back as it was written; the run stops (abort) otherwise. Nothing
// when the first write fails.
void CheckRecordRoundTrip(CChunk& object, CChunk& fresh);
// The same through a writer, a reader into a new object and that object's writer (each 0 when done).
using ChunkFileStep = std::function<int(CChunkFile*)>;
void CheckRoundTrip(const ChunkFileStep& write, const ChunkFileStep& readBack, const ChunkFileStep& writeAgain);
// The same for writers and readers of a whole file, named by path (scratch files ending in `extension`).
using FileStep = std::function<int(const std::string&)>;
void CheckFileRoundTrip(const FileStep& write, const FileStep& readBack, const FileStep& writeAgain,
                        const std::string& extension = "");

// A folder tree as one input: records of a relative path (segments of letters, digits and "._%-",
// separated by '/'), a zero byte, a 4-byte little-endian length and that many bytes (cut at the end).
// A path ending in '/' is an empty folder (its bytes are passed over).
std::string PackFolder(const std::string& folder);
// Writes the records of an input into `folder` (emptied first); paths that are not relative paths of
// that alphabet, and records past the 64th, are passed over.
void UnpackFolder(const std::uint8_t* data, std::size_t size, const std::string& folder);

// A scratch folder of this process (made on first use, removed at exit); its path.
const std::string& ScratchFolder(const std::string& role);

// Entries of every kind of a keyword and value file (as "singer.inf" has them), bound to these fields.
struct KeyValueFields {
    std::string name, language;
    int rate = 0;
    int enabled = 0;
    float gain = 0.0f;
    // Registers the entries (which sets the fields to their defaults).
    void Register(CKeyValueFile& file);
};

// Asks a track what its consumers ask: regions and frames at a few times, and copies of it.
void ExerciseTrack(const CSmsTrack& track);

// The synthesis targets synthesise this many seconds of input: a few frames.
inline constexpr double kSynthesisSeconds = 0.03;

// A factor of 1/16 to 16 from a byte, 1 at 128 (a stretch or a transposition).
float FactorOf(std::uint8_t byte);

// The first track the file holds, or null.
CSmsTrack* FirstTrack(const CSmsFile& file);

// An expression-model configuration: spaces on two region types and a vector over two spaces.
inline constexpr const char* kExpressionConfiguration =
    "TrainPath /train/\nTestPath /test/\n"
    "#attack\n\tnSpaces 1\n\t\t#space=0 nFeatures=1 nGaussians=2 cov=0\n\t\t\tPitch 1\n\tnVectors 0\n"
    "#sustain\n\tnSpaces 2\n\t\t#space=0 nFeatures=2 nGaussians=3 cov=1\n\t\t\tEnergy 1\n\t\t\tDeltaTimbre 4\n"
    "\t\t#space=1 nFeatures=1 nGaussians=2 cov=0\n\t\t\tPitchSlope 1\n\tnVectors 1\n\t\t#vector nSpaces=2 [ 0 1  ]\n"
    "#vibrato\n\tnSpaces 0\n\tnVectors 0\n#release\n\tnSpaces 0\n\tnVectors 0\n"
    "#transition\n\tnSpaces 0\n\tnVectors 0\n#silence\n\tnSpaces 0\n\tnVectors 0\n";

} // namespace fuzzsupport
