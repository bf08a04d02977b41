// Exports of a track the sinusoidal-track window offers: the text file of frame-to-frame pitch
// ratios and the binary instrument analysis file (per frame the pitch, the residual spectrum and
// the harmonics with their aligned phases and residual bins). Both are built in memory and written
// as a whole file or not at all.
#pragma once

#include <string>

class CSmsTrack;

namespace trackexports {

// One "%.7f,\n" line per frame after the first (region order, then frame order): the frame's pitch
// in Hz over the previous frame's, 0 when that one is not above 0.
std::string PitchChangesText(const CSmsTrack& track);

// The instrument analysis file's bytes (little-endian). False, with out untouched, unless the track
// has exactly one region.
bool EncodeInstrumentFile(const CSmsTrack& track, std::string* out);

// The sinusoid's aligned phase: phase + 2 pi (j + 1) pitch t, t being the time shift that brings
// sinusoid 0 (phase0) to phase zero, brought into range by whole turns; the phase itself when the
// pitch is not above 0 (the shift has no value there).
float AlignedPhase(float phase, float phase0, int j, float pitchHz);

} // namespace trackexports
