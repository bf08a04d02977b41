/*
 * Sustains a stationary sound by looping a recorded template region for as long as the caller asks
 * for frames. SelectTemplate finds the templates around a pitch and keeps them loaded in a small
 * cache; RenderSequence then picks one of them, completes its frames on first use, turns the note
 * time into a region position and copies the frame found there. A region with a marker loops
 * through a plan of overlapping segments, one without repeats whole. Concatenation junctions
 * smooth the joins, and ApplyPhases adds the phase gained in earlier passes. The plan, current
 * segment and junctions persist between calls.
 */
#include "singing/StationaryPlayer.h"

#include <algorithm>
#include <cmath>

#include "core/Phase.h"
#include "core/Units.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

using namespace templateplay;

namespace {

// The parts of a template frame taken in the first copy to the output; RenderSequence copies the
// residual components in a second one.
constexpr unsigned kTemplateMask = CSmsFrame::kSineBits | CSmsFrame::SpectralShape | CSmsFrame::Level |
                                   CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

// A null frame gives an empty one, so the caller owns a frame either way. The PitchInCents flag is
// carried over by hand, so that the copied pitch keeps its unit.
std::unique_ptr<CSmsFrame> JunctionCopy(const CSmsFrame* frame)
{
    auto copy = std::make_unique<CSmsFrame>();
    if (frame) {
        frame->CopyTo(copy.get(), CSmsFrame::kSinusoidalComponents, 1);
        copy->SetFlags(copy->GetFlags() | (frame->GetFlags() & CSmsFrame::PitchInCents));
    }
    return copy;
}

// The first partial's frequency in Hz (pitch times the first harmonic ratio); 0 without pitch.
double FirstPartialHz(const CSmsFrame* frame)
{
    const float* f = frame ? frame->GetFrequencies() : nullptr;
    const double pitch = frame ? frame->GetPitch() : 0.0;
    if (!(pitch > 0.0))
        return 0.0;
    return f && frame->GetSineCount() > 0 ? pitch * f[0] : pitch;
}

// Phase in radians that each harmonic gains in one hop: at f = 100 Hz and a hop of 0.005 s the
// first gains pi, the second 2 pi.
void FillIncrements(std::array<float, CTemplatePlayer::kMaxHarmonics>* increments, double f, double hop)
{
    for (int i = 0; i < CTemplatePlayer::kMaxHarmonics; ++i)
        (*increments)[static_cast<size_t>(i)] = static_cast<float>(kTwoPi * (i + 1) * f * hop);
}

// A frequency ratio in cents: 2.0 gives 1200 and 1.0 gives 0. A ratio of 0 or less counts as 1.0,
// which keeps the logarithm finite.
double Cycles(double x)
{
    return 1200.0 * std::log2(x > 0.0 ? x : 1.0);
}

} // namespace

CStationaryPlayer::CStationaryPlayer() = default;
CStationaryPlayer::~CStationaryPlayer() = default;

// Bends a deviation in cents towards a bound of w, keeping its sign. Without smoothing w is 25, so
// 37.5 cents become about 15.8; smoothing 0.5 halves w, and smoothing 1 or more gives 0.
double CStationaryPlayer::FluctuationLimit(double deviation, float smoothing)
{
    const double w = smoothing > 0.0f ? (1.0 - std::min(smoothing, 1.0f)) * 25.0 : 25.0;
    if (deviation == 0.0 || !(w > 0.0))
        return 0.0;
    return (deviation > 0.0 ? 1.0 : -1.0) * w * (1.0 - std::exp(-std::fabs(deviation) / (1.5 * w)));
}

// The offsets give each segment its own start near the marker and its own end near the last frame,
// so consecutive passes cover different frames. Both ends are inclusive: 100 frames and marker 20
// give 20..99 (length 80), then 25..94 (length 70), then 18..89 (length 72).
std::array<CStationaryPlayer::PlanEntry, CStationaryPlayer::kSegments> CStationaryPlayer::MakeLoopPlan(int frameCount,
                                                                                                       int marker)
{
    static constexpr int kOffsets[kSegments][2] = {{0, 0},   {5, -5}, {-2, -10}, {10, 0},  {2, -5},
                                                   {-3, -1}, {2, -8}, {7, -3},   {-4, -6}, {-1, 0}};
    const int c = std::max(frameCount - 1, 0);
    std::array<PlanEntry, kSegments> plan{};
    for (int j = 0; j < kSegments; ++j) {
        PlanEntry& e = plan[static_cast<size_t>(j)];
        e.start = marker + kOffsets[j][0];
        e.end = std::clamp(c + kOffsets[j][1], 0, c);
        // A segment of fewer than three frames is widened to the left. The clamp after it keeps
        // the start within 0..end, so a length is at least 1 even in a tiny region.
        if (e.end - e.start < 2)
            e.start -= 2;
        e.start = std::clamp(e.start, 0, e.end);
        e.length = e.end - e.start + 1;
    }
    return plan;
}

bool CStationaryPlayer::IsCached(const CPhU* phu) const
{
    return GetCacheSlot(phu) >= 0;
}

int CStationaryPlayer::GetCacheSlot(const CPhU* phu) const
{
    for (size_t k = 0; k < cache_.size(); ++k)
        if (cache_[k]->phu == phu)
            return static_cast<int>(k);
    return -1;
}

// The cache is ordered by use: a hit moves to the back, and a miss on a full cache drops the
// front, the entry touched longest ago. Slots live on the heap, so the returned pointer survives
// reordering and ends only when its slot is dropped.
CStationaryPlayer::Slot* CStationaryPlayer::Touch(CPhU* phu)
{
    if (!phu)
        return nullptr;
    const int at = GetCacheSlot(phu);
    std::unique_ptr<Slot> slot;
    if (at >= 0) {
        slot = std::move(cache_[static_cast<size_t>(at)]);
        cache_.erase(cache_.begin() + at);
    } else {
        if (static_cast<int>(cache_.size()) >= kCacheSize) {
            Slot* dropped = cache_.front().get();
            // The selected slots are borrowed from the cache, so those that point at the dropped
            // entry must be cleared before it is destroyed.
            for (Slot** s : {&lowerSlot_, &upperSlot_, &aliasLowerSlot_, &aliasUpperSlot_})
                if (*s == dropped)
                    *s = nullptr;
            // Otherwise a new region allocated at the same address could pass for the last one
            // played, and its plan and junction would not be rebuilt.
            if (lastRegion_ == dropped->region.get())
                lastRegion_ = nullptr;
            cache_.erase(cache_.begin());
        }
        slot = std::make_unique<Slot>();
        slot->phu = phu;
        slot->region = phu->LoadEpRRegion(1);
        slot->track = phu->LoadEpRTrack(0);
        slot->recording = phu->LoadSound();
    }
    cache_.push_back(std::move(slot));
    return cache_.back().get();
}

// Repeating the previous request changes nothing. A new one looks up the templates below and above
// the pitch with their fraction and, for an unvoiced unit, also those of the unit its database
// entry names in eprSource. The result is 0 even when no template is found; RenderSequence reports
// that case.
int CStationaryPlayer::SelectTemplate(const char* id, int unitId, float pitch)
{
    if (SameRequest(id, unitId, -1, pitch))
        return 0;
    StoreRequest(id, unitId, -1, pitch);
    CVoiceDB* voice = GetVoiceDB();
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    fraction_ = fraction2_ = 0.0f;
    if (voice)
        voice->FindStationary(id, unitId, pitch, &lower, &upper, &fraction_, &fraction2_);
    const CPhoneticDictionary* dictionary = singerDB ? singerDB->GetDictionary() : nullptr;
    const PhoneticUnit* entry = dictionary && unitId >= 0 ? dictionary->GetUnit(unitId) : nullptr;
    // A unit the dictionary does not have counts as voiced, so no alias is looked up for it.
    voiced_ = entry ? (entry->unvoiced ? 0 : 1) : 1;
    aliasUnit_ = -1;
    aliasFound_ = 0;
    CPhU* aliasLower = nullptr;
    CPhU* aliasUpper = nullptr;
    aliasFraction_ = 0.0f;
    if (!voiced_ && voice && voice->GetStationaryList()) {
        const auto* category = dynamic_cast<const CChunkArray*>(voice->GetStationaryList()->FindChild(id));
        if (const auto* unit =
                category ? dynamic_cast<const CStationaryUnit*>(FindChildById(category, unitId)) : nullptr)
            aliasUnit_ = unit->eprSource;
        if (aliasUnit_ != -1) {
            float second = 0.0f;
            voice->FindStationary(id, aliasUnit_, pitch, &aliasLower, &aliasUpper, &aliasFraction_, &second);
            aliasFound_ = aliasLower ? 1 : 0;
        }
    }
    // Touch may drop an entry that the previous selection still points at; it clears those
    // pointers, and the assignments here then replace all four.
    aliasLowerSlot_ = aliasFound_ ? Touch(aliasLower) : nullptr;
    aliasUpperSlot_ = aliasFound_ ? Touch(aliasUpper) : nullptr;
    lowerSlot_ = Touch(lower);
    upperSlot_ = Touch(upper);
    lower_ = lower;
    upper_ = upper;
    return 0;
}

// One template is played, not a blend: the upper one when the fraction exceeds kUpperChoice and it
// exists, else the lower. A found alias replaces the whole choice, pair and fraction together.
// Slots without a region count as none.
CStationaryPlayer::Slot* CStationaryPlayer::PlayedSlot() const
{
    Slot* lower = aliasFound_ ? aliasLowerSlot_ : lowerSlot_;
    Slot* upper = aliasFound_ ? aliasUpperSlot_ : upperSlot_;
    const float fraction = aliasFound_ ? aliasFraction_ : fraction_;
    Slot* slot = fraction > kUpperChoice && upper ? upper : lower;
    return slot && slot->region ? slot : nullptr;
}

CSmsRegion* CStationaryPlayer::GetPlayedRegion() const
{
    Slot* slot = PlayedSlot();
    return slot ? slot->region.get() : nullptr;
}

// Finishes one template frame in place: measures its residual from the recording if there is one,
// then turns the frequencies into harmonic ratios and the pitch into cents. A frame without pitch
// is left as it is.
int CStationaryPlayer::RenderFrame(double /*time*/, CSmsFrame* frame, CSound* recording, CSmsTrack* track,
                                   CSpectralProcessor* analyser)
{
    if (!frame || !(frame->GetPitch() > 0.0f))
        return 0;
    // Read before the frame changes, because both the residual measurement and the final
    // conversion to cents need the pitch in Hz.
    const float pitchHz = frame->GetPitch();
    if (const CSmsRegion* region = track ? track->GetRegion(1) : nullptr; region && recording) {
        ResidualSource source;
        source.recording = recording;
        source.regionStart = track->GetRegionStart(1);
        source.regionDuration = region->GetDuration();
        source.time = frame->GetTime();
        source.hop = hop;
        source.harmonicsPitchHz = pitchHz;
        MeasureResidual(source, analyser, frame);
    }
    ToHarmonicRatios(frame);
    SetPitchCents(frame, HzToCents(pitchHz));
    return 0;
}

// Runs once per slot, and the finished frames stay with the cached region. Without an analyser the
// slot is not marked, so a later call that has one can still do the work. The slot must have a
// region, which PlayedSlot ensures.
void CStationaryPlayer::Complete(Slot* slot, CSpectralProcessor* analyser)
{
    if (slot->completed || !analyser)
        return;
    slot->completed = true;
    CSmsRegion* region = slot->region.get();
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        CSmsFrame* frame = region->GetFrame(k);
        // A frame that already has both parts, or has no pitch to measure with, only gets its
        // frequencies converted.
        const bool complete = frame->GetFrequencies() && frame->GetResidualMagnitudes();
        if (!complete && frame->GetPitch() > 0.0f)
            RenderFrame(frame->GetTime(), frame, slot->recording.get(), slot->track.get(), analyser);
        else
            ToHarmonicRatios(frame);
    }
}

int CStationaryPlayer::RenderSequence(double time, CSmsFrame* out, float* transposition, float smoothing,
                                      CSpectralProcessor* analyser)
{
    const double s1 = time + timeOffset + extraOffset;
    if (singerDB && singerDB->GetDictionary()) {
        const char* silence = singerDB->language == CSingerDB::kSpanish    ? "si"
                              : singerDB->language == CSingerDB::kJapanese ? "SILENCE"
                                                                           : "Sil";
        // In the silence unit the output stays untouched. Forgetting the last region makes the
        // next sounding frame count as a change, so its plan or junction is built anew.
        const unsigned char unit = singerDB->GetDictionary()->FindUnit(silence);
        if (unit != CPhoneticDictionary::kNoUnit && static_cast<int>(unit) == firstUnit_) {
            lastRegion_ = nullptr;
            return 0;
        }
    }
    Slot* slot = PlayedSlot();
    if (!slot || !out)
        return 1;
    Complete(slot, analyser);
    const CSmsRegion* region = slot->region.get();
    const int frameCount = region->GetFrameCount();
    const double D = region->GetDuration();
    if (frameCount < 1 || !(D > 0.0) || !(hop > 0.0))
        return 0;
    const bool changed = region != lastRegion_ || firstUnit_ != lastUnit_;
    // Splits the time into whole passes and a position: with D = 0.4, a time of 1.0 gives 2 passes
    // and p = 0.2. The small addend keeps a time just under a multiple of D from falling into the
    // pass before.
    const int repetitions = static_cast<int>(s1 / D + 1e-8);
    double p = s1 - repetitions * D;

    const bool markers = (region->GetRegionFlags() & CSmsRegion::kHasMarkers) && region->GetMarkerCount() >= 1;
    const double marker = markers ? region->GetMarker(0) : 0.0;
    // Junctions hold copies of the old plan's frames, so they are dropped with it and built again
    // on the next frame played.
    if (markers && (changed || !hasPlan_)) {
        plan_ = MakeLoopPlan(frameCount, static_cast<int>((marker + 1e-8) / hop));
        planDuration_ = 0.0;
        for (const PlanEntry& e : plan_)
            planDuration_ += e.length * hop;
        for (auto& j : junctions_)
            j.reset();
        hasPlan_ = true;
        currentSegment_ = 0;
    }
    if (!markers)
        hasPlan_ = false;
    double u = 0.0;
    int cycles = 0;
    // Up to the marker the region plays straight through; after it, the time is mapped onto the
    // plan. With a hop of 0.005, marker 0.1 and first lengths 80 and 70, s1 = 0.55 gives u = 0.45.
    // The first segment covers 0.4, so the second, starting at frame 25, plays at p = 0.125 + 0.05
    // = 0.175.
    if (markers && marker + 1e-8 < s1 && planDuration_ > 0.0) {
        u = s1 - marker;
        cycles = static_cast<int>(u / planDuration_ + 1e-8);
        u -= cycles * planDuration_;
        double before = 0.0;
        int j = 0;
        for (; j < kSegments - 1; ++j) {
            if ((before + plan_[static_cast<size_t>(j)].length) * hop > u + 1e-8)
                break;
            before += plan_[static_cast<size_t>(j)].length;
        }
        currentSegment_ = j;
        p = plan_[static_cast<size_t>(j)].start * hop + (u - before * hop);
    }

    CSmsFrame* F = nullptr;
    CSmsFrame* N = nullptr;
    float f = 0.0f;
    region->GetFramePairAtTime(p, &F, &N, &f);
    if (F) {
        F->CopyTo(out, kTemplateMask, 1);
        // The gain field carries the template's own pitch in cents to the junction methods, which
        // set it as the pitch while they process the frame.
        out->SetWaveformGain(Cents(F));
        if (transposition && out->GetPitch() > 0.0f && F->GetPitch() > 0.0f)
            *transposition += out->GetPitchInCents() - Cents(F);
        const CSmsFrame* first = FirstFrame(region);
        const CSmsFrame* last = LastFrame(region);
        // Adds back a limited part of the template's natural pitch movement, measured against a
        // straight line from its first to its last frame. If the line reads 6010 cents where the
        // frame has 6020, the 10 cents add about 5.85 without smoothing.
        if (transposition && out->GetPitch() > 0.0f && F->GetPitch() > 0.0f && N && N->GetPitch() > 0.0f &&
            first->GetPitch() > 0.0f && last->GetPitch() > 0.0f && D - hop > 0.0) {
            const double line = Cents(first) + (Cents(last) - Cents(first)) * p / (D - hop);
            *transposition += static_cast<float>(FluctuationLimit(Cents(F) - line, smoothing));
        }
        F->CopyTo(out, CSmsFrame::kResidualComponents, 1);
        if (markers) {
            // Built only here, after Complete, so that the copied boundary frames already hold
            // harmonic ratios.
            if (!junctions_[0])
                BuildJunctions(region);
            // The first segment continues straight from the marker, so nothing is joined until its
            // last frame has passed: with length 80 and a hop of 0.005, 0.395 s after the marker.
            if (s1 > marker + (plan_[0].length - 1) * hop)
                LoopJunction(out, transposition, p, u, cycles);
        } else {
            // The single junction joins the region's last frame to its first, over at most 10
            // frames on each side.
            if (changed || !wholeJunction_) {
                const int n = std::min(frameCount, 10);
                wholeJunction_ = std::make_unique<CCorvinConcatenate>();
                wholeJunction_->SetMessages(&messages_);
                wholeJunction_->GetBoundary().joinKind = CConcatenationBoundary::kStationaryToStationary;
                wholeJunction_->Init(0, 0, JunctionCopy(LastFrame(region)), JunctionCopy(FirstFrame(region)), 1.0f,
                                     1.0f, nullptr, nullptr, n, n, n, n, hop, nullptr, wholeBuffer_.data(), 1, nullptr,
                                     nullptr, nullptr);
                FillIncrements(&wholeIncrements_, wholeJunction_->GetFrameAfter()->GetPitch(), hop);
            }
            WholeRegionJunction(region, out, p, repetitions);
        }
    }
    lastRegion_ = region;
    lastUnit_ = firstUnit_;
    return 0;
}

// Junction j joins the end of segment j to the start of the next, and the last one leads back to
// segment 0. Both sides are scaled to the mean of their first partials: 200 and 210 Hz meet at
// 205, with factors 1.025 and about 0.976. A side without pitch keeps factor 1.
void CStationaryPlayer::BuildJunctions(const CSmsRegion* region)
{
    for (int j = 0; j < kSegments; ++j) {
        PlanEntry& e = plan_[static_cast<size_t>(j)];
        const PlanEntry& next = plan_[static_cast<size_t>((j + 1) % kSegments)];
        std::unique_ptr<CSmsFrame> before = JunctionCopy(region->GetFrame(e.end));
        std::unique_ptr<CSmsFrame> after = JunctionCopy(region->GetFrame(next.start));
        const double fB = FirstPartialHz(before.get());
        const double fA = FirstPartialHz(after.get());
        const double m = (fA + fB) / 2.0;
        e.junctionPitch = static_cast<float>(m);
        const float factorBefore = fB > 0.0 ? static_cast<float>(m / fB) : 1.0f;
        const float factorAfter = fA > 0.0 ? static_cast<float>(m / fA) : 1.0f;
        const int n = std::min(e.length, 10);
        auto junction = std::make_unique<CCorvinConcatenate>();
        junction->SetMessages(&messages_);
        junction->GetBoundary().joinKind = CConcatenationBoundary::kStationaryToStationary;
        float* buffer = phaseBuffers_[static_cast<size_t>(j)].data();
        junction->Init(0, 1, std::move(before), std::move(after), factorBefore, factorAfter, nullptr, nullptr, n, n, n,
                       n, hop, nullptr, buffer, 1, nullptr, nullptr, nullptr);
        // The frames were moved into the junction, so the pitch is read back from there, scaled by
        // its factor to the shared junction pitch.
        FillIncrements(&increments_[static_cast<size_t>(j)],
                       junction->GetFrameAfter()->GetPitch() * junction->GetPitchFactorAfter(), hop);
        junctions_[static_cast<size_t>(j)] = std::move(junction);
    }
}

// k counts frames from the join: 0 is the first frame after it, -1 the last before. In a segment
// 25..94, frame 94 gives k = -1 for its own junction, while frame 25 belongs to the previous
// segment's junction with k = 0.
void CStationaryPlayer::LoopJunction(CSmsFrame* out, float* transposition, double p, double /*u*/, int cycles)
{
    const int i = static_cast<int>((p + 1e-8) / hop);
    int cur = currentSegment_;
    int k = 0;
    if (i <= plan_[static_cast<size_t>(cur)].start)
        cur = (cur + kSegments - 1) % kSegments;
    else
        k = i - plan_[static_cast<size_t>(cur)].end - 1;
    CCorvinConcatenate* junction = junctions_[static_cast<size_t>(cur)].get();
    if (!junction)
        return;
    // The junction's pitch factors fade out with distance on both sides. kPrime is the number of
    // frames since the segment began: with 10 frames after the join, kPrime = 2 still applies 0.8
    // of the factor in cents. Before the join, k = -1 of 10 applies 0.9.
    if (transposition) {
        const CCorvinConcatenate* previous =
            k == 0 ? junction : junctions_[static_cast<size_t>((cur + kSegments - 1) % kSegments)].get();
        const int kPrime = k == 0 ? 0 : k + plan_[static_cast<size_t>(cur)].length;
        if (previous && kPrime < previous->GetAfterCount() && previous->GetAfterCount() > 0)
            *transposition += static_cast<float>((1.0 - static_cast<double>(kPrime) / previous->GetAfterCount()) *
                                                 Cycles(previous->GetPitchFactorAfter()));
        const int before = junction->GetBeforeCount();
        if (k < 0 && -before < k)
            *transposition +=
                static_cast<float>((static_cast<double>(k) / before + 1.0) * Cycles(junction->GetPitchFactorBefore()));
    }
    // Cleared for each frame, so that no phase from an earlier one remains where the junction
    // writes nothing.
    float* buffer = phaseBuffers_[static_cast<size_t>(cur)].data();
    std::fill_n(buffer, kMaxHarmonics, 0.0f);
    const unsigned flags = out->GetFlags();
    const float pitch = out->GetStoredPitch();
    // The junction must see the template's pitch, not the note's. The stored pitch and its two
    // flags are put back afterwards, so the caller's target pitch survives.
    SetPitchCents(out, out->GetWaveformGain());
    junction->ProcessFrame(out, out, k, nullptr, workBuffer, magnitudeBuffer);
    out->SetStoredPitch(pitch);
    out->SetFlags((out->GetFlags() & ~(CSmsFrame::Pitch | CSmsFrame::PitchInCents)) |
                  (flags & (CSmsFrame::Pitch | CSmsFrame::PitchInCents)));
    // Whole cycles played times the sum of every segment's increments, plus the segments already
    // played in this cycle, per harmonic.
    std::array<float, kMaxHarmonics> total{};
    for (int h = 0; h < kMaxHarmonics; ++h) {
        double all = 0.0, played = 0.0;
        for (int j = 0; j < kSegments; ++j) {
            all += increments_[static_cast<size_t>(j)][static_cast<size_t>(h)];
            if (j < cur)
                played += increments_[static_cast<size_t>(j)][static_cast<size_t>(h)];
        }
        // Wrapped in double before narrowing to float, since the sum grows with every cycle of a
        // long note.
        total[static_cast<size_t>(h)] = static_cast<float>(std::fmod(cycles * all + played, kTwoPi));
    }
    ApplyPhases(out, total.data(), buffer);
}

// The counterpart of LoopJunction for a region without markers: the same temporary pitch swap, but
// one junction and one set of increments, added once for each completed repetition.
void CStationaryPlayer::WholeRegionJunction(const CSmsRegion* region, CSmsFrame* out, double p, int repetitions)
{
    int index = 0;
    region->GetFrameIndexAtTime(p, &index, nullptr);
    const int count = region->GetFrameCount();
    // The double modulo also brings a negative index into range. In a region of 100 frames, frame
    // 0 gives k = 0, frame 99 gives -1 and frame 97 gives -3.
    const int c = ((index % count) + count) % count;
    const int k = c == 0 ? 0 : c - count;
    std::fill(wholeBuffer_.begin(), wholeBuffer_.end(), 0.0f);
    const unsigned flags = out->GetFlags();
    const float pitch = out->GetStoredPitch();
    SetPitchCents(out, out->GetWaveformGain());
    wholeJunction_->ProcessFrame(out, out, k, nullptr, workBuffer, magnitudeBuffer);
    out->SetStoredPitch(pitch);
    out->SetFlags((out->GetFlags() & ~(CSmsFrame::Pitch | CSmsFrame::PitchInCents)) |
                  (flags & (CSmsFrame::Pitch | CSmsFrame::PitchInCents)));
    std::array<float, kMaxHarmonics> total{};
    for (int h = 0; h < kMaxHarmonics; ++h)
        total[static_cast<size_t>(h)] = static_cast<float>(
            std::fmod(static_cast<double>(repetitions) * wholeIncrements_[static_cast<size_t>(h)], kTwoPi));
    ApplyPhases(out, total.data(), wholeBuffer_.data());
}

// Adds the accumulated phase to each harmonic, but the junction's own phase only to those with a
// positive frequency. Harmonics beyond kMaxHarmonics keep their phase, and a frame without phases
// is left alone.
void CStationaryPlayer::ApplyPhases(CSmsFrame* out, const float* increments, const float* buffer) const
{
    float* phases = out->GetPhases();
    const float* f = out->GetFrequencies();
    if (!phases)
        return;
    const int n = std::min(out->GetSineCount(), kMaxHarmonics);
    for (int h = 0; h < n; ++h) {
        double v = phases[h] + increments[h];
        if (f && f[h] > 0.0f)
            v += buffer[h];
        phases[h] = static_cast<float>(WrapPhasePositive(v));
    }
}
