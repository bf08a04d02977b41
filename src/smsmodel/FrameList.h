// A time-ordered list of SMS frames with the lookups every time-based consumer uses: time to
// frame index and fraction, to a pair of neighbouring frames, to a complete frame. The list owns
// its frames. In disk-cache mode the frames are stubs (time and stream offset only) whose content
// stays in an open SMS file, the frame file, and is read from it whenever it is needed.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "core/Chunk.h"

class CChunkFile;
class CSmsFrame;
struct SmsFrameClassification;
struct SmsHarmonicFill;

class CFrameList {
public:
    // Times closer than this are equal.
    static constexpr double kTimeTolerance = 1e-8;
    // Capacity steps of AddFrame and AddFrameLarge.
    static constexpr int kGrowStep = 10;
    static constexpr int kLargeGrowStep = 1000;

    CFrameList();
    virtual ~CFrameList();
    CFrameList(const CFrameList&) = delete;
    CFrameList& operator=(const CFrameList&) = delete;

    // Inserts the frame by its time, after frames of equal time, and takes it over; a frame at or
    // below time 0 goes to the front. The duration follows the largest time added. Returns 0.
    virtual int AddFrame(std::unique_ptr<CSmsFrame> frame);
    // Appends without looking at the time, growing the capacity in steps of 1000. Returns 0.
    int AddFrameLarge(std::unique_ptr<CSmsFrame> frame);
    // Destroys every frame and frees the array. Returns 0.
    int RemoveAll();
    // Empties the list without destroying the frames: they go to the caller.
    std::vector<std::unique_ptr<CSmsFrame>> DetachAll();
    // Takes frame `index` out of the list into *taken (destroyed when taken is null); later frames
    // move down. 1 for an index outside the list, else 0. The duration is kept.
    int RemoveFrameAt(int index, std::unique_ptr<CSmsFrame>* taken);
    // Destroys the frames from the first at or after t0 to the one at t1. 2 when t1 < t0 or t0 lies
    // beyond the duration, else 0. The duration is kept.
    int DeleteFramesInRange(double t0, double t1);

    // The frame at or before t and the fraction of the way to the next one (fraction may be null).
    // 0 found, 1 empty list, 2 t below the list (index and fraction 0 in both cases).
    int GetFrameIndexAtTime(double t, int* index, float* fraction) const;
    // The frame at or before t, the next one (the same frame when the fraction is 0) and the
    // fraction; on an error all three are null or 0 and the lookup's code is returned.
    int GetFramePairAtTime(double t, CSmsFrame** frame, CSmsFrame** next, float* fraction) const;
    // The frame at t (clamped to the list) into out with the components of mask: a copy of the frame at
    // t, else the interpolation of its two neighbours (without interpolateAll the compact forms, bits 7
    // to 12, come from the earlier frame). With *denormalizeSet not 0 the frames are first brought back
    // to absolute values (Nyquist of the shape sampleRate x rateRatio / 2); a copied frame's waveform is
    // resampled by rateRatio. 0, or 1 for an empty list (out untouched).
    int GetFrameAtTime(double t, CSmsFrame* out, unsigned mask, const unsigned* denormalizeSet, int residualSizeMinus1,
                       int sampleRate, float rateRatio, const SmsHarmonicFill* fill, int interpolateAll) const;
    // Frame `index` into `into` with the components of mask: copied, or read from the frame file.
    void TakeFrame(int index, CSmsFrame* into, unsigned mask) const;
    // out = a (x = 0) interpolated toward b (x = 1) as GetFrameAtTime does between two neighbours, both
    // first denormalised in place when *denormalizeSet is not 0. The track interpolates across the
    // gap between two regions with it.
    static void InterpolatePair(CSmsFrame* a, CSmsFrame* b, float x, CSmsFrame* out, unsigned mask,
                                const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate,
                                float rateRatio, const SmsHarmonicFill* fill, int interpolateAll);
    // A new copy of the classification record of the frame nearest to t (ties go to the later
    // frame). 1 when record is null, the list is empty or that frame has no record, else 0.
    int GetClassificationAtTime(double t, std::unique_ptr<SmsFrameClassification>* record) const;

    // Reads the full content of a stub from the frame file at its stream offset into `into` (which
    // may be the stub itself); `into` keeps the stub's time. 0, 1 without a frame file or stub, or the
    // read's error code.
    int LoadStub(const CSmsFrame* stub, CSmsFrame* into) const;

    int GetFrameCount() const { return static_cast<int>(frames_.size()); }
    // Null for an index outside the list.
    CSmsFrame* GetFrame(int index) const
    {
        return index >= 0 && index < GetFrameCount() ? frames_[static_cast<size_t>(index)].get() : nullptr;
    }
    // Entries of the frame array; always a multiple of 10 after AddFrame.
    int GetCapacity() const { return capacity_; }
    double GetDuration() const { return duration_; }
    void SetDuration(double duration) { duration_ = duration; }
    // 1: frames lie at multiples of the hop from time 0, which enables the arithmetic lookup.
    int GetUniformHop() const { return uniformHop_; }
    void SetUniformHop(int uniform) { uniformHop_ = uniform; }
    // Spacing of uniform frames in seconds; -1.0 means unknown (the time of frame 1 stands in).
    double GetHop() const { return hop_; }
    void SetHop(double hop) { hop_ = hop; }
    // The open SMS file that holds the content of the stubs (not owned), and the tag of the container
    // its frames were written in ("SMS2", or "SMS " for the older layout); null when the frames
    // are in memory.
    std::FILE* GetFrameFile() const { return frameFile_; }
    int GetFrameFileTag() const { return frameFileTag_; }
    void SetFrameFile(std::FILE* file, int containerTag = ChunkTag("SMS2"))
    {
        frameFile_ = file;
        frameFileTag_ = containerTag;
    }

    // Reads the next record into `chunk` when its tag is the chunk's own (a read takes over the
    // record's tag); else kChunkBadRecord with the file's error flag set.
    static int ReadRecordOfTag(CChunkFile* file, CChunk* chunk);

protected:
    // Sets the capacity as AddFrame would have left it after `count` insertions.
    void SizeCapacityFor(int count);
    double TimeAt(int index) const;
    // The hop used by the lookups: hop, or the time of frame 1 when the hop is unknown.
    double LookupHop() const;
    // The frame brought back to absolute values with *denormalizeSet (nothing for none or 0).
    static void Denormalise(CSmsFrame* frame, const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate,
                            float rateRatio, const SmsHarmonicFill* fill);

    std::FILE* frameFile_ = nullptr;
    int frameFileTag_ = ChunkTag("SMS2");
    std::vector<std::unique_ptr<CSmsFrame>> frames_; // sorted by time
    int capacity_ = 0;
    double duration_ = 0.0;
    int uniformHop_ = 0;
    double hop_ = -1.0;
};
