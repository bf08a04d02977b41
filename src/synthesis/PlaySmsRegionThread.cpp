/*
 * Loops over a region's frames, synthesising one per pass and stepping the region time by the
 * frame period until it runs past the end and returns to 0. Each pass builds a fresh frame,
 * settles its pitch and level, optionally replaces its content by a shaped residual, and hands it
 * to the synthesiser. Replacement regions arrive through an atomic pointer, taken between frames
 * so that a region is not deleted while a frame is being read from it. The jitter base doubles as
 * a flag: 0 means the mean pitch must be worked out again.
 */
#include "synthesis/PlaySmsRegionThread.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Units.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr double kConstant = 123456.0; // the time that makes a parameter one constant value
constexpr unsigned kRowOneModel = CSmsFrame::Excitation1 | CSmsFrame::Resonances1 | CSmsFrame::ShapeResidual1;

// The mean of value(frame) over the region's frames for which it gives true; 0 without any.
template <typename Value> float MeanOverFrames(const CSmsRegion& region, Value value)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < region.GetFrameCount(); ++i) {
        float v = 0.0f;
        if (const CSmsFrame* frame = region.GetFrame(i); frame && value(*frame, &v)) {
            sum += v;
            ++count;
        }
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

// The region's mean pitch in cents (re 440 Hz): its statistic when computed, else the mean of its
// frames' pitches.
float MeanPitchInCents(const CSmsRegion& region)
{
    if ((region.GetStatisticsMask() & 0x2) && std::isfinite(region.GetStatistics().pitch))
        return region.GetStatistics().pitch;
    // Averaging in cents gives the geometric mean: 220 and 880 Hz are -1200 and 1200 cents, so the
    // result is 0 cents, or 440 Hz, not 550. Frames without a positive pitch are left out.
    return MeanOverFrames(region, [](const CSmsFrame& frame, float* cents) {
        const float hz = (frame.GetFlags() & CSmsFrame::Pitch) ? FinitePitch(frame.GetPitch()) : 0.0f;
        *cents = hz > 0.0f ? HzToCents(hz) : 0.0f;
        return hz > 0.0f;
    });
}

// The region's mean level (dB): its statistic when computed, else the mean of its frames' levels.
float MeanLevel(const CSmsRegion& region)
{
    if ((region.GetStatisticsMask() & 0x8) && std::isfinite(region.GetStatistics().level))
        return region.GetStatistics().level;
    return MeanOverFrames(region, [](const CSmsFrame& frame, float* level) {
        *level = frame.GetLevel();
        return (frame.GetFlags() & CSmsFrame::Level) && std::isfinite(*level);
    });
}

// The pitch in Hz of a frame's pitch value (cents when the frame keeps cents).
float PitchHz(const CSmsFrame& frame)
{
    return (frame.GetFlags() & CSmsFrame::Pitch) ? FinitePitch(frame.GetPitch()) : 0.0f;
}

} // namespace

CPlaySmsRegionThread::CPlaySmsRegionThread()
{
    windowSizeFactor = 4.0f;
}

CPlaySmsRegionThread::~CPlaySmsRegionThread()
{
    // The loop may still be reading the region, so the join comes before either delete.
    StopAndJoin();
    delete replacement_.exchange(nullptr);
    if (ownsRegion)
        delete region;
}

void CPlaySmsRegionThread::ReplaceRegion(std::unique_ptr<CSmsRegion> newRegion)
{
    delete replacement_.exchange(newRegion.release());
}

std::unique_ptr<CSmsRegion> CPlaySmsRegionThread::TakeReplacement()
{
    return std::unique_ptr<CSmsRegion>(replacement_.exchange(nullptr));
}

// Reads the source residual into scratch, copies it into the frame, then adds the frame's row-1
// terms in dB to each bin. The checks before the copy leave the frame untouched, and Run relies on
// that: it compares the flags before and after to learn whether the residual was rebuilt.
void CPlaySmsRegionThread::ResynthesizeResidual(CSmsFrame* frame, const CSmsTrack& source, double t, int frameSize,
                                                float nyquist, CSmsFrame* scratch)
{
    const unsigned flags = frame->GetFlags();
    const double duration = source.GetDuration();
    if (!(flags & kRowOneModel) || !(duration > 0.0) || !std::isfinite(t))
        return;
    scratch->Clear(0xFFFFFFFFu, /*keepMemory=*/1);
    {
        // The source may be a track a window edits while the loop plays.
        platform::Lock lock(source.GetLock());
        // The remainder loops the source: with 2 s of it, t = 5.3 reads at 1.3 s.
        source.GetFrameAtTime(std::fmod(t, duration), scratch, CSmsFrame::kResidualBits, nullptr, frameSize,
                              static_cast<int>(2.0f * nyquist), 1.0f, nullptr, 1);
    }
    const int bins = scratch->GetResidualSize();
    // Two bins are the least that work, since the bin position below divides by bins - 1.
    if (bins < 2 || !scratch->GetResidualMagnitudes())
        return;
    scratch->CopyTo(frame, CSmsFrame::kResidualBits, /*copyTime=*/0);
    float* magnitudes = frame->GetResidualMagnitudes();
    if (!magnitudes || frame->GetResidualSize() != bins)
        return;
    const SmsEpRRow& row = frame->GetEpRRow(1);
    std::vector<const CResonance*> resonances;
    if (flags & CSmsFrame::Resonances1)
        for (int i = 0; i < row.resonanceCount; ++i)
            resonances.push_back(row.resonances[i].get());
    if (flags & (CSmsFrame::Resonances1 | CSmsFrame::Excitation1))
        for (int i = 0; i < row.excitationResonanceCount; ++i)
            resonances.push_back(row.excitationResonances[i].get());
    // Resonances1 with no resonances in the row still counts, which silences every bin;
    // Excitation1 alone without resonances leaves the bins unfiltered.
    const bool withResonances =
        (flags & CSmsFrame::Resonances1) || ((flags & CSmsFrame::Excitation1) && row.excitationResonanceCount > 0);
    const CEnvelope* envelope = (flags & CSmsFrame::ShapeResidual1) ? row.shapeResidual.get() : nullptr;
    for (int i = 0; i < bins; ++i) {
        const double x = static_cast<double>(i) / (bins - 1);
        const double f = x * nyquist;
        double add = 0.0;
        // The slope term is 0 at 0 Hz, where the excitation adds just its gain; with a negative
        // slope the sum tends to gain minus depth as f rises.
        if (flags & CSmsFrame::Excitation1)
            add += row.excitationGain + row.excitationSlopeDepth * (std::exp(row.excitationSlope * f) - 1.0);
        if (envelope)
            add += envelope->GetValue(x);
        if (withResonances) {
            double h = 0.0;
            for (const CResonance* r : resonances)
                if (r)
                    h += r->GetLinearResponse(f);
            // Zero, negative and NaN sums have no usable logarithm, so the bin gets the lowest
            // float as silence.
            if (!(h > 0.0)) {
                magnitudes[i] = -FLT_MAX;
                continue;
            }
            // Responses are summed as linear amplitudes and 32768 stands for 0 dB: h = 16384 adds
            // about -6.02 dB.
            add += 20.0 * std::log10(h / 32768.0);
        }
        const double value = magnitudes[i] + add;
        magnitudes[i] = std::isfinite(value) && value > -FLT_MAX ? static_cast<float>(value) : -FLT_MAX;
    }
    frame->Clear(CSmsFrame::kSinusoidalComponents, /*keepMemory=*/0);
}

void CPlaySmsRegionThread::Run()
{
    using namespace SynthesisParam;
    if (!region || region->GetFrameCount() == 0)
        return;
    PrepareRegionParams(&params);
    const std::unique_ptr<CSmsSynthesizer> synthesizer = MakeSynthesizer(&params);
    const std::vector<double>& jitterTable = PitchJitterTable();
    const int jitterLength = static_cast<int>(jitterTable.size());
    double time = 0.0;
    int jitterIndex = 0;
    jitterBase_.store(0.0f);
    if (realtimeWindow)
        realtimeWindow->ClearRunningSum();
    ResetFeed();
    CSmsFrame scratch;
    for (;;) {
        auto frame = std::make_unique<CSmsFrame>();
        region->GetFrameAtTime(time, frame.get(), CSmsFrame::kComponentBits, nullptr, 128, 44100, 1.0f, nullptr, 1);
        const CEnvelope* shape = region->GetEnvelope(0);
        if (shape && shape->GetCount() > 4 && frame->GetSpectralShape())
            shape->CopyTo(frame->GetSpectralShape());
        const bool oneFrame = region->GetFrameCount() == 1;
        // A one-frame region takes this path even with averagePitch off, so its pitch can still be
        // jittered.
        if (averagePitch || oneFrame) {
            if (oneFrame) {
                // The frame's own pitch value, in the frame's own unit.
                const CSmsFrame* only = region->GetFrame(0);
                const unsigned unit = only->GetFlags() & CSmsFrame::PitchInCents;
                frame->SetFlags((frame->GetFlags() & ~CSmsFrame::PitchInCents) | unit);
                frame->SetStoredPitch(only->GetStoredPitch());
            }
            if (PitchHz(*frame) > 0.0f && jitter) {
                if (jitterBase_.load() == 0.0f)
                    jitterBase_.store(MeanPitchInCents(*region));
                // A base of -1200 cents with an offset of 12 gives -1188 cents, about 221.5 Hz for
                // a frame that keeps Hz.
                const float cents = static_cast<float>(jitterBase_.load() + jitterTable[jitterIndex]);
                jitterIndex = (jitterIndex + 1) % jitterLength;
                // The jittered value is in cents; a frame that keeps Hz gets it converted.
                frame->SetStoredPitch((frame->GetFlags() & CSmsFrame::PitchInCents) ? cents : CentsToHz(cents));
            }
        }
        if (averageAmplitude)
            frame->SetLevel(MeanLevel(*region));
        if (!frequencyDeviation) {
            params.SetParameter(Enhance, 150.0f, kConstant);
            frame->Clear(CSmsFrame::SineFrequencies, /*keepMemory=*/0);
        }
        // Read now because the frame is moved into the synthesiser below, while CountPass and
        // FeedRealtimeWindow still need its pitch.
        const float pitch = PitchHz(*frame);
        // Set again on each pass, because a rebuilt residual leaves Type at 2.
        params.SetParameter(Type, 1.0f, kConstant);
        if (const int align = phaseAlign.load(); align >= 0)
            params.SetParameter(PhaseAlign, static_cast<float>(align), kConstant);
        if (epRSourceTrack && (frame->GetFlags() & kRowOneModel)) {
            // The source runs on output time, not region time, so its residual does not restart
            // when the region loops: 300 frames of 0.005 s put it at 1.5 s.
            const double t = synthesizer->GetFramesSynthesized() * framePeriod;
            const unsigned before = frame->GetFlags();
            ResynthesizeResidual(frame.get(), *epRSourceTrack, t, synthesizer->GetHopSize(), nyquist, &scratch);
            if (frame->GetFlags() != before)
                params.SetParameter(Type, 2.0f, kConstant);
        }
        synthesizer->SynthesizeFrame(std::move(frame), nullptr, nyquist, nullptr);
        CountPass(pitch);
        time += framePeriod;
        if (time > region->GetDuration())
            time = 0.0;
        // A stop is seen before the swap, so a region still waiting stays in the slot for
        // TakeReplacement or the destructor.
        if (StopRequested())
            break;
        if (CSmsRegion* taken = replacement_.exchange(nullptr)) {
            if (ownsRegion)
                delete region;
            // From here on the region is the player's own, even if the first one belonged to the
            // creator.
            region = taken;
            ownsRegion = 1;
            jitterBase_.store(0.0f);
            if (!keepTimeOnReplace || time > region->GetDuration())
                time = 0.0;
        }
        // An empty replacement ends the loop, as an empty region does at the start.
        if (!region || region->GetFrameCount() == 0)
            break;
        FeedRealtimeWindow(*synthesizer, pitch);
    }
    CutRealTimeOutput(*synthesizer);
}
