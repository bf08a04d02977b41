// The stored forms of the singer template: the "TEM " body (articulation and phoneme functions) and the
// raw note- and vibrato-function lists. One transfer routine per record serves the writer and the reader.
#include <utility>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "singerdb/SingerTemplate.h"

namespace {

// The smallest stored "ENV " record: its 8-byte header.
constexpr int kMinEnvelopeBytes = 8;

// Moves the fields of a record to or from the file. Reading checks every count against the bytes left
// and the limits, and every embedded record's tag; the first failure makes ok false and stops the rest.
class Transfer {
public:
    Transfer(CChunkFile* file, bool write) : file_(file), write_(write) {}

    bool ok() const { return ok_ && !(!write_ && file_->HasError()); }
    bool writing() const { return write_; }

    void Byte(uint8_t& v)
    {
        Move(&v, 1, [&] { return write_ ? file_->WriteBuffer(&v, 1) : file_->ReadByte(&v); });
    }
    void Int(int32_t& v)
    {
        Move(&v, 4, [&] { return write_ ? file_->WriteInt(&v) : file_->ReadInt(&v); });
    }
    void Float(float& v)
    {
        Move(&v, 4, [&] { return write_ ? file_->WriteFloat(&v) : file_->ReadFloat(&v); });
    }
    void Double(double& v)
    {
        Move(&v, 8, [&] { return write_ ? file_->WriteDouble(&v) : file_->ReadDouble(&v); });
    }
    void Envelope(CEnvelope& e)
    {
        if (!ok_)
            return;
        if (write_)
            ok_ = e.Write(file_) == 0;
        else
            ok_ = ReadRecordOfTag(file_, &e) == 0;
    }
    // A count of items of at least itemBytes each; reading refuses counts beyond the bytes left or the
    // limit. Counts of 0 or less stand for no items.
    int Count(int32_t stored, int itemBytes, int limit)
    {
        int32_t n = stored;
        Int(n);
        if (!ok_)
            return 0;
        if (n <= 0)
            return 0;
        if (!write_ && (n > limit || !file_->CheckSize(n, itemBytes))) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    // n pairs of envelopes (frequency and amplitude functions), the vectors resized when reading.
    void EnvelopePairs(int n, std::vector<std::unique_ptr<CEnvelope>>& first,
                       std::vector<std::unique_ptr<CEnvelope>>& second)
    {
        if (!write_) {
            first.clear();
            second.clear();
            for (int k = 0; k < n; ++k) {
                first.push_back(std::make_unique<CEnvelope>());
                second.push_back(std::make_unique<CEnvelope>());
            }
        }
        for (int k = 0; k < n && ok_; ++k) {
            Envelope(*first[static_cast<size_t>(k)]);
            Envelope(*second[static_cast<size_t>(k)]);
        }
    }

private:
    template <typename Op> void Move(void*, int bytes, Op op)
    {
        if (ok_ && op() != bytes)
            ok_ = false;
    }

    CChunkFile* file_;
    bool write_;
    bool ok_ = true;
};

// The per-row functions: n, n pairs, gain, slope depth, slope, m, m pairs.
void TransferRow(Transfer& io, TemplateRowFunctions& row)
{
    const int n = io.Count(row.ResonanceCount(), 2 * kMinEnvelopeBytes, CSingerTemplate::kMaxRowFunctions);
    io.EnvelopePairs(n, row.frequency, row.amplitude);
    io.Envelope(row.gain);
    io.Envelope(row.slopeDepth);
    io.Envelope(row.slope);
    const int m = io.Count(row.ExcitationResonanceCount(), 2 * kMinEnvelopeBytes, CSingerTemplate::kMaxRowFunctions);
    io.EnvelopePairs(m, row.excitationFrequency, row.excitationAmplitude);
}

void TransferRecord(Transfer& io, ArticulationFunction& f)
{
    io.Byte(f.beginPhoneme);
    io.Byte(f.endPhoneme);
    for (TemplateRowFunctions& row : f.rows)
        TransferRow(io, row);
    io.Envelope(f.pitch);
    io.Double(f.duration);
    for (ArticulationFunction::Ends& e : f.ends)
        for (float* v : {&e.firstGain, &e.lastGain, &e.firstSlopeDepth, &e.lastSlopeDepth, &e.firstSlope, &e.lastSlope})
            io.Float(*v);
    io.Float(f.firstPitch);
    io.Float(f.lastPitch);
}

void TransferRecord(Transfer& io, PhonemeFunction& f)
{
    io.Byte(f.phoneme);
    for (TemplateRowFunctions& row : f.rows)
        TransferRow(io, row);
    io.Envelope(f.pitch);
    io.Double(f.period);
    for (PhonemeFunction::Means& m : f.means)
        for (float* v : {&m.gain, &m.slopeDepth, &m.slope})
            io.Float(*v);
    io.Float(f.meanPitch);
}

void TransferRecord(Transfer& io, NoteFunction& f)
{
    io.Byte(f.kind);
    for (auto& row : f.rows)
        for (CEnvelope& e : row)
            io.Envelope(e);
    io.Envelope(f.fourth);
    io.Double(f.duration);
    for (auto& row : f.values)
        for (float& v : row)
            io.Float(v);
    for (int32_t& w : f.words)
        io.Int(w);
}

void TransferRecord(Transfer& io, VibratoFunction& f)
{
    io.Byte(f.kind);
    for (int row = 0; row < 2; ++row) {
        io.Envelope(f.gain[static_cast<size_t>(row)]);
        io.Envelope(f.slopeDepth[static_cast<size_t>(row)]);
        io.Envelope(f.slope[static_cast<size_t>(row)]);
    }
    io.Envelope(f.pitch);
    io.Double(f.period);
}

// The smallest stored record of each kind.
constexpr int kMinArticulationBytes = 2 + 2 * (4 + 3 * kMinEnvelopeBytes + 4) + kMinEnvelopeBytes + 8 + 48 + 8;
constexpr int kMinPhonemeBytes = 1 + 2 * (4 + 3 * kMinEnvelopeBytes + 4) + kMinEnvelopeBytes + 8 + 24 + 4;
constexpr int kMinNoteBytes = 1 + 7 * kMinEnvelopeBytes + 8 + 48 + 8;
constexpr int kMinVibratoBytes = 1 + 7 * kMinEnvelopeBytes + 8;

// A list: a count, then its records. Reading fills `read` (the caller swaps it in on success).
template <typename T> bool TransferList(Transfer& io, std::vector<std::unique_ptr<T>>& list, int minBytes)
{
    if (io.writing()) {
        // Deleted slots are not written.
        int32_t n = 0;
        for (const auto& f : list)
            n += f ? 1 : 0;
        io.Count(n, minBytes, CSingerTemplate::kMaxFunctions);
        for (const auto& f : list)
            if (f)
                TransferRecord(io, *f);
        return io.ok();
    }
    const int n = io.Count(0, minBytes, CSingerTemplate::kMaxFunctions);
    list.clear();
    for (int k = 0; k < n && io.ok(); ++k) {
        auto f = std::make_unique<T>();
        TransferRecord(io, *f);
        list.push_back(std::move(f));
    }
    return io.ok();
}

} // namespace

int CSingerTemplate::WriteBody(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, /*write=*/true);
    TransferList(io, articulations_, kMinArticulationBytes);
    TransferList(io, phonemes_, kMinPhonemeBytes);
    return io.ok() ? 0 : 1;
}

int CSingerTemplate::ReadBody(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, /*write=*/false);
    std::vector<std::unique_ptr<ArticulationFunction>> articulations;
    std::vector<std::unique_ptr<PhonemeFunction>> phonemes;
    if (!TransferList(io, articulations, kMinArticulationBytes) || !TransferList(io, phonemes, kMinPhonemeBytes)) {
        file->SetError();
        return kChunkBadRecord;
    }
    RemoveAllFunctions();
    articulations_ = std::move(articulations);
    phonemes_ = std::move(phonemes);
    return 0;
}

int CSingerTemplate::ReadNoteFunctions(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, false);
    std::vector<std::unique_ptr<NoteFunction>> list;
    if (!TransferList(io, list, kMinNoteBytes))
        return kChunkBadRecord;
    notes_ = std::move(list);
    return 0;
}

int CSingerTemplate::ReadVibratoFunctions(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, false);
    std::vector<std::unique_ptr<VibratoFunction>> list;
    if (!TransferList(io, list, kMinVibratoBytes))
        return kChunkBadRecord;
    vibratos_ = std::move(list);
    return 0;
}

int CSingerTemplate::WriteNoteFunctions(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, true);
    return TransferList(io, notes_, kMinNoteBytes) ? 0 : 1;
}

int CSingerTemplate::WriteVibratoFunctions(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 1;
    Transfer io(file, true);
    return TransferList(io, vibratos_, kMinVibratoBytes) ? 0 : 1;
}
