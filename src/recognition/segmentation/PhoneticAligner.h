// Automatic segmentation of one recording through an external forced aligner: the 16 kHz copy, the
// aligner back-end (Align, overridden by the Julius and Sphinx2 back-ends) and the ".seg" file. The
// programs are started from argument vectors in their working folders through the platform's launcher,
// never through a shell; each wait has a time-out and ends at a stop request. The revision dialog owns
// one back-end and calls SegmentFile from its worker, one recording after the other.
#pragma once

#include <string>
#include <vector>

#include "recognition/segmentation/SegmentationFiles.h"
#include "recognition/segmentation/SegmenterPrograms.h"

namespace platform {
class TextOut;
struct LaunchIo;
} // namespace platform
class SegmentationRows;

class CPhoneticAligner {
public:
    // Results of Align besides 0 and the transcription reader's 1.
    static constexpr int kInputNotWritten = 1;
    static constexpr int kAlignmentFailed = 2;

    explicit CPhoneticAligner(SegmenterPrograms programs = GetSegmenterPrograms());
    virtual ~CPhoneticAligner();

    // Segments the recording of the row (column 0 the ".trans" name T, column 1 its folder F) and writes
    // F + T with "seg" for "trans". Column 6 shows the marks, then "Yes", or "Err" with the reason in the
    // log (which may be null). segmenterFolder S holds "temp/", "script/", "scripts/" and "data/".
    // 0 when the ".seg" was written, 1 otherwise.
    int SegmentFile(int row, const std::string& segmenterFolder, SegmentationRows* rows, platform::TextOut* log);

    // Aligns the recording W (16 kHz copy R) of transcription F + T into list: 0 when the list holds the
    // alignment; 1 when an input file cannot be written or the transcription gives no phoneme;
    // kAlignmentFailed when a program or its output failed (logged). The base does nothing and returns 0.
    virtual int Align(const std::string& segmenterFolder, const std::string& folder, const std::string& fileName,
                      const std::string& recording, const std::string& copy, PhonemeSegmentList* list,
                      platform::TextOut* log, SegmentationRows* rows, int row);

    // Writes a 16000 Hz mono 16-bit copy of a 44100 Hz recording: 0, or 1 (logged) when the recording
    // cannot be opened, has another rate or the copy cannot be written.
    static int ResampleTo16k(const std::string& recording, const std::string& copy, platform::TextOut* log);
    // The 148 taps of the low-pass filter before the 16 kHz placement.
    static const double* LowPassTaps();
    static constexpr int kLowPassTaps = 148;
    static constexpr float kRatio16k = 0.3628118f;

    const SegmenterPrograms& GetPrograms() const { return programs_; }

protected:
    // Runs a program and waits for it with the time-out; false (logged, "program not found" also as a
    // message naming the setting) when it cannot start, fails, times out or is stopped.
    bool RunProgram(const std::vector<std::string>& argv, const std::string& dir, const platform::LaunchIo& io,
                    platform::TextOut* log, SegmentationRows* rows, const char* settingKey) const;
    // The clean-up program in S, then a quarter of a second.
    void CleanUp(const std::string& segmenterFolder, platform::TextOut* log, SegmentationRows* rows) const;
    static void Mark(SegmentationRows* rows, int row, const char* text);
    // The entries of a recogniser's output: data lines firstLine to 999 (counted across all blocks) of
    // the blocks that begin at the whole line startLine and end at a line beginning with endChar; each
    // "%s %f %f %f %s" (phone last) or "%s %f %f %f" (phone first); frames of 10 ms, end inclusive.
    static int ReadAlignmentBlocks(const std::string& text, const std::string& startLine, char endChar, int firstLine,
                                   bool phoneLast, PhonemeSegmentList* list);
    // The copy of the output file (the program has ended): false (logged) when it is missing or empty.
    static bool ReadOutput(const std::string& path, std::string* text, platform::TextOut* log);
    static bool StopRequested(const SegmentationRows* rows);

    SegmenterPrograms programs_;
};

// Waits (polling, at most timeoutMs) until the file exists and is not empty, then rewrites it without
// carriage returns: 0, or 1 for an empty path, a time-out, a stop request or a failed rewrite.
int RemoveCarriageReturns(const std::string& path, int timeoutMs = 10000, const SegmentationRows* rows = nullptr);

// True when the text holds a control character (a line end would split the recogniser's input).
bool HasControlCharacter(const std::string& text);
