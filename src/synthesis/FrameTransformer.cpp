/*
 * Turns a stored frame into one ready for synthesis, under the control of the time-varying
 * parameters. Apply first sets pitch and levels, then either morphs the frame with a second one or
 * rebuilds its magnitudes and frequencies from shapes, pitch and levels. Gains, frequency changes
 * and modulation follow on the result, since they need those arrays. The helpers read the frame
 * and parameter set that Apply stores in members, so they rely on it having run that far. Tremolo
 * and vibrato phases carry over from frame to frame, so the frames of a sound should pass in order
 * through one transformer.
 */
#include "synthesis/FrameTransformer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <initializer_list>
#include <vector>

#include "core/NumberConversion.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "synthesis/SynthesisParamIds.h"

using namespace SynthesisParam;

namespace {

// Holds a frame's sinusoid magnitudes in linear units (32768 x 10^(dB/20)) for the scope. Entries
// without a peak take part in no conversion and no scaling: they are held at 0 meanwhile (which the
// scalings and modulators leave alone) and get kNoPeak back.
class LinearSineMagnitudes {
public:
    // The array pointer and count are taken once here, so the frame must keep its magnitude array
    // in place until the scope ends.
    explicit LinearSineMagnitudes(CSmsFrame* frame)
        : magnitudes_(frame->GetMagnitudes()), count_(magnitudes_ ? frame->GetSineCount() : 0), noPeak_(count_)
    {
        for (int i = 0; i < count_; ++i) {
            noPeak_[i] = magnitudes_[i] == CSmsFrame::kNoPeak;
            magnitudes_[i] = noPeak_[i] ? 0.0f : DbToAmplitude(magnitudes_[i]);
        }
    }
    // Converting back in the destructor restores dB however the scope is left.
    ~LinearSineMagnitudes()
    {
        for (int i = 0; i < count_; ++i)
            magnitudes_[i] = noPeak_[i] ? CSmsFrame::kNoPeak : AmplitudeToDb(magnitudes_[i]);
    }
    // A copy would convert the same array back to dB twice.
    LinearSineMagnitudes(const LinearSineMagnitudes&) = delete;
    LinearSineMagnitudes& operator=(const LinearSineMagnitudes&) = delete;

private:
    float* magnitudes_;
    int count_;
    std::vector<char> noPeak_;
};

// Holds a frame's residual magnitudes in linear units for the scope ("no value" is 0 meanwhile).
class LinearResidual {
public:
    // No list of missing values is kept here, unlike for the sinusoids: every bin goes through the
    // conversion both ways.
    explicit LinearResidual(CSmsFrame* frame)
        : magnitudes_(frame->GetResidualMagnitudes()), count_(magnitudes_ ? frame->GetResidualSize() : 0)
    {
        for (int j = 0; j < count_; ++j)
            magnitudes_[j] = DbToAmplitude(magnitudes_[j]);
    }
    ~LinearResidual()
    {
        for (int j = 0; j < count_; ++j)
            magnitudes_[j] = AmplitudeToDb(magnitudes_[j]);
    }
    LinearResidual(const LinearResidual&) = delete;
    LinearResidual& operator=(const LinearResidual&) = delete;

private:
    float* magnitudes_;
    int count_;
};

// For the float gains passed in, this means exactly 1: the neighbouring floats are about
// 0.99999994 and 1.00000012, both outside the range.
bool IsUnity(double v)
{
    return v >= 0.99999999 && v <= 1.00000001;
}

} // namespace

// Half the sampling rate is taken once here. A parameter set passed to Apply later does not change
// this limit.
CFrameTransformer::CFrameTransformer(CSynthesisParams* params, int sizeValue)
    : params_(params), size_(sizeValue), nyquist_(params ? params->SamplingRate * 0.5f : 22050.0f)
{
    morph_.residualSizeMinusOne = sizeValue;
    morph_.limitFrequency = nyquist_;
}

CFrameTransformer::~CFrameTransformer() = default;

// Reads the parameter at the time of the current frame, so frame_ must be set. While morphing,
// this is the first frame's time for both sides.
float CFrameTransformer::At(unsigned id) const
{
    return static_cast<float>(params_->GetValue(id, frame_->GetTime()));
}

// Lets the steps below be skipped when none of their parameters has been touched.
bool CFrameTransformer::Changed(unsigned id) const
{
    return !params_->IsUntouched(id);
}

CEnvelope* CFrameTransformer::Envelope(unsigned id) const
{
    CEnvelope* envelope = nullptr;
    params_->GetEnvelope(id, &envelope);
    return envelope;
}

// Read at time 0, so the choice holds for the whole sound. Bit 1 stands for the sinusoids, bit 2
// for the residual and bit 4 for the waveform.
int CFrameTransformer::TypeBits() const
{
    return static_cast<int>(params_->GetValue(Type, 0.0));
}

// Measures the power the sinusoids would have once rebuilt, working on a copy so that the frame
// itself stays as it is. It rebuilds with the settings in morph_, which must be filled in
// beforehand. A frame without usable magnitudes gives minus infinity.
double CFrameTransformer::SinePowerDb(const CSmsFrame& frame)
{
    constexpr unsigned kParts = CSmsFrame::kSinusoidalComponents | CSmsFrame::ZonePoints;
    powerWork_.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    if (frame.CopyTo(&powerWork_, kParts, /*copyTime=*/1) != 0)
        return -std::numeric_limits<double>::infinity();
    const SmsMorphParams& m = morph_;
    powerWork_.Denormalize(0x07, m.residualSizeMinusOne, m.harmonicSnap, m.fill, m.topFrequency, m.limitFrequency,
                           m.shiftHz, m.warp, m.shiftPitch, m.nearestPoint, /*keepMemory=*/1, /*phaseMode=*/1);
    const float* magnitudes = powerWork_.GetMagnitudes();
    if (!magnitudes)
        return -std::numeric_limits<double>::infinity();
    // The level is still out of the magnitudes when the voice model made them.
    const double level = (powerWork_.GetFlags() & CSmsFrame::Level) ? powerWork_.GetLevel() : 0.0;
    double power = 0.0;
    // Powers are added, not dB values: two peaks of -20 dB give 0.01 + 0.01 = 0.02, about -17 dB.
    for (int k = 0; k < powerWork_.GetSineCount(); ++k)
        if (magnitudes[k] != CSmsFrame::kNoPeak && magnitudes[k] > -FLT_MAX)
            power += std::pow(10.0, (magnitudes[k] + level) / 10.0);
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

// Shifts the morphed sinusoids by one dB amount so that their power lands between those of the two
// sources. Both source powers must have been measured before the morph overwrote the frame.
void CFrameTransformer::KeepMorphedPower(double powerA, double powerB)
{
    const double morphed = SinePowerDb(*frame_);
    // The powers themselves are interpolated, so that over a whole sound the morph's power lies
    // between the two sounds' at the weight (a silent side counts as no power).
    const double w = std::clamp(static_cast<double>(morph_.sineAmp), 0.0, 1.0);
    const auto linear = [](double db) { return std::isfinite(db) ? std::pow(10.0, db / 10.0) : 0.0; };
    // For example, -10 dB and -20 dB at weight 0.5 give 0.5 x 0.1 + 0.5 x 0.01 = 0.055, about
    // -12.6 dB.
    const double target = (1.0 - w) * linear(powerA) + w * linear(powerB);
    // Without sinusoids in the morph, or with two silent sources, there is nothing to scale and no
    // finite change.
    if (!std::isfinite(morphed) || !(target > 0.0))
        return;
    const auto change = static_cast<float>(10.0 * std::log10(target) - morphed);
    // Level and magnitudes add up in dB, so the change goes into one of them. Putting it into both
    // would apply it twice.
    if (float* magnitudes = frame_->GetMagnitudes()) {
        for (int k = 0; k < frame_->GetSineCount(); ++k)
            if (magnitudes[k] != CSmsFrame::kNoPeak && magnitudes[k] > -FLT_MAX)
                magnitudes[k] += change;
    } else if (frame_->GetFlags() & CSmsFrame::Level) {
        frame_->SetLevel(frame_->GetLevel() + change);
    }
}

// The result is left in the given frame; the return value is 0 even when there was nothing to do.
int CFrameTransformer::Apply(CSmsFrame* frame, float nyquist, CSmsFrame* hybrid, CSynthesisParams* override)
{
    // An override replaces the set for this call alone. The own set is put back on both ways out.
    CSynthesisParams* own = params_;
    if (override)
        params_ = override;
    frame_ = frame;
    hybrid_ = hybrid;
    if (!frame_ || !params_) {
        params_ = own;
        return 0;
    }
    EnhanceParams enhance;
    ShapeExpCompParams expansion;
    // Morphing needs the general switch, the value at this frame's time and a second frame.
    // Otherwise the frame is processed alone.
    if (params_->Hybridize != 0 && IntAt(HybridizeEnv) != 0 && hybrid_) {
        // Both sides get their pitch and level settings first, so the morph and the power
        // measurements work on the changed values.
        ApplyAttributes(frame_);
        ApplyAttributes(hybrid_);
        morph_.sineAmp = At(HybSineAmp);
        morph_.sineShape = At(HybSineSpectralShape);
        MorphWeights(HybSineShapeWeight1, HybSineShapeWeight2, &morph_.sineWeight1, &morph_.sineWeight2);
        morph_.sinePitch = At(HybSinePitch);
        morph_.sineFreq = At(HybSineFreq);
        morph_.resAmp = At(HybSpecAmp);
        morph_.resShape = At(HybSpecSpectralShape);
        MorphWeights(HybSpecShapeWeight1, HybSpecShapeWeight2, &morph_.resWeight1, &morph_.resWeight2);
        morph_.resPhase = At(HybSpecPhase);
        morph_.waveAmp = At(HybWaveAmp);
        morph_.waveform = At(HybWaveform);
        // A residual rebuilt from its envelope gets hop + 1 bins, as on the normal path.
        morph_.residualSizeMinusOne = size_;
        morph_.harmonicSnap = At(AttSinePerfectHarmonic);
        morph_.fill = MakeEnhance(&enhance);
        morph_.topFrequency = nyquist;
        morph_.limitFrequency = nyquist_;
        morph_.shiftHz = At(AttSineShapeShift);
        morph_.shiftPitch = At(AttSineShapeShiftWithPitch);
        morph_.warp = MakeExpansion(&expansion);
        morph_.tiltCorrection = IntAt(HybTiltCorrection);
        morph_.octaveCorrection = static_cast<uint8_t>(IntAt(HybOctaveCorrection));
        morph_.hoarseness = At(Hoarseness);
        morph_.nearestPoint = IntAt(IncorporateSineSpectralShapeNearestPoint);
        // The place of this line matters: SinePowerDb reads the morph settings filled in above,
        // and Morph overwrites the frame below.
        const double powerA = SinePowerDb(*frame_), powerB = SinePowerDb(*hybrid_);
        frame_->Morph(hybrid_, &morph_);
        KeepMorphedPower(powerA, powerB);
        // The two records live for this call only.
        morph_.fill = nullptr;
        morph_.warp = nullptr;
    } else {
        const int type = TypeBits();
        ApplyAttributes(frame_);
        // The residual is derived from the sine shape just for voiced frames with at least five
        // sinusoids and both envelopes present.
        if (At(ResMode) == 1.0f && (type & 2) && frame_->GetSineCount() >= 5 && frame_->GetPitch() > 0.0f &&
            frame_->GetSpectralShape() && frame_->GetResidualEnvelope())
            ResidualFromSineShape();
        // The filters change the envelopes before Denormalize builds magnitudes from them, so that
        // they reach the result.
        if (Changed(DbSineShapeFilter) && frame_->GetSpectralShape())
            FilterShape(frame_->GetSpectralShape(), Envelope(DbSineShapeFilter));
        if (Changed(DbSpecShapeFilter) && frame_->GetResidualEnvelope())
            FilterShape(frame_->GetResidualEnvelope(), Envelope(DbSpecShapeFilter));
        unsigned set = 0;
        if (type & 1)
            set |= 0x7; // magnitudes from the spectral shape, level back, frequencies from the pitch
        if (type & 2)
            set |= 0x18; // residual magnitudes from the residual envelope, residual level back
        const EnhanceParams* fill = MakeEnhance(&enhance);
        const ShapeExpCompParams* warp = MakeExpansion(&expansion);
        const unsigned flags = frame_->GetFlags();
        const float hoarseness = At(Hoarseness);
        // A negative hoarseness is the residual's distance in dB from the sinusoidal level: level
        // -20 with hoarseness -6 sets the residual to -26, whatever it was before.
        if (hoarseness < 0.0f && (flags & CSmsFrame::Level) && (flags & CSmsFrame::ResidualLevel) &&
            frame_->GetSineCount() >= 1)
            frame_->SetResidualLevel(frame_->GetLevel() + hoarseness);
        if ((type & 4) && (flags & CSmsFrame::WaveformGain)) {
            // Negative hoarseness takes precedence over AttWaveAmp, and bit 0x20 is then left
            // clear.
            if (hoarseness < 0.0f && (flags & CSmsFrame::Level)) {
                frame_->SetWaveformGain(DbToAmplitude(frame_->GetLevel() + hoarseness) / frame_->GetWaveformGain());
            } else if (Changed(AttWaveAmp)) {
                frame_->SetWaveformGain(At(AttWaveAmp));
                set |= 0x20;
            }
        }
        // Done ahead of Denormalize for the same reason as the filters: the residual magnitudes
        // come from this envelope.
        if (frame_->GetResidualEnvelope() && Changed(AttSpecShapeExpCompRangeMapping))
            MapResidualRange(nyquist);
        frame_->Denormalize(set, size_, At(AttSinePerfectHarmonic), fill, nyquist, nyquist_, At(AttSineShapeShift), warp,
                            At(AttSineShapeShiftWithPitch), IntAt(IncorporateSineSpectralShapeNearestPoint),
                            /*keepMemory=*/1, static_cast<int>(params_->GetValue(PhaseAlignUseAnalysis, 0.0)));
    }
    // Both branches meet here. The gains come first and the modulation then acts on the scaled
    // magnitudes.
    TransformAmplitudesAndFrequencies();
    ApplyModulations();
    params_ = own;
    return 0;
}

void CFrameTransformer::MorphWeights(unsigned id1, unsigned id2, const CEnvelope** w1, const CEnvelope** w2) const
{
    // The two curves go together: touching either one hands over both, and otherwise both are
    // null.
    const bool changed = Changed(id1) || Changed(id2);
    *w1 = changed ? Envelope(id1) : nullptr;
    *w2 = changed ? Envelope(id2) : nullptr;
}

// Null means no enhancement. Otherwise the result points to the caller's record, which must live
// as long as the pointer is used.
const EnhanceParams* CFrameTransformer::MakeEnhance(EnhanceParams* record) const
{
    const int count = IntAt(Enhance);
    if (count < 1)
        return nullptr;
    record->count = count;
    record->slope = At(EnhanceSlope);
    record->offset = At(EnhanceUpGain);
    return record;
}

// Fills the caller's record and returns it, or returns null when the settings would move nothing.
const ShapeExpCompParams* CFrameTransformer::MakeExpansion(ShapeExpCompParams* record) const
{
    const unsigned ids[] = {AttSineShapeExpCompOldCenter, AttSineShapeExpCompOldRange,
                            AttSineShapeExpCompNewCenter, AttSineShapeExpCompNewRange,
                            AttSineShapeExpCompRangeMapping, AttSineShapeExpCompMoveDown,
                            AttSineShapeExpCompMoveUp};
    if (std::none_of(std::begin(ids), std::end(ids), [this](unsigned id) { return Changed(id); }))
        return nullptr;
    record->oldCentre = At(AttSineShapeExpCompOldCenter);
    record->oldRange = At(AttSineShapeExpCompOldRange);
    record->newCentre = At(AttSineShapeExpCompNewCenter);
    record->newRange = At(AttSineShapeExpCompNewRange);
    record->mapping = Envelope(AttSineShapeExpCompRangeMapping);
    record->moveDown = IntAt(AttSineShapeExpCompMoveDown);
    record->moveUp = IntAt(AttSineShapeExpCompMoveUp);
    // With equal ranges, equal centres and an untouched mapping curve there is nothing to move, so
    // changing just the move-down or move-up setting still gives null.
    const bool moves = record->newRange != record->oldRange || record->newCentre != record->oldCentre ||
                       Changed(AttSineShapeExpCompRangeMapping);
    return moves ? record : nullptr;
}

// Replaces the residual envelope with the sine shape after taking out its straight-line tilt,
// which leaves its peaks and dips around 0 dB. The caller has checked that both envelopes exist.
void CFrameTransformer::ResidualFromSineShape()
{
    const CEnvelope* shape = frame_->GetSpectralShape();
    CEnvelope* residual = frame_->GetResidualEnvelope();
    const int count = shape->GetCount();
    // The line through the inner points (the first and the last are the band edges).
    std::vector<CEnvelope::Point> inner;
    for (int i = 1; i <= count - 2; ++i) {
        CEnvelope::Point p{};
        shape->GetPoint(i, &p.x, &p.y);
        inner.push_back(p);
    }
    float intercept = 0.0f, slope = 0.0f;
    CSmsFrame::FitLineToPoints(static_cast<int>(inner.size()), inner.data(), &intercept, &slope);
    // The copy takes over all points, the edges included, and the line is then subtracted from
    // each of them.
    shape->CopyTo(residual);
    for (int i = 0; i < residual->GetCount(); ++i) {
        double x;
        float y;
        residual->GetPoint(i, &x, &y);
        // With intercept -20 and slope -40, the line at x = 0.5 is -40, so a shape value of -35
        // becomes 5.
        residual->SetValueAt(i, static_cast<float>(y - (intercept + slope * x)));
    }
    // Silent above the last band.
    double lastInner = 0.0;
    shape->GetPoint(count - 2, &lastInner, nullptr);
    // The small step past the last inner point lets that band keep its own value before the curve
    // drops.
    residual->AddPoint(lastInner + 0.001, -100.0f);
    residual->AddPoint(1.0, -100.0f);
}

// Adds a dB curve to a shape in place. Point lists and evenly sampled shapes need different ways;
// in both, positions run from 0 to 1.
void CFrameTransformer::FilterShape(CEnvelope* shape, const CEnvelope* filter)
{
    if (!filter)
        return;
    if (shape->IsPointList()) {
        // The filter is in dB, as the shape: it is added.
        shape->MultiplyInRange(nullptr, filter, nullptr, 0.0, 1.0, shape);
        return;
    }
    const int n = shape->GetSampleCount();
    if (n <= 2)
        return;
    // Sample i sits at i / (n - 1): with 5 samples, sample 2 reads the filter at 0.5.
    for (int i = 0; i < n; ++i)
        shape->SetValueAt(i, shape->GetValueAt(i) + filter->GetValue(static_cast<double>(i) / (n - 1)));
}

// Moves the broad form of the residual along the frequency axis but keeps its fine detail. The
// envelope is smoothed, the smooth curve is remapped, and the difference between the two is added
// to the samples.
void CFrameTransformer::MapResidualRange(float nyquist)
{
    CEnvelope* residual = frame_->GetResidualEnvelope();
    const CEnvelope* mapping = Envelope(AttSpecShapeExpCompRangeMapping);
    const int n = residual->GetSampleCount();
    if (n < 2 || !mapping)
        return;
    // Samples per 250 Hz.
    const int step = nyquist > 0.0f ? std::max(1, TruncateToInt((n - 1) / nyquist * 250.0f)) : 1;
    CEnvelope smooth;
    smooth.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -10000.0f,
                     10000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // Each point averages the samples up to one step on either side. With step 5, the third point
    // sits at sample 10 and averages samples 5 to 15; at the ends the range is cut short and the
    // divisor shrinks with it.
    for (int k = 1; static_cast<long long>(k - 1) * step < n; ++k) {
        const int from = std::max(0, (k - 2) * step);
        const int to = std::min(k * step, n - 1);
        double sum = 0.0;
        for (int i = from; i <= to; ++i)
            sum += residual->GetValueAt(i);
        smooth.AddPoint(static_cast<double>(k - 1) * step / (n - 1), static_cast<float>(sum / (to - from + 1)));
    }
    // Closes the smooth curve at the upper end of the axis, where the steps may not land.
    smooth.AddPoint(1.0, residual->GetValueAt(n - 1));
    CEnvelope moved;
    // Nothing has been written to the residual yet, so a failed mapping leaves it as it was.
    if (smooth.ComposeWith(mapping, &moved) != 0)
        return;
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1);
        // Where the mapping leaves a position alone, the two curves agree and the sample keeps its
        // value.
        residual->SetValueAt(i, residual->GetValueAt(i) + moved.GetValue(x) - smooth.GetValue(x));
    }
}

// Applies pitch and level settings to the frame it is given, read at that frame's own time, so a
// second frame with another time gets its own values. A part whose flag is missing is left out.
int CFrameTransformer::ApplyAttributes(CSmsFrame* frame)
{
    if (!frame || !params_)
        return 0;
    const double t = frame->GetTime();
    auto at = [&](unsigned id) { return static_cast<float>(params_->GetValue(id, t)); };
    const unsigned flags = frame->GetFlags();
    if (flags & CSmsFrame::Pitch) {
        float pitch = frame->GetPitch();
        bool set = false;
        // A fixed pitch wins over shift and transposition, which are then ignored.
        if (at(AttSineUsePitch) > 0.0f) {
            pitch = at(AttSinePitch);
            set = true;
        } else if (Changed(AttSinePitchShift) || Changed(AttSinePitchTransposition)) {
            // Transposition multiplies first and the shift is added after: 200 Hz with factor 1.5
            // and shift 10 gives 310 Hz.
            pitch = at(AttSinePitchShift) + at(AttSinePitchTransposition) * pitch;
            set = true;
        }
        // The stored pitch must keep the unit its flag announces, so it goes back as cents when
        // the frame holds cents.
        if (set)
            frame->SetStoredPitch((flags & CSmsFrame::PitchInCents) ? HzToCents(pitch) : pitch);
    }
    if (flags & CSmsFrame::Level) {
        if (Changed(AttSineAmpChange))
            frame->SetLevel(frame->GetLevel() + at(AttSineAmpChange));
        // Comes after the relative change, so a fixed level replaces it.
        if (Changed(AttUseSineAmp) && at(AttUseSineAmp) != 0.0f)
            frame->SetLevel(at(AttSineAmp));
    }
    if (flags & CSmsFrame::ResidualLevel) {
        if (Changed(AttSpecAmpChange))
            frame->SetResidualLevel(frame->GetResidualLevel() + at(AttSpecAmpChange));
        // The same order as for the sinusoids: the fixed level has the last word.
        if (Changed(AttUseSpecAmp) && at(AttUseSpecAmp) != 0.0f)
            frame->SetResidualLevel(at(AttSpecAmp));
    }
    return 0;
}

// Picks the weighting curve between two shapes, or null when bypassed. The result may point to the
// caller's blend envelope, which must therefore outlive its use.
const CEnvelope* CFrameTransformer::WeightCurve(bool bypass, unsigned weightId, unsigned shape1Id, unsigned shape2Id,
                                                CEnvelope* blend) const
{
    if (bypass)
        return nullptr;
    const float w = At(weightId);
    // At weight 0 or 1 one shape is used directly. A value between them, such as 0.25, makes the
    // curve in blend.
    if (w == 0.0f)
        return Envelope(shape1Id);
    if (w == 1.0f)
        return Envelope(shape2Id);
    Envelope(shape1Id)->Interpolate(Envelope(shape2Id), blend, w, nullptr);
    blend->SetUntouched(0);
    return blend;
}

int CFrameTransformer::TransformAmplitudesAndFrequencies()
{
    if (!frame_ || !params_)
        return 0;
    const int type = TypeBits();
    // Checked up front because the code below uses these curves without testing them; WeightCurve
    // calls straight through its two shapes. A missing one gives 1 before anything is changed, and
    // Apply carries on with the modulations.
    for (unsigned id : {FreqSineWeight, FreqSineList, AmpSineWeightShape1, AmpSineWeightShape2, AmpSineList,
                        AmpSpecWeightShape1, AmpSpecWeightShape2})
        if (!Envelope(id))
            return 1;
    const unsigned sineIds[] = {FreqSine, FreqSineWeight, FreqSineOdd, FreqSineEven, FreqSineStretch,
                                FreqSineShift, FreqSineList, Amp, AmpSine, AmpSineWeightBypass,
                                AmpSineOdd, AmpSineEven, AmpSineList};
    if ((type & 1) && frame_->GetSineCount() >= 1 &&
        std::any_of(std::begin(sineIds), std::end(sineIds), [this](unsigned id) { return Changed(id); })) {
        // The gains below multiply, so the magnitudes are held in linear units until the end of
        // this block.
        LinearSineMagnitudes linear(frame_);
        frame_->TransformFrequencies(At(FreqSine), At(FreqSineOdd), At(FreqSineEven), At(FreqSineStretch),
                                     At(FreqSineShift), Envelope(FreqSineWeight), Envelope(FreqSineList),
                                     static_cast<int>(params_->SamplingRate), params_->SameSpectralEnv);
        if (frame_->GetMagnitudes()) {
            CEnvelope blend;
            const CEnvelope* weight = WeightCurve(At(AmpSineWeightBypass) == 1.0f, AmpSineWeight,
                                                  AmpSineWeightShape1, AmpSineWeightShape2, &blend);
            // Overall and sinusoidal gain combine by multiplication: 0.5 and 0.5 give 0.25, about
            // -12 dB.
            frame_->ScaleHarmonicAmplitudes(At(AmpSine) * At(Amp), At(AmpSineOdd), At(AmpSineEven), weight,
                                            Envelope(AmpSineList), nyquist_);
        }
    }
    if ((type & 2) && (Changed(Amp) || Changed(AmpSpec) || Changed(AmpSpecWeightBypass)) &&
        frame_->GetResidualMagnitudes() && frame_->GetResidualSize() > 0) {
        const float gain = At(Amp);
        const float specGain = At(AmpSpec);
        const int bypass = IntAt(AmpSpecWeightBypass);
        // Two unit gains with the curve bypassed would change nothing, so the conversion to linear
        // and back is saved. An active curve still has to be applied even at unit gain.
        if (!(IsUnity(gain) && IsUnity(specGain) && bypass != 0)) {
            LinearResidual linear(frame_);
            CEnvelope blend;
            const CEnvelope* weight =
                WeightCurve(bypass != 0, AmpSpecWeight, AmpSpecWeightShape1, AmpSpecWeightShape2, &blend);
            frame_->ScaleResidual(specGain * gain, weight);
        }
    }
    return 0;
}

// Applies tremolo and vibrato to the sinusoids and a separate tremolo to the residual. The phases
// are members passed by address, so each modulation continues where the last frame left it.
int CFrameTransformer::ApplyModulations()
{
    if (!frame_ || !params_)
        return 0;
    const int type = TypeBits();
    // Frames per second, the pace at which the phases advance: 44100 Hz with a hop of 256 gives
    // about 172.3.
    const float frameRate = params_->SamplingRate / static_cast<float>(size_);
    if ((type & 1) &&
        (Changed(AmpSineModAmp) || Changed(AmpSineModFreq) || Changed(FreqSineModAmp) || Changed(FreqSineModFreq)) &&
        frame_->GetMagnitudes() && frame_->GetSineCount() >= 1) {
        // Tremolo works on linear magnitudes, and entries without a peak sit at 0 meanwhile so
        // that it cannot raise them.
        LinearSineMagnitudes linear(frame_);
        frame_->ApplyTremoloVibrato(At(AmpSineModAmp), At(AmpSineModFreq), At(FreqSineModAmp), At(FreqSineModFreq),
                                    frameRate, &sineTremoloPhase_, &sineVibratoPhase_);
    }
    if ((type & 2) && (Changed(SpecModAmp) || Changed(SpecModFreq)) && frame_->GetResidualMagnitudes() &&
        frame_->GetResidualSize() >= 1) {
        LinearResidual linear(frame_);
        frame_->ApplyResidualTremolo(At(SpecModAmp), At(SpecModFreq), frameRate, &residualTremoloPhase_);
    }
    return 0;
}
