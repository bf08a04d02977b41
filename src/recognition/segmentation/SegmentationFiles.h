// The text files of automatic segmentation, beside each recording of a segmentation folder: the
// ".trans" transcription (phoneme list and the articulations to cut), the ".seg" segmentation (one
// aligned phoneme per line, optionally marked "REVISED!"), the ".db<i>" articulation markers and the
// run log "logFile.txt". Everything read here is untrusted; the records own their data.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace platform {
class TextOut;
}

// One aligned phoneme: name (at most 23 characters), begin and end in seconds.
struct PhonemeSegment {
    static constexpr int kMaxName = 23;
    std::string name;
    double begin = 0.0;
    double end = 0.0;
};

struct PhonemeSegmentList {
    static constexpr int kMaxEntries = 999;
    int revised = 0;
    std::vector<PhonemeSegment> entries;

    int GetCount() const { return static_cast<int>(entries.size()); }
};

// The phoneme list of a ".trans" file (at most 1,000 names of at most 19 characters) and up to 100
// articulations, each the indices of its first and last phoneme in the list (-1 in unused slots).
struct Transcription {
    static constexpr int kMaxPhonemes = 1000;
    static constexpr int kMaxArticulations = 100;
    static constexpr int kMaxName = 19;

    std::vector<std::string> phonemes;
    int articulationCount = 0;
    std::array<int, kMaxArticulations> articulationBegin;
    std::array<int, kMaxArticulations> articulationEnd;

    Transcription() { Clear(); }
    void Clear();
    int GetPhonemeCount() const { return static_cast<int>(phonemes.size()); }
};

// Reads folder + fileName (joined as they stand): 0 when at least one phoneme was read, 1 otherwise
// (also for a file that cannot be opened, which is not logged). Failed articulation lines and an empty
// file are logged when log is given. The file is read in full, whatever its length.
int ReadTranscriptionFile(const std::string& folder, const std::string& fileName, Transcription* out,
                          platform::TextOut* log);
// The same over text already read (the file name is used in the messages).
int ParseTranscription(const std::string& text, const std::string& fileName, Transcription* out,
                       platform::TextOut* log);

// Fills list from a ".seg" file: 0, or 1 (list empty) when the file cannot be read. Lines 1 to 999
// after the "=" line are data lines "%s %f %f", each an entry in its place: a name longer than 23
// characters keeps its first 23, a time that does not read as a finite number is 0 (and so is the end
// after a begin that does not); a line of blanks alone holds no entry.
int ReadSegmentationFile(const std::string& path, PhonemeSegmentList* list);
int ParseSegmentation(const std::string& text, PhonemeSegmentList* list);
// Writes the ".seg" format with CR LF line ends ("REVISED!" first when revised): 0, or 1 when the file
// cannot be created or written.
int WriteSegmentationFile(const std::string& path, const PhonemeSegmentList& list, int revised);

// The articulation marker base + ".db" + index.
std::string ArticulationMarkerPath(const std::string& base, int index);
// "pitch %f" without a line end: 0, or 1 when the file cannot be written.
int WriteArticulationMarker(const std::string& path, float pitch);
// The marker's pitch ("%s %f"): 0, 1 when the file cannot be opened, 2 when it holds no pitch.
int ReadArticulationMarker(const std::string& path, float* pitch);
int ParseArticulationMarker(const std::string& text, float* pitch);
// The pitch a marker holds when its add did not finish: the lowest float.
float NoPitchMarker();
// Markers of articulations 0 .. count - 1 that hold a real pitch (an added sample).
int CountAddedArticulations(const std::string& base, int count);

// Cuts name at its first digit; 0 when the decimal digits among its first length characters equal
// number, 1 otherwise (also for a null name, a length of 0 or less, or no digit).
int NameEndsWithNumber(char* name, int length, int number);

// Reads a float as "%f" does (C locale): leading blanks, optional sign, digits, point, exponent,
// "inf" and "nan"; advances text. False when nothing numeric follows.
bool ScanFloat(const char** text, float* value);
// A blank-separated token (not empty) of at most maxLength characters; advances text. False when
// there is none or it is longer.
bool ScanName(const char** text, std::string* name, int maxLength);
