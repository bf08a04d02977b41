// The audio-file library: the system's only road to sound files (AIFF, AIFF-C, WAVE,
// NeXT .snd). Free functions over an AudioFileHandle: create a file from an
// AudioFileSetup or open one for reading, move interleaved frames, keep the header's
// sizes up to date, close. Failures are return values plus an error code reported once
// to the installed error handler (by default a line on the standard error stream).
#pragma once

#include <cstdint>
#include <memory>

#include "smsmodel/audiofile/AudioFileHandle.h"
#include "smsmodel/audiofile/AudioFileSetup.h"
#include "smsmodel/audiofile/ParamValueList.h"

// The only track of every file.
constexpr int kAudioTrackId = 1001;
// The only instrument.
constexpr int kAudioInstrumentId = 2001;

// File formats.
constexpr int kAudioFormatRaw = 0;
constexpr int kAudioFormatAifc = 1;
constexpr int kAudioFormatAiff = 2;
constexpr int kAudioFormatNext = 3;
constexpr int kAudioFormatWave = 4;

// Sample formats.
constexpr int kSampleTwosComplement = 401;
constexpr int kSampleUnsigned = 402; // offset binary
constexpr int kSampleFloat = 403;
constexpr int kSampleDouble = 404;

// Byte orders.
constexpr int kByteOrderBig = 501;
constexpr int kByteOrderLittle = 502;

// Instrument parameters.
constexpr int kInstBaseNote = 301;
constexpr int kInstDetune = 302;
constexpr int kInstLowNote = 303;
constexpr int kInstHighNote = 304;
constexpr int kInstLowVelocity = 305;
constexpr int kInstHighVelocity = 306;
constexpr int kInstGain = 307;
constexpr int kInstSustainLoop = 308;
constexpr int kInstReleaseLoop = 309;

// Misc chunk types: "(c) ", "AUTH", "NAME", "ANNO", "APPL", "MIDI".
constexpr int kMiscCopyright = 201;
constexpr int kMiscAuthor = 202;
constexpr int kMiscName = 203;
constexpr int kMiscAnnotation = 204;
constexpr int kMiscApplication = 205;
constexpr int kMiscMidi = 206;

constexpr int kUlawCodecId = 502;
constexpr std::uint32_t kAifcVersion = 0xA2805140u;

// Receives each error: its code and its fixed text.
using AudioErrorHandler = void (*)(long code, const char* text);

// Installs `handler` (null silences the library) and returns the one installed before.
AudioErrorHandler afSetErrorHandler(AudioErrorHandler handler);

// Setup of a file to create. The setters store their value unchecked; afOpenFile checks.
std::unique_ptr<AudioFileSetup> afNewFileSetup();
void afFreeFileSetup(std::unique_ptr<AudioFileSetup> setup);
void afInitFileFormat(AudioFileSetup* setup, int format);
void afInitChannels(AudioFileSetup* setup, int track, int channels);
void afInitSampleFormat(AudioFileSetup* setup, int track, int format, int width);
void afInitByteOrder(AudioFileSetup* setup, int track, int order);
void afInitRate(AudioFileSetup* setup, int track, double rate);
// The setup's loops become `count` default loops with these ids.
void afInitLoopIDs(AudioFileSetup* setup, int instrument, const int ids[], int count);
// The setup's markers become `count` markers with these ids, position 0, no name.
void afInitMarkIDs(AudioFileSetup* setup, int track, const int ids[], int count);
// Error 31 when no marker has the id.
void afInitMarkName(AudioFileSetup* setup, int track, int id, const char* name);
// For count > 0 the setup's instruments become `count` default instruments.
void afInitInstIDs(AudioFileSetup* setup, const int ids[], int count);

// Mode "w", "wb" or "wb+" creates the file from the setup (AIFF, AIFF-C, NeXT or WAVE);
// a mode starting with "r" opens it for reading ("rb") or update ("rb+") and parses its
// header. Null when the file cannot be opened, is not a sound file, or its header is
// damaged (the error is reported; an unrecognised file reports nothing).
std::unique_ptr<AudioFileHandle> afOpenFile(const char* path, const char* mode, const AudioFileSetup* setup);
// Brings the header's sizes up to date; 0, or -1 after an error. A handle opened for
// reading that has written nothing is left untouched.
int afSyncFile(AudioFileHandle* handle);
// Syncs, closes and frees the handle (resetting `handle`); 0, or non-zero with the
// handle kept when the sync or the close failed.
int afCloseFile(std::unique_ptr<AudioFileHandle>& handle);

// Frames are one sample per channel, interleaved in the caller's buffer in the virtual
// byte order: widths up to 8 bits as signed bytes, up to 16 as 16-bit values, up to 32
// as 32-bit values (24-bit samples sign-extended). Both return the whole frames moved.
int afReadFrames(AudioFileHandle* handle, int track, void* buffer, int count);
int afWriteFrames(AudioFileHandle* handle, int track, const void* buffer, int count);
// Frame -1 returns the current frame; else positions at `frame` and returns it, or -1.
int afSeekFrame(AudioFileHandle* handle, int track, int frame);
int afTellFrame(AudioFileHandle* handle, int track);

int afGetChannels(AudioFileHandle* handle, int track);
int afGetFrameCount(AudioFileHandle* handle, int track);
void afGetSampleFormat(AudioFileHandle* handle, int track, int* format, int* width);
double afGetRate(AudioFileHandle* handle, int track);
int afGetDataOffset(AudioFileHandle* handle, int track);
int afGetTrackBytes(AudioFileHandle* handle, int track);
// Bytes of one frame in the caller's buffer (24-bit samples take 4 bytes with expand3to4).
float afGetFrameSize(AudioFileHandle* handle, int track, int expand3to4);
int afGetByteOrder(AudioFileHandle* handle, int track);
int afGetVirtualByteOrder(AudioFileHandle* handle, int track);
int afSetVirtualByteOrder(AudioFileHandle* handle, int track, int order);
// The file format; for AIFF-C also the format version through `version`.
int afGetFileFormat(AudioFileHandle* handle, int* version);

// Markers, loops and the instrument of an open handle.
int afGetMarkIDs(AudioFileHandle* handle, int track, int ids[]);
const char* afGetMarkName(AudioFileHandle* handle, int track, int id);
void afSetMarkPosition(AudioFileHandle* handle, int track, int id, int position);
int afGetMarkPosition(AudioFileHandle* handle, int track, int id);
int afGetLoopIDs(AudioFileHandle* handle, int instrument, int ids[]);
void afSetLoopMode(AudioFileHandle* handle, int instrument, int loop, int mode);
int afGetLoopMode(AudioFileHandle* handle, int instrument, int loop);
int afSetLoopCount(AudioFileHandle* handle, int instrument, int loop, int count);
int afGetLoopCount(AudioFileHandle* handle, int instrument, int loop);
void afSetLoopStart(AudioFileHandle* handle, int instrument, int loop, int marker);
void afSetLoopEnd(AudioFileHandle* handle, int instrument, int loop, int marker);
int afGetLoopStart(AudioFileHandle* handle, int instrument, int loop);
int afGetLoopEnd(AudioFileHandle* handle, int instrument, int loop);
int afSetLoopStartFrame(AudioFileHandle* handle, int instrument, int loop, int frame);
int afSetLoopEndFrame(AudioFileHandle* handle, int instrument, int loop, int frame);
int afGetLoopStartFrame(AudioFileHandle* handle, int instrument, int loop);
int afGetLoopEndFrame(AudioFileHandle* handle, int instrument, int loop);
void afSetLoopTrack(AudioFileHandle* handle, int instrument, int loop);
int afGetLoopTrack(AudioFileHandle* handle, int instrument, int loop);
int afGetInstIDs(AudioFileHandle* handle, int ids[]);
void afSetInstParamLong(AudioFileHandle* handle, int instrument, int parameter, long value);
long afGetInstParamLong(AudioFileHandle* handle, int instrument, int parameter);
int afSetInstParams(AudioFileHandle* handle, int instrument, ParamValueList* list, int n);
int afGetInstParams(AudioFileHandle* handle, int instrument, ParamValueList* list, int n);

// Parameter-value lists.
std::unique_ptr<ParamValueList> AUpvnew(int count);
int AUpvgetmaxitems(const ParamValueList* list);
int AUpvfree(std::unique_ptr<ParamValueList> list);
int AUpvsetparam(ParamValueList* list, int i, int parameter);
int AUpvsetvaltype(ParamValueList* list, int i, int type);
int AUpvgetparam(ParamValueList* list, int i, int* parameter);
int AUpvgetvaltype(ParamValueList* list, int i, int* type);
int AUpvsetval(ParamValueList* list, int i, const void* value);
int AUpvgetval(ParamValueList* list, int i, void* value);
