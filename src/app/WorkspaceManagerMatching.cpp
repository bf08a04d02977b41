// Aligning a user's performance with a reference: frame-by-frame matching of two analysed
// tracks into MatchEnvelope, and analysis-match-morph, which analyses the input sound as a
// stream through the analysis-match-morph engine.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "analysis/SmsTrackMatcher.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/Sync.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Fills ws.MatchEnvelope, a step curve from position in the user's sound to position in the
// reference, by two routes. MatchTracks walks an analysed track and shows CSmsTrackMatcher a
// region that grows by one frame per call. AnalysisMatchMorph feeds samples to CSmsRegionAnalyzer
// in blocks and passes each finished frame to both the new input track and the MatchMorphEngine,
// which also yields the alignment matrix, the segments and the output for the views. Order matters
// there: the reference is resolved first, the earlier run's generics go before new ones are added,
// and the segments are read before the engine is destroyed.
constexpr int kStreamBlock = 512;

// Callers add x as a fraction of the user's duration and y as a fraction of the reference's, with
// a negative y for no match. Step interpolation keeps one frame's match until the next point
// instead of sliding between two reference positions.
std::unique_ptr<CEnvelope> MakeMatchEnvelope(signed char storage, double referenceDuration)
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->Configure(storage, CEnvelope::kFloatValues, CEnvelope::kStep, -1.0f,
                        static_cast<float>(referenceDuration), -1.0f, /*count=*/1, /*uniformSpacing=*/0,
                        /*floorGuard=*/0);
    return envelope;
}

// Both overloads pass kWholeEnvelope where a position would go, so the value holds throughout and
// not at one point.
void SetConstant(CSmsAnalysisParams& params, unsigned id, float value)
{
    params.SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope));
}

void SetConstant(CSynthesisParams& params, unsigned id, float value)
{
    params.SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

// The refusal message of a dictionary analysis-match-morph cannot use, or null.
const char* DictionaryRefusal(const CPhoneticDictionary* dictionary)
{
    if (!dictionary)
        return "Load a dictionary first!";
    if (!dictionary->GetCodebook())
        return "Load a dictionary with a codebook first!";
    // A single unit without a model refuses the whole dictionary.
    for (int u = 0; u < dictionary->GetUnitCount(); ++u) {
        const PhoneticUnit* unit = dictionary->GetUnit(u);
        if (!unit || !unit->model)
            return "Need to load the phonetic unit models!";
    }
    return nullptr;
}

} // namespace

void CWorkspaceManager::AnalysisSampleRange(double beginPos, double endPos, int count, int* begin, int* end)
{
    *begin = std::clamp(static_cast<int>(beginPos * count), 0, std::max(count - 2, 0));
    *end = std::clamp(static_cast<int>(endPos * count), *begin + 1, std::max(count - 1, *begin + 1));
}

// Matches frame by frame and adds one envelope point per user frame. Frames are moved, not copied,
// so every region must get its frames and its duration back before the lock is released. The
// previous MatchEnvelope is replaced as soon as the arguments pass the checks.
int CWorkspaceManager::MatchTracks(CWorkspace* workspace, CSmsTrack* userTrack, CSmsTrack* referenceTrack)
{
    if (!workspace)
        return kWorkspaceNoCurrent;
    if (!userTrack || !referenceTrack)
        return kWorkspaceAnalysisFailed;
    CWorkspace& ws = *workspace;
    CSynthesisParams params;
    params.TimeMode = 2;
    const double referenceDuration = referenceTrack->GetDuration();
    ws.MatchEnvelope = MakeMatchEnvelope(CEnvelope::kStorageSeparatePoints, referenceDuration);
    CEnvelope& match = *ws.MatchEnvelope;

    // The user track stays whole while it is matched: its regions' frames move one by one into a
    // region cut after the newest frame and go back afterwards, under the track's lock.
    platform::Lock lock(userTrack->GetLock());
    const double userDuration = userTrack->GetDuration();
    CSmsTrackMatcher matcher(&params, userTrack, referenceTrack);
    const int total = userTrack->GetTotalFrameCount();
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Matching SMS files...", 0.0f, static_cast<float>(total - 1), 0.0f, "", 0);
    int running = 0;
    for (int i = 0; i < userTrack->GetRegionCount(); ++i) {
        CSmsRegion* region = userTrack->GetRegion(i);
        if (!region)
            continue;
        const double start = userTrack->GetRegionStart(i);
        const double regionDuration = region->GetDuration();
        matcher.SetUserRegionStart(start);
        // This empties the region; until the frames return below, they are owned by this vector
        // and by the cut.
        std::vector<std::unique_ptr<CSmsFrame>> frames = region->DetachAll();
        CSmsRegion cut;
        // The cut stands in for the region in the matcher, so it takes over the kind and
        // statistics of the whole region, not values from the few frames it holds so far.
        cut.SetKind(region->GetKind());
        cut.GetStatistics() = region->GetStatistics();
        const int n = static_cast<int>(frames.size());
        for (int j = 0; j < n; ++j) {
            const double time = frames[j]->GetTime();
            // The cut ends where the next frame starts, and the last one at the region's own end.
            // Frames at 0, 0.01 and 0.02 in a region of 0.03 give cuts lasting 0.01, 0.02 and
            // 0.03.
            const double end = j + 1 < n ? frames[j + 1]->GetTime() : regionDuration;
            cut.AddFrameLarge(std::move(frames[j]));
            cut.SetDuration(end);
            // If the matcher leaves this at -1, y comes out negative (-0.25 for a reference of 4
            // seconds), which no real position gives.
            double referenceTime = -1.0;
            matcher.MatchFrame(&cut, &referenceTime);
            // Frame times count from the start of their region, so the region's start is added:
            // start 1.0 and time 0.5 in a track of 3 seconds give x = 0.5.
            const double x = userDuration > 0.0 ? (start + time) / userDuration : 0.0;
            const double y = referenceDuration > 0.0 ? referenceTime / referenceDuration : -1.0;
            match.AddPoint(x, static_cast<float>(y));
            char text[32];
            std::snprintf(text, sizeof text, "Frame %d", ++running);
            progress.step(static_cast<float>(running), text, 0.0f);
        }
        for (std::unique_ptr<CSmsFrame>& frame : cut.DetachAll())
            region->AddFrameLarge(std::move(frame));
        // The saved duration is set last, after the frames have been added back.
        region->SetDuration(regionDuration);
    }
    for (int r = 0; r < referenceTrack->GetRegionCount(); ++r)
        if (CSmsRegion* region = referenceTrack->GetRegion(r))
            region->SetMatchUsage(0.0f);
    progress.end();
    return kWorkspaceOk;
}

// Runs in stages: check the inputs, find the reference, clear the earlier run, prepare the
// parameters, stream the sound, then label the regions and update the views. A refusal shown to
// the user as a message returns kWorkspaceOk, so that result alone does not prove a run took
// place.
int CWorkspaceManager::AnalysisMatchMorph(CWorkspace* workspace, std::unique_ptr<CSmsFile>* file)
{
    if (!workspace || !file)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    CPhoneticDictionary* dictionary = ws.Dictionary;
    if (const char* refusal = DictionaryRefusal(dictionary)) {
        platform::messages().show(refusal);
        return kWorkspaceOk;
    }
    CSound* input = ws.InputSound.get();
    // A sound of fewer than two samples has no range to analyse.
    if (!input || input->GetSampleCount() < 2 || input->GetSampleRate() <= 0)
        return kWorkspaceBadArgument;
    // Checked before anything is removed, so this refusal leaves the earlier run's data in place.
    if (!m_MatchMorphEngineMaker) {
        platform::messages().show("The analysis-match-morph engine is not available.");
        return kWorkspaceOk;
    }

    // The reference: the hybrid track, read from HybridSmsName when the file lacks it.
    CSmsTrack* reference = *file && ws.HybridTrack.IsValid()
                               ? (*file)->GetTrack(ws.HybridTrack.GenericIndex, ws.HybridTrack.TrackIndex)
                               : nullptr;
    if (!reference) {
        // Loading fills ws.SmsFile, so it can only help when the caller passed that very pointer;
        // for any other file the missing reference is final.
        if (file != &ws.SmsFile || LoadSmsFile(&ws, ws.HybridSmsName) != kWorkspaceOk || !ws.HybridTrack.IsValid())
            return kWorkspaceNoData;
        reference = ws.SmsFile->GetTrack(ws.HybridTrack.GenericIndex, ws.HybridTrack.TrackIndex);
        if (!reference)
            return kWorkspaceNoData;
    }
    // Bound only now, because *file may be null until the load above has succeeded.
    CSmsFile& sms = **file;

    // The earlier run's output and input generics go.
    if (ws.OutputSound || ws.OutputTrack.IsValid())
        RemoveOutputData(ws);
    if (ws.InputTrack.IsValid()) {
        platform::WaitCursor wait;
        // The input generic stays if the hybrid track lives in it too, since removing it would
        // destroy the reference just found.
        if (CSmsGeneric* generic = sms.GetGeneric(ws.InputTrack.GenericIndex))
            if (ws.HybridTrack.GenericIndex != ws.InputTrack.GenericIndex) {
                DetachOutputViews(ws, generic);
                RemoveGeneric(ws, sms, ws.InputTrack.GenericIndex);
            }
        ws.InputTrack.Tag = 0;
    }

    // These defaults apply only when the workspace has no parameters yet. Existing ones keep their
    // values, except for the settings below this block, which are forced on every run.
    if (!ws.AnalysisParams) {
        ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
        CSmsAnalysisParams& a = *ws.AnalysisParams;
        SetConstant(a, AnalysisParam::SineModel, 1.0f);
        SetConstant(a, AnalysisParam::nSines, 80.0f);
        SetConstant(a, AnalysisParam::KeepSinePhases, 1.0f);
        SetConstant(a, AnalysisParam::ResModel, 4.0f);
        SetConstant(a, AnalysisParam::ResWindowSize, 4.0f);
    }
    CSmsAnalysisParams& analysis = *ws.AnalysisParams;
    analysis.TimeMode = 2;
    SetConstant(analysis, AnalysisParam::DiskCache, 1.0f);
    if (!ws.SynthesisParams) {
        ws.SynthesisParams = std::make_unique<CSynthesisParams>();
        CSynthesisParams& s = *ws.SynthesisParams;
        SetConstant(s, SynthesisParam::PhaseAlignUseAnalysis, 1.0f);
        SetConstant(s, SynthesisParam::Type, 7.0f);
        SetConstant(s, SynthesisParam::WindowSize, 4.0f);
    }
    CSynthesisParams& synthesis = *ws.SynthesisParams;
    SetConstant(synthesis, SynthesisParam::PhaseAlign, 1.0f);
    synthesis.TimeMode = 1;
    // Both outputs are requested because the views at the end show the output track together with
    // its sound.
    SetConstant(synthesis, SynthesisParam::SynthesisOutput,
                CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
    synthesis.SetString(SynthesisParam::OutputSoundFile, "");
    SetConstant(synthesis, SynthesisParam::Hybridize, 1.0f);
    SetConstant(synthesis, SynthesisParam::DiskCache, 1.0f);

    // The new input track.
    const int rate = input->GetSampleRate();
    const int count = input->GetSampleCount();
    CSmsGeneric* generic = sms.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    CSmsTrack* track = generic->AddNewTrack(-1);
    // The generic was appended, so its index is the count less one. It must be noted before the
    // engine adds generics of its own.
    ws.InputTrack = TrackReference::Of(sms.GetGenericCount() - 1, 0);
    track->SetNyquistFrequency(static_cast<float>(rate / 2));
    // A frame rate of 200 gives a period of 0.005 seconds; a rate of zero gives 0 instead of a
    // division by zero.
    track->SetFramePeriod(analysis.FrameRate > 0.0f ? 1.0 / analysis.FrameRate : 0.0);
    track->SetResidualModel(analysis.ResWindowSize);

    CSmsRegionAnalyzer analyzer(rate, &analysis);
    analyzer.SetOutputTrack(track);
    MatchMorphSetup setup{&synthesis, reference, dictionary, &sms, &ws.OutputSound};
    std::unique_ptr<MatchMorphEngine> engine = m_MatchMorphEngineMaker(setup);
    if (!engine)
        return kWorkspaceAnalysisFailed;

    // The alignment matrix: one row per analysed frame, the states of the reference regions' units
    // side by side.
    std::vector<int> regionCells;
    int columns = 0;
    for (int r = 0; r < reference->GetRegionCount(); ++r) {
        // Each region records its first column. State counts of 3, 0 and 5 give starts 0, 3 and 3
        // and 8 columns in all; a null region takes no columns but keeps its entry, so region
        // indices still fit.
        regionCells.push_back(columns);
        const CSmsRegion* region = reference->GetRegion(r);
        columns += region ? dictionary->GetUnitStateCount(region->GetPhoneticUnit()) : 0;
    }
    // Sized from the whole sound, not the selected range: 200 frames per second over 2 seconds
    // make 400 rows. Rows that no frame reaches stay zero.
    const int rows = static_cast<int>(analysis.FrameRate * static_cast<double>(count) / rate);
    std::vector<std::vector<double>> matrix(static_cast<size_t>(std::max(rows, 0)),
                                            std::vector<double>(static_cast<size_t>(columns), 0.0));

    int begin = 0, end = 0;
    AnalysisSampleRange(analysis.BeginPos, analysis.EndPos, count, &begin, &end);
    const double duration = static_cast<double>(count) / rate;
    analysis.Duration = duration;
    const double referenceDuration = reference->GetDuration();

    platform::ProgressSink& progress = platform::progress();
    progress.begin("Analyzing...", 0.0f, static_cast<float>(duration), 0.0f, "", 0);
    const double started = platform::Clock::millis();
    ws.MatchEnvelope = MakeMatchEnvelope(CEnvelope::kStorageContiguousPoints, referenceDuration);
    CEnvelope& match = *ws.MatchEnvelope;
    analyzer.BeginRegion();

    int row = 0;
    double lastOutput = 0.0;
    // The length of the selected range, against which the stream's end is tested; duration above
    // is that of the whole sound.
    const double length = static_cast<double>(end - begin) / rate;
    std::vector<short> silence(kStreamBlock, 0);
    long long position = begin;
    bool ended = false;
    // Each pass feeds one block while input remains, takes out the frames that are ready, then
    // advances the position. Once the input has ended, the passes only draw out the frames the
    // analyzer still holds.
    for (int guard = 0;; ++guard) {
        if (!ended) {
            SoundSamples samples;
            // A failed read is replaced by a block of silence, so that later frames keep their
            // place in time.
            const int result = input->GetSoundData(&samples, kStreamBlock, static_cast<int>(position));
            if ((result == 0 || result == kSoundCopied) && samples.Data())
                analyzer.AddSamples16(samples.Data(), samples.Count());
            else
                analyzer.AddSamples16(silence.data(), kStreamBlock);
        }
        while (analyzer.AnalyzeFrame() == 0) {
            // An analysed frame need not yield an output frame yet, hence the null test.
            if (std::unique_ptr<CSmsFrame> frame = analyzer.TakeOutputFrame()) {
                const double time = frame->GetTime();
                lastOutput = time;
                // Two owners need the frame: the original goes into the input track and the engine
                // takes the copy. The copy must be made before the original is moved away.
                auto copy = std::make_unique<CSmsFrame>();
                frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
                analyzer.AddFrame(std::move(frame));
                engine->ProcessFrame(std::move(copy));
                // Every output frame uses up a row even if no unit is active. Frames beyond the
                // last row are still matched but leave no scores.
                if (row < rows) {
                    std::vector<double>& cells = matrix[static_cast<size_t>(row++)];
                    for (int u = 0; u < engine->GetActiveUnitCount(); ++u) {
                        const MatchMorphActiveUnit unit = engine->GetActiveUnit(u);
                        // Units of region 0 are left out of the matrix, as are indices beyond the
                        // reference's regions.
                        if (unit.RegionIndex <= 0 || unit.RegionIndex >= static_cast<int>(regionCells.size()) ||
                            !unit.StateValues)
                            continue;
                        const int first = regionCells[static_cast<size_t>(unit.RegionIndex)];
                        // A region's columns stop where the next region's begin, so surplus states
                        // are dropped instead of spilling into its neighbour.
                        const int last = unit.RegionIndex + 1 < static_cast<int>(regionCells.size())
                                             ? regionCells[static_cast<size_t>(unit.RegionIndex) + 1]
                                             : columns;
                        for (int s = 0; s < unit.StateCount && first + s < last; ++s)
                            cells[static_cast<size_t>(first + s)] = unit.StateValues[s];
                    }
                }
                match.AddPoint(time / duration, static_cast<float>(referenceDuration > 0.0
                                                                       ? engine->GetReferenceTime() / referenceDuration
                                                                       : -1.0));
            }
            // After the end only one frame is taken per pass, so that the position and the stop
            // test below are brought up to date after each.
            if (ended)
                break;
        }
        position += ended ? analyzer.GetPadCount() : kStreamBlock;
        // The last block is not cut at end. For a range of 0 to 999 the blocks start at 0 and 512,
        // and position 1024 then ends the input.
        if (position >= end) {
            ended = true;
            analyzer.SetEndOfInput(1);
        }
        const double elapsed = (platform::Clock::millis() - started) * 0.001;
        // Sound time over elapsed time in percent: 2 seconds of sound handled in 0.5 seconds show
        // 400.
        const int realTime =
            elapsed > 0.0 ? static_cast<int>((static_cast<double>(position) / rate) / elapsed * 100.0) : 0;
        char text[96];
        std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d", elapsed, realTime);
        progress.step(static_cast<float>((position - begin) / static_cast<double>(rate)), std::string(text) + "%",
                      0.0f);
        // Done when the last frame and its period cover the range. With a length of 1 second and a
        // period of 0.005 this is the frame at 0.995; the small tolerance absorbs rounding.
        if (ended && length - 1e-8 <= lastOutput + analyzer.GetFramePeriod())
            break;
        // A ring that never yields its last frames cannot hold the stream.
        if (ended && guard > 1000000)
            break;
    }
    // The region is closed before the track's duration is read for the rescaling below.
    analyzer.EndRegion();
    const double trackDuration = track->GetDuration();
    const int points = match.GetPointCount();
    // The points were placed as fractions of the sound's duration, but the finished track may last
    // longer or shorter. A frame at 1 second of a 2 second sound has x = 0.5; in a track of 2.5
    // seconds it becomes 0.5 x 0.8 = 0.4. The first and last points stay where they are.
    if (points > 2 && trackDuration > 0.0)
        for (int p = 1; p + 1 < points; ++p)
            match.SetPointX(p, match.GetPoints()[p].x * (duration / trackDuration));
    progress.end();

    // The phonetic segmentation: one region per segment found.
    const int segments = engine->GetSegmentCount();
    if (segments > 0 && track->GetRegionCount() > 0) {
        auto label = [](CSmsRegion* region, unsigned char code) {
            region->SetPhoneticUnit(code);
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit | CSmsRegion::kHasLyricNote);
        };
        label(track->GetRegion(0), engine->GetSegment(0).PhonemeCode);
        // Each further segment splits the current last region at its start time, so the segments
        // have to come in time order. The first segment's start is not used, as region 0 already
        // begins the track.
        for (int k = 1; k < segments; ++k) {
            const int lastRegion = track->GetRegionCount() - 1;
            track->InsertRegion(lastRegion);
            track->MoveRegionBoundary(lastRegion, 1, engine->GetSegment(k).StartTime);
            label(track->GetRegion(track->GetRegionCount() - 1), engine->GetSegment(k).PhonemeCode);
        }
    }
    // The segments were read from the engine above, so it may go only now.
    engine.reset();

    // The output is looked for in the last generic. If the engine added none, that is still the
    // input track's generic, and the comparison below reports the failure.
    ws.OutputTrack = TrackReference::Of(sms.GetGenericCount() - 1, 0);
    CSmsTrack* output = sms.GetGenericCount() > 0 ? sms.GetTrack(ws.OutputTrack.GenericIndex, 0) : nullptr;
    if (!output || output == track)
        return kWorkspaceAnalysisFailed;
    output->SetResidualModel(analysis.ResWindowSize);

    // Kinds 0 to 9 show the input track, 10 the matrix, and 20 to 27 the output. The rest keep the
    // data they had.
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = ws.Views[kind].get();
        if (!view)
            continue;
        if (kind == 0 || (kind >= 2 && kind <= 9)) {
            view->SetDataObject(track);
        } else if (kind == 1) {
            view->SetDataObject(track);
            view->SetSoundObject(ws.InputSound.get(), nullptr);
        } else if (kind == 10) {
            view->SetPhoneticLabels(matrix);
            view->m_PhoneticScoresShown = 1;
        } else if (kind == 20 || kind == 21) {
            view->SetDataObject(output);
            view->SetSoundObject(ws.OutputSound.get(), nullptr);
        } else if (kind >= 22 && kind <= 27) {
            view->SetDataObject(output);
        }
    }
    // Redrawing waits until all views have their new data, and includes those not reassigned
    // above.
    for (auto& view : ws.Views)
        if (view)
            view->RedrawAll();
    return kWorkspaceOk;
}
