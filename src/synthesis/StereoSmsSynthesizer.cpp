/*
 * Renders two tracks as one stereo job, with the left synthesiser leading: parameters, selection,
 * hop timing and output position are read from it, and the right one follows. For each hop the run
 * fetches both frames, pushes new slots into both band histories, settles the transient peaks of
 * the two channels together, and then turns the frame pair into samples by inverse FFT and
 * overlap-add. The histories must be filled before the transient decisions, and those come before
 * the hop is rendered. The two synthesisers share one parameter set, so a value written for one
 * holds for the other.
 */
#include "synthesis/StereoSmsSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Interpolation.h"
#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/SynthesisProgress.h"

namespace {

constexpr unsigned kAllComponents = CSmsFrame::kComponentBits;
constexpr unsigned kEverything = 0xFFFFFFFFu;
// The pair has no frame transformer to rebuild what analysis stores in compact form (magnitudes from
// the spectral shape, levels, frequencies from the pitch, the residual from its envelope, the waveform
// gain): its frames are fetched with every compact form undone.
constexpr unsigned kAbsoluteForms = 0x3F;

// The indices of the frame's sinusoids above 0 Hz in ascending frequency (at most the peak records').
std::vector<int> SortedPeaks(const CSmsFrame& frame)
{
    // Without a frequency array the list stays empty. Equal frequencies keep their index order
    // because the sort is stable, so the result is the same on each run. The ascending order is a
    // precondition of the band walks below, which only move upwards.
    std::vector<int> peaks;
    const float* f = frame.GetFrequencies();
    const int count = std::min(frame.GetSineCount(), CBandHistory::kMaxPeaks);
    for (int i = 0; f && i < count; ++i)
        if (f[i] > 0.0f)
            peaks.push_back(i);
    std::stable_sort(peaks.begin(), peaks.end(), [f](int a, int b) { return f[a] < f[b]; });
    return peaks;
}

// Works in place and keeps no mark of having run, so a second call on the same frame would convert
// values that are already linear. A frame without residual magnitudes is left alone.
void ResidualDbToLinear(CSmsFrame* frame)
{
    float* m = frame->GetResidualMagnitudes();
    for (int k = 0; m && k < frame->GetResidualSize(); ++k)
        m[k] = DbToAmplitude(m[k]);
}

// Linear magnitudes and phases into real and imaginary parts, in place.
void ResidualToComplex(CSmsFrame* frame)
{
    // After this the magnitude array holds real parts and the phase array imaginary parts, so code
    // that still needs the polar form must copy it first. Both inputs are read before either is
    // overwritten, since each output depends on both: magnitude 2 at phase pi/2 becomes about 0
    // and 2.
    float* m = frame->GetResidualMagnitudes();
    float* p = frame->GetResidualPhases();
    for (int k = 0; m && p && k < frame->GetResidualSize(); ++k) {
        const double a = m[k];
        const double phi = p[k];
        m[k] = static_cast<float>(a * std::cos(phi));
        p[k] = static_cast<float>(a * std::sin(phi));
    }
}

bool AnyFlagged(int slot, int bandCount, const TransientChannel& channel)
{
    for (int b = 0; b < bandCount; ++b)
        if (channel.bands[b][slot].transient)
            return true;
    return false;
}

} // namespace

void CStereoSmsSynthesizer::MarkTransientPeaks(int slot, int bandCount, const float* bandEdges,
                                               const TransientChannel& channel)
{
    MarkTransientPeaksOf(slot, bandCount, bandEdges, channel.bands, channel.peaks, channel.peakCount,
                         channel.sortedPeaks, channel.frequencies, nullptr);
}

void CStereoSmsSynthesizer::ProcessTransients(int slot, int lookahead, int bandCount, const float* bandEdges,
                                              int historyLength, const TransientChannel& left,
                                              const TransientChannel& right)
{
    if (lookahead == 0 || bandCount == 0)
        return;
    // Each channel first settles its own flags and marks; the two meet only where their onset
    // slots are compared further down.
    const TransientChannel* channels[2] = {&left, &right};
    for (const TransientChannel* channel : channels) {
        for (int b = 0; b < bandCount; ++b) {
            BandRecord* band = channel->bands[b];
            // A flag set in an earlier hop is inherited here and lasts until DecideTransientPeaks
            // clears it; the slope test can only add a flag. Slot 0 has no predecessor and starts
            // from its own record.
            if (slot > 0)
                band[slot].transient = band[slot - 1].transient;
            if (!band[slot].transient && band[slot].meanSlope > 0.15f)
                band[slot].transient = 1;
        }
    }
    if (slot > 0) {
        // Peaks seen in the slot before keep their decisions in a transient band.
        for (const TransientChannel* channel : channels) {
            // The walk passes the band of one peak on as the starting point for the next, which
            // works because sortedPeaks ascends in frequency. It must restart at 0 for each
            // channel.
            int band = 0;
            for (int i = 0; i < channel->peakCount; ++i) {
                const int p = channel->sortedPeaks[i];
                band = AdvanceBand(channel->frequencies[p], band, bandCount, bandEdges);
                // The earlier record is looked up by the same peak index, so a decision carries
                // over only when that index was present in the slot before and its band is still
                // flagged.
                const PeakRecord& before = channel->peaks[slot - 1][p];
                if (!before.present || !channel->bands[band][slot].transient)
                    continue;
                channel->peaks[slot][p].marked = before.marked;
                channel->peaks[slot][p].decided = before.decided;
            }
        }
    }
    // Marking follows the two steps above because it works on the flags and the peak records they
    // have just brought up to date.
    for (const TransientChannel* channel : channels)
        MarkTransientPeaks(slot, bandCount, bandEdges, *channel);
    if (!AnyFlagged(slot, bandCount, left) && !AnyFlagged(slot, bandCount, right))
        return;
    std::vector<float> leftOnset(bandCount), rightOnset(bandCount);
    FindOnsetSlots(slot, bandCount, lookahead, leftOnset.data(), left.bands);
    FindOnsetSlots(slot, bandCount, lookahead, rightOnset.data(), right.bands);
    for (int b = 0; b < bandCount; ++b) {
        // Both flags are tested because FindOnsetSlots reports 0 for an unflagged band, and
        // averaging with that would pull the onset down. With onsets 12 and 8 both become 10, so
        // both channels get level offset 0; left apart, the channel at 12 would get -200 and the
        // other 0.
        if (left.bands[b][slot].transient && right.bands[b][slot].transient &&
            std::fabs(leftOnset[b] - rightOnset[b]) < 10.0f)
            leftOnset[b] = rightOnset[b] = (leftOnset[b] + rightOnset[b]) / 2.0f;
    }
    DecideTransientPeaks(slot, bandCount, bandEdges, historyLength, left, leftOnset.data());
    DecideTransientPeaks(slot, bandCount, bandEdges, historyLength, right, rightOnset.data());
}

void CStereoSmsSynthesizer::FindOnsetSlots(int slot, int bandCount, int lookahead, float* onset,
                                           BandRecord* const* bands)
{
    for (int b = 0; b < bandCount; ++b) {
        onset[b] = 0.0f;
        if (!bands[b][slot].transient)
            continue;
        // Squaring lets the steepest slots dominate, and falling slopes weigh nothing. Mean slopes
        // of 0.2 in slot 10 and 0.4 in slot 12 give (10 * 0.04 + 12 * 0.16) / 0.2 = 11.6.
        double weighted = 0.0, weights = 0.0;
        for (int j = 0; j <= lookahead; ++j) {
            const double m = bands[b][j].meanSlope;
            const double w = m > 0.0 ? m * m : 0.0;
            weighted += j * w;
            weights += w;
        }
        onset[b] = weights > 0.0 ? static_cast<float>(weighted / weights) : static_cast<float>(slot);
    }
}

void CStereoSmsSynthesizer::DecideTransientPeaks(int slot, int bandCount, const float* bandEdges, int historyLength,
                                                 const TransientChannel& channel, const float* onset)
{
    for (int b = 0; b < bandCount; ++b) {
        BandRecord& band = channel.bands[b][slot];
        if (!band.transient)
            continue;
        // The history moves back one slot per push, so the onset of a passing transient drifts
        // towards slot 0 and ends up here. Clearing the flag also stops the next hop from
        // inheriting it, though a mean slope above 0.15 can set it again.
        if (onset[b] <= 4.5f) {
            band.transient = 0;
            continue;
        }
        if (onset[b] > 18.0f)
            continue;
        // An onset of 11.6 gives -200 and one of 10 gives 0. The offset is written again on each
        // hop, so a marked peak changes from the one to the other as its onset drifts below the
        // limit.
        const float offset = onset[b] > 11.0f ? -200.0f : 0.0f;
        // The peaks are walked afresh for each band that gets this far, since peakBand only moves
        // upwards and could not return to a lower band.
        int peakBand = 0;
        for (int i = 0; i < channel.peakCount; ++i) {
            const int p = channel.sortedPeaks[i];
            peakBand = AdvanceBand(channel.frequencies[p], peakBand, bandCount, bandEdges);
            PeakRecord& peak = channel.peaks[slot][p];
            if (peakBand != b || !peak.marked)
                continue;
            peak.decided = 1;
            peak.levelOffset = offset;
        }
    }
}

std::string CStereoSmsSynthesizer::RightChannelFileName(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    // A dot counts as the start of an extension only after the last separator: "take.wav" becomes
    // "take_right.wav", while "a.b/take" becomes "a.b/take_right" because its dot belongs to the
    // folder.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + "_right";
    return name.substr(0, dot) + "_right" + name.substr(dot);
}

CStereoSmsSynthesizer::CStereoSmsSynthesizer(CSynthesisParams* params, CSmsFile* outputSms,
                                             std::unique_ptr<CSound>* leftSound, std::unique_ptr<CSound>* rightSound,
                                             CSmsTrack* track, void* unused)
{
    // The left synthesiser is built while the set still holds the caller's file name; the name is
    // swapped only for the construction of the right one.
    left_ = std::make_unique<CSmsSynthesizer>(params, outputSms, leftSound, track, unused, nullptr);
    // Both channels writing one named file would leave only the right one: the right channel gets its
    // own file beside it (or, when that name does not fit, an in-memory sound in its slot).
    std::string name;
    if (params)
        params->GetString(SynthesisParam::OutputSoundFile, &name);
    if (!name.empty() && params->SetString(SynthesisParam::OutputSoundFile, RightChannelFileName(name).c_str()))
        params->SetString(SynthesisParam::OutputSoundFile, "");
    right_ = std::make_unique<CSmsSynthesizer>(params, outputSms, rightSound, track, unused, nullptr);
    // Puts the caller's name back, so the swap does not outlast the constructor. With a null set
    // the name stays empty and this line is skipped.
    if (!name.empty())
        params->SetString(SynthesisParam::OutputSoundFile, name.c_str());
}

CStereoSmsSynthesizer::~CStereoSmsSynthesizer()
{
    // Releases the left synthesiser before the right; the implicit destruction of the members
    // would take them in the opposite order. The destructor is defined here because unique_ptr
    // needs the complete CSmsSynthesizer type, which the header only forward-declares.
    left_.reset();
    right_.reset();
}

void CStereoSmsSynthesizer::PushHistory(CSmsTrack* left, CSmsTrack* right, double time, float rateRatio)
{
    CSmsTrack* tracks[2] = {left, right};
    CSmsSynthesizer* synths[2] = {left_.get(), right_.get()};
    for (int c = 0; c < 2; ++c) {
        CSmsSynthesizer& synth = *synths[c];
        CBandHistory& history = synth.GetBandHistory();
        // A frame of its own, because the time pushed usually differs from that of the hop being
        // rendered and must not disturb the hop's frames.
        CSmsFrame frame;
        tracks[c]->GetFrameAtTime(time, &frame, kAllComponents, &kAbsoluteForms, synth.GetHopSize(), synth.GetSamplingRate(),
                                  rateRatio, nullptr, 1);
        const std::vector<int> peaks = SortedPeaks(frame);
        const int count = static_cast<int>(peaks.size());
        const int newest = history.GetLength() - 1;
        // The shift comes before any write to the newest slot; done afterwards, it would move the
        // new records out of the slot they were meant for.
        synth.ShiftBandHistory();
        for (int b = 0; b < history.GetBandCount(); ++b)
            history.Band(b, newest).time = time;
        synth.AccumulatePeakPhaseSlopes(newest, count, peaks.data(), frame.GetFrequencies(),
                                        frame.GetResidualMagnitudes(), frame.GetResidualPhases(),
                                        frame.GetResidualSize());
        synth.AccumulateBandSlopes(newest, count, peaks.data(), frame.GetFrequencies(), frame.GetResidualSize());
        synth.UpdateBandRunningSlope(newest);
        synth.UpdateBandSlope(newest);
    }
}

int CStereoSmsSynthesizer::SynthesizeTracks(CSmsTrack* left, CSmsTrack* right)
{
    if (!left || !right || !left_ || !right_ || !left_->GetParams())
        return 1;
    CSmsSynthesizer& leader = *left_;
    CSynthesisParams& set = *leader.GetParams();
    const double period = leader.GetFramePeriod();
    const int rate = leader.GetSamplingRate();
    const int flags = leader.GetOutputFlags();
    const float nyquist = left->GetNyquistFrequency();
    // The track's own rate over the output rate: a Nyquist frequency of 22050 Hz gives 1 at 44100
    // Hz output and 0.91875 at 48000 Hz.
    const float rateRatio = 2.0f * nyquist / static_cast<float>(rate);
    const TrackSelection selection =
        CSmsSynthesizer::SelectTimes(set.BeginSelectionTime, set.EndSelectionTime, left->GetDuration(), period);
    CEnvelope* stretch = nullptr;
    // The stretch envelope sets the pace of the loop, so a set without one also returns 1. This
    // happens before BeginTrackRun, so no run is left open.
    if (set.GetEnvelope(SynthesisParam::TimeStretch, &stretch) != 0 || !stretch)
        return 1;
    // Both sounds start BeginEventTime into the output.
    leader.BeginTrackRun(*left);
    right_->SetOutputPosition(leader.GetOutputPosition());
    const bool trackOutput = (flags & CSmsSynthesizer::kTrackOutput) != 0;
    {
        // The inner block ends the life of the progress object before EndTrackRun is called.
        CSynthesisProgress progress((flags & (CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput)) != 0,
                                    selection.length);
        std::unique_ptr<CSmsFrame> leftWork, rightWork;
        if (!trackOutput) {
            // Without track output a single pair of frames serves the whole loop and is cleared
            // after each hop. The right one starts as a copy of the left so that both begin with
            // the same layout.
            leftWork = CSmsSynthesizer::MakeWorkFrame();
            rightWork = std::make_unique<CSmsFrame>();
            leftWork->CopyTo(rightWork.get(), kEverything, /*copyTime=*/1);
        }
        CBandHistory& leftHistory = leader.GetBandHistory();
        CBandHistory& rightHistory = right_->GetBandHistory();
        const int lookahead = leftHistory.GetLookahead();
        const double length = selection.length;
        double t = 0.0, previous = 0.0, step = period;
        bool first = true;
        while (t < length) {
            double time = selection.start + t;
            // Only the fetch time is rounded, not t, so the rounding does not add up over the
            // hops. With a frame period of 0.005 s, a time of 0.0131 s is 2.62 periods and becomes
            // 0.015 s.
            if (set.GetValue(SynthesisParam::QuantizeTimeToFrame, time) != 0.0 && left->GetFramePeriod() > 0.0)
                time = std::round(time / left->GetFramePeriod()) * left->GetFramePeriod();
            std::unique_ptr<CSmsFrame> leftFresh, rightFresh;
            if (trackOutput) {
                leftFresh = std::make_unique<CSmsFrame>();
                rightFresh = std::make_unique<CSmsFrame>();
            }
            CSmsFrame* leftFrame = trackOutput ? leftFresh.get() : leftWork.get();
            CSmsFrame* rightFrame = trackOutput ? rightFresh.get() : rightWork.get();
            const int hop = leader.GetHopSize();
            left->GetFrameAtTime(time, leftFrame, kAllComponents, &kAbsoluteForms, hop, rate, rateRatio, nullptr, 1);
            right->GetFrameAtTime(time, rightFrame, kAllComponents, &kAbsoluteForms, hop, rate, rateRatio, nullptr, 1);

            if (lookahead > 0) {
                // The first hop fills the history from lookahead periods before its time to
                // lookahead periods after it, 33 pushes for a lookahead of 16. Later hops push
                // only the newest slot, and the current time sits in slot lookahead, which is the
                // slot handed to ProcessTransients.
                for (int j = first ? -lookahead : lookahead; j <= lookahead; ++j)
                    PushHistory(left, right, time + j * period, rateRatio);
                // The frames at the time are the ones just fetched.
                const std::vector<int> leftPeaks = SortedPeaks(*leftFrame);
                const std::vector<int> rightPeaks = SortedPeaks(*rightFrame);
                // The channel structs only borrow the peak lists, the frames' frequencies and the
                // history rows, so all of these must stay alive and unresized until
                // ProcessTransients returns.
                TransientChannel leftChannel{static_cast<int>(leftPeaks.size()), leftPeaks.data(),
                                             leftFrame->GetFrequencies(), leftHistory.BandRows(),
                                             leftHistory.PeakRows()};
                TransientChannel rightChannel{static_cast<int>(rightPeaks.size()), rightPeaks.data(),
                                              rightFrame->GetFrequencies(), rightHistory.BandRows(),
                                              rightHistory.PeakRows()};
                ProcessTransients(lookahead, lookahead, leftHistory.GetBandCount(), leftHistory.GetEdges(),
                                  leftHistory.GetLength(), leftChannel, rightChannel);
            }
            first = false;

            SynthesizeFramePair(leftFrame, rightFrame, nyquist, trackOutput ? 1 : 0, 0);
            if (!trackOutput) {
                leftWork->Clear(kEverything, /*keepMemory=*/1);
                rightWork->Clear(kEverything, /*keepMemory=*/1);
            }
            step = leader.NextInputStep(*stretch, previous, t, length, step);
            progress.Step(t, static_cast<double>(leader.GetOutputPosition()) / rate);
            // The old input time is saved before t advances, because NextInputStep is given the
            // last two input times along with the last step.
            previous = t;
            t += step;
        }
    }
    leader.EndTrackRun();
    // EndTrackRun is called on the left synthesiser alone, so the right channel's sound is closed
    // here.
    if ((flags & CSmsSynthesizer::kSoundOutput) && right_->GetOutputSound())
        right_->GetOutputSound()->CloseFile();
    return 0;
}

void CStereoSmsSynthesizer::TransposePair(CSmsFrame* left, CSmsFrame* right, float nyquist)
{
    CSynthesisParams& set = *left_->GetParams();
    // One factor, read at the left frame's time, serves both channels; separate factors would
    // shift the two sides to different pitches.
    const float factor =
        static_cast<float>(set.GetValue(SynthesisParam::HLNLeadVoice_PitchTransposition, left->GetTime()));
    set.SetParameter(SynthesisParam::HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
    // The phases are copied out because the transposition changes the frames in place, while the
    // phase sharing needs the values from before it. A frame without phases gives an empty vector,
    // which turns the sharing off.
    auto phasesOf = [](const CSmsFrame* frame) {
        const float* p = frame->GetResidualPhases();
        return p ? std::vector<float>(p, p + frame->GetResidualSize()) : std::vector<float>();
    };
    const std::vector<float> leftBefore = phasesOf(left);
    const std::vector<float> rightBefore = phasesOf(right);
    left_->TransposeByPeakRegions(factor, left, left_->GetSamplingRate(), left_->GetFramePeriod(), nullptr);
    right_->TransposeByPeakRegions(factor, right, right_->GetSamplingRate(), right_->GetFramePeriod(), nullptr);
    ResidualDbToLinear(left);
    ResidualDbToLinear(right);

    // Phase sharing up to 10 kHz, over the bins both channels have.
    float* aL = left->GetResidualMagnitudes();
    float* aR = right->GetResidualMagnitudes();
    float* phiL = left->GetResidualPhases();
    float* phiR = right->GetResidualPhases();
    const int bins = std::min(left->GetResidualSize(), right->GetResidualSize());
    if (aL && aR && phiL && phiR && !leftBefore.empty() && !rightBefore.empty() && factor > 0.0f && nyquist > 0.0f) {
        // The bin at 10 kHz, kept within the shorter residual: 1025 bins and a Nyquist frequency
        // of 22050 Hz give 1024 / 22050 * 10000 = 464.4, so top is 464.
        const int top = std::min(TruncateToInt((left->GetResidualSize() - 1) / nyquist * 10000.0f), bins - 1);
        for (int k = 0; k <= top; ++k) {
            const float larger = std::max(aL[k], aR[k]);
            // Bins that are silent in one channel, or whose linear magnitudes differ by more than
            // a factor of 10 (20 dB), keep their own phases.
            const float smaller = std::min(aL[k], aR[k]);
            if (!(smaller > 0.0f) || larger > 10.0f * smaller)
                continue;
            // Maps the shifted bin back to its source: with factor 1.5, bin 30 came from bin 20. A
            // fractional position is why the earlier phases are interpolated.
            const double x = k / static_cast<double>(factor);
            const double pL = InterpolatePhase(leftBefore.data(), static_cast<int>(leftBefore.size()), x, 22050.0,
                                               nullptr);
            const double pR = InterpolatePhase(rightBefore.data(), static_cast<int>(rightBefore.size()), x, 22050.0,
                                               nullptr);
            // d0 is the channel difference before the shift, d1 the present one brought to the
            // turn nearest d0. Each side takes half the excess, so neither channel carries the
            // whole correction. With d0 = 0.2 and phases now 1.0 and 1.8, c is 0.3 and the phases
            // become 1.3 and 1.5, again 0.2 apart.
            const double d0 = WrapPhaseOneTurn(pR - pL);
            const double d1 = d0 + WrapPhaseOneTurn(WrapPhaseOneTurn(static_cast<double>(phiR[k]) - phiL[k]) - d0);
            const double c = (d1 - d0) / 2.0;
            phiL[k] = static_cast<float>(WrapPhasePositive(phiL[k] + c));
            phiR[k] = static_cast<float>(WrapPhasePositive(phiR[k] - c));
        }
    }
    CSmsFrame* frames[2] = {left, right};
    CSmsSynthesizer* synths[2] = {left_.get(), right_.get()};
    for (int c = 0; c < 2; ++c) {
        // The reference keeps the residual with linear magnitudes and shared phases, so it has to
        // be copied before ResidualToComplex overwrites the polar form.
        CSmsFrame& reference = synths[c]->GetSppReferenceFrame();
        reference.Clear(CSmsFrame::kResidualBits, /*keepMemory=*/0);
        frames[c]->CopyTo(&reference, CSmsFrame::kResidualBits, /*copyTime=*/1);
        ResidualToComplex(frames[c]);
        frames[c]->Clear(CSmsFrame::kSineBits, /*keepMemory=*/1);
    }
}

int CStereoSmsSynthesizer::SynthesizeFramePair(CSmsFrame* left, CSmsFrame* right, float nyquist, int /*keepFrames*/,
                                               int /*unused*/)
{
    if (!left || !right || !left_ || !right_ || !left_->GetParams())
        return 0;
    CSmsSynthesizer* synths[2] = {left_.get(), right_.get()};
    CSmsFrame* frames[2] = {left, right};
    // The accumulators are shifted before this hop's signal is added, so that the new samples
    // overlap the tail left by the hop before.
    for (CSmsSynthesizer* synth : synths)
        CSmsSynthesizer::ShiftAccumulator(synth->GetAccumulator(), synth->GetSpectrum(), synth->GetHopSize());
    const CSynthesisParams& set = *left_->GetParams();
    if (set.SPPSynthesis)
        TransposePair(left, right, nyquist);
    // The choice of parts is read at time 0, not at the frame's time, so it does not follow an
    // envelope over the run.
    const int parts = static_cast<int>(set.GetValue(SynthesisParam::Type, 0.0));
    for (int c = 0; c < 2; ++c) {
        CSmsSynthesizer& synth = *synths[c];
        const int hop = synth.GetHopSize();
        CSmsFrame* frame[1] = {frames[c]};
        synth.AddFramesToSpectrum(parts, synth.GetSpectrum().data(), synth.GetSamplingRate(),
                                  TruncateToInt(2.0f * nyquist), hop, hop, 1, frame, frame, 0, 0.0f);
        // InverseFft takes the address of the pointer and may redirect it, so the samples are read
        // through signal from here on.
        float* signal = synth.GetSpectrum().data();
        synth.GetSpectralProcessor().InverseFft(&signal, hop);
        std::vector<float>& accumulator = synth.GetAccumulator();
        // The two halves are swapped while adding, which puts the middle of the windowed frame at
        // the middle of the accumulator. With a hop of 256, signal[256] goes to accumulator[0] and
        // signal[0] to accumulator[256]; both buffers need at least two hops of samples.
        for (int i = 0; i < hop; ++i) {
            accumulator[i] += signal[hop + i];
            accumulator[hop + i] += signal[i];
        }
        CSmsSynthesizer::ConvertHop(accumulator, synth.GetOutputBlock(), hop);
    }
    CSmsSynthesizer& leader = *left_;
    // The count is read before CountHop runs below, so the first hop mixes nothing: its leading
    // half has no earlier frame to overlap with. Output therefore lands one hop behind the
    // leader's position, at the same place in both sounds.
    if (leader.GetFramesSynthesized() >= 1 && (leader.GetOutputFlags() & CSmsSynthesizer::kSoundOutput)) {
        // Each channel only when its sound exists.
        const int at = leader.GetOutputPosition() - leader.GetHopSize();
        for (CSmsSynthesizer* synth : synths)
            if (CSound* sound = synth->GetOutputSound()) {
                sound->MixSamples(synth->GetOutputBlock().data(), synth->GetHopSize(), at);
                synth->CountClipped(synth->GetOutputBlock(), synth->GetHopSize());
            }
    }
    // Both channels count the hop even when nothing was mixed, which keeps their counters in step.
    for (CSmsSynthesizer* synth : synths)
        synth->CountHop();
    return 0;
}
