/*
 * Turns phoneme ids and times into spectral frames by taking frames from a phoneme model and
 * shaping them with stored curves. The curves sit in lists of articulation, phoneme, note and
 * vibrato functions; phoneme and articulation evaluation look theirs up by phoneme id and fall
 * back to the model's plain result when none is found. A phoneme model must be set before frames
 * are requested, while vibrato is applied to a frame that the caller already has. The scratch
 * frames and warp envelopes are members that evaluation overwrites, so one object must not
 * evaluate two frames at the same time. Status results are 0 on success and a nonzero code for a
 * missing object.
 */
#include "singerdb/SingerTemplate.h"

#include <algorithm>
#include <cmath>

#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"

namespace {

// A null entry becomes an empty envelope, which keeps the indices aligned with the source list.
void CopyEnvelopes(const std::vector<std::unique_ptr<CEnvelope>>& from, std::vector<std::unique_ptr<CEnvelope>>* to)
{
    to->clear();
    for (const auto& e : from) {
        auto copy = std::make_unique<CEnvelope>();
        if (e)
            e->CopyTo(copy.get());
        to->push_back(std::move(copy));
    }
}

// A warp map over 0..1: (0, 0), (1, 1) and the points added later.
void StartWarp(CEnvelope* warp)
{
    warp->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f, 0.0f,
                    2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // With these two points alone the linear map is the identity; they also fix the ends of the
    // spectrum while points added later bend the middle.
    warp->AddPoint(0.0, 0.0f);
    warp->AddPoint(1.0, 1.0f);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// With copy set, the list gets a clone and the caller keeps f. Without it the list takes
// ownership, so f must come from new and the caller must not delete it.
template <typename T> int AppendOrCopy(std::vector<std::unique_ptr<T>>* list, T* f, int copy)
{
    list->push_back(copy ? f->Clone() : std::unique_ptr<T>(f));
    return 0;
}

} // namespace

// A deep copy: the envelope lists of dest are rebuilt, so the two sets share no curve afterwards.
void TemplateRowFunctions::CopyTo(TemplateRowFunctions* dest) const
{
    CopyEnvelopes(frequency, &dest->frequency);
    CopyEnvelopes(amplitude, &dest->amplitude);
    gain.CopyTo(&dest->gain);
    slopeDepth.CopyTo(&dest->slopeDepth);
    slope.CopyTo(&dest->slope);
    CopyEnvelopes(excitationFrequency, &dest->excitationFrequency);
    CopyEnvelopes(excitationAmplitude, &dest->excitationAmplitude);
}

// Fields are copied one by one because the curves are duplicated through CopyTo. A field added to
// the struct must be added here too, or copies made by SetArticulationFunction will lack it.
std::unique_ptr<ArticulationFunction> ArticulationFunction::Clone() const
{
    auto f = std::make_unique<ArticulationFunction>();
    f->beginPhoneme = beginPhoneme;
    f->endPhoneme = endPhoneme;
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r].CopyTo(&f->rows[r]);
    pitch.CopyTo(&f->pitch);
    f->duration = duration;
    f->ends = ends;
    f->firstPitch = firstPitch;
    f->lastPitch = lastPitch;
    return f;
}

std::unique_ptr<PhonemeFunction> PhonemeFunction::Clone() const
{
    auto f = std::make_unique<PhonemeFunction>();
    f->phoneme = phoneme;
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r].CopyTo(&f->rows[r]);
    pitch.CopyTo(&f->pitch);
    f->period = period;
    f->means = means;
    f->meanPitch = meanPitch;
    return f;
}

std::unique_ptr<NoteFunction> NoteFunction::Clone() const
{
    auto f = std::make_unique<NoteFunction>();
    f->kind = kind;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t k = 0; k < rows[r].size(); ++k)
            rows[r][k].CopyTo(&f->rows[r][k]);
    fourth.CopyTo(&f->fourth);
    f->duration = duration;
    f->values = values;
    f->words = words;
    return f;
}

// Index r is the EpR row, the same index with which ApplyVibratoFunction picks the gain curve.
std::unique_ptr<VibratoFunction> VibratoFunction::Clone() const
{
    auto f = std::make_unique<VibratoFunction>();
    f->kind = kind;
    for (size_t r = 0; r < 2; ++r) {
        gain[r].CopyTo(&f->gain[r]);
        slopeDepth[r].CopyTo(&f->slopeDepth[r]);
        slope[r].CopyTo(&f->slope[r]);
    }
    pitch.CopyTo(&f->pitch);
    f->period = period;
    return f;
}

CSingerTemplate::CSingerTemplate()
    : CChunk(kTag), modelSpace_(std::make_unique<CModelSpace>()), a_(std::make_unique<CSmsFrame>()),
      b_(std::make_unique<CSmsFrame>())
{
}

// The model and the whisper track are raw pointers that may belong to the caller; they are deleted
// just when the matching flag says they are owned here.
CSingerTemplate::~CSingerTemplate()
{
    if (ownsModel_)
        delete model_;
    if (ownsWhisper_)
        delete whisper_;
}

std::unique_ptr<CChunk> CSingerTemplate::CreateObject()
{
    return std::make_unique<CSingerTemplate>();
}

// A null model is refused with 7 and the current one stays. Passing the current pointer again
// changes nothing but the ownership flag.
int CSingerTemplate::SetPhonemeModel(CPhonemeModel* model, int owned)
{
    if (!model)
        return 7;
    // The comparison keeps the object that is about to be stored from being deleted first.
    if (ownsModel_ && model_ != model)
        delete model_;
    model_ = model;
    ownsModel_ = owned;
    return 0;
}

// Follows the same ownership rules as SetPhonemeModel, with 12 for a null track.
int CSingerTemplate::SetWhisperExcitation(CSmsTrack* track, int owned)
{
    if (!track)
        return 12;
    if (ownsWhisper_ && whisper_ != track)
        delete whisper_;
    whisper_ = track;
    ownsWhisper_ = owned;
    return 0;
}

// ---- Function lists ----

int CSingerTemplate::FindArticulationFunction(int phonemeA, int phonemeB) const
{
    // Ids are compared by their low 8 bits, so 0x141 matches 0x41. The pair matches in either
    // order; GetArticulationFrame sorts out the direction later. Null slots left by DeleteAt are
    // skipped, and -1 means no match.
    const auto a = static_cast<uint8_t>(phonemeA);
    const auto b = static_cast<uint8_t>(phonemeB);
    for (size_t i = 0; i < articulations_.size(); ++i) {
        const ArticulationFunction* f = articulations_[i].get();
        if (f && ((f->beginPhoneme == a && f->endPhoneme == b) || (f->beginPhoneme == b && f->endPhoneme == a)))
            return static_cast<int>(i);
    }
    return -1;
}

int CSingerTemplate::FindPhonemeFunction(int phoneme) const
{
    const auto p = static_cast<uint8_t>(phoneme);
    for (size_t i = 0; i < phonemes_.size(); ++i)
        if (phonemes_[i] && phonemes_[i]->phoneme == p)
            return static_cast<int>(i);
    return -1;
}

// A function stored for (a, b) is also replaced by one for (b, a), since the search ignores order.
// With copy set to 0, f must not already be in the list: replacing its slot deletes the old
// object.
int CSingerTemplate::SetArticulationFunction(ArticulationFunction* f, int copy)
{
    if (!f)
        return 3;
    const int index = FindArticulationFunction(f->beginPhoneme, f->endPhoneme);
    if (index < 0)
        return AppendOrCopy(&articulations_, f, copy);
    articulations_[static_cast<size_t>(index)] = copy ? f->Clone() : std::unique_ptr<ArticulationFunction>(f);
    return 0;
}

int CSingerTemplate::SetPhonemeFunction(PhonemeFunction* f, int copy)
{
    if (!f)
        return 6;
    const int index = FindPhonemeFunction(f->phoneme);
    if (index < 0)
        return AppendOrCopy(&phonemes_, f, copy);
    phonemes_[static_cast<size_t>(index)] = copy ? f->Clone() : std::unique_ptr<PhonemeFunction>(f);
    return 0;
}

// Notes are appended without a search, so several of the same kind can stand side by side. Null
// gives 10.
int CSingerTemplate::AddNoteFunction(NoteFunction* f, int copy)
{
    return f ? AppendOrCopy(&notes_, f, copy) : 10;
}

// Also appends without a search. ApplyVibratoFunction uses the first function of each kind, so a
// later one of the same kind has no effect while the earlier one is present.
int CSingerTemplate::AddVibratoFunction(VibratoFunction* f, int copy)
{
    return f ? AppendOrCopy(&vibratos_, f, copy) : 11;
}

// Erasing moves later entries down, so indices obtained before this call are stale. Returns 2 when
// the pair is not found.
int CSingerTemplate::RemoveArticulationFunction(int phonemeA, int phonemeB)
{
    const int index = FindArticulationFunction(phonemeA, phonemeB);
    if (index < 0)
        return 2;
    articulations_.erase(articulations_.begin() + index);
    return 0;
}

int CSingerTemplate::RemovePhonemeFunction(int phoneme)
{
    const int index = FindPhonemeFunction(phoneme);
    if (index < 0)
        return 5;
    phonemes_.erase(phonemes_.begin() + index);
    return 0;
}

namespace {
// Empties the slot but keeps it, unlike the Remove methods, so that the indices of other functions
// stay valid. This is why the searches and the vibrato loop test for null. An index out of range
// is ignored.
template <typename T> void DeleteAt(std::vector<std::unique_ptr<T>>* list, int index)
{
    if (index >= 0 && index < static_cast<int>(list->size()))
        (*list)[static_cast<size_t>(index)].reset();
}
} // namespace

void CSingerTemplate::DeleteArticulationFunction(int index)
{
    DeleteAt(&articulations_, index);
}

void CSingerTemplate::DeletePhonemeFunction(int index)
{
    DeleteAt(&phonemes_, index);
}

void CSingerTemplate::DeleteNoteFunction(int index)
{
    DeleteAt(&notes_, index);
}

void CSingerTemplate::DeleteVibratoFunction(int index)
{
    DeleteAt(&vibratos_, index);
}

void CSingerTemplate::RemoveAllFunctions()
{
    articulations_.clear();
    phonemes_.clear();
    notes_.clear();
    vibratos_.clear();
}

// Gives the extremes of the curves and not of the resulting resonances: frequency values are
// fractions of the two phonemes' mean frequency, amplitude values are offsets in dB. Each output
// pointer may be null.
int CSingerTemplate::GetArticulationFunctionRange(int row, int phonemeA, int phonemeB, int resonance, float* minFreq,
                                                  float* maxFreq, float* minAmp, float* maxAmp) const
{
    // Ids with bit 7 set are refused before the outputs are touched.
    if ((phonemeA & 0x80) || (phonemeB & 0x80))
        return 2;
    // Zeroing comes before the lookup, so a missing function or resonance leaves a range of 0 to 0
    // and still returns 0.
    for (float* out : {minFreq, maxFreq, minAmp, maxAmp})
        if (out)
            *out = 0.0f;
    const ArticulationFunction* f = GetArticulationFunction(FindArticulationFunction(phonemeA, phonemeB));
    if (!f)
        return 0;
    const TemplateRowFunctions& functions = f->rows[row ? 1 : 0];
    if (resonance < 0 || resonance >= functions.ResonanceCount())
        return 0;
    double x = 0.0;
    const CEnvelope* frequency = functions.frequency[static_cast<size_t>(resonance)].get();
    const CEnvelope* amplitude = functions.amplitude[static_cast<size_t>(resonance)].get();
    if (minFreq)
        frequency->GetMinimum(minFreq, &x, 0.0, 1.0);
    if (maxFreq)
        frequency->GetMaximum(maxFreq, &x, 0.0, 1.0, nullptr);
    if (minAmp)
        amplitude->GetMinimum(minAmp, &x, 0.0, 1.0);
    if (maxAmp)
        amplitude->GetMaximum(maxAmp, &x, 0.0, 1.0, nullptr);
    return 0;
}

// ---- Evaluation ----

int CSingerTemplate::GetPhonemeFrame(CSmsFrame* out, double time, int phoneme, float gainOffset,
                                     float residualGainOffset, float key, int, int, int takeSlopeDepth, int takeSlope)
{
    if (!model_)
        return 7;
    if (!out)
        return 8;
    // Times before the start are treated as 0.
    time = std::max(time, 0.0);
    model_->GetFrame(out, phoneme, gainOffset, residualGainOffset, key, takeSlopeDepth, takeSlope);
    // Keeps the resonances as the model made them. This has to be done before the loop below moves
    // those in out, because the residual warp needs both positions.
    a_->Clear(CSmsFrame::kComponentBits, 1);
    out->CopyPartsTo(a_.get(), CSmsFrame::Resonances0 | CSmsFrame::Resonances1);

    const PhonemeFunction* f = GetPhonemeFunction(FindPhonemeFunction(phoneme));
    if (!f)
        return 0;
    // Without a positive period u stays 0, so the curves are read at their start and the division
    // by the period is skipped.
    double u = 0.0;
    if (f->period > 0.0) {
        u = 2.0 * std::fmod(time, 2.0 * f->period) / f->period;
        if (u > 1.0)
            u = 2.0 - u;
    }
    const float rate = model_->GetRate();
    for (char row = 0; row < 2; ++row) {
        if (!out->HasResonances(row))
            continue;
        SmsEpRRow& epr = out->GetEpRRow(row);
        const TemplateRowFunctions& functions = f->rows[static_cast<size_t>(row)];
        // Resonances 0..5 stay as the phoneme model made them; j is bounded by both counts.
        const int n = std::min(functions.ResonanceCount(), epr.resonanceCount);
        bool moved = false;
        for (int j = 6; j < n; ++j) {
            CResonance* r = epr.resonances[static_cast<size_t>(j)].get();
            // Here the frequency curve is a plain factor, so 1 leaves the resonance where it is,
            // and the amplitude curve is added in dB. The articulation curves differ: there a
            // frequency value of 0 means no change.
            const double ratio = functions.frequency[static_cast<size_t>(j)]->GetValue(u);
            const double offset = functions.amplitude[static_cast<size_t>(j)]->GetValue(u);
            r->Set(r->GetFrequency() * ratio, r->GetAmplitudeDb() + offset, r->GetBandwidth());
            moved = true;
        }
        // If no resonance moved, the residual already fits. The rate must be positive because
        // frequencies are divided by it below.
        if (!moved || !(out->GetFlags() & CSmsFrame::ShapeResidualBit(row)) || !epr.shapeResidual || rate <= 0.0f)
            continue;
        StartWarp(&warpA_);
        const SmsEpRRow& unmodulated = a_->GetEpRRow(row);
        // Points lead from the new position to the old one. With a rate of 40000 and a resonance
        // moved from 8000 to 8400, the point is (0.21, 0.20): the new residual at 0.21 reads the
        // old one at 0.20. Resonances that were not moved add points on the diagonal and hold
        // their surroundings in place.
        for (int j = 0; j < std::min(epr.resonanceCount, unmodulated.resonanceCount); ++j)
            warpA_.AddPoint(epr.resonances[static_cast<size_t>(j)]->GetFrequency() / rate,
                            static_cast<float>(unmodulated.resonances[static_cast<size_t>(j)]->GetFrequency() / rate));
        // The residual is both source and destination, so the source is first copied to scratch.
        epr.shapeResidual->CopyTo(&warpedA_);
        warpedA_.ComposeWith(&warpA_, epr.shapeResidual.get());
    }
    return 0;
}

// Blends one row of a_ and b_ into out, with t = 0 for a_ and t = 1 for b_. GetArticulationFrame
// must have filled both, checked model_ and turned them to the direction of f. A null f gives a
// plain blend without curves.
void CSingerTemplate::BlendArticulationRow(CSmsFrame* out, char row, float t, const ArticulationFunction* f,
                                           int useGainFunction, int useSlopeDepthFunction)
{
    const CSmsFrame& A = *a_;
    const CSmsFrame& B = *b_;
    const SmsEpRRow& ra = A.GetEpRRow(row);
    const SmsEpRRow& rb = B.GetEpRRow(row);
    const TemplateRowFunctions* functions = f ? &f->rows[static_cast<size_t>(row)] : nullptr;
    const float rate = model_->GetRate();

    // Resonances.
    if (A.HasResonances(row) && B.HasResonances(row)) {
        // The blend covers the resonances both ends have; extra ones at either end are dropped.
        const int n = std::min(ra.resonanceCount, rb.resonanceCount);
        out->AllocateResonances(row, n, 0);
        SmsEpRRow& ro = out->GetEpRRow(row);
        for (int j = 0; j < n; ++j) {
            const CResonance& x = *ra.resonances[static_cast<size_t>(j)];
            const CResonance& y = *rb.resonances[static_cast<size_t>(j)];
            double frequency = x.GetFrequency() + (y.GetFrequency() - x.GetFrequency()) * t;
            double amplitude = x.GetAmplitudeDb() + (y.GetAmplitudeDb() - x.GetAmplitudeDb()) * t;
            const double bandwidth = x.GetBandwidth() + (y.GetBandwidth() - x.GetBandwidth()) * t;
            // Curves apply to resonances 0 to 4 here, while GetPhonemeFrame modulates from 6
            // upward.
            if (functions && j < functions->ResonanceCount() && j < 5) {
                amplitude += functions->amplitude[static_cast<size_t>(j)]->GetValue(t);
                // The curve value is a fraction of the mean of the two end frequencies: for ends
                // of 500 and 700 at t = 0.5, a value of 0.1 turns 600 into 600 + 0.1 * 600 = 660.
                frequency += (x.GetFrequency() + y.GetFrequency()) / 2.0 *
                             functions->frequency[static_cast<size_t>(j)]->GetValue(t);
            } else if (!f && j == 1 && std::fabs(y.GetFrequency() - x.GetFrequency()) > 700.0) {
                // Without a function, resonance 1 is dipped when its ends lie more than 700 Hz
                // apart. The dip is 0 dB at both ends, 10 dB at t = 0.25 and 20 dB at t = 0.5, so
                // the sweep between distant positions is quieter.
                amplitude -= 20.0 * (1.0 - 2.0 * std::fabs(0.5 - t));
            }
            ro.resonances[static_cast<size_t>(j)]->Set(frequency, amplitude, bandwidth);
        }
    }

    // Excitation.
    if (A.HasExcitation(row) && B.HasExcitation(row)) {
        const int m = std::min(ra.excitationResonanceCount, rb.excitationResonanceCount);
        out->AllocateExcitationResonances(row, m, 0);
        SmsEpRRow& ro = out->GetEpRRow(row);
        ro.excitationGain = Lerp(ra.excitationGain, rb.excitationGain, t);
        // The gain and slope depth curves are offsets on top of the blend, and the caller can
        // switch off either one.
        if (functions && useGainFunction)
            ro.excitationGain += functions->gain.GetValue(t);
        ro.excitationSlopeDepth = Lerp(ra.excitationSlopeDepth, rb.excitationSlopeDepth, t);
        if (functions && useSlopeDepthFunction)
            ro.excitationSlopeDepth += functions->slopeDepth.GetValue(t);
        ro.excitationSlope = Lerp(ra.excitationSlope, rb.excitationSlope, t);
        for (int j = 0; j < m; ++j) {
            const CResonance& x = *ra.excitationResonances[static_cast<size_t>(j)];
            const CResonance& y = *rb.excitationResonances[static_cast<size_t>(j)];
            double frequency = x.GetFrequency() + (y.GetFrequency() - x.GetFrequency()) * t;
            double amplitude = x.GetAmplitudeDb() + (y.GetAmplitudeDb() - x.GetAmplitudeDb()) * t;
            const double bandwidth = x.GetBandwidth() + (y.GetBandwidth() - x.GetBandwidth()) * t;
            // Excitation resonances take their curves without the limit of five used above, with
            // frequency values again as fractions of the mean.
            if (functions && j < functions->ExcitationResonanceCount()) {
                amplitude += functions->excitationAmplitude[static_cast<size_t>(j)]->GetValue(t);
                frequency += (x.GetFrequency() + y.GetFrequency()) / 2.0 *
                             functions->excitationFrequency[static_cast<size_t>(j)]->GetValue(t);
            }
            ro.excitationResonances[static_cast<size_t>(j)]->Set(frequency, amplitude, bandwidth);
        }
    }

    // Spectral-shape residual: each end warped so that its features sit under the blended resonances.
    const unsigned shapeBit = CSmsFrame::ShapeResidualBit(row);
    const bool bothShapes =
        (A.GetFlags() & shapeBit) && (B.GetFlags() & shapeBit) && ra.shapeResidual && rb.shapeResidual && rate > 0.0f;
    bool blended = false;
    if (bothShapes) {
        out->AllocateSpectralShapeResidual(row, 0);
        SmsEpRRow& ro = out->GetEpRRow(row);
        // When out has no resonances n is 0, both maps stay the identity and the residuals are
        // interpolated unwarped.
        const int n = out->HasResonances(row) ? std::min({ro.resonanceCount, ra.resonanceCount, rb.resonanceCount}) : 0;
        StartWarp(&warpA_);
        StartWarp(&warpB_);
        for (int j = 0; j < n; ++j) {
            // Both maps start from the blended position. With a rate of 40000 and resonances at
            // 1000 and 2000, t = 0.5 puts the blend at 1500, so x = 0.0375 reads the first
            // residual at 0.025 and the second at 0.05. The two features then coincide before they
            // are mixed.
            const double x = ro.resonances[static_cast<size_t>(j)]->GetFrequency() / rate;
            warpA_.AddPoint(x, static_cast<float>(ra.resonances[static_cast<size_t>(j)]->GetFrequency() / rate));
            warpB_.AddPoint(x, static_cast<float>(rb.resonances[static_cast<size_t>(j)]->GetFrequency() / rate));
        }
        // The steps run in order and stop at the first failure, which leaves blended false and
        // leads to the plain interpolation below.
        blended = ra.shapeResidual->ComposeWith(&warpA_, &warpedA_) == 0 &&
                  rb.shapeResidual->ComposeWith(&warpB_, &warpedB_) == 0 &&
                  warpedA_.Interpolate(&warpedB_, ro.shapeResidual.get(), t, nullptr) == 0;
    }
    // Handles the residual without warping when an end lacks one, when the rate is not positive or
    // when a step above failed. The mask restricts it to this row's residual.
    if (!blended) {
        const int sampleRate = static_cast<int>(rate);
        A.Interpolate(&B, out, shapeBit, t, 0, sampleRate, sampleRate, 1.0f, 0, 1);
    }
}

// Position 0 stands for phoneme1 and 1 for phoneme2. Parts that are not blended keep whatever the
// caller's frame held.
int CSingerTemplate::GetArticulationFrame(CSmsFrame* out, float position, int phoneme1, float gain1,
                                          float residualGain1, float key1, int phoneme2, float gain2,
                                          float residualGain2, float key2, int useGainFunction,
                                          int useSlopeDepthFunction, int, int usePitchFunction, int)
{
    if (!model_)
        return 7;
    if (!model_->GetDictionary())
        return 13;
    if (!out)
        return 8;
    float t = position;
    a_->Clear(CSmsFrame::kComponentBits, 0);
    b_->Clear(CSmsFrame::kComponentBits, 0);
    model_->GetFrame(a_.get(), phoneme1, gain1, residualGain1, key1, 1, 1);
    model_->GetFrame(b_.get(), phoneme2, gain2, residualGain2, key2, 1, 1);

    const ArticulationFunction* f = GetArticulationFunction(FindArticulationFunction(phoneme1, phoneme2));
    // A function found for the opposite direction is used by swapping the ends and reversing time.
    // For a function stored as (10, 20) and a request from 20 to 10 at 0.25, a_ becomes the frame
    // of 10, b_ that of 20 and t 0.75, which is still three quarters of phoneme 20, with the
    // curves read in their stored direction.
    if (f && f->beginPhoneme != static_cast<uint8_t>(phoneme1) && f->beginPhoneme == static_cast<uint8_t>(phoneme2)) {
        // This swaps the owning pointers and not the frame contents; the scratch frames are
        // refilled on the next call anyway.
        std::swap(a_, b_);
        t = 1.0f - t;
    }
    for (char row = 0; row < 2; ++row)
        BlendArticulationRow(out, row, t, f, useGainFunction, useSlopeDepthFunction);

    const float pa = a_->GetPitch();
    const float pb = b_->GetPitch();
    // Out gets a pitch just when both ends have one. With 200 and 300 at t = 0.5 the blend is 250,
    // and a curve value of 0.02 adds 0.02 * 250, giving 255.
    if (pa > 0.0f && pb > 0.0f) {
        float pitch = Lerp(pa, pb, t);
        if (f && usePitchFunction)
            pitch += (pa + pb) / 2.0f * f->pitch.GetValue(t);
        out->AllocatePitch(0);
        // The blended value is in Hz, so the cents bit must be cleared or the stored number would
        // be read in the wrong unit.
        out->SetFlags(out->GetFlags() & ~CSmsFrame::PitchInCents);
        out->SetStoredPitch(pitch);
    }
    return 0;
}

int CSingerTemplate::ApplyVibratoFunction(CSmsFrame* frame, double time, double rate, double depth)
{
    if (!frame)
        return 8;
    // The first non-null function of each kind is used; if there is neither, the frame is left
    // alone and the result is still 0.
    const VibratoFunction* onset = nullptr;
    const VibratoFunction* loop = nullptr;
    for (const auto& f : vibratos_) {
        if (!f)
            continue;
        if (f->kind == VibratoFunction::kOnset && !onset)
            onset = f.get();
        if (f->kind == VibratoFunction::kLoop && !loop)
            loop = f.get();
    }
    if (!onset && !loop)
        return 0;
    const double d = onset ? onset->period : 0.0;
    const VibratoFunction* chosen = time * rate <= d ? onset : loop;
    const double t = chosen == onset ? time : time - d * rate;
    // Also covers the case where the kind that was chosen is absent, and protects the division by
    // the period below.
    if (!chosen || chosen->period <= 0.0)
        return 0;
    double whole = 0.0;
    // The fractional part is the position within one pass of the curve: a quotient of 2.25 gives
    // 0.25.
    const double phase = std::modf(t * rate / chosen->period, &whole);
    for (char row = 0; row < 2; ++row)
        if (frame->HasExcitation(row))
            frame->GetEpRRow(row).excitationGain +=
                static_cast<float>(depth * chosen->gain[static_cast<size_t>(row)].GetValue(phase));
    const float pitch = frame->GetPitch();
    if (pitch > 0.0f) {
        frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
        // The pitch curve is a factor around 1 and depth scales its distance from 1: at depth 0.5
        // a value of 1.02 becomes 1.01, so 200 Hz becomes 202. The gain curve above is scaled by
        // depth and added, so depth 0 changes neither.
        frame->SetStoredPitch(static_cast<float>(pitch * (1.0 + depth * (chosen->pitch.GetValue(phase) - 1.0))));
    }
    return 0;
}

int CSingerTemplate::GetModelSpaceFrame(CSmsFrame* out, double x, double y, double key, int keepExcitation, int keepB)
{
    // The model is checked here because the interpolation works on it; any other result code comes
    // from the model space itself.
    if (!model_)
        return 7;
    return modelSpace_->InterpolateFrame(x, y, model_, out, key, 0, keepExcitation, keepB);
}
