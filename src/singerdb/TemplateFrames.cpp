/*
 * Small guarded steps for template players: pitch and envelope values are made finite, harmonics
 * are counted from them, and a frame's EpR model is turned into sinusoids.
 */
#include "singerdb/TemplateFrames.h"

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"

namespace {
constexpr int kMaxHarmonics = 2000;
}

int TemplateHarmonicCount(float nyquist, float pitchHz)
{
    // Written as negated comparisons so that NaN is refused as well.
    if (!(pitchHz > 0.0f) || !std::isfinite(pitchHz) || !(nyquist > 0.0f))
        return 0;
    // 22050 / 440 = 50.1 gives 50. The limit is applied before the cast, because a tiny pitch
    // could give a quotient too large for int.
    return static_cast<int>(std::min(static_cast<double>(nyquist) / pitchHz, static_cast<double>(kMaxHarmonics)));
}

bool ChangeExcitationSlope(CSmsFrame& frame, char row, float db)
{
    if (!(frame.GetFlags() & CSmsFrame::ExcitationBit(row)) || !std::isfinite(db))
        return false;
    float& slope = frame.GetEpRRow(row).excitationSlope;
    const float ratio = DbToAmplitude(db);
    // With db = 20 the ratio is 10: a slope of 0.5 becomes 5, and -0.5 becomes -0.05.
    slope = slope > 0.0f ? slope * ratio : -(std::fabs(slope) / ratio);
    return true;
}

void RenderTemplateSines(CSmsFrame& frame, int n, int size, float nyquist)
{
    if (n <= 0)
        return;
    frame.AllocateSines(n, CSmsFrame::SinePhases, /*zeroFill=*/1);
    SmsHarmonicFill fill;
    fill.count = n;
    frame.Denormalize(7, size, 1.0f, &fill, nyquist, nyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
}

float TemplateEnvelopeValue(const CEnvelope* envelope, double x, float otherwise)
{
    if (!envelope)
        return otherwise;
    const float v = envelope->GetValue(x);
    return std::isfinite(v) ? v : otherwise;
}

float ClampedTemplatePitch(float hz)
{
    return std::isfinite(hz) ? std::clamp(hz, 0.0f, 1500.0f) : 0.0f;
}

void SetTemplatePitch(CSmsFrame& frame, float hz)
{
    frame.AllocatePitch(0);
    // Without clearing this flag the value in Hz would be taken as cents.
    frame.SetFlags(frame.GetFlags() & ~CSmsFrame::PitchInCents);
    frame.SetStoredPitch(hz);
}
