// The conversion jobs that change the segmentation of the stored tracks or the split of data between them.
#include <cmath>
#include <memory>

#include "core/SynthesisParams.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/ConversionWalk.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/RegionEdgeLevels.h"

namespace {

// Two region durations within this distance count as equal: a pair 5e-9 apart matches, a pair 2e-8
// apart does not.
constexpr double kSameDuration = 1e-8;

// The kinds in the order the track jobs walk them.
constexpr int kAllKinds[] = {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack,
                             CVoiceDB::kNoteToNote, CVoiceDB::kNoteRelease,  CVoiceDB::kVibrato};

// Compares region counts first, then the durations pair by pair at the same index. Frames are not
// looked at, so tracks loaded without them can be compared; two tracks with no regions count as
// equal.
bool SameSegmentation(const CSmsTrack& a, const CSmsTrack& b)
{
    if (a.GetRegionCount() != b.GetRegionCount())
        return false;
    for (int r = 0; r < a.GetRegionCount(); ++r)
        if (std::fabs(a.GetRegion(r)->GetDuration() - b.GetRegion(r)->GetDuration()) > kSameDuration)
            return false;
    return true;
}

// The articulation's begin and end phonemes are both voiced.
bool VoicedToVoiced(const CSingerDB* db, const CTemplateCategory& category, const CTemplateUnit& unit)
{
    // The begin phoneme comes from the category, while the unit's id serves as the end phoneme. A
    // category of another type gives a null cast and so the answer false.
    const auto* articulation = dynamic_cast<const CArticulationCategory*>(&category);
    return articulation && CConversionWalk::IsVoiced(db, articulation->beginPhoneme) &&
           CConversionWalk::IsVoiced(db, unit.id);
}

} // namespace

// Handles voiced-to-voiced articulations whose EpR track has exactly three regions. It inserts a
// region at index 1, stores new EpR levels at the edges of regions 1 and 2, passes the layout on
// to the residual and measures the same two regions there. A track that has gained its region no
// longer has three, so a later run passes over it.
int CSingerDB::DivideVoicedArticulations()
{
    CConversionWalk walk(this, "Segmentating Voiced to Voiced Articulations...", {CVoiceDB::kArticulation});
    std::unique_ptr<CSynthesisParams> params = CConversionWalk::EdgeSettings(samplingRate);
    // The callback returns true to go on to the next PhU, also when it skips one, and false to
    // stop the walk. Here only a failed save stops it, which makes the job return 1.
    const bool done =
        walk.Walk(CVoiceDB::kArticulation, [&](CTemplateCategory& category, CTemplateUnit& unit, CPhU& phu) {
            if (!VoicedToVoiced(this, category, unit))
                return true;
            {
                // The argument 0 loads the tracks without their frames, which is enough to test
                // presence and region count. The inner block frees these copies before the full
                // load below.
                std::unique_ptr<CSmsTrack> epr = phu.LoadEpRTrack(0);
                std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(0);
                if (!epr || !residual || epr->GetRegionCount() != 3)
                    return true;
            }
            std::unique_ptr<CSmsTrack> epr = phu.LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(1);
            if (!epr || !residual)
                return true;
            epr->InsertRegion(1);
            for (int r = 1; r <= 2; ++r) {
                CSmsRegion* region = epr->GetRegion(r);
                const int n = region ? region->GetFrameCount() : 0;
                // A missing or empty region has no edge frames to set.
                if (n == 0)
                    continue;
                // These are the two edge frames of the region. With one frame both indexes are 0,
                // and the same frame is simply handled twice.
                for (CSmsFrame* frame : {region->GetFrame(0), region->GetFrame(n - 1)}) {
                    float level = 0.0f;
                    frame->GetEpRWaveformLevel(&level, 0);
                    SetFrameWaveformLevel(frame, level);
                }
            }
            // This must come before the measuring, which works on regions 1 and 2 of the residual
            // as laid out by this copy.
            epr->CopyRegionLayoutTo(residual.get());
            for (int r = 1; r <= 2; ++r)
                if (CSmsRegion* region = residual->GetRegion(r))
                    MeasureRegionEdgeLevels(region, residual.get(), params.get(), nullptr);
            // The PhU gets plain pointers while the local unique_ptrs keep the tracks alive, so
            // they must not go out of scope before SaveAfterChange has run.
            phu.SetEpRTrack(epr.get(), 1, 0);
            phu.SetResidualTrack(residual.get(), 1);
            return SaveAfterChange(epr, residual);
        });
    return done ? 0 : 1;
}

// The EpR track is the reference: a residual whose regions differ from it in number or duration
// takes over its layout. PhUs that lack either track, or already agree, are neither changed nor
// saved.
int CSingerDB::CopyEpRSegmentationToResidual()
{
    CConversionWalk walk(this, "Coping segmentation from EpR to Residual...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    for (int kind : kAllKinds) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            {
                std::unique_ptr<CSmsTrack> epr = phu.LoadEpRTrack(0);
                std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(0);
                if (!epr || !residual || SameSegmentation(*epr, *residual))
                    return true;
            }
            std::unique_ptr<CSmsTrack> epr = phu.LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(1);
            if (!epr || !residual)
                return true;
            // Only the residual is altered here, so only it is set again and saved; the EpR track
            // is just read.
            epr->CopyRegionLayoutTo(residual.get());
            phu.SetResidualTrack(residual.get(), 1);
            return SaveAfterChange(residual);
        });
        // A stopped walk returns before the closing SaveFile(0); the PhUs handled up to then have
        // already gone through their own save.
        if (!done)
            return 1;
    }
    return SaveFile(0);
}

// Works on PhUs that have an EpR track but no residual track. The one stored track is divided in
// two and both parts are set on the PhU. Once a PhU has a residual it no longer qualifies, so
// repeating the job leaves it alone.
int CSingerDB::SplitTracks()
{
    CConversionWalk walk(this, "Coping segmentation from EpR to Residual...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    for (int kind : kAllKinds) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            {
                std::unique_ptr<CSmsTrack> epr = phu.LoadEpRTrack(0);
                std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(0);
                if (!epr || residual)
                    return true;
            }
            std::unique_ptr<CSmsTrack> track = phu.LoadEpRTrack(1);
            if (!track)
                return true;
            std::unique_ptr<CSmsTrack> residual;
            // The residual pointer goes in empty and is filled by the split; what remains in the
            // first track is stored back as the EpR track.
            SplitResidualTrack(track.get(), &residual);
            phu.SetEpRTrack(track.get(), 1, 0);
            phu.SetResidualTrack(residual.get(), 1);
            return SaveAfterChange(track, residual);
        });
        if (!done)
            return 1;
    }
    return 0;
}

// Without a timbre database the loop body is not entered and the job comes down to SaveFile(0).
int CSingerDB::FreeTimbreResiduals()
{
    CTimbreDB* timbre = GetTimbreDB();
    const int units = DictionaryUnitCount(GetDictionary());
    for (int id = 0; timbre && id < units; ++id) {
        auto* model = dynamic_cast<CChunkArray*>(FindChildById(timbre, id));
        // The model's direct children are its value lists, which hold timbre frames, not data nodes: as the
        // job is defined this finds nothing on a database of today's layout.
        for (int c = 0; model && c < model->GetChildCount(); ++c) {
            auto* owner = dynamic_cast<CTemplateDataNode*>(model->GetChildAt(c));
            if (!owner)
                continue;
            // Loaded before the node's residual is set to null and held until after
            // SaveAfterChange, so the track object outlives the save that drops it.
            std::unique_ptr<CSmsTrack> residual = owner->LoadResidualTrack(1);
            if (!residual)
                continue;
            owner->SetResidualTrack(nullptr, 1);
            if (!SaveAfterChange(residual))
                return 1;
        }
    }
    return SaveFile(0);
}

// Drops the residual track only where an EpR track is present too, so a PhU is not left without
// either. Articulations must also have a nonzero residualModel and be voiced on both sides; for
// the other kinds walked here the two tracks are enough.
int CSingerDB::RemoveResidualFromResModels()
{
    CConversionWalk walk(this, "Removing residual from ResModel templates...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    // Stationary PhUs are not walked, so they keep their residuals.
    for (int kind : {CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote, CVoiceDB::kNoteRelease,
                     CVoiceDB::kVibrato}) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory& category, CTemplateUnit& unit, CPhU& phu) {
            if (kind == CVoiceDB::kArticulation) {
                const auto* articulation = dynamic_cast<const CArticulationUnit*>(&unit);
                if (!articulation || articulation->residualModel == 0 || !VoicedToVoiced(this, category, unit))
                    return true;
            }
            // Whether both tracks are there; their frames are not needed to remove one.
            if (!phu.LoadEpRTrack(0) || !phu.LoadResidualTrack(0))
                return true;
            // A null track removes the residual. Both tracks loaded for the test above were
            // temporaries and are already gone, so SaveAfterChange has none to be given.
            phu.SetResidualTrack(nullptr, 1);
            return SaveAfterChange();
        });
        if (!done)
            return 1;
    }
    return SaveFile(0);
}
