// Helpers shared by the analysis and synthesis parameter sets: clamping of scalar values,
// envelope lookup by id and the reading of text parameters.
#pragma once

#include <string>

#include "core/Envelope.h"

// v limited to [lo, hi]; NaN gives lo.
inline float LimitParamValue(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Switch parameters store 1 only for values of 1 or more.
inline int SwitchParamValue(float v)
{
    return v >= 1.0f ? 1 : 0;
}

// 0 and envelopes[id] for id < count; 1 and null otherwise. For CEnvelope and const CEnvelope.
template <class Envelope> int GetParamEnvelope(Envelope* envelopes, int count, unsigned id, Envelope** out)
{
    const bool valid = id < static_cast<unsigned>(count);
    if (out)
        *out = valid ? &envelopes[id] : nullptr;
    return valid ? 0 : 1;
}

// The untouched flag; an unconfigured envelope ignores every point set on it and stays untouched.
inline int IsParamEnvelopeUntouched(const CEnvelope& envelope)
{
    return envelope.GetStorageKind() == CEnvelope::kStorageNone ? 1 : envelope.IsUntouched();
}

// 1 for no text parameter, 2 for an empty text (out untouched), else 0 and a copy.
inline int GetParamText(const std::string* text, std::string* out)
{
    if (!text)
        return 1;
    if (text->empty())
        return 2;
    if (out)
        *out = *text;
    return 0;
}
