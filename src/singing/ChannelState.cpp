#include "singing/ChannelState.h"

float CChannelState::GetBendCents() const
{
    const float range = static_cast<float>(100 * (bendRangeSemitones + bendRangeCents / 128));
    const int v = bendMsb * 128 + bendLsb;
    if (v == 0)
        return -range;
    if (v == 8192)
        return 0.0f;
    // 0.000061023984 is the single-precision 1 / 16387: the largest bend gives 0.9997 of the range.
    return static_cast<float>(v - 8192) * (2.0f * range) * 0.000061023984f;
}
