// Reading the analyser's input ring: an index wrapped into the ring, a run of samples copied out of
// it, and the periodicity measure of the region classifier and the region segmenter (how alike the
// last period of the input is to the waveform some periods earlier, as the normalised
// cross-correlation of two stretches of the ring).
#pragma once

// index wrapped into 0 .. size - 1.
inline int WrapRingIndex(long long index, int size)
{
    const long long r = index % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

// count samples of a ring of size samples from index first on (wrapped) into out, going round the
// ring as often as count asks.
void CopyFromRing(const float* ring, int size, int first, int count, float* out);

// r = sum x[a+k] x[b+k] / sqrt(sum x[a+k]^2 * sum x[b+k]^2) over k = 0 .. length - 1, every index
// wrapping round the ring. False (r untouched) when the product of the two energies is not above 0.
bool RingCorrelation(const float* ring, int size, int a, int b, int length, double* r);
