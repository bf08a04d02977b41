/*
 * Sets up and tears down a synthesis job, adds batches of frames into a spectrum and drives the
 * blinking caption icon. The constructor takes the hop and FFT size from the spectral engine,
 * derives the frame period and buffer sizes from them, and then opens the outputs. The output
 * flags are the shared record of what is open: a sound or track output that cannot be opened
 * clears its own bit, so later steps need only test the bits.
 */
#include "synthesis/SmsSynthesizer.h"

#include <algorithm>

#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "platform/Random.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SynthesisDisplay.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceRender.h"
#include "synthesis/WaveOutWriter.h"

namespace {

constexpr int kRandomPhasePoints = 80;

} // namespace

// Gives the arrays their full capacity at once; count, not the vector size, tells how many entries
// are in use.
void PulseTrainState::Allocate()
{
    times.assign(kCapacity, 0.0);
    weights.assign(kCapacity, 0.0f);
    secondWeights.assign(kCapacity, 0.0f);
    extra.assign(kCapacity, 0.0f);
    count = 0;
    index = 0;
}

CSmsSynthesizer::CSmsSynthesizer(CSynthesisParams* params, CSmsFile* outputSms, std::unique_ptr<CSound>* outputSound,
                                 CSmsTrack* track, void* /*unused*/, std::unique_ptr<CSound>* rightSound)
    : spectral_(params, track), transformer_(params, params ? static_cast<int>(params->WindowSize * 0.5f) : 1),
      params_(params)
{
    // Stands in for a missing set, so the rest of the constructor can read its values without
    // testing for null.
    CSynthesisParams defaults;
    const CSynthesisParams& set = params ? *params : defaults;
    if (set.PulseSynthesis) {
        pulseTrain_ = std::make_unique<PulseTrainState>();
        pulseTrain_->Allocate();
    }
    for (CEnvelope* curve : {&harmonicBreathCurve_, &breathinessLevelCurve_})
        ConfigurePointEnvelope(curve, CEnvelope::kLinear, -100.0f, 50.0f);
    // Both modes must be known before the voice-effect state and presets below are built from
    // them.
    stereo_ = set.StereoSynthesis != 0;
    choir_ = set.ChoirTemplateSynthesis != 0;

    const int hop = spectral_.GetFrameSize();
    if (set.SPPSynthesis) {
        voiceEffects_ = std::make_unique<VoiceEffectState>();
        voiceEffects_->Build(stereo_, choir_);
        voiceOutputFrame_ = std::make_unique<CSmsFrame>();
        voiceSpectrum_.assign(std::max(kVoiceEffectSpectrumLength, spectral_.GetFftSize()), 0.0f);
        voiceAccumulator_.assign(2 * hop, 0.0f);
        presets_.Load(choir_);
    }

    samplingRate_ = static_cast<int>(set.SamplingRate);
    transformer_.SetSize(hop);
    // Uses the rate already cut to a whole number, so the period matches the samples really put
    // out: a hop of 128 at 44100 Hz gives about 2.9 ms.
    framePeriod_ = static_cast<double>(hop) / samplingRate_;
    const int fftSize = spectral_.GetFftSize();
    spectrum_.assign(fftSize, 0.0f);
    outputBlock_.assign(fftSize / 2, 0);
    // Room for one period of 60 Hz plus two hops: at 44100 Hz with a hop of 128, 735 + 256 = 991
    // samples.
    combDelayLine_.assign(samplingRate_ / 60 + 2 * hop, 0.0f);
    accumulator_.assign(2 * hop, 0.0f);
    if (stereo_) {
        rightSpectrum_.assign(fftSize, 0.0f);
        rightOutputBlock_.assign(fftSize / 2, 0);
        rightAccumulator_.assign(2 * hop, 0.0f);
    }

    outputPosition_ = 0;
    // Without a set no output bit is on, which is why OpenSoundOutput may use params_ once its
    // first test has passed.
    outputFlags_ = params ? set.SynthesisOutput : 0;
    OpenSoundOutput(outputSound, rightSound);
    if (outputFlags_ & kRealTimeOutput) {
        writer_ = std::make_unique<CWaveOutWriter>();
        // The ring is short: 36 blocks of 128 samples hold about 0.1 s at 44100 Hz.
        writer_->Allocate(hop, kRealTimeBlocks);
        writer_->Open(samplingRate_);
        // Open even when the device refused: the writer then refuses its blocks.
        realTimeOpen_ = true;
    }
    OpenTrackOutput(outputSms);

    ConfigurePointEnvelope(&randomPhaseOffsets_, CEnvelope::kLinear, static_cast<float>(-kPi), static_cast<float>(kPi));
    const double deviation = set.GetValue(SynthesisParam::PhaseAlignRandomDeviation, 0.0);
    // The points lie 0.0125 apart, from 0 to 0.9875. A random value of 0 maps to minus the
    // deviation and 32767 to plus the deviation; a deviation of 0 makes every offset 0.
    for (int i = 0; i < kRandomPhasePoints; ++i)
        randomPhaseOffsets_.AddPoint(i * 0.0125,
                                     static_cast<float>((platform::crand() - 16383.5) / 16383.5 * deviation));
    savedPhases_.assign(10000, 0.0f);
    transformerBuffers_[0].assign(kVoiceEffectPartials, 0.0f);
    transformerBuffers_[1].assign(kVoiceEffectPartials, 0.0f);
    // Comes last because the steps are handed this object, whose voice buffers and presets are
    // filled by now.
    if (voiceEffects_)
        voiceSteps_ = MakeVoiceRenderSteps(*this);
}

void CSmsSynthesizer::SetVoiceRenderSteps(std::unique_ptr<VoiceRenderSteps> steps)
{
    // Outside the voice-effect mode the steps passed in are destroyed on return and the member
    // stays null.
    if (voiceEffects_)
        voiceSteps_ = std::move(steps);
}

CSmsSynthesizer::~CSmsSynthesizer()
{
    // Holds a sound only when a named file was opened without a caller's slot; a sound in a slot
    // outlives the synthesiser.
    ownedSound_.reset();
    if ((outputFlags_ & kRealTimeOutput) && realTimeOpen_ && writer_)
        writer_->Close(/*wait=*/true);
}

// A file name in the set takes precedence over an in-memory sound. Must run after the sampling
// rate is set, as each new sound receives it.
void CSmsSynthesizer::OpenSoundOutput(std::unique_ptr<CSound>* slot, std::unique_ptr<CSound>* rightSlot)
{
    if (!(outputFlags_ & kSoundOutput))
        return;
    // A slot that holds a sound of the caller's is not the synthesiser's to fill or to delete.
    if (slot && *slot) {
        outputFlags_ &= ~kSoundOutput;
        return;
    }
    std::string name;
    params_->GetString(SynthesisParam::OutputSoundFile, &name);
    if (!name.empty()) {
        auto sound = std::make_unique<CSound>(name.c_str());
        sound->SetSampleRate(samplingRate_);
        // Mixing opens the file with its present samples loaded as well as for writing. Either
        // call returns nonzero on failure, and the local pointer then frees the sound, leaving the
        // slot empty.
        const int failed = params_->Mix ? sound->Open(/*loadAll=*/1, /*forWriting=*/1) : sound->OpenForWriting();
        if (failed) {
            outputFlags_ &= ~kSoundOutput;
            return;
        }
        // The plain pointer is taken before the move, which empties the local owner; the object
        // itself stays where it is.
        outputSound_ = sound.get();
        if (slot)
            *slot = std::move(sound);
        else
            ownedSound_ = std::move(sound);
        return;
    }
    // With neither a file name nor a slot, the result would have nowhere to go.
    if (!slot) {
        outputFlags_ &= ~kSoundOutput;
        return;
    }
    *slot = std::make_unique<CSound>(nullptr);
    (*slot)->SetSampleRate(samplingRate_);
    outputSound_ = slot->get();
    // Reached only for an in-memory left channel: the file branch has returned, so a named file
    // gets no second sound here.
    if (stereo_ && rightSlot && !*rightSlot) {
        *rightSlot = std::make_unique<CSound>(nullptr);
        (*rightSlot)->SetSampleRate(samplingRate_);
        rightSound_ = rightSlot->get();
    }
}

void CSmsSynthesizer::OpenTrackOutput(CSmsFile* outputSms)
{
    if (!(outputFlags_ & kTrackOutput))
        return;
    // A missing file or a failed generic leaves the track null, so one test covers all three
    // failures.
    CSmsGeneric* generic = outputSms ? outputSms->AddNewGeneric(-1) : nullptr;
    CSmsTrack* track = generic ? generic->AddNewTrack(-1) : nullptr;
    if (!track) {
        outputFlags_ &= ~kTrackOutput;
        return;
    }
    generic->SetLayoutCode(1); // one track
    track->SetNyquistFrequency(samplingRate_ * 0.5f);
    track->SetFramePeriod(framePeriod_);
    track->AddRegion(std::make_unique<CSmsRegion>(), -1);
    // Borrowed: outputSms must stay alive while the synthesiser uses the track.
    outputTrack_ = track;
}

const char* CSmsSynthesizer::FindDataFile(const char* name)
{
    thread_local std::string path;
    path = FindPresetFile(name ? name : "");
    return path.c_str();
}

int CSmsSynthesizer::AddFramesToSpectrum(int parts, float* spectrum, int rate, int twiceNyquist, int /*unused*/,
                                         int hop, int count, CSmsFrame** frames, CSmsFrame** previous, int comb,
                                         float combPitch)
{
    // Sinusoids need the array of previous frames, but a residual-only call (parts 2) may leave it
    // null.
    if (count <= 0 || !frames || ((parts & 1) && !previous))
        return 0;
    const int fftSize = spectral_.GetFftSize();
    // An FFT size of 1024 gives 512 bins, or 256 when the overlap is 0.
    const int bins = spectral_.GetOverlap() != 0.0f ? fftSize / 2 : fftSize / 4;
    for (int i = 0; i < count; ++i) {
        CSmsFrame* frame = frames[i];
        if (!frame)
            continue;
        const unsigned flags = frame->GetFlags();
        if ((parts & 2) && (flags & CSmsFrame::kResidualBits) && frame->GetResidualSize() >= 1)
            spectral_.AddResidualToSpectrum(frame, spectrum, rate, twiceNyquist / 2, bins, comb, combPitch);
        if ((parts & 1) && (flags & CSmsFrame::kSineBits) && frame->GetFrequencies() && frame->GetMagnitudes())
            spectral_.AddSinesToSpectrum(frame, spectrum, rate, previous[i], bins, hop, spectral_.GetOverlap(), 1.0f);
        // Done after the sinusoids, which are handed the previous frame with its old time. It
        // happens even when the frame added nothing, but not for a null frame.
        if (previous && previous[i])
            previous[i]->SetTime(frame->GetTime());
    }
    return 0;
}

int CSmsSynthesizer::BeginDisplay()
{
    framesPlayed_ = 0;
    if (display_) {
        display_->BeginClientDrawing();
        // Remembers that drawing was begun, so EndDisplay closes only what was opened.
        drawing_ = true;
    }
    return 0;
}

int CSmsSynthesizer::StepDisplay()
{
    // Frames 0 to 2 show the plain icon, 3 to 5 the highlighted one, 6 to 8 the plain one again.
    // The count advances without a display too.
    if (display_)
        display_->DrawCaptionIcon((framesPlayed_ / 3) % 2 == 1);
    ++framesPlayed_;
    return playState_.load() == kPlaying ? 1 : 0;
}

int CSmsSynthesizer::EndDisplay()
{
    if (display_) {
        display_->DrawCaptionIcon(false);
        if (drawing_)
            display_->EndClientDrawing();
    }
    // Cleared so that a second call does not end the drawing twice.
    drawing_ = false;
    return 0;
}
