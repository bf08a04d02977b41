/*
 * Builds the items of the phoneme-unit track; the shorter constructor delegates to the full one,
 * which derives the transition flag and configures the envelope.
 */
#include "singing/PhonemeUnitEvent.h"

CPhonemeUnitEvent::CPhonemeUnitEvent(int fromUnit, int toUnit, const double& duration, float onsetPosition)
    : CPhonemeUnitEvent(0, fromUnit, toUnit, duration, onsetPosition)
{
}

// Equal units such as 5 and 5 give transition flag 0; 5 and 7 give 1.
CPhonemeUnitEvent::CPhonemeUnitEvent(int extraValue, int fromUnit, int toUnit, const double& duration,
                                     float onsetPosition)
    : CTrackEvent(kPhonemeUnit, duration), fromUnit_(fromUnit), toUnit_(toUnit), onsetPosition_(onsetPosition),
      extraValue_(extraValue), transitionFlag_(fromUnit != toUnit ? 1 : 0)
{
    unitEnvelope_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                            20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
}
