// The typed phonetic transcription of the segmentation command: lines of unit names separated
// by blanks, read into the dictionary's unit codes. Lines that are empty or start with '/' (a
// comment) are skipped; names are matched with case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CPhoneticDictionary;

namespace gui {

struct TranscriptionResult {
    enum Status { kOk, kUnknownUnit, kTooLong };
    // The transcription list of a track holds at most this many units.
    static constexpr std::size_t kMaxUnits = 1000;

    Status status = kOk;
    std::vector<unsigned char> units;
    std::string badToken; // kUnknownUnit: the first name the dictionary does not hold
};

TranscriptionResult ParsePhoneticTranscription(std::string_view text, const CPhoneticDictionary& dictionary);

// Shows why a parsed transcription cannot be used ("Phonetic unit (%s) not found in the dictionary",
// followed by a blank and `source` when that is not empty; too many units; no unit) and returns false;
// true for a usable one.
bool AcceptTranscription(const TranscriptionResult& parsed, const std::string& source);

} // namespace gui
