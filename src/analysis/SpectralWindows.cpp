#include "analysis/SpectralWindows.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/Phase.h"

namespace {

// Scales the raw values to sum 2 and stores them; false (values stored unscaled) for a zero sum.
bool StoreScaledToSumTwo(const std::vector<double>& raw, float* out)
{
    double sum = 0.0;
    for (double v : raw)
        sum += v;
    const bool scalable = sum != 0.0 && std::isfinite(sum);
    const double scale = scalable ? 2.0 / sum : 1.0;
    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = static_cast<float>(raw[i] * scale);
    return scalable;
}

// a0 - a1 cos(2 pi x) + a2 cos(4 pi x) - a3 cos(6 pi x) ... at x = i / (count - 1); the coefficients
// are the single-precision constants of the window lists.
std::vector<double> RawCosineWindow(int count, std::initializer_list<float> coefficients)
{
    std::vector<double> raw(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) / (count - 1);
        double v = 0.0;
        int k = 0;
        for (float a : coefficients) {
            v += (k % 2 ? -1.0 : 1.0) * static_cast<double>(a) * std::cos(kTwoPi * k * x);
            ++k;
        }
        raw[static_cast<size_t>(i)] = v;
    }
    return raw;
}

std::vector<double> RawKaiserWindow(int count, double alpha)
{
    std::vector<double> raw(static_cast<size_t>(count));
    const double beta = kPi * alpha;
    const double denominator = BesselI0(beta);
    const int half = count / 2;
    // The abscissa is 2i / count (not 2i / (count - 1)), so the end values stay above 1 / I0(beta).
    const int last = count % 2 ? half : half - 1;
    for (int i = 0; i <= last; ++i) {
        const double r = 2.0 * i / count;
        raw[static_cast<size_t>(half + i)] = BesselI0(beta * std::sqrt(1.0 - r * r)) / denominator;
    }
    for (int i = 0; i < half; ++i)
        raw[static_cast<size_t>(i)] = raw[static_cast<size_t>(count - 1 - i)];
    return raw;
}

std::vector<double> RawTriangularWindow(int count)
{
    std::vector<double> raw(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        raw[static_cast<size_t>(i)] = 2.0 * std::min(i, count - 1 - i) / (count - 1);
    return raw;
}

constexpr double kKaiserAlpha[] = {1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5};

std::vector<double> RawWindow(int count, int type)
{
    if (type >= kKaiserWindowFirst && type <= kKaiserWindowLast)
        return RawKaiserWindow(count, kKaiserAlpha[type - kKaiserWindowFirst]);
    switch (type) {
    case kHammingWindow:
        return RawCosineWindow(count, {0.54f, 0.46f});
    case kBlackmanHarris70Window:
        return RawCosineWindow(count, {0.42323f, 0.49755f, 0.07922f});
    case kBlackmanHarris74Window:
        return RawCosineWindow(count, {0.47f, 0.45f, -0.01f, 0.01f});
    case kBlackmanHarris92Window:
        return RawCosineWindow(count, {0.35875f, 0.48829f, 0.14128f, 0.01168f});
    case kTriangularWindow:
        return RawTriangularWindow(count);
    default:
        return RawCosineWindow(count, {0.44959f, 0.49364f, 0.05677f});
    }
}

using WindowTables = std::array<std::vector<float>, kWindowTableTypes>;

std::unique_ptr<WindowTables> BuildWindowTables()
{
    auto tables = std::make_unique<WindowTables>();
    for (int type = 0; type < kWindowTableTypes; ++type) {
        // Row 10 holds the standard four-term 74 dB window, not the type-10 formula.
        const std::vector<double> raw =
            type == kBlackmanHarris74Window
                ? RawCosineWindow(kWindowTableLength, {0.40217f, 0.49703f, 0.09892f, 0.00183f})
                : RawWindow(kWindowTableLength, type);
        std::vector<float> scaled(kWindowTableLength);
        StoreScaledToSumTwo(raw, scaled.data());
        std::vector<float>& row = (*tables)[static_cast<size_t>(type)];
        row.resize(kWindowTableLength);
        for (int i = 0; i < kWindowTableLength; ++i)
            row[static_cast<size_t>(i)] = static_cast<float>(std::round(scaled[static_cast<size_t>(i)] * 1e6) / 1e6);
    }
    return tables;
}

} // namespace

double BesselI0(double x)
{
    // Sum over k of ((x/2)^k / k!)^2, fifty terms without an early stop.
    double sum = 0.0;
    double term = 1.0; // (x/2)^k / k!
    for (int k = 0; k < 50; ++k) {
        if (k > 0)
            term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

void MakeHammingWindow(int count, float* out)
{
    ComputeWindow(count, kHammingWindow, out);
}

void MakeKaiserWindow(int count, float* out, double alpha)
{
    if (count >= 2)
        StoreScaledToSumTwo(RawKaiserWindow(count, alpha), out);
}

void MakeBlackmanHarris62Window(int count, float* out)
{
    ComputeWindow(count, kBlackmanHarris62Window, out);
}

void MakeBlackmanHarris70Window(int count, float* out)
{
    ComputeWindow(count, kBlackmanHarris70Window, out);
}

void MakeBlackmanHarris74Window(int count, float* out)
{
    ComputeWindow(count, kBlackmanHarris74Window, out);
}

void MakeBlackmanHarris92Window(int count, float* out)
{
    ComputeWindow(count, kBlackmanHarris92Window, out);
}

void MakeTriangularWindow(int count, float* out)
{
    ComputeWindow(count, kTriangularWindow, out);
}

int ComputeWindow(int count, int type, float* out)
{
    if (count < 2 || !out)
        return 1;
    return StoreScaledToSumTwo(RawWindow(count, type), out) ? 0 : 1;
}

const float* WindowTableRow(int type)
{
    static const std::unique_ptr<WindowTables> tables = BuildWindowTables();
    if (type < 0 || type >= kWindowTableTypes)
        return nullptr;
    return (*tables)[static_cast<size_t>(type)].data();
}

void ResampleWindowTable(int count, int type, float* out)
{
    const float* row = WindowTableRow(type);
    if (!row || count < 2 || count > kWindowTableLength)
        return;
    const int64_t step = int64_t{10000} * 65536 / (count - 1);
    std::vector<double> picked(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        picked[static_cast<size_t>(i)] = row[(32768 + i * step) >> 16];
    StoreScaledToSumTwo(picked, out);
}

double WindowNormalizationRatio(int type)
{
    static constexpr double kRatio[] = {1.8518435955048, 1.8929491043091, 1.9445765018463, 1.9949405193329,
                                        2.0441184043884, 2.2745671272278, 2.4840998649597, 2.6774570941925,
                                        2.2242465019226, 2.3627805709839, 2.4865102767944, 2.7874565124512,
                                        2.0002224445343};
    if (type >= 0 && type <= kTriangularWindow)
        return kRatio[type];
    // The rectangular window takes the value the 74 dB engines give it whatever the engine's type;
    // other types are windows of type 8.
    if ((type & 0xFF) == kRectangularWindow)
        return 2.0;
    return kRatio[kBlackmanHarris62Window];
}

float WindowTransformAtBin(float binOffset, float zeroPadding)
{
    const double x = zeroPadding > 1.0f ? binOffset / zeroPadding : binOffset;
    const double theta = static_cast<float>(x * kTwoPi / 512.0);
    const double delta = kTwoPi / 512.0;
    // Dirichlet kernels of 512 points at phi = theta + j delta, j = -3 .. 3. Since 256 delta is pi
    // they share sin(256 phi) up to its sign, and sin(phi / 2) follows from theta / 2 by the angle
    // sum: three sines for the seven kernels (the synthesis calls this per partial and bin).
    static const struct HalfSteps {
        double s[4], c[4];
        HalfSteps()
        {
            for (int j = 0; j < 4; ++j) {
                s[j] = std::sin(j * kTwoPi / 1024.0);
                c[j] = std::cos(j * kTwoPi / 1024.0);
            }
        }
    } half;
    const double top = std::sin(256.0 * theta);
    const double sh = std::sin(theta / 2.0), ch = std::cos(theta / 2.0);
    auto dirichlet = [&](int j) {
        const double s = j >= 0 ? sh * half.c[j] + ch * half.s[j] : sh * half.c[-j] - ch * half.s[-j];
        if (theta + j * delta == 0.0 || s == 0.0)
            return 512.0;
        return ((j & 1) ? -top : top) / s;
    };
    const double sum = 0.47 * dirichlet(0) + 0.225 * (dirichlet(-1) + dirichlet(1)) -
                       0.005 * (dirichlet(-2) + dirichlet(2)) + 0.005 * (dirichlet(-3) + dirichlet(3));
    return static_cast<float>(sum / (0.47 * 512.0));
}
