// The column model of the sinusoidal-track drawing: for each pixel column of the track pane the
// frame of the track at the column's time, denormalised, and for each of its sinusoids the row it
// lies on and its position on the level ramp, with what joins it to the previous column. One work
// frame is reused column by column, so a long track is drawn without holding its frames; the two
// denormalised frames around a column are kept for the next columns between them. The window that
// draws the pane owns one per drawing; the track is borrowed and must not change during the drawing.
#pragma once

#include <vector>

#include "smsmodel/FrameList.h"
#include "smsmodel/SmsFrame.h"

class CEnvelope;
class CSmsTrack;

class CSinesColumnModel {
public:
    // What the drawing reads besides the track.
    struct Settings {
        const CSmsTrack* track = nullptr;
        bool normalizePitch = false;              // harmonic numbers 0 .. 400 on the y axis
        bool normalizeAmp = false;                // frames without their level; position (m + 50) x 0.01
        bool smoothEnvelope = false;              // position (m - shape(f / N) + 60) x 0.01
        const CEnvelope* levelCurve = nullptr;    // normalised magnitude to ramp position (identity when null)
        const CEnvelope* smoothedShape = nullptr; // read with smoothEnvelope
        int levelCount = 201;
        int enhanceValue = 0; // harmonics asked of the denormalisation when > 0
        // Pane geometry (client pixels) and view.
        int width = 0;
        int height = 0;
        int bottom = 0; // the pane's bottom row
        double xZoom = 1.0, xOffset = 0.0, yZoom = 1.0, yOffset = 0.0;
        int step = 1; // columns drawn: every step-th
    };

    // How one sinusoid of a column is drawn.
    struct Mark {
        enum Kind { kLine, kPixel };
        Kind kind = kPixel;
        int previousY = 0; // kLine: the row in the previous drawn column
        int y = 0;
        int level = 0; // trunc(Q), 0 .. levelCount - 1
    };

    explicit CSinesColumnModel(const Settings& settings);

    // The y axis top: 400 with normalizePitch, else the track's Nyquist frequency.
    double TopValue() const { return top_; }
    // The time a column stands for.
    double ColumnTime(int column) const { return column * secondsPerPixel_ + leftTime_; }
    // The row of value v (Hz, or harmonic number with normalizePitch).
    double RowOf(double v) const;
    // The ramp position Q (0 .. levelCount - 1) of a magnitude m (dB) at frequency f (Hz).
    double LevelPosition(double m, double f) const;

    // The column at pixel c, with what joins it to the column drawn before (the previous call).
    // Returns the marks of the sinusoids drawn; the model keeps each sinusoid's last point.
    const std::vector<Mark>& Column(int column);
    // The frame the last Column call fetched (denormalised): its sinusoids, and without normalizePitch
    // nothing else when it was interpolated.
    const CSmsFrame& Frame() const { return frame_; }
    // Forgets the previous column (the next column starts every sinusoid).
    void Restart() { previousCount_ = 0; }

    // The columns a change of the time selection redraws, aligned to the step and widened by two
    // steps on each side: [*lo, *hi). Times are seconds.
    void SelectionColumns(double oldStart, double oldEnd, double newStart, double newEnd, int* lo, int* hi) const;

private:
    Settings settings_;
    double top_ = 0.0;
    double secondsPerPixel_ = 0.0;
    double leftTime_ = 0.0;
    double visibleTop_ = 0.0;
    double visibleBottom_ = 0.0;
    int hop_ = 0;
    unsigned denormalizeSet_ = 7;
    SmsHarmonicFill fill_;
    CSmsFrame frame_;
    CFrameSweep sweep_;
    std::vector<double> previousFrequency_;
    std::vector<double> previousRow_;
    int previousCount_ = 0;
    std::vector<Mark> marks_;
};
