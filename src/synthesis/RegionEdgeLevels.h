// The waveform level at the two ends of a region: its first frames and its last frames are each
// synthesised into a short sound, and the peak-to-peak level of that sound (dB re 32768) is stored as
// feature word 6 of the region's first and last frame. The singer database measures its residual tracks
// with it. Everything it builds lives only during the call.
#pragma once

class CSmsFrame;
class CSmsRegion;
class CSmsTrack;
class CSynthesisParams;

// Stores level as the frame's waveform level (feature word 6), giving it a zero-filled feature record first
// when it has none.
void SetFrameWaveformLevel(CSmsFrame* frame, float level);

// Peak-to-peak level of [max, min] as the edge measure stores it: 20 log10((max - min) / 32768), the most
// negative float when max - min is not above 0.
float EdgeLevelDb(double max, double min);

// Synthesises frames 0..min(N, 4) - 1 and frames N - 4..N - 1 (0..N - 1 below 5 frames) of region, with
// the track's Nyquist frequency, frame period, window-size factor (clamped to 1..64) and window type
// (clamped to 0..12), under params (its FrameSize, WindowSize and WindowType are set here; the caller
// prepared the sound output and rate). next (may be null) follows the last edge and its samples are left
// out of the measure. A sound without samples in memory (a file named by OutputSoundFile) is measured
// on the synthesiser's float output buffer instead. An edge whose synthesis gives no sound keeps its
// old level. Returns 0.
int MeasureRegionEdgeLevels(CSmsRegion* region, const CSmsTrack* track, CSynthesisParams* params,
                            const CSmsFrame* next);
