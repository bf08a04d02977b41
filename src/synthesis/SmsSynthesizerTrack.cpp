// Whole-track synthesis: the selection of an input track re-synthesised hop by hop, input time
// running at 1 / TimeStretch of output time; and the looped multi-track real-time synthesis.
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "core/NumberConversion.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/SynthesisProgress.h"

namespace {

// Runs synthesis over whole tracks by reading one analysed frame per output hop, preparing it and
// handing it to the frame synthesis. A single run walks a time t through the selection and
// shortens or lengthens its step by the stretch envelope, while the output hop stays fixed.
// BeginTrackRun and EndTrackRun bracket that walk: the first sets the output position that the
// reservation and progress rely on, the second closes the sound and stops playback. The looped run
// keeps a separate time and step for each track, synthesises them as one batch per round, and goes
// on until the play state leaves kPlaying.
constexpr unsigned kAllComponents = CSmsFrame::kComponentBits;
constexpr unsigned kEverything = 0xFFFFFFFFu;

// Halves round away from zero, and a period of zero or less leaves t as it is. With a period of
// 0.01, 0.0234 becomes 0.02.
double RoundToMultiple(double t, double period)
{
    return period > 0.0 ? std::round(t / period) * period : t;
}

bool IsVoiced(const CSmsFrame& frame)
{
    return (frame.GetFlags() & CSmsFrame::Pitch) && frame.GetPitch() > 0.0f;
}

// The pitch micro-variation: the frame's pitch times the ratio (in Hz from then on).
void ScalePitch(CSmsFrame* frame, float ratio)
{
    if (!(frame->GetFlags() & CSmsFrame::Pitch))
        return;
    // The pitch is read before the cents flag is cleared, because that flag tells how the stored
    // number is meant; the new value is then stored in Hz.
    const float hz = frame->GetPitch();
    frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
    frame->SetStoredPitch(hz * ratio);
}

// Samples a run over length seconds of input writes at hop samples per step, the input advancing by
// period over the stretch factor (its mean over the run); 0 when that cannot be told.
long long ExpectedOutputSamples(const CEnvelope& stretch, int timeMode, double length, double period, int hop)
{
    // An untouched envelope keeps this factor of 1, so the input then advances by one period per
    // hop.
    double factor = 1.0;
    if (timeMode == 1) {
        factor = stretch.GetValue(0.0);
    } else if (!stretch.IsUntouched()) {
        float mean = 0.0f;
        if (stretch.GetMean(0.0, 1.0, &mean) != 0)
            return 0;
        factor = mean;
    }
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(factor > 0.0) || !(period > 0.0) || !(length > 0.0))
        return 0;
    // One step more than the rounded-up quotient is counted. For 1 s at factor 2, period 0.01 and
    // hop 441 this is (200 + 1) * 441 = 88641 samples.
    const double samples = (std::ceil(length * factor / period) + 1.0) * hop;
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. A result too large gives 0, which the caller takes as no estimate.
    return samples < double{INT_MAX} ? static_cast<long long>(samples) : 0;
}

} // namespace

// Makes the one large frame that a run reuses for each hop. Clearing with keepMemory empties the
// contents but leaves the buffers in place.
std::unique_ptr<CSmsFrame> CSmsSynthesizer::MakeWorkFrame()
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = 0x77; // sinusoids, residual, waveform
    request.sineCount = 400;
    request.residualSize = 65537;
    request.sampleCount = 131072;
    frame->Allocate(request);
    frame->Clear(kEverything, /*keepMemory=*/1);
    return frame;
}

// Turns the wanted times into a start on the frame grid and a length inside the track. For begin
// 1.237, end 0, duration 5 and period 0.01, the start is cut to 1.23, the end lies before it and
// so becomes 5, and the length is 3.77.
TrackSelection CSmsSynthesizer::SelectTimes(double beginTime, double endTime, double duration, double framePeriod)
{
    TrackSelection selection;
    double start = framePeriod > 0.0 ? std::trunc(beginTime / framePeriod) * framePeriod : 0.0;
    // A start that is negative, NaN or past the track's end falls back to the beginning.
    if (!(start >= 0.0) || start > duration)
        start = 0.0;
    double end = endTime;
    if (end > duration)
        end = duration;
    if (end < start)
        end = duration;
    selection.start = start;
    selection.length = end - start;
    return selection;
}

// Gives the input time to advance for the next hop: the frame period over the mean stretch between
// the last two positions, given as fractions of the run. A factor of 2 with a period of 0.01 gives
// 0.005, so each second of input fills two of output. When no usable factor can be read, the step
// passed in is kept.
double CSmsSynthesizer::NextInputStep(const CEnvelope& stretch, double previous, double t, double length,
                                      double step) const
{
    if (params_->TimeMode == 1) {
        const double factor = stretch.GetValue(0.0);
        return factor > 0.0 ? framePeriod_ / factor : step;
    }
    if (stretch.IsUntouched() || !(length > 0.0))
        return step;
    float mean = 0.0f;
    // A mean of zero or less would give an endless or backward step, so the former one stays.
    if (stretch.GetMean(previous / length, t / length, &mean) != 0 || !(mean > 0.0f))
        return step;
    return framePeriod_ / mean;
}

// Returns 1 for a null track, for absent parameters or stretch envelope, and when writing the
// sound failed; a run stopped by the user returns 0. The early returns all stand before
// BeginTrackRun, so each run that begins also reaches EndTrackRun.
int CSmsSynthesizer::SynthesizeTrack(CSmsTrack* track, CSmsTrack* hybridTrack)
{
    if (!track || !params_)
        return 1;
    CSynthesisParams& set = *params_;
    using namespace SynthesisParam;
    const int hop = GetHopSize();
    const double period = framePeriod_;
    const float nyquist = track->GetNyquistFrequency();
    const float rateRatio = 2.0f * nyquist / static_cast<float>(samplingRate_);
    const TrackSelection selection =
        SelectTimes(set.BeginSelectionTime, set.EndSelectionTime, track->GetDuration(), period);
    // This changes the parameter set itself, and it must come before the hybrid selection, which
    // dereferences hybridTrack.
    if (set.Hybridize && !hybridTrack)
        set.SetParameter(Hybridize, 0.0f, 0.0);
    TrackSelection hybridSelection;
    if (set.Hybridize)
        hybridSelection =
            SelectTimes(set.HybBeginSelectionTime, set.HybEndSelectionTime, hybridTrack->GetDuration(), period);
    CEnvelope* stretch = nullptr;
    if (set.GetEnvelope(TimeStretch, &stretch) != 0 || !stretch)
        return 1;
    // This envelope is optional: without it the hybrid position stays at the start of its
    // selection.
    const CEnvelope* synchronize = nullptr;
    set.GetEnvelope(HybSynchronizeTime, &synchronize);

    BeginTrackRun(*track);
    // Needs the output position that BeginTrackRun has just set; an estimate of 0 skips the
    // reservation.
    if ((outputFlags_ & kSoundOutput) && outputSound_)
        if (const long long expected = ExpectedOutputSamples(*stretch, set.TimeMode, selection.length, period, hop))
            outputSound_->ReserveSamples(outputPosition_ + expected);
    const bool realTime = (outputFlags_ & kRealTimeOutput) != 0;
    const bool trackOutput = (outputFlags_ & kTrackOutput) != 0;
    CSynthesisProgress progress((outputFlags_ & (kSoundOutput | kTrackOutput)) != 0, selection.length);
    // With track output each hop gives its frame away and needs a new one; otherwise this one
    // frame serves the whole run.
    std::unique_ptr<CSmsFrame> work = trackOutput ? nullptr : MakeWorkFrame();
    const std::vector<float>& variation = PitchMicroVariationTable(tableSelector_);
    size_t variationIndex = 0;

    const double length = selection.length;
    double t = 0.0, previous = 0.0, step = period;
    while (t < length) {
        double inputTime = selection.start + t;
        // Only the reading position is rounded. t itself goes on unrounded, so the stretch does
        // not gather rounding errors.
        if (set.GetValue(QuantizeTimeToFrame, inputTime) != 0.0)
            inputTime = RoundToMultiple(inputTime, track->GetFramePeriod());
        std::unique_ptr<CSmsFrame> fresh = trackOutput ? std::make_unique<CSmsFrame>() : nullptr;
        CSmsFrame* frame = trackOutput ? fresh.get() : work.get();
        track->GetFrameAtTime(inputTime, frame, kAllComponents, nullptr, hop, samplingRate_, rateRatio, nullptr, 1);
        // Kept now, because the frame has been handed over or cleared by the time the step is
        // chosen.
        const bool voiced = IsVoiced(*frame);

        std::unique_ptr<CSmsFrame> hybrid;
        // The envelope's value is cut to an integer and used as a bit mask: a value of 1 against a
        // Hybridize of 6 shares no bit, so no hybrid frame is read.
        if (hybridTrack && (static_cast<int>(set.GetValue(HybridizeEnv, inputTime)) & set.Hybridize) &&
            (set.GetValue(HybridizeOnlyPitchRegions, inputTime) == 0.0 || voiced)) {
            const float hybridRatio = 2.0f * hybridTrack->GetNyquistFrequency() / static_cast<float>(samplingRate_);
            const int interpolate = static_cast<int>(set.GetValue(HybFrameAttTemporalIntp, inputTime));
            // The envelope maps the fraction of the run done to a fraction of the hybrid
            // selection. A value of 0.25 with a selection of 4 s starting at 1 s reads at 2 s.
            double hybridTime = (synchronize && length > 0.0 ? synchronize->GetValue(t / length) : 0.0) *
                                    hybridSelection.length +
                                hybridSelection.start;
            if (set.GetValue(QuantizeTimeToFrame, inputTime) != 0.0)
                hybridTime = RoundToMultiple(hybridTime, hybridTrack->GetFramePeriod());
            hybrid = std::make_unique<CSmsFrame>();
            hybridTrack->GetFrameAtTime(hybridTime, hybrid.get(), kAllComponents, nullptr, hop, samplingRate_,
                                        hybridRatio, nullptr, interpolate);
        }

        AnalysisSource source;
        if (set.GetValue(PhaseAlignUseAnalysis, frame->GetTime()) != 0.0) {
            source.track = track;
            int region = 0;
            if (track->GetRegionIndexAtTime(inputTime, &region) == 0)
                if (const CSmsRegion* holder = track->GetRegion(region))
                    source.phaseEnvelope = holder->GetOptionalEnvelope();
        }
        // The exact comparison works because an unstretched step is the period itself. The table
        // index moves only on stretched hops and wraps at the table's end.
        if (step != period && !variation.empty()) {
            ScalePitch(frame, variation[variationIndex]);
            variationIndex = (variationIndex + 1) % variation.size();
        }
        if (trackOutput) {
            // Ownership of both frames passes on here, so the raw pointer frame must not be used
            // after this call.
            SynthesizeFrame(std::move(fresh), std::move(hybrid), nyquist, &source);
        } else {
            SynthesizeFrame(frame, hybrid.get(), nyquist, &source);
            work->Clear(kEverything, /*keepMemory=*/1);
            hybrid.reset();
        }

        step = NextInputStep(*stretch, previous, t, length, step);
        // An unvoiced hop snaps t to the period grid and then takes a whole period. Snapping moves
        // t by half a period at most, so time still advances.
        if (set.NoUnvoicedTimeStretching && !voiced) {
            t = RoundToMultiple(t, period);
            step = period;
        }
        progress.Step(t, static_cast<double>(outputPosition_) / samplingRate_);
        if (realTime) {
            StepDisplay();
            if (GetPlayState() != kPlaying)
                break;
        }
        // Stored after any snapping, so that the next mean covers the stretch from this hop's
        // final position.
        previous = t;
        t += step;
    }

    work.reset();
    EndTrackRun(/*reachedEnd=*/t >= length);
    return soundWriteFailed_ ? 1 : 0;
}

// Overwrites the Duration parameter with the track's and sets the first output sample, rounded by
// adding one half: 0.5 s at 44100 gives 22050.
void CSmsSynthesizer::BeginTrackRun(const CSmsTrack& track)
{
    outputPosition_ = TruncateToInt(samplingRate_ * static_cast<double>(params_->BeginEventTime) + 0.5);
    BeginDisplay();
    params_->Duration = track.GetDuration();
}

void CSmsSynthesizer::EndTrackRun(bool reachedEnd)
{
    // The files are closed before the message is chosen, since a failing close also sets the flag
    // that picks its text.
    if ((outputFlags_ & kSoundOutput) && outputSound_) {
        if (outputSound_->CloseFile() != 0)
            soundWriteFailed_ = true;
        if (stereo_ && rightSound_ && rightSound_->CloseFile() != 0)
            soundWriteFailed_ = true;
        // The file under the user's name holds only part of the sound.
        if ((soundWriteFailed_ || !reachedEnd) && reportIncomplete_ && !outputSound_->GetFileName().empty())
            platform::ShowFormattedMessage(soundWriteFailed_
                                               ? "The sound file %s could not be written completely: it holds only "
                                                 "part of the synthesis."
                                               : "The synthesis was stopped: the sound file %s holds only part of it.",
                                           outputSound_->GetFileName().c_str());
    }
    if (outputFlags_ & kRealTimeOutput)
        SetPlayState(kStopped);
    EndDisplay();
}

// Plays all entries together, each starting over at its own track's end. Returns 1 before any
// state is touched if an entry is unusable, and 0 once playback has stopped.
int CSmsSynthesizer::SynthesizeTracksLooped(int count, const LoopedTrackEntry* entries)
{
    // Only the play state ends the loop, and only real-time output watches it.
    if (count <= 0 || !entries || !(outputFlags_ & kRealTimeOutput))
        return 1;
    for (int n = 0; n < count; ++n)
        if (!entries[n].tracks || !entries[n].params || entries[n].trackIndex < 0 ||
            !entries[n].tracks[entries[n].trackIndex])
            return 1;
    using namespace SynthesisParam;
    const int hop = GetHopSize();
    const double period = framePeriod_;
    outputPosition_ = 0;

    struct LoopVoice {
        std::unique_ptr<CSmsFrame> previous = std::make_unique<CSmsFrame>();
        std::unique_ptr<CSmsFrame> frame = std::make_unique<CSmsFrame>();
        double time = 0.0;
        double step = 0.0;
        bool voiced = false;
    };
    std::vector<LoopVoice> voices(static_cast<size_t>(count));
    // The items borrow the frames owned by voices, so voices must live as long as the batch calls.
    std::vector<FrameBatchItem> items(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        const CSmsTrack* track = entries[n].tracks[entries[n].trackIndex];
        items[n].previous = voices[n].previous.get();
        items[n].frame = voices[n].frame.get();
        items[n].nyquist = track->GetNyquistFrequency();
        items[n].params = entries[n].params;
        voices[n].step = period;
    }
    const std::vector<float>& variation = PitchMicroVariationTable(tableSelector_);
    BeginDisplay();
    // The round number picks one variation entry for all voices that are stretched in this round.
    for (size_t round = 0;; ++round) {
        for (int n = 0; n < count; ++n) {
            const LoopedTrackEntry& entry = entries[n];
            const CSmsTrack* track = entry.tracks[entry.trackIndex];
            LoopVoice& voice = voices[n];
            if (voice.time >= track->GetDuration())
                voice.time = 0.0;
            double inputTime = voice.time;
            if (entry.params->GetValue(QuantizeTimeToFrame, inputTime) != 0.0)
                inputTime = RoundToMultiple(inputTime, track->GetFramePeriod());
            const float rateRatio = 2.0f * track->GetNyquistFrequency() / static_cast<float>(samplingRate_);
            track->GetFrameAtTime(inputTime, voice.frame.get(), kAllComponents, nullptr, hop, samplingRate_,
                                  rateRatio, nullptr, 1);
            voice.voiced = IsVoiced(*voice.frame);
            if (voice.step != period && !variation.empty())
                ScalePitch(voice.frame.get(), variation[round % variation.size()]);
        }
        SynthesizeFrameBatch(count, items.data());
        for (int n = 0; n < count; ++n) {
            const CSynthesisParams& set = *entries[n].params;
            LoopVoice& voice = voices[n];
            voice.frame->Clear(kEverything, /*keepMemory=*/1);
            // Other time modes leave the step at the period. The factor is read again each round,
            // which also restores the step after an unvoiced frame had reset it.
            if (set.TimeMode == 1) {
                const double factor = set.GetValue(TimeStretch, 0.0);
                if (factor > 0.0)
                    voice.step = period / factor;
            }
            if (set.NoUnvoicedTimeStretching && !voice.voiced) {
                voice.time = RoundToMultiple(voice.time, period);
                voice.step = period;
            }
            voice.time += voice.step;
        }
        // The display step and the state check after it hold the loop's only way out.
        StepDisplay();
        if (GetPlayState() != kPlaying)
            break;
    }
    if ((outputFlags_ & kSoundOutput) && outputSound_)
        outputSound_->CloseFile();
    SetPlayState(kStopped);
    EndDisplay();
    return 0;
}
