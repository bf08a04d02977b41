// The Voice Recognition commands that label the current track with phonetic units: segmentation by a
// ".pht" transcription (6010), alignment to another SMS file's segmentation (6016), a segmentation
// copied from another SMS file (6013); and the files they read and write: codebook observations (6007),
// ".pht" transcriptions (6011, 6012), the track without its silences (6017).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/WholeFile.h"
#include "gui/GetDataDlg.h"
#include "gui/PhoneticTranscription.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "recognition/windows/CodebookGenerationDlg.h"
#include "recognition/windows/VoiceRecognitionTrainDlg.h"
#include "resources/ResourceIds.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr const char* kTranscriptionFilter = "Phonetic transcription file (*.pht)|*.pht||";
constexpr const char* kSmsFilter = "Sms files (*.sms)|*.sms||";
constexpr const char* kSmsSaveFilter = "SMS file (*.sms)|*.sms||";
// These legacy filter strings hold a description, a bar, the pattern and two closing bars.
// OnWriteTranscriptionsFromSms converts kSmsFilter through platform::Filter::fromLegacy, so the
// layout has to stay intact.
constexpr const char* kCodebookFilter = "Codebook (*.cdb)|*.cdb||";
// Every frame component but the codebook index list.
constexpr unsigned kAllButIndices = 0x0FFEFFFFu;
// The components 6017 clears in the frames it keeps.
constexpr unsigned kNonSilenceClearMask = 0xF7970u;
// Sets the low 28 bits. kAllButIndices is the same value with 0x10000 cleared, and
// kNonSilenceClearMask includes that bit, so 6017 drops the codebook index list too.
constexpr unsigned kAllComponents = 0xFFFFFFFu;

// The command's track: the output track of a sound-analysis workspace, the input track of an SMS-file
// workspace; null in the other types.
CSmsTrack* CommandTrack(CWorkspace& ws, TrackReference* reference)
{
    // The reference is an output as well: OnSegmentateByTranscription reads its GenericIndex
    // afterwards. In the other workspace types it is left as the caller made it.
    if (ws.WorkspaceType == kSoundAnalysisWorkspace)
        *reference = ws.OutputTrack;
    else if (ws.WorkspaceType == kSmsFileWorkspace)
        *reference = ws.InputTrack;
    else
        return nullptr;
    // A null result covers both an invalid reference and a failed lookup, so callers need a single
    // test.
    return reference->IsValid() ? ws.FindTrack(*reference) : nullptr;
}

// The ".pht" text of a track's segmentation: the name of each region's unit followed by one blank;
// regions whose code names no unit are left out.
std::string TranscriptionText(const CSmsTrack& track, const CPhoneticDictionary& dictionary)
{
    // Units named "a" and "s" around a region without a unit give "a s ", with the trailing blank
    // kept.
    std::string text;
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const int code = track.GetRegion(r)->GetPhoneticUnit();
        // The bound is tested before the name lookup because a region without a unit carries code
        // 255: with 40 units, 255 >= 40 skips it.
        if (code >= dictionary.GetUnitCount())
            continue;
        if (const char* name = dictionary.GetUnitName(code)) {
            text += name;
            text += ' ';
        }
    }
    return text;
}

// Copies unit and kind only; times and frames of the region stay untouched, so it may be called
// before or after the boundaries are set.
void LabelLike(CSmsRegion* region, const CSmsRegion& reference)
{
    region->SetPhoneticUnit(reference.GetPhoneticUnit());
    // The flag is OR-ed in so that the region's other flags survive.
    region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    region->SetKind(reference.GetKind());
}

// Saves a track as a one-track SMS file with every component; says so when it cannot.
// The SMS file of the workspace, or null after "Analyze the sound first!".
CSmsFile* RequireAnalysis(CWorkspace& ws)
{
    if (!ws.SmsFile)
        platform::messages().show("Analyze the sound first!");
    // The pointer is borrowed: the workspace keeps ownership, and callers must not delete it or
    // hold it beyond the workspace's analysis.
    return ws.SmsFile.get();
}

// The phonetic dictionary of the workspace, or null after "Load a dictionary first!".
CPhoneticDictionary* RequireDictionary(CWorkspace& ws)
{
    if (!ws.Dictionary)
        platform::messages().show("Load a dictionary first!");
    return ws.Dictionary;
}

// The current workspace when it holds a track to segment: an SMS-file workspace, or a sound-analysis
// one with its analysis (else "Analyze the sound first!"); null otherwise.
CWorkspace* SegmentableWorkspace(CWorkspaceManager& manager)
{
    CWorkspace* ws = manager.GetCurrentWorkspace();
    if (!ws || (ws->WorkspaceType != kSoundAnalysisWorkspace && ws->WorkspaceType != kSmsFileWorkspace))
        return nullptr;
    // Only the sound-analysis type is tested here; for an SMS-file workspace a missing track shows
    // up later as a null from CommandTrack.
    if (ws->WorkspaceType == kSoundAnalysisWorkspace && !RequireAnalysis(*ws))
        return nullptr;
    return ws;
}

// Writes through a temporary CSmsFile, so the workspace's own file object takes no part. A
// non-zero result from SaveTrack counts as failure and is reported here, which is why callers do
// not check anything.
void SaveOneTrackFile(const std::string& path, CSmsTrack& track)
{
    CSmsFile file;
    if (file.SaveTrack(path.c_str(), &track, kAllComponents, /*diskCache=*/0, nullptr) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}

} // namespace

// Every precondition (analysis, dictionary, codebook, models, track) is checked before the file
// dialog opens, so the user is not asked for a file that could not be used.
void CLumeros2App::OnSegmentateByTranscription()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !RequireAnalysis(*ws))
        return;
    CPhoneticDictionary* dictionary = RequireDictionary(*ws);
    if (!dictionary)
        return;
    // SegmentByTranscription receives the codebook and the models only through the dictionary, so
    // both have to be present in it before the call.
    if (!dictionary->GetCodebook()) {
        platform::messages().show("Need to load the codebook!");
        return;
    }
    // A single unit without a model stops the command, even if the transcription would not mention
    // that unit.
    for (int u = 0; u < dictionary->GetUnitCount(); ++u)
        if (!dictionary->GetUnit(u)->model) {
            platform::messages().show("Need to load the phonetic unit models!");
            return;
        }
    TrackReference reference;
    // Only the filled reference matters here; the returned track just proves that it resolves.
    if (!CommandTrack(*ws, &reference))
        return;
    const std::string path = appfiles::ChooseOpenFile("Load Phonetic Transcription file", kTranscriptionFilter);
    std::string text;
    // A cancelled dialog and an unreadable file both end the command silently.
    if (path.empty() || !wholefile::Read(path.c_str(), &text))
        return;
    platform::WaitCursor wait;
    // The parse result goes through AcceptTranscription before its units are used; a refusal
    // leaves the segmentation as it was.
    const gui::TranscriptionResult parsed = gui::ParsePhoneticTranscription(text, *dictionary);
    if (!gui::AcceptTranscription(parsed, path))
        return;
    // The aligner works on the SMS file plus generic index rather than on a track pointer, hence
    // the reference kept from CommandTrack.
    CTrackAlignment::SegmentByTranscription(*ws->SmsFile, reference.GenericIndex, parsed.units, *dictionary);
    m_WorkspaceManager.RedrawAllViews(false);
}

void CLumeros2App::OnAlignToSmsFile()
{
    CWorkspace* ws = SegmentableWorkspace(m_WorkspaceManager);
    if (!ws)
        return;
    CPhoneticDictionary* dictionary = RequireDictionary(*ws);
    if (!dictionary)
        return;
    TrackReference reference;
    CSmsTrack* track = CommandTrack(*ws, &reference);
    if (!track)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open SMS files for alignment", kSmsFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    // Declared outside the inner block because the reference track belongs to it and is used by
    // AlignToReference at the end, while the wait cursor must be gone before the delay dialog
    // opens.
    CSmsFile other;
    {
        platform::WaitCursor wait;
        if (other.Load(path.c_str(), 0, nullptr) != 0 || other.GetGenericCount() == 0 || !other.GetTrack(0, 0))
            return;
    }
    const int frames = track->GetTotalFrameCount();
    // A track without frames has nothing to align.
    if (frames <= 0)
        return;
    // The dialog writes through m_pValue into this local, so 1.0 is the initial value and the
    // variable must outlive DoModal.
    double value = 1.0;
    CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.m_Label = "Delay frames";
    dialog.m_pValue = &value;
    if (dialog.DoModal() != resources::kIdOk)
        return;
    // Limits the delay to 1..frames-1 and drops the fraction: with 100 frames, 250 becomes 99 and
    // 2.7 becomes 2. The inner max keeps the upper limit at 1 for a one-frame track, since
    // std::clamp needs low <= high.
    const int delay = static_cast<int>(std::clamp(value, 1.0, static_cast<double>(std::max(frames - 1, 1))));
    m_WorkspaceManager.RedrawAllViews(false);
    platform::WaitCursor wait;
    CTrackAlignment::AlignToReference(*track, *other.GetTrack(0, 0), *dictionary, delay);
    m_WorkspaceManager.RedrawAllViews(true);
}

// Builds a new track region by region, with codebook indices computed on copied frames, and saves
// that; the workspace's track is only read.
void CLumeros2App::OnSaveCodebookObservations()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !ws->SmsFile)
        return;
    const std::string codebookPath = appfiles::ChooseOpenFile("Open codebook file", kCodebookFilter);
    if (codebookPath.empty())
        return;
    CCodebook codebook;
    // The codebook is read before any track work, so a bad file is reported before the user is
    // asked for a target.
    if (LoadChunkRecordFile(codebook, codebookPath) != 0) {
        platform::ShowFormattedMessage("Cannot read the codebook %s", codebookPath.c_str());
        return;
    }
    TrackReference reference;
    const CSmsTrack* source = CommandTrack(*ws, &reference);
    if (!source)
        return;
    const std::string path = appfiles::ChooseSaveFile("Save quantized observations SMS file", kSmsSaveFilter, "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    CSmsTrack observations;
    // These track-wide settings are not part of the frames, so they have to be carried over
    // separately.
    observations.SetNyquistFrequency(source->GetNyquistFrequency());
    observations.SetFramePeriod(source->GetFramePeriod());
    observations.SetResidualModel(source->GetResidualModel());
    for (int r = 0; r < source->GetRegionCount(); ++r) {
        const CSmsRegion& from = *source->GetRegion(r);
        auto region = std::make_unique<CSmsRegion>();
        region->SetKind(from.GetKind());
        region->SetPhoneticUnit(from.GetPhoneticUnit());
        // Sets this flag alone; the source region's other flags are not carried over.
        region->SetRegionFlags(CSmsRegion::kHasPhoneticUnit);
        region->SetHop(from.GetHop());
        for (int k = 0; k < from.GetFrameCount(); ++k) {
            // A fresh scratch frame per pass; the content is copied into its own heap frame before
            // scratch goes out of scope.
            CSmsFrame scratch;
            const CSmsFrame* frame = from.GetFrameContent(k, &scratch);
            if (!frame)
                continue;
            auto copy = std::make_unique<CSmsFrame>();
            frame->CopyTo(copy.get(), kAllComponents, /*copyTime=*/1);
            // The indices are computed on the copy, after CopyTo, because they are derived from
            // the components copied there.
            copy->ComputeVQIndices(&codebook, kAllButIndices);
            // Ownership of the frame moves to the region, so copy must not be used after this
            // call.
            region->AddFrameLarge(std::move(copy));
        }
        // Set from the source after the frames are in, so a skipped frame does not decide the
        // region's length.
        region->SetDuration(from.GetDuration());
        observations.AddRegion(std::move(region), -1);
    }
    SaveOneTrackFile(path, observations);
}

// Regions without a named unit are absent from the written text, so its unit count can be smaller
// than the track's region count.
void CLumeros2App::OnSavePhoneticTranscription()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !RequireAnalysis(*ws) || !RequireDictionary(*ws))
        return;
    TrackReference reference;
    const CSmsTrack* track = CommandTrack(*ws, &reference);
    if (!track)
        return;
    const std::string path = appfiles::ChooseSaveFile("Save Phonetic Transcription file", kTranscriptionFilter, "pht");
    if (path.empty())
        return;
    if (!wholefile::Write(path.c_str(), TranscriptionText(*track, *ws->Dictionary)))
        platform::ShowFormattedMessage("Cannot write the phonetic transcription file %s", path.c_str());
}

// Replaces the segmentation of the current track in place. All checks, including loading the other
// file, come before MergeAllRegions, so a failure leaves the track as it was.
void CLumeros2App::OnLoadSegmentationFromSms()
{
    CWorkspace* ws = SegmentableWorkspace(m_WorkspaceManager);
    if (!ws)
        return;
    TrackReference reference;
    CSmsTrack* track = CommandTrack(*ws, &reference);
    if (!track)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open SMS files get segmentation", kSmsFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    platform::WaitCursor wait;
    CSmsFile other;
    if (other.Load(path.c_str(), /*diskCache=*/0, nullptr) != 0 || other.GetGenericCount() == 0 ||
        !other.GetTrack(0, 0)) {
        platform::ShowFormattedMessage("Cannot read a segmentation from %s", path.c_str());
        return;
    }
    const CSmsTrack& model = *other.GetTrack(0, 0);
    // Merging first gives the loop one undivided stretch to cut from the left; the old boundaries
    // are lost here.
    track->MergeAllRegions(/*giveFrames=*/1);
    const double end = track->GetDuration();
    // Stops before the model's last region, whose right side is the track's own end. With model
    // boundaries at 1, 2 and 3 and a track of length 5, cuts fall at 1 and 2, and the last region
    // runs from 2 to 5.
    for (int i = 0; i + 1 < model.GetRegionCount() && track->GetRegionStart(i) < end; ++i) {
        // Taken from the model's times, not the track's, so rounding in earlier moves does not add
        // up.
        const double boundary = model.GetRegionStart(i) + model.GetRegion(i)->GetDuration();
        if (boundary <= end) {
            track->InsertRegion(i);
            track->MoveRegionBoundary(i, /*rightSide=*/1, boundary);
        } else {
            // The model region reaches past the track, so nothing is split off and the region ends
            // with the track: with length 1.5 and a boundary at 2, region 1 covers 1 to 1.5.
            track->MoveRegionBoundary(i, /*rightSide=*/1, end);
        }
        LabelLike(track->GetRegion(i), *model.GetRegion(i));
    }
    const int last = track->GetRegionCount() - 1;
    // Labels the remainder the loop did not cut off. The bounds matter for a track without regions
    // and for a model with fewer regions than the track.
    if (last >= 0 && last < model.GetRegionCount())
        LabelLike(track->GetRegion(last), *model.GetRegion(last));
    m_WorkspaceManager.RedrawAllViews(false);
}

// Works without a workspace: it loads its own dictionary and handles each chosen file on its own,
// so one that fails does not stop the rest.
void CLumeros2App::OnWriteTranscriptionsFromSms()
{
    CPhoneticDictionary dictionary;
    const int loaded = LoadPhoneticDictionaryFile(&dictionary);
    // Only result 3 has a message here; any other non-zero result ends the command without one
    // from this method.
    if (loaded == 3)
        platform::messages().show("Bad phonetic dictionary!");
    if (loaded != 0)
        return;
    const std::vector<std::string> paths = platform::prompts().openFiles("Open sms files for parameter estimation",
                                                                         platform::Filter::fromLegacy(kSmsFilter));
    for (const std::string& path : paths) {
        if (!appfiles::HasExtension(path, ".sms"))
            continue;
        platform::WaitCursor wait;
        CSmsFile file;
        if (file.Load(path.c_str(), /*diskCache=*/0, nullptr) != 0)
            continue;
        if (file.GetGenericCount() == 0) {
            platform::ShowFormattedMessage("No Generics in the file %s", path.c_str());
            continue;
        }
        if (file.GetGenericCount() > 1)
            platform::ShowFormattedMessage("Only first generic phonetic transcription will be saved of the file %s",
                                           path.c_str());
        const CSmsTrack* track = file.GetTrack(0, 0);
        // Cutting four characters relies on the ".sms" check above: "song.sms" becomes "song.pht"
        // in the same folder.
        const std::string target = path.substr(0, path.size() - 4) + ".pht";
        if (track && !wholefile::Write(target.c_str(), TranscriptionText(*track, dictionary)))
            platform::ShowFormattedMessage("Cannot write the phonetic transcription file %s", target.c_str());
    }
}

void CLumeros2App::OnSaveTrackWithoutSilences()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || (ws->WorkspaceType != kSoundAnalysisWorkspace && ws->WorkspaceType != kSmsFileWorkspace) ||
        !RequireDictionary(*ws))
        return;
    TrackReference reference;
    const CSmsTrack* track = CommandTrack(*ws, &reference);
    if (!track)
        return;
    const std::string path = appfiles::ChooseSaveFile("Save morph SMS file", kSmsSaveFilter, "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    CSmsTrack copy;
    // All edits below are made on this copy, so the workspace's track keeps its silences and
    // components.
    track->CopyTimeRange(&copy, /*withFrames=*/1, -1.0, -1.0);
    // A name the dictionary lacks gets code 255, so regions without a unit count as that unit.
    const int silence = ws->Dictionary->FindUnit("SILENCE");
    const int aspiration = ws->Dictionary->FindUnit("ASPIRATION");
    for (int r = 0; r < copy.GetRegionCount(); ++r) {
        CSmsRegion* region = copy.GetRegion(r);
        const int unit = region->GetPhoneticUnit();
        if (unit == silence || unit == aspiration) {
            // Empties the region but leaves it in the track, so the region count and the loop
            // index stay valid.
            region->RemoveAll();
            continue;
        }
        for (int k = 0; k < region->GetFrameCount(); ++k)
            region->GetFrame(k)->Clear(kNonSilenceClearMask, 0);
    }
    SaveOneTrackFile(path, copy);
}

// Needs no workspace; the manager is passed only as the dialog's font table.
void CLumeros2App::OnCodebookGeneration()
{
    CCodebookGenerationDlg dialog;
    dialog.m_pFontTable = &m_WorkspaceManager;
    dialog.DoModal();
}

void CLumeros2App::OnTrainRecognitionDatabase()
{
    // The dialog borrows the manager and runs modally, so it is gone before this method returns.
    CVoiceRecognitionTrainDlg dialog(&m_WorkspaceManager);
    dialog.DoModal();
}
