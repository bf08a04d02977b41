/*
 * Adds the transition from one phoneme to another, taken from a recording, to a singer database,
 * and takes such additions out again. Adding computes a start, a joint and an end, cuts out and
 * analyses the sound around them, divides the track at those times, corrects the frame pitches and
 * stores a sample under the first phoneme's category and the second phoneme's unit, then saves.
 * The category must already exist, while a lacking unit is created. Removal finds the sample again
 * by comparing its key with the pitch in a marker file.
 */
#include "recognition/segmentation/ArticulationAdder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "platform/MessageSink.h"
#include "platform/TextOut.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "recognition/segmentation/SegmentationRows.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

constexpr double kCentsPerLog = 1731.2340490668694; // 1200 / ln 2
constexpr unsigned char kSegmentedUnit = 2;         // region flag: phoneme code set by segmentation

bool InGroup(const CSingerDB& db, const std::string& name, const char* group)
{
    const CPhoneticDictionary* dictionary = db.GetDictionary();
    const CPhoneticGroups* groups = dictionary ? dictionary->GetGroups() : nullptr;
    return groups && groups->IsNameInGroup(name.c_str(), group) == 1;
}

bool InAnyGroup(const CSingerDB& db, const std::string& name, std::initializer_list<const char*> groups)
{
    return std::any_of(groups.begin(), groups.end(), [&](const char* group) { return InGroup(db, name, group); });
}

bool IsSilence(const std::string& name)
{
    return name == "Sil" || name == "SILENCE";
}

// The index of the first unit named so; 0 when none is.
int UnitIndex(const CPhoneticDictionary* dictionary, const std::string& name)
{
    // The limit of 128 also keeps the cast to unsigned char exact. As 0 is the first unit's index
    // too, a result of 0 alone does not show that the name was found.
    for (int unit = 0; dictionary && unit < dictionary->GetUnitCount() && unit < 128; ++unit)
        if (dictionary->IsUnitNamed(static_cast<unsigned char>(unit), name.c_str()))
            return unit;
    return 0;
}

CTemplateCategory* FindCategory(const CSingerDB& db, const std::string& name)
{
    const CVoiceDB* voice = db.GetVoiceDB();
    const CChunkArray* articulations = voice ? voice->GetArticulationList() : nullptr;
    return articulations ? dynamic_cast<CTemplateCategory*>(articulations->FindChild(name.c_str())) : nullptr;
}

// Samples [first, first + count) of the recording (zeros past its end) as a new in-memory sound.
std::unique_ptr<CSound> CutSound(CSound* recording, int first, int count)
{
    std::vector<short> samples(static_cast<std::size_t>(count), 0);
    // The difference is negative when first lies past the end, hence the max with 0. With 5000
    // samples, first 4500 and count 1000, 500 are read and the other 500 stay zero.
    const int available = std::max(0, std::min(count, recording->GetSampleCount() - first));
    if (available > 0 && recording->GetSoundData(samples.data(), available, first) != 0)
        return nullptr;
    auto piece = std::make_unique<CSound>(nullptr);
    piece->SetSampleRate(recording->GetSampleRate());
    piece->SetChannels(static_cast<short>(recording->GetChannels()));
    if (count > 0 && piece->WriteSamples(samples.data(), count, 0) != 0)
        return nullptr;
    return piece;
}

// Mean pitch in cents of the frames of regions 1 and 2 above 1e-8 Hz; 0 when none counts.
float ArticulationKey(const CSmsTrack& track)
{
    // Regions 1 and 2 are the two sides of the joint; the margins around them do not count. The
    // mean is taken in Hz and converted afterwards with 440 Hz as 0 cents, so a mean of 220 Hz
    // gives -1200.
    double sum = 0.0;
    int count = 0;
    for (int r = 1; r <= 2 && r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            const double hz = region->GetFrame(i)->GetPitch();
            if (hz > 1e-8) {
                sum += hz;
                ++count;
            }
        }
    }
    if (count == 0)
        return 0.0f;
    const double mean = sum / count;
    return mean > 0.0 ? static_cast<float>(kCentsPerLog * std::log(mean / 440.0)) : -FLT_MAX;
}

} // namespace

// The frame holds its sine frequencies as multiples of the pitch, so f0 * v[k] / (k + 1) is the
// fundamental that sine k suggests. With f0 = 100 and v = 1.02, 2.04, both suggest 102 Hz, which
// is stored in cents. True means that the stored pitch was written, false that the frame was left
// alone.
bool ReestimateFramePitch(CSmsFrame* frame)
{
    const unsigned flags = frame->GetFlags();
    float* v = frame->GetFrequencies();
    if (!v || !(flags & CSmsFrame::Pitch) || !(flags & CSmsFrame::PitchInCents) || frame->GetSineCount() <= 0)
        return false;
    const double f0 = frame->GetPitch();
    if (!(f0 > 0.0))
        return false;
    double sum = 0.0;
    int used = 0;
    for (int k = 0; k < std::min(15, frame->GetSineCount()); ++k)
        if (v[k] > 0.0f) {
            sum += f0 * v[k] / (k + 1);
            ++used;
        }
    if (used == 0)
        return false;
    const double estimate = sum / used;
    if (!(estimate > 0.0) || !std::isfinite(estimate)) {
        frame->SetStoredPitch(-FLT_MAX);
        return true;
    }
    // Keeps the product of v[k] and the pitch unchanged, so the sines stay at the same Hz under
    // the new pitch: 2.04 becomes 2.0 when 100 turns into 102. This covers all positive entries,
    // not just the first 15 used for the mean.
    for (int k = 0; k < frame->GetSineCount(); ++k)
        if (v[k] > 0.0f)
            v[k] = static_cast<float>(v[k] * f0 / estimate);
    frame->SetStoredPitch(static_cast<float>(kCentsPerLog * std::log(estimate / 440.0)));
    return true;
}

bool ComputeArticulationTimes(const CSingerDB& db, const PhonemeSegmentList& list, int b, int e, double p,
                              ArticulationTimes* times)
{
    const int count = list.GetCount();
    // Entry b + 1 has to exist because its begin is the joint. Writing !(p > 0.0) also turns away
    // a NaN period.
    if (b < 0 || e < 0 || b + 1 >= count || e >= count || !(p > 0.0))
        return false;
    const PhonemeSegment& first = list.entries[static_cast<std::size_t>(b)];
    const PhonemeSegment& last = list.entries[static_cast<std::size_t>(e)];
    double t = list.entries[static_cast<std::size_t>(b + 1)].begin;
    double s = (first.begin + t) / 2.0;
    double f = (t + last.end) / 2.0;
    const auto unvoicedEdge = {"UnvoicedFricatives", "UnvoicedAffricates", "VoicedAffricates", "UnvoicedPlosives"};
    // Ends the articulation where the last phoneme starts and moves the joint ahead of that, at
    // most two periods. With s = 1.1, last.begin = 1.2 and p = 0.005, t is the larger of 1.15 and
    // 1.19.
    if (InAnyGroup(db, last.name, unvoicedEdge)) {
        f = last.begin;
        t = std::max((last.begin + s) / 2.0, last.begin - 2.0 * p);
    }
    // Puts the start near the beginning of the first phoneme. For an unvoiced plosive the next
    // rule raises it again: with begin 1.0, t = 1.2 and p = 0.005, s goes to 1.02 and then to just
    // under 1.18.
    if (InAnyGroup(db, first.name, unvoicedEdge))
        s = std::min(first.begin + 4.0 * p, t - 2.0 * p);
    if (InAnyGroup(db, first.name, {"VoicedPlosives", "UnvoicedPlosives", "VoicedFricatives"}))
        s = std::max(s, t - 4.0 * p - 1e-8);
    // Comes after the group rules so that each side keeps at least one period. The silence limits
    // that follow still allow almost four periods, so they do not undo this.
    s = std::min(s, t - p - 1e-8);
    f = std::max(f, t + p + 1e-8);
    if (IsSilence(first.name))
        s = std::max(s, t - 4.0 * p - 1e-8);
    if (IsSilence(last.name))
        f = std::min(f, t + 4.0 * p - 1e-8);
    if (!std::isfinite(s) || !std::isfinite(t) || !std::isfinite(f))
        return false;
    *times = {s, t, f};
    return true;
}

int AddArticulationToDatabase(const SegmentationDatabase& target, const std::string& recording,
                              const PhonemeSegmentList& list, int b, int e, platform::TextOut* log, float* pitch)
{
    CSingerDB* db = target.db;
    if (!db || !target.params)
        return 1;
    auto sound = std::make_unique<CSound>(recording.c_str());
    if (sound->Open(/*loadAll=*/0) != 0 || sound->GetSampleCount() <= 0) {
        if (log)
            log->printf("    ERROR: wavefile %s not found\n", recording.c_str());
        return 1;
    }
    if (std::fabs(sound->GetSampleRate() - static_cast<double>(db->samplingRate)) > 1e-8) {
        if (log)
            log->printf("    ERROR: all the sounds must have the singer sampling rate %.0f\n",
                        static_cast<double>(db->samplingRate));
        return 1;
    }
    platform::WaitCursor wait;
    const double p = 1.0 / target.params->FrameRate;
    ArticulationTimes times;
    if (!ComputeArticulationTimes(*db, list, b, e, p, &times)) {
        if (log)
            log->printf("    ERROR: articulation %d - %d is outside the segmentation\n", b, e);
        return 1;
    }

    // The piece: from 0.3 s before s (not before the start) to 0.3 s after f (not past n samples).
    const int n = sound->GetSampleCount();
    const double r = sound->GetSampleRate();
    const double seconds = n / r;
    const int first = static_cast<int>(n * std::clamp((times.s - 0.3) / seconds, 0.0, 1.0));
    // Taken from the whole sample number and not from s - 0.3, so the times match the actual cut.
    // For 10 s of sound and s = 4.0, the piece starts at about 3.7 and s becomes about 0.3.
    const double shift = first / r;
    times.s -= shift;
    times.t -= shift;
    times.f -= shift;
    // Limited to n, not to what is left after first, so the piece can run past the recording;
    // CutSound fills that part with zeros.
    const int length = static_cast<int>(n * std::clamp((times.f + 0.3) / seconds, 0.0, 1.0));
    if (length <= 0 || times.f <= 0.0) {
        if (log)
            log->printf("    ERROR: articulation %d - %d lies outside wavefile %s\n", b, e, recording.c_str());
        return 1;
    }
    std::unique_ptr<CSound> piece = CutSound(sound.get(), first, length);
    sound.reset();
    if (!piece) {
        if (log)
            log->printf("    ERROR: wavefile %s not found\n", recording.c_str());
        return 1;
    }

    auto file = std::make_unique<CSmsFile>();
    {
        CSmsRegionAnalyzer analyzer(piece->GetSampleRate(), target.params);
        analyzer.AnalyzeSound(piece.get(), file.get(), /*showProgress=*/0, nullptr);
    }
    CSmsTrack* track = file->GetTrack(0, 0);
    if (!track || track->GetRegionCount() == 0) {
        platform::messages().show("Track is NULL");
        return 1;
    }
    // The cuts below count on a single region. They leave region 0 before s, region 1 from s to t,
    // region 2 from t to f and region 3 after f, and the later steps use these indices.
    if (track->GetRegionCount() > 1)
        track->MergeAllRegions(/*giveFrames=*/1);
    track->InsertRegion(0);
    track->MoveRegionBoundary(0, 1, times.s);
    track->InsertRegion(1);
    track->MoveRegionBoundary(1, 1, times.t);
    track->InsertRegion(2);
    track->MoveRegionBoundary(2, 1, times.f);

    const PhonemeSegment& firstEntry = list.entries[static_cast<std::size_t>(b)];
    const PhonemeSegment& lastEntry = list.entries[static_cast<std::size_t>(e)];
    CTemplateCategory* category = FindCategory(*db, firstEntry.name);
    if (!category) {
        if (log)
            log->printf("    ERROR: pDBVArticulation is NULL\n");
        return 1;
    }
    const CPhoneticDictionary* dictionary = db->GetDictionary();
    const int beginUnit = UnitIndex(dictionary, firstEntry.name);
    const int endUnit = UnitIndex(dictionary, lastEntry.name);
    for (int region = 1; region <= 2 && region < track->GetRegionCount(); ++region) {
        CSmsRegion* edited = track->GetRegion(region);
        edited->SetPhoneticUnit(static_cast<uint8_t>(region == 1 ? beginUnit : endUnit));
        edited->SetRegionFlags(static_cast<uint8_t>(edited->GetRegionFlags() | kSegmentedUnit));
    }

    // The id is the second phoneme's dictionary index, so repeated additions of the same pair
    // collect as samples in one unit.
    auto* unit = dynamic_cast<CArticulationUnit*>(FindChildById(category, endUnit));
    bool unitCreated = false;
    if (!unit) {
        auto created = std::make_unique<CArticulationUnit>();
        created->id = endUnit;
        const char* name = dictionary ? dictionary->GetUnitName(endUnit) : nullptr;
        created->SetName(name ? name : lastEntry.name.c_str());
        created->SetModified(1);
        unit = created.get();
        category->AddChild(created.release());
        unitCreated = true;
    }

    std::unique_ptr<CSmsTrack> residual;
    CSingerDB::SplitResidualTrack(track, &residual);
    // Has to come before ArticulationKey, so that the sample's key rests on the corrected pitches.
    for (int region = 0; region < track->GetRegionCount(); ++region) {
        CSmsRegion* frames = track->GetRegion(region);
        for (int i = 0; i < frames->GetFrameCount(); ++i)
            ReestimateFramePitch(frames->GetFrame(i));
    }

    auto sample = std::make_unique<CArticulationPhU>();
    CArticulationPhU* phu = sample.get();
    // The locals piece and file still own the sound and the track given to the sample, and both
    // live until the function returns, which is after the save.
    phu->SetSound(piece.get());
    phu->SetEpRTrack(track, 0, 0);
    phu->gain = -10.0f;
    phu->duration =
        (track->GetRegionCount() > 2) ? track->GetRegion(1)->GetDuration() + track->GetRegion(2)->GetDuration() : 0.0;
    phu->selectedRegion = 1;
    phu->key = ArticulationKey(*track);
    phu->SetModified(1);
    phu->SetLazy(1);
    unit->AddChild(sample.release());
    unit->SortPhUs();
    unit->SetModified(1);
    category->SetModified(1);
    if (CVoiceDB* voice = db->GetVoiceDB())
        voice->SetModified(1);
    db->SetModified(1);
    if (db->SaveFile(0) != 0) {
        // Nothing of the failed add stays: the sample (whose children are ours) and a new unit go.
        unit->RemoveChild(unit->IndexOfChild(phu));
        delete phu;
        // A unit that was there before may hold other samples, so only one made by this call is
        // taken away.
        if (unitCreated) {
            category->RemoveChild(category->IndexOfChild(unit));
            delete unit;
        }
        return 1;
    }
    if (log)
        log->printf("    Added articulation [ %s - %s ]\n", firstEntry.name.c_str(), lastEntry.name.c_str());
    if (pitch)
        *pitch = phu->key;
    return 0;
}

// Undoes the additions of one row, articulation by articulation, reading the phoneme pairs from
// the row's transcription file. Returns 0 on every path, also when a sample is not found.
int RemoveAddedArticulations(const std::string& folder, int row, int addedCount, SegmentationRows* rows,
                             const SegmentationDatabase& target)
{
    if (!rows)
        return 0;
    const std::string fileName = rows->GetCell(row, SegmentationRows::kFileName);
    Transcription transcription;
    ReadTranscriptionFile(folder, fileName, &transcription, nullptr);
    const std::string path = folder + fileName;
    const std::string base = path.size() >= 6 ? path.substr(0, path.size() - 6) : path;
    CSingerDB* db = target.db;
    for (int a = 0; a < transcription.articulationCount; ++a) {
        const std::string marker = ArticulationMarkerPath(base, a);
        float pitch = 0.0f;
        // With an added count of 0 the marker is not read; the value 1 then skips both the
        // database search and the deletion of the marker.
        const int read = addedCount != 0 ? ReadArticulationMarker(marker, &pitch) : 1;
        if (read == 0 && pitch > NoPitchMarker() && db) {
            const int begin = transcription.articulationBegin[static_cast<std::size_t>(a)];
            const int end = transcription.articulationEnd[static_cast<std::size_t>(a)];
            CTemplateCategory* category = FindCategory(*db, transcription.phonemes[static_cast<std::size_t>(begin)]);
            auto* unit = category ? dynamic_cast<CArticulationUnit*>(FindChildById(
                                        category, UnitIndex(db->GetDictionary(),
                                                            transcription.phonemes[static_cast<std::size_t>(end)])))
                                  : nullptr;
            if (unit) {
                for (int i = 0; i < unit->GetChildCount(); ++i) {
                    const CPhU* phu = unit->GetPhU(i);
                    // The key serves as the sample's identity, compared within 1e-8, and the loop
                    // stops at the first match, so one marker removes at most one sample.
                    if (phu && std::fabs(phu->key - pitch) <= 1e-8) {
                        CChunk* child = unit->GetChildAt(i);
                        unit->RemoveChild(i);
                        delete child;
                        break;
                    }
                }
                unit->SetModified(1);
                db->SaveFile(0);
            } else {
                platform::messages().show(
                    "There has been some database problem, because this articulation hadn't been added previously!");
            }
        }
        if (read != 1)
            std::remove(marker.c_str());
        // Shows progress as ...1, ...2 and so on; the empty text after the loop clears the cell.
        rows->SetCell(row, SegmentationRows::kAdded, "..." + std::to_string(a + 1));
    }
    rows->SetCell(row, SegmentationRows::kAdded, "");
    return 0;
}
