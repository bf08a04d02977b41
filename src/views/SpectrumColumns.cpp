/*
 * Helpers for drawing and reading spectrum plots: mapping between data and pixels, phase
 * unwrapping and tracing, the nearest-partial text and the context menu. SpectrumMap::Of reduces a
 * pane's zoom and offset to a few factors, which X, Y and the phase traces then use for each
 * point. The phase traces expect the unwrapped curve to be made beforehand from the same phase
 * array.
 */
#include "views/SpectrumColumns.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFrame.h"

namespace views {

namespace {
constexpr double kTwoPi = 2.0 * M_PI;
}

const char* const kFftWindowTypeNames[12] = {"Hamming",
                                             "Kaiser-Bessel 1.7",
                                             "Kaiser-Bessel 1.8",
                                             "Kaiser-Bessel 1.9",
                                             "Kaiser-Bessel 2.0",
                                             "Kaiser-Bessel 2.5",
                                             "Kaiser-Bessel 3.0",
                                             "Kaiser-Bessel 3.5",
                                             "Blackman Harris 62dB",
                                             "Blackman Harris 70dB",
                                             "Blackman Harris 74dB",
                                             "Blackman Harris 92dB"};

int SpectrumPixel(double v)
{
    // NaN fails the comparison with itself. It and huge values are caught here because casting
    // them to int is undefined; the limits lie far outside a plot.
    if (!(v == v))
        return -100000;
    return static_cast<int>(std::clamp(v, -100000.0, 100000.0));
}

// A power of 32768 squared gives 0 dB. Zero power has no logarithm and gets the lowest float
// value, which SpectrumPixel later clamps.
double PowerLevel(double power)
{
    constexpr double kFullScaleDb = 90.30899869919435; // 20 log10(32768)
    return power > 0.0 ? 10.0 * std::log10(power) - kFullScaleDb : -FLT_MAX;
}

int SpectrumMap::Y(double v) const
{
    return SpectrumPixel(std::trunc(r.bottom - (v - B) * s));
}

// Counts columns from the plot's left edge, whereas Y returns a row that already includes the
// rectangle's position.
int SpectrumMap::X(double dataX) const
{
    return SpectrumPixel(std::trunc((dataX - x0) / u));
}

// T and B are the data values at the top and bottom edge, u is data per column and s is rows per
// unit. With T = 0, B = -100 and 200 rows, s is 2 and the value -50 lies 100 rows above the
// bottom. An empty span falls back to 1 to avoid dividing by zero.
SpectrumMap SpectrumMap::Of(const PlotPane& p)
{
    SpectrumMap m;
    m.r = p.PlotRect;
    const int W = std::max(m.r.width(), 1), H = std::max(m.r.height(), 1);
    const double xs = p.DataXStart, xe = p.DataXEnd;
    m.x0 = xs + (xe - xs) * p.XOffset;
    m.u = (xe - xs) / p.XZoom / W;
    if (!(m.u != 0.0))
        m.u = 1.0;
    const double yt = p.DataYStart, yb = p.DataYEnd;
    m.T = yt + (yb - yt) * p.YOffset;
    m.B = m.T + (yb - yt) / p.YZoom;
    m.s = m.T != m.B ? H / (m.T - m.B) : 1.0;
    return m;
}

std::vector<float> UnwrappedPhase(const float* phase, int n)
{
    std::vector<float> unwrapped(static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0)
        return unwrapped;
    double offset = 0.0;
    unwrapped[0] = phase[0];
    for (int i = 1; i < n; ++i) {
        // A step of more than half a turn counts as a wrap: from 3.0 to -3.0 the step is -6, so a
        // full turn is added and the result is 3.283.
        const double d = static_cast<double>(phase[i]) - phase[i - 1];
        if (d > M_PI)
            offset -= kTwoPi;
        else if (d < -M_PI)
            offset += kTwoPi;
        unwrapped[static_cast<std::size_t>(i)] = static_cast<float>(offset + phase[i]);
    }
    return unwrapped;
}

// Interpolates along the shorter way round, so the result may pass pi: halfway between 3.0 and
// -3.0 it is 3.142. The array needs at least one value.
double PhaseAt(const float* phase, int n, double x)
{
    const int i = std::clamp(static_cast<int>(x), 0, n - 1);
    double ph = phase[i];
    if (i < n - 1) {
        double next = phase[i + 1];
        if (next - ph > M_PI)
            next -= kTwoPi;
        else if (next - ph < -M_PI)
            next += kTwoPi;
        ph += (x - i) * (next - ph);
    }
    return ph;
}

void DrawPhaseTraces(platform::Painter& dc, const SpectrumMap& m, const float* phase,
                     const std::vector<float>& unwrapped, int n)
{
    if (n <= 0)
        return;
    CEnvelope envelope;
    envelope.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f, 20000.0f,
                       0.0f, n, /*uniformSpacing=*/1, /*floorGuard=*/0);
    // The cubic curve runs through unwrapped values because it would swing at the jumps of the
    // wrapped ones.
    envelope.SetUniformValues(unwrapped.data(), n);
    const platform::Rect r = m.r;
    const platform::Colour trace = platform::Colour::fromWord(0x96FFFF), wrapped = platform::Colour::fromWord(0xFF00FF);
    double k = 0.0, previousG = 0.0;
    int previousY = 0;
    for (int c = 0; c < r.width(); ++c) {
        const double D = m.x0 + c * m.u;
        const double ph = PhaseAt(phase, n, D);
        double G;
        if (c == 0) {
            // Starts the trace in the middle one of the three turns shown: phase 1 becomes 7.28,
            // phase -1 becomes 11.57.
            k = kTwoPi + (ph < 0.0 ? kTwoPi : 0.0);
            G = ph + k;
        } else {
            G = ph + k;
            if (G < previousG - M_PI) {
                k += kTwoPi;
                G += kTwoPi;
            } else if (G > previousG + M_PI) {
                k -= kTwoPi;
                G -= kTwoPi;
            }
        }
        // Folds the value into 0 to 6 pi: 20 becomes 1.15.
        G -= std::floor(G / (3 * kTwoPi)) * 3 * kTwoPi;
        previousG = G;
        const int y = m.Y(G);
        // A point is dropped only if its predecessor lies beyond the same edge.
        const bool bothAbove = c > 0 && y < r.top && previousY < r.top;
        const bool bothBelow = c > 0 && y >= r.bottom && previousY >= r.bottom;
        if (!bothAbove && !bothBelow)
            dc.setPixel(r.left + c, y, trace);
        previousY = y;
        const double J = envelope.GetValue(D);
        // Reduced to one turn, then drawn three times to fill the same range.
        const double M = J - std::floor(J / kTwoPi) * kTwoPi;
        for (double lift : {0.0, kTwoPi, 2 * kTwoPi})
            dc.setPixel(r.left + c, m.Y(M + lift), wrapped);
    }
}

std::string NearestPartialText(double x, double y, const float* frequencies, const float* magnitudes, int count,
                               double pixelsPerHz, double pixelsPerUnit)
{
    int best = -1;
    double distance = 1000000.0;
    for (int i = 0; i < count; ++i) {
        if (!(frequencies[i] > 0.0f) || magnitudes[i] == CSmsFrame::kNoPeak)
            continue;
        // The partial is chosen by frequency alone; on a tie the first one stays.
        if (std::fabs(x - frequencies[i]) < distance) {
            distance = std::fabs(x - frequencies[i]);
            best = i;
        }
    }
    if (best < 0)
        return {};
    const double f = frequencies[best], mag = magnitudes[best];
    const double dx = std::round(pixelsPerHz * std::fabs(x - f)), dy = std::round(pixelsPerUnit * std::fabs(y - mag));
    // The limit is a radius of about 31.6 pixels: offsets of 20 and 24 give 976 and pass, 30 and
    // 11 give 1021 and return no text.
    if (!(dx * dx + dy * dy < 1000.0))
        return {};
    char text[101];
    std::snprintf(text, sizeof text, "/nNearest partial n\xC2\xBA%d (%.4f Hz,%.4f Db)", best, f, mag);
    return text;
}

int TrackSpectrumContextMenu(platform::Point screen, platform::CommandTarget& window, int savePhaseCommand)
{
    using platform::MenuItem;
    const platform::MenuModel menu(
        352, {MenuItem::submenu("&Context",
                                {MenuItem::command(savePhaseCommand, "Save phase data"),
                                 MenuItem::submenu("Selected frame", {MenuItem::command(426, "Load Selected Frame..."),
                                                                      MenuItem::command(425, "Save selected frame...")}),
                                 MenuItem::submenu("Pitch", {MenuItem::command(424, "Save text pitch changes...")}),
                                 MenuItem::command(160, "Save sound..."), MenuItem::command(160, "Save sms..."),
                                 MenuItem::line(), MenuItem::command(11003, "Save instrument...")})});
    platform::trackPopup(menu, 0, screen, window);
    return 0;
}

} // namespace views
