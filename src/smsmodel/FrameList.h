// A time-ordered list of SMS frames with the lookups every time-based consumer uses: time to
// frame index and fraction, to a pair of neighbouring frames, to a complete frame. The list owns
// its frames. In disk-cache mode the frames are stubs (time and stream offset only) whose content
// stays in an open SMS file, the frame file, and is read from it whenever it is needed.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Chunk.h"

class CChunkFile;
class CSmsFrame;
struct SmsFrameClassification;
struct SmsHarmonicFill;

class CFrameList;

// What a pass of denormalised reads at rising times (a drawing's columns) shares: the components it
// keeps of an interpolated frame, and the two neighbours it last took and denormalised, reused while
// later reads fall between the same frames. One per pass over unchanged frames, with the same arguments
// at every read.
class CFrameSweep {
public:
    explicit CFrameSweep(unsigned kept);
    ~CFrameSweep();
    CFrameSweep(const CFrameSweep&) = delete;
    CFrameSweep& operator=(const CFrameSweep&) = delete;
    unsigned Kept() const { return kept_; }

private:
    friend class CFrameList;
    unsigned kept_;
    const CFrameList* lists_[2] = {nullptr, nullptr};
    int indices_[2] = {-1, -1};
    std::unique_ptr<CSmsFrame> frames_[2];
};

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
    // Adds a stub (a frame of that time, track number and stream offset) as AddFrame would. A list of
    // stubs keeps them as plain records until a caller asks for a frame object (GetFrame and the
    // operations that change the list), which then holds the time, track number and offset alone.
    int AddStub(double time, int streamOffset, int trackNumber);
    // Destroys every frame and frees the array. Returns 0.
    int RemoveAll();
    // Empties the list without destroying the frames: they go to the caller.
    std::vector<std::unique_ptr<CSmsFrame>> DetachAll();
    // Takes frame `index` out of the list into *taken (destroyed when taken is null); later frames
    // move down. 1 for an index outside the list, else 0. The duration is kept.
    int RemoveFrameAt(int index, std::unique_ptr<CSmsFrame>* taken);
    // The last `count` frames (at most all), in list order, as RemoveFrameAt from the end would take them.
    std::vector<std::unique_ptr<CSmsFrame>> DetachLast(int count);
    // Puts the frames before every frame of the list, leaving capacity and duration as DetachAll and then
    // AddFrameLarge of the given frames and of the former ones would.
    void PrependFrames(std::vector<std::unique_ptr<CSmsFrame>> frames);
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
    // resampled by rateRatio. With a sweep, an interpolation of denormalised frames gives out only the
    // components of mask within the sweep's kept ones (the others served the denormalisation alone) and
    // reuses the neighbours the sweep holds. 0, or 1 for an empty list (out untouched).
    int GetFrameAtTime(double t, CSmsFrame* out, unsigned mask, const unsigned* denormalizeSet, int residualSizeMinus1,
                       int sampleRate, float rateRatio, const SmsHarmonicFill* fill, int interpolateAll,
                       CFrameSweep* sweep = nullptr) const;
    // Frame `index` into `into` with the components of mask: copied, or read from the frame file.
    void TakeFrame(int index, CSmsFrame* into, unsigned mask) const;
    // out = a (x = 0) interpolated toward b (x = 1) as GetFrameAtTime does between two neighbours, both
    // first denormalised in place when *denormalizeSet is not 0, and then out given only the components
    // within kept. The track interpolates across the gap between two regions with it.
    static void InterpolatePair(CSmsFrame* a, CSmsFrame* b, float x, CSmsFrame* out, unsigned mask,
                                const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate, float rateRatio,
                                const SmsHarmonicFill* fill, int interpolateAll, unsigned kept = ~0u);
    // A new copy of the classification record of the frame nearest to t (ties go to the later
    // frame). 1 when record is null, the list is empty or that frame has no record, else 0.
    int GetClassificationAtTime(double t, std::unique_ptr<SmsFrameClassification>* record) const;

    // Reads the full content of a stub from the frame file at its stream offset into `into` (which
    // may be the stub itself); `into` keeps the stub's time. 0, 1 without a frame file or stub, or the
    // read's error code.
    int LoadStub(const CSmsFrame* stub, CSmsFrame* into) const;
    // True when the list has a frame file and the frame holds no component: a stub whose content is
    // read from the frame file (a frame holding content, read into it or added since, is kept as it is).
    bool IsStub(const CSmsFrame& frame) const;
    // Reads the content of every stub from the frame file into it and lets the file go, so that the
    // frames hold their content in memory from then on (frames already holding content are kept). 0, or
    // the first failed read's code (the list then keeps its frame file).
    int LoadFramesIntoMemory();
    // Frame `index` with its content: the frame itself, or with a frame file its record read into
    // `scratch` (emptied first). Null for an index outside the list or a failed read.
    const CSmsFrame* GetFrameContent(int index, CSmsFrame* scratch) const;

    int GetFrameCount() const { return static_cast<int>(stubs_.empty() ? frames_.size() : stubs_.size()); }
    // The time of frame `index` (which must lie in the list); a stub record answers without
    // becoming a frame object.
    double TimeAt(int index) const;
    // Null for an index outside the list.
    CSmsFrame* GetFrame(int index) const
    {
        if (index < 0 || index >= GetFrameCount())
            return nullptr;
        MakeStubFrames();
        return frames_[static_cast<size_t>(index)].get();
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
    void SetFrameFile(std::FILE* file, int containerTag = ChunkTag("SMS2"));

protected:
    // A stub kept as a plain record.
    struct StubRecord {
        double time;
        int streamOffset;
        int trackNumber;
    };

    // Sets the capacity as AddFrame would have left it after `count` insertions.
    void SizeCapacityFor(int count);
    // Frame `index` read from the frame file into `into` (which keeps the list's time for it); as LoadStub.
    int LoadFrameAt(int index, CSmsFrame* into) const;
    int LoadRecord(double time, int streamOffset, CSmsFrame* into) const;
    // Stub records become frame objects (once; readers may ask from several threads).
    void MakeStubFrames() const;
    // Before a change of the list: every entry a frame object, no records left.
    void SettleStubs();
    // Where AddFrame puts a frame of time t (the capacity grows as for one more frame).
    int InsertionPoint(double t);
    // The hop used by the lookups: hop, or the time of frame 1 when the hop is unknown.
    double LookupHop() const;
    // The frame brought back to absolute values with *denormalizeSet (nothing for none or 0).
    static void Denormalise(CSmsFrame* frame, const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate,
                            float rateRatio, const SmsHarmonicFill* fill);
    // out = a interpolated toward b with the components of mask, as InterpolatePair after denormalising.
    static void InterpolateNeighbours(const CSmsFrame& a, const CSmsFrame& b, float x, CSmsFrame* out, unsigned mask,
                                      int residualSizeMinus1, int sampleRate, float rateRatio, int interpolateAll);

    std::FILE* frameFile_ = nullptr;
    int frameFileTag_ = ChunkTag("SMS2");
    // Sorted by time. While stubs_ holds records, frames_ is empty until MakeStubFrames fills it from
    // them (a const operation: the objects stand for the records, which stay as they were).
    mutable std::vector<std::unique_ptr<CSmsFrame>> frames_;
    std::vector<StubRecord> stubs_;
    mutable std::atomic<bool> stubFramesMade_{false};
    mutable std::mutex stubFramesLock_;
    int capacity_ = 0;
    double duration_ = 0.0;
    int uniformHop_ = 0;
    double hop_ = -1.0;
};
