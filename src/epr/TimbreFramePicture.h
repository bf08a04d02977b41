// What the Timbre Frame window draws of one timbre frame, as pixel positions: the spectral shape, the
// sinusoid peaks, the zone points (zone-point mode), and for one EpR row the excitation curve, the
// excitation resonances, the spectral-shape residual, the resonances and the model misfit. Built once
// per drawing from a working copy of the frame (the frame itself is not changed).
#pragma once

#include <string>
#include <vector>

#include "smsmodel/SmsFrame.h"

class CTimbreFramePicture {
public:
    static constexpr int kZonePointMode = 0;
    static constexpr int kResonanceMode = 1;
    static constexpr int kExcitationMode = 2;
    // The EpR components of both rows.
    static constexpr unsigned kEpRBits = 0x07E00000;

    struct Settings {
        const CSmsFrame* frame = nullptr; // null: nothing but the background
        double nyquist = 22050.0;
        int editMode = kResonanceMode;
        int row = 0;
        int slider = 0; // harmonics the copy is completed to (0: none)
        int selectedZonePoint = -1;
        int selectedResonance = -1;
        int selectedExcitationResonance = -1;
        // Pane geometry (client pixels, bottom exclusive) and view.
        int left = 0, width = 0, bottom = 0, height = 0;
        double xZoom = 1.0, xOffset = 0.0, yZoom = 1.0, yOffset = 0.0;
    };
    static constexpr int kNoRow = -2147483647;
    using Curve = std::vector<int>; // one row per column; kNoRow where nothing is drawn
    struct Pixel {
        int x = 0, y = 0;
    };
    struct Resonance {
        Curve rows;
        bool selected = false;
        Pixel label; // centre of the index text, 20 pixels above the peak
        std::string text;
    };
    struct ZonePoint {
        Pixel at;
        bool selected = false;
        bool labelled = false;
        std::string text;
    };

    explicit CTimbreFramePicture(const Settings& settings);

    int Columns() const { return columns_; }
    double ColumnFrequency(int column) const;
    int XOf(double frequency) const;
    int YOf(double value) const;
    // gain + slopeDepth (e^(slope f) - 1) of the shown row; 0 without its excitation.
    double ExcitationAt(double frequency) const;
    // The working copy after its expansion (sinusoids in Hz and dB).
    const CSmsFrame& DisplayFrame() const { return copy_; }
    // The copy holds sinusoids or an EpR component of the shown row (step that gates the layers).
    bool HasLayers() const { return layers_; }

    Curve shape;
    std::vector<Pixel> peaks; // joined by lines, the first from the pane's bottom-left corner
    std::vector<ZonePoint> zonePoints;
    Curve excitation;
    bool boldExcitation = false;
    std::vector<Resonance> excitationResonances;
    Curve residualShape;
    std::vector<Resonance> resonances;
    std::vector<Pixel> modelPeaks; // the peaks again, over the EpR layers
    std::vector<Pixel> misfit;

private:
    void BuildEpR();
    void BuildMisfit(const CEnvelope& shape, float level);
    Curve Response(const CResonance& resonance) const;
    Resonance Drawn(const CResonance& resonance, int index, bool selected) const;

    Settings s_;
    CSmsFrame copy_;
    int columns_ = 0;
    double visibleBottom_ = -140.0;
    double scale_ = 0.0;
    bool hasExcitation_ = false;
    bool layers_ = false;
    float gain_ = 0.0f, depth_ = 0.0f, slope_ = 0.0f;
};
