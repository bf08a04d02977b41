/*
 * Links spectral peaks into partials that run from frame to frame. Each Continue call works on the
 * slot at the look-ahead offset: guides, which persist between calls, pick their peaks there, and
 * guide i writes partial i of that frame. The harmonic model keeps one guide per multiple of the
 * pitch, while the inharmonic one starts guides from free peaks. Afterwards the whole window back
 * to slot 0 is cleaned of short runs and short gaps, which relies on a partial keeping its index.
 * CorrectPeakFrequencies reads the slots and time stored by the last Continue, so it belongs after
 * it.
 */
#include "analysis/PartialTracker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameSlot.h"
#include "core/Phase.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFrame.h"

namespace {

constexpr int kHarmonicModel = 1;
constexpr int kInharmonicModel = 2;
// Large enough to sort an empty candidate behind the real ones.
constexpr float kEmptyScore = 1e8f;

int Trunc(float v)
{
    return static_cast<int>(v);
}

// Field by field, in 32-bit words: a whole-guide clear first becomes a string store, slow to start for
// the guide's size.
void ClearGuide(PartialGuide* g)
{
    // The lowest float stands for "no level known yet"; PickPeak tests for it before it compares a
    // peak with the guide's last level.
    g->magnitude = -FLT_MAX;
    g->frequency = 0.0f;
    g->previousPeak = -1;
    g->peak = -1;
    g->selected = 0;
    for (int c = 0; c < PartialGuide::kCandidates; ++c) {
        g->candidatePeak[c] = -1;
        g->candidateDistance[c] = 0.0f;
        g->candidateMagnitude[c] = 0.0f;
        g->candidateScore[c] = 0.0f;
        g->order[c] = c;
    }
    g->free = 0;
}

// Partial j of a frame is present: the frame has it, with a magnitude above the threshold that is not the
// empty mark.
bool IsPresent(const CSmsFrame* frame, int j, float threshold)
{
    if (!frame || frame->GetSineCount() <= j || !frame->GetMagnitudes())
        return false;
    // The empty mark is a large positive number that would pass the threshold test alone, hence
    // the second comparison.
    const float a = frame->GetMagnitudes()[j];
    return a > threshold && a != CSmsFrame::kNoPeak;
}

// Makes the frame hold all three sinusoid arrays with at least count entries; entries it gains are empty
// partials (frequency 0, magnitude 10000, phase 0). False when the storage could not be had.
bool GrowSines(CSmsFrame* frame, int count)
{
    // The count is read before AllocateSines changes it, as it marks where the new tail begins.
    // The target is never below it, so a frame does not lose partials here.
    const int old = frame->GetSineCount();
    if (old >= count && frame->GetMagnitudes() && frame->GetFrequencies() && frame->GetPhases())
        return true;
    const int target = std::max(count, old);
    if (frame->AllocateSines(target, frame->GetFlags() | CSmsFrame::kSineBits, /*zeroFill=*/1) != 0 ||
        !frame->GetMagnitudes() || !frame->GetFrequencies() || !frame->GetPhases())
        return false;
    // Arrays that were present kept their values and gained a zero tail: the tail holds empty partials.
    std::fill(frame->GetMagnitudes() + old, frame->GetMagnitudes() + target, CSmsFrame::kNoPeak);
    std::fill(frame->GetFrequencies() + old, frame->GetFrequencies() + target, 0.0f);
    std::fill(frame->GetPhases() + old, frame->GetPhases() + target, 0.0f);
    return true;
}

} // namespace

CPartialTracker::CPartialTracker(CSmsAnalysisParams* params)
    : params_(params), guides_(kMaxGuides), peakUsed_(SpectralPeak::kMaxPeaks), peakOwner_(SpectralPeak::kMaxPeaks),
      peakScratch_(SpectralPeak::kMaxPeaks), chosen_(SpectralPeak::kMaxPeaks), masked_(kMaxGuides)
{
    if (params_) {
        // The window must span the longer of the two times, since a run or a gap can be judged
        // only once its end is in view. With 0.0625 s and 0.05 s at 100 frames per second it is 6
        // frames (6.25 truncated). It is fixed here from the values at time 0, as the slot offsets
        // depend on it.
        const float seconds = std::max(params_->GetValue(AnalysisParam::MinLengthSines, 0.0f),
                                       params_->GetValue(AnalysisParam::MaxDropOut, 0.0f));
        lookAhead_ = std::max(0, Trunc(seconds * params_->FrameRate));
    }
    lobeCurve_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -90.0f, 0.0f,
                         0.0f, /*count=*/2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // The level in dB below a partial's peak at a given offset from it, the offset being a
    // fraction of the width that CorrectPeakFrequencies computes. Values between the points are
    // linear: an offset of 1/3 lies halfway between the second and third point and gives -3.95 dB.
    const double points[][2] = {{0.0, 0.0}, {2.0 / 9.0, -1.6}, {4.0 / 9.0, -6.3}, {2.0 / 3.0, -15.2}, {1.0, -57.6}};
    for (const auto& p : points)
        lobeCurve_.AddPoint(p[0], static_cast<float>(p[1]));
    // All guides start cleared, because InitGuides later clears only those that have been in use.
    for (PartialGuide& g : guides_)
        ClearGuide(&g);
}

CPartialTracker::~CPartialTracker() = default;

CSmsFrame* CPartialTracker::Frame() const
{
    return slots_[lookAhead_]->frame.get();
}

SpectralPeak* CPartialTracker::Peaks() const
{
    return slots_[lookAhead_]->peaks.data();
}

// Clamped to the storage, so loops up to this count stay inside the peak vector, and inside the
// per-peak arrays as long as that vector has its usual size.
int CPartialTracker::PeakCount() const
{
    const SmsFrameSlot* slot = slots_[lookAhead_];
    return std::clamp(slot->peakCount, 0, static_cast<int>(slot->peaks.size()));
}

// Reads at the time of the current step, so Continue has to store that time before anything asks
// for a value.
float CPartialTracker::Value(unsigned id) const
{
    return params_->GetValue(id, static_cast<float>(time_));
}

// Read once per frame, so that the loops over guides and peaks work with plain numbers instead of
// looking up parameters for each pair.
void CPartialTracker::ReadSettings()
{
    FrameSettings& s = settings_;
    s.highestFreq = Value(AnalysisParam::HighestFreq);
    s.lowestFreq = Value(AnalysisParam::LowestFreq);
    s.harmonicDeviation = Value(AnalysisParam::HarmonicFreqDeviation);
    s.harmonicDeviationSlope = Value(AnalysisParam::HarmonicFreqDeviationSlope);
    s.inharmonicDeviation = Value(AnalysisParam::InhFreqDeviation);
    s.inharmonicDeviationSlope = Value(AnalysisParam::InhFreqDeviationSlope);
    s.defaultPitch = Value(AnalysisParam::DefaultPitch);
    s.threshold = Value(AnalysisParam::MagThreshold);
    s.spp = Value(AnalysisParam::HarmonicSPPAnalysis) != 0.0f;
    s.trackMode = Trunc(Value(AnalysisParam::PartialTrackMode));
    s.stretch = nullptr;
    // A null stretch envelope means a factor of 1 throughout. It is fetched only when the
    // parameter has been touched, and a failed fetch falls back to null.
    if (!params_->IsUntouched(AnalysisParam::HarmonicStretchFactor) &&
        params_->GetEnvelope(AnalysisParam::HarmonicStretchFactor, &s.stretch) != 0)
        s.stretch = nullptr;
}

// Harmonics lie 0.001 apart on the envelope's axis, counted from 0: the fifth harmonic (k = 4)
// reads the value at 0.004.
float CPartialTracker::StretchFactor(int k) const
{
    return settings_.stretch ? settings_.stretch->GetValue(k * 0.001) : 1.0f;
}

// ---------------------------------------------------------------------------------------------------------
// The frame step

int CPartialTracker::Continue(SmsFrameSlot** slots, double time)
{
    if (!slots || !params_ || !slots[lookAhead_])
        return 0;
    slots_ = slots;
    time_ = time;
    model_ = static_cast<int8_t>(Trunc(Value(AnalysisParam::SineModel)));
    // An empty current slot ends the step before any guide moves, so no cleaning takes place
    // either.
    if (!slots[lookAhead_]->HoldsFrame())
        return 0;
    ReadSettings();
    CSmsFrame* frame = Frame();
    pitch_ = frame->GetPitch();

    SmsFrameSlot* slot = slots[lookAhead_];
    const int count = PeakCount();
    // After this cut the peaks are in order of loudness and no longer of frequency. InitGuides and
    // the births in MatchGuides thereby serve the loudest peaks first, and PickPeak may neither
    // skip ahead nor stop early in this model.
    if (model_ == kInharmonicModel && count > 0) {
        // Only the loudest nSines + 1 peaks stay, loudest first (the first of equal peaks first).
        const int keep = std::clamp(Trunc(Value(AnalysisParam::nSines)) + 1, 0, count);
        int* order = chosen_.data();
        std::iota(order, order + count, 0);
        const SpectralPeak* peaks = slot->peaks.data();
        // partial_sort does not keep the order of equal elements, so the index is compared as well
        // to make the result definite.
        std::partial_sort(order, order + keep, order + count, [peaks](int a, int b) {
            return peaks[a].magnitude > peaks[b].magnitude || (peaks[a].magnitude == peaks[b].magnitude && a < b);
        });
        // Collected in the scratch array first: copying in place would overwrite peaks that a
        // later index still has to read.
        for (int i = 0; i < keep; ++i)
            peakScratch_[static_cast<size_t>(i)] = peaks[order[i]];
        std::copy(peakScratch_.begin(), peakScratch_.begin() + keep, slot->peaks.begin());
        slot->peakCount = keep;
    }

    if (model_ != 0) {
        // A running track first moves its guides toward the new pitch, then matches, then moves
        // them toward the peaks found. The order matters: the first pull sets where the search is
        // centred, and the last one reads the frequencies that MatchGuides has just written into
        // the frame.
        if (trackingActive_) {
            if (model_ == kHarmonicModel && pitch_ > 0.0f)
                PullGuidesToPitch();
            MatchGuides();
            if (model_ == kInharmonicModel || (model_ == kHarmonicModel && pitch_ > 0.0f))
                PullGuidesToPeaks();
        } else {
            // On a start the harmonic guides have only positions and still need matching. The
            // inharmonic ones were made from peaks and already hold them, so writing the frame is
            // enough.
            InitGuides();
            if (model_ == kHarmonicModel)
                MatchGuides();
            else if (model_ == kInharmonicModel)
                WriteFrame();
            trackingActive_ = 1;
        }
    } else if (trackingActive_) {
        trackingActive_ = 0;
        guideCount_ = 0;
    }
    if (model_ == kHarmonicModel && pitch_ <= 0.0f)
        trackingActive_ = 0; // the guides stay; the next voiced frame starts them again

    // Cleaning waits until the oldest slot holds a frame, which means the window has filled.
    if (slots[0] && slots[0]->frame && slots[0]->frame->GetTime() > -1e-8)
        CleanPartials();
    // Stored after matching, because GetMaxDeviation measures this frame's search range by the
    // pitch of the frame before.
    previousPitch_ = pitch_;
    usedGuides_ = std::max(usedGuides_, guideCount_);
    return 0;
}

void CPartialTracker::InitGuides()
{
    // Guides at and above the high-water mark still hold their cleared state.
    const int used = std::max(usedGuides_, guideCount_);
    for (int i = 0; i < used; ++i)
        ClearGuide(&guides_[static_cast<size_t>(i)]);
    // Clamped to the guide storage, since the parameter's value is used as a count of guides.
    const int nSines = std::clamp(Trunc(Value(AnalysisParam::nSines)), 0, kMaxGuides);
    if (model_ == kInharmonicModel) {
        guideCount_ = 0;
        const SpectralPeak* peaks = Peaks();
        const int count = PeakCount();
        const float lowest = settings_.lowestFreq, highest = settings_.highestFreq;
        // The peaks come loudest first from Continue, so the guides go to the loudest ones inside
        // the frequency range.
        for (int i = 0; i < count && guideCount_ < nSines; ++i) {
            const float f = peaks[i].frequency;
            if (f < lowest || f > highest)
                continue;
            PartialGuide& g = guides_[static_cast<size_t>(guideCount_++)];
            g.magnitude = peaks[i].magnitude;
            g.frequency = f;
            g.peak = i;
            g.free = 0;
        }
        return;
    }
    // Guide k stands for harmonic k + 1 even when no peak is found for it. At a pitch of 200 Hz
    // without stretch, guide 2 starts at 600 Hz. Without a pitch the frequencies are 0, which
    // MatchGuides passes over.
    guideCount_ = nSines;
    for (int k = 0; k < guideCount_; ++k) {
        PartialGuide& g = guides_[static_cast<size_t>(k)];
        g.frequency = pitch_ > 0.0f ? (k + 1) * pitch_ * StretchFactor(k) : 0.0f;
        g.magnitude = -FLT_MAX;
        g.peak = -1;
    }
}

void CPartialTracker::MatchGuides()
{
    const int count = PeakCount();
    // The last frame's choice has to be kept before it is cleared: CheckCrossing compares it with
    // the new one. A peak of -1 also tells the guides not yet handled in this frame from those
    // already matched.
    for (int i = 0; i < guideCount_; ++i) {
        guides_[static_cast<size_t>(i)].previousPeak = guides_[static_cast<size_t>(i)].peak;
        guides_[static_cast<size_t>(i)].peak = -1;
    }
    // An owner entry means something only where the used flag is set, so the owners need no
    // clearing.
    std::fill(peakUsed_.begin(), peakUsed_.begin() + count, 0);

    const bool matching =
        guideCount_ > 0 && ((model_ == kHarmonicModel && pitch_ > 0.0f) || model_ == kInharmonicModel);
    if (matching && count > 0) {
        const SpectralPeak* peaks = Peaks();
        // The search position belongs to one peak list and starts over with each frame.
        searchStart_ = 0;
        const float correction = model_ == kHarmonicModel ? Value(AnalysisParam::HarmonicCorrection) : 0.0f;
        const int correctionSize = Trunc(Value(AnalysisParam::HarmonicCorrectionSize));
        for (int i = 0; i < guideCount_; ++i) {
            PartialGuide& g = guides_[static_cast<size_t>(i)];
            if (g.frequency <= 0.0f)
                continue;
            if (correction > 0.0f) {
                // Pull toward the mean deviation of the guides just below from their harmonic positions.
                float total = 0.0f, sum = 0.0f;
                for (int j = std::max(i - correctionSize, 0); j < i; ++j) {
                    const int v = guides_[static_cast<size_t>(j)].peak;
                    if (v < 0)
                        continue;
                    total += 1.0f / peaks[v].magnitude;
                    sum += (peaks[v].frequency - (j + 1) * pitch_) / peaks[v].magnitude;
                }
                g.frequency += correction * (total > 0.0f ? sum / total : 0.0f);
            }
            // A frequency of 0 marks a lost guide, which later matching skips. An inharmonic one
            // is set free below for a new peak; a harmonic one can be raised again by
            // PullGuidesToPitch while tracking runs.
            if (PickPeak(&g, peaks, count, i) != 0) {
                g.frequency = 0.0f;
                g.peak = -1;
                continue;
            }
            // Tested before the peak is claimed, so a rejected guide blocks no one. It keeps its
            // frequency and can search again in the next frame.
            CheckCrossing(i, count);
            if (g.peak < 0)
                continue;
            // The peak already has an owner among the guides handled earlier, and the scores
            // decide between the two.
            if (peakUsed_[static_cast<size_t>(g.peak)]) {
                ResolveConflict(i, peakOwner_[static_cast<size_t>(g.peak)]);
            } else {
                peakUsed_[static_cast<size_t>(g.peak)] = 1;
                peakOwner_[static_cast<size_t>(g.peak)] = i;
            }
        }
    }

    if (model_ == kInharmonicModel) {
        // Births: free peaks start new guides, or take over free ones.
        const SpectralPeak* peaks = Peaks();
        const int nSines = std::clamp(Trunc(Value(AnalysisParam::nSines)), 0, kMaxGuides);
        const float lowest = settings_.lowestFreq, highest = settings_.highestFreq;
        for (int p = 0; p < count; ++p) {
            const float f = peaks[p].frequency;
            if (peakUsed_[static_cast<size_t>(p)] || f < lowest || f > highest)
                continue;
            PartialGuide* taker = nullptr;
            // New guides are added while there is room; after that a free guide without a peak is
            // reused. The previous peak of a new guide is set to -1 because the entry may still
            // hold an index from an earlier use.
            if (guideCount_ < nSines) {
                taker = &guides_[static_cast<size_t>(guideCount_++)];
                taker->previousPeak = -1;
            } else {
                for (int i = 0; i < guideCount_ && !taker; ++i)
                    if (guides_[static_cast<size_t>(i)].free && guides_[static_cast<size_t>(i)].peak < 0)
                        taker = &guides_[static_cast<size_t>(i)];
            }
            if (!taker)
                continue;
            taker->magnitude = peaks[p].magnitude;
            taker->frequency = f;
            taker->peak = p;
            taker->free = 0;
        }
        // Comes after the births on purpose: a guide that lost its peak in this frame can be taken
        // over from the next frame on, not in this one.
        for (int i = 0; i < guideCount_; ++i)
            if (guides_[static_cast<size_t>(i)].frequency <= 0.0f)
                guides_[static_cast<size_t>(i)].free = 1;
    }
    WriteFrame();
}

// Gives the search range to each side, in Hz. In the inharmonic model it grows with frequency: 20
// + 0.01 * 1000 is 30 Hz. In the harmonic model it is a share of the previous pitch that grows
// with the harmonic's index: (0.2 + 0.01 * 4) * 200 is 48 Hz, halved to 24 with the spp setting.
// Without a previous pitch the default pitch is used, and stays stored as the previous one.
float CPartialTracker::GetMaxDeviation(float frequency, int harmonic)
{
    if (model_ == kInharmonicModel)
        return settings_.inharmonicDeviation + settings_.inharmonicDeviationSlope * frequency;
    if (previousPitch_ <= 0.0f)
        previousPitch_ = settings_.defaultPitch;
    float deviation = (settings_.harmonicDeviation + settings_.harmonicDeviationSlope * harmonic) * previousPitch_;
    if (settings_.spp)
        deviation *= 0.5f;
    return deviation;
}

// Gathers up to three peaks within range of the guide, scores and orders them, and takes the best.
// All three stay in the guide with their order, so that ResolveConflict can fall back on the next
// one without searching again. Returns 0 with a peak and 2 without.
int CPartialTracker::PickPeak(PartialGuide* g, const SpectralPeak* peaks, int count, int harmonic)
{
    constexpr int kCandidates = PartialGuide::kCandidates;
    const float deviation = GetMaxDeviation(g->frequency, harmonic);
    const bool loudest = settings_.spp;
    const float frequency = g->frequency;
    // The candidates are worked on here and written to the guide once, a field at a time: the guide's
    // fields stored and read back at once in other widths stall the processor, and so would copies of
    // arrays of one field each.
    struct Candidate {
        int peak;
        float distance;
        float magnitude;
        float score;
    };
    // The range is also cut to the analysed band, so it can be lopsided or empty.
    const float hi = std::min(frequency + deviation, settings_.highestFreq);
    const float lo = std::max(frequency - deviation, settings_.lowestFreq);
    // The guides above the highest frequency, and those whose range holds no peak, keep every candidate
    // empty: the empty scores tie and keep their order.
    if (!(hi > lo))
        return SetNoCandidates(g, deviation);
    Candidate candidate[kCandidates];
    // Only the harmonic model may start late and stop early, because only its peaks are still in
    // frequency order.
    const bool harmonicModel = model_ == kHarmonicModel;
    // Peaks are in frequency order: those below lo can take no part.
    const int start = harmonicModel ? FirstPeakFrom(peaks, count, lo) : 0;
    bool taken = false;
    if (loudest) {
        // The loudest three: replace the quietest (the later one of equal magnitudes). The candidates are
        // held in scalars and the slot chosen without branches, as the magnitudes give no pattern to predict.
        int p0 = -1, p1 = -1, p2 = -1;
        // The start level of -1000 lets ordinary peaks fill the empty places first. With -30, -20
        // and -40 held, a peak of -25 finds the third place quietest (-40 <= -30) and replaces it.
        float d0 = deviation, d1 = deviation, d2 = deviation;
        float m0 = -1000.0f, m1 = -1000.0f, m2 = -1000.0f;
        for (int i = start; i < count; ++i) {
            const float f = peaks[i].frequency;
            const float d = std::fabs(frequency - f);
            if (f >= lo && f <= hi && d < deviation) {
                const float a = peaks[i].magnitude;
                const bool one = m1 <= m0;
                const float m01 = one ? m1 : m0;
                const bool two = m2 <= m01;
                const bool replace = a > (two ? m2 : m01);
                const bool s2 = replace && two;
                const bool s1 = replace && !two && one;
                const bool s0 = replace && !two && !one;
                p0 = s0 ? i : p0;
                d0 = s0 ? d : d0;
                m0 = s0 ? a : m0;
                p1 = s1 ? i : p1;
                d1 = s1 ? d : d1;
                m1 = s1 ? a : m1;
                p2 = s2 ? i : p2;
                d2 = s2 ? d : d2;
                m2 = s2 ? a : m2;
                taken = taken || replace;
            }
            if (harmonicModel && f > hi && d > deviation)
                break;
        }
        candidate[0] = {p0, d0, m0, 0.0f};
        candidate[1] = {p1, d1, m1, 0.0f};
        candidate[2] = {p2, d2, m2, 0.0f};
    } else {
        for (Candidate& c : candidate)
            c = {-1, deviation, 0.0f, 0.0f};
        // The bound stays at the full deviation until all three places are filled, then shrinks to
        // the farthest one held. For a guide at 600 Hz with a deviation of 50, peaks at 590, 597
        // and 605 bring it to 10, and one at 620 is turned away.
        float bound = deviation;
        for (int i = start; i < count; ++i) {
            const float f = peaks[i].frequency;
            const float d = std::fabs(frequency - f);
            if (f >= lo && f <= hi && d < bound) {
                // The nearest three: replace the farthest (the later one of equal distances).
                int far = 0;
                for (int c = 1; c < kCandidates; ++c)
                    if (candidate[c].distance >= candidate[far].distance)
                        far = c;
                candidate[far] = {i, d, peaks[i].magnitude, 0.0f};
                taken = true;
                bound = std::max({candidate[0].distance, candidate[1].distance, candidate[2].distance, 0.0f});
            }
            if (harmonicModel && f > hi && d > bound)
                break;
        }
    }
    if (!taken)
        return SetNoCandidates(g, deviation);

    // The lowest score wins. Mode 2 scores by loudness, mode 1 mixes distance with the change of
    // level since the guide's last peak, unless the spp setting asks for loudness, and the other
    // modes take the distance. In the mix, 10 Hz away and 10 dB quieter gives 0.7 * 10 + 0.3 * 10
    // = 10. A guide without a known level counts no change.
    const int mode = settings_.trackMode;
    for (Candidate& c : candidate) {
        // A distance beyond the deviation makes the final test below refuse an empty candidate
        // even if it should come first.
        if (c.peak < 0) {
            c.distance = deviation + 1.0f;
            c.magnitude = kEmptyScore;
            c.score = kEmptyScore;
            continue;
        }
        const float a = peaks[c.peak].magnitude;
        if (mode == 2) {
            c.score = -a;
        } else if (mode == 1) {
            const float m = g->magnitude > -FLT_MAX ? std::fabs(a - g->magnitude) : 0.0f;
            c.magnitude = m;
            if (loudest)
                c.score = a < 0.0f ? -a : 10000.0f;
            else
                c.score = 0.7f * c.distance + 0.3f * m;
        } else {
            c.score = c.distance;
        }
    }
    // Compare-swap (0, 1), (0, 2), (1, 2); ties keep the earlier.
    // In scalars: an array of positions would be read back in other widths than it was stored.
    int o0 = 0, o1 = 1, o2 = 2;
    // Swaps positions, not candidates. Scores 5, 3, 4 go from order 0, 1, 2 to 1, 0, 2 after the
    // first step and to 1, 2, 0 after the last.
    auto compareSwap = [&candidate](int& a, int& b) {
        if (candidate[a].score > candidate[b].score)
            std::swap(a, b);
    };
    compareSwap(o0, o1);
    compareSwap(o0, o2);
    compareSwap(o1, o2);
    const int order[kCandidates] = {o0, o1, o2};

    for (int c = 0; c < kCandidates; ++c) {
        g->candidatePeak[c] = candidate[c].peak;
        g->candidateDistance[c] = candidate[c].distance;
        g->candidateMagnitude[c] = candidate[c].magnitude;
        g->candidateScore[c] = candidate[c].score;
        g->order[c] = order[c];
    }
    const Candidate& best = candidate[order[0]];
    if (best.peak >= 0 && best.distance < deviation) {
        g->peak = best.peak;
        g->selected = 0;
        return 0;
    }
    g->peak = -1;
    return 2;
}

// Writes the same empty state that PickPeak would reach with three empty candidates, so a reader
// of the guide need not tell the two cases apart.
int CPartialTracker::SetNoCandidates(PartialGuide* g, float deviation)
{
    for (int c = 0; c < PartialGuide::kCandidates; ++c) {
        g->candidatePeak[c] = -1;
        g->candidateDistance[c] = deviation + 1.0f;
        g->candidateMagnitude[c] = kEmptyScore;
        g->candidateScore[c] = kEmptyScore;
        g->order[c] = c;
    }
    g->peak = -1;
    return 2;
}

// Finds the first peak at or above lo by walking from where the previous guide's search ended, in
// either direction. As neighbouring guides search close to each other, the walk is usually short.
// With peaks at 100, 200, 300 and 400, a lo of 250 gives index 2, and a following 150 steps back
// to index 1. This holds only for peaks in ascending frequency.
int CPartialTracker::FirstPeakFrom(const SpectralPeak* peaks, int count, float lo)
{
    int i = std::clamp(searchStart_, 0, count);
    while (i < count && peaks[i].frequency < lo)
        ++i;
    while (i > 0 && !(peaks[i - 1].frequency < lo))
        --i;
    searchStart_ = i;
    return i;
}

// Takes the peak away from guide i when it would change places with a guide already matched in
// this frame; the other guide keeps its peak. A missing previous peak on either side ends the test
// with the peak kept, as there is no earlier order to compare.
void CPartialTracker::CheckCrossing(int i, int peakCount)
{
    PartialGuide& g = guides_[static_cast<size_t>(i)];
    const int p = g.peak;
    if (p < 0)
        return;
    // Peak indices stand for frequency order here, so comparing them is enough. If this guide had
    // peak 5 and the other peak 4, and now this one wants 7 while the other holds 8, the two have
    // crossed.
    if (model_ == kHarmonicModel) {
        for (int j = std::max(p - 2, 0); j < std::min(p + 2, peakCount - 1); ++j) {
            if (j == p || !peakUsed_[static_cast<size_t>(j)])
                continue;
            const PartialGuide& other = guides_[static_cast<size_t>(peakOwner_[static_cast<size_t>(j)])];
            if (g.previousPeak == -1 || other.previousPeak == -1)
                return;
            if ((other.previousPeak < g.previousPeak && p < j) || (other.previousPeak > g.previousPeak && p > j)) {
                g.peak = -1;
                return;
            }
        }
        return;
    }
    if (model_ != kInharmonicModel || lookAhead_ < 1)
        return;
    // Against the guides matched before this one in the frame: the two partials may not swap order
    // between the previous frame's peaks and the current ones.
    const SmsFrameSlot* previousSlot = slots_[lookAhead_ - 1];
    if (!previousSlot)
        return;
    const int previousCount = std::clamp(previousSlot->peakCount, 0, static_cast<int>(previousSlot->peaks.size()));
    const SpectralPeak* previous = previousSlot->peaks.data();
    const SpectralPeak* current = Peaks();
    for (int k = 0; k < guideCount_; ++k) {
        const PartialGuide& other = guides_[static_cast<size_t>(k)];
        if (k == i || other.peak < 0 || !peakUsed_[static_cast<size_t>(other.peak)])
            continue;
        // Previous peaks are indices into the previous slot's list, so they are checked against
        // that list's count before use.
        if (g.previousPeak < 0 || other.previousPeak < 0 || g.previousPeak >= previousCount ||
            other.previousPeak >= previousCount)
            return;
        // Frequencies are compared because these lists are ordered by loudness. From 440 against
        // 450 Hz to 455 against 448 Hz the difference goes from -10 to +7, and the guide gives up
        // its peak. A difference of 0 counts as no crossing.
        const float before = previous[g.previousPeak].frequency - previous[other.previousPeak].frequency;
        const float now = current[p].frequency - current[other.peak].frequency;
        if ((before < 0.0f && now > 0.0f) || (before > 0.0f && now < 0.0f)) {
            g.peak = -1;
            return;
        }
    }
}

// Settles which of two guides keeps the peak both have chosen, j being its present owner. The one
// that loses tries its next candidate, which may belong to a third guide and open another contest.
// Either of the two can lose, so a guide matched earlier may still change its peak here.
void CPartialTracker::ResolveConflict(int i, int j)
{
    const int peakCount = PeakCount();
    const bool resolve = Trunc(Value(AnalysisParam::ResolveGuide)) != 0;
    // Iterative: each round the loser moves on in its own order, so the chain ends.
    for (;;) {
        const int p = guides_[static_cast<size_t>(i)].peak;
        // The place of the contested peak in the guide's own order, from which it would have to
        // move on.
        auto selectedPosition = [p](const PartialGuide& g) {
            for (int s = 0; s < PartialGuide::kCandidates; ++s)
                if (g.candidatePeak[g.order[s]] == p)
                    return s;
            return PartialGuide::kCandidates - 1;
        };
        auto score = [](const PartialGuide& g, int s) { return g.candidateScore[g.order[s]]; };
        PartialGuide& gi = guides_[static_cast<size_t>(i)];
        PartialGuide& gj = guides_[static_cast<size_t>(j)];
        gi.selected = selectedPosition(gi);
        gj.selected = selectedPosition(gj);
        // The lower score wins, and a tie leaves the peak with its owner j. With 5 for i and 12
        // for j, guide i takes the peak and j moves on.
        const bool iWins = score(gi, gi.selected) < score(gj, gj.selected);
        const int winner = iWins ? i : j;
        const int loserIndex = iWins ? j : i;
        PartialGuide& loser = guides_[static_cast<size_t>(loserIndex)];
        guides_[static_cast<size_t>(winner)].peak = p;
        peakUsed_[static_cast<size_t>(p)] = 1;
        peakOwner_[static_cast<size_t>(p)] = winner;

        // With no candidate left, or with resolving switched off, the guide is lost and marked by
        // frequency 0, as after a failed PickPeak.
        if (loser.selected >= PartialGuide::kCandidates - 1 || !resolve) {
            loser.peak = -1;
            loser.frequency = 0.0f;
            return;
        }
        ++loser.selected;
        // No distance test is needed, since PickPeak gathered real candidates only from within the
        // deviation. An empty candidate leaves the guide without a peak, but its frequency stays
        // for the next frame.
        const int q = loser.candidatePeak[loser.order[loser.selected]];
        loser.peak = q;
        if (q < 0)
            return;
        CheckCrossing(loserIndex, peakCount);
        if (loser.peak < 0)
            return;
        if (!peakUsed_[static_cast<size_t>(q)]) {
            peakUsed_[static_cast<size_t>(q)] = 1;
            peakOwner_[static_cast<size_t>(q)] = loserIndex;
            return;
        }
        // The next candidate is taken too: the loser now challenges its owner in the next round.
        i = loserIndex;
        j = peakOwner_[static_cast<size_t>(q)];
    }
}

// Moves each guide a share w of the way to its harmonic position, so the search follows a moving
// pitch: with w = 0.5 a guide at 590 Hz and a target of 600 goes to 595. A guide at frequency 0 is
// moved as well, which brings lost harmonics back into the matching.
void CPartialTracker::PullGuidesToPitch()
{
    const float w = Value(AnalysisParam::PitchContribution);
    if (!(w > 0.0f) || pitch_ <= 0.0f)
        return;
    for (int k = 0; k < guideCount_; ++k) {
        PartialGuide& g = guides_[static_cast<size_t>(k)];
        const float target = (k + 1) * pitch_ * StretchFactor(k);
        g.frequency += w * (target - g.frequency);
    }
}

// The counterpart for the next frame: each guide moves a share of the way to the frequency just
// written for its partial. At 1 it follows its peak fully; at 0 it stays where it was. Partials
// without a peak have frequency 0 and leave their guide alone.
void CPartialTracker::PullGuidesToPeaks()
{
    const float a = Value(AnalysisParam::PeakContribution);
    const CSmsFrame* frame = Frame();
    const float* frequencies = frame->GetFrequencies();
    if (!(a > 0.0f) || !frequencies)
        return;
    const int n = std::min(guideCount_, frame->GetSineCount());
    for (int i = 0; i < n; ++i)
        if (frequencies[i] > 0.0f)
            guides_[static_cast<size_t>(i)].frequency +=
                a * (frequencies[i] - guides_[static_cast<size_t>(i)].frequency);
}

void CPartialTracker::WriteFrame()
{
    // Without a model or without a pitch in the harmonic one, the frame's sinusoids are left as
    // they are.
    if (!(model_ == kInharmonicModel || (model_ == kHarmonicModel && pitch_ > 0.0f)))
        return;
    CSmsFrame* frame = Frame();
    // Every entry is written below, so the arrays are not filled on allocation.
    if (frame->AllocateSines(guideCount_, frame->GetFlags() | CSmsFrame::kSineBits, /*zeroFill=*/0) != 0)
        return;
    float* magnitudes = frame->GetMagnitudes();
    float* frequencies = frame->GetFrequencies();
    float* phases = frame->GetPhases();
    if (!magnitudes || !frequencies || !phases)
        return;
    const SpectralPeak* peaks = Peaks();
    for (int i = 0; i < guideCount_; ++i) {
        PartialGuide& g = guides_[static_cast<size_t>(i)];
        // A guide without a peak still gets an empty entry, so the partials after it keep their
        // index. Its own level is not touched, so it remembers the last one found for the
        // comparison in PickPeak.
        if (g.peak < 0) {
            magnitudes[i] = CSmsFrame::kNoPeak;
            frequencies[i] = 0.0f;
            phases[i] = 0.0f;
            continue;
        }
        const SpectralPeak& peak = peaks[g.peak];
        magnitudes[i] = peak.magnitude;
        frequencies[i] = peak.frequency;
        phases[i] = peak.phase;
        g.magnitude = peak.magnitude;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Cleaning over the look-ahead window

void CPartialTracker::FreeGuide(PartialGuide* g)
{
    // The zero frequency keeps the guide out of matching, and the flag offers it to the next free
    // peak in MatchGuides.
    g->free = 1;
    g->frequency = 0.0f;
    g->magnitude = CSmsFrame::kNoPeak;
}

// Corrects partials over slots 0 to the look-ahead slot, where run lengths and gaps can be seen.
// Short runs go before gaps are filled: the other way round, scattered fragments would be joined
// first and then pass as one long run.
void CPartialTracker::CleanPartials()
{
    const int window = lookAhead_;
    // A window this short cannot show both ends of a run or gap, so inharmonic guides without a
    // peak are freed at once.
    if (window <= 1) {
        if (model_ == kInharmonicModel)
            for (int i = 0; i < guideCount_; ++i)
                if (guides_[static_cast<size_t>(i)].peak < 0)
                    FreeGuide(&guides_[static_cast<size_t>(i)]);
        return;
    }
    const float frameRate = params_->FrameRate;
    const float minLength = params_->GetValue(AnalysisParam::MinLengthSines, 0.0f);
    const float maxDropOut = params_->GetValue(AnalysisParam::MaxDropOut, 0.0f);
    int sineCount = 0;
    // Frames can hold different numbers of partials; the largest decides how many are looked at.
    for (int l = 0; l <= window; ++l)
        if (const CSmsFrame* f = FrameInFlight(slots_[l]))
            sineCount = std::max(sineCount, f->GetSineCount());

    if (minLength > 0.0f)
        for (int j = 0; j < sineCount; ++j)
            RemoveShortRuns(j, minLength, frameRate);
    if (maxDropOut > 0.0f)
        for (int j = 0; j < sineCount; ++j)
            FillGaps(j, sineCount, maxDropOut, frameRate);

    if (model_ == kInharmonicModel && maxDropOut > 0.0f) {
        // A guide without a peak is freed once its partial has been absent for the drop-out time.
        const float threshold = settings_.threshold;
        for (int i = 0; i < guideCount_; ++i) {
            PartialGuide& g = guides_[static_cast<size_t>(i)];
            if (g.peak >= 0)
                continue;
            // Looks back for the newest slot that has the partial. With a window of 6 and the
            // partial last seen in slot 3, the time counted is 4 frames, or 0.04 s at 100 frames
            // per second, and a drop-out limit of 0.03 s frees the guide.
            for (int k = window; k >= 0; --k) {
                if (!IsPresent(FrameInFlight(slots_[k]), i, threshold))
                    continue;
                if ((window + 1 - k) / frameRate >= maxDropOut)
                    FreeGuide(&g);
                break;
            }
        }
    }
}

// Empties runs of partial j that are shorter than minLength and have both ends in the window.
void CPartialTracker::RemoveShortRuns(int j, float minLength, float frameRate)
{
    const int window = lookAhead_;
    const float threshold = settings_.threshold;
    auto present = [&](int l) { return IsPresent(FrameInFlight(slots_[l]), j, threshold); };
    int l = 0;
    // A run under way in the oldest slot began before the window: it is not judged here.
    if (const CSmsFrame* oldest = FrameInFlight(slots_[0]); oldest && oldest->GetTime() > 0.0)
        while (l <= window && present(l))
            ++l;
    while (l <= window) {
        if (!present(l)) {
            ++l;
            continue;
        }
        const int start = l;
        while (l <= window && present(l))
            ++l;
        if (l > window)
            return; // runs into the newest slot: may still grow
        const CSmsFrame* end = FrameInFlight(slots_[l]);
        if (!end || end->GetSineCount() <= j)
            continue; // a frame without the partial ends the run without judging it
        // Three frames at 100 per second last 0.03 s and go when 0.05 s is asked for. Both the
        // level and the frequency are reset, so the entries look like those of a guide without a
        // peak and may be bridged by FillGaps afterwards.
        if ((l - start) / frameRate < minLength) {
            for (int k = start; k < l; ++k) {
                CSmsFrame* f = slots_[k]->frame.get();
                f->GetMagnitudes()[j] = CSmsFrame::kNoPeak;
                if (float* frequencies = f->GetFrequencies())
                    frequencies[j] = 0.0f;
            }
        }
    }
}

// Bridges gaps of partial j that are shorter than maxDropOut, with values running evenly from the
// frame before to the frame after.
void CPartialTracker::FillGaps(int j, int sineCount, float maxDropOut, float frameRate)
{
    const int window = lookAhead_;
    const float threshold = settings_.threshold;
    auto present = [&](int l) { return IsPresent(FrameInFlight(slots_[l]), j, threshold); };
    int l = 0;
    // Absence at the start of the window has no frame before it to start from. Skipping it also
    // guarantees that slot gap - 1 exists and holds the partial.
    while (l <= window && !present(l))
        ++l;
    while (l <= window) {
        if (present(l)) {
            ++l;
            continue;
        }
        const int gap = l;
        while (l <= window && !present(l))
            ++l;
        if (l > window)
            return; // the gap has not ended within the window
        const int o = l - gap;
        if (o / frameRate >= maxDropOut)
            continue;
        const CSmsFrame* before = slots_[gap - 1]->frame.get();
        const CSmsFrame* after = slots_[l]->frame.get();
        if (!before->GetFrequencies() || !after->GetFrequencies())
            continue;
        // A gap of o frames is crossed in o + 1 steps: from -30 to -36 dB over two missing frames
        // the step is -2, giving -32 and -34.
        const float magnitudeStep = (after->GetMagnitudes()[j] - before->GetMagnitudes()[j]) / (o + 1);
        const float frequencyStep = (after->GetFrequencies()[j] - before->GetFrequencies()[j]) / (o + 1);
        for (int k = gap; k < l; ++k) {
            // Each frame builds on the one just filled. If one cannot be filled the loop ends,
            // since the following frames would have nothing to continue from.
            CSmsFrame* previous = slots_[k - 1]->frame.get();
            CSmsFrame* f = FrameInFlight(slots_[k]);
            // A frame with too few sinusoids for partial j grows to the window's count first.
            if (!f || !GrowSines(f, sineCount))
                break;
            const float previousFrequency = previous->GetFrequencies()[j];
            const float previousPhase = previous->GetPhases() ? previous->GetPhases()[j] : 0.0f;
            f->GetMagnitudes()[j] = previous->GetMagnitudes()[j] + magnitudeStep;
            f->GetFrequencies()[j] = previousFrequency + frequencyStep;
            // The phase advances by one frame at the mean of the two frequencies; the sum times pi
            // equals 2 pi times that mean. From 440 to 441 Hz at 100 frames per second it moves
            // 4.405 turns, and dropping the whole turns leaves 0.405.
            double phase = previousPhase + (previousFrequency + f->GetFrequencies()[j]) * kPi / frameRate;
            phase -= std::trunc(phase / kTwoPi) * kTwoPi;
            f->GetPhases()[j] = static_cast<float>(phase);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Frequency correction of masked partials

int CPartialTracker::CorrectPeakFrequencies(int windowSize, float nyquist)
{
    // Moves partials hidden under a stronger neighbour's lobe toward their harmonic position, as
    // their measured frequency follows the neighbour more than themselves.
    if (!params_ || !slots_ || !slots_[lookAhead_] || windowSize <= 0)
        return 0;
    const float h = Value(AnalysisParam::PeakFrequencyCorrectionFactor);
    CSmsFrame* frame = slots_[lookAhead_]->frame.get();
    if (!(h > 0.0f) || !frame || !frame->GetMagnitudes() || !frame->GetFrequencies() || frame->GetSineCount() <= 0)
        return 0;
    const int n = frame->GetSineCount();
    const float* a = frame->GetMagnitudes();
    float* f = frame->GetFrequencies();
    // The offset at which the lobe curve reaches its last point. A nyquist of 24000 Hz and a
    // window of 2000 samples give 12 * 4.5 = 54 Hz.
    const float width = nyquist / windowSize * 4.5f;
    if (static_cast<int>(masked_.size()) < n)
        masked_.resize(static_cast<size_t>(n));
    std::fill(masked_.begin(), masked_.begin() + n, 0);
    // The masks are settled for all partials before any frequency changes, because the tests read
    // those frequencies. A masked partial can still mask others.
    for (int i = 0; i < n; ++i) {
        if (f[i] <= 0.0f)
            continue;
        for (int j = 0; j < n; ++j) {
            if (j == i || masked_[static_cast<size_t>(j)] || f[j] <= 0.0f)
                continue;
            // The curve plus a margin of 10 dB sets the limit. At 36 Hz from a partial of -20 dB,
            // with a width of 54, the curve gives -15.2, so a neighbour below -25.2 dB is masked.
            if (a[j] < a[i] + lobeCurve_.GetValue(std::fabs(f[j] - f[i]) / width) + 10.0f)
                masked_[static_cast<size_t>(j)] = 1;
        }
    }
    const float pitch = frame->GetPitch();
    // With h = 0.5 and a pitch of 200 Hz, a masked third partial at 610 Hz goes to 605; with h = 1
    // it would land on 600.
    for (int j = 0; j < n; ++j)
        if (masked_[static_cast<size_t>(j)])
            f[j] += ((j + 1) * pitch - f[j]) * h;
    return 0;
}
