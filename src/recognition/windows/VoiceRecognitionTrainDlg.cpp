/*
 * Trains the unit models of a phonetic dictionary from two collections: sms files whose regions
 * already carry unit codes, and sound files that are analysed here and paired with a
 * transcription. Files are quantised while loading, so the codebook and the dictionary come first,
 * then the estimation files, then the initial estimate that creates the trainer, and last the
 * training in a worker. A generic, its observations and its sound share one index, and each list
 * row stores the first index of its file. Worker notices reach the GUI thread through the guard,
 * marked with a generation number.
 */
#include "recognition/windows/VoiceRecognitionTrainDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "analysis/SmsAnalyzer.h"
#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/FileUtils.h"
#include "core/SmsAnalysisParams.h"
#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "gui/PhoneticTranscription.h"
#include "gui/StackedPlotFrame.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/CodebookGenerationJob.h"
#include "recognition/HmmTrainer.h"
#include "recognition/windows/DictionaryViewDlg.h"
#include "recognition/windows/WavePreview.h"
#include "resources/Resources.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/WaveWnd.h"

namespace {

constexpr int kTrainingCursor = 442;
// Every frame component but the codebook index list.
constexpr unsigned kAllButIndices = 0x0FFEFFFFu;
constexpr unsigned kAllComponents = 0xFFFFFFFu;
constexpr int kInnerLevelMax = 205;
constexpr const char* kLoadCodebookFirst = "Load a codebook first!";
constexpr const char* kBusy = "The training is running. Stop it first!";
constexpr const char* kNoModels =
    "Some phonetic units have no model: load the codebook before the phonetic dictionary description!";

constexpr int kFileNameWidth = 400;
// The order matches the headers that MakeFileList adds. kName and kGenerics are also read back
// from the rows, as the path and as a number, so their text must stay usable as data.
enum Column { kName, kSize, kDuration, kGenerics, kFrames, kInMemory };

// The analysis parameters of the database files.
void SetDatabaseAnalysis(CSmsAnalysisParams& params)
{
    // Pairs of parameter id and value, applied to the parameters the caller has just constructed;
    // ids not listed here keep their values.
    const std::pair<unsigned, float> values[] = {{0, 0.0f},    {4, 0.0f},  {20, 1.0f}, {12, 60.0f}, {13, 90.0f},
                                                 {14, 650.0f}, {83, 1.0f}, {72, 1.0f}, {73, 15.0f}, {42, 0.0f},
                                                 {54, 172.0f}, {77, 0.0f}, {76, 0.0f}, {80, 1.0f}};
    for (const auto& [id, value] : values)
        params.SetParameter(id, value, 0.0f);
}

// Frames of a track as the summaries count them: per region duration / period + 1e-8, accumulated and
// truncated after each region.
int CountedFrames(const CSmsTrack& track)
{
    // The negated test also catches a NaN period, so the division below never meets zero or an
    // undefined value.
    const double period = track.GetFramePeriod();
    if (!(period > 0.0))
        return 0;
    // With a period of 0.01, two regions of 0.025 s count 2 and then 2 + 2.5 = 4.5, cut to 4,
    // while the whole 0.05 s would give 5. The 1e-8 makes a quotient such as 2.9999999999 count as
    // 3.
    int frames = 0;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        frames = static_cast<int>(frames + track.GetRegion(r)->GetDuration() / period + 1e-8);
    return frames;
}

// A copy of the track whose frames hold only their codeword indices, merged into one region, saved as a
// one-track file at tmpPath and appended to the observation file. false when it cannot be written.
bool AppendObservations(const CSmsTrack& track, const std::string& tmpPath, CSmsFile& observations)
{
    CSmsTrack copy;
    track.CopyTimeRange(&copy, /*withFrames=*/1, -1.0, -1.0);
    if (copy.GetRegionCount() > 1)
        copy.MergeAllRegions(/*giveFrames=*/1);
    CSmsFile writer;
    if (writer.SaveTrack(tmpPath.c_str(), &copy, kAllComponents, /*diskCache=*/0, nullptr) != 0)
        return false;
    // Load appends, so the track becomes the last generic of the observation file. The calls
    // therefore have to come in the order of the collection's generics for the indices to agree.
    return observations.Load(tmpPath.c_str(), /*diskCache=*/0, nullptr) == 0;
}

void EmptyFrameLists(CSmsTrack& track)
{
    for (int r = 0; r < track.GetRegionCount(); ++r)
        track.GetRegion(r)->RemoveAll();
}

// Moves a track's codeword indices out to its observation file (tmpPath, appended to the collection's
// observation file) and leaves the track's regions without frames. false when it cannot be written.
bool KeepObservationsOnDisk(CSmsTrack& track, const std::string& tmpPath, CSmsFile& observations)
{
    // The copy must be taken before the frames go. The regions themselves stay, because the
    // summaries and the sample counts still walk over them.
    const bool written = AppendObservations(track, tmpPath, observations);
    EmptyFrameLists(track);
    return written;
}

// Works on the frames held in memory, so it has to run before KeepObservationsOnDisk empties the
// regions; the indices it computes are what that function writes out.
void QuantiseFrames(CSmsTrack& track, const CCodebook* codebook, unsigned clearMask)
{
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        CSmsRegion* region = track.GetRegion(r);
        for (int k = 0; k < region->GetFrameCount(); ++k)
            region->GetFrame(k)->ComputeVQIndices(codebook, clearMask);
    }
}

// true, after saying so, when the list already holds the file.
bool AlreadyListed(const platform::ReportList& list, const std::string& path)
{
    // Paths are compared as exact text, including case and the spelling of the directories.
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.cell(r, kName) == path) {
            platform::messages().show("File " + path + " already loaded!");
            return true;
        }
    return false;
}

// A file's row: its name with the index of its first generic as item data, then size, duration, generics,
// frames and whether it stays in memory.
void AddFileRow(platform::ReportList& list, const std::string& path, int firstGeneric, double duration, int generics,
                int frames, bool inMemory)
{
    // The item data is the link from a row to the collection. RemoveRows reads it together with
    // the generics column and renumbers it when earlier files go.
    const int row = list.insertRow(-1, path, firstGeneric);
    list.setCell(row, kSize, CCodebookGenerationJob::FileSizeText(path));
    list.setCell(row, kDuration, FormatString("%.2f", duration));
    list.setCell(row, kGenerics, FormatString("%d", generics));
    list.setCell(row, kFrames, FormatString("%d", frames));
    list.setCell(row, kInMemory, inMemory ? "Yes" : "No");
}

} // namespace

CVoiceRecognitionTrainDlg::CVoiceRecognitionTrainDlg(CWorkspaceManager* manager, platform::Window* parent)
    : CTrainingWorkerDlg(resources::kTrainDatabaseDialog, parent), manager_(manager)
{
}

CVoiceRecognitionTrainDlg::~CVoiceRecognitionTrainDlg()
{
    // The worker ends (its waits released) before the collections and the trainer go.
    worker_.reset();
    // Notices that the worker queued before it ended would still call into this dialog. They are
    // dropped after the join, when no new one can arrive.
    guard_.dropQueued();
    CloseAll();
}

// Returns null for any other id, and also before onInitDialog has made the boxes.
platform::Button* CVoiceRecognitionTrainDlg::CheckBox(int id)
{
    if (id == resources::kEstimationInMemory)
        return estimationInMemory_.get();
    if (id == resources::kDatabaseInMemory)
        return databaseInMemory_.get();
    return nullptr;
}

void CVoiceRecognitionTrainDlg::onInitDialog()
{
    using namespace resources;
    estimationList_ = MakeFileList(kEstimationList, kFileNameWidth);
    databaseList_ = MakeFileList(kDatabaseList, kFileNameWidth);
    estimationInMemory_ = MakeCheckBox(kEstimationInMemory, "Load in memory", false);
    databaseInMemory_ = MakeCheckBox(kDatabaseInMemory, "Load in memory", false);
    setText(kIterationText, "0");
    setText(kProbabilityText, "0");
    // Each picture's control carries its bitmap's id.
    for (CPictureCtrl& picture : pictures_)
        setSurfaceClient(picture.BitmapId(), &picture);

    preview_ = std::make_unique<CStackedPlotFrame>(this);
    preview_->Frame().setTitle("Train database selected files");
    preview_->Frame().setGeometry(platform::Rect{0, 0, 550, 300});
    preview_->Frame().hide();
    // The clean-up empties the very frame that is reporting its closing, so it is posted and runs
    // after the frame's own call has returned.
    preview_->m_NotifyWindow = [this](unsigned message, int, int) {
        if (message == CStackedPlotFrame::kClosedMessage)
            guard_.post([this] { OnPreviewClosed(); });
    };
    if (manager_) {
        // Remembered so that CloseAll can make the earlier workspace current again. Without a
        // manager the dialog runs without a workspace of its own.
        previousCurrent_ = manager_->CurrentIndex;
        if (manager_->CreateWorkspace(kSingerDatabaseWorkspace, &workspace_, nullptr) == kWorkspaceOk) {
            // The workspace borrows the dictionary that this dialog owns, so it has to be closed
            // while the dictionary still exists; CloseAll does that.
            if (CWorkspace* ws = manager_->GetWorkspace(workspace_))
                ws->BorrowDictionary(dictionary_.get());
        } else {
            // -1 means that there is no workspace, here as well as in CloseAll.
            workspace_ = -1;
        }
        if (workspace_ >= 0)
            manager_->CurrentIndex = workspace_;
    }
    UpdateInfo(false);
    UpdateInfo(true);
}

void CVoiceRecognitionTrainDlg::onCommand(int id)
{
    using namespace resources;
    switch (id) {
    case kLoadCodebook:
        OnLoadCodebook();
        break;
    case kLoadDictionary:
        OnLoadDictionary();
        break;
    case kSaveDictionary:
        OnSaveDictionary();
        break;
    case kAddEstimationFiles:
        OnAddEstimationFiles();
        break;
    case kRemoveEstimationFiles:
        OnRemoveEstimationFiles();
        break;
    case kEstimationInMemory:
        OnEstimationLoadInMemory();
        break;
    case kParameterEstimation:
        OnParameterEstimation();
        break;
    case kViewEstimationDictionary:
        OnViewEstimationDictionary();
        break;
    case kAddDatabaseFiles:
        OnAddDatabaseFiles();
        break;
    case kRemoveDatabaseFiles:
        OnRemoveDatabaseFiles();
        break;
    case kDatabaseInMemory:
        OnDatabaseLoadInMemory();
        break;
    case kViewSelectedDatabaseFiles:
        OnViewSelectedFiles();
        break;
    case kParameterReestimation:
        OnParameterReestimation();
        break;
    case kViewDatabaseDictionary:
        OnViewDatabaseDictionary();
        break;
    default: // Start, Stop and "Reset", which has no action
        OnTrainCommand(id);
        break;
    }
}

// Covers the whole span from OnStart to the end of the thread: OnTrainingDone clears trainingOpen_
// a little before the worker's own flag falls, and in between the second test still holds.
bool CVoiceRecognitionTrainDlg::IsRunning() const
{
    return trainingOpen_ || (worker_ && worker_->IsRunning());
}

// The worker holds borrowed pointers to the collections, the observation files and the trainer, so
// whatever changes them asks here first. The refusal is shown to the user by this method, and
// callers just return.
bool CVoiceRecognitionTrainDlg::CanChangeCollections() const
{
    if (!IsRunning())
        return true;
    platform::messages().show(kBusy);
    return false;
}

// Stops at the first unit without a model, so the user gets one message and not one per unit. An
// empty dictionary passes.
bool CVoiceRecognitionTrainDlg::UnitsHaveModels() const
{
    for (int u = 0; u < dictionary_->GetUnitCount(); ++u) {
        const PhoneticUnit* unit = dictionary_->GetUnit(u);
        if (!unit || !unit->model) {
            platform::messages().show(kNoModels);
            return false;
        }
    }
    return true;
}

void CVoiceRecognitionTrainDlg::OnLoadCodebook()
{
    if (!CanChangeCollections())
        return;
    const std::string path =
        platform::prompts().openFile("Load codebook", platform::Filter::fromLegacy("Codebook (*.cdb)|*.cdb||"));
    if (path.empty())
        return;
    // Read into a new object first, so a file that cannot be read leaves the dictionary with the
    // codebook it had. On success the dictionary takes ownership.
    auto codebook = std::make_unique<CCodebook>();
    if (LoadChunkRecordFile(*codebook, path) != 0) {
        platform::messages().show("Cannot read the codebook " + path);
        return;
    }
    dictionary_->SetCodebook(std::move(codebook));
}

// The codebook has to be loaded before the description, or units can end up without a model and
// UnitsHaveModels later refuses the estimation and the training.
void CVoiceRecognitionTrainDlg::OnLoadDictionary()
{
    if (!CanChangeCollections())
        return;
    const std::string path = platform::prompts().openFile(
        "Load Phonetic Dictionary description file",
        platform::Filter::fromLegacy("Phonetic dictionary description file (*.txt)|*.txt||"));
    if (path.empty())
        return;
    if (dictionary_->ReadDescription(path.c_str()) != 0)
        platform::messages().show("Cannot read the phonetic dictionary description " + path);
}

// Starts all units from zero and then adds the sources asked for, so the result does not depend on
// earlier calls. With both flags set, a unit that occurs twice in the transcriptions and once as a
// region gets 3 samples.
void CVoiceRecognitionTrainDlg::RecountSamples(bool estimationRegions, bool databaseSequences)
{
    for (int u = 0; u < dictionary_->GetUnitCount(); ++u)
        if (PhoneticUnit* unit = dictionary_->GetUnit(u))
            unit->samples = 0;
    // Codes outside the dictionary are skipped, for example those of regions loaded before a
    // smaller dictionary description.
    auto count = [this](int code) {
        if (code >= 0 && code < dictionary_->GetUnitCount())
            if (PhoneticUnit* unit = dictionary_->GetUnit(code))
                ++unit->samples;
    };
    // The database counts come from the stored transcriptions and the estimation counts from the
    // region codes. Neither needs frames, so the result is the same whether the observations are
    // in memory or on disk.
    if (databaseSequences)
        for (int g = 0; g < database_.GetGenericCount(); ++g)
            if (const CSmsTrack* track = database_.GetTrack(g, 0); track && track->GetTranscription())
                for (uint8_t code : *track->GetTranscription())
                    count(code);
    if (estimationRegions)
        for (int g = 0; g < estimation_.GetGenericCount(); ++g)
            if (const CSmsTrack* track = estimation_.GetTrack(g, 0))
                for (int r = 0; r < track->GetRegionCount(); ++r)
                    count(track->GetRegion(r)->GetPhoneticUnit());
}

void CVoiceRecognitionTrainDlg::OnSaveDictionary()
{
    if (!dictionary_->GetCodebook()) {
        platform::messages().show(kLoadCodebookFirst);
        return;
    }
    // Without estimation files the counts in the dictionary are saved as they stand.
    if (estimation_.GetGenericCount() > 0)
        RecountSamples(true, true);
    const std::string path =
        platform::prompts().saveFile("Save Phonetic Dictionary file",
                                     platform::Filter::fromLegacy("Phonetic dictionary file (*.phd)|*.phd||"), "phd");
    if (path.empty())
        return;
    if (SaveChunkRecordFile(*dictionary_, path) != 0)
        platform::messages().show("Cannot write the phonetic dictionary " + path);
}

// Loading quantises the frames at once and looks up unit codes, so it needs both a codebook and
// units. The checks run in order and stop at the first that fails, so one message appears per
// attempt.
bool CVoiceRecognitionTrainDlg::ReadyToAddFiles(const char* noUnitsMessage) const
{
    if (!CanChangeCollections())
        return false;
    if (!dictionary_->GetCodebook()) {
        platform::messages().show(kLoadCodebookFirst);
        return false;
    }
    if (dictionary_->GetUnitCount() == 0) {
        platform::messages().show(noUnitsMessage);
        return false;
    }
    return true;
}

void CVoiceRecognitionTrainDlg::OnAddEstimationFiles()
{
    if (!ReadyToAddFiles("Load a phonetic dictionary first!"))
        return;
    const std::vector<std::string> paths = platform::prompts().openFiles(
        "Open sms files for parameter estimation", platform::Filter::fromLegacy("Sms files (*.sms)|*.sms||"));
    const bool inMemory = estimationInMemory_->isChecked();
    for (const std::string& path : paths) {
        if (!EndsWithNoCase(path, ".sms"))
            continue;
        platform::WaitCursor wait;
        if (AlreadyListed(*estimationList_, path))
            continue;
        // Index of the first generic this file will add; it is also the mark to roll back to and
        // the item data of the row.
        const int g0 = estimation_.GetGenericCount();
        if (estimation_.Load(path.c_str(), /*diskCache=*/0, nullptr) != 0) {
            // A failed load may have added some generics already. They are taken off at the end,
            // so earlier indices stay valid: with g0 = 3 and five generics present, 4 goes first
            // and then 3.
            while (estimation_.GetGenericCount() > g0)
                estimation_.RemoveGeneric(estimation_.GetGenericCount() - 1);
            continue;
        }
        // Made with the first file of an empty collection. From then on its presence tells the
        // on-disk mode from the in-memory mode, and the check box cannot be changed while files
        // are loaded.
        if (g0 == 0 && !inMemory)
            estimationObservations_ = std::make_unique<CSmsFile>();
        double duration = 0.0;
        int frames = 0;
        bool written = true;
        for (int g = g0; g < estimation_.GetGenericCount(); ++g) {
            CSmsTrack* track = estimation_.GetTrack(g, 0);
            if (!track)
                continue;
            duration += track->GetDuration();
            frames += CountedFrames(*track);
            // One code per region, in region order; together they form the unit sequence that is
            // stored as the track's transcription.
            auto sequence = std::make_unique<std::vector<uint8_t>>();
            for (int r = 0; r < track->GetRegionCount(); ++r) {
                const CSmsRegion* region = track->GetRegion(r);
                const int code = region->GetPhoneticUnit();
                sequence->push_back(static_cast<uint8_t>(code));
                // A region of 2 frames cannot give each state of a 3-state unit a frame of its
                // own. This is only reported, and the file stays loaded. The frame counts are read
                // here because the region may be emptied further down.
                const int states = dictionary_->GetUnitStateCount(code);
                if (region->GetFrameCount() < states) {
                    const char* name = code < dictionary_->GetUnitCount() ? dictionary_->GetUnitName(code) : nullptr;
                    platform::ShowFormattedMessage(
                        "ALERT: Region too small for the %d phonetic unit (%s) in the file %s", r, name ? name : "",
                        path.c_str());
                }
            }
            track->SetTranscription(std::move(sequence));
            QuantiseFrames(*track, dictionary_->GetCodebook(), kAllButIndices);
            // The call stands before "&& written", so it also runs for tracks that follow a failed
            // one, and their frames leave memory as well.
            if (!inMemory)
                written = KeepObservationsOnDisk(*track, path + ".tmp", *estimationObservations_) && written;
        }
        if (!written)
            platform::messages().show("Cannot write the observation file " + path + ".tmp");
        AddFileRow(*estimationList_, path, g0, duration, estimation_.GetGenericCount() - g0, frames, inMemory);
    }
    UpdateInfo(false);
}

void CVoiceRecognitionTrainDlg::OnAddDatabaseFiles()
{
    if (!ReadyToAddFiles("Load a phonetic dictionary description file first!"))
        return;
    const std::vector<std::string> paths = platform::prompts().openFiles(
        "Load data base sound files", platform::Filter::fromLegacy("Sound files (*.wav;*.snd)|*.wav;*.snd||"));
    const bool inMemory = databaseInMemory_->isChecked();
    for (const std::string& path : paths) {
        // Both accepted endings have four characters, which the cut of the extension below relies
        // on.
        if (!EndsWithNoCase(path, ".snd") && !EndsWithNoCase(path, ".wav"))
            continue;
        platform::WaitCursor wait;
        if (AlreadyListed(*databaseList_, path))
            continue;
        auto sound = std::make_unique<CSound>(path.c_str());
        if (sound->Open(/*loadAll=*/1) != 0 || sound->GetSampleRate() <= 0) {
            platform::messages().show("Cannot open the sound file " + path);
            continue;
        }
        // The transcription is expected beside the sound under the same name: "a1.wav" goes with
        // "a1.pht".
        const std::string phtPath = path.substr(0, path.size() - 4) + ".pht";
        std::string text;
        if (!wholefile::Read(phtPath.c_str(), &text)) {
            platform::ShowFormattedMessage("ERROR! Phonetic transcription file %s not found", phtPath.c_str());
            continue;
        }
        // The transcription is read and accepted before the analysis, so a sound without a usable
        // one costs no analysis and leaves the collection untouched.
        const gui::TranscriptionResult parsed = gui::ParsePhoneticTranscription(text, *dictionary_);
        if (!gui::AcceptTranscription(parsed, phtPath))
            continue;
        const int g0 = database_.GetGenericCount();
        CSmsAnalysisParams params;
        SetDatabaseAnalysis(params);
        CSmsRegionAnalyzer analyzer(sound->GetSampleRate(), &params);
        analyzer.AnalyzeSound(sound.get(), &database_, /*showProgress=*/1, nullptr);
        // A sound must add exactly one generic: with 4 present the count has to be 5 afterwards.
        // Anything else is rolled back, because sounds_ holds one entry per generic.
        CSmsTrack* track = database_.GetGenericCount() == g0 + 1 ? database_.GetTrack(g0, 0) : nullptr;
        if (!track) {
            while (database_.GetGenericCount() > g0)
                database_.RemoveGeneric(database_.GetGenericCount() - 1);
            platform::messages().show("Cannot analyse the sound file " + path);
            continue;
        }
        if (g0 == 0 && !inMemory)
            databaseObservations_ = std::make_unique<CSmsFile>();
        // Stored only now that the generic is certain to stay, so that sounds_[g] remains the
        // sound of generic g.
        sounds_.push_back(std::move(sound));
        // The total frame count is taken while the frames are still in the track;
        // KeepObservationsOnDisk below may empty it.
        AddFileRow(*databaseList_, path, g0, track->GetDuration(), 1, track->GetTotalFrameCount(), inMemory);
        QuantiseFrames(*track, dictionary_->GetCodebook(), /*clearMask=*/0);
        if (!inMemory && !KeepObservationsOnDisk(*track, path + ".sms.tmp", *databaseObservations_))
            platform::messages().show("Cannot write the observation file " + path + ".sms.tmp");
        // These codes are what RecountSamples counts for the database.
        track->SetTranscription(std::make_unique<std::vector<uint8_t>>(parsed.units));
    }
    UpdateInfo(true);
}

// Adds everything up afresh from the collection. Frames are derived from the region durations and
// not counted, since tracks with their observations on disk hold none. A generic without a track
// counts as a generic but adds no time.
void CVoiceRecognitionTrainDlg::UpdateInfo(bool database)
{
    const CSmsFile& collection = database ? database_ : estimation_;
    double seconds = 0.0;
    int frames = 0;
    for (int g = 0; g < collection.GetGenericCount(); ++g)
        if (const CSmsTrack* track = collection.GetTrack(g, 0)) {
            seconds += track->GetDuration();
            frames += CountedFrames(*track);
        }
    setText(database ? resources::kDatabaseSummary : resources::kEstimationSummary,
            FormatString("%.2f seconds, %d generics, %d frames", seconds, collection.GetGenericCount(), frames));
}

void CVoiceRecognitionTrainDlg::RemoveRows(bool database)
{
    if (!CanChangeCollections())
        return;
    platform::WaitCursor wait;
    platform::ReportList& list = database ? *databaseList_ : *estimationList_;
    CSmsFile& collection = database ? database_ : estimation_;
    std::unique_ptr<CSmsFile>& observations = database ? databaseObservations_ : estimationObservations_;
    const char* suffix = database ? ".sms.tmp" : ".tmp";
    std::vector<int> selected = list.selectedRows();
    if (selected.empty())
        return;
    // The preview holds plain pointers to sounds and tracks that are about to be deleted, so it is
    // emptied first.
    if (database)
        ClearPreview();
    std::vector<std::pair<int, std::string>> marked; // generic and its temporary file
    // Goes from the last selected row to the first, so that deleting a row does not shift those
    // still to come. The cells have to be read before their row is deleted.
    for (int r = static_cast<int>(selected.size()) - 1; r >= 0; --r) {
        const int row = selected[static_cast<size_t>(r)];
        const int first = static_cast<int>(list.rowData(row));
        const int count = std::atoi(list.cell(row, kGenerics).c_str());
        // A row covers the generics from first to first + count - 1: with first 3 and count 2,
        // generics 3 and 4 are marked.
        for (int g = first; g < first + count; ++g)
            marked.emplace_back(g, list.cell(row, kName) + suffix);
        list.deleteRow(row);
    }
    // Each remaining row moves down by the number of marked generics below its own: a row that
    // starts at 5, with 1 and 2 marked, now starts at 3. This has to use the old indices, before
    // anything is removed.
    for (int row = 0; row < list.rowCount(); ++row) {
        const int first = static_cast<int>(list.rowData(row));
        const auto below = std::count_if(marked.begin(), marked.end(), [&](const auto& m) { return m.first < first; });
        list.setRowData(row, first - static_cast<int>(below));
    }
    // Highest index first, so that a removal leaves the indices still to come unchanged: 7 has to
    // go before 2, or it would have become 6.
    std::sort(marked.begin(), marked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [g, tmpPath] : marked) {
        if (g < 0 || g >= collection.GetGenericCount())
            continue;
        collection.RemoveGeneric(g);
        // The collection, its observation file and, for the database, sounds_ lose the same index
        // in the same step. Several generics of one file share a temporary file name; the later
        // std::remove calls then find nothing, and their result is ignored.
        if (observations && g < observations->GetGenericCount()) {
            observations->RemoveGeneric(g);
            std::remove(tmpPath.c_str());
        }
        if (database && g < static_cast<int>(sounds_.size()))
            sounds_.erase(sounds_.begin() + g);
    }
    // An observation file left behind would mark the emptied collection as on-disk, even if the
    // next files were loaded in memory.
    if (observations && observations->GetGenericCount() == 0)
        observations.reset();
    UpdateInfo(database);
}

void CVoiceRecognitionTrainDlg::OnRemoveEstimationFiles()
{
    RemoveRows(false);
}

void CVoiceRecognitionTrainDlg::OnRemoveDatabaseFiles()
{
    RemoveRows(true);
}

// With files loaded, a click is undone: the box is set back to the mode in use, which is in memory
// when there is no observation file. In an empty collection the click stands and decides the mode
// of the next files.
void CVoiceRecognitionTrainDlg::OnEstimationLoadInMemory()
{
    // The mode is fixed while the collection holds files.
    if (estimation_.GetGenericCount() > 0)
        estimationInMemory_->setChecked(estimationObservations_ == nullptr);
}

void CVoiceRecognitionTrainDlg::OnDatabaseLoadInMemory()
{
    if (database_.GetGenericCount() > 0)
        databaseInMemory_->setChecked(databaseObservations_ == nullptr);
}

bool CVoiceRecognitionTrainDlg::ReadyToEstimate() const
{
    if (!CanChangeCollections())
        return false;
    if (!dictionary_->GetCodebook()) {
        platform::messages().show(kLoadCodebookFirst);
        return false;
    }
    if (estimation_.GetGenericCount() == 0) {
        platform::messages().show("Load SMS file for parameter estimation first!");
        return false;
    }
    return true;
}

void CVoiceRecognitionTrainDlg::OnParameterEstimation()
{
    if (!ReadyToEstimate())
        return;
    if (!UnitsHaveModels())
        return;
    platform::WaitCursor wait;
    const int selection[CHmmTrainer::kStreams] = {0, 1, 1, 1, 1};
    // The old trainer is destroyed before the new one is built, so two trainers never hold the
    // same dictionary at once; assigning directly would build the new one first.
    trainer_.reset();
    trainer_ = std::make_unique<CHmmTrainer>(dictionary_.get(), selection);
    const CSmsTrack* first = estimation_.GetTrack(0, 0);
    const int regions = first ? first->GetRegionCount() : 0;
    platform::ProgressSink& progress = platform::progress();
    // The range is an estimate from the first file: 12 regions and 5 generics give 12 * 5 + 2 =
    // 62. Files with other region counts make it approximate, and without a first track it is 2.
    progress.begin("Parameter estimation", 0.0f, static_cast<float>(regions * estimation_.GetGenericCount() + 2), 0.0f,
                   "", 0);
    // The observation pointer is null when the frames are kept in memory.
    trainer_->EstimateInitialModels(&estimation_, estimationObservations_.get(), &progress);
    progress.end();
}

void CVoiceRecognitionTrainDlg::OnParameterReestimation()
{
    if (!ReadyToEstimate())
        return;
    if (database_.GetGenericCount() == 0) {
        platform::messages().show("Load Data base files first!");
        return;
    }
    // This step goes on with the trainer of the parameter estimation and makes none of its own.
    if (!trainer_) {
        platform::messages().show("Need the parameter estimation first!");
        return;
    }
    platform::WaitCursor wait;
    const CSmsTrack* first = database_.GetTrack(0, 0);
    const int regions = first ? first->GetRegionCount() : 0;
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Parameter estimation", 0.0f, static_cast<float>(regions * database_.GetGenericCount() + 2), 0.0f,
                   "", 0);
    trainer_->EstimateFromStateSegmentation(&database_, databaseObservations_.get(), &progress);
    progress.end();
}

void CVoiceRecognitionTrainDlg::OnViewEstimationDictionary()
{
    ViewDictionary(true);
}

void CVoiceRecognitionTrainDlg::OnViewDatabaseDictionary()
{
    ViewDictionary(false);
}

// Shows the dictionary with the sample counts of one collection (estimation or database).
void CVoiceRecognitionTrainDlg::ViewDictionary(bool estimation)
{
    if (dictionary_->GetUnitCount() == 0) {
        platform::messages().show("Load a phonetic dictionary first!");
        return;
    }
    // During a training the trainer in the worker uses the same dictionary, so the counts are left
    // alone and the view shows the last ones.
    if (!IsRunning())
        RecountSamples(estimation, !estimation);
    CDictionaryViewDlg view(this);
    view.m_pDictionary = dictionary_.get();
    view.m_pFontTable = manager_;
    view.DoModal();
}

void CVoiceRecognitionTrainDlg::ClearPreview()
{
    if (preview_)
        wavepreview::Clear(*preview_);
}

void CVoiceRecognitionTrainDlg::OnViewSelectedFiles()
{
    if (!preview_)
        return;
    platform::WaitCursor wait;
    ClearPreview();
    std::vector<std::pair<int, std::string>> generics;
    for (int row : databaseList_->selectedRows())
        generics.emplace_back(static_cast<int>(databaseList_->rowData(row)), databaseList_->cell(row, kName));
    // Puts the recordings in the order of the collection, whatever order the rows have in the
    // list.
    std::sort(generics.begin(), generics.end());
    std::vector<wavepreview::Recording> recordings;
    for (const auto& [g, name] : generics) {
        CSmsTrack* track = database_.GetTrack(g, 0);
        // The preview gets plain pointers here. They hold until RemoveRows or CloseAll, and both
        // empty or destroy the preview before the sounds and tracks go.
        if (track && g < static_cast<int>(sounds_.size()))
            recordings.push_back({name, sounds_[static_cast<size_t>(g)].get(), track});
    }
    wavepreview::Show(*preview_, recordings);
}

void CVoiceRecognitionTrainDlg::OnPreviewClosed()
{
    ClearPreview();
}

void CVoiceRecognitionTrainDlg::OnStart()
{
    if (!trainer_) {
        platform::messages().show("Estimate initial parameters first!");
        return;
    }
    // A second Start during a training is ignored without a message.
    if (IsRunning())
        return;
    if (!UnitsHaveModels())
        return;
    // Marks the notices of this training. If the previous one had number 1, this one has 2, and a
    // notice with 1 that is still queued is then ignored.
    const unsigned generation = ++generation_;
    // The assignment destroys the previous worker, whose destructor joins its thread.
    worker_ = std::make_unique<CTrainDataBaseThread>();
    // The outer level runs over the files of both collections, matching the positions that the
    // worker reports: database files first, estimation files after them.
    platform::progress().beginTwoLevel("Training data base", 0.0f, "", 0.0f, "",
                                       estimation_.GetGenericCount() + database_.GetGenericCount(), kInnerLevelMax);
    trainingOpen_ = true;
    // The callback runs on the worker's thread, so it does nothing but queue the handling for the
    // GUI thread. The generation is captured by value and keeps the number of this training even
    // after a later start.
    worker_->Start(trainer_.get(), &estimation_, estimationObservations_.get(), &database_, databaseObservations_.get(),
                   &platform::progress(), [this, generation](unsigned message) {
                       guard_.post([this, generation, message] {
                           if (message == CTrainDataBaseThread::kIterationDone)
                               OnIterationDone(generation);
                           else
                               OnTrainingDone(generation);
                       });
                   });
    setCursorShape(kTrainingCursor);
}

// Only leaves a request. The worker reads it at the end of an iteration, so the training goes on
// until the current pass is done.
void CVoiceRecognitionTrainDlg::OnStop()
{
    platform::WaitCursor wait;
    if (IsRunning() && worker_)
        worker_->SetStop();
}

void CVoiceRecognitionTrainDlg::OnIterationDone(unsigned generation)
{
    // A notice of an earlier training (or one left after a stop) changes nothing.
    if (generation != generation_ || !worker_)
        return;
    handled_.push_back(CTrainDataBaseThread::kIterationDone);
    // The worker begins no new pass before ClearWait, so what it writes stays still while the
    // windows redraw.
    if (preview_)
        for (auto& child : preview_->m_Children)
            if (auto* wave = dynamic_cast<CWaveWnd*>(child.get()))
                wave->RedrawAll();
    if (!IsRunning())
        return;
    setText(resources::kIterationText, FormatString("%d", worker_->GetIterationCount()));
    setText(resources::kProbabilityText, FormatString("%.0f", worker_->GetPreviousTotal()));
    // Comes last: once the worker is released, the iteration count and the total may already
    // belong to the next pass.
    worker_->ClearWait();
}

void CVoiceRecognitionTrainDlg::OnTrainingDone(unsigned generation)
{
    if (generation != generation_ || !worker_)
        return;
    handled_.push_back(CTrainDataBaseThread::kTrainingDone);
    trainingOpen_ = false;
    setCursorShape(platform::kCursorArrow);
    platform::progress().endTwoLevel();
    // Must come before the join. The worker waits for this call before it ends, so joining first
    // would block the GUI thread for good.
    worker_->EndSeen();
    worker_->Join();
}

bool CVoiceRecognitionTrainDlg::FinishWorkers()
{
    OnStop();
    // The worker needs ClearWait and EndSeen, and both come from notices handled on this thread.
    // Waiting here would keep them from being handled, so the dialog stays open instead.
    if (IsRunning())
        return false; // a later EXIT closes
    CloseAll();
    return true;
}

void CVoiceRecognitionTrainDlg::StopWorkers()
{
    // The destructor of the worker releases its waits and joins, so this can take until the
    // current pass ends. Notices still queued find worker_ null and do nothing.
    worker_.reset();
    // Ends the progress display that OnTrainingDone would have ended, as its notice will no longer
    // be acted on.
    if (trainingOpen_)
        platform::progress().endTwoLevel();
    trainingOpen_ = false;
    CloseAll();
}

// Reached from EXIT, from the destruction of the window and from the destructor, so it can run
// more than once; each step copes with having been done before.
void CVoiceRecognitionTrainDlg::CloseAll()
{
    if (preview_) {
        // Disconnected first, so that destroying the frame does not post another OnPreviewClosed.
        // The preview goes before the sounds and tracks it points to.
        preview_->m_NotifyWindow = nullptr;
        preview_->DestroyWindow();
        preview_.reset();
    }
    // The collections and the trainer are kept as long as a worker may still use them.
    if (worker_ && worker_->IsRunning())
        return;
    auto removeTemporaries = [](platform::ReportList* list, CSmsFile& collection,
                                std::unique_ptr<CSmsFile>& observations, const char* suffix) {
        // The temporary names are built from the rows, so the files must be removed before the
        // list is cleared. Without an observation file there are no temporary files to remove.
        if (list && observations)
            for (int r = list->rowCount() - 1; r >= 0; --r)
                std::remove((list->cell(r, kName) + suffix).c_str());
        if (list)
            list->clear();
        observations.reset();
        collection.RemoveAllGenerics();
    };
    removeTemporaries(databaseList_.get(), database_, databaseObservations_, ".sms.tmp");
    removeTemporaries(estimationList_.get(), estimation_, estimationObservations_, ".tmp");
    sounds_.clear();
    trainer_.reset();
    if (manager_ && workspace_ >= 0) {
        manager_->CloseWorkspace(workspace_);
        // The earlier index is limited to the workspaces that are left: an earlier index of 2 with
        // two left becomes 1, and with none left it is 0.
        manager_->CurrentIndex = std::min(previousCurrent_, std::max(manager_->GetWorkspaceCount() - 1, 0));
        workspace_ = -1;
    }
}
