/*
 * Replays the movement of a recorded vibrato on top of a sung frame. SelectTemplate finds a
 * segment, loads its region into the slot of its part and has BuildTrends measure the slow course
 * of the values; RenderFrame then walks the cycle boundaries and adds what the recording differs
 * from that course. Both share the position (currentCycle_, cyclePosition_, direction_) and
 * currentPart_, so a selection has to succeed before a frame can be rendered, and Reset makes a
 * new selection necessary.
 */
#include "singing/VibratoPlayer.h"

#include <algorithm>
#include <cmath>

#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"

using namespace templateplay;

namespace {

void ResetTrend(CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                        20000.0f, 0.0f, 2, 0, 0);
}

// A trend without points reads as 0. BuildTrends adds none for fewer than three boundaries, and
// RenderFrame then leaves the slope alone, because it divides by its trend.
double Value(const CEnvelope& envelope, double x)
{
    return envelope.GetPointCount() > 0 ? envelope.GetValue(x) : 0.0;
}

} // namespace

CVibratoPlayer::CVibratoPlayer()
{
    for (CEnvelope* e : {&pitchTrend_, &gainTrend_, &slopeTrend_, &halfRange_})
        ResetTrend(e);
}

CVibratoPlayer::~CVibratoPlayer() = default;

// The loaded parts stay in memory, but part -1 rules out the early return in SelectTemplate and
// makes RenderFrame return 1 until the next selection.
void CVibratoPlayer::Reset(double frameStep)
{
    currentCycle_ = 1;
    cyclePosition_ = 0.0f;
    direction_ = 0;
    currentPart_ = -1;
    finished_ = 0;
    timeStep = frameStep;
}

// Saturates as 0.3 * (1 - exp(-|k| / 0.45)) with the sign of k: 0.45 gives about 0.19, and small
// changes pass at about two thirds. Zero returns early because the formula divides by k.
double CVibratoPlayer::LimitSlopeChange(double k)
{
    if (k == 0.0)
        return 0.0;
    const double e = std::fabs((1.0 - std::exp(-2.222222133919048 * std::fabs(k))) * 0.3 / k);
    return e * k;
}

// The same curve with a ceiling of 20 and a constant of 30: a change of 30 gives about 12.6, one
// of -30 about -12.6.
double CVibratoPlayer::LimitSlopeDepthChange(double d)
{
    if (d == 0.0)
        return 0.0;
    const double g = std::fabs((1.0 - std::exp(-0.03333333333333333 * std::fabs(d))) * 20.0 / d);
    return g * d;
}

int CVibratoPlayer::SelectTemplate(const char* id, int unitId, float pitch, int part)
{
    if (part < 0 || part > 2)
        return 1;
    Part& slot = parts_[static_cast<size_t>(part)];
    // The same request keeps the running position, so the vibrato goes on without a jump. The
    // tolerance is measured from the pitch of the segment found last, not from the pitch asked for
    // last.
    if (id && templateId_ == id && unitId == firstUnit_ && part == currentPart_ && slot.phu &&
        std::fabs(static_cast<double>(pitch) - segmentKey_) <= kKeyTolerance)
        return 0;
    StoreRequest(id, unitId, -1, pitch);
    // Set before the search, so a failed one leaves the current part with an empty slot and
    // RenderFrame returns 1.
    currentPart_ = part;
    CVibratoPhU* phu = nullptr;
    int segment = -1;
    if (CVoiceDB* voice = GetVoiceDB())
        voice->FindVibrato(id, unitId, pitch, part, &phu, &segment);
    const CVibratoSegment* found = phu && segment >= 0 ? phu->GetSegment(segment) : nullptr;
    if (!found) {
        slot.phu = nullptr;
        slot.region.reset();
        slot.segment = -1;
        lower_ = nullptr;
        return 1;
    }
    segmentKey_ = found->pitch;
    if (phu != slot.phu || !slot.region)
        slot.region = phu->LoadModelRegion(0, found->region, 1);
    slot.phu = phu;
    slot.segment = segment;
    slot.loop = found->spare == 1 ? 1 : 0;
    lower_ = phu;
    const CSmsRegion* region = slot.region.get();
    double sum = 0.0;
    int count = 0;
    for (int k = 0; region && k < region->GetFrameCount(); ++k)
        if (region->GetFrame(k)->GetPitch() > 0.0f) {
            sum += Cents(region->GetFrame(k));
            ++count;
        }
    slot.meanPitch = count > 0 ? sum / count : 0.0;
    if (part > 0 && parts_[0].region)
        slot.meanPitch = parts_[0].meanPitch;
    if (part == 0 && region)
        firstPartDuration_ = region->GetDuration();

    currentCycle_ = 1;
    direction_ = 0;
    cyclePosition_ = 0.0f;
    boundaries_.clear();
    if (found->curve)
        for (int k = 0; k < found->curve->GetCount(); ++k)
            boundaries_.push_back(found->curve->GetValueAt(k));
    // RenderFrame searches the cycles by comparing neighbours, which needs ascending boundaries.
    std::sort(boundaries_.begin(), boundaries_.end());
    for (CEnvelope* e : {&pitchTrend_, &gainTrend_, &slopeTrend_, &halfRange_})
        ResetTrend(e);
    // BuildTrends takes the start time off by itself, so it has to run before the boundaries are
    // shifted below.
    BuildTrends(region, found->startTime);
    for (double& t : boundaries_)
        t -= found->startTime;
    return 0;
}

void CVibratoPlayer::BuildTrends(const CSmsRegion* region, double o)
{
    const int B = static_cast<int>(boundaries_.size());
    if (!region || region->GetFrameCount() == 0 || !(region->GetDuration() > 0.0) || B < 3)
        return;
    const double duration = region->GetDuration();
    // With five boundaries i runs from 1 to 3, and each cycle puts one point at its middle; the
    // first and the last of them also set the ends at 0.0 and 1.0. A middle outside the region
    // adds no point of its own.
    for (int i = 1; i <= B - 2; ++i) {
        const double t0 = boundaries_[static_cast<size_t>(i - 1)] - o;
        const double t1 = boundaries_[static_cast<size_t>(i)] - o;
        int a = 0, b = 0;
        region->GetFrameIndexAtTime(t0, &a, nullptr);
        region->GetFrameIndexAtTime(t1, &b, nullptr);
        double pitchMax = -FLT_MAX, pitchMin = FLT_MAX, gainMax = -1000.0, gainMin = 1000.0, slopeMax = -1000.0;
        for (int k = std::max(a, 0); k <= std::min(b, region->GetFrameCount() - 1); ++k) {
            const CSmsFrame* frame = region->GetFrame(k);
            if (frame->GetPitch() > 0.0f) {
                pitchMax = std::max<double>(pitchMax, Cents(frame));
                pitchMin = std::min<double>(pitchMin, Cents(frame));
            }
            gainMax = std::max<double>(gainMax, Gain(frame));
            gainMin = std::min<double>(gainMin, Gain(frame));
            slopeMax = std::max<double>(slopeMax, Slope(frame));
        }
        const double pitchCentre = (pitchMax + pitchMin) / 2.0;
        const double gainCentre = (gainMax + gainMin) / 2.0;
        const double half = std::max(pitchMax - pitchCentre, pitchCentre - pitchMin);
        const double x = ((t0 + t1) / 2.0) / duration;
        const auto add = [&](double at) {
            pitchTrend_.AddPoint(at, static_cast<float>(pitchCentre));
            gainTrend_.AddPoint(at, static_cast<float>(gainCentre));
            slopeTrend_.AddPoint(at, static_cast<float>(slopeMax));
            halfRange_.AddPoint(at, static_cast<float>(half));
        };
        if (i == 1)
            add(0.0);
        if (x > 0.0 && x < 1.0)
            add(x);
        if (i == B - 2)
            add(1.0);
    }
}

int CVibratoPlayer::RenderFrame(unsigned flags, CSmsFrame* out, float depthScale, float rate, float* transposition)
{
    if (currentPart_ < 0 || !parts_[static_cast<size_t>(currentPart_)].phu)
        return 1;
    const Part& part = parts_[static_cast<size_t>(currentPart_)];
    const CSmsRegion* region = part.region.get();
    const int B = static_cast<int>(boundaries_.size());
    if (!region || B < 2 || !out || !(boundaries_.back() > boundaries_.front()))
        return 0;
    const int lastCycle = B - 1;
    // The floor of 0.001 keeps the position moving at a zero or negative rate.
    const double h = std::max(rate, 0.001f) * timeStep;
    const auto t = [&](int i) { return boundaries_[static_cast<size_t>(std::clamp(i, 1, B) - 1)]; };
    int k = std::clamp(currentCycle_, 1, lastCycle);
    const double here = t(k) + cyclePosition_ * (t(k + 1) - t(k));
    double D = direction_ == 0 ? here + h : here - h;
    if (direction_ == 0) {
        while (k < lastCycle && D >= t(k + 1))
            ++k;
        // For boundaries 0, 0.2 and 0.4, a position of 0.39 and a step of 0.02, a loop turns round
        // and lands on 0.37; otherwise the overshoot of 0.01 carries over to the start and
        // finished_ is set.
        if (D > t(B)) {
            if (part.loop) {
                direction_ = 1;
                D = here - h;
                k = lastCycle;
            } else {
                finished_ = 1;
                D = t(1) + std::fmod(D - t(B), std::max(t(B) - t(1), 1e-9));
                k = 1;
            }
        }
    } else {
        while (k > 1 && D < t(k))
            --k;
        if (D < t(1)) {
            if (part.loop) {
                direction_ = 0;
                D = here + h;
                k = 1;
            } else {
                D = t(1);
                k = 1;
            }
        }
    }
    // A step longer than the whole segment can still lie outside after a turn. The cycle is then
    // searched again, since the turn only set it to the first or last one.
    D = std::clamp(D, t(1), t(B));
    while (k < lastCycle && D >= t(k + 1))
        ++k;
    while (k > 1 && D < t(k))
        --k;
    currentCycle_ = k;
    const double length = t(k + 1) - t(k);
    cyclePosition_ = length > 0.0 ? static_cast<float>((D - t(k)) / length) : 0.0f;

    const CSmsFrame *F = nullptr, *N = nullptr;
    float f = 0.0f;
    if (!PairAt(region, D, &F, &N, &f))
        return 0;
    const double x = region->GetDuration() > 0.0 ? D / region->GetDuration() : 0.0;
    if ((flags & kPitch) && transposition && out->GetPitch() > 0.0f && F->GetPitch() > 0.0f && N->GetPitch() > 0.0f)
        *transposition += static_cast<float>(depthScale * (Lerp(Cents(F), Cents(N), f) - Value(pitchTrend_, x)));
    if (!out->HasExcitation(0))
        return 0;
    SmsEpRRow& row = out->GetEpRRow(0);
    if (flags & kGain)
        row.excitationGain += static_cast<float>(Lerp(Gain(F), Gain(N), f) - Value(gainTrend_, x));
    if ((flags & kSlope) && (flags & kSlopeDepth)) {
        const double trend = Value(slopeTrend_, x);
        if (trend != 0.0)
            row.excitationSlope *=
                static_cast<float>(1.0 + LimitSlopeChange(Lerp(Slope(F), Slope(N), f) / trend - 1.0));
        // Slope depth has no trend; its movement is measured from FirstFrame of the region.
        const double d = Lerp(SlopeDepth(F), SlopeDepth(N), f) - SlopeDepth(FirstFrame(region));
        row.excitationSlopeDepth += static_cast<float>(LimitSlopeDepthChange(d));
    }
    return 0;
}
