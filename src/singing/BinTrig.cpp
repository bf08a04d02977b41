// The array forms of the bin trigonometry; this file is built so that their loops vectorise.
#include "singing/BinTrig.h"

namespace singing {

void PhaseAngles(const float* y, const float* x, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = PhaseAngle(y[i], x[i]);
}

void PackedPhaseAngles(const float* packed, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = PhaseAngle(packed[2 * i + 1], packed[2 * i]);
}

void SinCosArray(const float* x, double* s, double* c, int n)
{
    for (int i = 0; i < n; ++i)
        SinCos(x[i], &s[i], &c[i]);
}

} // namespace singing
