// A small stand-in for the analyser's ring of frames in flight, for the tests of the per-frame stages:
// slots oldest first, the newest one filled from a sound through the spectral engine and the peak
// picker (or by hand), and the oldest one handed out as the analyser hands out its output frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/FrameSlot.h"
#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "smsmodel/SmsFrame.h"

namespace testsupport {

class StageRing {
public:
    explicit StageRing(int slotCount)
    {
        for (int i = 0; i < std::max(slotCount, 1); ++i) {
            owned_.push_back(std::make_unique<SmsFrameSlot>());
            owned_.back()->frame = std::make_unique<CSmsFrame>();
            owned_.back()->frame->SetTime(-1.0);
        }
        Relink();
    }

    int Size() const { return static_cast<int>(owned_.size()); }
    SmsFrameSlot** Slots() { return slots_.data(); }
    SmsFrameSlot& Slot(int i) { return *slots_[static_cast<size_t>(i)]; }
    SmsFrameSlot& Newest() { return *slots_.back(); }

    // Starts the newest slot's frame: its time, its pitch in Hz, and the features record the analyser
    // gives every frame (residual-to-input ratio -1).
    CSmsFrame& StartFrame(double time, float pitch)
    {
        CSmsFrame& frame = *Newest().frame;
        frame.SetTime(time);
        frame.AllocatePitch(/*zero=*/1);
        frame.SetStoredPitch(pitch);
        frame.CreateFeatures(/*clear=*/1);
        frame.GetFeatures()->value[SmsFrameFeatures::kResidualToInputRatio] = -1.0f;
        return frame;
    }

    // The newest slot's spectrum and peaks from window samples of sound (16-bit scale) centred at
    // sample centre (zeros outside the sound), as the analyser makes them.
    void Analyze(CSpectralProcessor& engine, const std::vector<float>& sound, long centre, int window, int windowType,
                 float sampleRate, float thresholdDb = -300.0f, float zeroPadding = 2.0f)
    {
        std::vector<float> x(static_cast<size_t>(window), 0.0f);
        const long start = centre - window / 2;
        for (int i = 0; i < window; ++i) {
            const long j = start + i;
            if (j >= 0 && j < static_cast<long>(sound.size()))
                x[static_cast<size_t>(i)] = sound[static_cast<size_t>(j)];
        }
        SmsFrameSlot& slot = Newest();
        float* power = slot.power.data();
        float* packed = slot.packed.data();
        engine.ComputeSpectrum(x.data(), window, static_cast<int8_t>(windowType), 0.0f, &power, nullptr,
                               &slot.spectrumSize, 2, &packed, zeroPadding, 0, 0);
        SpectralPeak* peaks = slot.peaks.data();
        const float threshold = thresholdDb <= -300.0f ? 0.0f : 32768.0f * std::pow(10.0f, thresholdDb / 20.0f);
        FindSpectralPeaks(packed, power, slot.spectrumSize, &peaks, &slot.peakCount, sampleRate, 0, threshold, 0.0);
    }

    // Peaks given by hand (frequency order is the caller's).
    void SetPeaks(const std::vector<SpectralPeak>& peaks)
    {
        SmsFrameSlot& slot = Newest();
        slot.peakCount = static_cast<int>(peaks.size());
        std::copy(peaks.begin(), peaks.end(), slot.peaks.begin());
    }

    // The oldest slot's frame leaves (null while the ring fills); the slot becomes the newest, empty.
    std::unique_ptr<CSmsFrame> Rotate()
    {
        std::unique_ptr<CSmsFrame> out;
        SmsFrameSlot& oldest = *slots_.front();
        if (oldest.HoldsFrame()) {
            out = std::move(oldest.frame);
            oldest.frame = std::make_unique<CSmsFrame>();
        }
        oldest.frame->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/0);
        oldest.frame->SetFlags(0);
        oldest.frame->SetTime(-1.0);
        oldest.spectrumSize = 0;
        oldest.peakCount = 0;
        std::rotate(owned_.begin(), owned_.begin() + 1, owned_.end());
        Relink();
        return out;
    }

private:
    void Relink()
    {
        slots_.clear();
        for (auto& s : owned_)
            slots_.push_back(s.get());
    }

    std::vector<std::unique_ptr<SmsFrameSlot>> owned_;
    std::vector<SmsFrameSlot*> slots_;
};

inline SpectralPeak Peak(float frequency, float magnitude, float phase = 0.0f)
{
    SpectralPeak p;
    p.frequency = frequency;
    p.magnitude = magnitude;
    p.phase = phase;
    p.bin = static_cast<int>(frequency / 10.0f);
    return p;
}

} // namespace testsupport
