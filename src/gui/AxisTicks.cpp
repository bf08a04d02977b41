/*
 * The code computes where the tick marks of a horizontal or vertical axis go and what they say.
 * Both functions choose a power of ten as the step from the span, start at a multiple of it near
 * the start value and turn each value into a pixel offset. A tick's distance from a multiple of
 * ten steps decides whether it is major, and minor ticks get text only where the pixels between
 * ticks allow it. No state is kept between calls.
 */
#include "gui/AxisTicks.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace gui {

namespace {

// Labels are formatted into a buffer of the original's size.
std::string Format(const char* format, double v)
{
    // Longer text is cut at 249 characters; 1e300 printed with "%.0f" would need 301.
    char buffer[250];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string Format(const char* format, double a, double b)
{
    char buffer[250];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// A step count never runs away on absurd spans.
constexpr int kMaxTicks = 10000;

} // namespace

// Converting a NaN or an out-of-range double to int is undefined in C++, so NaN becomes 0 and
// large values stop at the int limits. Fractions are dropped towards zero: -2.9 gives -2.
int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::vector<AxisTick> ComputeXTicks(double start, double span, int width)
{
    std::vector<AxisTick> ticks;
    // Written as a negation so that a NaN span is rejected along with zero and negative ones.
    if (!(span > 0.0) || !std::isfinite(span) || !std::isfinite(start) || width <= 0)
        return ticks;
    const double lg = std::log10(span / 10.0);
    // The offsets keep the span between about 8 and 79 steps. Span 50 gives lg 0.70 and e 0, so
    // step 1; span 90 gives lg 0.95 and e 1, so step 10.
    const int e = lg > 0.0 ? TruncToInt(lg + 0.1) : TruncToInt(lg - 0.9);
    const double step = std::pow(10.0, e);
    const int n = std::min(TruncToInt(span / step + 1.0), kMaxTicks);
    // The first tick may lie before the start: start 12.25 with step 1 gives 12, which at 10
    // pixels per unit is position -2.
    const double first = std::trunc(start / step + 0.5) * step;
    const double pixelsPerUnit = width / span;
    const int pixelsPerStep = TruncToInt(pixelsPerUnit * step);
    // Major ticks are ten steps apart and need one decimal less than minor ones: with step 0.01
    // they read 0.1 and 0.11.
    const char* majorFormat = e >= -1   ? "%.0f"
                              : e == -2 ? "%.1f"
                              : e == -3 ? "%.2f"
                              : e == -4 ? "%.3f"
                              : e == -5 ? "%.4f"
                                        : "%f";
    const char* minorFormat = e >= 0    ? "%.0f"
                              : e == -1 ? "%.1f"
                              : e == -2 ? "%.2f"
                              : e == -3 ? "%.3f"
                              : e == -4 ? "%.4f"
                                        : "%f";
    for (int i = 0; i < n; ++i) {
        // Computed from the index instead of by repeated addition, so rounding errors do not build
        // up.
        const double v = first + i * step;
        AxisTick tick;
        tick.position = TruncToInt((v - start) * pixelsPerUnit);
        const double t = v / (10.0 * step);
        tick.major = std::fabs(t - std::trunc(t + 0.05)) < 0.05;
        if (tick.major)
            tick.label = Format(majorFormat, v);
        else if (pixelsPerStep > 30)
            tick.label = Format(minorFormat, v);
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// Unlike the horizontal axis, the span may be negative. Step and pixelsPerUnit then both change
// sign, so positions still grow: span -50 over 500 pixels gives step -10 and 100 pixels per step.
std::vector<AxisTick> ComputeYTicks(double start, double span, int height, bool pitch)
{
    std::vector<AxisTick> ticks;
    if (span == 0.0 || !std::isfinite(span) || !std::isfinite(start) || height <= 0)
        return ticks;
    const double lg = std::log10(std::fabs(span) / 10.0);
    // Coarser than the horizontal axis, about 5 to 48 steps: span 50 gives lg 0.70 and e 1, so
    // step 10.
    const int e = lg > 0.0 ? TruncToInt(lg + 0.32) : TruncToInt(lg - 0.68);
    const double step = span > 0.0 ? std::pow(10.0, e) : -std::pow(10.0, e);
    // The extra ticks can run past the end: span 50 with step 10 gives 8 ticks, from 0 up to 70.
    const int n =
        std::min(TruncToInt(std::fabs(static_cast<double>(static_cast<float>(span)) / step) + 3.0), kMaxTicks);
    const double first = span > 0.0 ? std::trunc(start / step + 0.5) * step : std::trunc(start / step - 0.5) * step;
    const double pixelsPerUnit = height / span;
    const int pixelsPerStep = TruncToInt(pixelsPerUnit * step);
    for (int i = 0; i < n; ++i) {
        const double v = first + i * step;
        // The printed number: the value, or on a pitch axis the frequency of that many octaves above 440 Hz.
        const double shown = pitch ? 440.0 * std::pow(2.0, v) : v;
        AxisTick tick;
        tick.position = TruncToInt((v - start) * pixelsPerUnit);
        const double t = v / (10.0 * step);
        // The small margin, applied away from zero, lets 1.9999 or -1.9999 count as a whole number
        // despite rounding.
        const double k = t > 0.0 ? std::trunc(t + 0.005) : std::trunc(t - 0.005);
        const double distance = std::fabs(t - k);
        tick.major = distance < 0.05;
        if (tick.major) {
            // Zero is singled out so that it prints without decimals or an exponent, however small
            // the step.
            if (v == 0.0 || e >= -1)
                tick.label = Format("%.0f", shown);
            else if (e == -2)
                tick.label = Format("%.1f", shown);
            else if (e == -3)
                tick.label = Format("%.2f", shown);
            else if (e == -4)
                tick.label = Format("%.3f", shown);
            else if (e == -5)
                tick.label = Format("%.0fE-4", shown * 10000.0);
            else
                tick.label = Format("%.0fE%.0f", shown * std::pow(10.0, -1 - e), e + 1.0);
        } else {
            bool labelled = false;
            if (n < 25) {
                // Distance in hundredths; the added 1 absorbs rounding, so 0.2 gives about 21. The
                // d % 20 test then picks every second tick, and d % 50 only the one halfway
                // between majors.
                const int d = TruncToInt(distance * 100.0 + 1.0);
                if (pixelsPerStep >= 20)
                    labelled = true;
                else if (pixelsPerStep >= 15)
                    labelled = d % 20 < 5;
                else if (pixelsPerStep >= 5)
                    labelled = d % 50 < 5;
            }
            if (labelled) {
                if (v == 0.0 || e >= 0)
                    tick.label = Format("%.0f", shown);
                else if (e == -1)
                    tick.label = Format("%.1f", shown);
                else if (e == -2)
                    tick.label = Format("%.2f", shown);
                else if (e == -3)
                    tick.label = Format("%.3f", shown);
                else if (e == -4)
                    tick.label = Format("%.4f", shown);
                else
                    tick.label = Format("%.0fE%.0f", shown * std::pow(10.0, -e), static_cast<double>(e));
            }
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

} // namespace gui
