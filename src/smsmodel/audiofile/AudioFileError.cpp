/*
 * Turns a numeric error code into a fixed text and passes both to one process-wide handler.
 * ReportAudioFileError looks the text up through AudioFileErrorText and hands it to the handler
 * installed at that moment, while afSetErrorHandler swaps the handler and returns the previous
 * one. The handler pointer is the only state that changes. It starts out as a function that prints
 * to stderr, so errors are visible before a program installs its own handler.
 */
#include "smsmodel/audiofile/AudioFileError.h"

#include <atomic>
#include <cstdio>

#include "smsmodel/audiofile/AudioFile.h"

namespace {

struct ErrorText {
    long code;
    const char* text;
};

// The codes have gaps (2 and 9 are absent, and 65 is followed by 108), so the table is searched by
// code and not indexed by it. Order does not matter, but of two entries with the same code only
// the first would be found.
constexpr ErrorText kErrorTexts[] = {
    {0, "not implemented yet"},
    {1, "tried to use invalid filehandle"},
    {3, "Unix open failed"},
    {4, "Unix close failed"},
    {5, "Unix read failed"},
    {6, "Unix write failed"},
    {7, "Unix lseek failed"},
    {8, "failed to allocate a filehandle structure"},
    {10, "unrecognized audio file access mode"},
    {11, "file not open for writing"},
    {12, "file not open for reading"},
    {13, "unrecognized audio file format"},
    {14, "invalid sample rate"},
    {15, "invalid number of channel"},
    {16, "invalid sample count"},
    {17, "invalid sample width"},
    {18, "invalid seek mode"},
    {19, "failed to allocate loop struct"},
    {20, "malloc failed somewhere"},
    {21, "bad loop id"},
    {22, "bad sample format"},
    {23, "bad file setup structure"},
    {24, "no track corresponding to id"},
    {25, "wrong number of tracks for file format"},
    {26, "failed to allocate a filesetup struct"},
    {27, "unrecognized loop mode value"},
    {28, "invalid instrument id"},
    {29, "bad number of loops"},
    {30, "bad number of markers"},
    {31, "bad marker id"},
    {32, "invalid marker position value"},
    {33, "invalid number of instruments"},
    {34, "no AES data"},
    {35, "bad miscellaneous id"},
    {36, "bad miscellaneous count"},
    {37, "bad miscellaneous size"},
    {38, "bad miscellaneous type"},
    {39, "bad miscellaneous seek"},
    {40, "invalid string length"},
    {45, "bad rate conversion"},
    {46, "bad file synchronization"},
    {47, "improperly configured codec"},
    {48, "invalid codec state: can't recover"},
    {50, "unsupported codec type"},
    {51, "invalid instrument parameter type"},
    {52, "invalid instrument parameter id"},
    {53, "bad file byte order"},
    {54, "unrecognized file format parameter"},
    {55, "unrecognized compression parameter"},
    {56, "bad data offset"},
    {57, "bad frame count"},
    {58, "bad query type"},
    {59, "bad argument to afQuery()"},
    {60, "using 8k instead of codec rate 8012"},
    {61, "warning about rate conversion used"},
    {62, "failed to parse header"},
    {63, "bad frame number"},
    {64, "bad loop count"},
    {65, "error in dmedia subsystem call"},
    {108, "failed to parse chunk header"},
    {109, "failed to parse FORM chunk"},
    {110, "failed to parse SSND chunk"},
    {111, "unrecognized AIFF/AIFF-C chunk id"},
    {112, "failed to parse COMM chunk"},
    {113, "failed to parse INST chunk"},
    {114, "failed to parse MARK chunk"},
    {115, "failed to skip unsupported chunk"},
    {116, "unrecognized loop mode (forw, etc)"},
};

void DefaultErrorHandler(long code, const char* text)
{
    std::fprintf(stderr, "Audio File Library: error %ld: ", code);
    std::fprintf(stderr, "%s\n", text);
}

// Set by a constexpr constructor, so an error reported while other static objects are being built
// already finds the default handler. Null means that errors are dropped.
std::atomic<AudioErrorHandler> installedHandler{&DefaultErrorHandler};

} // namespace

// The result points to a string literal: it stays valid for the whole run and must not be freed.
// Code 21 gives "bad loop id"; code 2 has no entry and gives the fallback.
const char* AudioFileErrorText(long code)
{
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return "unknown error";
}

void ReportAudioFileError(long code)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread swaps the handler in between. A handler that was just replaced can therefore still
    // receive one last call.
    if (AudioErrorHandler handler = installedHandler.load())
        handler(code, AudioFileErrorText(code));
}

AudioErrorHandler afSetErrorHandler(AudioErrorHandler handler)
{
    // Reading the old handler and storing the new one is a single atomic step. Passing the
    // returned value back in restores the earlier handler.
    return installedHandler.exchange(handler);
}
