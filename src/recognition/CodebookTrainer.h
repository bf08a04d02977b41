// The vector-quantiser trainer of one codebook stream (LBG kind): running mean and variance of the
// training vectors, then passes of nearest-codeword assignment under the L1 distance, each ended by an
// update that drops codewords holding at most one vector and orders the rest by population, and a split
// that doubles the codewords until the maximum is reached. No step is random. The codebook generation
// owns one trainer per stream; the Gaussian-mixture training uses it to cluster rows. Not thread-safe:
// its owner serialises the calls.
#pragma once

#include <cstddef>
#include <vector>

class CCodebookTrainer {
public:
    // Vectors of `dimension` values and at most `maxCodewords` codewords, all zero; `threshold` is the
    // relative convergence threshold (0.01 by every caller); `option` is kept for the caller.
    CCodebookTrainer(int dimension, int maxCodewords, float threshold, int option);
    virtual ~CCodebookTrainer();
    CCodebookTrainer(const CCodebookTrainer&) = delete;
    CCodebookTrainer& operator=(const CCodebookTrainer&) = delete;

    // Running mean over the samples given so far; each returns 0. The float forms widen every value.
    int AddMeanSample(const double* x);
    int AddMeanSampleFloat(const float* x);
    // Running mean of the squared deviations from the (final) mean; each returns 0.
    int AddVarianceSample(const double* x);
    int AddVarianceSampleFloat(const float* x);

    // One active codeword, the mean; pass counter 0. Returns 0.
    int InitFromMean();

    // L1 distance of x from codeword k.
    double Distance(const double* x, int k) const;
    double DistanceFloat(const float* x, int k) const;

    // Counts x for its nearest active codeword (the first of equal distances); 1 when no codeword is
    // active (x is not counted), else 0.
    int AssignVector(const double* x);
    int AssignVectorFloat(const float* x);

    // Ends a pass: drops codewords that hold at most one vector, moves the others to the centroids of
    // their vectors and orders them by count, largest first. Returns 0.
    int UpdateCodewords();
    // 1 when the training is to end (checked after the assignments of a pass), else 0.
    int IsConverged();
    // Splits the most populated codewords (PerturbCodewords); returns 0.
    int SplitCodewords();
    // Codeword A + j becomes codeword j + 0.0001 and codeword j itself - 0.0001 in every dimension, for
    // j below min(A, K - A); then A grows by that many.
    void PerturbCodewords();
    // Zeroes the pass accumulators; codewords, counts of active codewords and pass counter stay.
    void ResetAccumulators();

    // Mixture use: counts x for its nearest codeword and adds the squared differences; 1 when no
    // codeword is active, else 0.
    int AccumulateSquaredError(const double* x);
    // Turns the squared-error sums of active codewords with more than one vector into deviations
    // (sqrt(sum / count)); other codewords get zeros, inactive ones zero codewords too. Returns 0.
    int ComputeDeviations();

    int GetDimension() const { return dimension_; }
    int GetMaxCodewords() const { return maxCodewords_; }
    int GetOption() const { return option_; }
    double GetThreshold() const { return threshold_; }
    int GetActiveCount() const { return active_; }
    int GetPreviousActiveCount() const { return previousActive_; }
    int GetPassCount() const { return passes_; }
    double GetTotalDistortion() const { return totalDistortion_; }
    double GetPreviousTotalDistortion() const { return previousTotalDistortion_; }
    double GetMeanSamples() const { return meanSamples_; }
    double GetVarianceSamples() const { return varianceSamples_; }
    const std::vector<double>& GetMean() const { return mean_; }
    const std::vector<double>& GetVariance() const { return variance_; }
    // Slot k (0 <= k < maximum): codeword, count, distortion sum, vector sum and squared-error sums or
    // deviations.
    const double* GetCodeword(int k) const { return Row(codewords_, k); }
    double GetCount(int k) const { return counts_[static_cast<size_t>(k)]; }
    double GetDistortionSum(int k) const { return distortionSums_[static_cast<size_t>(k)]; }
    const double* GetVectorSum(int k) const { return Row(vectorSums_, k); }
    const double* GetSquaredErrorSum(int k) const { return Row(squaredErrorSums_, k); }

private:
    template <typename T> void AddMean(const T* x);
    template <typename T> void AddVariance(const T* x);
    template <typename T> double L1(const T* x, int k) const;
    // The nearest active codeword by the single-precision best distance, or -1; *best receives it.
    template <typename T> int Nearest(const T* x, float* best) const;
    template <typename T> int Assign(const T* x);

    const double* Row(const std::vector<double>& table, int k) const
    {
        return table.data() + static_cast<size_t>(k) * dimension_;
    }
    double* Row(std::vector<double>& table, int k) { return table.data() + static_cast<size_t>(k) * dimension_; }
    // Slot from takes slot to's place (codeword, count, vector sum and distortion sum).
    void MoveSlot(int from, int to);
    void ClearSlot(int k);

    int option_;
    std::vector<double> codewords_; // maxCodewords x dimension
    std::vector<double> mean_;
    std::vector<double> variance_;
    int dimension_;
    int maxCodewords_;
    double threshold_;
    double meanSamples_ = 0.0;
    double varianceSamples_ = 0.0;
    std::vector<double> counts_;
    std::vector<double> distortionSums_;
    std::vector<double> vectorSums_;
    std::vector<double> squaredErrorSums_;
    double totalDistortion_ = 0.0;
    double previousTotalDistortion_ = 0.0;
    int passes_ = 0;
    int active_ = 0;
    int previousActive_ = -1;
};

// A normally distributed value of that mean and deviation (polar method over the C library generator,
// seeded from the clock at a thread's first call; the second value of each pair is kept, per thread, for
// the next call).
double GaussianRandom(double mean, double deviation);
