// Pulse synthesis: a track prepared for it (a single-period pulse spectrum in each voiced frame's
// residual, the analysed residual kept aside, the pulse phase and band values in the feature record)
// re-synthesised as a train of pulses one period of the transposed fundamental apart, with breath
// noise from the breathiness preset and, in unvoiced frames, the kept residual. The whole-track
// driver builds an output-to-input time map; the per-frame operation places the pulses, builds the
// frame's complex spectrum and emits one hop.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/SynthesisProgress.h"

namespace {

constexpr double kMapScale = 1000.0; // both axes of the time map are in units of 1000 s
constexpr float kLowestPulsePitch = 35.0f;
constexpr double kPulseGain = 45.0891702 * 2048.0;
constexpr int kPulsePhaseWord = 134;
constexpr int kFirstBandValue = SmsFrameFeatures::kBandEnergies; // values 11 .. 24
constexpr int kSteadyBands = 14;
constexpr int kBreathFirstFrame = 170;
constexpr int kBreathFrames = 175;
constexpr double kFrequencyScale = 22050.0;
constexpr double kCentsPerNeper = 1731.2340490668694; // 1200 / ln 2

bool IsVoiced(const CSmsFrame* frame)
{
    return frame && (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f;
}

float PitchOf(const CSmsFrame* frame)
{
    return IsVoiced(frame) ? frame->GetPitch() : 0.0f;
}

// The frame of the track at input time t (its content, read into scratch for a disk-cached track);
// null when the track has no frame there.
const CSmsFrame* FrameAt(const CSmsTrack& track, double t, CSmsFrame* scratch)
{
    // Both lookups return 0 on success, and the frame lookup counts time from the start of the
    // region. For a disk-cached track the result lies in scratch, so the caller must keep scratch
    // alive as long as it uses the pointer.
    int region = 0;
    if (track.GetRegionIndexAtTime(t, &region) != 0)
        return nullptr;
    const CSmsRegion* holder = track.GetRegion(region);
    int index = 0;
    if (!holder || holder->GetFrameIndexAtTime(t - track.GetRegionStart(region), &index, nullptr) != 0)
        return nullptr;
    return holder->GetFrameContent(index, scratch);
}

// The frames around input time t and the fraction between them (b is a when the fraction is 0).
struct FramePair {
    // These may point into the scratch frames below, so use a pair where it was filled and do not
    // copy it.
    const CSmsFrame* a = nullptr;
    const CSmsFrame* b = nullptr;
    float fraction = 0.0f;
    CSmsFrame scratchA;
    CSmsFrame scratchB;
};

// Reads the pair in the region that holds t (region-relative times), which for a track of one region
// is its first region. False when there is none.
bool ReadPair(const CSmsTrack& track, double t, FramePair* pair)
{
    pair->a = pair->b = nullptr;
    pair->fraction = 0.0f;
    int region = 0;
    if (track.GetRegionIndexAtTime(t, &region) != 0)
        return false;
    const CSmsRegion* holder = track.GetRegion(region);
    int index = 0;
    float fraction = 0.0f;
    if (!holder || holder->GetFrameIndexAtTime(t - track.GetRegionStart(region), &index, &fraction) != 0)
        return false;
    pair->a = holder->GetFrameContent(index, &pair->scratchA);
    // At the last frame of a region b falls back to a while the fraction stays above 0. Blending
    // the two then gives a back unchanged, so callers need no special case for the end.
    const bool next = fraction > 0.0f && index + 1 < holder->GetFrameCount();
    pair->b = next ? holder->GetFrameContent(index + 1, &pair->scratchB) : pair->a;
    pair->fraction = fraction;
    return pair->a != nullptr && pair->b != nullptr;
}

// The pitch at input time t: the mean of the pair's pitches in cents when both are voiced, else the
// voiced one's, else 0.
float PitchAt(const CSmsTrack& track, double t)
{
    FramePair pair;
    if (!ReadPair(track, t, &pair))
        return 0.0f;
    // The fraction plays no part here. A mean in cents is a geometric mean in Hz: 220 and 440 Hz
    // give about 311 Hz, not 330.
    if (IsVoiced(pair.a) && IsVoiced(pair.b))
        return CentsToHz((pair.a->GetPitchInCents() + pair.b->GetPitchInCents()) / 2.0f);
    if (IsVoiced(pair.a))
        return pair.a->GetPitch();
    return PitchOf(pair.b);
}

// A frame whose band values say it is steady: more than 5 of the first 14 at -99 dB or more, their
// truncated mean at most 2 in magnitude.
bool IsSteady(const CSmsFrame* frame)
{
    const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    if (!features)
        return false;
    int counted = 0;
    long long sum = 0;
    for (int b = 0; b < kSteadyBands; ++b) {
        const float v = features->value[kFirstBandValue + b];
        // This keeps out NaN and huge values, for which the conversion to int below would be
        // undefined.
        if (!(v > -1e9f && v < 1e9f))
            continue;
        const int value = static_cast<int>(v);
        // The conversion truncates towards zero, so -99.9 becomes -99 and counts, while -100.5
        // becomes -100 and does not.
        if (value > -100) {
            sum += value;
            ++counted;
        }
    }
    // The count is tested first, which also keeps the division from meeting a zero. Six bands that
    // sum to 11 give 1.83 and pass; a sum of 13 gives 2.17 and fails.
    return counted > 5 && std::fabs(static_cast<double>(sum) / counted) <= 2.0;
}

// The residual arrays of a frame when both hold at least bins values.
bool HasResidual(const CSmsFrame* frame, int bins)
{
    return frame && frame->GetResidualMagnitudes() && frame->GetResidualPhases() && frame->GetResidualSize() >= bins;
}

// The two switches of the lead voice's maps: an identity timbre map, a stretch of exactly 1.
bool IsTwoPointEnvelope(const CEnvelope* envelope, float first, float last)
{
    // The match is exact in point count and values: a constant stretch of 1 drawn with three
    // points does not qualify and takes the general path.
    return envelope && envelope->GetPointCount() == 2 && envelope->GetValueAt(0) == first &&
           envelope->GetValueAt(1) == last;
}

// The shaping of the breath noise over frequency common to both variants (steps of 1500 / 3000 Hz
// and the 11 c dB hump up to 15 kHz).
double BreathTilt(double f, double c)
{
    // The pieces meet at their corners, so the curve has no steps there. At 2000 Hz with c = 0 the
    // result is 2 dB; at 3250 Hz with c = 1 only the hump is left, 11 * 0.5 = 5.5 dB.
    double L = 0.0;
    if (f < 1500.0)
        L += 3.0;
    else if (f < 3000.0)
        L += (3000.0 - f) * 0.002;
    if (f < 6500.0)
        L += 11.0 * c * f / 6500.0;
    else if (f < 15000.0)
        L += 11.0 * c * (15000.0 - f) / 8500.0;
    return L;
}

// Adds amplitude 32768 10^(L / 20) at phase into bin k of the complex accumulators.
void AddBin(float* re, float* im, int k, double L, double phase)
{
    // Written as a negated comparison so that NaN is dropped along with minus infinity; one such
    // value would otherwise stay in the accumulators.
    if (!(L > -FLT_MAX))
        return;
    const double a = DbToAmplitude(static_cast<float>(L));
    re[k] += static_cast<float>(a * std::cos(phase));
    im[k] += static_cast<float>(a * std::sin(phase));
}

} // namespace

// Turns an output time in seconds into an input time by linear interpolation in the map. It takes
// the spacing from point 1 and computes the index instead of searching, so it depends on the even
// grid that BuildPulseTimeMap lays. With a 5 ms period, t = 12 ms gives q = 2.4: 40% of the way
// from point 2 to point 3. Times at or before 0 give the first value.
double CSmsSynthesizer::MapPulseTime(const CEnvelope& timeMap, double t)
{
    const int n = timeMap.GetPointCount();
    if (n < 2)
        return 0.0;
    double x1 = 0.0;
    float y = 0.0f;
    timeMap.GetPoint(1, &x1, &y);
    const double x = t / kMapScale;
    if (x <= 0.0 || !(x1 > 0.0))
        return kMapScale * timeMap.GetValueAt(0);
    // The output frames lie on a uniform grid: index directly; past the last frame the map's end.
    const double q = x / x1;
    if (!(q < n - 1))
        return kMapScale * timeMap.GetValueAt(n - 1);
    const int i = static_cast<int>(q);
    const double a = timeMap.GetValueAt(i);
    const double b = timeMap.GetValueAt(i + 1);
    return kMapScale * (a + (b - a) * (q - i));
}

// Walks the selection one output frame at a time: u is the input offset reached, o the output
// time, and each pass adds one point. The stretch decides how far u moves while o moves by exactly
// one period. An empty selection yields only the closing point, from which the driver makes no
// frames.
void CSmsSynthesizer::BuildPulseTimeMap(const CSmsTrack& track, const TrackSelection& selection,
                                        const CEnvelope& stretch, CEnvelope* timeMap) const
{
    ConfigurePointEnvelope(timeMap, CEnvelope::kLinear, -20000.0f, 20000.0f);
    const double period = framePeriod_;
    const double S = selection.length;
    double u = 0.0, previous = 0.0, o = 0.0;
    while (u < S) {
        timeMap->AddPoint(o / kMapScale, static_cast<float>((selection.start + u) / kMapScale));
        o += period;
        double step = NextInputStep(stretch, previous, u, S, period);
        CSmsFrame scratch;
        if (IsSteady(FrameAt(track, selection.start + u, &scratch)))
            step = period; // steady frames are not stretched
        previous = u;
        u += step;
    }
    // The closing point is the end of the selection plus 1e-8 map units, which is 10 microseconds.
    // Its x of 1.0 is off the grid; MapPulseTime reaches it by index, one period after the last
    // grid point.
    timeMap->AddPoint(1.0, static_cast<float>((selection.start + S) / kMapScale + 1e-8));
}

// Runs the whole selection and returns 0, also when playback is stopped midway; it returns 1 when
// the track, the parameters or the stretch envelope cannot be had. Those checks come before
// BeginTrackRun, so each run that is begun reaches EndTrackRun.
int CSmsSynthesizer::SynthesizeTrackWithPulses(CSmsTrack* track, int keepHybrid)
{
    if (!track || !params_)
        return 1;
    CSynthesisParams& set = *params_;
    if (!pulseTrain_) {
        pulseTrain_ = std::make_unique<PulseTrainState>();
        pulseTrain_->Allocate();
    }
    const TrackSelection selection =
        SelectTimes(set.BeginSelectionTime, set.EndSelectionTime, track->GetDuration(), framePeriod_);
    if (set.Hybridize && !keepHybrid)
        set.SetParameter(SynthesisParam::Hybridize, 0.0f, 0.0);
    CEnvelope* stretch = nullptr;
    if (set.GetEnvelope(SynthesisParam::TimeStretch, &stretch) != 0 || !stretch)
        return 1;
    BeginTrackRun(*track);
    const bool realTime = (outputFlags_ & kRealTimeOutput) != 0;
    const bool trackOutput = (outputFlags_ & kTrackOutput) != 0;
    CSynthesisProgress progress((outputFlags_ & (kSoundOutput | kTrackOutput)) != 0, selection.length);
    const int bins = spectral_.GetFftSize() + 1;
    auto makeFrame = [bins]() {
        auto frame = std::make_unique<CSmsFrame>();
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kResidualBits;
        request.sineCount = 400;
        request.residualSize = bins;
        request.zeroFill = 1;
        frame->Allocate(request);
        return frame;
    };
    // With track output each frame is handed over to the output track and needs its own
    // allocation. Otherwise this one frame serves the whole run and is cleared between hops with
    // its memory kept.
    std::unique_ptr<CSmsFrame> work = trackOutput ? nullptr : makeFrame();

    CEnvelope timeMap;
    BuildPulseTimeMap(*track, selection, *stretch, &timeMap);
    const float nyquist = track->GetNyquistFrequency();
    // One output frame per inner point of the map: a selection shorter than a frame, whose map has no
    // grid to read, still ends after its one frame.
    const int frames = timeMap.GetPointCount() - 1;
    double u = 0.0;
    for (int k = 0; k < frames && u < selection.length; ++k) {
        if (trackOutput) {
            SynthesizePulseFrame(timeMap, *track, makeFrame(), nyquist);
        } else {
            work->AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/1);
            SynthesizePulseFrame(timeMap, *track, work.get(), nyquist);
            work->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
        }
        progress.Step(u, static_cast<double>(outputPosition_) / samplingRate_);
        if (realTime) {
            StepDisplay();
            if (GetPlayState() != kPlaying)
                break;
        }
        // The position is read back from the map by the frame counter, not summed up step by step,
        // so this loop and SynthesizePulseFrame see the same input time for the same frame. The
        // map holds absolute track times, hence the subtraction of the selection's start.
        u = MapPulseTime(timeMap, framesSynthesized_ * framePeriod_) - selection.start;
    }

    work.reset();
    EndTrackRun();
    return 0;
}

// Owning variant: it synthesises through the raw pointer and then either moves the frame into the
// output track or, without track output, frees it on return.
int CSmsSynthesizer::SynthesizePulseFrame(const CEnvelope& timeMap, const CSmsTrack& track,
                                          std::unique_ptr<CSmsFrame> out, float nyquist)
{
    CSmsFrame* frame = out.get();
    SynthesizePulseFrame(timeMap, track, frame, nyquist);
    if ((outputFlags_ & kTrackOutput) && outputTrack_) {
        // By now the frame's hop has been emitted, so its start lies one hop before the output
        // position.
        frame->SetTime(static_cast<double>(outputPosition_ - GetHopSize()) / samplingRate_);
        frame->Normalize(PitchOf(frame) > 0.0f ? 0x3F : 0x3D, transformer_.GetNyquist(), 0);
        // Read before the move below, after which the frame belongs to the track.
        lastSynthesizedTime_ = frame->GetTime();
        outputTrack_->AddFrame(std::move(out));
    }
    return 0;
}

// Makes one hop: maps the output time to the input, fills the frame's residual with pulses and
// breath or with the kept residual, and sends it through the inverse transform and overlap-add.
// CountHop has to come last, since the output time and the breath frame are both derived from
// framesSynthesized_. With a null frame or no parameters it returns 0 and emits nothing.
int CSmsSynthesizer::SynthesizePulseFrame(const CEnvelope& timeMap, const CSmsTrack& track, CSmsFrame* out,
                                          float nyquist)
{
    if (!out || !params_)
        return 0;
    // Repeated from the track driver because this method can also be entered without it.
    if (!pulseTrain_) {
        pulseTrain_ = std::make_unique<PulseTrainState>();
        pulseTrain_->Allocate();
    }
    CSynthesisParams& set = *params_;
    using namespace SynthesisParam;
    const int hop = GetHopSize();
    const double tOut = framesSynthesized_ * framePeriod_;
    const double tIn = MapPulseTime(timeMap, tOut);
    // Declared at this level because current may point into it and is used until the end of the
    // method.
    CSmsFrame currentScratch;
    const CSmsFrame* current = FrameAt(track, tIn, &currentScratch);
    const float f0 = PitchOf(current);
    ShiftAccumulator(accumulator_, spectrum_, hop);

    const float rho = static_cast<float>(set.GetValue(HLNLeadVoice_PitchTransposition, tIn));
    set.SetParameter(HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
    const CEnvelope* timbreMap = nullptr;
    set.GetEnvelope(HLNLeadVoice_TimbreMapping, &timbreMap);
    const CEnvelope* stretch = nullptr;
    set.GetEnvelope(TimeStretch, &stretch);
    // The three switches differ. unitStretch needs the whole envelope to be the two-point constant
    // 1, while noExpansion looks only at the value at tIn. A stretch of 0.5 therefore sets
    // noExpansion but not unitStretch.
    const bool identityMap = !timbreMap || IsTwoPointEnvelope(timbreMap, 0.0f, 1.0f);
    const bool unitStretch = IsTwoPointEnvelope(stretch, 1.0f, 1.0f);
    const bool noExpansion = set.GetValue(TimeStretch, tIn) < 1.00000001;

    if (out->GetResidualSize() < 2 || !out->GetResidualMagnitudes() || !out->GetResidualPhases())
        out->AllocateResidual(spectral_.GetFftSize() + 1, CSmsFrame::kResidualBits, /*zeroFill=*/1);
    const int bins = out->GetResidualSize();
    // The pitch limit applies to the pulses alone. A frame at 30 Hz restarts the train and adds no
    // pulse, yet still gets breath noise below.
    if (f0 > kLowestPulsePitch && rho > 0.0f) {
        // From here to the conversion further down, the magnitude array holds real parts and the
        // phase array imaginary parts. Contributions can then simply be added, which dB and phase
        // values would not allow.
        std::fill_n(out->GetResidualMagnitudes(), bins, 0.0f);
        std::fill_n(out->GetResidualPhases(), bins, 0.0f);
        AddPulses(timeMap, track, out, f0, rho, tOut, current, identityMap, noExpansion);
    } else {
        RestartPulseTrain(out);
    }
    if (f0 > 0.0f && rho > 0.0f)
        AddBreathNoise(track, out, current, f0, rho, tIn, unitStretch);

    // An unvoiced frame sounds its kept residual.
    if (current && !(f0 > 0.0f)) {
        const std::vector<float>& kept = current->GetKeptResidualMagnitudes();
        const std::vector<float>& keptPhases = current->GetKeptResidualPhases();
        const int n = std::min({static_cast<int>(kept.size()), static_cast<int>(keptPhases.size()), bins});
        float* re = out->GetResidualMagnitudes();
        float* im = out->GetResidualPhases();
        // This assigns rather than adds: with f0 at 0 neither pulses nor breath have been written.
        // Bins past the end of the kept arrays stay at the zeros set by RestartPulseTrain.
        for (int k = 0; k < n; ++k) {
            const double a = DbToAmplitude(kept[k]);
            re[k] = static_cast<float>(a * std::cos(keptPhases[k]));
            im[k] = static_cast<float>(a * std::sin(keptPhases[k]));
        }
    }

    if ((outputFlags_ & kTrackOutput) && outputTrack_) {
        out->AllocatePitch(0);
        // Cents relative to 440 Hz: 220 Hz is stored as -1200. The source pitch f0 is written,
        // without the transposition rho.
        out->SetStoredPitch(f0 > 0.0f ? static_cast<float>(kCentsPerNeper * std::log(f0 / 440.0)) : kNoValue);
        out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
    }
    // Leaves only the residual to be rendered.
    out->Clear(CSmsFrame::kSineBits, /*keepMemory=*/1);

    // The complex spectrum into the synthesis spectrum; an engine outside the SPP mode reads the
    // residual as dB and phases, so it gets them in that form.
    if (!spectral_.GetSppSynthesis()) {
        float* re = out->GetResidualMagnitudes();
        float* im = out->GetResidualPhases();
        for (int k = 0; k < bins; ++k) {
            const float a = std::hypot(re[k], im[k]);
            const float phase = std::atan2(im[k], re[k]);
            re[k] = AmplitudeToDb(a);
            im[k] = phase;
        }
    }
    const int type = static_cast<int>(set.GetValue(Type, 0.0));
    const double frameTime = out->GetTime();
    const int comb = static_cast<int>(set.GetValue(ResCombFilter, frameTime));
    const float combPitch = f0 > 0.0f ? static_cast<float>(set.GetValue(FreqSine, frameTime)) * f0 : 0.0f;
    CSmsFrame* frames[1] = {out};
    CSmsFrame* previous[1] = {&previousFrames_[0]};
    AddFramesToSpectrum(type, spectrum_.data(), samplingRate_, TruncateToInt(2.0f * nyquist), hop, hop, 1, frames,
                        previous, comb, combPitch);
    float* signal = spectrum_.data();
    // The transform gets the address of the pointer, so the overlap-add must go on with signal and
    // not with spectrum_.
    spectral_.InverseFft(&signal, hop);
    OverlapAddSignal(signal, accumulator_);
    ConvertHop(accumulator_, outputBlock_, hop);
    EmitHop();
    lastSynthesizedTime_ = out->GetTime();
    CountHop();
    return 0;
}

// Ends the current train, so that the next pulsed frame seeds a new one from its own phase value,
// and zeroes the output spectrum. The partial phase corrections are cleared only if pulses were
// stored, that is once per break and not in each frame of it. pulseTrain_ must already be
// allocated.
void CSmsSynthesizer::RestartPulseTrain(CSmsFrame* out)
{
    PulseTrainState& train = *pulseTrain_;
    if (voiceEffects_) {
        if (train.count > 0)
            std::fill(voiceEffects_->partialPhaseCorrections.begin(), voiceEffects_->partialPhaseCorrections.end(),
                      0.0);
        voiceEffects_->pulsePattern.Reset();
        voiceEffects_->voicePhases[0] = 0.0;
        voiceEffects_->fundamentalAlignmentPhase = 0.0f;
    }
    train.count = 0;
    train.index = 0;
    std::fill_n(out->GetResidualMagnitudes(), out->GetResidualSize(), 0.0f);
    std::fill_n(out->GetResidualPhases(), out->GetResidualSize(), 0.0f);
}

// Extends the stored train until it covers this frame's window, then adds every pulse inside the
// window as a copy of the source spectrum shifted to the pulse's time. The train outlives the
// frame: overlapping frames find a pulse at the same absolute time, and so their copies of it line
// up in the overlap-add. Needs f0 and rho above 0, which the caller checks.
void CSmsSynthesizer::AddPulses(const CEnvelope& timeMap, const CSmsTrack& track, CSmsFrame* out, float f0, float rho,
                                double tOut, const CSmsFrame* current, bool identityMap, bool noExpansion)
{
    PulseTrainState& train = *pulseTrain_;
    const double period = framePeriod_;
    // Half the window, counted in hops: a transform of 2048 with a hop of 256 gives 4, so pulses
    // up to 4 frame periods either side of tOut contribute.
    const double W = (spectral_.GetFftSize() / 2.0) / GetHopSize();
    const double target = static_cast<double>(rho) * f0;
    const double T = 1.0 / target;

    auto store = [&](double time) {
        // A full train drops its oldest pulse. All four arrays shift together so that one index
        // keeps describing one pulse; train.index goes on counting while count stays at capacity.
        if (train.count == PulseTrainState::kCapacity) {
            std::copy(train.times.begin() + 1, train.times.end(), train.times.begin());
            std::copy(train.weights.begin() + 1, train.weights.end(), train.weights.begin());
            std::copy(train.secondWeights.begin() + 1, train.secondWeights.end(), train.secondWeights.begin());
            std::copy(train.extra.begin() + 1, train.extra.end(), train.extra.begin());
            --train.count;
        }
        train.times[train.count] = time;
        train.weights[train.count] = 1.0f;
        train.secondWeights[train.count] = 1.0f;
        ++train.count;
        ++train.index;
    };
    if (train.count == 0) {
        double first = tOut - T;
        if (const SmsFrameFeatures* features = current ? current->GetFeatures() : nullptr) {
            // The value is the part of a source period already elapsed at tOut, and the nearer
            // pulse is chosen. At f0 = 200 Hz (5 ms), 0.8 puts the first pulse 1 ms after tOut and
            // 0.2 puts it 1 ms before. Without features the train starts one transposed period
            // earlier.
            const double v = features->value[kPulsePhaseWord];
            first = v >= 0.5 ? tOut + (1.0 - v) / f0 : tOut - v / f0;
        }
        train.times[0] = first;
        train.weights[0] = train.secondWeights[0] = 1.0f;
        train.count = 1;
        train.index = 1;
    }
    // Pulses lie at least one output sample apart, so that a pitch beyond any sampling cannot make an
    // endless train.
    const double shortest = 1.0 / std::max(samplingRate_, 1);
    auto successor = [&](double time) {
        // The spacing follows the source pitch at the pulse itself, so glides are tracked within a
        // frame: 200 Hz with rho 1.5 gives 1/300 s. Where the track is unvoiced the current
        // frame's period T carries the train on.
        const float pitch = PitchAt(track, MapPulseTime(timeMap, time));
        return time + std::max(pitch > 0.0f ? 1.0 / (static_cast<double>(pitch) * rho) : T, shortest);
    };
    double next = successor(train.times[train.count - 1]);
    // Runs two periods beyond the window. The first time past that limit is not stored; the next
    // frame computes it again from the last stored pulse.
    while (next < tOut + (W + 2.0) * period) {
        store(next);
        next = successor(next);
    }

    const int N = out->GetResidualSize();
    const double binWidth = kFrequencyScale / (N - 1);
    // The level is divided by the source pitch f0, not by the transposed target.
    const double G = kPulseGain / (f0 * spectral_.GetFftSize());
    const CEnvelope* timbreMap = nullptr;
    params_->GetEnvelope(SynthesisParam::HLNLeadVoice_TimbreMapping, &timbreMap);
    float* re = out->GetResidualMagnitudes();
    float* im = out->GetResidualPhases();
    for (int i = 0; i < train.count; ++i) {
        const double t = train.times[i];
        // Old pulses stay in the train until capacity pushes them out, so those behind the window
        // are skipped as well as those ahead of it.
        if (std::fabs(t - tOut) > W * period)
            continue;
        const double delta = t - tOut;
        FramePair pair;
        if (!ReadPair(track, MapPulseTime(timeMap, t), &pair))
            continue;
        const CSmsFrame* A = pair.a;
        const CSmsFrame* B = pair.b;
        float lambda = pair.fraction;
        // Voiced and unvoiced spectra are not blended; the voiced side gets full weight. If
        // neither is voiced, A is kept here and the check below skips the pulse.
        if (lambda > 0.0f) {
            if (!IsVoiced(B)) {
                lambda = 0.0f;
            } else if (!IsVoiced(A)) {
                A = B;
                lambda = 0.0f;
            }
        }
        if (noExpansion) {
            const float pitchA = PitchOf(A);
            double h = 1.5;
            // The tolerance for a level change widens for low voices: 1.5 dB from 100 Hz up, 2.5
            // dB at 75 Hz, 3.5 dB at 50 Hz and below. Beyond it the pulse takes A alone.
            if (pitchA < 100.0f)
                h = 1.5 + 2.0 * std::min((100.0 - pitchA) * 0.02, 1.0);
            if (const SmsFrameFeatures* features = A->GetFeatures())
                if (std::fabs(features->value[SmsFrameFeatures::kLevelChangeDb]) > h)
                    lambda = 0.0f;
        }
        // A frame whose pulse spectrum is missing or smaller than the output adds no pulse.
        if (!IsVoiced(A) || !HasResidual(A, N))
            continue;
        if (lambda > 0.0f && !HasResidual(B, N))
            lambda = 0.0f;
        const float* magA = A->GetResidualMagnitudes();
        const float* phA = A->GetResidualPhases();
        // B itself is not null after ReadPair, but its arrays may be. They are read only while
        // lambda is above 0, which the check above ties to HasResidual.
        const float* magB = B->GetResidualMagnitudes();
        const float* phB = B->GetResidualPhases();
        // A delay of delta seconds is a phase falling linearly with frequency; theta is the turn
        // per bin. With N = 2049 and delta = 1 ms it is about -0.068 rad, so bin 93, near 1000 Hz,
        // turns by about one full cycle.
        const double theta = -kTwoPi * kFrequencyScale * delta / (N - 1);
        for (int k = 0; k < N; ++k) {
            const double x = static_cast<double>(k) / (N - 1);
            const double f = x * kFrequencyScale;
            int m0 = k, m1 = k;
            double mu = 0.0;
            if (!identityMap) {
                // timbreMap cannot be null here, since a null map counts as the identity. The
                // clamp and the min on m1 keep both reads inside the arrays.
                const double m = std::clamp(static_cast<double>(timbreMap->GetValue(x)), 0.0, 1.0) * (N - 1);
                m0 = static_cast<int>(m);
                m1 = std::min(m0 + 1, N - 1);
                mu = m - m0;
            }
            auto read = [&](const float* mag, const float* ph, double* a, double* phi) {
                *a = mag[m0] + (mag[m1] - mag[m0]) * mu;
                *phi = ph[m0] + PhaseDifference(ph[m1], ph[m0]) * mu;
            };
            // Pulse magnitudes are linear amplitudes, unlike the kept residual and the breath
            // preset, which are in dB.
            double a = 0.0, phi = 0.0;
            read(magA, phA, &a, &phi);
            if (lambda > 0.0f) {
                double aB = 0.0, phiB = 0.0;
                read(magB, phB, &aB, &phiB);
                a += (aB - a) * lambda;
                phi += PhaseDifference(phiB, phi) * lambda;
            }
            double g = G;
            // Fades out what lies below the transposed fundamental. With N = 2049 a bin is 10.77
            // Hz, so for a 300 Hz target the gain is 0 below about 235 Hz and full from about 268
            // Hz.
            if (f < target - 3.0 * binWidth)
                g = f < target - 6.0 * binWidth ? 0.0 : g * (f - (target - 6.0 * binWidth)) / (3.0 * binWidth);
            if (g == 0.0)
                continue;
            const double angle = phi + theta * k;
            re[k] += static_cast<float>(a * g * std::cos(angle));
            im[k] += static_cast<float>(a * g * std::sin(angle));
        }
    }
}

// Adds preset noise to the pulses already in the frame, levelled by the frame's spectral shape or,
// without one, by its smoothed residual. Needs f0 and rho above 0 for the logarithms. Does nothing
// without a preset region, its shape or a current frame.
void CSmsSynthesizer::AddBreathNoise(const CSmsTrack& track, CSmsFrame* out, const CSmsFrame* current, float f0,
                                     float rho, double tIn, bool unitStretch)
{
    const CSmsRegion* preset = presets_.breathiness.region;
    const CEnvelope* breathShape = presets_.breathinessShape.get();
    if (!preset || !breathShape || !current)
        return;
    const int hop = GetHopSize();
    // Cycles through preset frames 170 to 344, two per output frame at a hop of 512 and one
    // otherwise. Frame counter 200 gives r = 25, preset frame 195; at a hop of 512 it gives r =
    // 50, frame 220. c rises from 0 to 1 over the cycle and drops back at the wrap.
    const int r = (hop == 512 ? 2 * framesSynthesized_ : framesSynthesized_) % kBreathFrames;
    const double c = r / 174.0;
    CSmsFrame presetScratch;
    const CSmsFrame* P = preset->GetFrameContent(kBreathFirstFrame + r, &presetScratch);
    const int N = out->GetResidualSize();
    // A preset region that is short, or whose frame is smaller than the output, gives no breath.
    if (!HasResidual(P, N))
        return;
    const CEnvelope* timbreMap = nullptr;
    params_->GetEnvelope(SynthesisParam::HLNLeadVoice_TimbreMapping, &timbreMap);
    float* re = out->GetResidualMagnitudes();
    float* im = out->GetResidualPhases();
    const float* presetMagnitudes = P->GetResidualMagnitudes();
    const float* presetPhases = P->GetResidualPhases();

    // Stays empty under a unit stretch, where the current frame alone sets the level. A failed
    // read can also leave null pointers, which the uses below test for.
    FramePair pair;
    if (!unitStretch)
        ReadPair(track, tIn, &pair);
    const CEnvelope* ownShape = current->GetSpectralShape();
    if (ownShape) {
        // Level offset in dB, 6 per octave of transposition and of pitch above 200 Hz: rho = 2
        // adds 6 and f0 = 400 Hz adds another 6. The pitch part is limited, so 100 Hz gives -3 and
        // not -6.
        const double O = 6.0 * std::log2(rho) + std::clamp(6.0 * std::log2(f0 / 200.0), -3.0, 12.0);
        const CEnvelope* shapeA = IsVoiced(pair.a) ? pair.a->GetSpectralShape() : nullptr;
        const CEnvelope* shapeB = IsVoiced(pair.b) ? pair.b->GetSpectralShape() : nullptr;
        for (int k = 0; k < N; ++k) {
            const double x = static_cast<double>(k) / (N - 1);
            const double f = x * kFrequencyScale;
            // Only the voice's own shape is read through the timbre map; the tilt, the breath
            // shape and the preset stay at the true frequency.
            const double y = timbreMap ? timbreMap->GetValue(x) : x;
            double L;
            if (unitStretch) {
                L = ownShape->GetValue(y) + 1.0;
            } else {
                // Leaves the bin practically silent when the first frame of the pair is unvoiced
                // or has no shape, even if the second has one.
                L = -200.0;
                if (shapeA) {
                    L = shapeA->GetValue(y) + 1.0;
                    if (shapeB)
                        L = (shapeB->GetValue(y) + 1.0) * pair.fraction + (1.0 - pair.fraction) * L;
                }
            }
            L = L - 5.0 + O + BreathTilt(f, c);
            // Keeps breath out of the low range: 40 dB down to 3000 Hz, then easing evenly, 20 dB
            // at 5000 Hz and none from 7000 Hz.
            if (f < 3000.0)
                L -= 40.0;
            else if (f < 7000.0)
                L -= (7000.0 - f) * 0.01;
            L = L - breathShape->GetValue(x) + presetMagnitudes[k];
            AddBin(re, im, k, L, presetPhases[k]);
        }
        return;
    }

    // Without a spectral shape: a smoothed envelope of the frame's (or an unvoiced pair's) residual.
    CEnvelope E;
    ConfigurePointEnvelope(&E, CEnvelope::kLinear, -20000.0f, 20000.0f);
    const CSmsFrame* sourceA = nullptr;
    const CSmsFrame* sourceB = nullptr;
    float lambda = 0.0f;
    if (unitStretch) {
        sourceA = current;
    } else if (pair.a && pair.a->GetPitchInCents() <= kNoValue) {
        sourceA = pair.a;
        if (pair.b && pair.b->GetPitchInCents() <= kNoValue) {
            sourceB = pair.b;
            lambda = pair.fraction;
        }
    }
    // NF sets the spacing of the envelope points and must be at least 2 for the division by NF -
    // 1. How far the sources may be read is bounded separately by available, the smaller of their
    // sizes.
    const int NF = current->GetResidualSize();
    const float* magA = sourceA ? sourceA->GetResidualMagnitudes() : nullptr;
    const float* magB = sourceB ? sourceB->GetResidualMagnitudes() : nullptr;
    int available = magA ? sourceA->GetResidualSize() : 0;
    if (magB)
        available = std::min(available, sourceB->GetResidualSize());
    else
        lambda = 0.0f;
    bool added = false;
    if (magA && NF >= 2) {
        // One point per 20 bins, each the mean dB of the 20 bins around it: n = 40 averages bins
        // 30 to 49, while n = 0 has only bins 0 to 9. Points with no source bins in reach are left
        // out.
        for (int n = 0; n < NF; n += 20) {
            const int from = std::max(n - 10, 0);
            const int to = std::min(n + 10, available);
            if (from >= to)
                continue;
            double sum = 0.0;
            for (int j = from; j < to; ++j)
                sum += lambda > 0.0f ? (1.0 - lambda) * magA[j] + lambda * magB[j] : magA[j];
            E.AddPoint(static_cast<double>(n) / (NF - 1), static_cast<float>(sum / (to - from)));
            added = true;
        }
    }
    const int points = E.GetPointCount();
    // Carries the preceding value on to the last point, so the curve runs level to the top; with
    // no averages added the value is 0 dB.
    E.SetValueAt(points - 1, added && points >= 2 ? E.GetValueAt(points - 2) : 0.0f);
    for (int k = 0; k < N; ++k) {
        const double x = static_cast<double>(k) / (N - 1);
        const double f = x * kFrequencyScale;
        double L = E.GetValue(x) + 3.0 + BreathTilt(f, c) + 2.0;
        // The same low cut as in the branch above, but 1000 Hz higher: 40 dB below 4000 Hz, 20 dB
        // at 6000 Hz, none from 8000 Hz. The pitch and transposition offset is not applied in this
        // branch.
        if (f < 4000.0)
            L -= 40.0;
        else if (f < 8000.0)
            L -= (8000.0 - f) * 0.01;
        L = L - breathShape->GetValue(x) + presetMagnitudes[k];
        AddBin(re, im, k, L, presetPhases[k]);
    }
}
