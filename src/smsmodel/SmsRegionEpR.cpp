// The EpR model over a region: estimation seeded by the voice-database category, amplitude fitting and
// pruning, smoothing over time and the delta over the running average. The operations change the
// region's frames in place, one synchronous pass each, with a one-bar progress through the sink.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Envelope.h"
#include "platform/ProgressSink.h"
#include "platform/Thread.h"
#include "platform/WaitCursor.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceTables.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

namespace {

// Shared bar titles: kEstimating serves the estimation passes, kEstimatingResidual the passes that
// end by rebuilding the shape residual, smoothing and delta included.
constexpr const char* kEstimating = "Estimating...";
constexpr const char* kEstimatingResidual = "Estimating residual spectral shape...";
constexpr float kUnsetExcitation = 10000.0f; // the row's gain and slope depth before any excitation

// Voice-database categories that choose the seeding.
constexpr int kStationary = 1;
// Articulation and note-to-note share one path, which re-estimates the frames lying between anchor
// frames. The other categories walk frame by frame and seed from a neighbour, some of them also
// from the first or the last frame of the region.
constexpr int kArticulation = 2;
constexpr int kVibrato = 3;
constexpr int kNoteAttack = 4;
constexpr int kNoteToNote = 5;
constexpr int kNoteRelease = 6;

// A null frame counts as unvoiced, so callers can pass the result of GetFrame straight in and
// dereference it once this has returned true.
bool Voiced(const CSmsFrame* frame)
{
    return frame && frame->GetPitch() > 0.0f;
}

// Folds an arbitrary int onto the two rows: 0 stays 0, while 1, 2 or -1 all give 1.
char RowOf(int row)
{
    return row ? 1 : 0;
}

// The count bounds indexing into the row's lists, so it is clamped to their capacity and is 0 when
// the frame does not hold the row's resonances, whatever count the row still stores.
int ResonanceCount(const CSmsFrame& frame, char row)
{
    return frame.HasResonances(row) ? std::clamp(frame.GetEpRRow(row).resonanceCount, 0, SmsEpRRow::kMaxResonances) : 0;
}

int ExcitationResonanceCount(const CSmsFrame& frame, char row)
{
    return frame.HasExcitation(row)
               ? std::clamp(frame.GetEpRRow(row).excitationResonanceCount, 0, SmsEpRRow::kMaxExcitationResonances)
               : 0;
}

// The row's excitation curve at f: gain + slopeDepth (e^(slope f) - 1); 0 without the row's excitation,
// as the frame fitting takes it, so that a stale or unset gain never enters an amplitude.
double ExcitationCurve(const CSmsFrame& frame, char row, double f)
{
    if (!frame.HasExcitation(row))
        return 0.0;
    return frame.GetEpRRow(row).excitationGain + frame.GetExcitationSlopeCurve(row, static_cast<float>(f));
}

// One bar from 0 to 1 for the length of a pass.
class RegionProgress {
public:
    explicit RegionProgress(const char* title) : sink_(platform::progress())
    {
        // The bar opens here and closes in the destructor, so a pass that returns early still ends
        // it. Copying is deleted because a second object would end the same bar again.
        sink_.begin(title, 0.0f, 1.0f, 0.0f, std::string(), /*mode=*/0);
    }
    ~RegionProgress() { sink_.end(); }
    RegionProgress(const RegionProgress&) = delete;
    RegionProgress& operator=(const RegionProgress&) = delete;

    // The value is a position on the bar, not an increment.
    void Step(float value) { sink_.step(value, std::string(), 0.0f); }
    // The time of frame index over the region's duration.
    void StepAtFrame(const CSmsRegion& region, int index)
    {
        const double duration = region.GetDuration();
        const CSmsFrame* frame = region.GetFrame(index);
        // A frame at 1.5 s in a region of 2 s puts the bar at 0.75. A null frame or a region
        // without duration gives 0 instead of a division by zero.
        Step(frame && duration > 0.0 ? static_cast<float>(frame->GetTime() / duration) : 0.0f);
    }

private:
    platform::ProgressSink& sink_;
};

// The region pass: every voiced frame changed in index order, a progress step after every frame.
template <typename Change> void VoicedFramePass(const CSmsRegion& region, const char* title, Change change)
{
    RegionProgress progress(title);
    for (int i = 0; i < region.GetFrameCount(); ++i) {
        // Unvoiced and null frames are passed over unchanged, yet the bar still moves for them
        // below. The change runs before the loop goes on, so callers can hand in lambdas that
        // capture locals by reference.
        if (CSmsFrame* frame = region.GetFrame(i); Voiced(frame))
            change(*frame);
        progress.StepAtFrame(region, i);
    }
}

// Adds (sign 1) or takes away (sign -1) the excitation curve at each centre of the row's lists.
void ShiftAmplitudes(CSmsFrame& frame, char row, double sign)
{
    // The centre and the bandwidth are written back as they were, and the curve does not depend on
    // the amplitudes. A shift by 1 and then by -1 with nothing changed between therefore cancels:
    // -5 dB under a curve of 12 dB becomes 7 and returns to -5.
    SmsEpRRow& epr = frame.GetEpRRow(row);
    const int resonances = ResonanceCount(frame, row);
    const int excitations = ExcitationResonanceCount(frame, row);
    auto shift = [&](CResonance& r) {
        const double f = r.GetFrequency();
        r.Set(f, r.GetAmplitudeDb() + sign * ExcitationCurve(frame, row, f), r.GetBandwidth());
    };
    for (int k = 0; k < excitations; ++k)
        shift(*epr.excitationResonances[static_cast<size_t>(k)]);
    for (int k = 0; k < resonances; ++k)
        shift(*epr.resonances[static_cast<size_t>(k)]);
}

// Amplitudes are stored relative to the excitation curve. Any code that calls this must later call
// MakeRelative on the same frames and row, or the frames keep absolute values in relative fields.
void MakeAbsolute(const std::vector<CSmsFrame*>& frames, char row)
{
    for (CSmsFrame* frame : frames)
        ShiftAmplitudes(*frame, row, 1.0);
}

// Uses the curve and the centres as they stand now. If either changed since MakeAbsolute, the
// absolute level is what is kept and the relative amplitude absorbs the difference.
void MakeRelative(const std::vector<CSmsFrame*>& frames, char row)
{
    for (CSmsFrame* frame : frames)
        ShiftAmplitudes(*frame, row, -1.0);
}

// ---- Seeding ----

void DropRowModel(CSmsFrame& frame, char row)
{
    frame.ClearResonances(row);
    frame.FoldExcitationIntoResonances(row);
}

// Resonance k of a list of the row (excitation or not); the caller bounds k by the frame's count.
CResonance& ListEntry(CSmsFrame& frame, char row, bool excitation, int k)
{
    // No range check here: k must be below ListCount for the same frame, row and list, since the
    // entry is dereferenced directly.
    SmsEpRRow& epr = frame.GetEpRRow(row);
    return excitation ? *epr.excitationResonances[static_cast<size_t>(k)] : *epr.resonances[static_cast<size_t>(k)];
}

const CResonance& ListEntry(const CSmsFrame& frame, char row, bool excitation, int k)
{
    const SmsEpRRow& epr = frame.GetEpRRow(row);
    return excitation ? *epr.excitationResonances[static_cast<size_t>(k)] : *epr.resonances[static_cast<size_t>(k)];
}

int ListCount(const CSmsFrame& frame, char row, bool excitation)
{
    return excitation ? ExcitationResonanceCount(frame, row) : ResonanceCount(frame, row);
}

// Copies the three values into an entry the target already has, so the two frames do not share a
// resonance object.
void CopyResonance(const CResonance& from, CResonance& to)
{
    to.Set(from.GetFrequency(), from.GetAmplitudeDb(), from.GetBandwidth());
}

// Target t from the count source c, the value source v and the excitation source e, then finished.
void SeedFrame(CSmsFrame& t, const CSmsFrame& c, const CSmsFrame& v, const CSmsFrame& e, char row, float nyquist,
               EpRFrameSteps& steps)
{
    // The target's model goes first, so t must be a different frame from c, v and e. The callers
    // keep to this by taking sources from a neighbour or from an end of the region.
    DropRowModel(t, row);
    const int n = ResonanceCount(c, row);
    t.AllocateResonances(row, n, /*zeroFill=*/1);
    t.AllocateExcitationResonances(row, 1, /*zeroFill=*/1);
    // The counts of c and v may differ. With 6 resonances in c and 4 in v, entries 0 to 3 are
    // copied and entries 4 and 5 keep what the zero-filled allocation gave them.
    const int values = std::min(ResonanceCount(t, row), ResonanceCount(v, row));
    for (int j = 0; j < values; ++j)
        CopyResonance(ListEntry(v, row, false, j), ListEntry(t, row, false, j));
    // One excitation resonance is carried over, the first. If e has none, the target keeps its
    // zero-filled entry.
    if (ExcitationResonanceCount(e, row) > 0 && ExcitationResonanceCount(t, row) > 0)
        CopyResonance(ListEntry(e, row, true, 0), ListEntry(t, row, true, 0));
    SmsEpRRow& target = t.GetEpRRow(row);
    const SmsEpRRow& source = e.GetEpRRow(row);
    // The scalars are taken from e even when it has no excitation resonance to copy, so that the
    // fitting below starts from the neighbour's or the model's curve.
    target.excitationGain = source.excitationGain;
    target.excitationSlope = source.excitationSlope;
    target.excitationSlopeDepth = source.excitationSlopeDepth;

    // The order matters: the seed is refined before the excitation is fitted, the sort waits until
    // centres have stopped moving, and the residual comes last because it has to describe what the
    // finished model leaves over.
    steps.RefineEpRModel(t, row, nyquist);
    steps.FitExcitation(t, row, nyquist, 1, 1, 1);
    steps.PlaceResonancesOnFormants(t, row, nyquist);
    steps.RefitExcitationResonance(t, row, nyquist, 0, /*fit=*/1, 300.0f);
    steps.SortResonances(t);
    steps.EstimateSpectralShapeResidual(t, row, nyquist);
}

double Lerp(double from, double to, double a)
{
    // The fraction is not limited to 0 .. 1: from 100 to 200, a = 0.25 gives 125 and a = 1.5 gives
    // 250. The extrapolation after the last anchor depends on this.
    return from + (to - from) * a;
}

void InterpolateList(CSmsFrame& m, const CSmsFrame& p, const CSmsFrame& q, char row, bool excitation, double a)
{
    // Entries are paired by index, not by nearest frequency, so just the indices present in the
    // target and in both anchors can be blended.
    const int n =
        std::min({ListCount(m, row, excitation), ListCount(p, row, excitation), ListCount(q, row, excitation)});
    for (int j = 0; j < n; ++j) {
        const CResonance& rp = ListEntry(p, row, excitation, j);
        const CResonance& rq = ListEntry(q, row, excitation, j);
        ListEntry(m, row, excitation, j)
            .Set(Lerp(rp.GetFrequency(), rq.GetFrequency(), a), Lerp(rp.GetAmplitudeDb(), rq.GetAmplitudeDb(), a),
                 Lerp(rp.GetBandwidth(), rq.GetBandwidth(), a));
    }
}

// Frame m between the anchors p and q at a = (m - p) / (q - p).
void ReestimateBetweenAnchors(CSmsFrame& m, const CSmsFrame& p, const CSmsFrame& q, double a, char row, float nyquist,
                              EpRFrameSteps& steps)
{
    // As in SeedFrame, the old model is dropped first, so m must be neither p nor q. The anchors
    // themselves are read and left unchanged.
    DropRowModel(m, row);
    // The smaller count is taken so that each allocated entry has a partner in both anchors: 6 and
    // 4 resonances give 4.
    m.AllocateResonances(row, std::min(ResonanceCount(p, row), ResonanceCount(q, row)), /*zeroFill=*/1);
    InterpolateList(m, p, q, row, false, a);
    // Both anchors must hold an excitation for it to be blended. Otherwise the frame goes into the
    // refinement with no interpolated excitation.
    if (p.HasExcitation(row) && q.HasExcitation(row)) {
        m.AllocateExcitationResonances(row,
                                       std::min(ExcitationResonanceCount(p, row), ExcitationResonanceCount(q, row)),
                                       /*zeroFill=*/1);
        InterpolateList(m, p, q, row, true, a);
        const SmsEpRRow& ep = p.GetEpRRow(row);
        const SmsEpRRow& eq = q.GetEpRRow(row);
        SmsEpRRow& em = m.GetEpRRow(row);
        const auto fa = static_cast<float>(a);
        // Gain, slope and slope depth are blended separately with the same fraction as the
        // resonances. This blends the parameters, not the curves: halfway between two slopes is
        // not the mean of the two exponentials.
        em.excitationGain = ep.excitationGain + (eq.excitationGain - ep.excitationGain) * fa;
        em.excitationSlope = ep.excitationSlope + (eq.excitationSlope - ep.excitationSlope) * fa;
        em.excitationSlopeDepth = ep.excitationSlopeDepth + (eq.excitationSlopeDepth - ep.excitationSlopeDepth) * fa;
    }
    steps.RefineEpRModel(m, row, nyquist);
    steps.RefineEpRModel(m, row, nyquist);
    steps.FitExcitation(m, row, nyquist, 1, 1, 1);
    steps.PlaceResonancesOnFormants(m, row, nyquist);
    steps.SortResonances(m);
    steps.EstimateSpectralShapeResidual(m, row, nyquist);
}

// ---- Smoothing ----

// One smoothed quantity: a scalar of the excitation or a field of one of the row's lists.
struct Quantity {
    enum Kind { Excitation, Amplitude, Frequency, Bandwidth } kind;
    bool excitationList = false;

    // The excitation counts as three entries, gain, slope and slope depth, so that Gather and the
    // delta tracks can walk scalars and lists with the same index k.
    int Count(const CSmsFrame& frame, char row) const
    {
        return kind == Excitation ? 3 : ListCount(frame, row, excitationList);
    }
    // k must be below Count for the frame. For the excitation, 0 is the gain, 1 the slope and any
    // other index the slope depth; Set uses the same mapping.
    double Get(const CSmsFrame& frame, char row, int k) const
    {
        if (kind == Excitation) {
            const SmsEpRRow& epr = frame.GetEpRRow(row);
            return k == 0 ? epr.excitationGain : k == 1 ? epr.excitationSlope : epr.excitationSlopeDepth;
        }
        const CResonance& r = ListEntry(frame, row, excitationList, k);
        return kind == Amplitude ? r.GetAmplitudeDb() : kind == Frequency ? r.GetFrequency() : r.GetBandwidth();
    }
    void Set(CSmsFrame& frame, char row, int k, double value) const
    {
        if (kind == Excitation) {
            SmsEpRRow& epr = frame.GetEpRRow(row);
            (k == 0   ? epr.excitationGain
             : k == 1 ? epr.excitationSlope
                      : epr.excitationSlopeDepth) = static_cast<float>(value);
            return;
        }
        CResonance& r = ListEntry(frame, row, excitationList, k);
        // CResonance is written as a whole, so the two fields that are not meant are read back and
        // passed through.
        r.Set(kind == Frequency ? value : r.GetFrequency(), kind == Amplitude ? value : r.GetAmplitudeDb(),
              kind == Bandwidth ? value : r.GetBandwidth());
    }
};

// One quantity of a run's frames held apart while it is smoothed: entry k of frame i, with the count of
// entries each frame has, stored as the frames store it.
struct RunValues {
    Quantity::Kind kind = Quantity::Excitation;
    // The largest count in the run, used as the row length of values. With width 4, entry 1 of
    // frame 2 sits at 2 * 4 + 1 = 9. Frames with fewer entries leave unused slots, which counts
    // marks off.
    int width = 0;
    std::vector<int> counts;
    std::vector<double> values;

    double& At(int i, int k) { return values[static_cast<size_t>(i) * static_cast<size_t>(width) + k]; }
    // The value as the frame keeps it: the excitation as a float, a bandwidth clamped as CResonance::Set does.
    double Stored(double v) const
    {
        // Later averages in the same pass read values already smoothed, so the rounding to float
        // has to happen at each write for the results to match what the frames would have held.
        if (kind == Quantity::Excitation)
            return static_cast<float>(v);
        if (kind == Quantity::Bandwidth) {
            // Written as a negated comparison so that a NaN also lands on the minimum.
            if (!(v >= CResonance::kMinBandwidth))
                return CResonance::kMinBandwidth;
            if (v > CResonance::kMaxBandwidth)
                return CResonance::kMaxBandwidth;
        }
        return v;
    }
};

RunValues Gather(const std::vector<CSmsFrame*>& run, char row, const Quantity& q)
{
    RunValues v;
    v.kind = q.kind;
    v.counts.resize(run.size());
    // Stores the frame's count and widens the row in one expression. The values can be sized only
    // after this loop, when the width is final.
    for (size_t i = 0; i < run.size(); ++i)
        v.width = std::max(v.width, v.counts[i] = q.Count(*run[i], row));
    v.values.resize(run.size() * static_cast<size_t>(v.width));
    // A separate copy means that smoothing one quantity does not touch the frames, so the other
    // quantities can still be gathered from the original values.
    for (size_t i = 0; i < run.size(); ++i)
        for (int k = 0; k < v.counts[i]; ++k)
            v.At(static_cast<int>(i), k) = q.Get(*run[i], row, k);
    return v;
}

class RunSmoother {
public:
    RunSmoother(RegionProgress& progress, int firstIndex, int regionFrames)
        : progress_(progress), firstIndex_(firstIndex), regionFrames_(regionFrames)
    {
    }

    // Two passes over the run.
    void Smooth(RunValues& v)
    {
        // The second pass works on the output of the first and widens the smoothing. The first and
        // last frame of the run are the target of no average, so both passes leave them as they
        // were.
        Pass(v);
        Pass(v);
    }

private:
    // Frame target becomes the mean of frames from .. to; as many indices as frames limitFrom .. limitTo
    // have in common.
    static void Average(RunValues& v, int target, int from, int to, int limitFrom, int limitTo)
    {
        // The limit range contains the averaged range in each call, so no unused slot enters a
        // sum. With counts 5, 4, 5 and 3, entries 0 to 2 are averaged and higher ones stay
        // unchanged.
        int limit = v.counts[static_cast<size_t>(limitFrom)];
        for (int i = limitFrom + 1; i <= limitTo; ++i)
            limit = std::min(limit, v.counts[static_cast<size_t>(i)]);
        for (int k = 0; k < limit; ++k) {
            double sum = 0.0;
            for (int i = from; i <= to; ++i)
                sum += v.At(i, k);
            // Written in place: a target inside from .. to contributes its old value to its own
            // mean and its new value to the averages that come after.
            v.At(target, k) = v.Stored(sum / (to - from + 1));
        }
    }

    void Pass(RunValues& v)
    {
        const int n = static_cast<int>(v.counts.size());
        const bool bandwidth = v.kind == Quantity::Bandwidth;
        if (bandwidth) {
            // Next to the ends the five-frame window does not fit. Bandwidths use a mean of four
            // frames here, and so change nothing in runs shorter than four.
            if (n >= 4)
                Average(v, 1, 0, 3, 0, 3);
        } else if (n >= 3) {
            // The other quantities take three frames, 0 to 2, but the count limit also looks at
            // frame 3 when there is one. In a run of three this is the one average made.
            Average(v, 1, 0, 2, 0, std::min(3, n - 1));
        }
        // The second frame from the end mirrors frame 1. It has to come after it: in a run of four
        // holding 0, 6, 0, 0, frame 1 becomes 2 and then frame 2 becomes (2 + 0 + 0) / 3, about
        // 0.67.
        if (n >= 4) {
            if (bandwidth)
                Average(v, n - 2, n - 4, n - 1, n - 4, n - 1);
            else
                Average(v, n - 2, n - 3, n - 1, n - 4, n - 1);
        }
        // The inner frames run upward, so the window of u holds smoothed values at u - 2 and u - 1
        // from u = 4 on, and the already smoothed frame n - 2 enters at u = n - 4 and u = n - 3.
        // Changing the direction or moving this before the ends changes the results.
        for (int u = 2; u <= n - 3; ++u) {
            Average(v, u, u - 2, u + 2, u - 2, u + 2);
            // The position is that of the frame in the region, not in the run: frame 50 of a run
            // starting at 100 in a region of 300 gives 0.5. The bar goes over the same stretch
            // again for each pass and quantity.
            progress_.Step(static_cast<float>(firstIndex_ + u) / static_cast<float>(regionFrames_));
        }
    }

    RegionProgress& progress_;
    int firstIndex_;
    int regionFrames_;
};

// The excitation's gain, slope and slope depth of every frame of the run smoothed.
void SmoothExcitation(const std::vector<CSmsFrame*>& run, char row, RunSmoother& smoother)
{
    const Quantity q{Quantity::Excitation};
    // Works on its own copy and writes back at once, so from here on the frames' curves are the
    // smoothed ones. A ResonanceListSmoothing that needs the old curve must have been constructed
    // before.
    RunValues v = Gather(run, row, q);
    smoother.Smooth(v);
    for (size_t i = 0; i < run.size(); ++i)
        for (int k = 0; k < v.counts[i]; ++k)
            q.Set(*run[i], row, k, v.At(static_cast<int>(i), k));
}

// The resonance quantities (b) to (g), the excitation resonances' amplitudes, centres and bandwidths, then
// the resonances', smoothed with the amplitudes absolute: each takes the excitation curve at its centre
// before (as the frame's excitation was) and gives it back after (as the excitation is now). Every
// resonance is written once at the end.
class ResonanceListSmoothing {
public:
    ResonanceListSmoothing(const std::vector<CSmsFrame*>& run, char row) : run_(run), row_(row)
    {
        // List 0 is the excitation list and list 1 the resonances. The second index follows
        // kKinds, amplitude, frequency, bandwidth, and the fixed subscripts in Shift and Finish
        // rely on that order.
        for (int list = 0; list < 2; ++list)
            for (int kind = 0; kind < 3; ++kind)
                values_[list][kind] = Gather(run, row, Quantity{kKinds[kind], list == 0});
        // The centres used here are the unsmoothed ones just gathered, and the excitation is still
        // the frames' own.
        Shift(1.0);
    }

    void Smooth(RunSmoother& smoother)
    {
        for (auto& list : values_)
            for (RunValues& v : list)
                smoother.Smooth(v);
    }

    // Call after the excitation has its final values.
    void Finish()
    {
        // Reads the smoothed centres and whatever excitation the frames hold now. An amplitude of
        // -5 under a curve of 20 was smoothed as 15; if the curve is 18 at the new centre, it is
        // stored as -3.
        Shift(-1.0);
        for (int list = 0; list < 2; ++list)
            for (size_t i = 0; i < run_.size(); ++i)
                for (int k = 0; k < values_[list][0].counts[i]; ++k) {
                    const int f = static_cast<int>(i);
                    // CResonance::Set takes frequency, amplitude, bandwidth while values_ starts
                    // with the amplitude, hence the subscripts 1, 0, 2.
                    ListEntry(*run_[i], row_, list == 0, k)
                        .Set(values_[list][1].At(f, k), values_[list][0].At(f, k), values_[list][2].At(f, k));
                }
    }

private:
    static constexpr Quantity::Kind kKinds[3] = {Quantity::Amplitude, Quantity::Frequency, Quantity::Bandwidth};

    void Shift(double sign)
    {
        // The count of the amplitudes serves the frequencies too, since both were gathered from
        // the same list of the same frames.
        for (auto& list : values_)
            for (size_t i = 0; i < run_.size(); ++i)
                for (int k = 0; k < list[0].counts[i]; ++k) {
                    const int f = static_cast<int>(i);
                    list[0].At(f, k) += sign * ExcitationCurve(*run_[i], row_, list[1].At(f, k));
                }
    }

    // Held by reference: the vector of frames must outlive this object and keep its order between
    // construction and Finish.
    const std::vector<CSmsFrame*>& run_;
    char row_;
    RunValues values_[2][3]; // [excitation list, resonances][amplitude, frequency, bandwidth]
};

// ---- Delta over average ----

// What the parameter tracks of one region share: which frames are voiced (kept up to date while the pitch
// track changes them), the positions i / (n - 1) the running average is read at, and room for one track.
struct DeltaScratch {
    explicit DeltaScratch(const std::vector<CSmsFrame*>& frames)
    {
        const size_t n = frames.size();
        voiced.resize(n);
        for (size_t i = 0; i < n; ++i)
            voiced[i] = Voiced(frames[i]);
        // Needs at least two frames, since one would divide 0 by 0. The caller builds the scratch
        // just for regions of more than ten frames.
        const double last = static_cast<double>(n) - 1;
        x.resize(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = static_cast<double>(i) / last;
        average.resize(n);
        values.resize(n);
        takesPart.resize(n);
    }

    std::vector<char> voiced;
    std::vector<double> x;
    std::vector<float> average;
    std::vector<double> values;
    std::vector<char> takesPart;
};

// One parameter track of the region read and written in place; a frame that takes no part (an unvoiced
// frame, or a value that marks an unset excitation) is neither averaged nor changed.
struct Track {
    std::vector<CSmsFrame*> frames;
    char row = 0;
    Quantity quantity{Quantity::Excitation};
    int index = 0;
    bool pitch = false;
    DeltaScratch* scratch = nullptr;

    double Get(int i) const
    {
        const CSmsFrame& f = *frames[static_cast<size_t>(i)];
        // The pitch track ignores row, quantity and index, so the same Track object can serve the
        // pitch first and the model parameters afterwards.
        return pitch ? f.GetStoredPitch() : quantity.Get(f, row, index);
    }
    void Set(int i, double v) const
    {
        CSmsFrame& f = *frames[static_cast<size_t>(i)];
        if (pitch) {
            f.SetStoredPitch(static_cast<float>(v));
            // The delta can push a low pitch to 0 or below. The flag is refreshed at once so that
            // such a frame drops out of the fade at the end of this track and out of the tracks
            // that follow.
            scratch->voiced[static_cast<size_t>(i)] = Voiced(&f);
        } else {
            quantity.Set(f, row, index, v);
        }
    }
    bool TakesPart(int i) const
    {
        // The running average would otherwise be drawn toward pitch 0 and the unset gain 10000 of unvoiced
        // frames, and the delta would give unvoiced frames a pitch.
        if (!scratch->voiced[static_cast<size_t>(i)])
            return false;
        const CSmsFrame& f = *frames[static_cast<size_t>(i)];
        // Resonance tracks need just a voiced frame; that entry index exists is guaranteed by the
        // caller's common count. Excitation tracks also need the row's excitation with a gain that
        // has been set.
        return pitch || quantity.kind != Quantity::Excitation ||
               (f.HasExcitation(row) && f.GetEpRRow(row).excitationGain != kUnsetExcitation);
    }
};

// Each value read once into the scratch, the running average read at every frame in one walk.
void DeltaOverAverage(const Track& track, CEnvelope& envelope)
{
    DeltaScratch& s = *track.scratch;
    const int n = static_cast<int>(track.frames.size());
    int first = -1;
    // Values are cached before anything is written, so the averages below see the original track
    // even though the frames are changed in place.
    for (int i = 0; i < n; ++i) {
        const bool part = track.TakesPart(i);
        s.takesPart[static_cast<size_t>(i)] = part;
        if (part) {
            s.values[static_cast<size_t>(i)] = track.Get(i);
            if (first < 0)
                first = i;
        }
    }
    // With no frame taking part there is no reference value, and the mean further down would
    // divide by zero.
    if (first < 0)
        return;
    // The first value that takes part is the level the deltas are put back on, so the track stays
    // near where it began.
    const double ref = s.values[static_cast<size_t>(first)];
    envelope.Reset();
    const double last = n - 1;
    // Windows of 20 frames advance by 10, each giving a point at its middle. For n = 41 there are
    // four: frames 0-19, 10-29, 20-39 and 30-40, with points at 10/40, 20/40, 30/40 and 40/40. The
    // last window can reach past the end, which the min with n cuts off.
    for (int b = 0; b < (n - 1) / 10; ++b) {
        const int e = 20 + 10 * b;
        double sum = 0.0;
        int count = 0;
        for (int i = e - 20; i < std::min(e, n); ++i)
            if (s.takesPart[static_cast<size_t>(i)]) {
                sum += s.values[static_cast<size_t>(i)];
                ++count;
            }
        // A window with no frame taking part adds no point, and the envelope bridges it from the
        // neighbouring points.
        if (count > 0)
            envelope.AddPoint((e - 10) / last, static_cast<float>(sum / count));
    }
    const int points = envelope.GetCount();
    envelope.AddPoint(0.0, envelope.GetValueAt(1));
    envelope.AddPoint(1.0, envelope.GetValueAt(points - 2));
    envelope.GetValues(s.x.data(), s.average.data(), n);

    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!s.takesPart[static_cast<size_t>(i)])
            continue;
        // With a value of 220, an average of 200 and a reference of 210, the frame gets 230: its
        // distance of 20 from the average is kept and the slow movement is removed.
        const double v = s.values[static_cast<size_t>(i)] - s.average[static_cast<size_t>(i)] + ref;
        track.Set(i, v);
        // Read back after writing, because the frame may store something slightly different, such
        // as a float or a clamped bandwidth. The mean is then that of the stored values.
        s.values[static_cast<size_t>(i)] = track.Get(i);
        sum += s.values[static_cast<size_t>(i)];
        ++count;
    }
    // The count is not zero here, since the frame at first took part.
    const double mean = sum / count;
    const int c = std::min(n, 15);
    // The first frames are drawn toward the mean with falling weight. With c = 15, frame 0 lands
    // on the mean, frame 5 moves by 10/15 of the way, so 230 with a mean of 200 becomes 210, and
    // frame 14 moves by 1/15.
    for (int i = 0; i < c; ++i)
        if (track.TakesPart(i)) {
            const double v = s.values[static_cast<size_t>(i)];
            track.Set(i, v + static_cast<double>(c - i) / c * (mean - v));
        }
}

// Rebuilds the shape residual of the voiced frames among frames[first, last). Each frame's residual depends on
// that frame alone, so frames holding a spectral shape (which the estimation only reads) are shared among
// worker threads while the caller waits; the others, which the estimation converts to a shape and back,
// are done on the calling thread.
void RebuildResiduals(const std::vector<CSmsFrame*>& frames, size_t first, size_t last, char row, float nyquist)
{
    constexpr size_t kFramesPerThread = 64;
    constexpr size_t kChunk = 16;
    const size_t count = last > first ? last - first : 0;
    // At most four threads, with at least 64 frames for each: 200 frames allow three, and fewer
    // than 128 stay on the calling thread. hardware_concurrency may return 0 when it is unknown,
    // hence the lower bound of 1.
    const size_t threads =
        std::min<size_t>({std::max(std::thread::hardware_concurrency(), 1u), 4, count / kFramesPerThread});
    // One char per frame, so that workers can mark different frames at the same time. A
    // std::vector<bool> packs its flags into shared words, and such writes would race.
    std::vector<char> done(count, 0);
    if (threads > 1) {
        ResonanceResponseTable(); // built once before the workers read it
        std::atomic<size_t> next{first};
        auto work = [&] {
            // fetch_add hands each chunk of 16 frames to exactly one thread, so no frame is
            // estimated twice. A start at or past last ends the thread's loop.
            for (size_t start; (start = next.fetch_add(kChunk)) < last;)
                for (size_t i = start; i < std::min(start + kChunk, last); ++i)
                    if (Voiced(frames[i]) && frames[i]->GetSpectralShape()) {
                        frames[i]->EstimateSpectralShapeResidual(row, nyquist);
                        done[i - first] = 1;
                    }
        };
        std::vector<std::unique_ptr<platform::Thread>> workers;
        // Starts at 1 because the calling thread does a share itself. The workers use next, done
        // and work by reference, so they must be joined before this block is left.
        for (size_t t = 1; t < threads; ++t)
            workers.push_back(std::make_unique<platform::Thread>(work));
        work();
        workers.clear(); // joins
    }
    // Runs after the join, so done can be read without synchronisation. It picks up the voiced
    // frames without a shape, or every voiced frame when no workers were started.
    for (size_t i = first; i < last; ++i)
        if (!done[i - first] && Voiced(frames[i]))
            frames[i]->EstimateSpectralShapeResidual(row, nyquist);
}

// The shape residual of every voiced frame, a step after each frame.
void EstimateResiduals(const std::vector<CSmsFrame*>& frames, char row, float nyquist, RegionProgress& progress)
{
    const int n = static_cast<int>(frames.size());
    // The whole rebuild comes before the steps, which keeps the calls to the sink on the calling
    // thread and out of the workers.
    RebuildResiduals(frames, 0, frames.size(), row, nyquist);
    for (int i = 0; i < n; ++i) {
        progress.Step(static_cast<float>(i + 1) / static_cast<float>(n));
    }
}

// Null frames are left out, so a position in the result can be lower than the frame's index in the
// region. Unvoiced frames stay in.
std::vector<CSmsFrame*> FramesOf(const CSmsRegion& region)
{
    std::vector<CSmsFrame*> frames;
    for (int i = 0; i < region.GetFrameCount(); ++i)
        if (CSmsFrame* frame = region.GetFrame(i))
            frames.push_back(frame);
    return frames;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The frame steps of the estimation

void EpRFrameSteps::RefineEpRModel(CSmsFrame& frame, char row, float nyquist)
{
    // Like the other steps below, this hands its arguments on to the frame unchanged. Order and
    // parameters are decided in SeedFrame and ReestimateBetweenAnchors.
    frame.RefineEpRModel(row, nyquist);
}

void EpRFrameSteps::PlaceResonancesOnFormants(CSmsFrame& frame, char row, float nyquist)
{
    frame.PlaceResonancesOnFormants(row, nyquist);
}

void EpRFrameSteps::FitExcitation(CSmsFrame& frame, char row, float nyquist, int keepModel, int refreshMagnitudes,
                                  int dropShapeResidual)
{
    frame.FitExcitation(row, nyquist, keepModel, refreshMagnitudes, dropShapeResidual);
}

void EpRFrameSteps::RefitExcitationResonance(CSmsFrame& frame, char row, float nyquist, int index, int fit,
                                             float bandHz)
{
    frame.RefitExcitationResonance(row, nyquist, index, fit, bandHz);
}

void EpRFrameSteps::SortResonances(CSmsFrame& frame)
{
    frame.SortResonances();
}

void EpRFrameSteps::EstimateSpectralShapeResidual(CSmsFrame& frame, char row, float nyquist)
{
    frame.EstimateSpectralShapeResidual(row, nyquist);
}

// ---------------------------------------------------------------------------------------------------------
// Estimation

int CSmsRegion::EstimateEpRModel(int row, float nyquist, int category)
{
    // Runs the estimation with the plain forwarding steps; the overload lets the caller pass in
    // its own step object.
    EpRFrameSteps steps;
    return EstimateEpRModel(row, nyquist, category, steps);
}

int CSmsRegion::EstimateEpRModel(int row, float nyquist, int category, EpRFrameSteps& steps)
{
    const char r = RowOf(row);
    // Just the low byte selects the category, read as signed: 0x0102 gives 2 and 0xFF gives -1. A
    // value matching none of the constants falls through to seeding from the previous frame.
    const int kind = static_cast<int8_t>(category & 0xFF);
    const int n = GetFrameCount();
    RegionProgress progress(kEstimating);
    if (kind == kArticulation || kind == kNoteToNote) {
        // Between anchors (frames holding the row's excitation); frame 1 is never the first next anchor.
        // Frames after the last anchor are extrapolated from the last two (fraction above 1).
        auto anchor = [&](int from) {
            for (int k = from; k < n; ++k)
                if (GetFrame(k)->HasExcitation(r))
                    return k;
            return -1;
        };
        // Frame 0 serves as the first left anchor without a check for its excitation. If no frame
        // from 2 on has one, q stays -1 and the loop changes nothing.
        int p = 0;
        int q = anchor(2);
        for (int m = 1; m < n - 1; ++m) {
            if (q >= 0) {
                // An anchor is stepped over and kept as it is. Beyond it the pair moves on: with
                // anchors 5 and 9, m goes from 5 to 6, p becomes 5 and q becomes 9, so frame 6 is
                // blended at 1/4.
                if (m == q)
                    ++m;
                if (m > q)
                    if (const int next = anchor(m + 1); next >= 0) {
                        p = q;
                        q = next;
                    }
            }
            // m is tested again because the skip above may have moved it onto the last frame,
            // which is left alone. Neighbouring anchors with q = p + 1 have no frame between them.
            if (m < n - 1 && q > p + 1 && Voiced(GetFrame(m)))
                ReestimateBetweenAnchors(*GetFrame(m), *GetFrame(p), *GetFrame(q), static_cast<double>(m - p) / (q - p),
                                         r, nyquist, steps);
        }
        return 0;
    }
    if (kind == kNoteAttack) {
        // An attack is seeded backward from the last frame: count and excitation come from the
        // frame after, already re-estimated if voiced, while the resonance values come from the
        // last frame each time. That frame itself is not changed.
        for (int m = n - 2; m >= 0; --m) {
            if (CSmsFrame* t = GetFrame(m); Voiced(t))
                SeedFrame(*t, *GetFrame(m + 1), *GetFrame(n - 1), *GetFrame(m + 1), r, nyquist, steps);
            // The walk goes down while the bar must go up, so the mirrored index is reported.
            progress.StepAtFrame(*this, n - 2 - m);
        }
        return 0;
    }
    // Frame 0 is the starting model and stays unchanged. Going upward matters because the previous
    // frame, with its new model, is a source for the current one. An unvoiced frame is skipped and
    // passes on whatever model it already holds.
    for (int m = 1; m < n; ++m) {
        if (CSmsFrame* t = GetFrame(m); Voiced(t)) {
            const CSmsFrame& previous = *GetFrame(m - 1);
            const CSmsFrame& model = *GetFrame(0);
            // Stationary and vibrato take values and excitation from frame 0 and just the count
            // from the previous frame. A release lets the excitation follow the previous frame,
            // and other categories take all three from it, so that the model can drift.
            if (kind == kStationary || kind == kVibrato)
                SeedFrame(*t, previous, model, model, r, nyquist, steps);
            else if (kind == kNoteRelease)
                SeedFrame(*t, previous, model, previous, r, nyquist, steps);
            else
                SeedFrame(*t, previous, previous, previous, r, nyquist, steps);
        }
        progress.StepAtFrame(*this, m);
    }
    return 0;
}

int CSmsRegion::RefitResonanceAmplitudes(int row, float nyquist)
{
    const char r = RowOf(row);
    VoicedFramePass(*this, kEstimating, [&](CSmsFrame& frame) {
        CSmsFrame copy;
        // Keeps the row's lists as they were before the refinement overwrites them.
        frame.CopyTo(&copy, CSmsFrame::ResonanceBit(r) | CSmsFrame::ExcitationBit(r) | CSmsFrame::ShapeResidualBit(r),
                     /*copyTime=*/1);
        frame.RefineEpRModel(r, nyquist);
        const int resonances = std::min(ResonanceCount(frame, r), ResonanceCount(copy, r));
        for (int j = 0; j < resonances; ++j) {
            CResonance& now = ListEntry(frame, r, false, j);
            const CResonance& before = ListEntry(copy, r, false, j);
            // Takes the refined amplitude and puts the old centre and bandwidth back. The pairing
            // is by index, which is why the sort has to wait until after this.
            now.Set(before.GetFrequency(), now.GetAmplitudeDb(), before.GetBandwidth());
        }
        frame.RefitExcitationResonance(r, nyquist, 0, /*fit=*/1, 300.0f);
        if (ExcitationResonanceCount(frame, r) > 0 && ExcitationResonanceCount(copy, r) > 0) {
            CResonance& now = ListEntry(frame, r, true, 0);
            // The opposite choice for the first excitation resonance: the refitted centre and
            // bandwidth stay and the old amplitude returns.
            now.Set(now.GetFrequency(), ListEntry(copy, r, true, 0).GetAmplitudeDb(), now.GetBandwidth());
        }
        frame.SortResonances();
        frame.EstimateSpectralShapeResidual(r, nyquist);
    });
    return 0;
}

int CSmsRegion::EstimateResidualSpectralShape(int row, float nyquist)
{
    const char r = RowOf(row);
    RegionProgress progress(kEstimatingResidual);
    std::vector<CSmsFrame*> frames;
    // Null entries are kept here so that positions match the region's indices; RebuildResiduals
    // treats them as unvoiced.
    for (int i = 0; i < GetFrameCount(); ++i)
        frames.push_back(GetFrame(i));
    RebuildResiduals(frames, 0, frames.size(), r, nyquist);
    for (int i = 0; i < GetFrameCount(); ++i)
        progress.StepAtFrame(*this, i);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Amplitude fitting and pruning

int CSmsRegion::EstimateResonanceAmplitudes(int row, float nyquist)
{
    constexpr unsigned kCopied = 0x07F00687; // sinusoids, shape, pitch, level and both EpR rows
    const char r = RowOf(row);
    VoicedFramePass(*this, "Estimating resonance amplitudes...", [&](CSmsFrame& frame) {
        CSmsFrame copy;
        frame.CopyTo(&copy, kCopied, /*copyTime=*/1);
        // A frame without a shape is normalised in the copy, so the region's own frame keeps its
        // form. If there is still no shape of two points or more, the frame's amplitudes stay as
        // they were.
        if (!copy.GetSpectralShape())
            copy.Normalize(3, 22050.0f, /*keepMemory=*/1);
        const CEnvelope* shape = copy.GetSpectralShape();
        if (shape && shape->GetCount() >= 2) {
            const int points = shape->GetCount();
            const double level = (copy.GetFlags() & CSmsFrame::Level) ? copy.GetLevel() : 0.0;
            auto refit = [&](CResonance& resonance, bool excitation) {
                const double f = resonance.GetFrequency();
                const int s = shape->FindSegment(f / nyquist);
                // The fit looks at three neighbouring points, starting one lower for an excitation
                // resonance. For s = 8 a resonance uses points 8 to 10 and an excitation resonance
                // 7 to 9. The first point is held at 1 or above and the others at the last point.
                const int k = excitation ? (s - 1 > 1 ? s - 1 : 1) : (s > 1 ? s : 1);
                const int o = std::min(k + 1, points - 1);
                const int l = std::min(o + 1, points - 1);
                // The highest of the three points, cut toward zero, centres the range for the
                // amplitude: -23.7 becomes -23 and the range runs from -33 to -13.
                const double w =
                    std::trunc(std::max({shape->GetValueAt(k), shape->GetValueAt(o), shape->GetValueAt(l)}));
                // Resonances are fitted with a fixed width of 500, but the write below stores
                // their own bandwidth unchanged.
                const double bandwidth = excitation ? resonance.GetBandwidth() : 500.0;
                const double a = copy.FitResonanceAmplitude(shape, k, l, f, bandwidth, w - 10, w + 10, 40, nyquist);
                // The fitted amplitude is absolute, so the level is added and the excitation curve
                // taken off. With a = -30, a level of 6 and a curve of -20, the stored amplitude
                // is -4.
                resonance.Set(f, a + level - ExcitationCurve(frame, r, f), resonance.GetBandwidth());
            };
            for (int k = 0; k < ExcitationResonanceCount(frame, r); ++k)
                refit(ListEntry(frame, r, true, k), true);
            for (int k = 0; k < ResonanceCount(frame, r); ++k)
                refit(ListEntry(frame, r, false, k), false);
        }
    });
    return 0;
}

int CSmsRegion::EstimateEpRStationaryModel(float /*nyquist*/)
{
    constexpr char r = 0;
    RegionProgress progress(kEstimating);
    for (int i = 0; i < GetFrameCount(); ++i) {
        CSmsFrame& frame = *GetFrame(i);
        // The old residual belongs to the model that is about to be replaced.
        frame.Clear(CSmsFrame::ShapeResidualBit(r), /*keepMemory=*/0);
        const int count = ResonanceCount(frame, r);
        for (int j = 0; j < count; ++j) {
            CResonance& resonance = ListEntry(frame, r, false, j);
            // Every resonance starts at -50 dB with a width that grows with its centre: 400 up to
            // 1000 Hz, 1500 from 11000 Hz, and for 3000 Hz h = 0.2 gives 620. From the fifth on
            // the centres are set to 4000, 5000, 6000 and so on, while the width still comes from
            // the centre held before.
            const double h = std::clamp((resonance.GetFrequency() - 1000.0) * 0.0001, 0.0, 1.0);
            const double frequency = j >= 4 ? 4000.0 + 1000.0 * (j - 4) : resonance.GetFrequency();
            resonance.Set(frequency, -50.0, 400.0 + 1100.0 * h);
        }
        const float* frequencies = frame.GetFrequencies();
        const float* magnitudes = frame.GetMagnitudes();
        if (Voiced(&frame) && count > 0 && frequencies && magnitudes) {
            const float pitch = frame.GetPitch();
            // Stored frequencies are multiples of the pitch in the normalised form, else Hz already.
            const double scale = frame.FrequenciesRelativeToPitch(pitch) ? pitch : 1.0;
            int j = 0;
            for (int k = 0; k < frame.GetSineCount(); ++k) {
                // Slots without a frequency or marked as having no peak carry no level to fit.
                if (!(frequencies[k] > 0.0f) || magnitudes[k] == CSmsFrame::kNoPeak)
                    continue;
                const double f = scale * frequencies[k];
                if (j == 0 && f < ListEntry(frame, r, false, 0).GetFrequency() - 200.0)
                    break;
                // Once a sinusoid passes the midpoint between two centres, the next resonance
                // takes over: with centres 600 and 1200 the change comes above 900. j does not go
                // back, so this counts on sinusoids in rising frequency.
                if (j < count - 1 && f > (ListEntry(frame, r, false, j).GetFrequency() +
                                          ListEntry(frame, r, false, j + 1).GetFrequency()) /
                                             2)
                    ++j;
                CResonance& resonance = ListEntry(frame, r, false, j);
                if (j == count - 1 && f > resonance.GetFrequency() + 200.0)
                    break;
                const double response = resonance.GetResponseDb(f);
                // A response at the floor means the resonance gives nothing at f; the difference
                // below would then be enormous and ruin the amplitude.
                if (response <= -FLT_MAX)
                    continue;
                const double d = magnitudes[k] - (response + ExcitationCurve(frame, r, f));
                // Amplitudes are raised and not lowered, so a resonance ends up shaped by the
                // strongest sinusoids in its range, starting from -50.
                if (!(d > 0.0))
                    continue;
                const double distance = std::abs(f - resonance.GetFrequency());
                const double b = resonance.GetBandwidth();
                // Full weight within one bandwidth, then a linear fall. For b = 400 a distance of
                // 600 gives 1 - (400 / 400) * 0.5 = 0.5, and from 1000 on the weight is 0.
                const double weight = distance <= b ? 1.0 : std::clamp(1.0 - (distance - b / 2) / b * 0.5, 0.0, 1.0);
                resonance.Set(resonance.GetFrequency(), resonance.GetAmplitudeDb() + d * weight, b);
            }
        }
        const double duration = GetDuration();
        // The bar covers its upper half here, from 0.5 to 1.
        progress.Step(0.5f + 0.5f * (duration > 0.0 ? static_cast<float>(frame.GetTime() / duration) : 0.0f));
    }
    return 0;
}

int CSmsRegion::DeleteResonancesFrom(int row, float nyquist, int index)
{
    // Index 1 keeps one resonance in the system this follows, yet it is the edge at which nothing is done.
    if (index <= 1)
        return 0;
    const char r = RowOf(row);
    RegionProgress progress("deleting from resonance...");
    for (int i = 0; i < GetFrameCount(); ++i) {
        CSmsFrame& frame = *GetFrame(i);
        const int count = ResonanceCount(frame, r);
        // Frames with nothing to remove are left as they are, their residual included.
        if (count <= index)
            continue;
        // The centre of the last resonance that is kept; the residual is faded out from there
        // upward. It has to be read before the removal.
        const double f = ListEntry(frame, r, false, index - 1).GetFrequency();
        if (CEnvelope* residual = frame.GetEpRRow(r).shapeResidual.get();
            residual && (frame.GetFlags() & CSmsFrame::ShapeResidualBit(r))) {
            const int points = residual->GetCount();
            const int j = residual->FindSegment(f / nyquist);
            // The fade covers up to ten points with factors 1, 0.9 down to 0.1, and what follows
            // is set to 0. Near the end of the residual the fade is shorter. If j equals points,
            // neither loop runs and nothing is divided by zero.
            const int e = std::min(j + 10, points);
            for (int k = j; k < e; ++k)
                residual->SetValueAt(k,
                                     residual->GetValueAt(k) * static_cast<float>(e - k) / static_cast<float>(e - j));
            for (int k = e; k < points; ++k)
                residual->SetValueAt(k, 0.0f);
        }
        // Removing from the top keeps the indices still to be removed valid.
        for (int k = count - 1; k >= index; --k)
            frame.RemoveResonance(r, k);
        progress.StepAtFrame(*this, i);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Smoothing

int CSmsRegion::SmoothEpRModel(int row, float nyquist)
{
    const platform::WaitCursor wait;
    const char r = RowOf(row);
    const int n = GetFrameCount();
    RegionProgress progress(kEstimatingResidual);
    int o = 0;
    while (true) {
        while (o < n && !Voiced(GetFrame(o)))
            ++o;
        // A single voiced frame at the very end, or none at all, ends the pass. Such a last frame
        // is not touched, and its residual is not rebuilt.
        if (o >= n - 1)
            break;
        std::vector<CSmsFrame*> run;
        const int first = o;
        // Each unbroken stretch of voiced frames is smoothed by itself, so no average reaches
        // across an unvoiced gap.
        while (o < n && Voiced(GetFrame(o)))
            run.push_back(GetFrame(o++));
        // This order must be kept: the constructor takes the amplitudes absolute with the old
        // excitation, SmoothExcitation then changes it, and Finish takes off the new one. Swapping
        // the first two would shift the resonances' absolute levels.
        ResonanceListSmoothing lists(run, r);
        RunSmoother smoother(progress, first, n);
        SmoothExcitation(run, r, smoother);
        lists.Smooth(smoother);
        lists.Finish();
        RebuildResiduals(run, 0, run.size(), r, nyquist);
        for (size_t i = 0; i < run.size(); ++i) {
            progress.Step(static_cast<float>(first + static_cast<int>(i) + 1) / static_cast<float>(n));
        }
    }
    return 0;
}

int CSmsRegion::SmoothEpRResonances(int row, float nyquist)
{
    const char r = RowOf(row);
    const int n = GetFrameCount();
    RegionProgress progress(kEstimatingResidual);
    const std::vector<CSmsFrame*> frames = FramesOf(*this);
    // The region is smoothed as one run here, unvoiced frames included, and the excitation stays
    // as it is. The absolute amplitudes still matter, because the curve is read at the smoothed
    // centres when it is taken off.
    ResonanceListSmoothing lists(frames, r);
    RunSmoother smoother(progress, 0, std::max(n, 1));
    lists.Smooth(smoother);
    lists.Finish();
    EstimateResiduals(frames, r, nyquist, progress);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Delta over average

int CSmsRegion::ComputeEpRDeltaOverAverage(int row, float nyquist)
{
    const char r = RowOf(row);
    RegionProgress progress(kEstimatingResidual);
    const std::vector<CSmsFrame*> frames = FramesOf(*this);
    const int n = static_cast<int>(frames.size());
    // The amplitude tracks are averaged as absolute levels, so this comes before the excitation is
    // changed. MakeRelative further down then uses the new curve at the new centres.
    MakeAbsolute(frames, r);
    // The running average needs (n - 1) / 10 to be at least 1. In shorter regions the two
    // conversions cancel out and just the residuals are rebuilt.
    if (n > 10) {
        CEnvelope envelope;
        envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                           20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        DeltaScratch scratch(frames);
        Track track{frames, r};
        track.scratch = &scratch;
        // The pitch goes first because it can change which frames are voiced, and the later tracks
        // rely on those flags.
        track.pitch = true;
        DeltaOverAverage(track, envelope);
        track.pitch = false;
        // The track's quantity is still its default, the excitation, so these three indices are
        // gain, slope and slope depth.
        for (int k = 0; k < 3; ++k) {
            track.index = k;
            DeltaOverAverage(track, envelope);
        }
        for (bool excitation : {true, false}) {
            int common = SmsEpRRow::kMaxResonances;
            // The smallest count over all frames, unvoiced ones included, so that index k exists
            // wherever a track reads it. A single frame without the list brings this to 0 and
            // skips the list's tracks.
            for (const CSmsFrame* frame : frames)
                common = std::min(common, ListCount(*frame, r, excitation));
            for (int k = 0; k < common; ++k)
                for (Quantity::Kind kind : {Quantity::Frequency, Quantity::Amplitude, Quantity::Bandwidth}) {
                    track.quantity = Quantity{kind, excitation};
                    track.index = k;
                    DeltaOverAverage(track, envelope);
                }
        }
    }
    MakeRelative(frames, r);
    // Comes last, since the residual depends on the relative amplitudes and the excitation in
    // their final form.
    EstimateResiduals(frames, r, nyquist, progress);
    return 0;
}
