#include "core/Fft.h"

#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

}  // namespace

const FftPlan& GetFftPlan(int size, FftDirection direction)
{
    static PlanCache cache;
    std::lock_guard<std::mutex> lock(plannerMutex());
    auto key = std::make_pair(size, direction);
    auto it = cache.plans.find(key);
    if (it != cache.plans.end())
        return *it->second;

    // Planning only looks at the buffers' shape; the plan runs on any arrays.
    std::vector<float> in(size), out(size);
    fftwf_plan plan = fftwf_plan_r2r_1d(size, in.data(), out.data(),
                                        direction == FftDirection::Forward ? FFTW_R2HC : FFTW_HC2R,
                                        FFTW_ESTIMATE | FFTW_UNALIGNED);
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

void FftPlan::Run(const float* in, float* out) const
{
    auto plan = static_cast<fftwf_plan>(plan_);
    if (!plan)
        return;
    // Out-of-place plans; half-complex to real overwrites its input, so work on a copy.
    thread_local std::vector<float> scratch;
    if (in == out || direction_ == FftDirection::Inverse) {
        scratch.assign(in, in + size_);
        fftwf_execute_r2r(plan, scratch.data(), out);
    } else {
        fftwf_execute_r2r(plan, const_cast<float*>(in), out);
    }
}

