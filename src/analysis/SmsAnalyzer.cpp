/*
 * Turns a stream of samples into a track of analysis frames. AddSamples writes into a ring, and
 * StepFrame, once enough input is buffered, fills the newest of a row of frame slots with a
 * spectrum and its peaks, lets the pitch, partial and residual stages work on progressively older
 * slots, hands out the oldest frame and rotates the row. The stages share the ring, the slots and
 * the running pitch estimate, so their order within a step matters. AnalyzeSound drives this over
 * a whole sound and then measures pitch stability and periodicity on the finished region. The
 * region analyser reuses the same step but cuts the frames into voiced and other regions.
 */
#include "analysis/SmsAnalyzer.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/MelAnalysisThread.h"
#include "analysis/PartialTracker.h"
#include "analysis/PitchDetector.h"
#include "analysis/PulseTracker.h"
#include "analysis/RingCorrelation.h"
#include "analysis/SmsResidualAnalyzer.h"
#include "core/CpuFeatures.h"
#include "core/Envelope.h"
#include "core/Phase.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "platform/Clock.h"
#include "platform/Heap.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/Thread.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

constexpr int kMaxRate = 1411200; // keeps every derived size within the engine's buffers
constexpr int kMaxHop = CSmsResidualAnalyzer::kMaxHop;
constexpr int kMaxFft = CSpectralProcessor::kMaxFftSize;
constexpr int kWordLoud = 4;
constexpr int kWordSwingRate = 2;
constexpr int kWordMelDistance = 131;
// The band averages of ComputeTransients fill one word per band from here, so 14 bands take words
// 51 to 64.
constexpr int kWordTransients = 51;
constexpr int kTransientBands = 14;

// Full scale is 32768, the range of 16-bit samples: 0 dB gives 32768 and -6.02 dB about 16384. The
// inverse conversions below divide by the same 32768.
double Amplitude(double db)
{
    return 32768.0 * std::pow(10.0, db / 20.0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

CSmsAnalyzer::CSmsAnalyzer(int samplingRate, CSmsAnalysisParams* params)
    : engine_(nullptr), pitchEngine_(nullptr), conversion_(kInitialConversionSize, 0.0f), unwrap_(kUnwrapSize, 0.0f),
      params_(params), rate_(samplingRate)
{
    // Without parameters or with a frame rate of 0, period_ and hop_ stay 0 and CheckSizes then
    // refuses. The hop is rounded to the nearest sample: 44100 / 172 = 256.4 gives 256.
    const float frameRate = params_ ? static_cast<float>(params_->FrameRate) : 0.0f;
    period_ = frameRate > 0.0f ? 1.0 / frameRate : 0.0;
    hop_ = frameRate > 0.0f ? static_cast<int>(rate_ / frameRate + 0.5) : 0;
    nyquist_ = static_cast<float>(rate_ / 2.0);
    usable_ = CheckSizes();
    if (!usable_) {
        // A refused analyser still gets rings of one sample and a hop of at least 1, so that the
        // ring arithmetic of AddSamples never takes a remainder by 0. StepFrame and AnalyzeSound
        // test usable_ and do no analysis.
        ringSize_ = 1;
        ring_.assign(1, 0.0f);
        lowRing_.assign(1, 0.0);
        hop_ = std::max(hop_, 1);
        return;
    }
    pitchMode_ = static_cast<int>(static_cast<float>(params_->PitchMode));
    pitch_ = std::make_unique<CPitchDetector>(params_);
    // With the pulse tracker narrowing the limits there is no attack re-analysis (nor its look-ahead).
    if (pitchMode_ == 2)
        pitch_->SetAttackReanalysis(0);
    tracker_ = std::make_unique<CPartialTracker>(params_);
    pitchLookAhead_ = pitch_->GetLookAhead();
    trackerLookAhead_ = tracker_->GetLookAhead();
    const int resModel = static_cast<int>(params_->GetValue(AnalysisParam::ResModel, 0.0f));
    int residualExtra = 0;
    if (resModel == 4)
        residualExtra = static_cast<int>(hop_ * static_cast<float>(params_->ResWindowSize));
    else if (resModel != 0)
        residualExtra = hop_;
    // Half a second of input plus one hop for each frame the later stages look ahead. With
    // residual model 4 the extra part is ResWindowSize hops, with another non-zero model one hop.
    ringSize_ = static_cast<int>(rate_ * 0.5) + hop_ * pitchLookAhead_ + hop_ * (trackerLookAhead_ - 1) + residualExtra;
    // At least the residual window behind every frame in flight, so that no stage reads samples the
    // ring no longer holds.
    const long long residualWindow = CSmsResidualAnalyzer::SizesFor(params_, rate_).windowSize;
    const int inFlight = pitchLookAhead_ + trackerLookAhead_ + CMelAnalyzer::kHistoryLength + 3;
    ringSize_ = std::max<long long>(ringSize_, residualWindow + static_cast<long long>(inFlight) * hop_);
    ring_.assign(static_cast<size_t>(ringSize_), 0.0f);
    lowRing_.assign(static_cast<size_t>(ringSize_), 0.0);
    // The stages are handed the address of the rings' storage once, so neither ring may be resized
    // or reassigned after this point. Reset therefore clears them in place.
    pulse_ = std::make_unique<CPulseTracker>(params_, ring_.data(), lowRing_.data(), ringSize_, rate_);
    residual_ = std::make_unique<CSmsResidualAnalyzer>(params_, ring_.data(), rate_, ringSize_);
    residualLookAhead_ = residual_->GetLookAhead();
    {
        // A second parameter set with default values but this analyser's frame rate gives the
        // default residual window. StepFrame uses that window for the pitch stage when the
        // sinusoids borrow the residual analyser's window.
        CSmsAnalysisParams defaults;
        defaults.SetParameter(AnalysisParam::FrameRate, static_cast<float>(params_->FrameRate), 0.0f);
        defaultResidualWindowSize_ = static_cast<int>(CSmsResidualAnalyzer::SizesFor(&defaults, rate_).windowSize);
        defaultResidualWindowType_ = defaults.ResWindowType;
    }
    if (static_cast<float>(params_->MelAnalysis) != 0.0f) {
        // The queue exists before the thread starts, and the event is this analyser's own.
        mel_ = std::make_unique<CSMSMelAnalysisThread>(params_, ring_.data(), rate_, ringSize_);
        mel_->SetCompletionEvent(&melDone_);
        melWindowLength_ = mel_->GetEngine().GetWindowLength();
        mel_->CreateThread();
    }
    const int u = pulse_->GetLookAhead();
    int stageSlots = 0;
    // How many slots the pitch stage needs ahead of the tracker depends on the mode: the pulse
    // tracker's look-ahead, the detector's, or both added, since in mode 2 the pulse tracker runs
    // first and the detector follows on older frames.
    switch (pitchMode_) {
    case 0:
        stageSlots = u;
        break;
    case 1:
        stageSlots = pitchLookAhead_;
        break;
    case 2:
        stageSlots = pitchLookAhead_ + u;
        break;
    default:
        break;
    }
    // One slot for each frame of look-ahead of the chained stages and one for the frame being
    // finished. In mode 1 with look-aheads of 4 for pitch, 2 for the tracker and 1 for the
    // residual this is 4 + 2 + 1 + 1 = 8.
    const int stageCount = std::max(1, stageSlots + trackerLookAhead_ + residualLookAhead_ + 1);
    int slotCount = stageCount;
    // The mel worker has the newest frame while StepFrame compares the two oldest, which takes
    // three slots; the deltas need the whole mel history. Slots beyond the stages' own count are
    // remembered in extraSlots_.
    if (mel_)
        slotCount = std::max({slotCount, 3, CMelAnalyzer::kHistoryLength + 1});
    extraSlots_ = slotCount - stageCount;
    // slots_ is the order of age, oldest first, and is rotated at every step; slotStorage_ owns
    // the slots and keeps its order. Time -1 marks a slot that holds no input yet.
    for (int i = 0; i < slotCount; ++i) {
        auto slot = std::make_unique<SmsFrameSlot>();
        slot->frame = std::make_unique<CSmsFrame>();
        slot->frame->SetTime(-1.0);
        slots_.push_back(slot.get());
        slotStorage_.push_back(std::move(slot));
    }
    // Offsets of each stage's window from the stage base. With the look-aheads 4, 2 and 1 above,
    // the tracker's window starts at slot 1 and the detector's at slot 3, whose last entry, slot
    // 7, is the newest. In mode 2 the pulse window starts where the detector's window ends.
    continuationOffset_ = residualLookAhead_;
    pitchOffset_ = residualLookAhead_ + trackerLookAhead_;
    pulseOffset_ = pitchMode_ == 2 ? pitchOffset_ + pitchLookAhead_ : pitchOffset_;
    const int reanalysisFrames = static_cast<int>(static_cast<float>(params_->nAttackReanalysisFrames));
    // One more than the number of re-analysed frames, because the detector also needs the newest
    // frame that the backward pass starts from.
    reanalysisSlots_.assign(static_cast<size_t>(reanalysisFrames + 1), nullptr);
    // Slopes in sample units per second. From full scale, 32768, the three lines reach 0 after
    // about 0.109, 0.055 and 0.014 seconds.
    const double slopes[3] = {-300000.0, -600000.0, -2400000.0};
    for (int i = 0; i < 3; ++i)
        decays_[static_cast<size_t>(i)].slope = slopes[i];
    zeroHop_.assign(static_cast<size_t>(hop_), 0.0f);
    // RefinePeaksWithPitchWindow returns at once without this slot, so switching the parameter on
    // after construction has no effect.
    if (static_cast<float>(params_->RefinePeakWithPitchAdaptedWindow) != 0.0f)
        refineSlot_ = std::make_unique<SmsFrameSlot>();
}

// Shows a message and returns false at the first size the buffers cannot take. The order matters:
// the sampling rate and the hop are checked before SizesFor and the window formulas work with
// them.
bool CSmsAnalyzer::CheckSizes()
{
    // Sizes are compared in floating point, so that no size is converted to an integer before it passed.
    auto refuse = [](const char* what, double size, long long limit) {
        platform::ShowFormattedMessage(
            "The analysis parameters ask for %s of %.0f, beyond the analyser's limit of %lld.", what, size, limit);
        return false;
    };
    if (!params_) {
        platform::ShowFormattedMessage("The analyser has no analysis parameters.");
        return false;
    }
    if (rate_ < 1 || rate_ > kMaxRate)
        return refuse("a sampling rate", rate_, kMaxRate);
    if (hop_ < 1 || hop_ > kMaxHop)
        return refuse("a hop in samples", hop_, kMaxHop);
    const CSmsResidualAnalyzer::Sizes residual = CSmsResidualAnalyzer::SizesFor(params_, rate_);
    if (residual.windowSize > kUnwrapSize)
        return refuse("a residual window in samples", residual.windowSize, kUnwrapSize);
    if (residual.fftSize > kMaxFft)
        return refuse("a residual FFT size", residual.fftSize, kMaxFft);
    // The harmonic window at the lowest and the default pitch, and the inharmonic window.
    const long long ringEstimate = static_cast<long long>(rate_ * 0.5);
    // An analysis window must fit both the buffer that Window copies into and the half second of
    // input that the ring holds at least.
    const long long windowLimit = std::min<long long>(kUnwrapSize, ringEstimate);
    for (int id : {AnalysisParam::LowestPitch, AnalysisParam::DefaultPitch}) {
        const float pitch = params_->GetValue(static_cast<unsigned>(id), 0.0f);
        if (pitch <= 0.0f)
            continue;
        // WindowSizeHarm is looked up by pitch in kilohertz, not by time, and gives a number of
        // pitch periods. GetWindowSize reads it the same way, so this predicts the windows it will
        // ask for.
        const double periods = params_->GetValue(AnalysisParam::WindowSizeHarm, pitch / 1000.0f);
        // Always an odd size. Three periods at 100 Hz and 44100 samples per second: 0.5 * 3 * 441
        // = 661.5, cut to 661, gives 1323 samples.
        const double size = 1.0 + 2.0 * std::trunc(0.5 * periods * rate_ / pitch);
        // Written as a negated comparison so that a size that is not a number is refused as well.
        if (!(size <= static_cast<double>(windowLimit)))
            return refuse("an analysis window in samples", size, windowLimit);
    }
    const double inharmonic = std::trunc(params_->GetValue(AnalysisParam::WindowSizeInh, 0.0f) + 1.0);
    if (params_->GetValue(AnalysisParam::SineModel, 0.0f) == 2.0f && !(inharmonic <= static_cast<double>(windowLimit)))
        return refuse("an analysis window in samples", inharmonic, windowLimit);
    int melLength = 0, melHalf = 0;
    if (static_cast<float>(params_->MelAnalysis) != 0.0f && !CMelAnalyzer::SizesFor(rate_, &melLength, &melHalf))
        return refuse("a sampling rate for the mel analysis", rate_, kMaxRate);
    return true;
}

CSmsAnalyzer::~CSmsAnalyzer()
{
    // The worker ends (and is joined) before the ring and the frames it reads go.
    mel_.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Input

int CSmsAnalyzer::AddSamples16(const short* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    if (static_cast<int>(conversion_.size()) < count)
        conversion_.resize(static_cast<size_t>(count));
    // The values are not scaled, so the whole analysis works in the range of 16-bit samples, which
    // Amplitude and the decibel conversions assume.
    for (int i = 0; i < count; ++i)
        conversion_[static_cast<size_t>(i)] = samples[i];
    return AddSamples(conversion_.data(), count);
}

// Writes samples at the write position, going round the ring and overwriting the oldest input
// without a check. AnalyzeSound therefore adds small blocks and makes every frame step that is
// possible after each one. A null pointer or a count of 0 or less adds nothing; the result is 0 in
// every case.
int CSmsAnalyzer::AddSamples(const float* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    // A sample that is not a finite number counts as silence.
    if (!std::all_of(samples, samples + count, [](float v) { return std::isfinite(v); })) {
        // The replacement goes into a buffer of the analyser, so the caller's samples stay as they
        // are, and input that is entirely finite is not copied here.
        finite_.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            finite_[static_cast<size_t>(i)] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        samples = finite_.data();
    }
    // This must come before bufferedTime_ moves on, because TrackDecays takes it as the time of
    // the first new sample.
    if (params_ && static_cast<float>(params_->CalculateWaveformDecays) != 0.0f)
        TrackDecays(samples, count);
    // The low-passed copy is read by the pulse tracker alone.
    const bool pulses = pitchMode_ == 0 || pitchMode_ == 2;
    int index = writePosition_;
    for (int done = 0; done < count;) {
        // The part up to the end of the ring goes first. With a ring of 22050, a write position of
        // 22000 and 128 samples, 50 go to the end and 78 to the start.
        const int n = std::min(count - done, ringSize_ - index);
        std::copy(samples + done, samples + done + n, ring_.begin() + index);
        // The filter carries state from one sample to the next, so each sample has to pass through
        // it once and in order, across the ring's end and across calls.
        if (pulses)
            for (int i = 0; i < n; ++i)
                lowRing_[static_cast<size_t>(index + i)] = pulseFilter_.Process(samples[done + i]);
        done += n;
        index = (index + n) % ringSize_;
    }
    // The total time received since Reset, which never wraps, unlike writePosition_. StepFrame
    // compares it with the time a frame needs.
    bufferedTime_ += static_cast<double>(count) / rate_;
    writePosition_ = index;
    return 0;
}

// Follows the waveform's peaks with three falling lines of different steepness. A line starts at a
// peak and sinks with time; a sample above it starts a new segment there. From a peak of 10000
// with a slope of -300000 the line is at 7000 after 10 ms, so a sample of 8000 then starts a
// segment.
void CSmsAnalyzer::TrackDecays(const float* samples, int count)
{
    const double step = 1.0 / rate_;
    for (DecayTracker& tracker : decays_) {
        double tau = bufferedTime_;
        for (int i = 0; i < count; ++i, tau += step) {
            const double x = std::fabs(samples[i]);
            if (!tracker.started) {
                tracker.started = true;
                tracker.index = 0;
                tracker.count = 0;
                tracker.segments[0] = DecaySegment{bufferedTime_, 0.0, x};
            }
            DecaySegment& current = tracker.segments[static_cast<size_t>(tracker.index)];
            // The line stops at 0, so after a long decay a sample that is not exactly 0 starts a
            // new segment.
            const double line = std::max(0.0, current.peak + tracker.slope * (tau - current.start));
            if (x > line) {
                // A segment of 1 ms or less is overwritten in place, so a rising wave does not
                // fill the list with tiny segments. A longer one is kept and the next entry of the
                // circular list is used. The count stops one below the list's size, leaving out
                // the segment still growing.
                if (current.duration > 0.001) {
                    tracker.index = (tracker.index + 1) % kDecaySegments;
                    tracker.count = std::min(tracker.count + 1, kDecaySegments - 1);
                }
                tracker.segments[static_cast<size_t>(tracker.index)] = DecaySegment{tau, 0.0, x};
            }
            // The index may just have moved, so the sample's time is added through tracker.index
            // and not through the reference taken above.
            tracker.segments[static_cast<size_t>(tracker.index)].duration += step;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Frame step parts

int CSmsAnalyzer::GetWindowSize()
{
    // Gives the window for the frame at time_, always odd so that it has a middle sample, or -1
    // when there is no usable pitch. It also replaces currentPitch_ by the value it used, which
    // the callers read right afterwards to choose the window type.
    const double t = time_;
    if (static_cast<int>(params_->GetValue(AnalysisParam::SineModel, static_cast<float>(t))) == 2) {
        // An odd setting is kept and an even one grows by one: 1023 becomes 1024 and then 1023
        // again, while 1024 becomes 1025.
        int size = static_cast<int>(params_->GetValue(AnalysisParam::WindowSizeInh, static_cast<float>(t)) + 1.0f);
        if (size % 2 == 0)
            --size;
        return size;
    }
    float pitch = currentPitch_;
    if (pitch <= 0.0f)
        pitch = params_->GetValue(AnalysisParam::DefaultPitch, static_cast<float>(t));
    // The upper limit is applied last, so it wins if the two limits cross.
    pitch = std::max(pitch, params_->GetValue(AnalysisParam::LowestPitch, static_cast<float>(t)));
    pitch = std::min(pitch, params_->GetValue(AnalysisParam::HighestPitch, static_cast<float>(t)));
    currentPitch_ = pitch;
    if (pitch <= 0.0f)
        return -1;
    const double periods = params_->GetValue(AnalysisParam::WindowSizeHarm, pitch / 1000.0f);
    // The cap keeps the conversion to int in range for a very low pitch: 1 + 2 * 1e9 still fits 32
    // bits.
    const double half = std::min(0.5 * periods * rate_ / pitch, 1e9);
    return 1 + 2 * static_cast<int>(half);
}

// Returns count consecutive samples around centre, directly from the ring when they do not cross
// its end and otherwise through unwrap_. The pointer is therefore good only until the next call or
// the next added samples. count must not exceed the ring or the unwrap buffer.
const float* CSmsAnalyzer::Window(int centre, int count)
{
    // With centre 100 and 401 samples the start is -100, which wraps to 21950 in a ring of 22050;
    // the stretch crosses the end there and is copied.
    const int start = WrapRingIndex(centre - count / 2, ringSize_);
    if (start + count <= ringSize_)
        return ring_.data() + start;
    CopyFromRing(ring_.data(), ringSize_, start, count, unwrap_.data());
    return unwrap_.data();
}

// Tells whether peak phases are needed at all, so that FindPeaks can leave them out. It answers
// true whenever it cannot show otherwise: with a residual model, or with a sine model that is not
// a readable list of points. Only a sine model that is 0 at every point gives false.
bool CSmsAnalyzer::PeakPhasesRead() const
{
    if (params_->GetValue(AnalysisParam::ResModel, 0.0f) != 0.0f)
        return true;
    const CEnvelope* sineModel = nullptr;
    if (params_->GetEnvelope(AnalysisParam::SineModel, &sineModel) != 0 || !sineModel || !sineModel->IsPointList() ||
        sineModel->GetPointCount() == 0)
        return true;
    const CEnvelope::Point* points = sineModel->GetPoints();
    return std::any_of(points, points + sineModel->GetPointCount(),
                       [](const CEnvelope::Point& p) { return p.y != 0.0f; });
}

// Fills the slot's peak list from its spectrum. The peak count is cleared first, so a slot without
// a spectrum ends with no peaks rather than those of an earlier frame.
int CSmsAnalyzer::FindPeaks(SmsFrameSlot* slot, double time, double timeShift, bool withPhases)
{
    if (!slot)
        return 0;
    const float db = params_->GetValue(AnalysisParam::MagThreshold, static_cast<float>(time));
    // A threshold of -FLT_MAX decibels stands for none and becomes an amplitude of 0.
    const float threshold = db == -FLT_MAX ? 0.0f : static_cast<float>(Amplitude(db));
    SpectralPeak* peaks = slot->peaks.data();
    slot->peakCount = 0;
    if (slot->spectrumSize <= 0)
        return 0;
    // A null packed spectrum is how the peak search is told that no phases are wanted.
    return FindSpectralPeaks(withPhases ? slot->packed.data() : nullptr, slot->power.data(), slot->spectrumSize,
                             &peaks, &slot->peakCount,
                             static_cast<float>(rate_),
                             static_cast<int>(static_cast<float>(params_->DbPeakInterpolation)), threshold, timeShift);
}

int CSmsAnalyzer::ComputeWaveformFeatures(CSmsFrame* frame)
{
    // The features must exist before the rest of the step, which writes further words into them
    // without a check. With ConsonantZeroCrossing at 0 or below only the ratio word is set and the
    // level history stays as it was.
    frame->CreateFeatures(1);
    float* word = frame->GetFeatures()->value.data();
    word[SmsFrameFeatures::kResidualToInputRatio] = -1.0f;
    if (!(params_->GetValue(AnalysisParam::ConsonantZeroCrossing, static_cast<float>(time_)) > 0.0f))
        return 0;
    const int n = 2 * hop_;
    if (n < 3)
        return 0;
    // The two hops around the frame centre, as one run of samples.
    const float* x = Window(readPosition_, n);
    const WaveformLevels m = MeasureWaveform(x, n);
    word[SmsFrameFeatures::kZeroCrossingRate] = m.zeroCrossingRate;
    word[FrameWaveformMeasures::kMeanAbsoluteLevelWord] = m.level;
    // The history is not shifted yet, so entry 1 is the level of the frame before the previous
    // one.
    word[kWordSwingRate] = MeasureSwingRate(x, n, m.mean, Amplitude(levelHistory_[1]));
    word[SmsFrameFeatures::kWaveformLevelDb] = m.levelDb;
    // After the shift entry 2 is this frame and entry 0 the one two frames earlier, which is what
    // StepFrame relies on for the level change.
    levelHistory_ = {levelHistory_[1], levelHistory_[2], m.levelDb};
    const float threshold =
        loud_ ? static_cast<float>(params_->HighAmpThreshold) : static_cast<float>(params_->LowAmpThreshold);
    // Both the positive and the negative peak must reach the threshold. With a threshold of 1000,
    // peaks of 1500 and -800 do not count as loud.
    loud_ = m.highest >= threshold && -m.lowest >= threshold;
    word[kWordLoud] = loud_ ? 1.0f : 0.0f;
    return 0;
}

// Computes the spectrum of count samples around centre into the slot and records which window made
// it. On failure the spectrum size is 0, which the later stages take as no spectrum. Without a
// frame no window information is stored; StepFrame uses this for a spectrum meant for the pitch
// stage alone.
void CSmsAnalyzer::ComputeSlotSpectrum(CSpectralProcessor& engine, SmsFrameSlot* slot, CSmsFrame* frame, int centre,
                                       int count, int type, float threshold)
{
    float* power = slot->power.data();
    float* packed = slot->packed.data();
    // The old peaks belong to the spectrum being replaced, so they are dropped even if the new one
    // fails.
    slot->peakCount = 0;
    const int tables = static_cast<int>(static_cast<float>(params_->TryToUseWindowTables));
    if (engine.ComputeSpectrum(Window(centre, count), count, static_cast<int8_t>(type), threshold, &power, nullptr,
                               &slot->spectrumSize, 2, &packed, static_cast<float>(params_->WindowsInFFT), tables,
                               0) != 0)
        slot->spectrumSize = 0;
    slot->windowLength = count;
    slot->windowType = static_cast<int8_t>(type);
    slot->windowTables = tables;
    slot->centre = WrapRingIndex(centre, ringSize_);
    if (frame && static_cast<float>(params_->KeepSineWindowInfo) != 0.0f) {
        frame->AllocateWindowInfo(CSmsFrame::AnalysisWindowType | CSmsFrame::AnalysisWindowSize, 0);
        frame->SetWindowType(type);
        frame->SetWindowSize(count);
    }
}

// For each peak, takes the mean phase step from bin to bin over the peak's bins, weighted by
// power, and averages the result in bands of 1500 Hz. Such a phase slope shows where in the window
// the energy lies. It needs the slot's peaks and packed spectrum, and the features made by
// ComputeWaveformFeatures.
void CSmsAnalyzer::ComputeTransients(SmsFrameSlot* slot, CSmsFrame* frame)
{
    const int n = slot->spectrumSize;
    std::array<double, kTransientBands> sum{};
    std::array<int, kTransientBands> count{};
    const float* power = slot->power.data();
    const float* packed = slot->packed.data();
    auto phaseOf = [&](int j) {
        if (j == 0)
            return std::atan2(packed[1], packed[0]);
        return std::atan2(packed[2 * j + 1], packed[2 * j]);
    };
    for (int i = 0; i < slot->peakCount && n > 1; ++i) {
        const float f = slot->peaks[static_cast<size_t>(i)].frequency;
        int band = 0;
        // A frequency on a band's upper edge stays in that band: 1500 Hz is in band 0 and 4000 Hz
        // in band 2. The last band takes everything above 19500 Hz.
        while (band < kTransientBands - 1 && (band + 1) * 1500.0f < f)
            ++band;
        const int k = std::min(n - 1, static_cast<int>((n - 1) * 2.0 * f / 44100.0 + 0.5));
        // Walks outwards from the peak to the nearest local minimum on each side. The lower end
        // stays at 1 or above because each step below also reads bin j - 1, the upper end at n - 1
        // because the test reads the bin after it.
        int lo = std::max(k, 1);
        while (lo > 1 && !(power[lo] <= power[lo - 1] && power[lo] <= power[lo + 1]))
            --lo;
        int hi = std::max(k, 1);
        while (hi < n - 1 && !(power[hi] <= power[hi - 1] && power[hi] <= power[hi + 1]))
            ++hi;
        double weighted = 0.0, total = 0.0;
        for (int j = lo; j <= hi; ++j) {
            double step = phaseOf(j) - phaseOf(j - 1);
            // Brings the step into the range above -pi up to pi, since each bin's phase is known
            // only up to whole turns.
            while (step > kPi)
                step -= 2.0 * kPi;
            while (step <= -kPi)
                step += 2.0 * kPi;
            weighted += step * power[j];
            total += power[j];
        }
        // A peak of fewer than three bins counts as 0, but it still counts in its band's average.
        const double measure = hi - lo + 1 > 2 && total > 0.0 ? -weighted / total / 2.0 : 0.0;
        sum[static_cast<size_t>(band)] += measure;
        ++count[static_cast<size_t>(band)];
    }
    float* word = frame->GetFeatures()->value.data();
    // Bands without a peak are set to 0, which also avoids a division by 0.
    for (int b = 0; b < kTransientBands; ++b)
        word[kWordTransients + b] =
            count[static_cast<size_t>(b)]
                ? static_cast<float>(sum[static_cast<size_t>(b)] / count[static_cast<size_t>(b)])
                : 0.0f;
}

// Runs the pulse tracker, the pitch detector or both, as the mode says, and refreshes the
// classification of the frames whose pitch may have changed. currentPitch_ is handed to them by
// address, so the next step's window follows what they find.
void CSmsAnalyzer::RunPitchStage(double t)
{
    const float ft = static_cast<float>(t);
    SmsFrameSlot** base = StageBase();
    SmsFrameSlot** pitchWindow = base + pitchOffset_;
    SmsFrameSlot** pulseWindow = base + pulseOffset_;
    // Gives null while the slot at the head of the pulse window holds no frame yet, as in the
    // first steps.
    auto runPulse = [&]() -> CSmsFrame* {
        CSmsFrame* frame = FrameInFlight(pulseWindow[0]);
        if (frame)
            pulse_->DetectPitch(pulseWindow, &currentPitch_, t, writePosition_, bufferedTime_);
        return frame;
    };
    auto runDetector = [&](float lowest, float preset, float highest) {
        pitch_->SetPitchLimits(lowest, preset, highest);
        // The detector starts only once a frame has reached the newest end of its window.
        // Afterwards every frame in the window is classified again, because the detector sees all
        // of them and may change any.
        if (FrameInFlight(pitchWindow[pitchLookAhead_]))
            pitch_->DetectPitch(pitchWindow, &currentPitch_, t);
        for (int i = pitchLookAhead_; i >= 0; --i)
            if (CSmsFrame* frame = FrameInFlight(pitchWindow[i]))
                frame->ComputeClassification(nyquist_);
    };
    const float lowest = params_->GetValue(AnalysisParam::LowestPitch, ft);
    const float preset = params_->GetValue(AnalysisParam::DefaultPitch, ft);
    const float highest = params_->GetValue(AnalysisParam::HighestPitch, ft);
    switch (pitchMode_) {
    case 0:
        if (CSmsFrame* frame = runPulse())
            frame->ComputeClassification(nyquist_);
        break;
    case 1: {
        // With detection switched off the newest frame simply gets the default pitch, and a
        // default below 1 Hz counts as unvoiced, 0.
        if (params_->GetValue(AnalysisParam::PitchDetection, ft) == 0.0f) {
            CSmsFrame* frame = slots_.back()->frame.get();
            frame->AllocatePitch(0);
            frame->SetStoredPitch(preset < 1.0f ? 0.0f : preset);
            break;
        }
        runDetector(lowest, preset, highest);
        if (pitch_->IsReanalysing())
            ReanalyzeAttack();
        break;
    }
    case 2: {
        CSmsFrame* frame = runPulse();
        const float p = frame ? frame->GetPitch() : 0.0f;
        // The detector searches within a fifth of the pulse tracker's pitch, inside the general
        // limits. A pulse pitch of 200 Hz with limits of 60 and 600 gives 160 to 240 around 200.
        // Without a pulse pitch the full range is used.
        if (p > 0.0f)
            runDetector(std::max(0.8f * p, lowest), std::max(lowest, p), std::min(highest, std::max(lowest, 1.2f * p)));
        else
            runDetector(lowest, preset, highest);
        break;
    }
    default:
        break;
    }
}

// Goes back over the frames just before the newest one with windows fitted to the pitch now known,
// so that the start of a note is judged with that knowledge. With too few slots it only restores
// the detector's state, which must happen on every way out.
int CSmsAnalyzer::ReanalyzeAttack()
{
    const int frames = static_cast<int>(reanalysisSlots_.size()) - 1;
    const int count = static_cast<int>(slots_.size());
    if (frames < 1 || count < frames + 1)
        return pitch_->RestoreState(), 0;
    const float threshold = params_->GetValue(AnalysisParam::MagThreshold, static_cast<float>(time_));
    // Newest first.
    for (int i = 0; i <= frames; ++i)
        reanalysisSlots_[static_cast<size_t>(i)] = slots_[static_cast<size_t>(count - 1 - i)];
    double t = time_;
    int position = readPosition_;
    const double saved = time_;
    for (int i = 0; i < frames; ++i) {
        t -= period_;
        // GetWindowSize reads its parameters at time_, so time_ follows the backward pass and is
        // put back afterwards.
        time_ = t;
        const int size = GetWindowSize();
        const int type = static_cast<int>(params_->GetValue(AnalysisParam::WindowTypeHarm, currentPitch_ / 1000.0f));
        // This may fall below 0 near the start of the ring; Window and ComputeSlotSpectrum wrap
        // it.
        position -= hop_;
        SmsFrameSlot* slot = reanalysisSlots_[static_cast<size_t>(i + 1)];
        if (size >= 2) {
            ComputeSlotSpectrum(PitchEngine(), slot, slot->frame.get(), position, size, type, threshold);
            FindPeaks(slot, t, 0.0);
        }
        pitch_->DetectPitch(reanalysisSlots_.data() + i, &currentPitch_, t);
        // Both frames of the pair are classified again, as the detector was given both.
        for (int k : {i + 1, i})
            if (CSmsFrame* frame = FrameInFlight(reanalysisSlots_[static_cast<size_t>(k)]))
                frame->ComputeClassification(nyquist_);
    }
    time_ = saved;
    // The re-analysed slots get back the spectra of the sinusoids' own window.
    if (sineWindowSize_ >= 2) {
        position = readPosition_;
        for (int i = 0; i < frames; ++i) {
            position -= hop_;
            SmsFrameSlot* slot = reanalysisSlots_[static_cast<size_t>(i + 1)];
            ComputeSlotSpectrum(engine_, slot, slot->frame.get(), position, sineWindowSize_, sineWindowType_,
                                threshold);
            FindPeaks(slot, saved - (i + 1) * period_, 0.0);
        }
    }
    pitch_->RestoreState();
    return 0;
}

// Either turns the frame's own spectrum into its residual or leaves the work to the residual
// analyser. The first way serves the frame at position 1 of the stage window, the second the one
// at position 0, which is then classified again.
void CSmsAnalyzer::ComputeResidual(double t)
{
    SmsFrameSlot** base = StageBase();
    const bool rawSpectrum = params_->GetValue(AnalysisParam::ResModel, 0.0f) > 0.0f &&
                             params_->GetValue(AnalysisParam::HLNSPPAnalysis, 0.0f) != 0.0f &&
                             params_->GetValue(AnalysisParam::ResSubstractMode, 0.0f) == 0.0f;
    if (rawSpectrum && static_cast<int>(slots_.size()) - extraSlots_ > 1 && FrameInFlight(base[1])) {
        // The frame's residual is its own spectrum.
        SmsFrameSlot* slot = base[1];
        CSmsFrame* frame = slot->frame.get();
        // The packed form holds two real bins, the first and the last, in entries 0 and 1 and a
        // real and imaginary pair for each bin between. A spectrum size of 1024 thus gives 1025
        // bins, of which 1 to 1023 come from pairs.
        const int m = slot->spectrumSize + 1;
        if (slot->spectrumSize > 0 && frame->AllocateResidual(m, CSmsFrame::kResidualBits, 0) == 0) {
            float* magnitude = frame->GetResidualMagnitudes();
            float* phase = frame->GetResidualPhases();
            const float* packed = slot->packed.data();
            // A real bin has only two possible phases, 0 or pi for a negative value. A value of 0
            // becomes -FLT_MAX decibels, as its logarithm does not exist; 16384 becomes -6.02.
            auto realBin = [](float v, float* mag, float* ph) {
                *mag = v == 0.0f ? -FLT_MAX : static_cast<float>(20.0 * std::log10(std::fabs(v) / 32768.0));
                *ph = v >= 0.0f ? 0.0f : static_cast<float>(kPi);
            };
            realBin(packed[0], &magnitude[0], &phase[0]);
            realBin(packed[1], &magnitude[m - 1], &phase[m - 1]);
            for (int k = 1; k < m - 1; ++k) {
                const double re = packed[2 * k], im = packed[2 * k + 1];
                const double a = std::sqrt(re * re + im * im);
                magnitude[k] = a > 0.0 ? static_cast<float>(20.0 * std::log10(a / 32768.0)) : -FLT_MAX;
                phase[k] = static_cast<float>(std::atan2(im, re));
            }
        }
        return;
    }
    residual_->ProcessFrame(base, t);
    if (CSmsFrame* frame = FrameInFlight(base[0]))
        frame->ComputeClassification(nyquist_);
}

// Replaces the pitch by the mean of frequency over harmonic number for the first 15 partials,
// weighted by amplitude. Partials of equal strength at 201 and 398 Hz give (201 + 199) / 2 = 200
// Hz. The frame is left alone when it has no pitch or no first partial.
void CSmsAnalyzer::RefinePitchWithHarmonics(CSmsFrame* frame)
{
    const float* f = frame->GetFrequencies();
    const float* a = frame->GetMagnitudes();
    if (!f || !a || frame->GetPitch() <= 0.0f || frame->GetSineCount() < 1 || !(f[0] > 0.0f))
        return;
    double weighted = 0.0, total = 0.0;
    for (int k = 0; k < std::min(frame->GetSineCount(), 15); ++k) {
        // A partial with frequency 0 is absent. Its place still counts, so the later ones keep
        // their harmonic numbers.
        if (!(f[k] > 0.0f))
            continue;
        const double amplitude = Amplitude(a[k]);
        weighted += amplitude * f[k] / (k + 1);
        total += amplitude;
    }
    if (total > 0.0)
        frame->SetStoredPitch(static_cast<float>(weighted / total));
}

// Measures the partials again in a spectrum whose window fits the frame's pitch. Near each
// harmonic it takes the local peak by parabolic interpolation, or else reads the spectrum at the
// harmonic itself. If the spectrum fails, the frame keeps its values.
void CSmsAnalyzer::RefinePeaksWithPitchWindow(CSmsFrame* frame, int residualLength)
{
    const float p = frame->GetPitch();
    float* frequency = frame->GetFrequencies();
    float* magnitude = frame->GetMagnitudes();
    float* phase = frame->GetPhases();
    if (p <= 0.0f || !frequency || !magnitude || !refineSlot_)
        return;
    // Three periods up to 250 Hz, and above that as many as fill 12 ms; the two rules meet at 250
    // Hz, where 0.012 * 250 = 3. At 100 Hz this gives 1323 samples and at 500 Hz 529, unless the
    // residual window is shorter.
    const double periods = p > 250.0f ? 0.012 * p : 3.0;
    int length = static_cast<int>(std::min<double>(residualLength, periods * 44100.0 / p));
    if (length % 2 == 0)
        ++length;
    length = std::min(length, kUnwrapSize);
    if (length < 3)
        return;
    // The frame's centre: as many hops before the read position as the frame is older than the newest.
    const int age = static_cast<int>(slots_.size()) - 1 - extraSlots_;
    const int centre = readPosition_ - hop_ * std::max(age, 1);
    SmsFrameSlot* slot = refineSlot_.get();
    float* power = slot->power.data();
    float* packed = slot->packed.data();
    const int type = frame->GetWindowType() != CSmsFrame::kNoWindowType
                         ? frame->GetWindowType()
                         : static_cast<int>(params_->GetValue(AnalysisParam::WinType, 0.0f));
    if (engine_.ComputeSpectrum(Window(centre, length), length, static_cast<int8_t>(type), 0.0f, &power, nullptr,
                                &slot->spectrumSize, 2, &packed, 4.0f, 1, 0) != 0)
        return;
    const int n = slot->spectrumSize;
    // The two end bins are real, so their phase is 0 or pi; atan2 with a first argument of 0 gives
    // exactly that from the sign.
    auto binPhase = [&](int j) {
        if (j <= 0)
            return std::atan2(0.0, static_cast<double>(packed[0]));
        if (j >= n)
            return std::atan2(0.0, static_cast<double>(packed[1]));
        return std::atan2(static_cast<double>(packed[2 * j + 1]), static_cast<double>(packed[2 * j]));
    };
    // The end bins are read as amplitudes and those between as powers, hence the square root only
    // for the latter. An empty bin gives -200 dB so that the interpolation below stays finite.
    auto binDb = [&](int j) {
        const double v = power[std::clamp(j, 0, n)];
        const double a = (j <= 0 || j >= n) ? std::fabs(v) : std::sqrt(std::max(v, 0.0));
        return a > 0.0 ? 20.0 * std::log10(a / 32768.0) : -200.0;
    };
    // Moves a phase by whole turns until it is within pi of the other, so interpolation takes the
    // short way round. From 3.0, a phase of -3.0 becomes 3.283.
    auto near = [](double from, double to) {
        while (to - from > kPi)
            to -= 2.0 * kPi;
        while (to - from < -kPi)
            to += 2.0 * kPi;
        return to;
    };
    for (int k = 0; k < frame->GetSineCount(); ++k) {
        const double f = (k + 1.0) * p;
        // A harmonic above half the sampling rate is marked absent by frequency 0.
        if (f > rate_ / 2.0) {
            frequency[k] = 0.0f;
            continue;
        }
        // The harmonic's position in bins, with its fraction. 440 Hz at 44100 samples per second
        // and n = 1024 lies at 20.43, so bins 19 to 21 are searched for a peak.
        const double b = f * 2.0 / rate_ * n;
        const int b0 = static_cast<int>(b + 0.5);
        int found = -1;
        // Only partials the frame already has are moved to a peak; the others take the
        // interpolated values of the last branch. The bounds keep both neighbours inside the
        // spectrum.
        if (frequency[k] > 0.0f)
            for (int j : {b0 - 1, b0, b0 + 1})
                if (j - 1 >= std::max(0, b0 - 2) && j + 1 <= std::min(n, b0 + 2) && power[j] > power[j - 1] &&
                    power[j] >= power[j + 1]) {
                    found = j;
                    break;
                }
        if (found >= 0) {
            const double l = power[found - 1], c = power[found], r = power[found + 1];
            // The top of the parabola through the peak bin and its neighbours. Powers of 4, 10 and
            // 6 give delta = 0.5 * (4 - 6) / (4 - 20 + 6) = 0.1 and a level of 10.05.
            const double denominator = l - 2.0 * c + r;
            const double delta = denominator != 0.0 ? 0.5 * (l - r) / denominator : 0.0;
            frequency[k] = static_cast<float>((found + delta) * rate_ * 0.5 / n);
            const double level = c - delta * (l - r) / 4.0;
            magnitude[k] = static_cast<float>(20.0 * std::log10(std::sqrt(std::max(level, 1e-30)) / 32768.0));
            if (phase) {
                // The phase is interpolated between the two bins that enclose the peak: the found
                // one and the next for a positive delta, the previous one and the found one for a
                // negative delta.
                const int j1 = delta >= 0.0 ? found : found - 1;
                const double p1 = binPhase(j1);
                const double p2 = near(p1, binPhase(j1 + 1));
                phase[k] = static_cast<float>(delta >= 0.0 ? p1 + delta * (p2 - p1) : p1 + (delta + 1.0) * (p2 - p1));
            }
        } else {
            // Keeping j at n - 1 or below leaves j + 1 a valid bin even for a harmonic exactly at
            // half the sampling rate.
            const int j = std::min(static_cast<int>(b), n - 1);
            const double x = b - j;
            frequency[k] = static_cast<float>(f);
            magnitude[k] = static_cast<float>(binDb(j) + x * (binDb(j + 1) - binDb(j)));
            if (phase) {
                const double p1 = binPhase(j);
                phase[k] = static_cast<float>(p1 + x * (near(p1, binPhase(j + 1)) - p1));
            }
        }
    }
}

// Brings a frame that has left the stages into its stored form. The order matters: the harmonicity
// is measured before Normalize changes the partials, phases are dropped after that, and the pitch
// becomes cents last. It runs between the move of the frame out of the front slot and Recycle,
// because it still reads that slot's peaks.
void CSmsAnalyzer::FinishOutputFrame(CSmsFrame* frame, int model)
{
    const float t = static_cast<float>(frame->GetTime());
    unsigned set = 0x3F;
    if (model == 1 && frame->GetPitch() <= 0.0f) {
        frame->Clear(CSmsFrame::kSineBits, 0);
        if (params_->GetValue(AnalysisParam::HLNSPPAnalysis, t) != 0.0f &&
            static_cast<float>(params_->RefinePeakWithPitchAdaptedWindow) == 0.0f) {
            // The frame object has left the slot, but the slot's peak list is still the one of
            // this frame, so an unvoiced frame can get its raw peaks as sinusoids.
            const SmsFrameSlot* slot = slots_.front();
            if (slot->peakCount > 0 && frame->AllocateSines(slot->peakCount, CSmsFrame::kSineBits, 0) == 0)
                for (int i = 0; i < slot->peakCount; ++i) {
                    frame->GetFrequencies()[i] = slot->peaks[static_cast<size_t>(i)].frequency;
                    frame->GetMagnitudes()[i] = slot->peaks[static_cast<size_t>(i)].magnitude;
                    frame->GetPhases()[i] = slot->peaks[static_cast<size_t>(i)].phase;
                }
        }
        set = 0x38;
    } else if (model == 2) {
        // An inharmonic frame keeps no pitch: the value is set to 0 and both pitch flags are
        // removed, which also prevents the conversion to cents below.
        frame->SetStoredPitch(0.0f);
        frame->SetFlags(frame->GetFlags() & ~(CSmsFrame::Pitch | CSmsFrame::PitchInCents));
        set = 0x3B;
    }
    // The harmonicity of the partials, before they are made relative to the pitch. Their amplitudes
    // serve the level of the normalisation too (kept from frame to frame).
    thread_local std::vector<float> amplitudes;
    const float* sineAmplitudes = nullptr;
    const float pitch = frame->GetPitch();
    double harmonicity = 0.0;
    if (pitch > 0.0f && frame->GetFrequencies() && frame->GetMagnitudes()) {
        double deviation = 0.0, weight = 0.0;
        const int count = frame->GetSineCount();
        if (static_cast<int>(amplitudes.size()) < count)
            amplitudes.resize(static_cast<size_t>(count));
        const float* frequencies = frame->GetFrequencies();
        DbToAmplitudes(frame->GetMagnitudes(), amplitudes.data(), count);
        for (int k = 0; k < count; ++k) {
            const float f = frequencies[k];
            if (!(f > 0.0f))
                continue;
            const double a = amplitudes[static_cast<size_t>(k)];
            // The distance from the exact harmonic, doubled and limited to 1, so half a harmonic
            // off counts as fully inharmonic. At a pitch of 100 Hz a second partial at 210 Hz
            // gives 2 * 0.1 = 0.2, and alone it would make the harmonicity 0.8.
            deviation += a * std::min(1.0, std::fabs(f / pitch - (k + 1)) * 2.0);
            weight += a;
        }
        harmonicity = weight > 0.0 ? 1.0 - deviation / weight : 0.0;
        sineAmplitudes = amplitudes.data();
    }
    const unsigned flags = static_cast<unsigned>(static_cast<float>(params_->AttributeFlags));
    bool normalize = true;
    if (flags > 0 && static_cast<float>(params_->HoarsenessTemplate) != 0.0f) {
        // This step runs on its own before the rest, so bit 2 is taken out of the later set below.
        // The frame's pitch is then replaced by the default one.
        frame->Normalize(2, nyquist_, 0, sineAmplitudes);
        sineAmplitudes = nullptr; // the magnitudes have changed
        frame->AllocatePitch(0);
        frame->SetStoredPitch(params_->GetValue(AnalysisParam::DefaultPitch, t));
        set = (set | 4) & ~2u;
    } else if (flags == 1) {
        set &= ~8u;
    } else if (flags == 2) {
        set &= ~0x18u;
    } else if (flags == 3) {
        if (model == 1)
            set = 4;
        else
            normalize = false;
    } else if (flags == 4) {
        normalize = false;
    }
    if (normalize) {
        // The level and the shape first, keeping the magnitudes' storage for the next frame (below).
        frame->Normalize(set & 0x03u, nyquist_, 1, sineAmplitudes);
        frame->Normalize(set & ~0x03u, nyquist_, 0);
    }
    if (SmsFrameFeatures* features = frame->GetFeatures()) {
        float value = 0.0f;
        if (frame->GetPitch() > 0.0f) {
            // Read through the const view: the non-const one gives the frame an EpR row it would keep.
            const CSmsFrame& finished = *frame;
            double q = 1000.0 * finished.GetEpRRow(0).excitationSlope + 1.0;
            // Maps the harmonicity through an arc tangent: 0.5 gives 0.5, 0.9 gives about 1 and
            // 0.1 about 0, with values slightly outside that range beyond those points.
            const double factor = std::atan((harmonicity - 0.5) * 11.25) * 0.36978763085667343 + 0.5;
            if (q < 0.945 && factor < 0.7)
                q = 0.0;
            value = static_cast<float>(factor * q);
        }
        features->value[SmsFrameFeatures::kHarmonicDeviation] = value;
    }
    if (params_->GetValue(AnalysisParam::KeepSinePhases, 0.0f) == 0.0f)
        frame->Clear(CSmsFrame::SinePhases, 1);
    // The dropped magnitudes' and phases' storage goes to the frame that takes this one's slot.
    SmsFrameSlot* slot = slots_.front();
    // StepFrame moved the slot's frame into output_, so a new one is made here to receive the
    // storage.
    if (!slot->frame)
        slot->frame = std::make_unique<CSmsFrame>();
    frame->PassOnKeptSineStorage(slot->frame.get());
    unsigned storage = frame->GetFlags();
    if (static_cast<float>(params_->CompressSines) != 0.0f)
        storage |= CSmsFrame::SineBytes;
    if (static_cast<float>(params_->CompressSpec) != 0.0f)
        storage |= CSmsFrame::ResidualBytes;
    frame->SetFlags(storage);
    // 440 Hz is 0 cents, 220 Hz is -1200 and 880 Hz 1200; an unvoiced frame gets -FLT_MAX. The
    // flag check keeps a pitch already in cents from being converted twice.
    if ((frame->GetFlags() & CSmsFrame::Pitch) && !(frame->GetFlags() & CSmsFrame::PitchInCents)) {
        const float hz = frame->GetStoredPitch();
        frame->SetStoredPitch(hz > 0.0f ? static_cast<float>(1200.0 * std::log2(hz / 440.0)) : -FLT_MAX);
        frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
    }
    if (SmsFrameFeatures* features = frame->GetFeatures())
        features->mask = 0x1FFFFF;
}

// Puts a slot back into the state of one without input, with time -1 and no spectrum or peaks. An
// existing frame object is cleared and used again; a missing one is made, so each slot has a frame
// afterwards.
void CSmsAnalyzer::EmptySlot(SmsFrameSlot* slot)
{
    if (slot->frame)
        slot->frame->Clear(~0u, 1);
    else
        slot->frame = std::make_unique<CSmsFrame>();
    slot->frame->SetFlags(0);
    slot->frame->SetTime(-1.0);
    slot->spectrumSize = 0;
    slot->peakCount = 0;
    slot->windowLength = 0;
    slot->centre = -1;
}

// Ends a step: the oldest slot, emptied, becomes the newest one for the next frame, and time and
// read position move on together. In a ring of 22050 with a hop of 256, position 22000 is followed
// by 206.
void CSmsAnalyzer::Recycle()
{
    EmptySlot(slots_.front());
    std::rotate(slots_.begin(), slots_.begin() + 1, slots_.end());
    time_ += period_;
    readPosition_ = (readPosition_ + hop_) % ringSize_;
}

// ---------------------------------------------------------------------------------------------------------------
// The frame step

int CSmsAnalyzer::AnalyzeFrame()
{
    // The region analyser has its own AnalyzeFrame around the same StepFrame, which is why the
    // work is kept apart.
    return StepFrame();
}

// Makes one frame step and returns 0, or returns 1 when the analyser is unusable or more input is
// needed. In that second case time_ and the slots have not moved, so the caller adds samples and
// calls again. A step that returns 0 need not yield a frame: until the slots have filled, output_
// stays empty.
int CSmsAnalyzer::StepFrame()
{
    if (!usable_)
        return 1;
    // The frames a long run keeps are many small blocks touched once each: huge pages make that cheap.
    platform::UseHugePagesForGrownHeap();
    const double t = time_;
    const float ft = static_cast<float>(t);
    SmsFrameSlot* newest = slots_.back();
    CSmsFrame* frame = newest->frame.get();
    if (track_ && track_->GetFramePeriod() <= 0.0)
        track_->SetFramePeriod(period_);
    // A frame of the last step that the caller did not take is dropped here.
    output_.reset();
    frame->SetTime(t);

    const float threshold = params_->GetValue(AnalysisParam::MagThreshold, ft);
    // The pitch stage reads the spectrum of its own window, which never depends on the residual settings;
    // the sinusoids may be analysed with the residual analyser's window instead.
    int pitchSize = GetWindowSize();
    const int model = static_cast<int>(params_->GetValue(AnalysisParam::SineModel, ft));
    int pitchType = model == 1 && currentPitch_ > 0.0f
                        ? static_cast<int>(params_->GetValue(AnalysisParam::WindowTypeHarm, currentPitch_ / 1000.0f))
                        : static_cast<int>(params_->GetValue(AnalysisParam::WinType, ft));
    // Windows longer than the ring or the unwrap buffer are cut to the largest odd length that fits.
    int windowLimit = std::min(kUnwrapSize, ringSize_ - 2 * hop_);
    if (windowLimit % 2 == 0)
        --windowLimit;
    pitchSize = std::min(pitchSize, windowLimit);
    int windowSize = pitchSize;
    int windowType = pitchType;
    if (static_cast<float>(params_->SineUseResidualWindow) != 0.0f) {
        windowSize = std::min(residual_->GetResidualWindowSize(), windowLimit);
        windowType = residual_->GetResidualWindowType();
        // The pitch stage keeps the window the residual analysis has at its default settings, so that
        // at the defaults one spectrum serves both.
        pitchSize = std::min(defaultResidualWindowSize_, windowLimit);
        pitchType = defaultResidualWindowType_;
    }
    const bool pitchStage =
        (pitchMode_ == 1 || pitchMode_ == 2) && params_->GetValue(AnalysisParam::PitchDetection, ft) != 0.0f;
    // Two spectra are needed only when the pitch stage would otherwise read a window different
    // from the one used for the sinusoids.
    const bool ownPitchSpectrum = pitchStage && (pitchSize != windowSize || pitchType != windowType);
    sineWindowSize_ = ownPitchSpectrum ? windowSize : 0;
    sineWindowType_ = windowType;

    // Readiness.
    const int residualLength = residual_->GetResidualWindowSize();
    // A frame can be analysed once half of its longest window lies behind its centre: a window of
    // 1323 samples at 44100 needs 15 ms beyond t. The mel window and half a frame period are
    // handled alike, and the older frame in the residual stage adds its own time plus half its
    // window.
    double need = t + std::max(windowSize, ownPitchSpectrum ? pitchSize : 0) / 2.0 / rate_;
    if (mel_ && melWindowLength_ > windowSize)
        need = std::max(need, t + melWindowLength_ / 2.0 / rate_);
    need = std::max(need, t + period_ / 2.0);
    const CSmsFrame* residualFrame = FrameInFlight(StageBase()[0]);
    if (residualFrame && residualLength > 0)
        need = std::max(need, residualFrame->GetTime() + residualLength / 2.0 / rate_);
    if (bufferedTime_ <= need) {
        if (!endOfInput_)
            return 1;
        // After the end of the input, silence is added hop by hop until the step can run, so that
        // the frames still in the slots get finished. AnalyzeSound moves its position on by
        // padCount_.
        padCount_ = 0;
        while (bufferedTime_ <= need) {
            AddSamples(zeroHop_.data(), hop_);
            padCount_ += hop_;
        }
    }

    ComputeWaveformFeatures(frame);
    const int centre = readPosition_;
    // The worker analyses the newest frame while this thread goes on with the other stages. No
    // samples are added to the ring before the wait further down, so both may read it. The
    // features must already exist when the request is posted.
    if (mel_) {
        mel_->SetRequest(frame, centre);
        mel_->PostThreadMessage(CSMSMelAnalysisThread::kAnalyzeMessage);
    }

    const bool spectrum = params_->GetValue(AnalysisParam::SineModel, 0.0f) != 0.0f ||
                          params_->GetValue(AnalysisParam::PitchDetection, ft) != 0.0f;
    float* word = frame->GetFeatures()->value.data();
    // Half the difference over two frames, the mean change per frame: levels of -30, -28 and -24
    // dB give 3.
    word[SmsFrameFeatures::kLevelChangeDb] = (levelHistory_[2] - levelHistory_[0]) / 2.0f;
    // The spectrum and peaks of one window into the newest slot (none for a window of fewer than 2).
    auto analyse = [&](CSpectralProcessor& engine, int size, int type, CSmsFrame* info) {
        newest->spectrumSize = 0;
        newest->peakCount = 0;
        if (spectrum && size >= 2)
            ComputeSlotSpectrum(engine, newest, info, centre, size, type, threshold);
        if (newest->spectrumSize > 0)
            FindPeaks(newest, t, 0.0, PeakPhasesRead());
    };
    // The pitch window comes first. When a second spectrum follows, no window information is
    // recorded here, so the frame keeps that of the sinusoids' window.
    analyse(PitchEngine(), pitchSize, pitchType, ownPitchSpectrum ? nullptr : frame);
    if (newest->spectrumSize > 0)
        word[SmsFrameFeatures::kHighToLowBandRatio] = PeakBandRatio(newest->peaks.data(), newest->peakCount);
    // Both spectra use the newest slot, so the pitch stage has to read the first one before the
    // second replaces it.
    if (ownPitchSpectrum) {
        RunPitchStage(t);
        analyse(engine_, windowSize, windowType, frame);
    }
    if (newest->spectrumSize > 0 && params_->GetValue(AnalysisParam::TransientTCG, 0.0f) != 0.0f)
        ComputeTransients(newest, frame);

    if (!ownPitchSpectrum)
        RunPitchStage(t);

    // The root of the summed squared differences of words 92 to 110 in the two oldest frames,
    // divided by their number, 19. Differences of 1 in each word give sqrt(19) / 19, about 0.23.
    // The worker is busy with the newest slot, which the minimum of three slots keeps apart from
    // these.
    if (mel_ && FrameInFlight(slots_[0]) && FrameInFlight(slots_[1])) {
        const SmsFrameFeatures* older = slots_[0]->frame->GetFeatures();
        SmsFrameFeatures* next = slots_[1]->frame->GetFeatures();
        if (older && next) {
            double sum = 0.0;
            for (int k = 92; k <= 110; ++k) {
                const double d = next->value[static_cast<size_t>(k)] - older->value[static_cast<size_t>(k)];
                sum += d * d;
            }
            next->value[kWordMelDistance] = static_cast<float>(std::sqrt(sum) / 19.0);
        }
    }

    SmsFrameSlot** base = StageBase();
    tracker_->Continue(base + continuationOffset_, t);
    tracker_->CorrectPeakFrequencies(windowSize, nyquist_);
    ComputeResidual(t);
    if (CSmsFrame* done = FrameInFlight(base[0])) {
        // The pitch is refined before the peaks, because the second step places its window and its
        // harmonics by the frame's pitch.
        if (static_cast<float>(params_->RefinePitchWithHarmonics) == 0.0f &&
            params_->GetValue(AnalysisParam::HLNSPPAnalysis, ft) != 0.0f)
            RefinePitchWithHarmonics(done);
        if (static_cast<float>(params_->RefinePeakWithPitchAdaptedWindow) != 0.0f)
            RefinePeaksWithPitchWindow(done, residualLength);
    }

    if (mel_) {
        // The worker writes its completion for this step's request, so each post above is matched
        // by one wait here. The result must be delivered before the deltas are computed and before
        // the next request is set.
        melDone_.wait(platform::kInfinite);
        mel_->DeliverResult();
    }

    if (FrameInFlight(slots_.front())) {
        // The deltas read the frames of several slots, the front one among them, so they come
        // before the front frame is moved out.
        if (mel_ && slots_.front()->frame->GetFeatures())
            mel_->GetEngine().ComputeDeltas(slots_.data());
        output_ = std::move(slots_.front()->frame);
        FinishOutputFrame(output_.get(), model);
    }
    Recycle();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Regions and the driver

int CSmsAnalyzer::BeginRegion()
{
    if (track_)
        track_->AddRegion(std::make_unique<CSmsRegion>(), -1);
    return 0;
}

int CSmsAnalyzer::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    // Without a track the frame is not kept: it is destroyed with the argument and kBadIndex is
    // returned.
    return track_ ? track_->AddFrame(std::move(frame)) : CSmsTrack::kBadIndex;
}

int CSmsAnalyzer::EndRegion()
{
    std::unique_ptr<CSmsRegion> region;
    // Lengthens the last region by one frame period. The region is detached for this and added
    // again, so the track takes it with its final duration.
    if (track_ && track_->DetachLastRegion(&region) == 0 && region) {
        region->SetDuration(region->GetDuration() + period_);
        track_->AddRegion(std::move(region), -1);
    }
    return 0;
}

// Prepares the analyser for another sound without building it anew. The stages are made again from
// the current parameters, but the slots, the ring size and the offsets stay as the constructor
// laid them out. It returns false when the new stages' look-aheads no longer fit that layout, and
// AnalyzeSound then refuses.
bool CSmsAnalyzer::Reset()
{
    for (SmsFrameSlot* slot : slots_)
        EmptySlot(slot);
    // The stages start afresh with the sound: their histories and ring positions belong to the last one.
    pitch_ = std::make_unique<CPitchDetector>(params_);
    if (pitchMode_ == 2)
        pitch_->SetAttackReanalysis(0);
    tracker_ = std::make_unique<CPartialTracker>(params_);
    pulse_ = std::make_unique<CPulseTracker>(params_, ring_.data(), lowRing_.data(), ringSize_, rate_);
    residual_ = std::make_unique<CSmsResidualAnalyzer>(params_, ring_.data(), rate_, ringSize_);
    pulseFilter_.Reset();
    if (mel_)
        mel_->GetEngine().ClearHistories();
    // Filled in place, because the stages and the mel worker were given the address of this
    // storage.
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    std::fill(lowRing_.begin(), lowRing_.end(), 0.0);
    bufferedTime_ = 0.0;
    writePosition_ = 0;
    readPosition_ = 0;
    currentPitch_ = 0.0f;
    time_ = 0.0;
    endOfInput_ = 0;
    padCount_ = 0;
    for (DecayTracker& tracker : decays_) {
        tracker.count = 0;
        tracker.index = 0;
        tracker.started = false;
    }
    levelHistory_ = {};
    loud_ = false;
    output_.reset();
    // The ring of frames was laid out for the look-aheads of the parameters the analyser was built with.
    if (pitch_->GetLookAhead() != pitchLookAhead_ || tracker_->GetLookAhead() != trackerLookAhead_ ||
        residual_->GetLookAhead() != residualLookAhead_) {
        platform::ShowFormattedMessage("The analysis parameters changed since the analyser was built; "
                                       "a new analyser is needed for them.");
        return false;
    }
    return true;
}

namespace {

// Word 131: a pitch-stability measure of the frames of a region, smoothed from the start.
void MeasurePitchStability(CSmsRegion* region)
{
    // s follows the pitch slowly and d follows the change of s. With s = 200 and a pitch of 210,
    // the next s is 200.4, and the change of 0.4 adds 0.008 to d. Frames without features are
    // passed over, and the first frame is not measured.
    double s = 0.0, d = 0.0;
    for (int i = 1; i < region->GetFrameCount(); ++i) {
        CSmsFrame* frame = region->GetFrame(i);
        SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
        if (!features)
            continue;
        const double p = frame->GetPitch();
        const double next = 0.96 * s + 0.04 * p;
        const double change = next - s;
        // Unvoiced or very quiet frames, and jumps that would move s by 10 or more (a pitch 250 Hz
        // or more away from it), leave s as it is and only let d fade.
        if (p != 0.0 && features->value[FrameWaveformMeasures::kMeanAbsoluteLevelWord] > 0.04 &&
            std::fabs(change) < 10.0) {
            d = 0.02 * change + 0.98 * d;
            s = next;
        } else {
            d = 0.98 * d;
        }
        const double q = std::clamp(p, 200.0, 400.0);
        // A weight by pitch, between 200 and 400 Hz: 1 at 350 Hz, 0 at 200 and 0.75 at 400. Away
        // from 350 Hz the value is thus lowered, by a full 1 at 200 Hz and below.
        const double g = std::pow(std::cos((q - 350.0) * kPi / 300.0), 2.0);
        // This takes the place of the mel distance that StepFrame may have stored in the same
        // word.
        features->value[kWordMelDistance] = static_cast<float>(0.1 * d - (1.0 - g));
    }
}

// Sum of x[k] y[k] over k < count, exact for 16-bit samples. The periodicity search spends most of its
// time here; the wider-vector form, where the processor has it, gives the same sum several times faster.
__attribute__((always_inline)) inline long long DotProductLoop(const short* x, const short* y, long long count)
{
    long long sum = 0;
    // Each product is formed as an int, which holds even 32768 * 32768 = 2^30; only the sum needs
    // 64 bits.
    for (long long k = 0; k < count; ++k)
        sum += x[k] * y[k];
    return sum;
}

#if defined(__x86_64__)
// Sixteen products at a time, summed in pairs into 32 bits. bound is the largest |x[k] y[k]| may be:
// while twice it fits 32 bits, runs of pair sums are added in 32 bits as long as they cannot overflow,
// and only then into 64-bit lanes. Otherwise each pair sum goes to 64 bits at once; it lies in
// [-2^31 + 2^16, 2^31], where only 2^31 wraps, to INT32_MIN, which no true sum equals, so each lane
// holding INT32_MIN is counted and given back its 2^32.
LUMEROS_WIDE_VECTORS inline __m256i Load16(const short* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// sums (four 64-bit lanes) plus the eight 32-bit lanes of pairs.
LUMEROS_WIDE_VECTORS inline __m256i Widen(__m256i sums, __m256i pairs)
{
    sums = _mm256_add_epi64(sums, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)));
    return _mm256_add_epi64(sums, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
}

LUMEROS_WIDE_VECTORS long long DotProductWide(const short* x, const short* y, long long count, long long bound)
{
    __m256i sums = _mm256_setzero_si256();
    __m256i wraps = _mm256_setzero_si256();
    long long k = 0;
    // The lower limit of 1 keeps the division below valid when the samples are all 0.
    const long long pairBound = 2 * std::max(bound, 1LL);
    if (pairBound <= INT32_MAX) {
        // How many pair sums a 32-bit lane can take. With products up to 1000000 a pair sum is at
        // most 2000000, and 2147483647 / 2000000 allows 1073 additions before widening.
        const long long run = std::min<long long>(INT32_MAX / pairBound, 1 << 20);
        while (k + 16 <= count) {
            const long long end = k + 16 * std::min(run, (count - k) / 16);
            __m256i pairs = _mm256_setzero_si256();
            for (; k < end; k += 16)
                pairs = _mm256_add_epi32(pairs, _mm256_madd_epi16(Load16(x + k), Load16(y + k)));
            sums = Widen(sums, pairs);
        }
    } else {
        const __m256i wrapped = _mm256_set1_epi32(INT32_MIN);
        for (; k + 16 <= count; k += 16) {
            const __m256i pairs = _mm256_madd_epi16(Load16(x + k), Load16(y + k));
            // The comparison gives -1 in each matching lane, so subtracting it adds 1 to that
            // lane's count.
            wraps = _mm256_sub_epi32(wraps, _mm256_cmpeq_epi32(pairs, wrapped));
            sums = Widen(sums, pairs);
        }
    }
    alignas(32) long long lanes[4];
    alignas(32) int counts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), wraps);
    long long sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    // A wrapped lane was added as -2^31 where 2^31 was meant, and the difference is 2^32 for each
    // count.
    for (int count32 : counts)
        sum += static_cast<long long>(count32) << 32;
    // The fewer than 16 samples left over are added one by one.
    return sum + DotProductLoop(x + k, y + k, count - k);
}

// out[j] = the sum of x[j + k] y[k] over k < count for j < 4, each read of y serving the four.
LUMEROS_WIDE_VECTORS void FourDotProductsWide(const short* x, const short* y, long long count, long long bound,
                                              long long* out)
{
    // Loud material whose pair sums may not fit 32 bits goes through DotProductWide lag by lag,
    // which can count the wrapped lanes.
    const long long pairBound = 2 * std::max(bound, 1LL);
    if (pairBound > INT32_MAX) {
        for (int j = 0; j < 4; ++j)
            out[j] = DotProductWide(x + j, y, count, bound);
        return;
    }
    const long long run = std::min<long long>(INT32_MAX / pairBound, 1 << 20);
    __m256i sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    long long k = 0;
    while (k + 16 <= count) {
        const long long end = k + 16 * std::min(run, (count - k) / 16);
        __m256i pairs0 = _mm256_setzero_si256(), pairs1 = pairs0, pairs2 = pairs0, pairs3 = pairs0;
        for (; k < end; k += 16) {
            const __m256i b = Load16(y + k);
            pairs0 = _mm256_add_epi32(pairs0, _mm256_madd_epi16(Load16(x + k), b));
            pairs1 = _mm256_add_epi32(pairs1, _mm256_madd_epi16(Load16(x + k + 1), b));
            pairs2 = _mm256_add_epi32(pairs2, _mm256_madd_epi16(Load16(x + k + 2), b));
            pairs3 = _mm256_add_epi32(pairs3, _mm256_madd_epi16(Load16(x + k + 3), b));
        }
        sums[0] = Widen(sums[0], pairs0);
        sums[1] = Widen(sums[1], pairs1);
        sums[2] = Widen(sums[2], pairs2);
        sums[3] = Widen(sums[3], pairs3);
    }
    for (int j = 0; j < 4; ++j) {
        alignas(32) long long lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[j]);
        out[j] = lanes[0] + lanes[1] + lanes[2] + lanes[3] + DotProductLoop(x + j + k, y + k, count - k);
    }
}

// Sums (eight 64-bit lanes) plus the sixteen 32-bit lanes of pairs.
LUMEROS_512_BIT_VECTORS inline __m512i Widen(__m512i sums, __m512i pairs)
{
    // The zero-masking forms: the plain ones leave a part undefined, which some compilers warn of.
    sums = _mm512_add_epi64(sums, _mm512_maskz_cvtepi32_epi64(0xFF, _mm512_maskz_extracti64x4_epi64(0xF, pairs, 0)));
    return _mm512_add_epi64(sums,
                            _mm512_maskz_cvtepi32_epi64(0xFF, _mm512_maskz_extracti64x4_epi64(0xF, pairs, 1)));
}

// The sum of the eight 64-bit lanes.
LUMEROS_512_BIT_VECTORS inline long long SumOfLanes(__m512i sums)
{
    alignas(64) long long lanes[8];
    _mm512_store_si512(lanes, sums);
    long long sum = 0;
    for (long long lane : lanes)
        sum += lane;
    return sum;
}

// pairs[j] plus the pair sums of b with the samples of x + j under mask, for j < 8.
LUMEROS_512_BIT_VECTORS inline void AddPairs(__m512i* pairs, const short* x, __m512i b, __mmask32 mask)
{
    // Samples outside the mask load as 0 and add nothing, and their memory is not touched.
    for (int j = 0; j < 8; ++j)
        pairs[j] = _mm512_add_epi32(pairs[j], _mm512_madd_epi16(_mm512_maskz_loadu_epi16(mask, x + j), b));
}

// out[j] = the sum of x[j + k] y[k] over k < count for j < 8, as FourDotProductsWide with vectors of 32
// samples; twice bound must fit 32 bits. The last part vector is loaded under a mask, so nothing past
// x[7 + count - 1] or y[count - 1] is read.
LUMEROS_512_BIT_VECTORS void EightDotProductsWidest(const short* x, const short* y, long long count, long long bound,
                                                   long long* out)
{
    const long long run = std::min<long long>(INT32_MAX / (2 * std::max(bound, 1LL)), 1 << 20);
    __m512i sums[8];
    for (__m512i& sum : sums)
        sum = _mm512_setzero_si512();
    long long k = 0;
    while (k < count) {
        // A step covers as many whole vectors as the 32-bit lanes can hold, and is followed by
        // widening. With 70 samples and a long run, two vectors go first and then a masked step
        // takes the last 6 with mask 0x3F.
        const long long whole = std::min(run, (count - k) / 32);
        const long long end = k + 32 * whole;
        __m512i pairs[8];
        for (__m512i& p : pairs)
            p = _mm512_setzero_si512();
        for (; k < end; k += 32)
            AddPairs(pairs, x + k, _mm512_loadu_si512(y + k), ~__mmask32{0});
        if (whole == 0) { // fewer than 32 left: one masked step
            const __mmask32 mask = static_cast<__mmask32>((1ULL << (count - k)) - 1);
            AddPairs(pairs, x + k, _mm512_maskz_loadu_epi16(mask, y + k), mask);
            k = count;
        }
        for (int j = 0; j < 8; ++j)
            sums[j] = Widen(sums[j], pairs[j]);
    }
    for (int j = 0; j < 8; ++j)
        out[j] = SumOfLanes(sums[j]);
}

// Samples 32 b .. 32 b + 31 of y, zero outside 0 .. count - 1.
LUMEROS_512_BIT_VECTORS inline __m512i BlockOf(const short* y, long long count, long long b)
{
    // A block past the end is all zeros and one across the end is filled up with zeros. With 70
    // samples, block 2 holds 6 of them and block 3 none.
    const long long start = 32 * b;
    if (start < 0 || start >= count)
        return _mm512_setzero_si512();
    if (start + 32 <= count)
        return _mm512_loadu_si512(y + start);
    return _mm512_maskz_loadu_epi16(static_cast<__mmask32>((1ULL << (count - start)) - 1), y + start);
}

using Int64x8 = long long __attribute__((vector_size(64)));

// The sixteen 32-bit lanes of v, added in pairs into eight 64-bit lanes (each pair sign-extended).
LUMEROS_512_BIT_VECTORS inline Int64x8 PairLanes(__m512i v)
{
    const Int64x8 w = reinterpret_cast<Int64x8>(v);
    // The left and right shift sign-extends the low 32 bits of each lane and the single right
    // shift the high ones, as the elements are signed.
    return ((w << 32) >> 32) + (w >> 32);
}

// Lane j: the sum of the eight 64-bit lanes of v[j], for j < 8 (a tree of 64-bit and 128-bit swaps).
LUMEROS_512_BIT_VECTORS inline Int64x8 SumsOfEight(const Int64x8* v)
{
    Int64x8 pairs[4], quads[2];
    for (int j = 0; j < 4; ++j)
        pairs[j] = __builtin_shufflevector(v[2 * j], v[2 * j + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
                   __builtin_shufflevector(v[2 * j], v[2 * j + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    for (int j = 0; j < 2; ++j)
        quads[j] = __builtin_shufflevector(pairs[2 * j], pairs[2 * j + 1], 0, 1, 4, 5, 8, 9, 12, 13) +
                   __builtin_shufflevector(pairs[2 * j], pairs[2 * j + 1], 2, 3, 6, 7, 10, 11, 14, 15);
    return __builtin_shufflevector(quads[0], quads[1], 0, 1, 4, 5, 8, 9, 12, 13) +
           __builtin_shufflevector(quads[0], quads[1], 2, 3, 6, 7, 10, 11, 14, 15);
}

// acc plus the pair sums of a b, wrapping in 32 bits as madd then add do; with Vnni in one instruction
// (written out, so the function needs no target of its own).
template <bool Vnni>
LUMEROS_512_BIT_VECTORS inline __m512i AddPairSums(__m512i acc, __m512i a, __m512i b)
{
    if constexpr (Vnni) {
        // vpdpwssd multiplies signed 16-bit numbers and adds without saturation, so it wraps just
        // as the two separate instructions do.
        asm("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b));
        return acc;
    } else {
        return _mm512_add_epi32(acc, _mm512_madd_epi16(a, b));
    }
}

// out[j] and out[32 + j] for j < 8, as EightDotProductsWidest gives them: each vector of x is read once
// for both lags, with the block of y it meets at lag j and the block before it at lag j + 32. x holds
// xCount samples (at least 39 + count). The pair sums of a lane are added in 32 bits over the blocks up
// to each of runEnds (rising, the last (count + 31) / 32 + 1), which the caller chose so that they cannot
// overflow, and only then into 64 bits, the eight lags of each half side by side.
template <bool Vnni>
LUMEROS_512_BIT_VECTORS void PairedEightDotProductsOf(const short* x, long long xCount, const short* y, long long count,
                                                     const long long* runEnds, long long* out)
{
    Int64x8 near = {}, far = {};
    // One block more than y fills, because at lag j + 32 the last block of y meets the vector of x
    // one block later.
    const long long blocks = (count + 31) / 32 + 1;
    // Blocks whose eight vectors of x lie wholly inside it are read without masks.
    const long long whole = xCount >= 39 ? std::min(blocks, (xCount - 39) / 32 + 1) : 0;
    __m512i before = _mm512_setzero_si512();
    // Each round adds pairs in 32 bits up to one run end and then widens them. The last run end
    // equals the number of blocks, which ends the loop.
    for (long long b = 0; b < blocks; ++runEnds) {
        const long long end = *runEnds;
        __m512i pairs[16];
        for (__m512i& p : pairs)
            p = _mm512_setzero_si512();
        for (const long long unmasked = std::min(end, whole); b < unmasked; ++b) {
            const __m512i current = BlockOf(y, count, b);
            const short* a = x + 32 * b;
            for (int j = 0; j < 8; ++j) {
                const __m512i v = _mm512_loadu_si512(a + j);
                pairs[j] = AddPairSums<Vnni>(pairs[j], v, current);
                pairs[8 + j] = AddPairSums<Vnni>(pairs[8 + j], v, before);
            }
            // The block just used at lag j is the one the next vectors meet at lag j + 32.
            before = current;
        }
        for (; b < end; ++b) {
            const __m512i current = BlockOf(y, count, b);
            const long long m = 32 * b;
            for (int j = 0; j < 8; ++j) {
                // Near the end only the samples x holds are read.
                const long long room = xCount - (m + j);
                const __mmask32 mask = room >= 32 ? ~__mmask32{0}
                                       : room <= 0 ? __mmask32{0}
                                                   : static_cast<__mmask32>((1ULL << room) - 1);
                const __m512i v = _mm512_maskz_loadu_epi16(mask, x + m + j);
                pairs[j] = AddPairSums<Vnni>(pairs[j], v, current);
                pairs[8 + j] = AddPairSums<Vnni>(pairs[8 + j], v, before);
            }
            before = current;
        }
        Int64x8 wide[16];
        for (int j = 0; j < 16; ++j)
            wide[j] = PairLanes(pairs[j]);
        // The first eight accumulators belong to lags 0 to 7 and the other eight to lags 32 to 39.
        near += SumsOfEight(wide);
        far += SumsOfEight(wide + 8);
    }
    _mm512_storeu_si512(out, reinterpret_cast<__m512i>(near));
    _mm512_storeu_si512(out + 32, reinterpret_cast<__m512i>(far));
}

// PairedEightDotProductsOf, with the pair sums added by VNNI where the processor has it (the same sums).
void PairedEightDotProductsWidest(const short* x, long long xCount, const short* y, long long count,
                                  const long long* runEnds, long long* out)
{
    // The processor is asked once, at the first call, and the answer is kept for the later ones.
    static const bool vnni = __builtin_cpu_supports("avx512vnni");
    if (vnni)
        PairedEightDotProductsOf<true>(x, xCount, y, count, runEnds, out);
    else
        PairedEightDotProductsOf<false>(x, xCount, y, count, runEnds, out);
}
#else
long long DotProductWide(const short* x, const short* y, long long count, long long /*bound*/)
{
    return DotProductLoop(x, y, count);
}

void FourDotProductsWide(const short* x, const short* y, long long count, long long /*bound*/, long long* out)
{
    for (int j = 0; j < 4; ++j)
        out[j] = DotProductLoop(x + j, y, count);
}

void EightDotProductsWidest(const short* x, const short* y, long long count, long long bound, long long* out)
{
    FourDotProductsWide(x, y, count, bound, out);
    FourDotProductsWide(x + 4, y, count, bound, out + 4);
}

void PairedEightDotProductsWidest(const short* x, long long /*xCount*/, const short* y, long long count,
                                  const long long* /*runEnds*/, long long* out)
{
    EightDotProductsWidest(x, y, count, 0, out);
    EightDotProductsWidest(x + 32, y, count, 0, out + 32);
}
#endif

// The level constants that callers and this code compare with must be the numbers VectorLimit
// uses, since Level() is compared with them directly.
static_assert(kPeriodicityScalar == VectorLimit::kNoVectors && kPeriodicityAvx2 == VectorLimit::kWideVectors &&
              kPeriodicityAvx512 == VectorLimit::k512BitVectors);

VectorLimit periodicityVectors;

int PeriodicityVectors()
{
    return periodicityVectors.Level();
}

// bound: the largest |x[k] y[k]| may be.
long long DotProduct(const short* x, const short* y, long long count, long long bound)
{
    return PeriodicityVectors() >= kPeriodicityAvx2 ? DotProductWide(x, y, count, bound) : DotProductLoop(x, y, count);
}

#if defined(__x86_64__)
// The ends of the runs of blocks of 32 samples of y (zero past count, one block more than count fills)
// over which PairedEightDotProductsWidest may add pair sums in 32 bits: a lane takes at most
// largestX (|y[2l]| + |y[2l + 1]|) from its pair of a block, for the block and for the one before it.
// largestX times twice the largest |y| must fit 32 bits.
LUMEROS_512_BIT_VECTORS void PairedRunEnds(const short* y, long long count, long long largestX,
                                           std::vector<long long>* runEnds)
{
    const long long blocks = (count + 31) / 32 + 1;
    runEnds->clear();
    long long previous = 0, held = 0;
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    for (long long b = 0; b < blocks; ++b) {
        // |y| as unsigned 16-bit numbers (32768 too), then the pairs of each 32-bit lane added.
        const __m512i v = _mm512_abs_epi16(BlockOf(y, count, b));
        alignas(64) int sums[16];
        _mm512_store_si512(sums, _mm512_add_epi32(_mm512_and_si512(v, low), _mm512_maskz_srli_epi32(0xFFFF, v, 16)));
        const long long most = *std::max_element(sums, sums + 16);
        // At block b the near lags use this block of y and the far lags the one before, so the
        // larger of the two bounds both.
        const long long step = std::max(most, previous);
        previous = most;
        // The run ends before the block that could overflow. With largestX 32767 and pair sums of
        // 20000 in each block, three blocks reach 1966020000 and a fourth would pass 2147483647,
        // so a run ends after every three.
        if (largestX * (held + step) > INT32_MAX) {
            runEnds->push_back(b);
            held = 0;
        }
        held += step;
    }
    runEnds->push_back(blocks);
}
#else
void PairedRunEnds(const short* /*y*/, long long /*count*/, long long /*largestX*/, std::vector<long long>* runEnds)
{
    runEnds->clear();
}
#endif

// out[i] = the sum of x[i + k] y[k] over k < count for every lag i < lags (x holds lags - 1 + count
// samples): 64, eight or four lags at a time where the vectors allow, each read of y serving them all.
// largestX and largestY bound |x| and |y|. The sums are exact, so every path agrees.
void CorrelateLags(const short* x, const short* y, long long count, long long lags, long long largestX,
                   long long largestY, std::vector<long long>* runEnds, long long* out)
{
    const int level = PeriodicityVectors();
    const long long bound = largestX * largestY;
    long long i = 0;
    // The 32-bit accumulation of the widest forms has no handling of wrapped lanes, so louder
    // input goes on to the four-lag form.
    if (level >= kPeriodicityAvx512 && 2 * std::max(bound, 1LL) <= INT32_MAX) {
        if (lags >= 64)
            PairedRunEnds(y, count, largestX, runEnds);
        // One pass of the inner loop gives lags t to t + 7 and t + 32 to t + 39, so four passes
        // fill all 64. The remaining loops take what is left: 150 lags are done as 128, then 16,
        // then 4, then 2.
        for (; i + 64 <= lags; i += 64)
            for (long long t = i; t < i + 32; t += 8)
                PairedEightDotProductsWidest(x + t, lags - 1 + count - t, y, count, runEnds->data(), out + t);
        for (; i + 8 <= lags; i += 8)
            EightDotProductsWidest(x + i, y, count, bound, out + i);
    }
    if (level >= kPeriodicityAvx2)
        for (; i + 4 <= lags; i += 4)
            FourDotProductsWide(x + i, y, count, bound, out + i);
    for (; i < lags; ++i)
        out[i] = DotProduct(x + i, y, count, bound);
}

// The largest numerators[i] / (sqrt(energies[i]) * rootB) of the lags whose denominator is above 0, or
// best when that is larger. The maximum does not depend on the order the ratios are taken in, so the
// wider-vector form gives the same value.
__attribute__((always_inline)) inline double BestCorrelationLoop(const double* numerators, const double* energies,
                                                                 long long count, double rootB, double best)
{
    // Lags with a zero denominator are passed over, so if the reference period is silent the
    // starting value comes back unchanged.
    for (long long i = 0; i < count; ++i) {
        const double norm = std::sqrt(energies[i]) * rootB;
        if (norm > 0.0)
            best = std::max(best, numerators[i] / norm);
    }
    return best;
}

#if defined(__x86_64__)
LUMEROS_WIDE_VECTORS double BestCorrelationWide(const double* numerators, const double* energies, long long count,
                                                double rootB, double best)
{
    const __m256d root = _mm256_set1_pd(rootB);
    const __m256d zero = _mm256_setzero_pd();
    __m256d most = _mm256_set1_pd(best);
    long long i = 0;
    for (; i + 4 <= count; i += 4) {
        // Energies are sums of squares, never below 0.
        const __m256d norm = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_loadu_pd(energies + i)), root);
        const __m256d ratio = _mm256_div_pd(_mm256_loadu_pd(numerators + i), norm);
        // Where the denominator is 0 the ratio is not usable, and the lane keeps its old maximum
        // instead. The scalar loop at the end handles the last one to three lags.
        const __m256d kept = _mm256_blendv_pd(most, ratio, _mm256_cmp_pd(norm, zero, _CMP_GT_OQ));
        most = _mm256_max_pd(most, kept);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, most);
    for (double lane : lanes)
        best = std::max(best, lane);
    return BestCorrelationLoop(numerators + i, energies + i, count - i, rootB, best);
}
#endif

double BestCorrelation(const double* numerators, const double* energies, long long count, double rootB, double best)
{
#if defined(__x86_64__)
    if (PeriodicityVectors() >= kPeriodicityAvx2)
        return BestCorrelationWide(numerators, energies, count, rootB, best);
#endif
    return BestCorrelationLoop(numerators, energies, count, rootB, best);
}

__attribute__((always_inline)) inline long long LargestMagnitudeLoop(const short* x, long long count)
{
    int largest = 0;
    for (long long k = 0; k < count; ++k)
        largest = std::max(largest, std::abs(static_cast<int>(x[k])));
    return largest;
}

#if defined(__x86_64__)
// 32 samples at a time: |x| as unsigned 16-bit numbers, 32768 too.
LUMEROS_512_BIT_VECTORS long long LargestMagnitudeWidest(const short* x, long long count)
{
    __m512i most = _mm512_setzero_si512();
    long long k = 0;
    for (; k + 32 <= count; k += 32)
        most = _mm512_max_epu16(most, _mm512_abs_epi16(_mm512_loadu_si512(x + k)));
    // The last part vector is filled up with zeros, which cannot raise a maximum.
    if (k < count)
        most = _mm512_max_epu16(
            most, _mm512_abs_epi16(_mm512_maskz_loadu_epi16(static_cast<__mmask32>((1ULL << (count - k)) - 1), x + k)));
    alignas(64) unsigned short lanes[32];
    _mm512_store_si512(lanes, most);
    return *std::max_element(lanes, lanes + 32);
}

// The best ratio of the lags as BestCorrelation takes it from the numerators and energies that
// MeasureFramePeriodicity lists, eight lags at a time: the energy of lag m is energy (lag 0's) plus the
// sum over 0 < n <= m of a[n + length - 1]^2 - a[n - 1]^2, a running scan of whole numbers.
LUMEROS_512_BIT_VECTORS double BestCorrelationOfLagsWidest(const long long* products, const short* a, long long length,
                                                           long long lags, long long energy, double rootB, double best)
{
    if (lags <= 0)
        return best;
    // Lag 0 is taken on its own, since the energies of the later lags are built up from its
    // energy.
    const double first = static_cast<double>(energy);
    const double lagZero = static_cast<double>(products[0]);
    best = BestCorrelationLoop(&lagZero, &first, 1, rootB, best);
    const __m512d root = _mm512_set1_pd(rootB);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i newest = _mm512_set1_epi64(7);
    __m512d most = _mm512_set1_pd(best);
    __m512i carried = _mm512_set1_epi64(energy);
    for (long long m = 1; m < lags; m += 8) {
        // In the last group only the lags that exist are live. The others load as 0 and are kept
        // out of the maximum by the same mask.
        const __mmask8 live = lags - m >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (lags - m)) - 1);
        // When the period moves on to lag m, sample m + length - 1 enters it and sample m - 1
        // leaves it.
        const __m512i entering = _mm512_maskz_cvtepi16_epi64(0xFF, _mm_maskz_loadu_epi16(live, a + m + length - 1));
        const __m512i leaving = _mm512_maskz_cvtepi16_epi64(0xFF, _mm_maskz_loadu_epi16(live, a + m - 1));
        __m512i change = _mm512_sub_epi64(_mm512_maskz_mul_epi32(0xFF, entering, entering),
                                          _mm512_maskz_mul_epi32(0xFF, leaving, leaving));
        // Three shifts by 1, 2 and 4 lanes turn the eight changes into running sums. Changes of 1
        // in every lane become 1, 2, 2, 2 and so on, then 1, 2, 3, 4, 4 and so on, then 1 to 8.
        change = _mm512_add_epi64(change, _mm512_maskz_alignr_epi64(0xFF, change, zero, 7));
        change = _mm512_add_epi64(change, _mm512_maskz_alignr_epi64(0xFF, change, zero, 6));
        change = _mm512_add_epi64(change, _mm512_maskz_alignr_epi64(0xFF, change, zero, 4));
        const __m512i energies = _mm512_add_epi64(carried, change);
        // The energy in the last lane is copied to all lanes as the start for the next eight lags.
        carried = _mm512_maskz_permutexvar_epi64(0xFF, newest, energies);
        const __m512d norm = _mm512_mul_pd(_mm512_maskz_sqrt_pd(0xFF, _mm512_cvtepi64_pd(energies)), root);
        const __m512d ratio = _mm512_div_pd(_mm512_cvtepi64_pd(_mm512_maskz_loadu_epi64(live, products + m)), norm);
        const __mmask8 kept = live & _mm512_cmp_pd_mask(norm, _mm512_setzero_pd(), _CMP_GT_OQ);
        most = _mm512_mask_max_pd(most, kept, most, ratio);
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, most);
    for (double lane : lanes)
        best = std::max(best, lane);
    return best;
}
#endif

long long LargestMagnitude(const short* x, long long count)
{
#if defined(__x86_64__)
    if (PeriodicityVectors() >= kPeriodicityAvx512)
        return LargestMagnitudeWidest(x, count);
#endif
    return LargestMagnitudeLoop(x, count);
}

// Word 133: the best normalised correlation of a period of the sound with the period before it, for one
// frame; the work lists are the caller's. samples holds count samples from the one at frame time 0 on, last
// the time of the region's last frame. The sums are whole numbers (so the energy of the moving period may be
// updated sample by sample without changing it).
struct PeriodicityLists {
    std::vector<long long> products; // per lag: the correlation, as a number
    std::vector<long long> runEnds;  // the correlation's runs of blocks
    std::vector<double> numerators, energies; // and the energy of the moving period
};

void MeasureFramePeriodicity(CSmsFrame* frame, const short* samples, long long count, int rate, double last,
                             PeriodicityLists& lists)
{
    SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    const double p = frame ? frame->GetPitch() : 0.0;
    if (!features || p <= 0.0)
        return;
    // Sets up a reference period that starts one period after the frame and slides a second period
    // over the input before it. At 128 Hz and 32000 samples per second, a frame at 1 second has a
    // length of 250, a reference from sample 32250 and moving starts from 31625 up to 31999, which
    // makes 375 lags.
    const double t = frame->GetTime();
    const double period = 1.0 / p;
    const long long length = static_cast<long long>(period * rate);
    const long long lo = static_cast<long long>((t - 1.5 * period) * rate);
    const long long reference = static_cast<long long>((t + period) * rate);
    const long long hi = static_cast<long long>(1.5 * length + lo);
    // Frames too near the start or the end for both periods are skipped, and their word keeps the
    // value it had.
    if (lo < 0 || rate * last < reference + length || reference + length > count)
        return;
    const short* b = samples + reference;
    const long long largestB = LargestMagnitude(b, length);
    // Covers every sample the moving period can reach over all lags, so the products are truly
    // bounded by it.
    const long long largestA = LargestMagnitude(samples + lo, std::min(hi + length, count) - lo);
    const double energyB = static_cast<double>(DotProduct(b, b, length, largestB * largestB));
    long long energyA = lo < hi ? DotProduct(samples + lo, samples + lo, length, largestA * largestA) : 0;
    // The last start from which a whole period still lies inside the samples.
    const long long end = std::min(hi, count - length + 1);
    const long long lags = std::max(end - lo, 0LL);
    std::vector<long long>& products = lists.products;
    products.resize(static_cast<size_t>(lags));
    CorrelateLags(samples + lo, b, length, lags, largestA, largestB, &lists.runEnds, products.data());
#if defined(__x86_64__)
    if (PeriodicityVectors() >= kPeriodicityAvx512) {
        // If no lag has a denominator above 0, as in digital silence, the word gets the starting
        // value -1e9.
        features->value[kPeriodicityWord] = static_cast<float>(BestCorrelationOfLagsWidest(
            products.data(), samples + lo, length, lags, energyA, std::sqrt(energyB), -1e9));
        return;
    }
#endif
    std::vector<double>& numerators = lists.numerators;
    std::vector<double>& energies = lists.energies;
    numerators.resize(static_cast<size_t>(lags));
    energies.resize(static_cast<size_t>(lags));
    for (long long q = lo; q < end; ++q) {
        const size_t at = static_cast<size_t>(q - lo);
        // Adding the sample that enters and removing the one that leaves avoids a full sum for
        // each lag. Being whole numbers, the energies gather no rounding error.
        if (q > lo) // the period moves on by a sample
            energyA += samples[q + length - 1] * samples[q + length - 1] - samples[q - 1] * samples[q - 1];
        numerators[at] = static_cast<double>(products[at]);
        energies[at] = static_cast<double>(energyA);
    }
    features->value[kPeriodicityWord] =
        static_cast<float>(BestCorrelation(numerators.data(), energies.data(), lags, std::sqrt(energyB), -1e9));
}

} // namespace

int LimitPeriodicityVectors(int level)
{
    // The limit holds for all analysers at once. As the sums are exact on each path, it affects
    // the speed and not the correlations.
    return periodicityVectors.Limit(level);
}

// Each frame's value depends on that frame alone, so blocks of frames may be measured on several threads.
void MeasureRegionPeriodicity(CSmsRegion* region, const short* samples, long long count, int rate, int threads)
{
    if (!region || !samples)
        return;
    const int n = region->GetFrameCount();
    if (n == 0)
        return;
    const double last = region->TimeAt(n - 1);
    // The frame pointers are collected before any thread starts, so the threads do not call into
    // the region.
    std::vector<CSmsFrame*> frames(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        frames[static_cast<size_t>(i)] = region->GetFrame(i);
    constexpr size_t kFramesPerThread = 64;
    constexpr size_t kChunk = 16;
    // Without a given number, one thread for every 64 frames, up to 4 and up to what the processor
    // has: 200 frames give 3. Below 64 frames the result is 0 and the calling thread works alone.
    const size_t workers = threads > 0 ? static_cast<size_t>(threads)
                                       : std::min<size_t>({std::max(std::thread::hardware_concurrency(), 1u), 4,
                                                           frames.size() / kFramesPerThread});
    std::atomic<size_t> next{0};
    auto work = [&] {
        PeriodicityLists lists;
        // Each fetch_add hands out the next 16 frames, so no frame is measured twice and faster
        // threads simply take more. The work lists belong to one thread and are reused from frame
        // to frame.
        for (size_t start; (start = next.fetch_add(kChunk)) < frames.size();)
            for (size_t i = start; i < std::min(start + kChunk, frames.size()); ++i)
                MeasureFramePeriodicity(frames[i], samples, count, rate, last, lists);
    };
    std::vector<std::unique_ptr<platform::Thread>> started;
    for (size_t t = 1; t < workers; ++t)
        started.push_back(std::make_unique<platform::Thread>(work));
    // The calling thread takes its share too, which is why only workers - 1 threads are started.
    work();
    started.clear(); // joins
}

// Analyses a whole sound, or a block of float samples when there is no sound, into a new track of
// the file. It returns kNoInput without input, file or a sampling rate above 0, kRefusedParams
// when the sizes or look-aheads do not fit, and otherwise 0.
int CSmsAnalyzer::AnalyzeSound(CSound* sound, CSmsFile* file, int showProgress, SampleBlock* block)
{
    if (!sound && !block)
        return kNoInput;
    if (!usable_)
        return kRefusedParams;
    const int total = sound ? sound->GetSampleCount() : block->count;
    const int rate = sound ? sound->GetSampleRate() : block->samplingRate;
    if (rate <= 0 || !file)
        return kNoInput;
    // Done before the file is touched, so refused parameters leave no empty track behind.
    if (!Reset())
        return kRefusedParams;

    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    track_ = generic->AddNewTrack(-1);
    track_->SetNyquistFrequency(static_cast<float>(rate / 2));
    track_->SetResidualModel(static_cast<int>(params_->GetValue(AnalysisParam::ResModel, 0.0f)) == 4
                                 ? static_cast<float>(params_->ResWindowSize)
                                 : 2.0f);
    track_->SetFramePeriod(period_);
    track_->SetWindowType(static_cast<int>(static_cast<float>(params_->ResWindowType)));
    BeginRegion();

    // The positions are fractions of the whole sound. With 1000 samples, 0.25 and 0.5 give samples
    // 250 and 500, and an end position of 1 gives 999. The end stays at least one sample after the
    // beginning.
    const int begin =
        std::clamp(static_cast<int>(static_cast<float>(params_->BeginPos) * total), 0, std::max(total - 2, 0));
    const int end = std::clamp(static_cast<int>(static_cast<float>(params_->EndPos) * total), begin + 1,
                               std::max(total - 1, begin + 1));
    // This changes the caller's parameter object. The duration is that of the whole sound, not of
    // the part from begin to end.
    params_->TimeMode = 2;
    params_->Duration = static_cast<double>(total) / rate;

    platform::ProgressSink& progress = platform::progress();
    const double started = platform::Clock::millis();
    if (showProgress)
        progress.begin("Analyzing...", 0.0f,
                       static_cast<float>(slots_.size() * period_ + static_cast<double>(total) / rate), 0.0f, "", 1);

    constexpr int kBlock = 128;
    const double length = static_cast<double>(end - begin) / rate;
    double lastOutput = 0.0;
    std::vector<short> pcm(kBlock);
    long long x = begin;
    for (int guard = 0;; ++guard) {
        if (!endOfInput_) {
            if (sound) {
                SoundSamples samples;
                // A block that cannot be read is replaced by silence of the same length, so that
                // the times of the later frames stay right.
                const int result = sound->GetSoundData(&samples, kBlock, static_cast<int>(x));
                if ((result == 0 || result == kSoundCopied) && samples.Data())
                    AddSamples16(samples.Data(), samples.Count());
                else
                    AddSamples16(std::vector<short>(kBlock, 0).data(), kBlock);
            } else {
                AddSamples(block->samples + x, static_cast<int>(std::clamp<long long>(total - x, 0, kBlock)));
            }
        }
        // While input is left, steps are made until one reports that it needs more samples. After
        // the end StepFrame pads with silence and would go on for ever, so each pass then makes
        // one step only.
        for (;;) {
            if (AnalyzeFrame() != 0)
                break;
            if (std::unique_ptr<CSmsFrame> frame = TakeOutputFrame()) {
                // The time is read before AddFrame, which takes the frame over and, in the region
                // analyser, makes its time relative to the region.
                lastOutput = frame->GetTime();
                AddFrame(std::move(frame));
            }
            if (endOfInput_)
                break;
        }
        x += endOfInput_ ? padCount_ : kBlock;
        if (x >= end)
            endOfInput_ = 1;
        if (showProgress) {
            const double elapsed = (platform::Clock::millis() - started) * 0.001;
            const int realTime =
                elapsed > 0.0 ? static_cast<int>((static_cast<double>(x) / rate) / elapsed * 100.0) : 0;
            char text[96];
            std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d", elapsed, realTime);
            progress.step(static_cast<float>((x - begin) / static_cast<double>(rate)), std::string(text) + "%",
                          static_cast<float>(realTime));
        }
        // The frames still in the slots come out during the padded steps. The loop ends once the
        // last output frame and its period reach the length: for 1 second and a period of 0.01,
        // after the frame at 0.99. The small tolerance absorbs rounding in the added-up times.
        if (endOfInput_ && length - 1e-8 <= lastOutput + period_)
            break;
        // Past the end every pass makes a frame step; a ring that never fills cannot hold the driver.
        if (endOfInput_ && guard > 1000000)
            break;
    }
    EndRegion();

    // These measures need the finished region, so they run after EndRegion, and on the track's
    // first region only.
    if (track_->GetRegionCount() > 0) {
        CSmsRegion* first = track_->GetRegion(0);
        MeasurePitchStability(first);
        // The samples are fetched from begin on, because frame time 0 is the sample at begin. A
        // float block is not measured, as the periodicity sums work on 16-bit samples.
        if (sound && total > begin) {
            SoundSamples samples;
            const int result = sound->GetSoundData(&samples, total - begin, begin);
            if ((result == 0 || result == kSoundCopied) && samples.Data())
                MeasureRegionPeriodicity(first, samples.Data(), samples.Count(), rate);
        }
    }
    if (showProgress)
        progress.end();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The region analyser

CSmsRegionAnalyzer::CSmsRegionAnalyzer(int samplingRate, CSmsAnalysisParams* params)
    : CSmsAnalyzer(samplingRate, params)
{
}

CSmsRegionAnalyzer::~CSmsRegionAnalyzer() = default;

// Makes the common step and marks the frame it yields, if any. The result of the step is passed
// on, so the driver still sees when more input is needed.
int CSmsRegionAnalyzer::AnalyzeFrame()
{
    const int result = StepFrame();
    if (result == 0 && GetOutputFrame())
        ClassifyFrame();
    return result;
}

int CSmsRegionAnalyzer::ClassifyFrame()
{
    if (SmsFrameClassification* classification = GetOutputFrame()->GetClassification())
        classification->regionKind = CSmsRegion::kNoKind;
    return 0;
}

// The region is held here and not on the track until CloseRegion, because its duration and kind
// are still open.
int CSmsRegionAnalyzer::BeginRegion()
{
    region_ = std::make_unique<CSmsRegion>();
    region_->SetKind(CSmsRegion::kNoKind);
    region_->SetHop(GetFramePeriod());
    return 0;
}

// Adds the frame to the open region, first closing that region and starting another when the
// voicing has changed. With nPhonemes at 0 no split is made and all frames stay in one region.
// Without a frame or a track it returns kBadIndex.
int CSmsRegionAnalyzer::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    CSmsTrack* track = GetOutputTrack();
    if (!frame || !track)
        return CSmsTrack::kBadIndex;
    if (!region_)
        BeginRegion();
    const bool voiced = frame->GetPitch() > 0.0f;
    const bool phonemes = GetParams()->GetValue(AnalysisParam::nPhonemes, 0.0f) != 0.0f;
    if (phonemes && region_->GetFrameCount() == 0) {
        // A region is of the kind of its first frame, so that voiced input does not open with a
        // short region of no kind.
        region_->SetKind(voiced ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kNoKind);
    }
    // A region is split only once it holds five frames or more, so a brief change of voicing near
    // its start stays inside it.
    if (phonemes && region_->GetFrameCount() > 4) {
        const int kind = region_->GetKind();
        if ((kind == CSmsRegion::kVoicedSteadyState && !voiced) || (kind == CSmsRegion::kNoKind && voiced)) {
            CloseRegion();
            BeginRegion();
            region_->SetKind(voiced ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kNoKind);
        }
    }
    // Region times count from the region's start, which is the track's duration so far. With 0.5
    // seconds of closed regions, a frame at 0.52 gets 0.02. This must come after CloseRegion,
    // which lengthens the track.
    frame->SetTime(frame->GetTime() - track->GetDuration());
    return region_->AddFrame(std::move(frame));
}

int CSmsRegionAnalyzer::EndRegion()
{
    CloseRegion();
    return 0;
}

void CSmsRegionAnalyzer::CloseRegion()
{
    CSmsTrack* track = GetOutputTrack();
    if (!track || !region_)
        return;
    region_->SetDuration(region_->GetDuration() + GetFramePeriod());
    // The pointer is taken before the move, because region_ is empty afterwards and the track owns
    // the region. With region_ empty, a second call does nothing and AddFrame opens a new region.
    CSmsRegion* region = region_.get();
    track->AddRegion(std::move(region_), -1);
    // The averages and region features are computed once the region has all its frames and its
    // final duration.
    region->ComputeShapeAverage(track->GetNyquistFrequency());
    region->UpdateRegionFeatures(GetFramePeriod(), 0, -1, -1);
}
