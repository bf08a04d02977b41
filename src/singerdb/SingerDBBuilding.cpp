/*
 * Turns analysed recordings into stored database objects: a copied frame for a timbre model, or a
 * new PhU under a phoneme's unit in a category. Both paths work out the derived values first, such
 * as pitch key, gain or waveform level, attach the caller's sound and tracks, mark what changed
 * and end with a save of the database. The region path finds or makes the unit before it measures
 * the track, and takes the PhU out again when the save fails.
 */
#include "singerdb/SingerDBBuilding.h"

#include <cfloat>
#include <memory>
#include <utility>

#include "analysis/AnalysisPresets.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/RegionEdgeLevels.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

bool HasPitch(const CSmsFrame* frame)
{
    // The flag alone is not enough: a flagged frame with pitch 0 counts as unpitched, so it cannot
    // distort a mean taken in cents.
    return (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f;
}

// Mean pitch (cents) of the region's frames with a pitch, and mean row-0 excitation gain of the frames
// that have one; false without pitched frames.
bool RegionMeans(const CSmsRegion* region, float* pitch, float* gain)
{
    double pitchSum = 0.0, gainSum = 0.0;
    int pitched = 0, gained = 0;
    // A null region runs no iteration, so both results become 0 and the function returns false.
    for (int i = 0; region && i < region->GetFrameCount(); ++i) {
        const CSmsFrame* frame = region->GetFrame(i);
        // Pitch and gain have separate counters because a frame may have one without the other.
        // Frames at 6000 and 6200 cents plus an unpitched one give 12200 / 2 = 6100, not a third
        // of the sum.
        if (HasPitch(frame)) {
            pitchSum += frame->GetPitchInCents();
            ++pitched;
        }
        if (frame->HasExcitation(0)) {
            gainSum += frame->GetEpRRow(0).excitationGain;
            ++gained;
        }
    }
    *gain = gained ? static_cast<float>(gainSum / gained) : 0.0f;
    *pitch = pitched ? static_cast<float>(pitchSum / pitched) : 0.0f;
    // The gain has been written even when this is false, so callers test the result before they
    // use the pitch.
    return pitched > 0;
}

// The unit of the phoneme in the category, made (named by the dictionary) when missing.
CTemplateUnit* EnsureUnit(const CSingerDB& db, int kind, CTemplateCategory* category, int phoneme)
{
    // A child with this id but of another class fails the cast and is treated as missing.
    if (auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, phoneme)))
        return unit;
    std::unique_ptr<CTemplateUnit> unit = CVoiceDB::CreateUnit(kind);
    const std::optional<std::string> name = DictionaryUnitName(db.GetDictionary(), phoneme);
    // Checked before the category is touched: an unknown kind or a phoneme without a name adds
    // nothing, and the unique_ptr frees the unit.
    if (!unit || !name)
        return nullptr;
    unit->id = phoneme;
    unit->SetName(name->c_str());
    unit->SetModified(1);
    // The save writes the files that need it, so the category is marked along with its new unit.
    category->SetModified(1);
    CTemplateUnit* added = unit.get();
    category->AddChild(unit.release());
    return added;
}

// The PhU's key, gain and region from the track, by kind.
void FillPhU(const CSingerDB& db, const RegionTemplate& input, CPhU* phu)
{
    const CSmsTrack& track = *input.track;
    const CPhoneticDictionary* dictionary = db.GetDictionary();
    phu->selectedRegion = static_cast<int16_t>(input.selectedRegion);
    const CSmsRegion* region = track.GetRegion(input.selectedRegion);
    phu->duration = region ? region->GetDuration() : 0.0;
    float pitch = 0.0f, gain = 0.0f;
    switch (input.kind) {
    case CVoiceDB::kStationary:
        // For an unvoiced phoneme or a region without pitched frames, key and gain keep the values
        // the PhU was created with.
        if (!IsDictionaryUnitUnvoiced(dictionary, input.phoneme) && RegionMeans(region, &pitch, &gain)) {
            phu->key = pitch;
            phu->gain = gain;
        }
        break;
    case CVoiceDB::kArticulation: {
        phu->selectedRegion = 1;
        // Regions 1 and 2 exist together only from three regions on. With fewer, the key stays as
        // created and the duration remains that of the input's selected region.
        if (track.GetRegionCount() <= 2)
            break;
        const bool beginVoiced = !IsDictionaryUnitUnvoiced(dictionary, input.beginPhoneme);
        const bool endVoiced = !IsDictionaryUnitUnvoiced(dictionary, input.phoneme);
        // With means of 6000 and 6200 cents, two voiced phonemes give the key 6100, an unvoiced
        // beginning gives 6200 and an unvoiced end gives 6000. With neither side usable the key is
        // left alone.
        float first = 0.0f, second = 0.0f;
        const bool hasFirst = RegionMeans(track.GetRegion(1), &first, &gain);
        const bool hasSecond = RegionMeans(track.GetRegion(2), &second, &gain);
        if (beginVoiced && endVoiced && hasFirst && hasSecond)
            phu->key = (first + second) / 2.0f;
        else if (beginVoiced && hasFirst)
            phu->key = first;
        else if (endVoiced && hasSecond)
            phu->key = second;
        const CSmsRegion* one = track.GetRegion(1);
        const CSmsRegion* two = track.GetRegion(2);
        phu->duration = (one ? one->GetDuration() : 0.0) + (two ? two->GetDuration() : 0.0);
        break;
    }
    case CVoiceDB::kNoteAttack:
    case CVoiceDB::kNoteRelease:
        if (region && region->GetFrameCount() > 0) {
            // The key comes from the edge that meets the held note: the last frame of an attack,
            // the first frame of a release.
            const CSmsFrame* frame =
                region->GetFrame(input.kind == CVoiceDB::kNoteAttack ? region->GetFrameCount() - 1 : 0);
            phu->key = frame->GetPitchInCents();
            phu->gain = frame->GetEpRRow(0).excitationGain;
        }
        break;
    case CVoiceDB::kNoteToNote:
        // The end pitch and interval exist only on the note-to-note class, hence the cast. The
        // interval is signed: 6000 to 6700 cents gives 700, the reverse gives -700.
        if (auto* note = dynamic_cast<CNoteToNotePhU*>(phu); note && region && region->GetFrameCount() > 0) {
            note->key = region->GetFrame(0)->GetPitchInCents();
            note->endPitch = region->GetFrame(region->GetFrameCount() - 1)->GetPitchInCents();
            note->interval = note->endPitch - note->key;
        }
        break;
    default:
        break;
    }
}

} // namespace

void ApplySingerDBAnalysisPreset(CSmsAnalysisParams* params)
{
    ApplyAnalysisPreset(params, SingerDBAnalysisPreset());
}

int AddFrameToTimbreModel(CSingerDB* db, CTimbreModel* model, const CSmsFrame& frame, double time, int list,
                          float value, CSound* sound, CSmsTrack* track)
{
    // Doubles as the range check: a list number without a name is refused before anything is
    // copied.
    const char* listName = CTimbreModel::ListName(list);
    if (!db || !model || !listName)
        return 1;
    auto copy = std::make_unique<CSmsFrame>();
    // Working on a copy keeps the feature and level writes below out of the caller's frame.
    frame.CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
    copy->SetTime(time);
    if (!copy->GetFeatures())
        copy->CreateFeatures(/*clear=*/1);
    // For list 0 the value argument is ignored.
    if (list == 1)
        copy->GetFeatures()->value[135] = value;
    else if (list == 2)
        copy->GetFeatures()->value[134] = value;
    float level = 0.0f;
    copy->GetEpRWaveformLevel(&level, 0);
    SetFrameWaveformLevel(copy.get(), level);
    auto timbre = std::make_unique<CTimbreFrame>(std::move(copy));
    timbre->SetSound(sound);
    timbre->SetEpRTrack(track, 0, 0);
    timbre->SetModified(1);
    if (model->AddFrame(std::move(timbre), listName) != 0)
        return 1;
    return db->SaveFile(0);
}

int AddRegionToDatabase(CSingerDB* db, const RegionTemplate& input)
{
    if (!db || !input.category || !input.track || input.track->GetRegionCount() == 0)
        return 1;
    CTemplateUnit* unit = EnsureUnit(*db, input.kind, input.category, input.phoneme);
    std::unique_ptr<CPhU> created = CVoiceDB::CreatePhU(input.kind);
    if (!unit || !created)
        return 1;
    // This pointer stays valid after the unit takes the PhU over and sorts its children, which an
    // index would not.
    CPhU* phu = created.get();
    FillPhU(*db, input, phu);
    phu->SetModified(1);
    unit->AddChild(created.release());
    unit->SetModified(1);
    unit->SortPhUs();

    CTemplateDataNode::StoreEpRLevelsAtRegionEdges(input.track);
    if (input.residual) {
        using namespace SynthesisParam;
        CSynthesisParams params;
        params.SetParameter(SamplingRate, db->samplingRate, CEnvelope::kWholeEnvelope);
        params.SetParameter(Type, 2.0f, CEnvelope::kWholeEnvelope);
        params.SetString(OutputSoundFile, "");
        for (int r = 0; r < input.residual->GetRegionCount(); ++r)
            MeasureRegionEdgeLevels(input.residual->GetRegion(r), input.residual, &params, nullptr);
    }
    phu->SetSound(input.sound);
    phu->SetEpRTrack(input.track, 0, 0);
    // Articulations: the recording's level under every frame of their two middle regions.
    if (input.kind == CVoiceDB::kArticulation && input.sound)
        CTemplateDataNode::StoreSoundLevelsOfRegionsOneAndTwo(input.track, input.sound);
    // When one combined track is passed as both, it is attached once, as the EpR track.
    if (input.residual && input.residual != input.track)
        phu->SetResidualTrack(input.residual, 0);
    phu->SetModified(1);
    // One save writes the unit file once, with the PhU and all its data.
    if (db->SaveFile(0) == 0)
        return 0;
    // A PhU that could not be saved is taken out again: it would go on borrowing the caller's objects.
    phu->SetSound(nullptr);
    phu->SetEpRTrack(nullptr, 0, 0);
    phu->SetResidualTrack(nullptr, 0);
    // The index is looked up now because sorting may have moved the PhU. Unlinking comes before
    // the delete, so the unit never holds a dangling child.
    unit->RemoveChild(unit->IndexOfChild(phu));
    delete phu;
    return 1;
}
