// Forward and inverse real-FFT plans for every power of two from 1 to 131072,
// made when the table is built so that spectral code never plans while it runs.
#pragma once

#include "core/Fft.h"

class CFftPlanTable {
public:
    static constexpr int kSizeCount = 18;     // 2^0 .. 2^17
    static constexpr int kNoIndex = 128;

    CFftPlanTable();

    // k for a table size 2^k, kNoIndex for any other size.
    static int GetSizeIndex(int size);
    int GetSize(int index) const { return sizes_[index]; }
    const FftPlan& Forward(int index) const { return *forward_[index]; }
    const FftPlan& Inverse(int index) const { return *inverse_[index]; }

private:
    int sizes_[kSizeCount];
    const FftPlan* forward_[kSizeCount];
    const FftPlan* inverse_[kSizeCount];
};
