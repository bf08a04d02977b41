// The analyser's input filter for the pulse tracker: a second-order low pass, a second-order high pass
// and two first-order low passes in series, then five times the result clamped to 16-bit full scale.
// Its twelve states belong to the analyser, which feeds every input sample through it into the
// low-passed ring that CPulseTracker reads.
#pragma once

#include <algorithm>
#include <array>

struct PulseInputFilter {
    // x1, x2, y1, y2 of the second-order low pass and high pass; x1, y1 of each first-order low pass.
    std::array<double, 12> state{};

    double Process(double x)
    {
        double* s = state.data();
        double y = 0.00295752 * (x + s[1]) + 0.00591504 * s[0] + 1.84036 * s[2] - 0.852189 * s[3];
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        x = y;
        y = 0.994624 * (x + s[5]) - 1.98925 * s[4] + 1.98922 * s[6] - 0.989276 * s[7];
        s[5] = s[4];
        s[4] = x;
        s[7] = s[6];
        s[6] = y;
        x = y;
        y = 0.00707352 * (x + s[8]) + 0.985853 * s[9];
        s[8] = x;
        s[9] = y;
        x = y;
        y = 0.0209273 * (x + s[10]) + 0.958145 * s[11];
        s[10] = x;
        s[11] = y;
        return std::min(std::max(5.0 * y, -32768.0), 32768.0);
    }

    void Reset() { state.fill(0.0); }
};
