// Fitting the EpR model of a row to a frame's spectral shape: whole estimates, refinement, single
// resonance refits, the excitation fit, added resonances and the shape residual.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/EpRTargetWindow.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr float kTemporaryNyquist = 22050.0f;
constexpr double kNeighbourGap = 150.0;  // Hz kept between a resonance and its neighbours
constexpr double kFormantFloorDb = 30.0; // a shape peak this far under the loudest one is no formant
constexpr double kShoulderDb = 6.0;      // the upper shoulder of a formant's peak lies within this much of it
constexpr double kProminenceDb = 3.0;    // a formant peak rises this much above the shape on either side
constexpr double kUpperFormantsHz = 2000.0; // above this, close formants' skirts fill the dip between them,
constexpr double kUpperProminenceDb = 2.5;  // so that a formant peak there need rise only this much
constexpr double kFormantRegionHz = 5000.0;   // formant peaks are claimed below this frequency
constexpr double kFirstFormantTopHz = 1300.0; // a first formant lies below this frequency
constexpr double kFormantPeakFloorDb = 45.0;  // a formant peak lies within this much of the loudest one
constexpr double kFlankDb = 12.0;             // a resonance this far under its formant's top models none
constexpr double kShoulderSlope = 0.03;       // dB per Hz: the shape falls no faster on a formant's shoulder
constexpr double kShoulderDepthDb = 13.5;     // an upper shoulder lies within this much of its peak's top
constexpr double kShoulderSpanHz = 600.0;     // a shoulder this close under the next peak is that peak's
constexpr double kDefaultFormantBandwidthHz = 100.0; // a formant's bandwidth before it is fitted
constexpr double kLeastFormantBandwidthHz = 30.0;
constexpr int kBetweenHarmonicsRounds = 3;     // rounds of the fit, each with the others' skirts of the last
constexpr double kSourceFallDbPerOctave = 3.0; // the voice source's fall over its lowest harmonics
constexpr double kOnTopShareOfHarmonic = 0.4;   // a peak's parabola this near its top harmonic sits on it
constexpr double kMergedHarmonics = 2.5;        // a second formant this near above the first shares its peak
constexpr double kWidestBetweenHz = 100.0;      // a fit between the harmonics broader than this spans two formants
constexpr double kLowRegionHz = 1600.0;         // the first formants fitted together over the harmonics below this
constexpr double kWidestLowFitHz = 400.0;       // the broadest formant of that fit
constexpr double kLowFitRmsDb = 1.0;            // the largest misfit (dB rms) of that fit that stands
constexpr double kHiddenSecondBelowHz = 2000.0; // a second formant without a peak of its own when none lies below this

// Gives a frame without spectral shape a temporary one (level and shape) and takes it back through the
// shape at the end, with the EpR model of row 0 hidden so that the magnitudes come from the shape.
class TemporaryShape {
public:
    explicit TemporaryShape(CSmsFrame& frame) : frame_(frame), made_(!(frame.GetFlags() & CSmsFrame::SpectralShape))
    {
        if (made_)
            frame_.Normalize(3, kTemporaryNyquist, 1);
    }
    ~TemporaryShape()
    {
        if (!made_)
            return;
        const unsigned hidden = frame_.GetFlags() & (CSmsFrame::Resonances0 | CSmsFrame::Excitation0);
        frame_.SetFlags(frame_.GetFlags() & ~hidden);
        frame_.Denormalize(3, 128, 0.0f, nullptr, kTemporaryNyquist, kTemporaryNyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
        frame_.SetFlags(frame_.GetFlags() | hidden);
    }
    TemporaryShape(const TemporaryShape&) = delete;
    TemporaryShape& operator=(const TemporaryShape&) = delete;

private:
    CSmsFrame& frame_;
    bool made_;
};

// EGain + ESlopeDepth (e^(ESlope f) - 1) of the row, the second term only with its excitation bit.
double Excitation(const CSmsFrame& frame, char row, double f)
{
    return frame.GetEpRRow(row).excitationGain + frame.GetExcitationSlopeCurve(row, static_cast<float>(f));
}

// The frame level, when the frame holds one.
double LevelOf(const CSmsFrame& frame)
{
    return (frame.GetFlags() & CSmsFrame::Level) ? frame.GetLevel() : 0.0;
}

double PointX(const CEnvelope& envelope, int index)
{
    double x = 0.0;
    envelope.GetPoint(index, &x, nullptr);
    return x;
}

// What a resonance fit aims at: the shape (plus the level but on the last point), less the excitation
// and the row's resonances other than the skipped ones, on the points of the window. False without a
// spectral shape.
bool BuildTarget(const CSmsFrame& frame, char row, float nyquist, int skipExcitation, int skipResonance,
                 CEnvelope* target, const EpRPointWindow& window = {})
{
    const CEnvelope* shape = frame.GetSpectralShape();
    if (!shape)
        return false;
    shape->CopyTo(target);
    target->SetRange(-FLT_MAX, FLT_MAX);
    const int n = target->GetCount();
    const bool level = (frame.GetFlags() & CSmsFrame::Level) != 0;
    const bool excitation = frame.HasExcitation(row) != 0;
    for (int k = 0; k < n; ++k) {
        if (!window.Holds(k, n))
            continue;
        double x;
        float y;
        target->GetPoint(k, &x, &y);
        double v = y;
        if (level && k < n - 1)
            v += frame.GetLevel();
        if (excitation)
            v -= Excitation(frame, row, nyquist * x);
        target->SetValueAt(k, static_cast<float>(v));
    }
    SubtractResonancesOver(frame, row, target, nyquist, skipExcitation, skipResonance, window);
    return true;
}

// The points a refit of a resonance at f reads: its search band of f - 300 .. f + 300 Hz reaches at most
// the points nearest to those frequencies, and the peak and fitting ranges go at most a few points
// beyond the band or fall back on the first points.
EpRPointWindow RefitWindow(const CEnvelope& shape, double f, float nyquist)
{
    constexpr int kMargin = 6;
    EpRPointWindow window;
    if (!std::isfinite(f))
        return window; // every point
    window.first = shape.FindNearestPoint((f - 300) / nyquist) - kMargin;
    window.last = std::max(shape.FindNearestPoint((f + 300) / nyquist) + kMargin, window.first);
    window.edge = kMargin;
    return window;
}

struct Neighbours {
    const CResonance* lower = nullptr;
    const CResonance* upper = nullptr;
};

// Around a centre F: the nearest entries below and above F by centre, whatever the order of the list (a
// list in slot order need not be sorted), leaving out the resonance self. Another entry at F itself is a
// neighbour too (the lower one when it comes first in the list, else the upper one), so that two
// resonances on one centre are kept apart instead of being fitted to one peak alike.
Neighbours AroundCentre(const std::vector<CResonance*>& list, double f, const CResonance* self = nullptr)
{
    Neighbours result;
    bool beforeSelf = true;
    for (const CResonance* r : list) {
        if (r == self) {
            beforeSelf = false;
            continue;
        }
        const double c = r->GetFrequency();
        const bool below = c < f || (c == f && beforeSelf);
        if (below && (!result.lower || c > result.lower->GetFrequency()))
            result.lower = r;
        if (!below && (!result.upper || c < result.upper->GetFrequency()))
            result.upper = r;
    }
    return result;
}

// Around a found peak Fp: an entry at Fp itself, else the nearest entries below and above Fp by centre.
Neighbours AroundPeak(const std::vector<CResonance*>& list, double f)
{
    Neighbours result;
    for (const CResonance* r : list)
        if (std::abs(r->GetFrequency() - f) <= 1e-8) {
            result.lower = result.upper = r;
            return result;
        }
    for (const CResonance* r : list) {
        const double c = r->GetFrequency();
        if (c < f && (!result.lower || c > result.lower->GetFrequency()))
            result.lower = r;
        if (c > f && (!result.upper || c < result.upper->GetFrequency()))
            result.upper = r;
    }
    return result;
}

// The centre kept off the neighbours, or halfway between them when they leave no room.
double KeepOffNeighbours(double f, const Neighbours& around)
{
    if (around.lower)
        f = std::max(f, around.lower->GetFrequency() + kNeighbourGap);
    if (around.upper)
        f = std::min(f, around.upper->GetFrequency() - kNeighbourGap);
    if (around.lower && around.upper && around.lower->GetFrequency() + kNeighbourGap > f)
        f = (around.lower->GetFrequency() + around.upper->GetFrequency()) / 2;
    return f;
}

// The search band of a resonance at f, narrowed by the neighbours, and the peak of the target in it.
ShapePeakSearch SearchPeak(const CSmsFrame& frame, const CEnvelope& target, const Neighbours& around, double f,
                           float nyquist, double halfBand = 300)
{
    const CEnvelope& shape = *frame.GetSpectralShape();
    double lo = f - halfBand, hi = f + halfBand;
    if (around.lower) {
        const double fl = around.lower->GetFrequency();
        lo = std::max({lo, fl + kNeighbourGap, nyquist * PointX(shape, shape.FindNearestPoint(fl / nyquist))});
    }
    if (around.upper) {
        const double fu = around.upper->GetFrequency();
        hi = std::min({hi, fu - kNeighbourGap, nyquist * PointX(shape, shape.FindNearestPoint(fu / nyquist))});
    }
    ShapePeakSearch search;
    search.envelope = &target;
    search.lowFrequency = lo;
    search.highFrequency = hi;
    search.nyquist = nyquist;
    frame.FindShapePeak(&search);
    return search;
}

struct Fitted {
    double amplitude; // relative to the target, before level and excitation
    double bandwidth;
};

// Amplitude and bandwidth of a resonance at f on the target points around the peak found.
Fitted FitAtPeak(const CSmsFrame& frame, char row, const CEnvelope& target, const ShapePeakSearch& search,
                 const Neighbours& around, double f, int fit, double bandwidth, float nyquist)
{
    const CEnvelope& shape = *frame.GetSpectralShape();
    const int count = target.GetCount();
    const double a0 = search.level;
    int first = std::max({search.peakIndex - 1, 0, search.lowIndex});
    int last = std::min({search.peakIndex + 2, count - 1, search.highIndex});
    if (frame.HasResonances(row)) {
        if (around.lower)
            first = std::max(first,
                             std::min(shape.FindNearestPoint(around.lower->GetFrequency() / nyquist) + 1, count - 1));
        if (around.upper)
            last = std::min(last, shape.FindNearestPoint(around.upper->GetFrequency() / nyquist));
    }
    if (!fit)
        return {a0, bandwidth};

    if (first == last) {
        first = std::max(first - 1, 1);
        last = std::min(last + 1, count - 2);
    }
    if (last == first + 1) {
        if (search.peakIndex <= first && first > 1)
            --first;
        else
            ++last;
        first = std::max(first, 1);
        last = std::min(last, count - 2);
    }
    const double b1 = std::max(frame.FitResonanceBandwidth(&target, first, last, f, a0, 100, 800, 70, nyquist), 30.0);
    double a = frame.FitResonanceAmplitude(&target, first, last, f, b1, a0 - 4, a0 + 4, 20, nyquist);
    const double lv = search.leftValue, pv = search.centreValue, rv = search.rightValue;
    if (a < lv && a < rv)
        a = std::min(lv, rv);
    a = std::min(a, pv + 4);
    if (pv <= lv || pv <= rv)
        a = std::min(a, (search.above ? std::max(pv, lv) : std::max(pv, rv)) + 4);
    const double b =
        std::max(frame.FitResonanceBandwidth(&target, first, last, f, a, b1 - 30, b1 + 30, 140, nyquist), 30.0);
    return {a, b};
}

// Stores a fit: the amplitude becomes absolute and relative to the excitation curve.
void StoreFit(const CSmsFrame& frame, char row, CResonance* resonance, double f, const Fitted& fitted)
{
    double amplitude = fitted.amplitude + LevelOf(frame);
    if (frame.HasExcitation(row))
        amplitude -= Excitation(frame, row, f);
    resonance->Set(f, amplitude, fitted.bandwidth);
}

// Refits one resonance against the row without the skipped entries. Returns 0.
int Refit(CSmsFrame& frame, char row, float nyquist, CResonance* resonance, int skipExcitation, int skipResonance,
          int fit, float bandHz)
{
    const TemporaryShape temporary(frame);
    const double f = resonance->GetFrequency();
    const CEnvelope* shape = frame.GetSpectralShape();
    thread_local CEnvelope target;
    if (!shape || !BuildTarget(frame, row, nyquist, skipExcitation, skipResonance, &target,
                               RefitWindow(*shape, f, nyquist)) ||
        target.GetCount() < 3)
        return 0;
    thread_local std::vector<CResonance*> list;
    frame.GetMergedResonanceList(&list, row, -1, -1, nullptr, nullptr);
    const Neighbours around = AroundCentre(list, f, resonance);
    const ShapePeakSearch search = SearchPeak(frame, target, around, f, nyquist);
    double centre = std::min(std::max(search.frequency, f - bandHz), f + bandHz);
    if (frame.HasResonances(row))
        centre = KeepOffNeighbours(centre, around);
    const Fitted fitted =
        FitAtPeak(frame, row, target, search, around, centre, fit, resonance->GetBandwidth(), nyquist);
    StoreFit(frame, row, resonance, centre, fitted);
    return 0;
}

// CEnvelope::GetValue of a linear point list for x that never falls between calls: the segment is found
// by walking on from the previous one instead of searching, which gives the search's segment when the
// points are in order. Other envelopes are read with GetValue.
class ShapeWalk {
public:
    explicit ShapeWalk(const CEnvelope& envelope) : envelope_(envelope)
    {
        const int n = envelope.GetCount();
        walk_ = envelope.IsPointList() && !envelope.IsUniformlySpaced() && !envelope.GetFloorGuard() &&
                envelope.GetInterpolationKind() == CEnvelope::kLinear && n >= 2;
        for (int k = 0; walk_ && k < n; ++k) {
            float y;
            envelope.GetPoint(k, &points_.emplace_back().x, &y);
            points_.back().y = y;
            walk_ = k == 0 || !(points_[k].x < points_[k - 1].x);
        }
    }

    float ValueAt(double x)
    {
        if (!walk_ || x <= 0 || x >= 1)
            return envelope_.GetValue(x);
        const int n = static_cast<int>(points_.size());
        while (j_ < n && !(x < points_[j_].x))
            ++j_;
        if (j_ >= n)
            return points_[n - 1].y;
        const Point& a = points_[j_ - 1];
        const Point& b = points_[j_];
        if (x == a.x)
            return a.y;
        return static_cast<float>((x - a.x) * (b.y - a.y) / (b.x - a.x) + a.y);
    }

private:
    struct Point {
        double x;
        float y;
    };
    const CEnvelope& envelope_;
    std::vector<Point> points_;
    bool walk_ = false;
    int j_ = 1;
};

// True when the envelope holds nothing that the configuration and the values of a rebuilt shape residual
// do not set again: the kinds, range and default of a new one, and a chunk that was never read, written,
// named otherwise or given a parent.
bool IsLikeNewShapeResidual(const CEnvelope& e)
{
    static const std::unique_ptr<CEnvelope> fresh = [] {
        CSmsFrame frame;
        frame.AllocateSpectralShapeResidual(0, 1);
        return std::move(frame.GetEpRRow(0).shapeResidual);
    }();
    const char* name = e.GetName();
    const char* freshName = fresh->GetName();
    return e.GetStorageKind() == fresh->GetStorageKind() && e.GetValueKind() == fresh->GetValueKind() &&
           e.GetInterpolationKind() == fresh->GetInterpolationKind() && e.GetRangeMin() == fresh->GetRangeMin() &&
           e.GetRangeMax() == fresh->GetRangeMax() && e.GetDefaultValue() == fresh->GetDefaultValue() &&
           e.GetAutoExtend() == fresh->GetAutoExtend() && e.GetFilePrecision() == fresh->GetFilePrecision() &&
           e.GetTag() == fresh->GetTag() && e.GetLength() == fresh->GetLength() &&
           e.GetStreamOffset() == fresh->GetStreamOffset() && e.GetParent() == fresh->GetParent() &&
           e.GetDeletedFlag() == fresh->GetDeletedFlag() && e.IsModified() == fresh->IsModified() &&
           e.IsFolderMode() == fresh->IsFolderMode() && e.GetSourceFile() == fresh->GetSourceFile() &&
           (name && freshName ? std::strcmp(name, freshName) == 0 : name == freshName);
}

// The loudest local maximum of the shape above from (Hz) strictly between lo and hi, when it lies within
// kFormantFloorDb of the shape's loudest point above from and below ceiling (dB); 0 when there is none.
double FormantPeakBetween(const CEnvelope& shape, float nyquist, double from, double lo, double hi, double ceiling)
{
    const int n = shape.GetCount();
    double loudest = -FLT_MAX, best = 0.0, bestValue = -FLT_MAX;
    for (int k = 1; k + 1 < n; ++k) {
        const double f = nyquist * PointX(shape, k);
        if (f <= from)
            continue;
        const double y = shape.GetValueAt(k);
        loudest = std::max(loudest, y);
        // The first point above from rises from whatever lies below it (the first harmonic).
        const bool rises = nyquist * PointX(shape, k - 1) <= from || y > shape.GetValueAt(k - 1);
        if (f > lo && f < hi && rises && y >= shape.GetValueAt(k + 1) && y > bestValue) {
            best = f;
            bestValue = y;
        }
    }
    return bestValue >= loudest - kFormantFloorDb && bestValue < ceiling ? best : 0.0;
}

// The highest shape point above f (Hz) that the shape reaches falling from its peak at f without a rise and
// without dropping kShoulderDb below that peak, where two formants merge into one; 0 when there is none
// beyond gap above f.
double UpperShoulder(const CEnvelope& shape, float nyquist, double f, double gap)
{
    const int n = shape.GetCount();
    int k = shape.FindNearestPoint(f / nyquist);
    if (k < 0 || k >= n)
        return 0.0;
    while (k + 1 < n && shape.GetValueAt(k + 1) > shape.GetValueAt(k))
        ++k;
    const double top = shape.GetValueAt(k);
    double shoulder = 0.0;
    for (++k; k < n && shape.GetValueAt(k) >= top - kShoulderDb && shape.GetValueAt(k) <= shape.GetValueAt(k - 1); ++k)
        shoulder = nyquist * PointX(shape, k);
    return shoulder >= f + gap ? shoulder : 0.0;
}

struct FormantPeak {
    int point;             // shape point of the peak's top, -1 for the first-harmonic formant
    double frequency;      // Hz
    double level;          // dB, the shape's
    bool shoulder = false; // a formant merged into a neighbour's peak, on its shoulder
    bool between = false;  // frequency fitted through the harmonics around the top
    double bandwidth = kDefaultFormantBandwidthHz; // Hz, of that fit
};

// The peaks of the shape between lowest and highest (Hz): local maxima that rise kProminenceDb
// (kUpperProminenceDb above kUpperFormantsHz) above the lowest point between them and the nearest higher
// point (or the end of the shape) on either side, and lie within kFormantPeakFloorDb of the loudest point
// in the range. The frequency is the top of a parabola through the top point and its neighbours.
std::vector<FormantPeak> ShapePeaks(const CEnvelope& shape, float nyquist, double lowest, double highest)
{
    std::vector<FormantPeak> peaks;
    const int n = shape.GetCount();
    int first = -1, last = -1;
    double loudest = -FLT_MAX;
    for (int k = 1; k + 1 < n; ++k) {
        const double f = nyquist * PointX(shape, k);
        if (f <= lowest || f >= highest)
            continue;
        if (first < 0)
            first = k;
        last = k;
        loudest = std::max(loudest, static_cast<double>(shape.GetValueAt(k)));
    }
    for (int k = first; k >= 0 && k <= last; ++k) {
        const double y = shape.GetValueAt(k), left = shape.GetValueAt(k - 1), right = shape.GetValueAt(k + 1);
        if (y < loudest - kFormantPeakFloorDb || left >= y || right > y)
            continue;
        double saddle = -FLT_MAX;
        for (int step : {-1, 1}) {
            double low = y;
            for (int j = k + step; j >= 0 && j < n && shape.GetValueAt(j) <= y; j += step)
                low = std::min(low, static_cast<double>(shape.GetValueAt(j)));
            saddle = std::max(saddle, low);
        }
        if (y - saddle < (nyquist * PointX(shape, k) > kUpperFormantsHz ? kUpperProminenceDb : kProminenceDb))
            continue;
        const double curve = left - 2 * y + right;
        const double u = curve < 0 ? 0.5 * (left - right) / curve : 0.0;
        const double x = PointX(shape, k) + u * (u > 0 ? PointX(shape, k + 1) - PointX(shape, k)
                                                       : PointX(shape, k) - PointX(shape, k - 1));
        peaks.push_back({k, nyquist * x, y});
    }
    return peaks;
}

// The upper shoulder of the peak at point top (whose parabola top lies at f Hz): after the first step up
// off the top, the walk goes on while the shape falls by less than kShoulderSlope per Hz and stays within
// kShoulderDepthDb of the top; the last point it reaches is the shoulder when it lies kNeighbourGap or more above
// the top. The first step counts alone only when it is that gentle and ends more than 1.25 harmonics above
// f: with few harmonics a gentle step is otherwise the other side of one peak's top. -1 for none.
int ShoulderOf(const CEnvelope& shape, float nyquist, int top, double f, double pitch)
{
    const int n = shape.GetCount();
    const double peak = shape.GetValueAt(top);
    auto gentle = [&](int k, int j) {
        const double fall = shape.GetValueAt(k) - shape.GetValueAt(j);
        const double hz = nyquist * (PointX(shape, j) - PointX(shape, k));
        return fall >= 0 && hz > 0 && fall / hz <= kShoulderSlope && shape.GetValueAt(j) >= peak - kShoulderDepthDb;
    };
    const int first = top + 1;
    if (first > n - 2 || shape.GetValueAt(first) > peak)
        return -1;
    int shoulder = gentle(top, first) && nyquist * PointX(shape, first) - f > 1.25 * pitch ? first : -1;
    for (int k = first, j = first + 1; j <= n - 2 && gentle(k, j); k = j, ++j)
        shoulder = j;
    if (shoulder < 0 || nyquist * (PointX(shape, shoulder) - PointX(shape, top)) < kNeighbourGap)
        return -1;
    return shoulder;
}

// The lower shoulder of the peak at point top (whose parabola top lies at f Hz), where a weaker first
// formant merges into a second one's peak: from the top down, the shape falls by less than kShoulderSlope
// per Hz and stays within kShoulderDb of the top for at least two steps (one is the other side of a broad
// peak's top); the shoulder lies midway along that stretch. 0 for none.
double LowerShoulderOf(const CEnvelope& shape, float nyquist, int top, double f, double pitch)
{
    const double peak = shape.GetValueAt(top);
    auto gentle = [&](int k, int j) {
        const double fall = shape.GetValueAt(k) - shape.GetValueAt(j);
        const double hz = nyquist * (PointX(shape, k) - PointX(shape, j));
        return fall >= 0 && hz > 0 && fall / hz <= kShoulderSlope && shape.GetValueAt(j) >= peak - kShoulderDb;
    };
    int last = top;
    for (int j = top - 1; j >= 1 && gentle(last, j); --j)
        last = j;
    if (last > top - 2)
        return 0.0;
    const double shoulder = nyquist * (PointX(shape, top - 1) + PointX(shape, last)) / 2;
    return shoulder > 2.5 * pitch && f - shoulder >= kNeighbourGap ? shoulder : 0.0;
}

// Level in dB of a two-pole resonance of unit gain at 0 Hz (one formant of an all-pole vocal tract) at f.
double TwoPoleDb(double f, double centre, double bandwidth)
{
    const double d = centre * centre - f * f;
    return -10.0 * std::log10((d * d + f * f * bandwidth * bandwidth) / (centre * centre * centre * centre));
}

// Centre and bandwidth of the two-pole resonance through three points (Hz, dB): its inverse power is
// A (g^2 + (B^2 - 2 F^2) g + F^4) with g = f^2, a quadratic through the three points. False when none fits.
bool TwoPoleThrough(const double (&f)[3], const double (&db)[3], double* centre, double* bandwidth)
{
    const double top = std::max({db[0], db[1], db[2]});
    double g[3], v[3];
    for (int i = 0; i < 3; ++i) {
        g[i] = f[i] * f[i] * 1e-6; // kHz^2
        v[i] = std::pow(10.0, (top - db[i]) / 10.0);
    }
    if (!(g[0] < g[1] && g[1] < g[2]))
        return false;
    const double s01 = (v[1] - v[0]) / (g[1] - g[0]), s12 = (v[2] - v[1]) / (g[2] - g[1]);
    const double a = (s12 - s01) / (g[2] - g[0]);
    const double c = s01 - a * (g[0] + g[1]);
    const double d = v[0] - a * g[0] * g[0] - c * g[0];
    if (!(a > 0) || !(d > 0))
        return false;
    const double square = std::sqrt(d / a); // F^2, kHz^2
    *centre = 1000.0 * std::sqrt(square);
    const double b2 = c / a + 2 * square;
    *bandwidth = std::max(b2 > 0 ? 1000.0 * std::sqrt(b2) : 0.0, kLeastFormantBandwidthHz);
    return std::isfinite(*centre);
}

// The centres of the formant peaks between the harmonics. A harmonic top lies up to half a harmonic off
// its formant; the formant is the two-pole resonance through the top and the harmonics on either side
// (the first three harmonics for the first-harmonic formant), read over a source that falls
// kSourceFallDbPerOctave above the first harmonic (the radiated source is flat up to its glottal corner near
// the pitch and falls 6 dB per octave above it; the excitation fitted over all harmonics falls far more
// steeply there and varies from frame to frame) and without the skirts of the other formant peaks, in a
// few rounds. A centre outside the harmonics used, or none, leaves the peak where it was; shoulders keep
// theirs.
void CentresBetweenHarmonics(const CSmsFrame& frame, const CEnvelope& shape, float nyquist,
                             std::vector<FormantPeak>* peaks)
{
    const int n = shape.GetCount();
    const double pitch = frame.GetPitch();
    std::vector<FormantPeak> found = *peaks;
    for (int round = 0; round < kBetweenHarmonicsRounds; ++round) {
        std::vector<FormantPeak> next = found;
        for (size_t p = 0; p < found.size(); ++p) {
            const FormantPeak& peak = (*peaks)[p];
            if (peak.shoulder)
                continue;
            const int middle = peak.point < 0 ? 2 : peak.point;
            if (middle < 2 || middle + 1 > n - 2)
                continue;
            double f[3], db[3];
            for (int i = 0; i < 3; ++i) {
                const int k = middle - 1 + i;
                f[i] = nyquist * PointX(shape, k);
                db[i] = shape.GetValueAt(k) + kSourceFallDbPerOctave * std::log2(std::max(f[i], pitch) / pitch);
                for (size_t q = 0; q < found.size(); ++q)
                    if (q != p)
                        db[i] -= TwoPoleDb(f[i], found[q].frequency, found[q].bandwidth);
            }
            // The formant lies between the harmonics beside the top; the first-harmonic one below the third.
            double centre = 0.0, bandwidth = 0.0;
            const double lowest = peak.point < 0 ? 0.5 * pitch : f[0];
            const double highest = f[2];
            if (TwoPoleThrough(f, db, &centre, &bandwidth) && centre > lowest && centre < highest) {
                next[p].frequency = centre;
                next[p].bandwidth = bandwidth;
                next[p].between = true;
            }
        }
        found = std::move(next);
    }
    // Only the first formant moves, and only where its top harmonic sits on the peak (the shape's parabola
    // cannot tell how far off it the formant lies) or where it has no top of its own; a broad fit or a second
    // formant close above means that the peak holds more than one formant.
    if (found.empty() || !found[0].between)
        return;
    const FormantPeak& first = peaks->front();
    const bool onTop = first.point < 0 || std::abs(first.frequency - nyquist * PointX(shape, first.point)) <=
                                              kOnTopShareOfHarmonic * pitch;
    const bool merged = peaks->size() > 1 && ((*peaks)[1].shoulder ||
                                              (*peaks)[1].frequency - first.frequency < kMergedHarmonics * pitch);
    if (onTop && !merged && found[0].bandwidth <= kWidestBetweenHz) {
        const bool centroid = first.point < 0;
        peaks->front() = found[0];
        if (centroid)
            peaks->front().level = shape.GetValue(found[0].frequency / nyquist);
    }
}

// One or two two-pole resonances fitted to the harmonics below kLowRegionHz.
struct LowFit {
    double centre[2] = {0.0, 0.0}, bandwidth[2] = {0.0, 0.0};
    int count = 0;    // resonances fitted
    double rms = 0.0; // dB, of the fit over the harmonics
};

struct LowPoints {
    std::vector<double> f, y; // Hz; dB less the source and the skirts of the peaks above
};

// The misfit (dB rms about the mean) of the residuals r[i] = y[i] - responses[0][i] - responses[1][i], the
// responses being those of the count resonances at the points.
double MisfitOf(const LowPoints& points, const double* const* responses, int count)
{
    const size_t n = points.f.size();
    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double r = points.y[i];
        for (int c = 0; c < count; ++c)
            r -= responses[c][i];
        sum += r;
        squares += r * r;
    }
    const double mean = sum / static_cast<double>(n);
    return std::sqrt(std::max(squares / static_cast<double>(n) - mean * mean, 0.0));
}

void ResponsesAt(const LowPoints& points, double centre, double bandwidth, std::vector<double>* db)
{
    db->resize(points.f.size());
    for (size_t i = 0; i < points.f.size(); ++i)
        (*db)[i] = TwoPoleDb(points.f[i], centre, bandwidth);
}

// Least squares from a start (centre, bandwidth per resonance) by steps on each parameter in turn, halved
// when none helps; the parameters stay within their bounds.
LowFit FitLow(const LowPoints& points, const double* start, int count, const double* lo, const double* hi)
{
    double p[4] = {};
    std::copy(start, start + 2 * count, p);
    double step[4] = {20.0, 20.0, 20.0, 20.0};
    // Each resonance's responses at the points are kept; a trial step recomputes only the moved one's.
    std::vector<double> responses[2], trial[2];
    const double* at[2] = {};
    for (int c = 0; c < count; ++c) {
        ResponsesAt(points, p[2 * c], p[2 * c + 1], &responses[c]);
        at[c] = responses[c].data();
    }
    double rms = MisfitOf(points, at, count);
    for (int round = 0; round < 200 && step[0] > 0.5; ++round) {
        bool moved = false;
        for (int i = 0; i < 2 * count; ++i)
            for (double sign : {-1.0, 1.0}) {
                double q[4];
                std::copy(p, p + 4, q);
                q[i] = std::clamp(p[i] + sign * step[i], lo[i], hi[i]);
                if (q[i] == p[i] || (2 * count == 4 && q[2] - q[0] < kNeighbourGap))
                    continue; // a step held at its bound fits as p does
                const int c = i / 2;
                ResponsesAt(points, q[2 * c], q[2 * c + 1], &trial[c]);
                const double* tried[2] = {at[0], at[1]};
                tried[c] = trial[c].data();
                const double r = MisfitOf(points, tried, count);
                if (r < rms) {
                    rms = r;
                    std::copy(q, q + 4, p);
                    responses[c].swap(trial[c]);
                    at[c] = responses[c].data();
                    moved = true;
                }
            }
        if (!moved)
            for (double& s : step)
                s *= 0.5;
    }
    LowFit fit;
    fit.count = count;
    fit.rms = rms;
    for (int c = 0; c < count; ++c) {
        fit.centre[c] = p[2 * c];
        fit.bandwidth[c] = p[2 * c + 1];
    }
    return fit;
}

// The first formant, and a second one below kLowRegionHz, fitted to all harmonics below kLowRegionHz at
// once, where three harmonics around a top cannot tell a formant between them from the skirt of its
// neighbour (a first formant between the first harmonics with the second two harmonics above it, or a
// second formant that rises only a decibel out of the first one's skirt and has no peak of its own). The
// harmonics' levels, less a source that falls kSourceFallDbPerOctave above the first harmonic and less the
// skirts of the formant peaks above the region, are a gain plus one two-pole resonance, or two when a
// second peak lies in the region or, when one resonance does not fit and no peak lies below
// kHiddenSecondBelowHz, a second one without a peak. A fit within kLowFitRmsDb moves the peaks to its
// centres (a second one without a peak is added); else they stay.
void FitLowFormants(const CSmsFrame& frame, const CEnvelope& shape, float nyquist, std::vector<FormantPeak>* peaks)
{
    const double pitch = frame.GetPitch();
    if (peaks->empty() || !(pitch > 0))
        return;
    std::vector<FormantPeak>& found = *peaks;
    size_t inRegion = 1;
    while (inRegion < found.size() && found[inRegion].frequency < kLowRegionHz)
        ++inRegion;
    if (inRegion > 2 || found[0].shoulder || (inRegion == 2 && found[1].shoulder))
        return;
    LowPoints points;
    for (int k = 1; k + 1 < shape.GetCount(); ++k) {
        const double f = nyquist * PointX(shape, k);
        if (f < 0.5 * pitch)
            continue;
        if (f > kLowRegionHz)
            break;
        double y = shape.GetValueAt(k) + kSourceFallDbPerOctave * std::log2(std::max(f, pitch) / pitch);
        for (size_t q = inRegion; q < found.size(); ++q)
            y -= TwoPoleDb(f, found[q].frequency, found[q].bandwidth);
        points.f.push_back(f);
        points.y.push_back(y);
    }
    if (points.f.size() < 6)
        return;
    const double lo[4] = {0.5 * pitch, kLeastFormantBandwidthHz, 0.5 * pitch + kNeighbourGap, kLeastFormantBandwidthHz};
    const double hi[4] = {kFirstFormantTopHz, kWidestLowFitHz, kLowRegionHz, kWidestLowFitHz};
    auto best = [](const LowFit& a, const LowFit& b) { return a.count == 0 || b.rms < a.rms ? b : a; };
    // One formant from around the peak's centre; two from there and the second peak, or, when one alone
    // does not fit and no second peak stands out, with the second anywhere in the region.
    LowFit single, fit;
    for (double d : {-pitch / 3, 0.0, pitch / 3}) {
        const double one[2] = {std::clamp(found[0].frequency + d, lo[0], hi[0]), kDefaultFormantBandwidthHz};
        single = best(single, FitLow(points, one, 1, lo, hi));
    }
    if (inRegion == 1 && single.rms <= kLowFitRmsDb)
        fit = single;
    else if (inRegion == 2)
        for (double f1 : {found[0].frequency, single.centre[0]}) {
            const double two[4] = {f1, kDefaultFormantBandwidthHz, found[1].frequency, kDefaultFormantBandwidthHz};
            fit = best(fit, FitLow(points, two, 2, lo, hi));
        }
    else if (inRegion == found.size() || found[inRegion].frequency >= kHiddenSecondBelowHz) {
        // The second from the two starts on a half-harmonic grid that fit best as they are.
        double starts[2][4] = {}, misfit[2] = {FLT_MAX, FLT_MAX};
        std::vector<double> first, second;
        ResponsesAt(points, single.centre[0], single.bandwidth[0], &first);
        for (double f2 = single.centre[0] + pitch; f2 < kLowRegionHz; f2 += 0.5 * pitch) {
            const double two[4] = {single.centre[0], single.bandwidth[0], f2, kDefaultFormantBandwidthHz};
            ResponsesAt(points, f2, kDefaultFormantBandwidthHz, &second);
            const double* both[2] = {first.data(), second.data()};
            const double rms = MisfitOf(points, both, 2);
            const int slot = rms < misfit[0] ? 0 : rms < misfit[1] ? 1 : -1;
            if (slot == 0) {
                std::copy(starts[0], starts[0] + 4, starts[1]);
                misfit[1] = misfit[0];
            }
            if (slot >= 0) {
                std::copy(two, two + 4, starts[slot]);
                misfit[slot] = rms;
            }
        }
        for (int i = 0; i < 2; ++i)
            if (misfit[i] < FLT_MAX)
                fit = best(fit, FitLow(points, starts[i], 2, lo, hi));
    }
    if (fit.count == 0 || fit.rms > kLowFitRmsDb)
        return;
    if (fit.count == 2 && inRegion == 1) {
        const int point = shape.FindNearestPoint(fit.centre[1] / nyquist);
        found.insert(found.begin() + 1, {point, fit.centre[1], shape.GetValue(fit.centre[1] / nyquist)});
    }
    for (int c = 0; c < fit.count; ++c) {
        found[c].frequency = fit.centre[c];
        found[c].bandwidth = fit.bandwidth[c];
        found[c].between = true;
        if (found[c].point < 0)
            found[c].level = shape.GetValue(fit.centre[c] / nyquist);
    }
}

// The formant peaks of the frame's shape below kFormantRegionHz, in order. The first formant is the
// loudest shape peak below kFirstFormantTopHz above the first harmonic (which belongs to the excitation
// resonance); below it lies only the rise of the source, so peaks there are none. A first formant near the
// pitch has no peak of its own: when no peak lies below kFirstFormantTopHz, or the first harmonics (up to
// 2.5 times the pitch) stand above the one that does, the first formant lies in the peak of the first
// harmonics, at the centroid of the power of the shape over the excitation on the first three of
// them (point -1), until CentresBetweenHarmonics fits it.
std::vector<FormantPeak> FormantPeaks(const CSmsFrame& frame, char row, const CEnvelope& shape, float nyquist)
{
    const double pitch = frame.GetPitch();
    std::vector<FormantPeak> peaks = ShapePeaks(shape, nyquist, 1.5 * pitch, kFormantRegionHz);
    int loudest = -1;
    for (size_t p = 0; p < peaks.size(); ++p)
        if (peaks[p].frequency <= kFirstFormantTopHz && (loudest < 0 || peaks[p].level > peaks[loudest].level))
            loudest = static_cast<int>(p);
    if (loudest > 0)
        peaks.erase(peaks.begin(), peaks.begin() + loudest);
    const FormantPeak* first = loudest >= 0 ? &peaks.front() : nullptr;

    double harmonics = -FLT_MAX, at = 0.0, below = -FLT_MAX;
    for (int k = 1; k + 1 < shape.GetCount(); ++k) {
        const double f = nyquist * PointX(shape, k);
        if (f > kFirstFormantTopHz)
            break;
        const double y = shape.GetValueAt(k);
        if (f <= 2.5 * pitch && y > harmonics) {
            harmonics = y;
            at = f;
        }
        below = std::max(below, y);
    }
    const bool inHarmonics =
        first ? first->frequency > 2.5 * pitch && harmonics > first->level : at > 0 && harmonics >= below;
    if (!inHarmonics) {
        // A second formant merged into the first one's peak lies on its upper shoulder, unless a peak
        // follows closely; else a weaker first formant merged into the peak lies on its lower shoulder.
        if (!first)
            return peaks;
        const int up = ShoulderOf(shape, nyquist, first->point, first->frequency, pitch);
        const double down = LowerShoulderOf(shape, nyquist, first->point, first->frequency, pitch);
        if (up >= 0 && (peaks.size() < 2 || peaks[1].frequency > nyquist * PointX(shape, up) + kShoulderSpanHz))
            peaks.insert(peaks.begin() + 1, {up, nyquist * PointX(shape, up), shape.GetValueAt(up), true});
        else if (down > 0)
            peaks.insert(peaks.begin(),
                         {shape.FindNearestPoint(down / nyquist), down, shape.GetValue(down / nyquist), true});
        return peaks;
    }
    double sum = 0.0, weighted = 0.0;
    for (int k = 1; k + 1 < shape.GetCount() && nyquist * PointX(shape, k) <= 3.5 * pitch; ++k) {
        const double f = nyquist * PointX(shape, k);
        const double w = std::pow(
            10.0,
            (shape.GetValueAt(k) - harmonics - 0.5 * (Excitation(frame, row, f) - Excitation(frame, row, at))) / 10);
        sum += w;
        weighted += w * f;
    }
    if (sum > 0)
        peaks.insert(peaks.begin(), {-1, weighted / sum, shape.GetValue(weighted / sum / nyquist)});
    return peaks;
}

// Amplitude and bandwidth of resonance index of the row fitted at its centre, which stays where it is: the
// refit's peak search kept to half a harmonic around the centre and no neighbour rule.
void FitInPlace(CSmsFrame& frame, char row, float nyquist, int index)
{
    CResonance& r = *frame.GetEpRRow(row).resonances[index];
    const double f = r.GetFrequency();
    const CEnvelope* shape = frame.GetSpectralShape();
    thread_local CEnvelope target;
    if (!shape || !BuildTarget(frame, row, nyquist, -1, index, &target, RefitWindow(*shape, f, nyquist)) ||
        target.GetCount() < 3)
        return;
    const ShapePeakSearch search = SearchPeak(frame, target, Neighbours{}, f, nyquist, 0.5 * frame.GetPitch());
    StoreFit(frame, row, &r, f, FitAtPeak(frame, row, target, search, Neighbours{}, f, 1, r.GetBandwidth(), nyquist));
}

// Where the row's resonances below kFormantRegionHz stand against the formant peaks: the peak each sits on
// (the nearest one within the neighbour gap, but no farther than a harmonic nor nearer than half of one; a
// harmonic for the first-harmonic formant), and whether it is free to move: a second one on a peak (the one
// farther from the top), or one on no peak below the first formant, or one below the last formant peak that
// lies kFlankDb under the nearest one, where the shape falls faster than kShoulderSlope on both sides of its
// nearest point, or less than kShoulderSpanHz under the next peak; and of two nearest to one harmonic peak
// the one farther from it.
struct Placement {
    std::vector<int> on;
    std::vector<bool> free;
    std::vector<int> holders; // per peak
};

Placement Place(const CSmsFrame& frame, char row, const CEnvelope& shape, float nyquist,
                const std::vector<FormantPeak>& peaks)
{
    const SmsEpRRow& epr = frame.GetEpRRow(row);
    const int n = epr.resonanceCount;
    Placement placement{std::vector<int>(n, -1), std::vector<bool>(n, false), std::vector<int>(peaks.size(), 0)};
    const double harmonic = frame.GetPitch();
    const double reach = std::min(harmonic, std::max(0.5 * harmonic, kNeighbourGap));
    for (int k = 0; k < n; ++k) {
        const double f = epr.resonances[k]->GetFrequency();
        if (f >= kFormantRegionHz)
            continue;
        for (size_t p = 0; p < peaks.size(); ++p)
            if (std::abs(f - peaks[p].frequency) <= (peaks[p].point < 0 ? harmonic : reach) &&
                (placement.on[k] < 0 ||
                 std::abs(f - peaks[p].frequency) < std::abs(f - peaks[placement.on[k]].frequency)))
                placement.on[k] = static_cast<int>(p);
        if (placement.on[k] >= 0)
            ++placement.holders[placement.on[k]];
    }
    for (int k = 0; k < n; ++k) {
        const double f = epr.resonances[k]->GetFrequency();
        if (f >= kFormantRegionHz)
            continue;
        if (const int p = placement.on[k]; p >= 0) {
            for (int j = 0; j < n; ++j)
                if (j != k && placement.on[j] == p &&
                    std::abs(epr.resonances[j]->GetFrequency() - peaks[p].frequency) < std::abs(f - peaks[p].frequency))
                    placement.free[k] = true;
            continue;
        }
        // Below the first formant lies only the rise of the source; between formant peaks one far under the
        // nearest, on a steep flank or just under the next peak models none, while one high up where the shape
        // levels off on a side is on a shoulder, where two formants merge. Above the last peak weaker
        // formants may lie.
        const FormantPeak* nearest = nullptr;
        for (const FormantPeak& peak : peaks)
            if (!nearest || std::abs(peak.frequency - f) < std::abs(nearest->frequency - f))
                nearest = &peak;
        const int point = std::clamp(shape.FindNearestPoint(f / nyquist), 1, shape.GetCount() - 2);
        auto slope = [&](int a, int b) {
            return std::abs(shape.GetValueAt(b) - shape.GetValueAt(a)) /
                   (nyquist * (PointX(shape, b) - PointX(shape, a)));
        };
        const FormantPeak* above = nullptr;
        for (const FormantPeak& peak : peaks)
            if (peak.frequency > f && (!above || peak.frequency < above->frequency))
                above = &peak;
        placement.free[k] = !nearest || f < peaks.front().frequency ||
                            (above && (shape.GetValue(f / nyquist) < nearest->level - kFlankDb ||
                                       std::min(slope(point - 1, point), slope(point, point + 1)) > kShoulderSlope ||
                                       above->frequency - f < kShoulderSpanHz));
    }
    // Two nearest to one harmonic peak of the shape, a formant peak or not: the one farther from it is free.
    for (int k = 0; k < n; ++k) {
        const double f = epr.resonances[k]->GetFrequency();
        const int point = shape.FindNearestPoint(f / nyquist);
        if (f >= kFormantRegionHz || point < 1 || point > shape.GetCount() - 2)
            continue;
        const double y = shape.GetValueAt(point), x = nyquist * PointX(shape, point);
        if (y >= shape.GetValueAt(point - 1) && y >= shape.GetValueAt(point + 1))
            for (int j = 0; j < n; ++j) {
                const double g = epr.resonances[j]->GetFrequency();
                if (j != k && shape.FindNearestPoint(g / nyquist) == point &&
                    (std::abs(g - x) < std::abs(f - x) || (std::abs(g - x) == std::abs(f - x) && j < k)))
                    placement.free[k] = true;
            }
    }
    return placement;
}

// Position of a slot of the resonance grid of EstimateEpRModel.
double SlotFrequency(int k, float spacingHz)
{
    return k == 0 ? 500.0 : k == 1 ? 1500.0 : k * spacingHz + 300.0;
}

// The nearest slot to f (the later one on equal distance), leaving one slot out.
int NearestSlot(double f, int n, float spacingHz, int except)
{
    int best = -1;
    double distance = 0.0;
    for (int k = 0; k < n; ++k) {
        if (k == except)
            continue;
        const double d = std::abs(f - SlotFrequency(k, spacingHz));
        if (best < 0 || d <= distance) {
            best = k;
            distance = d;
        }
    }
    return best;
}

} // namespace

int CSmsFrame::RefitResonance(char row, float nyquist, int index, int fit, float bandHz)
{
    SmsEpRRow& epr = GetEpRRow(row);
    if (index < 0 || index >= epr.resonanceCount)
        return 8;
    return Refit(*this, row, nyquist, epr.resonances[index].get(), -1, index, fit, bandHz);
}

int CSmsFrame::RefitExcitationResonance(char row, float nyquist, int index, int fit, float bandHz)
{
    SmsEpRRow& epr = GetEpRRow(row);
    if (index < 0 || index >= epr.excitationResonanceCount)
        return 8;
    return Refit(*this, row, nyquist, epr.excitationResonances[index].get(), index, -1, fit, bandHz);
}

int CSmsFrame::RefitExternalResonance(char row, float nyquist, CResonance* resonance, int fit, float bandHz)
{
    if (!resonance)
        return 0;
    return Refit(*this, row, nyquist, resonance, -1, -1, fit, bandHz);
}

int CSmsFrame::AddResonance(char row, float nyquist)
{
    SmsEpRRow& epr = GetEpRRow(row);
    if (epr.resonanceCount >= SmsEpRRow::kMaxResonances)
        return 0;
    CEnvelope target;
    if (!BuildTarget(*this, row, nyquist, -1, -1, &target) || target.GetCount() < 3)
        return 0;
    const int count = target.GetCount();
    float peak = 0.0f;
    double position = 0.0;
    int index = 0;
    target.GetMaximum(&peak, &position, 0.0, 1.0, &index);
    if (index >= count - 4) {
        for (int j = std::max(4 - count, 0); j < 4; ++j)
            target.SetValueAt(count - 4 + j, static_cast<float>(target.GetValueAt(count - 4 + j) - 7.5 * j));
        target.GetMaximum(&peak, &position, 0.0, 1.0, &index);
    }

    std::vector<CResonance*> list;
    GetMergedResonanceList(&list, row, -1, -1, nullptr, nullptr);
    const double f = nyquist * position;
    Neighbours around = AroundCentre(list, f);
    const ShapePeakSearch search = SearchPeak(*this, target, around, f, nyquist);
    double centre = search.frequency;
    if (HasResonances(row)) {
        around = AroundPeak(list, centre);
        if (around.lower && around.lower == around.upper)
            return 0;
        centre = KeepOffNeighbours(centre, around);
    }
    const Fitted fitted = FitAtPeak(*this, row, target, search, around, centre, 1, 200.0, nyquist);
    std::unique_ptr<CResonance>& slot = epr.resonances[epr.resonanceCount];
    if (!slot)
        slot = std::make_unique<CResonance>();
    StoreFit(*this, row, slot.get(), centre, fitted);
    ++epr.resonanceCount;
    flags_ |= ResonanceBit(row);
    return 0;
}

int CSmsFrame::FitExcitation(char row, float nyquist, int keepModel, int refreshMagnitudes, int dropShapeResidual)
{
    SmsEpRRow& epr = GetEpRRow(row);
    const bool hadExcitation = HasExcitation(row) != 0;
    if (!hadExcitation)
        epr.excitationResonanceCount = 0;
    if (dropShapeResidual)
        Clear(ShapeResidualBit(row), 0);
    const double oldGain = epr.excitationGain, oldDepth = epr.excitationSlopeDepth, oldSlope = epr.excitationSlope;

    // Points (frequency above the first partial, magnitude) up to 4000 Hz, and the level M at the bottom.
    std::vector<double> fs, ms;
    double m0 = -1000.0, f0 = 0.0;
    auto collect = [&](int n, auto frequencyOf, auto magnitudeOf, auto isPeak) {
        if (n <= 0)
            return;
        const double first = frequencyOf(0);
        f0 = first;
        if (first > 250) {
            if (isPeak(0))
                m0 = magnitudeOf(0);
        } else {
            for (int k = 0; k < n && frequencyOf(k) <= 250; ++k)
                if (isPeak(k))
                    m0 = std::max(m0, magnitudeOf(k));
        }
        for (int k = 0; k < n && frequencyOf(k) <= 4000; ++k) {
            if (!isPeak(k))
                continue;
            fs.push_back(frequencyOf(k) - first);
            ms.push_back(magnitudeOf(k));
        }
    };
    const CEnvelope* shape = GetSpectralShape();
    if ((flags_ & SineFrequencies) && (flags_ & SineMagnitudes)) {
        const float* f = frequencies_.data();
        const float* m = magnitudes_.data();
        const double scale = sineCount_ > 0 && f[0] < 5 ? GetPitch() : 1.0;
        collect(
            sineCount_, [&](int k) { return f[k] * scale; }, [&](int k) { return static_cast<double>(m[k]); },
            [&](int k) { return m[k] != kNoPeak; });
    } else if (shape && shape->GetCount() > 4) {
        collect(
            shape->GetCount() - 2, [&](int k) { return nyquist * PointX(*shape, k + 1); },
            [&](int k) { return static_cast<double>(shape->GetValueAt(k + 1)); }, [](int) { return true; });
        f0 = GetPitch();
    }
    if (flags_ & Level) {
        m0 += level_;
        for (double& m : ms)
            m += level_;
    }

    double meanF = 0.0;
    for (double f : fs)
        meanF += f;
    if (!fs.empty())
        meanF /= static_cast<double>(fs.size());
    if (fs.size() < 2 || !(meanF > 0)) {
        epr.excitationGain = 0.0f;
        epr.excitationSlopeDepth = 0.0f;
        epr.excitationSlope = 0.0f;
    } else {
        // ln(m + 100) falls linearly: the curve is M at f0 and falls exponentially toward -100 dB.
        double meanY = 0.0;
        for (double m : ms)
            meanY += std::log(std::max(m, -99.999) + 100);
        meanY /= static_cast<double>(ms.size());
        const double bottom = std::max(m0, -99.999) + 100;
        const double s = (meanY - std::log(bottom)) / meanF;
        const double k = bottom * std::exp(-s * f0);
        epr.excitationSlopeDepth = static_cast<float>(k);
        epr.excitationGain = static_cast<float>(k - 100);
        epr.excitationSlope = static_cast<float>(std::min(s, -0.00005));
        flags_ |= ExcitationBit(row);
    }

    if (keepModel) {
        auto keep = [&](CResonance* r) {
            const double f = r->GetFrequency();
            double shift = -Excitation(*this, row, f);
            if (hadExcitation)
                shift += oldGain + oldDepth * (std::exp(oldSlope * f) - 1);
            r->SetAmplitudeDb(r->GetAmplitudeDb() + shift);
        };
        for (int k = 0; k < epr.resonanceCount; ++k)
            keep(epr.resonances[k].get());
        for (int k = 0; k < epr.excitationResonanceCount; ++k)
            keep(epr.excitationResonances[k].get());
    }
    if (refreshMagnitudes && !(flags_ & SpectralShape)) {
        // Through the shape and back: the magnitudes are rebuilt from it.
        const TemporaryShape refresh(*this);
    }
    return 0;
}

int CSmsFrame::EstimateSpectralShapeResidual(char row, float nyquist)
{
    // A residual in the state a new one starts from is reconfigured in place, which gives the same envelope
    // as dropping it and making it again without freeing and allocating its storage.
    const CEnvelope* old = GetEpRRow(row).shapeResidual.get();
    if (!(old && (flags_ & ShapeResidualBit(row)) && IsLikeNewShapeResidual(*old))) {
        Clear(ShapeResidualBit(row), 0);
        AllocateSpectralShapeResidual(row, 1);
    }
    CEnvelope& residual = *GetEpRRow(row).shapeResidual;
    const int n = nyquist > 0 ? static_cast<int>(nyquist / 30) : 0;
    residual.Configure(residual.GetStorageKind(), residual.GetValueKind(), residual.GetInterpolationKind(),
                       residual.GetRangeMin(), residual.GetRangeMax(), residual.GetDefaultValue(), 1, 1, 0);
    thread_local std::vector<float> zeros;
    zeros.assign(std::max(n, 0), 0.0f);
    const double spacing = 30.0 / nyquist;
    residual.SetUniformValues(zeros.data(), n, spacing);

    const TemporaryShape temporary(*this);
    const CEnvelope* shape = GetSpectralShape();
    if (!shape || !(((flags_ & Pitch) && GetPitch() > 0) || (flags_ & SineFrequencies)))
        return 0;
    // The model without the residual being rebuilt.
    const unsigned residualBit = ShapeResidualBit(row);
    flags_ &= ~residualBit;
    EpRModelSweep model(*this, row, nyquist);
    const double level = LevelOf(*this);
    ShapeWalk walk(*shape);
    const int count = residual.GetCount();
    thread_local std::vector<double> xs;
    thread_local std::vector<float> frequencies, levels;
    xs.resize(static_cast<size_t>(count));
    frequencies.resize(static_cast<size_t>(count));
    levels.resize(static_cast<size_t>(count));
    // The points of a point list stand at i spacing, as SetUniformValues placed them.
    const bool placed = residual.IsPointList() && count == n;
    for (int i = 0; i < count; ++i) {
        xs[i] = placed ? i * spacing : PointX(residual, i);
        frequencies[i] = static_cast<float>(nyquist * xs[i]);
    }
    model.LevelsAt(frequencies.data(), count, levels.data());
    for (int i = 0; i < count; ++i)
        residual.SetValueAt(i, static_cast<float>(walk.ValueAt(xs[i]) + level - levels[i]));
    flags_ |= residualBit;
    return 0;
}

int CSmsFrame::FoldExcitationIntoResonances(char row)
{
    SmsEpRRow& epr = GetEpRRow(row);
    if (HasResonances(row) && HasExcitation(row))
        for (int k = 0; k < epr.resonanceCount; ++k) {
            CResonance& r = *epr.resonances[k];
            r.SetAmplitudeDb(r.GetAmplitudeDb() + Excitation(*this, row, r.GetFrequency()));
        }
    Clear(ExcitationBit(row), 0);
    return 0;
}

int CSmsFrame::SortResonances()
{
    return SortResonanceList(1, &Row(0).resonanceCount, Row(0).resonances.data());
}

int CSmsFrame::RefineEpRModel(char row, float nyquist)
{
    if (!(GetPitch() > 0))
        return 0;
    const TemporaryShape temporary(*this);
    SmsEpRRow& epr = GetEpRRow(row);
    double previousOld = 0.0;
    for (int k = 0; k < epr.resonanceCount; ++k) {
        CResonance& r = *epr.resonances[k];
        const double ko = r.GetFrequency();
        RefitResonance(row, nyquist, k, 1, 150);
        if (k > 0) {
            CResonance& previous = *epr.resonances[k - 1];
            const double po = previousOld, pn = previous.GetFrequency(), kn = r.GetFrequency();
            // The two crossed over: they exchange their old centres and are fitted again more widely.
            if (pn - ko > 0 && pn - po < 0 && std::abs(kn - po) > std::abs(pn - po) && std::abs(pn - po) < pn - ko) {
                previous.SetFrequency(ko);
                r.SetFrequency(po);
                RefitResonance(row, nyquist, k, 1, 300);
                RefitResonance(row, nyquist, k - 1, 1, 300);
            }
        }
        previousOld = ko;
    }

    // No resonance may leave the model below the shape at its centre.
    const CEnvelope* shape = GetSpectralShape();
    auto floorAt = [&](CResonance& r, double centre) {
        const double e = Excitation(*this, row, centre);
        const double s = shape->GetValue(centre / nyquist) + LevelOf(*this);
        if (e + r.GetAmplitudeDb() < s)
            r.SetAmplitudeDb(s - e);
    };
    if (shape)
        for (int k = 0; k < epr.resonanceCount; ++k)
            floorAt(*epr.resonances[k], epr.resonances[k]->GetFrequency());
    for (int k = 0; k < epr.excitationResonanceCount; ++k) {
        RefitExcitationResonance(row, nyquist, k, 1, 150);
        if (!shape)
            continue;
        CResonance& r = *epr.excitationResonances[k];
        const double centre = r.GetFrequency();
        const double lowest = nyquist * PointX(*shape, 1);
        if (centre < lowest)
            r.SetFrequency(lowest);
        floorAt(r, centre);
    }
    return 0;
}

int CSmsFrame::EstimateEpRModel(char row, float nyquist, float spacingHz)
{
    if (!(GetPitch() > 0))
        return 0;
    SmsEpRRow& epr = GetEpRRow(row);
    ClearResonances(row);
    FoldExcitationIntoResonances(row);
    FitExcitation(row, nyquist, 1, 1, 1);
    for (int before = -1; epr.resonanceCount > before;) {
        before = epr.resonanceCount;
        AddResonance(row, nyquist);
        SortResonanceList(1, &epr.resonanceCount, epr.resonances.data());
    }

    // A grid of slots takes the resonances found, loudest first.
    struct Found {
        double frequency, amplitude, bandwidth;
    };
    std::vector<Found> found;
    for (int k = 0; k < epr.resonanceCount; ++k) {
        const CResonance& r = *epr.resonances[k];
        found.push_back({r.GetFrequency(), r.GetAmplitudeDb(), r.GetBandwidth()});
    }
    const int slots = spacingHz > 0 ? std::min(static_cast<int>(nyquist / spacingHz), SmsEpRRow::kMaxResonances) : 0;
    std::vector<int> holder(std::max(slots, 0), -1);
    std::vector<bool> picked(found.size(), false);
    // The first harmonic belongs to the excitation resonance: a resonance found nearer to it than to the
    // second harmonic (the glottal peak) takes no slot, else it would hold the first formant's slot.
    const double firstHarmonicBound = 1.5 * GetPitch();
    for (size_t round = 0; round < found.size() && slots > 0; ++round) {
        int pick = -1;
        for (size_t k = 0; k < found.size(); ++k)
            if (!picked[k] && (pick < 0 || found[k].amplitude > found[pick].amplitude))
                pick = static_cast<int>(k);
        picked[pick] = true;
        const double fc = found[pick].frequency;
        if (fc < firstHarmonicBound)
            continue;
        const int nearest = NearestSlot(fc, slots, spacingHz, -1);
        const double slotF = SlotFrequency(nearest, spacingHz);
        const double d = std::abs(fc - slotF);
        if (holder[nearest] < 0) {
            holder[nearest] = pick;
            continue;
        }
        const int held = holder[nearest];
        const double f0 = found[held].frequency;
        if (nearest > 2 && fc > f0 && f0 < slotF && slotF - f0 > d) {
            holder[nearest - 1] = held;
            holder[nearest] = pick;
        } else if (nearest > 1 && nearest < slots - 1 && f0 > slotF && f0 - slotF > d) {
            holder[nearest + 1] = held;
            holder[nearest] = pick;
        } else {
            const int second = NearestSlot(fc, slots, spacingHz, nearest);
            if (second >= 0 && holder[second] < 0)
                holder[second] = pick;
        }
    }
    AllocateResonances(row, slots, 1);
    for (int k = 0; k < epr.resonanceCount; ++k) {
        const int h = holder[k];
        if (h >= 0)
            epr.resonances[k]->Set(found[h].frequency, found[h].amplitude, found[h].bandwidth);
        else
            epr.resonances[k]->Set(SlotFrequency(k, spacingHz), -20.0, 200.0);
    }
    // Free first and second slots start from the shape's formant peaks in frequency order, the second one
    // only from a peak weaker than the shape at the first resonance (a louder one is the first formant):
    // the second formant of a front vowel (near 2100 Hz) lies nearer to the third slot, and that of a back
    // vowel (near 800 Hz) is rarely found as a resonance of its own.
    const CEnvelope* shape = GetSpectralShape();
    for (int k = 0; k < 2 && k + 1 < slots && shape; ++k) {
        if (holder[k] >= 0)
            continue;
        const double first = epr.resonances[0]->GetFrequency();
        const double lo = k == 0 ? firstHarmonicBound : first + kNeighbourGap;
        const double hi =
            holder[k + 1] >= 0 ? found[holder[k + 1]].frequency - kNeighbourGap : SlotFrequency(k + 1, spacingHz) + 300;
        const double ceiling = k == 0 ? FLT_MAX : shape->GetValue(first / nyquist);
        double peak = FormantPeakBetween(*shape, nyquist, firstHarmonicBound, lo, hi, ceiling);
        if (k == 1 && peak == 0)
            peak = UpperShoulder(*shape, nyquist, first, kNeighbourGap);
        if (peak > 0)
            epr.resonances[k]->SetFrequency(peak);
    }
    // The excitation resonance stands at the pitch before the free slots are refit, so that as their
    // neighbour it keeps their search off the first harmonic.
    AllocateExcitationResonances(row, 1, 1);
    epr.excitationResonances[0]->Set(GetPitch(), 0.0, 220.0);
    for (int k = 0; k < epr.resonanceCount; ++k)
        if (holder[k] < 0)
            RefitResonance(row, nyquist, k, 1, 300);
    RefitExcitationResonance(row, nyquist, 0, 1, 150);
    RefineEpRModel(row, nyquist);
    PlaceResonancesOnFormants(row, nyquist);
    for (int k = 5; k < epr.resonanceCount; ++k) {
        CResonance& r = *epr.resonances[k];
        r.SetBandwidth(500 + (r.GetFrequency() - 5000) * 1000 / 17050);
    }
    EstimateSpectralShapeResidual(row, nyquist);
    return 0;
}

int CSmsFrame::PlaceResonancesOnFormants(char row, float nyquist)
{
    const CEnvelope* shape = GetSpectralShape();
    SmsEpRRow& epr = GetEpRRow(row);
    if (!shape || shape->GetCount() < 3 || !HasResonances(row) || !(GetPitch() > 0))
        return 0;
    std::vector<FormantPeak> peaks = FormantPeaks(*this, row, *shape, nyquist);
    if (peaks.empty())
        return 0;
    CentresBetweenHarmonics(*this, *shape, nyquist, &peaks);
    FitLowFormants(*this, *shape, nyquist, &peaks);
    auto sort = [&] { SortResonanceList(1, &epr.resonanceCount, epr.resonances.data()); };
    sort();
    std::vector<bool> tried(peaks.size(), false);
    for (int round = 0; round < 2 * SmsEpRRow::kMaxResonances; ++round) {
        const Placement placement = Place(*this, row, *shape, nyquist, peaks);
        const int n = epr.resonanceCount;
        // A peak without a resonance, the first-harmonic formant first, then the loudest: a free resonance
        // moves there (the one on the first-harmonic formant moves to its centroid).
        int want = -1, holder = -1;
        for (size_t p = 0; p < peaks.size(); ++p) {
            if (tried[p])
                continue;
            int nearest = -1;
            for (int k = 0; k < n; ++k)
                if (placement.on[k] == static_cast<int>(p) &&
                    (nearest < 0 || std::abs(epr.resonances[k]->GetFrequency() - peaks[p].frequency) <
                                        std::abs(epr.resonances[nearest]->GetFrequency() - peaks[p].frequency)))
                    nearest = k;
            // The first-harmonic formant has no top to fit to, and a centre fitted between the harmonics
            // lies off the top: the resonance stands at that centre.
            const double tolerance = peaks[p].point < 0 || peaks[p].between ? 1.0 : 0.5 * GetPitch();
            if (nearest >= 0 && std::abs(epr.resonances[nearest]->GetFrequency() - peaks[p].frequency) <= tolerance)
                continue;
            if (want < 0 || (peaks[want].point >= 0 && peaks[p].level > peaks[want].level)) {
                want = static_cast<int>(p);
                holder = nearest;
            }
        }
        if (want >= 0) {
            tried[want] = true;
            const double target = peaks[want].frequency;
            int donor = holder;
            for (int k = 0; k < n && holder < 0; ++k)
                if (placement.free[k] && (donor < 0 || std::abs(epr.resonances[k]->GetFrequency() - target) <
                                                           std::abs(epr.resonances[donor]->GetFrequency() - target)))
                    donor = k;
            if (donor < 0 && n < SmsEpRRow::kMaxResonances) {
                std::unique_ptr<CResonance>& slot = epr.resonances[n];
                if (!slot)
                    slot = std::make_unique<CResonance>();
                slot->Set(target, 0.0, 200.0);
                ++epr.resonanceCount;
                donor = n;
            }
            if (donor >= 0) {
                epr.resonances[donor]->SetFrequency(target);
                FitInPlace(*this, row, nyquist, donor);
                sort();
            }
            continue;
        }
        // A resonance still free models no formant: it moves into the widest gap between the resonances
        // above the formant region (or up to the nyquist frequency) and is fitted there.
        int loose = -1;
        for (int k = 0; k < n && loose < 0; ++k)
            if (placement.free[k])
                loose = k;
        if (loose < 0)
            break;
        double from = kFormantRegionHz, gap = 0.0, at = 0.0;
        for (int k = 0; k <= n; ++k) {
            const double to = k < n ? epr.resonances[k]->GetFrequency() : nyquist;
            if (to > from && to - from > gap) {
                gap = to - from;
                at = (from + to) / 2;
            }
            from = std::max(from, to);
        }
        if (!(gap > 2 * kNeighbourGap))
            break;
        epr.resonances[loose]->SetFrequency(at);
        FitInPlace(*this, row, nyquist, loose);
        sort();
    }
    sort();
    return 0;
}
