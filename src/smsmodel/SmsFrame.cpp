/*
 * Holds one analysed frame of spectral-model data: allocating, clearing, copying and interpolating
 * its optional components, and storing it as a "FRM " chunk body. A flag word governs everything:
 * component bits say what is present, storage bits how some of it is held or written, and the
 * arrays of a group share one count. Allocate adds bits for storage it obtained, Clear removes
 * them, and HeldBits filters out bits with nothing behind them before copying, writing or
 * interpolating. Copies and Interpolate allocate the destination first, then fill it. WriteBody
 * and ReadComponents must walk the components in the same order.
 */
#include "smsmodel/SmsFrame.h"
#include "core/ChunkHeader.h"
#include "core/Phase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsByteForm.h"

// Existing entries survive and new ones read as 0. Shrinking only lowers size_, so the storage
// stays for a later growth. If the allocation throws, no member has changed yet, which is what
// WithinLimits relies on when it turns the exception into a plain failure.
void CodebookIndexList::resize(size_t n)
{
    if (n > capacity_) {
        auto grown = std::make_unique<int32_t[]>(n); // zeros
        // The old entries are copied out before heap_ is replaced, because the assignment frees
        // the block heap_ owned until then.
        std::copy_n(data(), size_, grown.get());
        heap_ = std::move(grown);
        capacity_ = n;
    } else if (n > size_) {
        // Slots above size_ may still hold values from a time when the list was longer, so growing
        // within the capacity has to zero them. Going from 5 entries to 2 and then to 4 zeroes
        // slots 2 and 3.
        std::fill(data() + size_, data() + n, 0);
    }
    size_ = static_cast<uint32_t>(n);
}

// Unlike resize, this keeps no old values. The new block can therefore start uninitialised, as the
// fill below writes each of the n entries before the new size is set.
void CodebookIndexList::assign(size_t n, int32_t value)
{
    if (n > capacity_) {
        heap_ = std::make_unique_for_overwrite<int32_t[]>(n);
        capacity_ = n;
    }
    std::fill_n(data(), n, value);
    size_ = static_cast<uint32_t>(n);
}

// The inline array is exchanged along with the heap block and both numbers, so a short list swaps
// as correctly as a long one. Release depends on this to empty a list through a temporary.
void CodebookIndexList::swap(CodebookIndexList& other) noexcept
{
    std::swap(inline_, other.inline_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(heap_, other.heap_);
}

namespace {


// The frame's own pitch conversions (cents relative to 440 Hz).
float HzToFrameCents(float hz)
{
    // The negated test also catches NaN, which fails each comparison. Zero, negative and NaN
    // frequencies all become -FLT_MAX, the mark for "no pitch" that FrameCentsToHz turns back into
    // 0 Hz.
    if (!(hz > 0.0f))
        return -FLT_MAX;
    // The factor is 1200 / ln 2 and the multiplier 1 / 440, so 880 Hz gives 1731.234 * ln 2 = 1200
    // cents, 440 Hz gives 0 and 220 Hz gives -1200.
    return static_cast<float>(1731.2340490668694 * std::log(hz * 0.0022727272727272726));
}

float FrameCentsToHz(float cents)
{
    // Exact comparison is right here, since -FLT_MAX is stored as a marker and is not the outcome
    // of a calculation. Other values go through 440 * 2^(cents / 1200), so 1200 gives 880 Hz.
    if (cents == -FLT_MAX)
        return 0.0f;
    return static_cast<float>(440.0 * std::exp2(cents * 0.0008333333535119891));
}

// Runs change(count) on storage of `count` entries; false when the count is beyond what a frame may hold or
// the storage cannot be obtained.
template <typename Change> bool WithinLimits(int count, Change&& change)
{
    // The range is checked before the cast below, because a negative count turned into size_t
    // would become an enormous size.
    if (count < 0 || count > CSmsFrame::kMaxArrayEntries)
        return false;
    // Only the two exceptions that storage requests raise are turned into false. The frame code
    // can then drop the component's bit and go on without unwinding a half-finished allocation.
    try {
        change(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Resizes an array for `count` entries. Shrinking and reuse of a large enough array never allocate.
template <typename V> bool Resize(V& v, int count)
{
    return WithinLimits(count, [&v](size_t n) { v.resize(n); });
}

// Resize followed by a fill of every entry with `fill`, written once.
template <typename V, typename T> bool ResizeFilled(V& v, int count, T fill)
{
    return WithinLimits(count, [&v, fill](size_t n) { v.assign(n, fill); });
}

// *out becomes a copy of v resized to count (the old values, then zeros), in one allocation.
template <typename T> bool GrownCopy(const std::vector<T>& v, int count, std::vector<T>* out)
{
    return WithinLimits(count, [&v, out](size_t n) {
        // Reserving the final size first means that assign and resize work inside that one block.
        // The source vector is only read, so a failure leaves it intact.
        out->reserve(n);
        out->assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), n)));
        out->resize(n);
    });
}

// Swapping with an empty temporary gives the memory back when the temporary dies. A clear or a
// resize to 0 would leave a vector's capacity in place.
template <typename V> void Release(V& v)
{
    V().swap(v);
}

// Ties an array to its flag bit and to the value that a zero-filling allocation writes into it,
// which need not be 0.
template <typename T> struct ArraySlot {
    std::vector<T>* data;
    unsigned bit;
    T fill;
};

// One group of arrays sharing a count (sinusoids, residual, waveform), the rule of Allocate: entered when a
// bit of the group is new, or a present member is asked to grow. Returns false when some array did not get
// its storage; its bit is then taken out of *added (and a present group that cannot grow stays as it was).
template <typename T, size_t N>
bool AllocateGroup(unsigned flags, unsigned mask, unsigned* added, int requested, int* count,
                   const std::array<ArraySlot<T>, N>& slots, int zeroFill)
{
    unsigned bits = 0;
    for (const ArraySlot<T>& s : slots)
        bits |= s.bit;
    const int current = *count;
    // Asking for fewer entries of arrays that are already present changes nothing. With 50
    // sinusoids held, a request for 30 magnitudes keeps 50, but a request for 30 that also brings
    // in phases for the first time cuts the whole group to 30.
    if (!((*added & bits) || ((mask & flags & bits) && requested > current)))
        return true;

    bool complete = true;
    if (current >= requested) {
        // A negative request can only land in this branch, since the current count is not below
        // it. It is refused before anything is resized.
        if (requested < 0) {
            *added &= ~bits;
            return false;
        }
        *count = requested;
        for (const ArraySlot<T>& s : slots)
            if (flags & s.bit)
                s.data->resize(static_cast<size_t>(requested));
    } else {
        // Present arrays keep their values and gain a zero tail; they all grow or none does.
        std::array<std::vector<T>, N> grown;
        // The grown copies are built beside the originals. If the second array cannot get its
        // storage, the function returns with the first array and the shared count still as they
        // were.
        for (size_t k = 0; k < N; ++k) {
            if (!(flags & slots[k].bit))
                continue;
            if (!GrownCopy(*slots[k].data, requested, &grown[k])) {
                *added &= ~bits;
                return false;
            }
        }
        // From here nothing can fail: swaps put the grown copies in place. An array that is
        // neither present nor asked for may still own memory from a Clear that kept it, and that
        // memory is released instead of being left at a length unlike the group's.
        for (size_t k = 0; k < N; ++k) {
            if (flags & slots[k].bit)
                slots[k].data->swap(grown[k]);
            else if (!(*added & slots[k].bit))
                Release(*slots[k].data);
        }
        *count = requested;
    }
    // New arrays are sized after the shared count is settled. Without zeroFill a new array may
    // still show values from memory kept by an earlier Clear, so such a caller has to write each
    // entry itself.
    for (const ArraySlot<T>& s : slots) {
        if (!(*added & s.bit))
            continue;
        if (!(zeroFill ? ResizeFilled(*s.data, requested, s.fill) : Resize(*s.data, requested))) {
            Release(*s.data);
            *added &= ~s.bit;
            complete = false;
        }
    }
    return complete;
}

// Arrays in byte form pass through a buffer on the stack, or on the heap when they are long.
class ByteBuffer {
public:
    // Up to 1024 bytes come from the object itself, 1025 or more from the heap vector. The pointer
    // holds only until the next Get, which may hand out the same bytes again or move the heap
    // block.
    unsigned char* Get(int n)
    {
        if (n <= static_cast<int>(sizeof local_))
            return local_;
        heap_.resize(static_cast<size_t>(n));
        return heap_.data();
    }

private:
    unsigned char local_[1024];
    std::vector<unsigned char> heap_;
};

// Features record parts by mask bit: first word and word count.
struct FeaturePart {
    int bit;
    int word;
    int count;
};
// The order of this table is the order of the parts in a written record, because writing, reading
// and the size calculation all run through it. Each entry is the mask bit, the first index into
// the value array and the number of floats.
constexpr FeaturePart kFeatureParts[] = {{0, 1, 1},    {1, 2, 1},    {2, 3, 1},    {3, 4, 1},     {4, 5, 1},
                                         {5, 6, 1},    {6, 7, 1},    {7, 8, 1},    {8, 9, 1},     {9, 10, 1},
                                         {10, 11, 40}, {11, 51, 40}, {12, 91, 20}, {13, 111, 20}, {14, 131, 1},
                                         {15, 133, 1}, {16, 134, 1}, {17, 135, 1}, {18, 136, 1},  {19, 137, 1}};

int FeatureBytes(int32_t mask)
{
    // Starts with the 4 bytes of the mask itself. A mask with bits 0 and 10 set gives 4 + 4 * 1 +
    // 4 * 40 = 168 bytes; mask bits that the table does not list add nothing.
    int bytes = 4;
    for (const FeaturePart& p : kFeatureParts)
        if (mask & (1 << p.bit))
            bytes += 4 * p.count;
    return bytes;
}

float Linear(float a, float b, float x)
{
    return a + x * (b - a);
}

// Reads through a chunk file, never past the end of the record being read, and remembers whether every
// field arrived whole.
class BodyReader {
public:
    explicit BodyReader(CChunkFile* file) : file_(file) {}

    int Int()
    {
        // When Take refuses, the file is not touched and the caller gets 0. A run of fields can
        // thus be read without a test after each one, followed by a single look at Ok.
        int v = 0;
        if (Take(4))
            ok_ &= file_->ReadInt(&v) == 4;
        return v;
    }
    float Float()
    {
        float v = 0;
        if (Take(4))
            ok_ &= file_->ReadFloat(&v) == 4;
        return v;
    }
    double Double()
    {
        double v = 0;
        if (Take(8))
            ok_ &= file_->ReadDouble(&v) == 8;
        return v;
    }
    unsigned char Byte()
    {
        unsigned char v = 0;
        if (Take(1))
            ok_ &= file_->ReadByte(&v) == 1;
        return v;
    }
    void Floats(float* v, int n)
    {
        // The byte count is formed in 64 bits, so a large n cannot wrap around and slip past the
        // check against the bytes left.
        if (Take(4LL * n))
            ok_ &= file_->ReadFloats(v, n) == 4 * n;
    }
    void Ints(int32_t* v, int n)
    {
        if (Take(4LL * n))
            ok_ &= file_->ReadInts(reinterpret_cast<int*>(v), n) == 4 * n;
    }
    void Shorts(int16_t* v, int n)
    {
        if (Take(2LL * n))
            ok_ &= file_->ReadShorts(v, n) == 2 * n;
    }
    void Bytes(unsigned char* v, int n)
    {
        if (Take(n))
            ok_ &= file_->ReadBytes(v, n) == n;
    }
    // True when count elements of elementSize bytes fit the rest of the record.
    bool Fits(long long count, long long elementSize)
    {
        // Failure sticks: once ok_ is false it stays false, and later calls refuse whatever they
        // are asked for. The sign is tested first, as a negative count would otherwise give a
        // product below the bytes left and pass.
        ok_ &= count >= 0 && count * elementSize <= file_->GetBytesLeft();
        return ok_;
    }
    bool Ok() const { return ok_; }

private:
    bool Take(long long bytes) { return Fits(bytes, 1); }

    CChunkFile* file_;
    bool ok_ = true;
};

} // namespace

SmsEpRRow::SmsEpRRow() = default;
SmsEpRRow::~SmsEpRRow() = default;

const SmsEpRRow& CSmsFrame::EmptyRow()
{
    // One constant row, built on the first call and shared by all frames.
    static const SmsEpRRow empty;
    return empty;
}

CSmsFrame::CSmsFrame() : CChunk(ChunkTag("FRM "))
{
    eprrevision::Touch();
}

CSmsFrame::~CSmsFrame()
{
    eprrevision::Touch();
}

std::unique_ptr<CChunk> CreateSmsFrame()
{
    return std::make_unique<CSmsFrame>();
}

// ---------------------------------------------------------------------------------------------------------
// Allocation

int CSmsFrame::Allocate(const SmsFrameAllocRequest& request)
{
    eprrevision::Touch();
    const unsigned mask = request.mask;
    // The bits still missing from the frame. They enter flags_ only at the end, after each failed
    // allocation has taken its own bit out, so the flag word does not promise storage that was
    // refused.
    unsigned added = mask & ~flags_;
    int result = 0;

    // Excitation is settled before the other parts. A positive count puts the bit into `added`
    // even when it is already present, so that AllocateRow applies the new count; a count of 0
    // just empties the list of an existing row.
    for (int row = 0; row < 2; ++row) {
        const unsigned bit = ExcitationBit(static_cast<char>(row));
        if (!(mask & bit))
            continue;
        if (request.excitationResonanceCount[row] > 0)
            added |= bit;
        else if (rows_[row])
            rows_[row]->excitationResonanceCount = 0;
    }

    // Magnitudes are filled with kNoPeak instead of 0, because 0 would read as a real level while
    // kNoPeak marks an empty slot.
    const std::array<ArraySlot<float>, 3> sines = {{{&phases_, SinePhases, 0.0f},
                                                    {&magnitudes_, SineMagnitudes, kNoPeak},
                                                    {&frequencies_, SineFrequencies, 0.0f}}};
    const std::array<ArraySlot<float>, 2> residual = {
        {{&residualMagnitudes_, ResidualMagnitudes, 0.0f}, {&residualPhases_, ResidualPhases, 0.0f}}};
    const std::array<ArraySlot<int16_t>, 1> waveform = {{{&samples_, Waveform, 0}}};
    // A group that fails does not stop the others. The result 1 means that at least one part is
    // missing, and the flag word tells which ones did arrive.
    if (!AllocateGroup(flags_, mask, &added, request.sineCount, &sineCount_, sines, request.zeroFill))
        result = 1;
    if (!AllocateGroup(flags_, mask, &added, request.residualSize, &residualSize_, residual, request.zeroFill))
        result = 1;
    if (!AllocateGroup(flags_, mask, &added, request.sampleCount, &sampleCount_, waveform, request.zeroFill))
        result = 1;

    // This looks at the request and not at `added`: asking for an envelope that is already there
    // empties it. Callers such as CopyTo fill it again afterwards.
    if (mask & SpectralShape) {
        if (!spectralShape_)
            spectralShape_ = std::make_unique<CEnvelope>(0);
        spectralShape_->Reset();
    }
    if (mask & ResidualEnvelope) {
        if (!residualEnvelope_)
            residualEnvelope_ = std::make_unique<CEnvelope>(3);
        residualEnvelope_->Reset();
    }
    // The records are created only where none exists. One that an earlier Clear left in memory is
    // taken up again with its old contents, whatever zeroFill says.
    if ((added & Features) && !features_)
        features_ = std::make_unique<SmsFrameFeatures>();
    if ((added & ExpressionBlocks) && !expression_)
        expression_ = std::make_unique<SmsFrameExpressionBlocks>();
    if ((added & Classification) && !classification_)
        classification_ = std::make_unique<SmsFrameClassification>();
    if (added & CodebookIndices) {
        codebookIndexCount_ = std::max(request.codebookIndexCount, 0);
        if (codebookIndexCount_ > 0) {
            if (!(request.zeroFill ? ResizeFilled(codebookIndices_, codebookIndexCount_, -1)
                                   : Resize(codebookIndices_, codebookIndexCount_))) {
                // List, count and bit are given up together, so the count cannot name entries that
                // have no storage behind them.
                Release(codebookIndices_);
                codebookIndexCount_ = 0;
                added &= ~CodebookIndices;
                result = 1;
            }
        }
    }
    if ((added & ZonePoints) && !zonePoints_)
        zonePoints_ = std::make_unique<CEnvelope>();
    for (int row = 0; row < 2; ++row) {
        AllocateRow(row, mask, added, request);
        // A request for no resonances leaves the row without its resonance bit.
        const unsigned bit = ResonanceBit(static_cast<char>(row));
        if ((mask & bit) && rows_[row] && rows_[row]->resonanceCount == 0)
            added &= ~bit;
    }

    // Last step on purpose: AllocateRow and AllocateGroup above compare `added` with the old flag
    // word to tell new components from present ones.
    flags_ |= added;
    return result;
}

void CSmsFrame::AllocateRow(int row, unsigned mask, unsigned added, const SmsFrameAllocRequest& request)
{
    const char r = static_cast<char>(row);
    if (!((added | mask) & RowBits(r)))
        return;
    SmsEpRRow& epr = Row(row);
    // Runs for a new resonance list and also for one already present, so a repeated request sets
    // the exact count, upwards or downwards. That differs from the sinusoid arrays, which a
    // smaller repeated request leaves alone.
    if ((added & ResonanceBit(r)) || (mask & flags_ & ResonanceBit(r))) {
        const int requested = request.resonanceCount[row];
        // Going from 5 to 3 destroys slots 3 and 4. A request for 0 skips this and only zeroes the
        // count, leaving the objects to be reused.
        if (requested > 0 && requested < epr.resonanceCount)
            for (int j = requested; j < epr.resonanceCount; ++j)
                epr.resonances[j].reset();
        epr.resonanceCount = std::clamp(requested, 0, SmsEpRRow::kMaxResonances);
        for (int j = 0; j < epr.resonanceCount; ++j)
            if (!epr.resonances[j])
                epr.resonances[j] = std::make_unique<CResonance>();
        // The bit may be in flags_ from before, where the later correction of `added` in Allocate
        // would not reach it.
        if (epr.resonanceCount == 0)
            flags_ &= ~ResonanceBit(r);
    }
    if (added & ExcitationBit(r)) {
        epr.excitationResonanceCount =
            std::clamp(request.excitationResonanceCount[row], 0, SmsEpRRow::kMaxExcitationResonances);
        // Objects beyond a smaller count are kept, and existing ones are reused with the values
        // they have. Only empty slots get a new resonance.
        for (int j = 0; j < epr.excitationResonanceCount; ++j)
            if (!epr.excitationResonances[j])
                epr.excitationResonances[j] = std::make_unique<CResonance>();
    }
    if ((added & ShapeResidualBit(r)) && !epr.shapeResidual) {
        epr.shapeResidual = std::make_unique<CEnvelope>();
        // The limits -100 and 200 are the same ones that ReadComponents sets on an envelope it has
        // read, so allocated and loaded shape residuals agree.
        epr.shapeResidual->Configure(3, 1, 1, -100.0f, 200.0f, 0.0f, 1, 0, 0);
    }
    // Outside the creation test, so an envelope that was already present is emptied as well.
    if ((mask & ShapeResidualBit(r)) && epr.shapeResidual)
        epr.shapeResidual->Reset();
}

namespace {

SmsFrameAllocRequest MaskRequest(unsigned mask, int zeroFill)
{
    SmsFrameAllocRequest request;
    request.mask = mask;
    request.zeroFill = zeroFill;
    return request;
}

} // namespace

int CSmsFrame::AllocateSines(int count, unsigned mask, int zeroFill)
{
    // Bits outside the constant are dropped before Allocate sees them. A caller may pass a wide
    // mask without reaching components whose counts this request does not fill in. The wrappers
    // below narrow their masks in the same way.
    SmsFrameAllocRequest request = MaskRequest(mask & 0xF0000007, zeroFill);
    request.sineCount = count;
    return Allocate(request);
}

int CSmsFrame::AllocateResidual(int size, unsigned mask, int zeroFill)
{
    SmsFrameAllocRequest request = MaskRequest(mask & 0xF0000030, zeroFill);
    request.residualSize = size;
    return Allocate(request);
}

int CSmsFrame::AllocateResonances(char row, int count, int zeroFill)
{
    SmsFrameAllocRequest request = MaskRequest(ResonanceBit(row), zeroFill);
    // Any nonzero row selects the second entry, so the index stays within the two rows.
    request.resonanceCount[row ? 1 : 0] = count;
    return Allocate(request);
}

int CSmsFrame::AllocateExcitationResonances(char row, int count, int zeroFill)
{
    SmsFrameAllocRequest request = MaskRequest(ExcitationBit(row), zeroFill);
    request.excitationResonanceCount[row ? 1 : 0] = count;
    return Allocate(request);
}

int CSmsFrame::AllocateCodebookIndices(int count, int zeroFill)
{
    SmsFrameAllocRequest request = MaskRequest(CodebookIndices, zeroFill);
    request.codebookIndexCount = count;
    return Allocate(request);
}

int CSmsFrame::AllocateSpectralShapeResidual(char row, int zeroFill)
{
    return Allocate(MaskRequest(ShapeResidualBit(row), zeroFill));
}

int CSmsFrame::AllocateScalars(unsigned mask, int zeroFill)
{
    return Allocate(MaskRequest(mask & 0xF7F00680, zeroFill));
}

int CSmsFrame::AllocateResidualScalars(unsigned mask, int zeroFill)
{
    return Allocate(MaskRequest(mask & 0xF0000900, zeroFill));
}

int CSmsFrame::AllocateWaveformGainScalar(unsigned mask, int zeroFill)
{
    return Allocate(MaskRequest(mask & 0xF0001000, zeroFill));
}

int CSmsFrame::AllocateWindowInfo(unsigned mask, int zeroFill)
{
    return Allocate(MaskRequest(mask & 0xF00C0000, zeroFill));
}

int CSmsFrame::AllocatePitch(int zero)
{
    // Pitch is a plain member and needs no storage, so the bit is set directly without going
    // through Allocate. Without `zero` the previous value becomes visible again, and the unit bit
    // PitchInCents is left as it is.
    flags_ |= Pitch;
    if (zero)
        pitch_ = 0.0f;
    return 0;
}

int CSmsFrame::CreateFeatures(int clear)
{
    // With the bit absent, a fresh record replaces whatever a memory-keeping Clear may have left.
    // With the bit present, the record is expected to exist and is reset only on request.
    if (!(flags_ & Features)) {
        flags_ |= Features;
        features_ = std::make_unique<SmsFrameFeatures>();
    }
    if (clear)
        *features_ = SmsFrameFeatures();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Clearing

int CSmsFrame::Clear(unsigned mask, int keepMemory)
{
    eprrevision::Touch();
    // Only components that are present count, so clearing an absent one does nothing, not even to
    // memory kept for it. ReleaseAll gets around this by setting all component bits first.
    const unsigned bits = mask & flags_ & kComponentBits;
    // The bits go first because the tests further down ask which members of a group are still
    // left.
    flags_ &= ~bits;
    if (bits == 0 || bits == CodebookIndices) { // nothing, or the index list alone
        if (bits != 0) {
            Release(codebookIndices_);
            codebookIndexCount_ = 0;
        }
        return 0;
    }

    const std::pair<unsigned, std::vector<float>*> arrays[] = {{SineMagnitudes, &magnitudes_},
                                                               {SineFrequencies, &frequencies_},
                                                               {SinePhases, &phases_},
                                                               {ResidualMagnitudes, &residualMagnitudes_},
                                                               {ResidualPhases, &residualPhases_}};
    // With keepMemory the arrays and their shared counts stay untouched and only the bits
    // disappear, which lets a later Allocate of similar size do without new memory.
    if (!keepMemory) {
        for (const auto& [bit, array] : arrays)
            if (bits & bit)
                Release(*array);
        // The count belongs to the group and falls to 0 only when its last member goes. Clearing
        // the phases of a frame that still has magnitudes must leave sineCount_ alone, or those
        // magnitudes would become unreachable.
        if ((bits & kSineBits) && !(flags_ & kSineBits))
            sineCount_ = 0;
        if ((bits & kResidualBits) && !(flags_ & kResidualBits))
            residualSize_ = 0;
        if (bits & Waveform) {
            Release(samples_);
            sampleCount_ = 0;
        }
    }
    // An envelope is either destroyed or emptied in place; in both cases none of its old points
    // outlive the bit.
    auto dropEnvelope = [keepMemory](std::unique_ptr<CEnvelope>& envelope) {
        if (!keepMemory)
            envelope.reset();
        else if (envelope)
            envelope->Reset();
    };
    if (bits & SpectralShape)
        dropEnvelope(spectralShape_);
    if (bits & ResidualEnvelope)
        dropEnvelope(residualEnvelope_);
    if (bits & Pitch)
        pitch_ = 0.0f;
    if (bits & Level)
        level_ = 0.0f;
    if (bits & ResidualLevel)
        residualLevel_ = 0.0f;
    if (bits & WaveformGain)
        waveformGain_ = 0.0f;
    if ((bits & Features) && !keepMemory)
        features_.reset();
    if ((bits & Classification) && !keepMemory)
        classification_.reset();
    if ((bits & ExpressionBlocks) && !keepMemory)
        expression_.reset();
    // The index list gives its memory back even when keepMemory is set, just as in the short path
    // above.
    if (bits & CodebookIndices) {
        Release(codebookIndices_);
        codebookIndexCount_ = 0;
    }
    if ((bits & ZonePoints) && !keepMemory)
        zonePoints_.reset();
    if (bits & AnalysisWindowType)
        windowType_ = kNoWindowType;
    if (bits & AnalysisWindowSize)
        windowSize_ = 0;
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (!rows_[row])
            continue;
        SmsEpRRow& epr = *rows_[row];
        if (bits & ResonanceBit(r)) {
            // All slots are emptied, not just those below the count, since removals and smaller
            // requests can leave objects beyond it. With keepMemory the objects stay and the count
            // alone says that the list is empty.
            if (!keepMemory)
                for (auto& slot : epr.resonances)
                    slot.reset();
            epr.resonanceCount = 0;
        }
        if (bits & ExcitationBit(r)) {
            if (!keepMemory)
                for (auto& slot : epr.excitationResonances)
                    slot.reset();
            epr.excitationResonanceCount = 0;
        }
        if (bits & ShapeResidualBit(r))
            dropEnvelope(epr.shapeResidual);
    }
    return 0;
}

void CSmsFrame::PassOnKeptSineStorage(CSmsFrame* to)
{
    const std::pair<unsigned, std::vector<float> CSmsFrame::*> arrays[] = {{SineMagnitudes, &CSmsFrame::magnitudes_},
                                                                         {SinePhases, &CSmsFrame::phases_}};
    // Deals only with storage that a memory-keeping Clear left behind: an array whose bit is still
    // set is in use and is skipped.
    for (const auto& [bit, array] : arrays) {
        std::vector<float>& kept = this->*array;
        if (flags_ & bit)
            continue;
        // The receiver takes the block only if it has neither the component nor any capacity of
        // its own, so the swap leaves this frame with an empty vector and costs the receiver
        // nothing. In every other case the block is freed.
        if (to && to != this && !(to->flags_ & bit) && (to->*array).capacity() == 0) {
            kept.clear();
            kept.swap(to->*array);
        } else {
            Release(kept);
        }
    }
    // Once no sinusoid bit is left, the count would describe nothing, so it must not survive the
    // storage just given away.
    if (!(flags_ & kSineBits))
        sineCount_ = 0;
}

int CSmsFrame::ClearResonances(char row)
{
    return Clear(ResonanceBit(row), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Copying

SmsFrameAllocRequest CSmsFrame::RequestFor(unsigned mask, int zeroFill) const
{
    // Counts are filled in for each group, even those that the mask leaves out. That does no harm,
    // because Allocate acts only on groups whose bits are in the mask.
    SmsFrameAllocRequest request;
    request.mask = mask;
    request.sineCount = sineCount_;
    request.residualSize = residualSize_;
    request.sampleCount = sampleCount_;
    request.codebookIndexCount = codebookIndexCount_;
    for (int row = 0; row < 2; ++row) {
        request.resonanceCount[row] = RowView(row).resonanceCount;
        request.excitationResonanceCount[row] = RowView(row).excitationResonanceCount;
    }
    request.zeroFill = zeroFill;
    return request;
}

void CSmsFrame::CopyValuesTo(CSmsFrame* dest, unsigned mask) const
{
    // No length check is made here. The mask must already be limited to HeldBits, so the source
    // has `count` entries, and the destination must have been allocated through RequestFor.
    // Spectral shape and residual envelope are left to the callers, which copy them in different
    // ways.
    auto copyArray = [](const auto& from, int count, auto& to) {
        std::copy(from.begin(), from.begin() + count, to.begin());
    };
    if ((mask & kSineBits) && sineCount_ > 0) {
        if (mask & SineMagnitudes)
            copyArray(magnitudes_, sineCount_, dest->magnitudes_);
        if (mask & SineFrequencies)
            copyArray(frequencies_, sineCount_, dest->frequencies_);
        if (mask & SinePhases)
            copyArray(phases_, sineCount_, dest->phases_);
    }
    if ((mask & kResidualBits) && residualSize_ > 0) {
        if (mask & ResidualMagnitudes)
            copyArray(residualMagnitudes_, residualSize_, dest->residualMagnitudes_);
        if (mask & ResidualPhases)
            copyArray(residualPhases_, residualSize_, dest->residualPhases_);
    }
    if ((mask & Waveform) && sampleCount_ > 0)
        copyArray(samples_, sampleCount_, dest->samples_);
    if (mask & Pitch)
        dest->pitch_ = pitch_;
    if (mask & NormalizedFrequencies)
        dest->auxiliary_ = auxiliary_;
    if (mask & Level)
        dest->level_ = level_;
    if (mask & ResidualLevel)
        dest->residualLevel_ = residualLevel_;
    if (mask & WaveformGain)
        dest->waveformGain_ = waveformGain_;
    // The record pointers are dereferenced without a test, which is valid because HeldBits removes
    // the bit of a record that does not exist on this side and Allocate has created the other.
    if (mask & Features)
        *dest->features_ = *features_;
    if (mask & ExpressionBlocks)
        *dest->expression_ = *expression_;
    if (mask & Classification)
        *dest->classification_ = *classification_;
    if ((mask & CodebookIndices) && codebookIndexCount_ > 0)
        copyArray(codebookIndices_, codebookIndexCount_, dest->codebookIndices_);
    if (mask & ZonePoints)
        zonePoints_->CopyTo(dest->zonePoints_.get());
    if (mask & AnalysisWindowType)
        dest->windowType_ = windowType_;
    if (mask & AnalysisWindowSize)
        dest->windowSize_ = windowSize_;
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (!(mask & RowBits(r)))
            continue;
        const SmsEpRRow& from = RowView(row);
        SmsEpRRow& to = dest->Row(row);
        // Both counts limit the loop, since the destination's count went through the clamp in
        // AllocateRow.
        if (mask & ResonanceBit(r))
            for (int j = 0; j < from.resonanceCount && j < to.resonanceCount; ++j)
                from.resonances[j]->CopyTo(to.resonances[j].get());
        if (mask & ExcitationBit(r)) {
            to.excitationGain = from.excitationGain;
            to.excitationSlopeDepth = from.excitationSlopeDepth;
            to.excitationSlope = from.excitationSlope;
            for (int j = 0; j < from.excitationResonanceCount && j < to.excitationResonanceCount; ++j)
                from.excitationResonances[j]->CopyTo(to.excitationResonances[j].get());
        }
        if (mask & ShapeResidualBit(r)) {
            if (from.shapeResidual)
                from.shapeResidual->CopyTo(to.shapeResidual.get());
            else
                dest->flags_ &= ~ShapeResidualBit(r);
        }
    }
}

void CSmsFrame::SetStorageBit(unsigned bit, bool on)
{
    if (on)
        flags_ |= bit;
    else
        flags_ &= ~bit;
}

int CSmsFrame::CopyTo(CSmsFrame* dest, unsigned mask, int copyTime) const
{
    eprrevision::Touch();
    // Copying onto itself would first let Allocate reset the very envelopes that are to be copied.
    if (dest == this)
        return 0;
    // A flag set without storage behind it is left out here, so neither the allocation nor the
    // copy acts on it.
    mask &= HeldBits();
    // A failed allocation ends the copy before any value is written, though the destination may
    // already have been resized. Components outside the mask are not removed from the destination;
    // arrays that share a count with a copied one may change length.
    if (const int result = dest->Allocate(RequestFor(mask, 1)))
        return result;
    CopyValuesTo(dest, mask);
    // Storage bits travel only with the data they describe. If no sinusoids were copied, the
    // destination keeps its own SineBytes setting, since it still refers to the destination's own
    // sinusoids.
    if ((mask & kSineBits) && sineCount_ > 0)
        dest->SetStorageBit(SineBytes, flags_ & SineBytes);
    if (mask & (ResidualMagnitudes | ResidualPhases | ResidualLevel))
        dest->SetStorageBit(ResidualBins, flags_ & ResidualBins);
    if (mask & kResidualBits)
        dest->SetStorageBit(ResidualBytes, flags_ & ResidualBytes);
    if (mask & SpectralShape)
        spectralShape_->CopyTo(dest->spectralShape_.get());
    if (mask & ResidualEnvelope)
        residualEnvelope_->CopyTo(dest->residualEnvelope_.get());
    if (mask & Pitch)
        dest->SetStorageBit(PitchInCents, flags_ & PitchInCents);
    if (copyTime)
        dest->time_ = time_;
    return 0;
}

int CSmsFrame::CopyPartsTo(CSmsFrame* dest, unsigned mask) const
{
    eprrevision::Touch();
    if (!dest)
        return 5;
    if (dest == this)
        return 0;
    mask &= HeldBits() & ~(ResidualBytes | SineBytes | PitchInCents);
    // No zero fill is asked for, because CopyValuesTo overwrites the arrays right afterwards.
    // Unlike CopyTo, this method leaves the destination's time as it was and reports a null
    // destination with 5.
    if (const int result = dest->Allocate(RequestFor(mask & ~ResidualBins, 0)))
        return result;
    CopyValuesTo(dest, mask);
    if ((flags_ & ResidualBins) && (mask & kResidualBits) && residualSize_ > 0)
        dest->flags_ |= ResidualBins;
    // The clone replaces the envelope that Allocate has just prepared, so the destination ends up
    // with a new object. Pointers to its former envelope do not survive this call, whereas CopyTo
    // refills the existing object.
    if (mask & SpectralShape)
        dest->spectralShape_ = spectralShape_->Clone();
    if (mask & ResidualEnvelope)
        dest->residualEnvelope_ = residualEnvelope_->Clone();
    return 0;
}

int CSmsFrame::MoveResidualTo(CSmsFrame* dest, unsigned drop)
{
    eprrevision::Touch();
    if (!dest || dest == this)
        return 0;
    // Everything except the residual arrays is copied, time included. The two arrays change owner
    // instead, which avoids duplicating what may be the longest data in the frame.
    const unsigned held = HeldBits() & kComponentBits;
    const unsigned moved = held & kResidualBits;
    const int result = CopyTo(dest, held & ~kResidualBits, 1);
    // Happens before the arrays are handed over, so `drop` can remove copied components and old
    // residual data of the destination, but not the arrays moved below.
    dest->Clear(drop & held, 0);
    if (moved) {
        if (moved & ResidualMagnitudes)
            dest->residualMagnitudes_ = std::move(residualMagnitudes_);
        if (moved & ResidualPhases)
            dest->residualPhases_ = std::move(residualPhases_);
        // Set by hand along with the bits, because the moved arrays did not pass through Allocate
        // and the destination's count would otherwise not match them.
        dest->residualSize_ = residualSize_;
        dest->flags_ |= moved;
        dest->SetStorageBit(ResidualBins, flags_ & ResidualBins);
        dest->SetStorageBit(ResidualBytes, flags_ & ResidualBytes);
    }
    // The moved-from arrays are empty while this frame's bits and count still name them. Clearing
    // brings flags and storage back into agreement.
    Clear(kResidualComponents, 0);
    return result;
}

// The bits of the flag word whose storage the frame actually holds (a caller of SetFlags may set more).
unsigned CSmsFrame::HeldBits() const
{
    // Starts from the flags and only ever takes bits away. Components without storage of their
    // own, such as pitch or the levels, pass through exactly as flagged.
    unsigned held = flags_;
    auto drop = [&held](unsigned bit, bool missing) {
        if (missing)
            held &= ~bit;
    };
    // An array longer than the count is fine; only a shorter one loses its bit. With sineCount_ at
    // 40 and an empty frequency array, SineFrequencies is dropped while full magnitudes keep their
    // bit.
    drop(SineMagnitudes, static_cast<int>(magnitudes_.size()) < sineCount_);
    drop(SineFrequencies, static_cast<int>(frequencies_.size()) < sineCount_);
    drop(SinePhases, static_cast<int>(phases_.size()) < sineCount_);
    drop(ResidualMagnitudes, static_cast<int>(residualMagnitudes_.size()) < residualSize_);
    drop(ResidualPhases, static_cast<int>(residualPhases_.size()) < residualSize_);
    drop(Waveform, static_cast<int>(samples_.size()) < sampleCount_);
    drop(SpectralShape, !spectralShape_);
    drop(ResidualEnvelope, !residualEnvelope_);
    drop(Features, !features_);
    drop(Classification, !classification_);
    drop(ExpressionBlocks, !expression_);
    drop(CodebookIndices, static_cast<int>(codebookIndices_.size()) < codebookIndexCount_);
    drop(ZonePoints, !zonePoints_);
    for (int row = 0; row < 2; ++row) {
        const SmsEpRRow& epr = RowView(row);
        bool missing = false;
        // One empty slot below the count is enough to disqualify the whole list, because the copy,
        // write and interpolation loops dereference each slot up to the count.
        for (int j = 0; j < epr.resonanceCount; ++j)
            missing |= !epr.resonances[j];
        drop(ResonanceBit(static_cast<char>(row)), missing);
        missing = false;
        for (int j = 0; j < epr.excitationResonanceCount; ++j)
            missing |= !epr.excitationResonances[j];
        drop(ExcitationBit(static_cast<char>(row)), missing);
        drop(ShapeResidualBit(static_cast<char>(row)), !epr.shapeResidual);
    }
    return held;
}

// Truncates toward zero and limits the value before the cast, since converting a double outside
// the 16-bit range is undefined. -3.9 becomes -3 and 40000.7 becomes 32767.
int16_t CSmsFrame::SaturatedSample(double v)
{
    return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// ---------------------------------------------------------------------------------------------------------
// Queries and EpR lists

int CSmsFrame::HasResonances(char row) const
{
    return (flags_ & ResonanceBit(row)) != 0;
}

int CSmsFrame::HasExcitation(char row) const
{
    return (flags_ & ExcitationBit(row)) != 0;
}

int CSmsFrame::HasResonance(char row, int index) const
{
    const int count = GetEpRRow(row).resonanceCount;
    return HasResonances(row) && count > 0 && index >= 0 && index < count ? 1 : 0;
}

int CSmsFrame::HasExcitationResonance(char row, int index) const
{
    const int count = GetEpRRow(row).excitationResonanceCount;
    return HasExcitation(row) && count > 0 && index >= 0 && index < count ? 1 : 0;
}

// The stored value may be in either unit and PitchInCents tells which, so pitch_ should not be
// read directly where the unit matters. The "no pitch" marker comes back as 0 Hz here and as
// -FLT_MAX from GetPitchInCents.
float CSmsFrame::GetPitch() const
{
    return (flags_ & PitchInCents) ? FrameCentsToHz(pitch_) : pitch_;
}

float CSmsFrame::GetPitchInCents() const
{
    return (flags_ & PitchInCents) ? pitch_ : HzToFrameCents(pitch_);
}

double CSmsFrame::GetExcitationSlopeCurve(char row, float frequencyHz) const
{
    if (!HasExcitation(row))
        return 0.0;
    const SmsEpRRow& epr = GetEpRRow(row);
    // The curve is 0 at 0 Hz, and with a negative slope it sinks toward minus the depth. With
    // depth 40 and slope -0.001, 1000 Hz gives 40 * (e^-1 - 1), about -25.3.
    return epr.excitationSlopeDepth * (std::exp(static_cast<double>(epr.excitationSlope) * frequencyHz) - 1.0);
}

// Returns 8 for an index outside the list. Values move down one slot while the objects stay where
// they are: removing index 1 of 4 copies 2 to 1 and 3 to 2, and slot 3 keeps its object beyond the
// new count. A pointer to a resonance may therefore show its neighbour's values afterwards.
int RemoveFromResonanceList(int index, std::unique_ptr<CResonance>* table, int* count)
{
    if (index < 0 || index >= *count)
        return 8;
    for (int k = index + 1; k < *count; ++k)
        table[k]->CopyTo(table[k - 1].get());
    --*count;
    return 0;
}

int CSmsFrame::RemoveResonance(char row, int index)
{
    SmsEpRRow& epr = GetEpRRow(row);
    if (const int result = RemoveFromResonanceList(index, epr.resonances.data(), &epr.resonanceCount))
        return result;
    // An empty resonance list is treated as an absent one, the same rule that Allocate follows for
    // a request of none.
    if (epr.resonanceCount == 0)
        flags_ &= ~ResonanceBit(row);
    return 0;
}

int CSmsFrame::RemoveExcitationResonance(char row, int index)
{
    SmsEpRRow& epr = GetEpRRow(row);
    // The excitation bit stays even when the last resonance goes, because the row's excitation
    // gain and slope values depend on the same bit.
    return RemoveFromResonanceList(index, epr.excitationResonances.data(), &epr.excitationResonanceCount);
}

int CSmsFrame::SortResonanceList(int enable, int* count, std::unique_ptr<CResonance>* table)
{
    eprrevision::Touch();
    if (!enable || *count <= 0)
        return 0;
    // The scratch arrays have a fixed size, so no more than that many entries are taken.
    const int n = std::min(*count, SmsEpRRow::kMaxResonances);
    struct Values {
        double frequency, amplitude, bandwidth;
        bool taken;
    };
    std::array<Values, SmsEpRRow::kMaxResonances> scratch;
    // The values are copied out first, because writing sorted values back into the table would
    // overwrite entries that have not been read yet.
    for (int j = 0; j < n; ++j)
        scratch[j] = {table[j]->GetFrequency(), table[j]->GetAmplitudeDb(), table[j]->GetBandwidth(), false};
    int taken = 0;
    std::array<int, SmsEpRRow::kMaxResonances> order;
    // Each pass picks the lowest frequency not yet taken. The strict comparison keeps equal
    // frequencies in their old order. Entries at 1000000 Hz or above, and NaN, are never picked
    // and so fall out of the list.
    for (;;) {
        int best = -1;
        for (int j = 0; j < n; ++j)
            if (!scratch[j].taken && scratch[j].frequency < 1000000.0 &&
                (best < 0 || scratch[j].frequency < scratch[best].frequency))
                best = j;
        if (best < 0)
            break;
        scratch[best].taken = true;
        order[taken++] = best;
    }
    // Frequencies 700, 2000000 and 300 end up as 300 and 700 with a count of 2. The objects stay
    // in their slots and only their values are exchanged.
    for (int j = 0; j < taken; ++j) {
        const Values& v = scratch[order[j]];
        table[j]->Set(v.frequency, v.amplitude, v.bandwidth);
    }
    *count = taken;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Chunk body

int CSmsFrame::WriteFeatures(CChunkFile* file, const SmsFrameFeatures* record)
{
    // The mask goes first because a reader needs it to know which parts follow. Absent parts take
    // no space in the file.
    int32_t mask = record->mask;
    int bytes = file->WriteInt(&mask);
    for (const FeaturePart& p : kFeatureParts)
        if (mask & (1 << p.bit))
            bytes |= file->WriteFloats(&record->value[p.word], p.count);
    return bytes;
}

int CSmsFrame::ReadFeatures(CChunkFile* file, SmsFrameFeatures* record)
{
    int bytes = file->ReadInt(&record->mask);
    for (const FeaturePart& p : kFeatureParts)
        if (record->mask & (1 << p.bit))
            bytes |= file->ReadFloats(&record->value[p.word], p.count);
    return bytes;
}

int WriteClassification(CChunkFile* file, const SmsFrameClassification* record)
{
    // The record has a fixed size of 7 floats and 7 bytes, 35 in all, which ReadComponents checks
    // before and after reading. The bytes are the region kind followed by six entries of `extra`.
    int bytes = file->WriteFloats(record->score.data(), 7);
    unsigned char tail[7];
    tail[0] = record->regionKind;
    std::copy(record->extra.begin(), record->extra.begin() + 6, tail + 1);
    return bytes + file->WriteBuffer(tail, 7);
}

int CSmsFrame::ReadClassification(CChunkFile* file, SmsFrameClassification* record)
{
    int bytes = file->ReadFloats(record->score.data(), 7);
    unsigned char tail[7] = {};
    bytes += file->ReadBytes(tail, 7);
    record->regionKind = tail[0];
    std::copy(tail + 1, tail + 7, record->extra.begin());
    return bytes;
}

namespace {

void WriteResonances(CChunkFile* file, const std::unique_ptr<CResonance>* table, int count)
{
    // A count of 0 is written too, so the reader can always expect one. Each resonance then takes
    // 24 bytes, the element size that ReadResonances uses to check the count.
    file->WriteInt(&count);
    for (int j = 0; j < count; ++j) {
        const double values[3] = {table[j]->GetFrequency(), table[j]->GetAmplitudeDb(), table[j]->GetBandwidth()};
        file->WriteDoubles(values, 3);
    }
}

// Reads a count (refused above `limit`) and that many resonances into the table.
bool ReadResonances(BodyReader& in, std::unique_ptr<CResonance>* table, int* count, int limit)
{
    const int n = in.Int();
    // The count is checked against the table size and against the bytes left before any slot is
    // touched, so a damaged count can neither run past the table nor start a long loop over
    // missing data.
    if (!in.Ok() || n < 0 || n > limit || !in.Fits(n, 24))
        return false;
    for (int j = 0; j < n; ++j) {
        const double frequency = in.Double();
        const double amplitude = in.Double();
        const double bandwidth = in.Double();
        if (!table[j])
            table[j] = std::make_unique<CResonance>();
        table[j]->Set(frequency, amplitude, bandwidth);
    }
    *count = n;
    return in.Ok();
}

} // namespace

int CSmsFrame::WriteBody(CChunkFile* file)
{
    if (!file || !file->IsOpen())
        return 6;
    // The word written must name exactly what follows, as the reader has nothing else to go by. It
    // therefore keeps only components that are really held and that the file's componentMask lets
    // through, plus the storage bits.
    unsigned w = (HeldBits() & file->componentMask & kComponentBits) | (flags_ & kStorageBits);
    // Without a pitch in the record the sinusoids go out as floats. Clearing the bit in the
    // written word makes the reader expect floats as well, while the frame's own flag stays set.
    if ((w & SineBytes) && !(w & Pitch))
        w &= ~SineBytes;
    int word = static_cast<int>(w);
    file->WriteInt(&trackNumber_);
    file->WriteDouble(&time_);
    file->WriteInt(&word);

    ByteBuffer buffer;
    // An array as floats, or converted by toBytes(values, count, bytes).
    auto writeArray = [&](const std::vector<float>& values, int count, bool asBytes, auto toBytes) {
        if (!asBytes) {
            file->WriteFloats(values.data(), count);
            return;
        }
        // In byte form each value takes one byte, so 100 sinusoids need 100 bytes per array
        // instead of 400. The conversion goes into the buffer and the frame's floats are not
        // altered.
        unsigned char* bytes = buffer.Get(count);
        toBytes(values.data(), count, bytes);
        file->WriteBuffer(bytes, count);
    };
    if (w & kSineBits) {
        const bool asBytes = w & SineBytes;
        // The magnitude conversion depends on whether a level is part of the record.
        // ReadComponents derives the same answer from the word, so both directions agree.
        const bool level = w & Level;
        file->WriteInt(&sineCount_);
        if (w & SineFrequencies)
            writeArray(frequencies_, sineCount_, asBytes, SmsByteForm::Frequencies);
        if (w & SineMagnitudes)
            writeArray(magnitudes_, sineCount_, asBytes, [level](const float* v, int n, unsigned char* b) {
                SmsByteForm::Magnitudes(v, n, level, b);
            });
        if (w & SinePhases)
            writeArray(phases_, sineCount_, asBytes, SmsByteForm::Phases);
    }
    if (w & kResidualBits) {
        // Byte form for the residual arrays also requires phases in the record. The reader applies
        // the same double condition; changing one side alone would make it misread the arrays.
        const bool asBytes = (w & ResidualBytes) && (w & ResidualPhases);
        const bool level = w & ResidualLevel;
        file->WriteInt(&residualSize_);
        if (w & ResidualMagnitudes)
            writeArray(residualMagnitudes_, residualSize_, asBytes, [level](const float* v, int n, unsigned char* b) {
                SmsByteForm::Magnitudes(v, n, level, b);
            });
        if (w & ResidualPhases)
            writeArray(residualPhases_, residualSize_, asBytes, SmsByteForm::Phases);
    }
    if (w & Waveform) {
        file->WriteInt(&sampleCount_);
        if (sampleCount_ > 0)
            file->WriteShorts(samples_.data(), sampleCount_);
    }
    if (w & Pitch)
        file->WriteFloat(&pitch_);
    if (w & NormalizedFrequencies)
        file->WriteFloat(&auxiliary_);
    if (w & Level)
        file->WriteFloat(&level_);
    if (w & ResidualLevel)
        file->WriteFloat(&residualLevel_);
    if (w & WaveformGain)
        file->WriteFloat(&waveformGain_);
    if (w & Features) {
        WriteFeatures(file, features_.get());
        // A single zero byte closes the features record. It is not part of FeatureBytes, so the
        // reader allows for it and consumes it separately.
        const unsigned char terminator = 0;
        file->WriteBuffer(&terminator, 1);
    }
    if (w & ExpressionBlocks) {
        file->WriteFloats(expression_->values.data(), static_cast<int>(expression_->values.size()));
        file->WriteInts(expression_->words.data(), static_cast<int>(expression_->words.size()));
    }
    if (w & Classification)
        WriteClassification(file, classification_.get());
    if (w & CodebookIndices) {
        file->WriteInt(&codebookIndexCount_);
        if (codebookIndexCount_ > 0)
            file->WriteInts(codebookIndices_.data(), codebookIndexCount_);
    }
    if (w & AnalysisWindowType)
        file->WriteBuffer(&windowType_, 1);
    if (w & AnalysisWindowSize)
        file->WriteInt(&windowSize_);
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        const SmsEpRRow& epr = RowView(row);
        if (w & ResonanceBit(r))
            WriteResonances(file, epr.resonances.data(), epr.resonanceCount);
        if (w & ExcitationBit(r)) {
            file->WriteFloat(&epr.excitationGain);
            file->WriteFloat(&epr.excitationSlopeDepth);
            file->WriteFloat(&epr.excitationSlope);
            WriteResonances(file, epr.excitationResonances.data(), epr.excitationResonanceCount);
        }
    }
    // The envelopes come after all plain fields as records of their own: spectral shape, residual
    // envelope, zone points, then the shape residual of each row. A byte-form frame asks for the
    // matching file precision before the envelope is written.
    if (w & SpectralShape) {
        if (w & SineBytes)
            spectralShape_->SetFilePrecision(1);
        spectralShape_->Write(file);
    }
    if (w & ResidualEnvelope) {
        if (w & ResidualBytes)
            residualEnvelope_->SetFilePrecision(1);
        residualEnvelope_->Write(file);
    }
    if (w & ZonePoints)
        zonePoints_->Write(file);
    for (int row = 0; row < 2; ++row)
        if (w & ShapeResidualBit(static_cast<char>(row)))
            RowView(row).shapeResidual->Write(file);
    return 0;
}

int CSmsFrame::ReadBody(CChunkFile* file)
{
    eprrevision::Touch();
    if (!file || !file->IsOpen())
        return 6;
    // The body names only what it contains, so components from before the read have to go first or
    // they would mix with the new ones.
    Clear(kComponentBits, 0);
    if (!ReadComponents(file)) {
        ReleaseAll();
        file->SetError();
        return kChunkBadRecord;
    }
    // Damage inside the values themselves: the frame keeps its time and carries nothing.
    if (!FrequenciesInRange())
        ReleaseAll();
    return 0;
}

bool CSmsFrame::FrequenciesInRange() const
{
    // A NaN fails the comparison and so counts as out of range without a test of its own.
    auto inRange = [](float hz) { return std::fabs(hz) <= kHighestFrequency; }; // false for NaN
    // The marker for "no pitch" is accepted as it stands. Finiteness is tested separately because
    // minus infinity in cents converts to 0 Hz and would otherwise pass, while a huge cents value
    // turns into an infinite frequency and fails the range test.
    if ((flags_ & Pitch) && pitch_ != -FLT_MAX &&
        !(std::isfinite(pitch_) && inRange((flags_ & PitchInCents) ? FrameCentsToHz(pitch_) : pitch_)))
        return false;
    if ((flags_ & NormalizedFrequencies) && !inRange(auxiliary_))
        return false;
    if ((flags_ & SineFrequencies) && sineCount_ > 0)
        return std::all_of(frequencies_.begin(), frequencies_.begin() + sineCount_, inRange);
    return true;
}

// Counts are read before their bits are set, so a failed read may have left counts (and storage) that
// no bit names: every component is released as if present, and every count becomes 0.
void CSmsFrame::ReleaseAll()
{
    flags_ |= kComponentBits;
    Clear(kComponentBits, 0);
    // Clear takes away component bits only, so the remaining bits, such as those for storage, are
    // dropped here.
    flags_ = 0;
}

bool CSmsFrame::ReadComponents(CChunkFile* file)
{
    BodyReader in(file);
    // Track number, time and flag word take 16 bytes and are checked together. Nothing can be
    // interpreted without the word, so a short header ends the read at once.
    trackNumber_ = in.Int();
    time_ = in.Double();
    unsigned w = static_cast<unsigned>(in.Int());
    if (!in.Ok())
        return false;
    flags_ = w & (kStorageBits | kUnusedBits);
    // Components are made present one by one as they arrive, so that a failure leaves no half-read one.
    ByteBuffer buffer;
    // An array of floats, or of bytes converted by fromBytes(bytes, count, values).
    auto readArray = [&](std::vector<float>& values, int count, bool asBytes, auto fromBytes) {
        // The count is compared with the bytes left before memory is requested. A damaged count of
        // one million with 500 bytes remaining is refused here instead of causing a large
        // allocation.
        if (!in.Fits(count, asBytes ? 1 : 4) || !Resize(values, count))
            return false;
        if (!asBytes) {
            in.Floats(values.data(), count);
            return in.Ok();
        }
        unsigned char* bytes = buffer.Get(count);
        in.Bytes(bytes, count);
        if (!in.Ok())
            return false;
        fromBytes(bytes, count, values.data());
        return true;
    };

    // Magnitudes then phases, each when named.
    auto readLevels = [&](bool withMagnitudes, std::vector<float>& magnitudes, bool withPhases,
                          std::vector<float>& phases, int count, bool asBytes, bool level) {
        if (withMagnitudes && !readArray(magnitudes, count, asBytes, [level](const unsigned char* b, int n, float* v) {
                SmsByteForm::MagnitudesOf(b, n, level, v);
            }))
            return false;
        return !withPhases || readArray(phases, count, asBytes, SmsByteForm::PhasesOf);
    };

    if (w & kSineBits) {
        const int n = in.Int();
        if (!in.Ok())
            return false;
        // With no sinusoids the record holds just the count. The bits are taken out of the word,
        // so the frame does not carry an empty group.
        if (n < 1) {
            w &= ~kSineBits;
        } else {
            const bool asBytes = w & SineBytes;
            const bool level = w & Level;
            sineCount_ = n;
            if ((w & SineFrequencies) && !readArray(frequencies_, n, asBytes, SmsByteForm::FrequenciesOf))
                return false;
            if (!readLevels(w & SineMagnitudes, magnitudes_, w & SinePhases, phases_, n, asBytes, level))
                return false;
            flags_ |= w & kSineBits;
        }
    }
    if (w & kResidualBits) {
        const int m = in.Int();
        // Here a count of 0 is accepted and the bits are still set, unlike for sinusoids. Later
        // code has to cope with a residual of no entries, as SideArray does by treating it as
        // absent.
        if (!in.Ok() || m < 0)
            return false;
        residualSize_ = m;
        const bool level = w & ResidualLevel;
        const bool asBytes = (w & ResidualPhases) && (w & ResidualBytes);
        if (!readLevels(w & ResidualMagnitudes, residualMagnitudes_, w & ResidualPhases, residualPhases_, m, asBytes,
                        level))
            return false;
        flags_ |= w & kResidualBits;
    }
    if (w & Waveform) {
        const int count = in.Int();
        if (!in.Ok())
            return false;
        // A negative count is read as an empty waveform and not as damage.
        sampleCount_ = std::max(count, 0);
        if (!in.Fits(sampleCount_, 2) || !Resize(samples_, sampleCount_))
            return false;
        in.Shorts(samples_.data(), sampleCount_);
        flags_ |= Waveform;
    }
    if (w & Pitch) {
        pitch_ = in.Float();
        // After loading, pitch is held in cents whichever unit the file used. A stored 440 Hz
        // becomes 0 cents and a stored 0 Hz becomes the "no pitch" marker, and the storage bit is
        // set to match.
        if (!(w & PitchInCents)) {
            pitch_ = HzToFrameCents(pitch_);
            w |= PitchInCents;
            flags_ |= PitchInCents;
        }
    }
    if (w & NormalizedFrequencies)
        auxiliary_ = in.Float();
    if (w & Level)
        level_ = in.Float();
    if (w & ResidualLevel)
        residualLevel_ = in.Float();
    if (w & WaveformGain)
        waveformGain_ = in.Float();
    // The scalars above are not tested one by one. If one was cut short, the reader remembers it,
    // a later check fails, and ReadBody then releases everything.
    flags_ |= w & (Pitch | NormalizedFrequencies | Level | ResidualLevel | WaveformGain);
    if (w & Features) {
        auto features = std::make_unique<SmsFrameFeatures>();
        // ReadFeatures does no checking against the record end, so the mask is read ahead to work
        // out the size. For bits 0 and 10 the remainder is 168 - 4 for the parts plus 1 for the
        // closing byte, 165 bytes. Then the position goes back and the record is read as a whole.
        const int start = file->GetPosition();
        int32_t mask = 0;
        if (!in.Fits(4, 1) || file->ReadInt(&mask) != 4 || !in.Fits(FeatureBytes(mask) - 4 + 1, 1))
            return false;
        file->Seek(start);
        ReadFeatures(file, features.get());
        // Compares the bytes actually consumed with the size that the mask implies, which reveals
        // a read that stopped early.
        if (file->GetPosition() - start != FeatureBytes(features->mask))
            return false;
        in.Byte();
        features_ = std::move(features);
        flags_ |= Features;
    }
    if (w & ExpressionBlocks) {
        auto expression = std::make_unique<SmsFrameExpressionBlocks>();
        in.Floats(expression->values.data(), static_cast<int>(expression->values.size()));
        in.Ints(expression->words.data(), static_cast<int>(expression->words.size()));
        expression_ = std::move(expression);
        flags_ |= ExpressionBlocks;
    }
    if (w & Classification) {
        auto classification = std::make_unique<SmsFrameClassification>();
        if (!in.Fits(35, 1) || ReadClassification(file, classification.get()) != 35)
            return false;
        classification_ = std::move(classification);
        flags_ |= Classification;
    }
    if (w & CodebookIndices) {
        const int count = in.Int();
        if (!in.Ok())
            return false;
        codebookIndexCount_ = std::max(count, 0);
        if (!in.Fits(codebookIndexCount_, 4) || !Resize(codebookIndices_, codebookIndexCount_))
            return false;
        in.Ints(codebookIndices_.data(), codebookIndexCount_);
        flags_ |= CodebookIndices;
    }
    if (w & AnalysisWindowType)
        windowType_ = in.Byte();
    if (w & AnalysisWindowSize)
        windowSize_ = in.Int();
    flags_ |= w & (AnalysisWindowType | AnalysisWindowSize);
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (!(w & (ResonanceBit(r) | ExcitationBit(r))))
            continue;
        SmsEpRRow& epr = Row(row);
        if (w & ResonanceBit(r)) {
            if (!ReadResonances(in, epr.resonances.data(), &epr.resonanceCount, SmsEpRRow::kMaxResonances))
                return false;
            flags_ |= ResonanceBit(r);
        }
        if (w & ExcitationBit(r)) {
            epr.excitationGain = in.Float();
            // The slope depth exists only inside "SMS2" containers. For other containers nothing
            // may be read here, or every following field would be shifted by 4 bytes.
            if (file->containerTag == ChunkTag("SMS2"))
                epr.excitationSlopeDepth = in.Float();
            epr.excitationSlope = in.Float();
            if (!ReadResonances(in, epr.excitationResonances.data(), &epr.excitationResonanceCount,
                                SmsEpRRow::kMaxExcitationResonances))
                return false;
            flags_ |= ExcitationBit(r);
        }
    }
    // The envelopes below are read as records directly from the file and not through the checked
    // reader, so any earlier shortfall has to be caught before that.
    if (!in.Ok())
        return false;

    // The caller builds the envelope because the constructor argument differs by component. On
    // failure the object is destroyed and null ends up in the member, whose bit has not been set.
    auto readEnvelope = [&](std::unique_ptr<CEnvelope> envelope) -> std::unique_ptr<CEnvelope> {
        if (ReadRecordOfTag(file, envelope.get()) != 0)
            return nullptr;
        return envelope;
    };
    if (w & SpectralShape) {
        if (!(spectralShape_ = readEnvelope(std::make_unique<CEnvelope>(0))))
            return false;
        flags_ |= SpectralShape;
    }
    if (w & ResidualEnvelope) {
        if (!(residualEnvelope_ = readEnvelope(std::make_unique<CEnvelope>(3))))
            return false;
        flags_ |= ResidualEnvelope;
    }
    if (w & ZonePoints) {
        if (!(zonePoints_ = readEnvelope(std::make_unique<CEnvelope>())))
            return false;
        flags_ |= ZonePoints;
    }
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (!(w & ShapeResidualBit(r)))
            continue;
        std::unique_ptr<CEnvelope>& residual = Row(row).shapeResidual;
        if (!(residual = readEnvelope(std::make_unique<CEnvelope>())))
            return false;
        residual->SetRange(-100.0f, 200.0f);
        if (residual->IsPointList())
            for (int i = 0; i < residual->GetPointCount(); ++i) {
                const float v = residual->GetValueAt(i);
                if (v > 200.0f)
                    residual->SetValueAt(i, 10.0f);
                else if (v < -100.0f)
                    residual->SetValueAt(i, -100.0f);
            }
        flags_ |= ShapeResidualBit(r);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Interpolation

namespace {

// What one side of an interpolation holds of a component group.
int CountIf(unsigned flags, unsigned bits, int count)
{
    return (flags & bits) ? count : 0;
}

// One side's array of a component: null when the side lacks the bit or holds no entries, so that a
// bit set with a count of 0 counts as absent (HeldBits already vouches that a held array is long enough).
template <typename T> const T* SideArray(unsigned held, unsigned bit, const std::vector<T>& values, int count)
{
    return (held & bit) && count > 0 && static_cast<int>(values.size()) >= count ? values.data() : nullptr;
}

// Sinusoid or residual magnitudes of the result: linear where both sides have a value; with `fade`,
// a value of one side only is lowered by 40 dB per unit of distance from that side. `hasNoPeak`: the
// value 10000 marks an empty slot.
void InterpolateMagnitudes(const float* a, int countA, const float* b, int countB, float* out, int n, float x,
                           bool fade, bool hasNoPeak)
{
    // With x = 0.25 a value found only in the first frame drops by 10 dB and one found only in the
    // second by 30 dB. Each side thus has its full level at its own end and is 40 dB down at the
    // other.
    const float lossA = 40.0f * x;
    const float lossB = 40.0f * (1.0f - x);
    const float none = CSmsFrame::kNoPeak;
    auto present = [hasNoPeak, none](float v) { return !hasNoPeak || v != none; };
    auto faded = [&](float v, float loss) { return (fade && present(v)) ? v - loss : v; };
    if (a && b) {
        const int k = std::min(countA, countB);
        for (int i = 0; i < k; ++i) {
            // The marker 10000 must never enter the linear formula, where it would produce a huge
            // level. It is tested on both sides first, and the output is marked empty only if both
            // are.
            if (present(a[i]) && present(b[i]))
                out[i] = Linear(a[i], b[i], x);
            else if (present(a[i]))
                out[i] = faded(a[i], lossA);
            else if (present(b[i]))
                out[i] = faded(b[i], lossB);
            else
                out[i] = none;
        }
        // Beyond the shorter array only one side has entries, so these are treated like values
        // missing on the other side. The caller passes the larger of the two counts as n, which
        // keeps the index inside the longer array.
        const float* longer = countA > countB ? a : b;
        const float loss = countA > countB ? lossA : lossB;
        for (int i = k; i < n; ++i)
            out[i] = faded(longer[i], loss);
        return;
    }
    // If neither side has the array, the count is 0 and the whole output is filled, with the empty
    // marker for sinusoids and 0 for the residual.
    const float* only = a ? a : b;
    const int count = only ? std::min(a ? countA : countB, n) : 0;
    const float loss = a ? lossA : lossB;
    for (int i = 0; i < count; ++i)
        out[i] = faded(only[i], loss);
    std::fill(out + count, out + n, hasNoPeak ? none : 0.0f);
}

// A copy from the one side that has the array (if any), padded with `pad` beyond its count.
void CopyOneSide(const float* a, int countA, const float* b, int countB, float* out, int n, float pad)
{
    const float* only = a ? a : b;
    // With neither side present the pointer is null and the count 0, so nothing is copied and the
    // output consists entirely of padding.
    const int count = only ? std::min(a ? countA : countB, n) : 0;
    std::copy(only, only + count, out);
    std::fill(out + count, out + n, pad);
}

// Resamples samples by a ratio (below 1 stretches with linear interpolation, from 1 takes every
// ratio-th sample); false when the ratio gives no sensible length.
bool ResampleWaveform(std::vector<int16_t>& samples, int count, float ratio, int* newCount)
{
    // A ratio of 0.5 turns 1000 samples into 2000, a ratio of 2 into 500. Dividing by a zero ratio
    // gives infinity or NaN, which the following test refuses together with negative ratios and
    // excessive lengths.
    const double length = std::trunc(count / static_cast<double>(ratio));
    if (!(ratio > 0.0f) || !(length >= 0.0) || length > CSmsFrame::kMaxArrayEntries)
        return false;
    const int n = static_cast<int>(length);
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        // Position of output sample j in the source. At ratio 0.5, j = 3 falls on 1.5, halfway
        // between samples 1 and 2; at ratio 2 it falls on sample 6. Both indices are held at the
        // last sample so that rounding cannot run past the end.
        const double p = static_cast<double>(ratio) * j;
        const int i = std::min(static_cast<int>(p), count - 1);
        if (ratio < 1.0f) {
            const int next = i + 1 < count ? i + 1 : count - 1;
            out[j] = static_cast<int16_t>(samples[i] + (p - i) * (samples[next] - samples[i]));
        } else {
            out[j] = samples[i];
        }
    }
    samples.swap(out);
    *newCount = n;
    return true;
}

void InterpolateResonanceList(const std::unique_ptr<CResonance>* a, int countA, const std::unique_ptr<CResonance>* b,
                              int countB, std::unique_ptr<CResonance>* out, int n, float x)
{
    // Resonances are paired by their position in the list and not by frequency, so the result is
    // meaningful only when both lists are in a comparable order.
    const int k = std::min(countA, countB);
    for (int j = 0; j < k; ++j)
        a[j]->Interpolate(b[j].get(), out[j].get(), x);
    for (int j = k; j < n; ++j) {
        if (!out[j])
            out[j] = std::make_unique<CResonance>();
        // A resonance without a partner keeps its frequency and bandwidth while its amplitude
        // moves between its own value and -100 dB. At x = 0.5 one of -20 dB gives -20 * 0.5 - 50 =
        // -60 dB, and the formula for the second list gives the same.
        if (countA > countB) {
            const CResonance& r = *a[j];
            out[j]->Set(r.GetFrequency(), r.GetAmplitudeDb() * (1.0f - x) - 100.0f * x, r.GetBandwidth());
        } else {
            const CResonance& r = *b[j];
            out[j]->Set(r.GetFrequency(), (r.GetAmplitudeDb() + 100.0f) * x - 100.0f, r.GetBandwidth());
        }
    }
}

int LargerOrOne(bool hasA, int countA, bool hasB, int countB)
{
    if (hasA && hasB)
        return std::max(countA, countB);
    return hasA ? countA : hasB ? countB : 0;
}

} // namespace

int CSmsFrame::ResampleWaveformByRatio(float ratio)
{
    // Returns 1 without changing the frame if it has no samples or the ratio is unusable; the
    // count is updated only after the samples have been replaced.
    int count = 0;
    if (!(flags_ & Waveform) || sampleCount_ <= 0 || !::ResampleWaveform(samples_, sampleCount_, ratio, &count))
        return 1;
    sampleCount_ = count;
    return 0;
}

int CSmsFrame::Interpolate(const CSmsFrame* other, CSmsFrame* result, unsigned mask, float x, int options,
                           int sampleRate, int, float waveformRatio, int, int) const
{
    eprrevision::Touch();
    // The result is allocated and written while both sources are still being read, so it must be a
    // third frame. Otherwise the call does nothing and still returns 0.
    if (!other || !result || result == this || result == other)
        return 0;
    const CSmsFrame& a = *this;
    const CSmsFrame& b = *other;
    // Held bits instead of plain flags, because the code below dereferences envelopes, records and
    // resonances on the strength of these two words alone.
    const unsigned fa = a.HeldBits();
    const unsigned fb = b.HeldBits();
    // Codebook indices are not interpolated.
    const unsigned m = mask & (fa | fb) & ~CodebookIndices;
    // Bit 0 of the options fades sinusoid and residual magnitudes that only one side has. Bit 1
    // takes the waveform from the nearer frame instead of blending the two.
    const bool fade = options & 1;
    const bool nearestWaveform = options & 2;

    // 1. Counts and storage.
    const int sinesA = CountIf(fa, kSineBits, a.sineCount_), sinesB = CountIf(fb, kSineBits, b.sineCount_);
    // A side without any component of a group counts as 0 entries there, even if a leftover count
    // is still stored in it.
    const int residualA = CountIf(fa, kResidualBits, a.residualSize_);
    const int residualB = CountIf(fb, kResidualBits, b.residualSize_);
    const int samplesA = CountIf(fa, Waveform, a.sampleCount_), samplesB = CountIf(fb, Waveform, b.sampleCount_);
    SmsFrameAllocRequest request;
    request.mask = m | (fa & ResidualBins);
    request.sineCount = (m & kSineBits) ? std::max(sinesA, sinesB) : 0;
    request.residualSize = (m & kResidualBits) ? std::max(residualA, residualB) : 0;
    // In nearest mode the length must be that of the chosen side. The same test, x < 0.5, picks
    // the source further down, and at exactly 0.5 both go to the other frame.
    request.sampleCount = nearestWaveform ? (x < 0.5f ? samplesA : samplesB) : std::max(samplesA, samplesB);
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (m & ResonanceBit(r))
            request.resonanceCount[row] = LargerOrOne(fa & ResonanceBit(r), a.RowView(row).resonanceCount,
                                                      fb & ResonanceBit(r), b.RowView(row).resonanceCount);
        if (m & ExcitationBit(r))
            request.excitationResonanceCount[row] =
                LargerOrOne(fa & ExcitationBit(r), a.RowView(row).excitationResonanceCount, fb & ExcitationBit(r),
                            b.RowView(row).excitationResonanceCount);
    }
    if (result->Allocate(request) != 0)
        return 1;
    // x runs from this frame at 0 to the other at 1, for the time as for the values below.
    result->time_ = a.time_ + x * (b.time_ - a.time_);

    // 2. Sinusoids.
    const int n = request.sineCount;
    if (n > 0) {
        // The first k sinusoids exist on both sides and are matched by index; the rest come from
        // the longer frame alone.
        const int k = std::min(sinesA, sinesB);
        const CSmsFrame& longer = sinesA > sinesB ? a : b;
        if (m & SineFrequencies) {
            const float* pa = SideArray(fa, SineFrequencies, a.frequencies_, sinesA);
            const float* pb = SideArray(fb, SineFrequencies, b.frequencies_, sinesB);
            float* out = result->frequencies_.data();
            if (pa && pb) {
                for (int i = 0; i < k; ++i) {
                    // A frequency of 0 means that the slot is silent. Blending toward it would
                    // make the partial glide down to 0 Hz, so it keeps its frequency on its own
                    // half and is 0 on the other: 500 Hz against 0 gives 500 at x = 0.3 and 0 at x
                    // = 0.7.
                    const bool aliveA = pa[i] > 0.0f, aliveB = pb[i] > 0.0f;
                    if (aliveA && aliveB)
                        out[i] = Linear(pa[i], pb[i], x);
                    else if (aliveA)
                        out[i] = x < 0.5f ? pa[i] : 0.0f;
                    else if (aliveB)
                        out[i] = x > 0.5f ? pb[i] : 0.0f;
                    else
                        out[i] = 0.0f;
                }
                // Unpaired partials keep their frequency for the whole way; any fading of them is
                // done through the magnitudes.
                std::copy(longer.frequencies_.begin() + k, longer.frequencies_.begin() + n, out + k);
            } else {
                CopyOneSide(pa, sinesA, pb, sinesB, out, n, 0.0f);
            }
        }
        if (m & SineMagnitudes)
            InterpolateMagnitudes(SideArray(fa, SineMagnitudes, a.magnitudes_, sinesA), sinesA,
                                  SideArray(fb, SineMagnitudes, b.magnitudes_, sinesB), sinesB,
                                  result->magnitudes_.data(), n, x, fade, true);
        if (m & SinePhases) {
            const float* pa = SideArray(fa, SinePhases, a.phases_, sinesA);
            const float* pb = SideArray(fb, SinePhases, b.phases_, sinesB);
            float* out = result->phases_.data();
            if (pa && pb) {
                if (k > 0)
                    out[0] = std::min(pa[0], pb[0]);
                for (int i = 1; i < k; ++i) {
                    // The phase takes the shorter way round the circle. From 6.0 to 0.5 the
                    // difference -5.5 becomes 0.783, so at x = 0.5 the sum is 6.392, which wraps
                    // to 0.108. Without the correction it would run backwards through 3.25.
                    const double d = static_cast<double>(pb[i]) - pa[i];
                    double p;
                    if (d >= kPi)
                        p = pa[i] + x * (d - kTwoPi);
                    else if (d < -kPi)
                        p = pa[i] + x * (d + kTwoPi);
                    else
                        p = pa[i] + x * d;
                    // One turn is enough of a correction when both phases lie between 0 and two
                    // pi, since the corrected step is then at most half a turn.
                    if (p < 0.0)
                        p += kTwoPi;
                    else if (p >= kTwoPi)
                        p -= kTwoPi;
                    out[i] = static_cast<float>(p);
                }
                std::copy(longer.phases_.begin() + k, longer.phases_.begin() + n, out + k);
            } else {
                CopyOneSide(pa, sinesA, pb, sinesB, out, n, 0.0f);
            }
        }
    }

    // 3. Residual.
    const int rn = request.residualSize;
    if (rn > 0) {
        const int k = std::min(residualA, residualB);
        if (m & ResidualMagnitudes)
            InterpolateMagnitudes(SideArray(fa, ResidualMagnitudes, a.residualMagnitudes_, residualA), residualA,
                                  SideArray(fb, ResidualMagnitudes, b.residualMagnitudes_, residualB), residualB,
                                  result->residualMagnitudes_.data(), rn, x, fade, false);
        if (m & ResidualPhases) {
            const bool hasA = SideArray(fa, ResidualPhases, a.residualPhases_, residualA) != nullptr;
            const bool hasB = SideArray(fb, ResidualPhases, b.residualPhases_, residualB) != nullptr;
            float* out = result->residualPhases_.data();
            if (hasA && hasB) {
                // Residual phases are not blended but taken whole from the nearer frame. Bins that
                // only the longer frame has come from that frame, whichever is nearer.
                const CSmsFrame& near = x < 0.5f ? a : b;
                const CSmsFrame& longer = residualA > residualB ? a : b;
                std::copy(near.residualPhases_.begin(), near.residualPhases_.begin() + k, out);
                std::copy(longer.residualPhases_.begin() + k, longer.residualPhases_.begin() + rn, out + k);
            } else if ((hasA && x < 0.5f) || (hasB && x >= 0.5f)) {
                const CSmsFrame& near = hasA ? a : b;
                std::copy(near.residualPhases_.begin(), near.residualPhases_.begin() + k, out);
                std::fill(out + k, out + rn, 0.0f);
            } else {
                // Only the farther frame has phases, so the result goes without them. Clear also
                // zeroes the residual size if no residual array is left.
                result->Clear(ResidualPhases, 0);
            }
        }
    }

    // 4. Waveform.
    if ((m & Waveform) && request.sampleCount > 0) {
        int16_t* out = result->samples_.data();
        if (nearestWaveform) {
            const CSmsFrame& near = x < 0.5f ? a : b;
            const int count = request.sampleCount;
            std::copy(near.samples_.begin(), near.samples_.begin() + count, out);
            // The copy is complete before resampling is tried, so an unusable ratio leaves the
            // plain copy and its length in place.
            int resampled = 0;
            if (waveformRatio != 1.0f && ResampleWaveform(result->samples_, count, waveformRatio, &resampled))
                result->sampleCount_ = resampled;
        } else {
            // The common part is blended sample by sample and the tail fades as if the shorter
            // waveform continued in silence. At x = 0.25 a tail sample of 1000 becomes 750 if it
            // belongs to this frame and 250 if it belongs to the other.
            const int k = std::min(samplesA, samplesB);
            for (int i = 0; i < k; ++i)
                out[i] = static_cast<int16_t>(a.samples_[i] + x * (b.samples_[i] - a.samples_[i]));
            for (int i = k; i < samplesA; ++i)
                out[i] = static_cast<int16_t>((1.0f - x) * a.samples_[i]);
            for (int i = k; i < samplesB; ++i)
                out[i] = static_cast<int16_t>(x * b.samples_[i]);
        }
    } else if ((m & Waveform) && !nearestWaveform) {
        result->sampleCount_ = 0;
        result->samples_.clear();
    }

    // 5. Spectral shape, morphed along the zone points when both frames have more than two.
    if (m & SpectralShape) {
        const bool hasA = fa & SpectralShape, hasB = fb & SpectralShape;
        if (hasA && hasB && (fa & ZonePoints) && (fb & ZonePoints) && a.zonePoints_->GetPointCount() > 2 &&
            b.zonePoints_->GetPointCount() > 2) {
            // The warp maps positions in this frame to positions in the other, with 1 fixed to 1.
            // Each zone point pair adds a point to it, so corresponding zones are morphed into
            // each other even where they lie at different positions.
            CEnvelope warp;
            warp.Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
            warp.AddPoint(1.0, 1.0f);
            auto zones = std::make_unique<CEnvelope>();
            zones->Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
            const int count = std::min(a.zonePoints_->GetPointCount(), b.zonePoints_->GetPointCount());
            // The first and the last point of the common count are left out, which is why more
            // than two points are required on both sides.
            for (int j = 1; j <= count - 2; ++j) {
                double xa = 0.0, xb = 0.0;
                float ya = 0.0f, yb = 0.0f;
                a.zonePoints_->GetPoint(j, &xa, &ya);
                b.zonePoints_->GetPoint(j, &xb, &yb);
                warp.AddPoint(xa, static_cast<float>(xb));
                zones->AddPoint(xa + (xb - xa) * x, ya);
            }
            a.spectralShape_->MorphAlongMapResampled(b.spectralShape_.get(), result->spectralShape_.get(), 1.0f - x, x,
                                                     &warp, 0.0);
            result->Clear(ZonePoints, 0);
            result->zonePoints_ = std::move(zones);
            result->flags_ |= ZonePoints;
        } else if (hasA && hasB) {
            a.spectralShape_->Interpolate(b.spectralShape_.get(), result->spectralShape_.get(), x, nullptr);
        } else {
            (hasA ? a : b).spectralShape_->CopyTo(result->spectralShape_.get());
        }
    }

    // 6. Residual envelope.
    if (m & ResidualEnvelope) {
        const bool hasA = fa & ResidualEnvelope, hasB = fb & ResidualEnvelope;
        if (hasA && hasB)
            a.residualEnvelope_->Interpolate(b.residualEnvelope_.get(), result->residualEnvelope_.get(), x, nullptr);
        else
            (hasA ? a : b).residualEnvelope_->CopyTo(result->residualEnvelope_.get());
    }

    // 7. Pitch, interpolated in cents.
    if (m & Pitch) {
        if ((fa & Pitch) && (fb & Pitch)) {
            const float pa = a.GetPitch(), pb = b.GetPitch();
            float hz;
            // Blending in cents gives even musical steps: halfway between 220 and 880 Hz lies 440
            // Hz, not 550. If one side has no pitch, the other's is held over the whole range, as
            // a blend with 0 Hz would invent a glide.
            if (pa > 0.0f && pb > 0.0f) {
                const float ca = HzToFrameCents(pa), cb = HzToFrameCents(pb);
                hz = FrameCentsToHz(Linear(ca, cb, x));
            } else {
                hz = pa > 0.0f ? pa : pb;
            }
            // When both frames have a pitch, the result takes the unit of this frame, and value
            // and unit bit are set together so that GetPitch reads it correctly.
            if (fa & PitchInCents) {
                result->pitch_ = HzToFrameCents(hz);
                result->flags_ |= PitchInCents;
            } else {
                result->pitch_ = hz;
                result->flags_ &= ~PitchInCents;
            }
        } else {
            const CSmsFrame& one = (fa & Pitch) ? a : b;
            // The raw value is copied without conversion, so its unit bit has to come from the
            // same frame.
            result->pitch_ = one.pitch_;
            result->SetStorageBit(PitchInCents, one.flags_ & PitchInCents);
        }
    }

    // 8. Scalars and records.
    auto scalar = [&](unsigned bit, float CSmsFrame::*field) {
        if (!(m & bit))
            return;
        // A value that only one frame has is passed on unchanged at every x; it is not scaled by
        // distance.
        if ((fa & bit) && (fb & bit))
            result->*field = Linear(a.*field, b.*field, x);
        else
            result->*field = ((fa & bit) ? a : b).*field;
    };
    if (m & NormalizedFrequencies) {
        if ((fa & NormalizedFrequencies) && (fb & NormalizedFrequencies))
            result->auxiliary_ = (a.auxiliary_ > 0.0f && b.auxiliary_ > 0.0f) ? Linear(a.auxiliary_, b.auxiliary_, x)
                                 : a.pitch_ > 0.0f                            ? a.auxiliary_
                                                                              : b.auxiliary_;
        else
            result->auxiliary_ = ((fa & NormalizedFrequencies) ? a : b).auxiliary_;
    }
    scalar(Level, &CSmsFrame::level_);
    scalar(ResidualLevel, &CSmsFrame::residualLevel_);
    scalar(WaveformGain, &CSmsFrame::waveformGain_);
    if (m & Features) {
        if ((fa & Features) && (fb & Features)) {
            // Only parts that both frames name stay named. Masks with bits 1 and 2 and with bits 0
            // and 1 leave bit 1 alone, since a blend with a part missing on one side would mean
            // nothing.
            result->features_->mask = a.features_->mask & b.features_->mask;
            for (int w = 1; w <= 136; ++w)
                result->features_->value[w] = Linear(a.features_->value[w], b.features_->value[w], x);
        } else {
            *result->features_ = *((fa & Features) ? a : b).features_;
        }
    }
    // These records and the window fields below cannot be blended, so they come whole from this
    // frame whenever it has them, whatever x is, and otherwise from the other.
    if (m & ExpressionBlocks)
        *result->expression_ = *((fa & ExpressionBlocks) ? a : b).expression_;
    if (m & Classification)
        *result->classification_ = *((fa & Classification) ? a : b).classification_;
    if (m & AnalysisWindowType)
        result->windowType_ = ((fa & AnalysisWindowType) ? a : b).windowType_;
    if (m & AnalysisWindowSize)
        result->windowSize_ = ((fa & AnalysisWindowSize) ? a : b).windowSize_;

    // 9. EpR rows.
    for (int row = 0; row < 2; ++row) {
        const char r = static_cast<char>(row);
        if (!(m & RowBits(r)))
            continue;
        const SmsEpRRow& ra = a.RowView(row);
        const SmsEpRRow& rb = b.RowView(row);
        SmsEpRRow& out = result->Row(row);
        if (m & ResonanceBit(r))
            InterpolateResonanceList(ra.resonances.data(), CountIf(fa, ResonanceBit(r), ra.resonanceCount),
                                     rb.resonances.data(), CountIf(fb, ResonanceBit(r), rb.resonanceCount),
                                     out.resonances.data(), out.resonanceCount, x);
        if (m & ExcitationBit(r)) {
            const bool hasA = fa & ExcitationBit(r), hasB = fb & ExcitationBit(r);
            // With excitation on one side only, gain and slope values are taken over as they are.
            // The fading happens in the resonance list below, where the missing side counts as 0
            // entries.
            if (hasA && hasB) {
                out.excitationGain = Linear(ra.excitationGain, rb.excitationGain, x);
                out.excitationSlopeDepth = Linear(ra.excitationSlopeDepth, rb.excitationSlopeDepth, x);
                out.excitationSlope = Linear(ra.excitationSlope, rb.excitationSlope, x);
            } else {
                const SmsEpRRow& one = hasA ? ra : rb;
                out.excitationGain = one.excitationGain;
                out.excitationSlopeDepth = one.excitationSlopeDepth;
                out.excitationSlope = one.excitationSlope;
            }
            InterpolateResonanceList(
                ra.excitationResonances.data(), CountIf(fa, ExcitationBit(r), ra.excitationResonanceCount),
                rb.excitationResonances.data(), CountIf(fb, ExcitationBit(r), rb.excitationResonanceCount),
                out.excitationResonances.data(), out.excitationResonanceCount, x);
        }
        if (m & ShapeResidualBit(r)) {
            const bool hasA = fa & ShapeResidualBit(r), hasB = fb & ShapeResidualBit(r);
            const int countA = CountIf(fa, ResonanceBit(r), ra.resonanceCount);
            const int countB = CountIf(fb, ResonanceBit(r), rb.resonanceCount);
            // With resonances on both sides the shape residuals are morphed along a map that lines
            // up paired resonances, so detail around a resonance moves with it instead of being
            // blended with unrelated detail.
            if (hasA && hasB && countA > 0 && countB > 0) {
                CEnvelope warp;
                warp.Configure(3, 1, 1, 0.0f, 1.0f, 0.0f, 1, 0, 0);
                warp.AddPoint(1.0, 1.0f);
                // Frequencies are expressed as fractions of half the sample rate, so 11025 Hz at
                // 44100 becomes 0.5. Without a positive rate no such points are added, which also
                // avoids dividing by zero.
                if (sampleRate > 0)
                    for (int j = 0; j < std::min(countA, countB); ++j)
                        warp.AddPoint(ra.resonances[j]->GetFrequency() * 2.0 / sampleRate,
                                      static_cast<float>(rb.resonances[j]->GetFrequency() * 2.0 / sampleRate));
                // The position of point 1 stands for the spacing of an evenly spaced envelope.
                // Only when both are even and share the same positive spacing is the direct morph
                // used; otherwise the resampling one is. The zero start values make a missing
                // point fail that test.
                double spacingA = 0.0, spacingB = 0.0;
                ra.shapeResidual->GetPoint(1, &spacingA, nullptr);
                rb.shapeResidual->GetPoint(1, &spacingB, nullptr);
                if (ra.shapeResidual->IsUniformlySpaced() && rb.shapeResidual->IsUniformlySpaced() &&
                    spacingA == spacingB && spacingA > 0.0)
                    ra.shapeResidual->MorphAlongMap(rb.shapeResidual.get(), out.shapeResidual.get(), 1.0f - x, x,
                                                    &warp);
                else
                    ra.shapeResidual->MorphAlongMapResampled(rb.shapeResidual.get(), out.shapeResidual.get(), 1.0f - x,
                                                             x, &warp, 0.0);
            } else if (hasA && hasB) {
                // Without resonances on both sides there is nothing to line up, so the two
                // envelopes are blended without a map.
                ra.shapeResidual->Interpolate(rb.shapeResidual.get(), out.shapeResidual.get(), x, nullptr);
            } else {
                (hasA ? ra : rb).shapeResidual->CopyTo(out.shapeResidual.get());
            }
        }
    }

    // 10. Zone points.
    if ((fa & ZonePoints) && (fb & ZonePoints) && (result->flags_ & ZonePoints))
        a.zonePoints_->Interpolate(b.zonePoints_.get(), result->zonePoints_.get(), x, nullptr);
    return 0;
}
