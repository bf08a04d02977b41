#include "smsmodel/ResonanceTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// How the tables are generated.
//
// The known values of the tables are a taper w(d) at twelve distances d from the centre, four sample rows
// of the response (bandwidths 20, 120, 520 and 1500 Hz at twelve columns), two sample rows of the phase
// (20 and 1500 Hz at eight columns), all held to 8 decimals, and the column where the widest row becomes 0.
// Everything else is built to pass through those values smoothly:
//
//   response(B, d) = round8( L(B, d) * 1.00000007 * exp(-2.43246e-7 d^2 + s(d) + e(B, d)) )
//   phase(B, d)    = round8( -2 atan(2d / B) + d (2.849517e-4 - 6.76e-9 B) + q(B, d) )
//
// with the Lorentzian L(B, d) = 1 / (1 + (2d / B)^2) and round8 rounding to 8 decimals (which also makes
// the far tail of every row exactly 0). The three small corrections are curves of the same construction
// (FittedCurve): a weighted least-squares polynomial in d / 8000 that carries the shape, plus a natural
// cubic spline through whatever the polynomial still misses at the known values, each known value being
// moved only as far as needed to land inside its rounding interval (less a small margin). The spline part
// stays below 1e-8, so the curves are as smooth as the polynomials.
//
// - s(d), the taper's log-deviation from the Gaussian: even powers (d/8000)^2 .. (d/8000)^18, fitted to the
//   twelve taper values, to the 20 Hz row (which has no correction of its own: e(20, d) = 0) at the
//   distances where no taper value is known, and to the cut-off of the widest row (0 from column 1543 on:
//   at 7712.5 Hz the response of 1500 Hz crosses half a unit of the 8th decimal).
// - e(B, d), the bandwidth's own log-correction: (d/8000)^2 and (d/8000)^4 fitted per known row (120, 520,
//   1500 Hz), then a natural cubic spline across the four known bandwidths for every other row.
// - q(B, d), the phase correction: odd powers (d/8000), ^3, ^5 fitted per known phase row, linear in B
//   between 20 and 1500 Hz.

namespace {

constexpr double kGaussian = 2.43246e-7;
constexpr double kTaperAtCentre = 1.00000007;
constexpr double kLinearPhase = 2.849517e-4;
constexpr double kLinearPhasePerBandwidth = 6.76e-9;
constexpr double kColumnHz = 5.0;
constexpr double kSpanHz = 8000.0;
constexpr double kHalfStep = 0.5e-8; // half the step of 8 decimals
constexpr double kMargin = 0.05e-8;  // generated known values stay this far inside their rounding interval

struct Known {
    double hz;
    double value;
};

const Known kTaper[] = {{100, 0.99757054},  {250, 0.98491206},  {500, 0.94100042},  {1000, 0.78408053},
                        {1500, 0.57851818}, {2000, 0.37797785}, {3000, 0.11204418}, {4000, 0.02042933},
                        {5000, 0.00229226}, {6000, 0.00015852}, {7000, 0.00000681}};

constexpr int kRowCount = 4;
const double kRowBandwidth[kRowCount] = {20, 120, 520, 1500};
const int kRowColumn[] = {1, 2, 4, 10, 20, 40, 100, 200, 400, 800, 1000};
constexpr int kRowColumnCount = sizeof(kRowColumn) / sizeof(kRowColumn[0]);
const double kRowValue[kRowCount][kRowColumnCount] = {
    {0.79999519, 0.49998787, 0.19998056, 0.03843816, 0.00987694, 0.00246962, 0.00037625, 0.00007840, 0.00000945,
     0.00000013, 0.00000001},
    {0.99309748, 0.97294937, 0.89991250, 0.58980521, 0.26406283, 0.08176937, 0.01335810, 0.00281261, 0.00033989,
     0.00000460, 0.00000033},
    {0.99962430, 0.99849868, 0.99402100, 0.96375050, 0.86901775, 0.62216994, 0.20028914, 0.04964830, 0.00628199,
     0.00008597, 0.00000618},
    {0.99994954, 0.99979800, 0.99919224, 0.99497004, 0.98014572, 0.92457009, 0.65146170, 0.28226876, 0.04659986,
     0.00069382, 0.00005044}};

constexpr double kPhaseBandwidth[2] = {20, 1500};
const int kPhaseColumn[] = {1, 2, 4, 10, 40, 100, 400, 1600};
constexpr int kPhaseColumnCount = sizeof(kPhaseColumn) / sizeof(kPhaseColumn[0]);
const double kPhaseValue[2][kPhaseColumnCount] = {
    {-0.92587114, -1.56794816, -2.20860111, -2.73256071, -2.98471259, -2.95918982, -2.56196144, -0.86066868},
    {-0.01195909, -0.02391699, -0.04782450, -0.11939584, -0.46624294, -1.03860204, -1.87454215, -0.76415965}};

// The widest row's last non-zero column is 1542: its response crosses kHalfStep midway to column 1543.
constexpr double kCutoffHz = 7712.5;
constexpr double kCutoffBandwidth = 1500.0;
constexpr double kCutoffTolerance = 0.005; // in log units: a quarter column of the taper's slope there

double Lorentzian(double bandwidth, double hz)
{
    const double r = 2.0 * hz / bandwidth;
    return 1.0 / (1.0 + r * r);
}

double GaussianLog(double hz)
{
    return std::log(kTaperAtCentre) - kGaussian * hz * hz;
}

double PhaseBase(double bandwidth, double hz)
{
    return -2.0 * std::atan(2.0 * hz / bandwidth) + hz * (kLinearPhase - kLinearPhasePerBandwidth * bandwidth);
}

double Round8(double v)
{
    return std::round(v * 1e8) / 1e8;
}

// Interpolating cubic spline with zero second derivative at both ends; evaluated inside its knots only.
class NaturalSpline {
public:
    NaturalSpline(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)), m_(x_.size())
    {
        const std::size_t n = x_.size();
        if (n < 3)
            return;
        // Tridiagonal system for the inner second derivatives (Thomas algorithm).
        std::vector<double> diag(n), upper(n), rhs(n);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = x_[i] - x_[i - 1], h1 = x_[i + 1] - x_[i];
            const double lower = h0 / 6.0;
            diag[i] = (h0 + h1) / 3.0;
            upper[i] = h1 / 6.0;
            rhs[i] = (y_[i + 1] - y_[i]) / h1 - (y_[i] - y_[i - 1]) / h0;
            if (i > 1) {
                const double f = lower / diag[i - 1];
                diag[i] -= f * upper[i - 1];
                rhs[i] -= f * rhs[i - 1];
            }
        }
        for (std::size_t i = n - 2; i >= 1; --i)
            m_[i] = (rhs[i] - (i + 2 < n ? upper[i] * m_[i + 1] : 0.0)) / diag[i];
    }

    double operator()(double t) const
    {
        const std::size_t n = x_.size();
        if (n == 1)
            return y_[0];
        t = std::clamp(t, x_.front(), x_.back());
        std::size_t i = std::upper_bound(x_.begin(), x_.end(), t) - x_.begin();
        i = std::clamp<std::size_t>(i, 1, n - 1) - 1;
        const double h = x_[i + 1] - x_[i];
        const double a = (x_[i + 1] - t) / h, b = (t - x_[i]) / h;
        return a * y_[i] + b * y_[i + 1] + ((a * a * a - a) * m_[i] + (b * b * b - b) * m_[i + 1]) * h * h / 6.0;
    }

private:
    std::vector<double> x_, y_, m_;
};

// Least-squares solution of a (rows x cols, rows >= cols, full column rank) by Householder QR.
std::vector<double> SolveLeastSquares(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const std::size_t rows = a.size(), cols = a[0].size();
    for (std::size_t k = 0; k < cols; ++k) {
        double norm = 0.0;
        for (std::size_t i = k; i < rows; ++i)
            norm += a[i][k] * a[i][k];
        norm = std::sqrt(norm);
        const double alpha = a[k][k] > 0 ? -norm : norm;
        std::vector<double> v(rows, 0.0);
        for (std::size_t i = k; i < rows; ++i)
            v[i] = a[i][k];
        v[k] -= alpha;
        double vv = 0.0;
        for (std::size_t i = k; i < rows; ++i)
            vv += v[i] * v[i];
        if (vv == 0.0)
            continue;
        for (std::size_t j = k; j < cols; ++j) {
            double dot = 0.0;
            for (std::size_t i = k; i < rows; ++i)
                dot += v[i] * a[i][j];
            for (std::size_t i = k; i < rows; ++i)
                a[i][j] -= 2.0 * dot / vv * v[i];
        }
        double dot = 0.0;
        for (std::size_t i = k; i < rows; ++i)
            dot += v[i] * b[i];
        for (std::size_t i = k; i < rows; ++i)
            b[i] -= 2.0 * dot / vv * v[i];
    }
    std::vector<double> x(cols);
    for (std::size_t k = cols; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < cols; ++j)
            s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

struct FitPoint {
    double hz;
    double target; // the known value
    double low;    // the curve must pass within [low, high] here
    double high;
    double weight; // least-squares weight: 1 / the width of the interval's scale
};

// A smooth curve over 0..8000 Hz that is 0 at 0: a polynomial in hz / 8000 with the given powers, fitted
// to the points by weighted least squares, plus a natural spline through the residuals that each point
// still has to its interval.
class FittedCurve {
public:
    FittedCurve(std::vector<FitPoint> points, std::vector<int> powers)
        : powers_(std::move(powers)), coefficients_(Fit(points)), residual_(Residuals(points))
    {
    }

    double operator()(double hz) const { return Polynomial(hz) + residual_(hz); }

private:
    double Polynomial(double hz) const
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < powers_.size(); ++k)
            sum += coefficients_[k] * std::pow(hz / kSpanHz, powers_[k]);
        return sum;
    }

    std::vector<double> Fit(const std::vector<FitPoint>& points) const
    {
        std::vector<std::vector<double>> a;
        std::vector<double> b;
        for (const FitPoint& p : points) {
            std::vector<double> row;
            for (int power : powers_)
                row.push_back(p.weight * std::pow(p.hz / kSpanHz, power));
            a.push_back(std::move(row));
            b.push_back(p.weight * p.target);
        }
        return SolveLeastSquares(std::move(a), std::move(b));
    }

    // Knots at 0, at every point (sorted by frequency) and at 8000 Hz; 0 where the polynomial already fits.
    NaturalSpline Residuals(std::vector<FitPoint> points) const
    {
        std::sort(points.begin(), points.end(), [](const FitPoint& a, const FitPoint& b) { return a.hz < b.hz; });
        std::vector<double> x{0.0}, y{0.0};
        for (const FitPoint& p : points) {
            const double fitted = Polynomial(p.hz);
            x.push_back(p.hz);
            y.push_back(std::clamp(fitted, p.low, p.high) - fitted);
        }
        if (x.back() < kSpanHz) {
            x.push_back(kSpanHz);
            y.push_back(0.0);
        }
        return NaturalSpline(std::move(x), std::move(y));
    }

    std::vector<int> powers_;
    std::vector<double> coefficients_;
    NaturalSpline residual_;
};

// A known linear value v of a curve that is log(v / scale): its point, with the rounding interval of v.
FitPoint LogPoint(double hz, double v, double scale, double weight)
{
    const double spread = kHalfStep - kMargin;
    return {hz, std::log(v / scale), std::log((v - spread) / scale), std::log((v + spread) / scale), weight};
}

FittedCurve MakeTaperDeviation()
{
    std::vector<FitPoint> points;
    for (const Known& k : kTaper)
        points.push_back(LogPoint(k.hz, k.value, std::exp(GaussianLog(k.hz)), k.value / kHalfStep));
    for (int j = 0; j < kRowColumnCount; ++j) {
        const double hz = kRowColumn[j] * kColumnHz;
        const bool isTaperPoint =
            std::any_of(std::begin(kTaper), std::end(kTaper), [hz](const Known& k) { return k.hz == hz; });
        if (!isTaperPoint) {
            const double v = kRowValue[0][j];
            points.push_back(
                LogPoint(hz, v, Lorentzian(kRowBandwidth[0], hz) * std::exp(GaussianLog(hz)), v / kHalfStep));
        }
    }
    const double cutoff = std::log(kHalfStep / Lorentzian(kCutoffBandwidth, kCutoffHz)) - GaussianLog(kCutoffHz);
    points.push_back({kCutoffHz, cutoff, cutoff - kCutoffTolerance, cutoff + kCutoffTolerance, 1.0 / kCutoffTolerance});
    return FittedCurve(std::move(points), {2, 4, 6, 8, 10, 12, 14, 16, 18});
}

// The log-correction of known row `row` (1..3) over the taper.
FittedCurve MakeRowCorrection(int row, const FittedCurve& taperDeviation)
{
    std::vector<FitPoint> points;
    for (int j = 0; j < kRowColumnCount; ++j) {
        const double hz = kRowColumn[j] * kColumnHz;
        const double v = kRowValue[row][j];
        if (v <= kHalfStep)
            continue;
        const double base = Lorentzian(kRowBandwidth[row], hz) * std::exp(GaussianLog(hz) + taperDeviation(hz));
        points.push_back(LogPoint(hz, v, base, v / kHalfStep));
    }
    return FittedCurve(std::move(points), {2, 4});
}

FittedCurve MakePhaseCorrection(int row)
{
    std::vector<FitPoint> points;
    const double spread = kHalfStep - kMargin;
    for (int j = 0; j < kPhaseColumnCount; ++j) {
        const double hz = kPhaseColumn[j] * kColumnHz;
        const double q = kPhaseValue[row][j] - PhaseBase(kPhaseBandwidth[row], hz);
        points.push_back({hz, q, q - spread, q + spread, 1.0});
    }
    return FittedCurve(std::move(points), {1, 3, 5});
}

// Weights of the natural cubic spline through the known bandwidths, evaluated at one bandwidth.
std::vector<double> BandwidthWeights(double bandwidth)
{
    std::vector<double> weights;
    const std::vector<double> knots(std::begin(kRowBandwidth), std::end(kRowBandwidth));
    for (int k = 0; k < kRowCount; ++k) {
        std::vector<double> unit(kRowCount, 0.0);
        unit[k] = 1.0;
        weights.push_back(NaturalSpline(knots, unit)(bandwidth));
    }
    return weights;
}

struct Tables {
    FittedCurve taperDeviation = MakeTaperDeviation();
    std::vector<double> response = std::vector<double>(kResonanceTableRows * kResonanceTableColumns);
    std::vector<double> phase = std::vector<double>(kResonanceTableRows * kResonanceTableColumns);

    Tables()
    {
        const FittedCurve rowCorrection[kRowCount - 1] = {MakeRowCorrection(1, taperDeviation),
                                                          MakeRowCorrection(2, taperDeviation),
                                                          MakeRowCorrection(3, taperDeviation)};
        const FittedCurve phaseCorrection[2] = {MakePhaseCorrection(0), MakePhaseCorrection(1)};

        std::vector<double> logTaper(kResonanceTableColumns), q20(kResonanceTableColumns),
            q1500(kResonanceTableColumns);
        std::vector<std::vector<double>> e(kRowCount, std::vector<double>(kResonanceTableColumns, 0.0));
        for (int c = 0; c < kResonanceTableColumns; ++c) {
            const double hz = c * kColumnHz;
            logTaper[c] = GaussianLog(hz) + taperDeviation(hz);
            for (int k = 1; k < kRowCount; ++k)
                e[k][c] = rowCorrection[k - 1](hz);
            q20[c] = phaseCorrection[0](hz);
            q1500[c] = phaseCorrection[1](hz);
        }

        for (int r = 0; r < kResonanceTableRows; ++r) {
            const double bandwidth = 20.0 + 10.0 * r;
            const std::vector<double> weights = BandwidthWeights(bandwidth);
            const double t = (bandwidth - kPhaseBandwidth[0]) / (kPhaseBandwidth[1] - kPhaseBandwidth[0]);
            double* responseRow = &response[r * kResonanceTableColumns];
            double* phaseRow = &phase[r * kResonanceTableColumns];
            for (int c = 0; c < kResonanceTableColumns; ++c) {
                const double hz = c * kColumnHz;
                double correction = 0.0;
                for (int k = 0; k < kRowCount; ++k)
                    correction += weights[k] * e[k][c];
                responseRow[c] = Round8(Lorentzian(bandwidth, hz) * std::exp(logTaper[c] + correction));
                phaseRow[c] = c == 0 ? 0.0 : Round8(PhaseBase(bandwidth, hz) + (1.0 - t) * q20[c] + t * q1500[c]);
            }
        }
    }
};

const Tables& GetTables()
{
    static const Tables tables;
    return tables;
}

} // namespace

const double* ResonanceResponseTable()
{
    return GetTables().response.data();
}

const double* ResonancePhaseTable()
{
    return GetTables().phase.data();
}

double ResonanceTaper(double distanceHz)
{
    const double hz = std::clamp(distanceHz, 0.0, kSpanHz);
    return std::exp(GaussianLog(hz) + GetTables().taperDeviation(hz));
}
