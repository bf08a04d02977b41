// The engine's own radix-2 FFT over precomputed sine and cosine tables: no trigonometric call and no
// recurrence per transform. The spectrum windows use the real transform for cepstra.
#include <cmath>
#include <utility>

#include "analysis/SpectralProcessor.h"
#include "core/Phase.h"

namespace {

// Transforms float arrays in place, with values starting at index 1, so data[0] is never touched.
// RealFft treats 2n real samples as n complex pairs: forward it calls ComplexFft and then
// separates the spectrum, and inverse it recombines the spectrum first and calls ComplexFft last.
// Both take their sines and cosines from one shared set of tables, reached through trig_. A null
// pointer or an unsupported size returns with the data unchanged.
bool IsPowerOfTwoWithin(int n, int low, int high)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 6 & 5 is 4.
    // Zero would also pass, so low must be at least 1.
    return n >= low && n <= high && (n & (n - 1)) == 0;
}

int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

} // namespace

Radix2TrigTables::Radix2TrigTables()
{
    for (int i = 0; i < kCount; ++i) {
        const int s = 1 << i;
        sizes[static_cast<size_t>(i)] = s;
        std::vector<double>& sin = sine[static_cast<size_t>(i)];
        std::vector<double>& cos = cosine[static_cast<size_t>(i)];
        sin.resize(static_cast<size_t>(s) + 1);
        cos.resize(static_cast<size_t>(s) + 1);
        // Row i covers angles 0 to pi in 2^i steps, both ends included, so Log2 of a size is also
        // its row index.
        for (int j = 0; j <= s; ++j) {
            sin[static_cast<size_t>(j)] = std::sin(kPi * j / s);
            cos[static_cast<size_t>(j)] = std::cos(kPi * j / s);
        }
    }
}

const Radix2TrigTables& Radix2TrigTables::Shared()
{
    static const Radix2TrigTables tables;
    return tables;
}

void CSpectralProcessor::BuildTrigTables()
{
    if (!trig_)
        trig_ = &Radix2TrigTables::Shared();
}

void CSpectralProcessor::ComplexFft(float* data, int n, int sign)
{
    if (!data || !IsPowerOfTwoWithin(n, 2, 2 * kMaxFftSize))
        return;
    BuildTrigTables();

    // Bit reversal, in float indices from 1.
    const int nn = 2 * n;
    int j = 1;
    for (int i = 1; i < nn; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        // Adds one to j with the carry running from the top bit downwards. For n = 4, j goes 1, 5,
        // 3, 7, so only the second and third complex values swap.
        int m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // Complex value q sits at data[2q + 1], data[2q + 2].
    float* x = data + 1;
    // The length-2 stage has a twiddle factor of 1, so it needs no multiplication or table.
    for (int q = 0; q < n; q += 2) {
        const float ar = x[2 * q], ai = x[2 * q + 1];
        const float br = x[2 * q + 2], bi = x[2 * q + 3];
        x[2 * q] = ar + br;
        x[2 * q + 1] = ai + bi;
        x[2 * q + 2] = ar - br;
        x[2 * q + 3] = ai - bi;
    }
    for (int length = 4; length <= n; length *= 2) {
        const int half = length / 2;
        const std::vector<double>& cos = trig_->cosine[static_cast<size_t>(Log2(half))];
        const std::vector<double>& sin = trig_->sine[static_cast<size_t>(Log2(half))];
        for (int m = 0; m < half; ++m) {
            const double wr = cos[static_cast<size_t>(m)];
            // The sine is multiplied by sign, so sign must be 1 or -1.
            const double wi = sign * sin[static_cast<size_t>(m)];
            for (int b = 0; b < n; b += length) {
                float* p = x + 2 * (b + m);
                float* q = x + 2 * (b + m + half);
                const double tr = wr * q[0] - wi * q[1];
                const double ti = wr * q[1] + wi * q[0];
                q[0] = static_cast<float>(p[0] - tr);
                q[1] = static_cast<float>(p[1] - ti);
                p[0] = static_cast<float>(p[0] + tr);
                p[1] = static_cast<float>(p[1] + ti);
            }
        }
    }
}

void CSpectralProcessor::RealFft(float* data, int n, int sign)
{
    if (!data || !IsPowerOfTwoWithin(n, 2, kMaxFftSize))
        return;
    BuildTrigTables();
    const bool forward = sign == 1;
    double c = 0.5;
    if (forward) {
        ComplexFft(data, n, 1);
        c = -0.5;
    }
    const int t = Log2(n);
    const std::vector<double>& cos = trig_->cosine[static_cast<size_t>(t)];
    const std::vector<double>& sin = trig_->sine[static_cast<size_t>(t)];
    float* d = data;
    // Each pass rewrites bin j and its mirror n - j together; for n = 8, j = 1 pairs d[3], d[4]
    // with d[15], d[16]. Bin n / 2 is its own mirror and would come out unchanged, so the loop
    // stops before it.
    for (int j = 1; j < n / 2; ++j) {
        const double wr = cos[static_cast<size_t>(j)];
        const double wi = forward ? sin[static_cast<size_t>(j)] : -sin[static_cast<size_t>(j)];
        const int i1 = 2 * j + 1, i2 = 2 * j + 2, i3 = 2 * n - 2 * j + 1, i4 = 2 * n - 2 * j + 2;
        const double h1r = 0.5 * (d[i1] + d[i3]);
        const double h1i = 0.5 * (d[i2] - d[i4]);
        const double h2r = -c * (d[i2] + d[i4]);
        const double h2i = c * (d[i1] - d[i3]);
        d[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        d[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        d[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        d[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    }
    const float d1 = d[1], d2 = d[2];
    if (forward) {
        // The zero and highest frequencies are purely real, so they share the first complex slot.
        d[1] = d1 + d2;
        d[2] = d1 - d2;
    } else {
        d[1] = 0.5f * (d1 + d2);
        d[2] = 0.5f * (d1 - d2);
        // Nothing is normalised: a forward and then an inverse call return the input multiplied by
        // n.
        ComplexFft(data, n, -1);
    }
}
