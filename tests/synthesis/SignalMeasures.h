// Measures of how close a re-synthesised sound comes to its input, for the end-to-end tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/Peers.h"

namespace synthtest {

// 10 log10 of the input's energy over that of the difference, samples from .. to - 1 (time domain).
inline double WaveformSerDb(const std::vector<short>& input, const std::vector<short>& output, size_t from, size_t to)
{
    double signal = 0.0, error = 0.0;
    to = std::min({to, input.size(), output.size()});
    for (size_t i = from; i < to; ++i) {
        const double d = static_cast<double>(output[i]) - input[i];
        signal += static_cast<double>(input[i]) * input[i];
        error += d * d;
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

// A numpy script over samples from .. to - 1 of both sounds: its input is the count, then the input's
// samples, then the output's; the numbers it prints.
inline std::vector<double> RunOnPair(const std::vector<short>& input, const std::vector<short>& output, size_t from,
                                     size_t to, const std::string& script)
{
    to = std::min({to, input.size(), output.size()});
    std::string text = std::to_string(to - from) + "\n";
    for (const std::vector<short>* s : {&input, &output})
        for (size_t i = from; i < to; ++i)
            text += std::to_string((*s)[i]) + "\n";
    return testsupport::runNumpy(script, text);
}

// The same over short-time magnitude spectra (numpy: Hann windows of 1024, hop 256), blind to phase:
// what a sound keeps when its partials are re-phased; at most 400 dB (the same sound). NaN when numpy
// fails.
inline double MagnitudeSerDb(const std::vector<short>& input, const std::vector<short>& output, size_t from, size_t to)
{
    const std::vector<double> result = RunOnPair(input, output, from, to, R"(
import sys
import numpy as np
d = np.array(sys.stdin.read().split(), dtype=float)
n = int(d[0]); x = d[1:1 + n]; y = d[1 + n:1 + 2 * n]
w = np.hanning(1024)
def spectra(s):
    return np.array([np.abs(np.fft.rfft(w * s[i:i + 1024])) for i in range(0, len(s) - 1024, 256)])
X = spectra(x); Y = spectra(y)
print(min(10 * np.log10(np.sum(X ** 2) / max(np.sum((X - Y) ** 2), 1e-30)), 400.0))
)");
    return result.size() == 1 ? result[0] : std::nan("");
}

// The log-spectral distance in dB over the same short-time spectra: per frame the root mean square of
// the difference of the two dB spectra, averaged over the frames. Bins more than 60 dB below the input's
// loudest bin, and frames more than 60 dB below its loudest frame, are left out (in the output the same
// floor applies, so a lost partial counts). NaN when numpy fails.
inline double LogSpectralDistanceDb(const std::vector<short>& input, const std::vector<short>& output, size_t from,
                                    size_t to)
{
    const std::vector<double> result = RunOnPair(input, output, from, to, R"(
import sys
import numpy as np
d = np.array(sys.stdin.read().split(), dtype=float)
n = int(d[0]); x = d[1:1 + n]; y = d[1 + n:1 + 2 * n]
w = np.hanning(1024)
def spectra(s):
    return np.array([np.abs(np.fft.rfft(w * s[i:i + 1024])) ** 2 for i in range(0, len(s) - 1024, 256)])
X = spectra(x); Y = spectra(y)
floor = X.max() * 1e-6
keep = X.sum(axis=1) > X.sum(axis=1).max() * 1e-6
lx = 10 * np.log10(np.maximum(X[keep], floor)); ly = 10 * np.log10(np.maximum(Y[keep], floor))
print(np.mean(np.sqrt(np.mean((lx - ly) ** 2, axis=1))))
)");
    return result.size() == 1 ? result[0] : std::nan("");
}

} // namespace synthtest
