/*
 * Builds the EpR voice model of a phoneme for a pitch and dynamics and remembers the last one. On
 * a new request GetFrame finds the unit's timbre model, blends its two frames around the pitch
 * into result_, then shifts the resonances for the dynamics, either from recorded soft and loud
 * regions or by a fixed table. The finished result is copied to the caller, so a repeated request
 * costs only that copy. Units without a model go through ApplyFallback, which writes straight to
 * the caller's frame.
 */
#include "singing/TimbrePlayer.h"

#include <cfloat>
#include <cmath>

#include "core/Envelope.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsRegion.h"

namespace {

// Neighbouring floats of cent size lie much farther apart than this, so for pitch the test amounts
// to equality.
constexpr double kCacheTolerance = 1e-8;
// Splits the soft side from the loud side; at exactly this value neither adjustment moves an
// amplitude.
constexpr float kNeutralDynamics = 0.6f;
constexpr unsigned kEpRRow0 = CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

bool Near(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kCacheTolerance;
}

// The spectral-shape level of a frame at a normalised frequency, 0 without a frame or shape.
double ShapeAt(const CSmsFrame* frame, double x)
{
    const CEnvelope* shape = frame ? frame->GetSpectralShape() : nullptr;
    return shape ? shape->GetValue(x) : 0.0;
}

// One row of the rule-based dynamics table: amplitude and frequency change per unit of d on the loud
// side (plus a bandwidth change for resonance 0) and amplitude per unit of d on the soft side.
struct RuleRow {
    double loudAmplitude;
    double loudFrequency;
    double loudBandwidth;
    // Positive, yet it lowers the level, because d is negative on the soft side.
    double softAmplitude;
};
// Row k belongs to resonance k. With d 0.5, row 0 adds 2.5 dB and narrows the bandwidth by 50.
constexpr RuleRow kRules[] = {
    {5.0, 0.0, -100.0, 12.6}, {8.0, -50.0, 0.0, 14.4}, {6.0, -100.0, 0.0, 14.4}, {6.0, 0.0, 0.0, 14.4},
    {6.0, -100.0, 0.0, 10.8}, {6.0, 0.0, 0.0, 12.6},   {5.0, 0.0, 0.0, 14.4},    {5.0, 0.0, 0.0, 12.6},
    {5.0, 0.0, 0.0, 10.8},    {5.0, 0.0, 0.0, 9.0},
};
constexpr int kRuleCount = static_cast<int>(sizeof(kRules) / sizeof(kRules[0]));
// For resonances past the table on the soft side; on the loud side those stay unchanged.
constexpr double kSoftAmplitudeAbove = 14.4;

void ChangeAmplitude(CResonance* r, double delta)
{
    r->Set(r->GetFrequency(), r->GetAmplitudeDb() + delta, r->GetBandwidth());
}

} // namespace

CTimbrePlayer::CTimbrePlayer() : cachedPitch_(-FLT_MAX), gainCurve_(std::make_unique<CEnvelope>())
{
    gainCurve_->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f,
                          100.0f, 0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // Linear between the points: dynamics 0.4 lies halfway from -30 to -2 and gives -16 dB.
    gainCurve_->AddPoint(0.0, -60.0f);
    gainCurve_->AddPoint(0.2, -30.0f);
    gainCurve_->AddPoint(0.6, -2.0f);
    gainCurve_->AddPoint(1.0, 10.0f);
}

CTimbrePlayer::~CTimbrePlayer() = default;

float CTimbrePlayer::GetFallbackGain(float dynamics) const
{
    return gainCurve_->GetValue(dynamics);
}

float CTimbrePlayer::TemplateNyquist(const CSingerDB* db)
{
    return db && db->samplingRate > 0.0f ? db->samplingRate / 2.0f : 22050.0f;
}

CTimbrePlayer::DynamicsShape::DynamicsShape(CSmsRegion* region, double d, float nyquist) : nyquist_(nyquist)
{
    // Taking one hop off the duration lets d 1 land on the last frame instead of the region's end.
    // With 0.11 s and a hop of 0.01 s, d 0.5 reads at 0.05 s and d 1 at 0.10 s.
    region->GetFramePairAtTime((region->GetDuration() - region->GetHop()) * d, &frame_, &next_, &fraction_);
}

double CTimbrePlayer::DynamicsShape::At(double hz) const
{
    const double x = hz / nyquist_;
    double s = ShapeAt(frame_, x);
    if (next_ && fraction_ > 0.0f)
        s += (ShapeAt(next_, x) - s) * fraction_;
    return s;
}

int CTimbrePlayer::GetFrame(int unit, float pitchCents, float dynamics, float fourthKey, CSmsFrame* out,
                            int /*reserved1*/, float /*nyquist*/, int /*reserved2*/, int adjust,
                            CSmsRegion* lowerDynamicsRegion, CSmsRegion* upperDynamicsRegion)
{
    if (!out)
        return 0;
    if (unit == cachedUnit_ && Near(pitchCents, cachedPitch_) && Near(dynamics, cachedDynamics_) &&
        Near(fourthKey, cachedFourthKey_)) {
        // The fallback is not kept in result_, so a repeated miss has to run it again.
        if (cachedMissing_)
            return ApplyFallback(dynamics, out, adjust);
        result_.CopyTo(out, kOutputMask, /*copyTime=*/0);
        return 0;
    }
    // Components of the previous unit must go, or they would survive when the model yields no
    // frame for this pitch.
    result_.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    result_.SetFlags(result_.GetFlags() & ~CSmsFrame::PitchInCents);
    // The key is stored before the lookup so that a missing model is remembered as well.
    cachedUnit_ = unit;
    cachedPitch_ = pitchCents;
    cachedDynamics_ = dynamics;
    cachedFourthKey_ = fourthKey;

    const CTimbreDB* timbre = singerDB ? singerDB->GetTimbreDB() : nullptr;
    const CTimbreModel* model = timbre && unit >= 0 && unit < 256 ? timbre->GetModelForPhoneme(unit) : nullptr;
    cachedMissing_ = model == nullptr;
    if (!model)
        return ApplyFallback(dynamics, out, adjust);

    CTimbreFrame* lower = nullptr;
    CTimbreFrame* upper = nullptr;
    float fraction = 0.0f;
    model->FindFrames("pitch", pitchCents, &lower, &upper, &fraction);
    // A model without a usable lower frame is no fallback case: out receives the cleared result
    // and the return value is 0.
    if (lower && lower->GetFrame()) {
        // Blending needs a second frame and a fraction above 0; otherwise the lower frame is taken
        // as it is.
        if (fraction > 0.0f && upper && upper->GetFrame())
            lower->GetFrame()->Interpolate(upper->GetFrame(), &result_, kEpRRow0, fraction, /*options=*/3,
                                           static_cast<int>(singerDB->samplingRate), /*spare=*/128,
                                           /*waveformRatio=*/1.0f, 0, 0);
        else
            lower->GetFrame()->CopyTo(&result_, kEpRRow0, /*copyTime=*/1);
        // The pitch is the requested one, not that of the timbre frames, which supply only row 0.
        result_.AllocatePitch(0);
        result_.SetStoredPitch(pitchCents);
        result_.SetFlags(result_.GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
        // Adjustments are made once, on the stored result, so cache hits return them finished and
        // they do not add up.
        if (adjust) {
            if (singerDB->singerName == "Dabo")
                result_.GetEpRRow(0).excitationGain += 3.0f;
            // The lower region alone chooses the method. If the upper one is null, loud dynamics
            // then change nothing.
            if (lowerDynamicsRegion)
                AdjustFromRegions(dynamics, lowerDynamicsRegion, upperDynamicsRegion);
            else
                AdjustByRule(dynamics);
        }
    }
    result_.CopyTo(out, kOutputMask, /*copyTime=*/0);
    return 0;
}

int CTimbrePlayer::ApplyFallback(float dynamics, CSmsFrame* out, int adjust) const
{
    if (adjust)
        out->GetEpRRow(0).excitationGain = GetFallbackGain(dynamics);
    // Excitation0 is left out of the mask so that the gain just written survives.
    out->Clear(CSmsFrame::Resonances0 | CSmsFrame::Features | CSmsFrame::Pitch, /*keepMemory=*/0);
    return 1;
}

void CTimbrePlayer::AdjustFromRegions(float dynamics, CSmsRegion* lowerRegion, CSmsRegion* upperRegion)
{
    const bool soft = dynamics < kNeutralDynamics;
    CSmsRegion* side = soft ? lowerRegion : upperRegion;
    // Stretches each side to 0..1: dynamics 0.3 and 0.8 both give 0.5. At neutral d is 0 and the
    // method returns.
    const double d = soft ? (kNeutralDynamics - dynamics) * 1.6666666666666667 : (dynamics - kNeutralDynamics) * 2.5;
    if (d <= 0.0 || !side || side->GetFrameCount() == 0)
        return;
    const DynamicsShape shape(side, d, TemplateNyquist(singerDB));
    // A shape level of -50 dB means no change. On the soft side past d 0.5 an extra cut grows
    // linearly: with d 0.9, a correction of 16 and a shape level of -56, the cut is 6.4 and the
    // amplitude changes by -12.4 dB.
    auto adjust = [&](CResonance* r, double softCorrection) {
        double s = shape.At(r->GetFrequency());
        if (soft && d > 0.5)
            s -= (d - 0.5) * softCorrection;
        ChangeAmplitude(r, s + 50.0);
    };
    SmsEpRRow& row = result_.GetEpRRow(0);
    for (int k = 0; k < row.excitationResonanceCount; ++k)
        adjust(row.excitationResonances[static_cast<size_t>(k)].get(), 16.0);
    for (int k = 0; k < row.resonanceCount; ++k)
        adjust(row.resonances[static_cast<size_t>(k)].get(), 10.0);
}

void CTimbrePlayer::AdjustByRule(float dynamics)
{
    const double e = static_cast<double>(dynamics) - kNeutralDynamics;
    // Unlike in AdjustFromRegions, d is signed and not limited to 1: dynamics 0.42 gives -0.5,
    // 0.87 gives 1, and the ends 0 and 1 give about -1.67 and 1.48.
    const double d = e < 0.0 ? e / 0.36 : (e > 0.0 ? e / 0.27 : 0.0);
    SmsEpRRow& row = result_.GetEpRRow(0);
    CResonance* excitation = row.excitationResonanceCount > 0 ? row.excitationResonances[0].get() : nullptr;
    if (d > 0.0) {
        // Starts from 0 dB at 0.8, so there is no jump; 0.9 adds 2.5 dB.
        if (excitation && dynamics > 0.8f)
            ChangeAmplitude(excitation, (dynamics - 0.8) * 25.0);
        for (int k = 0; k < row.resonanceCount && k < kRuleCount; ++k) {
            CResonance* r = row.resonances[static_cast<size_t>(k)].get();
            const RuleRow& rule = kRules[k];
            ChangeAmplitude(r, rule.loudAmplitude * d);
            // Each Set reads the resonance's current values back, so the amplitude change above is
            // kept.
            if (rule.loudBandwidth != 0.0)
                r->Set(r->GetFrequency(), r->GetAmplitudeDb(), r->GetBandwidth() + rule.loudBandwidth * d);
            if (rule.loudFrequency != 0.0)
                r->Set(r->GetFrequency() + rule.loudFrequency * d, r->GetAmplitudeDb(), r->GetBandwidth());
        }
        return;
    }
    // Neutral dynamics come here too, with d 0. The excitation cut starts at 0.4 and reaches -5 dB
    // at 0.2.
    if (excitation && dynamics <= 0.4f)
        ChangeAmplitude(excitation, (dynamics - 0.4) * 25.0);
    // With d -0.5, resonance 0 loses 6.3 dB and those past the table lose 7.2 dB.
    for (int k = 0; k < row.resonanceCount; ++k)
        ChangeAmplitude(row.resonances[static_cast<size_t>(k)].get(),
                        (k < kRuleCount ? kRules[k].softAmplitude : kSoftAmplitudeAbove) * d);
    if (excitation) {
        // Softer means narrower, but not below 120: a bandwidth of 250 at d -0.5 would become 100
        // and is held at 120. The floor applies at neutral dynamics too.
        const double bandwidth = excitation->GetBandwidth() + 300.0 * d;
        excitation->Set(excitation->GetFrequency(), excitation->GetAmplitudeDb(),
                        bandwidth <= 120.0 ? 120.0 : bandwidth);
    }
}
