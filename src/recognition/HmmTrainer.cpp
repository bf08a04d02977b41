/*
 * Trains the unit models of a phonetic dictionary from files of quantised frames. An initial
 * estimate counts symbols over given segmentations; training then chains the models of a file's
 * unit sequence, finds the best path by Viterbi, counts along it and normalises the counts into
 * new models until the total score stops rising. The counts and occupancy gathered by the
 * segmentation belong together and are cleared together. Segmenting also rewrites the regions of
 * the track to match the path. A file that does not fit is refused with a message and the others
 * go on.
 */
#include "recognition/HmmTrainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

struct CurvePoint {
    float x;
    float y;
};

const CurvePoint kTrainerSilence[] = {{0.0f, 0.99999f}, {0.21f, 0.99999f}, {0.33f, 0.1f}, {0.5f, 0.00001f},
                                      {1.0f, 0.00001f}};
const CurvePoint kTrainerAspiration[] = {{0.0f, 0.00001f}, {0.05f, 0.00001f}, {0.167f, 0.1f}, {0.2265f, 0.99f},
                                         {0.408f, 0.99f},  {0.5f, 0.01f},     {1.0f, 0.00001f}};
const CurvePoint kTrainerOther[] = {{0.0f, 0.00001f}, {0.21f, 0.00001f}, {0.33f, 0.9f}, {0.5f, 0.99999f},
                                    {1.0f, 0.99999f}};
const CurvePoint kAlignerSilence[] = {{0.0f, 1.0f}, {0.21f, 1.0f}, {0.33f, 0.1f}, {0.5f, 1e-30f}, {1.0f, 1e-30f}};
const CurvePoint kAlignerAspiration[] = {{0.0f, 1e-30f}, {0.05f, 1e-30f}, {0.167f, 0.1f}, {0.2265f, 1.0f},
                                         {0.408f, 1.0f}, {0.5f, 1e-30f},  {1.0f, 1e-30f}};
const CurvePoint kAlignerOther[] = {{0.0f, 1e-30f}, {0.21f, 1e-30f}, {0.33f, 0.9f}, {0.5f, 1.0f}, {1.0f, 1.0f}};

// Interpolates linearly and holds the end values outside the curve; NaN gives the first value. On
// kTrainerOther, x = 0.27 lies halfway between 0.21 and 0.33 and yields about 0.45.
template <size_t N> float CurveAt(const CurvePoint (&curve)[N], double x)
{
    if (!(x > curve[0].x))
        return curve[0].y;
    for (size_t i = 1; i < N; ++i)
        if (x <= curve[i].x) {
            const double t = (x - curve[i - 1].x) / (curve[i].x - curve[i - 1].x);
            return static_cast<float>(curve[i - 1].y + t * (curve[i].y - curve[i - 1].y));
        }
    return curve[N - 1].y;
}

double LogOf(double v)
{
    return v > 0.0 ? std::log(v) : CHmmTrainer::kLogZero;
}

// Frames of a region by its duration: trunc(duration / period + 1e-8), 0 for anything not finite.
long long DurationFrames(double duration, double period)
{
    // The small addend rescues quotients that fall just short of a whole number: 0.3 / 0.1 is
    // 2.9999999999999996 in doubles and would otherwise be cut to 2 frames.
    const double n = duration / period + 1e-8;
    if (!(n >= 0.0) || !std::isfinite(n))
        return 0;
    // The cap keeps the conversion to an integer within range, as converting a larger double would
    // be undefined.
    return n > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(n);
}

void AddToBin(CEnvelope* histogram, int bin)
{
    if (histogram && bin >= 0)
        histogram->AddPoint(bin, histogram->GetValue(bin) + 1.0f);
}

std::unique_ptr<CEnvelope> NewHistogram()
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->Configure(CEnvelope::kStorageSamples, CEnvelope::kIntegerValues, CEnvelope::kStep, 0.0f, 1e9f, 0.0f, 1,
                        /*uniformSpacing=*/0, /*floorGuard=*/0);
    return envelope;
}

// Region `index` spans the segments lo..hi, where segment k + 1 starts at frame starts[k]: cut in the
// middle cut, then each half. Each level moves every frame once instead of once per cut.
void SplitAtFrames(CSmsTrack& track, int index, const std::vector<int>& starts, int lo, int hi, double period)
{
    if (lo >= hi)
        return;
    // With three cuts (lo 0, hi 3) k is 1: the first cut falls at starts[1], leaving segments 0
    // and 1 on the left and 2 and 3 on the right. Halving also keeps the recursion shallow.
    const int k = lo + (hi - lo) / 2;
    const int before = track.GetRegionCount();
    track.InsertRegion(index);
    if (track.GetRegionCount() == before)
        return; // the track refuses edits
    track.MoveRegionBoundary(index, /*rightSide=*/1, starts[static_cast<size_t>(k)] * period);
    // The right half goes first, because splitting the left half inserts regions before it and
    // index + 1 would no longer name it.
    SplitAtFrames(track, index + 1, starts, k + 1, hi, period);
    SplitAtFrames(track, index, starts, lo, k, period);
}

// Reports the level-1 progress only when its integer value changes.
class LevelProgress {
public:
    explicit LevelProgress(platform::ProgressSink* sink) : sink_(sink) {}
    void Set(int value, const char* text)
    {
        // The text is compared by pointer, which suits string literals; equal text at another
        // address merely causes one more report.
        if (!sink_ || (value == last_ && text == lastText_))
            return;
        last_ = value;
        lastText_ = text;
        sink_->setLevel(1, static_cast<float>(value), text);
    }

private:
    platform::ProgressSink* sink_;
    int last_ = -1;
    const char* lastText_ = nullptr;
};

} // namespace

// Borrows the dictionary's models as raw pointers, so the dictionary must outlive the trainer and
// its units must keep their model objects. Each model with states gets a counting model of the
// same state count, and its occupancy row one counter per state.
CHmmTrainer::CHmmTrainer(CPhoneticDictionary* dictionary, const int* selection) : dictionary_(dictionary)
{
    const CCodebook* codebook = dictionary ? dictionary->GetCodebook() : nullptr;
    for (int m = 0; m < kStreams; ++m) {
        const bool selected = !selection || selection[m];
        sizes_[static_cast<size_t>(m)] = codebook && selected ? std::max(codebook->GetStream(m).GetCount(), 0) : 0;
    }
    unitCount_ = dictionary ? dictionary->GetUnitCount() : 0;
    units_.assign(static_cast<size_t>(unitCount_), nullptr);
    for (int u = 0; u < unitCount_; ++u)
        if (PhoneticUnit* unit = dictionary->GetUnit(u))
            units_[static_cast<size_t>(u)] = unit->model.get();

    const int energyCount = codebook ? codebook->GetStream(CCodebook::Energy).GetCount() : 0;
    // When stream 0 has size 0 but the codebook has Energy codewords, the dictionary's own models
    // are changed: their stream 0 is replaced by rows computed from the curves, the same row for
    // each state of a unit. These are starting values only, since later estimates count and
    // overwrite stream 0 like the others.
    if (sizes_[0] == 0 && energyCount > 0) {
        sizes_[0] = energyCount;
        for (int u = 0; u < unitCount_; ++u) {
            CHmm* model = units_[static_cast<size_t>(u)];
            if (!model || model->GetStateCount() <= 0 || model->GetStreamCount() < kStreams)
                continue;
            const std::vector<double> row =
                EnergyRow(*codebook, dictionary->GetUnit(u)->GetName(), kTrainerCurves);
            model->FreeStream(0);
            model->AllocateStream(0, energyCount);
            for (int i = 0; i < model->GetStateCount(); ++i)
                std::copy(row.begin(), row.end(), model->Outputs(0, i));
        }
    }
    // Must follow the change to sizes_[0] above, because the counting models take their stream
    // sizes from sizes_.
    counts_.resize(static_cast<size_t>(unitCount_));
    occupancy_.resize(static_cast<size_t>(unitCount_));
    for (int u = 0; u < unitCount_; ++u) {
        const CHmm* model = units_[static_cast<size_t>(u)];
        const int states = model ? model->GetStateCount() : 0;
        if (states > 0)
            counts_[static_cast<size_t>(u)] = std::make_unique<CHmm>(states, kStreams, sizes_.data());
        occupancy_[static_cast<size_t>(u)].assign(static_cast<size_t>(std::max(states, 0)), 0);
    }
}

CHmmTrainer::~CHmmTrainer() = default;

// Weighs each Energy codeword by the curve of the named unit and scales the row to sum 1. Only the
// exact names "SILENCE" and "ASPIRATION" have curves of their own; a null or other name uses the
// general one. Without codewords the row is empty.
std::vector<double> CHmmTrainer::EnergyRow(const CCodebook& codebook, const char* unitName, EnergyTable table)
{
    const CodebookStream& stream = codebook.GetStream(CCodebook::Energy);
    const int count = stream.GetCount();
    std::vector<double> row;
    if (count <= 0)
        return row;
    const std::string name = unitName ? unitName : "";
    const bool silence = name == "SILENCE";
    const bool aspiration = name == "ASPIRATION";
    row.resize(static_cast<size_t>(count));
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
        const double* codeword = stream.GetCodeword(k);
        const double x = 0.0005 * (codeword ? codeword[0] : 0.0);
        float w;
        if (table == kTrainerCurves)
            w = silence ? CurveAt(kTrainerSilence, x) : aspiration ? CurveAt(kTrainerAspiration, x) : CurveAt(kTrainerOther, x);
        else
            w = silence ? CurveAt(kAlignerSilence, x) : aspiration ? CurveAt(kAlignerAspiration, x) : CurveAt(kAlignerOther, x);
        row[static_cast<size_t>(k)] = w;
        sum += w;
    }
    if (sum > 0.0)
        for (double& v : row)
            v /= sum;
    return row;
}

// Removes every second region per round, so 5 regions become 3, then 2, then 1, and a frame is
// moved a few times instead of once per region. Going from the back keeps the remaining indices
// valid, and the neighbours of a removed region are not themselves removed in that round.
void CHmmTrainer::MergeIntoLastRegion(CSmsTrack& track)
{
    track.BatchLayoutEdits([&track] {
        while (track.GetRegionCount() > 1) {
            const int before = track.GetRegionCount();
            for (int r = before - 2; r >= 0; r -= 2)
                track.RemoveRegion(r, /*giveFramesToNeighbour=*/1);
            if (track.GetRegionCount() == before)
                return; // the track refuses edits
        }
    });
}

// Only the pointers are kept, so both files must stay alive while training runs. Without an
// observations file the symbols come from the frames of the collection's own regions.
void CHmmTrainer::SetEstimationCollection(CSmsFile* collection, CSmsFile* observations)
{
    estimation_ = collection;
    estimationObservations_ = observations;
}

void CHmmTrainer::SetDatabaseCollection(CSmsFile* collection, CSmsFile* observations)
{
    database_ = collection;
    databaseObservations_ = observations;
}

// Codes above 127 are refused even if the dictionary has such a unit. Stream sizes are compared
// only for streams in use; a fitting unit can be indexed by any accepted observation without
// further checks.
bool CHmmTrainer::UnitFits(int unit) const
{
    if (unit < 0 || unit >= unitCount_ || unit > 127)
        return false;
    const CHmm* model = units_[static_cast<size_t>(unit)];
    if (!model || model->GetStateCount() <= 0 || model->GetStreamCount() < kStreams)
        return false;
    for (int m = 0; m < kStreams; ++m)
        if (sizes_[static_cast<size_t>(m)] > 0 && model->GetStreamSize(m) != sizes_[static_cast<size_t>(m)])
            return false;
    return true;
}

// The gatekeeper for symbol indices: Viterbi and the counting loops index the output rows without
// a bounds check, so each observation must pass here first. Streams of size 0 are not checked, as
// nobody reads their symbols. On failure the reason is written through refusal, which must not be
// null.
bool CHmmTrainer::ObservationFits(const Observation& o, std::string* refusal) const
{
    for (int m = 0; m < kStreams; ++m) {
        const int size = sizes_[static_cast<size_t>(m)];
        const int index = o[static_cast<size_t>(m)];
        if (size > 0 && (index < 0 || index >= size)) {
            // The stream by its name; -1 is what a stream that quantises nothing gives a frame.
            const char* stream = CCodebook::GetStreamName(m);
            char text[200];
            if (index < 0)
                std::snprintf(text, sizeof text,
                              "a frame has no %s symbol (index %d): the codebook's %s stream does not quantise it",
                              stream, index, stream);
            else
                std::snprintf(text, sizeof text, "the %s symbol index %d lies outside the codebook's %s stream 0..%d",
                              stream, index, stream, size - 1);
            *refusal = text;
            return false;
        }
    }
    return true;
}

void CHmmTrainer::Refuse(const std::string& text)
{
    refusals_.push_back(text);
    platform::messages().show(text);
}

// A transcription takes precedence over the regions; without one, each region counts as one unit,
// in track order.
std::vector<unsigned char> CHmmTrainer::UnitSequence(const CSmsTrack& track)
{
    if (const std::vector<uint8_t>* transcription = track.GetTranscription())
        return {transcription->begin(), transcription->end()};
    std::vector<unsigned char> units;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        units.push_back(track.GetRegion(r)->GetPhoneticUnit());
    return units;
}

// Fills one frame count per region and one observation per frame, in track order. With an
// observation file, the frames come consecutively from the first region of its track: regions of 3
// and 4 frames read frames 0..2 and 3..6. On failure it returns false with a sentence fragment
// that callers put behind their "refused" heading, and the vectors may be partly filled.
bool CHmmTrainer::GatherObservations(const CSmsFile* collection, const CSmsFile* observationFile, int file,
                                     std::vector<int>* regionFrames, std::vector<Observation>* observations,
                                     std::string* refusal) const
{
    regionFrames->clear();
    observations->clear();
    const CSmsTrack* track = collection ? collection->GetTrack(file, 0) : nullptr;
    if (!track) {
        *refusal = "has no track";
        return false;
    }
    const double period = track->GetFramePeriod();
    if (!(period > 0.0) || !std::isfinite(period)) {
        *refusal = "has a frame period of 0";
        return false;
    }
    const CSmsRegion* source = nullptr;
    if (observationFile) {
        const CSmsTrack* observed = observationFile->GetTrack(file, 0);
        source = observed && observed->GetRegionCount() > 0 ? observed->GetRegion(0) : nullptr;
        if (!source) {
            *refusal = "has no observation track";
            return false;
        }
    }
    const int available = source ? source->GetFrameCount() : 0;
    long long running = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        long long n = DurationFrames(region->GetDuration(), period);
        // Without an observation file a region cannot supply more frames than it holds, so a
        // longer duration is cut down; with one, a shortage refuses the whole file.
        if (!source)
            n = std::min<long long>(n, region->GetFrameCount());
        else if (running + n > available) {
            char text[160];
            std::snprintf(text, sizeof text, "needs %lld observation frames, the observation track holds %d",
                          running + n, available);
            *refusal = text;
            return false;
        }
        regionFrames->push_back(static_cast<int>(n));
        for (long long k = 0; k < n; ++k) {
            const CSmsFrame* frame = source ? source->GetFrame(static_cast<int>(running + k))
                                            : region->GetFrame(static_cast<int>(k));
            Observation o;
            o.fill(-1);
            const int32_t* indices = frame ? frame->GetCodebookIndices() : nullptr;
            for (int m = 0; indices && m < kStreams && m < frame->GetCodebookIndexCount(); ++m)
                o[static_cast<size_t>(m)] = indices[m];
            if (!ObservationFits(o, refusal)) {
                char where[64];
                std::snprintf(where, sizeof where, " (region %d, frame %lld)", r, k);
                *refusal += where;
                return false;
            }
            observations->push_back(o);
        }
        running += n;
    }
    return true;
}

// Zeroes the models themselves, because estimation counts straight into them. A model whose
// streams do not match is reallocated with the trainer's sizes and its old state count, which
// makes it usable; one without states is left alone. Histograms are replaced only for the initial
// estimate.
void CHmmTrainer::ResetUnitsForEstimation(bool histograms)
{
    for (int u = 0; u < unitCount_; ++u) {
        CHmm* model = units_[static_cast<size_t>(u)];
        occupancy_[static_cast<size_t>(u)].assign(occupancy_[static_cast<size_t>(u)].size(), 0);
        if (!model || model->GetStateCount() <= 0)
            continue;
        if (!UnitFits(u))
            model->Allocate(model->GetStateCount(), kStreams, sizes_.data());
        else
            model->Reset();
        if (histograms) {
            PhoneticUnit* unit = dictionary_->GetUnit(u);
            unit->durationHistogram = NewHistogram();
            unit->energyHistogram = NewHistogram();
        }
    }
}

int CHmmTrainer::EstimateInitialModels(CSmsFile* collection, CSmsFile* observations, platform::ProgressSink* progress)
{
    return Estimate(collection, observations, progress, /*perState=*/false);
}

int CHmmTrainer::EstimateFromStateSegmentation(CSmsFile* collection, CSmsFile* observations,
                                               platform::ProgressSink* progress)
{
    return Estimate(collection, observations, progress, /*perState=*/true);
}

// Shared core of both estimates. Without perState a region is a whole unit, divided evenly among
// its states; with perState a region is a single state, and successive regions step through the
// unit's states. Raw counts go into the models and are normalised at the end. Refused files are
// reported and skipped, and the result is 0 either way.
int CHmmTrainer::Estimate(CSmsFile* collection, CSmsFile* observations, platform::ProgressSink* progress, bool perState)
{
    if (progress)
        progress->step(0.0f, "Initialiazing models", 0.0f);
    ResetUnitsForEstimation(!perState);
    int counter = 0;
    int state = 0;
    const int files = collection ? collection->GetGenericCount() : 0;
    std::vector<int> regionFrames;
    std::vector<Observation> frames;
    for (int g = 0; g < files; ++g) {
        std::string refusal;
        const CSmsTrack* track = collection->GetTrack(g, 0);
        bool fits = GatherObservations(collection, observations, g, &regionFrames, &frames, &refusal);
        // All region codes are checked before anything is counted, so a refused file leaves no
        // partial counts in the models.
        for (int r = 0; fits && r < track->GetRegionCount(); ++r) {
            const int code = track->GetRegion(r)->GetPhoneticUnit();
            if (!UnitFits(code)) {
                char text[96];
                std::snprintf(text, sizeof text, "region %d has the unit code %d, which is no unit of the dictionary", r,
                              code);
                refusal = text;
                fits = false;
            }
        }
        if (!fits) {
            char text[64];
            std::snprintf(text, sizeof text, "Training file %d refused: ", g);
            Refuse(text + refusal);
            continue;
        }
        size_t offset = 0;
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            ++counter;
            if (progress)
                progress->step(static_cast<float>(counter), "Building estimation models matrix", 0.0f);
            const int u = track->GetRegion(r)->GetPhoneticUnit();
            CHmm& model = *units_[static_cast<size_t>(u)];
            std::vector<int>& occupancy = occupancy_[static_cast<size_t>(u)];
            const int N = model.GetStateCount();
            const int n = regionFrames[static_cast<size_t>(r)];
            // Counts frame k of state j. Each frame but the state's last counts as staying, the
            // last as moving on: 3 frames give 2 and 1, later 2/3 and 1/3. In the unit's final
            // state the last frame counts no transition, so 4 frames give a self loop of 3/4, and
            // the missing quarter is the exit probability that the composite model derives.
            auto count = [&](int j, int k, int end, int lastState) {
                if (k < end - 1)
                    model.Transition(j, j) += 1.0;
                else if (j < lastState)
                    model.Transition(j, j + 1) += 1.0;
                occupancy[static_cast<size_t>(j)] += 1;
                const Observation& o = frames[offset + static_cast<size_t>(k)];
                for (int m = 0; m < kStreams; ++m)
                    if (sizes_[static_cast<size_t>(m)] > 0)
                        model.Outputs(m, j)[o[static_cast<size_t>(m)]] += 1.0;
                return o;
            };
            if (!perState) {
                PhoneticUnit* unit = dictionary_->GetUnit(u);
                AddToBin(unit->durationHistogram.get(), n);
                // A region with fewer frames than states adds to the duration histogram but to no
                // model, since some state would get nothing.
                if (n >= N) {
                    const int f = n / N;
                    for (int j = 0; j < N; ++j) {
                        // The last state takes the remainder: 10 frames over 3 states give f = 3
                        // and the ranges 0..2, 3..5 and 6..9.
                        const int end = j == N - 1 ? n : (j + 1) * f;
                        for (int k = j * f; k < end; ++k) {
                            const Observation o = count(j, k, end, N - 1);
                            AddToBin(unit->energyHistogram.get(), o[0]);
                        }
                    }
                }
            } else {
                // The state index carries over from region to region and from file to file, so the
                // regions must come in state order. It wraps after the unit's last state, and also
                // when the next unit has fewer states. A region without frames still advances it.
                if (state >= N)
                    state = 0;
                for (int k = 0; k < n; ++k)
                    count(state, k, n, N - 1);
                state = state + 1 >= N ? 0 : state + 1;
            }
            offset += static_cast<size_t>(n);
        }
    }
    if (progress)
        progress->step(static_cast<float>(counter), "Calculating estimation models", 0.0f);
    NormaliseUnits(occupancy_, /*clearCounts=*/false, /*estimated=*/true);
    return 0;
}

// Turns counts into probabilities. With estimated set, the counts lie in the model itself and are
// converted in place; clearCounts must then be false, or the fresh values would be wiped.
// Otherwise the counts come from the separate counting models.
void CHmmTrainer::NormaliseUnits(const Occupancy& occupancy, bool clearCounts, bool estimated)
{
    for (int u = 0; u < unitCount_; ++u) {
        CHmm* model = units_[static_cast<size_t>(u)];
        CHmm* counts = estimated ? model : counts_[static_cast<size_t>(u)].get();
        if (!model || !counts || !UnitFits(u))
            continue;
        const int N = model->GetStateCount();
        for (int j = 0; j < N; ++j) {
            const int c = occupancy[static_cast<size_t>(u)][static_cast<size_t>(j)];
            for (int k = j; k <= std::min(j + 1, N - 1); ++k) {
                // Divides by the frames spent in the state and then moves exact 0 and 1 inwards: a
                // state seen 4 times and never left gets 0.999 for staying and 0.001 for moving
                // on. A probability of 0 would become kLogZero and close the link for good; a
                // state never seen gets 0.001 for both.
                double v = c != 0 ? counts->Transition(j, k) / c : 0.0;
                if (v == 0.0)
                    v = 0.001;
                else if (v == 1.0)
                    v = 0.999;
                model->Transition(j, k) = v;
                if (clearCounts)
                    counts->Transition(j, k) = 0.0;
            }
            for (int m = 0; m < kStreams; ++m) {
                const int S = sizes_[static_cast<size_t>(m)];
                if (S <= 0)
                    continue;
                double* out = model->Outputs(m, j);
                double* in = counts->Outputs(m, j);
                for (int s = 0; s < S; ++s) {
                    // Smoothing spreads one imaginary frame evenly over the symbols. With S = 4
                    // and 3 frames all on one symbol, that symbol gets 3.25 / 4 = 0.8125 and the
                    // others 0.0625 each, which again sums to 1. A state never seen becomes
                    // uniform at 1 / S.
                    out[s] = (in[s] + 1.0 / S) / (c + 1.0);
                    if (clearCounts)
                        in[s] = 0.0;
                }
            }
        }
    }
}

// Clears the counts and the occupancy in the same call; if either survived, the next pass would
// divide by frames that do not match its counts.
int CHmmTrainer::ReestimateModels(Occupancy& occupancy)
{
    NormaliseUnits(occupancy, /*clearCounts=*/true, /*estimated=*/false);
    for (std::vector<int>& row : occupancy)
        std::fill(row.begin(), row.end(), 0);
    return 0;
}

// Chains the units strictly from left to right, each state leading only to itself and the next,
// with no pauses inserted. Units of 3 and 2 states give 5 composite states with unitFirst 0 and 3.
// A unit that does not fit returns 1 and leaves the composite empty.
int CHmmTrainer::BuildCompositeModel(const std::vector<unsigned char>& units)
{
    composite_ = Composite{};
    for (unsigned char u : units)
        if (!UnitFits(u))
            return 1;
    composite_.logOutputs.resize(static_cast<size_t>(unitCount_));
    std::vector<bool> done(static_cast<size_t>(unitCount_), false);
    const int L = static_cast<int>(units.size());
    for (int p = 0; p < L; ++p) {
        const int u = units[static_cast<size_t>(p)];
        const CHmm& model = *units_[static_cast<size_t>(u)];
        const int N = model.GetStateCount();
        composite_.unitFirst.push_back(composite_.GetStateCount());
        for (int i = 0; i < N; ++i) {
            composite_.unit.push_back(u);
            composite_.state.push_back(i);
            composite_.self.push_back(LogOf(model.Transition(i, i)));
            // Inside a unit the model's own link is used; from its last state the exit is what the
            // self loop leaves. The last state of the whole chain keeps 0, so nothing leads out of
            // it.
            double forward = 0.0;
            if (i < N - 1)
                forward = model.Transition(i, i + 1);
            else if (p < L - 1)
                forward = 1.0 - model.Transition(i, i);
            composite_.forward.push_back(LogOf(forward));
        }
        // The log rows are stored per unit code, so a unit occurring several times in the sequence
        // is converted once.
        if (!done[static_cast<size_t>(u)]) {
            done[static_cast<size_t>(u)] = true;
            for (int m = 0; m < kStreams; ++m) {
                const int S = sizes_[static_cast<size_t>(m)];
                if (S <= 0)
                    continue;
                std::vector<double>& rows = composite_.logOutputs[static_cast<size_t>(u)][static_cast<size_t>(m)];
                rows.resize(static_cast<size_t>(N) * S);
                for (int i = 0; i < N; ++i)
                    for (int s = 0; s < S; ++s)
                        rows[static_cast<size_t>(i) * S + s] = LogOf(model.Outputs(m, i)[s]);
            }
        }
    }
    composite_.initial.assign(composite_.unit.size(), kLogZero);
    if (!composite_.initial.empty())
        composite_.initial[0] = 0.0;
    return 0;
}

// Needs the composite model, whose state count sets the row length, and must precede Viterbi with
// the same frame count.
int CHmmTrainer::AllocateViterbi(int frames)
{
    const size_t N = composite_.unit.size();
    scores_[0].assign(N, kLogZero);
    scores_[1].assign(N, kLogZero);
    const size_t cells = static_cast<size_t>(std::max(frames, 0)) * N;
    // Emptying the old trellis first means that reserve has no stale cells to carry over.
    if (keepTrellis_ && cells > backPointers_.capacity()) {
        // Room for somewhat longer files of the pass, so that they reuse this trellis.
        backPointers_ = {};
        backPointers_.reserve(std::max(cells, std::min(cells + cells / 4, static_cast<size_t>(kMaxTrellisCells))));
    }
    backPointers_.assign(cells, 0);
    path_.assign(static_cast<size_t>(std::max(frames, 0)), 0);
    total_ = 0.0;
    return 0;
}

// Does nothing while a pass keeps its trellis. The path and the total score are never cleared
// here, so callers may still read them afterwards.
int CHmmTrainer::FreeViterbi(int)
{
    if (keepTrellis_)
        return 0;
    scores_[0] = {};
    scores_[1] = {};
    backPointers_ = {};
    return 0;
}

// Finds the best path that starts in state 0 and ends in the last state, leaving it in path_ and
// its log score in total_. The composite must be built, the trellis allocated for these frames and
// the observations checked beforehand. An impossible path is no error code: the return is 0 and
// total_ is kLogZero.
int CHmmTrainer::Viterbi(int frames, const std::vector<Observation>& observations, const CSmsTrack* constraint)
{
    const Composite& c = composite_;
    const int N = c.GetStateCount();
    const int T = std::min(frames, static_cast<int>(observations.size()));
    if (T <= 0 || N <= 0) {
        total_ = kLogZero;
        return 0;
    }
    auto emission = [&](int j, const Observation& o) {
        double sum = 0.0;
        const int u = c.unit[static_cast<size_t>(j)];
        const int i = c.state[static_cast<size_t>(j)];
        for (int m = 0; m < kStreams; ++m) {
            const int S = sizes_[static_cast<size_t>(m)];
            if (S > 0)
                sum += c.logOutputs[static_cast<size_t>(u)][static_cast<size_t>(m)]
                                   [static_cast<size_t>(i) * S + o[static_cast<size_t>(m)]];
        }
        return sum;
    };

    // The one state each constrained frame keeps (-2: the forcings disagree, none survives).
    std::vector<int> forced(static_cast<size_t>(T), -1);
    if (constraint && constraint->GetFramePeriod() > 0.0) {
        const double period = constraint->GetFramePeriod();
        const int units = static_cast<int>(c.unitFirst.size());
        long long first = 0;
        long long previousFrames = 0;
        int previousStates = 0;
        auto force = [&](long long frame, int state) {
            if (frame < 0 || frame >= T)
                return;
            int& slot = forced[static_cast<size_t>(frame)];
            slot = slot == -1 || slot == state ? state : -2;
        };
        // Pins the path to the region boundaries. A first region of 5 frames with 3 states and a
        // second of 4 frames with 2 states keep state 2 at frame 4, state 3 at frame 5 and state 4
        // at frame 8. Regions with fewer frames than states are not pinned at their end, nor is
        // the start after them, because the path cannot get through such a unit in time.
        for (int r = 0; r < constraint->GetRegionCount() && r < units && first < T; ++r) {
            const long long n = DurationFrames(constraint->GetRegion(r)->GetDuration(), period);
            const int begin = c.unitFirst[static_cast<size_t>(r)];
            const int end = r + 1 < units ? c.unitFirst[static_cast<size_t>(r) + 1] : N;
            const int states = end - begin;
            if (r > 0 && previousFrames >= previousStates)
                force(first, begin);
            if (n >= states && n > 0)
                force(first + n - 1, end - 1);
            previousFrames = n;
            previousStates = states;
            first += n;
        }
    }

    std::vector<double>* previous = &scores_[0];
    std::vector<double>* current = &scores_[1];
    std::fill(previous->begin(), previous->end(), kLogZero);
    for (int j = 0; j < N; ++j)
        if (c.initial[static_cast<size_t>(j)] > kLogZero)
            (*previous)[static_cast<size_t>(j)] = c.initial[static_cast<size_t>(j)] + emission(j, observations[0]);
    std::fill(backPointers_.begin(), backPointers_.begin() + N, 0);
    for (int t = 1; t < T; ++t) {
        int* back = backPointers_.data() + static_cast<size_t>(t) * N;
        const Observation& o = observations[static_cast<size_t>(t)];
        // The chain advances at most one state per frame, so frame t can reach state t at the
        // furthest and the states beyond need no search.
        const int reach = std::min(t + 1, N);
        for (int j = 0; j < reach; ++j) {
            double best = kLogZero;
            int from = -1;
            if (j >= 1) {
                const double s = (*previous)[static_cast<size_t>(j) - 1];
                const double a = c.forward[static_cast<size_t>(j) - 1];
                if (s > kLogZero && a > kLogZero) {
                    best = s + a;
                    from = j - 1;
                }
            }
            const double s = (*previous)[static_cast<size_t>(j)];
            const double a = c.self[static_cast<size_t>(j)];
            // On a tie the step from the previous state wins, as staying must score strictly
            // better.
            if (s > kLogZero && a > kLogZero && (from < 0 || s + a > best)) {
                best = s + a;
                from = j;
            }
            if (from >= 0) {
                (*current)[static_cast<size_t>(j)] = best + emission(j, o);
                back[j] = from;
            } else {
                (*current)[static_cast<size_t>(j)] = kLogZero;
            }
        }
        // The two score rows are swapped each frame, so these entries must be overwritten or
        // scores from an earlier use would come back to life.
        for (int j = reach; j < N; ++j)
            (*current)[static_cast<size_t>(j)] = kLogZero;
        const int keep = forced[static_cast<size_t>(t)];
        // Applied after the whole row is computed, so a kept state retains its score and the rest
        // die; -2 matches no state and ends all paths.
        if (keep != -1)
            for (int j = 0; j < N; ++j)
                if (j != keep)
                    (*current)[static_cast<size_t>(j)] = kLogZero;
        std::swap(previous, current);
    }
    // Only a path that has reached the last state counts, which takes at least as many frames as
    // there are states: 4 frames cannot cross a chain of 5.
    total_ = (*previous)[static_cast<size_t>(N) - 1];
    if (!(total_ > kLogZero)) {
        total_ = kLogZero;
        return 0;
    }
    path_[static_cast<size_t>(T) - 1] = N - 1;
    // Walks backwards, each pointer in row t naming the state held at frame t - 1.
    for (int t = T - 1; t > 0; --t)
        path_[static_cast<size_t>(t) - 1] = backPointers_[static_cast<size_t>(t) * N + path_[static_cast<size_t>(t)]];
    return 0;
}

// Aligns one file, adds its counts and rewrites its track with one region per state. The composite
// must already be built from this file's unit sequence. Each refusal happens before the first
// count and the first edit, so a refused file leaves counts and track as they were; it returns 1.
// On success total_ still holds the file's score for the caller.
int CHmmTrainer::SegmentAndReestimate(int file, Occupancy& occupancy, int estimation, const CSmsTrack* constraint,
                                      platform::ProgressSink* progress)
{
    CSmsFile* collection = estimation ? estimation_ : database_;
    CSmsFile* observationFile = estimation ? estimationObservations_ : databaseObservations_;
    CSmsTrack* track = collection ? collection->GetTrack(file, 0) : nullptr;
    char head[64];
    std::snprintf(head, sizeof head, "Training file %d refused: ", file);
    if (!track) {
        Refuse(std::string(head) + "has no track");
        return 1;
    }
    const std::vector<unsigned char> units = UnitSequence(*track);
    const Composite& c = composite_;
    // Compares the composite with the track's units, since a chain left over from another file
    // would assign the counts to the wrong units.
    bool matches = !units.empty() && units.size() == c.unitFirst.size();
    for (size_t p = 0; matches && p < units.size(); ++p)
        matches = c.unit[static_cast<size_t>(c.unitFirst[p])] == units[p];
    if (!matches) {
        Refuse(std::string(head) + "its unit sequence is empty or holds a code that is no unit of the dictionary");
        return 1;
    }
    LevelProgress level(progress);
    level.Set(2, observationFile ? "Segmentation and reestimation - Reading temporal file..."
                                 : "Segmentation and reestimation - Getting observations...");
    std::vector<int> regionFrames;
    std::vector<Observation> observations;
    std::string refusal;
    if (!GatherObservations(collection, observationFile, file, &regionFrames, &observations, &refusal)) {
        Refuse(head + refusal);
        return 1;
    }
    const int N = c.GetStateCount();
    const long long T = static_cast<long long>(observations.size());
    // T is a long long, so the product cannot overflow an int before it is compared with the
    // limit.
    if (T * N > kMaxTrellisCells) {
        Refuse(std::string(head) + "its Viterbi trellis is too large");
        return 1;
    }
    const int frames = static_cast<int>(T);
    for (int t = 0; t < frames; ++t)
        level.Set(3 + static_cast<int>(static_cast<long long>(t) * 100 / std::max(frames, 1)),
                  "Segmentation and reestimation - Updating observations...");
    level.Set(103, "Segmentation and reestimation - Initializing viterbi...");
    AllocateViterbi(frames);
    level.Set(104, "Segmentation and reestimation - Doing viterbi...");
    Viterbi(frames, observations, constraint);
    if (!(total_ > kLogZero)) {
        FreeViterbi(frames);
        Refuse(std::string(head) + "its model cannot reach its last state in its frames");
        return 1;
    }

    // Must come after Viterbi, because the constraint may be this same track and its region
    // durations are read there. From here on the track is one region waiting to be cut.
    MergeIntoLastRegion(*track);
    const double period = track->GetFramePeriod();
    level.Set(105, "Segmentation and reestimation - Finding best path...");
    // One region per state of the path: the frame each starts at (after the first), its unit and kind.
    std::vector<int> starts;
    std::vector<uint8_t> regionUnits;
    std::vector<int> regionKinds;
    starts.reserve(static_cast<size_t>(N));
    regionUnits.reserve(static_cast<size_t>(N));
    regionKinds.reserve(static_cast<size_t>(N));
    size_t p = 0;
    int i = 0;
    int kind = CSmsRegion::kVoicedRelease;
    const int L = static_cast<int>(units.size());
    for (int t = 0; t < frames && p < static_cast<size_t>(L); ++t) {
        const int u = units[p];
        const int Nu = units_[static_cast<size_t>(u)]->GetStateCount();
        CHmm& counts = *counts_[static_cast<size_t>(u)];
        // The path moves one state at a time, so p and i can follow it by counting changes. Moving
        // within a unit counts as a forward transition, leaving the unit counts as none, and the
        // file's last frame counts as staying. A state held for 4 frames and then left at a unit's
        // end thus gets 3 self counts over an occupancy of 4.
        const bool change = t < frames - 1 && path_[static_cast<size_t>(t)] != path_[static_cast<size_t>(t) + 1];
        if (change && i + 1 < Nu)
            counts.Transition(i, i + 1) += 1.0;
        else if (!change)
            counts.Transition(i, i) += 1.0;
        const Observation& o = observations[static_cast<size_t>(t)];
        for (int m = 0; m < kStreams; ++m)
            if (sizes_[static_cast<size_t>(m)] > 0)
                counts.Outputs(m, i)[o[static_cast<size_t>(m)]] += 1.0;
        occupancy[static_cast<size_t>(u)][static_cast<size_t>(i)] += 1;
        // Each change closes a region, recorded with the unit and kind of the state being left.
        // The kind alternates per unit, so the states of one unit share it. The region still open
        // at the end is not recorded and is labelled after the loop.
        if (change) {
            starts.push_back(t + 1);
            regionUnits.push_back(static_cast<uint8_t>(u));
            regionKinds.push_back(kind);
            if (++i >= Nu) {
                ++p;
                i = 0;
                kind = kind == CSmsRegion::kVoicedRelease ? CSmsRegion::kUnvoicedPlosive : CSmsRegion::kVoicedRelease;
            }
        }
        level.Set(105 + static_cast<int>(static_cast<long long>(t) * 100 / frames),
                  "Segmentation and reestimation - Finding best path...");
    }
    // The path visits all N states, so there are N - 1 starts and the cuts give N regions. Labels
    // can be set only once the indices are final.
    SplitAtFrames(*track, 0, starts, 0, static_cast<int>(starts.size()), period);
    for (size_t r = 0; r < starts.size(); ++r)
        if (CSmsRegion* region = track->GetRegion(static_cast<int>(r))) {
            region->SetPhoneticUnit(regionUnits[r]);
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
            region->SetKind(regionKinds[r]);
        }
    level.Set(205, "Segmentation and reestimation - Freeing temporal memory...");
    // The minimum covers a track that refused the cuts and has fewer than N regions.
    const int last = std::min(N - 1, track->GetRegionCount() - 1);
    if (CSmsRegion* region = track->GetRegion(last)) {
        region->SetPhoneticUnit(units.back());
        region->SetKind(kind);
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    }
    FreeViterbi(frames);
    return 0;
}

void CHmmTrainer::RefuseSequence(int file)
{
    Refuse("Training file " + std::to_string(file) +
           " refused: its unit sequence holds a code that is no unit of the dictionary");
}

// Alternates a segmentation pass with re-estimation. With singlePass set, it covers the database
// files alone and returns with the counts and occupancy still unnormalised. Otherwise the models
// are updated even after the pass that ends the loop.
int CHmmTrainer::Train(int singlePass)
{
    for (std::vector<int>& row : occupancy_)
        std::fill(row.begin(), row.end(), 0);
    passTotals_.clear();
    double previous = kLogZero;
    constexpr int kMaxPasses = 10000;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const double total = TrainPass(occupancy_, singlePass != 0);
        passTotals_.push_back(total);
        if (singlePass)
            return 0;
        ReestimateModels(occupancy_);
        // Stops once the total log score gains no more than 0.001; the negated comparison also
        // stops on NaN. The first pass is compared with kLogZero, so an ordinary total leads to at
        // least a second one.
        if (!(total - previous > 0.001))
            break;
        previous = total;
    }
    return 0;
}

// Segments the database files freely and then, unless databaseOnly is set, the estimation files
// held to their own region boundaries. Returns the summed log scores of the files that succeeded;
// refused ones add nothing. step is called with a running position over both groups, even for a
// file without a track.
double CHmmTrainer::TrainPass(Occupancy& occupancy, bool databaseOnly, const FileStep& step)
{
    // Keeps one trellis for all files of the pass. The destructor must lower the flag before
    // calling FreeViterbi, which would otherwise do nothing, and it runs on each way out of the
    // pass.
    struct TrellisKept {
        explicit TrellisKept(CHmmTrainer& t) : trainer(t) { trainer.keepTrellis_ = true; }
        ~TrellisKept()
        {
            trainer.keepTrellis_ = false;
            trainer.FreeViterbi(0);
        }
        CHmmTrainer& trainer;
    } kept(*this);
    double total = 0.0;
    int position = 0;
    const int files = database_ ? database_->GetGenericCount() : 0;
    for (int f = 0; f < files; ++f) {
        // A selection of -1 takes all database files; it does not restrict the estimation files.
        if (selectedDatabaseFile_ != -1 && f != selectedDatabaseFile_)
            continue;
        const CSmsTrack* track = database_->GetTrack(f, 0);
        if (step)
            step(position++, false, f);
        if (!track)
            continue;
        if (BuildCompositeModel(UnitSequence(*track)) != 0) {
            RefuseSequence(f);
            continue;
        }
        if (SegmentAndReestimate(f, occupancy, /*estimation=*/0, nullptr, nullptr) == 0)
            total += total_;
        composite_ = Composite{};
    }
    if (databaseOnly)
        return total;
    const int estimationFiles = estimation_ ? estimation_->GetGenericCount() : 0;
    for (int f = 0; f < estimationFiles; ++f) {
        CSmsTrack* track = estimation_->GetTrack(f, 0);
        if (step)
            step(position++, true, f);
        if (!track)
            continue;
        if (BuildCompositeModel(UnitSequence(*track)) != 0) {
            RefuseSequence(f);
            continue;
        }
        if (SegmentAndReestimate(f, occupancy, /*estimation=*/1, track, nullptr) == 0) {
            // Segmentation left one region per state, while the constraint of the next pass needs
            // one per unit. For a unit of 3 states, two removals at r leave a single region there,
            // and r then moves on to the next unit. The last region is never removed.
            for (int r = 0; r < track->GetRegionCount(); ++r) {
                const int n = dictionary_->GetUnitStateCount(track->GetRegion(r)->GetPhoneticUnit());
                for (int k = 1; k < n && r + 1 < track->GetRegionCount(); ++k)
                    track->RemoveRegion(r, /*giveFramesToNeighbour=*/1);
            }
            total += total_;
        }
        composite_ = Composite{};
    }
    return total;
}
