// One scalar of an SMS track over time, as the track-curve window shows and edits it: the level of
// the sinusoidal part, the pitch in semitones re 440 Hz, or the level of the residual part of every
// frame. Also the pitch commands of that window: the smoothing of the whole track's pitch and the
// pitch file of one region.
#pragma once

#include <string>
#include <vector>

class CSmsFrame;
class CSmsRegion;
class CSmsTrack;

class TrackCurve {
public:
    // Display types.
    static constexpr int kSineLevel = 1;
    static constexpr int kPitch = 2;
    static constexpr int kResidualLevel = 4;
    // The factor from ln(Hz / 440) to cents.
    static constexpr double kCentsPerLn = 1731.2340490668694;

    // The frame component a display type reads (1024, 512, 2048), 0 for other types.
    static unsigned FrameMask(int type);
    static bool IsCurveType(int type) { return type == kSineLevel || type == kPitch || type == kResidualLevel; }

    // A frame's pitch in cents re 440 Hz: the stored value when it holds cents, kCentsPerLn x
    // ln(Hz / 440) when it holds Hz, -FLT_MAX for no pitch (Hz <= 0 or no pitch component).
    static float PitchCents(const CSmsFrame& frame);
    // The region's pitch average in cents (its statistics).
    static float RegionAverageCents(const CSmsRegion& region);
    // The value the curve shows for a frame: dB, or semitones for the pitch (-FLT_MAX / 100 for none).
    static double FrameValue(const CSmsFrame& frame, int type);
    // The curve sampled at `columns` times start + u x step, one interpolated frame per column;
    // false where the track has no frame there.
    static void Sample(const CSmsTrack& track, int type, double start, double step, int columns,
                       std::vector<double>* values);

    // "A" .. "G# / Ab" for a y value in semitones re 440 Hz.
    static const char* NoteName(double semitones);
    // The readout of the cursor: x and its position in the track, then y with its unit (for the
    // pitch: "/n", the frequency and the note name).
    static std::string FormatReadout(double x, double y, const std::string& xUnit, const std::string& yUnit,
                                     double duration, int type);
    // A linked frequency (Hz) as semitones re 440 Hz (-FLT_MAX x 0.01 for <= 0).
    static double HzToSemitones(double hz);

    // Writes v (dB, or semitones for the pitch) into the frame of the track at time t (no
    // interpolation); with rescaleSines the frame's sine frequencies follow the pitch change (only
    // when both pitches are above 0 Hz); noPitch writes no pitch. False when t has no frame.
    static bool WriteValue(CSmsTrack* track, int type, double t, double v, bool rescaleSines, bool noPitch);
    // WriteValue at t0, t0 + step, ... while t <= t1.
    static int WriteSpan(CSmsTrack* track, int type, double t0, double t1, double step, double v, bool rescaleSines,
                         bool noPitch);

    // Every frame's pitch (cents) becomes the mean of its two left and two right neighbours (its own
    // value for missing left ones); a frame without pitch counts 0 cents (with unpitchedAsMissing it
    // counts as missing, as a frame of -FLT_MAX cents does) and keeps its value.
    static void SmoothPitch(CSmsTrack* track, bool unpitchedAsMissing = false);
    // The text of the pitch file of region `region` (0 when it is outside the track): "nPoints = n",
    // then the time in the region and the pitch in cents minus the region's average per frame.
    // False, and nothing, when the track has no region.
    static bool PitchFileText(const CSmsTrack& track, int region, std::string* text);
    // Writes that text completely or not at all; messages say why nothing was written. 0 written,
    // 1 no region, 2 the file could not be written.
    static int SavePitchFile(const CSmsTrack& track, int region, const std::string& path);
};
