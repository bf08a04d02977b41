// One per-frame quantity of the EpR model of a track shown over time and edited by hand: the
// resonances' centre frequencies or amplitudes (one curve per resonance and excitation resonance of
// the row), the excitation's gain, slope, slope depth or PM, or the hoarseness or breathiness of the
// frames' feature records. It maps the quantity to pixels of a pane, finds the curve nearest to the
// pointer, writes a value into every frame of a swept time span and removes a resonance from a run
// of frames. The editor windows paint what it computes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

class CSmsFrame;
class CSmsTrack;
struct SmsEpRRow;

class CEpRCurveModel {
public:
    enum Quantity {
        kResonanceFrequency = 0,
        kResonanceAmplitude,
        kExcitationGain,
        kExcitationSlope,
        kExcitationSlopeDepth,
        kExcitationPM,
        kHoarseness,
        kBreathiness
    };
    // Curve lists: the resonances, the excitation resonances, the frame's single value.
    enum List { kResonances = 0, kExcitationResonances = 1, kFrameValue = 2 };
    static constexpr int kHoarsenessEntry = 136;
    static constexpr int kBreathinessEntry = 137;
    static constexpr unsigned kHoarsenessMaskBit = 0x40000;
    static constexpr unsigned kBreathinessMaskBit = 0x80000;
    static constexpr double kDefaultFramePeriod = 0.005804988662131519;
    static constexpr double kNearLimit = 100.0; // squared pixels

    // The pane as drawn: the plot rectangle and its visible window of times and values.
    struct View {
        int left = 0, top = 0, width = 1, height = 1;
        double visibleStart = 0.0, secondsPerPixel = 1.0;
        double visibleTop = 1.0, visibleBottom = 0.0;
        double TimeAt(int x) const { return visibleStart + (x - left) * secondsPerPixel; }
        double ValueAt(int y) const { return visibleTop + (y - top) * (visibleBottom - visibleTop) / height; }
        double VisibleEnd() const { return visibleStart + width * secondsPerPixel; }
        double ValuePerPixel() const;
        int XOf(double t) const;
        // Values below the visible bottom lie on the bottom row.
        int YOf(double v) const;
        bool operator==(const View&) const = default;
    };
    // One drawn run of a curve: consecutive frame pairs that both hold the entry.
    struct Polyline {
        int list = kResonances;
        int index = 0;
        bool selected = false;
        std::vector<platform::Point> points;
    };
    struct Near {
        int resonance = -1;
        int excitationResonance = -1;
        bool Found() const { return resonance >= 0 || excitationResonance >= 0; }
    };

    explicit CEpRCurveModel(Quantity quantity) : quantity_(quantity) {}

    void SetTrack(CSmsTrack* track) { track_ = track; }
    CSmsTrack* Track() const { return track_; }
    void SetRow(int row) { row_ = static_cast<char>(row ? 1 : 0); }
    int Row() const { return row_; }
    Quantity GetQuantity() const { return quantity_; }
    bool PerResonance() const { return quantity_ <= kResonanceAmplitude; }
    // Amplitude editor: relative to the excitation (1) or absolute (0). Frequency editor: Hz (1) or
    // semitones re 440 Hz (0).
    void SetAlternative(bool on) { alternative_ = on; }
    bool Alternative() const { return alternative_; }

    // The y range, top and bottom, and the readout unit.
    double Top() const;
    double Bottom() const;
    const char* Unit() const;
    double FramePeriod() const;

    // The value drawn for entry index of the list in frame; false when the frame does not hold it.
    bool ValueOf(const CSmsFrame& frame, int list, int index, double* value) const;
    // The frame under time t (looked up at t plus half a frame period); null when none.
    CSmsFrame* FrameAt(double t) const;

    // The curves over the view's time span; selected entries are marked.
    std::vector<Polyline> Curves(const View& view, int selectedResonance, int selectedExcitation) const;
    // Curves as above for the painter, kept between calls for the resonance quantities while the view,
    // the row, the mode, the track's visible frames and every EpR row (eprrevision) are unchanged; only
    // the marks of the selected entries are set anew. Valid until the next call; call it with the
    // track's lock held.
    const std::vector<Polyline>& DrawnCurves(const View& view, int selectedResonance, int selectedExcitation);
    // The entry within 10 pixels vertically of value m in the frame under time t.
    Near Nearest(double t, double m, double valuePerPixel) const;

    // Writes m into the frame for the selection (resonance editors) or as its value; false when the
    // frame lacks what is written.
    bool Write(CSmsFrame* frame, int selectedResonance, int selectedExcitation, double m) const;
    // Writes m into the frame under every frame-period step of the time span between pixel columns
    // lastX (-1: none) and x, clamped to the visible span. The frames written.
    int WriteSpan(const View& view, int lastX, int x, int selectedResonance, int selectedExcitation, double m) const;
    // Removes the selected entry from the run of frames around the one under time t that hold it.
    // The frames changed.
    int DeleteRun(double t, int selectedResonance, int selectedExcitation) const;

    // PM v into an excitation of slope depth d: the slope s < 0 whose curve d' (e^(6000 s) - 1) is v
    // at 6000 Hz. False (nothing changed) for a depth of 0.
    static bool SetPM(double v, float* slope, float* depth);
    static double PMOf(float slope, float depth);
    // Semitones re 440 Hz of hz (the lowest float for hz <= 0) and back; the note name of semitones.
    static double Semitones(double hz);
    static double Hertz(double semitones);
    static const char* NoteName(double semitones);
    // The cursor readout: x and its position, the value and the near entry's line ("/n" between).
    std::string Readout(double x, double y, const std::string& xUnit, const Near& near, double hoverTime) const;

private:
    double Excitation(const CSmsFrame& frame, double frequency) const;
    // The value drawn for a resonance (or excitation resonance) the frame's row epr holds.
    double EntryValue(const CSmsFrame& frame, const SmsEpRRow& epr, bool excitation, int index) const;
    bool WriteFrameValue(CSmsFrame* frame, double m) const;

    // What Curves walks for the view besides the rows: the visible regions, their starts and frames.
    void Layout(const View& view, std::vector<std::uint64_t>* out) const;

    struct CurveCache {
        bool valid = false;
        const CSmsTrack* track = nullptr;
        char row = 0;
        bool alternative = true;
        View view;
        std::uint64_t revision = 0;
        std::vector<std::uint64_t> layout, scratch;
        std::vector<Polyline> curves;
    };

    Quantity quantity_;
    CurveCache cache_;
    CSmsTrack* track_ = nullptr;
    char row_ = 0;
    bool alternative_ = true;
};
