#include "smsmodel/FrameList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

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

} // namespace

CFrameList::CFrameList() = default;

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
                               int interpolateAll) const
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
    CSmsFrame a;
    CSmsFrame b;
    TakeFrame(index, &a, mask);
    TakeFrame(index + 1, &b, mask);
    const float x = static_cast<float>((t - TimeAt(index)) / (TimeAt(index + 1) - TimeAt(index)));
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
                                 float rateRatio, const SmsHarmonicFill* fill, int interpolateAll)
{
    Denormalise(a, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill);
    Denormalise(b, denormalizeSet, residualSizeMinus1, sampleRate, rateRatio, fill);
    // Without interpolateAll the compact forms (shape, residual envelope, pitch and levels) are
    // the earlier frame's.
    constexpr unsigned kCompactForms = 0x1F80;
    const unsigned interpolated = interpolateAll ? mask : (mask | kCompactForms) ^ kCompactForms;
    a->Interpolate(b, out, interpolated, x, 3, sampleRate, residualSizeMinus1, rateRatio, 0, 0);
    if (!interpolateAll && (mask & kCompactForms))
        a->CopyPartsTo(out, mask & kCompactForms);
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
    // Readers on several threads share the frame file: its position and the bytes read go together under
    // the file's lock; the record is decoded from a buffer of the reading thread, outside the lock.
    thread_local std::vector<char> bytes;
    size_t got = 0;
    flockfile(frameFile_);
    {
        struct stat info {};
        int header[2] = {0, 0};
        const bool sized = fstat(fileno(frameFile_), &info) == 0;
        if (sized && offset < info.st_size && std::fseek(frameFile_, offset, SEEK_SET) == 0 &&
            std::fread(header, 1, sizeof header, frameFile_) == sizeof header) {
            // A length beyond the file's end is cut there; the decoder refuses the short record.
            const long long length =
                std::clamp<long long>(header[1], static_cast<long long>(sizeof header), info.st_size - offset);
            bytes.resize(static_cast<size_t>(length));
            std::memcpy(bytes.data(), header, sizeof header);
            got = sizeof header + std::fread(bytes.data() + sizeof header, 1, bytes.size() - sizeof header, frameFile_);
        }
    }
    funlockfile(frameFile_);
    if (got == 0)
        return 1;
    int result = 1;
    if (std::FILE* record = fmemopen(bytes.data(), got, "rb")) {
        {
            CChunkFile file(record, 0);
            file.containerTag = frameFileTag_;
            result = ReadRecordOfTag(&file, into);
        }
        std::fclose(record);
    }
    // The record holds the absolute time and sits at `offset` in the frame file; the list keeps its own time.
    into->SetStreamOffset(offset);
    into->SetTime(time);
    return result;
}
