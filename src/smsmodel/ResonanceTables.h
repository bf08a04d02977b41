// The constant response and phase tables of an EpR resonance, read by CResonance::GetResponseDb and by
// the EpR voice model. Built once on first use and then read-only from any thread; the process owns them.
#pragma once

constexpr int kResonanceTableRows = 149;     // row r: bandwidth 20 + 10 r Hz
constexpr int kResonanceTableColumns = 1601; // column c: distance 5 c Hz from the centre

// Row-major kResonanceTableRows x kResonanceTableColumns: the linear amplitude factor of a resonance of
// the row's bandwidth at the column's distance from its centre (1.00000007 at the centre).
const double* ResonanceResponseTable();

// Same shape: the phase of that response in radians relative to the centre (0 at the centre).
const double* ResonancePhaseTable();

// The bandwidth-independent taper of the response at a distance (Hz, 0..8000) from the centre.
double ResonanceTaper(double distanceHz);

class CResonance;

// The resonance's response at n frequencies: linear[i] and, when phase is not null, phase[i] with the
// values CResonance::GetResponse gives at frequencies[i].
void ResonanceResponses(const CResonance& resonance, const double* frequencies, int n, double* linear, double* phase);
