#include "core/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct PlanCache {
    std::map<std::pair<int, FftDirection>, std::unique_ptr<FftPlan>> plans;
    ~PlanCache()
    {
        plans.clear();
        fftwf_cleanup();
    }
};

// SIMD-aligned buffers of one thread: a real frame and the size / 2 + 1 complex bins of its transform.
class FftScratch {
public:
    ~FftScratch()
    {
        fftwf_free(real_);
        fftwf_free(bins_);
    }
    void Reserve(int size)
    {
        if (size <= size_)
            return;
        fftwf_free(real_);
        fftwf_free(bins_);
        real_ = fftwf_alloc_real(static_cast<size_t>(size));
        bins_ = fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1));
        size_ = size;
    }
    float* real() const { return real_; }
    fftwf_complex* bins() const { return bins_; }

private:
    float* real_ = nullptr;
    fftwf_complex* bins_ = nullptr;
    int size_ = 0;
};

FftScratch& ThreadScratch(int size)
{
    thread_local FftScratch scratch;
    scratch.Reserve(size);
    return scratch;
}

bool IsSimdAligned(const float* p)
{
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

// The forward transform of n points of `in` into the scratch bins.
void ForwardIntoScratch(fftwf_plan plan, const float* in, const FftScratch& scratch, int n)
{
    const float* source = in;
    if (!IsSimdAligned(in)) {
        std::copy(in, in + n, scratch.real());
        source = scratch.real();
    }
    fftwf_execute_dft_r2c(plan, const_cast<float*>(source), scratch.bins());
}

} // namespace

const FftPlan& GetFftPlan(int size, FftDirection direction)
{
    static PlanCache cache;
    std::lock_guard<std::mutex> lock(plannerMutex());
    auto key = std::make_pair(size, direction);
    auto it = cache.plans.find(key);
    if (it != cache.plans.end())
        return *it->second;

    // The half-complex order is computed through the complex-output transforms (about twice as fast as
    // the half-complex real-to-real ones) and a reordering. Planning only looks at the buffers' shape
    // and alignment; the plan runs on any SIMD-aligned arrays of that size.
    float* real = fftwf_alloc_real(static_cast<size_t>(size));
    fftwf_complex* bins = fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1));
    fftwf_plan plan = direction == FftDirection::Forward
                          ? fftwf_plan_dft_r2c_1d(size, real, bins, FFTW_ESTIMATE)
                          : fftwf_plan_dft_c2r_1d(size, bins, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_free(real);
    fftwf_free(bins);
    auto made = std::unique_ptr<FftPlan>(new FftPlan(size, direction, plan));
    const FftPlan& result = *made;
    cache.plans.emplace(key, std::move(made));
    return result;
}

FftPlan::~FftPlan()
{
    if (plan_)
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void FftPlan::RunPacked(const float* in, float* out) const
{
    auto plan = static_cast<fftwf_plan>(plan_);
    const int n = size_;
    if (!plan || direction_ != FftDirection::Forward || n % 2 != 0)
        return;
    FftScratch& scratch = ThreadScratch(n);
    ForwardIntoScratch(plan, in, scratch, n);
    // Bin k's pair is already at 2k, 2k + 1; only bin 0's imaginary place takes the real bin n/2.
    const float* bins = &scratch.bins()[0][0];
    std::copy(bins, bins + n, out);
    out[1] = bins[n];
}

void FftPlan::Run(const float* in, float* out) const
{
    auto plan = static_cast<fftwf_plan>(plan_);
    if (!plan)
        return;
    const int n = size_;
    FftScratch& scratch = ThreadScratch(n);
    fftwf_complex* bins = scratch.bins();
    if (direction_ == FftDirection::Forward) {
        ForwardIntoScratch(plan, in, scratch, n);
        // Bins 0 .. n/2 to r0, r1, ..., r(n/2), i((n+1)/2-1), ..., i1.
        out[0] = bins[0][0];
        const int half = n / 2;
        for (int k = 1; k <= half; ++k)
            out[k] = bins[k][0];
        for (int k = 1; k < (n + 1) / 2; ++k)
            out[n - k] = bins[k][1];
        return;
    }
    bins[0][0] = in[0];
    bins[0][1] = 0.0f;
    for (int k = 1; k < (n + 1) / 2; ++k) {
        bins[k][0] = in[k];
        bins[k][1] = in[n - k];
    }
    if (n % 2 == 0 && n > 0) {
        bins[n / 2][0] = in[n / 2];
        bins[n / 2][1] = 0.0f;
    }
    if (IsSimdAligned(out)) {
        fftwf_execute_dft_c2r(plan, bins, out);
    } else {
        fftwf_execute_dft_c2r(plan, bins, scratch.real());
        std::copy(scratch.real(), scratch.real() + n, out);
    }
}
