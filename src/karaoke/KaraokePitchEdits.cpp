/*
 * Edits and measures the pitch of a track and moves the boundaries of notes and expression regions
 * in a score. Flattening slides a window over the pitched frames, pulls steady stretches towards
 * the middle of their swing and writes the result back in the frame's own pitch form. The
 * measuring functions read pitch per frame under the track's lock. The drag functions test a move
 * first and change the score once it is accepted, adjusting both neighbours so that they keep
 * meeting at the same time.
 */
#include "karaoke/KaraokePitchEdits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Envelope.h"
#include "karaoke/ExpressionScore.h"
#include "platform/Sync.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackCurve.h"

namespace {

// The window holds the latest 25 pitched frames. Its entries 11 .. 24, the newest 14, give the low
// and high between which the flattened pitch is centred.
constexpr int kWindow = 25;
constexpr int kCentreFrom = 11;

std::vector<CSmsFrame*> AllFrames(const CSmsTrack& track)
{
    std::vector<CSmsFrame*> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int j = 0; region && j < region->GetFrameCount(); ++j)
            if (CSmsFrame* frame = region->GetFrame(j))
                frames.push_back(frame);
    }
    return frames;
}

bool HasPitchValue(const CSmsFrame& frame)
{
    return (frame.GetFlags() & CSmsFrame::Pitch) != 0;
}

// Pitch in Hz as the commands read it: 0 without a pitch value or without pitch.
float FrameHz(const CSmsFrame& frame)
{
    if (!HasPitchValue(frame))
        return 0.0f;
    const float hz = frame.GetPitch();
    return std::isfinite(hz) && hz > 0.0f ? hz : 0.0f;
}

// 440 Hz is 0 cents. The value -FLT_MAX marks a missing pitch and is filtered out by PitchRange.
float HzToCents(double hz)
{
    return hz > 0.0 ? static_cast<float>(TrackCurve::kCentsPerLn * std::log(hz / 440.0)) : -FLT_MAX;
}

// The region and the frame slot at t (region-relative lookup); false without a frame there.
bool Locate(const CSmsTrack& track, double t, int* region, int* frame)
{
    if (track.GetRegionIndexAtTime(t, region) != 0)
        return false;
    const CSmsRegion* r = track.GetRegion(*region);
    if (!r || r->GetFrameCount() == 0)
        return false;
    *frame = 0;
    // The lookup's result is not tested: the preset 0 and the clamp keep the slot inside the
    // region either way.
    r->GetFrameIndexAtTime(t - track.GetRegionStart(*region), frame, nullptr);
    *frame = std::clamp(*frame, 0, r->GetFrameCount() - 1);
    return true;
}

// Frames from (ra, fa) included to (rb, fb) excluded, region by region.
int CountFrames(const CSmsTrack& track, int ra, int fa, int rb, int fb)
{
    // For regions of 100, 50 and 80 frames, (0, 90) to (2, 10) gives 10 + 50 + 10 = 70. An end
    // before the start within one region counts 0 rather than a negative number.
    int n = 0;
    for (int r = ra; r <= rb && r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        const int count = region ? region->GetFrameCount() : 0;
        const int from = r == ra ? fa : 0;
        const int to = r == rb ? std::min(fb, count) : count;
        n += std::max(0, to - from);
    }
    return n;
}

int SpanFrames(const CSmsTrack& track, double ta, double tb)
{
    int ra = 0, fa = 0, rb = 0, fb = 0;
    if (!Locate(track, ta, &ra, &fa) || !Locate(track, tb, &rb, &fb))
        return 0;
    // When both times land on frame 0 of their regions, for instance ta = tb = 0, the span runs
    // from ta's region to the end of the track. Two times on the same later frame give 0.
    if (fa == 0 && fb == 0) {
        rb = track.GetRegionCount() - 1;
        const CSmsRegion* last = track.GetRegion(rb);
        fb = last ? last->GetFrameCount() : 0;
    }
    return CountFrames(track, ra, fa, rb, fb);
}

const CSmsFrame* FrameAt(const CSmsTrack& track, double t)
{
    CSmsFrame* frame = nullptr;
    if (track.FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0)
        return nullptr;
    return frame;
}

// Writes a flattened pitch r (Hz) into a frame in its own form.
void WriteFlattened(CSmsFrame& frame, float r)
{
    // Without the cents flag the stored pitch is in Hz and the partials are left alone. With it,
    // partial frequencies are multiples of the pitch, so a new pitch moves the partials and their
    // magnitudes must be read again from the old spectral shape.
    if (!(frame.GetFlags() & CSmsFrame::PitchInCents)) {
        frame.SetStoredPitch(r);
        return;
    }
    // Read before SetStoredPitch below, because the envelope is built from where the partials lie
    // at the old pitch.
    const float oldHz = frame.GetPitch();
    float* frequencies = frame.GetFrequencies();
    float* magnitudes = frame.GetMagnitudes();
    const int count = frame.GetSineCount();
    CEnvelope envelope;
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                       20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    double lowX = DBL_MAX, highX = -DBL_MAX;
    float lowY = 0.0f, highY = 0.0f;
    int points = 0;
    for (int i = 0; frequencies && magnitudes && oldHz > 0.0f && i < count; ++i) {
        if (!(frequencies[i] > 0.0f))
            continue;
        // The position is the partial's frequency as a fraction of 22050 Hz: multiple 3 at 220 Hz
        // lies at 660 / 22050, about 0.030.
        const double x = static_cast<double>(oldHz) * frequencies[i] / 22050.0;
        envelope.AddPoint(x, magnitudes[i]);
        if (x < lowX) {
            lowX = x;
            lowY = magnitudes[i];
        }
        if (x > highX) {
            highX = x;
            highY = magnitudes[i];
        }
        ++points;
    }
    frame.SetStoredPitch(HzToCents(r));
    // Without a partial (or a pitch on either side) there is no envelope to follow: only the pitch changes.
    if (points == 0 || !(r > 0.0f))
        return;
    // The envelope's end points are put 5 below the lowest and the highest partial, so the curve
    // falls off at both ends. This waits until the loop has found those partials.
    envelope.SetValueAt(0, lowY - 5.0f);
    envelope.SetValueAt(envelope.GetCount() - 1, highY - 5.0f);
    // At least one point was added, so both arrays exist here. Slot i becomes the exact multiple i
    // + 1: with r = 200, slot 2 takes the old envelope's value at 600 / 22050. Unused slots stay
    // untouched but keep their number.
    for (int i = 0; i < count; ++i) {
        if (!(frequencies[i] > 0.0f))
            continue;
        frequencies[i] = static_cast<float>(i + 1);
        magnitudes[i] = envelope.GetValue(static_cast<double>(r) * (i + 1) / 22050.0);
    }
}

CExpressionRegion* FirstOfType(const CExpressionNote& note, int type)
{
    return note.FindRegionByType(type);
}

// The release must begin at least T before t, so that it still has some length once FollowBoundary
// ends it at t. A note without such a region sets no limit; the same holds for the two checks
// below.
bool ReleaseAllows(const CExpressionNote& note, double t, double T)
{
    const CExpressionRegion* r = FirstOfType(note, KaraokePitchEdits::kRelease);
    return !r || r->begin <= t - T;
}

// The mirror case: the attack will begin at t and must reach at least T beyond it.
bool AttackAllows(const CExpressionNote& note, double t, double T)
{
    const CExpressionRegion* r = FirstOfType(note, KaraokePitchEdits::kAttack);
    return !r || r->end >= t + T;
}

// FollowBoundary does not move a transition, so it has to span the new boundary with T to spare on
// both sides.
bool TransitionAllows(const CExpressionNote& note, double t, double T)
{
    const CExpressionRegion* r = FirstOfType(note, KaraokePitchEdits::kTransition);
    return !r || (r->begin <= t - T && r->end >= t + T);
}

// The regions at the boundary between earlier note a and later note b follow b's begin.
void FollowBoundary(CExpressionNote& a, CExpressionNote& b)
{
    // The time is taken from the later note, so call this after its begin has been put on the
    // grid; the regions then share that exact value.
    const double t = b.begin;
    if (CExpressionRegion* r = FirstOfType(a, KaraokePitchEdits::kRelease))
        r->end = t;
    if (CExpressionRegion* r = FirstOfType(b, KaraokePitchEdits::kAttack))
        r->begin = t;
    if (CExpressionRegion* r = FirstOfType(a, KaraokePitchEdits::kSilence))
        r->end = t;
    if (CExpressionRegion* r = FirstOfType(b, KaraokePitchEdits::kSilence))
        r->begin = t;
}

} // namespace

void KaraokePitchEdits::SmoothPitch(CSmsTrack* track)
{
    TrackCurve::SmoothPitch(track, /*unpitchedAsMissing=*/true);
}

void KaraokePitchEdits::FlattenVibratos(CSmsTrack* track)
{
    if (!track)
        return;
    platform::Lock lock(track->GetLock());
    const std::vector<CSmsFrame*> frames = AllFrames(*track);
    double w[kWindow] = {};
    // m counts the pitched frames since the last gap, V the frames in a row whose window is narrow
    // enough, and h the steps of the fade that sets the strength of flattening.
    int m = 0, V = 0, h = 0;
    std::vector<float> result(frames.size(), 0.0f);
    for (std::size_t j = 0; j < frames.size(); ++j) {
        const double f = FrameHz(*frames[j]);
        if (f <= 0.0) {
            // A gap empties the window, so that pitch from before it does not affect the next
            // phrase.
            m = 0;
            std::fill(std::begin(w), std::end(w), 0.0);
        } else if (m < kWindow) {
            w[m++] = f;
        } else {
            std::copy(w + 1, w + kWindow, w);
            w[kWindow - 1] = f;
            ++m;
        }
        double mu = 0.0, lo = 10000.0, hi = -10000.0;
        if (f > 0.0) {
            double minimum = 10000.0, maximum = -10000.0, sum = 0.0;
            for (int i = 0; i < kWindow; ++i) {
                sum += w[i];
                minimum = std::min(minimum, w[i]);
                maximum = std::max(maximum, w[i]);
                if (i >= kCentreFrom) {
                    lo = std::min(lo, w[i]);
                    hi = std::max(hi, w[i]);
                }
            }
            mu = sum / kWindow;
            // Highest over lowest must stay within 1.6: 235 over 210 passes, 330 over 200 resets
            // the count. While the window is filling, its empty slots are 0 and the ratio is
            // infinite, so V starts to count with the 25th pitched frame.
            V = maximum / minimum <= 1.6 ? V + 1 : 0;
        } else {
            V = 0;
        }
        // The starting slope of 10 exceeds the limit of 1.5 below, so flattening cannot start
        // before a line has been fitted.
        double s = 10.0;
        if (m > 5) {
            const int k = std::min(m, kWindow);
            double x[kWindow], y[kWindow];
            for (int i = 0; i < k; ++i) {
                x[i] = i;
                y[i] = w[kWindow - k + i];
            }
            double intercept = 0.0;
            // With x counting frames, the slope is in Hz per frame; a steep one means a glide, not
            // a swing around a steady note.
            FitLine(k, x, y, &intercept, &s);
        }
        double g = 0.0;
        if (V >= 1 && mu > 0.0 && std::fabs(s) < 1.5) {
            // Flattening fades in by a tenth per frame and is complete from the tenth on.
            ++h;
            g = std::min(0.1 * h, 1.0);
        } else if (h > 0) {
            if (f <= 0.0) {
                h = 0;
            } else {
                // When the conditions fail on a pitched frame, the strength fades out instead of
                // dropping at once. h may have grown far past 10, so it is capped first: 37
                // becomes 9, giving 0.9, then 0.8 and so on.
                h = std::max(std::min(h, 10) - 1, 0);
                g = 0.1 * h;
            }
        }
        // This is f moved by the share g towards the middle of lo and hi. With f = 230, lo = 210,
        // hi = 240 and g = 0.4 the middle is 225 and the result 228.
        result[j] = f > 0.0 ? static_cast<float>(f * (1.0 + g * ((hi + lo) / 2.0 / f - 1.0))) : 0.0f;
    }
    for (std::size_t j = 0; j < frames.size(); ++j)
        if (HasPitchValue(*frames[j]))
            WriteFlattened(*frames[j], result[j]);
}

void KaraokePitchEdits::FitLine(int n, const double* x, const double* y, double* intercept, double* slope)
{
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < n; ++i)
        if (y[i] != 10000.0) {
            sx += x[i];
            sy += y[i];
        }
    const double mean = n > 0 ? sx / n : 0.0;
    double sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i)
        if (y[i] != 10000.0) {
            sxx += (x[i] - mean) * (x[i] - mean);
            // y needs no centring, because the x deviations from the mean sum to 0. Points (0, 1),
            // (1, 3), (2, 5) give sxx = 2 and sxy = 4, so slope 2 and intercept 1.
            sxy += (x[i] - mean) * y[i];
        }
    *slope = sxx != 0.0 ? sxy / sxx : 0.0;
    *intercept = n > 0 ? (sy - sx * *slope) / n : 0.0;
}

float KaraokePitchEdits::PitchDistance(const CSmsTrack* a, const CSmsTrack* b, double ta, double tb, bool* unequal)
{
    if (unequal)
        *unequal = false;
    if (!a || !b)
        return -1.0f;
    platform::Lock lockA(a->GetLock());
    platform::Lock lockB(b->GetLock());
    const int nA = SpanFrames(*a, ta, tb), nB = SpanFrames(*b, ta, tb);
    if (nA != nB && unequal)
        *unequal = true;
    const int n = std::min(nA, nB);
    const double TA = a->GetFramePeriod(), TB = b->GetFramePeriod();
    const CSmsFrame *fa = nullptr, *fb = nullptr;
    double sum = 0.0;
    int steps = 0;
    // Both tracks start at ta but advance by their own frame period, so frames are paired by step
    // number, not by time. If a lookup finds nothing, the last frame found is used again; steps
    // before both tracks have one are left out.
    for (int i = 0; i <= n; ++i) {
        if (const CSmsFrame* found = FrameAt(*a, ta + i * TA))
            fa = found;
        if (const CSmsFrame* found = FrameAt(*b, ta + i * TB))
            fb = found;
        if (!fa || !fb)
            continue;
        // An unpitched frame reads as 0 Hz, so 220 Hz against it adds the full 220.
        sum += std::fabs(static_cast<double>(FrameHz(*fa)) - FrameHz(*fb));
        ++steps;
    }
    return steps > 0 ? static_cast<float>(sum / steps) : 0.0f;
}

bool KaraokePitchEdits::PitchRange(const CSmsTrack& track, double t0, double t1, float* maximum, float* minimum)
{
    const double T = track.GetFramePeriod();
    const CSmsRegion* region = track.GetRegionCount() > 0 ? track.GetRegion(0) : nullptr;
    if (!region || !(T > 0.0) || !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    platform::Lock lock(track.GetLock());
    const double count = region->GetFrameCount();
    // Clamping happens before the cast, since a far-off time would not fit an int. A t0 of 0.5
    // with a period of 0.125 starts at frame 4; the frame at t1 is excluded.
    const int from = static_cast<int>(std::clamp(t0 / T, 0.0, count));
    const int to = static_cast<int>(std::clamp(t1 / T, 0.0, count));
    float hi = -1e10f, lo = 1e10f;
    for (int j = from; j < to; ++j) {
        const CSmsFrame* frame = region->GetFrame(j);
        const float cents = frame ? TrackCurve::PitchCents(*frame) : -FLT_MAX;
        if (cents > -1e10f && cents < 1e10f) {
            hi = std::max(hi, cents);
            lo = std::min(lo, cents);
        }
    }
    // hi is still below lo when no frame had a usable pitch; the outputs are then left unwritten.
    if (hi < lo)
        return false;
    *maximum = hi;
    *minimum = lo;
    return true;
}

bool KaraokePitchEdits::DragNoteBoundary(CExpressionScore& score, int h, bool end, double t, double T)
{
    const int n = score.GetNoteCount();
    if (h < 0 || h >= n || !std::isfinite(t))
        return false;
    // Dragging a note's end moves the boundary with the next note, so the last note's end is
    // refused, as is the first note's begin further down.
    if (end) {
        if (h + 1 >= n)
            return false;
        CExpressionNote& H = score.Note(h);
        CExpressionNote& N = score.Note(h + 1);
        const double nEnd = N.begin + N.duration;
        // The boundary must stay more than T inside both notes. All tests precede the first write,
        // so a refused drag leaves the score as it was.
        if (!(H.begin + T < t && t < nEnd - T) || !ReleaseAllows(H, t, T) || !AttackAllows(N, t, T) ||
            !TransitionAllows(N, t, T))
            return false;
        H.SetDurationOnGrid(t - H.begin, T);
        // Uses N's old begin and so must run before SetBeginOnGrid. With H at 0 .. 2, N at 2 .. 5
        // and t = 2.5, both durations become 2.5 and N still ends at 5.
        N.SetDurationOnGrid(N.duration - (t - N.begin), T);
        N.SetBeginOnGrid(t, T);
        FollowBoundary(H, N);
        return true;
    }
    if (h == 0)
        return false;
    CExpressionNote& P = score.Note(h - 1);
    CExpressionNote& H = score.Note(h);
    // H's end is saved first, because it stays fixed while its begin and duration change.
    const double hEnd = H.begin + H.duration;
    if (!(P.begin + T < t && t < hEnd - T) || !ReleaseAllows(P, t, T) || !AttackAllows(H, t, T) ||
        !TransitionAllows(H, t, T))
        return false;
    H.SetDurationOnGrid(hEnd - t, T);
    H.SetBeginOnGrid(t, T);
    P.SetDurationOnGrid(t - P.begin, T);
    FollowBoundary(P, H);
    return true;
}

bool KaraokePitchEdits::DragRegionBoundary(CExpressionScore& score, int h, int k, bool end, double t, double T)
{
    const int n = score.GetNoteCount();
    if (h < 0 || h >= n || !std::isfinite(t))
        return false;
    CExpressionNote& H = score.Note(h);
    int p = 0;
    CExpressionRegion* region = H.FindNextRegionByType(k, &p);
    if (!region)
        return false;
    const int last = H.regionCount - 1;
    CExpressionNote* next = h + 1 < n ? &score.Note(h + 1) : nullptr;
    CExpressionNote* previous = h > 0 ? &score.Note(h - 1) : nullptr;
    if (end) {
        CExpressionRegion* following = nullptr;
        // A note's first region may begin inside the previous note, as the begin branch below
        // allows, so its end is measured from the note's begin and not from its own.
        if (p == 0 && !FirstOfType(H, kSilence)) {
            if (!(H.begin + T < t))
                return false;
            following = p == last ? (next ? next->Region(0) : nullptr) : H.Region(p + 1);
        } else if (p == last) {
            // The last region's end is shared with the next note's first region, and moves just
            // when that note has a transition.
            if (!next || !FirstOfType(*next, kTransition) || !(region->begin < t - T))
                return false;
            following = next->Region(0);
        } else {
            if (!(region->begin < t - T))
                return false;
            following = H.Region(p + 1);
        }
        if (p == last && !following)
            return false;
        // A fast drag past the neighbour's far edge stops there: no region ends before it begins.
        if (following)
            t = std::min(t, following->end);
        // Applied after the upper limit, so the region's own begin wins if the two disagree. If
        // the neighbour ends at 3.0, a drag to 3.4 stops at 3.0 and leaves the neighbour with no
        // length.
        t = std::max(t, region->begin);
        region->SetEndOnGrid(t, T);
        if (following)
            following->SetBeginOnGrid(t, T);
        return true;
    }
    CExpressionRegion* preceding = nullptr;
    if (p == 0) {
        // The first region's begin can be dragged just to more than T before the note, which takes
        // time from the previous note's last region.
        if (!(t < H.begin - T) || !previous || previous->regionCount == 0)
            return false;
        preceding = previous->Region(previous->regionCount - 1);
    } else {
        if (!(t < region->end - T))
            return false;
        preceding = H.Region(p - 1);
    }
    if (!preceding)
        return false;
    // A drag to 0.7 stops at 1.0 if the preceding region begins there. Both regions then receive
    // the same time, so neither a gap nor an overlap opens between them.
    t = std::clamp(t, preceding->begin, region->end);
    region->SetBeginOnGrid(t, T);
    preceding->SetEndOnGrid(t, T);
    return true;
}
