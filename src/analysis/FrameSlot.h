// One entry of the analyser's ring of frames in flight, shared by every analysis stage: the frame's
// spectra, its peak list and the frame itself. The analyser owns the slots; each stage is handed a
// pointer into the ring at its own offset, slot 0 being the frame output next.
#pragma once

#include <memory>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "smsmodel/SmsFrame.h"

struct SmsFrameSlot {
    static constexpr int kPowerSize = 65538;   // bins 0..n of the largest transform
    static constexpr int kPackedSize = 131074; // the packed complex spectrum of the largest transform

    int spectrumSize = 0; // n; 0 = no spectrum
    // The window the spectrum was made with (zero padding of at least 1): length, type, whether it came
    // from the stored tables, and the ring index of its centre (-1 when unknown). A stage that windows
    // the same samples the same way may take its bins from this spectrum instead of transforming again.
    int windowLength = 0;
    int windowType = -1;
    int windowTables = 0;
    int centre = -1;
    std::vector<float> power = std::vector<float>(kPowerSize, 0.0f);
    std::vector<float> packed = std::vector<float>(kPackedSize, 0.0f);
    int peakCount = 0;
    std::vector<SpectralPeak> peaks = std::vector<SpectralPeak>(SpectralPeak::kMaxPeaks);
    std::unique_ptr<CSmsFrame> frame; // null, or a frame; time -1 marks an empty slot

    // True when the slot holds a frame in flight (its time is not the empty mark -1).
    bool HoldsFrame() const { return frame && frame->GetTime() >= -1e-8; }
};

// The frame a slot holds in flight; null for a null or an empty slot.
inline CSmsFrame* FrameInFlight(const SmsFrameSlot* slot)
{
    return slot && slot->HoldsFrame() ? slot->frame.get() : nullptr;
}
