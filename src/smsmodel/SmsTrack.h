// The time line of one analysed sound, the "GTRK" chunk: contiguous regions laid end to end from
// time 0, their start times, a coarse time index for lookups by time, and the header values of the
// analysis that made it. A track owns its regions (which own their frames) and its lyric-note list;
// generics own tracks. Layout edits and queries hold the track's lock (recursive), so players and
// views may read while the user edits; a caller that keeps a frame or region pointer across calls
// holds GetLock() itself meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Chunk.h"
#include "platform/Sync.h"

class CChunkFile;
class CFrameSweep;
class CCodebook;
class CLyricNoteList;
class CSmsFrame;
class CSmsRegion;
struct SmsFrameClassification;
struct SmsHarmonicFill;

class CSmsTrack : public CChunk {
public:
    static constexpr int kTag = ChunkTag("GTRK");

    // Results besides 0.
    static constexpr int kBadIndex = 3;     // also: no region, a null region, nothing at that time
    static constexpr int kNullOutput = 4;
    static constexpr int kNoNeighbour = 5;

    // Header field mask: the fields the record carries.
    static constexpr uint32_t kHasNyquist = 0x1;
    static constexpr uint32_t kHasFramePeriod = 0x2;
    static constexpr uint32_t kHasResidualModel = 0x4;
    static constexpr uint32_t kHasWindowType = 0x8;
    static constexpr uint32_t kAllHeaderFields = 0xF;

    static constexpr double kDefaultFramePeriod = 256.0 / 44100.0;
    static constexpr double kDefaultBucketLength = 0.25;
    static constexpr float kDefaultNyquist = 22050.0f;
    // The Nyquist frequencies of the sampling rates the analyser takes (1 to 1411200 Hz); a stored one
    // outside them (or not finite) fails the track's load.
    static constexpr float kLowestNyquist = 0.5f;
    static constexpr float kHighestNyquist = 705600.0f;
    static constexpr float kDefaultResidualModel = 2.0f;
    static constexpr int kDefaultWindowType = 11;

    CSmsTrack();
    ~CSmsTrack() override;

    // The registered factory of "GTRK".
    static std::unique_ptr<CChunk> CreateObject();

    // The "GTRK" record: track number (the context's track counter, which moves on), header mask and
    // fields, the regions' "RGN " records, and the "SCNA" list when a region points into it. Reading
    // replaces the layout and accepts the older header without mask; counts that do not fit the bytes
    // left, or records of another kind, fail the read. 1 without a file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Bytes the track takes in an SMS file's header block: 16 x (1 + frames).
    int GetHeaderSize() const;
    // The frame section: per region the frame count and the "FRM " records with absolute times, and
    // the track's entries in the owner file's header block. Reading places every frame by its time
    // through AddFrame (stubs with the context's disk-cache flag). 0, or the failed read's code.
    int WriteFrames(CChunkFile* file);
    int ReadFrames(CChunkFile* file);
    // Leaves every frame as a stub of `file` (content released); after a complete disk-cache save.
    void ReleaseFramesTo(std::FILE* file, int containerTag);

    // Destroys the regions, start times, time index, transcription and lyric-note list. Returns 0.
    int RemoveAllRegions();
    // index -1 or >= count appends, 0 <= index < count inserts before that region. 3 for a null
    // region or another negative index; 0 otherwise, also when editing is disabled (the region is
    // then destroyed unused).
    int AddRegion(std::unique_ptr<CSmsRegion> region, int index);
    // 3 when there is no region.
    int DeleteLastRegion();
    // Hands the last region over; 4 for a null out, 3 when there is none.
    int DetachLastRegion(std::unique_ptr<CSmsRegion>* out);
    // Moves the left (rightSide 0) or right edge of region index to t, snapped to the frame period,
    // moving frames between the two neighbours. 3 bad index, 5 no neighbour on that side.
    int MoveRegionBoundary(int index, int rightSide, double t);
    // Removes a region, its frames first given to a neighbour when asked; the region goes to *taken
    // when given, else it is destroyed. 3 bad index.
    int RemoveRegion(int index, int giveFramesToNeighbour, std::unique_ptr<CSmsRegion>* taken = nullptr);
    // Splits region index in two halves. 3 bad index.
    int InsertRegion(int index);
    int MergeAllRegions(int giveFrames);
    // Runs `edits` (layout edits of this track) with the statistics and region features of the regions
    // they change computed once, at the end, instead of after every edit; the outcome is the same.
    // Statistics and region features read inside `edits` may be out of date.
    void BatchLayoutEdits(const std::function<void()>& edits);
    // As BatchLayoutEdits, but the regions changed are left out of date until they are changed again
    // outside such a call (a boundary move brings both sides up to date then), taken out of the track,
    // or SettleLayoutEdits brings the rest up to date. For edits whose regions are cut up again anyway.
    void DeferLayoutEdits(const std::function<void()>& edits);
    void SettleLayoutEdits();
    // dest gets this track's boundaries, phonetic units and phonetic flags. 1 for a null dest.
    int CopyRegionLayoutTo(CSmsTrack* dest) const;
    // t0 = t1 = -1: dest becomes a copy of the whole track; else one new region of dest gets copies of
    // the frames from t0 to t1 (-1: the end) at multiples of the frame period. Returns 0.
    int CopyTimeRange(CSmsTrack* dest, int withFrames, double t0, double t1) const;

    // Queries.
    // The region holding t (t <= 0: region 0; beyond the last start: the last). 3 without regions.
    int GetRegionIndexAtTime(double t, int* index) const;
    // The frame at or before t and where it lies; every output may be null. 0, or the lookup's code.
    int FindFrameAtTime(double t, CSmsFrame** frame, int* regionIndex, double* regionStart, int* frameIndex) const;
    // The frame at t (t < 0: 0) into out, through the region holding t (CFrameList::GetFrameAtTime);
    // in the gap after a region's last frame the interpolation of that frame and the first frame of
    // the next region. out's time becomes t. 3 without regions, else 0 (a region without frames leaves
    // out as it was but for its time). The sweep as the frame list's.
    int GetFrameAtTime(double t, CSmsFrame* out, unsigned mask, const unsigned* denormalizeSet, int residualSizeMinus1,
                       int sampleRate, float rateRatio, const SmsHarmonicFill* fill, int interpolateAll,
                       CFrameSweep* sweep = nullptr) const;
    // A copy of the classification record of the frame nearest to t. 3 when there is none.
    int GetClassificationAtTime(double t, std::unique_ptr<SmsFrameClassification>* record) const;
    // The number of regions overlapping [t0, t1] and the first of them.
    int CountRegionsInRange(double t0, double t1, int* first) const;

    // Gives the frames of region index spectral shapes between the last frame of the region on its
    // left and the first of the region on its right; refusals are shown as messages. Returns 0.
    int InterpolateRegionShapes(int index);
    // Both steady-part times of each region become the time of its last frame (or its duration).
    int UpdateRegionEndTimes();
    // The codebook indices of every frame of every region; nothing for null. Returns 0.
    int ComputeVQIndices(const CCodebook* codebooks);
    // Sets every region's frame file. Returns 0.
    int SetRegionsFile(std::FILE* file);
    // Puts a frame with an absolute time into the region containing it (the analyser's output path),
    // its time made region-relative. 3 without a region that starts at or before the frame.
    int AddFrame(std::unique_ptr<CSmsFrame> frame);

    int GetRegionCount() const { return static_cast<int>(regions_.size()); }
    // Null for an index outside the layout.
    CSmsRegion* GetRegion(int index) const;
    double GetRegionStart(int index) const;
    int GetTotalFrameCount() const;
    double GetDuration() const { return duration_; }
    int GetBucketCount() const { return static_cast<int>(timeIndex_.size()); }
    double GetBucketLength() const { return bucketLength_; }

    uint32_t GetHeaderMask() const { return headerMask_; }
    void SetHeaderMask(uint32_t mask) { headerMask_ = mask & kAllHeaderFields; }
    float GetNyquistFrequency() const { return nyquist_; }
    void SetNyquistFrequency(float hz) { nyquist_ = hz; }
    double GetFramePeriod() const { return framePeriod_; }
    void SetFramePeriod(double seconds) { framePeriod_ = seconds; }
    float GetResidualModel() const { return residualModel_; }
    void SetResidualModel(float model) { residualModel_ = model; }
    int GetWindowType() const { return windowType_; }
    void SetWindowType(int type) { windowType_ = static_cast<uint8_t>(type); }
    int GetTrackNumber() const { return trackNumber_; }
    void SetTrackNumber(int number) { trackNumber_ = number; }
    // Layout edits act only with both flags set; MoveRegionBoundary needs the first.
    int GetEditFlag(int which) const { return editFlags_[which ? 1 : 0]; }
    void SetEditFlag(int which, int enabled) { editFlags_[which ? 1 : 0] = enabled; }

    // The phone-unit sequence of the phonetic segmentation; not stored. Null when there is none.
    const std::vector<uint8_t>* GetTranscription() const { return transcription_.get(); }
    void SetTranscription(std::unique_ptr<std::vector<uint8_t>> units) { transcription_ = std::move(units); }
    // The notes the regions' lyric note indices refer to; null when there is none.
    CLyricNoteList* GetLyricNoteList() const { return lyricNotes_.get(); }
    void SetLyricNoteList(std::unique_ptr<CLyricNoteList> list);

    platform::Mutex& GetLock() const { return lock_; }

private:
    // Places something of absolute time t in the region that holds t: add(region, time, relative) gets
    // the time relative to the region when there is more than one region (else t as it is). Then the
    // duration and time index follow the last region. kBadIndex without regions or before the first.
    template <typename Add> int AddToRegion(double t, Add add);
    bool CanEdit() const { return editFlags_[0] && editFlags_[1]; }
    // Appends without looking at the edit flags (the reader's and copier's path).
    void AppendRegion(std::unique_ptr<CSmsRegion> region);
    // Every entry recomputed for `bucketCount` buckets.
    void RebuildTimeIndex(int bucketCount);
    // After a layout change: the index rebuilt for `bucketCount` buckets now, or at the batch's end.
    void TimeIndexChanged(int bucketCount);
    int BucketCountFor(double duration) const;
    // The time-index entry of bucket trunc(x), clamped to the index.
    int IndexEntry(double x) const;
    // The last region whose start - 1e-8 <= t (0 when none).
    int LastRegionStartingBy(double t) const;
    void RecomputeStatistics(CSmsRegion* region) const;
    // After a boundary move between left and right that gave m frames: both brought up to date now, or
    // marked for the end of the batch.
    void RegionsChanged(CSmsRegion* left, CSmsRegion* right, int m);
    // A region marked in a batch or deferred brought up to date now (its marks dropped); nothing for an
    // unmarked one.
    void UpdateMarkedRegion(CSmsRegion* region);
    // The marks of region dropped and returned (0 for an unmarked one).
    uint8_t TakeMarks(CSmsRegion* region);
    // Runs edits as a batch; at the outermost level its marks are settled, or deferred when asked.
    void RunBatch(const std::function<void()>& edits, bool defer);
    // Takes region index out of the layout: later starts move back by its duration.
    std::unique_ptr<CSmsRegion> TakeRegion(int index);

    std::vector<std::unique_ptr<CSmsRegion>> regions_;
    std::vector<double> starts_;
    std::vector<int> timeIndex_;
    double bucketLength_ = kDefaultBucketLength;
    uint32_t headerMask_ = kAllHeaderFields;
    float nyquist_ = kDefaultNyquist;
    double duration_ = 0.0;
    double framePeriod_ = kDefaultFramePeriod;
    float residualModel_ = kDefaultResidualModel;
    uint8_t windowType_ = kDefaultWindowType;
    std::unique_ptr<std::vector<uint8_t>> transcription_;
    int editFlags_[2] = {1, 1};
    int trackNumber_ = 0;
    std::unique_ptr<CLyricNoteList> lyricNotes_;
    mutable platform::Mutex lock_;
    int batchDepth_ = 0;
    // The regions whose region features are owed, and why: changed inside BatchLayoutEdits so far
    // (kInBatch), or left out of date by DeferLayoutEdits (kDeferred); kStale when their statistics
    // need recomputing too.
    static constexpr uint8_t kInBatch = 0x1;
    static constexpr uint8_t kDeferred = 0x2;
    static constexpr uint8_t kStale = 0x4;
    std::unordered_map<CSmsRegion*, uint8_t> owed_;
    bool indexStale_ = false; // a batch removed regions: the time index is rebuilt at its end
    // The region RemoveRegion is emptying and then destroying.
    const CSmsRegion* leaving_ = nullptr;
    bool removing_ = false; // RemoveRegion is giving the frames away
};
