// A stand-in for the analyser's pitch path, for tests and benchmarks of the pitch stages: the input
// ring with its low-passed copy, the ring of frames in flight, the waveform measures, spectra and
// peaks of each frame, and the pitch detector and pulse tracker called in the analyser's order and
// with its windows of slots. The partial, residual and mel stages are left out (their look-aheads
// count as 0). Samples are 16-bit scale floats, as the analyser converts them.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/PitchDetector.h"
#include "analysis/PulseInputFilter.h"
#include "analysis/PulseTracker.h"
#include "analysis/RingCorrelation.h"
#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"

namespace testsupport {

// AnalyzeFrame fills this by position, so the order of the members matters.
struct PitchFrame {
    double time = 0.0;
    float pitch = 0.0f; // Hz, 0 = unvoiced
    float error = 0.0f; // feature word 9
};

// The ring runs from the oldest slot in front to the newest at the back, and a frame is output
// slotCount_ - 1 steps after it was measured. The pitch found in one step sets the window length
// of the next. Nothing resets the state, so an object serves one sound. params must outlive it.
class PitchStageDriver {
public:
    // pitchMode as the analyser's PitchMode: 0 pulse tracker, 1 detector, 2 both.
    PitchStageDriver(CSmsAnalysisParams* params, int rate, int pitchMode)
        : params_(params), rate_(rate), mode_(pitchMode), engine_(1, kBlackmanHarris74Window, 2.0f, 50, 0),
          detector_(params)
    {
        // Only mode 1 runs ReanalyzeAttack, so mode 2 turns the detector's reanalysis off, before
        // its look-ahead is read to size the rings.
        if (mode_ == 2)
            detector_.SetAttackReanalysis(0);
        period_ = 1.0 / params_->FrameRate;
        // Adding 0.5 before the cast rounds to the nearest sample: 44100 / 100 + 0.5 = 441.5 gives
        // 441.
        hop_ = static_cast<int>(rate / params_->FrameRate + 0.5);
        const int p = detector_.GetLookAhead();
        // Half a second plus the detector's look-ahead and four spare hops. At 44100 Hz with a hop
        // of 441 and p = 3 this is 22050 + 1323 + 1764 = 25137 samples.
        ringSize_ = static_cast<int>(rate * 0.5) + hop_ * p + 4 * hop_;
        input_.assign(static_cast<size_t>(ringSize_), 0.0f);
        lowPassed_.assign(static_cast<size_t>(ringSize_), 0.0);
        // Scratch for one contiguous stretch of input. Both an analysis window and the two hops of
        // WaveformFeatures must fit in it.
        unwrap_.assign(CSpectralProcessor::kMaxFftSize + 1, 0.0f);
        // The tracker gets the rings' addresses only here, so neither vector may be resized
        // afterwards.
        pulse_ = std::make_unique<CPulseTracker>(params, input_.data(), lowPassed_.data(), ringSize_, rate);
        const int u = pulse_->GetLookAhead();
        // One slot for the current frame plus the look-ahead of each stage in use. With p = 3 and
        // u = 2, modes 0, 1 and 2 get 3, 4 and 6 slots.
        slotCount_ = 1 + (mode_ == 0 ? u : (mode_ == 1 ? p : p + u));
        for (int i = 0; i < slotCount_; ++i) {
            owned_.push_back(std::make_unique<SmsFrameSlot>());
            owned_.back()->frame = std::make_unique<CSmsFrame>();
            // Time -1 marks a slot without a frame, here and when AnalyzeFrame recycles one.
            owned_.back()->frame->SetTime(-1.0);
            ring_.push_back(owned_.back().get());
        }
        pitchWindow_ = 0;
        // In mode 2 the tracker works on slot p, the far end of the detector's window, so a frame
        // has its pulse pitch before the detector first reaches it.
        pulseWindow_ = mode_ == 2 ? p : 0;
    }

    // Analyses a whole sound and flushes the ring with zeros; the output frames in time order.
    std::vector<PitchFrame> Run(const std::vector<float>& samples)
    {
        std::vector<PitchFrame> out;
        size_t x = 0;
        const double end = static_cast<double>(samples.size()) / rate_;
        while (true) {
            if (x < samples.size()) {
                // Input arrives in chunks of 128 samples, and the loop below then analyses every
                // frame they complete.
                const size_t n = std::min<size_t>(128, samples.size() - x);
                AddSamples(samples.data() + x, static_cast<int>(n));
                x += n;
                if (x >= samples.size())
                    endOfInput_ = true;
            }
            // Once the input has ended AnalyzeFrame pads with zeros and no longer returns 1, so
            // the break lets the end test below run after each frame.
            while (AnalyzeFrame(&out) == 0) {
                if (endOfInput_)
                    break;
            }
            // Stops when the next frame would start at or after the end: with a 0.01 s period and
            // a 0.6 s sound, the frame at 0.59 is the last. The 1e-8 absorbs rounding in the
            // summed times.
            if (endOfInput_ && (out.empty() ? 0.0 : out.back().time) + period_ >= end - 1e-8)
                break;
        }
        return out;
    }

    void AddSamples(const float* x, int count)
    {
        for (int i = 0; i < count; ++i) {
            input_[static_cast<size_t>(write_)] = x[i];
            // The filter carries state from sample to sample, so samples must come in order and
            // once each. Both rings share one write index and stay aligned.
            lowPassed_[static_cast<size_t>(write_)] = filter_.Process(x[i]);
            write_ = (write_ + 1) % ringSize_;
        }
        // Total seconds received since the start, never reduced, so it compares directly with
        // time_.
        buffered_ += static_cast<double>(count) / rate_;
    }

    // One frame step; 1 when more input is needed.
    int AnalyzeFrame(std::vector<PitchFrame>* out)
    {
        SmsFrameSlot* newest = ring_.back();
        CSmsFrame* frame = newest->frame.get();
        // A call that returns 1 has set only this time and currentPitch_. The next call sets both
        // again to the same values.
        frame->SetTime(time_);
        const float t = static_cast<float>(time_);
        const float threshold = params_->GetValue(AnalysisParam::MagThreshold, t);
        // Must come before the window type is chosen, because it also updates currentPitch_.
        const int window = WindowSize();
        int type = static_cast<int>(params_->GetValue(AnalysisParam::WinType, t));
        if (static_cast<int>(params_->GetValue(AnalysisParam::SineModel, t)) == 1 && currentPitch_ > 0.0f)
            type = static_cast<int>(params_->GetValue(AnalysisParam::WindowTypeHarm, currentPitch_ / 1000.0f));
        // Half a window must lie beyond the frame centre, and at least half a period. A window of
        // 1103 samples at 44100 Hz needs about 0.0125 s. For a window of -1 the half period
        // decides.
        const double need = std::max(time_ + window / 2.0 / rate_, time_ + period_ / 2.0);
        if (buffered_ <= need) {
            if (!endOfInput_)
                return 1;
            const std::vector<float> zeros(static_cast<size_t>(hop_), 0.0f);
            while (buffered_ <= need)
                AddSamples(zeros.data(), hop_);
        }
        // Shifts the level history, so it must run once per frame, after the return for missing
        // input.
        WaveformFeatures(frame);
        newest->spectrumSize = 0;
        newest->peakCount = 0;
        if (params_->GetValue(AnalysisParam::SineModel, 0.0f) != 0.0f ||
            params_->GetValue(AnalysisParam::PitchDetection, t) != 0.0f)
            Spectrum(newest, read_, window, type, threshold);
        SmsFrameFeatures* features = frame->GetFeatures();
        // Mean change per frame over the last two frames: levels of -20, -17 and -12 dB give (-12
        // + 20) / 2 = 4 dB.
        features->value[SmsFrameFeatures::kLevelChangeDb] = (levels_[2] - levels_[0]) / 2.0f;
        if (newest->spectrumSize > 0)
            Peaks(newest, threshold);
        features->value[SmsFrameFeatures::kHighToLowBandRatio] = PeakBandRatio(newest->peaks.data(), newest->peakCount);

        if (mode_ == 0) {
            if (ring_[static_cast<size_t>(pulseWindow_)]->HoldsFrame())
                pulse_->DetectPitch(&ring_[static_cast<size_t>(pulseWindow_)], &currentPitch_, time_, write_,
                                    buffered_);
        } else if (mode_ == 1 || mode_ == 2) {
            float lowest = params_->GetValue(AnalysisParam::LowestPitch, t);
            float fallback = params_->GetValue(AnalysisParam::DefaultPitch, t);
            float highest = params_->GetValue(AnalysisParam::HighestPitch, t);
            if (mode_ == 2) {
                // This slot is u frames older than the newest, so the tracker has its look-ahead
                // behind it in the ring.
                SmsFrameSlot* pulseSlot = ring_[static_cast<size_t>(pulseWindow_)];
                if (pulseSlot->HoldsFrame()) {
                    pulse_->DetectPitch(&ring_[static_cast<size_t>(pulseWindow_)], &currentPitch_, time_, write_,
                                        buffered_);
                    const float P = pulseSlot->frame->GetPitch();
                    // A pulse pitch narrows the detector's search to 20 % either side. With limits
                    // 60 and 500, P = 200 gives 160, 200 and 240, while P = 50 gives 60 for all
                    // three. An unvoiced P leaves the limits alone.
                    if (P > 0.0f) {
                        const float low = lowest;
                        lowest = std::max(0.8f * P, low);
                        fallback = std::max(low, P);
                        highest = std::min(highest, std::max(low, 1.2f * P));
                    }
                }
            }
            // With detection off, the newest frame takes the default pitch at once, and a default
            // below 1 Hz means unvoiced.
            if (mode_ == 1 && params_->GetValue(AnalysisParam::PitchDetection, t) == 0.0f) {
                const float d = params_->GetValue(AnalysisParam::DefaultPitch, t);
                frame->AllocatePitch(0);
                frame->SetStoredPitch(d < 1.0f ? 0.0f : d);
            } else {
                detector_.SetPitchLimits(lowest, fallback, highest);
                // In mode 1 this is the newest slot, so the detector runs from the first frame,
                // with older slots still empty. In mode 2 it waits for the tracker's slot to fill.
                if (ring_[static_cast<size_t>(pitchWindow_ + detector_.GetLookAhead())]->HoldsFrame())
                    detector_.DetectPitch(&ring_[static_cast<size_t>(pitchWindow_)], &currentPitch_, time_);
                if (mode_ == 1 && detector_.IsReanalysing()) {
                    ReanalyzeAttack(threshold);
                    ++reanalyses_;
                }
            }
        }

        // The oldest slot has passed through every window, so its result is final. It must be read
        // before the slot is cleared.
        SmsFrameSlot* oldest = ring_.front();
        if (oldest->HoldsFrame()) {
            const SmsFrameFeatures* f = oldest->frame->GetFeatures();
            out->push_back(PitchFrame{oldest->frame->GetTime(), oldest->frame->GetPitch(),
                                      f ? f->value[SmsFrameFeatures::kPitchError] : 0.0f});
        }
        oldest->frame->Clear(0xFFFFFFFFu, 1);
        oldest->frame->SetFlags(0);
        oldest->frame->SetStoredPitch(0.0f);
        oldest->frame->SetTime(-1.0);
        oldest->spectrumSize = 0;
        oldest->peakCount = 0;
        // Only pointers move: the emptied front slot becomes the back one, ready for the next
        // frame.
        std::rotate(ring_.begin(), ring_.begin() + 1, ring_.end());
        time_ += period_;
        read_ = (read_ + hop_) % ringSize_;
        return 0;
    }

    CPitchDetector& Detector() { return detector_; }
    CPulseTracker& Pulse() { return *pulse_; }
    int Hop() const { return hop_; }
    float CurrentPitch() const { return currentPitch_; }
    int SlotCount() const { return slotCount_; }
    int Reanalyses() const { return reanalyses_; }

private:
    // Returns an odd length, so the window has a centre sample, or -1 if no positive pitch
    // results. It also stores the clamped pitch, so an unvoiced currentPitch_ becomes the default.
    int WindowSize()
    {
        float pitch = currentPitch_;
        const float t = static_cast<float>(time_);
        if (pitch <= 0.0f)
            pitch = params_->GetValue(AnalysisParam::DefaultPitch, t);
        pitch = std::min(std::max(pitch, params_->GetValue(AnalysisParam::LowestPitch, t)),
                         params_->GetValue(AnalysisParam::HighestPitch, t));
        currentPitch_ = pitch;
        if (pitch <= 0.0f)
            return -1;
        // w counts pitch periods: w = 5 at 200 Hz and 44100 Hz gives 551 samples each side, 1103
        // in all.
        const float w = params_->GetValue(AnalysisParam::WindowSizeHarm, pitch / 1000.0f);
        return 1 + 2 * static_cast<int>(0.5f * w * static_cast<float>(rate_) / pitch);
    }

    // Zero-crossing rate, level and dB level over two hops around the read position.
    void WaveformFeatures(CSmsFrame* frame)
    {
        frame->CreateFeatures(1);
        SmsFrameFeatures* f = frame->GetFeatures();
        f->value[SmsFrameFeatures::kResidualToInputRatio] = -1.0f;
        const int count = 2 * hop_;
        float* x = unwrap_.data();
        // The start is negative while read_ is below hop_, as for the first frame, so CopyFromRing
        // must accept that.
        CopyFromRing(input_.data(), ringSize_, read_ - hop_, count, x);
        const WaveformLevels m = MeasureWaveform(x, count);
        f->value[SmsFrameFeatures::kZeroCrossingRate] = m.zeroCrossingRate;
        f->value[FrameWaveformMeasures::kMeanAbsoluteLevelWord] = m.level;
        f->value[SmsFrameFeatures::kWaveformLevelDb] = m.levelDb;
        levels_[0] = levels_[1];
        levels_[1] = levels_[2];
        levels_[2] = m.levelDb;
    }

    void Spectrum(SmsFrameSlot* slot, int centre, int window, int type, float threshold)
    {
        CopyFromRing(input_.data(), ringSize_, centre - window / 2, window, unwrap_.data());
        // Peaks reads the slot's own arrays afterwards, so the engine has to write through these
        // pointers in place.
        float* power = slot->power.data();
        float* packed = slot->packed.data();
        int n = 0;
        engine_.ComputeSpectrum(unwrap_.data(), window, static_cast<int8_t>(type), threshold, &power, nullptr, &n, 2,
                                &packed, static_cast<float>(params_->WindowsInFFT), params_->TryToUseWindowTables, 0);
        slot->spectrumSize = n;
    }

    void Peaks(SmsFrameSlot* slot, float threshold)
    {
        SpectralPeak* peaks = slot->peaks.data();
        // kNoValue or less means no threshold, so peaks of any amplitude pass.
        const float amplitude = threshold <= kNoValue ? 0.0f : DbToAmplitude(threshold);
        FindSpectralPeaks(slot->packed.data(), slot->power.data(), slot->spectrumSize, &peaks, &slot->peakCount,
                          static_cast<float>(rate_), params_->DbPeakInterpolation, amplitude, 0.0);
    }

    void ReanalyzeAttack(float threshold)
    {
        const int frames = params_->nAttackReanalysisFrames;
        // Newest first: for three frames, slots[0] is the current frame and slots[3] the one three
        // periods earlier. The ring must hold at least frames + 1 slots.
        std::vector<SmsFrameSlot*> slots(ring_.end() - (frames + 1), ring_.end());
        std::reverse(slots.begin(), slots.end());
        // Local copies walk backwards, leaving time_ and read_ in place for the forward pass.
        double time = time_;
        int position = read_;
        for (int i = 0; i < frames; ++i) {
            time -= period_;
            const int window = WindowSize();
            const int type =
                static_cast<int>(params_->GetValue(AnalysisParam::WindowTypeHarm, currentPitch_ / 1000.0f));
            // Adding ringSize_ keeps the index from going negative: 100 - 441 + 25137 = 24796.
            position = (position - hop_ + ringSize_) % ringSize_;
            // The earlier frame is measured again with the pitch just found, then the detector
            // steps from slot i towards it.
            Spectrum(slots[static_cast<size_t>(i + 1)], position, window, type, threshold);
            slots[static_cast<size_t>(i + 1)]->peakCount = 0;
            Peaks(slots[static_cast<size_t>(i + 1)], threshold);
            detector_.DetectPitch(&slots[static_cast<size_t>(i)], &currentPitch_, time);
        }
        // Must follow the last backward step, before the detector sees the next forward frame.
        detector_.RestoreState();
    }

    CSmsAnalysisParams* params_;
    int rate_;
    int mode_;
    CSpectralProcessor engine_;
    CPitchDetector detector_;
    std::unique_ptr<CPulseTracker> pulse_;
    PulseInputFilter filter_;
    double period_ = 0.0;
    int hop_ = 0;
    int ringSize_ = 0;
    std::vector<float> input_;
    std::vector<double> lowPassed_;
    std::vector<float> unwrap_;
    int write_ = 0;
    int read_ = 0;
    double buffered_ = 0.0;
    double time_ = 0.0;
    bool endOfInput_ = false;
    float currentPitch_ = 0.0f;
    // Oldest first, in dB; the newest is at index 2.
    float levels_[3] = {0.0f, 0.0f, 0.0f};
    int slotCount_ = 1;
    int reanalyses_ = 0;
    int pitchWindow_ = 0;
    int pulseWindow_ = 0;
    std::vector<std::unique_ptr<SmsFrameSlot>> owned_;
    std::vector<SmsFrameSlot*> ring_;
};

} // namespace testsupport
