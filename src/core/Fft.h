// Real FFTs in half-complex order (r0, r1, ..., r(n/2), i((n+1)/2-1), ..., i1),
// unnormalised both ways, so that forward then inverse gives n times the input.
// Plans are made once per size and direction, cached for the life of the process,
// and may be run from any thread.
#pragma once


enum class FftDirection { Forward, Inverse };  // real to half-complex, half-complex to real

class FftPlan {
public:
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    int size() const { return size_; }
    FftDirection direction() const { return direction_; }
    // Transforms `in` into `out` (size() floats each); `in` is left unchanged, and
    // `in` may equal `out`.
    void Run(const float* in, float* out) const;
    // Forward plans of an even size: transforms `in` into `out` in packed order (r0, r(n/2), r1, i1, r2,
    // i2, ...), the values Run gives, without the half-complex step between; `in` may equal `out`.
    void RunPacked(const float* in, float* out) const;

private:
    friend const FftPlan& GetFftPlan(int size, FftDirection direction);
    FftPlan(int size, FftDirection direction, void* plan) : size_(size), direction_(direction), plan_(plan) {}
    int size_;
    FftDirection direction_;
    void* plan_;  // fftwf_plan
};

// The cached plan for a size of 1 or more.
const FftPlan& GetFftPlan(int size, FftDirection direction);

