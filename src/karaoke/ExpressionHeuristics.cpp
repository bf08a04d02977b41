/*
 * Computes frame-by-frame curves of singing gestures (timing, scoops, falls, pitch dips around
 * sound changes, vibrato) from a take and its note score. Each detector first takes a TakeFrames
 * snapshot of pitch and energy, then walks frames or notes and combines slopes, levels and note
 * positions into measures. Scoop, fall and dip results go to the curve arrays of the user's region
 * track, timing results to the user score, and vibrato results back into the feature records of
 * the take's own frames. That last write overlaps records the dip detector reads, so DetectAll
 * runs the vibrato step last.
 */
#include "karaoke/ExpressionHeuristics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "analysis/SpectralProcessor.h"
#include "core/Units.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/TimingDetector.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr int kRecordEnergy = 3;

// The frames of a track's first region as the detectors read them.
struct TakeFrames {
    int F = 0;
    double T = 0.0;
    double R = 0.0;
    std::vector<CSmsFrame*> frames;
    std::vector<float> hz, cents, stored, energy;

    explicit TakeFrames(const CSmsTrack* track)
    {
        CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
        T = track ? track->GetFramePeriod() : 0.0;
        // A zero, negative, NaN or infinite period, or one whose inverse overflows, leaves F at 0
        // and the arrays empty. The detectors' frame loops then do nothing, which is why callers
        // test F and not the track.
        if (!region || !(T > 0.0) || !std::isfinite(T) || !std::isfinite(1.0 / T))
            return;
        R = 1.0 / T;
        F = region->GetFrameCount();
        frames.resize(static_cast<std::size_t>(F));
        hz.assign(frames.size(), 0.0f);
        cents.assign(frames.size(), -FLT_MAX);
        stored.assign(frames.size(), -FLT_MAX);
        energy.assign(frames.size(), 0.0f);
        for (int j = 0; j < F; ++j) {
            CSmsFrame* frame = region->GetFrame(j);
            frames[static_cast<std::size_t>(j)] = frame;
            if (!frame)
                continue;
            hz[static_cast<std::size_t>(j)] = frame->GetPitch();
            cents[static_cast<std::size_t>(j)] = frame->GetPitchInCents();
            stored[static_cast<std::size_t>(j)] = frame->GetStoredPitch();
            energy[static_cast<std::size_t>(j)] = Record(j, kRecordEnergy);
        }
    }

    // Reads the frame's live record, unlike the pitch and energy arrays copied in the constructor.
    // DetectVibratos depends on this: its second pass sees the values its first pass has just
    // written. A missing frame or feature block reads as 0.
    float Record(int j, int m) const
    {
        const CSmsFrame* frame = frames[static_cast<std::size_t>(j)];
        const SmsFrameFeatures* f = frame ? frame->GetFeatures() : nullptr;
        return f ? f->value[static_cast<std::size_t>(m)] : 0.0f;
    }

    bool Pitched(int j) const { return hz[static_cast<std::size_t>(j)] > 0.0f; }
    // The pitch slope at j is defined: j and its two neighbours either side lie in the take, pitched.
    bool HasSlope(int j) const
    {
        return j >= 2 && j <= F - 3 && Pitched(j + 2) && Pitched(j + 1) && Pitched(j - 1) && Pitched(j - 2);
    }

    // 2 <= j <= F - 3.
    float PitchSlope(int j) const
    {
        // An unpitched neighbour gives 0, which looks the same as a level pitch; HasSlope tells
        // the two apart.
        if (!Pitched(j + 2) || !Pitched(j + 1) || !Pitched(j - 1) || !Pitched(j - 2))
            return 0.0f;
        const auto c = [&](int k) { return static_cast<double>(cents[static_cast<std::size_t>(k)]); };
        // The differences span six frame steps in total, so a steady rise of 10 cents per frame
        // gives 60 * 0.005 = 0.3.
        return static_cast<float>((c(j + 2) + c(j + 1) - c(j - 1) - c(j - 2)) * 0.005);
    }
    float EnergyChange(int j) const
    {
        const auto a = [&](int k) { return static_cast<double>(energy[static_cast<std::size_t>(k)]); };
        return static_cast<float>((a(j + 2) + a(j + 1) - a(j - 1) - a(j - 2)) * 0.5);
    }

    // trunc(t R) clamped to the frames.
    int FrameAt(double t) const
    {
        const double k = std::trunc(t * R);
        // The negated test also catches NaN, and comparing with F - 1 before the cast keeps a huge
        // time from overflowing int. At R = 100, t = 0.257 gives frame 25. An empty take has no
        // valid result, so callers check F > 0 first.
        if (!(k > 0.0))
            return 0;
        return k >= F - 1 ? F - 1 : static_cast<int>(k);
    }
};

float NoteCents(const CExpressionNote& note)
{
    return note.pitch > 0.0f ? HzToCents(note.pitch) : -FLT_MAX;
}

// Pitch deviation, slope and energy change curves shared by the scoop-up and fall-down sets.
void DeviationSlopeLevel(const TakeFrames& take, const CExpressionScore& user, std::vector<float>* deviation,
                         std::vector<float>* slope, std::vector<float>* level)
{
    const std::size_t F = static_cast<std::size_t>(take.F);
    deviation->assign(F, 0.0f);
    slope->assign(F, 0.0f);
    level->assign(F, 0.0f);
    for (int j = 0; j < take.F; ++j) {
        int n = -1;
        double into = 0.0, left = 0.0;
        if (!take.Pitched(j) || user.FindNoteAtTime(j * take.T, &n, &into, &left) < 0)
            continue;
        // The deviation is in thousandths of a cent difference, negative below the note: a frame
        // 150 cents under its note gets -0.15. Unpitched frames and frames outside the notes keep
        // 0.
        const double d =
            std::fabs(static_cast<double>(take.cents[static_cast<std::size_t>(j)]) - NoteCents(user.Note(n))) * 0.001;
        (*deviation)[static_cast<std::size_t>(j)] =
            static_cast<float>(take.cents[static_cast<std::size_t>(j)] < NoteCents(user.Note(n)) ? -d : d);
    }
    // The two frames at either end of the take keep slope and level 0, because both differences
    // reach two frames each way.
    for (int j = 2; j <= take.F - 3; ++j) {
        (*slope)[static_cast<std::size_t>(j)] = take.PitchSlope(j);
        (*level)[static_cast<std::size_t>(j)] = take.EnergyChange(j);
    }
}

// value(note index, time into, time left, duration) at every frame inside a note longer than
// minDuration (and than 0.012 s); 0 elsewhere.
template <class Value>
void PositionCurve(const TakeFrames& take, const CExpressionScore& user, double minDuration, std::vector<float>* out,
                   Value value)
{
    out->assign(static_cast<std::size_t>(take.F), 0.0f);
    for (int j = 0; j < take.F; ++j) {
        int n = -1;
        double into = 0.0, left = 0.0;
        // The walk stops at the first frame that no note covers, and the frames after it keep 0.
        if (user.FindNoteAtTime(j * take.T, &n, &into, &left) < 0)
            break;
        const CExpressionNote& note = user.Note(n);
        if (note.duration > minDuration && note.IsNoteLongerThan(0.012))
            (*out)[static_cast<std::size_t>(j)] = static_cast<float>(value(n, into, left, note.duration));
    }
}

// A linear gate on spectral magnitude: 300 and below gives 0, 500 gives 0.5, 700 and above gives
// 1.
double Ramp(double x)
{
    if (x <= 300.0)
        return 0.0;
    return x >= 700.0 ? 1.0 : (x - 300.0) / 400.0;
}

// Brings a phase difference into (-pi, pi]. One turn is enough because both phases come from
// atan2, so they differ by at most 2 pi; a step of 5.0 becomes about -1.283.
double WrapPhase(double d)
{
    if (d > M_PI)
        return d - 2.0 * M_PI;
    if (d <= -M_PI)
        return d + 2.0 * M_PI;
    return d;
}

} // namespace

int CExpressionHeuristics::VibratoWindow(double frameRate)
{
    // The window is about a third of a second and is made odd: a rate of 250 gives trunc(82.5) =
    // 82, then 83, unless the cap is lower. The cap leaves room for the added frame, so the result
    // stays below kWindowCacheSize.
    int w = static_cast<int>(std::min(std::trunc(0.33 * frameRate), double{CSpectralProcessor::kWindowCacheSize - 2}));
    if (w % 2 == 0)
        ++w;
    return w;
}

CExpressionRegionTrack* CExpressionHeuristics::UserTrack() const
{
    return tracks_ ? (*tracks_)[1].get() : nullptr;
}

void CExpressionHeuristics::DetectTiming(const CSmsTrack* track, const CExpressionScore* model, CExpressionScore* user)
{
    if (!model || !user)
        return;
    // Timing needs only the frame period and count from the take, to size the curve; the offsets
    // and deviations come from comparing the two scores.
    const TakeFrames take(track);
    CTimingDetector::ComputeOffsets(*model, user);
    CTimingDetector::ComputeDeviations(*model, user);
    CTimingDetector::BuildCurve(take.T, take.F, user);
}

void CExpressionHeuristics::DetectScoopUps(const CSmsTrack* track, const CExpressionScore* user)
{
    CExpressionRegionTrack* out = UserTrack();
    if (!out || !user)
        return;
    const TakeFrames take(track);
    auto& c = out->attackCurves;
    using RT = CExpressionRegionTrack;
    const std::size_t F = static_cast<std::size_t>(take.F);
    DeviationSlopeLevel(take, *user, &c[RT::ScoopPitchDeviation], &c[RT::ScoopPitchSlope], &c[RT::ScoopLevelDelta]);
    // 1 in the first third, then falling to 0 at the end; negative after a rest.
    PositionCurve(take, *user, 0.15, &c[RT::ScoopPosition], [&](int n, double into, double left, double D) {
        // With D = 0.6 and 0.1 s left, the value is sqrt(0.1 / 0.4) = 0.5. The clamp keeps a
        // slightly negative remaining time out of the square root. The first note counts as coming
        // after a rest.
        const double v = into < D / 3.0 ? 1.0 : std::sqrt(std::max(left, 0.0) / (2.0 * D / 3.0));
        return n == 0 || !user->Note(n - 1).IsNoteLongerThan(0.012) ? -v : v;
    });
    std::vector<float>& measure = c[RT::ScoopMeasure];
    measure.assign(F, 0.0f);
    const std::vector<float>& deviation = c[RT::ScoopPitchDeviation];
    const std::vector<float>& slope = c[RT::ScoopPitchSlope];
    for (int n = 0; n < user->GetNoteCount() && take.F > 0; ++n) {
        const CExpressionNote& note = user->Note(n);
        if (note.IsSilence())
            continue;
        const int first = take.FrameAt(note.begin);
        const int last = take.FrameAt(note.begin + note.duration);
        // h sums how far the pitch lies below the note, and k counts the frames since the note
        // began, so h / k is a running mean depth. Deviations of -0.2, -0.1 and 0 give 0.2, 0.15
        // and 0.1.
        double h = 0.0;
        int k = 1;
        for (int j = first; j <= last; ++j, ++k) {
            const std::size_t s = static_cast<std::size_t>(j);
            if (deviation[s] <= 0.0f && slope[s] > -0.5f) {
                h -= deviation[s];
                measure[s] = static_cast<float>(h / k);
            } else if (k > 4) {
                break;
            }
        }
    }
    c[RT::ScoopMeasureCopy] = measure;
}

void CExpressionHeuristics::DetectFallDowns(const CSmsTrack* track, const CExpressionScore* user)
{
    CExpressionRegionTrack* out = UserTrack();
    if (!out || !user)
        return;
    const TakeFrames take(track);
    auto& c = out->sustainCurves;
    using RT = CExpressionRegionTrack;
    const std::size_t F = static_cast<std::size_t>(take.F);
    DeviationSlopeLevel(take, *user, &c[RT::FallPitchDeviation], &c[RT::FallPitchSlope], &c[RT::FallLevelDelta]);
    // Rising to 1 at two thirds; negative before a note.
    PositionCurve(take, *user, 0.1, &c[RT::FallPosition], [&](int n, double into, double, double D) {
        // The rise is quadratic: with D = 0.6, 0.2 s into the note gives (0.2 / 0.4) squared =
        // 0.25.
        const double x = into / (2.0 * D / 3.0);
        const double v = into < 2.0 * D / 3.0 ? x * x : 1.0;
        return n + 1 < user->GetNoteCount() && user->Note(n + 1).IsNoteLongerThan(0.012) ? -v : v;
    });
    std::vector<float>& measure = c[RT::FallMeasure];
    measure.assign(F, 0.0f);
    const std::vector<float>& level = c[RT::FallLevelDelta];
    const std::vector<float>& slope = c[RT::FallPitchSlope];
    // A fall is judged over 0.1 s at least: a few frames at a note's end cannot make one.
    const int minFrames = std::max(1, static_cast<int>(std::lround(0.1 * take.R)));
    // Only a note directly followed by a rest is judged, so each rest n looks back at note n - 1,
    // and a last note without a rest after it gets no measure.
    for (int n = user->GetNoteCount() - 1; n >= 1 && take.F > 0; --n) {
        if (!user->Note(n).IsSilence())
            continue;
        const CExpressionNote& note = user->Note(n - 1);
        const int first = take.FrameAt(note.begin);
        int last = take.FrameAt(note.begin + note.duration);
        // The walk starts at the note's last sung frame with a pitch slope and goes back while the pitch
        // does not rise and the level does not rise by more than half of itself (level jitter is no
        // rise). The level drop counts only as far as the pitch drop goes: a fade-out alone is no fall.
        while (last >= first && !take.HasSlope(last))
            --last;
        double L = 0.0, P = 0.0;
        int k = 1;
        for (int j = last; j >= first; --j, ++k) {
            const std::size_t s = static_cast<std::size_t>(j);
            if (!(level[s] <= 0.0025f + 0.5f * take.energy[s] && slope[s] <= 0.05f))
                break;
            L -= 20.0 * level[s];
            P -= slope[s];
            // Capping L at P limits the credit for fading. At k = 3 with minFrames = 10, P = 0.9
            // and L = 2.0 give 0.9 / 10 = 0.09, while L = 0.3 gives 0.6 / 10 = 0.06. Once k
            // exceeds minFrames the divisor is the real frame count.
            measure[s] = static_cast<float>((std::min(L, P) + P) * 0.5 / std::max(k, minFrames));
        }
    }
    c[RT::FallMeasureCopy] = measure;
}

void CExpressionHeuristics::DetectPitchChangesOnPhonetics(const CSmsTrack* track, const CExpressionScore* user)
{
    CExpressionRegionTrack* out = UserTrack();
    if (!out || !user)
        return;
    const TakeFrames take(track);
    auto& c = out->trackCurves;
    using RT = CExpressionRegionTrack;
    const int F = take.F;
    // All track curves are cleared and sized first, so frames too near the take's ends for the
    // window below read as 0 in each of them.
    for (auto& curve : c)
        curve.assign(static_cast<std::size_t>(F), 0.0f);
    std::vector<float>& s = c[RT::PhoneticPitchSlope];
    if (F >= 5)
        for (int j = 2; j <= F - 3; ++j)
            s[static_cast<std::size_t>(j)] = take.PitchSlope(j);
    // Sum of |r[112 .. 130]| per frame.
    std::vector<double> magnitude(static_cast<std::size_t>(F), 0.0);
    for (int j = 0; j < F; ++j)
        for (int m = 112; m <= 130; ++m)
            magnitude[static_cast<std::size_t>(j)] += std::fabs(take.Record(j, m));
    const auto at = [](std::vector<float>& v, int i) -> float& { return v[static_cast<std::size_t>(i)]; };
    // Ten slopes are needed on both sides of i, so a take shorter than 21 frames gets no dip
    // values.
    for (int i = 10; i <= F - 11; ++i) {
        double m = 0.0, M = 0.0, fall = 0.0, rise = 0.0;
        for (int k = 1; k <= 10; ++k) {
            // fall and rise are running slope sums going outward from i. Keeping their extremes
            // finds the deepest drop before i and the highest climb after it, whatever their
            // lengths within ten frames.
            fall += s[static_cast<std::size_t>(i - k)];
            rise += s[static_cast<std::size_t>(i + k)];
            m = std::min(m, fall);
            M = std::max(M, rise);
        }
        const double a = M - 0.5, b = m + 0.5;
        double shape = 0.0;
        // A dip needs a drop and a climb that both exceed 0.5. The sine favours balanced sides and
        // the exponential favours large ones: M = 1.5 and m = -1.0 give a = 1 and b = -0.5, so
        // about 0.707 * 0.675 = 0.48.
        if (a != 0.0 && b != 0.0 && M > 0.5 && m < -0.5) {
            const double lo = std::min(std::fabs(a), std::fabs(b)), hi = std::max(std::fabs(a), std::fabs(b));
            shape = std::sin(M_PI / 2.0 * lo / hi) * (1.0 - std::exp(-(a * a + b * b / 2.0)));
        }
        at(c[RT::DipShape], i) = static_cast<float>(shape);
        double after = 0.0, before = 0.0;
        // Looks at the frames 2 to 6 away on either side and leaves out the centre. The product of
        // the ramps needs magnitude on both sides: peaks of 500 and 700 give 0.5 * 1 = 0.5.
        for (int n = 0; n <= 4; ++n) {
            after = std::max(after, magnitude[static_cast<std::size_t>(i + 2 + n)]);
            before = std::max(before, magnitude[static_cast<std::size_t>(i - 2 - n)]);
        }
        const double change = Ramp(after) * Ramp(before);
        at(c[RT::SpectralChange], i) = static_cast<float>(change);
        at(c[RT::SpectralMagnitude], i) = static_cast<float>(magnitude[static_cast<std::size_t>(i)]);
        const float score = static_cast<float>(change * shape);
        at(c[RT::DipScore], i) = score;
        // The onset curve keeps the score only where the slope turns from negative to
        // non-negative, which marks the bottom of the dip instead of the whole stretch around it.
        at(c[RT::DipOnset], i) =
            s[static_cast<std::size_t>(i - 1)] < 0.0f && s[static_cast<std::size_t>(i)] >= 0.0f ? score : 0.0f;
    }
}

void CExpressionHeuristics::DetectVibratos(const CSmsTrack* track, const CExpressionScore* user)
{
    if (!user)
        return;
    const TakeFrames take(track);
    const int F = take.F;
    if (F == 0)
        return;
    const double R = take.R;
    const int w = VibratoWindow(R);
    const double half = w / 2.0;
    CSpectralProcessor processor(1, 10, static_cast<float>(w), 50, 0);
    std::vector<float> input(static_cast<std::size_t>(w));
    std::vector<double> frequency, magnitude, phase;
    float* power = nullptr;
    float* packed = nullptr;
    // Writes into the take's own frames, although the track is passed as const; frames without a
    // feature block are skipped.
    const auto write = [&](int j, int m, double v) {
        CSmsFrame* frame = take.frames[static_cast<std::size_t>(j)];
        if (SmsFrameFeatures* f = frame ? frame->GetFeatures() : nullptr)
            f->value[static_cast<std::size_t>(m)] = static_cast<float>(v);
    };
    for (int n = 0; n < user->GetNoteCount(); ++n) {
        const CExpressionNote& note = user->Note(n);
        // With R = 100, a note at 0.257 s lasting 0.305 s covers frames 25 to 54. The bounds stay
        // doubles until they have been compared with F, so a very long note cannot overflow the
        // cast.
        const double b = std::trunc(note.begin * R), e = std::trunc(note.duration * R) + b - 1.0;
        // A note whose last frame lies beyond the take ends the whole loop, so neither it nor the
        // notes after it are analysed.
        if (!(e < F))
            break;
        const int B = static_cast<int>(std::max(b, 0.0)), E = static_cast<int>(e);
        for (int P = B; P <= E; ++P) {
            const int J = static_cast<int>(std::trunc(std::max(P - half, 0.0)));
            // The bound J + w - 1 keeps the frames within the input buffer: for w = 33 and P = 100
            // the window starts at 83, and without the bound it would end at 116, which is 34
            // frames. Near the take's start or end the window is shorter.
            const int L = std::min(static_cast<int>(std::trunc(std::min(F - 1.0, P + half))), J + w - 1);
            const int count = L - J + 1;
            double sum = 0.0;
            int present = 0;
            for (int j = J; j <= L; ++j)
                if (take.stored[static_cast<std::size_t>(j)] > -FLT_MAX) {
                    sum += take.stored[static_cast<std::size_t>(j)];
                    ++present;
                }
            const double mean = present > 0 ? sum / present : 0.0;
            double all = 0.0;
            for (int j = J; j <= L; ++j) {
                const float q = take.stored[static_cast<std::size_t>(j)];
                // Frames without a stored pitch are placed at the mean, so a gap adds no jump down
                // to the no-value marker.
                const double x = q > -FLT_MAX ? q - mean : 0.0;
                input[static_cast<std::size_t>(j - J)] = static_cast<float>(x);
                all += x;
            }
            // Missing frames count as 0 here, so this second mean is close to 0 and takes off what
            // rounding to float left behind.
            const double allMean = count > 0 ? all / count : 0.0;
            for (int j = 0; j < count; ++j)
                input[static_cast<std::size_t>(j)] = static_cast<float>(input[static_cast<std::size_t>(j)] - allMean);
            // A shortened window is padded with zeros, which also clears samples left from the
            // previous frame.
            std::fill(input.begin() + std::max(count, 0), input.end(), 0.0f);

            int K = 0;
            processor.ComputeSpectrum(input.data(), w, 10, -200.0f, &power, nullptr, &K, 2, &packed, 4.0f, 1, 0);
            if (K <= 0)
                continue;
            frequency.resize(static_cast<std::size_t>(K) + 1);
            magnitude.resize(frequency.size());
            phase.resize(frequency.size());
            for (int k = 0; k <= K; ++k) {
                double re, im;
                // The packed spectrum keeps the real values of bin 0 and bin K in its first two
                // slots; the bins between them are stored as real and imaginary pairs.
                if (k == 0 || k == K) {
                    re = packed[k == 0 ? 0 : 1];
                    im = 0.0;
                } else {
                    re = packed[2 * k];
                    im = packed[2 * k + 1];
                }
                // Bin K sits at half the frame rate, so with R = 100 and K = 256, bin 30 is at 30
                // * 50 / 256 = 5.86 Hz.
                frequency[static_cast<std::size_t>(k)] = k * (R / 2.0) / K;
                magnitude[static_cast<std::size_t>(k)] = std::sqrt(re * re + im * im);
                phase[static_cast<std::size_t>(k)] = std::atan2(im, re);
            }
            // Sum of the wrapped phase steps k -> k + 1 over the bins with lo < f_k < hi.
            const auto steps = [&](double lo, double hi) {
                double total = 0.0;
                for (int k = 0; k < K; ++k) {
                    const double f = frequency[static_cast<std::size_t>(k)];
                    if (f > lo && f < hi)
                        total += WrapPhase(phase[static_cast<std::size_t>(k) + 1] - phase[static_cast<std::size_t>(k)]);
                }
                return total;
            };
            double weighted = 0.0, total = 0.0;
            for (int k = 0; k <= K; ++k) {
                const double f = frequency[static_cast<std::size_t>(k)];
                if (f > 3.0 && f < 13.0) {
                    weighted += f * magnitude[static_cast<std::size_t>(k)];
                    total += magnitude[static_cast<std::size_t>(k)];
                }
            }
            // Five overlapping bands, each 5 Hz wide: band 8 covers 3 to 8 Hz and goes to record
            // 111, band 12 covers 7 to 12 Hz and goes to record 115. The second pass below reads
            // exactly these five.
            for (int band = 8; band <= 12; ++band)
                write(P, 103 + band, steps(band - 5.0, band));
            write(P, 134, 6.0 + steps(3.0, 13.0));
            // The magnitude-weighted mean frequency between 3 and 13 Hz: magnitude 2 at 5 Hz and 1
            // at 6 Hz give 16 / 3 = 5.33. A window without magnitude there gives 0.
            write(P, 135, total > 0.0 ? weighted / total : 0.0);
        }
        // This must be a separate pass, because each frame looks at records 111 to 115 of frames
        // up to 0.4 w ahead, which the loop above has to have written for this note.
        for (int P = B; P <= E; ++P) {
            const int J = static_cast<int>(std::trunc(std::max(P - 0.4 * w, 0.0)));
            const int L = std::min(static_cast<int>(std::trunc(std::min(F - 1.0, P + 0.4 * w))), J + w - 1);
            double smallest = 1e13;
            for (int m = 111; m <= 115; ++m) {
                double d = 0.0;
                for (int j = std::max(J, 2); j <= L && j < F - 2; ++j)
                    d += std::fabs(static_cast<double>(take.Record(j - 2, m)) + take.Record(j - 1, m) -
                                   take.Record(j + 1, m) - take.Record(j + 2, m));
                // Keeping the least changing band means one band with steady phase sums is enough
                // for a low value. A range with no usable frames sums to 0 and so writes 0.
                smallest = std::min(smallest, d);
            }
            write(P, 136, 0.1 * smallest);
        }
    }
    // The spectrum buffers are shared by all the frames and notes above and are released once
    // here.
    delete[] power;
    delete[] packed;
}

void CExpressionHeuristics::DetectAll(const CSmsTrack* track, const CExpressionScore* model, CExpressionScore* user)
{
    DetectTiming(track, model, user);
    DetectScoopUps(track, user);
    DetectFallDowns(track, user);
    DetectPitchChangesOnPhonetics(track, user);
    // The vibrato step overwrites records 111 to 115, and DetectPitchChangesOnPhonetics sums
    // records 112 to 130. Running it earlier would put phase sums into that spectral magnitude.
    DetectVibratos(track, user);
}
