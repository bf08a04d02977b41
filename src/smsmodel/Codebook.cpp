#include "smsmodel/Codebook.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/ChunkFile.h"
#include "core/VectorLimit.h"
#include "smsmodel/SmsByteForm.h"
#include "smsmodel/SmsFrame.h"

// Quantisation searches every codeword of a stream for every frame, which is most of the cost of
// quantising a track. An exhaustive search in the defining arithmetic (double sums of squared differences
// divided by the variances) is exact but slow, so a stream keeps a search table: the codewords in blocks
// of kLanes, as floats, with their weighted norms. A search first bounds every codeword's sum from both
// sides in float arithmetic through |x - c|^2 = |x|^2 + |c|^2 - 2 x.c (vectorised), then computes the
// defining sum only for the codewords whose lower bound does not exceed the smallest upper bound (usually
// one, which then needs no sum at all). Those are the only codewords that can hold the smallest sum, so the
// result is the exhaustive search's, ties and all. Streams whose values could leave the float range, and
// vectors that could, take the exhaustive search.

namespace {

constexpr int kLanes = 32; // codewords per block of the search table (several add chains in flight)
constexpr int kMaxFastDimension = 64;
constexpr int kMinFastSize = 32; // codewords x dimension; smaller streams are searched exhaustively
constexpr int kStackLanes = 512;
constexpr double kFastRange = 1e12; // codeword and vector magnitudes, variances within [1 / range, range]
constexpr float kAbsoluteSlack = 1e-36f;
constexpr double kSearchStart = 3e38;

typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));

// The helpers below are inlined into the search of each vector width, so eight-float vectors only ever
// live in code compiled for them.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V> [[gnu::always_inline]] inline V LoadVector(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> [[gnu::always_inline]] inline V Splat(float x)
{
    if constexpr (sizeof(V) == sizeof(Float4))
        return V{x, x, x, x};
    else
        return V{x, x, x, x, x, x, x, x};
}

// Bounds every codeword's weighted squared distance from x: for the float value m of that distance,
// lo[j] = m - e s and the smallest m + e s is returned, s being |x|^2 + |c|^2 (weighted). a holds -2 x w,
// xn |x|^2. V is a vector of 4 or 8 floats; a block of kLanes codewords takes kLanes / lanes(V) vectors.
template <class V>
[[gnu::always_inline]] inline float BoundCodewords(const float* columns, const float* norms, const float* a, float xn,
                                                   float e, int blocks, int dimension, float* lo)
{
    constexpr int kWidth = sizeof(V) / sizeof(float);
    constexpr int kParts = kLanes / kWidth;
    V smallest = Splat<V>(INFINITY);
    const V xnv = Splat<V>(xn);
    const V ev = Splat<V>(e);
    for (int b = 0; b < blocks; ++b) {
        const float* column = columns + static_cast<size_t>(b) * dimension * kLanes;
        V dot[kParts];
#pragma GCC unroll 8
        for (int part = 0; part < kParts; ++part)
            dot[part] = Splat<V>(0.0f);
        for (int d = 0; d < dimension; ++d) {
            const float ad = a[d]; // a scalar factor is broadcast once
#pragma GCC unroll 8
            for (int part = 0; part < kParts; ++part)
                dot[part] += ad * LoadVector<V>(column + d * kLanes + part * kWidth);
        }
#pragma GCC unroll 8
        for (int part = 0; part < kParts; ++part) {
            const int first = b * kLanes + part * kWidth;
            const V s = xnv + LoadVector<V>(norms + first);
            const V m = s + dot[part];
            const V high = m + ev * s;
            const V low = m - ev * s;
            smallest = high < smallest ? high : smallest;
            std::memcpy(lo + first, &low, sizeof low);
        }
    }
    float smallestHigh = smallest[0];
    for (int i = 1; i < kWidth; ++i)
        smallestHigh = std::min(smallestHigh, smallest[i]);
    return smallestHigh;
}

// The codewords whose lower bound does not exceed the limit (those alone can hold the smallest distance),
// ascending into out; NaN bounds never count.
int CollectCandidates(const float* lo, int lanes, float limit, int* out)
{
    int found = 0;
#if defined(__x86_64__)
    const __m128 limits = _mm_set1_ps(limit);
    for (int first = 0; first < lanes; first += 4) {
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(lo + first), limits)));
             bits != 0; bits &= bits - 1)
            out[found++] = first + __builtin_ctz(bits);
    }
#else
    for (int j = 0; j < lanes; ++j)
        if (lo[j] <= limit)
            out[found++] = j;
#endif
    return found;
}

#if defined(__x86_64__)
LUMEROS_WIDE_VECTORS int CollectCandidatesWide(const float* lo, int lanes, float limit, int* out)
{
    // The comparisons of 64 lanes go into one mask first: the few candidates are then read off it
    // without a branch per eight lanes.
    int found = 0;
    const __m256 limits = _mm256_set1_ps(limit);
    for (int first = 0; first < lanes; first += 64) {
        uint64_t bits = 0;
        for (int part = 0; part < 8 && first + part * 8 < lanes; ++part) {
            const __m256 low = _mm256_loadu_ps(lo + first + part * 8);
            bits |=
                static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(low, limits, _CMP_LE_OQ))))
                << (8 * part);
        }
        for (; bits != 0; bits &= bits - 1)
            out[found++] = first + __builtin_ctzll(bits);
    }
    return found;
}

LUMEROS_WIDE_VECTORS int FindCandidatesWide(const float* columns, const float* norms, const float* a, float xn, float e,
                                            int blocks, int dimension, float* lo, int* out)
{
    const float high = BoundCodewords<Float8>(columns, norms, a, xn, e, blocks, dimension, lo);
    return CollectCandidatesWide(lo, blocks * kLanes, high * (1.0f + e) + kAbsoluteSlack, out);
}

// The bounds of two vectors at once with fused multiply-adds: each column is loaded once for both, and
// eight independent sums keep the adder busy. A fused multiply-add rounds once where a product and a sum
// round twice, so the margins of the bounds hold as they are.
__attribute__((target("avx2,fma"))) void FindCandidatesPair(const float* columns, const float* norms,
                                                             const float* a0, const float* a1, float xn0, float xn1,
                                                             float e, int blocks, int dimension, float* lo0,
                                                             float* lo1, int* out0, int* out1, int* found)
{
    constexpr int kParts = kLanes / 8;
    __m256 smallest0 = _mm256_set1_ps(INFINITY);
    __m256 smallest1 = smallest0;
    const __m256 xnv0 = _mm256_set1_ps(xn0);
    const __m256 xnv1 = _mm256_set1_ps(xn1);
    const __m256 ev = _mm256_set1_ps(e);
    for (int b = 0; b < blocks; ++b) {
        const float* column = columns + static_cast<size_t>(b) * dimension * kLanes;
        __m256 dot0[kParts];
        __m256 dot1[kParts];
        for (int part = 0; part < kParts; ++part)
            dot0[part] = dot1[part] = _mm256_setzero_ps();
        for (int d = 0; d < dimension; ++d) {
            const __m256 f0 = _mm256_set1_ps(a0[d]);
            const __m256 f1 = _mm256_set1_ps(a1[d]);
#pragma GCC unroll 4
            for (int part = 0; part < kParts; ++part) {
                const __m256 c = _mm256_loadu_ps(column + d * kLanes + part * 8);
                dot0[part] = _mm256_fmadd_ps(f0, c, dot0[part]);
                dot1[part] = _mm256_fmadd_ps(f1, c, dot1[part]);
            }
        }
#pragma GCC unroll 4
        for (int part = 0; part < kParts; ++part) {
            const int first = b * kLanes + part * 8;
            const __m256 norm = _mm256_loadu_ps(norms + first);
            const __m256 s0 = _mm256_add_ps(xnv0, norm);
            const __m256 m0 = _mm256_add_ps(s0, dot0[part]);
            const __m256 s1 = _mm256_add_ps(xnv1, norm);
            const __m256 m1 = _mm256_add_ps(s1, dot1[part]);
            smallest0 = _mm256_min_ps(_mm256_add_ps(m0, _mm256_mul_ps(ev, s0)), smallest0);
            smallest1 = _mm256_min_ps(_mm256_add_ps(m1, _mm256_mul_ps(ev, s1)), smallest1);
            _mm256_storeu_ps(lo0 + first, _mm256_sub_ps(m0, _mm256_mul_ps(ev, s0)));
            _mm256_storeu_ps(lo1 + first, _mm256_sub_ps(m1, _mm256_mul_ps(ev, s1)));
        }
    }
    float high[2][8];
    _mm256_storeu_ps(high[0], smallest0);
    _mm256_storeu_ps(high[1], smallest1);
    float h0 = high[0][0], h1 = high[1][0];
    for (int i = 1; i < 8; ++i) {
        h0 = std::min(h0, high[0][i]);
        h1 = std::min(h1, high[1][i]);
    }
    found[0] = CollectCandidatesWide(lo0, blocks * kLanes, h0 * (1.0f + e) + kAbsoluteSlack, out0);
    found[1] = CollectCandidatesWide(lo1, blocks * kLanes, h1 * (1.0f + e) + kAbsoluteSlack, out1);
}

// The bounds of four vectors at once in 512-bit vectors: a block of kLanes codewords is two vectors of
// columns, each loaded once for all four, and the eight sums in flight keep the fused multiply-adds busy.
// Same arithmetic as FindCandidatesPair, lane for lane.
constexpr int kQuad = 4;

__attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl,avx512bw"))) void
FindCandidatesQuad(const float* columns, const float* norms, const float (*a)[kMaxFastDimension], const float* xn,
                   float e, int blocks, int dimension, float (*lo)[kStackLanes], int (*out)[kStackLanes + 16], int* found)
{
    constexpr int kParts = kLanes / 16;
    __m512 smallest[kQuad];
    __m512 xnv[kQuad];
    for (int v = 0; v < kQuad; ++v) {
        smallest[v] = _mm512_set1_ps(INFINITY);
        xnv[v] = _mm512_set1_ps(xn[v]);
    }
    const __m512 ev = _mm512_set1_ps(e);
    for (int b = 0; b < blocks; ++b) {
        const float* column = columns + static_cast<size_t>(b) * dimension * kLanes;
        __m512 dot[kQuad][kParts];
        for (int v = 0; v < kQuad; ++v)
            for (int part = 0; part < kParts; ++part)
                dot[v][part] = _mm512_setzero_ps();
        for (int d = 0; d < dimension; ++d) {
            const __m512 c0 = _mm512_loadu_ps(column + d * kLanes);
            const __m512 c1 = _mm512_loadu_ps(column + d * kLanes + 16);
#pragma GCC unroll 4
            for (int v = 0; v < kQuad; ++v) {
                const __m512 f = _mm512_set1_ps(a[v][d]);
                dot[v][0] = _mm512_fmadd_ps(f, c0, dot[v][0]);
                dot[v][1] = _mm512_fmadd_ps(f, c1, dot[v][1]);
            }
        }
#pragma GCC unroll 4
        for (int v = 0; v < kQuad; ++v)
            for (int part = 0; part < kParts; ++part) {
                const int first = b * kLanes + part * 16;
                const __m512 s = _mm512_add_ps(xnv[v], _mm512_loadu_ps(norms + first));
                const __m512 m = _mm512_add_ps(s, dot[v][part]);
                const __m512 high = _mm512_add_ps(m, _mm512_mul_ps(ev, s));
                smallest[v] = _mm512_mask_mov_ps(smallest[v], _mm512_cmp_ps_mask(high, smallest[v], _CMP_LT_OQ), high);
                _mm512_storeu_ps(lo[v] + first, _mm512_sub_ps(m, _mm512_mul_ps(ev, s)));
            }
    }
    // The candidates of each vector are read off the comparison masks without branches: each block of
    // sixteen lanes writes its candidates' numbers packed to the front, the next block writes after them.
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int v = 0; v < kQuad; ++v) {
        // Written out here, not through a helper: a vector passed to a function compiled without these
        // instructions would change the calling convention (clang refuses it).
        const Float16 all = smallest[v];
        const Float8 low8 = __builtin_shufflevector(all, all, 0, 1, 2, 3, 4, 5, 6, 7);
        const Float8 high8 = __builtin_shufflevector(all, all, 8, 9, 10, 11, 12, 13, 14, 15);
        const Float8 half = low8 < high8 ? low8 : high8;
        const Float4 low4 = __builtin_shufflevector(half, half, 0, 1, 2, 3);
        const Float4 high4 = __builtin_shufflevector(half, half, 4, 5, 6, 7);
        const Float4 quarter = low4 < high4 ? low4 : high4;
        const float high = std::min(std::min(quarter[0], quarter[2]), std::min(quarter[1], quarter[3]));
        const __m512 limit = _mm512_set1_ps(high * (1.0f + e) + kAbsoluteSlack);
        int n = 0;
        for (int first = 0; first < blocks * kLanes; first += 16) {
            const __mmask16 bits = _mm512_cmp_ps_mask(_mm512_loadu_ps(lo[v] + first), limit, _CMP_LE_OQ);
            const __m512i numbers = _mm512_add_epi32(lanes, _mm512_set1_epi32(first));
            _mm512_storeu_si512(out[v] + n, _mm512_maskz_compress_epi32(bits, numbers));
            n += __builtin_popcount(bits);
        }
        found[v] = n;
    }
}

VectorLimit codebookVectors{VectorLimit::k512BitVectors};

bool UseWideVectors()
{
    return codebookVectors.UsesWide();
}

bool UsePairSearch()
{
    static const bool has = __builtin_cpu_supports("fma");
    return has && UseWideVectors();
}

bool UseQuadSearch()
{
    return codebookVectors.Uses512() && UsePairSearch();
}

// The number of sorted values below x (the first value not below it: values and x are finite), in
// 512-bit vectors.
// That number for each of xs[0] .. xs[n - 1] into below (any x: no value counts below a NaN).
LUMEROS_512_BIT_VECTORS void CountBelow512(const double* values, int count, const double* xs, int n, int* below)
{
    for (int i = 0; i < n; ++i) {
        const __m512d xv = _mm512_set1_pd(xs[i]);
        int sum = 0;
        for (int first = 0; first < count; first += 8) {
            const __mmask8 in = static_cast<__mmask8>(count - first >= 8 ? 0xFF : (1u << (count - first)) - 1);
            sum += __builtin_popcount(
                _mm512_mask_cmp_pd_mask(in, _mm512_maskz_loadu_pd(in, values + first), xv, _CMP_LT_OQ));
        }
        below[i] = sum;
    }
}
#endif

// The codewords (ascending, into out) that may hold the smallest weighted squared distance from x: those
// whose lower bound does not exceed the smallest upper bound, with a relative and an absolute margin.
int Candidates(const float* columns, const float* norms, const float* a, float xn, float e, int blocks, int dimension,
               float* lo, int* out)
{
#if defined(__x86_64__)
    if (UseWideVectors())
        return FindCandidatesWide(columns, norms, a, xn, e, blocks, dimension, lo, out);
#endif
    const float high = BoundCodewords<Float4>(columns, norms, a, xn, e, blocks, dimension, lo);
    return CollectCandidates(lo, blocks * kLanes, high * (1.0f + e) + kAbsoluteSlack, out);
}

bool InFastRange(double v)
{
    return std::fabs(v) <= kFastRange; // false for NaN
}

bool AllInFastRange(const double* x, int count)
{
    int k = 0;
    bool all = true;
#if defined(__x86_64__)
    const __m128d range = _mm_set1_pd(kFastRange);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d in = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; k + 2 <= count; k += 2) // false for NaN, as InFastRange
        in = _mm_and_pd(in, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(x + k), magnitude), range));
    all = _mm_movemask_pd(in) == 3;
#endif
    for (; k < count; ++k)
        all = all && InFastRange(x[k]);
    return all;
}

// The margin e of the bounds for vectors of n dimensions: the float sums differ from the exact ones by
// less than a few (n + 8) roundings of |x|^2 + |c|^2; e bounds that with a fourfold margin.
float SearchMargin(int n)
{
    return 16.0f * static_cast<float>(n + 8) * FLT_EPSILON;
}

// The values as doubles; nothing for none.
void WriteValues(CChunkFile* file, const std::vector<double>& values)
{
    if (!values.empty())
        file->WriteDoubles(values.data(), static_cast<int>(values.size()));
}

} // namespace

struct CodebookStream::SearchTable {
    bool fast = false;
    int blocks = 0;
    std::vector<float> weights; // 1 / variance
    std::vector<float> columns; // block b, dimension d, lane i: codeword b * kLanes + i
    std::vector<float> norms;   // sum of c^2 w per codeword; infinite for the lanes past the count
    // One-dimensional streams: the codeword values ascending (equal values by index) and their indices.
    std::vector<double> sortedValues;
    std::vector<int> sortedIndices;
    double normalSquare = 0.0; // variance x 2^-900: squares from it on give sums far above the subnormals
};

CodebookStream::CodebookStream() = default;

CodebookStream::~CodebookStream() = default;

const double* CodebookStream::GetCodeword(int j) const
{
    if (j < 0 || j >= count_ || dimension_ <= 0)
        return nullptr;
    return codewords_.data() + static_cast<size_t>(j) * dimension_;
}

void CodebookStream::SetVariances(const std::vector<double>& values)
{
    std::copy_n(values.begin(), std::min(values.size(), variances_.size()), variances_.begin());
    Changed();
}

void CodebookStream::SetCodeword(int j, const std::vector<double>& values)
{
    if (j < 0 || j >= count_ || dimension_ <= 0)
        return;
    std::copy_n(values.begin(), std::min(values.size(), static_cast<size_t>(dimension_)),
                codewords_.begin() + static_cast<ptrdiff_t>(j) * dimension_);
    Changed();
}

void CodebookStream::SetCodeword(int j, const double* values)
{
    if (j < 0 || j >= count_ || dimension_ <= 0)
        return;
    std::copy_n(values, dimension_, codewords_.begin() + static_cast<ptrdiff_t>(j) * dimension_);
    Changed();
}

void CodebookStream::SetCodewordValue(int j, int d, double value)
{
    if (j < 0 || j >= count_ || d < 0 || d >= dimension_)
        return;
    codewords_[static_cast<size_t>(j) * dimension_ + d] = value;
    Changed();
}

// The effect of K passes of exchanging adjacent values when the first is strictly greater: values never
// pass a NaN (no comparison with it holds), and between NaNs the result is the stable ascending order.
void CodebookStream::SortOneDimensional()
{
    if (dimension_ != 1)
        return;
    auto begin = codewords_.begin();
    const auto end = codewords_.end();
    while (begin != end) {
        const auto stop = std::find_if(begin, end, [](double v) { return std::isnan(v); });
        std::stable_sort(begin, stop);
        begin = stop == end ? end : stop + 1;
    }
    Changed();
}

void CodebookStream::Reset(int dimension, int count)
{
    dimension_ = dimension;
    count_ = count;
    const size_t d = dimension > 0 ? static_cast<size_t>(dimension) : 0;
    const size_t k = count > 0 ? static_cast<size_t>(count) : 0;
    variances_.assign(d, 0.0);
    codewords_.assign(d * k, 0.0);
    Changed();
}

double CodebookStream::WeightedDistance(const double* x, int j) const
{
    const double* c = codewords_.data() + static_cast<size_t>(j) * dimension_;
    double sum = 0.0;
    for (int d = 0; d < dimension_; ++d) {
        const double difference = x[d] - c[d];
        sum += difference * difference / variances_[d];
    }
    return sum;
}

int CodebookStream::FindNearestExhaustive(const double* x) const
{
    double best = kSearchStart;
    int index = -1;
    for (int j = 0; j < count_; ++j) {
        const double sum = WeightedDistance(x, j);
        if (sum < best) {
            best = sum;
            index = j;
        }
    }
    return index;
}

const CodebookStream::SearchTable& CodebookStream::Table() const
{
    if (searchReady_.load(std::memory_order_acquire))
        return *table_;
    std::lock_guard<std::mutex> lock(tableLock_);
    if (searchReady_.load(std::memory_order_relaxed))
        return *table_;
    auto table = std::make_unique<SearchTable>();
    const int n = dimension_;
    bool fast = n >= 1 && n <= kMaxFastDimension && static_cast<long long>(count_) * n >= kMinFastSize;
    for (int d = 0; fast && d < n; ++d)
        fast = variances_[d] >= 1.0 / kFastRange && variances_[d] <= kFastRange;
    for (size_t i = 0; fast && i < codewords_.size(); ++i)
        fast = InFastRange(codewords_[i]);
    table->fast = fast;
    if (fast) {
        const int blocks = (count_ + kLanes - 1) / kLanes;
        table->blocks = blocks;
        table->weights.resize(static_cast<size_t>(n));
        for (int d = 0; d < n; ++d)
            table->weights[static_cast<size_t>(d)] = static_cast<float>(1.0 / variances_[d]);
        table->columns.assign(static_cast<size_t>(blocks) * n * kLanes, 0.0f);
        table->norms.assign(static_cast<size_t>(blocks) * kLanes, INFINITY);
        for (int j = 0; j < count_; ++j) {
            float norm = 0.0f;
            for (int d = 0; d < n; ++d) {
                const float c = static_cast<float>(codewords_[static_cast<size_t>(j) * n + d]);
                table->columns[(static_cast<size_t>(j / kLanes) * n + d) * kLanes + j % kLanes] = c;
                norm += c * c * table->weights[static_cast<size_t>(d)];
            }
            table->norms[static_cast<size_t>(j)] = norm;
        }
        if (n == 1) {
            table->normalSquare = variances_[0] * 0x1p-900;
            std::vector<std::pair<double, int>> sorted(static_cast<size_t>(count_));
            for (int j = 0; j < count_; ++j)
                sorted[static_cast<size_t>(j)] = {codewords_[static_cast<size_t>(j)], j};
            std::sort(sorted.begin(), sorted.end());
            for (const auto& [value, j] : sorted) {
                table->sortedValues.push_back(value);
                table->sortedIndices.push_back(j);
            }
        }
    }
    table_ = std::move(table);
    searchReady_.store(true, std::memory_order_release);
    return *table_;
}

// For one dimension the sum (x - c)^2 / variance, rounded step by step, never falls as c moves away from x
// on either side (each rounding is monotonic). So the smallest sum lies at the codewords next to x, the
// codewords holding it are a run around x in value order, and the answer is the lowest index of that run.
int CodebookStream::CountBelow(const double* x) const
{
    const std::vector<double>& values = table_->sortedValues;
    const int count = static_cast<int>(values.size());
#if defined(__x86_64__)
    if (codebookVectors.Uses512()) {
        int below = 0;
        CountBelow512(values.data(), count, x, 1, &below);
        return below;
    }
#endif
    // The first value not below x (count when there is none), without branches that guess wrong.
    const double* base = values.data();
    for (int n = count; n > 1;) {
        const int half = n / 2;
        base = base[half] < *x ? base + half : base;
        n -= half;
    }
    return static_cast<int>(base - values.data()) + (*base < *x ? 1 : 0);
}

int CodebookStream::FindNearestOneDimensional(const double* x, int above) const
{
    const std::vector<double>& values = table_->sortedValues;
    const std::vector<int>& order = table_->sortedIndices;
    const int count = static_cast<int>(values.size());
    const double variance = variances_[0];
    // WeightedDistance's sum for the codeword of sorted value k, read from the sorted values.
    const auto sum = [&](int k) {
        const double difference = *x - values[static_cast<size_t>(k)];
        return difference * difference / variance;
    };
    // The squared differences of the two values on either side of x (lower, low, high, higher), infinite
    // where there is no value. Dividing by the variance rounds monotonically, and each quotient lies within
    // half an ulp of the exact one: a square at least 2^-50 above the smallest (checked through a product
    // rounded up no further than that) has a larger sum, while the smallest sum is a normal number. Then
    // the smallest square alone decides, without a division.
    double squares[4];
    for (int k = 0; k < 4; ++k) {
        const int i = above - 2 + k;
        const double difference = i >= 0 && i < count ? *x - values[static_cast<size_t>(i)] : INFINITY;
        squares[k] = difference * difference;
    }
    const double smallest = std::min(squares[1], squares[2]);
    const double clear = smallest * (1.0 + 0x1p-49);
    bool decided = smallest >= table_->normalSquare;
    for (int k = 0; k < 4; ++k)
        decided = decided && (squares[k] >= clear || ((k == 1 || k == 2) && squares[k] == smallest));
    if (decided) { // chosen without a branch that guesses
        const int highIndex = order[static_cast<size_t>(std::min(above, count - 1))];
        const int lowIndex = order[static_cast<size_t>(std::max(above - 1, 0))];
        return std::min(squares[2] == smallest ? highIndex : count_, squares[1] == smallest ? lowIndex : count_);
    }
    const double high = above < count ? sum(above) : kSearchStart;
    const double low = above > 0 ? sum(above - 1) : kSearchStart;
    // The sums one further on either side, taken at once so that their divisions overlap; -1 is no sum.
    const double higher = above + 1 < count ? sum(above + 1) : -1.0;
    const double lower = above > 1 ? sum(above - 2) : -1.0;
    const double best = std::min(high, low);
    if (higher != best && lower != best) { // no run of equal sums: chosen without a branch that guesses
        const int highIndex = high == best ? order[static_cast<size_t>(std::min(above, count - 1))] : count_;
        const int lowIndex = low == best ? order[static_cast<size_t>(std::max(above - 1, 0))] : count_;
        return std::min(highIndex, lowIndex);
    }
    int index = count_;
    if (high == best) {
        index = order[static_cast<size_t>(above)];
        if (higher == best) {
            index = std::min(index, order[static_cast<size_t>(above) + 1]);
            for (int k = above + 2; k < count && sum(k) == best; ++k)
                index = std::min(index, order[static_cast<size_t>(k)]);
        }
    }
    if (low == best) {
        index = std::min(index, order[static_cast<size_t>(above) - 1]);
        if (lower == best) {
            index = std::min(index, order[static_cast<size_t>(above) - 2]);
            for (int k = above - 3; k >= 0 && sum(k) == best; --k)
                index = std::min(index, order[static_cast<size_t>(k)]);
        }
    }
    return index;
}

// The weighted vector a = -2 x w of x and its weighted norm |x|^2 (in float); the margin e of the bounds.
float CodebookStream::PrepareSearch(const double* x, float* a, float* xn) const
{
    const int n = dimension_;
    *xn = 0.0f;
    for (int d = 0; d < n; ++d) {
        const float xf = static_cast<float>(x[d]);
        const float w = table_->weights[static_cast<size_t>(d)];
        a[d] = -2.0f * xf * w;
        *xn += xf * xf * w;
    }
    return SearchMargin(n);
}

// The candidate of the smallest exact sum, the first of equal sums.
int CodebookStream::SettleCandidates(const double* x, const int* candidates, int found) const
{
    // Within the fast range every sum lies below 3e38 (at most 64 terms of at most 4e36), so a lone
    // candidate is the answer without its sum.
    if (found == 1)
        return candidates[0];
    double best = kSearchStart;
    int index = -1;
    for (int i = 0; i < found; ++i) {
        const int j = candidates[i];
        const double sum = WeightedDistance(x, j);
        if (sum < best) {
            best = sum;
            index = j;
        }
    }
    return index;
}

bool CodebookStream::FastVector(const double* x) const
{
    return AllInFastRange(x, dimension_);
}

void CodebookStream::FindNearest(const double* xs, int count, int* out) const
{
    const int n = dimension_;
    if (n <= 0 || count_ <= 0) {
        std::fill_n(out, std::max(count, 0), -1);
        return;
    }
    const SearchTable& table = Table();
    if (!table.fast) {
        for (int i = 0; i < count; ++i)
            out[i] = FindNearestExhaustive(xs + static_cast<size_t>(i) * n);
        return;
    }
    if (n == 1) {
        constexpr int kBatch = 256;
        int below[kBatch];
        for (int first = 0; first < count; first += kBatch) {
            const int m = std::min(kBatch, count - first);
#if defined(__x86_64__)
            if (codebookVectors.Uses512())
                CountBelow512(table.sortedValues.data(), static_cast<int>(table.sortedValues.size()), xs + first, m,
                              below);
            else
#endif
                for (int k = 0; k < m; ++k)
                    below[k] = InFastRange(xs[first + k]) ? CountBelow(xs + first + k) : 0;
            for (int k = 0; k < m; ++k) {
                const double* x = xs + first + k;
                out[first + k] = InFastRange(*x) ? FindNearestOneDimensional(x, below[k]) : FindNearestExhaustive(x);
            }
        }
        return;
    }
    int i = 0;
#if defined(__x86_64__)
    if (table.blocks * kLanes <= kStackLanes && UseQuadSearch()) {
        float a[kQuad][kMaxFastDimension];
        float xn[kQuad];
        float lo[kQuad][kStackLanes];
        int candidates[kQuad][kStackLanes + 16]; // room for the last block's packed store
        int found[kQuad];
        for (; i + kQuad <= count; i += kQuad) {
            const double* x = xs + static_cast<size_t>(i) * n;
            if (!AllInFastRange(x, kQuad * n)) {
                for (int v = 0; v < kQuad; ++v)
                    out[i + v] = FindNearest(x + static_cast<size_t>(v) * n);
                continue;
            }
            // PrepareSearch of the four vectors, dimension by dimension: four sums in flight.
            for (int v = 0; v < kQuad; ++v)
                xn[v] = 0.0f;
            for (int d = 0; d < n; ++d) {
                const float w = table.weights[static_cast<size_t>(d)];
                for (int v = 0; v < kQuad; ++v) {
                    const float xf = static_cast<float>(x[static_cast<size_t>(v) * n + d]);
                    a[v][d] = -2.0f * xf * w;
                    xn[v] += xf * xf * w;
                }
            }
            const float e = SearchMargin(n);
            FindCandidatesQuad(table.columns.data(), table.norms.data(), a, xn, e, table.blocks, n, lo, candidates,
                               found);
            for (int v = 0; v < kQuad; ++v)
                out[i + v] = SettleCandidates(x + static_cast<size_t>(v) * n, candidates[v], found[v]);
        }
    }
    if (table.blocks * kLanes <= kStackLanes && UsePairSearch()) {
        float a[2][kMaxFastDimension];
        float lo[2][kStackLanes];
        int candidates[2][kStackLanes];
        for (; i + 1 < count; i += 2) {
            const double* x0 = xs + static_cast<size_t>(i) * n;
            const double* x1 = x0 + n;
            if (!FastVector(x0) || !FastVector(x1)) {
                out[i] = FindNearest(x0);
                out[i + 1] = FindNearest(x1);
                continue;
            }
            float xn0 = 0.0f, xn1 = 0.0f;
            const float e = PrepareSearch(x0, a[0], &xn0);
            PrepareSearch(x1, a[1], &xn1);
            int found[2];
            FindCandidatesPair(table.columns.data(), table.norms.data(), a[0], a[1], xn0, xn1, e, table.blocks, n,
                               lo[0], lo[1], candidates[0], candidates[1], found);
            out[i] = SettleCandidates(x0, candidates[0], found[0]);
            out[i + 1] = SettleCandidates(x1, candidates[1], found[1]);
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = FindNearest(xs + static_cast<size_t>(i) * (n > 0 ? n : 0));
}

int CodebookStream::FindNearest(const double* x) const
{
    const int n = dimension_;
    if (n <= 0 || count_ <= 0)
        return -1;
    const SearchTable& table = Table();
    if (!table.fast || !FastVector(x))
        return FindNearestExhaustive(x);
    if (n == 1)
        return FindNearestOneDimensional(x, CountBelow(x));

    float a[kMaxFastDimension];
    float xn = 0.0f;
    const float e = PrepareSearch(x, a, &xn);
    const size_t lanes = static_cast<size_t>(table.blocks) * kLanes;
    float loOnStack[kStackLanes];
    int candidatesOnStack[kStackLanes];
    std::vector<float> loOnHeap(lanes > kStackLanes ? lanes : 0);
    std::vector<int> candidatesOnHeap(loOnHeap.size());
    int* candidates = loOnHeap.empty() ? candidatesOnStack : candidatesOnHeap.data();
    const int found = Candidates(table.columns.data(), table.norms.data(), a, xn, e, table.blocks, n,
                                 loOnHeap.empty() ? loOnStack : loOnHeap.data(), candidates);
    return SettleCandidates(x, candidates, found);
}

CCodebook::CCodebook() : CChunk(kTag)
{
}

CCodebook::~CCodebook() = default;

std::unique_ptr<CChunk> CCodebook::CreateObject()
{
    return std::make_unique<CCodebook>();
}

int CCodebook::AllocateStream(unsigned char stream, int dimension, int count)
{
    if (stream >= kStreamCount)
        return 1;
    streams_[stream].Reset(dimension, count);
    return 0;
}

int CCodebook::FreeStreams(unsigned char mask)
{
    for (int s = 0; s < kStreamCount; ++s) {
        if (mask & (1u << s))
            streams_[s].Reset(0, 0);
    }
    return 0;
}

int CCodebook::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    for (CodebookStream& stream : streams_) {
        stream.SortOneDimensional();
        file->WriteInt(&stream.dimension_);
        WriteValues(file, stream.variances_);
        file->WriteInt(&stream.count_);
        if (stream.count_ > 0)
            WriteValues(file, stream.codewords_);
    }
    return 0;
}

int CCodebook::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    FreeStreams(0x1F);
    for (CodebookStream& stream : streams_) {
        int dimension = 0;
        int count = 0;
        bool fits = file->ReadInt(&dimension) == 4 && (dimension <= 0 || file->CheckSize(dimension, 8));
        std::vector<double> variances(fits && dimension > 0 ? static_cast<size_t>(dimension) : 0);
        fits = fits && (variances.empty() || file->ReadDoubles(variances.data(), dimension) == 8 * dimension);
        fits = fits && file->ReadInt(&count) == 4;
        const long long values = dimension > 0 && count > 0 ? static_cast<long long>(dimension) * count : 0;
        fits = fits && (values == 0 || file->CheckSize(count, 8LL * dimension));
        if (!fits) {
            file->SetError();
            FreeStreams(0x1F);
            return 0;
        }
        stream.Reset(dimension, count);
        stream.variances_ = std::move(variances);
        if (values > 0 && file->ReadDoubles(stream.codewords_.data(), static_cast<int>(values)) != 8 * values) {
            file->SetError();
            FreeStreams(0x1F);
            return 0;
        }
    }
    return 0;
}

int CCodebook::LimitVectors(int level)
{
#if defined(__x86_64__)
    codebookVectors.Limit(level);
    return codebookVectors.Level() >= VectorLimit::k512BitVectors ? VectorLimit::k512BitVectors
           : UseWideVectors()                                     ? SmsByteForm::kAvx2
                                                                  : SmsByteForm::kSse2;
#else
    return SmsByteForm::kSse2;
#endif
}

const char* CCodebook::GetStreamName(int stream)
{
    static constexpr const char* kNames[kStreamCount] = {"Energy", "Delta Energy", "Mel", "Delta Mel", "Voiceness"};
    return stream >= 0 && stream < kStreamCount ? kNames[stream] : nullptr;
}

int CCodebook::GetStreamWord(int stream, int k)
{
    int word = -1;
    switch (stream) {
    case Energy:
        word = SmsFrameFeatures::kCepstrum;
        break;
    case DeltaEnergy:
        word = SmsFrameFeatures::kCepstrumDeltas;
        break;
    case Mel:
        word = SmsFrameFeatures::kCepstrum + 1 + k;
        break;
    case DeltaMel:
        word = SmsFrameFeatures::kCepstrumDeltas + 1 + k;
        break;
    case Voiceness:
        word = k == 0 ? SmsFrameFeatures::kZeroCrossingRate : SmsFrameFeatures::kPitchError;
        break;
    }
    return k >= 0 && word < SmsFrameFeatures::kWordCount ? word : -1;
}

int CCodebook::GetStreamVector(const SmsFrameFeatures& features, int stream, int dimension, double* out)
{
    if (dimension > 0 && GetStreamWord(stream, dimension - 1) < 0)
        return 1;
    const float* value = features.value.data();
    switch (stream) {
    case Mel:
    case DeltaMel:
        value += GetStreamWord(stream, 0);
        for (int k = 0; k < dimension; ++k)
            out[k] = static_cast<double>(value[k]);
        break;
    default:
        for (int k = 0; k < dimension; ++k)
            out[k] = static_cast<double>(value[GetStreamWord(stream, k)]);
        break;
    }
    return 0;
}
