// The bracketing that the template lookups and the timbre frame lists share: over n ascending values
// v(0..n-1) and a wanted value W (double precision), the lower index j and the fraction towards j + 1.
#pragma once

struct KeyBracket {
    int lower = 0;
    double fraction = 0.0;
};

// n = 1 or W <= v(0) + 1e-8: j = 0, fraction 0. Else i = the first index from 1 with v(i) + 1e-8 >= W
// (n - 1 when none), j = i - 1; fraction = (W - v(j)) / (v(i) - v(j)) for distinct values, and at
// 0.99999999 or more j becomes i with fraction 0; equal values give 0.
template <typename ValueAt> KeyBracket BracketKey(int n, double wanted, ValueAt valueAt)
{
    KeyBracket result;
    if (n <= 1 || wanted <= valueAt(0) + 1e-8)
        return result;
    int i = n - 1;
    for (int k = 1; k < n; ++k)
        if (valueAt(k) + 1e-8 >= wanted) {
            i = k;
            break;
        }
    result.lower = i - 1;
    const double low = valueAt(i - 1);
    const double high = valueAt(i);
    if (high > low) {
        result.fraction = (wanted - low) / (high - low);
        if (result.fraction >= 0.99999999) {
            result.lower = i;
            result.fraction = 0.0;
        }
    }
    return result;
}
