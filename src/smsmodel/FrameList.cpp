#include "smsmodel/FrameList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr double kEps = CFrameList::kTimeTolerance;

float ClampFraction(double fraction)
{
    if (!(fraction > 0.0))
        return 0.0f;
    return fraction >= 1.0 ? 1.0f : static_cast<float>(fraction);
}

// The frame object of a stub: time, stream offset and track number alone.
std::unique_ptr<CSmsFrame> StubFrame(double time, int streamOffset, int trackNumber)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    frame->SetStreamOffset(streamOffset);
    frame->SetTrackNumber(trackNumber);
    return frame;
}

// Records longer than this are checked against the file's size before a buffer is made for them.
constexpr long long kCheckedLength = 1 << 20;
// Bytes a reading thread takes from a frame file at once: records are mostly a few dozen bytes and read
// in file order.
constexpr size_t kReadAheadBytes = 64 * 1024;

// Counts attachments of frame files to lists. A file descriptor number may name another file after a
// close, but only once that file has been attached: a read-ahead block of an earlier count is stale.
std::atomic<unsigned> frameFileEpoch{0};

// Up to `n` bytes of the file at `offset`, through the file descriptor's own positioned reads (no shared
// position, no lock).
size_t ReadAt(int fd, char* into, size_t n, long long offset)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, into + got, n - got, static_cast<off_t>(offset + static_cast<long long>(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// The bytes of a frame file a thread read last, with a memory stream over them for the record decoder.
// Nobody writes a frame file while it holds frames, so the block stays true while the file is attached.
class ReadAheadBlock {
public:
    ~ReadAheadBlock() { CloseStream(); }

    // The stream holding the `length` bytes at `offset` of the file from stream position offset - Start(),
    // or null when the file holds fewer; the block is read anew when it misses them.
    std::FILE* Cover(int fd, long long offset, size_t length)
    {
        const unsigned epoch = frameFileEpoch.load(std::memory_order_acquire);
        if (!Holds(fd, epoch, offset, length)) {
            CloseStream();
            if (!bytes_)
                bytes_ = std::make_unique<char[]>(kReadAheadBytes);
            fd_ = fd;
            epoch_ = epoch;
            start_ = offset;
            fill_ = ReadAt(fd, bytes_.get(), kReadAheadBytes, offset);
            if (fill_ > 0)
                stream_ = fmemopen(bytes_.get(), fill_, "rb");
            if (!stream_)
                fill_ = 0;
            else
                std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
        }
        return Holds(fd, epoch, offset, length) ? stream_ : nullptr;
    }
    long long Start() const { return start_; }
    const char* At(long long offset) const { return bytes_.get() + (offset - start_); }

private:
    static constexpr size_t kStreamBuffer = 512;

    bool Holds(int fd, unsigned epoch, long long offset, size_t length) const
    {
        return stream_ && fd == fd_ && epoch == epoch_ && offset >= start_ &&
               offset + static_cast<long long>(length) <= start_ + static_cast<long long>(fill_);
    }
    void CloseStream()
    {
        if (stream_)
            std::fclose(stream_);
        stream_ = nullptr;
        fill_ = 0;
    }

    std::unique_ptr<char[]> bytes_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    unsigned epoch_ = 0;
    long long start_ = 0;
    size_t fill_ = 0;
};

// A record longer than a read-ahead block, read whole into memory of the reading thread and decoded there;
// one running past the file's end is refused.
int ReadLongRecord(int fd, long long offset, long long length, int containerTag, CChunk* into)
{
    struct stat info {};
    if (length > kCheckedLength && (fstat(fd, &info) != 0 || info.st_size - offset < length))
        return 1;
    thread_local std::vector<char> bytes;
    bytes.resize(static_cast<size_t>(length));
    if (ReadAt(fd, bytes.data(), bytes.size(), offset) != bytes.size())
        return 1;
    std::FILE* record = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!record)
        return 1;
    int result = 1;
    {
        CChunkFile file(record, 0);
        file.containerTag = containerTag;
        result = ReadRecordOfTag(&file, into);
    }
    std::fclose(record);
    return result;
}

} // namespace

CFrameList::CFrameList() = default;

void CFrameList::SetFrameFile(std::FILE* file, int containerTag)
{
    frameFile_ = file;
    frameFileTag_ = containerTag;
    frameFileEpoch.fetch_add(1, std::memory_order_acq_rel);
}

CFrameList::~CFrameList()
{
    RemoveAll();
}

double CFrameList::TimeAt(int index) const
{
    if (!stubs_.empty() && !stubFramesMade_.load(std::memory_order_acquire))
        return stubs_[static_cast<size_t>(index)].time;
    return frames_[static_cast<size_t>(index)]->GetTime();
}

void CFrameList::MakeStubFrames() const
{
    if (stubs_.empty() || stubFramesMade_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(stubFramesLock_);
    if (stubFramesMade_.load(std::memory_order_relaxed))
        return;
    frames_.clear();
    frames_.reserve(stubs_.size());
    for (const StubRecord& stub : stubs_)
        frames_.push_back(StubFrame(stub.time, stub.streamOffset, stub.trackNumber));
    stubFramesMade_.store(true, std::memory_order_release);
}

void CFrameList::SettleStubs()
{
    if (stubs_.empty())
        return;
    MakeStubFrames();
    std::vector<StubRecord>().swap(stubs_);
    stubFramesMade_.store(false, std::memory_order_relaxed);
}

double CFrameList::LookupHop() const
{
    if (hop_ == -1.0)
        return GetFrameCount() > 1 ? TimeAt(1) : 0.0;
    return hop_;
}

void CFrameList::SizeCapacityFor(int count)
{
    SettleStubs();
    capacity_ = count <= 0 ? 0 : ((count - 1) / kGrowStep + 1) * kGrowStep;
    frames_.reserve(static_cast<size_t>(capacity_));
}

int CFrameList::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return 0;
    SettleStubs();
    const double t = frame->GetTime();
    frames_.insert(frames_.begin() + InsertionPoint(t), std::move(frame));
    if (duration_ + kEps < t)
        duration_ = t;
    return 0;
}

int CFrameList::AddStub(double time, int streamOffset, int trackNumber)
{
    // A list of frame objects takes one more.
    if (!frames_.empty() || stubFramesMade_.load(std::memory_order_relaxed))
        return AddFrame(StubFrame(time, streamOffset, trackNumber));
    stubs_.insert(stubs_.begin() + InsertionPoint(time), StubRecord{time, streamOffset, trackNumber});
    if (duration_ + kEps < time)
        duration_ = time;
    return 0;
}

int CFrameList::InsertionPoint(double t)
{
    const int n = GetFrameCount();
    // The stated capacity grows in steps of ten; the storage grows geometrically underneath, so that
    // long lists do not copy their pointers every tenth frame.
    if (n % kGrowStep == 0)
        capacity_ = n == 0 ? kGrowStep : ((n + 1) / kGrowStep + 1) * kGrowStep;
    int at;
    if (t <= kEps) {
        at = 0;
    } else if (n == 0 || t > TimeAt(n - 1) + kEps) {
        at = n;
    } else {
        // First frame whose time exceeds t + eps: halve down to a few candidates, then scan.
        int lo = 0;
        int hi = n;
        while (hi - lo > 4) {
            const int mid = (lo + hi) / 2;
            if (TimeAt(mid) > t + kEps)
                hi = mid + 1;
            else
                lo = mid + 1;
        }
        at = hi;
        for (int i = lo; i < hi; ++i) {
            if (TimeAt(i) > t + kEps) {
                at = i;
                break;
            }
        }
    }
    return at;
}

int CFrameList::AddFrameLarge(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return 0;
    SettleStubs();
    const double t = frame->GetTime();
    // The stated capacity grows in steps of a thousand; push_back grows the storage geometrically, so
    // that a region of an hour of frames does not copy its pointers every thousandth frame.
    if (GetFrameCount() >= capacity_)
        capacity_ += kLargeGrowStep;
    frames_.push_back(std::move(frame));
    if (duration_ + kEps < t)
        duration_ = t;
    return 0;
}

int CFrameList::RemoveAll()
{
    std::vector<std::unique_ptr<CSmsFrame>>().swap(frames_);
    std::vector<StubRecord>().swap(stubs_);
    stubFramesMade_.store(false, std::memory_order_relaxed);
    capacity_ = 0;
    return 0;
}

std::vector<std::unique_ptr<CSmsFrame>> CFrameList::DetachAll()
{
    SettleStubs();
    std::vector<std::unique_ptr<CSmsFrame>> detached;
    detached.swap(frames_);
    capacity_ = 0;
    return detached;
}

int CFrameList::RemoveFrameAt(int index, std::unique_ptr<CSmsFrame>* taken)
{
    if (index < 0 || index >= GetFrameCount())
        return 1;
    SettleStubs();
    std::unique_ptr<CSmsFrame> frame = std::move(frames_[static_cast<size_t>(index)]);
    frames_.erase(frames_.begin() + index);
    if (taken)
        *taken = std::move(frame);
    return 0;
}

std::vector<std::unique_ptr<CSmsFrame>> CFrameList::DetachLast(int count)
{
    SettleStubs();
    const auto first = frames_.end() - std::clamp(count, 0, static_cast<int>(frames_.size()));
    std::vector<std::unique_ptr<CSmsFrame>> taken(std::make_move_iterator(first), std::make_move_iterator(frames_.end()));
    frames_.erase(first, frames_.end());
    return taken;
}

void CFrameList::PrependFrames(std::vector<std::unique_ptr<CSmsFrame>> frames)
{
    SettleStubs();
    frames.erase(std::remove(frames.begin(), frames.end(), nullptr), frames.end());
    frames_.insert(frames_.begin(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    capacity_ = 0;
    constexpr size_t kAhead = 8; // frame records are scattered over the heap: read ahead
    for (size_t k = 0; k < frames_.size(); ++k) {
        if (k + kAhead < frames_.size())
            __builtin_prefetch(frames_[k + kAhead].get());
        if (static_cast<std::ptrdiff_t>(k) >= capacity_)
            capacity_ += kLargeGrowStep;
        if (duration_ + kEps < frames_[k]->GetTime())
            duration_ = frames_[k]->GetTime();
    }
}

int CFrameList::DeleteFramesInRange(double t0, double t1)
{
    const int n = GetFrameCount();
    if (n == 0)
        return 0;
    t0 = std::max(t0, 0.0);
    t1 = std::max(t1, 0.0);
    if (t1 < t0 || t0 > duration_)
        return 2;
    int first = 0;
    GetFrameIndexAtTime(t0, &first, nullptr);
    if (TimeAt(first) + kEps < t0)
        ++first;
    int last = n - 1;
    if (first < n - 1)
        GetFrameIndexAtTime(t1, &last, nullptr);
    last = std::min(last, n - 1);
    SettleStubs();
    if (last >= first)
        frames_.erase(frames_.begin() + first, frames_.begin() + last + 1);
    return 0;
}

int CFrameList::GetFrameIndexAtTime(double t, int* index, float* fraction) const
{
    int i = 0;
    float f = 0.0f;
    int result = 0;
    const int n = GetFrameCount();
    if (n == 0) {
        result = 1;
    } else if (t <= -kEps || std::isnan(t)) {
        result = 2;
    } else if (t < kEps) {
        // index 0, fraction 0
    } else if (t >= TimeAt(n - 1) - kEps) {
        i = n - 1;
    } else {
        const double h = LookupHop();
        if (uniformHop_ && n > 1 && h > 0.0) {
            // Frames at multiples of the hop: pure arithmetic (the quotient is compared in double,
            // so a tiny hop cannot overflow the index).
            const double q = (t + kEps) / h;
            i = q >= n - 1 ? n - 1 : static_cast<int>(q);
        } else {
            // The frame strictly before t: halve [lo, hi) down to a few candidates, then scan for
            // the first frame at or after t.
            int lo = 0;
            int hi = n;
            while (hi - lo > 4) {
                const int mid = (lo + hi) / 2;
                if (t + kEps < TimeAt(mid))
                    hi = mid + 1;
                else
                    lo = mid;
            }
            int first = n;
            for (int k = lo; k < hi; ++k) {
                if (t <= TimeAt(k)) {
                    first = k;
                    break;
                }
            }
            i = first == 0 ? 0 : first - 1;
        }
        if (n > 1 && h > 0.0)
            f = ClampFraction((t - TimeAt(i)) / h);
    }
    if (index)
        *index = i;
    if (fraction)
        *fraction = f;
    return result;
}

int CFrameList::GetFramePairAtTime(double t, CSmsFrame** frame, CSmsFrame** next, float* fraction) const
{
    int index = 0;
    float f = 0.0f;
    const int result = GetFrameIndexAtTime(t, &index, &f);
    if (result != 0) {
        *frame = nullptr;
        *next = nullptr;
        *fraction = 0.0f;
        return result;
    }
    *frame = GetFrame(index);
    *next = f > 0.0f && index + 1 < GetFrameCount() ? GetFrame(index + 1) : *frame;
    *fraction = f;
    return 0;
}

CFrameSweep::CFrameSweep(unsigned kept) : kept_(kept)
{
}

CFrameSweep::~CFrameSweep() = default;

void CFrameList::TakeFrame(int index, CSmsFrame* into, unsigned mask) const
{
    if (!frameFile_) {
        GetFrame(index)->CopyTo(into, mask, 1);
        return;
    }
    LoadFrameAt(index, into);
    into->Clear(mask ^ CSmsFrame::kComponentBits, 0);
}

int CFrameList::GetFrameAtTime(double t, CSmsFrame* out, unsigned mask, const unsigned* denormalizeSet,
                               int residualSizeMinus1, int sampleRate, float rateRatio, const SmsHarmonicFill* fill,
                               int interpolateAll, CFrameSweep* sweep) const
{
    const int n = GetFrameCount();
    if (n == 0 || !out)
        return 1;
    t = std::clamp(t, 0.0, std::max(duration_, 0.0));
    out->SetTime(t);
    int index = 0;
    GetFrameIndexAtTime(t, &index, nullptr);
    auto denormalise = [&](CSmsFrame* frame) {
        Denormalise(frame, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill);
    };
    if (index + 1 >= n && !(n == 1 && t <= TimeAt(0))) {
        TakeFrame(n - 1, out, mask);
        out->SetTime(t);
        denormalise(out);
        return 0;
    }
    if (index + 1 >= n || t <= TimeAt(index) + kEps || t >= TimeAt(index + 1) - kEps) {
        TakeFrame(index + 1 < n && t > TimeAt(index) + kEps ? index + 1 : index, out, mask);
        denormalise(out);
        if (rateRatio != 1.0f && (mask & CSmsFrame::Waveform))
            out->ResampleWaveformByRatio(rateRatio);
        return 0;
    }
    const float x = static_cast<float>((t - TimeAt(index)) / (TimeAt(index + 1) - TimeAt(index)));
    if (sweep && denormalizeSet && *denormalizeSet) {
        // The slots of the two neighbours; one missing is taken into the slot the other does not hold.
        int slots[2];
        for (int k = 0; k < 2; ++k) {
            slots[k] = -1;
            for (int s = 0; s < 2; ++s)
                if (sweep->lists_[s] == this && sweep->indices_[s] == index + k && sweep->frames_[s])
                    slots[k] = s;
        }
        for (int k = 0; k < 2; ++k) {
            if (slots[k] >= 0)
                continue;
            const int s = slots[1 - k] == 0 ? 1 : 0;
            std::unique_ptr<CSmsFrame>& frame = sweep->frames_[s];
            if (!frame)
                frame = std::make_unique<CSmsFrame>();
            frame->Clear(0xFFFFFFFFu, /*keepMemory=*/1);
            TakeFrame(index + k, frame.get(), mask);
            denormalise(frame.get());
            sweep->lists_[s] = this;
            sweep->indices_[s] = index + k;
            slots[k] = s;
        }
        InterpolateNeighbours(*sweep->frames_[slots[0]], *sweep->frames_[slots[1]], x, out, mask & sweep->Kept(),
                              residualSizeMinus1, sampleRate, rateRatio, interpolateAll);
        return 0;
    }
    CSmsFrame a;
    CSmsFrame b;
    TakeFrame(index, &a, mask);
    TakeFrame(index + 1, &b, mask);
    InterpolatePair(&a, &b, x, out, mask, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill,
                    interpolateAll);
    return 0;
}

void CFrameList::Denormalise(CSmsFrame* frame, const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate,
                             float rateRatio, const SmsHarmonicFill* fill)
{
    if (denormalizeSet && *denormalizeSet)
        frame->Denormalize(*denormalizeSet, residualSizeMinus1, 0.0f, fill,
                           static_cast<float>(static_cast<float>(sampleRate) * rateRatio * 0.5),
                           static_cast<float>(sampleRate * 0.5), 0.0f, nullptr, 0.0f, 0, 1, 1);
}

void CFrameList::InterpolatePair(CSmsFrame* a, CSmsFrame* b, float x, CSmsFrame* out, unsigned mask,
                                 const unsigned* denormalizeSet, int residualSizeMinus1, int sampleRate,
                                 float rateRatio, const SmsHarmonicFill* fill, int interpolateAll, unsigned kept)
{
    Denormalise(a, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill);
    Denormalise(b, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill);
    InterpolateNeighbours(*a, *b, x, out, denormalizeSet && *denormalizeSet ? mask & kept : mask, residualSizeMinus1,
                          sampleRate, rateRatio, interpolateAll);
}

void CFrameList::InterpolateNeighbours(const CSmsFrame& a, const CSmsFrame& b, float x, CSmsFrame* out, unsigned mask,
                                       int residualSizeMinus1, int sampleRate, float rateRatio, int interpolateAll)
{
    // Without interpolateAll the compact forms (shape, residual envelope, pitch and levels) are
    // the earlier frame's.
    constexpr unsigned kCompactForms = 0x1F80;
    const unsigned interpolated = interpolateAll ? mask : (mask | kCompactForms) ^ kCompactForms;
    a.Interpolate(&b, out, interpolated, x, 3, sampleRate, residualSizeMinus1, rateRatio, 0, 0);
    if (!interpolateAll && (mask & kCompactForms))
        a.CopyPartsTo(out, mask & kCompactForms);
}

int CFrameList::GetClassificationAtTime(double t, std::unique_ptr<SmsFrameClassification>* record) const
{
    if (!record)
        return 1;
    record->reset();
    const int n = GetFrameCount();
    if (n == 0)
        return 1;
    t = std::clamp(t, 0.0, std::max(duration_, 0.0));
    int index = 0;
    GetFrameIndexAtTime(t, &index, nullptr);
    if (index + 1 < n && !(TimeAt(index + 1) - t - kEps > t - TimeAt(index)))
        ++index;
    CSmsFrame loaded;
    const CSmsFrame* chosen = GetFrameContent(index, &loaded);
    const SmsFrameClassification* source = chosen ? chosen->GetClassification() : nullptr;
    if (!source)
        return 1;
    *record = std::make_unique<SmsFrameClassification>(*source);
    return 0;
}

int CFrameList::LoadFrameAt(int index, CSmsFrame* into) const
{
    if (index < 0 || index >= GetFrameCount())
        return 1;
    if (stubs_.empty() || stubFramesMade_.load(std::memory_order_acquire))
        return LoadStub(frames_[static_cast<size_t>(index)].get(), into);
    const StubRecord& stub = stubs_[static_cast<size_t>(index)];
    return LoadRecord(stub.time, stub.streamOffset, into);
}

const CSmsFrame* CFrameList::GetFrameContent(int index, CSmsFrame* scratch) const
{
    if (!frameFile_)
        return GetFrame(index);
    scratch->Clear(CSmsFrame::kComponentBits, 0);
    return LoadFrameAt(index, scratch) == 0 ? scratch : nullptr;
}

int CFrameList::LoadFramesIntoMemory()
{
    if (!frameFile_)
        return 0;
    SettleStubs();
    for (const auto& frame : frames_) {
        if (!IsStub(*frame))
            continue;
        // The frame keeps its own track number, as a frame read in full takes the reading track's.
        const int trackNumber = frame->GetTrackNumber();
        const int result = LoadStub(frame.get(), frame.get());
        frame->SetTrackNumber(trackNumber);
        if (result)
            return result;
    }
    SetFrameFile(nullptr);
    return 0;
}

bool CFrameList::IsStub(const CSmsFrame& frame) const
{
    return frameFile_ && !(frame.GetFlags() & CSmsFrame::kComponentBits);
}

int CFrameList::LoadStub(const CSmsFrame* stub, CSmsFrame* into) const
{
    if (!frameFile_ || !stub || !into)
        return 1;
    return LoadRecord(stub->GetTime(), stub->GetStreamOffset(), into);
}

int CFrameList::LoadRecord(double time, int offset, CSmsFrame* into) const
{
    if (!frameFile_ || !into)
        return 1;
    if (offset < 0)
        return 1;
    // Readers on several threads share the frame file: each reads blocks of it into memory of its own and
    // decodes the records there.
    const int fd = fileno(frameFile_);
    thread_local ReadAheadBlock block;
    constexpr size_t kHeader = 2 * sizeof(int);
    std::FILE* stream = block.Cover(fd, offset, kHeader);
    if (!stream)
        return 1;
    int header[2] = {0, 0};
    std::memcpy(header, block.At(offset), kHeader);
    const auto length = static_cast<long long>(std::max<int>(header[1], static_cast<int>(kHeader)));
    int result = 1;
    if (length <= static_cast<long long>(kReadAheadBytes)) {
        // A record running past the file's end is refused, as the decoder would refuse it.
        stream = block.Cover(fd, offset, static_cast<size_t>(length));
        if (!stream)
            return 1;
        CChunkFile file(stream, static_cast<int>(offset - block.Start()));
        file.containerTag = frameFileTag_;
        result = ReadRecordOfTag(&file, into);
    } else {
        result = ReadLongRecord(fd, offset, length, frameFileTag_, into);
    }
    // The record holds the absolute time and sits at `offset` in the frame file; the list keeps its own time.
    into->SetStreamOffset(offset);
    into->SetTime(time);
    return result;
}
