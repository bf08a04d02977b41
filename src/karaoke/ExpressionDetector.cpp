/*
 * Rates how well a run of frames fits as a note's attack, sustain, vibrato, release or transition,
 * giving a log10 probability and a label index. A scorer first lets Start reset its outputs and
 * refuse unreadable ranges, then BuildCurves loads six feature curves over the region, on
 * positions 0 to 1. Soft rules multiply weights between 0 and 1 into Run::f, while hard rules
 * return early and leave -FLT_MAX, which stands for impossible. Each scorer also writes its
 * partial results as texts to the note's region, through one shared text buffer. Curves come from
 * the cache when there is one, otherwise from the model.
 */
#include "karaoke/ExpressionDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "karaoke/ExpressionDetectorCurves.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/VibratoTrace.h"

namespace {

enum RegionType { kAttack = 0, kSustain = 1, kVibrato = 2, kRelease = 3, kTransition = 4 };

constexpr double kTypicalVibratoHz = 5.5;

// The negated comparison makes NaN and minus infinity count as absent too, not just the -FLT_MAX
// marker that the pitch curve uses for unvoiced frames.
bool Absent(double v)
{
    return !(v > -FLT_MAX);
}

// A soft lower limit: full weight from t upwards, then a Gaussian fall. One w short of t gives
// 0.607, two give 0.135, so a near miss costs little and no single rule has a sharp edge.
double Below(double x, double t, double w)
{
    return x < t ? CExpressionDetector::GaussianWeight(x, t, w) : 1.0;
}

// The mirror image, a soft upper limit: x = t + w gives 0.607, and anything up to t gives 1.
double Above(double x, double t, double w)
{
    return x > t ? CExpressionDetector::GaussianWeight(x, t, w) : 1.0;
}

// A product of 0 has the logarithm minus infinity and a NaN stays NaN; both fail the range test
// and become -FLT_MAX, so the result is a finite float. For example, 0.5 gives -0.301.
float Log10Result(double f)
{
    const double r = std::log10(f);
    return r > -FLT_MAX && r < FLT_MAX ? static_cast<float>(r) : -FLT_MAX;
}

// Falls back to label 0 when the model, the type or the name is missing, so callers always get a
// non-negative index.
int LabelOf(const CExpressionModel* model, int type, const char* name)
{
    const CExpressionRegionType* t = model ? model->GetType(type) : nullptr;
    const int label = t ? t->FindLabel(name) : -1;
    return label >= 0 ? label : 0;
}

// The running product of one scorer and the region its texts go to.
struct Run {
    CExpressionDetector* detector;
    // May be null; the scoring then runs the same and the texts are dropped.
    CExpressionRegion* region;
    // Starts at 1, the neutral value of a product.
    double f = 1.0;
    void Text(const char* format, double value) { detector->AddRuleText(region, format, value); }
    // Multiplies the factor in and shows it.
    void Factor(const char* format, double r)
    {
        f *= r;
        Text(format, r);
    }
    void Message(const char* text) { detector->AddRuleMessage(region, text); }
};

// Null for a note outside the score, which turns the texts off but does not stop the scoring.
// Clearing here keeps texts of an earlier scoring from piling up.
CExpressionRegion* RegionOf(CExpressionScore* score, int note, int type)
{
    if (!score || note < 0 || note >= score->GetNoteCount())
        return nullptr;
    CExpressionRegion* region = score->Note(note).FindRegionByType(type);
    if (region)
        region->ClearTexts();
    return region;
}

} // namespace

CExpressionDetector::CExpressionDetector() = default;
CExpressionDetector::~CExpressionDetector() = default;

// Peaks at 1 for x = t and is symmetric; w must not be 0. Below and Above use one half of it each.
double CExpressionDetector::GaussianWeight(double x, double t, double w)
{
    const double z = (x - t) / w;
    return std::exp(-0.5 * z * z);
}

// The format must take exactly one double. The text is cut to the size of text_, a member that
// each call overwrites, so one detector must not write texts from two threads at once.
void CExpressionDetector::AddRuleText(CExpressionRegion* region, const char* format, double value)
{
    if (!region)
        return;
    std::snprintf(text_, sizeof text_, format, value);
    region->AddText(text_);
}

// Goes through "%s" so that a percent sign in the text is not read as a format.
void CExpressionDetector::AddRuleMessage(CExpressionRegion* region, const char* text)
{
    if (!region)
        return;
    std::snprintf(text_, sizeof text_, "%s", text);
    region->AddText(text_);
}

// Turns the positions x0 and x1 into frames for the slopes the model computes, but reads the
// ranges straight from the curves. All results stay as constructed when there is no model or frame
// period.
CExpressionDetector::SubRange
CExpressionDetector::MeasureSubRange(const CExpressionModel* model, const CSmsTrack* track,
                                     const CExpressionScore* score, const CEnvelope& energy, const CEnvelope& pitch,
                                     int first, double x0, double x1, double D, int note) const
{
    SubRange out;
    const double T = track ? track->GetFramePeriod() : 0.0;
    if (!model || !(T > 0.0))
        return out;
    // D * x / T is a frame offset: with T = 0.005 s, D = 0.2 s and x = 0.25 it is 10, so the frame
    // is first + 10.
    const int a = first + static_cast<int>(std::lround(D * x0 / T));
    const int b = first + static_cast<int>(std::lround(D * x1 / T));
    double v = 0.0;
    model->GetRegionFeatureValues(CSmsRegion::kPitchSlope, 1, a, b, track, score, note, &v);
    // Only the steepness matters to the stability tests, so falls and rises count alike.
    out.pitchSlope = std::fabs(v);
    model->GetRegionFeatureValues(CSmsRegion::kEnergySlope, 1, a, b, track, score, note, &v);
    out.energySlope = std::fabs(v);
    // A ratio of amplitudes in dB: a maximum twice the minimum gives about 6.
    out.energyRange = 20.0 * std::log10(CurveMax(energy, x0, x1) / CurveMin(energy, x0, x1));
    out.pitchRange = CurveMax(pitch, x0, x1) - CurveMin(pitch, x0, x1);
    return out;
}

// The index c is the FrameCache::Feature number, and the scorers rely on its order: 0 energy, 1
// pitch, 2 delta pitch, 3 delta timbre, 4 pitch phase flatness, 5 vibrato probability. Without a
// cache the model must not be null, which Start has checked by then.
void CExpressionDetector::BuildCurves(const CExpressionModel* model, const CSmsTrack* track,
                                      const CExpressionScore* score, int note, int first, int last, Curves* out) const
{
    for (int c = 0; c < kCurveCount; ++c) {
        if (cache_)
            cache_->Curve(c, first, last, &out->c[c]);
        else
            model->GetFeatureCurve(FrameCache::Feature(c), first, last, track, score, note, &out->c[c]);
    }
}

// Looks at the two frames a and b next to a region, to tell whether the voice goes on there.
// Frames beyond either end of the track count as a gap, so a region that needs a voiced neighbour
// cannot score at the track's edge.
bool CExpressionDetector::PitchGap(const CExpressionModel* model, const CSmsTrack* track, int a, int b) const
{
    const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    if (!region || a < 0 || b >= region->GetFrameCount())
        return true;
    CEnvelope pitch;
    if (cache_)
        cache_->Curve(1, a, b, &pitch);
    else
        model->GetFeatureCurve(FrameCache::Feature(1), a, b, track, nullptr, 0, &pitch);
    // Both points must carry a pitch; one unvoiced frame is enough for a gap.
    return pitch.GetCount() < 2 || pitch.GetValueAt(0) == -FLT_MAX || pitch.GetValueAt(1) == -FLT_MAX;
}

namespace {

// The region's D and a refusal of regions the scorers cannot read.
bool Prepare(const CExpressionModel* model, const CSmsTrack* track, int first, int last, double* T, double* D)
{
    *T = track ? track->GetFramePeriod() : 0.0;
    const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    // Everything after this divides by T or D and reads frames first to last, so a zero or
    // infinite period and a range outside the track's first region are refused here.
    if (!model || !region || !(*T > 0.0) || !std::isfinite(*T) || first < 0 || last < first ||
        last >= region->GetFrameCount())
        return false;
    *D = (last - first + 1) * *T;
    // D counts both end frames: frames 10 to 29 at 0.005 s make 0.1 s, not 0.095 s.
    return true;
}

// The start of every scorer: the note's region of the type (texts cleared), the label "normal",
// the result -INF, and whether the region can be read.
bool Start(Run* run, const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note, int type,
           int first, int last, float* probability, int* label, double* T, double* D)
{
    // The outputs are set before the range is checked, so a scorer that returns at once still
    // leaves a defined label and probability.
    run->region = RegionOf(score, note, type);
    *label = LabelOf(model, type, "normal");
    *probability = -FLT_MAX;
    return Prepare(model, track, first, last, T, D);
}

// Takes a point index, unlike GetValue, which takes a position from 0 to 1; the scorers use both
// on the same curve.
double Point(const CEnvelope& e, int i)
{
    return e.GetValueAt(i);
}

// The scoop-up search of the attack and the transition: the best window of width F from x0 on.
void ScoopSearch(const CEnvelope& P, double x0, double xEnd, double width, double step, double spreadWidth, double* a,
                 double* K)
{
    *a = 0.0;
    *K = 1.0;
    // The end pitch is the target that the scoop has to start below.
    const double p1 = P.GetValue(1.0);
    // The step must be positive or the loop would not end; callers pass T / D, one frame as a
    // fraction of the region.
    for (double x = x0; x < xEnd; x += step) {
        double r = 1.0;
        const double spread = CurveMax(P, x, x + width) - CurveMin(P, x, x + width);
        // The window should be a plateau: a spread of up to 40 cents costs nothing, more is
        // weighted down.
        if (spread > 40.0)
            r = CExpressionDetector::GaussianWeight(spread, 40.0, spreadWidth);
        const double m = CurveMean(P, x, x + width);
        // The plateau should lie at least 100 cents below the end pitch. With an end of 6000 a
        // mean of 5900 keeps full weight, and 5925 drops to 0.607.
        const double J = p1 - 100.0 < m ? CExpressionDetector::GaussianWeight(m, p1 - 100.0, 25.0) * r : r;
        // The strict comparison keeps the earliest of equally good windows. K becomes that
        // window's right edge, where the climb to the note is taken to start; with no window found
        // it stays 1.
        if (J > *a) {
            *a = J;
            *K = std::min(x + width, 1.0);
        }
    }
}

// The pitch's course over an attack, read from its present points: how far the pitch ever falls back
// below the highest pitch before it (a rise to the note does not turn down; a vibrato does), and the
// glide from its lowest pitch in the first third up to its end pitch (cents; 10 % to 90 % rise time as a
// fraction of the region, and where it starts).
struct Rise {
    // Zeros mean that no usable glide was found, which then fails the caller's limits on cents and
    // rise time.
    double fallBack = 0.0, cents = 0.0, riseTime = 0.0, start = 0.0;
};

Rise MeasureRise(const CEnvelope& P)
{
    Rise r;
    const int n = P.GetCount();
    const double p1 = P.GetValue(1.0);
    // firstX = -1 marks that no voiced point has been seen yet, as positions are never negative.
    double top = -FLT_MAX, low = FLT_MAX, lowX = 0.0, firstX = -1.0;
    for (int i = 0; i < n; ++i) {
        double x = 0.0;
        float y = 0.0f;
        P.GetPoint(i, &x, &y);
        if (Absent(y))
            continue;
        if (firstX < 0.0)
            firstX = x;
        // Updated before the subtraction, so the fall is never negative and a steadily rising
        // pitch leaves it at 0.
        top = std::max(top, static_cast<double>(y));
        r.fallBack = std::max(r.fallBack, top - y);
        // The third is counted from the first voiced point, not from the region's start: with
        // firstX = 0.1 it ends at 0.4.
        if (x <= firstX + (1.0 - firstX) / 3.0 && y < low) {
            low = y;
            lowX = x;
        }
    }
    // No voiced point, an unvoiced end or an end no higher than the low means no glide; fallBack
    // is kept all the same.
    if (firstX < 0.0 || Absent(p1) || !(p1 > low))
        return r;
    r.cents = p1 - low;
    r.start = lowX;
    double x10 = -1.0, x90 = -1.0;
    for (int i = 0; i < n; ++i) {
        double x = 0.0;
        float y = 0.0f;
        P.GetPoint(i, &x, &y);
        if (Absent(y) || x < lowX)
            continue;
        // Takes the last point still near the low but the first one near the end, which gives the
        // shortest span of the climb. From 5800 to 6000 these are the last point at or below 5820
        // and the first at or above 5980.
        if (y <= low + 0.1 * r.cents)
            x10 = x;
        if (x90 < 0.0 && y >= p1 - 0.1 * r.cents)
            x90 = x;
    }
    // A jump with no ordered pair of points leaves the rise time 0.
    if (x10 >= 0.0 && x90 > x10)
        r.riseTime = x90 - x10;
    return r;
}

// How far DeltaPitch's extremes over the region show a vibrato's swing (0 .. 1): read as the sung
// pitch's swing in cents at the region's vibrato rate (a typical 5.5 Hz where no frame has one), the
// swing must reach 15 cents either way and 30 in all.
double VibratoSwing(const CExpressionDetector::FrameCache* cache, const CSmsTrack* track, const CEnvelope& DP,
                    int first, int last, double T)
{
    double rate = MeanVibratoRate(cache, track, first, last);
    if (!(rate > 0.0))
        rate = kTypicalVibratoHz;
    // The gain is asked for by the vibrato's period in frames: 5.5 Hz at T = 0.005 s is about
    // 36.4. Dividing by it turns the delta feature's extremes back into cents of swing.
    const double gain = DeltaFeatureGain(1.0 / (rate * T));
    const double hi = CurveMax(DP, 0.0, 1.0) / gain, lo = CurveMin(DP, 0.0, 1.0) / gain;
    // Testing both directions keeps a one-way glide from passing as a vibrato: extremes of 40 and
    // -5 pass the first two limits, but the third gives 0.044.
    return Below(hi - lo, 30.0, 6.0) * Below(hi, 15.0, 4.0) * Above(lo, -15.0, 4.0);
}

// A factor that reads the pitch's phase flatness or vibrato probability as "no vibrato": both look
// at the modulation's shape alone, so a pitch that does not swing a vibrato's depth (a sung note's
// drift of a few cents) leaves the factor at 1.
double NoVibrato(double factor, double swing)
{
    // Blends between 1 and the factor: a factor of 0.2 becomes 0.6 at swing 0.5 and stays 0.2 at
    // swing 1.
    return 1.0 - (1.0 - factor) * swing;
}

} // namespace

void CExpressionDetector::ScoreAttack(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                                      int note, int first, int last, float* probability, int* label)
{
    Run run{this, nullptr};
    double T = 0.0, D = 0.0;
    if (!Start(&run, model, track, score, note, kAttack, first, last, probability, label, &T, &D))
        return;
    // Six frames or more cost nothing; four frames give 0.249.
    run.f *= Below(D, 6.0 * T, 1.2 * T);
    run.Text("*MinDuration: %.2lf", run.f);
    Curves c;
    BuildCurves(model, track, score, note, first, last, &c);
    const CEnvelope &E = c.c[0], &P = c.c[1], &DP = c.c[2], &DT = c.c[3], &PF = c.c[4];
    const int n = P.GetCount();
    // An attack has to lead into a voiced note: its last points and the two frames after it need a
    // pitch. The n > 2 test guards the third point from the end, which a two-point curve does not
    // have.
    if (Absent(P.GetValue(1.0)) || Absent(Point(P, n - 2)) || (n > 2 && Absent(Point(P, n - 3))) ||
        PitchGap(model, track, last + 1, last + 2))
        return;
    const double e0 = E.GetValue(0.0), e1 = E.GetValue(1.0);
    run.Factor("*MinBeginEnergy: %.2lf", Below(e0, 0.0024, 0.2 * 0.0024));
    // The energy should grow by 10 dB from start to end, a ratio of about 3.16; a growth of 5 dB
    // gives 0.607.
    run.Factor("*GlobalEnergyInc: %.2lf", Below(20.0 * std::log10(e1 / e0), 10.0, 5.0));
    // The same growth must already be reached within the first 30 % of the region, so a late swell
    // is marked down.
    run.Factor("*beginEnergyInc: %.2lf", Below(20.0 * std::log10(CurveMax(E, 0.0, 0.3) / e0), 10.0, 3.0));
    double e = std::fabs(DP.GetValue(1.0));
    const double q = FramePitch(track, last + 1);
    if (!Absent(q))
        e = std::min(e, std::fabs(q + e / 2.0));
    // The pitch should have nearly settled where the attack ends: a value of 95 gives 0.607.
    run.Factor("*endDPitch: %.2lf", Above(e, 25.0, 70.0));
    // An onset is expected to change the timbre strongly, so a small delta at the start lowers the
    // weight.
    run.Factor("*beginDTimbre: %.2lf", Below(DT.GetValue(0.0), 500.0, 100.0));
    const double swing = VibratoSwing(cache_.get(), track, DP, first, last, T);
    run.Factor("*avgPitchMFPhaseFlatness: %.2lf", NoVibrato(Below(CurveMean(PF, 0.0, 1.0), 1.75, 0.35), swing));
    run.Text("* <- Current -> : %.5lf", run.f);

    const double p1 = P.GetValue(1.0);
    double PS = 0.0;
    model->GetRegionFeatureValues(CSmsRegion::kPitchSlope, 1, first, last, track, score, note, &PS);
    double s = 0.0;
    // Outside these durations s stays 0 and "scoopfry" cannot be chosen. Inside, the first tenth
    // must lie about 1000 cents below the end and the region's pitch slope must be steep.
    if (D > 0.1 && D < 0.25) {
        s = Below(p1 - CurveMax(P, 0.0, 0.1), 1000.0, 400.0);
        s *= Below(PS, 10000.0, 3000.0);
    }
    double u = 0.0, K = 1.0;
    if (D > 0.2) {
        // The window lasts 0.08 s: with D = 0.4 s it is 0.2 of the region, and its start runs from
        // 0 up to 0.6, which keeps it inside the first 80 %.
        const double F = 0.08 / D;
        double a = 0.0;
        ScoopSearch(P, 0.0, 0.8 - F, F, T / D, 15.0, &a, &K);
        // Everything up to K, not just the best window, has to average about 100 cents away from
        // the end pitch.
        a *= Below(std::fabs(CurveMean(P, 0.0, K) - p1), 100.0, 15.0);
        const double i = std::trunc(2.0 * T / D);
        a *= Below(p1 - CurveMax(P, i, K), 60.0, 15.0);
        const double s2 = CurveMax(P, 1.0 - F, 1.0) - CurveMin(P, 1.0 - F, 1.0);
        // A pitch that is already flat over the last 0.08 s speaks against a scoop that is still
        // arriving. A spread of 25 with a mean 10 cents off the end gives 0.607 * 0.882 = 0.535,
        // below the limit of 0.6 even with a perfect plateau.
        if (s2 < 50.0) {
            a *= Below(std::fabs(CurveMean(P, 1.0 - F, 1.0) - p1), 20.0, 20.0);
            u = GaussianWeight(s2, 50.0, 25.0) * a;
        } else {
            u = a;
        }
    }
    // A sung scoop glides up from the onset: an attack of 0.08 s or more whose pitch rises by about a
    // whole tone or more from its start, over about 0.045 s or more from 10 % to 90 % of the rise (a
    // raised-cosine glide of about 0.08 s or more), counts as well. Neither test takes a pitch that
    // turns down on the way (the swing of a vibrato).
    const Rise rise = MeasureRise(P);
    // Falling back 40 cents is tolerated, 55 gives 0.607 and 70 gives 0.135.
    const double monotone = Above(rise.fallBack, 40.0, 15.0);
    u *= monotone;
    // A second chance when the plateau search found too little, for glides without a flat start.
    // The weights multiply, so 160 cents alone still passes at 0.607, but 160 cents over 0.045 s
    // gives 0.43 and fails.
    if (D > 0.08 && u <= 0.6) {
        const double g = Below(rise.cents, 200.0, 40.0) * Below(D * rise.riseTime, 0.05, 0.006) * monotone;
        if (g > 0.6) {
            u = g;
            // Moves the start of the later search for the steepest rise to the glide's lowest
            // point.
            K = rise.start;
        }
    }
    // Tested before the scoop-up, so it wins when both exceed 0.6.
    if (s > 0.6) {
        *label = LabelOf(model, kAttack, "scoopfry");
        *probability = D < 1.0 ? Log10Result(GaussianWeight(D, 1.0, 2.5) * run.f) : Log10Result(run.f);
        return;
    }
    if (u > 0.6) {
        *label = LabelOf(model, kAttack, "scoopup");
        if (D < 1.0)
            run.f *= GaussianWeight(D, 1.0, 2.5);
        double xm = 0.0;
        float top = 0.0f;
        // Finds where the pitch rises fastest after K. The weight then asks that this lies in the
        // last 0.1 s: with D = 0.4 s and xm = 0.6 it is 0.16 s before the end, which gives 0.487.
        DP.GetMaximum(&top, &xm, K, 1.0, nullptr);
        run.f *= Above(D * (1.0 - xm), 0.1, 0.05);
    } else {
        if (D > 0.2)
            run.f *= GaussianWeight(D, 0.2, 1.0);
        // Takes 0.301 off the log10 result of an attack that matched no scoop.
        run.f *= 0.5;
    }
    *probability = Log10Result(run.f);
}

void CExpressionDetector::ScoreRelease(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                                       int note, int first, int last, float* probability, int* label)
{
    Run run{this, nullptr};
    double T = 0.0, D = 0.0;
    if (!Start(&run, model, track, score, note, kRelease, first, last, probability, label, &T, &D))
        return;
    // Four frames are enough here, and long releases lose weight slowly: 1 s gives 0.882.
    run.f *= Below(D, 4.0 * T, 1.2 * T) * GaussianWeight(D, 0.0, 2.0);
    run.Text("*MinDuration: %.2lf", run.f);
    Curves c;
    BuildCurves(model, track, score, note, first, last, &c);
    const CEnvelope &E = c.c[0], &P = c.c[1], &DP = c.c[2], &DT = c.c[3], &PF = c.c[4], &VP = c.c[5];
    // The reverse of the attack's gate: the two frames before the release and its first two points
    // must be voiced, while its end may be unvoiced.
    if (PitchGap(model, track, first - 2, first - 1) || Absent(P.GetValue(0.0)) || Absent(Point(P, 1))) {
        run.Message("*VoicedBeginEnd: -INF");
        return;
    }
    const double e0 = E.GetValue(0.0), e1 = E.GetValue(1.0);
    // Besides ruling out a silent end, this keeps the divisions by e1 and the logarithms below
    // finite.
    if (e1 <= 0.0005) {
        run.Message("*EnergyEnd: -INF");
        return;
    }
    run.Factor("*EndMinEnergy: %.2lf", Below(e1, 0.0024, 0.2 * 0.0024));
    // The energy should drop by at least 10 dB over the region; a drop of 7.5 dB gives 0.607.
    run.Factor("*GlobalEnergyInc: %.2lf", Above(20.0 * std::log10(e1 / e0), -10.0, 2.5));
    // The drop should still be under way in the last 30 %, whose peak has to stand 5 dB above the
    // end.
    run.Factor("*BeginEnergyInc: %.2lf", Below(20.0 * std::log10(CurveMax(E, 0.7, 1.0) / e1), 5.0, 1.5));
    run.Factor("*BeginDPitch: %.2lf", Above(std::fabs(DP.GetValue(0.0)), 50.0, 50.0));
    run.Factor("*EndDTimbre: %.2lf", Below(DT.GetValue(1.0), 350.0, 75.0));
    const double swing = VibratoSwing(cache_.get(), track, DP, first, last, T);
    run.Factor("*AvgPitchMFPhaseFlatness: %.2lf", NoVibrato(Below(CurveMean(PF, 0.0, 1.0), 1.75, 0.35), swing));
    const int n = static_cast<int>(D / T);
    // Limits the work to a handful of windows: 40 frames give step 5 and the lengths 5, 10, 15, 20
    // and 25.
    const int step = n / 10 + 1;
    double b = 1.0;
    // The windows share the region's start and grow. Below 8 frames none is tried and b stays 1.
    for (int k = 5; k < 0.7 * n; k += step) {
        const SubRange m = MeasureSubRange(model, track, score, E, P, first, 0.0, static_cast<double>(k) / n, D, note);
        // A start that holds still in both energy and pitch belongs to the note before, so it
        // counts against the release. Slopes of 4 and 100 give 0.607 * 0.607 = 0.368; if either
        // one is steep, the window is ignored.
        if (m.pitchSlope < 250.0 && m.energySlope < 8.0)
            b = std::min(b, GaussianWeight(m.energySlope, 8.0, 4.0) * GaussianWeight(m.pitchSlope, 250.0, 150.0));
    }
    run.Text("*BeginStable: %.2lf", b);
    // Multiplying the parts lets a vibrato in any one of them cut the weight, which one mean over
    // the region would dilute.
    const double v = NoVibrato(
        (1.0 - CurveMean(VP, 0.0, 0.25)) * (1.0 - CurveMean(VP, 0.75, 1.0)) * (1.0 - CurveMean(VP, 0.25, 0.75)), swing);
    run.f *= b * v;
    run.Text("*VibratoProb: %.2lf", v);
    run.Text("* <- Current ->: %.5lf", run.f);
    // The fall-down test: a release of 0.08 s or more whose pitch drops by about a whole tone or more
    // (the falls FallMeasure finds: 200 cents over 0.1 s). A release begins where the pitch starts to
    // move (BeginStable), so a fall of 0.1 s makes a release of about 0.1 s.
    bool fall = false;
    if (D > 0.08) {
        const int points = P.GetCount();
        // Looks for the last voiced point, since the tail of a release may have no pitch and its
        // absent markers would ruin the line fit.
        int L = points - 1;
        for (int i = points - 1; i >= 1; --i)
            if (!Absent(Point(P, i))) {
                L = i;
                break;
            }
        double xl = 0.0;
        float y = 0.0f;
        P.GetPoint(L, &xl, &y);
        // Compares the highest pitch of the first half with the lowest one after it, leaving out
        // the last tenth.
        const double s = CurveMax(P, 0.0, std::min(xl, 0.5)) - CurveMin(P, 0.5, std::min(xl, 0.9));
        const double h = Below(s, 200.0, 50.0);
        float intercept = 0.0f, slope = 0.0f;
        CSmsFrame::FitLineToPoints(L, P.GetPoints(), &intercept, &slope);
        // The slope is per region length, as the points' positions run from 0 to 1. With a full
        // drop, -100 gives 0.607 and just passes the limit.
        const double w = slope > -200.0f ? GaussianWeight(slope, -200.0, 100.0) * h : h;
        fall = w > 0.6;
    }
    if (fall) {
        *label = LabelOf(model, kRelease, "fall_down");
        *probability = D < 1.0 ? Log10Result(GaussianWeight(D, 0.6, 1.0) * run.f) : Log10Result(run.f);
        return;
    }
    if (D > 0.2)
        run.f *= GaussianWeight(D, 0.2, 1.0);
    // As with the plain attack, an unmatched release loses 0.301 in log10.
    run.f *= 0.5;
    *probability = Log10Result(run.f);
}

// The voicing tests shared by the sustain and the vibrato scorer; false after the -INF text.
static bool VoicedThrough(CExpressionDetector* detector, CExpressionRegion* region, const CEnvelope& P, bool nextGap)
{
    const int n = P.GetCount();
    // The two points at each end are tested because the scorers read the curve there; an unvoiced
    // gap in the middle is not noticed here.
    if (Absent(P.GetValue(0.0)) || Absent(Point(P, 1))) {
        detector->AddRuleMessage(region, "*VoicedBegin: -INF");
        return false;
    }
    // The third point from the end exists only when there are more than two.
    if (Absent(P.GetValue(1.0)) || Absent(Point(P, n - 2)) || (n > 2 && Absent(Point(P, n - 3)))) {
        detector->AddRuleMessage(region, "*VoicedEnd: -INF");
        return false;
    }
    if (nextGap) {
        detector->AddRuleMessage(region, "*VoicedNextEnd: -INF");
        return false;
    }
    return true;
}

void CExpressionDetector::ScoreSustain(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                                       int note, int first, int last, float* probability, int* label)
{
    Run run{this, nullptr};
    double T = 0.0, D = 0.0;
    if (!Start(&run, model, track, score, note, kSustain, first, last, probability, label, &T, &D))
        return;
    // The second weight is only a mild preference for length: 0.2 s still gives 0.995.
    run.f *= Below(D, 0.04, 0.012) * Below(D, 0.5, 3.0);
    run.Text("*MinDuration: %.2lf", run.f);
    Curves c;
    BuildCurves(model, track, score, note, first, last, &c);
    const CEnvelope &E = c.c[0], &P = c.c[1], &DP = c.c[2], &DT = c.c[3], &PF = c.c[4], &VP = c.c[5];
    if (!VoicedThrough(this, run.region, P, PitchGap(model, track, last + 1, last + 2)))
        return;
    const double swing = VibratoSwing(cache_.get(), track, DP, first, last, T);
    const double emax = CurveMax(E, 0.0, 1.0), emin = CurveMin(E, 0.0, 1.0);
    // Must come before the dB range, which divides by the minimum.
    if (emin <= 0.0) {
        run.Message("*MinEnergy: -INF");
        return;
    }
    run.Factor("*MinEnergy: %.2lf", Below(emin, 0.01, 0.002));
    // A steady note may vary by 6 dB; 9 dB gives 0.607.
    run.Factor("*StableEnergy: %.2lf", Above(20.0 * std::log10(emax / emin), 6.0, 3.0));
    run.Factor("*AvgDTimbre: %.2lf",
               Above(CurveMax(DT, 0.1, 0.9), 500.0, 100.0) * Above(CurveMean(DT, 0.1, 0.9), 300.0, 100.0));
    const double p = NoVibrato(Below(CurveMean(PF, 0.0, 1.0), 1.75, 0.35), swing);
    // Shown but not yet multiplied in; p and v enter the product together below.
    run.Text("*AvgitchMFPhaseFlatness: %.2lf", p);
    const double v = NoVibrato(
        (1.0 - CurveMean(VP, 0.0, 0.25)) * (1.0 - CurveMean(VP, 0.75, 1.0)) * (1.0 - CurveMean(VP, 0.25, 0.75)), swing);
    run.f *= p * v;
    run.Text("*AvgVibrato: %.2lf", v);
    run.Text("-> ProbNoLabels: %.5lf", run.f);
    run.Message("# NORMAL #");
    // The whole pitch range may be 150 cents; 175 gives 0.607. The slope test that follows also
    // catches a slow drift that stays within this range.
    const double stable = Above(CurveMax(P, 0.0, 1.0) - CurveMin(P, 0.0, 1.0), 150.0, 25.0);
    run.Text("  *StablePitch: %.2lf", stable);
    double PS = 0.0;
    model->GetRegionFeatureValues(CSmsRegion::kPitchSlope, 1, first, last, track, score, note, &PS);
    const double flat = Above(std::fabs(PS), 200.0, 100.0);
    run.Text("  *FlatPitchSlope: %.2lf", flat);
    run.Text("# end NORMAL %.5lf # ", stable * flat);
    run.f *= stable * flat;
    run.Text("<- Final ->: %.5lf", run.f);
    *probability = Log10Result(run.f);
}

void CExpressionDetector::ScoreVibrato(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                                       int note, int first, int last, float* probability, int* label)
{
    Run run{this, nullptr};
    double T = 0.0, D = 0.0;
    if (!Start(&run, model, track, score, note, kVibrato, first, last, probability, label, &T, &D))
        return;
    // 0.15 s is a little less than one period of a 5.5 Hz vibrato; 0.12 s gives 0.607.
    run.f *= Below(D, 0.15, 0.03);
    run.Text("*MinDuration: %.2lf", run.f);
    Curves c;
    BuildCurves(model, track, score, note, first, last, &c);
    const CEnvelope &E = c.c[0], &P = c.c[1], &DP = c.c[2], &DT = c.c[3], &VP = c.c[5];
    if (!VoicedThrough(this, run.region, P, PitchGap(model, track, last + 1, last + 2)))
        return;
    const double emin = CurveMin(E, 0.0, 1.0);
    if (emin <= 0.0) {
        run.Message("*MinEnergy: -INF");
        return;
    }
    run.Factor("*MinEnergy: %.2lf", Below(emin, 0.01, 0.002));
    const double dtMean = CurveMean(DT, 0.0, 1.0);
    run.Factor("*AvgDTimbre: %.2lf", Above(CurveMax(DT, 0.0, 1.0), 500.0, 100.0) *
                                         (dtMean > 300.0 ? GaussianWeight(dtMean, 400.0, 100.0) : 1.0));
    // Here the swing is a factor of its own, where the other scorers use it to decide how far
    // signs of vibrato count against them.
    const double d = VibratoSwing(cache_.get(), track, DP, first, last, T);
    run.Text("*MinDepthDPitch: %.2lf", d);
    const double a = CurveMean(VP, 0.0, 1.0);
    // Depth and shape must both fit: 0.9 and 0.8 give 0.72.
    run.f *= d * a;
    run.Text("*AvgVibratoProb: %.2lf", a);
    run.Text("<- Final ->: %.5lf", run.f);
    *probability = Log10Result(run.f);
}

void CExpressionDetector::ScoreTransition(const CExpressionModel* model, const CSmsTrack* track,
                                          CExpressionScore* score, int note, int first, int last, float* probability,
                                          int* label)
{
    Run run{this, nullptr};
    double T = 0.0, D = 0.0;
    // A region of one frame has no boundary position: impossible.
    if (!Start(&run, model, track, score, note, kTransition, first, last, probability, label, &T, &D) ||
        last == first || !score || note < 0 || note >= score->GetNoteCount())
        return;
    // The frame at which the note begins, which divides the transition into the parts before and
    // after the onset.
    const double u = std::trunc(score->Note(note).begin / T);
    if (!std::isfinite(u))
        return;
    // The onset as a position: frames 100 to 120 with the onset at 110 give v = 0.5, and at T =
    // 0.005 s a remaining time S of 0.05 s. The earlier refusal of one-frame regions keeps the
    // divisor above 0.
    const double v = (u - first) / (last - first);
    const double S = (last - u) * T;
    const double w = Below(D, 0.08, 0.024) * Above(D, 0.1, 1.5);
    run.Text("*MinDuration: %.3f", w);
    // Written negated so that a NaN weight is refused as well as one that has sunk to 0.
    if (!(w > 0.0))
        return;
    run.f *= w;
    Curves c;
    BuildCurves(model, track, score, note, first, last, &c);
    const CEnvelope &E = c.c[0], &P = c.c[1], &DP = c.c[2], &DT = c.c[3], &PF = c.c[4], &VP = c.c[5];
    // A transition joins two voiced notes, so both neighbours and both ends need a pitch.
    if (PitchGap(model, track, first - 2, first - 1) || Absent(P.GetValue(0.0))) {
        run.Message("*VoicedBegin: -INF");
        return;
    }
    if (Absent(P.GetValue(1.0)) || PitchGap(model, track, last + 1, last + 2)) {
        run.Message("*VoicedEnd: -INF");
        return;
    }
    run.Factor("*MinEnergy: %.3f", Below(E.GetValue(0.0), 0.005, 0.001) * Below(E.GetValue(1.0), 0.005, 0.001));
    const double swing = VibratoSwing(cache_.get(), track, DP, first, last, T);
    // The sides of the onset are averaged apart, so a vibrato in one note is not hidden by the
    // other.
    const double p =
        NoVibrato(Below(CurveMean(PF, 0.0, v), 1.75, 0.5) * Below(CurveMean(PF, v, 1.0), 1.75, 0.5), swing);
    run.Text("*PitchMFPaheseFlatness: %.3f", p);
    const double vib = NoVibrato((1.0 - CurveMean(VP, 0.0, v)) * (1.0 - CurveMean(VP, v, 1.0)), swing);
    run.f *= p * vib;
    run.Text("*Vibrato: %.3f", vib);
    const int n = static_cast<int>(D / T);
    const int step = n / 20 + 1;
    const double p0 = P.GetValue(0.0), p1 = P.GetValue(1.0);
    // The stability of the window [x0, x1] whose pitch ends are a and b.
    const auto stability = [&](double x0, double x1, double pa, double pb, const SubRange& m) {
        // Near 1 means no objection. A flat pitch whose mean lies midway between its ends lowers
        // J, but a strong timbre change (500 or more) sets Tw to 0 and excuses it. With dev 0,
        // slope 170 and mx 200, J is 0.135, Tw 0.865 and the result 0.252.
        const double dev = std::fabs(CurveMean(P, x0, x1) - (pa + pb) / 2.0);
        const double J = 1.0 + GaussianWeight(dev, 0.0, 40.0) * (GaussianWeight(m.pitchSlope, 250.0, 40.0) - 1.0);
        const double mx = CurveMax(DT, x0, x1);
        const double Tw = mx < 500.0 ? 1.0 - GaussianWeight(mx, 500.0, 150.0) : 0.0;
        return 1.0 + Tw * (J - 1.0);
    };
    double b = 1.0;
    // Grows from the region's start, so the worst window shows whether the transition was begun
    // too early. With 60 frames the step is 4 and the lengths run from 4 to 28.
    for (int k = 4; k < n / 2.0; k += step) {
        const double x = static_cast<double>(k) / n;
        const SubRange m = MeasureSubRange(model, track, score, E, P, first, 0.0, x, D, note);
        if (m.pitchSlope < 250.0)
            b = std::min(b, stability(0.0, x, p0, P.GetValue(x), m));
    }
    run.f *= b;
    run.Text("*MinStabilityBegin: %.3f", b);
    b = 1.0;
    // The same test from the other end, for a region that reaches too far into the next note.
    for (int k = 4; k < n / 2.0; k += step) {
        const double x = 1.0 - static_cast<double>(k) / n;
        const SubRange m = MeasureSubRange(model, track, score, E, P, first, x, 1.0, D, note);
        if (m.pitchSlope < 250.0)
            b = std::min(b, stability(x, 1.0, P.GetValue(x), p1, m));
    }
    run.f *= b;
    run.Text("*MinStabilityEnd: %.3f", b);
    double NPI = 0.0;
    model->GetRegionFeatureValues(CSmsRegion::kNotePitchInterval, 1, first, last, track, score, note, &NPI);
    // Compares the written interval with the sung one in semitones and folds the difference to the
    // nearest octave, so octave errors are free. An interval of 200 cents sung as 1400 gives 60,
    // then 0; sung as -100 it gives 75, then 3, with the weight 0.801.
    double M = (NPI - (p1 - p0)) / 100.0 + 72.0;
    M = std::fabs(M - 12.0 * std::round(M / 12.0));
    run.Factor("*PitchInterval: %.3f", Above(M, 1.0, 3.0));
    run.Factor("*MaxDPitchAtBoundaries: %.3f",
               Above(std::fabs(DP.GetValue(0.0)), 50.0, 150.0) * Above(std::fabs(DP.GetValue(1.0)), 50.0, 150.0));
    run.Text("-> ProbNoLabels: %.5lf", run.f);
    run.Message("# SCOOP-UP #");
    bool scoop = false;
    // A scoop needs room after the onset.
    if (S > 0.15) {
        // The plateau must last 0.06 s or a third of the time after the onset, whichever is
        // longer: S = 0.3 s needs 0.1 s.
        const double W = std::max(0.06 / D, S / (3.0 * D));
        double a = 0.0, K = 1.0;
        ScoopSearch(P, v, 0.8 * v + (1.0 - v), W, T / D, 20.0, &a, &K);
        run.Text("*StableBegin: %.3f", a);
        const double interval = Below(std::fabs(CurveMean(P, v, K) - p1), 100.0, 15.0);
        run.Text("*ScoopInterval: %.3f", interval);
        const double i = std::trunc(2.0 * T / D);
        const double right = Below(p1 - CurveMax(P, v + i, K), 60.0, 15.0);
        run.Text("*MaxRightPart: %.3f", right);
        const double F = 0.08 / D;
        const double s2 = CurveMax(P, 1.0 - F, 1.0) - CurveMin(P, 1.0 - F, 1.0);
        const double end =
            s2 < 50.0 ? Below(std::fabs(CurveMean(P, 1.0 - F, 1.0) - p1), 20.0, 20.0) * GaussianWeight(s2, 50.0, 25.0)
                      : 1.0;
        run.Text("*NonStableEnd: %.3f", end);
        // Takes the highest probability in the later half of the new note, so a short vibrato
        // there is enough to speak against a scoop.
        const double vibrato = 1.0 - CurveMax(VP, v + (1.0 - v) / 2.0, 1.0);
        run.Text("*Vibrato: %.3f", vibrato);
        const double q = a * interval * right * end * vibrato;
        run.Text("Current Scoop-Up Prob: %.3f", q);
        // Five middling terms do not pass: 0.9 each gives 0.59.
        if (q > 0.6) {
            scoop = true;
            *label = LabelOf(model, kTransition, "scoop_up");
            double xm = 0.0;
            float top = 0.0f;
            // As in the attack, the fastest rise after K should fall in the last 0.1 s.
            DP.GetMaximum(&top, &xm, K, 1.0, nullptr);
            const double incr = Above(D * (1.0 - xm), 0.1, 0.05);
            run.Text("*MaxIncrPitchEndProb: %.3f", incr);
            run.f *= incr;
        }
    }
    if (!scoop) {
        // A change within 65 cents either way keeps the label "normal" that Start set.
        const double rise = p1 - p0;
        if (rise > 65.0)
            *label = LabelOf(model, kTransition, "normal_up");
        else if (rise < -65.0)
            *label = LabelOf(model, kTransition, "normal_down");
        // A long stretch after the onset without a scoop halves the result; shorter ones are
        // spared.
        if (S > 0.15)
            run.f *= 0.5;
    }
    run.Text("== curProb ==: %.5lf", run.f);
    *probability = Log10Result(run.f);
}
