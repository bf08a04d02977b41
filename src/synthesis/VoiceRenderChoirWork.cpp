/*
 * Records bus additions as zeroed terms through Reserve and adds them into the bus spectra later,
 * in the order reserved, when Replay runs.
 */
#include "synthesis/VoiceRenderChoirWork.h"


size_t VoiceRenderChoirWork::Reserve(float* real, float* imag, int lo, int hi)
{
    const int count = hi - lo;
    const size_t at = terms.size();
    additions.push_back({real, imag, lo, count, at});
    // The caller gets an index rather than a pointer because this resize may move terms.
    terms.resize(at + 2 * static_cast<size_t>(count), 0.0f);
    return at;
}

void VoiceRenderChoirWork::Replay()
{
    for (const Addition& a : additions) {
        const float* re = terms.data() + a.at;
        const float* im = re + a.count;
        float* real = a.real + a.lo;
        float* imag = a.imag + a.lo;
        for (int k = 0; k < a.count; ++k) {
            real[k] += re[k];
            imag[k] += im[k];
        }
    }
    ClearRecord();
}

void VoiceRenderChoirWork::ClearRecord()
{
    additions.clear();
    terms.clear();
}

