// Frame features: triangular band energies, the band maximum of the band plots, the fuzzy membership
// vector of the frame classification, the harmonic deviation and the codebook (vector-quantiser) indices.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/EpRRevision.h"
#include "smsmodel/SmsFrame.h"

namespace {

// Membership of v over ascending break points into entries first .. first + count - 1: one entry at
// either end, else the two entries around v, summing to 1.
void EncodeMembership(float v, const float* breaks, int count, float* vector, int first)
{
    // After the loop, i is the number of break points at or below v. With breaks -60, -40, -22.7,
    // -10 and v = -50 it is 1, and the entries for -60 and -40 get 0.5 each. A NaN is below no
    // break point, so it runs through to i == count and the last entry.
    int i = 0;
    while (i < count && !(v < breaks[i]))
        ++i;
    if (i == 0) {
        vector[first] = 1.0f;
    } else if (i == count) {
        vector[first + count - 1] = 1.0f;
    } else {
        const float delta = breaks[i] - breaks[i - 1];
        // At most two entries are written and none is cleared, so the vector has to arrive zeroed.
        vector[first + i - 1] = (breaks[i] - v) / delta;
        vector[first + i] = (v - breaks[i - 1]) / delta;
    }
}

template <int N>
int EncodeWord(const SmsFrameFeatures* features, int word, const float (&breaks)[N], float* vector, int first)
{
    // Without features the vector stays untouched and the result is still 0, so the caller cannot
    // tell the two cases apart by it.
    if (features)
        EncodeMembership(features->value[word], breaks, N, vector, first);
    return 0;
}

// Index of the codeword nearest to the frame's stream vector by the variance-weighted squared distance;
// -1 for an empty stream or one whose vector does not fit the record.
int NearestCodeword(const SmsFrameFeatures& features, const CodebookStream& stream, int s)
{
    const int n = stream.GetDimension();
    if (n <= 0)
        return -1;
    // Up to 64 dimensions fit on the stack; the heap vector stays empty then, which spares an
    // allocation per frame and stream.
    double local[64];
    std::vector<double> large(n > 64 ? static_cast<size_t>(n) : 0);
    double* x = n > 64 ? large.data() : local;
    if (CCodebook::GetStreamVector(features, s, n, x) != 0)
        return -1;
    return stream.FindNearest(x);
}

} // namespace

int CSmsFrame::ComputeMelBandEnergies(const float* power, int bins, float range, const float* edges)
{
    CreateFeatures(0);
    float* word = features_->value.data();
    constexpr int kFirst = SmsFrameFeatures::kBandEnergies;
    constexpr int kBands = 40;
    // The bands are summed with += below, so values from an earlier call have to go first.
    std::fill(word + kFirst, word + kFirst + kBands, 0.0f);
    int j = 0;
    for (int i = 1; i < bins; ++i) {
        // Position of the bin in the unit of range, which edges must share. edges needs 42
        // ascending entries: 40 triangles, each reaching from one edge over the next to the one
        // after.
        const float g = range * i / bins;
        if (g > edges[kBands + 1])
            break;
        // Bands rise with g; a bin exactly on an edge belongs to no band.
        while (j < kBands && !(g < edges[j + 1]))
            ++j;
        if (!(edges[j] < g && g < edges[j + 1]))
            continue;
        // Between edges[j] and edges[j + 1] band j - 1 falls while band j rises, and the two
        // weights sum to 1. With edges 100 and 200 and g = 125, band j - 1 gets 0.75 of the power
        // and band j gets 0.25. The first interval has no falling band and the last no rising one,
        // hence the two special cases.
        if (j == 0) {
            word[kFirst] += power[i] * (g - edges[0]) / (edges[1] - edges[0]);
        } else if (j == kBands) {
            word[kFirst + kBands - 1] += power[i] * (edges[kBands + 1] - g) / (edges[kBands + 1] - edges[kBands]);
        } else {
            word[kFirst + j - 1] += power[i] * (edges[j + 1] - g) / (edges[j + 1] - edges[j]);
            word[kFirst + j] += power[i] * (g - edges[j]) / (edges[j + 1] - edges[j]);
        }
    }
    // Power to dB. A band that gathered no power gets -100, since its logarithm would be minus
    // infinity.
    for (int k = kFirst; k < kFirst + kBands; ++k)
        word[k] = word[k] > 0.0f ? 10.0f * std::log10(word[k]) : -100.0f;
    return 0;
}

// Searches from the edge below the band to the edge above it, with values spread evenly over
// 0..range. For n = 101, range 1000 and edges 100 and 300 around the band, entries 10 to 29 are
// searched. An empty span returns -FLT_MAX.
float FindBandMaximum(const float* values, int n, float range, int band, const float* edges, int edgeCount)
{
    int start = 0;
    if (band >= 1 && band - 1 < edgeCount)
        start = static_cast<int>(edges[band - 1] / range * (n - 1));
    // Exclusive bound: a band without an upper edge stops before the last entry.
    int end = n - 1;
    if (band < edgeCount && band + 1 < edgeCount)
        end = static_cast<int>((n - 1) * edges[band + 1] / range);
    float best = -FLT_MAX;
    for (int k = std::max(start, 0); k < end && k < n; ++k)
        best = std::max(best, values[k]);
    return best;
}

// The Fuzzify methods share one vector of 27 entries, and each writes its own range: 0 to 3 here,
// then 4, 7, 10, 13, 16, 19 and 22 as first entries. Changing the number of break points in one of
// them shifts all the ranges after it.
int CSmsFrame::FuzzifyWaveformLevel(float* vector) const
{
    static const float breaks[] = {-60.0f, -40.0f, -22.7f, -10.0f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kWaveformLevelDb, breaks, vector, 0);
}

int CSmsFrame::FuzzifyZeroCrossingRate(float* vector) const
{
    static const float breaks[] = {0.08f, 0.2f, 0.45f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kZeroCrossingRate, breaks, vector, 4);
}

int CSmsFrame::FuzzifyCrossingProduct(float* vector) const
{
    static const float breaks[] = {0.00015f, 0.0004f, 0.002f};
    const SmsFrameFeatures* features = GetFeatures();
    if (!features)
        return 0;
    // The factor is 1/85, so the correction c starts at a pitch of 85 and grows linearly. At 170
    // the bracket is 1 and c is 1/128 = 0.0078125; two values of 0.02 then give 0.0121875 squared,
    // about 0.000149, which lies below the first break point.
    const float bracket = static_cast<float>(GetPitch() * 0.011764705882352941 - 1.0);
    const float c = bracket > 0.0f ? static_cast<float>(bracket * 0.0078125) : 0.0f;
    // Each factor is clamped by itself; two negative differences would otherwise multiply to a
    // positive product.
    const float product = std::max(features->value[1] - c, 0.0f) * std::max(features->value[2] - c, 0.0f);
    EncodeMembership(product, breaks, 3, vector, 7);
    return 0;
}

int CSmsFrame::FuzzifyWord9(float* vector) const
{
    static const float breaks[] = {0.0f, 1.5f, 3.0f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kPitchError, breaks, vector, 10);
}

int CSmsFrame::FuzzifyWord7(float* vector) const
{
    static const float breaks[] = {0.1f, 0.25f, 0.8f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kHighToLowBandRatio, breaks, vector, 13);
}

int CSmsFrame::FuzzifyWord5(float* vector) const
{
    static const float breaks[] = {0.1f, 0.6f, 0.9f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kResidualToInputRatio, breaks, vector, 16);
}

int CSmsFrame::FuzzifyHarmonicity(float* vector, float nyquist)
{
    static const float breaks[] = {0.3f, 1.0f, 10.0f};
    SmsFrameFeatures* features = GetFeatures();
    if (!features)
        return 0;
    // The default for a frame without pitch or live partials. It equals the middle break point, so
    // entry 20 gets the full membership.
    float d = 1.0f;
    const float pitch = GetPitch();
    const float* f = GetFrequencies();
    if (pitch > 0.0f && f) {
        const CEnvelope* shape = GetSpectralShape();
        double deviations = 0.0;
        double amplitude = 0.0;
        int counted = 0;
        float expected = pitch;
        // At most the first 11 partials count. A partial at 0 is skipped without moving expected
        // on: with pitch 100 and frequencies 100, 0, 210 the last is compared with 200, and the
        // mean deviation is (0 + 0.1) / 2 = 0.05.
        for (int i = 0; i < std::min(sineCount_, 11); ++i) {
            if (!(f[i] > 0.0f))
                continue;
            deviations += std::abs(expected - f[i]) / pitch;
            ++counted;
            if (shape) {
                const float db = shape->GetValue(expected / nyquist);
                // -FLT_MAX from the shape means no value, which must not enter the sum.
                if (db > -FLT_MAX)
                    amplitude += DbToAmplitude(db);
            }
            expected += pitch;
        }
        // Deviations are measured against the shape's amplitude when it has one.
        if (counted >= 1)
            d = static_cast<float>(shape && amplitude > 0.0 ? deviations / amplitude / counted : deviations / counted);
    }
    // Unlike the other Fuzzify methods this one also stores its input in the record, so it cannot
    // be const.
    features->value[SmsFrameFeatures::kHarmonicDeviation] = d;
    EncodeMembership(d, breaks, 3, vector, 19);
    return 0;
}

int CSmsFrame::FuzzifyWord10(float* vector) const
{
    static const float breaks[] = {-5.0f, -1.0f, 0.0f, 1.0f, 5.0f};
    return EncodeWord(GetFeatures(), SmsFrameFeatures::kLevelChangeDb, breaks, vector, 22);
}

int CSmsFrame::ComputeVQIndices(const CCodebook* set, unsigned clearMask)
{
    if (!set)
        return 0;
    const SmsFrameFeatures* features = GetFeatures();
    if (!features)
        return 0;
    // The old indices go only once a codebook and features are present; the early returns above
    // leave them in place.
    Clear(CodebookIndices, 0);
    if (AllocateCodebookIndices(CCodebook::kStreamCount, 1) == 0)
        for (int s = 0; s < CCodebook::kStreamCount; ++s)
            codebookIndices_[s] = NearestCodeword(*features, set->GetStream(s), s);
    // Comes last because the mask may name the features, which the search above still reads.
    Clear(clearMask, 0);
    return 0;
}

void CSmsFrame::ComputeVQIndices(CSmsFrame* const* frames, int count, const CCodebook* set, unsigned clearMask)
{
    if (!set)
        return;
    constexpr int kBlock = 256;
    constexpr int kAhead = 8; // frames read ahead: their records are scattered over the heap
    // Each stream's feature words, or none when its dimension leaves the feature words.
    std::array<std::vector<int>, CCodebook::kStreamCount> words;
    std::array<std::vector<double>, CCodebook::kStreamCount> vectors;
    for (size_t s = 0; s < words.size(); ++s) {
        const int n = set->GetStream(static_cast<int>(s)).GetDimension();
        // Testing the last word first rejects a stream that is too long before its word list is
        // built.
        if (n <= 0 || CCodebook::GetStreamWord(static_cast<int>(s), n - 1) < 0)
            continue;
        for (int k = 0; k < n; ++k)
            words[s].push_back(CCodebook::GetStreamWord(static_cast<int>(s), k));
        if (std::find(words[s].begin(), words[s].end(), -1) != words[s].end())
            words[s].clear();
        // One row of words[s].size() values per block frame. For a stream without words this stays
        // empty.
        vectors[s].resize(kBlock * words[s].size());
    }
    std::vector<CSmsFrame*> block; // frames with features
    block.reserve(kBlock);
    std::vector<int> nearest(kBlock);
    // Streams without words are never written here, so their -1 lasts through all blocks and
    // reaches the frames.
    std::vector<int> found(kBlock * CCodebook::kStreamCount, -1); // block frame k, stream s: k * streams + s
    for (int first = 0; first < count; first += kBlock) {
        block.clear();
        eprrevision::Touch();
        const int end = std::min(first + kBlock, count);
        for (int k = first; k < end; ++k) {
            if (k + kAhead < count && frames[k + kAhead])
                __builtin_prefetch(frames[k + kAhead]);
            // The prefetch has two stages: the frame object 8 ahead, then its feature words 4
            // ahead, when the object needed to find them should already be cached.
            if (k + kAhead / 2 < count && frames[k + kAhead / 2])
                if (const SmsFrameFeatures* ahead = frames[k + kAhead / 2]->GetFeatures())
                    for (const std::vector<int>& w : words)
                        if (!w.empty()) {
                            __builtin_prefetch(ahead->value.data() + w.front());
                            __builtin_prefetch(ahead->value.data() + w.back());
                        }
            CSmsFrame* frame = frames[k];
            // Skipped frames keep their indices and take no row, so a position in block is not an
            // offset from first.
            if (!frame || !frame->GetFeatures())
                continue;
            // The old indices are replaced in place; a stream without a vector keeps -1.
            frame->codebookIndices_.assign(CCodebook::kStreamCount, -1);
            frame->codebookIndexCount_ = CCodebook::kStreamCount;
            frame->flags_ |= CodebookIndices;
            const float* value = frame->GetFeatures()->value.data();
            for (size_t s = 0; s < words.size(); ++s) {
                const size_t n = words[s].size();
                // block.size() is this frame's row, because the frame is pushed only after its
                // rows are filled.
                double* x = vectors[s].data() + block.size() * n;
                for (size_t d = 0; d < n; ++d)
                    x[d] = static_cast<double>(value[words[s][d]]);
            }
            block.push_back(frame);
        }
        for (size_t s = 0; s < words.size(); ++s) {
            if (words[s].empty())
                continue;
            // One search per stream over the whole block; the loop below turns the results from
            // stream order into frame order.
            set->GetStream(static_cast<int>(s))
                .FindNearest(vectors[s].data(), static_cast<int>(block.size()), nearest.data());
            for (size_t k = 0; k < block.size(); ++k)
                found[k * words.size() + s] = nearest[k];
        }
        for (size_t k = 0; k < block.size(); ++k)
            std::copy_n(found.data() + k * words.size(), words.size(), block[k]->codebookIndices_.data());
        if (clearMask != 0)
            for (CSmsFrame* frame : block)
                frame->Clear(clearMask, 0);
    }
}
