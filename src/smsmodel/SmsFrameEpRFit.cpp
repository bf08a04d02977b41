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

// Around a centre F: the entry before the first one at or above F, the entry after the last one at or
// below F.
Neighbours AroundCentre(const std::vector<CResonance*>& list, double f)
{
    const int n = static_cast<int>(list.size());
    Neighbours result;
    int first = 0;
    while (first < n && list[first]->GetFrequency() < f)
        ++first;
    if (first > 0)
        result.lower = list[first - 1];
    int last = -1;
    for (int k = 0; k < n; ++k)
        if (list[k]->GetFrequency() <= f)
            last = k;
    if (last + 1 < n)
        result.upper = list[last + 1];
    return result;
}

// Around a found peak Fp: an entry at Fp itself, else the last entry below and the first above.
Neighbours AroundPeak(const std::vector<CResonance*>& list, double f)
{
    Neighbours result;
    for (const CResonance* r : list)
        if (std::abs(r->GetFrequency() - f) <= 1e-8) {
            result.lower = result.upper = r;
            return result;
        }
    for (const CResonance* r : list) {
        if (r->GetFrequency() < f)
            result.lower = r;
        if (r->GetFrequency() > f && !result.upper)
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
                           float nyquist)
{
    const CEnvelope& shape = *frame.GetSpectralShape();
    double lo = f - 300, hi = f + 300;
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
    const Neighbours around = AroundCentre(list, f);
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
    residual.SetUniformValues(zeros.data(), n, 30.0 / nyquist);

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
    for (int i = 0; i < residual.GetCount(); ++i) {
        const double x = PointX(residual, i);
        const float f = static_cast<float>(nyquist * x);
        residual.SetValueAt(i, static_cast<float>(walk.ValueAt(x) + level - model.LevelAt(f, nullptr)));
    }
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
    for (int k = 5; k < epr.resonanceCount; ++k) {
        CResonance& r = *epr.resonances[k];
        r.SetBandwidth(500 + (r.GetFrequency() - 5000) * 1000 / 17050);
    }
    EstimateSpectralShapeResidual(row, nyquist);
    return 0;
}
