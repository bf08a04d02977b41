// EpR model evaluation on a frame's rows: merged resonance lists and their sweep tables, the model level
// and phase at a frequency, resonance subtraction, and the search primitives of the EpR fitting.
#include "core/Phase.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/EpRTargetWindow.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceTables.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr double kPhaseTurn = 2.5132741228718345; // 0.8 pi, the phase turn of one resonance
constexpr float kDefaultSplit = 15000.0f;
constexpr double kNoCandidate = -100000.0;

// The louder of the two resonances that enclose a frequency (lower's on equality), in dB. The louder is
// chosen on the linear responses, so that only one logarithm is taken: the same value as the larger of the
// two levels.
double EnclosingResponse(const CResonance* const* list, const ResonanceFrequencyTable& table, int cursor, double f)
{
    const CResonance* lower = list[table.lower[cursor]];
    const int u = table.upper[cursor];
    if (u == -1)
        return lower->GetResponseDb(f);
    const double a = lower->GetLinearResponse(f);
    const double b = list[u]->GetLinearResponse(f);
    const double v = b > a ? b : a;
    if (v <= 0.0)
        return -FLT_MAX;
    return 20.0 * std::log10(v / 32768.0);
}

// The model phase at f (Hz), the cursor of the resonance table at c: the turn of every resonance below f,
// part of it within a resonance's width of its centre, above the split frequency none.
double ModelPhase(const CResonance* const* list, int n, int firstResonance, int c, float f, float splitFrequency)
{
    double phase = f >= 400.0f ? 1.2 * kPi : (0.00075 * f + 0.9) * kPi;
    if (!(f < splitFrequency))
        return phase;
    const int start = std::min(c + 1, n - 1);
    if (firstResonance >= 0 && firstResonance <= start) {
        for (int j = start; j >= firstResonance; --j) {
            const double centre = list[j]->GetFrequency();
            const double w = centre <= 1000.0 ? 200.0 : 200.0 + std::min(300.0, (centre - 1000.0) * 0.1);
            if (f - w > centre) {
                phase -= (j - firstResonance + 1) * kPhaseTurn;
                break;
            }
            if (f + w > centre)
                phase -= (f - centre + w) * kPhaseTurn / (2 * w);
        }
    }
    while (phase < 0.0)
        phase += kTwoPi;
    return phase;
}

// A parabola through three values: the offset of its vertex from the middle one (0 for a straight line).
double VertexOffset(double left, double centre, double right)
{
    const double d = left - 2 * centre + right;
    return d != 0.0 ? (left - right) * 0.5 / d : 0.0;
}

// 10^(db / 20).
double DbGain(double db)
{
    return std::exp(db * (std::numbers::ln10 / 20.0));
}

// The shape points a grid search compares with: what does not depend on the trial is read once, and the
// table values of the trial's distance and row pair are kept while those stay.
struct CostPoint {
    double frequency; // Hz
    double slopeGain; // the excitation slope curve at the frequency, as a linear factor
    double amplitude; // of the shape value
    double weight;    // amplitude of the frame level plus the shape value
    int column = 0;   // of the distance from the trial's centre, and the fraction toward the next
    double columnFraction = 0.0;
    double lower = 0.0; // the table at that distance on the trial's row pair
    double upper = 0.0;
};

// The points first .. last - 1 (at least first when atLeastOne).
void CollectCostPoints(const CSmsFrame& frame, const CEnvelope& shape, int first, int last, bool atLeastOne,
                       float nyquist, std::vector<CostPoint>* points)
{
    const int n = shape.GetCount();
    const int end = atLeastOne ? std::max(last, first + 1) : last;
    points->clear();
    for (int j = std::max(first, 0); j < end && j < n; ++j) {
        double x;
        float y;
        shape.GetPoint(j, &x, &y);
        const double f = nyquist * x;
        points->push_back({f, DbGain(frame.GetExcitationSlopeCurve(0, static_cast<float>(f))), DbToAmplitude(y),
                           DbToAmplitude(frame.GetLevel() + y)});
    }
}

// The excitation slope curve at a trial's centre as a linear factor, computed again only when the centre
// moves (amplitude and bandwidth searches keep it).
class CentreGain {
public:
    double At(const CSmsFrame& frame, double centre)
    {
        if (!(centre == centre_)) {
            centre_ = centre;
            gain_ = DbGain(-frame.GetExcitationSlopeCurve(0, static_cast<float>(centre)));
        }
        return gain_;
    }

private:
    double centre_ = std::numeric_limits<double>::quiet_NaN();
    double gain_ = 1.0;
};

// A trial resonance of a grid search, held as CResonance holds one (the bandwidth clamped, its table row
// pair and the linear amplitude derived), each part derived again only when its value changes.
class TrialResonance {
public:
    void Set(double frequency, double amplitudeDb, double bandwidth)
    {
        if (!(bandwidth >= CResonance::kMinBandwidth))
            bandwidth = CResonance::kMinBandwidth;
        else if (bandwidth > CResonance::kMaxBandwidth)
            bandwidth = CResonance::kMaxBandwidth;
        if (!(bandwidth == bandwidth_)) {
            bandwidth_ = bandwidth;
            int offset;
            LocateResonanceRow(bandwidth, &offset, &rowFraction_);
            if (offset != rowOffset_)
                rowStep_ = rowStep_ == kNoStep && offset == rowOffset_ + kResonanceTableColumns ? kOneUp : kMoved;
            rowOffset_ = offset;
        }
        if (!(amplitudeDb == amplitude_)) {
            amplitude_ = amplitudeDb;
            linearAmplitude_ = amplitudeDb <= -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, amplitudeDb / 20.0);
        }
        if (!(frequency == frequency_)) {
            frequency_ = frequency;
            centreMoved_ = true;
        }
    }

    double Frequency() const { return frequency_; }

    // Cost of the trial against the points: the squared amplitude difference between the model (the
    // resonance's response plus the slope curve less its value at the centre) and the shape, weighted by the
    // shape's level. The model's dB sum is taken as a product of linear factors.
    double Cost(const double* table, double centreGain, std::vector<CostPoint>& points)
    {
        if (centreMoved_)
            for (CostPoint& p : points)
                p.column = LocateResonanceColumn(std::fabs(p.frequency - frequency_), &p.columnFraction);
        if (centreMoved_ || rowStep_ == kMoved) {
            for (CostPoint& p : points) {
                p.lower = ReadResonanceRow(table, rowOffset_, p.column, p.columnFraction);
                p.upper = ReadResonanceRow(table, rowOffset_ + kResonanceTableColumns, p.column, p.columnFraction);
            }
        } else if (rowStep_ == kOneUp) {
            // One row up, as a bandwidth search steps: the old upper row is the new lower one.
            for (CostPoint& p : points) {
                p.lower = p.upper;
                p.upper = ReadResonanceRow(table, rowOffset_ + kResonanceTableColumns, p.column, p.columnFraction);
            }
        }
        centreMoved_ = false;
        rowStep_ = kNoStep;
        double cost = 0.0;
        for (const CostPoint& p : points) {
            const double response = (p.lower + (p.upper - p.lower) * rowFraction_) * linearAmplitude_;
            const double diff = response * p.slopeGain * centreGain - p.amplitude;
            cost += diff * diff * p.weight;
        }
        return cost;
    }

private:
    double frequency_ = std::numeric_limits<double>::quiet_NaN();
    double amplitude_ = std::numeric_limits<double>::quiet_NaN();
    double bandwidth_ = std::numeric_limits<double>::quiet_NaN();
    double linearAmplitude_ = 0.0;
    int rowOffset_ = -1;
    double rowFraction_ = 0.0;
    enum RowStep { kNoStep, kOneUp, kMoved };
    bool centreMoved_ = true;
    RowStep rowStep_ = kMoved;
};

// Runs count trials of one parameter, from + s k (s = (to - from) / count), and returns the value of the
// cheapest (the first on ties; costs of 1e30 and above never win), from - s when none won.
template <typename SetTrial>
double GridSearch(const CSmsFrame& frame, const CEnvelope* shape, int first, int last, bool atLeastOne, double from,
                  double to, int count, float nyquist, SetTrial setTrial)
{
    if (count < 1)
        count = 1;
    const double step = (to - from) / count;
    if (!shape)
        return from - step;
    thread_local std::vector<CostPoint> points;
    CollectCostPoints(frame, *shape, first, last, atLeastOne, nyquist, &points);
    const double* table = ResonanceResponseTable();
    TrialResonance trial;
    CentreGain centre;
    double best = 1e30;
    int bestIndex = -1;
    for (int k = 0; k < count; ++k) {
        setTrial(&trial, from + step * k);
        const double cost = trial.Cost(table, centre.At(frame, trial.Frequency()), points);
        if (cost < best) {
            best = cost;
            bestIndex = k;
        }
    }
    return from + step * bestIndex;
}

} // namespace

void CSmsFrame::GetMergedResonanceList(std::vector<CResonance*>* list, char row, int skipExcitation, int skipResonance,
                                       int* excitationIndex, int* resonanceIndex) const
{
    list->clear();
    const SmsEpRRow& epr = GetEpRRow(row);
    const int excitations = HasExcitation(row) ? epr.excitationResonanceCount : 0;
    const int resonances = HasResonances(row) ? epr.resonanceCount : 0;
    // Appends a row list without its skipped entry; *at receives the merged position of entry wanted.
    auto append = [list](const auto& table, int count, int skip, const int* wanted, int* at) {
        for (int k = 0; k < count; ++k) {
            if (k == skip)
                continue;
            if (wanted && k == *wanted)
                *at = static_cast<int>(list->size());
            list->push_back(table[k].get());
        }
    };
    int excitationAt = -1;
    int resonanceAt = -1;
    append(epr.excitationResonances, excitations, skipExcitation, excitationIndex, &excitationAt);
    append(epr.resonances, resonances, skipResonance, resonanceIndex, &resonanceAt);
    if (list->empty())
        return;
    if (excitationIndex)
        *excitationIndex = excitationAt;
    if (resonanceIndex)
        *resonanceIndex = resonanceAt;
}

void CSmsFrame::BuildResonanceFrequencyTable(const CResonance* const* list, int n, float topFrequency,
                                             ResonanceFrequencyTable* out)
{
    if (n < 1)
        return;
    out->frequencies.assign(n, topFrequency);
    out->lower.assign(n, 0);
    out->upper.assign(n, -1);
    for (int i = 0; i < n - 1; ++i) {
        out->frequencies[i] = static_cast<float>(list[i + 1]->GetFrequency());
        out->lower[i] = i;
        out->upper[i] = i + 1;
    }
    if (n > 1) {
        out->lower[n - 1] = out->lower[n - 2];
        out->upper[n - 1] = out->upper[n - 2];
    }
}

int CSmsFrame::GetHighBandSplitFrequency(float* split, char row) const
{
    *split = kDefaultSplit;
    const SmsEpRRow& epr = GetEpRRow(row);
    if (!HasResonances(row) || epr.resonanceCount <= 1)
        return 0;
    for (int k = 0; k + 1 < epr.resonanceCount; ++k) {
        const double low = epr.resonances[k]->GetFrequency();
        const double high = epr.resonances[k + 1]->GetFrequency();
        if (low < kDefaultSplit && high > kDefaultSplit) {
            *split = static_cast<float>((low + high) / 2);
            break;
        }
    }
    return 0;
}

int CSmsFrame::EvaluateEpRModel(const CResonance* const* list, int n, int firstResonance,
                                const ResonanceFrequencyTable* table, int* cursor, float f, float nyquist,
                                float* levelDb, float* phase, char row, const float* split, const CEnvelope* warp) const
{
    double level = 0.0;
    float splitFrequency = kDefaultSplit;
    if (split)
        splitFrequency = *split;
    else
        GetHighBandSplitFrequency(&splitFrequency, row);

    const SmsEpRRow& epr = GetEpRRow(row);
    if (HasExcitation(row))
        level += epr.excitationGain + GetExcitationSlopeCurve(row, f);
    if ((flags_ & ShapeResidualBit(row)) && epr.shapeResidual) {
        const double x = f / nyquist;
        level += epr.shapeResidual->GetValue(warp ? warp->GetValue(x) : x);
    }

    double phaseValue = 0.0;
    if (n >= 1 && table && static_cast<int>(table->frequencies.size()) >= n) {
        int c = std::clamp(*cursor, 0, n - 1);
        while (c < n - 1 && f > table->frequencies[c])
            ++c;
        *cursor = c;
        level += EnclosingResponse(list, *table, c, f);
        if (phase)
            phaseValue = ModelPhase(list, n, firstResonance, c, f, splitFrequency);
    }
    *levelDb = static_cast<float>(level);
    if (phase)
        *phase = static_cast<float>(phaseValue);
    return 0;
}

int CSmsFrame::SubtractResonances(char row, CEnvelope* envelope, float nyquist, int skipExcitation,
                                  int skipResonance) const
{
    SubtractResonancesOver(*this, row, envelope, nyquist, skipExcitation, skipResonance, EpRPointWindow{});
    return 0;
}

void SubtractResonancesOver(const CSmsFrame& frame, char row, CEnvelope* envelope, float nyquist, int skipExcitation,
                            int skipResonance, const EpRPointWindow& window)
{
    thread_local std::vector<CResonance*> list;
    frame.GetMergedResonanceList(&list, row, skipExcitation, skipResonance, nullptr, nullptr);
    const int n = static_cast<int>(list.size());
    if (n == 0 || !envelope)
        return;
    thread_local ResonanceFrequencyTable table;
    CSmsFrame::BuildResonanceFrequencyTable(list.data(), n, nyquist, &table);
    int cursor = 0;
    const int count = envelope->GetCount();
    for (int k = 0; k < count; ++k) {
        double x;
        float y;
        envelope->GetPoint(k, &x, &y);
        const double f = nyquist * x;
        // The cursor moves on every point, so that the points of the window see the same resonances.
        if (f > table.frequencies[cursor] && cursor < n - 1)
            ++cursor;
        if (!window.Holds(k, count))
            continue;
        const double response = EnclosingResponse(list.data(), table, cursor, f);
        // A response of no value (the resonances are silent here) takes nothing away.
        if (response > -FLT_MAX)
            envelope->SetValueAt(k, static_cast<float>(y - response));
    }
}

void CSmsFrame::FindShapePeak(ShapePeakSearch* search) const
{
    const CEnvelope* e = search->envelope;
    if (!e)
        return;
    const CEnvelope* s = GetSpectralShape() ? GetSpectralShape() : e;
    const int count = e->GetCount();
    const int shapeCount = s->GetCount();
    if (count < 3 || shapeCount < 3) {
        search->peakIndex = -1;
        return;
    }
    const float nyquist = search->nyquist;
    auto ex = [e](int i) {
        double x;
        e->GetPoint(i, &x, nullptr);
        return x;
    };
    auto ey = [e, count](int i) { return static_cast<double>(e->GetValueAt(std::clamp(i, 0, count - 1))); };
    auto sx = [s, shapeCount](int i) {
        double x;
        s->GetPoint(std::clamp(i, 0, shapeCount - 1), &x, nullptr);
        return x;
    };
    auto sy = [s, shapeCount](int i) { return static_cast<double>(s->GetValueAt(std::clamp(i, 0, shapeCount - 1))); };

    int lo = e->FindNearestPoint(search->lowFrequency / nyquist);
    const int hi = e->FindNearestPoint(search->highFrequency / nyquist);
    search->lowIndex = lo;
    search->highIndex = hi;
    lo = std::clamp(lo, 1, count - 2);
    if (hi < lo)
        search->highFrequency = lo;
    const int c = (lo + hi) / 2;

    // A rising point nearest the middle of the band, else the highest point nearest it.
    int taken = -1;
    double remembered = kNoCandidate;
    for (int i = lo; i <= hi; ++i) {
        if (ey(i) > ey(std::max(i - 1, 0)) && (taken < 0 || std::abs(c - i) <= std::abs(c - taken))) {
            taken = i;
            remembered = ey(i);
        }
    }
    if (remembered <= kNoCandidate) {
        taken = -1;
        remembered = kNoCandidate;
        for (int i = lo; i <= hi; ++i) {
            if (ey(i) > remembered && (taken < 0 || std::abs(c - i) <= std::abs(c - taken))) {
                taken = i;
                remembered = ey(i);
            }
        }
    }
    const int peak = taken;
    search->peakIndex = peak;

    // A true maximum of the frame's own shape near that point.
    double h = kNoCandidate;
    auto isMaximum = [&](int u) { return sy(u) > sy(u - 1) && sy(u) > sy(u + 1); };
    for (int r = 0; r < 3; ++r) {
        for (int u : {std::min(peak + 2 - r, hi), std::max(peak - 2 + r, lo)}) {
            u = std::clamp(u, 0, shapeCount - 1);
            if (isMaximum(u)) {
                search->peakIndex = u;
                h = sy(u);
            }
        }
    }

    // Parabola on the shape around the peak.
    const int k = search->peakIndex;
    const int o = std::max(k, 1);
    const int left = std::max({lo, k - 1, 1});
    const int t = o + 1 < count - 2 ? std::max(k + 1, 2) : count - 2;
    const int right = std::min(hi, t);
    const double lv = sy(left), cv = sy(o), rv = sy(right);
    search->leftValue = lv;
    search->centreValue = cv;
    search->rightValue = rv;
    const double u = VertexOffset(lv, cv, rv);
    double x = sx(o) + std::abs(u) * (sx(u > 0 ? right : left) - sx(o));
    x = std::max(x, sx(1));
    search->frequency = x * nyquist;
    search->level = std::min(cv - u * (lv - rv) * 0.25, cv + 4.0);

    // Second estimate on the searched envelope around the first choice.
    const int m = std::max(peak - 1, 1);
    const int i = std::max(peak, 1);
    const int p = i + 1 < count - 2 ? std::max(peak + 1, 2) : count - 2;
    const double w = ey(m), xv = ey(i), yv = ey(p);
    const double g = VertexOffset(w, xv, yv);
    double kx = g > 0 ? ex(i) + g * (ex(p) - ex(i)) : ex(i) + (-g) * (ex(m) - ex(i));
    kx = std::max(kx, ex(1));
    double second = kx * nyquist;
    if (peak != -1 && !(xv > w && xv > yv))
        second = nyquist * ex(peak);

    if (h <= kNoCandidate) {
        search->level = cv;
        search->frequency = second;
    }
    search->above = nyquist * sx(o) > search->frequency ? 1 : 0;
}

double CSmsFrame::FitResonanceAmplitude(const CEnvelope* shape, int first, int last, double frequency, double bandwidth,
                                        double from, double to, int count, float nyquist) const
{
    return GridSearch(*this, shape, first, last, true, from, to, count, nyquist,
                      [&](TrialResonance* r, double v) { r->Set(frequency, v, bandwidth); });
}

double CSmsFrame::FitResonanceBandwidth(const CEnvelope* shape, int first, int last, double frequency, double amplitude,
                                        double from, double to, int count, float nyquist) const
{
    return GridSearch(*this, shape, first, last, false, from, to, count, nyquist,
                      [&](TrialResonance* r, double v) { r->Set(frequency, amplitude, v); });
}

double CSmsFrame::FitResonanceFrequency(const CEnvelope* shape, int first, int last, double amplitude, double bandwidth,
                                        int count, float nyquist) const
{
    double from = 0.0, to = 0.0;
    if (shape) {
        double x0 = 0.0, x1 = 0.0;
        shape->GetPoint(first, &x0, nullptr);
        shape->GetPoint(last, &x1, nullptr);
        from = nyquist * x0;
        to = nyquist * x1;
    }
    return GridSearch(*this, shape, first, last, false, from, to, count, nyquist,
                      [&](TrialResonance* r, double v) { r->Set(v, amplitude, bandwidth); });
}

EpRModelSweep::EpRModelSweep(const CSmsFrame& frame, char row, float topFrequency)
    : frame_(frame), row_(row), topFrequency_(topFrequency)
{
    frame.GetHighBandSplitFrequency(&split_, row);
    int first = 0;
    frame.GetMergedResonanceList(&list_, row, -1, -1, nullptr, &first);
    firstResonance_ = list_.empty() ? -1 : first;
    CSmsFrame::BuildResonanceFrequencyTable(list_.data(), static_cast<int>(list_.size()), topFrequency, &table_);
    reads_.reserve(list_.size());
    for (const CResonance* r : list_) {
        Read& read = reads_.emplace_back();
        read.centre = r->GetFrequency();
        read.amplitude = r->GetLinearAmplitude();
        LocateResonanceRow(r->GetBandwidth(), &read.rowOffset, &read.rowFraction);
    }
}

float EpRModelSweep::LevelAt(float f, float* phase, const CEnvelope* warp)
{
    float level = 0.0f;
    Sweep(&f, 1, &level, phase, warp);
    return level;
}

void EpRModelSweep::LevelsAt(const float* f, int count, float* levels)
{
    Sweep(f, count, levels, nullptr, nullptr);
}

void EpRModelSweep::Sweep(const float* f, int count, float* levels, float* phase, const CEnvelope* warp)
{
    if (count <= 0)
        return;
    const SmsEpRRow& epr = frame_.GetEpRRow(row_);
    const bool excitation = frame_.HasExcitation(row_);
    const double gain = epr.excitationGain;
    const double depth = epr.excitationSlopeDepth;
    const double slope = epr.excitationSlope;
    const CEnvelope* residual =
        (frame_.GetFlags() & CSmsFrame::ShapeResidualBit(row_)) ? epr.shapeResidual.get() : nullptr;
    const int n = static_cast<int>(list_.size());
    const bool resonances = n >= 1 && static_cast<int>(table_.frequencies.size()) >= n;

    // The louder of the two enclosing resonances' linear responses at each point (as EnclosingResponse), in a
    // pass of its own so that the table reads run without calls between them.
    thread_local std::vector<double> louder;
    if (resonances) {
        louder.resize(static_cast<size_t>(count));
        const double* table = ResonanceResponseTable();
        const Read* reads = reads_.data();
        const float* edges = table_.frequencies.data();
        const int* lowers = table_.lower.data();
        const int* uppers = table_.upper.data();
        auto response = [table, reads](int j, double fi) {
            const Read& r = reads[j];
            double fc;
            const int c = LocateResonanceColumn(std::fabs(fi - r.centre), &fc);
            const double lower = ReadResonanceRow(table, r.rowOffset, c, fc);
            const double upper = ReadResonanceRow(table, r.rowOffset + kResonanceTableColumns, c, fc);
            return (lower + (upper - lower) * r.rowFraction) * r.amplitude;
        };
        int c = std::clamp(cursor_, 0, n - 1);
        for (int i = 0; i < count; ++i) {
            const float fi = f[i];
            while (c < n - 1 && fi > edges[c])
                ++c;
            const double a = response(lowers[c], fi);
            const int u = uppers[c];
            const double b = u == -1 ? a : response(u, fi);
            louder[static_cast<size_t>(i)] = b > a ? b : a;
            if (phase)
                phase[i] = static_cast<float>(ModelPhase(list_.data(), n, firstResonance_, c, fi, split_));
        }
        cursor_ = c;
    } else if (phase) {
        std::fill(phase, phase + count, 0.0f);
    }

    // e^(slope f) as GetExcitationSlopeCurve takes it; a sweep of many points keeps it for the next frame of
    // the same slope and points.
    thread_local std::vector<double> growth;
    thread_local std::vector<float> grownAt;
    thread_local double grownSlope = std::numeric_limits<double>::quiet_NaN();
    double single = 0.0;
    const double* grown = &single;
    if (excitation && count == 1) {
        single = std::exp(slope * f[0]);
    } else if (excitation) {
        if (!(slope == grownSlope && grownAt.size() == static_cast<size_t>(count) &&
              std::equal(f, f + count, grownAt.begin()))) {
            growth.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                growth[static_cast<size_t>(i)] = std::exp(slope * f[i]);
            grownSlope = slope;
            grownAt.assign(f, f + count);
        }
        grown = growth.data();
    }

    for (int i = 0; i < count; ++i) {
        double level = 0.0;
        if (excitation)
            level += gain + depth * (grown[i] - 1.0);
        if (residual) {
            const double x = f[i] / topFrequency_;
            level += residual->GetValue(warp ? warp->GetValue(x) : x);
        }
        if (resonances) {
            const double v = louder[static_cast<size_t>(i)];
            level += v <= 0.0 ? -FLT_MAX : 20.0 * std::log10(v / 32768.0);
        }
        levels[i] = static_cast<float>(level);
    }
}
