/*
 * Turns each analysed input frame into one synthesis call, together with a frame of the reference
 * track where one applies. The aligner decides a position in the transcription; ProcessFrame may
 * shift it by a rule state, converts it to a region and a time through that region's progress, and
 * lets a transition override both before the synthesiser runs. Frames have to arrive in order,
 * because progress, rule state, transition mode and the previous-frame fields carry over from call
 * to call. The loop data is read once, at construction, and modulates the held frame during a
 * sustain; without it the last model frame is simply repeated.
 */
#include "recognition/MatchMorphProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr unsigned kTransitionMask = 0x684;
// Where the loop index resumes after the last entry, if there are more entries than this; shorter
// loops restart at 0. It lies above kLoopDeltaLimit, so a long loop no longer changes the spectral
// shape once it has wrapped.
constexpr int kLoopWrap = 268;
// Entries below this index add their deltas to the held spectral shape; entries above it may add
// their level increment to the input instead. Index 155 itself does neither.
constexpr int kLoopDeltaLimit = 155;

// Sets a frame's pitch from Hz in the form the frame stores it.
void SetPitchHz(CSmsFrame& frame, float hz)
{
    // Cents are relative to 440 Hz, so 880 Hz is stored as 1200 and 220 Hz as -1200. Zero or
    // negative Hz has no logarithm and is stored as -FLT_MAX.
    if (frame.GetFlags() & CSmsFrame::PitchInCents)
        frame.SetStoredPitch(hz > 0.0f ? static_cast<float>(1200.0 * std::log2(hz / 440.0)) : -FLT_MAX);
    else
        frame.SetStoredPitch(hz);
}

// Keeps the first `count` sinusoids of a frame.
void LowerSineCount(CSmsFrame& frame, int count)
{
    const unsigned bits = frame.GetFlags() & CSmsFrame::kSineBits;
    // A count that would not shrink the frame, a negative count or a frame without sine data
    // leaves the frame untouched.
    if (count >= frame.GetSineCount() || count < 0 || !bits)
        return;
    // The kept values are copied out first because the arrays are cleared and allocated anew at
    // the smaller size. Only the arrays the frame had, as told by its flag bits, are allocated
    // again.
    std::vector<float> frequencies, magnitudes, phases;
    auto keep = [count](const float* data, std::vector<float>& into) {
        if (data)
            into.assign(data, data + count);
    };
    keep(frame.GetFrequencies(), frequencies);
    keep(frame.GetMagnitudes(), magnitudes);
    keep(frame.GetPhases(), phases);
    frame.Clear(CSmsFrame::kSineBits, 0);
    // With a count of 0, or when the allocation fails, the frame is left with its sine data
    // cleared.
    if (count == 0 || frame.AllocateSines(count, bits, 1) != 0)
        return;
    auto restore = [](float* data, const std::vector<float>& from) {
        if (data && !from.empty())
            std::copy(from.begin(), from.end(), data);
    };
    restore(frame.GetFrequencies(), frequencies);
    restore(frame.GetMagnitudes(), magnitudes);
    restore(frame.GetPhases(), phases);
}

} // namespace

CMatchMorphProcessor::CMatchMorphProcessor(CSynthesisParams* params, CSmsTrack* reference,
                                           CPhoneticDictionary* dictionary, const int* selection, int delay, void*,
                                           CSmsFile* outputSms, std::unique_ptr<CSound>* outputSound)
    : synthesizer_(params, outputSms, outputSound, nullptr, nullptr, nullptr), params_(params),
      dictionary_(dictionary), reference_(reference), aligner_(params, reference, dictionary, selection, delay),
      groups_(dictionary)
{
    // One progress value per reference region, sized only here, so the references handed out by
    // Progress stay valid for the life of the processor.
    progress_.assign(reference ? static_cast<size_t>(reference->GetRegionCount()) : 0, 0.0);
    useRules_ = params ? params->AlignmentUseRules : 0;
    static const char* const kPlosives[] = {"p", "t", "k"};
    static const char* const kFricatives[] = {"s", "sh", "ch", "ts", "z"};
    static const char* const kOthers[] = {"n", "m", "l", "r", "d", "N", "h", "g"};
    // The groups must be added in the order plosives, fricatives, others, because their indices
    // are fixed as 0, 1 and 2 in the member initialisers.
    groups_.AddGroup(nullptr);
    for (const char* name : kPlosives)
        groups_.AddMember(plosives_, name);
    groups_.AddGroup(nullptr);
    for (const char* name : kFricatives)
        groups_.AddMember(fricatives_, name);
    groups_.AddGroup(nullptr);
    for (const char* name : kOthers)
        groups_.AddMember(others_, name);
    if (reference)
        reference->UpdateRegionEndTimes();
    LoadLoopData();
}

CMatchMorphProcessor::~CMatchMorphProcessor()
{
    aligner_.FreeModels();
}

// Any failure here returns quietly with loops_ empty, and ProcessFrame then skips the whole
// modulation step during a sustain.
void CMatchMorphProcessor::LoadLoopData()
{
    std::string path;
    if (!params_ || params_->GetString(SynthesisParam::LoopSmsFile, &path) != 0 || path.empty())
        return;
    CSmsFile file;
    if (file.Load(path.c_str(), 0, nullptr) != 0)
        return;
    CSmsTrack* track = file.GetTrack(0, 0);
    CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    if (!region || region->GetFrameCount() < 2)
        return;
    int b = 0, e = 0;
    region->GetFrameIndexAtTime(params_->LoopSmsFileBeginTime, &b, nullptr);
    region->GetFrameIndexAtTime(params_->LoopSmsFileEndTime, &e, nullptr);
    // The end is limited to the last frame of the region, and a range of fewer than two frames is
    // dropped because an entry needs a pair of neighbours.
    e = std::min(e, region->GetFrameCount() - 1);
    if (e <= b || b < 0)
        return;
    std::vector<CSmsFrame*> frames;
    for (int i = b; i <= e; ++i)
        frames.push_back(region->GetFrame(i));
    for (CSmsFrame* frame : frames)
        if (!frame)
            return;
    // Each entry describes the step from one frame to the next, so there is one entry fewer than
    // frames: begin 10 and end 14 give five frames and four entries.
    loops_.resize(static_cast<size_t>(e - b));
    for (int j = 0; j < e - b; ++j) {
        const CSmsFrame& a = *frames[static_cast<size_t>(j)];
        const CSmsFrame& c = *frames[static_cast<size_t>(j) + 1];
        LoopEntry& entry = loops_[static_cast<size_t>(j)];
        // A ratio of 1 keeps the held pitch unchanged where the first frame of the pair has none,
        // and avoids a division by zero.
        entry.pitchRatio = a.GetPitch() > 0.0f ? c.GetPitch() / a.GetPitch() : 1.0f;
        entry.levelIncrement = c.GetLevel() - a.GetLevel();
    }
    const int frameSize = params_->FrameSize;
    // Pitch ratios and level increments were taken from the frames as loaded, while the magnitude
    // differences below are taken after this call, so the order of the three loops matters.
    for (CSmsFrame* frame : frames)
        frame->Denormalize(63, frameSize, 0.0f, nullptr, track->GetNyquistFrequency(), 1e9f, 0.0f, nullptr, 0.0f, 0, 0,
                           0);
    for (int j = 0; j < e - b; ++j) {
        const CSmsFrame& a = *frames[static_cast<size_t>(j)];
        const CSmsFrame& c = *frames[static_cast<size_t>(j) + 1];
        const float* ma = a.GetMagnitudes();
        const float* mc = c.GetMagnitudes();
        // An entry without magnitudes on both sides keeps empty deltas but still applies its pitch
        // ratio and level increment.
        if (!ma || !mc || a.GetSineCount() <= 0 || c.GetSineCount() <= 0)
            continue;
        const int n = std::min(a.GetSineCount(), c.GetSineCount());
        LoopEntry& entry = loops_[static_cast<size_t>(j)];
        entry.deltas.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            entry.deltas[static_cast<size_t>(k)] =
                ma[k] == CSmsFrame::kNoPeak || mc[k] == CSmsFrame::kNoPeak ? 0.0f : mc[k] - ma[k];
    }
}

bool CMatchMorphProcessor::IsPlosive(int unit) const
{
    // The range check also covers -1, the value previousUnit_ has before the first frame, which
    // therefore belongs to no group.
    return unit >= 0 && unit < 128 && groups_.GroupHasUnit(unit, plosives_);
}

bool CMatchMorphProcessor::IsFricative(int unit) const
{
    return unit >= 0 && unit < 128 && groups_.GroupHasUnit(unit, fricatives_);
}

bool CMatchMorphProcessor::IsOther(int unit) const
{
    return unit >= 0 && unit < 128 && groups_.GroupHasUnit(unit, others_);
}

int CMatchMorphProcessor::RegionOf(int position) const
{
    // A position without a region falls back to region 0, which ProcessFrame treats as having no
    // model frame to play.
    return std::max(aligner_.RegionAtPosition(position), 0);
}

int CMatchMorphProcessor::NextPosition(int position) const
{
    return aligner_.NextUnitPosition(position);
}

double& CMatchMorphProcessor::Progress(int region)
{
    // An index out of range yields this dummy, reset to 0 on each such call, so callers can read
    // and write without checking and their write is dropped.
    static double scratch = 0.0;
    if (region < 0 || region >= static_cast<int>(progress_.size())) {
        scratch = 0.0;
        return scratch;
    }
    return progress_[static_cast<size_t>(region)];
}

double CMatchMorphProcessor::GetRegionProgress(int region) const
{
    return region >= 0 && region < static_cast<int>(progress_.size()) ? progress_[static_cast<size_t>(region)] : 0.0;
}

double CMatchMorphProcessor::LastFrameTime(int region) const
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    const CSmsFrame* frame = r && r->GetFrameCount() > 0 ? r->GetFrame(r->GetFrameCount() - 1) : nullptr;
    return frame ? frame->GetTime() : 0.0;
}

double CMatchMorphProcessor::RegionDuration(int region) const
{
    const CSmsRegion* r = reference_ ? reference_->GetRegion(region) : nullptr;
    return r ? r->GetDuration() : 0.0;
}

double CMatchMorphProcessor::RegionStart(int region) const
{
    return reference_ && reference_->GetRegion(region) ? reference_->GetRegionStart(region) : 0.0;
}

bool CMatchMorphProcessor::ModelFrameAt(double t, CSmsFrame* out, int* regionIndex) const
{
    int index = 0;
    if (!reference_ || reference_->GetRegionIndexAtTime(t, &index) != 0)
        return false;
    const CSmsRegion* region = reference_->GetRegion(index);
    if (!region || region->GetFrameCount() == 0)
        return false;
    if (regionIndex)
        *regionIndex = index;
    // The region counts time from its own start, hence the subtraction. The region index has
    // already been written by now, even if this fetch fails.
    return region->GetFrameAtTime(t - reference_->GetRegionStart(index), out, CSmsFrame::kComponentBits, nullptr,
                                  synthesizer_.GetHopSize(), 22050, 1.0f, nullptr, 1) == 0;
}

double CMatchMorphProcessor::ParamAt(unsigned id, double t) const
{
    return params_ ? params_->GetValue(id, t) : 0.0;
}

// Works in a fixed order: align, apply the timing rules, derive region S and model time R, let a
// transition override them, advance the progress, synthesise, then store the state for the next
// frame. It returns 0 as well when the input is null or the aligner could not be built, in which
// case nothing is changed.
int CMatchMorphProcessor::ProcessFrame(CSmsFrame* input)
{
    if (!input || aligner_.GetResult() != CHmmAligner::kOk)
        return 0;
    // Time is counted in whole samples, so no rounding error builds up: the third frame has sample
    // count 256 and t of about 11.6 ms. The first frame has t = 0 and starts the aligner.
    const double t = static_cast<double>(sampleCount_) * kSecondsPerSample;
    outputTime_ = -1.0;
    if (t <= 0.0)
        aligner_.Start(input);
    else
        aligner_.ProcessFrame(input);
    int pos = aligner_.GetDecidedPosition();
    int u = aligner_.UnitAtPosition(pos);
    const float p = input->GetPitch();
    const float pp = previousPitch_;
    // Rule states: 0 follows the aligner, 1 is a plosive whose pitch has stopped, 2 an unvoiced
    // fricative, 3 a fricative left early because pitch returned, 4 an earlier consonant being
    // played late. States 1 and 2 hold only for the unit that set them.
    if (u != previousUnit_ && (ruleState_ == 1 || ruleState_ == 2))
        ruleState_ = 0;
    // Moves position and unit together, as the tests below use both. At the last unit there is no
    // next position and nothing moves.
    auto advance = [&]() {
        const int next = NextPosition(pos);
        if (next >= 0) {
            pos = next;
            u = aligner_.UnitAtPosition(pos);
        }
    };
    if (useRules_) {
        // After leaving a fricative early, the aligner may still report it. As long as the input
        // is voiced, the step forward is repeated so that output does not fall back; once the
        // aligner reports the position already played, nothing needs correcting.
        if (ruleState_ == 3 && pos != previousPosition_) {
            ruleState_ = 0;
            if (pos < previousPosition_ && IsFricative(u) && p > 0.0f) {
                advance();
                ruleState_ = 3;
            }
        }
        if (IsPlosive(u)) {
            if (ruleState_ == 0) {
                const int next = NextPosition(pos);
                // The following region is rewound so that it starts from its beginning when the
                // rule or the aligner moves on to it.
                if (next >= 0)
                    Progress(RegionOf(next)) = 0.0;
                if (p <= 0.0f && pp > 0.0f)
                    ruleState_ = 1;
            }
            // Once the plosive's region has been played through, the next unit is taken without
            // waiting for the aligner.
            if (ruleState_ == 1 && Progress(RegionOf(pos)) >= 1.0)
                advance();
        } else if (IsFricative(u)) {
            if (ruleState_ == 0) {
                const int next = NextPosition(pos);
                if (next >= 0)
                    Progress(RegionOf(next)) = 0.0;
                // More than a fifth of the region must have been played before an unvoiced frame
                // counts, so a brief loss of pitch at the start does not arm the rule.
                if (Progress(RegionOf(pos)) > 0.2 && p <= 0.0f)
                    ruleState_ = 2;
            }
            if (ruleState_ == 2 && pp <= 0.0f && p > 0.0f) {
                advance();
                ruleState_ = 3;
            }
        }
        // Catches a consonant that the aligner passed without any of it being played: its progress
        // is still 0. Its position is kept in savedConsonant_ and played first, while the aligner
        // may already be further on.
        if (ruleState_ == 0 && pos % 3 == 2 && aligner_.RegionAtPosition(pos) > 0 && !IsOther(u)) {
            const int previous = aligner_.PrevUnitPosition(pos);
            if (previous >= 0 && IsOther(aligner_.UnitAtPosition(previous)) &&
                Progress(RegionOf(previous)) <= 0.0) {
                pos = previous;
                ruleState_ = 4;
                savedConsonant_ = pos;
            }
        }
    }

    // Model region and time.
    int S = 0;
    double R = 0.0;
    // Maps progress to track time: a region starting at 1.0 s, lasting 0.2 s, with progress 0.25
    // gives 1.05 s.
    auto playedTime = [&](int region) { return RegionStart(region) + RegionDuration(region) * Progress(region); };
    if (ruleState_ == 0 || ruleState_ == 3) {
        S = RegionOf(pos);
        const double duration = RegionDuration(S);
        // The share of the region that its frames cover. With a last frame at 0.19 s in a region
        // of 0.2 s this is 0.95, so progress 0.96 is past the frames and the last one is held.
        const double played = duration > 0.0 ? LastFrameTime(S) / duration : 1.0;
        if (played >= Progress(S)) {
            R = playedTime(S);
            EndSustain(S);
        } else {
            R = RegionStart(S) + LastFrameTime(S);
            StartSustain(S);
        }
    } else {
        if (ruleState_ == 4) {
            S = RegionOf(savedConsonant_);
            // The late consonant is played until its region is complete; then control returns to
            // the position the aligner chose for this frame.
            if (Progress(S) >= 1.0) {
                ruleState_ = 0;
                S = RegionOf(pos);
            } else {
                pos = savedConsonant_;
            }
        } else {
            S = RegionOf(pos);
        }
        R = playedTime(S);
        EndSustain(S);
    }
    // While a transition runs on voiced input, region, time and position stay frozen at its
    // target, and the target's progress is kept at its start. An unvoiced frame ends the
    // transition at once.
    if (transitionMode_ == 1) {
        if (p > 0.0f) {
            R = savedTime_;
            S = savedRegion_;
            pos = savedPosition_;
            Progress(S) = 0.0;
        } else {
            transitionMode_ = 0;
        }
    }
    const int c = aligner_.UnitAtPosition(pos);
    // Begins a transition on a forward change between two units that are neither plosive nor
    // fricative. A running one cannot restart itself, since its frozen position equals
    // previousPosition_. Frame A is the model at the last output time, frame B the model at the
    // new time; if either has no pitch, the change is left abrupt.
    if (previousRegion_ > 0 && S > 0 && c != previousUnit_ && pos > previousPosition_ && !IsFricative(c) &&
        !IsPlosive(c) && !IsFricative(previousUnit_) && !IsPlosive(previousUnit_) && transitionLength_ > 0) {
        transitionMode_ = 1;
        transitionCounter_ = 0;
        const CSmsRegion* previous = reference_->GetRegion(previousRegion_);
        bool haveA = previous && previous->GetFrameCount() > 0 &&
                     previous->GetFrameAtTime(modelTime_ - RegionStart(previousRegion_), &transitionA_,
                                              CSmsFrame::kComponentBits, nullptr, synthesizer_.GetHopSize(), 22050,
                                              1.0f, nullptr, 1) == 0;
        if (haveA && transitionA_.GetPitch() > 0.0f) {
            int W = 0;
            if (ModelFrameAt(R, &transitionB_, &W) && transitionB_.GetPitch() > 0.0f) {
                savedTime_ = R;
                savedRegion_ = W;
                savedPosition_ = pos;
            } else {
                transitionMode_ = 0;
            }
        } else {
            transitionMode_ = 0;
        }
    }
    // A release keeps pointing at the region it came from. With region 0 the output time would
    // become -1, and the branch without a model would cancel the release.
    if (transitionMode_ == 2) {
        R = savedTime_;
        S = savedRegion_;
        pos = savedPosition_;
    }
    const int b = aligner_.UnitAtPosition(pos);
    // Records the unit actually played, after rules and transitions, which can differ from the one
    // the aligner decided.
    if (b != previousUnit_) {
        changeTimes_.push_back(t);
        changeUnits_.push_back(static_cast<unsigned char>(b));
    }
    const int next = NextPosition(pos);
    if (next >= 0) {
        // The next two units are kept rewound, so each starts from its beginning when reached. A
        // progress of 0 is also what the late-consonant rule reads as not yet played.
        Progress(RegionOf(next)) = 0.0;
        const int after = NextPosition(next);
        if (after >= 0)
            Progress(RegionOf(after)) = 0.0;
    }
    const double period = reference_->GetFramePeriod();
    // Snaps the time to the nearest model frame: with a period of 0.01 s, R = 0.237 gives d = 24
    // and an output time of 0.24 s.
    const double d = period > 0.0 ? std::trunc(R / period + 0.5) : 0.0;
    const double duration = RegionDuration(S);
    // Each input frame advances the region by one model frame period: 0.005 s in a region of 0.2 s
    // adds 0.025, so 40 frames complete it. A region without duration is complete at once.
    if (duration > 0.0)
        Progress(S) += period / duration;
    else
        Progress(S) = 1.0;
    if (S > 0) {
        outputTime_ = d * period;
        currentRegion_ = reference_->GetRegion(S);
    } else {
        outputTime_ = -1.0;
        currentRegion_ = nullptr;
    }
    // Fricatives are synthesised from the input alone, although their region's progress has still
    // been counted above.
    if (IsFricative(b))
        outputTime_ = -1.0;

    // Synthesis.
    model_.Clear(CSmsFrame::kComponentBits, 0);
    if (outputTime_ < 0.0) {
        transitionMode_ = 0;
        synthesizer_.SynthesizeFrame(input, nullptr, 11025.0f, nullptr);
    } else {
        previousPitch_ = p;
        const int k = static_cast<int>(ParamAt(SynthesisParam::HybFrameAttTemporalIntp, t));
        reference_->GetFrameAtTime(outputTime_, &model_, CSmsFrame::kComponentBits, nullptr, synthesizer_.GetHopSize(),
                                   22050, 1.0f, nullptr, k);
        if (sustain_ && !loops_.empty()) {
            // The entry is applied to the stored sustain frame, so changes accumulate: 220 Hz with
            // a ratio of 1.01 becomes 222.2 Hz, then about 224.4 Hz. The results then replace
            // pitch, level and shape in the model frame.
            const LoopEntry& L = loops_[static_cast<size_t>(std::min(loopIndex_, GetLoopEntryCount() - 1))];
            if (sustainFrame_.GetFlags() & CSmsFrame::Pitch) {
                SetPitchHz(sustainFrame_, sustainFrame_.GetPitch() * L.pitchRatio);
                if (!(model_.GetFlags() & CSmsFrame::Pitch))
                    model_.AllocatePitch(1);
                SetPitchHz(model_, sustainFrame_.GetPitch());
            }
            if (sustainFrame_.GetFlags() & CSmsFrame::Level) {
                sustainFrame_.SetLevel(sustainFrame_.GetLevel() + L.levelIncrement);
                model_.SetLevel(sustainFrame_.GetLevel());
            }
            if (loopIndex_ > kLoopDeltaLimit && ParamAt(SynthesisParam::HybSineAmp, 0.0) < 1.0)
                input->SetLevel(input->GetLevel() + L.levelIncrement);
            if (CEnvelope* shape = sustainFrame_.GetSpectralShape()) {
                if (loopIndex_ < kLoopDeltaLimit) {
                    const int storage = shape->GetStorageKind();
                    // The first and last points of the shape are left alone; delta 0 goes to point
                    // 1.
                    const int limit = std::max(shape->GetPointCount() - 2, 0);
                    int point = 1;
                    for (int i = 0; i < static_cast<int>(L.deltas.size()) && point - 1 < limit; ++i) {
                        // In this storage kind delta 37 is skipped without using up a point, so
                        // delta 36 goes to point 37 and delta 38 to point 38.
                        if (storage == CEnvelope::kStorageContiguousPoints && i == 37)
                            continue;
                        if (storage != CEnvelope::kStorageContiguousPoints &&
                            storage != CEnvelope::kStorageSeparatePoints)
                            break;
                        shape->SetValueAt(point, shape->GetValueAt(point) + L.deltas[static_cast<size_t>(i)]);
                        ++point;
                    }
                }
                if (CEnvelope* target = model_.GetSpectralShape())
                    shape->CopyTo(target);
            }
            // With 300 entries the index goes from 299 back to 268; with 100 entries it goes from
            // 99 back to 0.
            if (++loopIndex_ >= GetLoopEntryCount())
                loopIndex_ = GetLoopEntryCount() > kLoopWrap ? kLoopWrap : 0;
        }
        if (transitionMode_ == 1) {
            if (model_.GetPitch() > 0.0f) {
                // With a length of 4 the factor runs through 0, 0.25, 0.5 and 0.75; the target
                // itself is reached on the frame after the transition.
                const float factor = static_cast<float>(transitionCounter_) / transitionLength_;
                transitionA_.Interpolate(&transitionB_, &model_, kTransitionMask, factor, 3, 44100, 128, 1.0f, 0, 0);
                if (++transitionCounter_ >= transitionLength_)
                    transitionMode_ = 0;
                const float half = transitionLength_ / 2.0f;
                // The tilt is a triangle over the counter, which has already been incremented: for
                // a length of 4 it gives 20, 40, 20 and 0, strongest in the middle of the
                // transition.
                lastTilt_ = 40.0f * (half - std::fabs(transitionCounter_ - half)) / half;
                TiltShapeEnvelope(&model_, lastTilt_);
            } else {
                transitionMode_ = 0;
            }
        }
        if (transitionMode_ == 2) {
            // The held frame is copied afresh each time, so the level drops by 0, 3, 6 and 9 from
            // its original value over four frames instead of compounding.
            held_.CopyTo(&model_, CSmsFrame::kComponentBits, 0);
            model_.SetLevel(model_.GetLevel() - 3.0f * releaseCounter_);
            if (++releaseCounter_ >= releaseLength_)
                transitionMode_ = 0;
        }
        if (input->GetSineCount() > model_.GetSineCount())
            LowerSineCount(*input, model_.GetSineCount());
        synthesizer_.SynthesizeFrame(input, &model_, 11025.0f, nullptr);
    }
    // Stores what was played rather than what the aligner decided, so the next frame's rules
    // compare against the output. After a frame without a model, modelTime_ is -1.
    previousLevel_ = input->GetLevel();
    sampleCount_ += kHop;
    modelTime_ = outputTime_;
    previousPitch_ = p;
    previousUnit_ = b;
    previousPosition_ = pos;
    previousRegion_ = S;
    return 0;
}

void CMatchMorphProcessor::StartSustain(int region)
{
    // ProcessFrame calls this on every frame past the region's end; returning early keeps the
    // modulation gathered so far. If no frame can be fetched below, sustain_ stays 0 and the next
    // frame tries again.
    if (sustain_)
        return;
    loopIndex_ = 0;
    const double period = reference_->GetFramePeriod();
    const double f = period > 0.0 ? std::trunc(LastFrameTime(region) / period + 0.5) : 0.0;
    const CSmsRegion* r = reference_->GetRegion(region);
    CSmsFrame found;
    if (!r || r->GetFrameCount() == 0 ||
        r->GetFrameAtTime(f * period, &found, CSmsFrame::kComponentBits, nullptr, synthesizer_.GetHopSize(), 22050,
                          1.0f, nullptr, 1) != 0)
        return;
    sustain_ = 1;
    // The sustain frame is rebuilt with just pitch, level and spectral shape, the parts the loop
    // entries modify.
    sustainFrame_.Clear(CSmsFrame::kComponentBits, 0);
    sustainFrame_.AllocateScalars(CSmsFrame::Level, 1);
    sustainFrame_.AllocatePitch(1);
    if (found.GetFlags() & CSmsFrame::Pitch)
        SetPitchHz(sustainFrame_, found.GetPitch());
    if (found.GetFlags() & CSmsFrame::Level)
        sustainFrame_.SetLevel(found.GetLevel());
    if (const CEnvelope* shape = found.GetSpectralShape()) {
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        sustainFrame_.Allocate(request);
        if (CEnvelope* into = sustainFrame_.GetSpectralShape())
            shape->CopyTo(into);
    }
    savedGain_ = static_cast<float>(ParamAt(SynthesisParam::AttSinePerfectHarmonic, 0.0));
}

// Does nothing unless a sustain is running, so ProcessFrame can call it on every ordinary frame.
void CMatchMorphProcessor::EndSustain(int region)
{
    if (!sustain_)
        return;
    if (params_)
        params_->SetParameter(SynthesisParam::AttSinePerfectHarmonic, savedGain_,
                              params_->TimeMode == 1 ? 0.0 : CEnvelope::kWholeEnvelope);
    sustain_ = 0;
    // Leaving a sustain for region 0 starts a release. modelTime_ still belongs to the previous
    // frame here, so the frame fetched is the last one played; without pitch in it there is no
    // release.
    if (transitionMode_ == 0 && region == 0 && previousPosition_ > 0 && !IsFricative(previousUnit_) &&
        !IsPlosive(previousUnit_) && releaseLength_ > 0) {
        releaseCounter_ = 0;
        transitionMode_ = 2;
        int W = 0;
        if (ModelFrameAt(modelTime_, &held_, &W) && held_.GetPitch() > 0.0f) {
            savedTime_ = modelTime_;
            savedRegion_ = W;
            savedPosition_ = previousPosition_;
        } else {
            transitionMode_ = 0;
        }
    }
}

void CMatchMorphProcessor::TiltShapeEnvelope(CSmsFrame* frame, float slope) const
{
    // Written as a negated comparison so that NaN is rejected along with zero; zero is the slope a
    // transition passes on its last frame.
    if (!frame || !(slope > 0.0f))
        return;
    const float pitch = frame->GetPitch();
    CEnvelope* shape = frame->GetSpectralShape();
    if (!(pitch > 0.0f) || !shape)
        return;
    // A pitch of 200 Hz gives h = 512 Hz; from about 215 Hz upwards the limit of 550 Hz applies.
    const double h = std::min(2.56 * pitch, 550.0);
    const double nyquist = synthesizer_.GetSamplingRate() / 2.0;
    for (int j = 1; j < shape->GetPointCount(); ++j) {
        double x = 0.0;
        float y = 0.0f;
        shape->GetPoint(j, &x, &y);
        // Point positions are fractions of the Nyquist frequency. With h = 512 Hz and slope 40, a
        // point at 3072 Hz, six times h, is lowered by 40, and one at h itself by 0. Point 0 is
        // never changed.
        const double f = nyquist * x;
        if (f >= h)
            shape->SetValueAt(j, static_cast<float>(y - slope * std::log10(f / h) / std::log10(6.0)));
    }
}
