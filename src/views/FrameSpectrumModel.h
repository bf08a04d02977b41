// The frame model of the frame-spectrum pane of the sinusoidal-track window: the frame of the track
// at the window's time (interpolated between its neighbours on request), denormalised, and what the
// pane draws of it as pixel positions: the peaks, the peak shape, the smoothed shape with its
// correction arrows, the trend curve, the zone points of the current frame, the excitation curve,
// the excitation resonances, the resonances and the residual shape of one EpR row, the output-sines
// overlay and the harmonic grid. Built once per drawing; it reads the track and the frame and
// changes neither. The window owns it for the drawing; track and frames are borrowed.
#pragma once

#include <string>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"

class CSmsTrack;

class CFrameSpectrumModel {
public:
    struct Settings {
        const CSmsTrack* track = nullptr;
        const CSmsFrame* currentFrame = nullptr; // the frame whose zone points are shown (mode 0)
        double time = 0.0;
        int displayMode = 1; // 0 zone points, 1 resonances, 2 excitation
        bool interpolateFrames = false;
        bool smoothEnvelope = false;
        bool showShapeCorrection = false;
        int enhanceValue = 0;
        int row = 0;           // EpR row
        int viewKind = 2;      // 22 adds the output-sines overlay
        int selectedItem = -1; // zone point
        int selectedResonance = -1;
        int selectedExcitationResonance = -1;
        // Pane geometry (client pixels) and view.
        int left = 0, width = 0, bottom = 0, height = 0;
        double xZoom = 1.0, xOffset = 0.0, yZoom = 1.0, yOffset = 0.0;
    };

    struct Pixel {
        int x = 0, y = 0;
    };
    // One curve, one row per column (columns 0 .. Columns() - 1); absent columns hold kNoRow.
    static constexpr int kNoRow = -2147483647;

    // The frame between a (factor 0) and b (factor 1) into out (Interpolate with options 3); when both
    // hold a spectral shape and zone points of the same count, out's shape is their shapes morphed
    // along the map of the zone points (the first and last pinned at 0 and 1).
    static void InterpolateWithZones(const CSmsFrame& a, const CSmsFrame& b, float factor, unsigned mask,
                                     int sampleRate, int size, CSmsFrame* out);
    using Curve = std::vector<int>;
    struct Resonance {
        Curve rows; // response (plus the excitation curve when the row has one) per column
        bool selected = false;
        Pixel label; // centre of the index label ("%d"), 18 pixels above the peak value
        std::string text;
    };
    struct ZonePoint {
        Pixel at;
        bool selected = false;
        bool labelled = false; // the value is written, 20 pixels above
        std::string text;
    };
    struct Arrow {
        int column = 0, from = 0, to = 0; // smoothed shape row, peak shape row
    };

    explicit CFrameSpectrumModel(const Settings& settings);

    // The pane shows a frame: 0 <= time <= the track's duration.
    bool HasFrame() const { return hasFrame_; }
    const CSmsFrame& DisplayFrame() const { return display_; }
    int Columns() const { return columns_; }
    double ColumnFrequency(int column) const;
    int XOf(double frequency) const;
    int YOf(double value) const;
    // E(f) = G + D (e^(S f) - 1) of the row; 0 without its excitation.
    double ExcitationAt(double frequency) const;
    bool HasExcitation() const { return hasExcitation_; }

    Curve peakShape;     // empty when there are fewer than two peaks
    Curve smoothedShape; // mode 0 with smoothEnvelope
    CEnvelope smoothedEnvelope;
    std::vector<Arrow> arrows; // every tenth column with showShapeCorrection
    Curve trend;               // empty when not drawn
    std::vector<ZonePoint> zonePoints;
    Curve excitation; // mode 1 and 2 with the row's excitation
    std::vector<Resonance> excitationResonances;
    Curve residualShape;
    std::vector<Resonance> resonances;
    std::vector<Pixel> modelPeaks;  // the peaks of modes 1 and 2
    std::vector<Pixel> outputSines; // every fourth column of the output overlay
    std::vector<Pixel> peaks;       // inside the pane
    bool connectPeaks = false;      // the frame has a pitch
    double trendOffset = 0.0;       // m0 of the trend curve

    // The frequencies of the harmonic grid above f0 (k f0 for k = 2, 3, ... within the pane).
    std::vector<int> HarmonicColumns(double f0) const;

private:
    void BuildDisplayFrame();
    void BuildCurves();
    void BuildTrend();
    void BuildZonePoints();
    void BuildEpR();
    void BuildOutputSines();
    // An envelope through the peaks (f / N, magnitude + level), ends lowered by `drop` dB; false
    // with fewer than two points.
    bool PeakEnvelope(const CSmsFrame& frame, signed char interpolation, float drop, CEnvelope* out) const;
    Curve SampleEnvelope(const CEnvelope& envelope, double offset) const;
    Curve Response(const CResonance& resonance, bool addExcitation) const;

    Settings s_;
    bool hasFrame_ = false;
    bool hasExcitation_ = false;
    double nyquist_ = 22050.0;
    double period_ = 0.0;
    int hop_ = 0;
    int columns_ = 0;
    double visibleBottom_ = 0.0;
    double scale_ = 0.0;
    float gain_ = 0.0f, depth_ = 0.0f, slope_ = 0.0f;
    float pitch_ = 0.0f; // Hz, of the frame before its denormalisation
    CSmsFrame display_;
};
