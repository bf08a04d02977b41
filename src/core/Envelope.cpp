/*
 * Implements a curve kept either as break points over x in [0, 1] or as samples addressed by
 * index, read by step, linear or cubic interpolation. Configure sets the kinds, the value range
 * and fresh storage; the editing methods then change values while keeping pointsSorted_ and
 * uniformSpacing_ current. Those two flags decide how a reading finds its segment: by division, by
 * a forward walk or by a search. Combining methods build a separate result envelope, working from
 * snapshots when the result is also an operand. WriteBody and ReadBody turn the curve into a flag
 * word, a short header and packed values, and back.
 */
#include "core/Envelope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/CpuFeatures.h"
#include "core/Interpolation.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Point = CEnvelope::Point;

// trunc(v) as an index within [lo, hi]; NaN gives lo.
int ClampIndex(double v, int lo, int hi)
{
    // The negated test is what sends NaN to lo. Both limits are settled in double before the cast,
    // because converting a double outside the range of int is undefined.
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(v);
}

// The straight line from (xa, ya) to (xb, yb) at x, as every linear reading between two points forms it.
inline float LineAt(double x, double xa, float ya, double xb, float yb)
{
    // The caller must rule out xa == xb. EvenSegmentsWide repeats this order of operations, with
    // the value difference taken in float and the product before the division, so that both give
    // the same result; a change here has to be made there too.
    return static_cast<float>((x - xa) * (yb - ya) / (xb - xa) + ya);
}

// The straight line between points k - 1 and k at x, whatever the interpolation kind.
template <class ValueOf> float LinearBetween(const std::vector<Point>& p, int k, double x, ValueOf y)
{
    // k is the index of the point to the right of x. Outside the list the nearest end value is
    // held, and two points at one x give the left value instead of a division by zero. Values come
    // through y so that a caller can substitute some of them, as MorphAlongMapResampled does.
    const int n = static_cast<int>(p.size());
    if (n == 0)
        return 0.0f;
    if (k <= 0)
        return y(0);
    if (k >= n)
        return y(n - 1);
    if (p[k].x == p[k - 1].x)
        return y(k - 1);
    return LineAt(x, p[k - 1].x, y(k - 1), p[k].x, y(k));
}

float LinearBetween(const std::vector<Point>& p, int k, double x)
{
    return LinearBetween(p, k, x, [&p](int i) { return p[i].y; });
}

// Samples read linearly at position p, the right neighbour clamped to the last sample.
float LinearSample(const std::vector<float>& s, double p)
{
    // The samples must not be empty. With samples 2 and 4, position 0.5 gives 3; at position 1
    // both neighbours are the last sample, so the result is 4.
    const int n = static_cast<int>(s.size());
    const int k = ClampIndex(p, 0, n - 1);
    const double t = p - k;
    const int right = std::min(k + 1, n - 1);
    return static_cast<float>(s[k] + t * (s[right] - s[k]));
}

// Walks the break points of a (from index i) and b (from j) in x order; at equal x only a's point is
// emitted. emit(x, valueOfA, valueOfB, fromA, j) gets the other list's straight-line value at x.
// Ends after emitting an x >= stopAt or when both lists are used up.
template <class Emit>
void MergeWalk(const std::vector<Point>& a, int i, const std::vector<Point>& b, int j, double stopAt, Emit emit)
{
    const int na = static_cast<int>(a.size());
    const int nb = static_cast<int>(b.size());
    for (;;) {
        const bool haveA = i < na, haveB = j < nb;
        if (!haveA && !haveB)
            return;
        double x;
        // j is the first point of b not yet passed, so it is the right neighbour LinearBetween
        // needs, and the same holds for i. With a at 0.2 and 0.5 and b at 0.3 and 0.5, the walk
        // emits 0.2, 0.3 and 0.5, the last from a, and steps over b's point at 0.5.
        if (haveA && (!haveB || a[i].x <= b[j].x)) {
            x = a[i].x;
            emit(x, a[i].y, LinearBetween(b, j, x), true, j);
            if (haveB && b[j].x == x)
                ++j;
            ++i;
        } else {
            x = b[j].x;
            emit(x, LinearBetween(a, i, x), b[j].y, false, j);
            ++j;
        }
        if (x >= stopAt)
            return;
    }
}

// A point waiting to be merged: its x, value and place among the points given.
struct MergeEntry {
    double x;
    float y;
    int order;
};

// A function object, so that the sorts inline it.
constexpr auto MergesBefore = [](const MergeEntry& a, const MergeEntry& b) {
    // The place given breaks ties, so no two entries compare equal and an unstable sort still has
    // one possible outcome. Among equal x the point given last comes last, which MergePoints
    // relies on.
    return a.x < b.x || (a.x == b.x && a.order < b.order);
};

// Sorts entries whose x lie in (0, 1) by MergesBefore. They are dealt in their order into about
// count / 8 equal bands of x, each band then sorted alone: the bands follow x, so the result is the
// one order MergesBefore defines, reached without one sort of them all.
void SortMergeEntries(std::vector<MergeEntry>& entries)
{
    const std::size_t n = entries.size();
    if (n < 256) {
        std::sort(entries.begin(), entries.end(), MergesBefore);
        return;
    }
    // With 800 entries there are 100 bands, and x = 0.375 falls into band 37. The min in the
    // lambda keeps an x just below 1 in the last band should the product round up to the band
    // count.
    const std::size_t bands = n / 8;
    const double scale = static_cast<double>(bands);
    const auto band = [&](double x) { return std::min(static_cast<std::size_t>(x * scale), bands - 1); };
    // A counting sort: counts are stored one slot to the right, so that after the running sum
    // next[b] is where band b begins. Dealing then moves each next[b] forward to where the
    // following band begins.
    std::vector<std::uint32_t> next(bands + 1, 0);
    for (const MergeEntry& e : entries)
        ++next[band(e.x) + 1];
    for (std::size_t b = 1; b <= bands; ++b)
        next[b] += next[b - 1];
    std::vector<MergeEntry> dealt(n);
    for (const MergeEntry& e : entries)
        dealt[next[band(e.x)]++] = e;
    // Each next[b] now stands at the end of band b. A band dealt in order (as one x given again and again
    // is) stays as it is.
    std::size_t begin = 0;
    for (std::size_t b = 0; b < bands; ++b) {
        const auto first = dealt.begin() + static_cast<std::ptrdiff_t>(begin), last = dealt.begin() + next[b];
        if (!std::is_sorted(first, last, MergesBefore))
            std::sort(first, last, MergesBefore);
        begin = next[b];
    }
    entries.swap(dealt);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction and configuration

CEnvelope::CEnvelope() : CChunk(kTag)
{
}

// The range is tested on the int before it is narrowed, so that a value such as 256 cannot wrap
// round to a valid kind. Other values leave the envelope unconfigured.
CEnvelope::CEnvelope(int kind) : CChunk(kTag)
{
    if (kind >= 0 && kind <= 10)
        ConfigureForKind(static_cast<signed char>(kind));
}

CEnvelope::~CEnvelope() = default;

// Rechecks the order of a result on whatever path a combining method returns, since those methods
// write result->points_ directly. It is made before the arguments are checked, so the envelope may
// be null.
struct CEnvelope::OrderKeeper {
    CEnvelope* envelope;
    ~OrderKeeper()
    {
        if (envelope != nullptr)
            envelope->NoteOrder();
    }
};

// Full scan of the list; points at equal x count as sorted.
void CEnvelope::NoteOrder()
{
    pointsSorted_ =
        std::is_sorted(points_.begin(), points_.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
}

// Cheap recheck after a local edit: for each k from first to last it compares point k with point k
// + 1. This is enough only if the list was sorted before, as an edit to an unsorted list may have
// put it right, so that case takes the full scan. Inserting at index 3 checks the pairs (2, 3) and
// (3, 4).
void CEnvelope::NoteOrderOfPairs(int first, int last)
{
    if (!pointsSorted_) {
        NoteOrder();
        return;
    }
    const int n = static_cast<int>(points_.size());
    for (int k = std::max(first, 0); k <= last && k + 1 < n; ++k) {
        if (points_[k + 1].x < points_[k].x) {
            pointsSorted_ = false;
            return;
        }
    }
}

std::unique_ptr<CChunk> CEnvelope::CreateObject()
{
    return std::make_unique<CEnvelope>();
}

// Drops the old values and rebuilds the storage filled with the default. An upper limit below the
// lower one is raised to it, and a default outside the range becomes the upper limit: for 0 to 10,
// both 15 and -3 become 10. Callers that only want to change the size pass the present settings
// back in.
int CEnvelope::Configure(signed char storageKind, signed char valueKind, signed char interpolationKind, float rangeMin,
                         float rangeMax, float defaultValue, int count, int uniformSpacing, int floorGuard)
{
    points_.clear();
    samples_.clear();
    const bool known = storageKind == kStorageSeparatePoints || storageKind == kStorageSamples ||
                       storageKind == kStorageContiguousPoints;
    storageKind_ = known ? storageKind : kStorageNone;
    valueKind_ = valueKind;
    interpolationKind_ = interpolationKind;
    rangeMin_ = rangeMin;
    rangeMax_ = rangeMax < rangeMin ? rangeMin : rangeMax;
    defaultValue_ = (rangeMin_ <= defaultValue && defaultValue <= rangeMax_) ? defaultValue : rangeMax_;
    if (count < 0)
        count = 0;
    // A point list has at least two points here, the first at x = 0 and the last at x = 1, so
    // asking for 0 or 1 gives a flat curve. Several methods ask for 1 for this reason and then set
    // just the two values.
    if (IsPointList()) {
        if (count < 2)
            count = 2;
        points_.resize(count, Point{1.0, defaultValue_});
        points_[0] = Point{0.0, defaultValue_};
        // Points past the second are set by the callers; until then they lie evenly spaced at the default.
        if (count > 2) {
            // Five points land at 0, 0.25, 0.5, 0.75 and 1. The division is by count - 1 so that
            // the last x is exactly 1.
            for (int i = 1; i < count; ++i)
                points_[i].x = static_cast<double>(i) / (count - 1);
        }
    } else if (IsSampleArray()) {
        samples_.assign(std::max(count, 1), defaultValue_);
    }
    floorGuard_ = floorGuard;
    uniformSpacing_ = uniformSpacing;
    // Marks the values as still the ones Configure set. AddPoint, SetValueAt and SetPointX clear
    // it.
    untouched_ = 1;
    pointsSorted_ = true;
    return 0;
}

int CEnvelope::ConfigureForKind(signed char kind)
{
    // A count of 1 gives a sample kind a single sample, while Configure raises a point kind to two
    // points.
    return ConfigureForKind(kind, 1);
}

int CEnvelope::ConfigureForKind(signed char kind, int count)
{
    switch (kind) {
    case 0:
    case 6:
        return Configure(kStorageContiguousPoints, kFloatValues, kLinear, -200.0f, 200.0f, 0.0f, count, 0, 0);
    case 3:
    case 7:
        return Configure(kStorageSamples, kFloatValues, kLinear, -200.0f, 200.0f, 0.0f, count, 0, 0);
    case 8:
    case 9:
    case 10:
        return Configure(kStorageContiguousPoints, kFloatValues, kLinear, 0.0f, 100000.0f, 0.0f, count, 0, 0);
    // These kinds are accepted but leave the envelope as it was, in contrast to the unknown ones,
    // which return 2.
    case 1:
    case 2:
    case 4:
    case 5:
        return 0;
    default:
        return 2;
    }
}

// Returns a point list to two points at the default, whatever it held, while a sample array keeps
// its length. For integer values the default is rounded first, so 2.7 becomes 3, where ClampValue
// would cut it to 2.
int CEnvelope::Reset()
{
    if (IsPointList()) {
        const float v =
            valueKind_ == kIntegerValues ? static_cast<float>(std::trunc(defaultValue_ + 0.5)) : defaultValue_;
        points_.assign({Point{0.0, v}, Point{1.0, v}});
        pointsSorted_ = true;
    } else if (IsSampleArray()) {
        std::fill(samples_.begin(), samples_.end(), defaultValue_);
    }
    return 0;
}

// keepStorage retains the capacity for refilling. An emptied point list has fewer than the two
// points Configure guarantees, so AddPointToList adds nothing to it until Configure or Reset is
// called, except for a value for the whole envelope.
int CEnvelope::Clear(int keepStorage)
{
    if (IsPointList()) {
        points_.clear();
        pointsSorted_ = true;
        if (!keepStorage)
            points_.shrink_to_fit();
    } else if (IsSampleArray()) {
        samples_.clear();
        if (!keepStorage)
            samples_.shrink_to_fit();
    }
    return 0;
}

int CEnvelope::GetCount() const
{
    if (IsPointList())
        return static_cast<int>(points_.size());
    if (IsSampleArray())
        return static_cast<int>(samples_.size());
    return 0;
}

int CEnvelope::CopyTo(CEnvelope* destination) const
{
    if (destination == nullptr || destination == this || storageKind_ == kStorageNone)
        return 0;
    // Configure empties the vectors but keeps their capacity, so a destination that changes its
    // storage kind gives up the memory of the old kind here.
    if (destination->storageKind_ != storageKind_)
        destination->Clear(0);
    const bool samples = IsSampleArray();
    // Configured for the smallest count, then the values assigned (the storage of the destination is
    // reused, so a frame copied into every output frame costs no spacing pass and no allocation).
    destination->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 0,
                           samples ? 0 : uniformSpacing_, samples ? 0 : floorGuard_);
    if (samples && !samples_.empty()) {
        destination->samples_.assign(samples_.begin(), samples_.end());
    } else if (!samples && points_.size() >= 2) {
        destination->points_.assign(points_.begin(), points_.end());
        destination->pointsSorted_ = pointsSorted_;
    } else if (!samples) {
        // A source with fewer than two points overwrites only the front of the two default points
        // Configure made, so the destination still ends up with two.
        std::copy(points_.begin(), points_.end(), destination->points_.begin());
        destination->NoteOrder();
    }
    return 0;
}

std::unique_ptr<CEnvelope> CEnvelope::Clone() const
{
    auto copy = std::make_unique<CEnvelope>();
    CopyTo(copy.get());
    return copy;
}

// Copies the fields one by one without going through Configure, so a list with fewer than two
// points stays as it is. It also takes autoExtend_ and filePrecision_, which CopyTo leaves alone;
// autoExtend_ decides what a sample array returns past its end, so a snapshot used as an operand
// needs it.
std::unique_ptr<CEnvelope> CEnvelope::Snapshot(const CEnvelope& source)
{
    auto copy = std::make_unique<CEnvelope>();
    copy->storageKind_ = source.storageKind_;
    copy->valueKind_ = source.valueKind_;
    copy->interpolationKind_ = source.interpolationKind_;
    copy->rangeMin_ = source.rangeMin_;
    copy->defaultValue_ = source.defaultValue_;
    copy->rangeMax_ = source.rangeMax_;
    copy->untouched_ = source.untouched_;
    copy->floorGuard_ = source.floorGuard_;
    copy->uniformSpacing_ = source.uniformSpacing_;
    copy->points_ = source.points_;
    copy->pointsSorted_ = source.pointsSorted_;
    copy->samples_ = source.samples_;
    copy->autoExtend_ = source.autoExtend_;
    copy->filePrecision_ = source.filePrecision_;
    return copy;
}

// Operands that are also the result are read from a snapshot, as the result is rebuilt while they are read.
const CEnvelope* CEnvelope::Unaliased(const CEnvelope* operand, const CEnvelope* result,
                                      std::unique_ptr<CEnvelope>* hold)
{
    // hold owns the snapshot and must outlive the use of the returned pointer. It stays empty for
    // null and for an operand that is not the result.
    if (operand == nullptr || operand != result)
        return operand;
    *hold = Snapshot(*operand);
    return hold->get();
}

int CEnvelope::SetUniformValues(const float* values, int n)
{
    // Spreads n values over 0 to 1, so 5 values lie 0.25 apart. The case of one value avoids a
    // division by zero.
    return SetUniformValues(values, n, n > 1 ? 1.0 / (n - 1) : 1.0);
}

// For points, value i goes to x = i * spacing; samples have no x, so the spacing is ignored. The
// values are stored without clamping. They must not lie in this envelope's own storage, because
// Configure clears it before they are read.
int CEnvelope::SetUniformValues(const float* values, int n, double spacing)
{
    if (values == nullptr || n < 1)
        return 0;
    if (IsPointList()) {
        if (n < 2)
            return 0;
        Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, n, uniformSpacing_,
                  floorGuard_);
        for (int i = 0; i < n; ++i)
            points_[i] = Point{i * spacing, values[i]};
        NoteOrder();
    } else if (IsSampleArray()) {
        Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, n, uniformSpacing_,
                  floorGuard_);
        std::copy(values, values + n, samples_.begin());
    }
    return 0;
}

int CEnvelope::TakeUniformValues(std::vector<float>& values)
{
    const int n = static_cast<int>(values.size());
    if (!IsSampleArray() || n < 1)
        return SetUniformValues(values.data(), n);
    // Configured for one sample only to set the fields, as the swap replaces the storage anyway.
    // The caller's vector comes back holding that one default sample, and the values change hands
    // without being copied.
    Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1, uniformSpacing_,
              floorGuard_);
    samples_.swap(values);
    return 0;
}

void CEnvelope::ReservePoints(int n)
{
    if (IsPointList() && n > 0)
        points_.reserve(static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------------------------------------------
// Evaluation and values

float CEnvelope::ClampValue(float y) const
{
    // Clamps first and truncates toward zero afterwards, so 3.7 is stored as 3 for integer values.
    // NaN fails both comparisons and passes through.
    if (y < rangeMin_)
        y = rangeMin_;
    if (y > rangeMax_)
        y = rangeMax_;
    if (valueKind_ == kIntegerValues)
        y = std::trunc(y);
    return y;
}

// Halves the range until at most four candidates are left. The first point above x, if there is
// one, lies in [lo, hi) in a sorted list. With 11 points and x between points 6 and 7, lo moves to
// 6, then h to 9, and 7 is found in the window 6 to 8. h becomes mid + 1, not mid, because mid may
// itself be the point sought.
int CEnvelope::SearchWindow(double x, int* hi) const
{
    const int n = static_cast<int>(points_.size());
    int lo = 1, h = n;
    if (n - 1 > 4) {
        do {
            const int mid = (lo + h) / 2;
            if (x < points_[mid].x)
                h = mid + 1;
            else
                lo = mid;
        } while (h - lo > 4);
    }
    *hi = h;
    return lo;
}

// The window starts at 1, so a result other than -1 has a left neighbour and callers can use j - 1
// without a check. -1 means that no point lies above x.
int CEnvelope::FirstPointAbove(double x, bool orEqual) const
{
    int hi;
    const int lo = SearchWindow(x, &hi);
    for (int j = lo; j < hi; ++j) {
        if (x < points_[j].x || (orEqual && x == points_[j].x))
            return j;
    }
    return -1;
}

// Reads the segment starting at point i, where t is the position of x within it from 0 to 1. Point
// i + 1 must exist for linear and cubic reading; other kinds hold the left value. `searched`
// chooses between two linear formulas that may round differently, so ReadValues has to use the one
// GetValue would use on the same envelope.
float CEnvelope::InterpolateSegment(int i, double x, double t, bool searched) const
{
    const int n = static_cast<int>(points_.size());
    const float yi = points_[i].y;
    if (interpolationKind_ != kLinear && interpolationKind_ != kCubic)
        return yi;
    const float yn = points_[i + 1].y;
    if (x == points_[i].x)
        return yi;
    // With the floor guard an end at or below the lower limit is not blended in; the other end is
    // held instead. With a limit of -200, a segment from -200 to 10 reads 10 inside and -200
    // exactly at its left point.
    if (floorGuard_) {
        if (yn <= rangeMin_)
            return yi;
        if (yi <= rangeMin_)
            return yn;
    }
    if (interpolationKind_ == kLinear) {
        if (searched)
            return LineAt(x, points_[i].x, yi, points_[i + 1].x, yn);
        return static_cast<float>(yi + t * (yn - yi));
    }
    // The cubic needs one more point on either side. At the ends of the list the end point stands
    // in for the missing neighbour.
    return static_cast<float>(
        CubicThroughFour(t, points_[std::max(i - 1, 0)].y, yi, yn, points_[std::min(i + 2, n - 1)].y));
}

// x counts samples here instead of running from 0 to 1.
float CEnvelope::GetSampleValue(double x) const
{
    const int n = static_cast<int>(samples_.size());
    if (n <= 0)
        return 0.0f;
    if (x <= 0)
        return samples_[0];
    // Written as a negation so that NaN ends here and not in an index. With auto-extend the
    // default begins one whole step past the last sample: for 4 samples, 3.5 still reads the last
    // one and 4 reads the default.
    if (!(x < n - 1)) {
        if (autoExtend_ && std::trunc(x) > n - 1)
            return defaultValue_;
        return samples_[n - 1];
    }
    if (interpolationKind_ == kLinear)
        return LinearSample(samples_, x);
    if (interpolationKind_ == kCubic)
        return static_cast<float>(InterpolateCubic(samples_.data(), n, x));
    return samples_[static_cast<int>(x)];
}

float CEnvelope::GetValue(double x) const
{
    if (IsSampleArray())
        return GetSampleValue(x);
    if (!IsPointList())
        return 0.0f;
    const int n = static_cast<int>(points_.size());
    if (n <= 0)
        return 0.0f;
    if (x <= 0)
        return points_[0].y;
    if (x >= 1)
        return points_[n - 1].y;
    // On an even grid the second x is the spacing. With five points 0.25 apart, x = 0.6 gives q =
    // 2.4, so segment 2 at t = 0.4. The check on q below covers a grid that ends before x and a
    // quotient that rounds up.
    if (uniformSpacing_ && n >= 2 && points_[1].x > 0) {
        const double q = x / points_[1].x;
        if (!(q < n - 1))
            return points_[n - 1].y;
        const int i = static_cast<int>(q);
        return InterpolateSegment(i, x, q - i, false);
    }
    const int j = FirstPointAbove(x, false);
    if (j < 0)
        return points_[n - 1].y;
    const int i = j - 1;
    // The width is not zero in a sorted list, since point i is not above x and point j is.
    const double t = (x - points_[i].x) / (points_[j].x - points_[i].x);
    return InterpolateSegment(i, x, t, true);
}

namespace {

// Reads of count x go into out, or are added into sum (one of them given).
struct ValueSink {
    float* out;
    double* sum;
    void Put(int i, float value) const
    {
        if (sum)
            sum[i] += value;
        else
            out[i] = value;
    }
};

#if defined(__x86_64__)
// Four x at a time through the linear segment that the first step's width points at (evenly spaced
// points land every x at once), while all four lie in (0, 1) and land on it. Returns how many x were
// read (a multiple of four); the values are the linear walk's.
LUMEROS_WIDE_VECTORS int EvenSegmentsWide(const Point* points, int n, const double* x, int count, double* sum,
                                          float* out)
{
    // The gathers below address the points as flat arrays: the x of point k is double 2k counted
    // from px, and its y is float 4k counted from py. Another layout of Point would make them read
    // the wrong numbers.
    static_assert(sizeof(Point) == 16 && offsetof(Point, y) == 8);
    const double width = points[1].x - points[0].x;
    if (!(width > 0.0))
        return 0;
    const __m256d x0 = _mm256_set1_pd(points[0].x);
    const __m256d perWidth = _mm256_set1_pd(1.0 / width);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d last = _mm256_set1_pd(n - 1);
    const __m128i ones = _mm_set1_epi32(1);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128 allFloats = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const double* px = &points[0].x;
    const float* py = &points[0].y;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d xi = _mm256_loadu_pd(x + i);
        const __m256d steps = _mm256_mul_pd(_mm256_sub_pd(xi, x0), perWidth);
        // These comparisons are false for NaN, so such an x ends the run as well. Keeping steps
        // below n - 1 keeps the upper point, and with it the gathers, inside the list.
        const __m256d inside = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(xi, zero, _CMP_GT_OQ), _mm256_cmp_pd(xi, one, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(steps, zero, _CMP_GE_OQ), _mm256_cmp_pd(steps, last, _CMP_LT_OQ)));
        if (_mm256_movemask_pd(inside) != 0xF)
            break;
        const __m128i j = _mm_add_epi32(_mm256_cvttpd_epi32(steps), ones); // the point above x
        const __m128i a2 = _mm_slli_epi32(_mm_sub_epi32(j, ones), 1);      // doubles to the point below
        const __m128i b2 = _mm_slli_epi32(j, 1);
        const __m256d ax = _mm256_mask_i32gather_pd(zero, px, a2, all, 8);
        const __m256d bx = _mm256_mask_i32gather_pd(zero, px, b2, all, 8);
        const __m128 ay = _mm_mask_i32gather_ps(_mm_setzero_ps(), py, _mm_slli_epi32(a2, 1), allFloats, 4);
        const __m128 by = _mm_mask_i32gather_ps(_mm_setzero_ps(), py, _mm_slli_epi32(b2, 1), allFloats, 4);
        // The segment was only guessed from the first width, so it is confirmed that x lies in it.
        // This also rules out a zero width in the division below.
        const __m256d on = _mm256_and_pd(_mm256_cmp_pd(ax, xi, _CMP_LE_OQ), _mm256_cmp_pd(xi, bx, _CMP_LT_OQ));
        if (_mm256_movemask_pd(on) != 0xF)
            break;
        const __m256d slope = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(xi, ax), _mm256_cvtps_pd(_mm_sub_ps(by, ay))),
                                            _mm256_sub_pd(bx, ax));
        const __m128 value = _mm256_cvtpd_ps(_mm256_add_pd(slope, _mm256_cvtps_pd(ay)));
        // blendv looks only at the sign bit of each lane. A true comparison is a NaN with that bit
        // set, and narrowing it to float keeps the sign. An x exactly on a point thus takes the
        // stored value, as in the scalar reading.
        const __m128 atPoint = _mm256_cvtpd_ps(_mm256_cmp_pd(xi, ax, _CMP_EQ_OQ));
        const __m128 v = _mm_blendv_ps(value, ay, atPoint);
        if (sum)
            _mm256_storeu_pd(sum + i, _mm256_add_pd(_mm256_loadu_pd(sum + i), _mm256_cvtps_pd(v)));
        else
            _mm_storeu_ps(out + i, v);
    }
    return i;
}

// The cubic through (a, b, c, d) of one segment [left, left + width) at x[k] for k from k on, four at a
// time while four are left before end, into out or added into sum; b at x = left. Returns the first k
// not read. The values are CubicThroughFour's, operation by operation.
LUMEROS_WIDE_VECTORS int CubicRunWide(const double* x, int k, int end, double left, double width, double a, double b,
                                      double c, double d, float atLeft, double* sum, float* out)
{
    const __m256d l = _mm256_set1_pd(left);
    const __m256d w = _mm256_set1_pd(width);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d six = _mm256_set1_pd(6.0);
    // XOR with -0.0 flips the sign bit, which is the exact negation the scalar formula uses.
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b), vc = _mm256_set1_pd(c), vd = _mm256_set1_pd(d);
    const __m128 first = _mm_set1_ps(atLeft);
    for (; k + 4 <= end; k += 4) {
        const __m256d xk = _mm256_loadu_pd(x + k);
        const __m256d t = _mm256_div_pd(_mm256_sub_pd(xk, l), w);
        const __m256d below = _mm256_sub_pd(t, one);
        const __m256d below2 = _mm256_sub_pd(t, two);
        const __m256d above = _mm256_add_pd(t, one);
        // Lagrange weights for values at t = -1, 0, 1 and 2. At t = 0.5 they are -0.0625, 0.5625,
        // 0.5625 and -0.0625, which add up to 1; at t = 0 only the second is not zero.
        const __m256d w0 = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_xor_pd(t, sign), below), below2), six);
        const __m256d w1 = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(above, below), below2), two);
        const __m256d w2 = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_xor_pd(above, sign), t), below2), two);
        const __m256d w3 = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(above, t), below), six);
        const __m256d v = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w0, va), _mm256_mul_pd(w1, vb)), _mm256_mul_pd(w2, vc)),
            _mm256_mul_pd(w3, vd));
        const __m128 atPoint = _mm256_cvtpd_ps(_mm256_cmp_pd(xk, l, _CMP_EQ_OQ));
        const __m128 value = _mm_blendv_ps(_mm256_cvtpd_ps(v), first, atPoint);
        if (sum)
            _mm256_storeu_pd(sum + k, _mm256_add_pd(_mm256_loadu_pd(sum + k), _mm256_cvtps_pd(value)));
        else
            _mm_storeu_ps(out + k, value);
    }
    return k;
}
#endif

} // namespace

void CEnvelope::GetValues(const double* x, float* out, int count) const
{
    ReadValues(x, count, out, nullptr);
}

void CEnvelope::AddValues(const double* x, double* sum, int count) const
{
    ReadValues(x, count, nullptr, sum);
}

// Picks the cheapest way to find the segments and falls back to GetValue for each x where neither
// shortcut applies. Each way must return what GetValue returns for that x, so a change to the
// reading rules has to be made in the fast paths too.
void CEnvelope::ReadValues(const double* x, int count, float* out, double* sum) const
{
    const ValueSink sink{out, sum};
    const int n = static_cast<int>(points_.size());
    if (IsPointList() && uniformSpacing_ && n >= 2 && points_[1].x > 0) {
        // GetValue's evenly spaced reading without its checks per value.
        const double spacing = points_[1].x;
        for (int i = 0; i < count; ++i) {
            const double xi = x[i];
            if (!(xi > 0.0) || !(xi < 1.0)) {
                sink.Put(i, GetValue(xi));
                continue;
            }
            const double q = xi / spacing;
            if (!(q < n - 1)) {
                sink.Put(i, points_[n - 1].y);
                continue;
            }
            const int at = static_cast<int>(q);
            sink.Put(i, InterpolateSegment(at, xi, q - at, false));
        }
        return;
    }
    const Point* p = points_.data();
    // The walk skips points on the assumption that they rise, so it needs pointsSorted_. An
    // unsorted list takes the search in GetValue for each x.
    const bool walk = IsPointList() && !uniformSpacing_ && n >= 2 && pointsSorted_;
    if (!walk) {
        for (int i = 0; i < count; ++i)
            sink.Put(i, GetValue(x[i]));
        return;
    }
    const bool cubic = interpolationKind_ == kCubic;
    const bool linear = interpolationKind_ == kLinear && !floorGuard_;
    // Linear points without a floor are read four x at a time where the first step's width lands
    // every x (evenly spaced points); the rest walks four x at a time before trying again, and after
    // two tries in a row that read nothing (uneven points) the walk takes every x that is left.
    bool even = linear && HasWideVectors();
    const bool wideCubic = cubic && HasWideVectors();
    int misses = 0;
    // The walk jumps ahead to the segment the first step's width points at (evenly spaced points land
    // there), so that an x read after a vector run does not walk from the start.
    const double firstWidth = p[1].x - p[0].x;
    const double perWidth = firstWidth > 0.0 ? 1.0 / firstWidth : 0.0;
    int j = 1; // the first point above the last x read
    int i = 0;
    while (i < count) {
#if defined(__x86_64__)
        if (even) {
            const int read =
                EvenSegmentsWide(p, n, x + i, count - i, sum ? sum + i : nullptr, sum ? nullptr : out + i);
            i += read;
            if (i >= count)
                break;
            misses = read > 0 ? 0 : misses + 1;
            even = misses < 2;
        }
#endif
        // While vector reading is still being tried, the walk covers at most four x before the
        // next try; otherwise it runs to the end.
        const int stop = even ? std::min(i + 4, count) : count;
        while (i < stop) {
            const double xi = x[i];
            if (!(xi > 0.0) || !(xi < 1.0)) {
                sink.Put(i++, GetValue(xi));
                continue;
            }
            // The first point above xi, as the search finds it in a sorted list.
            if (j > 1 && xi < p[j - 1].x)
                j = 1;
            // Two single steps are tried before the jump, so x that rise slowly do not pay for the
            // guess.
            if (j < n && !(xi < p[j].x) && ++j < n && !(xi < p[j].x)) {
                // Ahead to the guessed segment when its lower point is not above xi.
                const double guess = (xi - p[0].x) * perWidth + 1.0;
                // The guess must lead forward, stay inside the list and have a lower point not
                // above xi. Given the order of the points, the jump then cannot pass the segment
                // sought. When the first width is not positive, perWidth is 0 and the guess of 1
                // is ignored.
                if (guess >= j + 1.0 && guess < n && !(xi < p[static_cast<int>(guess) - 1].x))
                    j = static_cast<int>(guess);
                while (j < n && !(xi < p[j].x))
                    ++j;
            }
            // No point lies above xi, so the last value is held, as GetValue does when its search
            // returns -1.
            if (j >= n) {
                sink.Put(i++, p[n - 1].y);
                continue;
            }
            const int a = j - 1;
            const float yi = p[a].y, yn = p[j].y;
            if (linear) {
                // InterpolateSegment's searched linear reading.
                sink.Put(i++, xi == p[a].x ? yi : LineAt(xi, p[a].x, yi, p[j].x, yn));
                continue;
            }
            // Step reading and segments touching the floor go through the general routine; what
            // follows handles plain cubics only.
            if (!cubic || (floorGuard_ && (yn <= rangeMin_ || yi <= rangeMin_))) {
                sink.Put(i, InterpolateSegment(a, xi, (xi - p[a].x) / (p[j].x - p[a].x), true));
                ++i;
                continue;
            }
            // The run of rising x from here that stays in this segment: one cubic, read for all of them.
            int e = i + 1;
            // Because the run rises from an x inside the segment, checking the upper limit is
            // enough to keep its members there.
            while (e < stop && x[e] >= x[e - 1] && x[e] < p[j].x && x[e] < 1.0)
                ++e;
            const double left = p[a].x, width = p[j].x - left;
            const double y0 = p[std::max(a - 1, 0)].y, y3 = p[std::min(a + 2, n - 1)].y;
            int k = i;
#if defined(__x86_64__)
            if (wideCubic && e - i >= 4)
                k = CubicRunWide(x, i, e, left, width, y0, yi, yn, y3, yi, sum, out);
#endif
            // Takes what the vector loop left over, up to three values, or the whole run when it
            // was short or the processor lacks the wide form.
            for (; k < e; ++k)
                sink.Put(k, x[k] == left ? yi
                                         : static_cast<float>(CubicThroughFour((x[k] - left) / width, y0, yi, yn, y3)));
            i = e;
        }
    }
}

// Clamping is done here once for both storage kinds, so the helpers below expect a y that is
// already clamped. x is a position from 0 to 1 for points and an index for samples.
int CEnvelope::AddPoint(double x, float y)
{
    if (!IsPointList() && !IsSampleArray())
        return 0;
    y = ClampValue(y);
    untouched_ = 0;
    return IsPointList() ? AddPointToList(x, y) : AddPointToSamples(x, y);
}

// Only the pairs on either side of the new point are new, so only they are checked.
void CEnvelope::InsertPoint(int index, double x, float y)
{
    points_.insert(points_.begin() + index, Point{x, y});
    NoteOrderOfPairs(index - 1, index);
}

int CEnvelope::AddPointToList(double x, float y)
{
    if (x == kWholeEnvelope) {
        Reset();
        points_[0].y = y;
        points_[1].y = y;
        return 0;
    }
    const int n = static_cast<int>(points_.size());
    if (n < 2)
        return 0;
    const bool contiguous = storageKind_ == kStorageContiguousPoints;
    // Contiguous storage treats x within 1e-8 of an end as that end, while separate points use the
    // exact limits. In both cases the end value is replaced and no point is added, so the ends
    // keep their x.
    if (contiguous ? x <= 1e-8 : x <= 0) {
        points_[0].y = y;
        return 0;
    }
    if (contiguous ? x >= 0.99999999 : x >= 1) {
        points_[n - 1].y = y;
        return 0;
    }
    // Remembered before it is cleared, because the points are still on the old grid for the lookup
    // below.
    const bool wasUniform = uniformSpacing_ != 0;
    uniformSpacing_ = 0;
    // Points given in rising order arrive here: they go in just before the last point without a
    // search. The margin leaves an x almost equal to the inner neighbour to the exact comparisons
    // below.
    if (x >= points_[n - 2].x + 1e-8) {
        InsertPoint(n - 1, x, y);
        return 0;
    }
    int first, last; // window of candidate indices, both included
    if (x > points_[n - 2].x && n > 2) {
        first = n - 2;
        last = n - 1;
    } else if (wasUniform && points_[1].x > 0) {
        const double q = x / points_[1].x;
        if (!(q < n - 1)) {
            first = n - 2;
            last = n - 1;
        } else {
            // The point above x should be i + 1. Taking i to i + 2 as candidates allows for the
            // quotient rounding to either side, and the clamping afterwards keeps j - 1 and j
            // valid.
            const int i = static_cast<int>(q);
            first = i <= 0 ? 1 : i;
            last = i <= 0 ? 4 : i + 2;
        }
        first = std::max(first, 1);
        last = std::min(last, n - 1);
    } else {
        int hi;
        first = SearchWindow(x, &hi);
        last = hi - 1;
    }
    for (int j = first; j <= last; ++j) {
        // An existing point at the same x has its value replaced, so adding does not create
        // duplicates. A NaN x matches neither test and is dropped.
        if (x == points_[j].x) {
            points_[j].y = y;
            return 0;
        }
        if (points_[j - 1].x < x && x < points_[j].x) {
            InsertPoint(j, x, y);
            return 0;
        }
    }
    return 0;
}

// Must agree with the conditions under which AddPointToList inserts before the last point, as
// AddPoints uses it to handle a run of such points together.
bool CEnvelope::AppendsBeforeLast(double x, double innerX) const
{
    const bool contiguous = storageKind_ == kStorageContiguousPoints;
    return (contiguous ? x > 1e-8 && x < 0.99999999 : x > 0 && x < 1) && x >= innerX + 1e-8;
}

int CEnvelope::AddPoints(const double* x, const float* y, int count)
{
    int i = 0;
    while (i < count) {
        const int n = static_cast<int>(points_.size());
        // Anything that is not a plain append takes the single-point path, after which the state
        // is looked at again, so that runs and scattered points may be mixed.
        if (!IsPointList() || n < 2 || !AppendsBeforeLast(x[i], points_[n - 2].x)) {
            AddPoint(x[i], y[i]);
            ++i;
            continue;
        }
        // A run of appends: the last point steps aside while the run goes in behind the inner points.
        const Point last = points_.back();
        // With the last point removed, back() is the inner point that the next x has to clear, and
        // each point is a simple push_back. The list lacks its end point until the run is
        // finished.
        points_.pop_back();
        do {
            points_.push_back(Point{x[i], ClampValue(y[i])});
            ++i;
        } while (i < count && AppendsBeforeLast(x[i], points_.back().x));
        points_.push_back(last);
        untouched_ = 0;
        uniformSpacing_ = 0;
        // The run rises from the inner point before it; only its step to the last point is new.
        const int end = static_cast<int>(points_.size()) - 2;
        NoteOrderOfPairs(end, end);
    }
    return 0;
}

int CEnvelope::MergePoints(const double* x, const float* y, int count)
{
    const std::size_t n = points_.size();
    // The merge needs a strictly rising list from exactly 0 to exactly 1; any other list takes the
    // points through AddPoints. For a qualifying list one sort and one pass replace an insertion
    // into the middle for each point.
    bool rising = IsPointList() && n >= 2 && points_.front().x == 0.0 && points_.back().x == 1.0;
    for (std::size_t k = 1; rising && k < n; ++k)
        rising = points_[k - 1].x < points_[k].x;
    if (!rising)
        return AddPoints(x, y, count);
    // AddPoint for each point in turn: the ends take their values at once, the inner points go to a
    // list in their order; a point at kWholeEnvelope drops those before it.
    const bool contiguous = storageKind_ == kStorageContiguousPoints;
    std::vector<MergeEntry> inner;
    inner.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double xi = x[i];
        const float yi = ClampValue(y[i]);
        untouched_ = 0;
        if (xi == kWholeEnvelope) {
            Reset();
            points_[0].y = yi;
            points_[1].y = yi;
            inner.clear();
        } else if (contiguous ? xi <= 1e-8 : xi <= 0) {
            // End values need no sorting: the last one given simply stays, as it would with single
            // calls.
            points_.front().y = yi;
        } else if (contiguous ? xi >= 0.99999999 : xi >= 1) {
            points_.back().y = yi;
        } else {
            uniformSpacing_ = 0;
            if (xi == xi) // a NaN finds no place
                inner.push_back(MergeEntry{xi, yi, i});
        }
    }
    SortMergeEntries(inner);
    // The old inner points and the new ones in order of x; of equal x the latest point's value.
    std::vector<Point> merged;
    merged.reserve(points_.size() + inner.size());
    merged.push_back(points_.front());
    std::size_t o = 1;
    const std::size_t oldEnd = points_.size() - 1;
    for (std::size_t k = 0; k < inner.size(); ++k) {
        // Entries with equal x stand in the order given, so skipping all but the last keeps the
        // latest value. For old points at 0, 0.3 and 1 and new ones (0.5, 1), (0.3, 2), (0.5, 3),
        // the result is 0, 0.3 with value 2, 0.5 with value 3, and 1.
        if (k + 1 < inner.size() && inner[k + 1].x == inner[k].x)
            continue;
        while (o < oldEnd && points_[o].x < inner[k].x)
            merged.push_back(points_[o++]);
        // An old point at the same x is passed over, as the new one replaces it.
        if (o < oldEnd && points_[o].x == inner[k].x)
            ++o;
        merged.push_back(Point{inner[k].x, inner[k].y});
    }
    while (o < oldEnd)
        merged.push_back(points_[o++]);
    merged.push_back(points_.back());
    points_ = std::move(merged);
    // Known without a scan, since the new x lie strictly between the two ends and the merge
    // follows x.
    pointsSorted_ = true;
    return 0;
}

int CEnvelope::AddPointToSamples(double x, float y)
{
    const int n = static_cast<int>(samples_.size());
    if (x == kWholeEnvelope) {
        std::fill(samples_.begin(), samples_.end(), y);
        return 0;
    }
    if (n > 0) {
        if (x <= 0) {
            samples_[0] = y;
            return 0;
        }
        if (x < n - 1) {
            // Rounds to the nearest sample, so 2.4 sets sample 2 and 2.5 sets sample 3. As x is
            // below n - 1, the index cannot pass the last sample.
            samples_[static_cast<int>(x + 0.5)] = y;
            return 0;
        }
        // Without auto-extend, a position past the end sets the last sample.
        if (!autoExtend_ || x == n - 1) {
            samples_[n - 1] = y;
            return 0;
        }
    } else if (!autoExtend_) {
        return 0;
    }
    // Past the end with auto-extend: grow, the gap filled with 0.
    const double k = x <= 0 ? 0.0 : std::trunc(x + 0.5);
    // Rejects NaN and positions too large for an int before the cast. For 3 samples and x = 5.2
    // the array grows to 6, with samples 3 and 4 at 0 and sample 5 at y; x = 2.3 rounds back to 2
    // and needs no growth.
    if (!(k < INT_MAX))
        return 0;
    const int index = static_cast<int>(k);
    if (index >= n)
        samples_.resize(index + 1, 0.0f);
    samples_[index] = y;
    return 0;
}

// Changes only a value and no x, so the order and spacing flags stay valid. An index out of range
// is ignored and still returns 0.
int CEnvelope::SetValueAt(int index, float y)
{
    if (index < 0 || index >= GetCount())
        return 0;
    y = ClampValue(y);
    if (IsPointList())
        points_[index].y = y;
    else
        samples_[index] = y;
    untouched_ = 0;
    return 0;
}

float CEnvelope::GetValueAt(int index) const
{
    // GetCount is 0 without storage, so the sample branch below is reached for sample arrays only.
    if (index < 0 || index >= GetCount())
        return 0.0f;
    return IsPointList() ? points_[index].y : samples_[index];
}

// x decides only whether the position lies at or past an end; in between, the sample is taken by
// index without interpolation. Here the default begins at the rounded position: for 4 samples with
// auto-extend, 3.4 reads the last sample and 3.5 the default, whereas GetSampleValue waits until
// 4.
float CEnvelope::GetSampleAt(double x, int index) const
{
    const int n = GetSampleCount();
    if (n <= 0)
        return 0.0f;
    if (x <= 0)
        return samples_[0];
    if (!(x < n - 1)) {
        if (autoExtend_ && std::trunc(x + 0.5) > n - 1)
            return defaultValue_;
        return samples_[n - 1];
    }
    if (index < 0 || index >= n)
        return 0.0f;
    return samples_[index];
}

int CEnvelope::GetPoint(int index, double* x, float* y) const
{
    double px = 0.0;
    float py = 0.0f;
    // An index out of range reports (0, 0) and not an error, so callers have to know the count.
    // For samples the index itself serves as x.
    if (index >= 0 && index < GetCount()) {
        if (IsPointList()) {
            px = points_[index].x;
            py = points_[index].y;
        } else {
            px = index;
            py = samples_[index];
        }
    }
    if (x)
        *x = px;
    if (y)
        *y = py;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Point queries and editing

int CEnvelope::FindNearestPoint(double x) const
{
    const int n = GetPointCount();
    if (n < 2)
        return 0;
    x = std::clamp(x, 0.0, 1.0);
    // The two halves next to the ends are settled without a search, taking the first point to be
    // at 0 and the last at 1.
    if (x < points_[1].x / 2)
        return 0;
    if (x > (points_[n - 2].x + 1) / 2)
        return n - 1;
    const int j = FirstPointAbove(x, true);
    if (j < 0)
        return n - 1;
    // Exactly halfway goes to the right: between points at 0.25 and 0.75, x = 0.5 gives the
    // latter.
    return x < (points_[j - 1].x + points_[j].x) / 2 ? j - 1 : j;
}

int CEnvelope::FindSegment(double x) const
{
    const int n = GetPointCount();
    if (n < 2)
        return 0;
    x = std::clamp(x, 0.0, 1.0);
    if (x < points_[1].x)
        return 0;
    if (x >= 1)
        return n - 1;
    const int j = FirstPointAbove(x, false);
    // The segment is named by its left point, the one before the first point above x.
    return j < 0 ? 0 : j - 1;
}

int CEnvelope::CountPointsInRange(double x0, double x1, int* first) const
{
    if (!IsPointList())
        return 0;
    x0 = std::max(x0, 0.0);
    x1 = std::min(x1, 1.0);
    if (!(x1 > x0))
        return 0;
    const int n = static_cast<int>(points_.size());
    // Both limits are exclusive: the search finds the first point strictly above x0 and the loop
    // stops at the first one not below x1. For points at 0, 0.2, 0.5, 0.8 and 1 and the range 0.2
    // to 0.8, first is 2 and the count is 1.
    int f = FirstPointAbove(x0, false);
    if (f < 0)
        f = n;
    if (first)
        *first = f;
    int j = f;
    while (j < n && points_[j].x < x1)
        ++j;
    if (j >= n)
        return 1;
    return j - f;
}

int CEnvelope::GetNearestPoint(double x, int* index, double* px, float* py) const
{
    const int i = IsPointList() ? FindNearestPoint(x) : 0;
    if (index)
        *index = i;
    return GetPoint(i, px, py);
}

int CEnvelope::SetPointX(int index, double x)
{
    const int n = GetPointCount();
    // The end points hold the curve at 0 and 1 and cannot be moved.
    if (index <= 0 || index >= n - 1 || std::isnan(x))
        return 0;
    // Holds the point between its neighbours by pushing it 2e-8 inside them, so a drag past a
    // neighbour stops just short of it. With a left neighbour at 0.3, asking for 0.1 gives
    // 0.30000002.
    if (x <= points_[index - 1].x + 1e-8)
        x = points_[index - 1].x + 2e-8;
    if (x >= points_[index + 1].x - 1e-8)
        x = points_[index + 1].x - 2e-8;
    if (x != points_[index].x)
        uniformSpacing_ = 0; // the point left the grid
    points_[index].x = x;
    NoteOrderOfPairs(index - 1, index);
    untouched_ = 0;
    return 0;
}

int CEnvelope::RemovePoints(int first, int count)
{
    points_.erase(points_.begin() + first, points_.begin() + first + count);
    // After the erase only one new pair has formed, the point before the gap and the one after it.
    // The caller must pass a range that lies inside the list, since it is not checked here.
    NoteOrderOfPairs(first - 1, first - 1);
    uniformSpacing_ = 0;
    return 0;
}

int CEnvelope::DeletePoint(int index)
{
    if (IsPointList()) {
        // The first and last point stay, because readings and insertions count on them; a sample
        // array may lose any sample.
        if (index > 0 && index < static_cast<int>(points_.size()) - 1)
            RemovePoints(index, 1);
    } else if (IsSampleArray()) {
        if (index >= 0 && index < static_cast<int>(samples_.size()))
            samples_.erase(samples_.begin() + index);
    }
    return 0;
}

int CEnvelope::DeletePointsInRange(double x0, double x1)
{
    int first = 0;
    const int c = CountPointsInRange(x0, x1, &first);
    const int n = GetPointCount();
    if (c <= 0)
        return 0;
    // n - 2 is the number of inner points. Removing fewer than that erases them and keeps the
    // ends; a range that takes them all resets the envelope to a flat default, so the end values
    // are lost too.
    if (c < n - 2) {
        if (first >= 1 && first + c <= n - 1)
            RemovePoints(first, c);
    } else {
        Reset();
    }
    return 0;
}

int CEnvelope::SortSamples()
{
    if (IsPointList())
        return 1;
    // Ascending, equal values in their old order, NaN last.
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    return 0;
}

// Shifts the values without clamping them to the range, so they may leave it. x is not touched, so
// the order and spacing flags stay valid.
int CEnvelope::AddConstant(float c)
{
    for (Point& p : points_)
        p.y += c;
    for (float& s : samples_)
        s += c;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Statistics

bool CEnvelope::FindMeanSpan(double x0, double* x1, int* t, int* u) const
{
    // Finds t, the first point above x0, and u, the first above x1. For points 0.25 apart and the
    // range 0.3 to 0.6, t is 2 and u is 3. When no point lies above x1, u is the last point and x1
    // is set to 1, so callers must divide by the changed x1. It fails when x0 is at or past the
    // last point.
    const int n = static_cast<int>(points_.size());
    int a = 1;
    while (a < n && !(x0 < points_[a].x))
        ++a;
    if (a >= n)
        return false;
    int b = a;
    while (b < n && !(*x1 < points_[b].x))
        ++b;
    if (b >= n) {
        b = n - 1;
        *x1 = 1.0;
    }
    *t = a;
    *u = b;
    return true;
}

int CEnvelope::GetMean(double x0, double x1, float* mean) const
{
    if (x1 < x0)
        return 1;
    if (x1 == x0) {
        if (mean)
            *mean = GetValue(x0);
        return 0;
    }
    if (!IsPointList() || points_.size() < 2)
        return 1;
    int t, u;
    if (!FindMeanSpan(x0, &x1, &t, &u))
        return 1;
    const std::vector<Point>& p = points_;
    double area = 0.0;
    if (interpolationKind_ == kLinear) {
        if (t == u) {
            area = (GetValue(x0) + GetValue(x1)) * (x1 - x0) / 2;
        } else {
            // Sums trapezoids from x0 to point u and then takes off the part past x1. For points
            // 0.25 apart and the range 0.3 to 0.6 these are 0.3 to 0.5 and 0.5 to 0.75, less 0.6
            // to 0.75.
            area = (GetValue(x0) + p[t].y) * (p[t].x - x0) / 2;
            for (int j = t; j < u; ++j)
                area += (p[j].y + p[j + 1].y) * (p[j + 1].x - p[j].x) / 2;
            if (x1 < p[u].x)
                area -= (GetValue(x1) + p[u].y) * (p[u].x - x1) / 2;
        }
    } else if (interpolationKind_ == kStep) {
        if (t == u) {
            area = p[t - 1].y * (x1 - x0);
        } else {
            // The same scheme for steps: each stretch counts with the value of the point at its
            // left, hence t - 1 at the start and u - 1 for the part taken off.
            area = (p[t].x - x0) * p[t - 1].y;
            for (int j = t; j < u; ++j)
                area += (p[j + 1].x - p[j].x) * p[j].y;
            if (x1 < p[u].x)
                area -= (p[u].x - x1) * p[u - 1].y;
        }
    }
    if (mean)
        *mean = static_cast<float>(area / (x1 - x0));
    return 0;
}

int CEnvelope::GetMeanMagnitude(double x0, double x1, float* mean) const
{
    if (!IsPointList())
        return 1;
    if (x1 < x0)
        return 1;
    if (x1 == x0) {
        if (mean)
            *mean = std::fabs(GetValue(x0));
        return 0;
    }
    if (points_.size() < 2)
        return 1;
    int t, u;
    if (!FindMeanSpan(x0, &x1, &t, &u))
        return 1;
    const std::vector<Point>& p = points_;
    // One piece [a, b] with curve values ya, yb at its ends and left break-point value yLeft.
    auto piece = [this](double a, double b, float ya, float yb, float yLeft) -> double {
        if (interpolationKind_ == kLinear)
            return std::fabs((ya + yb) * (b - a) / 2);
        if (interpolationKind_ == kStep)
            return std::fabs((b - a) * yLeft);
        return 0.0;
    };
    double area;
    if (t == u) {
        area = piece(x0, x1, GetValue(x0), GetValue(x1), p[t - 1].y);
    } else {
        area = piece(x0, p[t].x, GetValue(x0), p[t].y, p[t - 1].y);
        for (int j = t; j < u - 1; ++j)
            area += piece(p[j].x, p[j + 1].x, p[j].y, p[j + 1].y, p[j].y);
        area += piece(p[u - 1].x, x1, p[u - 1].y, GetValue(x1), p[u - 1].y);
    }
    if (mean)
        *mean = static_cast<float>(area / (x1 - x0));
    return 0;
}

int CEnvelope::FindExtreme(bool maximum, float* value, double* x, double x0, double x1, int* index) const
{
    auto better = [maximum](float v, float best) { return maximum ? v > best : v < best; };
    // Starts from the limit opposite to the one sought. If no value beats it, that limit is
    // reported with index 0. Comparisons are strict, so the first of several equal extremes is the
    // one found.
    float best = maximum ? rangeMin_ : rangeMax_;
    float position = 0.0f; // held at single precision
    int at = 0;
    if (IsSampleArray()) {
        const int n = static_cast<int>(samples_.size());
        if (n <= 0)
            return 5;
        // The limits round to the nearest sample, and i1 is held at or above i0, so at least one
        // sample is looked at. When they coincide the sample is returned as it is, even if it
        // would not beat the starting limit.
        const int i0 = ClampIndex(std::trunc(x0 + 0.5), 0, n - 1);
        const int i1 = ClampIndex(std::trunc(x1 + 0.5), i0, n - 1);
        if (i0 == i1) {
            best = samples_[i0];
            at = i0;
        } else {
            for (int i = i0; i <= i1; ++i) {
                if (better(samples_[i], best)) {
                    best = samples_[i];
                    at = i;
                }
            }
        }
        position = static_cast<float>(at);
    } else if (IsPointList()) {
        const int n = static_cast<int>(points_.size());
        if (n <= 0)
            return 5;
        // Stops at the first point past x1, which relies on the points being in order of x. A NaN
        // limit does not stop it, as the test is negated.
        for (int i = 0; i < n && !(points_[i].x > x1); ++i) {
            if (points_[i].x >= x0 && better(points_[i].y, best)) {
                best = points_[i].y;
                position = static_cast<float>(points_[i].x);
                at = i;
            }
        }
    } else if (maximum) {
        best = 0.0f;
    }
    if (value)
        *value = best;
    if (x)
        *x = position;
    if (index)
        *index = at;
    return 0;
}

int CEnvelope::GetMaximum(float* value, double* x, double x0, double x1, int* index) const
{
    return FindExtreme(true, value, x, x0, x1, index);
}

int CEnvelope::GetMinimum(float* value, double* x, double x0, double x1) const
{
    return FindExtreme(false, value, x, x0, x1, nullptr);
}

int CEnvelope::GetAveragePointInRange(float* meanX, float* meanY, double x0, double x1) const
{
    int start = 0;
    return GetAveragePointInRange(meanX, meanY, x0, x1, &start);
}

int CEnvelope::GetAveragePointInRange(float* meanX, float* meanY, double x0, double x1, int* start) const
{
    if (!IsPointList())
        return 2;
    const int n = static_cast<int>(points_.size());
    if (n <= 0)
        return 5;
    double sumX = 0.0, sumY = 0.0;
    int k = 0;
    int first = -1;
    // start is read as the place to begin and set to the first point found in the range. A caller
    // going through rising ranges can pass it on and spare itself the points already behind.
    for (int i = std::max(*start, 0); i < n && !(points_[i].x > x1); ++i) {
        if (points_[i].x >= x0) {
            if (first < 0)
                first = i;
            sumX += points_[i].x;
            sumY += points_[i].y;
            ++k;
        }
    }
    if (first >= 0)
        *start = first;
    float mx, my;
    if (k > 0) {
        // The reciprocal is narrowed to float for y but stays double for x, so the two means round
        // differently. Simplifying them to one factor could change the last digits of the result.
        const float reciprocal = static_cast<float>(1.0 / k);
        mx = static_cast<float>(sumX * (1.0 / k));
        my = static_cast<float>(reciprocal * sumY);
    } else {
        // With no point in the range, its middle and the curve's value there are reported, so the
        // result is still a place on the curve.
        const double mid = (x0 + x1) / 2;
        mx = static_cast<float>(mid);
        my = GetValue(mid);
    }
    if (meanX)
        *meanX = mx;
    if (meanY)
        *meanY = my;
    return 0;
}

int CEnvelope::GetHistogramMeanDeviation(float* mean, float* deviation) const
{
    if (!IsPointList() && !IsSampleArray())
        return 1;
    float m = 0.0f;
    double spread = 0.0;
    int count = 0;
    if (IsPointList()) {
        const std::vector<Point>& p = points_;
        double area = 0.0, moment = 0.0;
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const double x0 = p[i].x, x1 = p[i + 1].x;
            const double dx = x1 - x0;
            const float dy = p[i + 1].y - p[i].y;
            if (interpolationKind_ == kLinear) {
                area += (p[i].y + p[i + 1].y) * dx / 2;
                // Integral of x * y along the straight segment; a zero width would divide by zero
                // and adds nothing. For a line from (0, 0) to (1, 1) the moment is 2 / 6 and the
                // area 1 / 2, so the mean is 2 / 3, the centre of gravity of a triangle.
                if (dx != 0)
                    moment +=
                        (3 * (p[i].y * dx - x0 * dy) * (x1 * x1 - x0 * x0) + 2 * dy * (x1 * x1 * x1 - x0 * x0 * x0)) /
                        (6 * dx);
            } else if (interpolationKind_ == kStep) {
                area += dx * p[i].y;
                moment += (x1 * x1 - x0 * x0) * p[i].y / 2;
            }
        }
        // An empty histogram (zero area) reports a mean of 0.
        m = area != 0 ? static_cast<float>(moment / area) : 0.0f;
        for (const Point& pt : p)
            spread += std::fabs(m - pt.y);
        count = static_cast<int>(p.size());
    } else {
        double weighted = 0.0, total = 0.0;
        for (size_t i = 0; i < samples_.size(); ++i) {
            // Each index is weighted by its sample: for 1, 0, 3 the sums are 6 and 4, giving a
            // mean index of 1.5. A total that is not positive gives 0.
            weighted += i * static_cast<double>(samples_[i]);
            total += samples_[i];
        }
        m = total > 0 ? static_cast<float>(weighted / total) : 0.0f;
        for (float s : samples_)
            spread += std::fabs(m - s);
        count = static_cast<int>(samples_.size());
    }
    if (mean)
        *mean = m;
    if (deviation)
        *deviation = count > 0 ? static_cast<float>(spread / count) : 0.0f;
    return 0;
}

int CEnvelope::FindHighestPeak(float* value, float* drop, double* x, double x0, double x1, int* index) const
{
    if (!IsPointList())
        return 2;
    const int n = static_cast<int>(points_.size());
    if (n < 1)
        return 5;
    float best = rangeMin_, bestDrop = 0.0f;
    double bestX = 0.0;
    int at = 0;
    bool found = false;
    // Only inner points can be peaks, since both neighbours are compared, and a flat top is none
    // because the comparisons are strict.
    for (int i = 1; i <= n - 2 && !(points_[i].x > x1); ++i) {
        const float y = points_[i].y;
        if (points_[i].x >= x0 && y > points_[i - 1].y && y > points_[i + 1].y && y > best) {
            best = y;
            bestX = points_[i].x;
            at = i;
            // The larger of the two falls beside the peak: for 3, 8, 5 it is 5. When no peak is
            // found the outputs hold the lower limit and zeros, and 5 is returned.
            bestDrop = std::max(y - points_[i - 1].y, y - points_[i + 1].y);
            found = true;
        }
    }
    if (value)
        *value = best;
    if (drop)
        *drop = bestDrop;
    if (x)
        *x = bestX;
    if (index)
        *index = at;
    return found ? 0 : 5;
}

int CEnvelope::ApplyMaskingSpread(float xScale)
{
    if (!IsPointList())
        return 0;
    std::vector<Point>& p = points_;
    const int n = static_cast<int>(p.size());
    // Goes from the right because a peak raises only points after it. The test at i thus still
    // sees the original values of i and both neighbours; going the other way, points already
    // raised could pass for peaks or hide them.
    for (int i = n - 3; i >= 1; --i) {
        if (!(p[i].y > p[i - 1].y && p[i].y > p[i + 1].y))
            continue;
        // Peaks below 2000 Hz spread a lower floor.
        const double f = xScale * p[i].x;
        // Gives 30 at 500, 20 at 1000, 10 at 1500 and 0 from 2000 on, without a jump at the
        // limits. It is added to the drops below, so low peaks lift their surroundings less.
        const double extra = f < 1000 ? 20 + (1000 - f) * 0.02 : f < 2000 ? (2000 - f) * 0.02 : 0.0;
        const float a1 = static_cast<float>(5 + extra), a2 = static_cast<float>(15 + extra),
                    a3 = static_cast<float>(25 + extra), a4 = static_cast<float>(50 + extra);
        for (int j = i + 1; j <= n - 2; ++j) {
            const double d = xScale * (p[j].x - p[i].x);
            double floor;
            // The floor lies a1 below the peak up to a distance of 500 and then falls in straight
            // lines to a2 at 1000, a3 at 3000 and a4 at 5000, past which nothing is raised. For a
            // peak of 60 with extra 0, a distance of 750 gives 60 - 5 - 10 * 250 * 0.002 = 50.
            if (d < 500) {
                floor = p[i].y - a1;
            } else {
                const float ds = static_cast<float>(d);
                if (ds < 1000)
                    floor = p[i].y - a1 - (a2 - a1) * (ds - 500) * 0.002;
                else if (ds < 3000)
                    floor = p[i].y - a2 - (a3 - a2) * (ds - 1000) * 0.0005;
                else if (ds < 5000)
                    floor = p[i].y - a3 - (a4 - a3) * (ds - 3000) * 0.0005;
                else
                    continue;
            }
            // Points are only raised; one already above the floor keeps its value.
            if (p[j].y < floor)
                p[j].y = static_cast<float>(floor);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Combination

int CEnvelope::Interpolate(const CEnvelope* other, CEnvelope* result, float weight, const CEnvelope* weightCurve) const
{
    const OrderKeeper keep{result};
    if (result == nullptr || other == nullptr)
        return 2;
    // The recursive call gets snapshots for the aliased operands, so it does not come back into
    // this branch. The three holders keep them alive until that call returns.
    if (result == this || result == other || result == weightCurve) {
        std::unique_ptr<CEnvelope> a, b, c;
        return Unaliased(this, result, &a)
            ->Interpolate(Unaliased(other, result, &b), result, weight, Unaliased(weightCurve, result, &c));
    }
    if (storageKind_ != other->storageKind_)
        return 0;
    auto w = [&](double x) { return weightCurve ? weightCurve->GetValue(x) : weight; };
    if (IsPointList()) {
        const std::vector<Point>& a = points_;
        const std::vector<Point>& b = other->points_;
        const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
        if (na == 0) {
            // Here the result is not configured first, so its own storage and range decide what
            // these calls store.
            result->AddPoint(0.0, defaultValue_);
            result->AddPoint(1.0, defaultValue_);
            return 0;
        }
        if (nb == 0) {
            for (const Point& p : a)
                result->AddPoint(p.x, (1 - w(p.x)) * p.y);
            return 0;
        }
        if (weightCurve == nullptr) {
            // Two even grids with the same count and step share their x, so the values blend index
            // by index and the result keeps the even spacing. Values written directly like this
            // are not clamped, unlike those that go through AddPoint.
            if (storageKind_ == kStorageContiguousPoints && na == nb && na >= 2 && uniformSpacing_ &&
                other->uniformSpacing_ && a[1].x == b[1].x) {
                result->Configure(kStorageContiguousPoints, valueKind_, interpolationKind_, rangeMin_, rangeMax_,
                                  defaultValue_, na, 1, 0);
                for (int i = 0; i < na; ++i)
                    result->points_[i] = Point{a[i].x, a[i].y + (b[i].y - a[i].y) * weight};
                return 0;
            }
            if (weight == 0)
                return CopyTo(result);
            if (weight == 1)
                return other->CopyTo(result);
            if (na == 2 && nb == 2) {
                // Configure turns the count of 1 into two points at 0 and 1, so only the values
                // are left to set.
                result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1,
                                  0, 0);
                for (int k = 0; k < 2; ++k)
                    result->points_[k].y = a[k].y + (b[k].y - a[k].y) * weight;
                return 0;
            }
            if (na == 2) {
                other->CopyTo(result);
                for (Point& p : result->points_) {
                    // This envelope is a single straight line, so the other's points are the only
                    // bends and no merge is needed. For a line from 0 to 10 and a point (0.5, 9)
                    // at weight 0.5, the line gives 5 and the result is 7.
                    const float line = a[0].y + (a[1].y - a[0].y) * p.x;
                    p.y = line + (p.y - line) * weight;
                }
                return 0;
            }
        }
        result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1, 0, 0);
        const float a0 = GetValue(0.0), b0 = other->GetValue(0.0);
        result->AddPoint(0.0, a0 + (b0 - a0) * w(0.0));
        // The result gets a point wherever either curve has one, with the other read along a
        // straight line there. The walk starts at index 1 because the point at x = 0 has just been
        // set.
        MergeWalk(a, 1, b, 1, 1.0,
                  [&](double x, float va, float vb, bool, int) { result->AddPoint(x, va + (vb - va) * w(x)); });
        return 0;
    }
    if (IsSampleArray()) {
        const std::vector<float>& a = samples_;
        const std::vector<float>& b = other->samples_;
        const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
        if (na == 0) {
            result->AddPoint(0.0, defaultValue_);
            result->AddPoint(1.0, defaultValue_);
            return 0;
        }
        if (nb == 0) {
            for (int i = 0; i < na; ++i) {
                const float wi = weightCurve ? weightCurve->GetValueAt(i) : weight;
                result->SetValueAt(i, (1 - wi) * a[i]);
            }
            return 0;
        }
        if (weightCurve == nullptr) {
            if (weight == 0)
                return CopyTo(result);
            if (weight == 1)
                return other->CopyTo(result);
            if (na == 2 && nb == 2) {
                result->Configure(kStorageSamples, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_,
                                  2, 0, 0);
                for (int k = 0; k < 2; ++k)
                    result->samples_[k] = a[k] + (b[k] - a[k]) * weight;
                return 0;
            }
            if (na == 2) {
                other->CopyTo(result);
                std::vector<float>& s = result->samples_;
                const int n = static_cast<int>(s.size());
                for (int i = 0; i < n; ++i) {
                    // The divisor is n, not n - 1: with four samples the line is read at 0, 1/4,
                    // 1/2 and 3/4 of the way and does not reach a[1].
                    const float line = a[0] + (a[1] - a[0]) * i / n;
                    s[i] = line + (s[i] - line) * weight;
                }
                return 0;
            }
        }
        result->Configure(kStorageSamples, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_,
                          std::max(na, nb), 0, 0);
        std::vector<float>& s = result->samples_;
        if (na == nb) {
            for (int i = 0; i < na; ++i)
                s[i] = a[i] + (b[i] - a[i]) * w(static_cast<double>(i) / na);
        } else if (na < nb) {
            for (int i = 0; i < nb; ++i) {
                // The result has the length of the longer operand, and the shorter is stretched
                // over it. For 4 samples against 8, index 3 reads the shorter one at position 1.5.
                const double p = static_cast<double>(i) * na / nb;
                const float va = LinearSample(a, p);
                s[i] = va + (b[i] - va) * w(p);
            }
        } else {
            for (int i = 0; i < na; ++i) {
                const double p = static_cast<double>(i) * nb / na;
                const float vb = LinearSample(b, p);
                const float wi = weightCurve ? weightCurve->GetValueAt(i) : weight;
                s[i] = a[i] + (vb - a[i]) * wi;
            }
        }
        return 0;
    }
    return 2;
}

int CEnvelope::WeightedSum(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther) const
{
    const OrderKeeper keep{result};
    if (result == nullptr || other == nullptr || !IsPointList())
        return 2;
    if (result == this || result == other) {
        std::unique_ptr<CEnvelope> a, b;
        return Unaliased(this, result, &a)->WeightedSum(Unaliased(other, result, &b), result, weightThis, weightOther);
    }
    if (storageKind_ != other->storageKind_)
        return 0;
    const std::vector<Point>& a = points_;
    const std::vector<Point>& b = other->points_;
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    // An empty operand counts as zero here, where Interpolate takes the default value.
    if (na == 0) {
        result->AddPoint(0.0, 0.0f);
        result->AddPoint(1.0, 0.0f);
        return 0;
    }
    if (nb == 0) {
        for (const Point& p : a)
            result->AddPoint(p.x, weightThis * p.y);
        return 0;
    }
    if (na == 2 && nb == 2) {
        result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1, 0, 0);
        for (int k = 0; k < 2; ++k)
            result->points_[k].y = weightThis * a[k].y + weightOther * b[k].y;
        return 0;
    }
    // A straight line as this operand adds no bends, so the other's points are enough. CopyTo also
    // brings along the other's range and kinds.
    if (na == 2) {
        other->CopyTo(result);
        for (Point& p : result->points_) {
            const float line = a[0].y + (a[1].y - a[0].y) * p.x;
            p.y = weightOther * p.y + weightThis * line;
        }
        return 0;
    }
    result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1, 0, 0);
    result->AddPoint(0.0, weightThis * GetValue(0.0) + weightOther * other->GetValue(0.0));
    // Same merge as in Interpolate: one point for each distinct x of the two lists, clamped by
    // AddPoint to the range taken from this envelope.
    MergeWalk(a, 1, b, 1, 1.0, [&](double x, float va, float vb, bool, int) {
        result->AddPoint(x, weightThis * va + weightOther * vb);
    });
    return 0;
}

int CEnvelope::ComposeWith(const CEnvelope* inner, CEnvelope* result) const
{
    const OrderKeeper keep{result};
    if (inner == nullptr || inner->GetCount() < 2)
        return 6;
    if (result == nullptr || !IsPointList())
        return 2;
    if (result == this || result == inner) {
        std::unique_ptr<CEnvelope> a, b;
        return Unaliased(this, result, &a)->ComposeWith(Unaliased(inner, result, &b), result);
    }
    const int n = static_cast<int>(points_.size());
    result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, n, 1, 0);
    // The inner curve's value becomes the x at which this one is read: where inner gives 0.2 at
    // 0.5, the result at 0.5 is this curve's value at 0.2. Inner values outside 0 to 1 read the
    // end points. The result keeps this envelope's x, so bends that only inner has are not added.
    for (int i = 0; i < n; ++i)
        result->points_[i] = Point{points_[i].x, GetValue(inner->GetValue(points_[i].x))};
    return 0;
}

int CEnvelope::MorphAlongMap(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther,
                             const CEnvelope* map) const
{
    const OrderKeeper keep{result};
    if (map == nullptr || map->GetCount() < 2)
        return 6;
    if (result == nullptr || other == nullptr)
        return 2;
    if (!uniformSpacing_ || !other->uniformSpacing_)
        return 7;
    if (storageKind_ != other->storageKind_ || !IsPointList())
        return 2;
    // Only the step and the presence of two points are compared. The lengths may differ, and the
    // result takes its grid from this envelope.
    if (points_.size() < 2 || other->points_.size() < 2 || points_[1].x != other->points_[1].x || !(points_[1].x > 0))
        return 7;
    if (result == this || result == other || result == map) {
        std::unique_ptr<CEnvelope> a, b, c;
        return Unaliased(this, result, &a)
            ->MorphAlongMap(Unaliased(other, result, &b), result, weightThis, weightOther, Unaliased(map, result, &c));
    }
    const int n = static_cast<int>(points_.size());
    result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, n, 1, 0);
    const double dx = points_[1].x;
    const bool separate = storageKind_ == kStorageSeparatePoints;
    const int mapCount = map->GetCount();
    for (int k = 0; k + 1 < mapCount; ++k) {
        double mx0, mx1;
        float my0, my1;
        map->GetPoint(k, &mx0, &my0);
        map->GetPoint(k + 1, &mx1, &my1);
        // The x of a map point is a place on this curve and its y the matching place on the other.
        // Their weighted sum is where the pair lands in the result, so g and j bound the stretch
        // this map segment fills.
        const double g = weightOther * my0 + weightThis * mx0;
        const double j = weightOther * my1 + weightThis * mx1;
        // The 1e-8 keeps a boundary that lies on a grid point from being lost to rounding.
        // Separate points begin at the grid point at or before g, contiguous ones at the first not
        // before it. A point covered twice keeps what the later segment writes, and points no
        // segment covers keep the default.
        const int last = ClampIndex(std::trunc(j / dx + 1e-8), -1, n - 1);
        const int first =
            separate ? ClampIndex(std::trunc(g / dx + 1e-8), 0, n) : ClampIndex(std::ceil(g / dx - 1e-8), 0, n);
        for (int i = first; i <= last; ++i) {
            const double x = points_[i].x;
            // u is how far x has come along the segment, and both curves are read at that same
            // fraction. With weights of 0.5 and a segment from (0, 0) to (0.4, 0.8), the stretch
            // is 0 to 0.6, and x = 0.3 reads this curve at 0.2 and the other at 0.4.
            const double u = j != g ? (x - g) / (j - g) : 0.0;
            const double xa = mx0 + u * (mx1 - mx0);
            const double xb = my0 + u * (my1 - my0);
            result->points_[i] = Point{x, weightThis * GetValue(xa) + weightOther * other->GetValue(xb)};
        }
    }
    return 0;
}

int CEnvelope::MorphAlongMapResampled(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther,
                                      const CEnvelope* map, double step) const
{
    const OrderKeeper keep{result};
    if (map == nullptr || map->GetCount() < 2)
        return 6;
    if (result == nullptr || other == nullptr)
        return 2;
    if (storageKind_ != other->storageKind_)
        return 0;
    if (!IsPointList())
        return 2;
    if (result == this || result == other || result == map) {
        std::unique_ptr<CEnvelope> a, b, c;
        return Unaliased(this, result, &a)
            ->MorphAlongMapResampled(Unaliased(other, result, &b), result, weightThis, weightOther,
                                     Unaliased(map, result, &c), step);
    }
    const std::vector<Point>& pa = points_;
    const std::vector<Point>& pb = other->points_;
    const int na = static_cast<int>(pa.size()), nb = static_cast<int>(pb.size());
    const bool resample = step > 0;
    if (na == 0) {
        result->AddPoint(0.0, 0.0f);
        result->AddPoint(1.0, 0.0f);
        return 0;
    }
    if (nb == 0) {
        for (const Point& p : pa)
            result->AddPoint(resample ? std::trunc(p.x / step + 0.5) * step : p.x, weightThis * p.y);
        return 0;
    }
    if (na < 2 || nb < 2)
        return 0;
    result->Configure(storageKind_, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, 1, 0, 0);
    const bool contiguous = storageKind_ == kStorageContiguousPoints;
    // The contiguous storage reads each operand's last value as its second-to-last one while merging.
    auto ya = [&](int i) { return contiguous && i == na - 1 ? pa[na - 2].y : pa[i].y; };
    auto yb = [&](int j) { return contiguous && j == nb - 1 ? pb[nb - 2].y : pb[j].y; };
    // Grid indices beyond one step past 1 would only stretch the fill.
    const double maxGrid = resample ? std::min(1.0 / step + 1.0, static_cast<double>(INT_MAX / 2)) : 0.0;
    if (!contiguous) {
        if (resample) {
            // Separate points get the whole grid laid out first, so the values emitted later
            // replace points that are already there. For a step of 0.25 the calls are at 0.25,
            // 0.5, 0.75 and 1, the last of which sets the end point.
            const int count = ClampIndex(std::trunc(1.0 / step), 0, static_cast<int>(maxGrid));
            if (count > 0) {
                for (int k = 1; k <= count; ++k)
                    result->AddPoint(k * step, 0.0f);
                result->uniformSpacing_ = 1;
            }
        }
        result->AddPoint(0.0, weightThis * GetValue(0.0) + weightOther * other->GetValue(0.0));
        result->AddPoint(1.0, weightThis * GetValue(1.0) + weightOther * other->GetValue(1.0));
    } else {
        result->AddPoint(0.0, weightThis * GetValue(0.0) + weightOther * other->GetValue(0.0));
        result->AddPoint(1.0, weightThis * ya(na - 1) + weightOther * yb(nb - 1));
    }

    int lastGrid = 0;
    auto emit = [&](double p, float v) {
        if (!resample) {
            result->AddPoint(p, v);
            return;
        }
        // Snaps to the nearest grid index and fills the ones skipped along a straight line from
        // the last value. After grid 2 with value 1, a value of 4 at grid 5 puts 2 at grid 3 and 3
        // at grid 4. Reading the last value by lastGrid relies on point index and grid index being
        // the same.
        const int g = ClampIndex(std::trunc(p / step + 0.5), 0, static_cast<int>(maxGrid));
        if (g > lastGrid + 1) {
            const float prev = result->GetValueAt(lastGrid);
            for (int m = 1; lastGrid + m < g; ++m)
                result->AddPoint((lastGrid + m) * step, prev + (v - prev) * m / (g - lastGrid));
        }
        result->AddPoint(g * step, v);
        lastGrid = g;
    };

    // Map segment s: from (0, 0) (s = 0) or map point s, to map point s + 1.
    const int mapCount = map->GetCount();
    int segment = -1;
    double mx = 0.0, dx = 0.0;
    float my = 0.0f, dy = 0.0f;
    auto nextSegment = [&]() {
        while (++segment < mapCount - 1) {
            double sx = 0.0, ex;
            float sy = 0.0f, ey;
            if (segment > 0)
                map->GetPoint(segment, &sx, &sy);
            map->GetPoint(segment + 1, &ex, &ey);
            mx = sx;
            my = sy;
            dx = ex - sx;
            dy = ey - sy;
            // Both dx and dy are divided by in the loop below, so a segment flat in either
            // direction has to be passed over.
            if (dx != 0 && dy != 0) // a segment without extent maps nothing
                return true;
        }
        return false;
    };
    if (nextSegment()) {
        int i = 1, j = 1, prevI = -1, prevJ = -1, idleRounds = 0;
        for (;;) {
            bool doneA = pa[i].x >= mx + dx - 1e-8;
            bool doneB = pb[j].x >= my + dy - 1e-8;
            // Neither index moved in the last round. The flags hold back a point lying past the
            // segment's end, so they are dropped to let the loop go on.
            if (i == prevI && j == prevJ)
                doneA = doneB = false;
            bool finished = false;
            // Moves on only when the next points of both operands lie past the segment. A short
            // map segment may hold no points, hence a loop.
            while (pa[i].x >= mx + dx - 1e-8 && pb[j].x >= my + dy - 1e-8) {
                doneA = doneB = false;
                if (!nextSegment()) {
                    finished = true;
                    break;
                }
            }
            if (finished)
                break;
            prevI = i;
            prevJ = j;
            const double base = weightThis * mx + weightOther * my;
            // Place of the point in the result. Moving by d in this curve moves the other by d *
            // dy / dx; the factor equals weightThis + weightOther * dy / dx when the weights add
            // up to 1.
            const double tA = (pa[i].x - mx) * ((dy / dx - 1) * weightOther + 1) + base;
            const double tB = (pb[j].x - my) * ((dx / dy - 1) * weightThis + 1) + base;
            // The nearer of the two points is emitted first, so the output rises. The other curve
            // is read along a straight line at the matching place on the map.
            if (tB + 1e-8 < tA) {
                const double xa = (pb[j].x - my) / dy * dx + mx;
                emit(tB, weightThis * LinearBetween(pa, i, xa, ya) + weightOther * yb(j));
                if (!doneB)
                    ++j;
            } else {
                const double xb = (pa[i].x - mx) / dx * dy + my;
                emit(tA, weightThis * ya(i) + weightOther * LinearBetween(pb, j, xb, yb));
                // Points that land within 1e-8 of each other are taken as one, so both indices
                // advance and no near-duplicate is emitted.
                if (tB - 1e-8 <= tA && !doneB)
                    ++j;
                if (!doneA)
                    ++i;
            }
            i = std::min(i, na - 1);
            j = std::min(j, nb - 1);
            // Stops once the next point of either operand maps to the end of the other; the value
            // at 1 was set before the loop.
            if ((pa[i].x - mx) / dx * dy + my >= 0.99999999 || (pb[j].x - my) / dy * dx + mx >= 0.99999999)
                break;
            // Both operands at their last points: nothing can advance any more.
            idleRounds = (i == prevI && j == prevJ) ? idleRounds + 1 : 0;
            // One idle round is allowed because the next one clears the done flags and may then
            // advance. Two in a row mean that the loop would not end.
            if (idleRounds >= 2)
                break;
        }
    }
    // Set again at the end because AddPoint clears it when it places an inner point.
    if (resample)
        result->uniformSpacing_ = 1;
    return 0;
}

int CEnvelope::MultiplyInRange(const CEnvelope* factor, const CEnvelope* addend, const CEnvelope* override, double x0,
                               double x1, CEnvelope* result) const
{
    const OrderKeeper keep{result};
    if (result == nullptr || !IsPointList())
        return 2;
    if (x1 > 1)
        x1 = 1;
    if (x0 < 0)
        x0 = 0;
    if (!(x1 > x0))
        return 3;
    if (result == this || result == factor || result == addend || result == override) {
        std::unique_ptr<CEnvelope> a, b, c, d;
        return Unaliased(this, result, &a)
            ->MultiplyInRange(Unaliased(factor, result, &b), Unaliased(addend, result, &c),
                              Unaliased(override, result, &d), x0, x1, result);
    }
    // The result starts as a copy, and the passes then work on the stretch from x0. Each pass
    // builds on the one before: factor first, then addend, then override.
    CopyTo(result);
    enum { kFactor, kAddend, kOverride };
    const CEnvelope* passes[3] = {factor, addend, override};
    for (int kind = kFactor; kind <= kOverride; ++kind) {
        const CEnvelope* f = passes[kind];
        if (f == nullptr || !f->IsPointList() || f->points_.size() < 2)
            continue;
        const std::vector<Point>& fp = f->points_;
        auto combine = [kind](float r, float v) {
            if (kind == kFactor)
                return r * v;
            if (kind == kAddend)
                return r + v;
            return v > 0 ? v : r;
        };
        const std::vector<Point> r = result->points_; // the pass reads the result as it was before it
        // i and j are the first points above x0 in the two lists, where the walk begins. The point
        // at x0 itself is set separately just before it.
        int i = 1;
        result->CountPointsInRange(x0, x1, &i);
        int j = f->FirstPointAbove(x0, false);
        if (j < 0)
            j = static_cast<int>(fp.size());
        result->AddPoint(x0, combine(result->GetValue(x0), f->GetValue(x0)));
        MergeWalk(r, i, fp, j, x1, [&](double x, float rv, float fv, bool fromResult, int fj) {
            float v = combine(rv, fv);
            if (kind == kOverride && fromResult) {
                const int k = std::min(fj, static_cast<int>(fp.size()) - 1);
                // A point of the result takes the override only where the override is positive at
                // both neighbouring points as well as here. On a ramp from 0 up to 5 the result
                // therefore keeps its own value and does not take a partly risen one.
                const bool positive = fp[std::max(k - 1, 0)].y > 0 && fp[k].y > 0 && fv > 0;
                v = positive ? fv : rv;
            }
            result->AddPoint(x, v);
        });
    }
    return 0;
}

int CEnvelope::WarpBySegments(int lastSegment, int segmentCount, const double* sourceEnds,
                              const double* destinationEnds, CEnvelope* result, float timeScale) const
{
    const OrderKeeper keep{result};
    if (result == nullptr || storageKind_ != kStorageContiguousPoints)
        return 2;
    if (segmentCount > 0 && (sourceEnds == nullptr || destinationEnds == nullptr))
        return 2;
    if (result == this) {
        std::unique_ptr<CEnvelope> a;
        return Unaliased(this, result, &a)
            ->WarpBySegments(lastSegment, segmentCount, sourceEnds, destinationEnds, result, timeScale);
    }
    const int n = static_cast<int>(points_.size());
    result->Configure(kStorageContiguousPoints, valueKind_, interpolationKind_, rangeMin_, rangeMax_, defaultValue_, n,
                      1, 0);
    if (n < 2)
        return 0;
    const double dx = points_[1].x;
    // Turns a time into a point index by dividing by timeScale and the point spacing. It may
    // return n for the end, which is valid as a loop limit but not as an index, hence the min in
    // xAt.
    auto index = [&](double t) { return ClampIndex(std::trunc(t * (1.0 / dx) * (1.0 / timeScale)), 0, n); };
    auto xAt = [&](int k) { return points_[std::min(k, n - 1)].x; };
    int lastEnd = 0;
    for (int c = 0; c < segmentCount; ++c) {
        if (c <= lastSegment) {
            const int dstStart = c == 0 ? 0 : index(destinationEnds[c - 1]);
            const int srcStart = c == 0 ? 0 : index(sourceEnds[c - 1]);
            const int dstEnd = index(destinationEnds[c]);
            // A segment with no points in the destination has nothing to fill, and its ratio would
            // divide by zero.
            if (dstEnd != dstStart) {
                // Source steps per destination step. If destination points 10 to 20 take source
                // points 5 to 25, the ratio is 2 and destination point 13 reads the source at
                // point 5 + 3 * 2 = 11.
                const float ratio = static_cast<float>(index(sourceEnds[c]) - srcStart) / (dstEnd - dstStart);
                for (int i = dstStart; i < dstEnd; ++i)
                    result->points_[i] =
                        Point{points_[i].x, GetValue((points_[i].x - xAt(dstStart)) * ratio + xAt(srcStart))};
            }
            lastEnd = dstEnd;
        } else {
            // Segments after lastSegment set everything from the end of the last warped one to 0.
            // If there are none, the points past it keep the default from Configure.
            for (int i = lastEnd; i < n; ++i)
                result->points_[i] = Point{points_[i].x, 0.0f};
        }
    }
    return 0;
}

namespace {

// Runs op into a new envelope; on failure the envelope is dropped and 2 returned.
template <class Op> int CreateWith(std::unique_ptr<CEnvelope>* out, Op op)
{
    // The envelope handed to op is new and unconfigured, and belongs to this function until op
    // succeeds. A null out still runs op and drops its result. Callers see 2 for every failure,
    // whatever code op gave.
    auto made = std::make_unique<CEnvelope>();
    if (op(made.get()) != 0) {
        if (out)
            out->reset();
        return 2;
    }
    if (out)
        *out = std::move(made);
    return 0;
}

} // namespace

int CEnvelope::CreateInterpolated(const CEnvelope* other, std::unique_ptr<CEnvelope>* out, float weight,
                                  const CEnvelope* weightCurve) const
{
    return CreateWith(out, [&](CEnvelope* e) { return Interpolate(other, e, weight, weightCurve); });
}

int CEnvelope::CreateWeightedSum(const CEnvelope* other, std::unique_ptr<CEnvelope>* out, float weightThis,
                                 float weightOther) const
{
    return CreateWith(out, [&](CEnvelope* e) { return WeightedSum(other, e, weightThis, weightOther); });
}

int CEnvelope::CreateMultipliedInRange(const CEnvelope* factor, const CEnvelope* addend, const CEnvelope* override,
                                       double x0, double x1, std::unique_ptr<CEnvelope>* out) const
{
    return CreateWith(out, [&](CEnvelope* e) { return MultiplyInRange(factor, addend, override, x0, x1, e); });
}

// ---------------------------------------------------------------------------------------------------------------
// Chunk body

namespace {

// Flag word of the body.
constexpr uint32_t kShapeMask = 0x3;
// The shape is a number in the two low bits, to be compared under kShapeMask. Testing it bit by
// bit would take 3 for both 1 and 2.
constexpr uint32_t kShapeSingle = 1;
constexpr uint32_t kShapePoints = 2;
constexpr uint32_t kShapeSamples = 3;
constexpr uint32_t kFlagSeparatePoints = 0x10000;
constexpr uint32_t kFlagFloatValues = 0x20000;
constexpr uint32_t kFlagLinear = 0x40000;
constexpr uint32_t kFlagFloorGuard = 0x80000;
constexpr uint32_t kFlagUniform = 0x100000;
// With neither width flag set, values are floats. ReadBody looks at the 8-bit flag first.
constexpr uint32_t kFlag8Bit = 0x200000;
constexpr uint32_t kFlag16Bit = 0x400000;
constexpr uint32_t kFlagContiguousPoints = 0x800000;
constexpr uint32_t kFlagCubic = 0x1000000;

enum class Precision { Float, Bits8, Bits16 };

void PutU8(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
}

// Low byte first whatever the byte order of the machine, matching GetU16; PutFloat and GetFloat do
// the same with the four bytes of a float.
void PutU16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void PutFloat(std::vector<unsigned char>& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>((bits >> (8 * k)) & 0xFF));
}

unsigned GetU16(const unsigned char* p)
{
    return p[0] | static_cast<unsigned>(p[1]) << 8;
}

float GetFloat(const unsigned char* p)
{
    const uint32_t bits =
        p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

float DequantiseValue(unsigned q, float min, float max, double reciprocal)
{
    return static_cast<float>((max - min) * (q * reciprocal) + min);
}

// trunc((v - min) / (max - min) * levels), held within 0 .. levels; a range of zero width gives 0. The
// level is taken against its value as read back (DequantiseValue), so that a value read from a body
// quantises to the level it came from instead of one below it through rounding.
unsigned QuantiseValue(float v, float min, float max, unsigned levels)
{
    const float width = max - min;
    if (!(width != 0))
        return 0;
    // For a range of 0 to 10 with 255 levels, 5 gives 127.5 and so level 127. The next level reads
    // back as about 5.02, above the value, so 127 stays.
    const float q = (v - min) / width * static_cast<float>(levels);
    if (!(q > 0))
        return 0;
    unsigned level = q >= static_cast<float>(levels) ? levels : static_cast<unsigned>(q);
    const double reciprocal = 1.0 / levels;
    // Corrects the rounding of the division: up while the next level still does not exceed v, then
    // down while this one does. The difference is a matter of rounding, so two steps each way
    // bound the loops.
    for (int step = 0; step < 2 && level < levels && DequantiseValue(level + 1, min, max, reciprocal) <= v; ++step)
        ++level;
    for (int step = 0; step < 2 && level > 0 && DequantiseValue(level, min, max, reciprocal) > v; ++step)
        --level;
    return level;
}

// trunc(x * 65535) within 0 .. 65535, taken against the position read back (q / 65535) as values are.
unsigned QuantisePosition(double x)
{
    // The tests before the cast send NaN, zero and negative x to 0 and x of 1 or more to 65535.
    const double q = x * 65535;
    if (!(q > 0))
        return 0;
    if (q >= 65535)
        return 65535;
    unsigned level = static_cast<unsigned>(q);
    if (level < 65535 && (level + 1) * (1.0 / 65535) <= x)
        ++level;
    else if (level > 0 && level * (1.0 / 65535) > x)
        --level;
    return level;
}

void PutValue(std::vector<unsigned char>& out, Precision precision, float v, float min, float max)
{
    if (precision == Precision::Bits8)
        PutU8(out, QuantiseValue(v, min, max, 255));
    else if (precision == Precision::Bits16)
        PutU16(out, QuantiseValue(v, min, max, 65535));
    else
        PutFloat(out, v);
}

} // namespace

int CEnvelope::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 4;
    const Precision precision = filePrecision_ == 1   ? Precision::Bits8
                                : filePrecision_ == 2 ? Precision::Bits16
                                                      : Precision::Float;
    // The width flag is set from the file precision even for a sample array, whose values are
    // written as floats; ReadBody ignores the flag for samples.
    uint32_t flags = filePrecision_ == 1 ? kFlag8Bit : filePrecision_ == 2 ? kFlag16Bit : 0;
    std::vector<unsigned char> data;
    if (IsPointList()) {
        flags |= storageKind_ == kStorageContiguousPoints ? kFlagContiguousPoints : kFlagSeparatePoints;
        // One value only when reading it (clamped, truncated for integer kind) gives what reading the
        // points (stored as they come, after the precision's quantisation) would; other constants keep
        // their points.
        const float first = GetValue(0.0);
        // The value a reader would get back at this precision. Reading a single value goes through
        // AddPoint, which clamps and truncates, so the short form is used only if that leaves this
        // value unchanged.
        const float stored = precision == Precision::Bits8
                                 ? DequantiseValue(QuantiseValue(first, rangeMin_, rangeMax_, 255), rangeMin_,
                                                   rangeMax_, 1.0 / 255)
                             : precision == Precision::Bits16
                                 ? DequantiseValue(QuantiseValue(first, rangeMin_, rangeMax_, 65535), rangeMin_,
                                                   rangeMax_, 1.0 / 65535)
                                 : first;
        if (points_.size() == 2 && first == GetValue(1.0) && ClampValue(stored) == stored) {
            flags |= kShapeSingle;
            PutValue(data, precision, first, rangeMin_, rangeMax_);
        } else {
            flags |= kShapePoints;
            if (precision == Precision::Float) {
                for (const Point& p : points_) {
                    PutFloat(data, static_cast<float>(p.x));
                    PutFloat(data, p.y);
                }
            } else {
                // Quantised bodies hold the positions of all points first and the values after
                // them, unlike the float form, which alternates x and y. Three points with 8-bit
                // values take 6 bytes of positions and 3 of values.
                for (const Point& p : points_)
                    PutU16(data, QuantisePosition(p.x));
                for (const Point& p : points_)
                    PutValue(data, precision, p.y, rangeMin_, rangeMax_);
            }
        }
    } else if (samples_.size() == 1) {
        // Samples are written as reading sets them (clamped, truncated for integer kind), so a sample
        // the reader cannot hold (a fractional default of an integer array) is not written.
        flags |= kShapeSingle;
        PutFloat(data, ClampValue(GetValue(0.0)));
    } else {
        flags |= kShapeSamples;
        for (float s : samples_)
            PutFloat(data, ClampValue(s));
    }
    if (valueKind_ == kFloatValues)
        flags |= kFlagFloatValues;
    if (interpolationKind_ == kLinear)
        flags |= kFlagLinear;
    if (interpolationKind_ == kCubic)
        flags |= kFlagCubic;
    if (floorGuard_)
        flags |= kFlagFloorGuard;
    if (uniformSpacing_)
        flags |= kFlagUniform;
    const int length = static_cast<int>(data.size());
    // These five fields make up the 20 bytes ReadBody asks for, so adding or reordering one means
    // changing both methods.
    file->WriteValue32(&flags);
    file->WriteInt(&length);
    file->WriteFloat(&rangeMin_);
    file->WriteFloat(&rangeMax_);
    file->WriteFloat(&defaultValue_);
    if (length > 0)
        file->WriteBuffer(data.data(), length);
    return 0;
}

int CEnvelope::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 4;
    uint32_t flags = 0;
    int length = 0;
    float min = 0.0f, max = 0.0f, defaultValue = 0.0f;
    const int header = file->ReadValue32(&flags) + file->ReadInt(&length) + file->ReadFloat(&min) +
                       file->ReadFloat(&max) + file->ReadFloat(&defaultValue);
    // The data length comes from the file: it must fit the record before anything is allocated.
    if (header != 20 || !file->CheckSize(length, 1)) {
        file->SetError();
        return kChunkBadRecord;
    }
    std::vector<unsigned char> data(static_cast<size_t>(length));
    if (length > 0 && file->ReadBytes(data.data(), length) != length) {
        file->SetError();
        return kChunkBadRecord;
    }
    // Either point flag leads to contiguous storage below, so separate points come back from a
    // file as contiguous ones.
    const bool pointList = (flags & (kFlagContiguousPoints | kFlagSeparatePoints)) != 0;
    const bool single = (flags & kShapeMask) == kShapeSingle;
    const Precision precision = (flags & kFlag8Bit)    ? Precision::Bits8
                                : (flags & kFlag16Bit) ? Precision::Bits16
                                                       : Precision::Float;
    // Sample arrays are always stored as floats.
    const int valueBytes = !pointList || precision == Precision::Float ? 4 : precision == Precision::Bits16 ? 2 : 1;
    // The single form reads one value without counting, so the body must hold at least that one.
    if (single && length < valueBytes) {
        file->SetError();
        return kChunkBadRecord;
    }
    const signed char valueKind = (flags & kFlagFloatValues) ? kFloatValues : kIntegerValues;
    const signed char interpolation = (flags & kFlagCubic) ? kCubic : (flags & kFlagLinear) ? kLinear : kStep;
    const int uniform = (flags & kFlagUniform) ? 1 : 0;
    const int floorGuard = (flags & kFlagFloorGuard) ? 1 : 0;
    Clear(0);
    const unsigned char* p = data.data();
    if (pointList) {
        // Uses the range in the members, so it may be called only after Configure has set it. A
        // reversed range in the file has been corrected by then.
        auto valueAt = [&](const unsigned char* at) {
            if (precision == Precision::Bits8)
                return DequantiseValue(at[0], rangeMin_, rangeMax_, 1.0 / 255);
            if (precision == Precision::Bits16)
                return DequantiseValue(GetU16(at), rangeMin_, rangeMax_, 1.0 / 65535);
            return GetFloat(at);
        };
        if (single) {
            // A count of 0 still gives two points, at 0 and 1. The two AddPoint calls hit exactly
            // these ends, so no point is inserted and the even-spacing flag survives.
            Configure(kStorageContiguousPoints, valueKind, interpolation, min, max, defaultValue, 0, uniform,
                      floorGuard);
            const float v = valueAt(p);
            AddPoint(0.0, v);
            AddPoint(1.0, v);
            return 0;
        }
        const int pointBytes = precision == Precision::Bits16 ? 4 : precision == Precision::Bits8 ? 3 : 8;
        // A point takes 8 bytes as floats, and otherwise 2 for its position plus 2 or 1 for its
        // value. A remainder that does not make a whole point is ignored.
        const int n = length / pointBytes;
        Configure(kStorageContiguousPoints, valueKind, interpolation, min, max, defaultValue, n, uniform, floorGuard);
        // With n below 2, Configure has still made two points, and those not read here keep the
        // default. Values are stored as they come, without clamping, in contrast to samples.
        for (int i = 0; i < n; ++i) {
            if (precision == Precision::Float) {
                points_[i] = Point{GetFloat(p + 8 * i), GetFloat(p + 8 * i + 4)};
            } else {
                const int valueSize = precision == Precision::Bits16 ? 2 : 1;
                points_[i] = Point{GetU16(p + 2 * i) * (1.0 / 65535), valueAt(p + 2 * n + valueSize * i)};
            }
        }
        // The x come from the file and may be in any order, so the flag Configure set has to be
        // worked out again.
        NoteOrder();
        return 0;
    }
    const int n = length / 4;
    Configure(kStorageSamples, valueKind, interpolation, min, max, defaultValue, n, uniform, floorGuard);
    // The length check above ensures that n is at least 1, so sample 0 exists. Both branches go
    // through methods that clamp and truncate, as WriteBody does before writing.
    if (single) {
        AddPoint(0.0, GetFloat(p));
    } else {
        for (int i = 0; i < n; ++i)
            SetValueAt(i, GetFloat(p + 4 * i));
    }
    return 0;
}
