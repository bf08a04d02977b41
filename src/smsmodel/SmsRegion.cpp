/*
 * Holds a run of frames with times relative to the region's start, stores it with its optional
 * fields, and derives statistics from it. AddFrame feeds running means and point accumulators;
 * ComputeShapeAverage, ComputeShapePeaks and ComputeSteadyPart later turn accumulators and frames
 * into results, and ResetStatistics empties the accumulated state. The bits in flags_,
 * statisticsMask_ and envelopeMask_ decide which fields a record has, so writer and reader must
 * test them in the same order. Frames may be stubs whose content lies in a frame file, set after a
 * block was written or read with a disk cache. frameBlockOffset_ lets later calls read single
 * frames from the block without loading the region.
 */
#include "smsmodel/SmsRegion.h"

#include <algorithm>
#include <cmath>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "core/ChunkWriteJournal.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr unsigned kAllComponents = CSmsFrame::kComponentBits;

// Running mean over index + 1 values, in the stored precision.
float RunningMean(float mean, float value, int index)
{
    // index is the number of values already in the mean, so index 0 replaces whatever mean held
    // before. With mean 4, value 10 and index 2 the result is (2 * 4 + 10) / 3 = 6.
    return (static_cast<float>(index) * mean + value) / static_cast<float>(index + 1);
}

// Feature scalar 6 (the waveform level in dB) of a frame, when it has its features record.
bool WaveformLevel(const CSmsFrame* frame, float* level)
{
    const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    if (!features)
        return false;
    *level = features->value[SmsFrameFeatures::kWaveformLevelDb];
    return true;
}

// Determinant by expansion along the first row. AccumulateShapePeaks uses it for the matrix itself
// and for the three matrices with one column replaced.
double Det3(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace

CSmsRegion::CSmsRegion() : CChunk(kTag)
{
    uniformHop_ = 1;
    ConfigureAccumulator(&envelopes_[0]);
    ConfigureAccumulator(&shapeAccumulator_);
    ConfigureAccumulator(&peakAccumulator_);
    ConfigureAccumulator(&peakDensity_);
}

CSmsRegion::~CSmsRegion() = default;

std::unique_ptr<CChunk> CSmsRegion::CreateObject()
{
    return std::make_unique<CSmsRegion>();
}

const char* CSmsRegion::GetKindName(int kind)
{
    static const char* const names[] = {
        "VOICED ATTACK",      "VOICED STEADY STATE", "VOICED RELEASE", "VOICED ARTICULATION",
        "UNVOICED FRICATIVE", "UNVOICED PLOSIVE",    "SILENCE"};
    // A kind outside 0 to 6 gives null, so the result needs a check before it is used as text.
    return kind >= 0 && kind < 7 ? names[kind] : nullptr;
}

void CSmsRegion::ConfigureAccumulator(CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                        20000.0f, 0.0f, 1, 0, 0);
}

void CSmsRegion::SetOptionalEnvelope(std::unique_ptr<CEnvelope> envelope)
{
    // Pointer and mask bit change together here: null drops the envelope and clears the bit.
    optionalEnvelope_ = std::move(envelope);
    if (optionalEnvelope_)
        envelopeMask_ |= kOptionalEnvelopeBit;
    else
        envelopeMask_ &= static_cast<uint8_t>(~kOptionalEnvelopeBit);
}

int CSmsRegion::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return 0;
    // The statistics come before the move, which leaves frame empty. GetFrameCount() is then still
    // the number of frames ahead of this one, the index the running means need; the first frame of
    // an empty list has index 0 and starts the means afresh.
    AccumulateFeatures(frame.get(), GetFrameCount());
    AccumulateSpectralShape(frame.get());
    AccumulateShapePeaksIfEnabled(frame.get());
    return CFrameList::AddFrame(std::move(frame));
}

// ---------------------------------------------------------------------------------------------------------------
// The "RGN " record

// Visits the statistics the mask names, in their stored order, with one handler per value type.
template <typename S, typename OnInt, typename OnFloats, typename OnDouble>
void VisitStatistics(uint32_t mask, S& s, OnInt onInt, OnFloats onFloats, OnDouble onDouble)
{
    // WriteStatistics and ReadStatistics both come through here, so the order of these tests is
    // the layout of the record. Moving a field or giving it another bit makes existing records
    // read wrongly.
    if (mask & 0x1)
        onInt(&s.carried);
    const std::array scalars = {&s.pitch,         &s.pitchError, &s.level, &s.harmonicDeviation, &s.zeroCrossingRate,
                                &s.residualRatio, &s.bandRatio};
    // Runs from 1 to 7, so pitch has mask 0x2 and bandRatio 0x80. The increment sits inside the
    // test and happens for clear bits too, which keeps scalars and bits in step.
    int bit = 1;
    for (auto* value : scalars)
        if (mask & (1u << bit++))
            onFloats(value, 1);
    if (mask & 0x100)
        onDouble(&s.steadyStart);
    if (mask & 0x200)
        onDouble(&s.steadyEnd);
    if (mask & 0x400)
        onFloats(s.cepstrum.data(), static_cast<int>(s.cepstrum.size()));
    if (mask & 0x800)
        onFloats(s.bandEnergies.data(), static_cast<int>(s.bandEnergies.size()));
    if (mask & 0x1000)
        onFloats(s.scores.data(), static_cast<int>(s.scores.size()));
}

int CSmsRegion::WriteStatistics(CChunkFile* file) const
{
    // In this const method S is deduced as a const type, which is why the handlers take pointers
    // to const.
    VisitStatistics(
        statisticsMask_, statistics_, [file](const int32_t* v) { file->WriteInt(v); },
        [file](const float* v, int n) { file->WriteFloats(v, n); }, [file](const double* v) { file->WriteDouble(v); });
    return 0;
}

int CSmsRegion::ReadStatistics(CChunkFile* file)
{
    VisitStatistics(
        statisticsMask_, statistics_, [file](int32_t* v) { file->ReadInt(v); },
        [file](float* v, int n) { file->ReadFloats(v, n); }, [file](double* v) { file->ReadDouble(v); });
    return 0;
}

int CSmsRegion::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteDouble(&duration_);
    file->WriteBuffer(&kind_, 1);
    // Inside an SMS file the frames go after the generics, where the file's header block indexes them,
    // and not into the region's record as well (they would be read twice).
    const uint8_t flags = file->ownerFile ? static_cast<uint8_t>(flags_ & ~kHasFrames) : flags_;
    // From here on flags_ decides about the optional fields and the local flags about the frames
    // alone. The two differ only in the frames bit.
    file->WriteBuffer(&flags, 1);
    if (flags_ & kHasStatistics) {
        file->WriteValue32(&statisticsMask_);
        WriteStatistics(file);
    }
    if (flags_ & kHasPhoneticUnit)
        file->WriteBuffer(&phoneticUnit_, 1);
    if (flags_ & kHasLyricNote)
        file->WriteInt(&lyricNoteIndex_);
    if (flags_ & kHasPath) {
        // A count, then x and y of each point, 16 bytes a point; ReadBody checks the count against
        // that size.
        const int n = static_cast<int>(path_.size());
        file->WriteInt(&n);
        for (const PathPoint& point : path_) {
            file->WriteDouble(&point.x);
            file->WriteDouble(&point.y);
        }
    }
    if (flags_ & kHasMarkers) {
        file->WriteInt(&markerCount_);
        file->WriteDoubles(markers_.data(), markerCount_);
    }
    if (flags_ & kHasFeatures) {
        // A flag set without a record writes a zero record.
        const RegionFeatures features = features_ ? *features_ : RegionFeatures{};
        file->WriteFloat(&features.AvgPitch);
        file->WriteFloat(&features.PitchInterval);
        file->WriteDouble(&features.Duration);
        file->WriteFloat(&features.PitchSlope);
        file->WriteFloat(&features.EnergySlope);
        // These two values share the flag of the features record but live outside it, so they are
        // written even when features_ is null.
        file->WriteInts(featureValues_.data(), 2);
    }
    // The optional envelope's bit says whether its record follows.
    uint8_t mask = envelopeMask_ & static_cast<uint8_t>(~kOptionalEnvelopeBit);
    if (optionalEnvelope_)
        mask |= kOptionalEnvelopeBit;
    file->WriteBuffer(&mask, 1);
    for (int k = 0; k < kEnvelopeCount; ++k)
        if (mask & (1u << k))
            envelopes_[k].Write(file);
    if (optionalEnvelope_)
        optionalEnvelope_->Write(file);
    if (flags & kHasFrames) {
        // The journal is given the field before the assignment below changes it, so the order of
        // these two steps matters.
        if (CChunkWriteJournal* journal = CChunkWriteJournal::Of(file))
            journal->RecordInt(&frameBlockOffset_);
        // The offset is that of the frame count, the first thing WriteFrames writes. The region
        // start 0.0 leaves the frame times relative to the region.
        frameBlockOffset_ = file->GetPosition();
        return WriteFrames(file, 0.0);
    }
    return 0;
}

int CSmsRegion::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // Frames, frame file and block offset belong together and are dropped together. Other optional
    // fields are not cleared: one whose bit is clear in the new record keeps its old value, and
    // flags_ tells whether it counts.
    RemoveAll();
    SetFrameFile(nullptr);
    frameBlockOffset_ = 0;
    // A short read, a NaN, an infinity or a negative duration ends the read here, with the
    // duration set to 0 and the file marked as failed.
    if (file->ReadDouble(&duration_) != 8 || !(std::isfinite(duration_) && duration_ >= 0.0)) {
        duration_ = 0.0;
        file->SetError();
        return kChunkBadRecord;
    }
    file->ReadByte(&kind_);
    file->ReadByte(&flags_);
    if (flags_ & kHasStatistics) {
        file->ReadValue32(&statisticsMask_);
        ReadStatistics(file);
    }
    if (flags_ & kHasPhoneticUnit)
        file->ReadByte(&phoneticUnit_);
    if (flags_ & kHasLyricNote)
        file->ReadInt(&lyricNoteIndex_);
    if (flags_ & kHasPath) {
        int n = 0;
        // The count has to pass CheckSize, at 16 bytes a point, before it sizes the two vectors
        // below.
        if (file->ReadInt(&n) != 4 || !file->CheckSize(n, 16))
            return kChunkBadRecord;
        // The pairs are read as one flat array and then split: point 3 takes its x from value 6
        // and its y from value 7.
        std::vector<double> values(2 * static_cast<size_t>(n));
        file->ReadDoubles(values.data(), 2 * n);
        path_.assign(static_cast<size_t>(n), PathPoint{});
        for (int i = 0; i < n; ++i)
            path_[static_cast<size_t>(i)] =
                PathPoint{values[2 * static_cast<size_t>(i)], values[2 * static_cast<size_t>(i) + 1]};
    }
    if (flags_ & kHasMarkers) {
        int m = 0;
        if (file->ReadInt(&m) != 4 || !file->CheckSize(m, 8))
            return kChunkBadRecord;
        // With 12 stored markers and room for ten, ten are read and the Seek below moves on by 8 *
        // 2 = 16 bytes.
        markerCount_ = std::min(m, kMaxMarkers);
        file->ReadDoubles(markers_.data(), markerCount_);
        // Markers beyond the tenth are skipped so that the fields after them are read intact.
        if (m > kMaxMarkers)
            file->Seek(file->GetPosition() + 8 * (m - kMaxMarkers));
    }
    if (flags_ & kHasFeatures) {
        if (!features_)
            features_ = std::make_unique<RegionFeatures>();
        file->ReadFloat(&features_->AvgPitch);
        file->ReadFloat(&features_->PitchInterval);
        file->ReadDouble(&features_->Duration);
        file->ReadFloat(&features_->PitchSlope);
        file->ReadFloat(&features_->EnergySlope);
        file->ReadInts(featureValues_.data(), 2);
    }
    // The mask is read before the envelopes because it names the records that follow, in rising
    // bit order with the optional one last, as WriteBody puts them.
    file->ReadByte(&envelopeMask_);
    for (int k = 0; k < kEnvelopeCount; ++k)
        if (envelopeMask_ & (1u << k))
            if (const int result = ReadRecordOfTag(file, &envelopes_[k]))
                return result;
    if (envelopeMask_ & kOptionalEnvelopeBit) {
        if (!optionalEnvelope_)
            optionalEnvelope_ = std::make_unique<CEnvelope>();
        if (const int result = ReadRecordOfTag(file, optionalEnvelope_.get()))
            return result;
    } else {
        // A clear bit removes an envelope left from before, so that pointer and bit agree after
        // the read.
        optionalEnvelope_.reset();
    }
    if (flags_ & kHasFrames) {
        // Kept even when the frames are not read now: ReadFrameCount and ScanFrameBlock seek to it
        // later, and take 0 to mean that there is no block.
        frameBlockOffset_ = file->GetPosition();
        // Otherwise the frames stay in the file and the chunk reader moves past them.
        if (file->readFrames)
            return ReadFrames(file, 0.0);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The frame block

int CSmsRegion::WriteFrames(CChunkFile* file, double regionStart)
{
    const int n = GetFrameCount();
    file->WriteInt(&n);
    // A reader puts each frame at the region's start (within the tolerance) before all others, so the
    // frames there are written last first: read back, they stand in the order they have here.
    int atStart = 0;
    // Adding and subtracting regionStart repeats the arithmetic of a write followed by ReadFrames,
    // so the test sees the time the reader will get, rounding included.
    while (atStart < n && (TimeAt(atStart) + regionStart) - regionStart <= kTimeTolerance)
        ++atStart;
    for (int k = 0; k < n; ++k) {
        // With five frames, three of them at the start, the order written is 2, 1, 0, 3, 4.
        const int i = k < atStart ? atStart - 1 - k : k;
        CSmsFrame* frame = GetFrame(i);
        // The record holds the shifted time. The shift is taken back after the write, so the frame
        // in memory returns to region time.
        frame->SetTime(frame->GetTime() + regionStart);
        if (CSmsFile* owner = file->ownerFile) {
            const double time = frame->GetTime();
            // Position and time go to the owner's header ahead of the write, while the file still
            // stands at the start of this frame's record.
            owner->PutHeaderInt(file->GetPosition());
            owner->PutHeaderDouble(&time);
        }
        frame->SetTrackNumber(file->trackCounter);
        // A stub takes its content from the frame file; a frame that holds content is written as it stands.
        if (IsStub(*frame))
            LoadStub(frame, frame);
        frame->Write(file);
        // With a disk cache the frame gives up its content once it is in the file; the
        // SetFrameFile call after the loop names the place to load it from again.
        if (file->diskCache)
            frame->Clear(kAllComponents, 0);
        frame->SetTime(frame->GetTime() - regionStart);
    }
    // Changed only after the loop, because LoadStub may need the former frame file until the last
    // frame is written. Without a disk cache the region ends up with no frame file.
    SetFrameFile(file->diskCache ? file->GetFile() : nullptr, file->containerTag);
    // The writes in the loop are not checked one by one; a failure shows up here through the
    // file's error state.
    return file->HasError() ? kChunkWriteFailed : 0;
}

int CSmsRegion::ReadFrames(CChunkFile* file, double regionStart)
{
    // Replaces the frames held. When a record turns out bad, the frames read before it stay in the
    // list and the error is returned.
    RemoveAll();
    SetFrameFile(nullptr);
    int n = 0;
    // Every frame record takes at least its 8-byte header.
    if (file->ReadInt(&n) != 4 || !file->CheckSize(n, 8))
        return kChunkBadRecord;
    for (int i = 0; i < n; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        if (const int result = ReadRecordOfTag(file, frame.get()))
            return result;
        frame->SetTime(frame->GetTime() - regionStart);
        // Times a little below 0 pass, since taking off regionStart can leave a rounding error.
        // The test is negated so that a NaN fails it as well.
        if (!(std::isfinite(frame->GetTime()) && frame->GetTime() >= -kTimeTolerance)) {
            file->SetError();
            return kChunkBadRecord;
        }
        // The plain pointer is taken because frame is empty after the move. The components are
        // cleared only after AddFrame, whose accumulators still read them.
        CSmsFrame* added = frame.get();
        AddFrame(std::move(frame));
        if (file->diskCache)
            added->Clear(kAllComponents, 0);
    }
    if (file->diskCache)
        SetFrameFile(file->GetFile(), file->containerTag);
    return 0;
}

int CSmsRegion::ReadFrameCount(CChunkFile* file)
{
    if (frameBlockOffset_ == 0)
        return 0;
    // Leaves the file just behind the count, at the first frame record; ReadFrameFromFile starts
    // its skipping from there.
    file->Seek(frameBlockOffset_);
    int n = 0;
    if (file->ReadInt(&n) != 4)
        return 0;
    return n;
}

int CSmsRegion::ReadFrameFromFile(CChunkFile* file, int index, CSmsFrame* frame)
{
    // The result is 0 on each path, also when there is no block or the index is out of range, so
    // it does not tell whether a frame was read.
    if (!frame)
        return 0;
    const int n = ReadFrameCount(file);
    if (n <= 0)
        return 0;
    // -2 names the last frame. -1 has no special meaning here and is refused with the other bad
    // indices.
    if (index == -2)
        index = n - 1;
    if (index < 0 || index >= n)
        return 0;
    // Records differ in length, so the ones in front have to be passed one at a time, and the cost
    // grows with the index.
    for (int i = 0; i < index; ++i)
        if (file->SkipChunk() != 0)
            return 0;
    ReadRecordOfTag(file, frame);
    return 0;
}

int CSmsRegion::ScanFrameBlock(CChunkFile* file, std::vector<BlockEntry>* entries) const
{
    // Notes offset and time from the head of each record without building a frame. After a bad
    // record the entries found so far stay in the vector beside the error result.
    entries->clear();
    if (frameBlockOffset_ == 0)
        return 0;
    file->Seek(frameBlockOffset_);
    int n = 0;
    if (file->ReadInt(&n) != 4 || !file->CheckSize(n, 8))
        return kChunkBadRecord;
    for (int i = 0; i < n; ++i) {
        const int start = file->GetPosition();
        CChunkHeader header;
        int track = 0;
        double time = 0.0;
        // The least length of 20 is the 8-byte header, the 4-byte track number and the 8-byte time
        // that are read here.
        if (header.Read(file) != 0 || header.GetTag() != ChunkTag("FRM ") || header.GetLength() < 20 ||
            file->ReadInt(&track) != 4 || file->ReadDouble(&time) != 8)
            return kChunkBadRecord;
        entries->push_back(BlockEntry{start, time});
        // The length counts from the start of the header, so this lands on the next record. As it
        // is at least 20, the scan moves forward with each step.
        file->Seek(start + header.GetLength());
    }
    return 0;
}

int CSmsRegion::ReadFramesAroundTime(CChunkFile* file, double t, std::unique_ptr<CSmsFrame>* before,
                                     std::unique_ptr<CSmsFrame>* after, float* fraction)
{
    before->reset();
    after->reset();
    *fraction = 0.0f;
    std::vector<BlockEntry> entries;
    // The result is not used: entries ahead of a bad record still serve, and if there are none the
    // call returns 1.
    ScanFrameBlock(file, &entries);
    if (entries.empty())
        return 1;
    const int n = static_cast<int>(entries.size());
    int later = n; // the first frame later than t
    for (int i = 0; i < n; ++i) {
        if (entries[static_cast<size_t>(i)].time > t) {
            later = i;
            break;
        }
    }
    // Before the first frame both indices are 0, and from the last frame's time on both are the
    // last. For frames at 0, 1 and 2 and t = 1.25, later is 2, so frames 1 and 2 are read and the
    // fraction is 0.25.
    const int first = later == 0 ? 0 : later - 1;
    const int second = later == 0 || later == n ? first : later;
    // Builds a new frame with each call, so before and after own separate objects even when both
    // come from the same record.
    auto readAt = [&](int index) {
        auto frame = std::make_unique<CSmsFrame>();
        file->Seek(entries[static_cast<size_t>(index)].offset);
        ReadRecordOfTag(file, frame.get());
        return frame;
    };
    *before = readAt(first);
    *after = readAt(second);
    if (second != first) {
        const double span = entries[static_cast<size_t>(second)].time - entries[static_cast<size_t>(first)].time;
        const double x = span > 0.0 ? (t - entries[static_cast<size_t>(first)].time) / span : 0.0;
        *fraction = static_cast<float>(std::clamp(x, 0.0, 1.0));
    }
    return 0;
}

int CSmsRegion::ComputeVQIndices(const CCodebook* codebooks, unsigned clearMask)
{
    if (!codebooks)
        return 0;
    // The frame class handles the whole run in one call and wants an array of pointers; the region
    // keeps ownership of the frames.
    std::vector<CSmsFrame*> frames(static_cast<size_t>(GetFrameCount()));
    for (int i = 0; i < GetFrameCount(); ++i)
        frames[static_cast<size_t>(i)] = GetFrame(i);
    CSmsFrame::ComputeVQIndices(frames.data(), GetFrameCount(), codebooks, clearMask);
    return 0;
}

int CSmsRegion::InterpolateResonanceBandwidths(int row, float nyquist)
{
    const int n = GetFrameCount();
    // There must be at least one frame between the first and the last. With a frame file set,
    // frames may be stubs without resonances in memory, so nothing is done.
    if (n <= 2 || frameFile_)
        return 0;
    const char r = row ? 1 : 0;
    int resonances = SmsEpRRow::kMaxResonances;
    int excitations = SmsEpRRow::kMaxExcitationResonances;
    for (int i = 0; i < n; ++i) {
        const CSmsFrame* frame = GetFrame(i);
        const SmsEpRRow& epr = frame->GetEpRRow(r);
        // The smallest count over the frames is used, so that each slot touched below exists in
        // each frame. A single frame without resonances brings the count to 0.
        resonances = std::min(resonances, frame->HasResonances(r) ? epr.resonanceCount : 0);
        excitations = std::min(excitations, frame->HasExcitation(r) ? epr.excitationResonanceCount : 0);
    }
    const SmsEpRRow& first = GetFrame(0)->GetEpRRow(r);
    const SmsEpRRow& last = GetFrame(n - 1)->GetEpRRow(r);
    auto interpolate = [&](const std::unique_ptr<CResonance>& from, const std::unique_ptr<CResonance>& to,
                           auto slotOf) {
        // The end frames supply the line and are not changed themselves; the loop covers 1 to n -
        // 2.
        const float b0 = static_cast<float>(from->GetBandwidth());
        const float difference = static_cast<float>(to->GetBandwidth() - from->GetBandwidth());
        for (int j = 1; j < n - 1; ++j) {
            CResonance& resonance = *slotOf(GetFrame(j)->GetEpRRow(r));
            // With five frames and end bandwidths of 100 and 200, the frames between get 125, 150
            // and 175. Frequency and amplitude are handed back unchanged.
            const float fraction = static_cast<float>(j) / static_cast<float>(n - 1);
            resonance.Set(resonance.GetFrequency(), resonance.GetAmplitudeDb(), b0 + fraction * difference);
        }
    };
    for (int k = 0; k < resonances; ++k)
        interpolate(first.resonances[static_cast<size_t>(k)], last.resonances[static_cast<size_t>(k)],
                    [k](SmsEpRRow& epr) { return epr.resonances[static_cast<size_t>(k)].get(); });
    for (int k = 0; k < excitations; ++k)
        interpolate(first.excitationResonances[static_cast<size_t>(k)],
                    last.excitationResonances[static_cast<size_t>(k)],
                    [k](SmsEpRRow& epr) { return epr.excitationResonances[static_cast<size_t>(k)].get(); });
    // Runs after both loops, so that the estimate sees the final bandwidths of resonances and
    // excitation resonances.
    for (int j = 1; j < n - 1; ++j)
        GetFrame(j)->EstimateSpectralShapeResidual(r, nyquist);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Copies and markers

int CSmsRegion::CopyTo(CSmsRegion* dest, int withFrames) const
{
    if (!dest || dest == this)
        return 0;
    // The destination loses its frames even when withFrames is 0, and takes over the duration
    // either way.
    dest->RemoveAll();
    dest->SetFrameFile(nullptr);
    dest->flags_ = flags_;
    dest->statisticsMask_ = statisticsMask_;
    if (flags_ & kHasStatistics) {
        dest->statistics_ = statistics_;
        dest->phoneticUnit_ = phoneticUnit_;
    }
    if (flags_ & kHasFeatures) {
        dest->features_ = features_ ? std::make_unique<RegionFeatures>(*features_) : nullptr;
        dest->featureValues_ = featureValues_;
    }
    if (flags_ & kHasMarkers) {
        dest->markerCount_ = markerCount_;
        dest->markers_ = markers_;
    }
    // Has to come before SetOptionalEnvelope, which then sets or clears the optional bit according
    // to whether an envelope was really cloned.
    dest->envelopeMask_ = envelopeMask_;
    for (int k = 0; k < kEnvelopeCount; ++k)
        if (envelopeMask_ & (1u << k))
            envelopes_[k].CopyTo(&dest->envelopes_[k]);
    dest->SetOptionalEnvelope(optionalEnvelope_ && (envelopeMask_ & kOptionalEnvelopeBit) ? optionalEnvelope_->Clone()
                                                                                          : nullptr);
    if (withFrames) {
        const int n = GetFrameCount();
        dest->SizeCapacityFor(n);
        for (int i = 0; i < n; ++i) {
            // Room for the content of a stub. source may point to it, so it has to live until the
            // copy is made.
            CSmsFrame loaded;
            const CSmsFrame* source = GetFrameContent(i, &loaded);
            if (!source) // a stub that cannot be read is copied as it stands
                source = GetFrame(i);
            auto copy = std::make_unique<CSmsFrame>();
            source->CopyTo(copy.get(), kAllComponents, 1);
            // Goes straight into the list instead of through AddFrame: order is kept, and the
            // statistics copied above are not accumulated a second time.
            dest->frames_.push_back(std::move(copy));
        }
    }
    dest->uniformHop_ = uniformHop_;
    dest->hop_ = hop_;
    dest->duration_ = duration_;
    return 0;
}

int CSmsRegion::AppendFramesFrom(CSmsRegion* other, int copy)
{
    // A region can be appended to itself only as a copy, since a move would empty the very list it
    // adds to.
    if (!other || (other == this && !copy))
        return 0;
    // Fixed before the loop, so that the frames are shifted by one and the same amount whatever
    // AddFrame does to the region. With a duration of 2.0 a frame at 0.25 lands at 2.25.
    const double offset = duration_;
    // Taken up front: a frame added at time 0 goes to the front of the list.
    std::vector<CSmsFrame*> sources;
    for (int i = 0; i < other->GetFrameCount(); ++i)
        sources.push_back(other->GetFrame(i));
    std::vector<std::unique_ptr<CSmsFrame>> taken;
    // The detached frames are matched with sources by index; in this case sources serves for the
    // count alone.
    if (!copy)
        taken = other->DetachAll();
    for (size_t i = 0; i < sources.size(); ++i) {
        std::unique_ptr<CSmsFrame> frame;
        if (copy) {
            frame = std::make_unique<CSmsFrame>();
            sources[i]->CopyTo(frame.get(), kAllComponents, 1);
        } else {
            frame = std::move(taken[i]);
        }
        frame->SetTime(frame->GetTime() + offset);
        // Through AddFrame, so that the statistics of this region take in the appended frames.
        AddFrame(std::move(frame));
    }
    return 0;
}

void CSmsRegion::AddMarker(double t)
{
    // While the flag is clear the array may hold values from earlier, so counting restarts at 0.
    // Once the array is full, a further marker is dropped without notice.
    if (!(flags_ & kHasMarkers)) {
        flags_ |= kHasMarkers;
        markerCount_ = 0;
    }
    if (markerCount_ < kMaxMarkers)
        markers_[static_cast<size_t>(markerCount_++)] = t;
}

void CSmsRegion::RemoveMarker(int index)
{
    if (!(flags_ & kHasMarkers) || index < 0 || index >= markerCount_)
        return;
    // Closes the gap: with four markers and index 1, entries 2 and 3 move to 1 and 2. The flag
    // stays set even when the last marker goes.
    std::copy(markers_.begin() + index + 1, markers_.begin() + markerCount_, markers_.begin() + index);
    --markerCount_;
}

// ---------------------------------------------------------------------------------------------------------------
// Statistics

int CSmsRegion::ResetStatistics()
{
    // steadyStart and steadyEnd are left alone; ComputeSteadyPart assigns both whenever it runs.
    Statistics& s = statistics_;
    s.carried = 0;
    s.pitch = s.pitchError = s.level = s.harmonicDeviation = 0.0f;
    s.zeroCrossingRate = s.residualRatio = s.bandRatio = 0.0f;
    s.cepstrum.fill(0.0f);
    s.bandEnergies.fill(0.0f);
    s.scores.fill(0.0f);
    // Bit 0x1 says that envelopes_[0] holds an average; ComputeShapeAverage sets it again.
    envelopeMask_ &= static_cast<uint8_t>(~0x1u);
    ConfigureAccumulator(&envelopes_[0]);
    ConfigureAccumulator(&shapeAccumulator_);
    // Points still waiting have to go as well, or the next GetShapeAccumulator would merge frames
    // from before the reset.
    pendingShapeX_.clear();
    pendingShapeY_.clear();
    ConfigureAccumulator(&peakAccumulator_);
    ConfigureAccumulator(&peakDensity_);
    shapePeakCount_ = 0;
    // Lowest finite float, so that the first level to arrive becomes the maximum.
    maxLevel_ = -FLT_MAX;
    return 0;
}

bool CSmsRegion::GetValidPitchInCents(const CSmsFrame* frame, float* cents)
{
    if (!(frame->GetFlags() & CSmsFrame::Pitch))
        return false;
    *cents = frame->GetPitchInCents();
    // A frame can carry the pitch flag and still fail here; cents then holds the no-pitch value,
    // so callers must go by the result.
    return *cents > -FLT_MAX;
}

int CSmsRegion::AccumulateFeatures(const CSmsFrame* frame, int index)
{
    if (!frame || !(statisticsOptions_ & kFeatureStatistics))
        return 0;
    Statistics& s = statistics_;
    // A frame without features leaves these means alone, yet the next index counts it. Levels of
    // 10, none and 40 give (2 * 10 + 40) / 3 = 20, as if the missing frame had repeated the mean.
    if (const SmsFrameFeatures* features = frame->GetFeatures()) {
        const auto& w = features->value;
        s.zeroCrossingRate = RunningMean(s.zeroCrossingRate, w[1], index);
        s.level = RunningMean(s.level, w[6], index);
        s.residualRatio = RunningMean(s.residualRatio, w[5], index);
        s.bandRatio = RunningMean(s.bandRatio, w[7], index);
        s.pitchError = RunningMean(s.pitchError, w[9], index);
        s.harmonicDeviation = RunningMean(s.harmonicDeviation, w[8], index);
        for (size_t k = 0; k < s.cepstrum.size(); ++k)
            s.cepstrum[k] = RunningMean(s.cepstrum[k], w[SmsFrameFeatures::kCepstrum + k], index);
        for (size_t k = 0; k < s.bandEnergies.size(); ++k)
            s.bandEnergies[k] = RunningMean(s.bandEnergies[k], w[SmsFrameFeatures::kBandEnergies + k], index);
        maxLevel_ = std::max(maxLevel_, w[SmsFrameFeatures::kWaveformLevelDb]);
    }
    // A frame without a pitch (also one whose pitch in cents is the no-pitch value) still counts.
    float cents = 0.0f;
    if (GetValidPitchInCents(frame, &cents))
        s.pitch = RunningMean(s.pitch, cents, index);
    if (const SmsFrameClassification* classification = frame->GetClassification())
        for (size_t k = 0; k < s.scores.size(); ++k)
            s.scores[k] = RunningMean(s.scores[k], classification->score[k], index);
    return 0;
}

int CSmsRegion::AccumulateSpectralShape(const CSmsFrame* frame)
{
    if (!frame || !(statisticsOptions_ & kShapeStatistics))
        return 0;
    const CEnvelope* shape = frame->GetSpectralShape();
    if (!shape || !shape->IsPointList())
        return 0;
    // Kept in order and added as one merge when the accumulator is read: the frames' points lie all
    // over it, and adding them one at a time moves its points each time.
    for (int i = 0; i < shape->GetPointCount(); ++i) {
        double x;
        float y;
        shape->GetPoint(i, &x, &y);
        pendingShapeX_.push_back(x);
        pendingShapeY_.push_back(y);
    }
    return 0;
}

// Readers have to come through here instead of using shapeAccumulator_ directly, or they miss the
// points gathered since the last merge.
const CEnvelope& CSmsRegion::GetShapeAccumulator()
{
    if (!pendingShapeX_.empty()) {
        shapeAccumulator_.MergePoints(pendingShapeX_.data(), pendingShapeY_.data(),
                                      static_cast<int>(pendingShapeX_.size()));
        pendingShapeX_.clear();
        pendingShapeY_.clear();
    }
    return shapeAccumulator_;
}

int CSmsRegion::AccumulateShapePeaks(const CSmsFrame* frame)
{
    const CEnvelope* shape = frame ? frame->GetSpectralShape() : nullptr;
    if (!shape || !shape->IsPointList())
        return 0;
    // Added to the height of each peak below, so that peaks of frames with different levels are
    // put on one scale. A frame without the level flag adds 0.
    const double level = (frame->GetFlags() & CSmsFrame::Level) ? frame->GetLevel() : 0.0;
    const int n = shape->GetPointCount();
    for (int i = 1; i + 1 < n; ++i) {
        double x[3];
        float y[3];
        for (int k = 0; k < 3; ++k)
            shape->GetPoint(i - 1 + k, &x[k], &y[k]);
        // Both comparisons are strict, so a flat top of two equal points gives no peak.
        if (!(y[1] > y[0] && y[1] > y[2]))
            continue;
        // The parabola y = a x^2 + b x + c through the three points, by Cramer's rule.
        const double m[3][3] = {{x[0] * x[0], x[0], 1.0}, {x[1] * x[1], x[1], 1.0}, {x[2] * x[2], x[2], 1.0}};
        // The determinant is 0 when two of the points share an x; no parabola is defined then, and
        // the division below would fail.
        const double d = Det3(m);
        if (d == 0.0)
            continue;
        double cols[3];
        for (int c = 0; c < 3; ++c) {
            double mc[3][3];
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k)
                    mc[r][k] = m[r][k];
                // Column c gives way to the y values, as Cramer's rule needs for coefficient c:
                // column 0 yields a, 1 yields b and 2 yields c.
                mc[r][c] = y[r];
            }
            cols[c] = Det3(mc) / d;
        }
        const double a = cols[0], b = cols[1], c = cols[2];
        if (a == 0.0)
            continue;
        // The vertex of the parabola, which may lie between the points. For (0, 0), (1, 3) and (2,
        // 2), a is -2, b is 5 and c is 0, so xv is 1.25 and yv is 3.125 plus the level.
        const double xv = -b / (2.0 * a);
        const double yv = (4.0 * a * c - b * b) / (4.0 * a) + level;
        if (std::isfinite(xv) && std::isfinite(yv))
            peakAccumulator_.AddPoint(xv, static_cast<float>(yv));
    }
    return 0;
}

int CSmsRegion::AccumulateShapePeaksIfEnabled(const CSmsFrame* frame)
{
    if (!frame || !(statisticsOptions_ & kShapePeakStatistics) || !(frame->GetFlags() & CSmsFrame::SpectralShape))
        return 0;
    return AccumulateShapePeaks(frame);
}

int CSmsRegion::ComputeShapeAverage(float nyquist)
{
    if (!(statisticsOptions_ & kShapeStatistics))
        return 0;
    CEnvelope& average = envelopes_[0];
    average.Reset();
    // Gives the curve a point at both ends of its range of 0 to 1, even if no band supplies one.
    average.AddPoint(0.0, -50.0f);
    average.AddPoint(1.0, -50.0f);
    const CEnvelope& accumulator = GetShapeAccumulator();
    // The bands rise and the accumulator's points rise: each band's walk starts where the last one's met
    // its range.
    int start = 0;
    // Bands are 60 wide and move by 30, so neighbours overlap by half: -15 to 45, then 15 to 75.
    // The loop ends once the middle of a band reaches nyquist, and dividing by nyquist brings the
    // edges to the accumulator's scale.
    for (int off = -15; off + 30 < nyquist; off += 30) {
        float mx = 0.0f, my = 0.0f;
        if (accumulator.GetAveragePointInRange(&mx, &my, static_cast<float>(off) / nyquist,
                                               static_cast<float>(off + 60) / nyquist, &start) == 0)
            average.AddPoint(mx, my);
    }
    average.AddPoint(0.0, -50.0f);
    average.AddPoint(1.0, -50.0f);
    // Marks the average as present, so that WriteBody stores it and CopyTo copies it.
    envelopeMask_ |= 0x1;
    return 0;
}

int CSmsRegion::ComputeShapePeaks(float nyquist)
{
    if (!(statisticsOptions_ & kShapePeakStatistics))
        return 0;
    peakDensity_.Reset();
    shapePeakCount_ = 0;
    const int frames = GetFrameCount();
    // Leaves before the loop, where the frame count is the divisor.
    if (frames == 0)
        return 0;
    std::array<ShapePeak, kMaxShapePeaks> found{};
    int count = 0;
    float previous = 0.0f, beforePrevious = 0.0f; // densities of the bands f - 50 and f - 100
    // Each band reaches 50 to either side of f, so it is 100 wide and overlaps the next by half.
    for (int f = 100; f < 6000 && count < kMaxShapePeaks; f += 50) {
        const int k = peakAccumulator_.CountPointsInRange(static_cast<float>(f - 50) / nyquist,
                                                          static_cast<float>(f + 50) / nyquist, nullptr);
        // Shape peaks per frame, which can exceed 1 when frames have several peaks in the band.
        const float d = static_cast<float>(k) / static_cast<float>(frames);
        peakDensity_.AddPoint(static_cast<float>(f) / nyquist, d);
        // Judges the band one step back, when the densities on both sides are known. Densities of
        // 0.2, 0.5 and 0.4 at 250, 300 and 350 make a peak of the band around 300, the lowest one
        // that can qualify. Equal neighbours do not rule a band out.
        if (f >= 350 && previous > 0.25f && !(previous < beforePrevious) && !(previous < d)) {
            float mx = 0.0f, my = 0.0f;
            // f - 100 to f is the range of the band one step back, the one that passed the test.
            peakAccumulator_.GetAveragePointInRange(&mx, &my, static_cast<float>(f - 100) / nyquist,
                                                    static_cast<float>(f) / nyquist);
            found[static_cast<size_t>(count++)] = ShapePeak{mx * nyquist, my, d};
        }
        beforePrevious = previous;
        previous = d;
    }
    // Of two neighbours, a much weaker one close below (or above) the stronger one goes.
    std::array<bool, kMaxShapePeaks> removed{};
    for (int i = 1; i < count; ++i) {
        const ShapePeak& low = found[static_cast<size_t>(i - 1)];
        const ShapePeak& high = found[static_cast<size_t>(i)];
        // A low peak at 850 with level -35 goes beside a high one at 1000 with level -20, as -30 >
        // -35 and 800 < 850. In the other case a high peak goes if it is within 1.1 times the
        // lower frequency. Removal is only marked here, so a marked peak still takes part in the
        // next comparison.
        if (high.level - 10 > low.level && 0.8f * high.frequency < low.frequency)
            removed[static_cast<size_t>(i - 1)] = true;
        else if (low.level - 10 > high.level && 1.1f * low.frequency > high.frequency)
            removed[static_cast<size_t>(i)] = true;
    }
    for (int i = 0; i < count; ++i)
        if (!removed[static_cast<size_t>(i)])
            shapePeaks_[static_cast<size_t>(shapePeakCount_++)] = found[static_cast<size_t>(i)];
    return 0;
}

int CSmsRegion::ComputeSteadyPart()
{
    const int n = GetFrameCount();
    const double d = duration_;
    Statistics& s = statistics_;
    const double lastTime = n > 0 ? TimeAt(n - 1) : 0.0;
    // Too short to search: the steady part runs from 0 to the last frame.
    if (d < 0.02) {
        s.steadyStart = 0.0;
        s.steadyEnd = lastTime;
        return 0;
    }
    double end = d;
    float lastLevel = 0.0f;
    // Without a level in the last frame there is nothing to compare with, and the time rule alone
    // can move the end.
    const bool lastHasLevel = n > 0 && WaveformLevel(GetFrame(n - 1), &lastLevel);
    // Goes back from the last frame but one and stops at the first rule met: a frame about 0.1 or
    // more ahead of the region's end puts the end at d - 0.05, and a frame more than 10 above the
    // last level puts it at that frame. If neither applies, the end stays at d.
    for (int i = n - 2; i >= 1; --i) {
        if (d - TimeAt(i) > 0.09999999) {
            end = d - 0.05;
            break;
        }
        float level = 0.0f;
        if (lastHasLevel && WaveformLevel(GetFrame(i), &level) && level - 10 > lastLevel) {
            end = TimeAt(i);
            break;
        }
    }
    // The steady part is a fixed length ending at end. A duration of 1.0 with end 0.95 gives a
    // start of 0.75; a duration of 0.3 with end 0.25 gives 0.17.
    double start = d > 0.5 ? end - 0.2 : end - 0.08;
    if (start < 0.0)
        start = 0.0;
    // Happens when the start was cut off at 0 and the end lies early. The part then runs from 0 to
    // the fourth frame from the last, or to the first frame's time when there are four frames or
    // fewer.
    if (end - start < 0.04) {
        start = 0.0;
        end = n > 4 ? TimeAt(n - 4) : (n > 0 ? TimeAt(0) : 0.0);
    }
    s.steadyStart = start;
    s.steadyEnd = end;
    return 0;
}
