// The system's sound ("SND "): 16-bit samples with a rate and a channel count, kept in memory or in a
// sound file read and written through the audio-file library. Analysis reads sample blocks from it;
// synthesis and playback append, write and overlap-add into it. A sound is owned by whoever made it
// (a workspace, a database node, a synthesiser run) and owns its open file and its samples.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Chunk.h"

struct AudioFileHandle;

// Results of the sound's operations besides 0.
constexpr int kSoundNoFile = 1;      // no file could be opened or created, or a file-backed sound has none open
constexpr int kSoundCopied = 2;      // GetSoundData into SoundSamples: the samples are a copy the block owns
constexpr int kSoundReadFailed = 3;  // the file gave fewer samples than asked (a message was shown)
constexpr int kSoundReadOnly = 4;    // a write to a sound that is not writable: nothing was written
constexpr int kSoundWriteFailed = 5; // the file took fewer samples than given, or a range outside the sound

// Samples handed out by CSound::GetSoundData without copying when it can: a pointer into the
// sound's memory (valid until the sound changes) or a copy that the block owns.
class SoundSamples {
public:
    const short* Data() const { return data_; }
    int Count() const { return count_; }
    bool IsCopy() const { return copied_; }

private:
    friend class CSound;
    std::vector<short> copy_;
    const short* data_ = nullptr;
    int count_ = 0;
    bool copied_ = false;
};

class CSound : public CChunk {
public:
    static constexpr int kTag = ChunkTag("SND ");
    // Modes.
    static constexpr int kFileBacked = 1;
    static constexpr int kInMemory = 2;
    // Samples moved per block.
    static constexpr int kBlockSamples = 131072;

    // A name (even "") makes a file-backed sound of that file; null an in-memory sound.
    explicit CSound(const char* name);
    ~CSound() override;

    // The registered factory of "SND ": a sound with an empty name.
    static std::unique_ptr<CChunk> CreateSound();

    // Opens the named file; read-only (not writable) unless forWriting, which tries update first and
    // falls back to read-only. With loadAll all samples move into memory (a writable in-memory sound;
    // the file stays open and is never written). 0, kSoundNoFile when the file cannot be opened or is
    // not a sound that fits, or kSoundReadFailed when loadAll could not read every sample.
    int Open(int loadAll, int forWriting = 0);
    // Creates the named file as 16-bit big-endian samples at the sound's rate and channel count, the
    // format chosen by the extension ("aif"/"aiff", "snd"/"au", "wav"/"wave"); 0, or kSoundNoFile when
    // it cannot be created, also for an extension the library cannot write.
    int OpenForWriting();
    // Closes an open file (syncing it when it was written); 0, or 1 when closing failed.
    int CloseFile();
    // Closes the file and drops the samples: count 0, last index -1, writable.
    int Reset();

    // Samples [start, start + count) into buffer (room for count); positions outside the sound read 0.
    // 0, kSoundNoFile, or kSoundReadFailed (those samples keep the buffer's contents).
    int GetSoundData(short* buffer, int count, int start);
    // As above, without copying when the range lies inside an in-memory sound: then 0 and a pointer into
    // the sound; else kSoundCopied and a copy, or kSoundNoFile / kSoundReadFailed.
    int GetSoundData(SoundSamples* samples, int count, int start);

    // Adds samples at the end (file-backed: at the file's current position).
    int AppendSamples(const short* samples, int count);
    // Rounds each value to the nearest integer (halves away from zero), saturates to 16 bits, appends.
    int AppendFloatSamples(const float* values, int count);
    int AppendDoubleSamples(const double* values, int count);
    // Writes samples at sample index; an in-memory sound grows with zeros up to index.
    int WriteSamples(const short* samples, int count, int index);
    // Overlap-adds samples at index with saturation, keeping the last index as its end marker.
    int MixSamples(const short* samples, int count, int index);
    // Grows an in-memory sound's array once, by the growth rule, to hold `samples` samples, so that a
    // writer that knows its length does not grow it step by step; the samples and their count stay.
    void ReserveSamples(long long samples);
    // Makes dest a writable in-memory copy without a file name; 0, or this sound's read failure.
    int CopyTo(CSound* dest);

    // The "SND " body: rate, channels, count, samples. 1 without an open file; ReadBody also
    // kChunkBadRecord for a body that does not fit its record. A sound read is in memory and read-only.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    const std::string& GetFileName() const { return fileName_; }
    int GetMode() const { return mode_; }
    int GetSampleCount() const { return sampleCount_; }
    int GetSampleRate() const { return sampleRate_; }
    void SetSampleRate(int rate) { sampleRate_ = rate; }
    int GetChannels() const { return channels_; }
    void SetChannels(short channels) { channels_ = channels; }
    int GetLastIndex() const { return lastIndex_; }
    int IsWritable() const { return writable_; }
    int IsFileOpen() const { return file_ != nullptr; }
    // Of the open file, as the library reports them.
    int GetSampleFormat() const { return sampleFormat_; }
    int GetSampleWidth() const { return sampleWidth_; }
    // Bytes of the memory array (0 when there is none).
    long long GetMemoryCapacity() const { return capacityBytes_; }

private:
    // Copies [first, first + n) of the sound (inside it) into out.
    int ReadInside(short* out, int first, int n);
    int ReadFromFile(short* out, int first, int n);
    int ReportShortRead(int got);
    // kSoundReadOnly, kSoundNoFile for a file-backed sound without its file, else 0.
    int RefusesWrites() const;
    int WriteToFile(const short* samples, int count, int* written);
    // Grows the memory array by the growth rule until it holds `samples` samples.
    void Reserve(long long samples);
    void FreeMemory();
    std::vector<short>& Scratch();
    template <typename T> int AppendRounded(const T* values, int count);

    std::string fileName_;
    bool hasName_;
    int sampleCount_ = 0;
    int sampleRate_ = 44100;
    short channels_ = 1;
    int mode_;
    std::unique_ptr<AudioFileHandle> file_;
    int sampleFormat_ = 0;
    int sampleWidth_ = 0;
    std::unique_ptr<short[]> memory_;
    long long capacityBytes_ = 0;
    int lastIndex_ = -1;
    int writable_ = 1;
    std::vector<short> scratch_;           // kBlockSamples, made on first use
    std::vector<unsigned char> fileBlock_; // frames of other widths on their way from the file
};
