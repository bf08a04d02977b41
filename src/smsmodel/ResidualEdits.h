// Edits of the residual part of an SMS track: a region's residual spectral envelopes flattened
// against their blockwise upper envelope, and every frame's residual spectrum copied into its
// sinusoidal part.
#pragma once

class CSmsTrack;

class ResidualEdits {
public:
    // The region's residual envelopes, in blocks of four frames (the last block holds the 4 to 7
    // that remain), each lose the block's upper envelope per band (linear between band centres) and
    // keep their frame's residual level; then every frame of the region gets residual level -70 dB.
    // 1 (nothing changed) for a missing region or one of fewer than 9 frames, else 0.
    static int FlattenRegion(CSmsTrack* track, int region);
    // Every frame with N > 0 residual bins gets N sinusoids, Nyquist / (N - 1) Hz apart from 0 Hz, with
    // the residual magnitudes (or envelope plus level) and phases, and that spacing as its pitch; the
    // frame is then normalised (level, shape, normalised frequencies). Returns the frames changed.
    static int CopyEnvelopeToSinusoids(CSmsTrack* track);
};
