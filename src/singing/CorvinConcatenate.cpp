/*
 * Smooths one junction between two templates in two stages. Init takes over the junction frames,
 * derives the fundamental's target phase and the time shift from them, and fills the boundary
 * record with the envelopes and resonance table its mode calls for. ProcessFrame is then called
 * with each output frame and its signed distance to the junction, and uses that stored state to
 * correct phases, move magnitudes or switch the morph on. It does nothing until Init has found
 * frames to reach and a positive pitch on both sides. Phase corrections are added to what the
 * borrowed buffers already hold.
 */
#include "singing/CorvinConcatenate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Phase.h"
#include "platform/MessageSink.h"
#include "singing/RenderMessages.h"

namespace {

// Serves both as the set of parts to copy and as a flag test; a test with & passes when any one of
// the three bits is set.
constexpr unsigned kEpRRow0 = CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;
constexpr double kNyquist = 22050.0;

// Weight of the frame at index i of a correction that reaches n frames: 1 next to the junction, 1/n at
// the n-th frame before it; 1 - i/n after it.
double Weight(int i, int n)
{
    // With n = 4, the indices -4, -3, -2, -1 give 0.25, 0.5, 0.75, 1, and 0, 1, 2, 3 give 1, 0.75,
    // 0.5, 0.25. The arithmetic has to stay in floating point, since an integer i / n would be 0
    // for each i below n.
    return i < 0 ? 1.0 - (std::abs(i) - 1.0) / n : 1.0 - static_cast<double>(i) / n;
}

double Fundamental(const CSmsFrame* frame)
{
    return frame ? frame->GetPitch() : 0.0;
}

void ConfigureShapeEnvelope(CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f,
                        100.0f, 0.0f, 2, 0, 0);
}

// One point per sinusoid above 0 Hz at (f0 x relative frequency / 22050, magnitude), framed by the end
// points 5 dB below the first and last; with useModel, magnitudes of the frame's EpR model instead (its
// shape residual spanning 0..modelNyquist Hz).
void BuildShapeEnvelope(const CSmsFrame* frame, bool useModel, float modelNyquist, CEnvelope* envelope)
{
    ConfigureShapeEnvelope(envelope);
    const float* frequencies = frame ? frame->GetFrequencies() : nullptr;
    const float* magnitudes = frame ? frame->GetMagnitudes() : nullptr;
    // The envelope is already configured at this point, so a frame without sinusoid data leaves it
    // valid but without points.
    if (!frequencies || !magnitudes)
        return;
    const double f0 = Fundamental(frame);
    std::vector<CEnvelope::Point> points;
    std::unique_ptr<EpRModelSweep> sweep;
    if (useModel)
        sweep = std::make_unique<EpRModelSweep>(*frame, 0, modelNyquist);
    for (int h = 0; h < frame->GetSineCount(); ++h) {
        if (frequencies[h] <= 0.0f)
            continue;
        // The model is asked at the frequency in Hz, while the envelope uses a 0..1 axis: f0 =
        // 220.5 and a relative frequency of 2 give 441 Hz, stored at x = 0.02.
        const double f = f0 * frequencies[h];
        const float level = sweep ? sweep->LevelAt(static_cast<float>(f), nullptr) : magnitudes[h];
        points.push_back({f / kNyquist, level});
    }
    if (points.empty())
        return;
    // The two end points take x = 0 and x = 1 for themselves, which is why the loop admits only
    // points strictly between them. The closing level still comes from the last sinusoid, even
    // when that one lies at or above 22050 Hz and was left out.
    envelope->AddPoint(0.0, points.front().y - 5.0f);
    for (const CEnvelope::Point& point : points)
        if (point.x > 0.0 && point.x < 1.0)
            envelope->AddPoint(point.x, point.y);
    envelope->AddPoint(1.0, points.back().y - 5.0f);
}

} // namespace

CCorvinConcatenate::CCorvinConcatenate() = default;
CCorvinConcatenate::~CCorvinConcatenate() = default;

std::string CCorvinConcatenate::MissingPhaseText(const char* fromName, const char* toName)
{
    if (!fromName || !toName)
        return "Error::CorvinConcatenate. Function Init...calculating TargetPhase";
    return std::string("Error::CorvinConcatenate. Function Init...calculating TargetPhase, boundary [") + fromName +
           " - " + toName + "]";
}

// Early exits return 0 just as success does, so IsReady is what tells whether the junction can be
// processed. The frames and mode_ are stored first because SpectralBefore, SpectralAfter and
// BuildMorphEnvelopes read them from the members.
int CCorvinConcatenate::Init(int mode, int interpolate, std::unique_ptr<CSmsFrame> before,
                             std::unique_ptr<CSmsFrame> after, float pitchFactorBefore, float pitchFactorAfter,
                             std::unique_ptr<CSmsFrame> spectralBefore, std::unique_ptr<CSmsFrame> spectralAfter,
                             int b1, int b2, int a1, int a2, double hop, float* phaseBuffer1, float* phaseBuffer2,
                             int moveMagnitudes, const CSmsFrame* extra, const char* fromName, const char* toName)
{
    mode_ = mode;
    boundary_.mode = static_cast<uint8_t>(mode);
    boundary_.active = 0;
    ready_ = 0;
    moveMagnitudes_ = moveMagnitudes;
    before_ = std::move(before);
    after_ = std::move(after);
    spectralBefore_ = std::move(spectralBefore);
    spectralAfter_ = std::move(spectralAfter);
    pitchFactorBefore_ = pitchFactorBefore;
    pitchFactorAfter_ = pitchFactorAfter;
    b1_ = b1;
    b2_ = b2;
    a1_ = a1;
    a2_ = a2;
    // The wider reach on each side decides which frames ProcessFrame lets in; each correction then
    // tests its own b1, b2 or a1 range.
    beforeCount_ = std::max(b1, b2);
    afterCount_ = std::max(a1, a2);
    if (beforeCount_ + afterCount_ < 1)
        return 0;
    hop_ = hop;
    phaseBuffer1_ = phaseBuffer1;
    phaseBuffer2_ = phaseBuffer2;
    const unsigned shapeBits = kEpRRow0;
    const CSmsFrame* sa = SpectralBefore();
    const CSmsFrame* sb = SpectralAfter();
    // Interpolation stays on only if the caller asked for it and both spectral frames carry at
    // least one of the row 0 parts.
    interpolate_ = interpolate && sa && sb && (sa->GetFlags() & shapeBits) && (sb->GetFlags() & shapeBits);

    const double fA = Fundamental(before_.get());
    const double fB = Fundamental(after_.get());
    // Written as a negated comparison so that a NaN pitch is refused as well. Passing this test
    // also proves that both main frames exist, which the code below and SpreadPhases rely on when
    // they dereference them.
    if (!(fA > 0.0) || !(fB > 0.0))
        return 0;
    ready_ = 1;

    const double pA = pitchFactorBefore_, pB = pitchFactorAfter_;
    const float* phasesB = after_->GetPhases();
    const float* frequenciesA = before_->GetFrequencies();
    const float* frequenciesB = after_->GetFrequencies();
    if (phasesB && frequenciesA && frequenciesB && before_->GetSineCount() > 0 && after_->GetSineCount() > 0) {
        const double r1A = frequenciesA[0], r1B = frequenciesB[0];
        // Steps the phase of the first sinusoid after the junction back by one hop, at the mean of
        // the two frequencies: pi x hop x (sum) equals 2 pi x hop x (mean). With 200 and 210 Hz,
        // relative frequencies and pitch factors of 1 and a hop of 0.005 s, the step is 2.05 pi.
        // The last term is zero when the pitch factor after the junction is 1.
        targetPhase_ = WrapPhasePositive(phasesB[0] - kPi * hop * (fA * pA * r1A + fB * r1B * pB) +
                                         kTwoPi * hop * fB * (pB - 1.0));
    } else {
        // The junction stays ready in this case: Init reports the missing data and carries on with
        // a target phase of 0.
        targetPhase_ = 0.0;
        const std::string text = MissingPhaseText(fromName, toName);
        if (messages_)
            messages_->Report(text);
        else
            platform::messages().show(text, platform::Buttons::Ok);
    }
    const float* phasesA = before_->GetPhases();
    const double phaseA = phasesA && before_->GetSineCount() > 0 ? phasesA[0] : 0.0;
    const double d = PhaseDifference(targetPhase_, phaseA);
    // Expresses the fundamental's phase gap as a time at the pitch after the junction. A gap of
    // pi/2 at 250 Hz gives -(pi/2) / (2 pi x 250) = -0.001 s. As a time it suits all harmonics,
    // since harmonic h turns it back into h times the phase.
    timeShift_ = -d / (kTwoPi * fB * pB);

    BuildMorphEnvelopes(extra);
    // joinKind is only read during Init, so it must already hold its value in the boundary record
    // when Init is called.
    joinValue_ = boundary_.joinKind == CConcatenationBoundary::kTransitionToStationary ? a1 : 0;
    return 0;
}

// Works on the spectral frames, which fall back to the main ones when none were given. The mode
// decides which side supplies the shape envelopes and which the resonances.
void CCorvinConcatenate::BuildMorphEnvelopes(const CSmsFrame* extra)
{
    const CSmsFrame* a = SpectralBefore();
    const CSmsFrame* b = SpectralAfter();
    const double fA = Fundamental(a), fB = Fundamental(b);
    if (mode_ >= 2 && mode_ <= 5) {
        CEnvelope& warp = boundary_.frequencyWarp;
        warp.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                       0.0f, 2, 0, 0);
        warp.AddPoint(0.0, 0.0f);
        warp.AddPoint(1.0, 1.0f);
        // The pair table that could add points before the last is always empty: one step of at most 0.1.
        const double v = std::min(1.0, 0.1);
        warp.AddPoint(v, static_cast<float>(v));
        // Adds the point that maps one side's fundamental onto the other's. With 220.5 Hz before
        // and 441 Hz after, mode 4 adds (0.01, 0.02) and modes 2, 3 and 5 add the reverse, (0.02,
        // 0.01).
        if (mode_ == 4)
            warp.AddPoint(fA / kNyquist, static_cast<float>(fB / kNyquist));
        else
            warp.AddPoint(fB / kNyquist, static_cast<float>(fA / kNyquist));
    }
    // Stricter than the flag test in Init: resonances and excitation must both be present, not
    // just one of the row 0 parts.
    const auto hasModel = [](const CSmsFrame* f) {
        return f && (f->GetFlags() & (CSmsFrame::Resonances0 | CSmsFrame::Excitation0)) ==
                        (CSmsFrame::Resonances0 | CSmsFrame::Excitation0);
    };
    // Modes 2 and 3 need one shape, taken from the side opposite to their resonance source below.
    // Modes 4 and 5 mirror each other: shape1 comes from the far side of the junction as seen from
    // the frames being morphed, shape2 from their own side. Only mode 5 reads the levels from the
    // model, and only for a frame that has one.
    switch (mode_) {
    case 2:
        BuildShapeEnvelope(a, false, modelNyquist_, &boundary_.shape1);
        break;
    case 3:
        BuildShapeEnvelope(b, false, modelNyquist_, &boundary_.shape1);
        break;
    case 4:
        BuildShapeEnvelope(a, false, modelNyquist_, &boundary_.shape2);
        BuildShapeEnvelope(b, false, modelNyquist_, &boundary_.shape1);
        break;
    case 5:
        BuildShapeEnvelope(b, hasModel(b), modelNyquist_, &boundary_.shape2);
        BuildShapeEnvelope(a, hasModel(a), modelNyquist_, &boundary_.shape1);
        break;
    default:
        break;
    }
    const CSmsFrame* source = nullptr;
    if (mode_ == 2)
        source = b;
    else if (mode_ == 3)
        source = a;
    else if (mode_ == 4 && hasModel(a))
        source = a;
    else if (mode_ == 5 && hasModel(b))
        source = b;
    else if (mode_ == 6 && hasModel(extra))
        source = extra;
    // Cleared before the source is tested, so a mode or frame without a model does not keep the
    // table of an earlier Init.
    boundary_.resonanceTable = ResonanceFrequencyTable{};
    // A borrowed pointer: it refers to a junction frame owned by this object or to the caller's
    // extra frame, which must then live as long as the boundary record is read.
    boundary_.resonanceFrame = source;
    boundary_.resonanceCount = 0;
    if (source) {
        std::vector<CResonance*> list;
        source->GetMergedResonanceList(&list, 0, -1, -1, nullptr, nullptr);
        CSmsFrame::BuildResonanceFrequencyTable(list.data(), static_cast<int>(list.size()),
                                                static_cast<float>(kNyquist), &boundary_.resonanceTable);
        boundary_.resonanceCount = static_cast<int>(list.size());
    }
}

int CCorvinConcatenate::ProcessFrame(CSmsFrame* frame, CSmsFrame* other, int index, float* /*p*/, float* /*work*/,
                                     float* magnitudeOffsets)
{
    if (!ready_ || !frame || !(Fundamental(frame) > 0.0))
        return 0;
    // Cleared ahead of the range tests, so a frame beyond the junction's reach does not inherit
    // the morph of the frame before it.
    boundary_.active = 0;
    const int i = index;
    // Mode 0 accepts -beforeCount_ to 0 inclusive, so the first frame after the junction gets its
    // phase shift below even when afterCount_ is 0. The other modes stop at afterCount_ - 1.
    if (mode_ == 0) {
        if (i < -beforeCount_ || i > 0)
            return 0;
    } else if (i < -beforeCount_ || i >= afterCount_) {
        return 0;
    }
    const double fB = Fundamental(after_.get());
    const double pB = pitchFactorAfter_;
    // Applies the time shift to all 400 harmonics, whatever the frame's sinusoid count. With
    // -0.001 s at 250 Hz, harmonic 1 turns by -pi/2 and harmonic 2 by -pi. The shift is added to
    // the buffer, so index 0 must be processed once per junction.
    if (i == 0 && timeShift_ != 0.0 && phaseBuffer1_)
        for (int h = 1; h <= kMaxHarmonics; ++h)
            phaseBuffer1_[h - 1] =
                static_cast<float>(WrapPhasePositive(phaseBuffer1_[h - 1] + kTwoPi * h * fB * pB * timeShift_));
    if (i < 0 && i >= -b2_ && b2_ >= 1)
        SpreadPhases(i);
    if (mode_ == 0 && i < 0 && b1_ >= 1 && i >= -b1_ && moveMagnitudes_)
        MoveMagnitudes(frame, other, i, magnitudeOffsets);
    int n = 0;
    bool morph = false;
    // Mode 4 fades out after the junction and mode 5 fades in before it. With a1 = 4, frames 0 to
    // 3 get the weights 1, 0.75, 0.5, 0.25; frame 4 gets through only if a2 is larger than 4, and
    // then has weight 0.
    if (mode_ == 4 && i >= 0) {
        n = a1_;
        morph = n >= 1 && i <= n;
    } else if (mode_ == 5 && i < 0) {
        n = b1_;
        morph = n >= 1 && i >= -n;
    }
    if (morph && moveMagnitudes_) {
        boundary_.active = 1;
        boundary_.morphWeight = static_cast<float>(Weight(i, n));
        // Both warps are set up anew for each morphing frame with the ends (0, 0) and (1, 1), a
        // straight line that maps each frequency to itself.
        for (CEnvelope* warp : {&boundary_.warp1, &boundary_.warp2}) {
            warp->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f,
                            1.0f, 0.0f, 2, 0, 0);
            warp->AddPoint(0.0, 0.0f);
            warp->AddPoint(1.0, 1.0f);
        }
    }
    return 0;
}

void CCorvinConcatenate::SpreadPhases(int index)
{
    if (!phaseBuffer2_)
        return;
    const CSmsFrame* a = before_.get();
    const CSmsFrame* b = after_.get();
    const float *rA = a->GetFrequencies(), *rB = b->GetFrequencies();
    const float *phA = a->GetPhases(), *phB = b->GetPhases();
    if (!rA || !rB || !phA || !phB)
        return;
    const double fA = Fundamental(a), fB = Fundamental(b);
    const double pA = pitchFactorBefore_, pB = pitchFactorAfter_;
    const double w = Weight(index, b2_);
    // Harmonics are paired by position, so only those present in both frames, and at most the 400
    // the buffer holds, can be corrected.
    const int count = std::min({a->GetSineCount(), b->GetSineCount(), kMaxHarmonics});
    for (int h = 1; h <= count; ++h) {
        const double ra = rA[h - 1], rb = rB[h - 1];
        // Leaving the loop here relies on frequencies that rise with h. At 200 Hz, harmonic 20
        // (4000 Hz) is still corrected and harmonic 21 ends the loop. The pitch factor does not
        // enter this test.
        if (fA * ra > frequencyLimit_)
            break;
        if (!(ra > 0.0) || !(rb > 0.0))
            continue;
        // The same step back by one hop as for targetPhase_ in Init, now for harmonic h and with
        // the phase that the time shift adds to it. The result is the phase this harmonic should
        // have in the last frame before the junction.
        const double t = WrapPhasePositive(kTwoPi * h * fB * pB * timeShift_ + phB[h - 1] -
                                           kPi * hop_ * rb * (fA * pA + fB * pB) + kTwoPi * h * hop_ * fB * (pB - 1.0));
        // Each frame receives a growing share of the mismatch. For 0.8 rad and b2 = 4, the frames
        // -4 to -1 get 0.2, 0.4, 0.6 and 0.8.
        phaseBuffer2_[h - 1] += static_cast<float>(w * PhaseDifference(t, phA[h - 1]));
    }
}

void CCorvinConcatenate::MoveMagnitudes(CSmsFrame* frame, CSmsFrame* other, int index, float* magnitudeOffsets)
{
    const double w = Weight(index, b1_);
    const CSmsFrame* a = SpectralBefore();
    const CSmsFrame* b = SpectralAfter();
    if (interpolate_ && other && (other->GetFlags() & kEpRRow0)) {
        other->CopyTo(&work_, kEpRRow0, 1);
        const double time = other->GetTime();
        work_.Interpolate(b, other, kEpRRow0, static_cast<float>(w), 3, 44100, 128, 1.0f, 0, 0);
        other->SetTime(time);
        return;
    }
    const float *magA = a->GetMagnitudes(), *magB = b->GetMagnitudes();
    const float *fa = a->GetFrequencies(), *fb = b->GetFrequencies();
    const float* f = frame->GetFrequencies();
    float* target = magnitudeOffsets ? magnitudeOffsets : frame->GetMagnitudes();
    if (!magA || !magB || !fa || !fb || !f || !target)
        return;
    int count = std::min({frame->GetSineCount(), a->GetSineCount(), b->GetSineCount()});
    // The cap protects the 400-entry offset array; the frame's own magnitudes are bounded by its
    // sinusoid count.
    if (magnitudeOffsets)
        count = std::min(count, kMaxHarmonics);
    // Adds the weighted step from the level before to the level after. For -20 dB and -26 dB with
    // b1 = 3, the frames -3, -2, -1 move by -2, -4 and -6 dB. Harmonics without a positive
    // frequency in all three frames are left alone.
    for (int h = 0; h < count; ++h)
        if (f[h] > 0.0f && fa[h] > 0.0f && fb[h] > 0.0f)
            target[h] += static_cast<float>((magB[h] - magA[h]) * w);
}
