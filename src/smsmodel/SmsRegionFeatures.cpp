// Region-level features of a region's frames and the frame-by-frame vibrato detector.
#include <algorithm>
#include "core/Phase.h"
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/Painter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/VibratoTrace.h"

namespace {

// Words of a frame's first expression block.
constexpr int kDeltaPitchHz = 1;
// A frame with -FLT_MAX in this word gets no vibrato results: AnalyseVibratoTrace leaves its three
// vibrato words as they were.
constexpr int kPitchWord = 66;
constexpr int kEnergyWord = 67;
constexpr int kDeltaTimbre = 88;
constexpr int kPitchMFPhaseFlatness = 89;
constexpr int kVibratoProb = 90;
constexpr int kVibratoDepth = 91;
constexpr int kVibratoFreq = 92;

// Half-period count of the fitted vibrato: four crossings p .. q.
constexpr int kFitSpan = 3;

// The smallest vibrato depth (cents) that counts fully, and the width of the fade below it.
constexpr double kAudibleDepth = 15.0;
// Below the limit the weight falls off as a Gaussian: 10 cents is one width short and counts
// exp(-0.5), about 0.61; a depth of 0 is three widths short and counts about 0.01.
constexpr double kAudibleDepthWidth = 5.0;

// The window of pitch deviations reaches 30 frames either side of the frame, and at high frame rates
// one period of the slowest sung vibrato (4 Hz) and a frame: the four crossings of the fit around any
// frame lie in it.
constexpr double kSlowestVibratoHz = 4.0;
// framePeriod is in seconds, the result in frames: 0.01 s gives a period of 25 frames, so the
// fixed 30 applies, while 0.004 s gives 62.5 and thus 63 + 1 = 64.
int VibratoHalfWindow(double framePeriod)
{
    const double period = 1.0 / (kSlowestVibratoHz * framePeriod); // frames
    return period < 29.0 || !std::isfinite(period) ? 30 : static_cast<int>(std::ceil(period)) + 1;
}

// trunc(v) as a device coordinate; far-off values are held at the edge of the int range.
int ToPixel(double v)
{
    // The negated test also catches NaN; converting NaN or an out-of-range double to int would be
    // undefined.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

float Word(const CSmsFrame* frame, int word)
{
    return frame->GetExpressionBlocks()->values[static_cast<size_t>(word)];
}

} // namespace

// A last of -1 stands for the final frame and is tested before the clamp that would turn it into
// 0. A region without frames returns early and keeps the features computed before, which
// CSmsTrack::MoveRegionBoundary relies on for a region it empties.
void CSmsRegion::UpdateRegionFeatures(double framePeriod, int first, int last, int which)
{
    const int n = GetFrameCount();
    if (n == 0)
        return;
    first = std::min(first, n - 1);
    if (last == -1)
        last = n - 1;
    last = std::min(last, n - 1);
    first = std::max(first, 0);
    last = std::max(last, 0);
    // Stubs are read for the computation only, so whole tracks of stubs never stay loaded.
    if (frameFile_)
        for (int i = first; i <= last; ++i)
            LoadStub(GetFrame(i), GetFrame(i));
    if (!features_)
        features_ = std::make_unique<RegionFeatures>();
    if (which == kAllRegionFeatures) {
        for (int feature = kAvgPitch; feature <= kEnergySlope; ++feature)
            ComputeRegionFeature(framePeriod, first, last, feature);
    } else {
        ComputeRegionFeature(framePeriod, first, last, which);
    }
    if (frameFile_)
        for (int i = first; i <= last; ++i)
            GetFrame(i)->Clear(CSmsFrame::kComponentBits, 0);
}

// Sets one feature and leaves the others alone. An empty range, first > last after the clamp,
// gives 0 for the pitch mean, the interval and the slopes but keeps the previous duration.
void CSmsRegion::ComputeRegionFeature(double framePeriod, int first, int last, int which)
{
    first = std::max(first, 0);
    last = std::min(last, GetFrameCount() - 1);
    if (!features_)
        features_ = std::make_unique<RegionFeatures>();
    RegionFeatures& features = *features_;
    float cents = 0.0f;
    switch (which) {
    case kAvgPitch: {
        double sum = 0.0;
        int count = 0;
        for (int i = first; i <= last; ++i) {
            if (GetValidPitchInCents(GetFrame(i), &cents)) {
                sum += cents;
                ++count;
            }
        }
        features.AvgPitch = count > 0 ? static_cast<float>(sum / count) : 0.0f;
        break;
    }
    // Last valid pitch minus first valid pitch, so a rise from 6000 to 6200 cents gives 200. If
    // the backward scan finds none the result is 0; if it finds one, the forward scan must find
    // one too.
    case kPitchInterval: {
        float lastCents = 0.0f;
        int i = last;
        while (i >= first && !GetValidPitchInCents(GetFrame(i), &lastCents))
            --i;
        int j = first;
        while (j <= last && !GetValidPitchInCents(GetFrame(j), &cents))
            ++j;
        features.PitchInterval = i >= first ? lastCents - cents : 0.0f;
        break;
    }
    // The added period counts the last frame's own length: ten frames 0.01 s apart span 0.09 s
    // from first to last and give 0.10 s.
    case kDuration:
        if (first <= last)
            features.Duration = TimeAt(last) - TimeAt(first) + framePeriod;
        break;
    case kPitchSlope:
    case kEnergySlope: {
        std::vector<float> x;
        std::vector<float> y;
        for (int i = first; i <= last; ++i) {
            const CSmsFrame* frame = GetFrame(i);
            float value = 0.0f;
            if (which == kPitchSlope ? GetValidPitchInCents(frame, &value) : frame->GetFeatures() != nullptr) {
                if (which == kEnergySlope)
                    value = frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb];
                x.push_back(static_cast<float>(frame->GetTime()));
                y.push_back(value);
            }
        }
        float intercept = 0.0f;
        float slope = 0.0f;
        if (!x.empty())
            CSmsFrame::FitLineToArrays(static_cast<int>(x.size()), x.data(), y.data(), &intercept, &slope);
        (which == kPitchSlope ? features.PitchSlope : features.EnergySlope) = slope;
        break;
    }
    default:
        break;
    }
}

platform::Point VibratoPixel(const VibratoMapping& m, double t, double v)
{
    return platform::Point{m.x0 + ToPixel((t - m.t0) / m.secondsPerPixel),
                           ToPixel(m.y0 - (v - m.valueOffset) * m.pixelsPerUnit)};
}

// Amplitude that half the differences over one and over two frames either side, added up, make of
// a unit sine of this period. A period of 20 frames gives 0.309 + 0.588, about 0.90. At 3 frames
// the sum is 0, so the floor of 0.05 keeps AnalyseVibratoTrace from dividing by zero or by a
// negative gain.
double DeltaFeatureGain(double periodFrames)
{
    const double x = 2.0 * std::numbers::pi / periodFrames;
    const double gain = std::sin(x) + std::sin(2.0 * x);
    return gain > 0.05 ? gain : 0.05;
}

void CSmsRegion::AnalyseVibrato(double framePeriod, int begin, int end, platform::Painter* painter,
                                const VibratoPens* pens, int x0, double t0, double secondsPerPixel, int y0,
                                double valueOffset, double pixelsPerUnit)
{
    VibratoTrace trace;
    AnalyseVibratoTrace(*this, framePeriod, begin, end, painter ? &trace : nullptr);
    if (painter)
        DrawVibratoTrace(*this, trace, begin, end, *painter, pens,
                         VibratoMapping{x0, t0, secondsPerPixel, y0, valueOffset, pixelsPerUnit});
}

// Draws, frame by frame, the fitted model curve if there is one and a segment of the score line.
// The range is cut to what the trace covers, so an empty trace draws nothing. The trace holds
// frame indices, so the region must still have the frames it had during the analysis.
void DrawVibratoTrace(const CSmsRegion& region, const VibratoTrace& trace, int begin, int end,
                      platform::Painter& painter, const VibratoPens* pens, const VibratoMapping& mapping)
{
    begin = std::max(begin, trace.begin);
    end = std::min(end, trace.begin + static_cast<int>(trace.frames.size()));
    bool firstScore = true;
    platform::Point lastScore;
    for (int i = begin; i < end; ++i) {
        const VibratoTrace::Frame& frame = trace.frames[static_cast<size_t>(i - trace.begin)];
        if (frame.modelCount > 0) {
            if (pens)
                painter.setPen(pens->model, pens->modelWidth);
            for (int k = 0; k < frame.modelCount; ++k) {
                const int f = frame.modelFirst + k;
                const platform::Point at = VibratoPixel(mapping, region.GetFrame(f)->GetTime(),
                                                        trace.values[frame.modelValues + static_cast<size_t>(k)]);
                if (k == 0)
                    painter.moveTo(at.x, at.y);
                else
                    painter.lineTo(at.x, at.y);
            }
        }
        if (pens)
            painter.setPen(pens->score, pens->scoreWidth);
        const platform::Point at = VibratoPixel(mapping, region.GetFrame(i)->GetTime(), std::min(frame.score, 1.0));
        if (!firstScore) {
            // A model curve drawn in between has moved the painter's position, so the score line
            // resumes from its stored last point.
            painter.moveTo(lastScore.x, lastScore.y);
            painter.lineTo(at.x, at.y);
        } else {
            painter.moveTo(at.x, at.y);
        }
        firstScore = false;
        lastScore = at;
    }
}

// For each frame this takes the pitch deviations around it, finds their zero crossings, fits a
// sine over three half-periods and turns the misfit plus penalties into a score, low meaning
// vibrato. Score and depth then give the probability word. Frames that allow no fit keep score 1,
// depth 0 and rate 0.
void AnalyseVibratoTrace(CSmsRegion& region, double framePeriod, int begin, int end, VibratoTrace* trace)
{
    if (trace)
        *trace = VibratoTrace{};
    const int n = region.GetFrameCount();
    const auto GetFrame = [&region](int f) { return region.GetFrame(f); };
    // One frame without blocks, even outside begin .. end, ends the analysis before anything is
    // written, since the windows reach beyond the range and read the blocks unchecked.
    for (int f = 0; f < n; ++f)
        if (!GetFrame(f)->GetExpressionBlocks())
            return;
    begin = std::max(begin, 0);
    end = std::min(end, n);
    if (trace)
        trace->begin = begin;
    std::vector<double> y(static_cast<size_t>(std::max(n, 1)));
    const int halfWindow = VibratoHalfWindow(framePeriod);
    for (int i = begin; i < end; ++i) {
        VibratoTrace::Frame traced;
        double s = 1.0;
        double depthAtFrame = 0.0;
        double rate = 0.0;

        // The window of pitch deviations, less a quarter of its trend.
        const int lo = std::max(i - halfWindow, 0);
        // The window stops at frame n - 2 and crossings are sought below hi, so Y(f + 1) at a
        // crossing is a filled entry.
        const int hi = std::min(i + halfWindow, n - 2);
        for (int f = lo; f <= hi; ++f)
            y[static_cast<size_t>(f)] = Word(GetFrame(f), kDeltaPitchHz);
        // Twelve frames at each end stay out of the trend fit: a full window of 61 frames has hi -
        // lo = 60 and fits 37 values, lo + 12 .. lo + 48. With 24 frames or fewer no trend is
        // removed.
        const int trendCount = hi - lo - 23;
        float b = 0.0f;
        float m = 0.0f;
        if (trendCount > 0) {
            std::vector<float> values(y.begin() + lo + 12, y.begin() + lo + 12 + trendCount);
            CSmsFrame::FitLineToIndexedValues(trendCount, values.data(), &b, &m);
        }
        for (int k = 0; lo + k <= hi; ++k)
            y[static_cast<size_t>(lo + k)] -= 0.25 * (b + m * (k - 12));
        auto Y = [&](int f) { return y[static_cast<size_t>(f)]; };

        // Zero crossings; one within two frames of the previous one replaces it.
        std::vector<int> c;
        for (int f = lo; f < hi; ++f) {
            // A crossing is named by the frame just before the sign change or by a frame that is
            // exactly 0. Replacement chains: hits at 10, 12 and 14 leave only 14.
            if (Y(f) * Y(f + 1) < 0 || Y(f) == 0) {
                if (!c.empty() && f - c.back() <= 2)
                    c.back() = f;
                else
                    c.push_back(f);
            }
        }
        const int count = static_cast<int>(c.size());
        int j = -1;
        int nearest = 1000;
        for (int k = 0; k < count; ++k) {
            if (std::abs(i - c[static_cast<size_t>(k)]) < nearest) {
                nearest = std::abs(i - c[static_cast<size_t>(k)]);
                j = k;
            }
        }
        auto C = [&](int k) { return c[static_cast<size_t>(k)]; };

        if (count >= 4 && j >= 1 && j <= count - 2 && C(j) > 2 && C(j) < n - 2) {
            // Three half-periods p .. q around the crossing nearest to the frame.
            int p;
            // Crossing j must lie inside the span and the span inside the list. Near either end of
            // the list that fixes p; elsewhere the side whose neighbouring crossing is closer to
            // the frame gets two of the three half-periods.
            if (j == 1)
                p = 0;
            else if (j == count - 2)
                p = j - 2;
            else
                p = std::abs(C(j - 1) - i) < std::abs(C(j + 1) - i) ? j - 2 : j - 1;
            const int q = p + kFitSpan;
            const int L = C(p);
            const int R = C(q);
            const int N = R - L;
            const int Z = C(j);
            auto phi = [&](int f) { return Y(f + 1) == Y(f) ? 0.0 : -Y(f) / (Y(f + 1) - Y(f)); };
            auto X = [&](int k) { return C(k) + phi(C(k)); };
            const double P1 = X(p + 2) - X(p);
            const double P2 = X(q) - X(q - 2);
            double A[kFitSpan];
            for (int k = 0; k < kFitSpan; ++k) {
                A[k] = 0.0;
                for (int f = C(p + k); f <= C(p + k + 1); ++f)
                    A[k] = std::max(A[k], std::abs(Y(f)));
            }
            auto mean = [&](int from, int to) {
                double sum = 0.0;
                for (int f = from; f < to; ++f)
                    sum += Y(f);
                return to > from ? sum / (to - from) : 0.0;
            };
            const double M1 = mean(C(p), C(p + 2));
            const double M2 = mean(C(q - 2), C(q));
            const double sigma = Y(Z + 1) > 0 ? 1.0 : -1.0;
            // Runs from 0 at L through 0.5 at i to 1 at R and blends period and offset between the
            // two ends of the span. Crossing j is the nearest to i and inner to the span, so L < i
            // < R and neither divisor is 0.
            auto g = [&](int f) {
                return f < i ? 0.5 * (f - L) / (i - L) : 0.5 * (static_cast<double>(f - i) / (R - i) + 1.0);
            };
            auto period = [&](int f) { return P1 + (P2 - P1) * g(f); };
            // Shifts the sine so that it passes zero at the interpolated crossing Z + phi(Z), not
            // at the frame Z itself.
            const double theta = -kTwoPi * phi(Z) / period(Z);
            double F = 0.0;
            for (int f = L; f <= R; ++f)
                F += GetFrame(f)->GetPitch();
            F /= N + 1; // the mean of the N + 1 frames L .. R

            // The depth in cents of the sung pitch: half the extent of its swing of +-S Hz around F, S
            // being the swing of DeltaPitchHz over its gain. That swing is the amplitude of the model's
            // sine fitted to y by least squares over L .. R (the half-period peaks would take the noise
            // for vibrato).
            double along = 0.0, power = 0.0;
            for (int f = L; f <= R; ++f) {
                const double u = sigma * std::sin(kTwoPi * (f - Z) / period(f) + theta);
                along += (Y(f) - M1 - (M2 - M1) * g(f)) * u;
                power += u * u;
            }
            // The least-squares amplitude is along / power; a negative one counts as 0. Holding
            // the swing to half of F keeps the logarithm's argument positive. F = 220 Hz with a
            // swing of 2 Hz gives 600 * log2(222 / 218), about 15.7 cents.
            const double swing =
                std::min(power > 0.0 ? std::max(along / power, 0.0) / DeltaFeatureGain(period(i)) : 0.0, 0.5 * F);
            depthAtFrame = 600.0 * std::log2((F + swing + 0.001) / (F - swing + 0.001));

            if (trace) {
                traced.modelFirst = L;
                traced.modelCount = R - L + 1;
                traced.modelValues = trace->values.size();
            }
            double E = 0.0;
            int h = p;
            for (int f = L; f <= R; ++f) {
                if (h + 1 <= q && f >= C(h + 1))
                    ++h;
                double D;
                if (h < q - 1) {
                    const double m1 = (C(h) + C(h + 1)) / 2.0;
                    const double m2 = (C(h + 1) + C(h + 2)) / 2.0;
                    const double a0 = A[h - p];
                    const double a1 = A[h - p + 1];
                    D = f < m1 ? a0 : f < m2 ? a0 + (f - m1) / (m2 - m1) * (a1 - a0) : a1;
                } else {
                    D = A[2];
                }
                const double v = sigma * D * std::sin(kTwoPi * (f - Z) / period(f) + theta) + M1 + (M2 - M1) * g(f);
                // The weight rises from 0 at the ends of the span to 1 at frame i, so the misfit
                // near the frame itself decides the score.
                const double w = f < i ? std::sqrt(static_cast<double>(f - L) / (i - L))
                                       : std::sqrt(static_cast<double>(R - f) / (R - i));
                E += w * (std::abs(v - Y(f)) + 0.001) / std::max(D, 0.0001);
                if (depthAtFrame > 0 && depthAtFrame < 20)
                    E += (20 - depthAtFrame) * 0.05 / N;
                if (trace)
                    trace->values.push_back(0.002 * v + 0.5);
            }

            // Penalties for implausible vibratos: too fast, timbre jumps, offset, flat stretches.
            rate = 1.0 / (framePeriod * (P1 + P2) / 2);
            // E is divided by N at the end, so a penalty scaled by N is a plain amount on the
            // score: a rate of 8.5 Hz adds 0.1, an offset of 30 adds 0.2.
            if (rate > 7.5)
                E += (rate - 7.5) * N * 0.1;
            double energy = 0.0;
            double minEnergy = 1000.0;
            for (int f = L; f <= R; ++f) {
                energy += Word(GetFrame(f), kEnergyWord);
                minEnergy = std::min(minEnergy, static_cast<double>(Word(GetFrame(f), kEnergyWord)));
            }
            energy /= N;
            const int from = static_cast<int>(std::max(i - P1 / 2, 0.0));
            const int to = static_cast<int>(std::min(static_cast<double>(n - 1), i + P2 / 2));
            double largest = 0.0;
            for (int f = from; f <= to; ++f) {
                double u = Word(GetFrame(f), kDeltaTimbre);
                double r = energy / (Word(GetFrame(f), kEnergyWord) + 0.000001);
                // A timbre change counts for less in a frame quieter than the span: energy 10
                // against 5 in the frame gives r = 2 and halves u. The quietest frame's ratio,
                // times 0.65, is the least r used.
                r = std::max(r, 0.65 * energy / minEnergy);
                if (r > 1)
                    u /= r;
                largest = std::max(largest, u);
            }
            if (largest > 650)
                E += (largest - 650) * N * 0.001;
            const double offset = std::max(std::abs(M1), std::abs(M2));
            if (offset > 25)
                E += N * (offset - 25) * 0.04;
            for (int f = L; f < R; ++f)
                if (Y(f) == 0)
                    E += 1;
            s = E / N >= 1000 ? 1000.0 : E / N;
        }

        if (trace) {
            traced.score = s;
            trace->frames.push_back(traced);
        }

        SmsFrameExpressionBlocks* blocks = GetFrame(i)->GetExpressionBlocks();
        if (blocks->values[kPitchWord] > -FLT_MAX) {
            // Either a good fit or a low flatness word is enough for a low score. Up to 0.06 it
            // counts fully; at 0.11 excess is 1 and the factor is exp(-0.5), about 0.61.
            const double scored = std::min(s, 0.1 * blocks->values[kPitchMFPhaseFlatness]);
            const double excess = 20 * (scored - 0.06);
            // A vibrato is a swing one hears: below kAudibleDepth cents (or none fitted) it fades out.
            const double shallow = (depthAtFrame - kAudibleDepth) / kAudibleDepthWidth;
            const double heard = depthAtFrame < kAudibleDepth ? std::exp(-0.5 * shallow * shallow) : 1.0;
            blocks->values[kVibratoProb] =
                static_cast<float>((scored <= 0.06 ? 1.0 : std::exp(-0.5 * excess * excess)) * heard);
            blocks->values[kVibratoDepth] = static_cast<float>(depthAtFrame);
            blocks->values[kVibratoFreq] = static_cast<float>(rate);
        }
    }
}
