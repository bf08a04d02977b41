/*
 * Cuts incoming sound into regions frame by frame and, in step with it, follows a position in a
 * reference track. AddFrame scores the frame against a phoneme preset, measures its periodicity,
 * picks a kind and closes the current region into the output track when that kind changes. Follow
 * then works from what AddFrame left behind (last frame, its time, the cost slots, the open
 * region), so it belongs after it. It refreshes running means and distances to nearby reference
 * regions, and DecideJump picks a region whose playing time GetJumpTime works out. Jumps are
 * chosen from a window of note units, which the constructor condenses from the reference regions.
 */
#include "analysis/SmsRegionSegmenter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "analysis/FrameMeasures.h"
#include "analysis/RingCorrelation.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr int kVowelAndNasalGroup = 0x3E00; // classes 9 to 13
constexpr float kOneThird = 0.33333334f;

// A null frame counts as unvoiced, so an absent look-ahead frame lets a voiced region end.
bool IsVoiced(const CSmsFrame* frame)
{
    return frame && frame->GetPitch() > 0.0f;
}

// A frame without a classification record is left as it is. The kind is stored in 8 bits.
void SetFrameKind(CSmsFrame* frame, int kind)
{
    if (SmsFrameClassification* record = frame->GetClassification())
        record->regionKind = static_cast<uint8_t>(kind);
}

// The frame loses its pitch: the no-pitch value of the form it holds its pitch in.
void MakeUnvoiced(CSmsFrame* frame)
{
    // 0 cents would be a real pitch, so the cents form needs -FLT_MAX as its mark; in the other
    // form 0 serves.
    frame->SetStoredPitch((frame->GetFlags() & CSmsFrame::PitchInCents) ? -FLT_MAX : 0.0f);
}

// Index 0 is the oldest entry and N - 1 the newest: shifting d into {a, b, c} gives {b, c, d}.
// Anything that needs the entry about to drop out must read it before this call.
template <typename T, size_t N> void ShiftIn(std::array<T, N>& history, const T& value)
{
    std::rotate(history.begin(), history.begin() + 1, history.end());
    history[N - 1] = value;
}

} // namespace

float RoundToMultiple(float a, float b)
{
    return b * std::max(std::trunc(a / b + 0.5f), 1.0f);
}

// Bit n of a mask stands for class n, and two classes are compatible when their masks share a bit.
// Class 2 (30, bits 1 to 4) goes with both 1 (bit 1) and 3 (bits 3 and 4), yet 1 and 3 do not go
// together, so compatibility does not carry over. Class 0, classes from 14 up and out-of-range
// numbers such as -1 give 0, which matches nothing, not even itself.
int CSmsRegionSegmenter::ClassGroup(int cls)
{
    static constexpr int kGroups[kClassCount] = {0,      2,      30,     24, 24, 32, 448, 448, 448, 0x3E00, 0x3E00,
                                                 0x3E00, 0x3E00, 0x3E00, 0,  0,  0,  0,   0,   0,   0};
    return cls >= 0 && cls < kClassCount ? kGroups[cls] : 0;
}

CSmsRegionSegmenter::CSmsRegionSegmenter(int samplingRate, CSmsAnalysisParams* params, CSmsTrack* reference,
                                         CSynthesisParams* output)
    : CSmsRegionAnalyzer(samplingRate, params), synthesisParams_(output), reference_(reference)
{
    // BuildNoteUnits writes into units_ by index, so the array must have its full size first.
    units_.resize(kMaxNoteUnits);
    BuildNoteUnits();
    // One record per reference region, sized once here. The follower checks indices against this
    // size, so a region added to the reference later would have no record.
    follow_.resize(reference_ ? static_cast<size_t>(reference_->GetRegionCount()) : 0);
}

CSmsRegionSegmenter::~CSmsRegionSegmenter() = default;

// ---- Reference regions ----

double CSmsRegionSegmenter::RegionStart(int region) const
{
    return reference_ ? reference_->GetRegionStart(region) : 0.0;
}

double CSmsRegionSegmenter::RegionDuration(int region) const
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    return r ? r->GetDuration() : 0.0;
}

// A region that cannot be found gives kNoKind, which equals none of the kinds the callers test
// for.
int CSmsRegionSegmenter::RegionKind(int region) const
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    return r ? r->GetKind() : CSmsRegion::kNoKind;
}

// The -1 for a region that cannot be found may go straight into ClassGroup, which turns it into an
// empty group.
int CSmsRegionSegmenter::RegionLabel(int region) const
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    return r ? r->GetPhoneticUnit() : -1;
}

// ---- Note units ----

int CSmsRegionSegmenter::BuildNoteUnits()
{
    // Condenses the regions into alternating stretches a jump can aim at. A voiced unit is an
    // optional attack, one steady or articulation region and the releases after it; an unvoiced
    // unit is a run of fricatives, plosives and silences. Silence, attack, steady, release,
    // fricative become three units with regions 0, 2 and 4. Building stops quietly at
    // kMaxNoteUnits.
    std::fill(units_.begin(), units_.end(), NoteUnit{});
    int u = 0;
    const int n = reference_ ? reference_->GetRegionCount() : 0;
    for (int i = 0; i < n && u < kMaxNoteUnits; ++i) {
        const int k = RegionKind(i);
        const double d = RegionDuration(i);
        const double s = RegionStart(i);
        NoteUnit& unit = units_[static_cast<size_t>(u)];
        if (k == CSmsRegion::kVoicedAttack || k == CSmsRegion::kVoicedSteadyState ||
            k == CSmsRegion::kVoicedArticulation) {
            unit.voiced = 1;
            unit.region = k == CSmsRegion::kVoicedAttack ? i + 1 : i;
            unit.regionCount += 1;
            unit.duration += d;
            unit.classLabel = 0;
            // An attack leaves u where it is, so the next region adds to the same unit. The unit's
            // region and start are those of the steady or articulation region, while its duration
            // includes the attack.
            if (k != CSmsRegion::kVoicedAttack) { // an attack joins the unit of the region after it
                unit.classLabel = RegionLabel(i);
                unit.kind = k;
                unit.start = s;
                unit.region = i;
                ++u;
            }
        } else if (k == CSmsRegion::kVoicedRelease) {
            // The unit was already closed when its steady region came, so the release is added to
            // the one before u. A release at the very start of the track has no unit to join and
            // is dropped.
            if (u > 0) {
                units_[static_cast<size_t>(u - 1)].regionCount += 1;
                units_[static_cast<size_t>(u - 1)].duration += d;
            }
        } else if (k == CSmsRegion::kUnvoicedFricative || k == CSmsRegion::kUnvoicedPlosive ||
                   k == CSmsRegion::kSilence) {
            unit.voiced = 0;
            unit.region = i;
            // Only the first region of the run sets the start; the later ones just lengthen the
            // unit.
            if (unit.regionCount == 0)
                unit.start = s;
            unit.regionCount += 1;
            unit.duration += d;
            if (k == CSmsRegion::kUnvoicedFricative)
                unit.fricativeDuration += d;
            if (k == CSmsRegion::kSilence)
                unit.silenceDuration += d;
            // The run stays open until a voiced region or the end of the track follows. A
            // fricative of 0.1 s and a silence of 0.2 s thus make one unit of 0.3 s with a
            // fricativeDuration of 0.1.
            const int next = i + 1 < n ? RegionKind(i + 1) : -1;
            if (i == n - 1 || next == CSmsRegion::kVoicedAttack || next == CSmsRegion::kVoicedSteadyState ||
                next == CSmsRegion::kVoicedArticulation)
                ++u;
        }
    }
    unitCount_ = u;
    return 0;
}

// Rebuilds the list of units that lie after the given region; window_ and windowVoiced_ hold
// indices into units_, not regions. With units at regions 0, 2 and 4, a match on region 2 opens
// the window at the third unit. Must run whenever the match moves, or VoicedUnit and NextUnit
// would still describe the old place.
int CSmsRegionSegmenter::SetUnitWindow(int region)
{
    windowCount_ = 0;
    windowVoicedCount_ = 0;
    windowClassSet_ = 0;
    if (unitCount_ == 0)
        return 0;
    // With no unit after the region, the last unit stays in the window, so the window is never
    // empty while units exist.
    int first = unitCount_ - 1;
    for (int i = 0; i < unitCount_; ++i) {
        if (units_[static_cast<size_t>(i)].region > region) {
            first = i;
            break;
        }
    }
    for (int i = first; i < unitCount_ && windowCount_ < kMaxWindowUnits; ++i) {
        window_[static_cast<size_t>(windowCount_++)] = i;
        const NoteUnit& unit = units_[static_cast<size_t>(i)];
        if (unit.voiced) {
            windowVoiced_[static_cast<size_t>(windowVoicedCount_++)] = i;
            // The range test keeps the shift defined: a region without a label has -1 here.
            if (unit.classLabel >= 0 && unit.classLabel < kClassCount)
                windowClassSet_ |= 1 << unit.classLabel;
        }
    }
    return 0;
}

// The next voiced unit of the window, or null if there is none. The pointer does not move along
// with the window, so it has to be fetched again after SetUnitWindow.
const CSmsRegionSegmenter::NoteUnit* CSmsRegionSegmenter::VoicedUnit() const
{
    return windowVoicedCount_ > 0 ? &units_[static_cast<size_t>(windowVoiced_[0])] : nullptr;
}

// The unit right after the match, voiced or not. When it is voiced it is the same unit VoicedUnit
// returns; when it is not, it describes the pause before that note.
const CSmsRegionSegmenter::NoteUnit* CSmsRegionSegmenter::NextUnit() const
{
    return windowCount_ > 0 ? &units_[static_cast<size_t>(window_[0])] : nullptr;
}

// ---- Presets and class costs ----

int CSmsRegionSegmenter::SelectPreset(int index)
{
    // An index outside the table is pulled to the nearest end. The table must hold at least one
    // preset, as std::clamp needs an upper bound not below the lower one.
    presetIndex_ = std::clamp(index, 0, presets_.GetCount() - 1);
    const PhonemePreset& preset = presets_.GetPreset(presetIndex_);
    phonemeCount_ = preset.count;
    bounds_ = preset.bounds;
    classes_ = preset.classes;
    // Costs measured against the old preset cannot be compared with new ones, so every slot is
    // emptied. This also gives the arrays the size ComputeClassCosts insists on.
    for (CostSlot& slot : costSlots_) {
        slot.costs.assign(kClassCount, kNoCost);
        slot.ranks.assign(kClassCount, -1);
    }
    return 0;
}

int CSmsRegionSegmenter::ComputeClassCosts(const CSmsFrame* frame, int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= kCostSlotCount)
        return 0;
    CostSlot& slot = costSlots_[static_cast<size_t>(slotIndex)];
    if (slot.costs.size() != kClassCount || slot.ranks.size() != kClassCount)
        return 0; // no preset selected yet
    std::vector<float>& costs = slot.costs;
    std::fill(costs.begin(), costs.end(), kNoCost);
    // bestClass_ is shared by all slots and holds the result of the latest call only. Code that
    // needs the best class of a given slot must use BestClass, which reads the ranks.
    bestClass_ = -1;
    float m = kNoCost;

    if (const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr) {
        const PhonemePreset preset{phonemeCount_, bounds_, classes_, nullptr};
        const auto distances =
            CPhonemePresetTable::ClassDistances(preset, &features->value[SmsFrameFeatures::kCepstrum + 1], &bestClass_);
        std::copy(distances.begin(), distances.end(), costs.begin());
        if (bestClass_ >= 0)
            m = costs[static_cast<size_t>(bestClass_)];
    }

    // The ranks are taken before a quiet frame loses its costs. Below -35 dB the slot therefore
    // still names a best class, but each cost in it reads kNoCost.
    RankClassCosts(costs.data(), bestClass_, m, slot.ranks.data());

    if (FeatureWord(frame, SmsFrameFeatures::kWaveformLevelDb) < -35.0f)
        std::fill(costs.begin(), costs.end(), kNoCost);
    return 0;
}

// Lists classes by rising cost, each round picking the smallest cost above the last one taken.
// Costs 5, 3, 9 with best class 1 start from c = 2 and give 1, 0, 2. Once no larger cost is left,
// the remaining ranks repeat the last class. Because a cost must be strictly larger, of several
// equal costs only the first class is listed.
void CSmsRegionSegmenter::RankClassCosts(const float* costs, int bestClass, float bestCost, int* ranks)
{
    int previous = bestClass;
    // Starting 1 below the best cost lets the first round find the best class itself.
    float c = bestCost - 1.0f;
    for (int i = 0; i < kClassCount; ++i) {
        int next = -1;
        float smallest = 0.0f;
        for (int k = 0; k < kClassCount; ++k) {
            const float difference = costs[k] - c;
            if (difference > 0.0f && difference != kNoCost && (next < 0 || difference < smallest)) {
                next = k;
                smallest = difference;
            }
        }
        if (next >= 0) {
            previous = next;
            c = costs[next];
        }
        ranks[i] = previous;
    }
}

// A class of -1, as BestClass returns for an empty slot, gives kNoCost. The slot index is not
// checked.
float CSmsRegionSegmenter::Cost(int slot, int cls) const
{
    const CostSlot& s = costSlots_[static_cast<size_t>(slot)];
    return cls >= 0 && cls < static_cast<int>(s.costs.size()) ? s.costs[static_cast<size_t>(cls)] : kNoCost;
}

int CSmsRegionSegmenter::BestClass(int slot) const
{
    const CostSlot& s = costSlots_[static_cast<size_t>(slot)];
    return s.ranks.empty() ? -1 : s.ranks[0];
}

// A class fits when it shares a group with the best class of slots 1, 2 and 3 alike, so one stray
// frame is enough to reject it. Class 0 has an empty group and never fits. The negated comparison
// also rejects a cost that is not a number.
bool CSmsRegionSegmenter::Fits(int cls) const
{
    for (int slot = 1; slot <= 3; ++slot) {
        const int best = BestClass(slot);
        if (!(Cost(slot, best) <= 5000.0f) || !(ClassGroup(best) & ClassGroup(cls)))
            return false;
    }
    return true;
}

// ---- Periodicity ----

int CSmsRegionSegmenter::ComputePeriodicity(CSmsFrame* frame)
{
    // Writes how well the latest pitch period matches the one n periods earlier, from 0 to 1. The
    // word is set to 0 first, so each early return (no pitch, too little history, too little
    // input) leaves the frame marked as not periodic.
    SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    if (!features)
        return 0;
    float& word = features->value[kPeriodicityWord];
    word = 0.0f;
    const float p = frame->GetPitch();
    if (!(p > 0.0f))
        return 0;
    const double period = GetFramePeriod();
    // One more period is spanned for each full 100 Hz, which keeps the compared stretch from
    // getting too short at high pitch: 250 Hz gives n = 3, or 12 ms.
    const int n = 1 + static_cast<int>(0.01f * p);
    // The number of frames those n periods cover: 250 Hz at a 5 ms frame period gives 3 / 1.25 + 1
    // = 3.4, so 3 frames, the current one and two from the history.
    const int spanned = static_cast<int>(n / (p * period) + 1.0);
    const int entries = std::min(spanned - 1, 3);
    float sum = p;
    for (int i = 0; i < entries; ++i) {
        // Read from the newest entry back. UpdateRunningMeans adds the current pitch only later,
        // in Follow, so these are earlier frames. It also clears the history at an unpitched
        // frame, so the word can stay 0 for a few frames after a voice onset.
        const float h = pitchHistory_[static_cast<size_t>(2 - i)];
        if (!(h > 0.0f))
            return 0;
        sum += h;
    }
    const float mean = sum / static_cast<float>(1 + std::max(entries, 0));
    const float T = 1.0f / mean;
    // The earlier period must lie inside the input received so far; for 250 Hz and n = 3 that
    // means more than 10 ms.
    if (!(GetTime() > n * T - T / 2.0f))
        return 0;
    const int rate = GetSamplingRate();
    const int length = static_cast<int>(rate * T);
    const int lag = static_cast<int>(rate * (n * T));
    // The compared stretch is one period long and centred one hop behind the read position; the
    // other stretch starts l samples before it.
    const int a = GetReadPosition() - GetHop() - length / 2;
    double best = -1.0;
    // The lag was cut to whole samples, so its neighbours are tried too and the best one counts.
    // At 44100 Hz and 250 Hz the lag is 529.2 samples, and 530, 529 and 528 are tested.
    for (int l : {lag + 1, lag, lag - 1}) {
        double r = 0.0;
        if (!RingCorrelation(GetInputRing(), GetRingSize(), a, a - l, length, &r))
            return 0;
        best = std::max(best, r);
    }
    // Maps a correlation of -1 to 0, 0 to 0.5 and 1 to 1. Uncorrelated input thus sits near 0.5,
    // not near 0, which matters when changing the periodicity limits in DecideJump.
    word = static_cast<float>((best + 1.0) / 2.0);
    return 0;
}

// ---- Region cutting ----

void CSmsRegionSegmenter::StartRegion(int kind)
{
    // Replaces whatever region is open, together with its frames, so a region worth keeping must
    // go through CloseRegion first.
    region_ = std::make_unique<CSmsRegion>();
    region_->SetKind(kind);
    region_->SetHop(GetFramePeriod());
}

// Needs an open region and an output track. The derived data is worked out while the region is
// still held here, as the last line gives it to the track; StartRegion has to run before another
// frame can be stored.
void CSmsRegionSegmenter::CloseRegion(double duration)
{
    const float nyquist = static_cast<float>(GetSamplingRate() / 2);
    region_->ComputeSteadyPart();
    region_->ComputeShapePeaks(nyquist);
    region_->ComputeShapeAverage(nyquist);
    region_->SetDuration(duration);
    GetOutputTrack()->AddRegion(std::move(region_), -1);
}

int CSmsRegionSegmenter::BeginRegion()
{
    // kNoKind marks a region whose kind is still open; AddFrame settles it with the first frame.
    StartRegion(CSmsRegion::kNoKind);
    return 0;
}

// Takes ownership of the frame, refreshes the costs and periodicity that Follow reads, and decides
// whether the frame continues the open region or starts a new one. The order of steps matters,
// since the frame's pitch and time are changed on the way. A null frame changes nothing.
int CSmsRegionSegmenter::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return 0;
    CSmsTrack* track = GetOutputTrack();

    // The cost slots move down; the newest gets fresh arrays.
    std::rotate(costSlots_.begin(), costSlots_.begin() + 1, costSlots_.end());
    // After the rotation the last slot holds the oldest costs, which would pass for the newest if
    // no look-ahead frame came to overwrite them.
    costSlots_[kCostSlotCount - 1].costs.assign(kClassCount, kNoCost);
    costSlots_[kCostSlotCount - 1].ranks.assign(kClassCount, -1);
    ComputeClassCosts(frame.get(), kCurrentSlot);
    // Look-ahead frames are scored again at each step. A slot whose frame is absent keeps what the
    // shift moved into it.
    for (int i = 0; i < kLookAheadCount; ++i) {
        const CSmsFrame* next = GetSlotFrame(i);
        if (next && next->GetFeatures())
            ComputeClassCosts(next, kCurrentSlot + 1 + i);
    }
    // Measured while the frame still has the pitch found by the analysis; a later MakeUnvoiced
    // does not touch this word.
    ComputePeriodicity(frame.get());
    // Taken before the frame's time is made relative to its region below, so the follower keeps
    // working in input time.
    currentTime_ = frame->GetTime();
    // A plain pointer to a frame that is about to belong to the region, and with it to the track.
    // Follow reads through it, so the frame must stay alive until then.
    lastFrame_ = frame.get();

    if (!region_)
        StartRegion(CSmsRegion::kNoKind);
    if (region_->GetKind() == CSmsRegion::kNoKind)
        region_->SetKind(CSmsRegion::kSilence);
    const float c1 = FeatureWord(frame.get(), SmsFrameFeatures::kCepstrum + 1);
    const float c2 = FeatureWord(frame.get(), SmsFrameFeatures::kCepstrum + 2);
    // A pitch found in a spectrum of this shape is not believed: c1 = -50 and c2 = 80 give -50 <
    // -40, and the frame turns unvoiced. This has to come before voiced is worked out, as all
    // region decisions build on it.
    if (c1 < 0.0f && c1 < c2 - 120.0f)
        MakeUnvoiced(frame.get());
    const bool voiced = IsVoiced(frame.get());

    // The first frame of all has no earlier region to be cut from, so it only names the open one.
    // Without an output track no region can be closed, and all frames gather in this single
    // region.
    if (!track || (track->GetRegionCount() == 0 && region_->GetFrameCount() == 0)) {
        const int kind = voiced ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kSilence;
        SetFrameKind(frame.get(), kind);
        region_->SetKind(kind);
        region_->AddFrame(std::move(frame));
        return 0;
    }

    const int K = region_->GetKind();
    const float S = KindScore(frame.get(), CSmsRegion::kUnvoicedFricative);
    const CSmsFrame* next = GetSlotFrame(0);
    const float S1 = KindScore(next, CSmsRegion::kUnvoicedFricative);
    const float level = FeatureWord(frame.get(), SmsFrameFeatures::kWaveformLevelDb);
    // This reference points into the open region, so everything needed from it is read before
    // CloseRegion gives the region away.
    const CSmsRegion::Statistics& stats = region_->GetStatistics();
    const bool fricativeSpectrum = stats.cepstrum[2] - 75.0f > stats.cepstrum[1];
    int kind = -1; // the frame's new kind; -1 keeps it
    bool cut = false;
    if (voiced) {
        if (K != CSmsRegion::kVoicedSteadyState) {
            // A fricative whose cepstrum does not have the matching shape goes into the track as
            // silence.
            if (K == CSmsRegion::kUnvoicedFricative && stats.cepstrum[2] - 75.0f < stats.cepstrum[1])
                region_->SetKind(CSmsRegion::kSilence);
            kind = CSmsRegion::kVoicedSteadyState;
            cut = true;
        }
    } else if (K == CSmsRegion::kVoicedSteadyState) {
        // Voice starts a region at once, but ending one takes two unvoiced frames in a row. A
        // single frame without pitch stays inside the steady region.
        if (!IsVoiced(next)) {
            kind = S > 0.7f && S1 > 0.5f ? CSmsRegion::kUnvoicedFricative : CSmsRegion::kSilence;
            cut = true;
        }
    } else if (K == CSmsRegion::kUnvoicedFricative) {
        // Leaving a fricative takes weaker scores (below 0.4, or a level under -50 dB) than
        // entering one from silence (above 0.7 and over -40 dB). The gap keeps a score that hovers
        // around one limit from cutting region after region.
        if ((S < 0.4f && S1 < 0.4f) || level < -50.0f) {
            kind = CSmsRegion::kSilence;
            // Only a fricative of more than 4 frames with the matching spectrum is kept as a
            // region of its own. Otherwise the open region is renamed silence and goes on, without
            // a cut.
            if (region_->GetFrameCount() > 4 && fricativeSpectrum)
                cut = true;
            else
                region_->SetKind(CSmsRegion::kSilence);
        }
    } else if (K == CSmsRegion::kSilence) {
        if (S > 0.7f && level > -40.0f) {
            kind = CSmsRegion::kUnvoicedFricative;
            cut = true;
        }
    }
    if (kind >= 0)
        SetFrameKind(frame.get(), kind);

    if (cut) {
        // The frame's time still counts from the start of the input, and the track does not yet
        // include the open region. With a track of 1.2 s and a frame at 1.5 s the closed region
        // lasts 0.3 s.
        CloseRegion(frame->GetTime() - track->GetDuration());
        StartRegion(kind);
    }
    // Done after a cut, when the track already includes the closed region, so the first frame of a
    // new region gets time 0. Before any region is closed, the times already count from the start.
    if (track->GetRegionCount() > 0)
        frame->SetTime(frame->GetTime() - track->GetDuration());
    region_->AddFrame(std::move(frame));
    return 0;
}

// The base analyser's end step (one more frame period for the last region of the track) is not
// taken: here the region being closed is the current one, which gets that period below; the one
// already in the track would be stretched and every later frame moved a period late.
int CSmsRegionSegmenter::EndRegion()
{
    CSmsTrack* track = GetOutputTrack();
    if (region_ && track)
        CloseRegion(region_->GetDuration() + track->GetFramePeriod());
    return 0;
}

// ---- The follower ----

int CSmsRegionSegmenter::UpdateRunningMeans()
{
    // Distances within 2 s are cleared, a wider span than the 1 s UpdateRegionDistances fills
    // again. Regions the input has moved away from thus fall back to kNoCost instead of keeping
    // old values.
    const double t = currentTime_;
    int first = -1;
    const int count = reference_ ? reference_->CountRegionsInRange(t - 2.0, t + 2.0, &first) : 0;
    for (int i = std::max(first, 0); i < first + count && i < static_cast<int>(follow_.size()); ++i) {
        follow_[static_cast<size_t>(i)].cepstralDistance = kNoCost;
        follow_[static_cast<size_t>(i)].pitchClassDistance = kNoCost;
    }

    std::array<float, 20> cepstrum{};
    for (int q = 0; q < 20; ++q)
        cepstrum[static_cast<size_t>(q)] = FeatureWord(lastFrame_, SmsFrameFeatures::kCepstrum + q);
    // Updates a mean over three frames without summing again: the oldest value leaves and the new
    // one enters. History 1, 2, 3 with mean 2 and a new 6 give (6 - 1 + 6) / 3, the mean of 2, 3
    // and 6. The oldest entry must be read before ShiftIn drops it.
    for (size_t q = 0; q < 20; ++q)
        runningCepstrum_[q] = (3.0f * runningCepstrum_[q] - cepstrumHistory_[0][q] + cepstrum[q]) * kOneThird;
    ShiftIn(cepstrumHistory_, cepstrum);

    const float p = lastFrame_ ? lastFrame_->GetPitch() : 0.0f;
    if (!(p > 0.0f)) {
        runningPitch_ = 0.0f;
        pitchHistory_.fill(0.0f);
    } else {
        // After an unpitched frame the history holds zeros, so the running pitch is simply the
        // newest one until three pitched frames have come. From the fourth on it moves by a third
        // of the difference between the newest and the oldest pitch.
        if (runningPitch_ > 0.0f && pitchHistory_[0] > 0.0f)
            runningPitch_ = (3.0f * runningPitch_ - pitchHistory_[0] + p) * kOneThird;
        else
            runningPitch_ = p;
        ShiftIn(pitchHistory_, p);
    }
    ShiftIn(periodicityHistory_, FeatureWord(lastFrame_, kPeriodicityWord));
    return 0;
}

int CSmsRegionSegmenter::ComputeRegionDistance(int region)
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    if (!r || region >= static_cast<int>(follow_.size()))
        return 0;
    FollowRecord& record = follow_[static_cast<size_t>(region)];
    const CSmsRegion::Statistics& stats = r->GetStatistics();
    float distance = 0.0f;
    // Starts at 1, so cepstrum word 0 has no part in the distance.
    for (size_t q = 1; q < 20; ++q) {
        const float d = stats.cepstrum[q] - runningCepstrum_[q];
        distance += d * d;
    }
    record.cepstralDistance = distance;

    record.pitchClassDistance = kNoCost;
    const float P = runningPitch_;
    // A region without a usable mean pitch keeps kNoCost, as does each region while the input has
    // no running pitch.
    if (P > 0.0f && (r->GetStatisticsMask() & 0x2) && stats.pitch > -FLT_MAX) {
        const float pr = CentsToHz(stats.pitch);
        if (pr > 0.0f) {
            // The distance in semitones with octaves ignored, so it lies between 0 and 6. A
            // reference of 440 Hz against 230 Hz is 11.23 semitones, which folds to 0.77: nearly
            // the same note an octave away.
            const float x = 12.0f * std::log2(pr / P);
            float y = x - 12.0f * std::floor(x * 0.083333336f);
            if (y > 6.0f)
                y = 12.0f - y;
            record.pitchClassDistance = std::fabs(y);
        }
    }
    return 0;
}

int CSmsRegionSegmenter::UpdateRegionDistances()
{
    int first = -1;
    const int count = reference_ ? reference_->CountRegionsInRange(currentTime_ - 1.0, currentTime_ + 1.0, &first) : 0;
    for (int i = std::max(first, 0); i < first + count; ++i)
        ComputeRegionDistance(i);
    return 0;
}

int CSmsRegionSegmenter::Follow()
{
    // The means come first because the region distances are measured from them, and both come
    // before DecideJump, whose ranking reads the distances.
    UpdateRunningMeans();
    UpdateRegionDistances();
    // Jumps are decided only for voiced input inside a steady region, after the first 0.2 s.
    // Otherwise -1 reports no position, but matchedRegion_ and its usage stay, so following
    // resumes from there when the voice returns.
    if (!IsVoiced(lastFrame_) || currentTime_ < 0.2 || !region_ ||
        region_->GetKind() != CSmsRegion::kVoicedSteadyState) {
        newMatch_ = -1;
        jumpTime_ = -1.0;
        return 0;
    }
    return DecideJump();
}

// Moves the window at once but leaves matchedRegion_ to the end of DecideJump. GetJumpTime also
// counts a frame of usage, so at most one jump may be made per frame; the tests on newMatch_ < 0
// see to that.
void CSmsRegionSegmenter::JumpTo(int region)
{
    undoRegion_ = matchedRegion_;
    newMatch_ = region;
    jumpTime_ = GetJumpTime(region);
    SetUnitWindow(region);
}

// Takes back a match that was barely used and clears its record, so the region counts as unplayed.
// matchedRegion_ must be a valid region. Only one step is remembered: a second call in a row finds
// the same region again and just clears its record.
void CSmsRegionSegmenter::UndoMatch()
{
    FollowRecord& record = follow_[static_cast<size_t>(matchedRegion_)];
    record.usage = 0.0;
    record.largestPeriodicity = 0.0f;
    matchedRegion_ = undoRegion_;
    SetUnitWindow(matchedRegion_);
}

// Collects the units that follow an accepted unvoiced unit. The results are positions in window_,
// not unit or region numbers: for silence, note, fricative, note, with both pauses accepted, they
// are 1 and 3. Units lie in time order, so the search ends at the first one starting beyond the
// horizon. out needs room for limit entries.
template <typename Accept>
int CSmsRegionSegmenter::CollectCandidates(double horizon, int limit, Accept accept, int* out) const
{
    int count = 0;
    for (int j = 0; j + 1 < windowCount_ && count < limit; ++j) {
        const NoteUnit& unit = units_[static_cast<size_t>(window_[static_cast<size_t>(j)])];
        const NoteUnit& following = units_[static_cast<size_t>(window_[static_cast<size_t>(j + 1)])];
        if (following.start > currentTime_ + horizon)
            break;
        if (!unit.voiced && accept(unit))
            out[count++] = j + 1;
    }
    return count;
}

// Runs a chain of tests from the strongest cue to the weakest. The first to set newMatch_ wins, as
// the later ones are skipped once it is 0 or more; if none does, the match stays where it is. Only
// the last block records the result, so the tests before it see the match of the previous frame.
int CSmsRegionSegmenter::DecideJump()
{
    const CSmsFrame* frame = lastFrame_;
    const CSmsFrame* next0 = GetSlotFrame(0);
    const CSmsFrame* next1 = GetSlotFrame(1);
    const double t = currentTime_;
    const float rho = FeatureWord(frame, kPeriodicityWord);
    const float lambda = FeatureWord(frame, SmsFrameFeatures::kWaveformLevelDb);
    const float delta = FeatureWord(frame, SmsFrameFeatures::kLevelChangeDb);
    const float delta0 = FeatureWord(next0, SmsFrameFeatures::kLevelChangeDb);
    const float delta1 = FeatureWord(next1, SmsFrameFeatures::kLevelChangeDb);
    const int regionFrames = region_ ? region_->GetFrameCount() : 0;
    // Usage is the played share of a region, where 1 means its whole length; it can go beyond 1
    // while a note is held.
    auto usage = [&](int r) { return r >= 0 && r < static_cast<int>(follow_.size()) ? follow_[r].usage : 0.0; };
    auto largest = [&](int r) {
        return r >= 0 && r < static_cast<int>(follow_.size()) ? follow_[r].largestPeriodicity : 0.0f;
    };
    auto labelGroup = [&](int r) { return ClassGroup(RegionLabel(r)); };

    // No match yet: the first voiced reference region.
    newMatch_ = -1;
    jumpTime_ = -1.0;
    if (matchedRegion_ == -1) {
        const int n = reference_ ? reference_->GetRegionCount() : 0;
        for (int i = 0; i < n; ++i) {
            const int k = RegionKind(i);
            if (k == CSmsRegion::kVoicedSteadyState || k == CSmsRegion::kVoicedArticulation) {
                newMatch_ = i;
                jumpTime_ = GetJumpTime(i);
                SetUnitWindow(i);
                break;
            }
        }
    }
    if (regionFrames == 1)
        holding_ = 0;

    // The current class and the margin to the nearest incompatible class.
    float margin = kNoCost;
    if (matchedRegion_ != -1) {
        // 0 means no class could be decided. The jumps that rely on a change of class then do not
        // fire.
        int& v = currentClass_;
        v = 0;
        const bool loud = lambda >= -28.0f && next0 && next1 &&
                          FeatureWord(next0, SmsFrameFeatures::kWaveformLevelDb) >= -28.0f &&
                          FeatureWord(next1, SmsFrameFeatures::kWaveformLevelDb) >= -28.0f && regionFrames >= 4;
        if (loud) {
            bool distinct = true;
            for (int slot = 1; slot <= 3; ++slot) {
                const int best = BestClass(slot);
                if (best < 0)
                    continue;
                const CostSlot& s = costSlots_[static_cast<size_t>(slot)];
                for (int i = 1; i < kClassCount; ++i) {
                    const int k = s.ranks[static_cast<size_t>(i)];
                    if (k < 0)
                        break;
                    // Compatible classes are expected to score alike, so only a rival from another
                    // group counts. With best class 2 at cost 300, class 3 is passed over, and
                    // class 9 at 900 gives a margin of 600: too close, so the result is not
                    // distinct.
                    if (ClassGroup(k) & ClassGroup(best))
                        continue;
                    margin = Cost(slot, k) - Cost(slot, best);
                    if (margin >= 700.0f)
                        break;
                    distinct = false;
                }
            }
            const NoteUnit* U = VoicedUnit();
            const int best3 = BestClass(3);
            // The best class of slot 3 comes first, then the class the reference expects next,
            // then the lowest-numbered class that fits. Each must agree with all three slots.
            if (Fits(best3)) {
                v = best3;
            } else if (U && Fits(U->classLabel)) {
                v = U->classLabel;
            } else {
                for (int c = 1; c < kClassCount; ++c) {
                    if (c != best3 && Fits(c)) {
                        v = c;
                        break;
                    }
                }
            }
            // When a rival scores close, the class is believed only if it agrees with where the
            // reference stands: moving on from an articulation to the next unit's group, or a
            // cheap vowel or nasal match before an articulation. Otherwise it is dropped.
            if (!distinct && U) {
                const int gv = ClassGroup(v);
                const bool keep =
                    (matchedKind_ == CSmsRegion::kVoicedArticulation && !(gv & kVowelAndNasalGroup) &&
                     (gv & ClassGroup(U->classLabel))) ||
                    (matchedKind_ == CSmsRegion::kVoicedSteadyState && U->kind == CSmsRegion::kVoicedArticulation &&
                     (gv & kVowelAndNasalGroup) && Cost(3, best3) < 500.0f);
                if (!keep)
                    v = 0;
            }
        }
    }
    const int v = currentClass_;
    const int gv = ClassGroup(v);

    const int W = matchedRegion_;
    const NoteUnit* U = VoicedUnit();
    const NoteUnit* X = NextUnit();
    const int m = matchedKind_;

    // Holding the matched region's end through a pause of the input.
    if (newMatch_ < 0 && W != -1 && U) {
        if (holding_) {
            holdRange_[0] = std::min(holdRange_[0], delta);
            holdRange_[1] = std::max(holdRange_[1], delta);
            // The hold ends when the input is loud, no longer falling, and either clearly periodic
            // or rising again. If the level change stayed within 1.5 dB all along, there was no
            // real pause and the match stays; a drop of 5 dB on the way means a new note, so the
            // next voiced unit is taken.
            if (lambda > -25.0f && delta > -1.5f && (rho > 0.9f || (delta > 2.0f && rho > 0.5f))) {
                if (holdRange_[0] > -1.5f && holdRange_[1] < 1.5f)
                    holding_ = 0;
                else
                    JumpTo(U->region);
            }
        } else if (usage(W) > 0.3 && largest(W) > 0.9f && X && !X->voiced &&
                   (X->duration < 0.7 || (X->fricativeDuration > 0.0 && X->fricativeDuration > X->duration / 2))) {
            // The level changes of the two look-ahead frames count too, so the hold can begin
            // before the drop itself arrives.
            if ((rho < 0.8f && periodicityHistory_[1] < 0.8f) || rho < 0.5f || lambda < -35.0f || delta < -3.0f ||
                delta0 < -3.0f || delta1 < -3.0f) {
                holding_ = 1;
                holdRange_[0] = 0.0f;
                holdRange_[1] = 0.0f;
            }
        }
    }

    // The class moved on to one the next note has.
    if (newMatch_ < 0 && !holding_ && W != -1 && m != CSmsRegion::kVoicedRelease && U && X &&
        (X->voiced || X->duration < 0.2) &&
        (usage(W) >= 1.0 || (usage(W) * RegionDuration(W) > 0.05 && usage(W) > 0.3))) {
        // windowClassSet_ has one bit per class, numbered as in the group masks, so the two can be
        // compared directly: class 7 has bits 6 to 8, and a window note of class 6 sets bit 6.
        if (v != 0 && !(gv & labelGroup(W)) && (gv & windowClassSet_) && (gv & ClassGroup(U->classLabel)))
            JumpTo(U->region);
    }

    // The first frame of an input region.
    CSmsTrack* track = GetOutputTrack();
    const int trackRegions = track ? track->GetRegionCount() : 0;
    if (newMatch_ < 0 && trackRegions > 0 && regionFrames == 1 && U) {
        // A match given up this early was probably a false start. With usage 0.2 of a 0.3 s region
        // only 0.06 s was played, so the match goes back before the next one is chosen.
        if (matchedRegion_ != -1 && usage(matchedRegion_) < 0.3 &&
            usage(matchedRegion_) * RegionDuration(matchedRegion_) < 0.07)
            UndoMatch();
        double pause = 0.0;
        for (int i = trackRegions - 1; i >= 0; --i) {
            const CSmsRegion* r = track->GetRegion(i);
            // Relies on the order of the kinds: those from kUnvoicedFricative up count as pause.
            if (r->GetKind() >= CSmsRegion::kUnvoicedFricative) {
                pause += r->GetDuration();
                continue;
            }
            // A voiced region under 0.05 s with a pause before it counts as part of the pause:
            // silence of 0.2 s, a blip of 0.03 s and silence of 0.1 s make 0.33 s. The match such
            // a blip caused is undone too.
            const bool shortBlip = r->GetDuration() < 0.05 && i > 0 &&
                                   track->GetRegion(i - 1)->GetKind() >= CSmsRegion::kUnvoicedFricative;
            if (!shortBlip)
                break;
            pause += r->GetDuration();
            if (matchedRegion_ > 0 && usage(matchedRegion_) < 0.3)
                UndoMatch();
        }
        // UndoMatch may have moved the window, which would leave the earlier pointers at the wrong
        // units.
        U = VoicedUnit();
        X = NextUnit();
        const CSmsRegion* last = track->GetRegion(trackRegions - 1);
        const CSmsRegion::Statistics& lastStats = last->GetStatistics();
        int candidates[20];
        // Picks among the notes that follow a long enough fricative. If the nearest in time is
        // also the next voiced unit, it is taken; to go further, two of the three measures (pitch,
        // cepstrum, class) must name the same candidate, each with confidence above 0.6. In doubt
        // the next voiced unit is used.
        auto rankAndJump = [&](double fricativeMin, double horizon) {
            const int count = CollectCandidates(
                horizon, kMaxCandidates, [&](const NoteUnit& unit) { return unit.fricativeDuration > fricativeMin; },
                candidates);
            if (count == 0 || !U) {
                if (U)
                    JumpTo(U->region);
                return;
            }
            CandidateRanking ranking;
            RankCandidates(count, candidates, &ranking);
            auto regionOf = [&](int position) { return units_[window_[candidates[position]]].region; };
            if (regionOf(ranking.nearest) == U->region) {
                JumpTo(U->region);
            } else if ((ranking.pitchBest == ranking.cepstralBest && ranking.pitchConfidence > 0.6f &&
                        ranking.cepstralConfidence > 0.6f) ||
                       (ranking.pitchBest == ranking.classMatch && ranking.pitchConfidence > 0.6f &&
                        ranking.classConfidence > 0.6f)) {
                JumpTo(regionOf(ranking.pitchBest));
            } else if (ranking.cepstralBest == ranking.classMatch && ranking.cepstralConfidence > 0.6f &&
                       ranking.classConfidence > 0.6f) {
                JumpTo(regionOf(ranking.cepstralBest));
            } else {
                JumpTo(U->region);
            }
        };
        // After a pause this long the order of notes says little, so the candidate whose start
        // lies nearest to the input time is taken.
        if (pause > 0.5 && windowCount_ >= 2) {
            const int count = CollectCandidates(
                1.5, 20, [](const NoteUnit& unit) { return unit.duration > 0.05; }, candidates);
            int best = -1;
            double bestDistance = 0.0;
            for (int i = 0; i < count; ++i) {
                const int r = units_[window_[candidates[i]]].region;
                const double distance = std::fabs(RegionStart(r) - t);
                if (best < 0 || distance < bestDistance) {
                    best = r;
                    bestDistance = distance;
                }
            }
            if (best >= 0) {
                JumpTo(best);
                // JumpTo has already counted this frame, so the record is cleared after it.
                // Regions from here up to the highest one reached are cleared as well, so that
                // they play from their beginning when the follower comes to them again.
                follow_[static_cast<size_t>(newMatch_)].usage = 0.0;
                follow_[static_cast<size_t>(newMatch_)].largestPeriodicity = 0.0f;
                if (newMatch_ < highestRegion_) {
                    for (int r = newMatch_; r < highestRegion_ && r < static_cast<int>(follow_.size()); ++r) {
                        follow_[static_cast<size_t>(r)].usage = 0.0;
                        follow_[static_cast<size_t>(r)].largestPeriodicity = 0.0f;
                    }
                    highestRegion_ = newMatch_;
                }
            }
        } else if (last->GetKind() == CSmsRegion::kUnvoicedFricative && pause > 0.025 && windowCount_ >= 2) {
            rankAndJump(0.025, 0.5);
        } else if (pause > 0.05 && lastStats.zeroCrossingRate > 0.3f &&
                   lastStats.cepstrum[2] - 75.0f > lastStats.cepstrum[1] && lastStats.bandRatio > 0.5f &&
                   last->GetKind() == CSmsRegion::kUnvoicedFricative && windowCount_ >= 2) {
            rankAndJump(0.05, 0.5);
        } else if (pause > 0.015 && U) {
            JumpTo(U->region);
        }
    }

    // Read again because UndoMatch may have changed the match since W was taken.
    const int W2 = matchedRegion_;
    // A steady note running into an articulation.
    if (newMatch_ < 0 && m == CSmsRegion::kVoicedSteadyState && U && U->kind == CSmsRegion::kVoicedArticulation &&
        usage(W2) > 0.4 && (delta < -2.0f || (rho < 0.8f && largest(W2) > 0.9f)) &&
        (!(labelGroup(W2) & gv) || margin < 1000.0f))
        JumpTo(U->region);
    // Without a drop in level or periodicity the class alone has to justify the jump, so the
    // region must first have been played past its full length.
    if (newMatch_ < 0 && m == CSmsRegion::kVoicedSteadyState && U && U->kind == CSmsRegion::kVoicedArticulation &&
        usage(W2) > 1.0 && v != 0 && !(labelGroup(W2) & gv) && Cost(2, BestClass(2)) > 500.0f && margin < 500.0f)
        JumpTo(U->region);

    // Moving on from an articulation, a short pause, or a used-up steady note.
    if (newMatch_ < 0 && U) {
        if (m == CSmsRegion::kVoicedArticulation && U->kind == CSmsRegion::kVoicedSteadyState) {
            if ((usage(W2) > 0.2 && delta > 2.0f) || (usage(W2) > 1.0 && v != 0 && !(labelGroup(W2) & gv)))
                JumpTo(U->region);
        }
        if (newMatch_ < 0 && X && !X->voiced && X->duration < 0.07 && usage(W2) > 0.6 &&
            U->kind == CSmsRegion::kVoicedArticulation && (rho < 0.8f || delta < -4.0f)) {
            if ((v != 0 && !(labelGroup(W2) & gv)) || delta < -4.0f)
                JumpTo(U->region);
        }
        // Both notes share a class group, so no change of class will ever show the transition; the
        // played length decides instead.
        if (newMatch_ < 0 && W2 != -1 && m == CSmsRegion::kVoicedSteadyState && usage(W2) >= 1.0 && X && X->voiced &&
            labelGroup(W2) == ClassGroup(U->classLabel))
            JumpTo(U->region);
    }

    // Otherwise the input stays where it is.
    if (newMatch_ < 0 && W2 != -1) {
        const int label = RegionLabel(W2);
        // An articulation with one of these labels is not played through: the follower leaves it
        // at the next frame if a voiced unit follows closely.
        if (m == CSmsRegion::kVoicedArticulation && U && X && (X->voiced || X->duration < 0.05) &&
            (label == 12 || label == 13)) {
            JumpTo(U->region);
        } else {
            newMatch_ = W2;
            // Staying also goes through GetJumpTime, which is what moves the position forward and
            // counts the usage.
            jumpTime_ = GetJumpTime(W2);
        }
    }

    // The match taken: its largest periodicity, kind and the highest region reached.
    if (newMatch_ != matchedRegion_)
        holding_ = 0;
    if (newMatch_ >= 0) {
        FollowRecord& record = follow_[static_cast<size_t>(newMatch_)];
        record.largestPeriodicity = std::max(record.largestPeriodicity, rho);
        matchedRegion_ = newMatch_;
        matchedKind_ = RegionKind(newMatch_);
        highestRegion_ = std::max(highestRegion_, newMatch_);
    } else {
        matchedKind_ = CSmsRegion::kNoKind;
    }
    return 0;
}

// units holds window positions from CollectCandidates. The indices in the result point into that
// list, not at regions, so the caller maps them back through window_. Input beyond kMaxCandidates
// is ignored.
int CSmsRegionSegmenter::RankCandidates(int count, const int* units, CandidateRanking* result)
{
    if (!result || !units || count <= 0)
        return 0;
    count = std::min(count, kMaxCandidates);
    *result = CandidateRanking{};
    double d[kMaxCandidates];
    double x[kMaxCandidates];
    double y[kMaxCandidates];
    int labels[kMaxCandidates];
    for (int i = 0; i < count; ++i) {
        const NoteUnit& unit = units_[static_cast<size_t>(window_[static_cast<size_t>(units[i])])];
        const int r = unit.region;
        d[i] = std::fabs(RegionStart(r) - currentTime_);
        const bool known = r >= 0 && r < static_cast<int>(follow_.size());
        x[i] = known ? follow_[static_cast<size_t>(r)].pitchClassDistance : kNoCost;
        y[i] = known ? follow_[static_cast<size_t>(r)].cepstralDistance : kNoCost;
        labels[i] = unit.classLabel;
    }

    // The confidence of the smallest of values: its share of the inverse values.
    auto confidence = [&](const double* values, int best) {
        // An exact match would divide by zero and is certain anyway. Otherwise distances 1 and 4
        // give 1 / 1.25 = 0.8, while two equal ones give 0.5, below the 0.6 that a jump asks for.
        if (values[best] == 0.0)
            return 1.0f;
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            if (values[i] > 0.0)
                sum += 1.0 / values[i];
        return static_cast<float>((1.0 / values[best]) / sum);
    };

    int order[kMaxCandidates];
    for (int i = 0; i < count; ++i)
        order[i] = i;
    if (count < 2) {
        result->nearestConfidence = result->pitchConfidence = result->cepstralConfidence = 1.0f;
    } else {
        int nearest = 0;
        for (int i = 1; i < count; ++i)
            if (d[i] < d[nearest])
                nearest = i;
        result->nearest = nearest;
        result->nearestConfidence = confidence(d, nearest);
        for (int pass = 0; pass < count - 1; ++pass) // stable exchange sort by distance
            for (int i = 0; i + 1 < count - pass; ++i)
                if (d[order[i + 1]] < d[order[i]])
                    std::swap(order[i], order[i + 1]);
        // Goes through the candidates from near to far and replaces only on a strictly smaller
        // value, so of equal distances the one nearest in time wins.
        auto smallestInOrder = [&](const double* values) {
            int best = order[0];
            for (int i = 1; i < count; ++i)
                if (values[order[i]] < values[best])
                    best = order[i];
            return best;
        };
        result->pitchBest = smallestInOrder(x);
        result->pitchConfidence = confidence(x, result->pitchBest);
        result->cepstralBest = smallestInOrder(y);
        result->cepstralConfidence = confidence(y, result->cepstralBest);
    }
    if (currentClass_ != 0) {
        for (int i = 0; i < count; ++i) {
            if (ClassGroup(labels[order[i]]) & ClassGroup(currentClass_)) {
                result->classMatch = order[i];
                result->classConfidence = 1.0f;
            }
        }
    }
    return 0;
}

// Despite its form this changes state: it counts usage, sets the steady part of the reference
// region, switches the loop and writes synthesis parameters, so call it once per frame. Time runs
// through the first 80 percent of the region and then stands still. For a start of 2.0 s and a
// length of 0.5 s, usage 0.4 gives 2.2 s and 0.9 gives 2.4 s.
double CSmsRegionSegmenter::GetJumpTime(int r)
{
    CSmsRegion* region = reference_ ? reference_->GetRegion(r) : nullptr;
    if (!region || r >= static_cast<int>(follow_.size()))
        return -1.0;
    FollowRecord& record = follow_[static_cast<size_t>(r)];
    const double d = region->GetDuration();
    const double s = RegionStart(r);
    const double framePeriod = reference_->GetFramePeriod();
    CSmsRegion::Statistics& stats = region->GetStatistics();
    stats.steadyStart = 0.7 * d;
    stats.steadyEnd = 0.8 * d;

    double time = 0.0;
    // The length is tested first, which keeps the division from meeting a region of no duration.
    if (d <= 0.0 || record.usage <= stats.steadyEnd / d) {
        time = s + record.usage * d;
        if (synthesisParams_) {
            synthesisParams_->SetParameter(kAttSineUsePitch, 0.0f, CEnvelope::kWholeEnvelope);
            synthesisParams_->SetParameter(kAttSinePerfectHarmonic, 0.0f, CEnvelope::kWholeEnvelope);
        }
        looping_ = 0;
        // 0 marks that no loop is running, so the next one picks up its pitch afresh.
        loopPitch_ = 0.0f;
    } else {
        time = s + 0.8 * d;
        looping_ = 1;
        if (synthesisParams_)
            synthesisParams_->SetParameter(kAttSinePerfectHarmonic, 1.0f, CEnvelope::kWholeEnvelope);
        int index = 0;
        if (region->GetFrameIndexAtTime(stats.steadyEnd, &index, nullptr) == 0) {
            const CSmsFrame* frame = region->GetFrame(index);
            if (frame) {
                // The first looped frame takes its pitch from the end of the steady part. Each
                // later one multiplies the last pitch by a table ratio to the power 1.5 (1.02
                // becomes about 1.03), so the variation builds up from frame to frame, and the
                // table repeats from its start when used up.
                if (loopPitch_ == 0.0f) {
                    loopPitch_ = frame->GetPitch();
                } else if (variationRatios_ && variationLength_ > 0) {
                    const int n = variationCounter_ % variationLength_;
                    loopPitch_ *= std::pow(variationRatios_[n], 1.5f);
                    variationCounter_ = (n + 1) % variationLength_;
                }
                if (const CEnvelope* shape = frame->GetSpectralShape())
                    shape->CopyTo(&shapeEnvelope_);
            }
        }
    }

    // Without a frame period there is no grid to round to, and usage is not counted.
    if (!(framePeriod > 0.0))
        return time;
    // Rounds to the nearest whole reference frame: 2.203 s at 5 ms is 440.6 periods, so frame 441,
    // or 2.205 s.
    const double frames = std::trunc(time / framePeriod + 0.5);
    // Only a frame with some periodicity uses up the region. At 5 ms and 0.5 s each adds 0.01, so
    // 100 frames make a usage of 1. The time returned was worked out before this step.
    if (FeatureWord(lastFrame_, kPeriodicityWord) > 0.3f && d > 0.0)
        record.usage += framePeriod / d;
    return frames * framePeriod;
}

void CSmsRegionSegmenter::SetPitchVariationTable(const float* ratios, int count)
{
    // The table is not copied, so the caller must keep it alive while it is set. A null table or a
    // count of 0 or less turns the variation off.
    variationRatios_ = ratios;
    variationLength_ = ratios ? std::max(count, 0) : 0;
    variationCounter_ = 0;
}
