/*
 * Converts the excitation and resonance lists of one frame to bytes and back. Encode writes a mask
 * and then, row by row, the blocks whose bits are set; Decode has to walk the same blocks in the
 * same order, since nothing but the mask says what follows. Decoding has two stages: a Cursor
 * parses into plain RowContents, and Apply changes the frame only after the parse has ended
 * without a refusal. The Cursor and its caller share one Problem, whose first recorded fault makes
 * the later reads fail as well.
 */
#include "smsmodel/ResonanceFile.h"

#include <array>
#include <bit>
#include <cmath>
#include <strings.h>
#include <vector>

#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace resonancefile {

namespace {

// The size of a record in the file, three doubles or 24 bytes; it has to match what PutList
// writes, because the count check multiplies by it.
constexpr std::size_t kRecordSize = 3 * sizeof(double);

struct Record {
    double frequency = 0.0, amplitude = 0.0, bandwidth = 0.0;
};

// One row as the file holds it.
struct RowContents {
    float gain = 0.0f, slopeDepth = 0.0f, slope = 0.0f;
    std::vector<Record> excitation;
    std::vector<Record> resonances;
};

void PutU32(std::string& out, std::uint32_t v)
{
    // Shifting makes the byte order independent of the host: 0x07E00000 is written as 00 00 E0 07.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutF32(std::string& out, float v)
{
    PutU32(out, std::bit_cast<std::uint32_t>(v));
}

void PutF64(std::string& out, double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // The low word goes first, so the eight bytes together are little-endian; F64 reads the halves
    // in the same order.
    PutU32(out, static_cast<std::uint32_t>(bits));
    PutU32(out, static_cast<std::uint32_t>(bits >> 32));
}

void PutList(std::string& out, const CResonance* const* list, int count)
{
    PutU32(out, static_cast<std::uint32_t>(count));
    // Each of the first count pointers is dereferenced, so none of them may be null.
    for (int k = 0; k < count; ++k) {
        PutF64(out, list[k]->GetFrequency());
        PutF64(out, list[k]->GetAmplitudeDb());
        PutF64(out, list[k]->GetBandwidth());
    }
}

// Little-endian fields from the bytes, remembering the first refusal.
class Cursor {
public:
    // Both references are kept, so the bytes and the problem must outlive the cursor. The problem
    // has to start as kOk, since Failed reads its result.
    Cursor(const std::string& bytes, Problem& problem) : bytes_(bytes), problem_(problem) {}

    std::size_t Left() const { return bytes_.size() - pos_; }
    bool Failed() const { return problem_.result != kOk; }

    bool U32(std::uint32_t* v)
    {
        if (!Need(4, 1, 4))
            return false;
        std::uint32_t x = 0;
        for (int i = 0; i < 4; ++i)
            x |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        *v = x;
        return true;
    }
    bool F32(float* v)
    {
        std::uint32_t bits = 0;
        if (!U32(&bits))
            return false;
        *v = std::bit_cast<float>(bits);
        return Finite(*v, 4);
    }
    bool F64(double* v)
    {
        std::uint32_t lo = 0, hi = 0;
        // The halves are read separately, so a double starting at byte 8 of a 12-byte file is
        // reported as truncated at byte 12, not 8.
        if (!U32(&lo) || !U32(&hi))
            return false;
        *v = std::bit_cast<double>(static_cast<std::uint64_t>(hi) << 32 | lo);
        return Finite(*v, 8);
    }
    // A count of records of elementSize bytes: at least 0, at most limit and within the bytes left.
    bool Count(int limit, std::size_t elementSize, int* count)
    {
        std::uint32_t raw = 0;
        if (!U32(&raw))
            return false;
        // Read as signed, 0xFFFFFFFF becomes -1 and is refused as negative.
        const auto n = static_cast<std::int32_t>(raw);
        // The sign is tested first, so the conversion to size_t only sees values of 0 or more.
        // Three 24-byte records need 72 bytes; with 71 left the count is refused at its own
        // position, and bytesLeft then reads 75 because it includes the four count bytes.
        if (n < 0 || n > limit || static_cast<std::size_t>(n) * elementSize > Left()) {
            Refuse(kBadCount, n, elementSize, pos_ - 4);
            return false;
        }
        *count = n;
        return true;
    }

private:
    bool Need(std::size_t bytes, std::int64_t count, std::size_t elementSize)
    {
        if (Failed())
            return false;
        if (bytes <= Left())
            return true;
        Refuse(kTruncated, count, elementSize, pos_);
        return false;
    }
    bool Finite(double v, std::size_t size)
    {
        if (std::isfinite(v))
            return true;
        // The value has already been consumed, so its size is subtracted to report where it
        // starts.
        Refuse(kBadValue, 1, size, pos_ - size);
        return false;
    }
    void Refuse(int result, std::int64_t count, std::size_t elementSize, std::size_t position)
    {
        // A later refusal must not overwrite the first, which names the real place of the fault.
        if (Failed())
            return;
        problem_.result = result;
        problem_.position = position;
        problem_.count = count;
        problem_.elementSize = elementSize;
        problem_.bytesLeft = bytes_.size() - position;
    }

    const std::string& bytes_;
    Problem& problem_;
    std::size_t pos_ = 0;
};

bool ReadList(Cursor& in, int limit, std::vector<Record>* list)
{
    int count = 0;
    if (!in.Count(limit, kRecordSize, &count))
        return false;
    // Count has bounded the number by the limit and the bytes present, so a damaged count cannot
    // cause a huge allocation.
    list->resize(count);
    for (Record& r : *list)
        if (!in.F64(&r.frequency) || !in.F64(&r.amplitude) || !in.F64(&r.bandwidth))
            return false;
    return true;
}

void SetList(const std::vector<Record>& records, std::unique_ptr<CResonance>* slots)
{
    // The slots must already hold at least as many resonances as there are records; Apply
    // allocates them first. Set clamps the bandwidth, so a stored 5 Hz arrives in the frame as 20
    // Hz.
    for (std::size_t k = 0; k < records.size(); ++k)
        slots[k]->Set(records[k].frequency, records[k].amplitude, records[k].bandwidth);
}

// The decoded rows replace the frame's excitations and resonance lists, as the mask says.
void Apply(unsigned mask, const std::array<RowContents, 2>& rows, CSmsFrame* frame)
{
    for (char row = 0; row < 2; ++row) {
        const RowContents& in = rows[static_cast<int>(row)];
        const unsigned excitationBit = CSmsFrame::ExcitationBit(row);
        const unsigned resonanceBit = CSmsFrame::ResonanceBit(row);
        // Both components are cleared whatever the mask says, which is how a row without its bit
        // loses them.
        frame->Clear(excitationBit | resonanceBit, 0);
        SmsEpRRow& epr = frame->GetEpRRow(row);
        // This branch runs even for an empty list, because the gain and the two slope values still
        // have to be stored. An empty resonance list carries nothing else, so below it is treated
        // like a missing bit.
        if (mask & excitationBit) {
            frame->AllocateExcitationResonances(row, static_cast<int>(in.excitation.size()), 1);
            epr.excitationGain = in.gain;
            epr.excitationSlopeDepth = in.slopeDepth;
            epr.excitationSlope = in.slope;
            SetList(in.excitation, epr.excitationResonances.data());
        }
        if ((mask & resonanceBit) && !in.resonances.empty()) {
            frame->AllocateResonances(row, static_cast<int>(in.resonances.size()), 1);
            SetList(in.resonances, epr.resonances.data());
        }
    }
}

} // namespace

std::string Problem::Message() const
{
    switch (result) {
    case kOk:
        return {};
    case kCannotOpen:
        return "The resonance file cannot be opened!";
    case kBadExtension:
        return "Bad extension";
    case kTruncated:
        return FormatString("The resonance file ends too early (at byte %zu)!", position);
    case kBadCount:
        return FormatString("The resonance file holds a bad count %lld at byte %zu (%zu bytes left)!",
                            static_cast<long long>(count), position, bytesLeft);
    default:
        return FormatString("The resonance file holds a value that is not a number at byte %zu!", position);
    }
}

std::string Encode(const CSmsFrame& frame)
{
    const unsigned mask = frame.GetFlags() & kMaskBits;
    std::string out;
    PutU32(out, mask);
    for (char row = 0; row < 2; ++row) {
        const SmsEpRRow& epr = frame.GetEpRRow(row);
        if (mask & CSmsFrame::ExcitationBit(row)) {
            PutF32(out, epr.excitationGain);
            PutF32(out, epr.excitationSlopeDepth);
            PutF32(out, epr.excitationSlope);
            // PutList takes raw pointers while the row owns its resonances through smart pointers,
            // so the pointers are gathered in an array sized for the row's limit.
            std::array<const CResonance*, SmsEpRRow::kMaxExcitationResonances> list{};
            for (int k = 0; k < epr.excitationResonanceCount; ++k)
                list[k] = epr.excitationResonances[k].get();
            PutList(out, list.data(), epr.excitationResonanceCount);
        }
        if (mask & CSmsFrame::ResonanceBit(row)) {
            std::array<const CResonance*, SmsEpRRow::kMaxResonances> list{};
            for (int k = 0; k < epr.resonanceCount; ++k)
                list[k] = epr.resonances[k].get();
            PutList(out, list.data(), epr.resonanceCount);
        }
    }
    return out;
}

int Save(const CSmsFrame& frame, const std::string& path)
{
    return wholefile::Write(path.c_str(), Encode(frame)) ? kOk : kCannotOpen;
}

int Decode(const std::string& bytes, CSmsFrame* frame, Problem* problem)
{
    Problem local;
    Problem& seen = problem ? *problem : local;
    // A fault left from an earlier call would make the cursor refuse its first read, so the
    // problem is reset before the cursor is used.
    seen = Problem{};
    Cursor in(bytes, seen);
    std::uint32_t mask = 0;
    std::array<RowContents, 2> rows;
    if (in.U32(&mask)) {
        // Bits outside the EpR range are dropped, so they neither announce a block nor reach
        // Apply.
        mask &= kMaskBits;
        // Either break leaves the loop with the fault recorded in seen; the partly filled rows are
        // then discarded.
        for (char row = 0; row < 2 && !in.Failed(); ++row) {
            RowContents& out = rows[static_cast<int>(row)];
            if ((mask & CSmsFrame::ExcitationBit(row)) &&
                (!in.F32(&out.gain) || !in.F32(&out.slopeDepth) || !in.F32(&out.slope) ||
                 !ReadList(in, SmsEpRRow::kMaxExcitationResonances, &out.excitation)))
                break;
            if ((mask & CSmsFrame::ResonanceBit(row)) && !ReadList(in, SmsEpRRow::kMaxResonances, &out.resonances))
                break;
        }
    }
    if (in.Failed())
        return seen.result;
    // With a null frame the bytes are only checked. Four zero bytes are a valid file: the mask is
    // 0, no block follows, and both rows of the frame are cleared.
    if (frame)
        Apply(mask, rows, frame);
    return kOk;
}

int Load(const std::string& path, CSmsFrame* frame, Problem* problem)
{
    std::string bytes;
    if (!wholefile::Read(path.c_str(), &bytes)) {
        // Decode is not reached here, so its reset of the problem is repeated to remove details of
        // an earlier fault.
        if (problem) {
            *problem = Problem{};
            problem->result = kCannotOpen;
        }
        return kCannotOpen;
    }
    return Decode(bytes, frame, problem);
}

bool HasResonanceExtension(const std::string& path)
{
    // The length test comes first, as otherwise the pointer could land before the start of a short
    // path. A path of just ".sms" passes.
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".sms") == 0;
}

} // namespace resonancefile
