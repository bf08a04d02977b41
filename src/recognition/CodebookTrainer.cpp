/*
 * Trains a vector quantiser over flat tables that hold one row of dimension_ values per codeword.
 * The mean samples come first, then the variance samples, and InitFromMean makes the mean the
 * first codeword. Each pass clears the accumulators, assigns its vectors and moves the codewords
 * to their centroids, while splitting raises the number of active ones. The search covers rows 0
 * to active_ - 1. The squared-error steps share counts_ with the passes, so they too start from
 * cleared accumulators.
 */
#include "recognition/CodebookTrainer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

constexpr float kSearchStart = 3e38f;
constexpr double kSplitOffset = 0.0001;

// A negative size becomes 0 and gives empty tables; cast directly, it would turn into a huge
// unsigned number.
size_t Size(int n)
{
    return n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace

// The last two tables take their size from codewords_, which works because codewords_ is declared
// before them in the class.
CCodebookTrainer::CCodebookTrainer(int dimension, int maxCodewords, float threshold, int option)
    : option_(option), codewords_(Size(dimension) * Size(maxCodewords), 0.0), mean_(Size(dimension), 0.0),
      variance_(Size(dimension), 0.0), dimension_(std::max(dimension, 0)), maxCodewords_(std::max(maxCodewords, 0)),
      threshold_(threshold), counts_(Size(maxCodewords), 0.0), distortionSums_(Size(maxCodewords), 0.0),
      vectorSums_(codewords_.size(), 0.0), squaredErrorSums_(codewords_.size(), 0.0)
{
}

CCodebookTrainer::~CCodebookTrainer() = default;

template <typename T> void CCodebookTrainer::AddMean(const T* x)
{
    const double n = meanSamples_;
    // The old mean weighs as much as the samples behind it: with mean 3 after two samples, a value
    // of 9 gives (9 + 2 * 3) / 3 = 5. The sample count rises after the loop, so each dimension
    // uses the same weight.
    for (int d = 0; d < dimension_; ++d)
        mean_[d] = (static_cast<double>(x[d]) + n * mean_[d]) / (n + 1.0);
    meanSamples_ = n + 1.0;
}

template <typename T> void CCodebookTrainer::AddVariance(const T* x)
{
    const double m = varianceSamples_;
    for (int d = 0; d < dimension_; ++d) {
        // Measured from mean_ as it stands now, so the mean must be complete before the first
        // variance sample. The divisor is the number of samples, not one less.
        const double deviation = static_cast<double>(x[d]) - mean_[d];
        variance_[d] = (deviation * deviation + m * variance_[d]) / (m + 1.0);
    }
    varianceSamples_ = m + 1.0;
}

int CCodebookTrainer::AddMeanSample(const double* x)
{
    AddMean(x);
    return 0;
}

int CCodebookTrainer::AddMeanSampleFloat(const float* x)
{
    AddMean(x);
    return 0;
}

int CCodebookTrainer::AddVarianceSample(const double* x)
{
    AddVariance(x);
    return 0;
}

int CCodebookTrainer::AddVarianceSampleFloat(const float* x)
{
    AddVariance(x);
    return 0;
}

int CCodebookTrainer::InitFromMean()
{
    passes_ = 0;
    // A trainer without slots gets no active codeword, and assigning a vector then returns 1.
    active_ = maxCodewords_ > 0 ? 1 : 0;
    previousActive_ = 0;
    if (maxCodewords_ > 0)
        std::copy(mean_.begin(), mean_.end(), Row(codewords_, 0));
    std::fill(counts_.begin(), counts_.end(), 0.0);
    return 0;
}

template <typename T> double CCodebookTrainer::L1(const T* x, int k) const
{
    const double* c = Row(codewords_, k);
    double sum = 0.0;
    for (int d = 0; d < dimension_; ++d)
        sum += std::fabs(static_cast<double>(x[d]) - c[d]);
    return sum;
}

double CCodebookTrainer::Distance(const double* x, int k) const
{
    return L1(x, k);
}

double CCodebookTrainer::DistanceFloat(const float* x, int k) const
{
    return L1(x, k);
}

// The best distance is kept in single precision: a later codeword wins only when it is strictly
// nearer than the rounded best.
template <typename T> int CCodebookTrainer::Nearest(const T* x, float* best) const
{
    // The start value lies above ordinary distances, so the first active codeword normally wins at
    // once. Without an active codeword the loop does not run and choice stays -1.
    float bestDistance = kSearchStart;
    int choice = -1;
    for (int k = 0; k < active_; ++k) {
        const double distance = L1(x, k);
        // The rounding can decide a tie: a first distance of 0.1 is kept as about 0.1000000015, so
        // a later codeword at exactly 0.1 replaces it.
        if (static_cast<double>(bestDistance) > distance) {
            choice = k;
            bestDistance = static_cast<float>(distance);
        }
    }
    *best = bestDistance;
    return choice;
}

template <typename T> int CCodebookTrainer::Assign(const T* x)
{
    float best = 0.0f;
    const int choice = Nearest(x, &best);
    // Leaves before any sum is touched, so a vector without a codeword has no effect on the pass.
    if (choice < 0)
        return 1;
    counts_[static_cast<size_t>(choice)] += 1.0;
    distortionSums_[static_cast<size_t>(choice)] += best;
    totalDistortion_ += best;
    double* sum = Row(vectorSums_, choice);
    for (int d = 0; d < dimension_; ++d)
        sum[d] += static_cast<double>(x[d]);
    return 0;
}

int CCodebookTrainer::AssignVector(const double* x)
{
    return Assign(x);
}

int CCodebookTrainer::AssignVectorFloat(const float* x)
{
    return Assign(x);
}

void CCodebookTrainer::MoveSlot(int from, int to)
{
    std::copy_n(Row(codewords_, from), dimension_, Row(codewords_, to));
    std::copy_n(Row(vectorSums_, from), dimension_, Row(vectorSums_, to));
    counts_[static_cast<size_t>(to)] = counts_[static_cast<size_t>(from)];
    distortionSums_[static_cast<size_t>(to)] = distortionSums_[static_cast<size_t>(from)];
}

void CCodebookTrainer::ClearSlot(int k)
{
    std::fill_n(Row(codewords_, k), dimension_, 0.0);
    std::fill_n(Row(vectorSums_, k), dimension_, 0.0);
    counts_[static_cast<size_t>(k)] = 0.0;
    distortionSums_[static_cast<size_t>(k)] = 0.0;
}

int CCodebookTrainer::UpdateCodewords()
{
    previousActive_ = active_;
    int populated = 0;
    for (int k = 0; k < previousActive_; ++k)
        populated += counts_[static_cast<size_t>(k)] > 0.0 ? 1 : 0;
    active_ = populated;

    // A codeword of at most one vector is removed and the slots after it move down. Empty codewords were
    // not counted above, so each removal of one leaves a populated codeword past the active range, where
    // it keeps its previous value.
    int i = 0;
    // With counts 5, 0 and 4, active_ starts at 2. Slot 0 gets its centroid, slot 1 is removed and
    // the 4 moves into it, active_ drops to 1 and the loop ends.
    while (i < active_) {
        const double count = counts_[static_cast<size_t>(i)];
        // This test also keeps the division below away from a count of 0.
        if (count > 1.0) {
            double* c = Row(codewords_, i);
            const double* sum = Row(vectorSums_, i);
            for (int d = 0; d < dimension_; ++d)
                c[d] = sum[d] / count;
            // The index advances only for a kept codeword; after a removal the next candidate
            // already sits at the same index.
            ++i;
            continue;
        }
        for (int slot = i; slot + 1 < maxCodewords_; ++slot)
            MoveSlot(slot + 1, slot);
        // The shift leaves the last slot in place twice, so the second copy is cleared.
        ClearSlot(maxCodewords_ - 1);
        --active_;
    }

    // The order matters to PerturbCodewords, which splits the leading slots. Only codewords and
    // counts are exchanged, so after the sort the vector and distortion sums of a slot need not
    // belong to its codeword.
    for (int a = 0; a + 1 < active_; ++a) {
        for (int b = a + 1; b < active_; ++b) {
            if (counts_[static_cast<size_t>(a)] < counts_[static_cast<size_t>(b)]) {
                std::swap_ranges(Row(codewords_, a), Row(codewords_, a) + dimension_, Row(codewords_, b));
                std::swap(counts_[static_cast<size_t>(a)], counts_[static_cast<size_t>(b)]);
            }
        }
    }
    ++passes_;
    return 0;
}

int CCodebookTrainer::IsConverged()
{
    long long vectors = 0;
    for (int k = 0; k < active_; ++k)
        vectors = static_cast<long long>(static_cast<double>(vectors) + counts_[static_cast<size_t>(k)]);
    // With at least as many counted vectors as slots, the tests below apply from pass count 4.
    // With fewer, they apply from 3, but only once the number of codewords has stopped growing,
    // since the maximum may be out of reach.
    const bool applies = (vectors >= maxCodewords_ && passes_ > 3) ||
                         (vectors < maxCodewords_ && active_ <= previousActive_ && passes_ > 2);
    if (applies) {
        // Handled apart because the ratio would be 0, or NaN if the current total is 0 as well.
        if (previousTotalDistortion_ == 0.0)
            return 1;
        const double ratio = previousTotalDistortion_ / totalDistortion_;
        // The tighter of the two limits decides. With a threshold of 0.01, a fall from 1000 to 995
        // gives about 1.005 and training goes on, while a fall to 999.5 gives about 1.0005 and
        // ends it.
        if (ratio < 1.0 + threshold_ && ratio <= 1.001)
            return 1;
        if (totalDistortion_ > previousTotalDistortion_ && passes_ > 8)
            return 1;
    }
    // Not reached by the returns above, so after those the previous total is still that of the
    // earlier check. The pass limit below ends training whatever the distortion does.
    previousTotalDistortion_ = totalDistortion_;
    return passes_ > 50 ? 1 : 0;
}

int CCodebookTrainer::SplitCodewords()
{
    PerturbCodewords();
    return 0;
}

void CCodebookTrainer::PerturbCodewords()
{
    // Limited by the free slots: 4 active of 8 are all split, but 3 active of 4 allow one split,
    // that of the most populated codeword.
    const int n = std::min(active_, maxCodewords_ - active_);
    for (int j = 0; j < n; ++j) {
        double* c = Row(codewords_, j);
        double* copy = Row(codewords_, active_ + j);
        for (int d = 0; d < dimension_; ++d) {
            // The copy is written first because it needs the unshifted value: 1.0 becomes 1.0001
            // in the copy and 0.9999 in the original.
            copy[d] = c[d] + kSplitOffset;
            c[d] = c[d] - kSplitOffset;
        }
    }
    active_ += std::max(n, 0);
}

void CCodebookTrainer::ResetAccumulators()
{
    // The previous total is left alone, since IsConverged compares the next pass with it.
    totalDistortion_ = 0.0;
    std::fill(counts_.begin(), counts_.end(), 0.0);
    std::fill(distortionSums_.begin(), distortionSums_.end(), 0.0);
    std::fill(vectorSums_.begin(), vectorSums_.end(), 0.0);
    std::fill(squaredErrorSums_.begin(), squaredErrorSums_.end(), 0.0);
}

int CCodebookTrainer::AccumulateSquaredError(const double* x)
{
    float best = 0.0f;
    const int choice = Nearest(x, &best);
    if (choice < 0)
        return 1;
    counts_[static_cast<size_t>(choice)] += 1.0;
    const double* c = Row(codewords_, choice);
    // The codewords stay fixed here; only the count and the squared differences grow.
    double* sum = Row(squaredErrorSums_, choice);
    for (int d = 0; d < dimension_; ++d)
        sum[d] += (c[d] - x[d]) * (c[d] - x[d]);
    return 0;
}

int CCodebookTrainer::ComputeDeviations()
{
    for (int k = 0; k < maxCodewords_; ++k) {
        double* deviation = Row(squaredErrorSums_, k);
        const double count = counts_[static_cast<size_t>(k)];
        if (k >= active_)
            std::fill_n(Row(codewords_, k), dimension_, 0.0);
        // Works in place, so it may run once per accumulation; a second call would take roots of
        // deviations. A sum of 8 over 2 vectors gives 2, and a single vector gives 0.
        for (int d = 0; d < dimension_; ++d)
            deviation[d] = k < active_ && count > 1.0 ? std::sqrt(deviation[d] / count) : 0.0;
    }
    return 0;
}

// The generator is seeded from the millisecond clock divided by a uniform draw in [0, 1] (a draw of 0
// seeds with the clock alone; the quotient is taken modulo 2^32) once per thread: seeding it at every call
// made the draws of one millisecond follow each other closely and biased their distribution.
double GaussianRandom(double mean, double deviation)
{
    thread_local bool seeded = false;
    thread_local bool haveSpare = false;
    thread_local double spare = 0.0;
    if (!seeded) {
        const double ticks = static_cast<double>(platform::Clock::ticks32());
        const double draw = static_cast<double>(platform::crand()) / platform::kCRandMax;
        const double quotient = draw > 0.0 ? ticks / draw : ticks;
        platform::csrand(static_cast<unsigned>(std::fmod(std::trunc(quotient), 4294967296.0)));
        seeded = true;
    }
    if (haveSpare) {
        haveSpare = false;
        // The spare is kept in standard form, so it fits the mean and deviation of this call even
        // if the previous call had others.
        return mean + deviation * spare;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * platform::crand() / platform::kCRandMax - 1.0;
        v = 2.0 * platform::crand() / platform::kCRandMax - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    // The loop leaves s strictly between 0 and 1, so the logarithm is finite and negative and the
    // root is real. For u = v = 0.5, s is 0.5, the factor about 1.665 and the standard value about
    // 0.833.
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare = v * factor;
    haveSpare = true;
    return mean + deviation * u * factor;
}
