// What a template junction hands to the output-frame preparation for morphing a frame's spectral shape
// near the junction: the warp and shape envelopes, the morph weight, the junction's mode and join kind,
// and a resonance frequency table of one junction frame's EpR model. Owned by its concatenator.
#pragma once

#include <cstdint>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"

class CConcatenationBoundary {
public:
    // Join kinds, written by the owner before Init.
    static constexpr uint8_t kStationaryToTransition = 0;
    static constexpr uint8_t kTransitionToStationary = 1;
    static constexpr uint8_t kStationaryToStationary = 2;
    static constexpr uint8_t kTransitionToTransition = 3;

    CConcatenationBoundary();

    int active = 0; // 1 once ProcessFrame filled the morph fields for the current frame
    CEnvelope warp1;
    CEnvelope warp2;
    float morphWeight = 0.0f;
    uint8_t mode = 0;
    uint8_t joinKind = 0;
    CEnvelope frequencyWarp;
    CEnvelope shape1;
    CEnvelope shape2;
    CEnvelope spare;
    ResonanceFrequencyTable resonanceTable;
    const CSmsFrame* resonanceFrame = nullptr; // the frame the table was built from
    int resonanceCount = 0;
    CSmsFrame frame;
};
