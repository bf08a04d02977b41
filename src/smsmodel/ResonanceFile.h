// The resonance file: the EpR resonances and excitations of one frame in a small little-endian
// binary file without header (mask, then per row the excitation block and the resonance block).
// The reader checks every count and value before it touches the frame, which changes only when the
// whole file is good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSmsFrame;

namespace resonancefile {

// The EpR bits a file's mask may carry; the shape-residual bits among them carry no data.
inline constexpr unsigned kMaskBits = 0x07E00000;

enum Result {
    kOk = 0,
    kCannotOpen = 1,  // the file cannot be read or written
    kTruncated = 2,   // the file ends inside a block its mask announces
    kBadCount = 3,    // a count below 0, above the row's limit or beyond the bytes left
    kBadValue = 4,    // a value that is not a finite number
    kBadExtension = 5 // the path does not end in ".sms" (any case)
};

// What a refused file showed at the first refusal: where, which count and what was left.
struct Problem {
    int result = kOk;
    std::size_t position = 0;
    std::int64_t count = 0;
    std::size_t elementSize = 0;
    std::size_t bytesLeft = 0;
    // A message for the user naming the fault and its place.
    std::string Message() const;
};

// The file's bytes for a frame: mask = flags & kMaskBits, then row 0 and row 1.
std::string Encode(const CSmsFrame& frame);
// Writes the whole file or nothing (an old file stays as it was). kOk or kCannotOpen.
int Save(const CSmsFrame& frame, const std::string& path);

// Reads bytes into frame: rows without their bit in the mask lose that component. On any fault the
// frame is left as it was and problem (when given) tells why. kOk or the fault.
int Decode(const std::string& bytes, CSmsFrame* frame, Problem* problem = nullptr);
// Decode of the file at path.
int Load(const std::string& path, CSmsFrame* frame, Problem* problem = nullptr);

// True when the path ends in ".sms" in any case (the one extension the load command takes).
bool HasResonanceExtension(const std::string& path);

} // namespace resonancefile
