// Error reporting of the audio-file library: the fixed error texts and the replaceable
// process-wide handler that receives each error once (see afSetErrorHandler).
#pragma once

// The error codes the library raises.
enum AudioFileErrorCode : long {
    kAfErrBadHandle = 1,
    kAfErrOpen = 3,
    kAfErrClose = 4,
    kAfErrRead = 5,
    kAfErrWrite = 6,
    kAfErrSeek = 7,
    kAfErrNoHandle = 8,
    kAfErrAccessMode = 10,
    kAfErrFileFormat = 13,
    kAfErrRate = 14,
    kAfErrChannels = 15,
    kAfErrWidth = 17,
    kAfErrBadLoopId = 21,
    kAfErrSampleFormat = 22,
    kAfErrSetup = 23,
    kAfErrBadTrackId = 24,
    kAfErrBadInstrumentId = 28,
    kAfErrBadMarkerId = 31,
    kAfErrInstParamId = 52,
    kAfErrByteOrder = 53,
    kAfErrCompression = 55,
    kAfErrDataOffset = 56,
    kAfErrHeader = 62,
    kAfErrFrameNumber = 63,
    kAfErrChunkHeader = 108,
    kAfErrSsndChunk = 110,
    kAfErrCommChunk = 112,
};

// The text of an error code; "unknown error" for a code without one.
const char* AudioFileErrorText(long code);

// Calls the installed handler, if any, once with the code and its text.
void ReportAudioFileError(long code);
