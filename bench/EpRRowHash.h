// A hash of what the EpR operations write into a region's frames (EpR row 0 and its shape residual, and on
// request each frame's stored pitch), so that two builds can be compared.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

// Folds each frame's EpR row 0 into one 64-bit value, byte by byte, in frame order. Counts go in
// ahead of the lists they describe, so values cannot slide from one list into the next unnoticed.
// A region without frames returns the starting value.
inline std::uint64_t EpRRowHash(const CSmsRegion& region, bool withStoredPitch = false)
{
    std::uint64_t hash = 1469598103934665603ull;
    // Hashes the stored bytes, not the numeric value: 0.0 and -0.0 differ, and so does the same
    // number in another type.
    const auto add = [&hash](const auto& value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
    };
    for (int k = 0; k < region.GetFrameCount(); ++k) {
        if (withStoredPitch)
            add(region.GetFrame(k)->GetStoredPitch());
        const SmsEpRRow& row = region.GetFrame(k)->GetEpRRow(0);
        add(row.resonanceCount);
        add(row.excitationResonanceCount);
        add(row.excitationGain);
        add(row.excitationSlopeDepth);
        add(row.excitationSlope);
        // One index runs through both lists: with 3 resonances and 2 excitation resonances, j = 3
        // reads excitationResonances[0].
        for (int j = 0; j < row.resonanceCount + row.excitationResonanceCount; ++j) {
            const CResonance& r = j < row.resonanceCount
                                      ? *row.resonances[static_cast<std::size_t>(j)]
                                      : *row.excitationResonances[static_cast<std::size_t>(j - row.resonanceCount)];
            add(r.GetFrequency());
            add(r.GetAmplitudeDb());
            add(r.GetBandwidth());
        }
        const CEnvelope* residual = row.shapeResidual.get();
        // -1 keeps a missing residual distinct from an envelope with 0 points.
        add(residual ? residual->GetPointCount() : -1);
        for (int i = 0; residual && i < residual->GetPointCount(); ++i) {
            double x;
            float y;
            residual->GetPoint(i, &x, &y);
            add(x);
            add(y);
        }
    }
    return hash;
}
