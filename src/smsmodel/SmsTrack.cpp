/*
 * Keeps a track as a row of regions laid end to end, reads and writes it as chunk records, and
 * edits its layout. Start times sit in an array parallel to the regions, with the total duration
 * and a bucketed time index derived from them, so an edit has to update all of these together.
 * Frame times are relative to their region, which is why moving a boundary also rewrites them.
 * Statistics are recomputed at once or, inside a batch, noted as owed and settled later. Lookups
 * by time find the region first and then ask it for the frame.
 */
#include "smsmodel/SmsTrack.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "core/Envelope.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "smsmodel/LyricNoteList.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

namespace {

// Start times are compared as start - kEps, so a time that rounding left just short of a region's
// start still belongs to that region.
constexpr double kEps = CFrameList::kTimeTolerance;
constexpr int kFrameTag = ChunkTag("FRM ");
// Time-index buckets allowed beyond those a duration asks for: this many, plus so many per region and
// per frame held.
constexpr long long kMinBucketBound = 64;
// Two regions holding 100 frames together allow 64 + 4 * 102 = 472 buckets, whatever duration is
// stated.
constexpr long long kBucketsPerItem = 4;
// Rounding room of frame times against the end of the last region, seconds.
constexpr double kFrameTimeSlack = 1e-6;

// trunc(x) as an int, saturating (and 0 for NaN) so that odd times cannot overflow.
int TruncToInt(double x)
{
    if (!(x > INT_MIN))
        return x != x ? 0 : INT_MIN;
    if (x >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(x);
}

// The nearest multiple of p.
double Snap(double x, double p)
{
    // p must not be 0; callers test p > 0 first. With p = 0.005, 0.0126 becomes trunc(2.52 + 0.5)
    // = 3 steps, or 0.015.
    return std::trunc(x / p + 0.5) * p;
}

// The tag of the next record, the file left where it was; 0 when fewer than 8 bytes are left.
int PeekTag(CChunkFile* file)
{
    if (file->GetBytesLeft() < 8)
        return 0;
    const int start = file->GetPosition();
    int tag = 0;
    file->ReadInt(&tag);
    file->Seek(start);
    return tag;
}

} // namespace

CSmsTrack::CSmsTrack() : CChunk(kTag)
{
}

CSmsTrack::~CSmsTrack()
{
    RemoveAllRegions();
}

std::unique_ptr<CChunk> CSmsTrack::CreateObject()
{
    return std::make_unique<CSmsTrack>();
}

CSmsRegion* CSmsTrack::GetRegion(int index) const
{
    return index >= 0 && index < GetRegionCount() ? regions_[static_cast<size_t>(index)].get() : nullptr;
}

double CSmsTrack::GetRegionStart(int index) const
{
    return index >= 0 && index < GetRegionCount() ? starts_[static_cast<size_t>(index)] : 0.0;
}

// WriteFrames calls this with lock_ already held, so lock_ has to let the same thread lock it
// again; many other methods here nest in the same way.
int CSmsTrack::GetTotalFrameCount() const
{
    platform::Lock lock(lock_);
    int total = 0;
    for (const auto& region : regions_)
        total += region->GetFrameCount();
    return total;
}

void CSmsTrack::SetLyricNoteList(std::unique_ptr<CLyricNoteList> list)
{
    platform::Lock lock(lock_);
    lyricNotes_ = std::move(list);
}

// ---- Time index ----

int CSmsTrack::BucketCountFor(double duration) const
{
    const int wanted = std::max(TruncToInt(duration / bucketLength_ + 1), 1);
    // The index never outgrows what the track holds: a duration alone (as a damaged file may state)
    // cannot make it large. Lookups past the last bucket scan forward from it and stay right.
    const long long regions = GetRegionCount();
    // Frames are counted only once the regions alone do not justify the wanted size, as that count
    // walks all regions.
    if (wanted <= kMinBucketBound + kBucketsPerItem * regions)
        return wanted;
    long long frames = 0;
    for (const auto& region : regions_)
        frames += region->GetFrameCount();
    return static_cast<int>(std::min<long long>(wanted, kMinBucketBound + kBucketsPerItem * (regions + frames)));
}

// Entry k is the last region starting by k * bucketLength_. With starts 0, 0.4 and 2.5 and a
// bucket length of 1, four buckets hold 0, 1, 1, 2. Both times and starts ascend, so region only
// moves forward and one pass fills the index.
void CSmsTrack::RebuildTimeIndex(int bucketCount)
{
    indexStale_ = false;
    timeIndex_.assign(static_cast<size_t>(std::max(bucketCount, 0)), 0);
    const int n = GetRegionCount();
    int region = 0;
    for (size_t k = 0; k < timeIndex_.size(); ++k) {
        const double t = static_cast<double>(k) * bucketLength_;
        while (region + 1 < n && starts_[static_cast<size_t>(region) + 1] - kEps <= t)
            ++region;
        timeIndex_[k] = region;
    }
}

// x is a time in buckets, held to the existing ones. The result is a region to begin a forward
// scan from, not the answer itself. While the index is stale the entry is computed from starts_,
// which edits keep up to date.
int CSmsTrack::IndexEntry(double x) const
{
    if (timeIndex_.empty())
        return 0;
    const int k = std::clamp(TruncToInt(x), 0, GetBucketCount() - 1);
    if (indexStale_) // the entry the rebuild will write
        return LastRegionStartingBy(static_cast<double>(k) * bucketLength_);
    return std::clamp(timeIndex_[static_cast<size_t>(k)], 0, std::max(GetRegionCount() - 1, 0));
}

// If several regions share a start, as around one of zero length, the last of them is returned:
// starts 0, 1, 1 at time 1 give 2. The result is 0 for a time before the first start and also for
// a track without regions.
int CSmsTrack::LastRegionStartingBy(double t) const
{
    // starts_ is sorted; the last start with start - 1e-8 <= t.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), t,
                                        [](double time, double start) { return time < start - kEps; });
    return std::max(static_cast<int>(after - starts_.begin()) - 1, 0);
}

// ---- Record ----

int CSmsTrack::WriteBody(CChunkFile* file)
{
    if (!file)
        return 1;
    platform::Lock lock(lock_);
    SettleLayoutEdits(); // a file holds every region's statistics up to date
    trackNumber_ = file->trackCounter++;
    file->WriteInt(&trackNumber_);
    file->WriteValue32(&headerMask_);
    if (headerMask_ & kHasNyquist)
        file->WriteFloat(&nyquist_);
    if (headerMask_ & kHasFramePeriod)
        file->WriteDouble(&framePeriod_);
    if (headerMask_ & kHasResidualModel)
        file->WriteFloat(&residualModel_);
    if (headerMask_ & kHasWindowType)
        file->WriteBuffer(&windowType_, 1);
    const int count = GetRegionCount();
    file->WriteInt(&count);
    bool pointsToNotes = false;
    for (const auto& region : regions_) {
        region->Write(file);
        pointsToNotes = pointsToNotes || region->GetLyricNoteIndex() != -1;
    }
    if (lyricNotes_ && pointsToNotes)
        lyricNotes_->Write(file);
    return 0;
}

// Replaces the whole content: the old regions are gone even if the file is not open, which returns
// 0 with an empty track. A region or note list that fails to read also leaves the track empty,
// never half filled.
int CSmsTrack::ReadBody(CChunkFile* file)
{
    if (!file)
        return 1;
    platform::Lock lock(lock_);
    RemoveAllRegions();
    if (!file->IsOpen())
        return 0;
    file->ReadInt(&trackNumber_);
    // The word after the track number is a mask (at most 15) or, in the older layout, the bits of a
    // positive float sample frequency.
    const int position = file->GetPosition();
    uint32_t word = 0;
    file->ReadValue32(&word);
    file->Seek(position);
    // Reading the word and seeking back lets the same bytes be taken as a mask or as a float. Even
    // 1.0f has the bits 0x3F800000, far above 15, so the two layouts do not mix.
    if (word > kAllHeaderFields) {
        file->ReadFloat(&nyquist_);
        file->ReadDouble(&framePeriod_);
        file->ReadFloat(&residualModel_);
        // The older layout has no mask or window type. Setting the full mask makes a later
        // WriteBody store every field in the newer layout.
        headerMask_ = kAllHeaderFields;
        windowType_ = kDefaultWindowType;
    } else {
        file->ReadValue32(&headerMask_);
        if (headerMask_ & kHasNyquist)
            file->ReadFloat(&nyquist_);
        if (headerMask_ & kHasFramePeriod)
            file->ReadDouble(&framePeriod_);
        if (headerMask_ & kHasResidualModel)
            file->ReadFloat(&residualModel_);
        if (headerMask_ & kHasWindowType)
            file->ReadByte(&windowType_);
    }
    // The range test on nyquist_ is negated so that NaN fails it. The count is read only after the
    // header values pass, and it is checked against the file before the loop trusts it.
    int count = 0;
    // Every region record takes at least its header.
    if (!(nyquist_ >= kLowestNyquist && nyquist_ <= kHighestNyquist) || !std::isfinite(framePeriod_) ||
        !std::isfinite(residualModel_) ||
        file->ReadInt(&count) != 4 || !file->CheckSize(count, 8)) {
        file->SetError();
        return kChunkBadRecord;
    }
    bool pointsToNotes = false;
    for (int i = 0; i < count; ++i) {
        auto region = std::make_unique<CSmsRegion>();
        if (const int result = ReadRecordOfTag(file, region.get())) {
            RemoveAllRegions();
            return result;
        }
        region->SetHop(framePeriod_);
        pointsToNotes = pointsToNotes || region->GetLyricNoteIndex() != -1;
        // Appending takes the region's duration to place the next start, so the region must have
        // been read completely by now.
        AppendRegion(std::move(region));
    }
    // A writer leaves the list out when it has none, even if regions point into one.
    if (pointsToNotes && PeekTag(file) == CLyricNoteList::kTag) {
        auto notes = std::make_unique<CLyricNoteList>();
        if (const int result = notes->Read(file)) {
            RemoveAllRegions();
            return result;
        }
        lyricNotes_ = std::move(notes);
    }
    return 0;
}

int CSmsTrack::GetHeaderSize() const
{
    return 16 * (1 + GetTotalFrameCount());
}

// Puts the track's entry into the owner's header block, if there is one, even when the track has
// no regions. A region that fails does not stop the others; the last non-zero result is returned.
int CSmsTrack::WriteFrames(CChunkFile* file)
{
    platform::Lock lock(lock_);
    const int count = GetRegionCount();
    if (CSmsFile* owner = file->ownerFile) {
        owner->PutHeaderInt(trackNumber_);
        owner->PutHeaderDouble(&duration_);
        owner->PutHeaderInt(GetTotalFrameCount());
    }
    if (count == 0)
        return 0;
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Saving Generic Track...", 0.0f, static_cast<float>(count - 1), 0.0f, "", 0);
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // Frames hold times relative to their region, so each region is given its start in the
        // track.
        if (const int written = regions_[static_cast<size_t>(i)]->WriteFrames(file, starts_[static_cast<size_t>(i)]))
            result = written;
        char text[32];
        std::snprintf(text, sizeof text, "Region %d", i + 1);
        progress.step(static_cast<float>(i), text, 0.0f);
    }
    progress.end();
    return result;
}

// Works in two ways. With a header block the number of frames is known and each entry gives offset
// and time; without one, frame records are read one after another until a different tag follows.
// The regions must be in place already, because each frame is filed by its time. Frames added
// before a failure stay in their regions.
int CSmsTrack::ReadFrames(CChunkFile* file)
{
    platform::Lock lock(lock_);
    CSmsFile* owner = file->ownerFile && file->ownerFile->HasHeaderBlock() ? file->ownerFile : nullptr;
    int frameCount = -1;
    if (owner) {
        int number = 0;
        double duration = 0.0;
        // Each frame takes one 12-byte entry of the block.
        if (owner->GetHeaderInt(&number) || owner->GetHeaderDouble(&duration) || owner->GetHeaderInt(&frameCount) ||
            frameCount < 0 || frameCount > owner->GetHeaderBytesLeft() / 12) {
            file->SetError();
            return kChunkBadRecord;
        }
    }
    for (const auto& region : regions_)
        region->SetFrameFile(file->diskCache ? file->GetFile() : nullptr, file->containerTag);

    // A frame lies inside the regions read before it (the last one may end up to a frame period short):
    // a time outside them is damage, and would otherwise stretch the track without limit.
    const double end = duration_ + (framePeriod_ > 0.0 ? framePeriod_ : 0.0) + kFrameTimeSlack;
    auto badTime = [end](double t) { return !(t >= -kEps && t <= end); };
    // A frameCount of -1 means unknown; the loop then ends at the tag test below.
    for (int i = 0; frameCount < 0 || i < frameCount; ++i) {
        if (owner) {
            int offset = 0;
            double time = 0.0;
            owner->GetHeaderInt(&offset);
            owner->GetHeaderDouble(&time);
            if (offset < 0 || badTime(time)) {
                file->SetError();
                return kChunkBadRecord;
            }
            if (file->diskCache) {
                // Stubs stay plain records in their regions until someone asks for frame objects.
                AddToRegion(time, [&](CSmsRegion* region, double t, bool) { region->AddStub(t, offset, trackNumber_); });
                continue;
            }
            file->Seek(offset);
        }
        if (PeekTag(file) != kFrameTag)
            break;
        auto frame = std::make_unique<CSmsFrame>();
        if (const int result = frame->Read(file))
            return result;
        if (badTime(frame->GetTime())) {
            file->SetError();
            return kChunkBadRecord;
        }
        // Without a header block the record had to be read in full to learn its time; with the
        // disk cache on, its components are not kept.
        if (!owner && file->diskCache)
            frame->Clear(CSmsFrame::kComponentBits, 0);
        frame->SetTrackNumber(trackNumber_);
        AddFrame(std::move(frame));
    }
    return 0;
}

// Drops the components of the frames and makes the regions read from file, which therefore has to
// stay open while they refer to it.
void CSmsTrack::ReleaseFramesTo(std::FILE* file, int containerTag)
{
    platform::Lock lock(lock_);
    for (const auto& region : regions_) {
        for (int j = 0; j < region->GetFrameCount(); ++j)
            region->GetFrame(j)->Clear(CSmsFrame::kComponentBits, 0);
        region->SetFrameFile(file, containerTag);
    }
}

// ---- Layout edits ----

int CSmsTrack::RemoveAllRegions()
{
    platform::Lock lock(lock_);
    regions_.clear();
    // The entries are keyed by raw region pointers, so they must go together with the regions.
    owed_.clear();
    starts_.clear();
    timeIndex_.clear();
    indexStale_ = false;
    transcription_.reset();
    lyricNotes_.reset();
    duration_ = 0.0;
    return 0;
}

// The new region starts where the track ended. The index may grow here but does not shrink, and
// editing permission is not asked, as ReadBody and CopyTimeRange build tracks through this method.
void CSmsTrack::AppendRegion(std::unique_ptr<CSmsRegion> region)
{
    const double length = region->GetDuration();
    starts_.push_back(duration_);
    regions_.push_back(std::move(region));
    duration_ += length;
    RebuildTimeIndex(std::max(GetBucketCount(), BucketCountFor(duration_)));
}

// An index of -1 or past the end appends. When editing is off the call returns 0 all the same, and
// the region passed in is destroyed.
int CSmsTrack::AddRegion(std::unique_ptr<CSmsRegion> region, int index)
{
    if (!region || index < -1)
        return kBadIndex;
    platform::Lock lock(lock_);
    if (!CanEdit())
        return 0;
    const int n = GetRegionCount();
    if (index == -1 || index >= n) {
        AppendRegion(std::move(region));
        return 0;
    }
    const double length = region->GetDuration();
    // The newcomer takes over the start of the region it displaces, and everything behind moves by
    // its length: starts 0, 1, 3 with 0.5 s inserted at 1 become 0, 1, 1.5, 3.5.
    starts_.insert(starts_.begin() + index, starts_[static_cast<size_t>(index)]);
    regions_.insert(regions_.begin() + index, std::move(region));
    for (size_t i = static_cast<size_t>(index) + 1; i < starts_.size(); ++i)
        starts_[i] += length;
    duration_ += length;
    RebuildTimeIndex(BucketCountFor(duration_));
    return 0;
}

// The index must be valid. Later regions close the gap, and the region's owed entry is erased so
// that no pointer to it outlives it here. Unless the track is now empty, the time index still
// describes the old layout, and the caller has to rebuild it.
std::unique_ptr<CSmsRegion> CSmsTrack::TakeRegion(int index)
{
    const double length = regions_[static_cast<size_t>(index)]->GetDuration();
    std::unique_ptr<CSmsRegion> region = std::move(regions_[static_cast<size_t>(index)]);
    owed_.erase(region.get());
    regions_.erase(regions_.begin() + index);
    starts_.erase(starts_.begin() + index);
    for (size_t i = static_cast<size_t>(index); i < starts_.size(); ++i)
        starts_[i] -= length;
    duration_ -= length;
    if (regions_.empty()) {
        // Set outright, because repeated subtraction can leave a rounding remainder.
        duration_ = 0.0;
        timeIndex_.clear();
        indexStale_ = false;
    }
    return region;
}

int CSmsTrack::DeleteLastRegion()
{
    platform::Lock lock(lock_);
    if (regions_.empty())
        return kBadIndex;
    if (!CanEdit())
        return 0;
    TakeRegion(GetRegionCount() - 1);
    if (!regions_.empty())
        RebuildTimeIndex(BucketCountFor(duration_));
    return 0;
}

// Unlike DeleteLastRegion this does not ask whether editing is allowed, and the region passes to
// the caller instead of being destroyed.
int CSmsTrack::DetachLastRegion(std::unique_ptr<CSmsRegion>* out)
{
    if (!out)
        return kNullOutput;
    platform::Lock lock(lock_);
    if (regions_.empty())
        return kBadIndex;
    *out = TakeRegion(GetRegionCount() - 1);
    if (!regions_.empty())
        RebuildTimeIndex(BucketCountFor(duration_));
    return 0;
}

// Starts from a reset, so it may be run again at will. Averages and peaks are computed only if
// there were frames to accumulate.
void CSmsTrack::RecomputeStatistics(CSmsRegion* region) const
{
    region->ResetStatistics();
    const int n = region->GetFrameCount();
    for (int j = 0; j < n; ++j) {
        const CSmsFrame* frame = region->GetFrame(j);
        region->AccumulateFeatures(frame, j);
        region->AccumulateSpectralShape(frame);
        region->AccumulateShapePeaksIfEnabled(frame);
    }
    if (n > 0) {
        region->ComputeShapeAverage(nyquist_);
        region->ComputeShapePeaks(nyquist_);
    }
}

namespace {

// Adds delta to the time of frames frameAt(0) .. frameAt(count - 1): t + delta, which is t - (-delta)
// exactly, and t itself for a delta of -0 (nothing to do then). Frame records are scattered over the
// heap: the loop reads ahead.
template <typename FrameAt> void ShiftFrameTimes(int count, FrameAt frameAt, double delta)
{
    if (delta == 0.0 && std::signbit(delta))
        return;
    constexpr int kAhead = 8;
    for (int j = 0; j < count; ++j) {
        if (j + kAhead < count)
            __builtin_prefetch(frameAt(j + kAhead));
        CSmsFrame* frame = frameAt(j);
        frame->SetTime(frame->GetTime() + delta);
    }
}

// Every frame of region.
void ShiftFrameTimes(CSmsRegion* region, double delta)
{
    ShiftFrameTimes(region->GetFrameCount(), [region](int j) { return region->GetFrame(j); }, delta);
}

} // namespace

// Moves the boundary before region index, or after it with rightSide, to track time t, handing
// time and frames from one neighbour to the other; the track's length stays. t is snapped to the
// frame grid and held between the outer ends of the two regions, so neither gets a negative
// duration. A move of zero, or a t of NaN, changes nothing and returns 0.
int CSmsTrack::MoveRegionBoundary(int index, int rightSide, double t)
{
    platform::Lock lock(lock_);
    if (!editFlags_[0])
        return 0;
    const int n = GetRegionCount();
    if (index < 0 || index >= n)
        return kBadIndex;
    const double p = framePeriod_;
    if (p > 0)
        t = Snap(t, p);
    const int b = rightSide ? index + 1 : index;
    if (b <= 0 || b >= n)
        return kNoNeighbour;
    CSmsRegion* left = regions_[static_cast<size_t>(b) - 1].get();
    CSmsRegion* right = regions_[static_cast<size_t>(b)].get();
    double& boundary = starts_[static_cast<size_t>(b)];

    const bool earlier = t < boundary - kEps;
    double g;
    if (earlier) {
        t = std::max(t, starts_[static_cast<size_t>(b) - 1]);
        g = boundary - t;
    } else {
        t = std::min(t, boundary + right->GetDuration());
        g = t - boundary;
    }
    if (!(g > 0))
        return 0;

    // The donor is the region that shrinks, and m is how many frames it gives away: 0.02 s at a
    // frame period of 0.005 s is 4 frames.
    CSmsRegion* donor = earlier ? left : right;
    int m;
    if (p > 0) {
        m = TruncToInt(g / p + 0.5);
    } else {
        int found = 0;
        if (earlier) {
            left->GetFrameIndexAtTime(t - starts_[static_cast<size_t>(b) - 1], &found, nullptr);
            m = left->GetFrameCount() - found;
        } else {
            right->GetFrameIndexAtTime(t - boundary, &found, nullptr);
            m = found;
        }
    }
    // A donor with fewer frames than the grid asks for keeps one: 3 frames against m = 5 gives 2.
    // Only an exact match empties it.
    if (m > donor->GetFrameCount())
        m = std::max(donor->GetFrameCount() - 1, 0);
    // A region left without frames keeps the region features of the frames it had after its last change
    // (unless it is about to be destroyed).
    if (m > 0 && m == donor->GetFrameCount() && donor != leaving_) {
        // This has to happen before the frames leave. A donor still owed work from a deferred
        // batch gets statistics and features now; one marked in the current batch gets just its
        // features.
        const auto marked = owed_.find(donor);
        if (marked != owed_.end() && (marked->second & kDeferred))
            UpdateMarkedRegion(donor);
        else if (marked != owed_.end())
            donor->UpdateRegionFeatures(p, 0, -1, -1);
    }

    if (earlier) {
        right->SetDuration(right->GetDuration() + g);
        // The right region now begins g earlier, so its own frames move later by g before the
        // others are put in front of them.
        ShiftFrameTimes(right, g);
        double leftDuration = left->GetDuration() - g;
        if (p > 0)
            leftDuration = Snap(leftDuration, p);
        left->SetDuration(leftDuration);
        // The moved frames come before every frame of the right region.
        std::vector<std::unique_ptr<CSmsFrame>> moved = left->DetachLast(m);
        // Rebases the moved frames from the left region's start to the new boundary: with the left
        // region cut from 1.0 s to 0.8 s, a frame at 0.85 s in it becomes 0.05 s in the right one.
        ShiftFrameTimes(
            static_cast<int>(moved.size()), [&moved](int k) { return moved[static_cast<size_t>(k)].get(); },
            -leftDuration);
        right->PrependFrames(std::move(moved));
        boundary -= g;
    } else {
        // Saved before the duration grows, because it is the offset of the right region's old
        // start within the left region and thus what each moved frame's time gains.
        const double oldLeft = left->GetDuration();
        left->SetDuration(oldLeft + g);
        // The first m frames of the right region follow every frame of the left one; the
        // statistics of both are recomputed below.
        std::vector<std::unique_ptr<CSmsFrame>> all = right->DetachAll();
        for (size_t k = 0; k < all.size(); ++k) {
            if (static_cast<int>(k) < m) {
                all[k]->SetTime(all[k]->GetTime() + oldLeft);
                left->AddFrameLarge(std::move(all[k]));
            } else {
                right->AddFrameLarge(std::move(all[k]));
            }
        }
        double rightDuration = right->GetDuration() - g;
        if (p > 0)
            rightDuration = Snap(rightDuration, p);
        right->SetDuration(rightDuration);
        if (right->GetFrameCount() > 0) {
            // The remaining frames are moved by the first one's actual time, not by g, so the
            // region's first frame sits exactly at 0.
            const double first = right->GetFrame(0)->GetTime();
            ShiftFrameTimes(right, -first);
        }
        boundary += g;
    }
    // The bucket count can stay, as moving a boundary does not change the track's length.
    // RemoveRegion sets removing_ and has the index updated once itself.
    if (!removing_)
        TimeIndexChanged(GetBucketCount());
    RegionsChanged(left, right, m);
    return 0;
}

// Outside a batch, statistics are recomputed where frames moved or were already stale, and region
// features are updated in either case. Inside a batch both regions are only marked: kInBatch asks
// for features, kStale for statistics too. An old kStale is kept, since that work is still owed.
void CSmsTrack::RegionsChanged(CSmsRegion* left, CSmsRegion* right, int m)
{
    // Regions reading their frames from a file load and release them while computing: never deferred.
    if (batchDepth_ > 0 && !left->GetFrameFile() && !right->GetFrameFile()) {
        // A deferred region becomes one of the batch, its statistics still owed.
        for (CSmsRegion* region : {left, right}) {
            uint8_t& marks = owed_[region];
            marks = static_cast<uint8_t>((marks & kStale) | kInBatch | (m > 0 ? kStale : 0));
        }
        return;
    }
    const bool stale[2] = {(TakeMarks(left) & kStale) != 0, (TakeMarks(right) & kStale) != 0};
    if (m > 0 || stale[0])
        RecomputeStatistics(left);
    if (m > 0 || stale[1])
        RecomputeStatistics(right);
    left->UpdateRegionFeatures(framePeriod_, 0, -1, -1);
    right->UpdateRegionFeatures(framePeriod_, 0, -1, -1);
}

// Hands over what the region is owed and clears it, so the caller must do the work the marks stand
// for.
uint8_t CSmsTrack::TakeMarks(CSmsRegion* region)
{
    if (owed_.empty())
        return 0;
    const auto marked = owed_.find(region);
    if (marked == owed_.end())
        return 0;
    const uint8_t marks = marked->second;
    owed_.erase(marked);
    return marks;
}

void CSmsTrack::UpdateMarkedRegion(CSmsRegion* region)
{
    const uint8_t marks = TakeMarks(region);
    if (marks == 0)
        return;
    if (marks & kStale)
        RecomputeStatistics(region);
    region->UpdateRegionFeatures(framePeriod_, 0, -1, -1);
}

void CSmsTrack::TimeIndexChanged(int bucketCount)
{
    // Inside a batch the index keeps its size and is rebuilt once at the end; lookups meanwhile read
    // the entries the rebuild will write.
    if (batchDepth_ > 0 && bucketCount == GetBucketCount() && bucketCount > 0)
        indexStale_ = true;
    else
        RebuildTimeIndex(bucketCount);
}

// Runs edits with updates held back. Batches nest, and only the outermost one, when the depth
// returns to 0, rebuilds a stale index and deals with the marks. With defer the marks become
// kDeferred and wait for SettleLayoutEdits; without it the work is done here, once per region
// however often it was edited.
void CSmsTrack::RunBatch(const std::function<void()>& edits, bool defer)
{
    platform::Lock lock(lock_);
    ++batchDepth_;
    edits();
    if (--batchDepth_ > 0)
        return;
    if (indexStale_)
        RebuildTimeIndex(GetBucketCount());
    if (owed_.empty())
        return;
    if (defer) {
        for (auto& [region, marks] : owed_)
            if (marks & kInBatch)
                marks = static_cast<uint8_t>((marks & ~kInBatch) | kDeferred);
        return;
    }
    // Regions marked only by an earlier deferred batch lack kInBatch; they are passed over and
    // stay owed.
    for (const auto& region : regions_) {
        const auto marked = owed_.find(region.get());
        if (marked == owed_.end() || !(marked->second & kInBatch))
            continue;
        if (marked->second & kStale)
            RecomputeStatistics(region.get());
        region->UpdateRegionFeatures(framePeriod_, 0, -1, -1);
        owed_.erase(marked);
    }
}

void CSmsTrack::BatchLayoutEdits(const std::function<void()>& edits)
{
    RunBatch(edits, /*defer=*/false);
}

void CSmsTrack::DeferLayoutEdits(const std::function<void()>& edits)
{
    RunBatch(edits, /*defer=*/true);
}

// Must run before statistics are relied on after DeferLayoutEdits, as WriteBody does. It returns
// at once if nothing was deferred; otherwise every marked region is brought up to date.
void CSmsTrack::SettleLayoutEdits()
{
    platform::Lock lock(lock_);
    if (std::none_of(owed_.begin(), owed_.end(), [](const auto& marked) { return marked.second & kDeferred; }))
        return;
    for (const auto& region : regions_)
        UpdateMarkedRegion(region.get());
}

// With giveFramesToNeighbour, the region is first squeezed to nothing by moving its boundary: the
// next region takes its time and frames, or the previous one if it is the last. Its length is then
// 0 and the later regions stay in place. Without it, the time goes too and they move up. The
// region is destroyed unless taken is given.
int CSmsTrack::RemoveRegion(int index, int giveFramesToNeighbour, std::unique_ptr<CSmsRegion>* taken)
{
    platform::Lock lock(lock_);
    if (!CanEdit())
        return 0;
    const int n = GetRegionCount();
    if (index < 0 || index >= n)
        return kBadIndex;
    if (n > 1 && giveFramesToNeighbour) {
        const double start = starts_[static_cast<size_t>(index)];
        // Set only for a region about to be destroyed, so that MoveRegionBoundary does not work
        // out features nobody will read.
        leaving_ = taken ? nullptr : regions_[static_cast<size_t>(index)].get();
        removing_ = true; // the time index is rebuilt once the region is gone
        if (index < n - 1)
            MoveRegionBoundary(index, 1, start);
        else
            MoveRegionBoundary(index, 0, start + regions_[static_cast<size_t>(index)]->GetDuration());
        removing_ = false;
        leaving_ = nullptr;
    }
    // TakeRegion erases the marks, so a region handed to the caller is brought up to date first.
    if (taken)
        UpdateMarkedRegion(regions_[static_cast<size_t>(index)].get());
    const int buckets = GetBucketCount();
    std::unique_ptr<CSmsRegion> region = TakeRegion(index);
    if (!regions_.empty())
        TimeIndexChanged(buckets);
    if (taken)
        *taken = std::move(region);
    return 0;
}

// Splits region index in two. An empty region with the same start is put before it, and the
// boundary between them is moved to the middle: a region from 1.0 to 2.0 s leaves the new one with
// 1.0 to 1.5 s, snapped to the frame grid. The new region takes kind, phonetic unit and hop from
// the one it splits.
int CSmsTrack::InsertRegion(int index)
{
    platform::Lock lock(lock_);
    if (!CanEdit())
        return 0;
    const int n = GetRegionCount();
    if (index < 0 || index >= n)
        return kBadIndex;
    const CSmsRegion* split = regions_[static_cast<size_t>(index)].get();
    auto region = std::make_unique<CSmsRegion>();
    region->SetRegionFlags(split->GetRegionFlags() & (CSmsRegion::kHasStatistics | CSmsRegion::kHasPhoneticUnit));
    region->SetKind(split->GetKind());
    region->SetPhoneticUnit(split->GetPhoneticUnit());
    region->SetHop(split->GetHop());
    starts_.insert(starts_.begin() + index, starts_[static_cast<size_t>(index)]);
    regions_.insert(regions_.begin() + index, std::move(region));
    RebuildTimeIndex(GetBucketCount());
    // After the insertion the region being split sits at index + 1.
    const double middle = starts_[static_cast<size_t>(index) + 1] + regions_[static_cast<size_t>(index) + 1]->GetDuration() / 2;
    return MoveRegionBoundary(index, 1, middle);
}

// Removes the first region again and again, so the last one survives, with all frames if
// giveFrames is set. The number of rounds is fixed in advance, so the loop ends even if removals
// are refused.
int CSmsTrack::MergeAllRegions(int giveFrames)
{
    platform::Lock lock(lock_);
    if (regions_.empty())
        return 0;
    for (int k = GetRegionCount() - 1; k > 0; --k)
        RemoveRegion(0, giveFrames);
    regions_.front()->SetKind(CSmsRegion::kNoKind);
    return 0;
}

// Merges dest into one region, then cuts it at the starts of this track. Each round splits the
// last region and moves the cut into place: for starts 0, 1, 3 and a dest of 5 s, the first cut
// falls at 2.5 and moves to 1, the next falls at 3 and stays. Dest keeps its own frames and
// length.
int CSmsTrack::CopyRegionLayoutTo(CSmsTrack* dest) const
{
    if (!dest)
        return 1;
    if (dest == this)
        return 0;
    std::scoped_lock both(lock_, dest->lock_); // one order for both, whichever track copies to which
    dest->MergeAllRegions(1);
    const int n = GetRegionCount();
    for (int i = 1; i < n; ++i) {
        dest->InsertRegion(i - 1);
        dest->MoveRegionBoundary(i, 0, starts_[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < n && i < dest->GetRegionCount(); ++i) {
        const CSmsRegion* from = regions_[static_cast<size_t>(i)].get();
        CSmsRegion* to = dest->GetRegion(i);
        to->SetPhoneticUnit(from->GetPhoneticUnit());
        to->SetRegionFlags((to->GetRegionFlags() & ~CSmsRegion::kHasPhoneticUnit) |
                           (from->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit));
    }
    return 0;
}

// With both times at -1, dest is emptied and receives a copy of every region. Otherwise the frames
// from t0 to t1, where a t1 of -1 means the end, are gathered into one new region that is appended
// to what dest already holds. If either end has no frame, nothing is appended, but the header
// values are still copied.
int CSmsTrack::CopyTimeRange(CSmsTrack* dest, int withFrames, double t0, double t1) const
{
    if (!dest || dest == this)
        return 0;
    std::scoped_lock both(lock_, dest->lock_); // one order for both, whichever track copies to which
    if (t0 == -1 && t1 == -1) {
        dest->RemoveAllRegions();
        for (const auto& region : regions_) {
            auto copy = std::make_unique<CSmsRegion>();
            region->CopyTo(copy.get(), withFrames);
            dest->AppendRegion(std::move(copy));
        }
        if (transcription_)
            dest->transcription_ = std::make_unique<std::vector<uint8_t>>(*transcription_);
    } else {
        if (t1 == -1)
            t1 = duration_;
        int r0 = 0, f0 = 0, r1 = 0, f1 = 0;
        if (FindFrameAtTime(t0, nullptr, &r0, nullptr, &f0) == 0 &&
            FindFrameAtTime(t1, nullptr, &r1, nullptr, &f1) == 0) {
            auto copy = std::make_unique<CSmsRegion>();
            copy->SetHop(framePeriod_);
            int added = 0;
            for (int r = r0; r <= r1; ++r) {
                const CSmsRegion* region = regions_[static_cast<size_t>(r)].get();
                const int last = r == r1 ? f1 : region->GetFrameCount() - 1;
                for (int f = r == r0 ? f0 : 0; f <= last; ++f) {
                    // source may point into this local, so its content has to be copied before the
                    // iteration ends.
                    CSmsFrame loaded;
                    const CSmsFrame* source = region->GetFrameContent(f, &loaded);
                    if (!source) // a stub that cannot be read is copied as it stands
                        source = region->GetFrame(f);
                    auto frame = std::make_unique<CSmsFrame>();
                    source->CopyTo(frame.get(), CSmsFrame::kComponentBits, 0);
                    // Times are numbered anew from 0, since the originals are relative to
                    // different regions.
                    frame->SetTime(added++ * framePeriod_);
                    copy->AddFrame(std::move(frame));
                }
            }
            dest->AppendRegion(std::move(copy));
        }
    }
    dest->nyquist_ = nyquist_;
    dest->framePeriod_ = framePeriod_;
    dest->residualModel_ = residualModel_;
    return 0;
}

// ---- Queries ----

int CSmsTrack::GetRegionIndexAtTime(double t, int* index) const
{
    platform::Lock lock(lock_);
    int found = -1;
    int result = 0;
    const int n = GetRegionCount();
    if (n == 0) {
        result = kBadIndex;
    } else if (t <= 0) {
        found = 0;
    } else if (t >= starts_.back()) {
        found = n - 1;
    } else {
        for (int i = IndexEntry(t / bucketLength_ - 1); i < n - 1; ++i) {
            if (starts_[static_cast<size_t>(i)] - kEps <= t && t < starts_[static_cast<size_t>(i) + 1] - kEps) {
                found = i;
                break;
            }
        }
        // Reached for a t less than kEps before the last start: the scan no longer counts it to
        // the region before, and t >= starts_.back() did not hold either.
        if (found < 0) {
            const double last = starts_.back();
            if (last - kEps <= t && t < last + regions_.back()->GetDuration() - kEps)
                found = n - 1;
            else
                result = kBadIndex;
        }
    }
    if (index)
        *index = found;
    return result;
}

int CSmsTrack::FindFrameAtTime(double t, CSmsFrame** frame, int* regionIndex, double* regionStart,
                               int* frameIndex) const
{
    platform::Lock lock(lock_);
    if (frame)
        *frame = nullptr;
    int region = -1;
    if (const int result = GetRegionIndexAtTime(t, &region))
        return result;
    const double start = starts_[static_cast<size_t>(region)];
    const CSmsRegion* r = regions_[static_cast<size_t>(region)].get();
    int index = 0;
    if (const int result = r->GetFrameIndexAtTime(t - start, &index, nullptr))
        return result;
    if (frame)
        *frame = r->GetFrame(index);
    if (regionIndex)
        *regionIndex = region;
    if (regionStart)
        *regionStart = start;
    if (frameIndex)
        *frameIndex = index;
    return 0;
}

// Between the last frame of a region and the start of the next, the result is interpolated across
// the boundary; elsewhere the region answers itself. The gap case needs frames on both sides.
// Negative times and NaN are read as 0, and out gets the track time t, not the region's.
int CSmsTrack::GetFrameAtTime(double t, CSmsFrame* out, unsigned mask, const unsigned* denormalizeSet,
                              int residualSizeMinus1, int sampleRate, float rateRatio, const SmsHarmonicFill* fill,
                              int interpolateAll, CFrameSweep* sweep) const
{
    platform::Lock lock(lock_);
    const int n = GetRegionCount();
    if (n == 0 || !out)
        return kBadIndex;
    if (!(t >= 0))
        t = 0;
    const int index = LastRegionStartingBy(t);
    const double start = starts_[static_cast<size_t>(index)];
    const CSmsRegion* region = regions_[static_cast<size_t>(index)].get();
    const CSmsRegion* next = index + 1 < n ? regions_[static_cast<size_t>(index) + 1].get() : nullptr;
    const int count = region->GetFrameCount();
    const double lastTime = count > 0 ? region->TimeAt(count - 1) : 0.0;
    if (next && count > 0 && next->GetFrameCount() > 0 && t - start > lastTime + kEps) {
        // In the gap before the next region: between this region's last frame and the next one's first.
        CSmsFrame a;
        CSmsFrame b;
        region->TakeFrame(count - 1, &a, mask);
        next->TakeFrame(0, &b, mask);
        const double nextStart = starts_[static_cast<size_t>(index) + 1];
        // With the last frame at 0.98 s, the next region starting at 1.0 s and t = 0.99 s, x is
        // 0.5.
        const float x = static_cast<float>((t - start - lastTime) / (nextStart - start - lastTime));
        CFrameList::InterpolatePair(&a, &b, x, out, mask, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio,
                                    fill, interpolateAll, sweep ? sweep->Kept() : ~0u);
    } else {
        region->GetFrameAtTime(t - start, out, mask, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill,
                               interpolateAll, sweep);
    }
    out->SetTime(t);
    return 0;
}

int CSmsTrack::GetClassificationAtTime(double t, std::unique_ptr<SmsFrameClassification>* record) const
{
    platform::Lock lock(lock_);
    int region = -1;
    if (GetRegionIndexAtTime(t, &region) != 0)
        return kBadIndex;
    if (regions_[static_cast<size_t>(region)]->GetClassificationAtTime(t - starts_[static_cast<size_t>(region)],
                                                                     record) != 0)
        return kBadIndex;
    return 0;
}

// Counts the regions touched by t0 .. t1, the one holding t0 included and one starting exactly at
// t1 left out: starts 0, 1, 2, 3 with 0.5 .. 2.0 give first 0 and count 2. A track of one region
// answers 1 for whatever times.
int CSmsTrack::CountRegionsInRange(double t0, double t1, int* first) const
{
    platform::Lock lock(lock_);
    const int n = GetRegionCount();
    if (n == 0)
        return 0;
    if (first)
        *first = -1;
    if (n == 1) {
        if (first)
            *first = 0;
        return 1;
    }
    t0 = std::max(t0, 0.0);
    t1 = std::min(std::max(t1, t0), duration_);
    // After the scan i is the first region starting after t0, so region i - 1 holds t0.
    int i = IndexEntry(t0 / bucketLength_);
    while (i < n && !(starts_[static_cast<size_t>(i)] - kEps > t0))
        ++i;
    if (i >= n) {
        if (first)
            *first = n - 1;
        return 1;
    }
    if (first)
        *first = i - 1;
    int count = 1;
    for (int j = i; j < n && starts_[static_cast<size_t>(j)] < t1; ++j)
        ++count;
    return count;
}

// ---- Region-level operations ----

int CSmsTrack::InterpolateRegionShapes(int index)
{
    platform::Lock lock(lock_);
    const int n = GetRegionCount();
    if (index < 0 || index >= n)
        return 0;
    const char* refusal = nullptr;
    CSmsRegion* region = regions_[static_cast<size_t>(index)].get();
    CSmsRegion* left = index > 0 ? regions_[static_cast<size_t>(index) - 1].get() : nullptr;
    CSmsRegion* right = index + 1 < n ? regions_[static_cast<size_t>(index) + 1].get() : nullptr;
    if (!left)
        refusal = "Need at least one region on the left!";
    else if (!right)
        refusal = "Need at least one region on the right!";
    else if (left->GetFrameCount() == 0)
        refusal = "Left region has no frames!";
    else if (right->GetFrameCount() == 0)
        refusal = "Right region has no frames!";
    else if (region->GetFrameCount() == 0)
        refusal = "The region has no frames!";
    else
        for (int k = 0; k < region->GetFrameCount() && !refusal; ++k)
            if (!region->GetFrame(k)->GetSpectralShape())
                refusal = "All the frames in the region should have sine spectral shape extracted!";
    if (refusal) {
        lock.unlock(); // no message box under the track lock
        platform::ShowFormattedMessage("%s", refusal);
        return 0;
    }

    const CSmsFrame* a = left->GetFrame(left->GetFrameCount() - 1);
    const CSmsFrame* b = right->GetFrame(0);
    const CEnvelope* shapeA = a->GetSpectralShape();
    const CEnvelope* shapeB = b->GetSpectralShape();
    if (!shapeA || !shapeB)
        return 0;
    const CEnvelope* zonesA = a->GetZonePoints();
    const CEnvelope* zonesB = b->GetZonePoints();
    std::unique_ptr<CEnvelope> map;
    // With matching zone points on both sides, the map pairs each inner zone position on the left
    // with its counterpart on the right, and the ends 0 and 1 are fixed. Otherwise the shapes are
    // blended without a map.
    if (zonesA && zonesB && zonesA->GetPointCount() == zonesB->GetPointCount()) {
        map = std::make_unique<CEnvelope>();
        map->Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
        map->AddPoint(0.0, 0.0f);
        map->AddPoint(1.0, 1.0f);
        for (int k = 1; k < zonesA->GetPointCount() - 1; ++k) {
            double xa = 0.0, xb = 0.0;
            float y = 0.0f;
            zonesA->GetPoint(k, &xa, &y);
            zonesB->GetPoint(k, &xb, &y);
            map->AddPoint(xa, static_cast<float>(xb));
        }
    }
    const int count = region->GetFrameCount();
    for (int k = 0; k < count; ++k) {
        const float l = static_cast<float>(k + 1) / static_cast<float>(count + 2);
        CEnvelope* shape = region->GetFrame(k)->GetSpectralShape();
        if (map)
            shapeA->MorphAlongMapResampled(shapeB, shape, 1.0f - l, l, map.get(), 0.0);
        else
            shapeA->Interpolate(shapeB, shape, l, nullptr);
    }
    return 0;
}

int CSmsTrack::UpdateRegionEndTimes()
{
    platform::Lock lock(lock_);
    for (const auto& region : regions_) {
        const int n = region->GetFrameCount();
        // A region without frames has no last frame time, so its duration stands in.
        const double end = n > 0 ? region->TimeAt(n - 1) : region->GetDuration();
        region->GetStatistics().steadyStart = end;
        region->GetStatistics().steadyEnd = end;
    }
    return 0;
}

int CSmsTrack::ComputeVQIndices(const CCodebook* codebooks)
{
    if (!codebooks)
        return 0;
    platform::Lock lock(lock_);
    for (const auto& region : regions_)
        region->ComputeVQIndices(codebooks);
    return 0;
}

int CSmsTrack::SetRegionsFile(std::FILE* file)
{
    platform::Lock lock(lock_);
    for (const auto& region : regions_)
        region->SetFrameFile(file);
    return 0;
}

// The track takes the frame. If no region fits its time, kBadIndex is returned and the frame is
// destroyed with the parameter.
int CSmsTrack::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return kBadIndex;
    platform::Lock lock(lock_);
    return AddToRegion(frame->GetTime(), [&frame](CSmsRegion* region, double t, bool relative) {
        if (relative)
            frame->SetTime(t);
        // The qualified name calls CFrameList's own AddFrame, whatever CSmsRegion declares under
        // that name.
        region->CFrameList::AddFrame(std::move(frame));
    });
}

// Finds the region for track time t and lets add do the storing, so frames and stubs share one
// path. Callers hold lock_. With several regions t is made relative to the region's start and add
// is told so; with a single region t is passed on unchanged.
template <typename Add> int CSmsTrack::AddToRegion(double t, Add add)
{
    const int n = GetRegionCount();
    if (n == 0)
        return kBadIndex;
    int index = 0;
    if (n > 1) {
        if (!(starts_.front() - kEps <= t))
            return kBadIndex;
        index = LastRegionStartingBy(t);
        t -= starts_[static_cast<size_t>(index)];
    }
    CSmsRegion* region = regions_[static_cast<size_t>(index)].get();
    add(region, t, n > 1);
    // Storing in the last region may have lengthened it, so the track's duration follows. The
    // index is rebuilt only when more buckets are needed, not for each frame.
    if (index == n - 1) {
        duration_ = std::max(duration_, starts_[static_cast<size_t>(index)] + region->GetDuration());
        if (BucketCountFor(duration_) > GetBucketCount())
            RebuildTimeIndex(BucketCountFor(duration_));
    }
    return 0;
}
