// Track- and region-wide edits of the sinusoidal-track window's commands: smoothing the partial
// tracks, the region EpR estimations built from frame operations, the copy of the spectral-shape
// residual into the residual spectra, and the join and re-split of an articulation's two phoneme
// regions around a region-wide operation. The caller holds no lock; these take the track's.
#pragma once

class CSmsRegion;
class CSmsTrack;

namespace sinesedits {

// Every partial track i: each frame's frequency and magnitude become the mean of its two neighbours
// on each side (itself standing in for an empty neighbour); frames without sinusoid i or without a
// pitch above 20 Hz are empty and end with frequency 0 and magnitude 10000. Returns 0.
int SmoothTrackSines(CSmsTrack& track);

// The glottal model of every pitched frame of the region on row 0: the EpR estimate without its
// resonance list, excitation resonances 300 Hz wide, the shape residual re-estimated and set to 0 dB
// above the first excitation resonance.
void EstimateGlottalModel(CSmsRegion& region, float nyquist);

// The EpR model of every frame of the region on row 0, estimated frame by frame (1000 Hz seed
// spacing), the excitation resonance fitted to the spectral shape near 310 Hz and the resonance
// bandwidths set (225 Hz for the first two, 300 Hz for the rest).
void EstimateRegionFrames(CSmsRegion& region, float nyquist);

// Every frame of the region loses the row's EpR model (resonances, excitation, shape residual).
void DeleteRowModel(CSmsRegion& region, char row);

// Every frame with a residual, the row's shape residual, a spectral shape and a residual size above
// 0 gets residual magnitudes = shape + level - the row's EpR model (at least -200 dB), with the residual level
// normalised out of them.
void CopyShapeResidualToSpectra(CSmsTrack& track, char row, float nyquist);

// Regions 1 and 2 of an articulation taken as one for an operation: Join removes region 1, giving
// its frames to region 2 (which becomes region 1); Split puts the boundary back and gives the two
// regions their phoneme codes.
struct ArticulationJoin {
    bool joined = false;
    double boundary = 0.0;
    // False (and nothing changes) unless the track has regions 1 and 2.
    bool Join(CSmsTrack& track);
    void Split(CSmsTrack& track, int firstUnit, int secondUnit);
};

} // namespace sinesedits
