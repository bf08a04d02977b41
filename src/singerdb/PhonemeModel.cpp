/*
 * Builds the EpR frame of a phoneme at a given key from template regions held in one track.
 * SetTemplates takes the track and RebuildIndex maps row and phoneme to a region; GetFrame then
 * brackets the key between two frames of that region and copies or interpolates them. The
 * dictionary decides whether a key is compared as pitch or as hoarseness, so it should be set
 * before frames are asked for. A track edited in place needs another RebuildIndex.
 * ApplyTransformParams does not use the templates and changes a frame the caller already has.
 */
#include "singerdb/PhonemeModel.h"

#include <cfloat>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// The key of a template frame: its raw stored pitch, or its hoarseness entry (0 without a features record).
float PitchKey(const CSmsFrame* frame)
{
    // The cents flag is not looked at, so keys must be in the unit the template frames store.
    return frame->GetStoredPitch();
}

float HoarsenessKey(const CSmsFrame* frame)
{
    const SmsFrameFeatures* features = frame->GetFeatures();
    return features ? features->value[CPhonemeModel::kHoarsenessEntry] : 0.0f;
}

// The bracket of the region's frames around the key: lower, upper and the fraction between them.
template <typename KeyOf>
int Bracket(float key, const CSmsRegion* region, CSmsFrame** lower, CSmsFrame** upper, float* fraction, KeyOf keyOf)
{
    CSmsFrame* low = nullptr;
    CSmsFrame* high = nullptr;
    float x = 0.0f;
    // A null or empty region leaves both frames null and the fraction 0, which callers detect by
    // the null lower frame.
    const int n = region ? region->GetFrameCount() : 0;
    if (n > 0) {
        CSmsFrame* first = region->GetFrame(0);
        CSmsFrame* last = region->GetFrame(n - 1);
        // Keys below the first frame are clamped to it: the fraction stays 0, so the second frame,
        // reported as the upper one, carries no weight.
        if (key <= keyOf(first)) {
            low = first;
            high = n > 1 ? region->GetFrame(1) : first;
        } else if (key >= keyOf(last)) {
            low = high = last;
            x = 1.0f;
        } else {
            for (int i = 1; i < n; ++i) {
                CSmsFrame* k = region->GetFrame(i);
                // Expects the frames in ascending key order. With keys 100, 200 and 400, key 250
                // stops at i = 2 and gives (250 - 200) / (400 - 200) = 0.25. The divisor cannot be
                // 0, because the key was already found to be above the lower frame's key and is at
                // most the upper one's.
                if (key <= keyOf(k)) {
                    low = region->GetFrame(i - 1);
                    high = k;
                    x = (key - keyOf(low)) / (keyOf(k) - keyOf(low));
                    break;
                }
            }
        }
    }
    if (lower)
        *lower = low;
    if (upper)
        *upper = high;
    if (fraction)
        *fraction = x;
    return 0;
}

constexpr unsigned RowMask(char row)
{
    return row ? CPhonemeModel::kRow1Mask : CPhonemeModel::kRow0Mask;
}

// A warp map over 0..1 through (0, 0), (1, 1) and the given points.
void BuildWarp(CEnvelope* warp)
{
    warp->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f, 0.0f,
                    2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // The end points pin 0 and the Nyquist frequency, so the map spans the whole range whatever
    // resonances are added between them.
    warp->AddPoint(0.0, 0.0f);
    warp->AddPoint(1.0, 1.0f);
}

} // namespace

CPhonemeModel::CPhonemeModel() : CChunk(kTag)
{
    // -1 marks a phoneme without a template, as 0 is a valid region index.
    for (auto& row : index_)
        row.fill(-1);
}

CPhonemeModel::CPhonemeModel(CSmsTrack* templates, int owned) : CPhonemeModel()
{
    if (templates)
        SetTemplates(templates, owned);
}

// The result of the load is dropped; after a failure the model is simply empty, which
// GetTemplateTiming reports as 4.
CPhonemeModel::CPhonemeModel(const char* path) : CPhonemeModel()
{
    LoadTemplates(path);
}

CPhonemeModel::~CPhonemeModel()
{
    ReleaseTemplates();
    ReleaseDictionary();
}

std::unique_ptr<CChunk> CPhonemeModel::CreateObject()
{
    return std::make_unique<CPhonemeModel>();
}

int CPhonemeModel::WriteBody(CChunkFile*)
{
    return 0;
}

int CPhonemeModel::ReadBody(CChunkFile*)
{
    return 0;
}

// Deletes the track only when it is owned, and resets pointer and flag so that a second call does
// nothing. The index is not touched, which is why SetTemplates rebuilds it afterwards.
void CPhonemeModel::ReleaseTemplates()
{
    if (templatesOwned_)
        delete templates_;
    templates_ = nullptr;
    templatesOwned_ = 0;
}

void CPhonemeModel::ReleaseDictionary()
{
    if (dictionaryOwned_)
        delete dictionary_;
    dictionary_ = nullptr;
    dictionaryOwned_ = 0;
}

int CPhonemeModel::SetDictionary(CPhoneticDictionary* dictionary, int owned)
{
    // Setting the same dictionary again only changes the ownership flag; releasing it first could
    // delete the object about to be stored.
    if (dictionary != dictionary_)
        ReleaseDictionary();
    dictionary_ = dictionary;
    dictionaryOwned_ = owned;
    return 0;
}

int CPhonemeModel::SetTemplates(CSmsTrack* templates, int owned)
{
    if (!templates)
        return 4;
    // As with the dictionary, passing the current track again must not delete it.
    if (templates != templates_)
        ReleaseTemplates();
    templates_ = templates;
    templatesOwned_ = owned;
    // rate_ is the Nyquist frequency, half the sample rate, and is cached until the next
    // SetTemplates.
    rate_ = templates->GetNyquistFrequency();
    return RebuildIndex();
}

int CPhonemeModel::LoadTemplates(const char* path)
{
    if (!path)
        return 2;
    CSmsFile file;
    // Failures from here on return 0 and keep the templates already set, so 0 does not prove that
    // a track was loaded.
    if (file.Load(path, /*diskCache=*/0, nullptr) != 0)
        return 0;
    CSmsGeneric* generic = file.GetGeneric(0);
    if (!generic || !generic->GetTrack(0))
        return 0;
    std::unique_ptr<CSmsTrack> taken;
    // The track is taken out of the file object, which is destroyed on return, and then passes to
    // the model as owned.
    generic->RemoveTrack(0, &taken);
    if (!taken)
        return 0;
    SetTemplates(taken.release(), /*owned=*/1);
    return 0;
}

int CPhonemeModel::RebuildIndex()
{
    for (auto& row : index_)
        row.fill(-1);
    if (!templates_)
        return 4;
    for (int r = 0; r < templates_->GetRegionCount(); ++r) {
        const CSmsRegion* region = templates_->GetRegion(r);
        // The unit byte is read as signed, so 200 becomes -56 and the region is skipped; only
        // phonemes 0 to 127 get an entry.
        const int phoneme = static_cast<signed char>(region->GetPhoneticUnit());
        if (phoneme < 0)
            continue;
        // Every kind other than voiced steady state lands in row 1.
        const int row = region->GetKind() == CSmsRegion::kVoicedSteadyState ? 0 : 1;
        // The first region of a phoneme wins; later ones for the same row are ignored.
        if (index_[row][phoneme] == -1)
            index_[row][phoneme] = r;
    }
    return 0;
}

int CPhonemeModel::GetTemplateIndex(int row, int phoneme) const
{
    if (phoneme < 0 || phoneme >= kPhonemeCount)
        return -1;
    // Any non-zero row means row 1.
    return index_[row ? 1 : 0][phoneme];
}

int CPhonemeModel::HasTemplate(int row, int phoneme) const
{
    return GetTemplateIndex(row, phoneme) != -1 ? 1 : 0;
}

const CSmsRegion* CPhonemeModel::TemplateRegion(int row, int phoneme) const
{
    const int index = GetTemplateIndex(row, phoneme);
    return index >= 0 && templates_ ? templates_->GetRegion(index) : nullptr;
}

int CPhonemeModel::IsLookedUpByHoarseness(int phoneme) const
{
    // Without a dictionary, or for a phoneme outside it, the answer is 0 and the lookup goes by
    // pitch.
    if (!dictionary_ || phoneme < 0 || phoneme > 127 || phoneme >= dictionary_->GetUnitCount())
        return 0;
    return dictionary_->IsUnitUnvoiced(static_cast<unsigned char>(phoneme)) ? 1 : 0;
}

int CPhonemeModel::GetTemplateTiming(float* nyquist, double* framePeriod) const
{
    if (!templates_)
        return 4;
    if (nyquist)
        *nyquist = rate_;
    if (framePeriod)
        *framePeriod = templates_->GetFramePeriod();
    return 0;
}

int CPhonemeModel::FindTemplateFramesByPitch(float key, const CSmsRegion* region, CSmsFrame** lower, CSmsFrame** upper,
                                             float* fraction)
{
    return Bracket(key, region, lower, upper, fraction, PitchKey);
}

int CPhonemeModel::FindTemplateFramesByHoarseness(float key, const CSmsRegion* region, CSmsFrame** lower,
                                                  CSmsFrame** upper, float* fraction)
{
    return Bracket(key, region, lower, upper, fraction, HoarsenessKey);
}

int CPhonemeModel::FindTemplateFrames(float key, int phoneme, CSmsFrame** lower0, CSmsFrame** lower1,
                                      CSmsFrame** upper0, CSmsFrame** upper1, float* fraction0, float* fraction1) const
{
    CSmsFrame** lowers[2] = {lower0, lower1};
    CSmsFrame** uppers[2] = {upper0, upper1};
    float* fractions[2] = {fraction0, fraction1};
    // Outputs are cleared up front, so a row without a template reports null frames and fraction 0
    // instead of old caller values. Each output pointer may be null.
    for (int row = 0; row < 2; ++row) {
        if (lowers[row])
            *lowers[row] = nullptr;
        if (uppers[row])
            *uppers[row] = nullptr;
        if (fractions[row])
            *fractions[row] = 0.0f;
    }
    const bool byHoarseness = IsLookedUpByHoarseness(phoneme);
    for (int row = 0; row < 2; ++row) {
        const CSmsRegion* region = TemplateRegion(row, phoneme);
        if (!region)
            continue;
        if (byHoarseness)
            FindTemplateFramesByHoarseness(key, region, lowers[row], uppers[row], fractions[row]);
        else
            FindTemplateFramesByPitch(key, region, lowers[row], uppers[row], fractions[row]);
    }
    return 0;
}

int CPhonemeModel::GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float residualGainOffset, float key,
                            int takeSlopeDepth, int takeSlope)
{
    if (!out)
        return 0;
    const bool byHoarseness = IsLookedUpByHoarseness(phoneme);
    // The key is also recorded in out, as hoarseness or as pitch, whichever the lookup compares it
    // with.
    if (byHoarseness) {
        out->CreateFeatures(/*clear=*/1);
        out->GetFeatures()->value[kHoarsenessEntry] = key;
    } else {
        out->AllocatePitch(0);
        out->SetFlags(out->GetFlags() & ~CSmsFrame::PitchInCents);
        out->SetStoredPitch(key);
    }

    // Both rows are emptied before the templates are read, so a row without one keeps no
    // resonances from earlier use. An existing excitation only has its resonance count reset,
    // because its slope values are still needed below.
    for (char row = 0; row < 2; ++row) {
        out->ClearResonances(row);
        if (out->HasExcitation(row))
            out->GetEpRRow(row).excitationResonanceCount = 0;
        else
            out->AllocateExcitationResonances(row, 0, /*zeroFill=*/1);
    }

    // These values are written when the slopes are not taken from the template and the row has no
    // region.
    float slopeDepth[2] = {0.0f, 0.0f};
    float slope[2] = {-1.0f, -1.0f};
    for (int r = 0; r < 2; ++r) {
        const char row = static_cast<char>(r);
        const CSmsRegion* region = TemplateRegion(row, phoneme);
        if (!region)
            continue;
        // Saved before the template copy can overwrite them; the end of the method puts them back
        // when the matching take flag is 0.
        slopeDepth[r] = out->GetEpRRow(row).excitationSlopeDepth;
        slope[r] = out->GetEpRRow(row).excitationSlope;
        CSmsFrame* lower = nullptr;
        CSmsFrame* upper = nullptr;
        float fraction = 0.0f;
        if (byHoarseness)
            FindTemplateFramesByHoarseness(key, region, &lower, &upper, &fraction);
        else
            FindTemplateFramesByPitch(key, region, &lower, &upper, &fraction);
        // A region without frames leaves the row as emptied above.
        if (!lower)
            continue;
        // The ends of a bracket are copied whole, so a key on a template frame gives that frame exactly.
        if (fraction <= 0.0f || lower == upper)
            lower->CopyPartsTo(out, RowMask(row));
        else if (fraction >= 1.0f)
            upper->CopyPartsTo(out, RowMask(row));
        else
            lower->Interpolate(upper, out, RowMask(row), fraction, 3, 44100, 128, 1.0f, 0, 0);
    }

    SmsEpRRow& row0 = out->GetEpRRow(0);
    SmsEpRRow& row1 = out->GetEpRRow(1);
    if (byHoarseness) {
        // The lowest float mutes row 0 for phonemes looked up by hoarseness; their row 1 gets
        // gainOffset alone, without the residual offset.
        row0.excitationGain = -FLT_MAX;
        row1.excitationGain += gainOffset;
    } else {
        row0.excitationGain += gainOffset;
        // With a template gain of 10, gainOffset -6 and residualGainOffset -100, row 1 ends at
        // -96.
        row1.excitationGain += gainOffset + residualGainOffset;
    }
    if (!takeSlopeDepth) {
        row0.excitationSlopeDepth = slopeDepth[0];
        row1.excitationSlopeDepth = slopeDepth[1];
    }
    if (!takeSlope) {
        row0.excitationSlope = slope[0];
        row1.excitationSlope = slope[1];
    }
    return 0;
}

int CPhonemeModel::ApplyTransformParams(CSmsFrame* frame, const CSynthesisParams* params, double time, float nyquist)
{
    using namespace SynthesisParam;
    if (!frame || !params)
        return 0;
    if (params->IsUntouched(EpREGainChange) && params->IsUntouched(EpRESlopeChange) &&
        params->IsUntouched(EpRResonanceFreqChange) && params->IsUntouched(EpRResonanceBwChange) &&
        params->IsUntouched(EpRPitchChange))
        return 0;
    const double gainChange = params->GetValue(EpREGainChange, time);
    const double slopeChange = params->GetValue(EpRESlopeChange, time);
    const double freqChange = params->GetValue(EpRResonanceFreqChange, time);
    const double bwChange = params->GetValue(EpRResonanceBwChange, time);

    CEnvelope warp;
    for (char row = 0; row < 2; ++row) {
        SmsEpRRow& epr = frame->GetEpRRow(row);
        const bool hasResonances = frame->HasResonances(row);
        // The shape residual is warped only if there are resonances to define the map, a residual
        // to move, a real frequency change and a Nyquist frequency to normalise by.
        const bool warpShape = hasResonances && (frame->GetFlags() & CSmsFrame::ShapeResidualBit(row)) &&
                               epr.shapeResidual && freqChange != 1.0 && nyquist > 0.0f;
        if (warpShape)
            BuildWarp(&warp);
        if (hasResonances)
            for (int j = 0; j < epr.resonanceCount; ++j) {
                CResonance* r = epr.resonances[j].get();
                // Kept because Set replaces the frequency and the warp point needs both values.
                const double oldF = r->GetFrequency();
                r->Set(oldF * freqChange, r->GetAmplitudeDb(), r->GetBandwidth() * bwChange);
                // The map leads from the new position back to the old one. With Nyquist 20000, a
                // resonance at 1000 and freqChange 1.5, the point is (0.075, 0.05), so the
                // residual at 1500 Hz is taken from 1000 Hz.
                if (warpShape)
                    warp.AddPoint(r->GetFrequency() / nyquist, static_cast<float>(oldF / nyquist));
            }
        if (frame->HasExcitation(row)) {
            // Gain and slope changes are added, so 0 is neutral, while frequency and bandwidth
            // changes are factors with 1 as neutral.
            epr.excitationGain = static_cast<float>(epr.excitationGain + gainChange);
            epr.excitationSlope = static_cast<float>(epr.excitationSlope + slopeChange);
            for (int j = 0; j < epr.excitationResonanceCount; ++j) {
                CResonance* r = epr.excitationResonances[j].get();
                r->Set(r->GetFrequency() * freqChange, r->GetAmplitudeDb(), r->GetBandwidth() * bwChange);
            }
        }
        // With freqChange 1 the map is the identity: the shape residual stays as it is.
        if (warpShape) {
            // The residual is both source and destination of the composition, so the source is a
            // copy.
            CEnvelope copy;
            epr.shapeResidual->CopyTo(&copy);
            copy.ComposeWith(&warp, epr.shapeResidual.get());
        }
    }
    return 0;
}
