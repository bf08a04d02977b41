// An item of the vibrato track: a vibrato kind (eVibratoNone, eVibratoStationary, eVibratoAttack,
// eVibratoBody, eVibratoRelease), its style name and variant.
#pragma once

#include <cstdint>

#include "singing/TrackEvent.h"

class CVibratoEvent : public CTrackEvent {
public:
    // The name is copied (cut to 19 characters); null gives "normal".
    CVibratoEvent(int kind, const double& duration, const char* name, int variant);

    int GetVibratoKind() const { return vibratoKind_; }
    const char* GetName() const { return name_; }
    int GetVariant() const { return variant_; }

private:
    int32_t vibratoKind_;
    char name_[kNameLength + 1];
    int32_t variant_;
};
