/*
 * Sings a phonetic track as a loop over output frames. A tempo-scaled sequence of regions is built
 * first, and each frame then asks the singer template for the model at its time, pulls a pulse
 * spectrum and breath noise, shapes both by the model's rows, and passes the merged frame to the
 * SMS synthesiser. Two clocks run through the sequence, one for output frames and one for pulse
 * blocks, and both are rescaled when another thread hands over a re-timed sequence. The frame lock
 * guards the run's state for a whole frame, while a second, briefly held lock guards only the
 * hand-over slot.
 */
#include "epr/EpRSynthesizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRControlValues.h"
#include "epr/EpRTempoThread.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceTables.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/PulseTrainSynthesizer.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Pulse blocks tried for one output frame before the frame goes without a pulse spectrum (an analyser
// that never finishes a frame must not hold the run).
constexpr int kMaxPulseBlocksPerFrame = 4096;

// Sets an envelope parameter to a constant the way the run does for Type: a point at time 0 in time
// mode 1 when the envelope is not sampled, else at the whole-envelope marker.
void SetConstant(CSynthesisParams* params, unsigned id, float value)
{
    CEnvelope* envelope = nullptr;
    if (params->GetEnvelope(id, &envelope) != 0 || !envelope)
        return;
    const double x = !envelope->IsSampleArray() && params->TimeMode == 1 ? 0.0 : CEnvelope::kWholeEnvelope;
    envelope->AddPoint(x, value);
}

// The excitation slope curve of a row of v at f, 0 without the row's excitation.
double SlopeCurve(const CSmsFrame& v, char row, double f)
{
    if (!v.HasExcitation(row))
        return 0.0;
    const SmsEpRRow& epr = v.GetEpRRow(row);
    // In dB and 0 at f = 0. With a depth of 20 and a slope of -0.0005, 2000 Hz gives 20 * (exp(-1)
    // - 1), about -12.6 dB; a negative slope levels off at minus the depth.
    return epr.excitationSlopeDepth * (std::exp(epr.excitationSlope * f) - 1.0);
}

// A linear sum of 32768 is 0 dB and 3276.8 is -20 dB. A sum of zero or less has no logarithm and
// gives the lowest finite float instead of minus infinity.
double SumToDb(double sum)
{
    return sum > 0.0 ? 20.0 * std::log10(sum / 32768.0) : -FLT_MAX;
}

// Adds in double and clamps before narrowing: two -FLT_MAX terms would not fit a float, so a
// silent bin stays at the finite floor however many silent terms are added to it.
float AddDb(float magnitude, double db)
{
    const double v = magnitude + db;
    return v < -FLT_MAX ? -FLT_MAX : static_cast<float>(v);
}

// The split frequency of row 0: 5000 Hz, or the middle of the first pair of resonances around it.
double SplitFrequency(const SmsEpRRow& row)
{
    if (row.resonanceCount >= 2)
        for (int j = 0; j + 1 < row.resonanceCount; ++j) {
            const double low = row.resonances[static_cast<size_t>(j)]->GetFrequency();
            const double high = row.resonances[static_cast<size_t>(j + 1)]->GetFrequency();
            // Both comparisons are strict and only neighbours in list order count. Resonances at
            // 4200 and 5600 Hz give 4900 Hz; a resonance at exactly 5000 Hz forms no pair.
            if (low < CEpRSynthesizer::kSplitFrequency && high > CEpRSynthesizer::kSplitFrequency)
                return (low + high) / 2.0;
        }
    return CEpRSynthesizer::kSplitFrequency;
}

// What the sequence reads of a phonetic region.
float RegionPitch(const CSmsRegion& region)
{
    const float cents = region.GetStatistics().pitch;
    // 0 stands for "no pitch": the statistic is absent from the mask, or its value is a very low
    // marker or not finite. Otherwise the cents are relative to 440 Hz, so -1200 gives 220 Hz.
    if (!(region.GetStatisticsMask() & 0x2) || cents <= -1e30f || !std::isfinite(cents))
        return 0.0f;
    return 440.0f * std::pow(2.0f, cents / 1200.0f);
}

float RegionLevel(const CSmsRegion& region)
{
    return (region.GetStatisticsMask() & 0x8) ? region.GetStatistics().level : 0.0f;
}

bool Named(const CPhoneticDictionary* dictionary, int phoneme, std::initializer_list<const char*> names)
{
    // The range test must come before the cast: the -1000 that RebuildSequence uses for "no
    // neighbour" would wrap to code 24 and could match a real unit.
    if (!dictionary || phoneme < 0 || phoneme > 127)
        return false;
    for (const char* name : names)
        if (dictionary->IsUnitNamed(static_cast<unsigned char>(phoneme), name))
            return true;
    return false;
}

} // namespace

int EpRSequence::RegionAt(double t) const
{
    if (regions.empty())
        return -1;
    // Searches from the end, so a time exactly on a boundary belongs to the later region, and of
    // several regions with the same start the last one wins. Index 0 is not tested because it is
    // the answer for every earlier time.
    for (int i = static_cast<int>(regions.size()) - 1; i > 0; --i)
        if (t >= regions[static_cast<size_t>(i)].start)
            return i;
    return 0;
}

// The two work frames and an empty sequence exist from the start, so the run's methods dereference
// them without null checks.
CEpRSynthesizer::CEpRSynthesizer()
    : pulseFrame_(std::make_unique<CSmsFrame>()), breath_(std::make_unique<CSmsFrame>()),
      sequence_(std::make_unique<EpRSequence>())
{
}

CEpRSynthesizer::~CEpRSynthesizer()
{
    if (ownsTemplate_)
        delete template_;
}

int CEpRSynthesizer::SetSingerTemplate(CSingerTemplate* singerTemplate, int owned)
{
    if (!singerTemplate)
        return 1;
    // Setting the same template again must not delete it, as the pointer stays in use; only the
    // ownership flag changes then. A null argument has already returned, leaving the current
    // template and its ownership as they were.
    if (ownsTemplate_ && template_ != singerTemplate)
        delete template_;
    template_ = singerTemplate;
    ownsTemplate_ = owned;
    return 0;
}

double CEpRSynthesizer::GetSequenceDuration() const
{
    return sequence_ ? sequence_->Duration() : 0.0;
}

bool CEpRSynthesizer::IsUnvoiced(int phoneme) const
{
    // Without a template or a phoneme model every phoneme counts as voiced, so its key is not
    // forced to 0.
    const CPhonemeModel* model = template_ ? template_->GetPhonemeModel() : nullptr;
    return model && model->IsLookedUpByHoarseness(phoneme);
}

// ---- The sequence ----

int CEpRSynthesizer::RebuildSequence(const CSmsTrack* phoneticTrack, double tempo, const CSynthesisParams* params,
                                     const CPhoneticDictionary* dictionary, EpRSequence* sequence)
{
    const double duration = params ? params->GetValue(SynthesisParam::EpRArticulationDuration, 0.0) : 0.0;
    return RebuildSequence(phoneticTrack, tempo, duration, dictionary, sequence);
}

// Walks the track once, pushing regions with their lengths divided by the tempo, and cuts an
// articulation out of each boundary between voiced regions. The sequence is emptied first, so a
// null track or a tempo that is not positive (NaN included) leaves it empty, which has a duration
// of 0 and renders nothing.
int CEpRSynthesizer::RebuildSequence(const CSmsTrack* phoneticTrack, double tempo, double articulationDuration,
                                     const CPhoneticDictionary* dictionary, EpRSequence* sequence)
{
    if (!sequence)
        return 0;
    sequence->regions.clear();
    sequence->vibrato.clear();
    if (!phoneticTrack || !(tempo > 0.0))
        return 0;
    const double halfWidth = articulationDuration * 0.5;
    const int n = phoneticTrack->GetRegionCount();
    auto phonemeOf = [&](int k) {
        // Indices outside the track give -1000, which no signed 8-bit code can equal.
        return k >= 0 && k < n ? static_cast<signed char>(phoneticTrack->GetRegion(k)->GetPhoneticUnit()) : -1000;
    };
    // Set at the start and after each kept silence: the next voiced region then becomes an attack
    // and gets no articulation before it, since there is no voice to join it to.
    bool attack = true;
    for (int k = 0; k < n; ++k) {
        const CSmsRegion& source = *phoneticTrack->GetRegion(k);
        EpRSequenceRegion region;
        region.kind = source.GetKind();
        region.phoneme = phonemeOf(k);
        region.duration = source.GetDuration() / tempo;
        region.pitch = RegionPitch(source);
        region.level = RegionLevel(source);
        if (region.kind == CSmsRegion::kSilence) {
            // A silence of at most two frames is dropped whole and does not arm the attack, so the
            // voice carries on across it. Its time is not given to the neighbours, so the sequence
            // is shorter by it.
            if (source.GetFrameCount() <= 2)
                continue;
            region.pitch = 0.0f;
            region.level = 0.0f;
            attack = true;
            sequence->regions.push_back(region);
            continue;
        }
        if (attack) {
            region.kind = CSmsRegion::kVoicedAttack;
            attack = false;
        } else if (halfWidth > 0.0 && !sequence->regions.empty()) {
            const int previous = phonemeOf(k - 1);
            const int next = k + 1 < n ? phonemeOf(k + 1) : -1000;
            double w = halfWidth;
            // These are half widths in seconds, so 0.022 makes an articulation of 0.044 s. The
            // first match wins, and without a dictionary the requested half width stands.
            if (dictionary) {
                const bool thisNasal = Named(dictionary, region.phoneme, {"m", "n"});
                const bool nextNasal = Named(dictionary, next, {"m", "n"});
                if (thisNasal != nextNasal)
                    w = 0.022;
                else if (Named(dictionary, next, {"b"}))
                    w = 0.0275;
                else if (Named(dictionary, previous, {"s", "ts"}) || Named(dictionary, region.phoneme, {"s", "ts"}) ||
                         Named(dictionary, next, {"s", "ts"}))
                    w = 0.024;
            }
            // Neither neighbour is given more than half of itself.
            EpRSequenceRegion& before = sequence->regions.back();
            // The time is taken equally from both sides, so the total is unchanged. With w = 0.05
            // and regions of 0.4 and 0.06 s, w becomes 0.03, giving 0.37, an articulation of 0.06
            // and 0.03 s, still 0.46 in all. The earlier region may already have been shortened at
            // its front; the limit is half of what is left.
            w = std::min({w, before.duration / 2.0, region.duration / 2.0});
            EpRSequenceRegion articulation = region;
            articulation.kind = CSmsRegion::kVoicedArticulation;
            articulation.duration = 2.0 * w;
            before.duration -= w;
            region.duration -= w;
            region.kind = CSmsRegion::kVoicedSteadyState;
            // The articulation goes in before its region, so the back of the list is always a
            // plain region when the next boundary trims it. The pitch and level copied into the
            // articulation are not used for rendering, which reads the regions on either side.
            sequence->regions.push_back(articulation);
        }
        sequence->regions.push_back(region);
    }
    // Start times can only be summed now, because each boundary shortened a region that was
    // already in the list. The vibrato test also needs the trimmed length: a region of 0.27 s that
    // lost 0.03 s no longer passes 0.25 s.
    double start = 0.0;
    for (EpRSequenceRegion& region : sequence->regions) {
        region.start = start;
        start += region.duration;
        sequence->vibrato.push_back(region.kind != CSmsRegion::kSilence &&
                                            region.kind != CSmsRegion::kVoicedArticulation && region.duration > 0.25
                                        ? 1
                                        : 0);
    }
    return 0;
}

double CEpRSynthesizer::VibratoDepthNearEnd(double depth, double remaining, int nextHoldsVoice)
{
    // The ramp gives 0.5 with 0.2 s left and 0 from 0.1 s on, so the vibrato has died away before
    // the voice moves into the next region. Before a silence, an attack or the end of the sequence
    // the depth passes through unchanged.
    if (nextHoldsVoice && remaining < 0.3)
        return std::max(0.0, (remaining - 0.1) * 5.0);
    return depth;
}

// ---- One frame of the model ----

int CEpRSynthesizer::RenderFrame(CSmsFrame* out, double time, const EpRSequence& sequence, int vary)
{
    using namespace SynthesisParam;
    // An empty sequence, a missing template or a null frame leaves out untouched. Times past the
    // end render the last region.
    const int index = sequence.RegionAt(time);
    if (!out || !template_ || index < 0)
        return 0;
    const double pitchChange = params_ ? params_->GetValue(EpRPitchChange, time) : 1.0;
    const int count = static_cast<int>(sequence.regions.size());
    // Neighbours are clamped to the ends of the list, so the references are valid even for a
    // single region; the tests on index below decide whether they really are neighbours.
    const EpRSequenceRegion& previous = sequence.regions[static_cast<size_t>(std::max(index - 1, 0))];
    const EpRSequenceRegion& current = sequence.regions[static_cast<size_t>(index)];
    const EpRSequenceRegion& next = sequence.regions[static_cast<size_t>(std::min(index + 1, count - 1))];

    if (current.kind == CSmsRegion::kVoicedArticulation && index > 0 && index < count - 1) {
        // The position runs from 0 to 1 across the articulation: 0.015 s into one of 0.06 s is
        // 0.25. The template blends from the previous phoneme to the next one, each with its own
        // level and key, and an unvoiced side gets key 0.
        const double position = current.duration > 0.0 ? (time - current.start) / current.duration : 0.0;
        const float key1 = IsUnvoiced(previous.phoneme) ? 0.0f : static_cast<float>(previous.pitch * pitchChange);
        const float key2 = IsUnvoiced(next.phoneme) ? 0.0f : static_cast<float>(next.pitch * pitchChange);
        template_->GetArticulationFrame(out, static_cast<float>(position), previous.phoneme, previous.level, -60.0f,
                                        key1, next.phoneme, next.level, -60.0f, key2, 1, 1, 1, 1, 0);
    } else {
        const double t = time - current.start;
        const bool unvoiced = IsUnvoiced(current.phoneme);
        // The pitch change scales the key, as it does the articulation keys.
        const float key = unvoiced ? 0.0f : static_cast<float>(current.pitch * pitchChange);
        // The template's slope depth too: a frame that starts empty has no curve of its own to keep, and
        // without the singer's tilt the resonance amplitudes (relative to that curve) are wrong.
        template_->GetPhonemeFrame(out, t, current.phoneme, current.level, -60.0f, key, 1, 1, 1, 1);
        if (!unvoiced && index < static_cast<int>(sequence.vibrato.size()) &&
            sequence.vibrato[static_cast<size_t>(index)] == 1) {
            const double rate = params_ ? params_->GetValue(EpRVibratoRateChange, time) : 1.0;
            double depth = params_ ? params_->GetValue(EpRVibratoDepthChange, time) : 1.0;
            const bool nextHoldsVoice = index < count - 1 && (next.kind == CSmsRegion::kVoicedSteadyState ||
                                                              next.kind == CSmsRegion::kVoicedArticulation);
            depth = VibratoDepthNearEnd(depth, current.duration - t, nextHoldsVoice ? 1 : 0);
            template_->ApplyVibratoFunction(out, t, rate, depth);
        }
    }

    if (vary && (out->GetFlags() & CSmsFrame::kComponentBits)) {
        const std::vector<float>& table = PitchMicroVariationTable(tableNumber_);
        const float pitch = out->GetPitch();
        // The variation is a running product: each call multiplies the last varied pitch by the
        // next table factor, so steps build on each other. A change of the input pitch, or the
        // cleared state at the start of a run, restarts it from the new pitch, so old drift is not
        // carried over. The table position keeps advancing and wraps at the table's end.
        if (variedPitch_ == 0.0f || pitch != lastInputPitch_)
            variedPitch_ = pitch;
        variedPitch_ *= table[static_cast<size_t>(tablePosition_) % table.size()];
        tablePosition_ = static_cast<int>((static_cast<size_t>(tablePosition_) + 1) % table.size());
        lastInputPitch_ = pitch;
        if (out->GetFlags() & CSmsFrame::Pitch) {
            // The varied value is stored as a plain pitch, so the cents flag has to go or the
            // frame would read it in the wrong unit.
            out->SetFlags(out->GetFlags() & ~CSmsFrame::PitchInCents);
            out->SetStoredPitch(variedPitch_);
        }
    }
    const double duration = sequence.Duration();
    // Transform parameters are looked up by the fraction of the sequence, not by seconds: 3 s into
    // a 12 s sequence is 0.25, and it stays 0.25 after a tempo change.
    if (CPhonemeModel* model = template_->GetPhonemeModel())
        model->ApplyTransformParams(out, params_, duration > 0.0 ? time / duration : 0.0, nyquist_);
    return 0;
}

// ---- Spectral shaping ----

namespace {

// The bins' frequencies: i x nyquist / (n - 1).
void BinFrequencies(int n, float nyquist, std::vector<double>* frequencies)
{
    frequencies->resize(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        (*frequencies)[static_cast<size_t>(i)] = n > 1 ? static_cast<double>(i) * nyquist / (n - 1) : 0.0;
}

// Adds the linear responses of a resonance list at the bins first .. n - 1 to sums, in list order.
void AddLinearResponses(const std::unique_ptr<CResonance>* list, int count, const double* f, int first,
                        int n, double* sums, double* scratch)
{
    // The scratch buffer is filled from its index 0 whatever the first bin is, hence the shifted
    // index when adding. With first equal to n nothing is added.
    for (int j = 0; j < count; ++j) {
        ResonanceResponses(*list[j], f + first, n - first, scratch, nullptr);
        for (int i = first; i < n; ++i)
            sums[i] += scratch[i - first];
    }
}

} // namespace

// Row 0 shapes the pulse spectrum y and row 1 the breath noise, both in place and in dB. Either
// frame may be null or lack a residual, and is then skipped. The work buffers are kept per thread,
// so repeated frames reuse their memory and calls on different threads do not share it.
void CEpRSynthesizer::ShapeSpectrum(const CSmsFrame& v, CSmsFrame* y, CSmsFrame* breath, float nyquist)
{
    // Per bin, the resonances are summed in list order as linear values and taken to dB once; the lists are
    // walked one resonance at a time over all bins, which adds in the same order per bin.
    thread_local std::vector<double> f, sums, phases, linear, phase;
    if (y && y->GetResidualMagnitudes()) {
        const int n = y->GetResidualSize();
        float* magnitude = y->GetResidualMagnitudes();
        float* phaseOut = y->GetResidualPhases();
        const SmsEpRRow& row = v.GetEpRRow(0);
        const CEnvelope* shape =
            (v.GetFlags() & CSmsFrame::ShapeResidual0) && row.shapeResidual ? row.shapeResidual.get() : nullptr;
        // With no resonances of either sort the bins get only the slope and shape. Going on with
        // an empty sum would push every bin to the -FLT_MAX floor.
        const bool resonances = v.HasResonances(0) || (v.HasExcitation(0) && row.excitationResonanceCount > 0);
        const int resonanceCount = v.HasResonances(0) ? row.resonanceCount : 0;
        const int excitationCount = v.HasExcitation(0) ? row.excitationResonanceCount : 0;
        const double split = SplitFrequency(row);
        BinFrequencies(n, nyquist, &f);
        for (int i = 0; i < n; ++i) {
            double db = SlopeCurve(v, 0, f[static_cast<size_t>(i)]);
            if (shape)
                db += shape->GetValue(f[static_cast<size_t>(i)] / nyquist);
            magnitude[i] = AddDb(magnitude[i], db);
        }
        if (resonances) {
            // The resonances' phase response counts up to the first bin above the split.
            int phased = 0;
            // The bins are in rising order, so this counts those at or below the split. With 257
            // bins up to 11025 Hz the spacing is about 43.07 Hz; a split of 5000 Hz gives 117
            // phased bins, 0 to 116.
            while (phased < n && !(split < f[static_cast<size_t>(phased)]))
                ++phased;
            sums.assign(static_cast<size_t>(n), 0.0);
            phases.assign(static_cast<size_t>(n), 3.7699111843077517);
            linear.resize(static_cast<size_t>(n));
            phase.resize(static_cast<size_t>(n));
            for (int j = 0; j < resonanceCount; ++j) {
                const CResonance& r = *row.resonances[static_cast<size_t>(j)];
                // One call yields magnitude and phase for the bins below the split; the rest of
                // each resonance is added afterwards by AddLinearResponses, starting at the first
                // bin above it, so no bin counts a resonance twice.
                ResonanceResponses(r, f.data(), phased, linear.data(), phase.data());
                for (int i = 0; i < phased; ++i) {
                    sums[static_cast<size_t>(i)] += linear[static_cast<size_t>(i)];
                    double& p = phases[static_cast<size_t>(i)];
                    p += phase[static_cast<size_t>(i)];
                    while (p < 0.0)
                        p += 2.0 * M_PI;
                }
            }
            AddLinearResponses(row.resonances.data(), resonanceCount, f.data(), phased, n, sums.data(), linear.data());
            // Excitation resonances cover all bins but contribute magnitude only, never phase.
            AddLinearResponses(row.excitationResonances.data(), excitationCount, f.data(), 0, n, sums.data(), linear.data());
            for (int i = 0; i < n; ++i) {
                // Adding before the logarithm matters: two equal responses raise a bin by about 6
                // dB, whereas adding their dB values would multiply them.
                magnitude[i] = AddDb(magnitude[i], SumToDb(sums[static_cast<size_t>(i)]));
                // The resonances' phase response adds to the pulse spectrum's phase below the split.
                if (i < phased && phaseOut)
                    phaseOut[i] = static_cast<float>(std::fmod(phaseOut[i] + phases[static_cast<size_t>(i)], 2.0 * M_PI));
            }
        }
    }
    if (breath && breath->GetResidualMagnitudes()) {
        const int n = breath->GetResidualSize();
        float* magnitude = breath->GetResidualMagnitudes();
        const SmsEpRRow& row = v.GetEpRRow(1);
        const bool resonances = v.HasResonances(1) || (v.HasExcitation(1) && row.excitationResonanceCount > 0);
        const int resonanceCount = v.HasResonances(1) ? row.resonanceCount : 0;
        const int excitationCount = v.HasExcitation(1) ? row.excitationResonanceCount : 0;
        BinFrequencies(n, nyquist, &f);
        if (resonances) {
            sums.assign(static_cast<size_t>(n), 0.0);
            linear.resize(static_cast<size_t>(n));
            AddLinearResponses(row.resonances.data(), resonanceCount, f.data(), 0, n, sums.data(), linear.data());
            AddLinearResponses(row.excitationResonances.data(), excitationCount, f.data(), 0, n, sums.data(), linear.data());
        }
        for (int i = 0; i < n; ++i) {
            double db = SlopeCurve(v, 1, f[static_cast<size_t>(i)]);
            // The breath gets magnitudes only; its phases stay as the whisper track gave them.
            if (resonances)
                db += SumToDb(sums[static_cast<size_t>(i)]);
            magnitude[i] = AddDb(magnitude[i], db);
        }
    }
}

// ---- The run ----

std::unique_ptr<CSmsFrame> CEpRSynthesizer::NextPulseSpectrum(CPulseTrainSynthesizer& pulses)
{
    static const std::vector<float> silence(kPulseBlock, 0.0f);
    // A frame may already be waiting from earlier blocks, so it is taken before any new block is
    // rendered. Each block is 128 samples, and the number needed per spectrum depends on the
    // analyser.
    std::unique_ptr<CSmsFrame> y = pulses.TakeAnalysedFrame();
    for (int block = 0; !y && block < kMaxPulseBlocksPerFrame; ++block) {
        if (pulseTime_ < sequence_->Duration()) {
            pulseFrame_->Clear(CSmsFrame::kComponentBits, 1);
            RenderFrame(pulseFrame_.get(), pulseTime_, *sequence_, 1);
            // The pitch of the newest block, micro-variation included, is kept for the output
            // frame. Past the end of the sequence it keeps its last value.
            pulsePitch_ = pulseFrame_->GetPitch();
            pulseTime_ += kPulseBlockSeconds;
            // The pulse time is a position in the sequence and jumps when a re-timed one is taken.
            // The clock only moves forward by whole blocks, so the generator sees evenly spaced
            // frames across a tempo change.
            pulseClock_ += kPulseBlockSeconds;
            pulseFrame_->SetTime(pulseClock_);
            pulses.RenderFrame(pulseFrame_.get());
        } else {
            // The output may still need spectra after the pulse time has passed the end, so the
            // analyser is fed zeros to complete the frames it holds.
            if (PulseSampleAnalyzer* analyzer = pulses.GetAnalyzer())
                analyzer->AddSamples(const_cast<float*>(silence.data()), kPulseBlock);
            pulseTime_ += kPulseBlockSeconds;
        }
        y = pulses.TakeAnalysedFrame();
    }
    return y;
}

void CEpRSynthesizer::RenderBreath(const CSmsFrame& v, int framesSynthesized)
{
    const CSmsTrack* whisper = template_ ? template_->GetWhisperExcitation() : nullptr;
    const float gain = v.GetEpRRow(1).excitationGain;
    if (v.HasExcitation(1) && gain != 10000.0f && whisper && whisper->GetDuration() > 0.0) {
        // The whisper track is looped, and its position follows the count of output frames, so
        // tempo changes do not make the noise jump. Ten seconds into the output, a 4 s track is
        // read at 2 s.
        const double t = std::fmod(framesSynthesized * framePeriod_, whisper->GetDuration());
        breath_->Clear(CSmsFrame::kComponentBits, 1);
        whisper->GetFrameAtTime(t, breath_.get(), CSmsFrame::kResidualBits, nullptr, 0,
                                static_cast<int>(2.0f * whisper->GetNyquistFrequency()), 1.0f, nullptr, 0);
        if (float* magnitude = breath_->GetResidualMagnitudes())
            for (int i = 0; i < breath_->GetResidualSize(); ++i)
                magnitude[i] = AddDb(magnitude[i], gain - 36.0);
        return;
    }
    // Without breath the old residual must go, or the previous frame's noise would be mixed into
    // this one.
    breath_->Clear(CSmsFrame::kResidualBits, 1);
}

// Takes only the hand-over lock, so the caller does not wait for a frame to finish. A sequence
// that was not yet taken is replaced by the newer one.
void CEpRSynthesizer::SwapSequence(std::unique_ptr<EpRSequence> sequence)
{
    std::lock_guard<std::mutex> lock(handOverMutex_);
    handedOver_ = std::move(sequence);
}

void CEpRSynthesizer::TakeHandedOverSequence()
{
    std::unique_ptr<EpRSequence> sequence;
    {
        std::lock_guard<std::mutex> lock(handOverMutex_);
        sequence = std::move(handedOver_);
    }
    if (!sequence)
        return;
    const double oldDuration = sequence_->Duration();
    const double newDuration = sequence->Duration();
    if (oldDuration > 0.0) {
        // At 3 s of a 12 s sequence, a new length of 8 s moves the time to 2 s, the same place in
        // the song. Both times are scaled by the same ratio; an old length of 0 has no fraction to
        // keep, so they stay.
        frameTime_ = frameTime_ / oldDuration * newDuration;
        pulseTime_ = pulseTime_ / oldDuration * newDuration;
    }
    sequence_ = std::move(sequence);
    // Clearing the flag lets the frame loop ask for another rebuild.
    recomputePending_.store(0);
    recomputes_.fetch_add(1);
}

int CEpRSynthesizer::Synthesize(CSmsTrack* phoneticTrack, CSynthesisParams* params, CSmsFile* outSms,
                                std::unique_ptr<CSound>* outSound, CSmsTrack* track, void* extra)
{
    using namespace SynthesisParam;
    // Returns before any state of the engine is touched. The stop flag is not reset here either: a
    // run started while it is set renders no frame until ClearStop has been called.
    if (!params || !phoneticTrack || !template_)
        return 0;
    // 1. The synthesiser, the parameters of the run and its timing.
    CSmsSynthesizer synthesizer(params, outSms, outSound, track, extra, nullptr);
    phoneticTrack_ = phoneticTrack;
    params_ = params;
    {
        // Readers of the run's parameters and frame time take the frame lock.
        std::lock_guard<std::mutex> lock(frameMutex_);
        SetConstant(params, Type, 2.0f);
        frameTime_ = 0.0;
    }
    frameSize_ = static_cast<float>(params->FrameSize);
    samplingRate_ = params->SamplingRate;
    nyquist_ = samplingRate_ / 2.0f;
    framePeriod_ = static_cast<double>(frameSize_) / samplingRate_;
    framesRendered_ = 0;

    // 2. Progress.
    const double started = platform::Clock::millis();
    if (showProgress_)
        platform::progress().begin("Synthesizing...", 0.0f, static_cast<float>(phoneticTrack->GetDuration()), 0.0f, "",
                                   1);

    // 3. Micro-variation, pulses.
    variedPitch_ = 0.0f;
    tablePosition_ = 0;
    lastInputPitch_ = 0.0f;
    tableNumber_ = 0;
    CPulseTrainSynthesizer pulses(params);

    // 4. The sequence at the current tempo.
    pulseTime_ = 0.0;
    pulseClock_ = 0.0;
    double lastTempo = tempo_.load();
    recomputePending_.store(0);
    {
        // Built before locking, to keep the lock short. The frame lock is taken before the
        // hand-over lock, the same order as in the frame loop; the reverse order could deadlock. A
        // sequence left over from an earlier run is dropped so the first frame cannot take it.
        auto sequence = std::make_unique<EpRSequence>();
        RebuildSequence(phoneticTrack, lastTempo, params, dictionary_, sequence.get());
        std::lock_guard<std::mutex> lock(frameMutex_);
        sequence_ = std::move(sequence);
        std::lock_guard<std::mutex> handOver(handOverMutex_);
        handedOver_.reset();
    }

    // 5. The control values are copied every k frames.
    const int k = std::max(1, static_cast<int>(0.1 / framePeriod_));

    // 6. The tempo thread of this run.
    std::optional<CEpRTempoThread> tempoThread;
    tempoThread.emplace(*this, phoneticTrack, dictionary_);
    if (!tempoThread->Started()) {
        tempoThread.reset();
        platform::messages().show("Error creating the handle tempo change thread", platform::Buttons::Ok,
                                  platform::Icon::Warning);
    }

    // 7. The frames.
    CSmsFrame reused;
    for (;;) {
        std::unique_lock<std::mutex> lock(frameMutex_);
        // Must come before the end test, because a new sequence changes both the frame time and
        // the duration compared there.
        TakeHandedOverSequence();
        if (stop_.load() || !(frameTime_ < sequence_->Duration()))
            break;
        const double tempo = tempo_.load();
        // One rebuild is outstanding at a time. A tempo change during it is not lost: lastTempo
        // still holds the requested value, so the difference shows again once the result is taken.
        // Without the thread the sequence keeps its starting tempo.
        if (tempoThread && tempo != lastTempo && !recomputePending_.load()) {
            recomputePending_.store(1);
            tempoThread->RequestRecompute(tempo, params->GetValue(EpRArticulationDuration, 0.0));
            lastTempo = tempo;
        }
        // With 512-sample frames at 22050 Hz a frame lasts about 0.0232 s, so k is 4. A tempo set
        // by this copy is noticed by the check above one frame later.
        if (CEpRControlValues* control = control_.load())
            if (synthesizer.GetFramesSynthesized() % k == 0)
                control->ApplyTo(params, this);

        std::unique_ptr<CSmsFrame> made;
        CSmsFrame* v = &reused;
        // With an SMS output each frame is a new object whose ownership passes to the synthesiser.
        // Otherwise one frame is reused and has to be emptied of the last frame's parts.
        if (outSms) {
            made = std::make_unique<CSmsFrame>();
            v = made.get();
        } else {
            reused.Clear(CSmsFrame::kComponentBits, 1);
        }
        // Rendered without micro-variation: the varied pitch and table position belong to the
        // pulse blocks, and advancing them here as well would disturb their series.
        RenderFrame(v, frameTime_, *sequence_, 0);
        v->SetTime(frameTime_);

        std::unique_ptr<CSmsFrame> y = NextPulseSpectrum(pulses);
        RenderBreath(*v, synthesizer.GetFramesSynthesized());
        ShapeSpectrum(*v, y.get(), breath_.get(), nyquist_);
        // The order matters: v supplies the rows for shaping, then loses its own residual and
        // receives the shaped pulses with the breath added. If no pulse spectrum came, the frame
        // goes on without a residual, breath included.
        v->Clear(CSmsFrame::kResidualBits, 1);
        if (y) {
            if (breath_->GetResidualMagnitudes())
                breath_->AddResidualTo(y.get(), 0);
            y->CopyPartsTo(v, CSmsFrame::kResidualBits);
        }
        // The frame takes the pitch the pulses were made with rather than its own unvaried one, so
        // its pitch agrees with its spectrum. A pitch of 0 means unvoiced, and the pitch is
        // removed.
        if (pulsePitch_ > 0.0f) {
            v->AllocatePitch(0);
            v->SetFlags(v->GetFlags() & ~CSmsFrame::PitchInCents);
            v->SetStoredPitch(pulsePitch_);
        } else {
            v->Clear(CSmsFrame::Pitch, 1);
        }

        if (made)
            synthesizer.SynthesizeFrame(std::move(made), nullptr, nyquist_, nullptr);
        else
            synthesizer.SynthesizeFrame(v, nullptr, nyquist_, nullptr);
        ++framesRendered_;

        frameTime_ += framePeriod_;
        if (showProgress_) {
            const double elapsed = (platform::Clock::millis() - started) * 0.001;
            // In percent, so 6 s sung in 2 s shows 300. An elapsed time of 0 gives 0 rather than a
            // division by zero.
            const double realTime = elapsed > 0.0 ? frameTime_ / elapsed * 100.0 : 0.0;
            char text[96];
            std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d%%", elapsed, static_cast<int>(realTime));
            platform::progress().step(static_cast<float>(frameTime_), text, static_cast<float>(realTime));
        }
        // Released before the hook runs: the mutex is not recursive, so a hook calling
        // WithFrameLock would otherwise lock up. Other readers also get their turn here.
        lock.unlock();
        if (frameHook_)
            frameHook_(*this, frameHookContext_);
    }

    // 8. The tempo thread ends before anything it may touch goes.
    if (tempoThread) {
        tempoThread->Quit();
        tempoThread->Join();
    }
    if (showProgress_)
        platform::progress().end();
    const double elapsed = (platform::Clock::millis() - started) * 0.001;
    lastRealTime_ = elapsed > 0.0 ? frameTime_ / elapsed * 100.0 : 0.0;
    return 0;
}
