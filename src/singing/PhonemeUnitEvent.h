// An item of the phoneme-unit track: a stationary unit (from-unit = to-unit) or the transition between
// two units of the phonetic dictionary, with its onset position (-1.0 for none).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/Envelope.h"
#include "singing/TrackEvent.h"

class CPhonemeUnitEvent : public CTrackEvent {
public:
    CPhonemeUnitEvent(int fromUnit, int toUnit, const double& duration, float onsetPosition);
    CPhonemeUnitEvent(int extraValue, int fromUnit, int toUnit, const double& duration, float onsetPosition);

    int GetFromUnit() const { return fromUnit_; }
    int GetToUnit() const { return toUnit_; }
    float GetOnsetPosition() const { return onsetPosition_; }
    int GetExtraValue() const { return extraValue_; }
    // 1 when the units differ.
    int GetTransitionFlag() const { return transitionFlag_; }
    CEnvelope* GetUnitEnvelope() { return &unitEnvelope_; }

private:
    int32_t fromUnit_;
    int32_t toUnit_;
    float onsetPosition_;
    int32_t extraValue_ = 0;
    CEnvelope unitEnvelope_;
    int32_t transitionFlag_;
};
