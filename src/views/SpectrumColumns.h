// What the spectrum windows share: the pane mapping of a spectrum pane, the per-column envelope
// that maps many bins onto one pixel column, the phase pane's wrapped and unwrapped traces, the
// window-type names and the "Nearest partial" readout.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "gui/ChildWnd.h"
#include "platform/CommandTarget.h"

namespace views {

// The window types of the spectral engine, indices 0 .. 11, as the type lists show them.
extern const char* const kFftWindowTypeNames[12];
// The save dialog's filter of the phase export.
constexpr const char* kPhaseExportFilter = "Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||";

// The spectrum windows' context menu 352 ("Save phase data" first) at the screen point, its commands
// sent to the window; 0.
int TrackSpectrumContextMenu(platform::Point screen, platform::CommandTarget& window, int savePhaseCommand);

// A pixel coordinate from a double, held where the painter's integers cannot overflow.
int SpectrumPixel(double v);
// 20 log10(sqrt(p) / 32768), the lowest float for p <= 0.
double PowerLevel(double power);

// The visible range of a spectrum pane in data units and its pixel mapping.
struct SpectrumMap {
    platform::Rect r;
    double x0 = 0.0, u = 1.0;         // visible start and units per pixel
    double T = 0.0, B = 0.0, s = 1.0; // visible top, bottom and pixels per unit
    int Y(double v) const;            // the pixel row of a value
    int X(double dataX) const;        // the pixel column (from the pane's left) of a data x
    static SpectrumMap Of(const PlotPane& p);
};

// The column envelope of values v(0 .. count - 1) indexed by the x data unit: per column the value
// at its start, the inner values (with spectrumCurve also the last one) and the value at its end
// give a top and a bottom row, joined to the previous column's.
template <typename Values, typename RowOf>
void DrawColumnEnvelope(platform::Painter& dc, const SpectrumMap& m, const Values& v, int count, const RowOf& yOf,
                        bool spectrumCurve, platform::Colour colour)
{
    if (count <= 0)
        return;
    const platform::Rect r = m.r;
    dc.setPen(colour);
    int pTop = 0, pBottom = 0;
    for (int c = 0; c < r.width(); ++c) {
        const double a = m.x0 + c * m.u, b = m.x0 + (c + 1) * m.u;
        const int i = std::clamp(static_cast<int>(a), 0, count - 1);
        const int j = std::clamp(static_cast<int>(b), 0, count - 1);
        const double left = i == count - 1 ? v(i) : v(i) + (a - i) * (v(i + 1) - v(i));
        const double right = j == count - 1 ? v(j) : v(j) + (b - j) * (v(j + 1) - v(j));
        double high = std::max(left, right), low = left;
        for (int k = i + 1; k <= (spectrumCurve ? j : j - 1); ++k) {
            high = std::max(high, static_cast<double>(v(k)));
            low = std::min(low, static_cast<double>(v(k)));
        }
        const int yTop = yOf(high), yBottom = yOf(low);
        if (c > 0) {
            const bool above = pTop < r.top && pBottom < r.top && yTop < r.top && yBottom < r.top;
            const bool below = pTop > r.bottom && pBottom > r.bottom && yTop > r.bottom && yBottom > r.bottom;
            if (!above && !below) {
                const int x = r.left + c;
                bool joined = false;
                if (pTop < yBottom) {
                    dc.moveTo(x - 1, pTop);
                    dc.lineTo(x, yBottom);
                    joined = true;
                } else if (pBottom > yTop) {
                    dc.moveTo(x - 1, pBottom);
                    dc.lineTo(x, yTop);
                    joined = true;
                }
                if (yTop != yBottom) {
                    // The vertical line from yTop down to yBottom (end excluded), as one span.
                    dc.fillRect(platform::Rect{x, std::min(yTop, yBottom) + (yTop > yBottom ? 1 : 0), x + 1,
                                               std::max(yTop, yBottom) + (yTop > yBottom ? 1 : 0)},
                                colour);
                } else if (spectrumCurve && !joined) {
                    dc.moveTo(x - 1, pTop);
                    dc.lineTo(x, yTop);
                }
            }
        }
        pTop = yTop;
        pBottom = yBottom;
    }
}

// The phase of n bins unwrapped: 2 pi steps where consecutive bins jump by more than pi.
std::vector<float> UnwrappedPhase(const float* phase, int n);
// The phase at fractional bin x, interpolated the short way round (bin n - 1 at and past it).
double PhaseAt(const float* phase, int n, double x);
// The phase pane's traces over its columns: the unwrapped phase reduced into 0 .. 2 pi at itself,
// + 2 pi and + 4 pi (magenta) and the column phase kept continuous and reduced into 0 .. 6 pi
// (pale yellow). `unwrapped` is UnwrappedPhase of the same bins.
void DrawPhaseTraces(platform::Painter& dc, const SpectrumMap& m, const float* phase,
                     const std::vector<float>& unwrapped, int n);

// The readout's "/nNearest partial ..." line: the partial nearest in frequency to x (first on ties)
// among those with a frequency and a peak, when it lies less than sqrt(1000) pixels from (x, y);
// empty otherwise. pixelsPerHz and pixelsPerUnit scale the distances.
std::string NearestPartialText(double x, double y, const float* frequencies, const float* magnitudes, int count,
                               double pixelsPerHz, double pixelsPerUnit);

} // namespace views
