/*
 * Aligns the frames of a track with the notes of a reference score by dynamic programming.
 * PrepareFrames turns the track into per-frame arrays and running sums, PrepareWindows bounds the
 * frames where a note may start, and Match fills one cell per allowed start in frame order, then
 * walks back from the last note to write begins and durations. Segment scores are log10 of a
 * product of penalty factors, so they add up along a path. matching_ switches path sums, lookup
 * tables and delayed texts on; fullTable_ replaces windows and tables by plain loops.
 */
#include "karaoke/ScoreMatcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/NumberConversion.h"
#include "core/Units.h"
#include "karaoke/ExpressionScore.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Marks a segment or path that cannot be used. Tests are written as score > kImpossible, so minus
// infinity from the log of a product that underflowed to 0 is rejected as well.
constexpr float kImpossible = -FLT_MAX;
// Cents are summed as exact integers in steps of 2^-20 cent (clamped to +-1e6 cents), so a sum over
// any range is the same however it is formed.
constexpr double kCentsScale = 1048576.0;
// A frame adds at most 1e6 * 2^20, about 1.05e12, so an int64_t sum has room for over eight
// million frames.
constexpr float kCentsLimit = 1.0e6f;
constexpr int kDeltaEnergy = 2;
constexpr int kEnergy = 67;
constexpr int kDeltaTimbre = 88;

// Bell curve used as a penalty factor: 1 at m, about 0.61 at one w away and 0.14 at two. It falls
// on both sides, so callers that want a free zone test the limit first.
double G(double x, double m, double w)
{
    const double z = (x - m) / w;
    return std::exp(-0.5 * z * z);
}

int Rnd(double x)
{
    return TruncateToInt(x + 0.5);
}

int Trunc(double x)
{
    return TruncateToInt(x);
}

// A distance in semitones folded into 0 .. 6 (an octave error counts as none).
double FoldSemitones(double z)
{
    // Thirteen semitones become 1, and 11 become 12 - 11 = 1. The floor also brings negative
    // differences into range: -1 becomes 11, then 1.
    z = z - 12.0 * std::floor(z / 12.0);
    return z > 6.0 ? 12.0 - z : z;
}

// The distance between two pitches in cents with octaves folded away (0 .. 600).
double FoldedDistance(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 1200.0);
    return d > 600.0 ? 1200.0 - d : d;
}

// Frames a note's segment may sing of its legato neighbour's pitch before it is penalised.
constexpr double kMisplacedWidth = 3.0;

} // namespace

bool CScoreMatcher::IsRest(int k) const
{
    return reference_->Note(k).IsSilence();
}

// Rebuilds the per-frame data from the first region of the track and the per-note data from the
// reference. Without a region F is 0 and the frame arrays are empty. A frame without content keeps
// the zeros and counts as unpitched.
bool CScoreMatcher::PrepareFrames()
{
    prepared_ = true;
    F = 0;
    T = 0.0;
    const CSmsRegion* region = track_ && track_->GetRegionCount() > 0 ? track_->GetRegion(0) : nullptr;
    if (track_)
        T = track_->GetFramePeriod();
    if (region)
        F = region->GetFrameCount();
    const std::size_t n = static_cast<std::size_t>(F);
    pitched_.assign(n, 0);
    deltaEnergy_.assign(n, 0.0f);
    energy_.assign(n, 0.0f);
    deltaTimbre_.assign(n, 0.0f);
    fixedCents_.assign(n, 0);
    for (int j = 0; j < F; ++j) {
        CSmsFrame scratch;
        const CSmsFrame* frame = region->GetFrameContent(j, &scratch);
        if (!frame)
            continue;
        const float cents = frame->GetPitchInCents();
        if (cents > -FLT_MAX) {
            pitched_[j] = 1;
            fixedCents_[j] =
                static_cast<int64_t>(std::llround(std::clamp(cents, -kCentsLimit, kCentsLimit) * kCentsScale));
        }
        if (const SmsFrameExpressionBlocks* blocks = frame->GetExpressionBlocks()) {
            deltaEnergy_[j] = blocks->values[kDeltaEnergy];
            energy_[j] = blocks->values[kEnergy];
            deltaTimbre_[j] = blocks->values[kDeltaTimbre];
        }
    }
    // Entry j holds the total of the frames before j, so a range a .. b (b excluded) is prefix[b]
    // - prefix[a]. Pitched flags 1, 0, 1 give 0, 1, 1, 2, and frames 1 and 2 together hold 2 - 1 =
    // 1.
    centsPrefix_.assign(n + 1, 0);
    pitchedPrefix_.assign(n + 1, 0);
    pitchedIndexPrefix_.assign(n + 1, 0);
    for (int j = 0; j < F; ++j) {
        centsPrefix_[j + 1] = centsPrefix_[j] + (pitched_[j] ? fixedCents_[j] : 0);
        pitchedPrefix_[j + 1] = pitchedPrefix_[j] + pitched_[j];
        pitchedIndexPrefix_[j + 1] = pitchedIndexPrefix_[j] + (pitched_[j] ? j : 0);
    }
    // The nearest unpitched frame strictly after or before j, with F and -1 for none. Each value
    // is stored before j itself is looked at; otherwise an unpitched frame would name itself.
    // Flags 1, 0, 1, 1 give next 1, 4, 4, 4 and previous -1, -1, 1, 1.
    nextUnpitched_.assign(n, F);
    previousUnpitched_.assign(n, -1);
    for (int j = F - 1, next = F; j >= 0; --j) {
        nextUnpitched_[j] = next;
        if (!pitched_[j])
            next = j;
    }
    for (int j = 0, previous = -1; j < F; ++j) {
        previousUnpitched_[j] = previous;
        if (!pitched_[j])
            previous = j;
    }
    N = reference_ ? reference_->GetNoteCount() : 0;
    refCents_.assign(static_cast<std::size_t>(N), kNoValue);
    for (int k = 0; k < N; ++k)
        refCents_[k] = HzToCents(reference_->Note(k).pitch);
    // A boundary between two sung notes of different pitch classes can be placed by the pitch alone.
    legato_.assign(static_cast<std::size_t>(N), 0);
    // legato_[k] describes the boundary between notes k - 1 and k, so entry 0 stays 0. Two notes
    // an octave apart fold to a distance of 0 and are not legato.
    for (int k = 1; k < N; ++k)
        legato_[k] = !IsRest(k - 1) && !IsRest(k) && refCents_[k - 1] > kNoValue && refCents_[k] > kNoValue &&
                     FoldedDistance(refCents_[k], refCents_[k - 1]) >= 50.0;
    // The tables start out empty, so a lookup before PrepareWindows falls through to direct
    // computation and no value from an earlier track is reused.
    from_.assign(static_cast<std::size_t>(N), 0);
    nextOwn_.assign(static_cast<std::size_t>(N), {});
    lastPrevious_.assign(static_cast<std::size_t>(N), {});
    texts_.assign(static_cast<std::size_t>(N), Texts{});
    endMemo_.assign(static_cast<std::size_t>(N), Memo{});
    startMemo_.assign(static_cast<std::size_t>(N), Memo{});
    return true;
}

// Sum and count of the pitched frames in a .. b (b excluded), cut to the track. Both ways of
// summing agree exactly because the values are integers.
void CScoreMatcher::RangeSum(int a, int b, int64_t* sum, int* count) const
{
    a = std::max(a, 0);
    b = std::min(b, F);
    if (b <= a) {
        *sum = 0;
        *count = 0;
        return;
    }
    if (fullTable_) {
        int64_t s = 0;
        int c = 0;
        for (int j = a; j < b; ++j)
            if (pitched_[j]) {
                s += fixedCents_[j];
                ++c;
            }
        *sum = s;
        *count = c;
        return;
    }
    *sum = centsPrefix_[b] - centsPrefix_[a];
    *count = pitchedPrefix_[b] - pitchedPrefix_[a];
}

// A range without a pitched frame gives 0.0.
double CScoreMatcher::MeanCents(int a, int b) const
{
    int64_t sum = 0;
    int count = 0;
    RangeSum(a, b, &sum, &count);
    return count > 0 ? static_cast<double>(sum) / kCentsScale / count : 0.0;
}

int CScoreMatcher::UnpitchedIn(int a, int b) const
{
    a = std::max(a, 0);
    b = std::min(b, F);
    if (b <= a)
        return 0;
    if (fullTable_) {
        int c = 0;
        for (int j = a; j < b; ++j)
            c += pitched_[j] ? 0 : 1;
        return c;
    }
    return (b - a) - (pitchedPrefix_[b] - pitchedPrefix_[a]);
}

// Finds the highest strict local maximum of the timbre change in from .. to (to excluded), leaving
// out the track's first and last frame because both neighbours are read. Peaks within 2 frames of
// skip1 or skip2 are passed over, which lets callers ask for the second and third peak. Equal
// heights keep the earlier one. Below 400 the result is -1, though *value still receives the
// height.
int CScoreMatcher::SearchPeak(int from, int to, bool voicing, int skip1, int skip2, float* value) const
{
    const int lastFrame = F - 1;
    float best = 0.0f;
    int at = -1;
    for (int j = std::max(from, 1); j < to && j < lastFrame; ++j) {
        const float v = deltaTimbre_[j];
        if (!(v > deltaTimbre_[j - 1] && v > deltaTimbre_[j + 1]))
            continue;
        // Where voice must follow, a peak is dropped if 2 or more of the six frames starting at it
        // are unpitched.
        if (voicing && UnpitchedIn(j, std::min(F, j + 6)) >= 2)
            continue;
        if ((skip1 >= 0 && std::abs(j - skip1) <= 2) || (skip2 >= 0 && std::abs(j - skip2) <= 2))
            continue;
        if (v > best) {
            best = v;
            at = j;
        }
    }
    if (at >= 0 && best < 400.0f)
        at = -1;
    *value = best;
    return at;
}

// Rates how well the segment's last frame meets a timbre change, looking back half the reference
// duration (at most 20 frames) and about 10 frames ahead. Note k + 1 must exist, since it decides
// whether the peak has to be followed by voice. No peak costs nothing.
double CScoreMatcher::ComputeEndTimbre(int k, int last)
{
    const double D = reference_->Note(k).duration;
    const int h = Trunc(std::min(0.5 * D / T, 20.0));
    const int to = std::min(F - 1, last + 10);
    const bool voicing = !IsRest(k + 1);
    float v1 = 0.0f, v2 = 0.0f;
    const int p1 = SearchPeak(last - h, to, voicing, -1, -1, &v1);
    if (p1 < 0)
        return 1.0;
    const int p2 = SearchPeak(last - h, to, voicing, p1, -1, &v2);
    // S is the weight of the evidence: 0 for a peak of 400, about 0.86 for 600. With 600 and a
    // distance of 6 frames the result is 0.61 * 0.86 + 0.14, about 0.66, so a weak peak can lower
    // the score only a little.
    const double S = 1.0 - G(v1, 400.0, 100.0);
    int P = p1;
    if (p2 >= 0 && v2 >= 0.65f * v1)
        P = std::max(p1, p2);
    return G(std::abs(last - P), 0.0, 6.0) * S + (1.0 - S);
}

// The counterpart for the segment's first frame, reaching back into the previous note; k must be
// at least 1.
double CScoreMatcher::ComputeStartTimbre(int k, int first)
{
    const double D = reference_->Note(k).duration;
    const int hp = Trunc(std::min(0.85 * reference_->Note(k - 1).duration / T + 0.5, 18.0));
    const int hc = Trunc(std::min(0.5 * D / T, 18.0));
    const int from = std::max(first - hp, 0);
    const int to = std::min(F - 1, first + hc);
    float v1 = 0.0f, v2 = 0.0f, v3 = 0.0f;
    const int p1 = SearchPeak(from, to, true, -1, -1, &v1);
    if (p1 < 0)
        return 1.0;
    const int p2 = SearchPeak(from, to, true, p1, -1, &v2);
    const int p3 = p2 >= 0 ? SearchPeak(from, to, true, p1, p2, &v3) : -1;
    const double S = 1.0 - G(v1, 400.0, 100.0);
    int P = p1;
    if (p2 >= 0 && v2 >= 0.65f * v1) {
        P = std::max(p1, p2);
        // A third peak is taken only if it lies later than the other two and is nearly as strong:
        // after heights 600 and 450 it must exceed 390 and 382.5.
        if (p3 >= 0 && v3 > 0.65f * v1 && v3 > 0.85f * v2 && p3 > P)
            P = p3;
    }
    return G(std::abs(first - P), 0.0, 6.0) * S + (1.0 - S);
}

// Frame j must be pitched and k at least 1. A tie counts as note k's own pitch.
bool CScoreMatcher::NearerPrevious(int k, int j) const
{
    const double cents = static_cast<double>(fixedCents_[j]) / kCentsScale;
    return FoldedDistance(cents, refCents_[k - 1]) < FoldedDistance(cents, refCents_[k]);
}

// Counts the pitched frames from first up to limit (excluded) that come before the first one
// nearer to note k's own pitch. Unpitched frames neither count nor end the run.
int CScoreMatcher::LeadingRun(int k, int first, int limit) const
{
    limit = std::min(limit, F);
    const std::vector<int>& next = nextOwn_[static_cast<std::size_t>(k)];
    const int a = from_[static_cast<std::size_t>(k)], b = a + static_cast<int>(next.size()) - 1;
    if (!fullTable_ && matching_ && first >= a && first <= b) {
        const int own = next[static_cast<std::size_t>(first - a)];
        // The table knows frames a .. b only, and b + 1 means no own frame was found there. If
        // limit reaches further, the run might go on past b, so the loop below has to decide.
        if (own <= b || limit <= b + 1) {
            const int end = std::min(own, limit);
            return end > first ? pitchedPrefix_[end] - pitchedPrefix_[first] : 0;
        }
    }
    int count = 0;
    for (int j = first; j < limit; ++j) {
        if (!pitched_[j])
            continue;
        if (!NearerPrevious(k, j))
            break;
        ++count;
    }
    return count;
}

// Mirror of LeadingRun for the end of a segment: k is the note after the segment, and the pitched
// frames back from last to limit (excluded) are counted until one is nearer to note k - 1.
int CScoreMatcher::TrailingRun(int k, int last, int limit) const
{
    limit = std::max(limit, -1);
    const std::vector<int>& previous = lastPrevious_[static_cast<std::size_t>(k)];
    const int a = from_[static_cast<std::size_t>(k)], b = a + static_cast<int>(previous.size()) - 1;
    if (!fullTable_ && matching_ && last >= a && last <= b) {
        const int own = previous[static_cast<std::size_t>(last - a)];
        if (own >= a || limit >= a - 1) {
            const int begin = std::max(own, limit) + 1;
            return last + 1 > begin ? pitchedPrefix_[last + 1] - pitchedPrefix_[begin] : 0;
        }
    }
    int count = 0;
    for (int j = last; j > limit; --j) {
        if (!pitched_[j])
            continue;
        if (NearerPrevious(k, j))
            break;
        ++count;
    }
    return count;
}

// Tabulates, for each legato boundary, the next frame at or after j that fits note k and the last
// one at or before j that fits note k - 1. It reads lo_ and hi_ of the neighbouring notes, so the
// windows of all notes must be set first.
void CScoreMatcher::PrepareBoundaries()
{
    for (int k = 1; k < N; ++k) {
        if (!legato_[k])
            continue;
        // Segments of note k - 1 start at lo_[k - 1] or later, those of note k end before hi_[k + 1].
        const int a = std::max(k - 1 >= 1 ? lo_[k - 1] : 0, 0);
        const int b = std::min(k + 1 < N ? hi_[k + 1] : F - 1, F - 1);
        if (b < a)
            continue;
        from_[k] = a;
        std::vector<int>& next = nextOwn_[static_cast<std::size_t>(k)];
        std::vector<int>& previous = lastPrevious_[static_cast<std::size_t>(k)];
        next.assign(static_cast<std::size_t>(b - a + 1), b + 1);
        previous.assign(static_cast<std::size_t>(b - a + 1), a - 1);
        for (int j = b, own = b + 1; j >= a; --j) {
            if (pitched_[j] && !NearerPrevious(k, j))
                own = j;
            next[static_cast<std::size_t>(j - a)] = own;
        }
        for (int j = a, own = a - 1; j <= b; ++j) {
            if (pitched_[j] && NearerPrevious(k, j))
                own = j;
            previous[static_cast<std::size_t>(j - a)] = own;
        }
    }
}

// Returns a stored timbre value, computing it on first use; NaN means not computed yet. Frames
// outside the stored range, and calls outside a match, are computed directly. The value is held by
// reference during the computation, so compute must not resize the memo.
double CScoreMatcher::Memoised(std::vector<Memo>& memos, int k, int frame, double (CScoreMatcher::*compute)(int, int))
{
    if (fullTable_ || !matching_)
        return (this->*compute)(k, frame);
    Memo& memo = memos[static_cast<std::size_t>(k)];
    const int index = frame - memo.first;
    if (index < 0 || index >= static_cast<int>(memo.values.size()))
        return (this->*compute)(k, frame);
    double& value = memo.values[static_cast<std::size_t>(index)];
    if (std::isnan(value))
        value = (this->*compute)(k, frame);
    return value;
}

double CScoreMatcher::EndTimbre(int k, int last)
{
    return Memoised(endMemo_, k, last, &CScoreMatcher::ComputeEndTimbre);
}

double CScoreMatcher::StartTimbre(int k, int first)
{
    return Memoised(startMemo_, k, first, &CScoreMatcher::ComputeStartTimbre);
}

// Keeps format and value and leaves the formatting to FlushTexts, because a match scores many
// segments per note and shows one. A fully scored note segment records nine entries, which the
// arrays in Texts must be able to hold.
void CScoreMatcher::Record(int k, const char* format, double value)
{
    Texts& texts = texts_[static_cast<std::size_t>(k)];
    texts.formats[texts.count] = format;
    texts.values[texts.count] = value;
    ++texts.count;
}

// Replaces the output note's texts with the last recorded ones, once per scoring; without an
// output note k it does nothing.
void CScoreMatcher::FlushTexts(int k)
{
    Texts& texts = texts_[static_cast<std::size_t>(k)];
    if (!texts.pending || !output_ || k >= output_->GetNoteCount())
        return;
    CExpressionNote& note = output_->Note(k);
    note.ClearTexts();
    for (int i = 0; i < texts.count; ++i)
        AddScoreText(note, texts.formats[i], texts.values[i]);
    texts.pending = false;
}

void CScoreMatcher::AddScoreText(CExpressionNote& note, const char* format, double value)
{
    std::snprintf(text_, sizeof text_, format, value);
    note.AddText(text_);
}

// Scores a rest by how little of it is voiced. Of 40 frames, 10 voiced ones are a share of 0.25,
// which gives the factor 0.61 and a score of about -0.22; a rest without voice scores 0.
float CScoreMatcher::ScoreSilenceSegment(int k, int first, int last)
{
    if (k < 0 || k >= N || first < 0 || last >= F || first > last)
        return kImpossible;
    const int len = last - first + 1;
    double f = G(static_cast<double>(len - UnpitchedIn(first, last + 1)) / len, 0.0, 0.25);
    const int c = std::min(len / 2, 10);
    // Voice gathered at either edge costs extra: more than 2 voiced frames among the first or last
    // c, where c is half the length but at most 10. Four voiced frames give another 0.61.
    const int j = c - UnpitchedIn(first, first + c);
    if (j > 2)
        f *= G(j, 2.0, 2.0);
    const int l = c - UnpitchedIn(last - c + 1, last + 1);
    if (l > 2)
        f *= G(l, 2.0, 2.0);
    return static_cast<float>(std::log10(f));
}

// Multiplies one factor per rule, each at most 1, and returns the log10 of the product. The rules
// compare the segment with the reference note in time, length, voicing, energy, pitch and timbre.
// Texts are recorded along the way, and outside a match they go to the output note at once.
float CScoreMatcher::ScoreNoteSegment(int k, int first, int last)
{
    if (k < 0 || k >= N || first < 0 || last >= F || first > last)
        return kImpossible;
    const CExpressionNote& ref = reference_->Note(k);
    Texts& texts = texts_[static_cast<std::size_t>(k)];
    texts.count = 0;
    texts.pending = true;
    const int len = last - first + 1;
    const double d = len * T;
    const int lastFrame = F - 1;
    double total = 1.0;

    // Begin time.
    const double dt = first * T - ref.begin;
    // A start within 0.1 s of the reference is free; 0.45 s early or late gives 0.61.
    double b = 1.0;
    if (dt > 0.1)
        b = G(dt, 0.1, 0.35);
    else if (dt < -0.1)
        b = G(dt, -0.1, 0.35);
    Record(k, "*BeginTime: %.3f", b);
    total *= b;

    // Duration.
    const double D = ref.duration;
    double u = 1.0;
    if (d < 5 * T)
        u = G(d, 5 * T, T);
    // The free range of lengths depends on the note: the lower limit drops from 0.75 toward 0.65
    // of D for long notes, the upper one rises from 1.3 toward 1.7 for short ones. A note of 0.5 s
    // may last about 0.375 to 0.69 s without cost.
    const double r = D > 0.5 ? 0.75 - 0.1 * (1.0 - G(D, 0.5, 0.5)) : 0.75;
    if (d < r * D)
        u *= G(d, r * D, 0.3 * r * D);
    const double R = D < 0.7 ? 1.3 + 0.4 * (1.0 - G(D, 0.7, 0.3)) : 1.3;
    if (d > R * D)
        u *= G(d, R * D, (R - 0.6) * D);
    Record(k, "*Duration: %.3f", u);
    total *= u;

    // A sung segment must start and end on a pitched frame. The flat -1000 is far below ordinary
    // scores but above kImpossible, so such a path still serves when nothing better exists.
    if (!pitched_[first] || !pitched_[last]) {
        if (!matching_)
            FlushTexts(k);
        return -1000.0f;
    }

    // Voicing.
    const int e = Trunc(std::min(len / 4.0, 8.0));
    const int unvoiced = UnpitchedIn(first + 1, first + e + 1);
    double v = unvoiced > 0 ? G(unvoiced, 0.0, 6.0) : 1.0;
    // V is the number of pitched frames between first and the first gap, W the number between the
    // last gap and last. A long tail W after a gap suggests that a second note was swallowed: 9
    // frames give 0.61 by the second rule.
    const int u1 = nextUnpitched_[first];
    const int V = u1 <= last - 1 ? u1 - (first + 1) : 0;
    if (V > 0 && V < len - 2) {
        const int w1 = previousUnpitched_[last];
        const int W = w1 >= first + 1 ? (last - 1) - w1 : 0;
        const int q = W / V;
        if (q > 0.7)
            v *= G(q, 0.7, 0.6);
        if (W > 4)
            v *= G(W, 4.0, 5.0);
    }
    Record(k, "*Pitch: %.3f", v);
    total *= v;
    int64_t unusedSum = 0;
    int pitchedCount = 0;
    RangeSum(first, last + 1, &unusedSum, &pitchedCount);
    if (pitchedCount > 0 && len > 1) {
        // The average position of the pitched frames, from 0 at the start to 1 at the end. An
        // evenly voiced segment gives 0.5 and is free. With length 5 and offsets 0, 3 and 4
        // pitched it is 7 / (4 * 3) = 0.58, a factor of about 0.98.
        int64_t offsets = 0;
        if (fullTable_) {
            for (int j = first; j <= last; ++j)
                offsets += pitched_[j] ? j - first : 0;
        } else {
            offsets = (pitchedIndexPrefix_[last + 1] - pitchedIndexPrefix_[first]) -
                      static_cast<int64_t>(first) * pitchedCount;
        }
        const double a = static_cast<double>(offsets) / (static_cast<double>(len - 1) * pitchedCount);
        if (a > 0.5)
            total *= G(a, 0.5, 0.4);
    }

    // Onset energy.
    const float E0 = deltaEnergy_[first];
    double x = 1.0;
    if (E0 < -3.0f)
        x = G(E0, -3.0, 3.0);
    if (E0 < 0.0f) {
        // The bound keeps first + n inside the segment. The first rise after a falling onset costs
        // more the later it comes: 0.97 at n = 1, 0.22 at n = 7.
        for (int n = 1; n < std::min(len, 8); ++n)
            if (deltaEnergy_[first + n] > 0.0f) {
                x *= G(n, 0.0, 4.0);
                break;
            }
    }
    Record(k, "*DeltaEnergy: %.3f", x);
    total *= x;

    // Level.
    const float L0 = energy_[first];
    double y = 1.0;
    if (L0 < 0.0024f) {
        const double g = G(L0, 0.0024, 0.00048);
        y = g * g;
    }
    Record(k, "*Energy: %.3f", y);
    total *= y;

    // Pitch against the reference; a note without pitch leaves it out.
    const double m = len >= 30 ? 0.2 * len : len * len / 150.0;
    // The m frames cut off at both ends keep glides out of the mean. The two forms meet at 30
    // frames, where both give 6; at 10 frames only about 0.7 is cut. A mean within one semitone of
    // the reference, octaves ignored, is free.
    double w = 1.0;
    if (refCents_[k] > kNoValue) {
        const double P = MeanCents(Trunc(first + m), Trunc(last - m));
        const double z = FoldSemitones(std::fabs(P - refCents_[k]) / 100.0);
        if (z > 1.0)
            w = G(z, 1.0, 3.0);
    }
    // Between legato notes the pitch alone marks the boundary: frames at the segment's start still
    // sung at the previous note's pitch, or at its end already at the next note's, are misplaced.
    const int half = (len + 1) / 2;
    // Each run is limited to half the segment. The boundary after note k is entry k + 1 of
    // legato_, hence the shifted index for TrailingRun. Three misplaced frames give 0.61.
    int misplaced = 0;
    if (k > 0 && legato_[k])
        misplaced += LeadingRun(k, first, first + half);
    if (k + 1 < N && legato_[k + 1])
        misplaced += TrailingRun(k + 1, last, last - half);
    if (misplaced > 0)
        w *= G(misplaced, 0.0, kMisplacedWidth);
    Record(k, "*MatchPitch: %.3f", w);
    total *= w;

    // Interval to the next note.
    double iv = 1.0;
    // The last note has to reach the last frame; stopping earlier costs 5 in log10.
    if (k == N - 1) {
        iv = last < lastFrame ? 1e-5 : 1.0;
    } else if (!IsRest(k + 1) && refCents_[k] > kNoValue && refCents_[k + 1] > kNoValue) {
        // Compares the sung interval with the written one, so a voice that is off by a constant
        // amount is not penalised here. The next note's segment is not known yet, so its middle is
        // estimated from its reference duration. Written +200 cents against sung +500 is 3
        // semitones off, a factor of about 0.73.
        const int A1 = Trunc(std::min(first + 0.3 * len, static_cast<double>(lastFrame)));
        const int A2 = Trunc(std::min(first + 0.7 * len, static_cast<double>(lastFrame)));
        const int len1 = Trunc(reference_->Note(k + 1).duration / T);
        const int B1 = Trunc(std::min(last + 1 + 0.3 * len1, static_cast<double>(lastFrame)));
        const int B2 = Trunc(std::min(last + 1 + 0.7 * len1, static_cast<double>(lastFrame)));
        const double mA = MeanCents(A1, A2), mB = MeanCents(B1, B2);
        const double xi = FoldSemitones(((static_cast<double>(refCents_[k + 1]) - refCents_[k]) - (mB - mA)) / 100.0);
        if (xi > 1.0)
            iv = G(xi, 1.0, 2.5);
    }
    Record(k, "*MatchPitch: %.3f", iv);
    total *= iv;

    // Timbre change at the note's end and start.
    double t = 1.0;
    // The guards keep the timbre rules from reading a neighbour before the first or after the last
    // note.
    if (k != N - 1)
        t = EndTimbre(k, last);
    if (k > 0)
        t *= StartTimbre(k, first);
    Record(k, "*DeltaTimbre: %.3f", t);
    total *= t;

    Record(k, "** TOTAL: %.3f", total);
    if (!matching_)
        FlushTexts(k);
    return static_cast<float>(std::log10(total));
}

// Null outside note k's window, for note 0, which has no cells, and when no match is running.
CScoreMatcher::Cell* CScoreMatcher::CellAt(int i, int k)
{
    if (cells_.empty() || k < 1 || k >= N || i < lo_[k] || i > hi_[k])
        return nullptr;
    return &cells_[offset_[k] + static_cast<std::size_t>(i - lo_[k])];
}

// During a match the result includes the best path up to first, taken from the cell where note k
// starts; otherwise it is the segment's own score. The frames are prepared on the first call if no
// match has done so.
float CScoreMatcher::ScoreSegment(int k, int first, int last)
{
    if (!matching_ && !prepared_)
        PrepareFrames();
    if (!reference_ || k < 0 || k >= N || first < 0 || last >= F || first > last)
        return kImpossible;
    const float segment = IsRest(k) ? ScoreSilenceSegment(k, first, last) : ScoreNoteSegment(k, first, last);
    if (!matching_ || k == 0 || !(segment > kImpossible))
        return segment;
    const Cell* cell = CellAt(first, k);
    if (!cell || cell->best < 0)
        return kImpossible;
    return segment + cell->score;
}

// Fills the cell for note k starting at frame i, which means note k - 1 ends at i - 1. It tries
// the starts of that note and keeps the best total and its length. The cells of note k - 1 at
// earlier frames must be complete.
void CScoreMatcher::ComputeCandidate(int i, int k)
{
    Cell* cell = CellAt(i, k);
    if (!cell)
        return;
    const int p = k - 1;
    const CExpressionNote& previous = reference_->Note(p);
    const int minStart = Rnd((previous.begin - 1.0) / T);
    const int maxEnd = Rnd((previous.begin + previous.duration + 1.0) / T);
    cell->score = kImpossible;
    cell->frames = 0;
    if (!(i - 1 > maxEnd || i - 1 <= minStart + 2)) {
        // The first note has one possible start, frame 0, whatever its reference begin.
        if (p == 0) {
            cell->score = ScoreSegment(0, 0, i - 1);
            cell->frames = i;
        } else {
            // Segments here have at least three frames: the latest start i - 3 covers i - 3 .. i -
            // 1.
            const int top = fullTable_ ? i - 3 : std::min(i - 3, hi_[p]);
            const int bottom = fullTable_ ? 0 : std::max(lo_[p], 0);
            for (int s = top; s >= bottom; --s) {
                const Cell* from = CellAt(s, p);
                if (!from || from->best < 0 || !(from->score > kImpossible))
                    continue;
                const float total = ScoreSegment(p, s, i - 1);
                // Since s runs downward, a tie keeps the later start.
                if (total > cell->score) {
                    cell->score = total;
                    cell->frames = i - s;
                }
                // Tested after scoring, so the start one second before the reference begin is
                // still tried.
                if (s <= minStart)
                    break;
            }
        }
    }
    cell->best = cell->score > kImpossible ? 0 : -1;
}

// Sets the start window of each note and lays the windows end to end in one cell array. A note
// with an empty window takes no cells, so no path can pass through it.
void CScoreMatcher::PrepareWindows()
{
    lo_.assign(static_cast<std::size_t>(N), 0);
    hi_.assign(static_cast<std::size_t>(N), -1);
    offset_.assign(static_cast<std::size_t>(N), 0);
    std::size_t total = 0;
    for (int k = 1; k < N; ++k) {
        const CExpressionNote& previous = reference_->Note(k - 1);
        if (fullTable_) {
            lo_[k] = 0;
            hi_[k] = F - 1;
        } else {
            // Only frames i with minStart + 2 < i - 1 <= maxEnd of the previous note can hold a candidate.
            lo_[k] = std::max(k + 1, Rnd((previous.begin - 1.0) / T) + 4);
            // With T = 0.01 and a previous note at 2.0 lasting 0.5, minStart is 100 and maxEnd
            // 350, so the window is 104 .. 351. These limits must stay in step with the tests in
            // ComputeCandidate.
            hi_[k] = std::min(F - 1, Rnd((previous.begin + previous.duration + 1.0) / T) + 1);
        }
        offset_[k] = total;
        if (hi_[k] >= lo_[k])
            total += static_cast<std::size_t>(hi_[k] - lo_[k] + 1);
    }
    cells_.assign(total, Cell{});
    storedCells_ = static_cast<long long>(total);
    if (!fullTable_)
        PrepareBoundaries();
    // The timbre memos cover the frames a note's segments can start and end on.
    for (int k = 0; k < N && !fullTable_; ++k) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        Memo& start = startMemo_[static_cast<std::size_t>(k)];
        if (k >= 1 && hi_[k] >= lo_[k]) {
            start.first = lo_[k];
            start.values.assign(static_cast<std::size_t>(hi_[k] - lo_[k] + 1), nan);
        }
        Memo& end = endMemo_[static_cast<std::size_t>(k)];
        // Note k ends one frame before note k + 1 starts, so its end memo is that window moved
        // back by one.
        if (k + 1 < N && hi_[k + 1] >= lo_[k + 1]) {
            end.first = lo_[k + 1] - 1;
            end.values.assign(static_cast<std::size_t>(hi_[k + 1] - lo_[k + 1] + 1), nan);
        }
    }
}

// Returns 1 after a message when the reference is empty or the output has too few notes, and 0
// otherwise. Output notes beyond the reference count are left alone.
int CScoreMatcher::Match(const CSmsTrack* track, const CExpressionScore* reference, CExpressionScore* output)
{
    if (!reference || reference->GetNoteCount() == 0) {
        platform::messages().show("The reference score has no notes to match!");
        return 1;
    }
    if (!output || output->GetNoteCount() < reference->GetNoteCount()) {
        platform::messages().show("The output score has fewer notes than the reference score!");
        return 1;
    }
    track_ = track;
    reference_ = reference;
    output_ = output;
    // PrepareWindows needs F, T, N and legato_ from here, and matching_ must be on before cells
    // are filled, because ScoreSegment adds the path score only then.
    PrepareFrames();
    matching_ = true;
    PrepareWindows();

    platform::ProgressSink& progress = platform::progress();
    progress.begin("Score matching...", 0.0f, static_cast<float>(F), 0.0f, "", 0);
    // Cells in frame order, notes in order within a frame, as the plain table is filled.
    std::vector<std::vector<int>> startingAt(static_cast<std::size_t>(std::max(F, 0)));
    for (int k = 1; k < N; ++k)
        if (hi_[k] >= lo_[k])
            startingAt[static_cast<std::size_t>(lo_[k])].push_back(k);
    // The notes whose window contains frame i, kept in ascending order; those whose window has
    // ended are taken out.
    std::vector<int> active;
    for (int i = 0; i < F; ++i) {
        for (int k : startingAt[static_cast<std::size_t>(i)])
            active.insert(std::upper_bound(active.begin(), active.end(), k), k);
        active.erase(std::remove_if(active.begin(), active.end(), [&](int k) { return hi_[k] < i; }), active.end());
        for (int k : active)
            if (k < std::min(N, i))
                ComputeCandidate(i, k);
        progress.step(static_cast<float>(i + 1), "", 0.0f);
    }

    // The last note ends on the last frame; its start is the best one down to a second before its
    // reference begin.
    const int lastMin = Rnd((reference->Note(N - 1).begin - 1.0) / T);
    const int stop = std::max(0, std::min(F - 2, lastMin));
    float best = kImpossible;
    int bestStart = -1;
    for (int s = F - 2; s >= 0; --s) {
        // Outside the last note's cells the total is impossible; only the final evaluation's texts count.
        const bool reachable = N == 1 || fullTable_ || CellAt(s, N - 1) || s == stop;
        if (reachable) {
            const float total = ScoreSegment(N - 1, s, F - 1);
            if (total > best) {
                best = total;
                bestStart = s;
            }
        }
        if (s <= lastMin)
            break;
    }
    // Without a usable path L is 0, the last note gets length 0 at the end of the track, and the
    // walk back does not start.
    const int L = bestStart >= 0 ? F - bestStart : 0;
    output->Note(N - 1).begin = (F - L) * T;
    output->Note(N - 1).duration = L * T;
    float scoreRead = best;
    int st = F - L;
    // The notes written, with their frames, back from the last one.
    std::vector<std::pair<int, int>> segments = {{st, F - 1}};
    // The cell at note k's start holds the length of note k - 1. If note k starts at frame 70 and
    // the cell says 25 frames, note k - 1 covers 45 .. 69. A missing cell ends the walk, and the
    // output notes before it keep their values.
    for (int k = N - 1; k > 0 && scoreRead > kImpossible;) {
        const Cell* cell = CellAt(st, k);
        if (!cell || cell->best < 0)
            break;
        --k;
        st -= cell->frames;
        output->Note(k).begin = st * T;
        output->Note(k).duration = cell->frames * T;
        segments.emplace_back(st, st + cell->frames - 1);
        scoreRead = cell->score;
    }
    // A sung first note (the reference has no rest before it) always gets the take's first frames; it
    // begins where the voice does: the first run of three pitched frames in its segment.
    if (N > 1 && segments.size() == static_cast<std::size_t>(N) && !IsRest(0)) {
        std::pair<int, int>& first = segments.back();
        // Moves the begin and keeps the end: for the segment 0 .. 49 with voice from frame 12, the
        // note begins at 12 T and lasts 38 T. Without such a run it stays as it is.
        for (int j = first.first; j + 2 <= first.second; ++j)
            if (pitched_[j] && pitched_[j + 1] && pitched_[j + 2]) {
                first.first = j;
                output->Note(0).begin = j * T;
                output->Note(0).duration = (first.second + 1 - j) * T;
                break;
            }
    }
    cells_.clear();
    cells_.shrink_to_fit();
    // Must come before the rescoring below, because FlushTexts is called from ScoreNoteSegment
    // only outside a match.
    matching_ = false;
    // Each written note's rule texts are those of the segment it got.
    if (L > 0)
        for (std::size_t j = 0; j < segments.size(); ++j) {
            // The segments were collected backward, so entry 0 belongs to note N - 1. Rests are
            // skipped, as they record no texts.
            const int k = N - 1 - static_cast<int>(j);
            if (!IsRest(k))
                ScoreNoteSegment(k, segments[j].first, segments[j].second);
        }
    progress.end();
    return 0;
}
