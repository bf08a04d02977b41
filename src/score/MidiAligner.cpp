/*
 * Fits the notes of a reference score to the frames of one sung track and writes begins and
 * durations into a result score. Align and AlignByPitchDistance fill note-by-frame matrices column
 * by column, one maximising log probabilities, the other minimising pitch distances, and TraceBack
 * turns the back pointers into times. RefineBoundaries and ShiftPhrases start from times already
 * in the result and move them by whole frames to lower GetSegmentCost. Voiced and Cents read
 * copies made by CacheFrames, which go stale when the track or its pitches change.
 */
#include "score/MidiAligner.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "karaoke/ExpressionScore.h"
#include "platform/ProgressSink.h"
#include "score/ScoreLog.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The lowest finite float: the difference of two such values is 0, where two infinities would give
// NaN.
constexpr float kNoPitch = -3.4028235e38f;
constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();
constexpr int kLevelFeature = 3;
constexpr double kPi = 3.14159265358979323846;
// Floor of the observation's linear term: a frame a tritone off would take the log of a negative.
constexpr double kObservationFloor = 1e-6;

// 1731.234 is 1200 / ln 2 and 0.0022727 is 1 / 440, so the result is cents relative to 440 Hz: 880
// gives 1200, 220 gives -1200.
double HzToCents(double f)
{
    return f > 0.0 ? 1731.2340490668694 * std::log(f * 0.0022727272727272726) : kNoPitch;
}

bool IsSilence(const CExpressionNote& note)
{
    return note.IsSilence();
}

void Refuse(const char* why)
{
    scorelog::Printf(scorelog::Stream::Out, "MIDI alignment not done: %s\n", why);
}

} // namespace

float LogOneMinusExp(float x)
{
    return static_cast<float>(std::log1p(-std::exp(static_cast<double>(x))));
}

CSmsRegion* CMidiAligner::FirstRegion() const
{
    return track_ && track_->GetRegionCount() > 0 ? track_->GetRegion(0) : nullptr;
}

CSmsFrame* CMidiAligner::Frame(int index) const
{
    CSmsRegion* region = FirstRegion();
    return region ? region->GetFrame(index) : nullptr;
}

void CMidiAligner::CacheFrames()
{
    CSmsRegion* region = FirstRegion();
    const int n = region ? region->GetFrameCount() : 0;
    hz_.assign(static_cast<std::size_t>(n), 0.0f);
    cents_.assign(static_cast<std::size_t>(n), kNoPitch);
    for (int i = 0; i < n; ++i)
        if (const CSmsFrame* frame = region->GetFrame(i)) {
            hz_[static_cast<std::size_t>(i)] = frame->GetPitch();
            cents_[static_cast<std::size_t>(i)] = frame->GetPitchInCents();
        }
}

bool CMidiAligner::Voiced(int index) const
{
    return index >= 0 && index < static_cast<int>(hz_.size()) && hz_[static_cast<std::size_t>(index)] > 0.0f;
}

float CMidiAligner::Cents(int index) const
{
    return index >= 0 && index < static_cast<int>(cents_.size()) ? cents_[static_cast<std::size_t>(index)] : kNoPitch;
}

// The excess counted in thresholds: with threshold_ 0.2, x = -0.5 gives (0.5 - 0.2) / 0.2 = 1.5.
float CMidiAligner::GetDeadZoneDeviation(float x) const
{
    const float a = std::abs(x);
    return a > threshold_ ? (a - threshold_) / threshold_ : 0.0f;
}

// Lists frames 0 to n - 2, so a list position equals its frame number. Align depends on this: it
// hands UpdateLeaveLogProbability one index that serves as both matrix column and frame number.
int CMidiAligner::BuildFrameList()
{
    CSmsRegion* region = FirstRegion();
    const int n = region ? region->GetFrameCount() : 0;
    frameList_.clear();
    for (int i = 0; i + 1 < n; ++i)
        frameList_.push_back(i);
    return static_cast<int>(frameList_.size());
}

// Lists the frames whose neighbours differ in level or pitch, plus the last one, so a column must
// be mapped through frameList_ to get its frame. It reads Cents, so CacheFrames has to run first.
int CMidiAligner::BuildChangeFrameList()
{
    CSmsRegion* region = FirstRegion();
    const int n = region ? region->GetFrameCount() : 0;
    frameList_.clear();
    auto level = [this](int i) {
        const CSmsFrame* frame = Frame(i);
        const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
        return features ? features->value[kLevelFeature] : 0.0f;
    };
    for (int i = 1; i < n - 1; ++i) {
        const double pitchChange = std::abs(static_cast<double>(Cents(i + 1)) - Cents(i - 1));
        if (std::abs(level(i + 1) - level(i - 1)) > 0.01f || pitchChange > 0.8)
            frameList_.push_back(i);
    }
    if (n > 0)
        frameList_.push_back(n - 1);
    return static_cast<int>(frameList_.size());
}

float CMidiAligner::GetObservationLogProbability(int frameIndex, const CExpressionNote& note) const
{
    if (track_ && track_->GetRegionCount() > 1)
        return -1.0f;
    const float pitch =
        frameIndex >= 0 && frameIndex < static_cast<int>(hz_.size()) ? hz_[static_cast<std::size_t>(frameIndex)] : 0.0f;
    double score = 0.0;
    if (pitch < 10.0f) {
        score = IsSilence(note) ? 0.0 : std::log(0.9900000095367432);
    } else if (IsSilence(note)) {
        score = std::log(0.0010000000474974513);
    } else {
        double e = std::abs(static_cast<double>(Cents(frameIndex)) - HzToCents(note.pitch)) * 0.01;
        // Folds the distance in semitones to the nearest octave, leaving 0 to 6, so singing an
        // octave away costs nothing. 14 semitones become 2; the linear factor is then 1 - 2/6 =
        // 0.667, the second sqrt(1 / 1.8) = 0.745, together about 0.497.
        e = std::abs(e - 12.0 * std::round(e / 12.0));
        const double linear = std::max(1.0 - e * 0.1666666716337204, kObservationFloor);
        score = std::log(linear) + std::log(std::sqrt(1.0 / (0.2 * e * e + 1.0)));
    }
    return static_cast<float>(score + std::log(static_cast<double>(weight_)));
}

// A back_ of -1 marks a cell without a predecessor, which TraceBack passes over.
void CMidiAligner::PrepareMatrices(int notes, int frames)
{
    columns_ = static_cast<std::size_t>(std::max(frames, 0));
    const std::size_t cells = static_cast<std::size_t>(std::max(notes, 0)) * columns_;
    cost_.assign(cells, kUnset);
    back_.assign(cells, -1.0f);
    leave_.assign(cells, kUnset);
}

void CMidiAligner::FreeMatrices()
{
    // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
    std::vector<float>().swap(cost_);
    std::vector<float>().swap(back_);
    std::vector<float>().swap(leave_);
    columns_ = 0;
}

void CMidiAligner::SetBackPointer(int n, int t, float from)
{
    back_[Cell(n, t)] = from;
}

float CMidiAligner::GetLeave(int n, int t) const
{
    return leave_[Cell(n, t)];
}

// Blends how long note n has lasted with how far the pitch has moved towards the next note. back_
// of the same cell must be set first, because the time spent in the note is counted from it. The
// frame comes before the note here, the reverse of Cell, and as both are ints, swapped arguments
// would still compile.
void CMidiAligner::UpdateLeaveLogProbability(int t, int n, const CExpressionScore& reference, double p)
{
    const CExpressionNote& note = reference.Note(n);
    const int frameCount = static_cast<int>(hz_.size());
    float& cell = leave_[Cell(n, t)];
    if (IsSilence(note)) {
        cell = static_cast<float>(std::log(Voiced(t) ? 0.9900000095367432 : 0.009999999776482582));
        return;
    }
    // Frames spent in the note: the run whose back-pointer keeps it, and the frame that entered it.
    int run = 0;
    for (int i = t; i >= 1 && static_cast<int>(back_[Cell(n, i)]) == n; --i)
        ++run;
    // For a note entered at frame 10 with t = 14, cells 11 to 14 point back to n, so run is 4 and
    // elapsed is five frame periods.
    const double elapsed = (run + 1) * p;
    const double u = note.duration;

    // k sums the pitch movement over up to 2h + 1 frames ending at t. A step of 200 cents wholly
    // inside the window adds 4 * 200 + 2 * 200 = 1200, and times 0.005 that makes k = 6. Frames
    // with an unvoiced neighbour are left out, since a missing pitch would swamp the sum.
    double k = 0.0;
    const int h = static_cast<int>(std::min(u / p * 0.25, 20.0));
    for (int i = std::max(t - 2 * h, 2); i <= t && i < frameCount - 2; ++i)
        if (Voiced(i - 2) && Voiced(i - 1) && Voiced(i + 1) && Voiced(i + 2))
            k += 0.005 * (static_cast<double>(Cents(i + 2)) + Cents(i + 1) - Cents(i - 1) - Cents(i - 2));

    // For u = 1 s, au is 0.4 and aw is 0.5: the evidence is 0 up to 0.6 s, climbs to 0.131 at 1 s
    // and reaches 1 at 1.5 s. At 1.25 s it is 0.5 * 0.869 + 0.131 = 0.5655.
    const double au = std::min(0.7 * u, 0.4);
    const double aw = std::clamp(0.5 * u, 0.3, 1.0);
    constexpr double kEarly = 0.13099999725818634;
    constexpr double kLate = 0.8690000176429749;
    double evidence = 1.0;
    if (elapsed < u - au)
        evidence = 0.0;
    else if (elapsed < u)
        evidence = (elapsed - (u - au)) / au * kEarly;
    else if (elapsed < u + aw)
        evidence = (elapsed - u) / aw * kLate + kEarly;
    const double w = weight_;
    const double o = evidence * w;

    double interval = 0.0;
    if (n + 1 < reference.GetNoteCount()) {
        // s is the written step to the next note in semitones, 0.25 * k the sung movement it is
        // compared with. Equal sizes give x = 1, v = 2 against wk = 1 gives 0.5, and opposite
        // directions shrink x. The exponential below lifts the result when both are near zero, as
        // for a repeated pitch.
        const double s = (HzToCents(reference.Note(n + 1).pitch) - HzToCents(note.pitch)) * 0.01;
        const double v = std::abs(s);
        const double wk = std::abs(0.25 * k);
        double x = v + wk == 0.0 ? 0.99 : (1.0 + std::sin(kPi * std::min(v, wk) / std::max(v, wk) - kPi / 2.0)) / 2.0;
        if (s * 0.25 * k < 0.0)
            x *= 0.999 * std::exp(-v * wk) + 0.001;
        const double r2 = v * v + wk * wk;
        interval = std::min(0.99, (x + std::exp(-(2.0 / 3.0) * r2 * r2 * r2)) * 0.98 + 0.01);
    }
    // c is 1 at evidence 0 or 1 and 0 at evidence 0.5. Duration alone thus decides at both ends,
    // where evidence 0 gives r = 0 and forbids leaving, while the pitch movement decides in the
    // middle.
    const double c = std::pow((1.0 + std::cos(2.0 * kPi * o / w)) / 2.0, 3.0);
    double r = interval * w * (1.0 - c) + o * c;
    if (t >= 3 && !Voiced(t - 2))
        r = o;
    auto inside = [frameCount](int i) { return i >= 1 && i < frameCount; };
    // Two unvoiced frames followed by three voiced ones count as a fresh attack; neighbours
    // outside the range do not speak against it. The 0.9999999 below stays under 1, which keeps
    // the log probability of staying finite.
    const bool onset = (!inside(t - 2) || !Voiced(t - 2)) && (!inside(t - 1) || !Voiced(t - 1)) &&
                       (!inside(t) || Voiced(t)) && (!inside(t + 1) || Voiced(t + 1)) &&
                       (!inside(t + 2) || Voiced(t + 2));
    if (onset)
        r = o > 0.0 ? 0.9999999 : 0.0;
    // An unvoiced frame replaces the blend. With the next frame at or below 10 Hz as well, r is 0,
    // so the note is not left inside a gap unless the time window in Align overrides the cell.
    if (!Voiced(t)) {
        if (t + 1 < frameCount && hz_[static_cast<std::size_t>(t + 1)] <= 10.0f)
            r = 0.0;
        else
            r = o > kEarly ? 1e-7 : (1.0 - c) * 1e-8 + o * c;
    }
    cell = static_cast<float>(std::log(r));
}

// Runs before an entry point changes anything, so a refusal leaves track and result as they were.
// Later code relies on it when dividing by the frame period, taking logarithms of reference
// pitches and using one note index for both scores.
bool CMidiAligner::CheckInputs(CSmsTrack* track, const CExpressionScore& reference, const CExpressionScore* result,
                               bool needFeatures) const
{
    if (!track || !result) {
        Refuse("no track or no result score");
        return false;
    }
    if (track->GetRegionCount() != 1) {
        Refuse("the track must hold exactly one region");
        return false;
    }
    CSmsRegion* region = track->GetRegion(0);
    const int frames = region ? region->GetFrameCount() : 0;
    if (frames < 2) {
        Refuse("the track's region holds fewer than two frames");
        return false;
    }
    // The negated comparison refuses NaN as well.
    if (!(track->GetFramePeriod() > 0.0)) {
        Refuse("the track has no frame period");
        return false;
    }
    if (reference.GetNoteCount() == 0 || reference.GetNoteCount() != result->GetNoteCount()) {
        Refuse("the reference and result scores must hold the same number of notes");
        return false;
    }
    for (int i = 0; i < reference.GetNoteCount(); ++i)
        if (!IsSilence(reference.Note(i)) && !(reference.Note(i).pitch > 0.0f)) {
            Refuse("a pitched note of the reference has no pitch");
            return false;
        }
    for (int i = 0; i < frames; ++i) {
        const CSmsFrame* frame = region->GetFrame(i);
        if (!frame || (needFeatures && !frame->GetFeatures())) {
            Refuse("a frame of the track has no feature record");
            return false;
        }
    }
    return true;
}

// Walks back from the last note. A pointer to k itself means the note was already running; a
// pointer to k - 1 means it began at this frame, and it ends where note k + 1, set just before,
// begins, or at the region's end. If note 2 holds 1 at column 40, note 2 begins there and the walk
// goes on in note 1. Notes whose begin is not found, and a score's single note, keep the times
// they had.
void CMidiAligner::TraceBack(int noteCount, int frames, CExpressionScore* result) const
{
    const CSmsRegion* region = FirstRegion();
    int k = noteCount - 1;
    for (int t = frames - 2; t >= 1 && k > 0; --t) {
        const int u = static_cast<int>(back_[Cell(k, t)]);
        if (u < 0 || u > k)
            continue; // the path could not be in note k at this frame
        if (u == k)
            continue;
        const double a = Frame(frameList_[static_cast<std::size_t>(t)])->GetTime();
        const double b = k == noteCount - 1 ? region->GetDuration() : result->Note(k + 1).begin;
        if (u == 0) {
            result->Note(0).begin = 0.0;
            result->Note(0).duration = a;
        }
        result->Note(k).begin = a;
        result->Note(k).duration = b - a;
        k = u;
    }
}

int CMidiAligner::Align(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result)
{
    if (!CheckInputs(track, reference, result, true))
        return 0;
    track_ = track;
    const int frames = BuildFrameList();
    // Quiet frames lose their stored pitch in the caller's track. This has to precede CacheFrames,
    // or the copies would miss the change.
    for (int i : frameList_)
        if (CSmsFrame* frame = Frame(i); frame->GetFeatures()->value[kLevelFeature] < 0.005f)
            frame->SetStoredPitch(kNoPitch);
    CacheFrames();

    platform::ProgressSink& progress = platform::progress();
    progress.begin("Aligning MIDI...", 0.0f, static_cast<float>(frames), 0.0f, "", 0);
    const int notes = result->GetNoteCount();
    const double p = track->GetFramePeriod();
    PrepareMatrices(notes, frames);
    cost_[Cell(0, 0)] = 0.0f;
    const CExpressionNote& first = reference.Note(0);
    for (int t = 1; t < frames; ++t) {
        const double w = t * p;
        const int frameIndex = frameList_[static_cast<std::size_t>(t)];
        if (first.duration + 1.0 < w) {
            cost_[Cell(0, t)] = kMinusInfinity;
            leave_[Cell(0, t - 1)] = 0.0f;
        } else {
            cost_[Cell(0, t)] = GetObservationLogProbability(frameIndex, first) +
                                LogOneMinusExp(leave_[Cell(0, t - 1)]) + cost_[Cell(0, t - 1)];
            back_[Cell(0, t)] = 0.0f;
            UpdateLeaveLogProbability(t, 0, reference, p);
        }
        for (int n = 1; n < notes; ++n) {
            const CExpressionNote& note = reference.Note(n);
            const double b = note.begin;
            const double d = note.duration;
            // A note is open from one second before its written begin to one second after its
            // written end: begin 3 and duration 0.5 give 2 to 4.5 s. Rows run upwards within a
            // column, so a leave value of 0, probability 1, stored here for note n is read next as
            // the free move into note n + 1.
            if (b + d + 1.0 < w) {
                cost_[Cell(n, t)] = kMinusInfinity;
                leave_[Cell(n, t - 1)] = 0.0f;
            } else if (b - 1.0 > w) {
                cost_[Cell(n, t)] = kMinusInfinity;
                leave_[Cell(n - 1, t - 1)] = kMinusInfinity;
            } else {
                if (b + 1.0 < w)
                    leave_[Cell(n - 1, t - 1)] = 0.0f; // the previous note must be left
                // Both candidates read the previous column only: entering from note n - 1 or
                // remaining in n. A tie moves on to the new note.
                const float move = leave_[Cell(n - 1, t - 1)] + cost_[Cell(n - 1, t - 1)];
                const float stay = LogOneMinusExp(leave_[Cell(n, t - 1)]) + cost_[Cell(n, t - 1)];
                const float obs = GetObservationLogProbability(frameIndex, note);
                if (move >= stay) {
                    cost_[Cell(n, t)] = obs + move;
                    back_[Cell(n, t)] = static_cast<float>(n - 1);
                } else {
                    cost_[Cell(n, t)] = obs + stay;
                    back_[Cell(n, t)] = static_cast<float>(n);
                }
                UpdateLeaveLogProbability(t, n, reference, p);
            }
        }
        progress.step(static_cast<float>(t), "", 0.0f);
    }
    progress.end();
    TraceBack(notes, frames, result);
    FreeMatrices();
    return 1;
}

// Squared distance in semitones, without octave folding: 1.5 off costs 2.25. An unvoiced frame
// under a pitched note costs a flat 2. Outside the note's time, widened by threshold_ on both
// sides, c becomes c * (c + 1), so 2.25 grows to 7.3125 while 0 stays 0.
float CMidiAligner::GetPitchDistanceCost(int frameIndex, const CExpressionNote& note) const
{
    if (track_ && track_->GetRegionCount() > 1)
        return -1.0f;
    const CSmsFrame* frame = Frame(frameIndex);
    const bool voiced = frame && frame->GetPitch() > 0.0f;
    double c = 2.0;
    if (IsSilence(note))
        c = voiced ? 2.0 : 0.0; // a rest has no pitch to compare with
    else if (voiced) {
        const double e = (static_cast<double>(frame->GetPitchInCents()) - HzToCents(note.pitch)) * 0.01;
        c = e * e;
    }
    const double t = frame ? frame->GetTime() : 0.0;
    if (t < note.begin - threshold_ || t > note.begin + note.duration + threshold_)
        c *= c + 1.0;
    return static_cast<float>(c);
}

int CMidiAligner::AlignByPitchDistance(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result)
{
    if (!CheckInputs(track, reference, result, true))
        return 0;
    track_ = track;
    CacheFrames();
    const int frames = BuildChangeFrameList();
    const int notes = result->GetNoteCount();
    PrepareMatrices(notes, frames);
    // This run minimises, so unreached cells need a large value instead of kUnset. 3e35 is far
    // below the float limit, so adding costs to it does not overflow.
    std::fill(cost_.begin(), cost_.end(), 3e35f);
    cost_[Cell(0, 0)] = 0.0f;
    for (int l = 1; l < frames; ++l) {
        const int frameIndex = frameList_[static_cast<std::size_t>(l)];
        cost_[Cell(0, l)] = cost_[Cell(0, l - 1)] + GetPitchDistanceCost(frameIndex, reference.Note(0));
        back_[Cell(0, l)] = 0.0f;
        for (int m = 1; m < notes; ++m) {
            const float c = GetPitchDistanceCost(frameIndex, reference.Note(m));
            if (cost_[Cell(m, l - 1)] >= cost_[Cell(m - 1, l - 1)]) {
                cost_[Cell(m, l)] = cost_[Cell(m - 1, l - 1)] + c;
                back_[Cell(m, l)] = static_cast<float>(m - 1);
            } else {
                cost_[Cell(m, l)] = cost_[Cell(m, l - 1)] + c;
                back_[Cell(m, l)] = static_cast<float>(m);
            }
        }
    }
    TraceBack(notes, frames, result);
    FreeMatrices();
    return 1;
}

// Mean pitch error of one sung run in cents, divided by the duration; lower is better. 100000
// marks a segment that cannot be judged, 3e35 one that begins before time 0.
float CMidiAligner::GetSegmentCost(CExpressionNote* note, bool set) const
{
    if (track_ && track_->GetRegionCount() > 1)
        return 0.0f;
    if (note->begin < 0.0)
        return 3e35f;
    const CSmsRegion* region = FirstRegion();
    const double p = track_ ? track_->GetFramePeriod() : 0.0;
    if (!region || !(p > 0.0) || !(note->duration > 0.0))
        return 100000.0f;
    const int frameCount = region->GetFrameCount();
    // Takes the frames from begin up to, but not including, the end: period 0.01, begin 0.1 and
    // duration 0.05 give frames 10 to 14. The 1e-9 stops rounding noise from pushing a boundary
    // that lies on a frame to the next one.
    const int first = std::clamp(static_cast<int>(std::ceil(note->begin / p - 1e-9)), 0, frameCount);
    const int end =
        std::clamp(static_cast<int>(std::ceil((note->begin + note->duration) / p - 1e-9)), first, frameCount);
    if (end <= first)
        return 100000.0f;
    if (IsSilence(*note)) {
        // A rest costs by the voice sung over it.
        int voiced = 0;
        for (int i = first; i < end; ++i)
            voiced += Voiced(i) ? 1 : 0;
        return static_cast<float>(200.0 * voiced / (end - first) / note->duration);
    }
    // The voiced run holding the middle frame, or the one nearest to it.
    const int middle = (first + end - 1) / 2;
    int runFirst = -1, runEnd = -1, best = frameCount + 1;
    for (int i = first; i < end;) {
        if (!Voiced(i)) {
            ++i;
            continue;
        }
        int j = i;
        while (j < end && Voiced(j))
            ++j;
        const int distance = middle < i ? i - middle : (middle >= j ? middle - j + 1 : 0);
        if (distance < best) {
            best = distance;
            runFirst = i;
            runEnd = j;
        }
        i = j;
    }
    if (runFirst < 0 || runEnd - runFirst <= 3)
        return 100000.0f;
    const double noteCents = HzToCents(note->pitch);
    double sum = 0.0;
    // The cap of 200 cents limits what a stray frame can add. A mean error of 50 cents over 0.5 s
    // costs 100.
    for (int i = runFirst; i < runEnd; ++i)
        sum += std::min(std::abs(static_cast<double>(Cents(i)) - noteCents), 200.0);
    if (set) {
        note->begin = Frame(runFirst)->GetTime();
        note->duration = (runEnd - runFirst) * p;
    }
    return static_cast<float>(sum / (runEnd - runFirst) / note->duration);
}

// Shifts the end of each note and the begin of the next together by up to 0.1 s, so the gap
// between them and the end of the second note stay fixed. Pitches come from the reference, times
// from the result. Pairs are handled left to right, each starting from the begin its predecessor
// settled.
int CMidiAligner::RefineBoundaries(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result)
{
    if (!CheckInputs(track, reference, result, false))
        return 0;
    SetTrack(track);
    const double p = track->GetFramePeriod();
    const int reach = static_cast<int>(0.1 / p);
    const int notes = result->GetNoteCount();
    auto probe = [&](int i, double begin, double duration) {
        CExpressionNote note;
        note.CopyFrom(reference.Note(i), false);
        note.begin = begin;
        note.duration = duration;
        return note;
    };
    for (int i = 0; i + 1 < notes; ++i) {
        CExpressionNote& a = result->Note(i);
        CExpressionNote& b = result->Note(i + 1);
        const double end = b.begin + b.duration;
        // Lies above two segments at 100000 each but below 3e35, so a shift is never chosen with a
        // note that begins before 0.
        double bestCost = 1000000.0;
        int bestShift = 0;
        for (int s = -reach; s <= reach; ++s) {
            const double aEnd = a.begin + a.duration + s * p;
            const double bBegin = b.begin + s * p;
            if (aEnd <= a.begin || bBegin >= end)
                continue;
            CExpressionNote first = probe(i, a.begin, aEnd - a.begin);
            double cost = GetSegmentCost(&first, false);
            // Past a gap of four frames the second note has no say, and the first note's end is
            // judged alone.
            if (bBegin - aEnd <= 4.0 * p) {
                CExpressionNote second = probe(i + 1, bBegin, end - bBegin);
                cost += GetSegmentCost(&second, false);
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestShift = s;
            }
        }
        a.duration += bestShift * p;
        b.begin += bestShift * p;
        b.duration = end - b.begin;
    }
    return 1;
}

// Cuts the result into phrases and moves each as a block to its cheapest position. threshold_
// serves as the reach in seconds: 0.2 with a period of 0.01 tries 20 frames either way.
int CMidiAligner::ShiftPhrases(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result)
{
    if (!CheckInputs(track, reference, result, false))
        return 0;
    SetTrack(track);
    const double p = track->GetFramePeriod();
    const int reach = static_cast<int>(std::lround(threshold_ / p));
    const int notes = result->GetNoteCount();
    int first = 0;
    double summed = 0.0;
    for (int i = 0; i < notes; ++i) {
        const CExpressionNote& note = result->Note(i);
        // A note longer than this limit closes the phrase. The limit falls from 2 s towards 0.7 s
        // as the notes before it add up: after 1 s it is 1.3 * 0.449 + 0.7 = 1.28 s.
        const double limit = i == first ? 2.0 : 1.3 * std::exp(-0.8 * summed) + 0.7;
        const bool last = i + 1 == notes;
        const bool gap = !last && result->Note(i + 1).begin - (note.begin + note.duration) > 0.5;
        summed += note.duration;
        if (!(last || gap || note.duration > limit))
            continue;
        // Notes first .. i form a phrase: shift it within its neighbours.
        const double lower = first > 0 ? result->Note(first - 1).begin + result->Note(first - 1).duration : 0.0;
        // The lower bound already includes the previous phrase's shift, while the upper one is the
        // next note's unshifted begin, so neighbouring phrases do not come to overlap.
        const double upper = !last ? result->Note(i + 1).begin : track->GetRegion(0)->GetDuration();
        const double phraseBegin = result->Note(first).begin;
        const double phraseEnd = note.begin + note.duration;
        double bestCost = 3e35;
        int bestShift = 0;
        for (int s = -reach; s <= reach; ++s) {
            const double shift = s * p;
            if (phraseBegin + shift < lower - 1e-9 || phraseEnd + shift > upper + 1e-9)
                continue;
            double cost = 0.0;
            for (int j = first; j <= i; ++j) {
                CExpressionNote probe;
                probe.CopyFrom(reference.Note(j), false);
                probe.begin = result->Note(j).begin + shift;
                probe.duration = result->Note(j).duration;
                cost += GetSegmentCost(&probe, false);
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestShift = s;
            }
        }
        // One shift for the whole phrase keeps its durations and inner gaps; if no shift was
        // allowed, it is 0.
        for (int j = first; j <= i; ++j)
            result->Note(j).begin += bestShift * p;
        first = i + 1;
        summed = 0.0;
    }
    return 1;
}
