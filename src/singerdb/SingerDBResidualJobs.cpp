// The conversion jobs that re-analyse residual tracks and recompute the waveform levels of the frames.
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "singerdb/ConversionWalk.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/RegionEdgeLevels.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// The order of the kinds in the residual and level jobs.
constexpr int kKindsArticulationFirst[] = {CVoiceDB::kArticulation, CVoiceDB::kStationary,  CVoiceDB::kNoteAttack,
                                           CVoiceDB::kNoteToNote,   CVoiceDB::kNoteRelease, CVoiceDB::kVibrato};

// The hop of a track in samples, rounded to the nearest integer.
int HopOf(const CSmsTrack& track)
{
    // Twice the Nyquist frequency is the sampling rate, so 22050 Hz and a period of 256/44100 s
    // give 256. Rounding matters: a product of 255.9999 would otherwise be cut to 255 and the
    // track would look as if it had another hop.
    return static_cast<int>(std::lround(2.0 * track.GetNyquistFrequency() * track.GetFramePeriod()));
}

// Derives the level from the frame's own EpR data and stores it in the same frame. The level
// starts at 0, which is what gets stored if the call does not write one.
void StoreEpRLevel(CSmsFrame* frame)
{
    float level = 0.0f;
    frame->GetEpRWaveformLevel(&level, 0);
    SetFrameWaveformLevel(frame, level);
}

} // namespace

// One difference in window size, window type or hop is enough. The track's residual model value is
// compared directly with the window size. Frames are not needed, so the caller can test a track
// loaded without them.
bool CSingerDB::ResidualNeedsConversion(const CSmsTrack& track, int frameSize, int windowSize, int windowType)
{
    return static_cast<int>(track.GetResidualModel()) != windowSize || track.GetWindowType() != windowType ||
           HopOf(track) != frameSize;
}

// Turns the old residual into sound with its own settings, analyses that sound with the new ones
// and fits the result to the old region layout. The new track replaces the old only as the last
// step; whenever 1 is returned, the pointer still holds the old track.
int CSingerDB::ReanalyzeResidualTrack(std::unique_ptr<CSmsTrack>* track, int frameSize, int windowSize, int windowType)
{
    if (!track || !*track || (*track)->GetRegionCount() == 0 || frameSize <= 0 || windowSize <= 0)
        return 1;
    // This reference points into the object that *track owns, so it must not be used once the
    // pointer is replaced at the end.
    CSmsTrack& old = **track;
    const float nyquist = old.GetNyquistFrequency();
    const float rate = 2.0f * nyquist;
    {
        using namespace SynthesisParam;
        CSynthesisParams synthesis;
        auto constant = [&](unsigned id, float value) { synthesis.SetParameter(id, value, CEnvelope::kWholeEnvelope); };
        constant(Type, 2.0f);
        constant(SamplingRate, rate);
        // The hop, window size and window type for the synthesis come from the old track, because
        // its frames were made with them. The requested values apply only to the analysis further
        // down.
        constant(FrameSize, static_cast<float>(rate * old.GetFramePeriod()));
        constant(WindowSize, static_cast<float>(static_cast<int>(old.GetResidualModel())));
        constant(WindowType, static_cast<float>(old.GetWindowType()));
        constant(SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput));
        synthesis.SetString(OutputSoundFile, "");
        std::unique_ptr<CSound> sound;
        {
            // The synthesizer holds the address of sound, and the enclosing block ends its life
            // before the result is examined.
            CSmsSynthesizer synthesizer(&synthesis, nullptr, &sound, &old, nullptr, nullptr);
            synthesizer.SynthesizeTrack(&old, nullptr);
        }
        if (!sound || sound->GetSampleCount() <= 0)
            return 1;
        // Room for the new window after the last frame.
        const std::vector<short> silence(static_cast<size_t>(frameSize) * static_cast<size_t>(windowSize), 0);
        // Adds frameSize times windowSize zero samples: 256 and 1024 give 262144, about 5.9 s at
        // 44100 Hz. The surplus frames this produces are cut from the last region below.
        sound->AppendSamples(silence.data(), static_cast<int>(silence.size()));

        using namespace AnalysisParam;
        CSmsAnalysisParams analysis;
        // The sine, mel and pitch settings are all set to 0, leaving the residual analysis. The
        // frame rate follows from the new hop: 44100 / 256 is about 172.27 frames per second.
        auto set = [&](unsigned id, float value) { analysis.SetParameter(id, value, CEnvelope::kWholeEnvelope); };
        set(SineModel, 0.0f);
        set(nSines, 0.0f);
        set(HighestFreq, nyquist);
        set(ResModel, 4.0f);
        set(ResWindowSize, static_cast<float>(windowSize));
        set(FrameRate, rate / static_cast<float>(frameSize));
        set(ResWindowType, static_cast<float>(windowType));
        set(MelAnalysis, 0.0f);
        set(PitchDetection, 0.0f);
        CSmsFile file;
        CSmsAnalyzer analyzer(static_cast<int>(rate), &analysis);
        if (analyzer.AnalyzeSound(sound.get(), &file, /*showProgress=*/1, nullptr) != 0)
            return 1;
        CSmsGeneric* generic = file.GetLastGeneric();
        CSmsTrack* analysed = generic ? generic->GetLastTrack() : nullptr;
        if (!analysed)
            return 1;
        std::unique_ptr<CSmsTrack> fresh;
        // Moves ownership of the last track out of the file, which is local to this block, so that
        // the track can be handed to the caller.
        generic->RemoveTrack(generic->GetHeldTrackCount() - 1, &fresh);

        old.CopyRegionLayoutTo(fresh.get());
        const int last = old.GetRegionCount() - 1;
        const CSmsRegion* oldLast = old.GetRegion(last);
        std::unique_ptr<CSmsRegion> newLast;
        // The last region is taken off so that it can be trimmed and given its old duration before
        // it is added again.
        fresh->DetachLastRegion(&newLast);
        if (newLast) {
            // Keeps at most one frame more than the old region had. If that had 50 frames and the
            // new one has 1070, frames are removed from the end until 51 are left; a shorter
            // region is not filled up.
            const int keep = oldLast->GetFrameCount() + 1;
            while (newLast->GetFrameCount() > keep)
                newLast->RemoveFrameAt(newLast->GetFrameCount() - 1, nullptr);
            newLast->SetDuration(oldLast->GetDuration());
            // Appended again, it ends the track at the old track's end.
            fresh->AddRegion(std::move(newLast), -1);
        }
        *track = std::move(fresh);
    }
    return 0;
}

// Applies one conversion routine to data nodes of the timbre models and then to the PhUs of each
// kind. A failed save ends the job with 1 before the closing SaveFile(0).
int CSingerDB::ConvertResidual(int frameSize, int windowSize, int windowType)
{
    // Converts the residual track of one data node; false when a save failed.
    auto convert = [&](CTemplateDataNode& node) {
        {
            // The test uses the track without frames, so a node without a residual, or with one
            // that already has the requested settings, costs no full load and no save.
            std::unique_ptr<CSmsTrack> header = node.LoadResidualTrack(0);
            if (!header || !ResidualNeedsConversion(*header, frameSize, windowSize, windowType))
                return true;
        }
        std::unique_ptr<CSmsTrack> track = node.LoadResidualTrack(1);
        if (!track)
            return true;
        // If the re-analysis returns 1, the pointer still holds the old track, so the lines below
        // store the old residual again and the job carries on.
        ReanalyzeResidualTrack(&track, frameSize, windowSize, windowType);
        node.SetResidualTrack(track.get(), 1);
        return SaveAfterChange(track);
    };
    CTimbreDB* timbre = GetTimbreDB();
    const int units = DictionaryUnitCount(GetDictionary());
    for (int id = 0; timbre && id < units; ++id) {
        auto* model = dynamic_cast<CChunkArray*>(FindChildById(timbre, id));
        // The direct children of a timbre model are its value lists, not data nodes: nothing is found here.
        for (int c = 0; model && c < model->GetChildCount(); ++c)
            if (auto* node = dynamic_cast<CTemplateDataNode*>(model->GetChildAt(c)); node && !convert(*node))
                return 1;
    }
    CConversionWalk walk(this, "Converting Residual ...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    for (int kind : kKindsArticulationFirst)
        if (!walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) { return convert(phu); }))
            return 1;
    return SaveFile(0);
}

// Works in two parts: timbre frames first, with levels taken from their own EpR data, then the EpR
// tracks of the PhUs. Articulations are measured against their sound, while the other kinds use
// the EpR data at the two edges of region 1.
int CSingerDB::CalculateEpRWaveformAmplitudes()
{
    CTimbreDB* timbre = GetTimbreDB();
    const int units = DictionaryUnitCount(GetDictionary());
    if (timbre) {
        // The id is limited by the dictionary and by the index table, as either may be the shorter
        // one.
        for (int id = 0; id < units && id < static_cast<int>(timbre->modelIndex.size()); ++id) {
            // The table maps a phoneme to its model's child position, with -1 for no model.
            const int index = timbre->modelIndex[static_cast<size_t>(id)];
            auto* model = index == -1 ? nullptr : dynamic_cast<CTimbreModel*>(timbre->GetChildAt(index));
            for (int list = 0; model && list < CTimbreModel::kListCount; ++list) {
                for (int k = 0; k < model->GetFrameCountByList(list); ++k) {
                    CTimbreFrame* frame = model->GetFrameByList(list, k);
                    if (!frame || !frame->GetFrame())
                        continue;
                    StoreEpRLevel(frame->GetFrame());
                    // Marked, so the save writes the frame's list.
                    frame->SetModified(1);
                    if (CChunk* owner = frame->GetParent())
                        owner->SetModified(1);
                }
            }
        }
        // The marked timbre lists are written together here, before the walk starts; the PhUs
        // below are saved one by one.
        if (SaveFile(0) != 0) {
            ReportStoppedJob();
            return 1;
        }
    }
    CConversionWalk walk(this, "Calculating EpR waveform amplitudes...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    for (int kind : kKindsArticulationFirst) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            std::unique_ptr<CSmsTrack> track = phu.LoadEpRTrack(1);
            if (!track)
                return true;
            if (kind == CVoiceDB::kArticulation) {
                // Without a sound there is nothing to measure, so the levels stay as they were,
                // though the track is still set and saved.
                if (std::unique_ptr<CSound> sound = phu.LoadSound()) {
                    // Every frame of regions 1 and 2 is measured, not just the edges. The second
                    // limit covers shorter tracks: with two regions only region 1 is handled.
                    for (int r = 1; r <= 2 && r < track->GetRegionCount(); ++r) {
                        CSmsRegion* region = track->GetRegion(r);
                        const double start = track->GetRegionStart(r);
                        for (int i = 0; i < region->GetFrameCount(); ++i) {
                            float level = 0.0f;
                            region->GetFrame(i)->MeasureWaveformLevel(start, sound.get(), &level);
                            SetFrameWaveformLevel(region->GetFrame(i), level);
                        }
                    }
                }
            } else if (CSmsRegion* region = track->GetRegion(1); region && region->GetFrameCount() > 0) {
                // In the other kinds only the first and last frame of region 1 get a new level;
                // with a single frame both calls address the same one.
                StoreEpRLevel(region->GetFrame(0));
                StoreEpRLevel(region->GetFrame(region->GetFrameCount() - 1));
            }
            phu.SetEpRTrack(track.get(), 1, 0);
            return SaveAfterChange(track);
        });
        if (!done)
            return 1;
    }
    return SaveFile(0);
}

// The counterpart for residual tracks: the levels are measured at the region edges and the track
// is saved again. PhUs without a residual are passed over.
int CSingerDB::CalculateResWaveformAmplitudes()
{
    // Built once from this database's sampling rate and shared by all the measurements of the job.
    std::unique_ptr<CSynthesisParams> params = CConversionWalk::EdgeSettings(samplingRate);
    CConversionWalk walk(this, "Calculating EpR waveform amplitudes...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation, CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote,
                          CVoiceDB::kNoteRelease, CVoiceDB::kVibrato});
    for (int kind : kKindsArticulationFirst) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            std::unique_ptr<CSmsTrack> track = phu.LoadResidualTrack(1);
            if (!track)
                return true;
            // Articulations have regions 1 and 2 measured, the other kinds region 1 alone. A
            // region that the track does not have comes back null and is skipped.
            const int last = kind == CVoiceDB::kArticulation ? 2 : 1;
            for (int r = 1; r <= last; ++r)
                if (CSmsRegion* region = track->GetRegion(r))
                    MeasureRegionEdgeLevels(region, track.get(), params.get(), nullptr);
            phu.SetResidualTrack(track.get(), 1);
            return SaveAfterChange(track);
        });
        if (!done)
            return 1;
    }
    // The current layout, as every other save of the jobs.
    return SaveFile(0);
}
