/*
 * Fills the table with pointers to plans owned by GetFftPlan's cache, so the table frees nothing
 * and its copies share them.
 */
#include "core/FftPlanTable.h"

CFftPlanTable::CFftPlanTable()
{
    for (int k = 0; k < kSizeCount; ++k) {
        sizes_[k] = 1 << k;
        inverse_[k] = &GetFftPlan(sizes_[k], FftDirection::Inverse);
        forward_[k] = &GetFftPlan(sizes_[k], FftDirection::Forward);
    }
}

int CFftPlanTable::GetSizeIndex(int size)
{
    for (int k = 0; k < kSizeCount; ++k)
        if (size == (1 << k))
            return k;
    return kNoIndex;
}
