// Reads of an envelope at x that mostly rise (the bins of a spectrum), equal to CEnvelope::GetValue at
// each x: the segment of a sorted point list is found by walking on from the last one, and its linear
// or cubic interpolation is done in place.
#pragma once

#include "core/Envelope.h"

namespace singing {

void ReadRising(const CEnvelope& envelope, const double* x, float* out, int count);

} // namespace singing
