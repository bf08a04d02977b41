// What the karaoke energy window computes and edits, without the window: a frame's energy and
// aperiodicity, drawing energy into a track (which rescales the frame's sinusoids), picking the
// nearest of the three curves and the mean energy distance of two tracks over a span.
#pragma once

class CSmsFrame;
class CSmsTrack;

class KaraokeEnergyEdits {
public:
    // Feature-record words: the energy value and the periodicity.
    static constexpr int kEnergy = 3;
    static constexpr int kPeriodicity = 133;
    // The smallest energy drawing writes.
    static constexpr float kEnergyFloor = 1.0e-6f;

    // The frame's energy value and 1 - periodicity (0 without a feature record).
    static float Energy(const CSmsFrame& frame);
    static float Aperiodicity(const CSmsFrame& frame);
    // Sets the frame's energy to y (at least kEnergyFloor) and raises every sinusoid magnitude by
    // 20 log10(y / old) dB; the sinusoids stay as they are when the old value is not positive.
    // False without a feature record.
    static bool SetEnergy(CSmsFrame* frame, float y);
    // SetEnergy at the frame at each of t = ta, ta + step, ... up to tb; frames without a time are
    // skipped. The number of frames changed.
    static int DrawEnergy(CSmsTrack* track, double ta, double tb, double step, float y);
    // Of the tracks (null ones skipped), the one whose frame at t has the energy nearest y (the
    // earliest on ties); -1 when none has a frame there.
    static int Nearest(const CSmsTrack* const* tracks, int count, double t, float y);
    // The mean absolute energy difference of the frames of a and b paired by index over the regions
    // and frames of a at ta .. tb (the whole tracks when both fall in one frame); pairs missing in
    // either track are left out. -1 without a track, 0 without a pair.
    static float Distance(const CSmsTrack* a, const CSmsTrack* b, double ta, double tb);
};
