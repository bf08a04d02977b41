// The residual of an SMS track as a spectrogram: for every pixel column a time, for every row a
// frequency, and the residual magnitude there (a frame without residual magnitudes shows its
// residual envelope, which spans the track's Nyquist frequency) (interpolated between the two frames around the time
// and the two bins around the frequency, plus the residual level) as a level of a colour ramp; and
// the residual's overall level per column as a curve. The frame pair is found once at the first
// column and advanced column by column; the row-to-bin map is made once per drawing.
#pragma once

#include <cstdint>
#include <vector>

class CSmsFrame;
class CSmsTrack;

class ResidualSpectrogram {
public:
    // The residual bins span 0 .. 22050 Hz whatever the track's rate.
    static constexpr double kBinTop = 22050.0;
    // Top and bottom of the logarithmic scale: octaves re 440 Hz.
    static constexpr double kLogTop = 5.0;
    static constexpr double kLogBottom = -6.0;

    struct RowBin {
        int bin = 0;         // lower bin
        float fraction = 0;  // toward the next bin
    };
    struct View {
        double start = 0.0;           // time of column 0
        double secondsPerPixel = 0.0; // > 0
        int width = 0;
        int height = 0;
        double top = 0.0; // frequency (or octave) of the top row's upper edge and the bottom row
        double bottom = 0.0;
        bool logScale = false;
        bool normalize = false;
        int levelCount = 201;
        double binTop = kBinTop; // the frequency of the last bin
    };

    // Row i counted from the bottom: f = bottom + i / height x (top - bottom) (440 x 2^f on the
    // logarithmic scale), bin position f x (N - 1) / 22050. Rows at or above the last bin read it.
    static std::vector<RowBin> RowMap(const View& view, int binCount);
    // The ramp level of a residual magnitude (dB): ((m + 100) or with normalize (m + 50)) / 100,
    // limited to 0..1, to the power 0.8, times levelCount - 1.
    static int RampLevel(double magnitude, bool normalize, int levelCount);
    // Levels of every pixel column by column (levels[c x height + row], row 0 at the top); -1 where no frame is drawn (columns
    // before the first frame, frames without residual).
    static void Render(const CSmsTrack& track, const View& view, std::vector<std::int16_t>* levels);
    // The same levels as colours[level] into width x height pixels row by row (row 0 at the top),
    // background where no frame is drawn; with curve, the LevelCurve values too (in the same pass).
    static void RenderColours(const CSmsTrack& track, const View& view, const std::uint32_t* colours,
                              std::uint32_t background, std::uint32_t* pixels, std::vector<double>* curve = nullptr);
    // The level curve per column: 20 log10(sqrt(S) / 32768) + 100 with S the power of the column's
    // interpolated residual bins; -FLT_MAX where there is no residual or S is 0.
    static void LevelCurve(const CSmsTrack& track, const View& view, std::vector<double>* values);
    // The same for one frame's residual.
    static double FrameLevel(const float* magnitudes, int count);
    // The level of the bins interpolated from a (w = 0) toward b (w = 1).
    static double PairLevel(const float* a, const float* b, float w, int count);
};
