// The constant response and phase tables of an EpR resonance, read by CResonance::GetResponseDb and by
// the EpR voice model. Built once on first use and then read-only from any thread; the process owns them.
#pragma once

#include <algorithm>
#include <cmath>

constexpr int kResonanceTableRows = 149;     // row r: bandwidth 20 + 10 r Hz
constexpr int kResonanceTableColumns = 1601; // column c: distance 5 c Hz from the centre

// Row-major kResonanceTableRows x kResonanceTableColumns: the linear amplitude factor of a resonance of
// the row's bandwidth at the column's distance from its centre (1.00000007 at the centre).
const double* ResonanceResponseTable();

// Same shape: the phase of that response in radians relative to the centre (0 at the centre).
const double* ResonancePhaseTable();

// The bandwidth-independent taper of the response at a distance (Hz, 0..8000) from the centre.
double ResonanceTaper(double distanceHz);

// The table row pair of a bandwidth (Hz, within 20..1500): the offset of its lower row and the fraction
// toward the upper one. The last row is reached with fraction 1, so 1500 Hz reads the 1500 Hz row.
inline void LocateResonanceRow(double bandwidth, int* offset, double* fraction)
{
    double y = (bandwidth - 20.0) * 0.1;
    if (!(y < kResonanceTableRows - 1))
        y = kResonanceTableRows - 1;
    if (!(y > 0.0))
        y = 0.0;
    const int r = std::min(static_cast<int>(y), kResonanceTableRows - 2);
    *offset = r * kResonanceTableColumns;
    *fraction = y - r;
}

// The table column of a distance from the centre and the fraction toward the next column. Clamped
// before any conversion to int (far or NaN distances read the last column); the last column is reached
// with fraction 1.
inline int LocateResonanceColumn(double distanceHz, double* fraction)
{
    double x = std::floor(distanceHz) * 0.2;
    if (!(x < kResonanceTableColumns - 1))
        x = kResonanceTableColumns - 1;
    const int c = std::min(static_cast<int>(x), kResonanceTableColumns - 2);
    *fraction = x - c;
    return c;
}

// The value between columns c and c + 1 of the row starting at rowOffset.
inline double ReadResonanceRow(const double* table, int rowOffset, int c, double fc)
{
    const double* row = table + rowOffset + c;
    return row[0] + (row[1] - row[0]) * fc;
}

class CResonance;

// The resonance's response at n frequencies: linear[i] and, when phase is not null, phase[i] with the
// values CResonance::GetResponse gives at frequencies[i].
void ResonanceResponses(const CResonance& resonance, const double* frequencies, int n, double* linear, double* phase);
