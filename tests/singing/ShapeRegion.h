// A dynamics template for the singing tests: a region of two frames whose spectral shapes run linearly
// over their span.
#pragma once

#include <memory>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

namespace singingtest {

// Two frames 10 ms apart whose spectral shapes run from at0 dB (0 Hz) to at1 dB (the top of their span).
inline void FillShapeRegion(CSmsRegion* region, float at0, float at1)
{
    for (int i = 0; i < 2; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(0.01 * i);
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::SpectralShape});
        const float values[] = {at0, at1};
        frame->GetSpectralShape()->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues,
                                             CEnvelope::kLinear, -200.0f, 200.0f, 0.0f, 2, 0, 0);
        frame->GetSpectralShape()->SetUniformValues(values, 2);
        region->AddFrame(std::move(frame));
    }
    region->SetHop(0.01);
}

} // namespace singingtest
