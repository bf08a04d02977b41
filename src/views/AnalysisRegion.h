// The analysis region of a waveform window, as a model: the frames of a track around a time
// cursor gathered into a region with its averaged spectral shape, its mean pitch and level (which
// the arrow keys move and the region player reads), the label of the tool strip, the phase slider's
// value, the tilt line fitted to the shape and the range a shape-drawing drag replaces.
#pragma once

#include <memory>
#include <string>

class CEnvelope;
class CPlaySmsRegionThread;
class CSmsRegion;
class CSmsTrack;

class CAnalysisRegion {
public:
    // The frames from max(0, c - w/2) to min(c + w/2, duration) in steps of the frame period p, with
    // c = (int)(cursorTime / p) x p and w = regionWidth x p, their times relative to the start; the
    // shape averaged, the mean pitch (cents) and level stored as the region's statistics.
    static std::unique_ptr<CSmsRegion> Build(const CSmsTrack& track, double cursorTime, int regionWidth, int regionKind,
                                             unsigned componentMask);
    // The region's averaged spectral shape (over normalised frequency, dB).
    static CEnvelope& Shape(CSmsRegion& region);
    static const CEnvelope& Shape(const CSmsRegion& region);
    // The mean pitch in cents re 440 Hz (what the loop plays), and its change.
    static float Pitch(const CSmsRegion& region);
    static void ShiftPitch(CSmsRegion& region, float cents);
    static void ShiftAmplitude(CSmsRegion& region, float db);
    // "Region size %d", with the pitch when there is a region and with the player's options when it runs.
    static std::string Label(int regionWidth, const CSmsRegion* region, const CPlaySmsRegionThread* player);
    // The phase slider's position as radians: -2 pi at 0, 0 at 50, 2 pi at 100.
    static double PhaseShift(int position);
    // The least-squares line through the shape's inner points; false with 4 points or fewer.
    static bool FitTilt(const CEnvelope& shape, float* offset, float* slope);
    // The range of shape points a drag to normalised frequency x replaces: half a column w around x,
    // stretched back to the previous pointer column h when the pointer moved two pixels or more (-1: none).
    static void DragRange(double x, double w, int pointerX, int previousX, double* from, double* to);
};
